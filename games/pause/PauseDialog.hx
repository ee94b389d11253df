// The pause movie: a dimmed screen with "PAUSED". It registers itself as the pause screen; the
// host calls appearNoFlag when the game asks for a pause, and any key ends it (pauseDecision).
import flash.display.Sprite;
import flash.events.KeyboardEvent;
import flash.external.ExternalInterface;
import flash.text.TextField;
import flash.text.TextFormat;

@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "A-Z")
class PauseFont extends flash.text.Font {}

class PauseDialog {
	static function main() {
		var root = flash.Lib.current;
		var dim = new Sprite();
		dim.graphics.beginFill(0x000000, 0.6);
		dim.graphics.drawRect(0, 0, 640, 360);
		dim.graphics.endFill();
		var label = new TextField();
		label.embedFonts = true;
		label.defaultTextFormat = new TextFormat("DejaVu Sans Bold", 32, 0xFFFFFF);
		label.text = "PAUSED";
		label.width = 300;
		label.x = 250;
		label.y = 150;
		label.selectable = false;
		dim.addChild(label);
		dim.visible = false;
		root.addChild(dim);
		var screen:Dynamic = {};
		screen.appearNoFlag = function(what:Dynamic) {
			Out.p("pause dialog shown for " + what);
			dim.visible = true;
		};
		ExternalInterface.call("setPauseScreen", screen);
		root.stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) {
			if (!dim.visible)
				return;
			dim.visible = false;
			Out.p("pause dialog closed");
			ExternalInterface.call("pauseDecision", true);
		});
	}
}
