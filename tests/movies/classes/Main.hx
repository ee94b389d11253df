// Inheritance, super calls, overrides, accessors, statics, interfaces, is and as.
interface IShape {
	function area():Float;
}

class Base {
	public static var created = 0;

	public var name:String;

	public function new(n:String) {
		name = n;
		created++;
		Out.p("Base.new " + n);
	}

	public function describe():String {
		return "base " + name;
	}
}

class Rect extends Base implements IShape {
	var w:Float;
	var h:Float;

	public var size(get, set):Float;

	public function new(w:Float, h:Float) {
		super("rect");
		this.w = w;
		this.h = h;
		Out.p("Rect.new");
	}

	public function area():Float {
		return w * h;
	}

	override public function describe():String {
		return "rect/" + super.describe();
	}

	function get_size():Float {
		return w;
	}

	function set_size(v:Float):Float {
		w = v;
		h = v;
		return v;
	}
}

class Square extends Rect {
	public function new(s:Float) {
		super(s, s);
	}

	override public function describe():String {
		return "square/" + super.describe();
	}
}

class Main {
	static function main() {
		var r = new Rect(2, 3);
		Out.p(r.describe());
		Out.p(r.area());
		r.size = 4;
		Out.p(r.area());
		Out.p(r.size);

		var sq = new Square(5);
		Out.p(sq.describe());
		var shape:IShape = sq;
		Out.p(shape.area());
		Out.p(Base.created);

		var b = new Base("b");
		Out.p(Std.isOfType(r, Base));
		Out.p(Std.isOfType(r, IShape));
		Out.p(Std.isOfType(b, IShape));
		Out.p(Std.isOfType(sq, Rect));
		Out.p(Std.downcast(b, Rect) == null);
		var asBase:Base = sq;
		Out.p(Std.downcast(asBase, Rect) == sq);
		Out.p(Type.getClassName(Type.getClass(sq)));
	}
}
