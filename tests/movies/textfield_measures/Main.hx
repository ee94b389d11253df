// Text field measures as script reads them, in the font this movie embeds: pixel values are whole
// twips divided by 20 (no float noise) and a line's x counts the 2-pixel gutter.
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;

@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "A-Za-z")
class DejaVuSans extends flash.text.Font {}

class Main {
	static function make(text:String, size:Int):TextField {
		var f = new TextField();
		f.embedFonts = true;
		f.defaultTextFormat = new TextFormat("DejaVu Sans", size, 0x000000);
		f.text = text;
		return f;
	}

	// A value that is n twips reads exactly n / 20.
	static function wholeTwips(v:Float):Bool {
		return v == Math.round(v * 20) / 20;
	}

	static function main() {
		Out.p("textfield_measures");
		var f = make("Quick brown fox", 13);
		Out.p("textWidth " + wholeTwips(f.textWidth) + " textHeight " + wholeTwips(f.textHeight));
		var box = f.getCharBoundaries(1);
		Out.p("box " + wholeTwips(box.x) + " " + wholeTwips(box.width) + " " + wholeTwips(box.height));
		var m = f.getLineMetrics(0);
		Out.p("line x " + m.x);

		// Auto-size from the left keeps the x script gave.
		var l = make("Wide enough text to grow the field", 20);
		l.x = 50;
		l.width = 100;
		l.autoSize = TextFieldAutoSize.LEFT;
		Out.p("left " + l.x);
	}
}
