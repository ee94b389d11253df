// The Graphics methods seen from script: one Graphics per sprite, the size checks of the
// rectangle methods, the gradient errors and silent ends, drawPath's errors (what was drawn before
// stays) and its cubic command, clear, and a Graphics made with new.
import flash.display.Graphics;
import flash.display.Sprite;
import flash.geom.Matrix;

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function vec(t:String, items:Array<Dynamic>):Dynamic {
		var v:Dynamic = untyped __new__(untyped __global__["flash.utils.getDefinitionByName"]("Vector.<" + t + ">"));
		for (i in items)
			v.push(i);
		return v;
	}

	static function size(s:Dynamic):String {
		return s.width + " " + s.height;
	}

	static function main() {
		var s = new Sprite();
		var g = s.graphics;
		var gd:Dynamic = g;
		Out.p((g == s.graphics) + " " + size(s));

		g.beginFill(0xFF0000);
		g.drawRect(10, 20, 30, 40);
		g.endFill();
		Out.p(size(s));
		err(function() g.drawRect(0, 0, Math.NaN, 10));
		err(function() g.drawRect(0, 0, 10, Math.NaN));
		err(function() g.drawRoundRect(0, 0, 10, 10, Math.NaN));
		err(function() gd.drawRoundRectComplex(0, 0, 10, 10, 1, 1, 1));
		err(function() gd.drawRoundRectComplex(0, 0, 10, 10, 1, 1, Math.NaN, 1));
		Out.p(size(s));

		g.clear();
		Out.p(size(s));
		g.beginFill(0x00FF00);
		g.drawCircle(50, 50, 25);
		g.endFill();
		Out.p(size(s));
		g.clear();
		g.beginFill(0x0000FF);
		g.drawEllipse(0, 0, 40, 10);
		g.drawRoundRect(0, 20, 100, 50, 400, 400);
		g.endFill();
		Out.p(size(s));

		// Gradients: a bad type, null colours, too few arguments, the wrong kinds of arrays.
		g.clear();
		err(function() gd.beginGradientFill("conic", [0, 1], [1, 1], [0, 255]));
		err(function() gd.beginGradientFill("linear", null, [1, 1], [0, 255]));
		err(function() gd.beginGradientFill("linear", [1, 2]));
		err(function() gd.beginGradientFill("linear", 5, [1], [0]));
		err(function() gd.lineGradientStyle("radial", null, null, null));
		var m = new Matrix();
		m.createGradientBox(100, 100, 0, 0, 0);
		err(function() gd.beginGradientFill("radial", [0xFF0000, 0x0000FF], [1, 1], [0, 255], m, "pad", "rgb", 5));
		g.drawRect(0, 0, 100, 100);
		g.endFill();
		Out.p(size(s));

		// drawPath: null and vectors of the wrong kind, a short data vector after a move, an
		// unknown command, then a cubic that bends out to y = 30.
		g.clear();
		err(function() gd.drawPath(null, vec("Number", [])));
		err(function() gd.drawPath([1], vec("Number", [0, 0])));
		err(function() gd.drawPath(vec("int", [1, 2]), vec("Number", [0, 0, 10])));
		err(function() gd.drawPath(vec("int", [9]), vec("Number", [])));
		g.beginFill(0);
		err(function() gd.drawPath(vec("int", [1, 2, 2]), vec("Number", [0, 0, 60, 0, 60, 10])));
		err(function() gd.drawPath(vec("int", [1, 2, 6]), vec("Number", [0, 0, 10, 0, 10, 40, 40, 40, 40, 0]), "nonZero"));
		g.endFill();
		Out.p(size(s));

		// Bitmap fills: null ends the call, a BitmapData fills what is drawn after it.
		g.clear();
		err(function() gd.beginBitmapFill(null));
		var bd = new flash.display.BitmapData(8, 8, false, 0xFF00FF);
		err(function() gd.beginBitmapFill(bd, null, false, true));
		g.drawRect(0, 0, 16, 12);
		g.endFill();
		Out.p(size(s));

		var loose = new Graphics();
		err(function() loose.drawRect(0, 0, 10, 10));
		err(function() loose.drawRect(0, 0, Math.NaN, 10));
		err(function() loose.beginFill(0xFF));

		// The class has its seventeen drawing methods and no others.
		var members = ["beginBitmapFill", "beginFill", "beginGradientFill", "clear", "curveTo", "drawCircle",
			"drawEllipse", "drawGraphicsData", "drawPath", "drawRect", "drawRoundRect", "drawRoundRectComplex", "endFill",
			"lineGradientStyle", "lineStyle", "lineTo", "moveTo"];
		var count = 0;
		for (name in members)
			if (Reflect.field(g, name) != null)
				count++;
		Out.p(count);
		var others = [];
		for (name in ["lineBitmapStyle", "lineShaderStyle", "beginShaderFill", "cubicCurveTo", "drawTriangles",
			"copyFrom", "readGraphicsData"])
			if (Reflect.field(g, name) != null)
				others.push(name);
		Out.p(others.length);
	}
}
