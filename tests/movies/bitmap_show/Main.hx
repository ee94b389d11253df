// Script-made bitmaps and shapes for the headless image test: a Bitmap of a filled BitmapData,
// placed and scaled; a Bitmap switched to another BitmapData; a Bitmap of an embedded image that
// script changed; a Shape with a drawn rectangle; on the root clip of the default white 400 x 300
// stage.
import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.display.Shape;

// A 2 x 1 PNG image (red, blue) embedded as a bitmap class.
@:bitmap("dot.png")
class ShownDot extends BitmapData {}

class Main {
	static function main() {
		var root = flash.Lib.current;

		// 20 x 10 red with a blue pixel at (3, 2) and a green column at x = 19, drawn at (50, 40)
		// scaled 2 x 3.
		var bd = new BitmapData(20, 10, false, 0xFFFF0000);
		bd.setPixel32(3, 2, 0xFF0000FF);
		bd.fillRect(new flash.geom.Rectangle(19, 0, 1, 10), 0xFF00FF00);
		var b = new Bitmap(bd);
		b.x = 50;
		b.y = 40;
		b.scaleX = 2;
		b.scaleY = 3;
		root.addChild(b);
		Out.p(b.width);
		Out.p(b.height);

		// Shown yellow first, then switched to a 10 x 10 magenta one.
		var b2 = new Bitmap(new BitmapData(30, 30, false, 0xFFFFFF00));
		b2.x = 150;
		b2.y = 40;
		root.addChild(b2);
		b2.bitmapData = new BitmapData(10, 10, false, 0xFFFF00FF);
		Out.p(b2.width);

		// A bitmap whose data is taken away shows nothing and has no size.
		var b3 = new Bitmap(new BitmapData(10, 10, false, 0xFF000000));
		b3.x = 300;
		b3.y = 40;
		root.addChild(b3);
		b3.bitmapData = null;
		Out.p(b3.width);

		// The embedded image with its right pixel made green by script, drawn at (300, 150)
		// scaled 10 x 10: its Bitmap shows the changed pixels, not the image as loaded.
		var dot = new ShownDot(0, 0);
		dot.setPixel32(1, 0, 0xFF00FF00);
		var b4 = new Bitmap(dot);
		b4.x = 300;
		b4.y = 150;
		b4.scaleX = 10;
		b4.scaleY = 10;
		root.addChild(b4);

		var s = new Shape();
		s.graphics.beginFill(0x0000FF);
		s.graphics.drawRect(0, 0, 40, 30);
		s.graphics.endFill();
		s.x = 200;
		s.y = 150;
		root.addChild(s);
		Out.p(s.width);
		Out.p(s.height);
	}
}
