// Stage listeners of "mouseCursorChange" (the test turns the player extensions on, reports
// cursor changes in between frames and reads the movie root's count): one listener added twice
// and a removal of one never added leave one registration; the second enterFrame removes it, the
// third removes the other listener twice.
class Main {
	static var frames = 0;

	static function main() {
		var stage = flash.Lib.current.stage;
		var heard = function(e:Dynamic) Out.p("cursor " + e.cursor + " " + e.mouseIdx);
		var never = function(e:Dynamic) Out.p("never");
		var keep = function(e:Dynamic) e.preventDefault();
		stage.addEventListener("mouseCursorChange", heard);
		stage.addEventListener("mouseCursorChange", heard);
		stage.removeEventListener("mouseCursorChange", never);
		stage.addEventListener("mouseCursorChange", keep);
		flash.Lib.current.addEventListener("enterFrame", function(_) {
			frames++;
			if (frames == 2) {
				stage.removeEventListener("mouseCursorChange", heard);
				Out.p("removed heard");
			} else if (frames == 3) {
				stage.removeEventListener("mouseCursorChange", keep);
				stage.removeEventListener("mouseCursorChange", keep);
				Out.p("removed keep");
			}
		});
		Out.p("listening");
	}
}
