// Text fields made by the script of one movie and shown in a container of another keep the fonts
// of the movie whose script made them. tests/as3/classes/text/ScriptFieldFontsMovieTest builds a
// movie around this program's byte code: its timeline shows a clip imported from a second movie
// (the holder); both movies embed a font named "TestFont", with different advances, and the
// second movie's script defines the global function makeScriptField, which makes a TextField. On
// the second frame this program makes one field itself and puts it into the imported clip, gets
// one from makeScriptField and puts it onto its own timeline, and prints both widths in twips.
// Played alone it only says so.
import flash.text.TextField;
import flash.text.TextFormat;

class Main {
	static var root:flash.display.MovieClip;

	static function setUp(f:TextField):TextField {
		f.embedFonts = true;
		f.defaultTextFormat = new TextFormat("TestFont", 20, 0x000000);
		f.text = "abc";
		return f;
	}

	static function main() {
		root = flash.Lib.current;
		// The timeline's first frame is placed by the time its frame script runs.
		(root : Dynamic).addFrameScript(0, first);
	}

	static function first() {
		(root : Dynamic).addFrameScript(0, null);
		if (root.numChildren == 0) {
			Out.p("no holder");
			return;
		}
		(root : Dynamic).addFrameScript(1, second);
	}

	static function second() {
		(root : Dynamic).addFrameScript(1, null);
		var holder:flash.display.DisplayObjectContainer = cast root.getChildAt(0);
		var own = setUp(new TextField());
		holder.addChild(own);
		Out.p("own " + Math.round(own.textWidth * 20));
		var other:TextField = setUp(untyped __global__["makeScriptField"]());
		root.addChild(other);
		Out.p("other " + Math.round(other.textWidth * 20));
	}
}
