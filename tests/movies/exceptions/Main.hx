// Typed catches, rethrow across frames, errors raised by the machine, stack overflow.
class Main {
	static function thrower(n:Int):Int {
		if (n > 2)
			throw "big";
		return n;
	}

	static function inner():Void {
		throw new flash.errors.Error("deep", 7);
	}

	static function middle():Void {
		try {
			inner();
		} catch (e:flash.errors.Error) {
			Out.p("middle " + e.message);
			throw e;
		}
	}

	static function recurse(n:Int):Int {
		return recurse(n + 1) + 1;
	}

	static function main() {
		try {
			thrower(3);
			Out.p("not reached");
		} catch (e:String) {
			Out.p("caught " + e);
		}
		Out.p(thrower(1));

		try {
			throw new flash.errors.RangeError("r");
		} catch (e:flash.errors.TypeError) {
			Out.p("type");
		} catch (e:flash.errors.RangeError) {
			Out.p("range " + e.message);
		}

		try {
			middle();
		} catch (e:flash.errors.Error) {
			Out.p("outer " + e.message + " " + e.errorID);
		}

		var nothing:Dynamic = null;
		try {
			nothing.foo();
		} catch (e:flash.errors.TypeError) {
			Out.p(e.errorID);
		}

		try {
			recurse(0);
		} catch (e:flash.errors.Error) {
			Out.p(e.errorID);
		}
		Out.p("after overflow");
	}
}
