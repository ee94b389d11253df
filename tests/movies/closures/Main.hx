// Closures over locals, independent closure instances and bound method closures.
class Box {
	var value:Int;

	public function new(v:Int) {
		value = v;
	}

	public function get():Int {
		return value;
	}
}

class Main {
	static function counter():Void->Int {
		var c = 0;
		return function() {
			c++;
			return c;
		};
	}

	static function compose(f:Int->Int, g:Int->Int):Int->Int {
		return function(x) return f(g(x));
	}

	static function main() {
		var f = counter();
		f();
		f();
		Out.p(f());
		var g = counter();
		Out.p(g());
		Out.p(f());

		var box = new Box(5);
		var bound = box.get;
		Out.p(bound());

		var inc = function(x:Int) return x + 1;
		var dbl = function(x:Int) return x * 2;
		Out.p(compose(inc, dbl)(10));
		Out.p(compose(dbl, inc)(10));

		var shared = 0;
		var add = function(n:Int) shared += n;
		add(3);
		add(4);
		Out.p(shared);
	}
}
