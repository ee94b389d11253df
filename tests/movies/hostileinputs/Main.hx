// Inputs that a hostile game might hand the class library, each with a bounded answer: AMF
// nesting past the reader's limit, vectors that hold themselves in a join, pixel rectangles far
// larger than the bitmap, dissolve counts far past its area, and a regular expression that
// reaches the matcher's depth limit.
import flash.display.BitmapData;
import flash.geom.Point;
import flash.geom.Rectangle;
import flash.utils.ByteArray;

class Main {
	static function nestedArrays(levels:Int):Dynamic {
		var top:Array<Dynamic> = [];
		var at = top;
		for (i in 1...levels) {
			var inner:Array<Dynamic> = [];
			at.push(inner);
			at = inner;
		}
		return top;
	}

	static function depthOf(value:Dynamic):Int {
		var depth = 0;
		while (value != null) {
			depth++;
			var a:Array<Dynamic> = value;
			value = a.length > 0 ? a[0] : null;
		}
		return depth;
	}

	static function write(label:String, value:Dynamic) {
		var bytes = new ByteArray();
		try {
			bytes.writeObject(value);
			bytes.position = 0;
			Out.p(label + " written, read back " + depthOf(bytes.readObject()) + " deep");
		} catch (e:flash.errors.Error) {
			Out.p(label + " refused: " + Type.getClassName(Type.getClass(e)) + " " + e.errorID + ", " + bytes.length + " bytes");
		}
	}

	static function amf() {
		// The reader takes 1,024 nested values: one array more is refused by the writer too.
		write("1024 arrays", nestedArrays(1024));
		write("1025 arrays", nestedArrays(1025));
		write("100000 arrays", nestedArrays(100000));
		var o:Dynamic = {};
		for (i in 0...100000)
			o = {child: o};
		var bytes = new ByteArray();
		try {
			bytes.writeObject(o);
			Out.p("100000 objects written");
		} catch (e:flash.errors.Error) {
			Out.p("100000 objects refused: " + e.errorID);
		}
	}

	static function vectors() {
		var v = new flash.Vector<Dynamic>();
		v.push(1);
		v.push(v);
		v.push(2);
		Out.p("self: " + v.toString());
		Out.p("self joined: " + v.join("-"));
		var a:Array<Dynamic> = ["x"];
		var w = new flash.Vector<Dynamic>();
		w.push(a);
		a.push(w);
		Out.p("through an array: " + w.toString() + " / " + a.toString());
	}

	static function pixels() {
		var bd = new BitmapData(16, 16, true, 0xff102030);
		Out.p("getPixels far larger: " + bd.getPixels(new Rectangle(-1e6, -1e6, 3e6, 3e6)).length);
		Out.p("getPixels past the corner: " + bd.getPixels(new Rectangle(8, 8, 1e9, 1e9)).length);
		Out.p("getPixels outside: " + bd.getPixels(new Rectangle(100, 100, 10, 10)).length);
		Out.p("getVector far larger: " + bd.getVector(new Rectangle(-5, -5, 10, 1e9)).length);
		var pixels = bd.getPixels(new Rectangle(14, 15, 100, 100));
		pixels.position = 0;
		Out.p("getPixels values: " + StringTools.hex(pixels.readUnsignedInt(), 8) + " " + StringTools.hex(pixels.readUnsignedInt(), 8));
	}

	static function dissolve() {
		// 256 pixels: every one is dissolved once a count reaches 256, and the next seed goes
		// round the region's sequence, so a count of 2^31-1 ends where 256 + (2^31-1) % 256 does.
		var huge = new BitmapData(16, 16, false, 0x000000);
		var seedHuge = huge.pixelDissolve(huge, huge.rect, new Point(0, 0), 7, 0x7fffffff, 0xff0000);
		var red = 0;
		for (y in 0...16)
			for (x in 0...16)
				if (huge.getPixel(x, y) == 0xff0000)
					red++;
		var small = new BitmapData(16, 16, false, 0x000000);
		var seedSmall = small.pixelDissolve(small, small.rect, new Point(0, 0), 7, 256 + 255, 0xff0000);
		Out.p("dissolve 2^31-1: " + red + " red, same next seed " + (seedHuge == seedSmall));
	}

	static function regex() {
		// Built by doubling: a million appends of two characters would cost the string pool a
		// copy and a hash of the whole text each time.
		var text = "ab";
		while (text.length < 1000000)
			text += text;
		var long = text + "c";
		var pattern = ~/(a|b)*c/;
		Out.p("short: " + pattern.match("ababc"));
		try {
			Out.p("long: " + pattern.match(long));
		} catch (e:flash.errors.Error) {
			Out.p("long: " + Type.getClassName(Type.getClass(e)) + " " + e.errorID);
		}
		try {
			Out.p("long search: " + untyped long.search(new flash.utils.RegExp("(a|b)*c", "")));
		} catch (e:flash.errors.Error) {
			Out.p("long search: " + e.errorID);
		}
		// A back-reference compares a whole group per step: cubic on a long run of a's.
		var runOfA = "a";
		while (runOfA.length < 8192)
			runOfA += runOfA;
		try {
			Out.p("back-reference: " + new flash.utils.RegExp("(a*)\\1b", "").test(runOfA));
		} catch (e:flash.errors.Error) {
			Out.p("back-reference: " + e.errorID);
		}
		Out.p("back-reference short: " + new flash.utils.RegExp("(a*)\\1b", "").test("aaaab"));
		// 20,000 global execs of an empty pattern, each from the lastIndex the script moves on:
		// every one matches where it starts.
		var empty = new flash.utils.RegExp("", "g");
		var found = 0;
		for (i in 0...20000) {
			empty.lastIndex = i;
			var m:Dynamic = empty.exec(long);
			if (m != null && m.index == i)
				found++;
		}
		Out.p("empty execs: " + found);
	}

	static function search() {
		var text = "a";
		while (text.length < 8000000)
			text += text;
		var long = text + "b";
		Out.p("indexOf at the end: " + (long.indexOf("b") == text.length));
		Out.p("lastIndexOf from 5: " + long.lastIndexOf("a", 5) + ", indexOf from -3: " + long.indexOf("a", -3));
		var dynamicLong:Dynamic = long;
		Out.p("empty needle past the end: " + (dynamicLong.lastIndexOf("", 1e12) == long.length) + " " + (dynamicLong.indexOf("", 1e12) == long.length));
		Out.p("not there: " + long.indexOf("ab") + " " + long.indexOf("c"));
		Out.p("beside other characters: " + "h\u00e9llo".indexOf("l") + " " + "h\u00e9llo".lastIndexOf("l") + " " + "\u{1F600}xy".indexOf("y"));
	}

	static function main() {
		search();
		amf();
		vectors();
		pixels();
		dissolve();
		regex();
		Out.p("done");
	}
}
