// A value thrown, caught and thrown again deep in the call stack reaches the outer handler as it
// was thrown; nearest the frame limit the limit's own error (Error 1023) may come instead, and
// nothing else ever does. The first throw happens at the deepest point, so the classes that
// wrap thrown values are first looked up there: that must not leave them unusable.
class Main {
	static var limit:Int = 0;

	static function dive(n:Int, value:Dynamic):Int {
		if (n > 1)
			return dive(n - 1, value) + 1;
		try {
			throw value;
		} catch (e:Dynamic) {
			throw e;
		}
		return 0;
	}

	static function probe(n:Int):Int {
		limit = n;
		return probe(n + 1) + 1;
	}

	// "payload", "overflow" (Error 1023) or the text of whatever else arrived.
	static function attempt(depth:Int):String {
		try {
			dive(depth, "payload");
		} catch (e:String) {
			return e;
		} catch (e:flash.errors.Error) {
			return e.errorID == 1023 ? "overflow" : "" + e;
		} catch (e:Dynamic) {
			return "" + e;
		}
		return "nothing thrown";
	}

	static function main() {
		try {
			probe(1);
		} catch (e:Dynamic) {}
		Out.p("limit found: " + (limit > 1000));
		var others = 0;
		var payloads = 0;
		var ordered = true;
		for (back in 0...16) {
			var got = attempt(limit - back);
			if (got == "payload") {
				payloads++;
			} else if (got == "overflow") {
				if (payloads > 0)
					ordered = false;
			} else {
				others++;
				Out.p(back + " below the limit: " + got);
			}
		}
		Out.p("other errors: " + others);
		Out.p("overflows only nearest the limit: " + ordered);
		Out.p("payload below the limit: " + (payloads > 0));
		Out.p("shallow: " + attempt(10));
	}
}
