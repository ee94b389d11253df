// DisplayObject properties of the root clip: units at the border, alpha without clamping, blend
// mode names, the rounded scroll rectangle, a new Transform per read, matrix and colour transform
// through the Transform, point conversions, and the errors of null arguments.
import flash.geom.ColorTransform;
import flash.geom.Matrix;
import flash.geom.Point;
import flash.geom.Rectangle;

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function main() {
		var r = flash.Lib.current;
		var d:Dynamic = r;
		Out.p(r.x + " " + r.y + " " + r.scaleX + " " + r.alpha + " " + r.visible);
		r.x = 10.5;
		r.y = -3.25;
		Out.p(r.x + " " + r.y);
		r.x = 0;
		r.y = 0;
		r.alpha = 1.5;
		Out.p(r.alpha);
		r.alpha = Math.NaN;
		Out.p(r.alpha);
		r.alpha = -0.5;
		Out.p(r.alpha);
		r.alpha = 1;
		r.scaleX = 2;
		Out.p(r.scaleX);
		r.scaleX = 1;
		r.rotation = 45;
		Out.p(r.rotation + " " + d.rotationZ);
		d.rotationZ = 30;
		Out.p(r.rotation);
		r.rotation = 0;
		d.blendMode = "NORMAL";
		Out.p(r.blendMode);
		d.blendMode = "hardlight";
		Out.p(r.blendMode);
		d.blendMode = "HardLight";
		Out.p(r.blendMode);
		err(function() d.blendMode = null);
		r.scrollRect = new Rectangle(10.4, -0.5, 100.6, 50.5);
		Out.p(r.scrollRect);
		r.scrollRect = null;
		Out.p(r.scrollRect);
		r.scale9Grid = new Rectangle(0, 0, 0, 10);
		Out.p(r.scale9Grid);
		var t1 = r.transform;
		var t2 = r.transform;
		Out.p(t1 != t2);
		r.transform.matrix = new Matrix(2, 0, 0, 2, 10.5, 0);
		Out.p(r.x + " " + r.scaleX + " " + r.transform.matrix);
		Out.p(r.localToGlobal(new Point(1, 1)) + " " + r.globalToLocal(new Point(12.5, 2)));
		Out.p(t1.concatenatedMatrix);
		r.transform.matrix = new Matrix();
		r.transform.colorTransform = new ColorTransform(1, 1, 1, 0.5, 255, 0, 0, 0);
		var ct = r.transform.colorTransform;
		Out.p((Math.abs(ct.redOffset - 255) < 0.001) + " " + ct.alphaMultiplier + " " + r.alpha);
		r.transform.colorTransform = null;
		ct = r.transform.colorTransform;
		Out.p(ct.redOffset + " " + ct.alphaMultiplier);
		r.cacheAsBitmap = true;
		Out.p(r.cacheAsBitmap);
		r.cacheAsBitmap = false;
		Out.p(r.cacheAsBitmap);
		Out.p(r.filters.length);
		r.visible = false;
		Out.p(r.visible);
		r.visible = true;
		Out.p((r.stage != null) + " " + (r.parent == r.stage) + " " + (r.root == r) + " " + (r.loaderInfo != null));
		Out.p(r.mask);
		d.opaqueBackground = null;
		Out.p(r.hitTestObject(null) + " " + r.hitTestPoint(1, 1, false));
		err(function() r.localToGlobal(null));
		err(function() r.globalToLocal(null));
		err(function() r.transform = null);
		// Made by script alone, these have no player object: defaults, and setters change nothing.
		var morphClass:Dynamic = untyped __global__["flash.display.MorphShape"];
		var morph:Dynamic = untyped __new__(morphClass);
		morph.x = 5;
		Out.p(morph.x + " " + morph.parent + " " + morph.name + " " + morph.visible + " " + morph.transform.matrix);
		var avmClass:Dynamic = untyped __global__["flash.display.AVM1Movie"];
		var avm:Dynamic = untyped __new__(avmClass);
		Out.p(avm.alpha + " " + avm.blendMode + " " + avm.getBounds(avm) + " " + avm.hitTestObject(r));
		var shape = new flash.display.Shape();
		Out.p(shape.graphics + " " + shape.width + " " + shape.stage);
		var plain:Dynamic = untyped __global__["flash.geom.Transform"];
		var free:Dynamic = untyped __new__(plain);
		Out.p(free.matrix + " " + free.colorTransform + " " + free.pixelBounds + " " + free.concatenatedMatrix);
	}
}
