// Default parameter values, optional arguments, rest arguments and apply.
class Main {
	static function opt(a:Int, b:Int = 10, ?c:String):String {
		return a + b + (c == null ? "-" : c);
	}

	static function sum3(a:Int, b:Int, c:Int):Int {
		return a + b + c;
	}

	static function main() {
		Out.p(opt(1));
		Out.p(opt(1, 2));
		Out.p(opt(1, 2, "!"));

		var count:Dynamic = Reflect.makeVarArgs(function(args:Array<Dynamic>) return args.length);
		Out.p(count());
		Out.p(count(1, 2, 3));

		Out.p(Reflect.callMethod(null, sum3, [1, 2, 3]));
		var f:Dynamic = sum3;
		Out.p(f.length);
		Out.p(f.apply(null, [4, 5, 6]));
		Out.p(f.call(null, 7, 8, 9));
	}
}
