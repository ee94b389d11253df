// Asks the host for a pause on its third frame with a requester function, and traces the answer
// the requester gets. Played with the pause dialog of the shipped game (games/) beside it, which shows itself
// when the host calls it and ends the pause on a key.
import flash.events.Event;
import flash.external.ExternalInterface;

class Main {
	static function main() {
		var frames = 0;
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
			frames++;
			if (frames == 3) {
				Out.p("asking for a pause");
				ExternalInterface.call("pauseGame", function(answer:Dynamic) Out.p("pause answered " + answer), "menu");
			}
		});
	}
}
