// Transform's members on placed objects (matrix setter geometry, concatenated matrix and colour
// transform, pixel bounds, the null argument of getRelativeMatrix3D), the width setter of rotated
// and skewed objects, and the geometry rows the geom movie leaves out (containsPoint, rotate
// with a translation).
import flash.display.Shape;
import flash.display.Sprite;
import flash.geom.ColorTransform;
import flash.geom.Matrix;
import flash.geom.PerspectiveProjection;
import flash.geom.Point;
import flash.geom.Rectangle;

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function near(v:Float):Float {
		return Math.round(v * 1e6) / 1e6;
	}

	static function box(w:Float, h:Float):Shape {
		var s = new Shape();
		s.graphics.beginFill(0);
		s.graphics.drawRect(0, 0, w, h);
		s.graphics.endFill();
		return s;
	}

	static function main() {
		var root = flash.Lib.current;

		// Rectangle.containsPoint: left and top edges in, right and bottom out.
		var r = new Rectangle(10, 20, 30, 40);
		Out.p(r.containsPoint(new Point(10, 20)) + " " + r.containsPoint(new Point(40, 20)) + " "
			+ r.containsPoint(new Point(39, 59)) + " " + r.containsPoint(new Point(Math.NaN, 30)));
		err(function() r.containsPoint(null));

		// rotate turns the translation too.
		var m = new Matrix(1, 0, 0, 1, 10, 0);
		m.rotate(Math.PI / 2);
		Out.p(near(m.a) + " " + near(m.b) + " " + near(m.c) + " " + near(m.d) + " " + near(m.tx) + " " + near(m.ty));

		// The matrix setter: x and y from the translation in whole twips, rotation and scales from
		// the columns.
		var s = new Sprite();
		root.addChild(s);
		s.transform.matrix = new Matrix(0, 2, -3, 0, 10.5, 3.01);
		Out.p(near(s.rotation) + " " + s.scaleX + " " + s.scaleY + " " + s.x + " " + s.y);
		s.transform.matrix = new Matrix();

		// Concatenated matrix and colour transform: the child's first, then each parent's.
		var p = new Sprite();
		p.x = 10;
		p.scaleX = 2;
		root.addChild(p);
		var c = new Sprite();
		c.x = 5;
		p.addChild(c);
		Out.p(c.transform.concatenatedMatrix);
		p.transform.colorTransform = new ColorTransform(2, 1, 1, 0.5, 10, 0, 0, 0);
		c.transform.colorTransform = new ColorTransform(0.5, 1, 1, 1, 20, 0, 0, 0);
		var cc = c.transform.concatenatedColorTransform;
		Out.p(cc.redMultiplier + " " + Math.round(cc.redOffset) + " " + cc.alphaMultiplier + " " + cc.greenMultiplier);

		// Pixel bounds round each edge half away from zero, in the parent's space.
		var b = new Shape();
		b.graphics.beginFill(0);
		b.graphics.drawRect(-0.75, 0, 2, 0.5);
		root.addChild(b);
		Out.p(b.transform.pixelBounds);
		b.x = 10;
		b.scaleY = 4;
		Out.p(b.transform.pixelBounds);

		err(function() s.transform.getRelativeMatrix3D(null));

		// A projection: none before one is set; the setter derives the focal length from the
		// field of view and the visible width, and the centre comes back in the parent's space.
		var q = new Sprite();
		root.addChild(q);
		Out.p(q.transform.perspectiveProjection);
		var pp = new PerspectiveProjection();
		pp.fieldOfView = 60;
		pp.projectionCenter = new Point(10, 20);
		q.transform.perspectiveProjection = pp;
		var focal = root.stage.stageWidth * 0.5 / Math.tan(Math.PI / 6);
		var back = q.transform.perspectiveProjection;
		Out.p(back.fieldOfView + " " + near(back.focalLength / focal) + " " + near(pp.focalLength / focal) + " "
			+ back.projectionCenter);

		// width on a rotated box scales its own x axis by the ratio of the new width to the
		// current one; on a skewed box the skew column stays.
		var t = box(100, 50);
		root.addChild(t);
		t.rotation = 90;
		t.width = 200;
		Out.p(near(t.scaleX) + " " + t.scaleY + " " + t.width + " " + t.height);
		var k = box(100, 50);
		root.addChild(k);
		k.transform.matrix = new Matrix(1, 0, 1, 1, 0, 0);
		k.width = 300;
		Out.p(k.scaleX + " " + k.width + " " + k.height + " " + k.transform.matrix);
		k.height = 100;
		Out.p(k.width + " " + k.height + " " + k.transform.matrix);
	}
}
