// Timer driven by the movie's advance: delay 0 with repeat count 3, then stop, start and reset.
import flash.events.TimerEvent;

class Main {
	static var t:Dynamic;
	static var u:Dynamic;

	static function main() {
		var K:Dynamic = flash.utils.Timer;
		t = untyped __new__(K, 0, 3);
		t.addEventListener(TimerEvent.TIMER, function(e:Dynamic) {
			Out.p("tick " + t.currentCount + " " + e.type);
		});
		t.addEventListener(TimerEvent.TIMER_COMPLETE, function(e:Dynamic) {
			Out.p("complete " + t.currentCount + " " + t.running);
			u = untyped __new__(K, 0);
			u.addEventListener(TimerEvent.TIMER, onU);
			u.start();
		});
		t.start();
		Out.p("running " + t.running);
	}

	static function onU(e:Dynamic) {
		var c:Int = u.currentCount;
		Out.p("u " + c);
		if (c == 2) {
			u.stop();
			Out.p("stopped " + u.running + " " + u.currentCount);
			u.start();
		} else if (c == 4) {
			u.reset();
			Out.p("reset " + u.currentCount + " " + u.running);
		}
	}
}
