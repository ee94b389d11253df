// One call site meeting receivers of several classes in turn: overrides, a sibling class, more
// classes than a site keeps, a dynamic object whose member is a function value, and a member
// replaced between calls; method values called through variables. One write site meeting fields
// of different types (each write converts to its class's field type) and a dynamic object.
class A {
	public function new() {}

	public function f(k:Int):Int {
		return k + 1;
	}
}

class B extends A {
	public function new() {
		super();
	}

	override public function f(k:Int):Int {
		return k * 10;
	}
}

class C extends A {
	public function new() {
		super();
	}

	override public function f(k:Int):Int {
		return super.f(k) + 100;
	}
}

class D {
	public function new() {}

	public function f(k:Int):Int {
		return -k;
	}
}

class Thrower {
	public function new() {}

	public function boom(k:Int):Int {
		if (k > 0)
			throw "boom " + k;
		return k;
	}

	public function depth(k:Int):Int {
		var self = depth;
		return k == 0 ? 0 : 1 + self(k - 1);
	}
}

class IntBox {
	public var v:Int = 0;

	public function new() {}
}

class FloatBox {
	public var v:Float = 0;

	public function new() {}
}

class StringBox {
	public var v:String = null;

	public function new() {}
}

class UintBox {
	public var v:UInt = 0;

	public function new() {}
}

class Main {
	static function setV(o:Dynamic, x:Dynamic):Void {
		o.v = x;
	}

	static function callF(o:Dynamic, k:Int):Int {
		return o.f(k);
	}

	static function main() {
		var plain:Dynamic = {f: function(k:Int) return k * k};
		var list:Array<Dynamic> = [new A(), new B(), new C(), new D(), plain, new A(), new D(), new B()];
		var line = "";
		for (round in 0...3) {
			for (o in list)
				line += callF(o, round + 2) + " ";
			Out.p(line);
			line = "";
		}
		// The same site with a typed receiver: every class of the chain.
		var typed:Array<A> = [new A(), new B(), new C(), new C(), new B()];
		var sum = 0;
		for (i in 0...10)
			sum += typed[i % 5].f(i);
		Out.p(sum);
		// A function-valued member of another object under the same name, after the site knew methods.
		plain.f = function(k:Int) return 7;
		Out.p(callF(plain, 1) + callF(new B(), 1));

		// Method values called through a variable: a result, an exception caught by the caller, and
		// recursion through the value.
		var bound = new B().f;
		Out.p(bound(4));
		var t = new Thrower();
		var boom = t.boom;
		try {
			Out.p(boom(0));
			Out.p(boom(3));
			Out.p("not reached");
		} catch (e:String) {
			Out.p("caught " + e);
		}
		Out.p(t.depth(50));

		var boxes:Array<Dynamic> = [new IntBox(), new FloatBox(), new StringBox(), new UintBox(), {v: 0}];
		for (x in ([2.5, 7.75, -3] : Array<Dynamic>)) {
			var line = "";
			for (b in boxes) {
				setV(b, x);
				line += b.v + " ";
			}
			Out.p(line);
		}
	}
}
