// TextLineMetrics' constructor (ascent, descent, height, leading, width, x, each converted to
// Number), CSMSettings' constructor, and the constants of the text enumeration classes.
import flash.text.TextLineMetrics;

class Main {
	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	static function metrics(m:TextLineMetrics):String {
		return m.ascent + " " + m.descent + " " + m.height + " " + m.leading + " " + m.width + " " + m.x;
	}

	static function main() {
		// Constructed without the compiler's typed argument list: the arguments go in storage order.
		var tlm:Dynamic = TextLineMetrics;
		Out.p(metrics(untyped __new__(tlm, 1, 2, 3, 4, 5, 6)));
		Out.p(metrics(untyped __new__(tlm)));
		Out.p(metrics(untyped __new__(tlm, "7")));
		var m:TextLineMetrics = untyped __new__(tlm, 0.5, "x");
		m.width = 12;
		Out.p(metrics(m));

		var csm:Dynamic = cls("flash.text.CSMSettings");
		var one:Dynamic = untyped __new__(csm, 12);
		Out.p(one.fontSize + " " + one.insideCutoff + " " + one.outsideCutoff);
		var three:Dynamic = untyped __new__(csm, 1, "2.5", true);
		Out.p(three.fontSize + " " + three.insideCutoff + " " + three.outsideCutoff);
		try {
			untyped __new__(csm);
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p(e.errorID);
		}

		var a = cls("flash.text.AntiAliasType");
		Out.p(a.ADVANCED + " " + a.NORMAL);
		var s = cls("flash.text.FontStyle");
		Out.p(s.BOLD + " " + s.BOLD_ITALIC + " " + s.ITALIC + " " + s.REGULAR);
		var t = cls("flash.text.FontType");
		Out.p(t.DEVICE + " " + t.EMBEDDED);
		var g = cls("flash.text.GridFitType");
		Out.p(g.NONE + " " + g.PIXEL + " " + g.SUBPIXEL);
		var c = cls("flash.text.TextColorType");
		Out.p(c.DARK_COLOR + " " + c.LIGHT_COLOR);
		var d = cls("flash.text.TextDisplayMode");
		Out.p(d.CRT + " " + d.DEFAULT + " " + d.LCD);
		var z = cls("flash.text.TextFieldAutoSize");
		Out.p(z.CENTER + " " + z.LEFT + " " + z.NONE + " " + z.RIGHT);
		var ft = cls("flash.text.TextFieldType");
		Out.p(ft.DYNAMIC + " " + ft.INPUT);
		var al = cls("flash.text.TextFormatAlign");
		Out.p(al.CENTER + " " + al.JUSTIFY + " " + al.LEFT + " " + al.RIGHT);
		Out.p(untyped __typeof__(al.CENTER));
		// Constants are read-only.
		try {
			al.CENTER = "middle";
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error");
		}
		Out.p(al.CENTER);
	}
}
