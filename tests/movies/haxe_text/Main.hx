// Text as a Haxe user writes it: EReg match, split, replace with "$1" and with a function,
// matchedLeft/matchedRight and matchedPos on non-ASCII text, map, and Std.string of numbers.
class Main {
	static function main() {
		var r = ~/(\d+)-(\d+)/;
		Out.p(r.match("from 12-34 to"));
		Out.p(r.matched(0) + "|" + r.matched(1) + "|" + r.matched(2));
		Out.p("[" + r.matchedLeft() + "][" + r.matchedRight() + "]");
		var pos = r.matchedPos();
		Out.p(pos.pos + "," + pos.len);

		var accent = ~/vu/;
		Out.p(accent.match("d\u00e9j\u00e0 vu!"));
		Out.p("[" + accent.matchedLeft() + "][" + accent.matchedRight() + "]");
		Out.p(accent.matchedPos().pos);
		var wide = ~/x/;
		Out.p(wide.match("\u{1F600}ax"));
		Out.p(wide.matchedPos().pos + "[" + wide.matchedLeft() + "]");

		Out.p(~/(\w+) (\w+)/.replace("John Smith", "$2, $1"));
		Out.p(~/o/g.replace("foo boo", "0"));
		Out.p(~/(a)(b)?/g.replace("ab a", "[$2$1$$]"));
		Out.p(~/\d/g.map("a1b22", function(e) return "<" + e.matched(0) + ">"));
		Out.p(~/[,;] ?/g.split("a, b;c").join("|"));
		Out.p("a(b)c".split("(").join("|"));
		Out.p(~/,/.split("x,y,z").join("|"));
		Out.p(StringTools.replace("a.b.c", ".", "$&"));

		var all = ~/a(\d)/g;
		var found = [];
		var s = "a1 a2 \u00e9a3";
		var at = 0;
		while (all.matchSub(s, at)) {
			var p = all.matchedPos();
			found.push(all.matched(1) + "@" + p.pos);
			at = p.pos + p.len;
		}
		Out.p(found.join(" "));

		Out.p(Std.string(15.0));
		Out.p(Std.string(0.1 + 0.2));
		Out.p(Std.string(1e21));
		Out.p(Std.string(-0.0));
		Out.p(Std.string(1 / 3));
		Out.p(Std.string(123456789012.5));
		Out.p(Std.string(5e-7));
		Out.p(Std.string(Math.POSITIVE_INFINITY));
		Out.p(Std.string(Math.NaN));
		var negZero = -1 / Math.POSITIVE_INFINITY;
		Out.p(Std.string(1 / Math.max(negZero, 0)));
		Out.p(Std.string(1 / Math.min(0, negZero)));
		Out.p(Std.parseFloat("3.5e2"));
		Out.p(Std.int(-7.9));
	}
}
