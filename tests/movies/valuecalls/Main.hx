// Calls through function values and accesses by run-time names: a function value replaced during
// its own call, a closure that reassigns the local it was called through, throws through every
// call path (a function object, a bound method, a function kept in a field, an argument that
// throws before the call), names equal to a dynamic class's fixed names, names added and deleted
// in a loop.
class Counter {
	public var total:Int = 0;

	public function new() {}

	public function add(v:Int):Int {
		if (v < 0)
			throw "neg " + v;
		total += v;
		return total;
	}
}

class Holder {
	public var cb:Int->Int;

	public function new(cb:Int->Int) {
		this.cb = cb;
	}
}

class Main {
	static var op:Int->Int;

	static function apply(f:Int->Int, v:Int):Int {
		return f(v);
	}

	static function boom(v:Int):Int {
		throw "boom " + v;
	}

	static function main() {
		// A static field's function replaces itself during its own call: the call finishes in its
		// own body, the next one runs the new function.
		op = function(v) {
			op = function(w) return w * 10;
			var parts = [for (i in 0...3) "p" + i];
			return v + parts.length;
		};
		Out.p(op(5) + "," + op(5));

		// A closure that reassigns the captured local it was called through, then allocates: the
		// old closure keeps running with nothing else holding it.
		var calls = 0;
		var f:Int->Int = null;
		f = function(v) {
			calls++;
			f = function(w) {
				calls += 100;
				return w - 1;
			};
			var parts = [for (i in 0...4) "q" + i];
			return v * 2 + parts.length;
		};
		var first = f(10);
		var second = f(10);
		Out.p(first + "," + second + "," + calls);

		// The same through a parameter: apply's register keeps the old function for the call.
		var g:Int->Int = null;
		g = function(v) {
			g = function(w) return w + 1000;
			var s = "r" + v;
			return v + 7 + s.length;
		};
		var a1 = apply(g, 1);
		var a2 = apply(g, 1);
		Out.p(a1 + "," + a2);

		// Four functions from an array, many times: the sum worked by hand below.
		var base = 3;
		var fs:Array<Int->Int> = [
			function(v) return v + base,
			function(v) return v * 2,
			function(v) return v - 1,
			function(v) return v ^ 1
		];
		var acc = 0;
		for (i in 0...1000)
			acc = (acc + apply(fs[i & 3], i)) & 0xfffff;
		Out.p(acc);

		// Throws through each path, caught by the caller; the work around them goes on.
		var c = new Counter();
		var add = c.add;
		var h = new Holder(function(v) {
			if (v > 100)
				throw "big " + v;
			return v + 1;
		});
		var caught = "";
		var total = 0;
		for (round in 0...3) {
			try {
				total += add(round - 1);
			} catch (e:String) {
				caught += e + ";";
			}
			try {
				total += apply(boom, round);
			} catch (e:String) {
				caught += e + ";";
			}
			try {
				total += h.cb(round * 100);
			} catch (e:String) {
				caught += e + ";";
			}
			try {
				total += apply(fs[round], boom(round + 10));
			} catch (e:String) {
				caught += e + ";";
			}
			try {
				total += 1000 * h.cb(round) + add(-5 - round);
			} catch (e:String) {
				caught += e + ";";
			}
		}
		Out.p(caught);
		Out.p(total + "," + c.total);

		// Run-time names equal to a dynamic class's fixed names (MovieClip's x, its method stop)
		// reach the fixed members; the others are the object's own.
		var b = new flash.display.MovieClip();
		var names = ["x", "q", "stop", "nope"];
		untyped b[names[0]] = 5;
		untyped b[names[1]] = 6;
		Out.p(b.x + "," + (untyped b[names[0]]) + "," + (untyped b[names[1]]));
		var has = "";
		for (k in names)
			has += (untyped __in__(k, b) ? "1" : "0");
		Out.p(has);
		var m:Dynamic = untyped b[names[2]];
		Out.p(Reflect.isFunction(m));
		try {
			untyped b[names[2]] = 1;
			Out.p("written");
		} catch (e:flash.errors.Error) {
			Out.p(e.errorID);
		}
		Out.p(untyped __delete__(b, names[0]));
		Out.p(b.x);

		// Names added and deleted while a loop reads them, on a plain object.
		var o:Dynamic = {};
		var present = 0;
		for (i in 0...300) {
			untyped o["n" + i] = i;
			if (i >= 3)
				untyped __delete__(o, "n" + (i - 3));
			if (untyped __in__("n" + (i - 1), o))
				present++;
			if (untyped __in__("n" + (i - 3), o))
				present += 1000;
		}
		var left = 0;
		var count = 0;
		for (k in Reflect.fields(o)) {
			left += Reflect.field(o, k);
			count++;
		}
		Out.p(present + "," + count + "," + left);

		// The same on the MovieClip, with its fixed name x among the keys.
		var keys = ["x", "k1", "k2", "k3"];
		var seen = 0;
		for (i in 0...40) {
			var k = keys[i & 3];
			untyped b[k] = i;
			if ((i & 3) == 2)
				untyped __delete__(b, keys[1]);
			if (untyped __in__(keys[1], b))
				seen++;
		}
		Out.p(b.x + "," + seen + "," + (untyped b[keys[2]]) + "," + (untyped b[keys[3]]));
	}
}
