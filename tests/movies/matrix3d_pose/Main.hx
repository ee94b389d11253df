// Matrix3D as a pose: interpolate and interpolateTo (t clamped, non-finite input ignored) and
// pointAt with its default directions, its degenerate cases and a bound matrix.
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

	static function v3(v:Vector3D):String {
		return "(" + r(v.x) + ", " + r(v.y) + ", " + r(v.z) + ")";
	}

	static function main() {
		var a = new Matrix3D();
		var b = new Matrix3D();
		b.appendRotation(90, Vector3D.Z_AXIS);
		b.appendTranslation(10, 20, 30);

		// Halfway: 45 degrees about z, unit scale, half the translation.
		Out.p(raw(Matrix3D.interpolate(a, b, 0.5)));
		Out.p(raw(Matrix3D.interpolate(a, b, 2)) == raw(b));
		Out.p(raw(Matrix3D.interpolate(a, b, -1)) == raw(a));
		Out.p(raw(Matrix3D.interpolate(a, b, 1)));
		var s = new Matrix3D();
		s.appendScale(2, 4, 6);
		Out.p(raw(Matrix3D.interpolate(a, s, 0.25)));
		var to = new Matrix3D();
		to.interpolateTo(b, 0.5);
		Out.p(raw(to) == raw(Matrix3D.interpolate(a, b, 0.5)));

		// A non-finite element leaves the target as it was.
		var bad = new Matrix3D();
		bad.appendTranslation(Math.NaN, 0, 0);
		Out.p(raw(Matrix3D.interpolate(b, bad, 0.5)));
		var keep = new Matrix3D();
		keep.appendTranslation(1, 2, 3);
		keep.interpolateTo(bad, 0.5);
		Out.p(raw(keep));
		err(function() Matrix3D.interpolate(null, b, 0.5));
		err(function() keep.interpolateTo(null, 0.5));

		// pointAt: already there, already facing, a quarter turn, straight behind.
		var here = new Matrix3D();
		here.appendTranslation(1, 2, 3);
		here.pointAt(new Vector3D(1, 2, 3));
		Out.p(raw(here));
		var ahead = new Matrix3D();
		ahead.pointAt(new Vector3D(0, 0, -10));
		Out.p(raw(ahead));
		var side = new Matrix3D();
		side.pointAt(new Vector3D(10, 0, 0));
		Out.p(raw(side) + " " + v3(side.transformVector(new Vector3D(0, 0, -1))));
		var behind = new Matrix3D();
		behind.pointAt(new Vector3D(0, 0, 10));
		Out.p(raw(behind));
		var moved = new Matrix3D();
		moved.appendTranslation(5, 0, 0);
		moved.pointAt(new Vector3D(5, 10, 0), Vector3D.X_AXIS, new Vector3D(0, 0, 1));
		Out.p(v3(moved.transformVector(Vector3D.X_AXIS)) + " " + v3(moved.deltaTransformVector(new Vector3D(0, 0, 1))));
		// A bound matrix turns the same way (the target is in pixels either way).
		var sprite = new Sprite();
		var bound = sprite.transform.matrix3D;
		bound.pointAt(new Vector3D(10, 0, 0));
		Out.p(raw(bound) == raw(side));
		err(function() side.pointAt(null));
	}
}
