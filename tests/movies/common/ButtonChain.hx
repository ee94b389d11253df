// A display list that runs through buttons: a sprite holds a button whose up and hit-test state
// is a sprite 1 to the right, which holds the next button, and so on, each built under the one
// before; the deepest sprite draws a 10x10 square. Its bounds, point tests and removal walk every
// level, and the movie's end unloads them all.
import flash.display.SimpleButton;
import flash.display.Sprite;

class ButtonChain {
	public static function run(levels:Int) {
		var root = flash.Lib.current;
		var top = new Sprite();
		var s = top;
		var first:SimpleButton = null;
		for (i in 0...levels) {
			var b = new SimpleButton();
			var inner = new Sprite();
			inner.x = 1;
			b.upState = inner;
			b.hitTestState = inner;
			s.addChild(b);
			if (first == null)
				first = b;
			s = inner;
		}
		s.graphics.beginFill(0xFF0000);
		s.graphics.drawRect(0, 0, 10, 10);
		s.graphics.endFill();
		root.addChild(top);
		var b = top.getBounds(root);
		Out.p("bounds in the root: " + b.x + " " + b.y + " " + b.width + " " + b.height);
		b = first.getBounds(first);
		Out.p("the first button's own: " + b.x + " " + b.width);
		Out.p("hit: " + root.hitTestPoint(b.x + 5, 5, true) + " " + root.hitTestPoint(b.x - 5, 5, true) + " "
			+ root.hitTestPoint(b.x + 5, 15, false) + " " + first.hitTestPoint(b.x + 9, 9, true) + " "
			+ top.hitTestPoint(b.x + 1, 5, false));
		root.removeChild(top);
		Out.p("removed: " + (s.stage == null) + " " + (first.stage == null));
		root.addChild(top);
		Out.p("buttonchain done");
	}
}
