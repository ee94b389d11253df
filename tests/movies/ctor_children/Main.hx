// Timeline children seen from the constructor of a timeline's class (tests/as3/movieroot/
// ConstructorChildrenTest builds a movie around this program's byte code): once super() has
// returned, the first frame's children exist and the named ones fill the class's properties, for
// the main timeline's class (Root) and for a clip's class placed by it (Box). Played alone, Main
// only says so.
class Box extends flash.display.MovieClip {
	public var inner:flash.text.TextField;

	public function new() {
		super();
		Out.p("box sees " + (inner == null ? "null" : inner.name) + " of " + numChildren);
	}
}

class Root extends flash.display.MovieClip {
	public var label:flash.text.TextField;
	public var box:Box;

	public function new() {
		super();
		Out.p("root has " + numChildren);
		Out.p("label " + (label == null ? "null" : label.name));
		Out.p("box " + (box == null ? "null" : box.name));
	}
}

class Main {
	static function main() {
		Out.p("no timeline children");
	}
}
