// BitmapData construction, size limits, pixel reads and writes, the byte and vector forms of an
// area, clones (plain BitmapData), dispose and the errors of each. Colours are 0xAARRGGBB words.
import flash.display.BitmapData;
import flash.geom.ColorTransform;
import flash.geom.Point;
import flash.geom.Rectangle;
import flash.utils.ByteArray;
import flash.utils.Endian;

class Sub extends BitmapData {
	public static var made = 0;
	public var tag:String;

	public function new(w:Int, h:Int) {
		super(w, h, true, 0);
		made++;
		tag = "constructed";
	}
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

	static function hex(v:UInt):String {
		var s = StringTools.hex(v, 8);
		return "0x" + s;
	}

	static function main() {
		// Construction and its errors.
		err(function() Type.createInstance(BitmapData, [10]));
		err(function() new BitmapData(0, 10));
		err(function() new BitmapData(10, -1));
		var big = new BitmapData(8191, 2048, false, 0xFF102030);
		Out.p(big.width + "x" + big.height);
		Out.p(hex(big.getPixel32(8190, 2047)));
		big.dispose();
		var wide = new BitmapData(8192, 1);
		Out.p(wide.width);
		err(function() wide.getPixel(0, 0));
		var square = new BitmapData(4097, 4097);
		err(function() square.setPixel(0, 0, 1));

		// Defaults: transparent, filled white.
		var d = new BitmapData(4, 3);
		Out.p(d.transparent);
		Out.p(hex(d.getPixel32(0, 0)));
		Out.p(d.rect);

		// Reads outside answer 0; writes outside change nothing and raise nothing.
		var t = new BitmapData(3, 2, true, 0x80FF0000);
		Out.p(hex(t.getPixel32(0, 0)));
		Out.p(hex(t.getPixel(0, 0)));
		Out.p(t.getPixel(-1, 0) + " " + t.getPixel(3, 0) + " " + t.getPixel32(0, 2));
		t.setPixel32(-1, 0, 0xFFFFFFFF);
		t.setPixel(3, 1, 0xFFFFFF);
		t.setPixel32(2, 1, 0xFF00FF00);
		t.setPixel(1, 1, 0x0000FF);
		Out.p(hex(t.getPixel32(2, 1)) + " " + hex(t.getPixel32(1, 1)));

		// An opaque image keeps alpha 255 whatever is written.
		var o = new BitmapData(2, 2, false, 0x00123456);
		Out.p(hex(o.getPixel32(0, 0)));
		o.setPixel32(1, 1, 0x00ABCDEF);
		Out.p(hex(o.getPixel32(1, 1)));
		Out.p(o.transparent);

		// fillRect with the rectangle's edges truncated toward zero and clipped.
		var f = new BitmapData(4, 4, true, 0);
		f.fillRect(new Rectangle(0.9, 1.5, 2.6, 1.9), 0xFF0000FF);
		var row = "";
		for (y in 0...4)
			for (x in 0...4)
				row += (f.getPixel32(x, y) == 0 ? "." : "#");
		Out.p(row);
		// A negative width and height fill the area spanned, from x = 6 - 4 and y = 5 - 2, clipped.
		var neg = new BitmapData(4, 4, true, 0);
		neg.fillRect(new Rectangle(6, 5, -4, -2), 0xFF0000FF);
		var negRow = "";
		for (y in 0...4)
			for (x in 0...4)
				negRow += (neg.getPixel32(x, y) == 0 ? "." : "#");
		Out.p(negRow);
		f.fillRect(new Rectangle(-5, -5, 100, 100), 0x40FFFFFF);
		Out.p(hex(f.getPixel32(3, 3)));
		err(function() f.fillRect(null, 0));

		// getPixels: width 0 answers null, 2 x 3 gives 24 bytes; the byte order follows the array's.
		var g = new BitmapData(4, 4, true, 0xFF223344);
		g.setPixel32(1, 0, 0xFFBBCCDD);
		Out.p(g.getPixels(new Rectangle(0, 0, 0, 3)));
		var bytes = g.getPixels(new Rectangle(1, 0, 2, 3));
		Out.p(bytes.length + " " + bytes.position);
		bytes.position = 0;
		Out.p(hex(bytes.readUnsignedInt()) + " " + hex(bytes.readUnsignedInt()));
		bytes.position = 0;
		Out.p(bytes.readUnsignedByte() + " " + bytes.readUnsignedByte());
		err(function() g.getPixels(null));

		// getVector of a 2 x 3 rectangle: six words, row by row. (Vectors are reached untyped.)
		var gd:Dynamic = g;
		var v:Dynamic = gd.getVector(new Rectangle(1, 0, 2, 3));
		Out.p(v.length + " " + hex(v[0]) + " " + hex(v[1]) + " " + hex(v[5]));
		Out.p(gd.getVector(new Rectangle(0, 0, 2, 0)));

		// setPixels: little-endian bytes; a short input fills what it holds, then raises. setVector: a
		// short vector writes nothing and raises RangeError 2006.
		var s = new BitmapData(2, 2, true, 0);
		var input = new ByteArray();
		input.endian = Endian.LITTLE_ENDIAN;
		input.writeUnsignedInt(0xFF020304);
		input.writeUnsignedInt(0xFF060708);
		input.writeUnsignedInt(0xFF0A0B0C);
		input.position = 0;
		err(function() s.setPixels(new Rectangle(0, 0, 2, 2), input));
		Out.p(hex(s.getPixel32(0, 0)) + " " + hex(s.getPixel32(1, 0)) + " " + hex(s.getPixel32(0, 1)) + " "
			+ hex(s.getPixel32(1, 1)));
		var src = new BitmapData(2, 1, true, 0);
		src.setPixel32(0, 0, 0xFFAA0000);
		src.setPixel32(1, 0, 0xFF00BB00);
		var srcd:Dynamic = src;
		var words:Dynamic = srcd.getVector(src.rect);
		var sd:Dynamic = s;
		err(function() sd.setVector(new Rectangle(1, 0, 1, 2), words));
		Out.p(hex(s.getPixel32(1, 0)) + " " + hex(s.getPixel32(1, 1)));
		err(function() sd.setVector(new Rectangle(0, 0, 2, 2), words));
		Out.p(hex(s.getPixel32(0, 0)) + " " + hex(s.getPixel32(1, 0)) + " " + hex(s.getPixel32(0, 1)));
		err(function() sd.setVector(new Rectangle(0, 0, 1, 1), null));
		// A rectangle wholly outside touches nothing and needs no input.
		err(function() sd.setVector(new Rectangle(5, 5, 2, 2), words));

		// colorTransform: null arguments raise 2077; multipliers and offsets per channel.
		var c = new BitmapData(1, 1, true, 0xFF804020);
		err(function() c.colorTransform(null, new ColorTransform()));
		err(function() c.colorTransform(c.rect, null));
		c.colorTransform(c.rect, new ColorTransform(0.5, 1, 1, 1, 0, 16, 0, 0));
		Out.p(hex(c.getPixel32(0, 0)));

		// floodFill and scroll.
		var ff = new BitmapData(3, 3, true, 0xFF000000);
		ff.setPixel32(1, 0, 0xFFFFFFFF);
		ff.setPixel32(1, 1, 0xFFFFFFFF);
		ff.setPixel32(1, 2, 0xFFFFFFFF);
		ff.floodFill(0, 0, 0xFFFF0000);
		Out.p(hex(ff.getPixel32(0, 2)) + " " + hex(ff.getPixel32(2, 2)));
		ff.scroll(1, 0);
		Out.p(hex(ff.getPixel32(1, 2)) + " " + hex(ff.getPixel32(2, 2)));

		// perlinNoise needs six arguments.
		var dyn:Dynamic = ff;
		err(function() dyn.perlinNoise(1, 1, 1, 1, true));

		// clone: a plain BitmapData whatever the subclass, pixels copied, no script constructor run.
		var sub = new Sub(2, 2);
		sub.setPixel32(1, 1, 0xFF336699);
		var copy = sub.clone();
		Out.p(Std.isOfType(copy, Sub) + " " + Std.isOfType(copy, BitmapData) + " " + Sub.made);
		Out.p(hex(copy.getPixel32(1, 1)) + " " + copy.width);

		// dispose: size 0, every pixel method raises 2015.
		var gone = new BitmapData(5, 6);
		gone.dispose();
		Out.p(gone.width + " " + gone.height);
		err(function() gone.getPixel(0, 0));
		err(function() gone.setPixel32(0, 0, 0));
		err(function() gone.clone());
		err(function() {
			var x = gone.transparent;
		});
		gone.dispose();
		Out.p("done");
	}
}
