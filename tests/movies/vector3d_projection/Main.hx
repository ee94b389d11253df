// Vector3D members and the shared axis constants, PerspectiveProjection's defaults, focal length
// rule and projection matrix, and Utils3D's projections. Vectors of Number are handled untyped.
import flash.geom.Matrix3D;
import flash.geom.PerspectiveProjection;
import flash.geom.Point;
import flash.geom.Utils3D;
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

	static function vec(a:Array<Float>):Dynamic {
		var v:Dynamic = (new Matrix3D() : Dynamic).rawData;
		v.length = 0;
		for (x in a)
			v.push(x);
		return v;
	}

	static function main() {
		// Vector3D
		var v = new Vector3D(1, 2, 3, 4);
		Out.p(v + " " + v.w + " " + v.length + " " + v.lengthSquared);
		Out.p(new Vector3D());
		var z = new Vector3D(0, 0, 0, 5);
		Out.p(z.normalize() + " " + z.x + " " + z.y + " " + z.z + " " + z.w);
		var n = new Vector3D(3, 0, 4, 2);
		Out.p(n.normalize() + " " + n + " " + n.w);
		Out.p(new Vector3D(1.5, 1, 1).nearEquals(new Vector3D(1, 1, 1), 0.5) + " "
			+ new Vector3D(1.4, 1, 1).nearEquals(new Vector3D(1, 1, 1), 0.5) + " "
			+ new Vector3D(1, 1, 1, 9).nearEquals(new Vector3D(1, 1, 1, 0), 0.5, true));
		Out.p(v.equals(new Vector3D(1, 2, 3, 5)) + " " + v.equals(new Vector3D(1, 2, 3, 5), true) + " "
			+ v.equals(new Vector3D(1, 2, 3, 4), true));
		var sum = v.add(new Vector3D(1, 1, 1, 1));
		Out.p(sum + " " + sum.w);
		var diff = v.subtract(new Vector3D(1, 1, 1, 1));
		Out.p(diff + " " + diff.w);
		Out.p(Vector3D.X_AXIS.crossProduct(Vector3D.Y_AXIS) + " " + v.dotProduct(new Vector3D(1, 1, 1)));
		var c = v.clone();
		Out.p((c != v) + " " + c + " " + c.w);
		c.incrementBy(new Vector3D(1, 1, 1, 1));
		Out.p(c + " " + c.w);
		c.decrementBy(new Vector3D(2, 2, 2, 2));
		Out.p(c + " " + c.w);
		c.scaleBy(2);
		c.negate();
		Out.p(c + " " + c.w);
		var pr = new Vector3D(2, 4, 6, 2);
		pr.project();
		Out.p(pr + " " + pr.w);
		Out.p(Vector3D.angleBetween(Vector3D.X_AXIS, Vector3D.Y_AXIS) + " "
			+ Vector3D.distance(new Vector3D(), new Vector3D(1, 2, 2)));

		// The axis constants are shared, mutable objects.
		Out.p(Vector3D.X_AXIS + " " + Vector3D.Y_AXIS + " " + Vector3D.Z_AXIS);
		Out.p(Vector3D.X_AXIS == Vector3D.X_AXIS);
		Vector3D.X_AXIS.x = 7;
		Out.p(Vector3D.X_AXIS.x);
		Vector3D.X_AXIS.x = 1;

		err(function() v.add(null));
		err(function() v.nearEquals(null, 1));
		err(function() Vector3D.angleBetween(null, v));
		err(function() Vector3D.distance(v, null));

		// PerspectiveProjection
		var pp = new PerspectiveProjection();
		Out.p(pp.fieldOfView + " " + pp.focalLength + " " + pp.projectionCenter);
		var width = flash.Lib.current.stage.stageWidth;
		pp.fieldOfView = 90;
		Out.p(r(pp.focalLength) == width / 2);
		pp.focalLength = width / 2;
		Out.p(r(pp.fieldOfView));
		pp.projectionCenter = new Point(1.5, 2.25);
		Out.p(pp.projectionCenter);
		err(function() pp.projectionCenter = null);
		var zero = new PerspectiveProjection();
		zero.focalLength = 0;
		// A zero focal length makes the field of view 180 degrees; the unbound projection's width is
		// 500, so f = 250 / tanf(float(pi) / 2) = 250 / -22877332.
		Out.p(zero.fieldOfView);
		var raw:Dynamic = (zero.toMatrix3D() : Dynamic).rawData;
		Out.p(r(raw[0]) + " " + r(raw[5]) + " " + raw[10] + " " + raw[11] + " " + raw[14] + " " + raw[15]);
		var set:Dynamic = (pp.toMatrix3D() : Dynamic).rawData;
		Out.p(set[0] == pp.focalLength);

		// Utils3D
		var m = new Matrix3D();
		m.appendTranslation(1, 2, 3);
		Out.p(Utils3D.projectVector(m, new Vector3D(1, 1, 1)));
		var persp = Type.createInstance(Matrix3D, [vec([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1])]);
		Out.p(Utils3D.projectVector(persp, new Vector3D(4, 6, 4)));
		var projected = vec([]);
		var uvts = vec([]);
		(Utils3D : Dynamic).projectVectors(persp, vec([4, 6, 4, 2, 2, 2, 9]), projected, uvts);
		Out.p(projected.join(",") + " | " + uvts.join(","));
		var empty = vec([]);
		(Utils3D : Dynamic).projectVectors(persp, vec([]), empty, null);
		Out.p(empty.length);
		err(function() Utils3D.projectVector(null, v));
		err(function() (Utils3D : Dynamic).projectVectors(persp, null, projected, null));
		err(function() (Utils3D : Dynamic).projectVectors(persp, [1, 2, 3], projected, null));
		var towards = Utils3D.pointTowards(1, new Matrix3D(), new Vector3D(10, 0, 0));
		var dir = towards.transformVector(new Vector3D(0, 0, -1));
		Out.p(r(dir.x) + " " + r(dir.y) + " " + r(dir.z));
	}
}
