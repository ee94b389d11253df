// The movie helddrawing loads: its script draws a shape (a gradient and a stroke), an image drawn
// from it, and a text field, shows them for two frames, then takes them off the stage and keeps
// them in a static list, so the script still holds them when its movie goes.
import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.display.GradientType;
import flash.display.Shape;
import flash.events.Event;
import flash.geom.Matrix;
import flash.text.TextField;

class ChildMain {
	static var held:Array<Dynamic> = [];

	static function main() {
		var root = flash.Lib.current;
		var shape = new Shape();
		var m = new Matrix();
		m.createGradientBox(40, 30);
		shape.graphics.lineStyle(2, 0xFFFFFF);
		shape.graphics.beginGradientFill(GradientType.LINEAR, [0xFF0000, 0x0000FF], [1, 1], [0, 255], m);
		shape.graphics.drawRect(0, 0, 40, 30);
		shape.graphics.endFill();
		root.addChild(shape);
		var image = new BitmapData(40, 30, true, 0);
		image.draw(shape);
		var bitmap = new Bitmap(image);
		bitmap.x = 50;
		root.addChild(bitmap);
		var text = new TextField();
		text.text = "held";
		text.y = 40;
		root.addChild(text);
		var frames = 0;
		var step:Event->Void = null;
		step = function(_) {
			if (++frames < 3)
				return;
			root.removeEventListener(Event.ENTER_FRAME, step);
			root.removeChild(shape);
			root.removeChild(bitmap);
			root.removeChild(text);
			held = [shape, bitmap, image, text];
			Out.p("child holds " + held.length);
		};
		root.addEventListener(Event.ENTER_FRAME, step);
	}
}
