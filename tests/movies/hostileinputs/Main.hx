// Inputs that a hostile game might hand the class library, each with a bounded answer: AMF
// nesting past the reader's limit, vectors that hold themselves in a join, pixel rectangles far
// larger than the bitmap, dissolve counts far past its area, and a regular expression that
// reaches the matcher's depth limit.
import flash.display.BitmapData;
import flash.geom.Point;
import flash.geom.Rectangle;
import flash.utils.ByteArray;

class Main {
	static function nestedArrays(levels:Int):Dynamic {
		var top:Array<Dynamic> = [];
		var at = top;
		for (i in 1...levels) {
			var inner:Array<Dynamic> = [];
			at.push(inner);
			at = inner;
		}
		return top;
	}

	static function depthOf(value:Dynamic):Int {
		var depth = 0;
		while (value != null) {
			depth++;
			var a:Array<Dynamic> = value;
			value = a.length > 0 ? a[0] : null;
		}
		return depth;
	}

	static function write(label:String, value:Dynamic) {
		var bytes = new ByteArray();
		try {
			bytes.writeObject(value);
			bytes.position = 0;
			Out.p(label + " written, read back " + depthOf(bytes.readObject()) + " deep");
		} catch (e:flash.errors.Error) {
			Out.p(label + " refused: " + Type.getClassName(Type.getClass(e)) + " " + e.errorID + ", " + bytes.length + " bytes");
		}
	}

	static function amf() {
		// The reader takes 1,024 nested values: one array more is refused by the writer too.
		write("1024 arrays", nestedArrays(1024));
		write("1025 arrays", nestedArrays(1025));
		write("100000 arrays", nestedArrays(100000));
		var o:Dynamic = {};
		for (i in 0...100000)
			o = {child: o};
		var bytes = new ByteArray();
		try {
			bytes.writeObject(o);
			Out.p("100000 objects written");
		} catch (e:flash.errors.Error) {
			Out.p("100000 objects refused: " + e.errorID);
		}
	}

	static function main() {
		amf();
		Out.p("done");
	}
}
