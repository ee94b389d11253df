// BitmapData.applyFilter and generateFilterRect: a blur of a red square (values from the box
// weights 1/4, 1/2, 1/4 of a 2-pixel blur), the filters refused on opaque bitmaps (2077), a null
// filter (2007), an unsupported filter that changes nothing, and the grown rectangles.
import flash.display.BitmapData;
import flash.filters.BlurFilter;
import flash.filters.ColorMatrixFilter;
import flash.filters.DisplacementMapFilter;
import flash.filters.GlowFilter;
import flash.filters.GradientGlowFilter;
import flash.geom.Point;
import flash.geom.Rectangle;

class Main {
	static function hex(v:UInt):String {
		return StringTools.hex(v, 8).toLowerCase();
	}

	static function attempt(f:Void->Void) {
		try {
			f();
			Out.p("ok");
		} catch (e:flash.errors.Error) {
			Out.p(e.errorID);
		}
	}

	static function main() {
		var src = new BitmapData(10, 10, true, 0);
		src.fillRect(new Rectangle(3, 3, 4, 4), 0xFFFF0000);
		var dst = new BitmapData(10, 10, true, 0xFF00FF00);
		dst.applyFilter(src, src.rect, new Point(0, 0), new BlurFilter(2, 2, 1));
		Out.p(hex(dst.getPixel32(3, 3))); // 3/4 x 3/4 covered
		Out.p(hex(dst.getPixel32(2, 5))); // 1/4 x 1
		Out.p(hex(dst.getPixel32(5, 5))); // inside
		Out.p(hex(dst.getPixel32(0, 0))); // in the area, out of reach: cleared

		// A colour matrix swapping red and blue, into an offset place of an opaque bitmap.
		var opaque = new BitmapData(10, 10, false, 0xFF00FF00);
		opaque.applyFilter(src, new Rectangle(3, 3, 2, 2), new Point(7, 7),
			new ColorMatrixFilter([0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0]));
		Out.p(hex(opaque.getPixel32(8, 8)));
		Out.p(hex(opaque.getPixel32(6, 6)));

		attempt(function() opaque.applyFilter(src, src.rect, new Point(0, 0), new GlowFilter()));
		attempt(function() dst.applyFilter(src, src.rect, new Point(0, 0), new GlowFilter()));
		attempt(function() dst.applyFilter(opaque, opaque.rect, new Point(0, 0),
			new DisplacementMapFilter(src, new Point(0, 0), 1, 1, 4, 4)));
		attempt(function() dst.applyFilter(src, src.rect, new Point(0, 0), null));
		var before = hex(dst.getPixel32(5, 5));
		attempt(function() dst.applyFilter(src, src.rect, new Point(0, 0),
			new GradientGlowFilter(4, 45, [0xFF0000, 0x0000FF], [1, 1], [0, 255])));
		Out.p(hex(dst.getPixel32(5, 5)) == before);

		var r = new Rectangle(10, 10, 20, 20);
		var big = new BitmapData(100, 100);
		Out.p(big.generateFilterRect(r, new BlurFilter(4, 4, 1)));
		Out.p(big.generateFilterRect(r, new BlurFilter(4, 8, 3)));
		Out.p(big.generateFilterRect(r, new GlowFilter()));
		Out.p(big.generateFilterRect(r, new ColorMatrixFilter()));
		attempt(function() big.generateFilterRect(null, new BlurFilter()));
	}
}
