// describeType of a script class instance, of its class object and of null, printed with
// toXMLString: members from the last slot to the first, typed parameters, declaredBy, metadata.
interface Named {
	function label():String;
}

class Shape implements Named {
	@:meta(Field(kind = "size"))
	public var size:Int;
	public var tag:String;

	public function new(size:Int, ?tag:String) {
		this.size = size;
		this.tag = tag;
	}

	public function label():String {
		return tag;
	}

	public function scale(by:Float, times:Int = 1):Float {
		return size * by * times;
	}
}

class Main {
	static function describe(v:Dynamic):String {
		var x:flash.xml.XML = untyped __global__["flash.utils.describeType"](v);
		return x.toXMLString();
	}

	static function main() {
		Out.p(describe(null));
		Out.p(describe(new Shape(2, "t")));
		Out.p(describe(Shape));
	}
}
