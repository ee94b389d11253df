// BitmapData.draw of script sprites for the headless image test: a sprite with a red square, a
// half-clear green square and a blue circle drawn plain, placed and scaled, colour-transformed,
// multiplied onto grey and clipped; a sprite drawn again after more drawing in the same frame;
// a bitmap drawing the stage that shows it. Each bitmap is shown on the white 400 x 300 stage.
import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.display.Sprite;
import flash.geom.ColorTransform;
import flash.geom.Matrix;
import flash.geom.Rectangle;

class Main {
	static function show(bd:BitmapData, x:Float, y:Float) {
		var b = new Bitmap(bd);
		b.x = x;
		b.y = y;
		flash.Lib.current.addChild(b);
	}

	static function hex(v:UInt):String {
		return StringTools.hex(v, 8).toLowerCase();
	}

	static function main() {
		var s = new Sprite();
		s.graphics.beginFill(0xFF0000);
		s.graphics.drawRect(0, 0, 20, 20);
		s.graphics.endFill();
		s.graphics.beginFill(0x00FF00, 0.5);
		s.graphics.drawRect(20, 0, 20, 20);
		s.graphics.endFill();
		s.graphics.beginFill(0x0000FF);
		s.graphics.drawCircle(50, 10, 10);
		s.graphics.endFill();

		var plain = new BitmapData(80, 40, true, 0);
		plain.draw(s);
		show(plain, 10, 10);
		Out.p(hex(plain.getPixel32(10, 10)));
		Out.p(hex(plain.getPixel32(50, 10)));
		Out.p(hex(plain.getPixel32(70, 30)));

		var placed = new BitmapData(80, 40, false, 0xFFFFFFFF);
		placed.draw(s, new Matrix(0.5, 0, 0, 0.5, 10, 5));
		show(placed, 10, 60);

		var tinted = new BitmapData(80, 40, false, 0xFFFFFFFF);
		tinted.draw(s, null, new ColorTransform(1, 1, 1, 1, 0, 0, 255, 0));
		show(tinted, 10, 110);

		var multiplied = new BitmapData(80, 40, false, 0xFF808080);
		multiplied.draw(s, null, null, flash.display.BlendMode.MULTIPLY);
		show(multiplied, 10, 160);

		var clipped = new BitmapData(80, 40, true, 0);
		clipped.draw(s, null, null, null, new Rectangle(0, 0, 10, 10));
		show(clipped, 10, 210);

		// Drawing added after a first draw shows in a second one within the same frame.
		var grown = new Sprite();
		grown.graphics.beginFill(0x0000FF);
		grown.graphics.drawRect(0, 0, 10, 10);
		grown.graphics.endFill();
		var again = new BitmapData(40, 20, true, 0);
		again.draw(grown);
		grown.graphics.beginFill(0xFFFF00);
		grown.graphics.drawRect(10, 0, 10, 10);
		grown.graphics.endFill();
		again.draw(grown);
		show(again, 200, 10);
		Out.p(hex(again.getPixel32(15, 5)));

		// A bitmap drawing the stage while it is on it reads its own pixels as they were before
		// the draw: red from the square beside it, its own navy where it shows itself.
		var mark = new Sprite();
		mark.graphics.beginFill(0xFF0000);
		mark.graphics.drawRect(150, 50, 20, 20);
		mark.graphics.endFill();
		flash.Lib.current.addChild(mark);
		var feedback = new BitmapData(100, 60, false, 0xFF000080);
		show(feedback, 200, 60);
		feedback.draw(flash.Lib.current.stage, new Matrix(1, 0, 0, 1, -150, -50));
		Out.p(hex(feedback.getPixel32(5, 5)));
		Out.p(hex(feedback.getPixel32(55, 15)));
	}
}
