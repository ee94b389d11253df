// Typed vectors as compiled code names them: construction, typed locals, fields, parameters and
// results, nested element types, vectors native members made, and the TypeError of a value of
// another class coerced to a vector type.
import flash.Vector;
import flash.geom.Matrix3D;
import flash.geom.Point;

class Holder {
	public var numbers:Vector<Float>;
	public var points:Vector<Point>;

	public function new() {}
}

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function sum(v:Vector<Float>):Float {
		var s = 0.0;
		for (x in v)
			s += x;
		return s;
	}

	static function lengths(v:Vector<Vector<Int>>):Vector<Int> {
		var out = new Vector<Int>();
		for (inner in v)
			out.push(inner.length);
		return out;
	}

	static function main() {
		var f = new Vector<Float>();
		f.push(1.5);
		f.push(2);
		f.push(-0.25);
		Out.p(f.length + " " + f);
		Out.p(sum(f));

		var i = new Vector<Int>(3);
		i[1] = 7;
		Out.p(i);
		var u = new Vector<UInt>();
		u.push(cast -1);
		Out.p(u[0]);
		var s = new Vector<String>();
		s.push("a");
		s.push("b");
		Out.p(s.length + " " + s.join("|"));

		var nested = new Vector<Vector<Int>>();
		var a = new Vector<Int>();
		a.push(1);
		a.push(2);
		nested.push(a);
		nested.push(new Vector<Int>());
		Out.p(nested.length + " " + lengths(nested));

		var h = new Holder();
		Out.p(h.numbers == null);
		h.numbers = f.slice(1);
		Out.p(h.numbers);
		h.points = new Vector<Point>();
		h.points.push(new Point(1, 2));
		Out.p(h.points[0].x + h.points[0].y);

		var d = new Vector<Dynamic>();
		d.push("x");
		d.push(3);
		Out.p(d);

		// A vector a native method made, reached through an untyped value.
		var untypedF:Dynamic = f;
		var joined:Vector<Float> = untypedF.concat(f);
		Out.p(joined.length + " " + joined);
		var raw:Vector<Float> = new Matrix3D().rawData;
		Out.p(raw.length + " " + raw);

		var fixed = new Vector<Int>(2, true);
		err(function() fixed.push(1));

		// Values of another class meet the vector type: an Array, another element type, a
		// vector of the element's base class.
		var arr:Dynamic = [1.0, 2.0];
		err(function() sum(arr));
		var ints:Dynamic = i;
		err(function() sum(ints));
		err(function() {
			var v:Vector<Float> = ints;
			Out.p(v);
		});
		var objects:Dynamic = new Vector<Dynamic>();
		err(function() h.points = objects);
		err(function() h.numbers = null);
		Out.p(h.numbers == null);
	}
}
