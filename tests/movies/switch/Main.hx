// Integer switches (jump tables), string switches and enum matching.
enum Colour {
	Red;
	Green;
	Rgb(r:Int, g:Int, b:Int);
}

class Main {
	static function name(n:Int):String {
		return switch (n) {
			case 0: "zero";
			case 1, 2: "small";
			case 100: "hundred";
			default: "other";
		}
	}

	static function word(s:String):Int {
		return switch (s) {
			case "one": 1;
			case "two": 2;
			default: -1;
		}
	}

	static function colour(c:Colour):String {
		return switch (c) {
			case Red: "red";
			case Green: "green";
			case Rgb(r, 0, 0): "reddish " + r;
			case Rgb(r, g, b): "rgb " + (r + g + b);
		}
	}

	static function main() {
		for (n in [0, 1, 2, 3, 100, -1])
			Out.p(name(n));
		Out.p(word("two"));
		Out.p(word("three"));
		Out.p(colour(Red));
		Out.p(colour(Green));
		Out.p(colour(Rgb(200, 0, 0)));
		Out.p(colour(Rgb(1, 2, 3)));
	}
}
