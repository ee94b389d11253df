// A frame listener that never returns on the second frame: the script time-out ends it with
// ScriptTimeoutError #1502, the rest of that frame's script (a second listener) ends with it, and
// the next frames run as usual. Only the time-out test's written movie, whose timeline has more
// than one frame, loops; played alone the program prints "no loop".
import flash.Lib;
import flash.events.Event;

class Main {
	static var frame = 0;
	static var turns = 0;

	static function onFrame(_:Event) {
		frame++;
		Out.p("frame " + frame);
		if (frame == 2) {
			while (true)
				turns++;
		}
		if (frame == 4)
			Lib.current.removeEventListener(Event.ENTER_FRAME, onFrame);
	}

	static function later(_:Event) {
		if (frame < 4)
			Out.p("later listener, frame " + frame);
	}

	static function main() {
		if (Lib.current.totalFrames < 2) {
			Out.p("no loop");
			return;
		}
		Lib.current.addEventListener(Event.ENTER_FRAME, onFrame);
		Lib.current.addEventListener(Event.ENTER_FRAME, later);
	}
}
