// Matrix3D: storage and rawData order, translation kept in pixels whether or not the matrix is
// bound to a display object, append and prepend order, rotations, inversion, vector mapping and the
// errors of bad arguments. Vectors are handled untyped: the Vector<Float> coercions this compiler
// emits are not what these tests are about.
import flash.display.Sprite;
import flash.geom.Matrix3D;
import flash.geom.Vector3D;

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function r(x:Float):Float {
		return Math.round(x * 1e6) / 1e6;
	}

	static function raw(m:Matrix3D):String {
		var d:Dynamic = (m : Dynamic).rawData;
		var parts = [];
		for (i in 0...d.length)
			parts.push(Std.string(r(d[i])));
		return parts.join(",");
	}

	// A new Vector.<Number> holding a, made from a rawData result.
	static function vec(a:Array<Float>):Dynamic {
		var v:Dynamic = (new Matrix3D() : Dynamic).rawData;
		v.length = 0;
		for (x in a)
			v.push(x);
		return v;
	}

	static function v3(v:Vector3D):String {
		return "(" + r(v.x) + ", " + r(v.y) + ", " + r(v.z) + ", " + r(v.w) + ")";
	}

	static function main() {
		Out.p(raw(new Matrix3D()));

		// A translation round trip stays in pixels.
		var m = new Matrix3D();
		(m : Dynamic).rawData = vec([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1]);
		Out.p(raw(m));
		Out.p(m.position);
		Out.p(v3(m.transformVector(new Vector3D())));
		Out.p(v3(m.deltaTransformVector(new Vector3D(1, 2, 3))));
		var fromVector = Type.createInstance(Matrix3D, [vec([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1])]);
		Out.p((fromVector : Dynamic).rawData[12]);

		// appendTranslation is the same free and bound; reading and writing back does not grow it.
		var free = new Matrix3D();
		free.appendTranslation(10, 0, 0);
		Out.p(free.position);
		var s = new Sprite();
		var bound = s.transform.matrix3D;
		Out.p(bound != null);
		bound.appendTranslation(10, 0, 0);
		Out.p(bound.position);
		s.transform.matrix3D = bound;
		Out.p(s.x + " " + s.transform.matrix3D.position);
		s.transform.matrix3D = s.transform.matrix3D;
		Out.p(s.x + " " + s.transform.matrix3D.position);
		var shifted = s.transform.matrix3D;
		shifted.position = new Vector3D(3, 4, 5);
		Out.p(s.transform.matrix3D.position);

		// Order: append applies after, prepend before.
		var a = new Matrix3D();
		a.appendTranslation(1, 0, 0);
		a.appendScale(2, 1, 1);
		Out.p(a.position);
		var b = new Matrix3D();
		b.appendScale(2, 1, 1);
		b.appendTranslation(1, 0, 0);
		Out.p(b.position);
		var p = new Matrix3D();
		p.prependTranslation(1, 0, 0);
		p.prependScale(2, 1, 1);
		Out.p(p.position + " " + v3(p.transformVector(new Vector3D(1, 0, 0))));
		var c = new Matrix3D();
		c.appendScale(2, 3, 4);
		Out.p(c.determinant);
		var l = new Matrix3D();
		l.appendTranslation(5, 0, 0);
		var q = new Matrix3D();
		q.appendScale(3, 3, 3);
		q.append(l);
		Out.p(v3(q.transformVector(new Vector3D(1, 0, 0))));
		q = new Matrix3D();
		q.appendScale(3, 3, 3);
		q.prepend(l);
		Out.p(v3(q.transformVector(new Vector3D(1, 0, 0))));

		// Rotations: about z turns x onto y; a long axis also scales; a pivot p maps v to R(v + p) - p.
		var rot = new Matrix3D();
		rot.appendRotation(90, Vector3D.Z_AXIS);
		Out.p(v3(rot.transformVector(new Vector3D(1, 0, 0))));
		var longAxis = new Matrix3D();
		longAxis.appendRotation(90, new Vector3D(0, 0, 2));
		Out.p(v3(longAxis.transformVector(new Vector3D(1, 0, 0))) + " " + v3(longAxis.transformVector(new Vector3D(0, 0, 1))));
		var pivot = new Matrix3D();
		pivot.appendRotation(90, Vector3D.Z_AXIS, new Vector3D(1, 1, 0));
		Out.p(v3(pivot.transformVector(new Vector3D(1, 1, 0))) + " " + v3(pivot.transformVector(new Vector3D(2, 1, 0))));
		var pre = new Matrix3D();
		pre.appendTranslation(0, 0, 7);
		pre.prependRotation(90, Vector3D.X_AXIS);
		Out.p(v3(pre.transformVector(new Vector3D(0, 1, 0))));

		// Inversion: a regular matrix and a singular one with translation (5, 6, 7).
		var inv = new Matrix3D();
		inv.appendScale(2, 4, 8);
		inv.appendTranslation(1, 2, 3);
		Out.p(inv.invert() + " " + raw(inv));
		var singular = Type.createInstance(Matrix3D, [vec([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 1])]);
		Out.p(singular.invert() + " " + raw(singular));

		var t = Type.createInstance(Matrix3D, [vec([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16])]);
		t.transpose();
		Out.p(raw(t));
		var cl = t.clone();
		t.identity();
		Out.p(raw(cl));
		Out.p(raw(t));

		// transformVectors maps whole triples only.
		var tv = new Matrix3D();
		tv.appendTranslation(10, 0, 0);
		var vout = vec([]);
		(tv : Dynamic).transformVectors(vec([1, 2, 3, 4, 5, 6, 7]), vout);
		Out.p(vout.length + " " + vout.join(","));

		err(function() m.append(null));
		err(function() m.transformVector(null));
		err(function() (m : Dynamic).rawData = null);
		err(function() (m : Dynamic).rawData = [1, 2, 3]);
		err(function() (tv : Dynamic).transformVectors(null, vout));
		err(function() (tv : Dynamic).transformVectors([1, 2, 3], vout));
		err(function() m.decompose());
		err(function() (m : Dynamic).recompose(null));
		Out.p(raw(m));
	}
}
