// String methods over UTF-16 positions, comparisons and conversions.
class Main {
	static function main() {
		var s = "Hello, World";
		Out.p(s.length);
		Out.p(s.charAt(4));
		Out.p(s.charCodeAt(0));
		Out.p(s.indexOf("o"));
		Out.p(s.lastIndexOf("o"));
		Out.p(s.indexOf("z"));
		Out.p(s.substr(7, 3));
		Out.p(s.substring(9, 7));
		Out.p(s.toUpperCase());
		Out.p(s.toLowerCase());
		Out.p(s.split(", ").join("|"));
		Out.p("a,b,,c".split(",").length);
		Out.p(String.fromCharCode(72) + String.fromCharCode(105));
		Out.p("abc" < "abd");
		Out.p("B" < "a");
		Out.p(StringTools.replace("a-b-c", "-", "+"));
		Out.p("[" + StringTools.trim("  x  ") + "]");
		Out.p(StringTools.startsWith(s, "Hell"));

		var accented = "h\u00e9llo";
		Out.p(accented.length);
		Out.p(accented.toUpperCase());
		var face = "\u{1F600}";
		Out.p(face.length);
		Out.p(face.charCodeAt(0));
		Out.p(face.charCodeAt(1));

		var text:Dynamic = "one two three";
		Out.p(text.replace("two", "2"));
		Out.p(text.search("three"));
		Out.p(text.slice(-5));
		Out.p(text.concat("!", "?"));
	}
}
