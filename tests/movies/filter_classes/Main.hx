// The filter classes: defaults, the shared conversions (blur clamp, quality cap, alpha clamp,
// float angles), constructor argument rules, clones of every class, the constant classes, and
// filters assigned to a sprite, changed, read back and assigned again.
import flash.display.Sprite;
import flash.filters.BevelFilter;
import flash.filters.BitmapFilter;
import flash.filters.BitmapFilterQuality;
import flash.filters.BitmapFilterType;
import flash.filters.BlurFilter;
import flash.filters.ColorMatrixFilter;
import flash.filters.ConvolutionFilter;
import flash.filters.DisplacementMapFilter;
import flash.filters.DisplacementMapFilterMode;
import flash.filters.DropShadowFilter;
import flash.filters.GlowFilter;
import flash.filters.GradientBevelFilter;
import flash.filters.GradientGlowFilter;
import flash.filters.ShaderFilter;
import flash.geom.Point;

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function shadow(d:DropShadowFilter):String {
		var a:Array<Dynamic> = [d.distance, d.angle, d.color, d.alpha, d.blurX, d.blurY, d.strength, d.quality, d.inner, d.knockout,
			d.hideObject];
		return a.join(" ");
	}

	static function bevel(b:BevelFilter):String {
		var a:Array<Dynamic> = [b.distance, b.angle, b.highlightColor, b.highlightAlpha, b.shadowColor, b.shadowAlpha, b.blurX, b.blurY,
			b.strength, b.quality, b.type, b.knockout];
		return a.join(" ");
	}

	static function map(m:DisplacementMapFilter):String {
		var a:Array<Dynamic> = [m.componentX, m.componentY, m.mode, m.scaleX, m.scaleY, m.color, m.alpha, m.mapBitmap, m.mapPoint];
		return a.join(" ");
	}

	static function main() {
		// BlurFilter
		var b = new BlurFilter();
		Out.p(b.blurX + " " + b.blurY + " " + b.quality);
		b.blurX = -3;
		b.blurY = 2.5;
		b.quality = -1;
		Out.p(b.blurX + " " + b.blurY + " " + b.quality);
		b.quality = 20;
		Out.p(b.quality);
		b.quality = 0;
		b.blurX = Math.NaN;
		Out.p(b.quality + " " + b.blurX);
		b.quality = 65537;
		Out.p(new BlurFilter(4, 4, 65537).quality + " " + new BlurFilter(4, 4, -1).quality + " " + b.quality);
		var bc:BlurFilter = cast new BlurFilter(2, 3, 2).clone();
		Out.p(bc.blurX + " " + bc.blurY + " " + bc.quality);
		err(function() Type.createInstance(BlurFilter, [1, 2, 3, 4]));

		// DropShadowFilter
		var d = new DropShadowFilter();
		Out.p(shadow(d));
		d.alpha = 0.5;
		Out.p(d.alpha == 127 / 255);
		d.alpha = 1.5;
		Out.p(d.alpha);
		d.alpha = 2;
		Out.p(d.alpha);
		d.alpha = -0.5;
		Out.p(d.alpha);
		d.alpha = Math.NaN;
		Out.p(d.alpha);
		d.alpha = 1;
		d.distance = -4;
		d.color = 0xFF123456;
		Out.p(d.distance + " " + d.color + " " + d.alpha);
		var d2 = new DropShadowFilter(10, 90, 0x00FF00, 0.5, 2, 3, 1.5, 2, true, false, true);
		var dc:DropShadowFilter = cast d2.clone();
		Out.p((dc != d2) + " " + shadow(dc));

		// GlowFilter
		var g = new GlowFilter();
		var ga:Array<Dynamic> = [g.color, g.alpha, g.blurX, g.blurY, g.strength, g.quality, g.inner, g.knockout];
		Out.p(ga.join(" "));
		g.color = 0xFF00FF00;
		g.inner = true;
		var gc:GlowFilter = cast g.clone();
		Out.p(gc.color + " " + gc.alpha + " " + gc.inner);
		err(function() Type.createInstance(GlowFilter, [1, 1, 1, 1, 1, 1, true, true, 9]));

		// BevelFilter
		var bv = new BevelFilter();
		Out.p(bevel(bv));
		for (t in ["full", "Inner", "outer", "inner", ""]) {
			(bv : Dynamic).type = t;
			Out.p(t + " -> " + bv.type);
		}
		var bvc:BevelFilter = cast new BevelFilter(6, 30, 0x112233, 0.25, 0x445566, 0.75, 1, 2, 3, 3, cast "outer", true).clone();
		Out.p(bevel(bvc));

		// Gradient filters
		var gg = new GradientGlowFilter();
		Out.p(gg.distance + " " + gg.angle + " " + gg.colors + " " + gg.alphas + " " + gg.ratios + " " + gg.type);
		var colors:Array<UInt> = [0xFF0000, 0x0000FF];
		gg.colors = colors;
		gg.alphas = [1, 0.5];
		var ggc:GradientGlowFilter = cast gg.clone();
		Out.p((gg.colors == colors) + " " + (ggc.colors == colors) + " " + ggc.alphas.join(",") + " " + ggc.ratios);
		var gb = new GradientBevelFilter(10, 90);
		Out.p(gb.distance + " " + gb.angle + " " + gb.type + " " + gb.knockout);
		err(function() Type.createInstance(GradientGlowFilter, [4, 45, 5]));
		err(function() Type.createInstance(GradientBevelFilter, [1, 2, null, null, null, 1, 1, 1, 1, "inner", false, 1]));

		// ColorMatrixFilter
		var cm = new ColorMatrixFilter();
		Out.p(cm.matrix.join(","));
		cm.matrix = [1, 0, 0, 0, 100, 0, 1, 0, 0, 255, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0];
		Out.p(cm.matrix[4] + " " + cm.matrix[9]);
		cm.matrix = [2, 0, 0, 0, 0, 0, 2, 0, 0, 0];
		Out.p(cm.matrix.join(","));
		var long = [for (i in 0...25) i];
		cm.matrix = long;
		Out.p(cm.matrix.length + " " + cm.matrix[18]);
		cm.matrix = null;
		Out.p(cm.matrix[18]);
		var cmc:ColorMatrixFilter = cast cm.clone();
		Out.p(cmc.matrix.join(",") == cm.matrix.join(","));
		err(function() Type.createInstance(ColorMatrixFilter, [null, null]));

		// DisplacementMapFilter
		var dm = new DisplacementMapFilter();
		Out.p(map(dm));
		dm.alpha = 0.5;
		Out.p(dm.alpha);
		dm.alpha = 3;
		Out.p(dm.alpha);
		(dm : Dynamic).mode = "CLAMP";
		Out.p(dm.mode);
		(dm : Dynamic).mode = "clamp";
		dm.mapPoint = new Point(1.5, 2);
		dm.scaleX = 3;
		dm.componentX = 4;
		var p1 = dm.mapPoint;
		Out.p((p1 != dm.mapPoint) + " " + p1);
		var dmc:DisplacementMapFilter = cast dm.clone();
		Out.p(map(dmc));
		var bd = new flash.display.BitmapData(4, 4);
		dm.mapBitmap = bd;
		var dmc2:DisplacementMapFilter = cast dm.clone();
		Out.p((dm.mapBitmap == bd) + " " + (dmc2.mapBitmap == bd));
		err(function() Type.createInstance(DisplacementMapFilter, [null, 5]));
		err(function() Type.createInstance(DisplacementMapFilter, [new Point(), null]));

		// The classes that do nothing, and the constants
		var conv = new ConvolutionFilter(3, 3, [1, 1, 1]);
		Out.p(Std.isOfType(conv, BitmapFilter) + " " + Std.isOfType(new ShaderFilter(), BitmapFilter));
		Out.p(new BitmapFilter().clone());
		Out.p(BitmapFilterQuality.LOW + " " + BitmapFilterQuality.MEDIUM + " " + BitmapFilterQuality.HIGH);
		Out.p(BitmapFilterType.FULL + " " + BitmapFilterType.INNER + " " + BitmapFilterType.OUTER);
		Out.p(DisplacementMapFilterMode.WRAP + " " + DisplacementMapFilterMode.CLAMP + " "
			+ DisplacementMapFilterMode.IGNORE + " " + DisplacementMapFilterMode.COLOR);

		// Filters on a sprite are copies both ways.
		var s = new Sprite();
		Out.p(s.filters.length);
		var glow = new GlowFilter(0x00FF00);
		s.filters = [glow, new ConvolutionFilter(), gg];
		glow.color = 0x0000FF;
		var back = s.filters;
		Out.p(back.length + " " + Std.isOfType(back[0], GlowFilter) + " " + (back[0] != glow) + " " + (cast back[0] : GlowFilter).color);
		Out.p(Std.isOfType(back[1], GradientGlowFilter) + " " + (cast back[1] : GradientGlowFilter).colors + " "
			+ (cast back[1] : GradientGlowFilter).angle);
		Out.p(s.filters[0] != s.filters[0]);
		s.filters = [glow];
		Out.p((cast s.filters[0] : GlowFilter).color);
		s.filters = [];
		Out.p(s.filters.length);
	}
}
