// Text fields made by script with the font this movie embeds (DejaVu Sans, written by @:font as a
// DefineFont3 tag), with and without embedFonts, on and off the display list, and of a script
// subclass: each prints its text width in twips. The expected widths add up the font's advances
// read from the compiled movie's DefineFont3 tag (advance x size in twips / 20480, each glyph
// rounded to whole twips); tests/tools/conformance/ScriptTextFieldImageTest reads them again and
// looks at where the shown fields' glyphs are drawn.
import flash.text.TextField;
import flash.text.TextFormat;

@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "A-Za-z")
class DejaVuSans extends flash.text.Font {}

class OwnField extends TextField {
	public function new() {
		super();
		embedFonts = true;
	}
}

class Main {
	static function field(f:TextField, text:String, size:Int, embed:Bool):TextField {
		f.embedFonts = embed;
		f.defaultTextFormat = new TextFormat("DejaVu Sans", size, 0x000000);
		f.text = text;
		return f;
	}

	static function show(f:TextField, x:Float, y:Float):Void {
		f.x = x;
		f.y = y;
		f.width = 300;
		f.height = 60;
		flash.Lib.current.addChild(f);
	}

	static function width(label:String, f:TextField):Void {
		Out.p(label + " " + Math.round(f.textWidth * 20));
	}

	static function main() {
		Out.p("textfield_fonts");
		// Off the display list.
		width("Hello 20 embedded", field(new TextField(), "Hello", 20, true));
		width("Hello 20 device", field(new TextField(), "Hello", 20, false));
		width("Wave 30 subclass", field(new OwnField(), "Wave", 30, true));

		// Shown: a row of capital I bars each, at stage (20, 20) and (20, 120).
		var a = field(new TextField(), "IIIIII", 40, true);
		show(a, 20, 20);
		width("IIIIII 40 embedded", a);
		var b = field(new TextField(), "IIIIII", 40, false);
		show(b, 20, 120);
		width("IIIIII 40 device", b);
		// A field measured first keeps its fonts once shown.
		var c = field(new TextField(), "Type", 20, true);
		width("Type 20 before", c);
		show(c, 20, 220);
		c.appendText("Face");
		width("TypeFace 20 shown", c);
	}
}
