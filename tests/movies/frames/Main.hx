// The order of frame events over three frames, with a frame script on the root.
import flash.events.Event;

class Main {
	static var frame = 0;

	static function main() {
		var root = flash.Lib.current;
		Out.p("main");
		var onEnter = function(_:Event) Out.p("enterFrame " + frame);
		var onConstructed = function(_:Event) Out.p("frameConstructed " + frame);
		var onExit:Event->Void = null;
		onExit = function(_:Event) {
			Out.p("exitFrame " + frame);
			frame++;
			if (frame == 3) {
				root.removeEventListener(Event.ENTER_FRAME, onEnter);
				root.removeEventListener(Event.FRAME_CONSTRUCTED, onConstructed);
				root.removeEventListener(Event.EXIT_FRAME, onExit);
			}
		};
		root.addEventListener(Event.ENTER_FRAME, onEnter);
		root.addEventListener(Event.FRAME_CONSTRUCTED, onConstructed);
		root.addEventListener(Event.EXIT_FRAME, onExit);
		root.addFrameScript(0, function() Out.p("frame script " + frame));
	}
}
