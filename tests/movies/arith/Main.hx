// Integer arithmetic and its 32-bit wrap, NaN comparisons, mixed additions.
class Main {
	static function id(x:Int):Int {
		return x;
	}

	static function fl(x:Float):Float {
		return x;
	}

	static function main() {
		var max:Int = id(2147483647);
		var wrapped:Int = max + 1;
		Out.p(wrapped);
		var min:Int = id(-2147483647) - 1;
		var under:Int = min - 1;
		Out.p(under);
		var product:Int = id(65536) * id(65536);
		Out.p(product);
		Out.p(Std.int(id(7) / id(2)));
		Out.p(id(-7) % id(3));
		Out.p(id(1) << 31);
		Out.p(id(-1) >>> 28);
		Out.p(id(-16) >> 2);
		Out.p(id(5) ^ id(3));
		Out.p(id(7) / id(2));
		Out.p(id(1) / id(0));
		Out.p(id(-1) / id(0));

		var n:Float = Math.NaN;
		Out.p(n == n);
		Out.p(n != n);
		Out.p(n < fl(1));
		Out.p(n >= fl(1));
		Out.p(Math.isNaN(n * 0));

		Out.p("a" + id(1) + id(2));
		Out.p(id(1) + id(2) + "a");
		var five:Dynamic = "5";
		Out.p(five + 1);
		var num:Dynamic = 5;
		var yes:Dynamic = true;
		Out.p(num + yes);
		var nothing:Dynamic = null;
		Out.p("x" + nothing);
		Out.p(fl(0.1) + fl(0.2) == fl(0.3));
	}
}
