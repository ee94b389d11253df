// Point and object hit tests: bounds against shape tests, the edges of a filled rectangle,
// nested and moved containers, the movie root's own matrix, an object off the display list,
// masks, scroll rectangles and invisible children.
import flash.display.Shape;
import flash.display.Sprite;
import flash.geom.Rectangle;

class Main {
	static function box(x:Float, y:Float, w:Float, h:Float):Shape {
		var s = new Shape();
		s.graphics.beginFill(0xFF0000);
		s.graphics.drawRect(x, y, w, h);
		s.graphics.endFill();
		return s;
	}

	static function both(o:flash.display.DisplayObject, x:Float, y:Float):String {
		return o.hitTestPoint(x, y, false) + "/" + o.hitTestPoint(x, y, true);
	}

	static function main() {
		var root = flash.Lib.current;
		// A filled rectangle: its bounds take their edges; the fill test counts a point on the left
		// or bottom edge out and one on the right or top edge in.
		var r = box(10, 10, 100, 100);
		root.addChild(r);
		Out.p(both(r, 50, 50) + " " + both(r, 5, 50) + " " + both(r, 10, 50) + " " + both(r, 110, 50) + " "
			+ both(r, 50, 10) + " " + both(r, 50, 110));
		Out.p(both(root, 50, 50) + " " + both(root, 200, 200));

		// The movie root's own matrix does not move the points tested against its content.
		root.x = 100;
		root.rotation = 30;
		Out.p(both(r, 50, 50) + " " + both(r, 150, 50));
		root.x = 0;
		root.rotation = 0;

		// A nested circle: the bounds are its square, the shape its disc.
		var c = new Sprite();
		c.x = 200;
		root.addChild(c);
		var disc = new Shape();
		disc.graphics.beginFill(0x00FF00);
		disc.graphics.drawCircle(0, 0, 20);
		disc.x = 50;
		disc.y = 50;
		c.addChild(disc);
		Out.p(both(c, 250, 50) + " " + both(c, 268, 68) + " " + both(disc, 268, 68) + " " + both(c, 269, 50));

		// An object off the display list keeps its own matrix.
		var off = new Sprite();
		off.x = 100;
		off.addChild(box(0, 0, 10, 10));
		Out.p(both(off, 105, 5) + " " + both(off, 5, 5));

		// A mask counts for the shape test only: the bounds test answers first.
		var m = box(200, 0, 50, 100);
		root.addChild(m);
		c.mask = m;
		Out.p(both(c, 240, 50) + " " + both(c, 260, 50));
		c.mask = null;
		root.removeChild(m);

		// Invisible children still answer a point test.
		disc.visible = false;
		Out.p(both(c, 250, 50));
		disc.visible = true;

		// A scroll rectangle cuts the bounds and moves the content.
		var s = new Sprite();
		s.y = 200;
		s.addChild(box(0, 0, 100, 100));
		s.scrollRect = new Rectangle(20, 0, 50, 50);
		root.addChild(s);
		Out.p(both(s, 25, 225) + " " + both(s, 60, 225) + " " + both(s, 25, 260));

		// Object tests: stage bounds overlap, touching edges count, null and empty never hit.
		var a = box(0, 300, 10, 10);
		var b = box(10, 310, 10, 10);
		var far = box(30, 300, 10, 10);
		root.addChild(a);
		root.addChild(b);
		root.addChild(far);
		Out.p(a.hitTestObject(b) + " " + b.hitTestObject(a) + " " + a.hitTestObject(far) + " " + a.hitTestObject(null)
			+ " " + a.hitTestObject(new Shape()) + " " + new Shape().hitTestPoint(0, 0));
	}
}
