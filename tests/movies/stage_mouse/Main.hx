// Pointer positions as script sees them: a 40 x 40 button (a sprite in button mode) at (180, 140)
// and every press heard on the stage traced with what it hit (the button, else the stage) and the
// stage and local positions, so a test can click through the application and read where the
// press landed.
import flash.display.Sprite;
import flash.events.MouseEvent;

class Main {
	static function main() {
		var root = flash.Lib.current;
		var stage = root.stage;
		var button = new Sprite();
		button.buttonMode = true;
		button.graphics.beginFill(0xE02020);
		button.graphics.drawRect(0, 0, 40, 40);
		button.graphics.endFill();
		button.x = 180;
		button.y = 140;
		root.addChild(button);
		stage.addEventListener(MouseEvent.MOUSE_DOWN, function(e:MouseEvent) {
			var what = e.target == button ? "button" : e.target == stage ? "stage" : "other";
			Out.p(what + " " + e.stageX + " " + e.stageY + " " + e.localX + " " + e.localY);
		});
		Out.p("listening");
	}
}
