// Point, Rectangle, Matrix and ColorTransform: members, edge rules, NaN comparisons, texts and
// the TypeError of a null argument. The box matrices are built afresh, whatever the matrix held.
import flash.geom.ColorTransform;
import flash.geom.Matrix;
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

	static function main() {
		// Point
		Out.p(new Point());
		Out.p(new Point(3, 4).length);
		var p = new Point(3, 4);
		p.normalize(5);
		Out.p(p);
		var z = new Point(0, 0);
		z.normalize(5);
		Out.p(z);
		var n = new Point(Math.NaN, 1);
		n.normalize(5);
		Out.p(n);
		Out.p(new Point(1, 2).add(new Point(3, 4)));
		Out.p(new Point(1, 2).subtract(new Point(3, 4)));
		Out.p(new Point(1, 2).equals(new Point(1, 2)));
		Out.p(new Point(Math.NaN, 0).equals(new Point(Math.NaN, 0)));
		Out.p(Point.distance(new Point(0, 0), new Point(3, 4)));
		Out.p(Point.interpolate(new Point(10, 10), new Point(0, 0), 0.25));
		Out.p(Point.polar(2, 0));
		var q = new Point(1, 2);
		q.offset(1, 1);
		Out.p(q);
		(q : Dynamic).setTo(7, 8);
		Out.p(q);
		var c = q.clone();
		Out.p((c != q) + " " + c);
		(q : Dynamic).copyFrom(new Point(5, 6));
		Out.p(q);
		err(function() q.add(null));
		err(function() Point.distance(null, q));
		err(function() (q : Dynamic).copyFrom(null));

		// Rectangle
		Out.p(new Rectangle());
		var r = new Rectangle(10, 20, 30, 40);
		Out.p(r.right + " " + r.bottom);
		Out.p(r.contains(10, 20) + " " + r.contains(40, 20) + " " + r.contains(39.9, 59.9));
		var e = new Rectangle(0, 0, 0, 5);
		Out.p(e.isEmpty() + " " + r.intersects(e));
		Out.p(r.intersection(e));
		Out.p(r.union(e));
		Out.p(e.union(r));
		Out.p(r.containsRect(new Rectangle(10, 20, 0, 0)) + " " + r.containsRect(new Rectangle(100, 100, 0, 0)) + " "
			+ r.containsRect(new Rectangle(15, 25, 5, 5)) + " " + r.containsRect(new Rectangle(15, 25, 50, 5)));
		var r2 = new Rectangle(10, 20, 30, 40);
		r2.left = 5;
		Out.p(r2);
		r2.top = 10;
		Out.p(r2);
		r2.right = 100;
		r2.bottom = 100;
		Out.p(r2);
		var a = new Rectangle(0, 0, 10, 10);
		var b = new Rectangle(5, 5, 10, 10);
		Out.p(a.intersection(b));
		Out.p(a.union(b));
		Out.p(a.intersects(b));
		Out.p(a.topLeft + " " + a.bottomRight + " " + a.size);
		var k = a.clone();
		k.topLeft = new Point(2, 3);
		Out.p(k);
		k.bottomRight = new Point(20, 20);
		Out.p(k);
		k.size = new Point(1, 1);
		Out.p(k);
		k.inflate(1, 2);
		Out.p(k);
		k.inflatePoint(new Point(1, 1));
		Out.p(k);
		k.offset(1, 1);
		Out.p(k);
		k.offsetPoint(new Point(-1, -1));
		Out.p(k);
		Out.p(k.equals(new Rectangle(0, 0, 5, 7)));
		(k : Dynamic).setTo(1, 2, 3, 4);
		Out.p(k);
		(k : Dynamic).setEmpty();
		Out.p(k);
		(k : Dynamic).copyFrom(a);
		Out.p(k);
		Out.p(new Rectangle(Math.NaN, 0, 10, 10).contains(0, 0) + " " + new Rectangle(0, 0, Math.NaN, 5).isEmpty());
		err(function() k.intersects(null));
		err(function() (k : Dynamic).copyFrom(null));
		err(function() k.topLeft = null);

		// Matrix
		Out.p(new Matrix());
		Out.p(new Matrix(2));
		var m = new Matrix(1, 0, 0, 1, 10, 20);
		m.createBox(2, 3);
		Out.p(m);
		m.createBox(2, 3, Math.PI, 7, 9);
		Out.p(m.a + " " + (Math.abs(m.b) < 1e-15) + " " + (Math.abs(m.c) < 1e-15) + " " + m.d + " " + m.tx + " " + m.ty);
		m.createGradientBox(1638.4, 819.2);
		Out.p(m);
		m.createGradientBox(200, 300, 0, 700, 900);
		Out.p(m);
		var s = new Matrix(1, 2, 2, 4, 5, -3);
		s.invert();
		Out.p(s);
		var v = new Matrix(2, 0, 0, 4, 10, 20);
		v.invert();
		Out.p(v);
		var t = new Matrix();
		t.rotate(Math.PI / 2);
		Out.p((Math.abs(t.a) < 1e-15) + " " + t.b + " " + t.c + " " + (Math.abs(t.d) < 1e-15));
		var m1 = new Matrix(2, 0, 0, 2, 1, 1);
		m1.concat(new Matrix(1, 0, 0, 1, 10, 20));
		Out.p(m1);
		var m2 = new Matrix(1, 0, 0, 1, 1, 1);
		m2.scale(2, 3);
		Out.p(m2);
		m2.translate(5, -5);
		Out.p(m2);
		Out.p(m2.transformPoint(new Point(1, 1)) + " " + m2.deltaTransformPoint(new Point(1, 1)));
		Out.p(m2.clone());
		m2.identity();
		Out.p(m2);
		var m3 = new Matrix();
		m3.createBox(1, 1, 0, 5, 6);
		Out.p(m3);
		err(function() m3.concat(null));
		err(function() m3.transformPoint(null));

		// ColorTransform
		Out.p(new ColorTransform());
		var ct = new ColorTransform(1, 1, 1, 0.5, 300.7, 10, 20, 5);
		Out.p(ct.color);
		ct.color = 0x123456;
		Out.p(ct);
		var ca = new ColorTransform(2, 1, 1, 1, 10, 0, 0, 0);
		ca.concat(new ColorTransform(0.5, 1, 1, 1, 4, 0, 0, 0));
		Out.p(ca);
		err(function() ca.concat(null));
	}
}
