// StyleSheet: parsed and script-built styles listed, read back and removed, and TextFormat
// objects made from style objects (keywords compare whole; a colour is read whole, with or
// without "#").
import flash.text.StyleSheet;

class Main {
	static function names(s:StyleSheet):String {
		// Hash order is the sheet's own: sorted here so the line does not depend on it.
		var n:Array<Dynamic> = s.styleNames;
		var sorted:Array<String> = [];
		for (x in n) {
			var name:String = x;
			var i = 0;
			while (i < sorted.length && sorted[i] < name)
				i++;
			sorted.insert(i, name);
		}
		return sorted.join(",");
	}

	static function main() {
		var s = new StyleSheet();
		Out.p(names(s) + "|" + s.styleNames.length);
		s.parseCSS(".heading{color:#FF0000} p{font-size:12}");
		Out.p(names(s));
		var h:Dynamic = s.getStyle(".heading");
		Out.p(h.color);
		var p:Dynamic = s.getStyle("p");
		Out.p(p.fontSize + " " + (untyped __typeof__(p.fontSize)));
		Out.p(s.getStyle("missing"));
		Out.p(s.getStyle("heading"));

		s.parseCSS("em{font-weight:bold;font-style:italic;text-decoration:underline;text-align:center;kerning:true}");
		var em:Dynamic = s.getStyle("em");
		Out.p(em.fontWeight + " " + em.fontStyle + " " + em.textDecoration + " " + em.textAlign + " " + em.kerning + " "
			+ (untyped __typeof__(em.kerning)));

		// Names are mapped to CSS; a value with white space is quoted.
		s.setStyle("h1", {fontFamily: "Arial Black", fontSize: 20, color: "#00ff00", kerning: false});
		var h1:Dynamic = s.getStyle("h1");
		Out.p(h1.fontFamily + "|" + h1.fontSize + "|" + h1.color + "|" + h1.kerning);
		s.setStyle(".note", {fontFamily: "Arial"});
		var note:Dynamic = s.getStyle(".note");
		Out.p(note.fontFamily);
		Out.p(names(s));

		// "" does nothing, undefined leaves the style, null removes it.
		s.setStyle("", {fontSize: 9});
		var undef:Dynamic = untyped __global__["undefined"];
		s.setStyle("h1", undef);
		Out.p(names(s));
		s.setStyle("h1", null);
		s.setStyle(".note", null);
		s.setStyle("nothing", null);
		Out.p(names(s));

		var t:Dynamic = s.transform({fontWeight: "bold"});
		Out.p(Std.string(t.bold) + " " + Std.isOfType(t, flash.text.TextFormat));
		Out.p(Std.string(s.transform({fontWeight: "b"}).bold));
		Out.p(Std.string(s.transform({fontWeight: "heavy"}).bold));
		Out.p(Std.string(s.transform({fontWeight: ""}).bold));
		Out.p(Std.string(s.transform({fontWeight: "normal"}).bold));
		Out.p(s.transform({color: "#ff8000"}).color);
		Out.p(s.transform({color: "ff8000"}).color);
		Out.p(s.transform(null));
		var all:Dynamic = s.transform({fontSize: "12.5px", textAlign: "center", fontFamily: "Verdana", textDecoration: "underline",
			marginLeft: "4", fontStyle: "italic", kerning: "true", display: "none", unknown: 5});
		Out.p(all.size + " " + all.align + " " + all.font + " " + all.underline + " " + all.leftMargin + " " + all.italic + " "
			+ all.kerning);

		s.clear();
		Out.p(s.styleNames.length);
	}
}
