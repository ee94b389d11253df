// Script that never returns, ended by the script time-out with ScriptTimeoutError #1502: on the
// second frame a frame listener, at the start of the fourth advance a Timer's listener. Only the
// script that ran past the time-out ends: the frame listeners after the Timer's run as usual, and
// so do the next frames. Only the time-out test's written movie, whose timeline has more than
// one frame, loops; played alone the program prints "no loop".
import flash.Lib;
import flash.events.Event;
import flash.events.TimerEvent;
import flash.utils.Timer;

class Main {
	static var frame = 0;
	static var turns = 0;
	static var timer:Timer;

	static function forever() {
		while (true)
			turns++;
	}

	static function onFrame(_:Event) {
		frame++;
		Out.p("frame " + frame);
		if (frame == 2)
			forever();
		if (frame == 3) {
			timer = new Timer(0, 1);
			timer.addEventListener(TimerEvent.TIMER, onTick);
			timer.start();
		}
		if (frame == 5)
			Lib.current.removeEventListener(Event.ENTER_FRAME, onFrame);
	}

	static function onTick(_:TimerEvent) {
		Out.p("tick, frame " + frame);
		forever();
	}

	static function later(_:Event) {
		if (frame < 5)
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
