// Embeds DejaVu Sans (letters, digits and "&") as a DefineFont3 tag; the font tests read its
// glyphs. The program checks the script view of fonts: the embedded font listed once (also after
// registering its class twice), its name, style and type, and the glyph test.
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "A-Za-z0-9&")
class DejaVuSans extends flash.text.Font {}

class Main {
	static function describe(f:flash.text.Font):String {
		return f.fontName + "|" + f.fontStyle + "|" + f.fontType;
	}

	static function errorOf(f:Void->Void):String {
		try {
			f();
			return "no error";
		} catch (e:Dynamic) {
			return Std.string(e.errorID);
		}
	}

	static function main() {
		Out.p("fonts");
		var listed = flash.text.Font.enumerateFonts();
		Out.p(listed.length);
		Out.p(describe(listed[0]));
		flash.text.Font.registerFont(DejaVuSans);
		flash.text.Font.registerFont(DejaVuSans);
		Out.p(flash.text.Font.enumerateFonts().length + " " + flash.text.Font.enumerateFonts(true).length);

		var f = new DejaVuSans();
		Out.p(describe(f));
		Out.p(f.hasGlyphs("") + " " + f.hasGlyphs("AZaz09&") + " " + f.hasGlyphs("A!") + " " + f.hasGlyphs("\u00e9"));
		// The test ends at a NUL character.
		Out.p(f.hasGlyphs("A\x00!"));

		var plain = new flash.text.Font();
		Out.p(describe(plain) + "|" + plain.hasGlyphs(""));

		Out.p(errorOf(function() flash.text.Font.registerFont(null)));
		Out.p(errorOf(function() flash.text.Font.registerFont(cast String)));
		Out.p(flash.text.Font.enumerateFonts().length);
	}
}
