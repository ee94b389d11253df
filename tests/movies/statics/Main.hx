// Static members read and written inside static methods (this is the class object there): int,
// Float and String statics, a static property with accessors, statics of another class, a
// static method calling another, and a static initialised by the class initialiser.
class Counter {
	public static var count:Int = 0;
	public static var label:String = "c";
	static var hidden:Float = 0.5;

	public static var doubled(get, never):Int;

	static function get_doubled():Int {
		return count * 2;
	}

	public static function bump(by:Int):Int {
		count += by;
		hidden = hidden * 2;
		label = label + count;
		return count;
	}

	public static function report():String {
		return label + " " + count + " " + hidden + " " + doubled;
	}
}

class Main {
	static var total:Int = 100;
	static var table:Array<Int> = [for (i in 0...4) i * i];

	static function add(x:Int):Int {
		total += x;
		return total;
	}

	static function twice(x:Int):Int {
		return add(x) + add(x);
	}

	static function main() {
		Out.p(twice(5));
		Out.p(total);
		for (i in 1...4)
			Counter.bump(i);
		Out.p(Counter.report());
		Out.p(Counter.count + Counter.doubled);
		Out.p(table[3] + table.length);
	}
}
