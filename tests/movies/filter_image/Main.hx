// Two blue squares drawn by script on the white 400 x 300 stage, one with a red drop shadow thrown
// 20 pixels to the right, one with a strong green glow; the application test reads the pixels.
import flash.display.Sprite;
import flash.filters.DropShadowFilter;
import flash.filters.GlowFilter;

class Main {
	static function square(x:Float):Sprite {
		var s = new Sprite();
		s.graphics.beginFill(0x0000FF);
		s.graphics.drawRect(x, 100, 50, 50);
		s.graphics.endFill();
		flash.Lib.current.addChild(s);
		return s;
	}

	static function main() {
		var shadowed = square(100);
		shadowed.filters = [new DropShadowFilter(20, 0, 0xFF0000, 1, 2, 2, 1, 1)];
		var glowing = square(250);
		glowing.filters = [new GlowFilter(0x00FF00, 1, 8, 8, 10, 1)];
		Out.p(shadowed.filters.length + " " + glowing.filters.length);
	}
}
