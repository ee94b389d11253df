// Lines of each kind for the host's terminal and its log file: trace lines, a warning of the host
// (a bridge asked for with a number where its script object should be: the call is refused) and an uncaught error with
// the calls that led to it.
// Compiled with debug lines.
import flash.external.ExternalInterface;

class Main {
	static function fail(what:String) {
		throw new flash.errors.Error("boom: " + what);
	}

	static function main() {
		Out.p("the movie starts");
		ExternalInterface.call("InitializeNativeOverride", "Platform", 5);
		Out.p("after the warning");
		fail("uncaught");
	}
}
