// Line and character measures of a script field in the font this movie embeds (DejaVu Sans at
// 20 px, written by @:font as a DefineFont3 tag: ascent 950.5, descent 241.5, leading 168 units of
// 1024 to the em; scale 20 x 20 / 1024 = 0.390625 twips a unit). Worked by hand from the
// formatting rules: a line's ascent 371.29 twips, descent 94.34, height round(465.63) = 466,
// baseline trunc(371.29) = 371, leading trunc(65.63) = 65; each glyph's advance rounded to twips
// (H 301, e 246, W 396, a 245; "Hello" 1014, "Wave" 1124, "Type" 981; the movie embeds no space,
// so a line end adds nothing). Line 1 starts at 466 + 65 = 531 twips, line 2 at 1062; the text
// height is the last line's bottom, 1062 + 466 = 1528. Character boxes and line x count the
// 40-twip gutter. Values are twips / 20.
import flash.text.TextField;
import flash.text.TextFormat;

@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "A-Za-z")
class DejaVuSans extends flash.text.Font {}

class Main {
	static function main() {
		Out.p("textfield_metrics");
		var f = new TextField();
		f.embedFonts = true;
		f.multiline = true;
		f.width = 200;
		f.height = 100;
		f.defaultTextFormat = new TextFormat("DejaVu Sans", 20, 0x000000);
		f.text = "Hello\nWave\nType";
		var m = f.getLineMetrics(0);
		Out.p("line 0: ascent " + m.ascent + " descent " + m.descent + " height " + m.height + " leading "
			+ m.leading + " width " + m.width + " x " + m.x);
		Out.p("line 2: width " + f.getLineMetrics(2).width);
		var e = f.getCharBoundaries(1);
		Out.p("box of e: " + e.x + " " + e.y + " " + e.width + " " + e.height);
		var a = f.getCharBoundaries(7);
		Out.p("box of a: " + a.x + " " + a.y + " " + a.width + " " + a.height);
		Out.p("text " + f.textWidth + " x " + f.textHeight + ", lines " + f.numLines);
		// 3 px down is line 0; 3 px past line 0's height and leading is line 1; far below, none.
		Out.p("line at point: " + f.getLineIndexAtPoint(10, 3) + " " + f.getLineIndexAtPoint(10, m.height + 3) + " "
			+ f.getLineIndexAtPoint(10, 500));
		// 60 px tall: 1200 - 80 = 1120 twips show lines 0 and 1 whole (line 1 ends at 997), not line 2
		// (1528); from line 1 on, the rest (531 to 1528, 997 twips) fits, so the last first line is 2;
		// scrolled there, lines 2 and 3 show and 3 px down is line 1.
		f.height = 60;
		Out.p("scroll: max " + f.maxScrollV + " bottom " + f.bottomScrollV);
		f.scrollV = 2;
		Out.p("scrolled: " + f.scrollV + " bottom " + f.bottomScrollV + " line at 3 px " + f.getLineIndexAtPoint(10, 3));
	}
}
