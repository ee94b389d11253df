// Bounds of drawings: getBounds takes the line widths, getRect only the drawn points, for a
// sprite's own drawing, a drawn shape and the two together.
import flash.display.Shape;
import flash.display.Sprite;

class Main {
	static function main() {
		var s = new Sprite();
		s.graphics.lineStyle(3, 0);
		s.graphics.beginFill(0xFF0000);
		s.graphics.drawRect(12, 12, 16, 16);
		s.graphics.endFill();
		Out.p(s.getBounds(s) + " " + s.getRect(s));

		var sh = new Shape();
		sh.graphics.lineStyle(3, 0);
		sh.graphics.drawRect(0, 0, 10, 10);
		sh.x = 100;
		s.addChild(sh);
		Out.p(sh.getBounds(sh) + " " + sh.getRect(sh));
		Out.p(s.getRect(s) + " " + sh.getRect(s));

		var empty = new Sprite();
		Out.p(empty.getRect(empty) + " " + empty.getBounds(empty));
	}
}
