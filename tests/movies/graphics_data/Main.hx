// The graphics-data classes: defaults and constructor errors, the path's methods in the order
// given, its winding, and drawGraphicsData's replay (fill closing, errors kept while the rest
// of the elements are still drawn).
import flash.display.GraphicsBitmapFill;
import flash.display.GraphicsEndFill;
import flash.display.GraphicsGradientFill;
import flash.display.GraphicsPath;
import flash.display.GraphicsSolidFill;
import flash.display.GraphicsStroke;
import flash.display.IGraphicsData;
import flash.display.Sprite;

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	// A Vector.<t> of the items, made through the class the player names "Vector.<t>".
	static function vec(t:String, items:Array<Dynamic>):Dynamic {
		var v:Dynamic = untyped __new__(untyped __global__["flash.utils.getDefinitionByName"]("Vector.<" + t + ">"));
		for (i in items)
			v.push(i);
		return v;
	}

	static function main() {
		var s = new GraphicsStroke();
		Out.p(s.thickness + " " + s.caps + " " + s.joints + " " + s.scaleMode + " " + s.miterLimit + " " + s.pixelHinting + " " + s.fill);
		var bad:Dynamic = null;
		err(function() bad = untyped __new__(GraphicsStroke, 2, false, "normal", "butt"));
		var s2:Dynamic = untyped __new__(GraphicsStroke, 3);
		Out.p(s2.thickness + " " + s2.caps);

		var g = new GraphicsGradientFill();
		Out.p(g.type + " " + g.spreadMethod + " " + g.interpolationMethod + " " + g.focalPointRatio + " " + g.colors + " " + g.matrix);
		err(function() untyped __new__(GraphicsGradientFill, "conic"));
		err(function() untyped __new__(GraphicsGradientFill, "radial", 5));
		var g2:Dynamic = untyped __new__(GraphicsGradientFill, "radial", [1, 2], [1, 1], [0, 255], null, "reflect", "linearRGB", 0.5);
		Out.p(g2.type + " " + g2.colors.length + " " + g2.spreadMethod + " " + g2.interpolationMethod + " " + g2.focalPointRatio);

		var f = new GraphicsSolidFill();
		Out.p(f.color + " " + f.alpha);
		var f2 = new GraphicsSolidFill(0xFF8800, 0.5);
		Out.p(f2.color + " " + f2.alpha);

		var b = new GraphicsBitmapFill();
		Out.p(b.bitmapData + " " + b.matrix + " " + b.repeat + " " + b.smooth);
		var b2:Dynamic = untyped __new__(GraphicsBitmapFill, null, null, false, true, 0);
		Out.p(b2.repeat + " " + b2.smooth);
		var b3:Dynamic = untyped __new__(GraphicsBitmapFill, null, null, false, true);
		Out.p(b3.repeat + " " + b3.smooth);

		var p = new GraphicsPath();
		Out.p(p.commands + " " + p.data + " " + p.winding);
		var p2:Dynamic = untyped __new__(GraphicsPath, null, null, "nonZero");
		Out.p(p2.commands + " " + p2.data + " " + p2.winding);
		err(function() untyped __new__(GraphicsPath, vec("Number", [])));
		err(function() untyped __new__(GraphicsPath, null, vec("int", [])));
		err(function() untyped __new__(GraphicsPath, null, null, "evenOdd", 1));
		err(function() untyped __new__(GraphicsPath, null, null, "sideways"));
		var pd:Dynamic = p;
		err(function() pd.winding = "nonzero");
		Out.p(p.winding);
		pd.winding = "nonZero";
		Out.p(p.winding);

		var c = new GraphicsPath();
		var cd:Dynamic = c;
		cd.cubicCurveTo(1, 2, 3, 4, 5, 6);
		Out.p(c.commands.join(",") + " " + c.data.join(","));
		c.moveTo(7, 8);
		c.lineTo(9, 10);
		c.curveTo(11, 12, 13, 14);
		c.wideMoveTo(15, 16);
		c.wideLineTo(17, 18);
		Out.p(c.commands.join(",") + " " + c.data.join(","));

		var fixed:Dynamic = vec("int", []);
		fixed.fixed = true;
		var grown = new GraphicsPath(fixed, vec("Number", []));
		err(function() grown.lineTo(1, 2));
		Out.p(grown.commands.length + " " + grown.data.join(","));


		var sp = new Sprite();
		var gr = sp.graphics;
		Out.p(gr == sp.graphics);
		var path = new GraphicsPath();
		path.moveTo(0, 0);
		path.lineTo(10, 0);
		path.lineTo(10, 10);
		var list:Dynamic = vec("Object", []);
		list.push(new GraphicsSolidFill(0xFF0000));
		list.push(path);
		err(function() gr.drawGraphicsData(list));
		Out.p(sp.width + " " + sp.height);

		// A short path raises 2015, yet the elements after it are drawn.
		var shortPath = new GraphicsPath(vec("int", [1, 2]), vec("Number", [0, 0, 30]));
		var wide = new GraphicsPath();
		wide.moveTo(0, 0);
		wide.lineTo(40, 0);
		wide.lineTo(40, 20);
		var list2:Dynamic = vec("Object", []);
		list2.push(new GraphicsSolidFill(0x00FF00));
		list2.push(shortPath);
		list2.push(wide);
		list2.push(new GraphicsEndFill());
		err(function() gr.drawGraphicsData(list2));
		Out.p(sp.width + " " + sp.height);

		var gd:Dynamic = gr;
		err(function() gd.drawGraphicsData(null));
		err(function() gd.drawGraphicsData([new GraphicsSolidFill()]));
		var stroke:Dynamic = untyped __new__(GraphicsStroke, 2, false, "normal", "none", "round", 3, new GraphicsSolidFill(0x0000FF));
		var list3:Dynamic = vec("Object", []);
		list3.push(stroke);
		err(function() gr.drawGraphicsData(list3));
	}
}
