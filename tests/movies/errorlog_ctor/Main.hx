// Errors that end a document class's set-up. Played as compiled, the document class's
// constructor runs main, which throws. Root is a timeline class for a movie that binds its main
// timeline to it: finding the class runs its script, whose initialiser raises. Without debug
// lines.
class Root extends flash.display.MovieClip {
	static function __init__() {
		var settings:Dynamic = null;
		settings.volume = 1;
	}

	public function new() {
		super();
		Out.p("Root constructed");
	}
}

class Main {
	static function fail(what:String) {
		throw new flash.errors.ArgumentError("constructor failed: " + what, 42);
	}

	static function main() {
		Out.p("before");
		fail("on purpose");
		Out.p("not reached");
	}
}
