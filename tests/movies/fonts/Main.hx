// Embeds DejaVu Sans (letters, digits and "&") as a DefineFont3 tag; the font tests read its
// glyphs. The program itself only prints that it ran.
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "A-Za-z0-9&")
class DejaVuSans extends flash.text.Font {}

class Main {
	static function main() {
		Out.p("fonts");
	}
}
