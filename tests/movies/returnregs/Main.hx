// Returns from frames whose typed locals (Int, Float, Bool) sit beside object and String locals,
// an untyped local that holds an object and then a number, getters and setters, recursion deep
// enough to need a second chunk with an object in every frame, and exceptions leaving frames of
// each kind (methods, static functions, closures, constructors, and a chain of the three) with
// objects in their locals.
class Cell {
	public var v:Int;

	public function new(v:Int) {
		this.v = v;
	}
}

class Made {
	public var v:Int;

	public function new(k:Int, c:Cell) {
		var o = new Cell(k);
		var d:Float = k / 2;
		if (k == 2)
			throw "m" + k;
		v = o.v + c.v + Std.int(d);
	}
}

class Acc {
	var store:Cell;

	public var cell(get, set):Cell;

	public function new() {
		store = new Cell(0);
	}

	public function scaled(k:Int):Int {
		var a:Int = k * 3;
		var f:Float = a / 2;
		var ok:Bool = f > 1;
		return ok ? Std.int(f) : a;
	}

	public function named(k:Int, c:Cell):String {
		var tmp = new Cell(k + c.v);
		var s = "n" + tmp.v;
		var n:Int = tmp.v * 2;
		return s + ":" + n;
	}

	public function swap(k:Int):Int {
		var d:Dynamic = new Cell(k);
		var v:Int = d.v;
		d = v + 1;
		return d;
	}

	function get_cell():Cell {
		var n:Int = store.v + 1;
		var c = new Cell(n);
		if (n > 1000)
			throw "big";
		store = c;
		return c;
	}

	function set_cell(c:Cell):Cell {
		var keep = store;
		var m:Int = c.v;
		if (m < 0)
			throw "neg " + m;
		store = new Cell(keep.v + m);
		return c;
	}

	public function deep(n:Int, c:Cell):Int {
		var mine = new Cell(n);
		var t:Int = n * 2;
		if (n == 0)
			return c.v;
		return deep(n - 1, c) + mine.v - t + n + 1;
	}

	public function failAt(k:Int, c:Cell):Int {
		var held = new Cell(k);
		var s = "f" + k;
		if (k == c.v)
			throw s;
		return held.v;
	}

	public function relay(k:Int, c:Cell):Int {
		var held = new Cell(k * 2);
		var n:Int = Main.stat(k, held);
		return n + held.v;
	}
}

class Main {
	public static function stat(k:Int, c:Cell):Int {
		var o = new Cell(k);
		var x:Float = k * 0.5;
		if (k == 3)
			throw "s" + k;
		return o.v + c.v + Std.int(x);
	}

	static function main() {
		var acc = new Acc();
		var c2 = new Cell(2);
		var c5 = new Cell(5);

		var sum = 0;
		for (i in 0...100)
			sum += acc.scaled(i);
		Out.p(sum);
		Out.p(acc.named(3, c5));
		var text = "";
		for (i in 0...3)
			text += acc.named(i, c5) + ",";
		Out.p(text);
		sum = 0;
		for (i in 0...10)
			sum += acc.swap(i);
		Out.p(sum);

		// Getters and setters.
		sum = 0;
		for (i in 0...5)
			sum += acc.cell.v;
		Out.p(sum);
		acc.cell = new Cell(10);
		Out.p(acc.cell.v);
		var caught = "";
		try {
			acc.cell = new Cell(-2);
		} catch (e:String) {
			caught += e + ";";
		}
		Out.p(caught);
		Out.p(acc.cell.v);

		// 400 frames, each with an object in a local.
		Out.p(acc.deep(400, c5));

		// Exceptions from a method, a static function, a closure and a constructor.
		sum = 0;
		caught = "";
		for (k in 0...4) {
			try {
				sum += acc.failAt(k, c2);
			} catch (e:String) {
				caught += e + ";";
			}
		}
		Out.p(sum);
		Out.p(caught);
		sum = 0;
		caught = "";
		for (k in 0...5) {
			try {
				sum += stat(k, c5);
			} catch (e:String) {
				caught += e + ";";
			}
		}
		Out.p(sum);
		Out.p(caught);
		var base = 100;
		var clo = function(k:Int, c:Cell):Int {
			var o = new Cell(k + base);
			var m:Int = o.v;
			if (k == 1)
				throw "c" + k;
			return m + c.v;
		};
		sum = 0;
		caught = "";
		for (k in 0...3) {
			try {
				sum += clo(k, c5);
			} catch (e:String) {
				caught += e + ";";
			}
		}
		Out.p(sum);
		Out.p(caught);
		sum = 0;
		caught = "";
		for (k in 0...4) {
			try {
				sum += new Made(k, c5).v;
			} catch (e:String) {
				caught += e + ";";
			}
		}
		Out.p(sum);
		Out.p(caught);

		// A closure calls a method that calls a static function: the throw leaves all three.
		var chain = function(k:Int):Int {
			var o = new Cell(k);
			return acc.relay(k, o) + 1;
		};
		sum = 0;
		caught = "";
		for (k in 0...5) {
			try {
				sum += chain(k);
			} catch (e:String) {
				caught += e + ";";
			}
		}
		Out.p(sum);
		Out.p(caught);
	}
}
