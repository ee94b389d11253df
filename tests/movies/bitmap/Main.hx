// Bitmap's script side: the defaults, the constructor's three arguments (a first argument that
// is no BitmapData is ignored), pixelSnapping's words and its error, smoothing, and the classes a
// Bitmap is an instance of.
import flash.display.Bitmap;
import flash.display.DisplayObject;
import flash.display.IBitmapDrawable;

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function show(b:Dynamic):Void {
		Out.p(b.bitmapData + " " + b.pixelSnapping + " " + b.smoothing);
	}

	static function main() {
		var b = new Bitmap();
		show(b);
		Out.p(Std.isOfType(b, DisplayObject) + " " + Std.isOfType(b, IBitmapDrawable));
		show(untyped __new__(Bitmap, 5, "always", true));
		show(untyped __new__(Bitmap, null, "never"));
		err(function() untyped __new__(Bitmap, null, "Auto", true));

		var d:Dynamic = b;
		d.pixelSnapping = "always";
		Out.p(b.pixelSnapping);
		err(function() d.pixelSnapping = "Auto");
		Out.p(b.pixelSnapping);
		d.pixelSnapping = "auto";
		d.smoothing = true;
		show(b);
		d.smoothing = 0;
		Out.p(b.smoothing);
		err(function() d.bitmapData = {});
		err(function() d.bitmapData = null);
		show(b);
	}
}
