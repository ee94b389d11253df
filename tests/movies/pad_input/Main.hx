// Pads through the host: the stage hears each pad's buttons as key events carrying the GamePad
// codes (KeyboardEventEx with the pad's index while the extensions are on), its sticks and
// triggers as GamePadAnalogEvent, and each frame notes the controller count when it changed. The
// extensions go on in the third frame.
import flash.events.Event;
import flash.events.KeyboardEvent;
import rediduduv.rir.Extensions;
import rediduduv.rir.GamePadAnalogEvent;
import rediduduv.rir.KeyboardEventEx;

class Main {
	static var frame = 0;
	static var controllers:Int = -1;

	static function key(e:KeyboardEvent) {
		var ex = Std.isOfType(e, KeyboardEventEx);
		Out.p(e.type + " " + StringTools.hex(e.keyCode) + " " + (ex ? "" + (cast e : KeyboardEventEx).controllerIdx : "plain"));
	}

	static function main() {
		var stage = flash.Lib.current.stage;
		stage.addEventListener(KeyboardEvent.KEY_DOWN, key);
		stage.addEventListener(KeyboardEvent.KEY_UP, key);
		stage.addEventListener(GamePadAnalogEvent.CHANGE, function(e:GamePadAnalogEvent) {
			Out.p("analog " + StringTools.hex(e.code) + " " + e.controllerIdx + " " + e.xvalue + " " + e.yvalue + " "
				+ e.bubbles + " " + (e.target == stage));
		});
		stage.addEventListener(Event.ENTER_FRAME, function(_) {
			frame++;
			if (frame == 3)
				Extensions.enabled = true;
			var count:Int = Extensions.numControllers;
			if (count != controllers) {
				controllers = count;
				Out.p("controllers " + controllers);
			}
		});
	}
}
