// Strings made at run time (sums, pieces, case changes, replacements, joins, number conversions,
// match results) against the same text written as a literal: as property names of objects,
// classes and prototypes, Dictionary keys, in, hasOwnProperty, delete, switch, equality, sort,
// indexOf, XML names, event types, qualified names and serialised references, in both
// directions.
import flash.events.Event;
import flash.events.EventDispatcher;
import flash.xml.XML;

class Holder {
	public var value:Int;
	public static var shared:String = "static";

	public function new() {
		value = 3;
	}

	public function get():Int {
		return value * 2;
	}
}

class Main {
	static function cat(a:String, b:Dynamic):String {
		return a + b;
	}

	static function kind(s:String):Int {
		return switch (s) {
			case "one": 1;
			case "two": 2;
			default: -1;
		}
	}

	static function main() {
		var one:Dynamic = 1;
		var two:Dynamic = 2;

		// Dynamic properties: set by a sum, read by the literal, and the other way.
		var o:Dynamic = {};
		untyped o[cat("k", one)] = 10;
		Out.p(o.k1);
		o.k2 = 20;
		Out.p(untyped o[cat("k", two)]);
		Out.p(Reflect.hasField(o, cat("k", one)));
		Out.p(untyped __in__(cat("k", two), o));
		Out.p(untyped __in__(cat("k", 3), o));
		untyped o[cat("k", one)] += 5;
		Out.p(o.k1);
		untyped __delete__(o, cat("k", one));
		Out.p(Reflect.hasField(o, "k1"));
		var names = Reflect.fields(o);
		Out.p(names.join(","));
		Out.p(untyped o.propertyIsEnumerable(cat("k", two)));

		// Pieces, case changes, joins, replacements and number texts as names.
		var p:Dynamic = {};
		untyped p["ab"] = "slice";
		untyped p["AB"] = "upper";
		untyped p["a-b"] = "join";
		untyped p["7"] = "seven";
		untyped p["x+y"] = "replace";
		Out.p(untyped p["zabz".substr(1, 2)]);
		Out.p(untyped p["zabz".substring(1, 3)]);
		Out.p(untyped p["ab".toUpperCase()]);
		Out.p(untyped p["AB".toLowerCase()]);
		Out.p(untyped p[["a", "b"].join("-")]);
		Out.p(untyped p["q,a-b".split(",")[1]]);
		Out.p(untyped p[Std.string(7)]);
		Out.p(untyped p[cat("", 7)]);
		Out.p(untyped p[StringTools.replace("x-y", "-", "+")]);
		var r = ~/([a-z]+)(\d)/;
		r.match("..ab7..");
		Out.p(untyped p[r.matched(1)]);
		Out.p(untyped p[r.matched(2)]);

		// Declared members of a class and its statics by run-time names.
		var h = new Holder();
		Out.p(Reflect.field(h, cat("val", "ue")));
		Reflect.setField(h, cat("val", "ue"), 8);
		Out.p(h.value);
		Out.p(Reflect.callMethod(h, Reflect.field(h, cat("ge", "t")), []));
		Out.p(Reflect.field(Holder, cat("sha", "red")));
		Out.p(untyped h.hasOwnProperty(cat("val", "ue")));

		// Dictionary keys.
		var d:Dynamic = untyped __new__(flash.utils.Dictionary);
		untyped d[cat("d", one)] = "sum";
		Out.p(untyped d["d1"]);
		untyped d["d2"] = "literal";
		Out.p(untyped d[cat("d", two)]);
		Out.p(untyped __in__(cat("d", one), d));
		untyped __delete__(d, cat("d", two));
		Out.p(untyped __in__("d2", d));

		// Equality, switch, search and order.
		var ab = cat("a", "b");
		Out.p(ab == "ab");
		Out.p(ab != "ab");
		Out.p(ab == cat("a", "c"));
		Out.p(kind(cat("tw", "o")));
		Out.p(kind(cat("th", "ree")));
		Out.p(["x", "ab", "y"].indexOf(ab));
		Out.p(["x", cat("a", "b"), "y"].indexOf("ab"));
		Out.p(["x", cat("a", "b"), "y"].lastIndexOf("ab"));
		var words:Array<Dynamic> = [cat("b", ""), "a", cat("c", "a"), "c"];
		var sortable:Dynamic = words;
		sortable.sort();
		Out.p(words.join(","));
		Out.p(cat("a", "b") < "ab");
		Out.p(cat("a", "b") <= "ab");

		// A long text built in place and used as a name.
		var long = "";
		for (i in 0...40)
			long += "abcd" + i;
		untyped o[long] = "long";
		var again = "";
		for (i in 0...40)
			again += "abcd" + i;
		Out.p(untyped o[again]);
		Out.p(long == again);

		// XML names.
		var x:Dynamic = new XML("<r id='5'><ab>1</ab><cd>2</cd></r>");
		Out.p(x.child(cat("a", "b")).toString());
		Out.p(x.attribute(cat("i", "d")).toString());
		Out.p(untyped x[cat("c", "d")].toString());
		Out.p(untyped __in__(cat("a", "b"), x));

		// Event types.
		var e = new EventDispatcher();
		var calls = 0;
		var listener = function(ev:Event) {
			calls++;
		};
		e.addEventListener(cat("ev", one), listener);
		e.dispatchEvent(new Event("ev1"));
		Out.p(calls);
		Out.p(e.hasEventListener(cat("ev", "1")));
		e.addEventListener("ev2", listener);
		e.dispatchEvent(new Event(cat("ev", two)));
		Out.p(calls);
		e.removeEventListener(cat("ev", 1), listener);
		e.dispatchEvent(new Event("ev1"));
		Out.p(calls);
		Out.p(e.hasEventListener("ev1"));

		// Qualified names and class look-ups by name.
		var q:Dynamic = untyped __new__(untyped __global__["QName"], "", cat("k", two));
		Out.p(untyped o[q]);
		var eventClass:Dynamic = untyped __global__["flash.utils.getDefinitionByName"](cat("flash.events.", "Event"));
		Out.p(eventClass == Event);

		// Serialised strings: a repeated text is written once and then referred to.
		var bytes = new flash.utils.ByteArray();
		bytes.writeObject([cat("ab", "c"), cat("a", "bc")]);
		Out.p(bytes.length);
	}
}
