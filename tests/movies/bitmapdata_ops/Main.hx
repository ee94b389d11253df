// BitmapData operations between bitmaps: compare, copies, threshold, merge, dissolve, colour
// bounds, histograms, hit tests, draw of a bitmap (and the "alpha" and "erase" modes) and the
// argument errors of each.
import flash.display.BitmapData;
import flash.geom.ColorTransform;
import flash.geom.Matrix;
import flash.geom.Point;
import flash.geom.Rectangle;

class Sub extends BitmapData {
	public function new(w:Int, h:Int) {
		super(w, h, true, 0);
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
		return "0x" + StringTools.hex(v, 8);
	}

	static function main() {
		var origin = new Point(0, 0);

		// compare: -3 for widths, -4 for heights, else the differences.
		var a = new BitmapData(3, 2, false, 0xFF00FF00);
		a.setPixel32(0, 0, 0xFFFF0000);
		Out.p(a.compare(new BitmapData(4, 2)));
		Out.p(a.compare(new BitmapData(3, 3)));
		var diff:Dynamic = a.compare(new BitmapData(3, 2, false, 0xFF00FF00));
		Out.p(Std.isOfType(diff, BitmapData) + " " + hex(diff.getPixel32(0, 0)) + " " + hex(diff.getPixel32(1, 0)));
		err(function() a.compare(null));

		// copyPixels and copyChannel.
		var red = new BitmapData(2, 2, false, 0xFFFF0000);
		var dest = new BitmapData(3, 3, false, 0xFF000000);
		dest.copyPixels(red, red.rect, new Point(1, 1));
		Out.p(hex(dest.getPixel32(0, 0)) + " " + hex(dest.getPixel32(2, 2)));
		err(function() dest.copyPixels(null, red.rect, origin));
		err(function() dest.copyPixels(red, null, origin));
		err(function() dest.copyPixels(red, red.rect, null));
		var chan = new BitmapData(1, 1, false, 0xFF000000);
		chan.copyChannel(new BitmapData(1, 1, false, 0xFF112233), chan.rect, origin, 1, 4);
		Out.p(hex(chan.getPixel32(0, 0)));

		// threshold: counts the matches; copySource defaults to false.
		var src = new BitmapData(2, 2, false, 0);
		src.setPixel32(0, 0, 0xFF000010);
		src.setPixel32(1, 0, 0xFF000020);
		src.setPixel32(0, 1, 0xFF000030);
		src.setPixel32(1, 1, 0xFF000040);
		var t = new BitmapData(2, 2, false, 0xFF0000FF);
		Out.p(t.threshold(src, src.rect, origin, "<", 0x25, 0xFFFF0000, 0xFF));
		Out.p(hex(t.getPixel32(0, 0)) + " " + hex(t.getPixel32(1, 0)) + " " + hex(t.getPixel32(0, 1)));
		var t2 = new BitmapData(2, 2, false, 0xFF0000FF);
		Out.p(t2.threshold(src, src.rect, origin, ">=", 0x30, 0xFF00FF00, 0xFF, true));
		Out.p(hex(t2.getPixel32(0, 0)) + " " + hex(t2.getPixel32(1, 1)));
		// An unknown operation is of the wrong kind, as a number is.
		err(function() t.threshold(src, src.rect, origin, "=>", 0));
		var td:Dynamic = t;
		td.threshold(src, src.rect, origin, "<");
		Out.p(hex(t.getPixel32(1, 1)));
		// No operation is a missing argument; a number is of the wrong type.
		err(function() td.threshold(src, src.rect, origin, null, 0));
		err(function() td.threshold(src, src.rect, origin, 0, 0));

		// merge takes exactly seven arguments.
		var m = new BitmapData(1, 1, false, 0xFF0000FF);
		var md:Dynamic = m;
		md.merge(red, m.rect, origin, 256, 256, 256);
		md.merge(red, m.rect, origin, 256, 256, 256, 256, 1);
		Out.p(hex(m.getPixel32(0, 0)));
		md.merge(red, m.rect, origin, 256, 256, 256, 256);
		Out.p(hex(m.getPixel32(0, 0)));

		// pixelDissolve refuses a negative count, naming it.
		err(function() m.pixelDissolve(red, red.rect, origin, 0, -1));
		try m.pixelDissolve(red, red.rect, origin, 0, -1) catch (e:Dynamic) Out.p(e.message);
		try m.pixelDissolve(red, null, origin, 0, 1) catch (e:Dynamic) Out.p(e.message);

		// getColorBoundsRect and histogram.
		var b = new BitmapData(4, 4, true, 0);
		b.setPixel32(1, 2, 0xFFFF0000);
		b.setPixel32(2, 3, 0xFFFF0000);
		Out.p(b.getColorBoundsRect(0xFFFFFFFF, 0xFFFF0000, true));
		var h = new BitmapData(2, 1, false, 0xFF102030);
		h.setPixel32(1, 0, 0xFF102031);
		var hd:Dynamic = h;
		var hist:Dynamic = hd.histogram();
		// Elements are read from the vectors' texts.
		var at = function(v:Dynamic, i:Int) return Std.string(v).split(",")[i];
		Out.p(hist.length + " " + hist[0].length + " " + at(hist[0], 0x10) + " " + at(hist[2], 0x30) + " "
			+ at(hist[2], 0x31) + " " + at(hist[3], 255));

		// hitTest: a Point (threshold 0 taken as 1), a Rectangle, a BitmapData; other kinds raise 2005.
		var ht = new BitmapData(3, 3, true, 0);
		ht.setPixel32(1, 1, 0xFF000000);
		Out.p(ht.hitTest(origin, 255, new Point(1, 1)) + " " + ht.hitTest(origin, 0, new Point(0, 0)));
		Out.p(ht.hitTest(origin, 255, new Rectangle(0, 0, 1, 1)) + " " + ht.hitTest(origin, 255, new Rectangle(0, 0, 2, 2)));
		Out.p(ht.hitTest(origin, 255, new BitmapData(1, 1, false, 0), new Point(1, 1), 255) + " "
			+ ht.hitTest(origin, 255, new BitmapData(1, 1, false, 0), new Point(2, 2), 255));
		err(function() ht.hitTest(null, 1, new Point(1, 1)));
		err(function() ht.hitTest(origin, 1, "x"));
		err(function() ht.hitTest(origin, 1, null));
		// An image without its point is a null argument.
		err(function() ht.hitTest(origin, 1, new BitmapData(1, 1, false, 0)));
		// A Bitmap's image is placed at the second point, as a BitmapData is.
		var bm = new flash.display.Bitmap(new BitmapData(1, 1, false, 0));
		Out.p(ht.hitTest(origin, 255, bm, new Point(1, 1), 255) + " " + ht.hitTest(origin, 255, bm, new Point(2, 2), 255));

		// draw of a bitmap: placed by a matrix, scaled, colour-transformed, clipped.
		var sq = new BitmapData(2, 2, false, 0xFFFF0000);
		var d1 = new BitmapData(4, 4, true, 0);
		d1.draw(sq, new Matrix(1, 0, 0, 1, 1, 1));
		Out.p(hex(d1.getPixel32(0, 0)) + " " + hex(d1.getPixel32(1, 1)) + " " + hex(d1.getPixel32(2, 2)) + " "
			+ hex(d1.getPixel32(3, 3)));
		var d2 = new BitmapData(4, 4, true, 0);
		d2.draw(sq, new Matrix(2, 0, 0, 2, 0, 0), null, null, new Rectangle(0, 0, 3, 1));
		Out.p(hex(d2.getPixel32(2, 0)) + " " + hex(d2.getPixel32(3, 0)) + " " + hex(d2.getPixel32(0, 1)));
		var d3 = new BitmapData(1, 1, true, 0);
		d3.draw(sq, null, new ColorTransform(1, 1, 1, 0.5));
		Out.p(hex(d3.getPixel32(0, 0)));
		// A subclass target takes a plain BitmapData source.
		var sub = new Sub(2, 2);
		err(function() sub.draw(sq));
		Out.p(hex(sub.getPixel32(1, 1)));
		// Reached untyped: the argument types name classes of other areas.
		var dd:Dynamic = d1;
		err(function() dd.draw(null));
		err(function() dd.draw("x"));
		// "alpha" and "erase" change the target's alpha when a Bitmap is drawn (its colour kept as
		// 8-bit premultiplied storage keeps it), nothing when a BitmapData is.
		var mask = new BitmapData(1, 1, true, 0x44AABBCC);
		var am = new BitmapData(1, 1, true, 0xFF224466);
		am.draw(new flash.display.Bitmap(mask), null, null, flash.display.BlendMode.ALPHA);
		var em = new BitmapData(1, 1, true, 0xFF202060);
		em.draw(new flash.display.Bitmap(mask), null, null, flash.display.BlendMode.ERASE);
		var dm = new BitmapData(1, 1, true, 0xFF224466);
		dm.draw(mask, null, null, flash.display.BlendMode.ALPHA);
		Out.p(hex(am.getPixel32(0, 0)) + " " + hex(em.getPixel32(0, 0)) + " " + hex(dm.getPixel32(0, 0)));

		// applyFilter and generateFilterRect refuse null arguments.
		err(function() dd.applyFilter(null, d1.rect, origin, null));
		err(function() dd.generateFilterRect(null, null));
		Out.p("done");
	}
}
