// The per-object options with the extensions switch left off (none of them is gated): renderer
// string and number kept in one record, the defaults of an object without one and of null, the
// 32-bit storage of the number, batching, the inverted mask, hit-test exclusion (a shape is not
// interactive and keeps none) and the top-most level.
import flash.display.Shape;
import flash.display.Sprite;
import rediduduv.rir.DisplayObjectEx;
import rediduduv.rir.InteractiveObjectEx;

class Main {
	static function main() {
		var s = new Sprite();
		Out.p(DisplayObjectEx.getRendererFloat(s) + " " + DisplayObjectEx.getRendererFloat(null));
		Out.p("[" + DisplayObjectEx.getRendererString(s) + "] [" + DisplayObjectEx.getRendererString(null) + "]");
		DisplayObjectEx.setRendererString(s, "glow");
		DisplayObjectEx.setRendererFloat(s, 2.5);
		Out.p(DisplayObjectEx.getRendererString(s) + " " + DisplayObjectEx.getRendererFloat(s));
		DisplayObjectEx.setRendererString(s, "halo");
		Out.p(DisplayObjectEx.getRendererString(s) + " " + DisplayObjectEx.getRendererFloat(s));
		DisplayObjectEx.setRendererFloat(s, 0.1);
		Out.p(DisplayObjectEx.getRendererFloat(s));
		// A number alone: the string stays unset.
		var n = new Sprite();
		DisplayObjectEx.setRendererFloat(n, -3);
		Out.p("[" + DisplayObjectEx.getRendererString(n) + "] " + DisplayObjectEx.getRendererFloat(n));
		DisplayObjectEx.setRendererString(null, "x");
		DisplayObjectEx.setRendererFloat(null, 1);

		Out.p(DisplayObjectEx.isBatchingDisabled(s) + " " + DisplayObjectEx.isBatchingDisabled(null));
		DisplayObjectEx.disableBatching(s, true);
		Out.p(DisplayObjectEx.isBatchingDisabled(s) + " " + DisplayObjectEx.getRendererString(s) + " "
			+ DisplayObjectEx.getRendererFloat(s));
		DisplayObjectEx.disableBatching(s, false);
		Out.p(DisplayObjectEx.isBatchingDisabled(s));

		Out.p(DisplayObjectEx.getInvertedMask(s) + " " + DisplayObjectEx.getInvertedMask(null));
		DisplayObjectEx.setInvertedMask(s, true);
		Out.p(DisplayObjectEx.getInvertedMask(s) + " " + DisplayObjectEx.getInvertedMask(n));
		DisplayObjectEx.setInvertedMask(s, false);
		Out.p(DisplayObjectEx.getInvertedMask(s));

		// A shape reaches the members untyped: the class object is called directly.
		var shape = new Shape();
		var io:Dynamic = InteractiveObjectEx;
		io.setHitTestDisable(shape, true);
		Out.p(io.getHitTestDisable(shape) + " " + InteractiveObjectEx.getHitTestDisable(null));
		InteractiveObjectEx.setHitTestDisable(s, true);
		Out.p(InteractiveObjectEx.getHitTestDisable(s) + " " + InteractiveObjectEx.getHitTestDisable(n));
		InteractiveObjectEx.setHitTestDisable(s, false);
		Out.p(InteractiveObjectEx.getHitTestDisable(s));
		InteractiveObjectEx.setHitTestDisable(null, true);

		flash.Lib.current.addChild(s);
		Out.p(InteractiveObjectEx.getTopmostLevel(s));
		InteractiveObjectEx.setTopmostLevel(s, true);
		InteractiveObjectEx.setTopmostLevel(s, true);
		Out.p(InteractiveObjectEx.getTopmostLevel(s) + " " + io.getTopmostLevel(shape));
		InteractiveObjectEx.setTopmostLevel(s, false);
		Out.p(InteractiveObjectEx.getTopmostLevel(s) + " " + InteractiveObjectEx.getTopmostLevel(null));
		io.setTopmostLevel(shape, true);
		Out.p(io.getTopmostLevel(shape));
		// Still on the display list after leaving the top-most level.
		Out.p(s.parent == flash.Lib.current);
	}
}
