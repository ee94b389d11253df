// Receivers of calls: statics called on their class, closures called with the global object as
// receiver, explicitly and through bound methods, callees that keep their receiver (in a static
// field, an array and a closure) and return or throw it, objects held by nothing but a bound
// method. Each many times, so a count taken or dropped wrongly shows.
class Cell {
	public var tag:Int;

	public function new(tag:Int) {
		this.tag = tag;
	}

	// Keeps this in a static field, an array and a closure, then returns.
	public function keep(v:Int):Int {
		Main.last = this;
		Main.cells.push(this);
		var me = this;
		Main.readers.push(function() return me.tag);
		return tag + v;
	}

	public function fail(v:Int):Int {
		if (v % 3 == 0)
			throw this;
		return tag * v;
	}

	public function get():Int {
		return tag;
	}
}

class Main {
	public static var last:Cell;
	public static var cells:Array<Cell> = [];
	public static var readers:Array<Void->Int> = [];
	static var calls = 0;

	static function twice(v:Int):Int {
		calls++;
		return v * 2;
	}

	static function maybe(v:Int):Int {
		if (v == 7)
			throw "seven";
		return v + 1;
	}

	static function apply(f:Int->Int, v:Int):Int {
		return f(v);
	}

	static function main() {
		// Statics called on their class.
		var s = 0;
		for (i in 0...1000)
			s += twice(i) + Main.twice(1);
		Out.p(s + "," + calls);

		// A static that throws, caught by the caller.
		var t = 0, caught = 0;
		for (i in 0...10) {
			try {
				t += maybe(i);
			} catch (e:String) {
				caught++;
			}
		}
		Out.p(t + "," + caught);

		// A closure called with the global object as its receiver, directly and through apply.
		var base = 5;
		var add = function(v:Int) return v + base;
		var r = 0;
		for (i in 0...1000)
			r = (r + add(i) + apply(add, 1)) & 0xfffff;
		Out.p(r);
		// With a receiver given and with none.
		var c = new Cell(3);
		Out.p(Reflect.callMethod(c, add, [3]) + "," + Reflect.callMethod(null, add, [2]));

		// A bound method that keeps its object in a static field, an array and a closure.
		var keep = c.keep;
		var k = 0;
		for (i in 0...100)
			k += keep(i);
		Out.p(k + "," + cells.length + "," + readers.length + "," + (last == c));
		var rs = 0;
		for (f in readers)
			rs += f();
		Out.p(rs);
		cells = [];
		readers = [];
		last = null;
		Out.p(keep(1) + "," + cells.length + "," + readers[0]());

		// A bound method that throws its own object.
		var failer = c.fail;
		var got = 0, thrown = 0;
		for (i in 0...10) {
			try {
				got += failer(i);
			} catch (e:Cell) {
				thrown++;
				if (e == c)
					got += 1000;
			}
		}
		Out.p(got + "," + thrown);

		// Objects held by nothing but their bound method while it runs.
		var g = 0;
		for (i in 0...200) {
			var get = new Cell(i).get;
			g += get();
		}
		Out.p(g);
		// And by nothing but the closure it returned.
		for (i in 0...50) {
			var keepIt = new Cell(i * 2).keep;
			keepIt(0);
		}
		var m = 0;
		for (f in readers)
			m += f();
		Out.p(m + "," + readers.length);
	}
}
