// Functions on a class prototype called by name (Array, Object, String and a script class):
// replaced between calls and during their own call, shadowed by an instance property after some
// calls, deleted, throwing; copies, slices and concatenations pushed onto, spliced, sorted and
// dropped.
class Thing {
	public var n:Int;

	public function new(n:Int) {
		this.n = n;
	}
}

class Main {
	static function errorOf(f:Void->Dynamic):String {
		try {
			return "ok " + f();
		} catch (e:flash.errors.Error) {
			return Type.getClassName(Type.getClass(e)) + " " + e.errorID;
		} catch (e:Dynamic) {
			return "thrown " + e;
		}
	}

	static function main() {
		// Array's prototype: six calls, then a replacement, then an array's own property in front,
		// then that property deleted, then the prototype's function deleted.
		var aproto:Dynamic = untyped Array.prototype;
		aproto.total = function(k:Int):Int {
			var a:Array<Int> = untyped __this__;
			var s = 0;
			for (v in a)
				s += v;
			return s * k;
		};
		aproto.setPropertyIsEnumerable("total", false);
		var xs:Dynamic = [1, 2, 3];
		var sum = 0;
		for (i in 0...10) {
			if (i == 6)
				aproto.total = function(k:Int):Int return -k;
			sum += xs.total(i);
		}
		Out.p(sum); // 6 * (0 + ... + 5) - (6 + 7 + 8 + 9) = 60
		var seen = [];
		for (i in 0...4) {
			if (i == 2)
				xs.total = function(k:Int):Int return 1000 + k;
			seen.push(xs.total(i));
		}
		untyped __delete__(xs, "total");
		seen.push(xs.total(5));
		Out.p(seen.join(",")); // 0,-1,1002,1003,-5
		untyped __delete__(aproto, "total");
		Out.p(errorOf(function() return xs.total(1)));

		// A function that replaces itself on the prototype and allocates during its own call: the
		// call ends in the old body, the next runs the new one.
		aproto.step = function(k:Int):Int {
			aproto.step = function(j:Int):Int return j * 100;
			var parts = [for (i in 0...5) "s" + i];
			return k + parts.length;
		};
		aproto.setPropertyIsEnumerable("step", false);
		var ys:Dynamic = [];
		Out.p(ys.step(1) + "," + ys.step(2) + "," + ys.step(3)); // 6,200,300

		// A function that throws on some calls, called in a loop: each throw reaches the catch.
		aproto.check = function(v:Int):Int {
			if (v % 3 == 2)
				throw "bad " + v;
			return v;
		};
		aproto.setPropertyIsEnumerable("check", false);
		var log = "";
		var good = 0;
		for (i in 0...8) {
			try {
				good += ys.check(i);
			} catch (e:String) {
				log += e + ";";
			}
		}
		Out.p(good + " " + log); // 0+1+3+4+6+7 = 21; bad 2;bad 5;
		untyped __delete__(aproto, "check");
		untyped __delete__(aproto, "step");

		// Object's prototype: plain objects of different shapes, one shadowing it after two calls.
		var oproto:Dynamic = untyped __global__["Object"].prototype;
		oproto.twice = function():Int return untyped __this__.v * 2;
		oproto.setPropertyIsEnumerable("twice", false);
		var objs:Array<Dynamic> = [{v: 1}, {v: 2, w: 0}, {v: 3}, {v: 4}];
		var os = [];
		for (k in 0...objs.length) {
			if (k == 2)
				objs[3].twice = function():Int return -1;
			os.push(objs[k].twice());
		}
		Out.p(os.join(",")); // 2,4,6,-1
		untyped __delete__(oproto, "twice");
		Out.p(errorOf(function() return objs[0].twice()));

		// String's prototype, on a string value.
		var sproto:Dynamic = untyped String.prototype;
		sproto.shout = function(n:Int):String {
			var s:String = untyped __this__;
			return s.toUpperCase() + "!" + n;
		};
		sproto.setPropertyIsEnumerable("shout", false);
		var words:Array<Dynamic> = ["ab", "cd", "e"];
		var said = [];
		for (i in 0...3)
			said.push(words[i].shout(i));
		Out.p(said.join(" ")); // AB!0 CD!1 E!2
		untyped __delete__(sproto, "shout");

		// A script class's prototype: its objects find the function there; replaced after some
		// calls; a sealed object cannot take a property of that name.
		var tproto:Dynamic = untyped Thing.prototype;
		tproto.plus = function(k:Int):Int return untyped __this__.n + k;
		var things:Array<Dynamic> = [for (i in 0...5) new Thing(i * 10)];
		var tsum = 0;
		for (i in 0...5) {
			if (i == 3)
				tproto.plus = function(k:Int):Int return untyped __this__.n - k;
			tsum += things[i].plus(i);
		}
		Out.p(tsum); // (0+0) + (10+1) + (20+2) + (30-3) + (40-4) = 96
		Out.p(errorOf(function() {
			things[0].plus = null;
			return 0;
		}));
		untyped __delete__(tproto, "plus");
		Out.p(errorOf(function() return things[1].plus(1)));

		// Copies, slices and concatenations: grown past their elements, spliced, sorted, dropped.
		var base = [5, 3, 9, 1];
		var c = base.copy();
		c.push(7);
		var s = base.slice(1, 3);
		for (v in [4, 8, 2, 6, 0])
			s.push(v);
		s.sort(function(a, b) return a - b);
		var cc = base.concat([6, 0]);
		cc.splice(1, 2);
		cc.unshift(11);
		Out.p(base.join(",") + " " + c.join(",") + " " + s.join(",") + " " + cc.join(","));
		// 5,3,9,1 5,3,9,1,7 0,2,3,4,6,8,9 11,5,1,6,0
		var bd:Dynamic = base;
		Out.p(bd.slice(-3, -1).join(",") + " " + bd.concat(1, 2).length + " " + bd.slice(3, 1).length);
		// 3,9 6 0
		var holes:Array<Int> = [];
		holes[3] = 1;
		var hs = holes.slice(0);
		hs.push(2);
		Out.p(hs.length + " " + hs.join(",")); // 5 ,,,1,2

		// Objects in copies outlive the arrays they came from; strings made per element.
		var made = [for (i in 0...6) new Thing(i)];
		var kept = made.slice(2, 5);
		made = null;
		var total = 0;
		for (t in kept.concat(kept.copy()))
			total += t.n;
		Out.p(total); // 2 * (2 + 3 + 4) = 18
		var names = [for (i in 0...5) "n" + i];
		var tail = names.slice(2);
		names = null;
		tail.push("x");
		tail.splice(0, 1);
		Out.p(tail.join("")); // n3n4x

		// Many slices of one array, each grown and dropped.
		var src = [for (i in 0...20) i];
		var acc = 0;
		for (r in 0...300) {
			var part = src.slice(r % 20);
			part.push(r);
			acc += part.length + part[part.length - 1];
			if (r % 7 == 0)
				part.sort(function(a, b) return b - a);
		}
		Out.p(acc);
	}
}
