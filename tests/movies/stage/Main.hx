// Stage members: the alignment table in either letter order, case-insensitive scale modes,
// the stage size and frame rate of the compiler's default header (400 x 300 at 30 frames a
// second), focus of controller 0, and invalidate called twice giving one render event.
import flash.display.Sprite;
import flash.events.Event;

class Main {
	static function main() {
		var s = flash.Lib.current.stage;
		for (a in ["TL", "LT", "tr", "RB", "bl", "T", "B", "L", "R", "bottomright", "", "x", "TB"]) {
			s.align = cast a;
			Out.p(a + " -> " + s.align);
		}
		for (m in ["NOSCALE", "exactfit", "noBorder", "fit", "showAll"]) {
			s.scaleMode = cast m;
			Out.p(m + " -> " + s.scaleMode);
		}
		s.scaleMode = cast "noScale";
		s.align = cast "TL";
		Out.p(s.stageWidth + " " + s.stageHeight + " " + s.frameRate);
		Out.p(s.focus);
		var child = new Sprite();
		flash.Lib.current.addChild(child);
		child.tabEnabled = true;
		s.focus = child;
		Out.p(s.focus == child);
		s.focus = null;
		Out.p(s.focus);
		var renders = 0;
		var frames = 0;
		var onRender = function(_:Event) renders++;
		child.addEventListener(Event.RENDER, onRender);
		s.invalidate();
		s.invalidate();
		var onExit:Event->Void = null;
		onExit = function(_:Event) {
			frames++;
			if (frames == 2) {
				Out.p("renders " + renders);
				flash.Lib.current.removeEventListener(Event.EXIT_FRAME, onExit);
			}
		};
		flash.Lib.current.addEventListener(Event.EXIT_FRAME, onExit);
	}
}
