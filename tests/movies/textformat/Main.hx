// TextFormat stores what script gives it, unconverted: a fresh format reads null everywhere, the
// constructor fills thirteen properties in its own order, and the setters keep any kind of value.
import flash.text.TextFormat;

class Main {
	static function all(f:TextFormat):String {
		var d:Dynamic = f;
		var names = ["align", "blockIndent", "bold", "bullet", "color", "font", "indent", "italic", "kerning", "leading",
			"leftMargin", "letterSpacing", "rightMargin", "size", "tabStops", "target", "underline", "url"];
		var out = [];
		for (n in names)
			out.push(n + "=" + Std.string(Reflect.field(d, n)));
		return out.join(" ");
	}

	static function main() {
		Out.p(all(new TextFormat()));
		var f = new TextFormat("Arial", 12, 0xFF0000, true, false, true, "http://a/", "_blank", untyped "center", 1, 2, 3, 4);
		Out.p(all(f));
		var d:Dynamic = f;
		d.size = 12.7;
		Out.p(d.size);
		d.size = "12";
		Out.p(d.size + " " + (untyped __typeof__(d.size)));
		d.size = 500;
		Out.p(d.size);
		d.indent = -1000;
		d.blockIndent = -5;
		Out.p(d.indent + " " + d.blockIndent);
		d.align = "justify";
		Out.p(d.align);
		d.align = "middle";
		Out.p(d.align);
		d.bold = "yes";
		Out.p(d.bold + " " + (untyped __typeof__(d.bold)));
		d.font = null;
		d.url = null;
		Out.p(d.font + " " + d.url);
		var stops = [];
		d.tabStops = stops;
		Out.p((d.tabStops == stops) + " " + d.tabStops.length);
		d.tabStops = null;
		Out.p(d.tabStops);
		// A Number given to the constructor for a String property reads back as its string form.
		var g:Dynamic = new TextFormat(untyped 5);
		Out.p(g.font + " " + (untyped __typeof__(g.font)));
	}
}
