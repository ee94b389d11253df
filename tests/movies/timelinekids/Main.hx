// Timeline children seen from their classes' constructors (the fixture binds Kid to a sprite
// symbol holding a square and places one as "kid" on the main timeline's first frame): the
// children of a frame are there once super() has returned, for a symbol's class and for the
// main timeline's own class (whose constructor runs main). Played alone (no symbol bound, no
// child placed) the main timeline is empty: expected.txt is that run.
import flash.display.Shape;
import flash.display.Sprite;

class Kid extends Sprite {
	public function new() {
		var before = numChildren;
		super();
		Out.p("kid children " + before + " " + numChildren + " "
			+ Std.isOfType(numChildren > 0 ? getChildAt(0) : null, Shape) + " " + (parent != null));
	}
}

class Main {
	static function main() {
		var root = flash.Lib.current;
		var first = root.numChildren > 0 ? root.getChildAt(0) : null;
		Out.p("root children " + root.numChildren + " " + (first != null ? first.name : "none") + " "
			+ Std.isOfType(first, Kid));
	}
}
