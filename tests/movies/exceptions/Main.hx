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

	// An error an operator's conversion raises (a valueOf or toString that throws, a default
	// value that is no primitive, a valueOf that is no function) is caught by the handler
	// around the operator, even when nothing after it in the try block could raise.
	static function conversions():Void {
		var throwing:Dynamic = {};
		throwing.valueOf = function():Dynamic {
			throw "from valueOf";
		};
		var r:Dynamic = "not set";
		try {
			r = throwing - 1;
		} catch (e:String) {
			r = "caught " + e;
		}
		Out.p(r);
		try {
			r = throwing + throwing;
		} catch (e:Dynamic) {
			r = "caught " + e;
		}
		Out.p(r);
		var noPrimitive:Dynamic = {};
		noPrimitive.toString = function():Dynamic {
			return {};
		};
		try {
			r = noPrimitive == "abc";
		} catch (e:flash.errors.TypeError) {
			r = e.errorID;
		}
		Out.p(r);
		var notCallable:Dynamic = {};
		notCallable.valueOf = {};
		notCallable.toString = null;
		try {
			r = notCallable * 2;
		} catch (e:flash.errors.TypeError) {
			r = e.errorID;
		}
		Out.p(r);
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

		var run:Void->Void = conversions;
		run();
	}
}
