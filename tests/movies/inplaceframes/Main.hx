// Method calls whose callee's registers lie over the receiver and arguments the caller pushed:
// callees with registers past their arguments, objects passed and returned, calls whose result
// is dropped, a call in the middle of a longer expression, exceptions leaving such frames with
// values below them on the caller's stack, and recursion deep enough to need a second chunk.
class Box {
	public var v:Int;

	public function new(v:Int) {
		this.v = v;
	}
}

class Holder {
	public var op:Int->Box->Int;

	public function new() {}
}

class Calc {
	public var calls:Int = 0;

	public function new() {}

	// Registers past the arguments start undefined (here: typed locals start at 0).
	public function mix(a:Int, b:Int, box:Box):Int {
		var s = 0;
		var t = 0;
		for (i in 0...3) {
			s += a;
			t += b;
		}
		calls++;
		return s + t + box.v;
	}

	public function mixBox(k:Int, box:Box):Int {
		calls++;
		return k + box.v;
	}

	public function pick(a:Box, b:Box, first:Bool):Box {
		return first ? a : b;
	}

	public function self():Calc {
		calls++;
		return this;
	}

	public function half(x:Float):Float {
		return x / 2;
	}

	public function fail(k:Int):Int {
		if (k == 3)
			throw "fail " + k;
		if (k > 3)
			return k;
		return fail(k + 1) + 1;
	}

	public function depth(n:Int, box:Box):Int {
		var a = n;
		var b = n * 2;
		var c = n * 3;
		if (n == 0)
			return box.v;
		return depth(n - 1, box) + a + b - c + 1;
	}
}

class Main {
	static function main() {
		var c = new Calc();
		var b1 = new Box(5);
		var b2 = new Box(7);
		var sum = 0;
		for (i in 0...1000)
			sum += c.mix(i, 1, b1);
		Out.p(sum);
		Out.p(c.calls);

		// Objects in and out; the caller's own stack below the call stays.
		Out.p(c.pick(b1, b2, true).v + c.pick(b1, b2, false).v * 100);
		Out.p(c.self().self().self().calls);
		c.mix(1, 2, b2);
		Out.p(c.calls);
		Out.p(1000 + c.mix(1, 1, b1) * (2 + c.mix(2, 2, b2)) - c.half(9));

		// An exception leaves three frames; the caller's values below the call are released.
		var caught = "";
		for (round in 0...5) {
			try {
				sum = b1.v + c.mix(1, 1, b2) + c.fail(round) * 10;
			} catch (e:String) {
				caught += e + ";";
			}
		}
		Out.p(caught);
		Out.p(sum);

		// 300 frames of six registers each outgrow one chunk of the frame area.
		Out.p(c.depth(300, b2));
		Out.p(c.depth(300, b1) - c.depth(2, b1));
		Out.p(b1.v + b2.v);

		// A function kept in a field, then a bound method: each call is entered from the site.
		var h = new Holder();
		var base = 10;
		h.op = function(k:Int, box:Box):Int {
			var a = k * 2;
			var b = a + base;
			if (k == 7)
				throw "op " + k;
			return b + box.v;
		};
		var total = 0;
		var failed = "";
		for (i in 0...20) {
			try {
				total += h.op(i, b2);
			} catch (e:String) {
				failed += e;
			}
		}
		Out.p(total);
		Out.p(failed);
		h.op = c.mixBox;
		total = 0;
		for (i in 0...10)
			total += h.op(i, b1);
		Out.p(total);
		Out.p(c.calls);
	}
}
