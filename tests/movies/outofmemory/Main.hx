// Work whose native side takes memory, for the out-of-memory tests (OutOfMemoryMovieTest): each
// step is one piece of script work that the tests run with the heap capped or the standard
// library's allocations refused. A step answers what it made, or the error it caught, so that
// answering makes nothing new. Played alone, the program prepares its inputs and runs every
// step with memory to spare.
import flash.utils.ByteArray;
import flash.xml.XML;
import flash.xml.XMLList;

class Main {
	static var xmlText:String;
	static var listText:String;
	static var tree:XML;
	static var list:XMLList;
	static var amf:ByteArray;

	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	// The inputs, made before any cap: an element holding a text of chars characters and children
	// elements (every other one with k="1"), the children alone as list text, and the AMF of an
	// array of children objects.
	public static function prepare(chars:Int, children:Int):Void {
		var text = "a";
		while (text.length < chars)
			text += text;
		var kids = new StringBuf();
		for (i in 0...children)
			kids.add('<c k="' + (i % 2) + '">' + i + '</c>');
		listText = kids.toString();
		xmlText = '<r a="1">' + text.substr(0, chars) + listText + '</r>';
		tree = new XML(xmlText);
		list = tree.children();
		var values = new Array<Dynamic>();
		for (i in 0...children)
			values.push({k: i, s: "s" + i});
		amf = new ByteArray();
		amf.writeObject(values);
	}

	// The catch of a native class is the machine's own: it makes nothing before the handler runs.
	public static function step(name:String):Dynamic {
		try {
			return run(name);
		} catch (e:flash.errors.Error) {
			return e;
		}
	}

	static function run(name:String):Dynamic {
		switch (name) {
			case "xml":
				return new XML(xmlText);
			case "xmllist":
				return new XMLList(listText);
			case "filter":
				// What a filter runs: a new list, and each item that passes appended to it.
				var out:Dynamic = new XMLList();
				var n = 0;
				for (i in 0...list.length()) {
					var item:Dynamic = list[i];
					if (item.attribute("k").toString() == "1") {
						untyped out[n] = item;
						n++;
					}
				}
				return out;
			case "copy":
				return tree.copy();
			case "describeType":
				return untyped __global__["flash.utils.describeType"](cls("flash.display.Sprite"));
			case "amf":
				amf.position = 0;
				return amf.readObject();
			case "bitmapdata":
				// The pixels are made on first use.
				var b:Dynamic = Type.createInstance(cls("flash.display.BitmapData"), [2048, 2048, true, 0]);
				b.setPixel32(2047, 2047, 0x80402010);
				return b;
			case "date":
				var d:Dynamic = Type.createInstance(cls("Date"), [2001, 1, 3, 4, 5, 6]);
				return d.toString();
			default:
				// "new " and a class name: the class's constructor.
				return Type.createInstance(cls(name.substr(4)), []);
		}
	}

	public static function check(name:String, made:Dynamic):String {
		switch (name) {
			case "xml", "copy":
				return made.children().length() + " " + made.children()[0].toString().length;
			case "xmllist":
				return "" + made.length();
			case "filter":
				return "" + made.length();
			case "describeType":
				return "" + made.attribute("name");
			case "amf":
				var values:Array<Dynamic> = made;
				return values.length + " " + values[values.length - 1].s;
			case "bitmapdata":
				return made.width + "x" + made.height + " " + StringTools.hex(made.getPixel32(2047, 2047));
			case "date":
				return "" + (made.length > 0);
			default:
				return "" + (made != null);
		}
	}

	static function main() {
		prepare(1 << 16, 2000);
		for (name in ["xml", "xmllist", "filter", "copy", "describeType", "amf", "bitmapdata", "date",
			"new flash.display.Sprite", "new flash.text.TextField"]) {
			var made:Dynamic = step(name);
			Out.p(name + " " + (Std.isOfType(made, flash.errors.Error) ? "error " + made.errorID : check(name, made)));
		}
	}
}
