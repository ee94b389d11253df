// XMLList as script builds it: fragments, length, assignment through names and attributes,
// the + operator on XML values, and list equality.
import flash.xml.XML;
import flash.xml.XMLList;

class Main {
	static function main() {
		XML.prettyPrinting = false;
		var list = new XMLList("<a>1</a><b>2</b>;<c/>");
		Out.p(list.length());
		Out.p(list.toXMLString());
		Out.p(new XMLList("").length());

		var r = new XML("<r/>");
		untyped r.item = "v";
		untyped r["@id"] = "7";
		Out.p(r.toXMLString());
		untyped r.item = "w";
		Out.p(r.toXMLString());

		var x:Dynamic = new XML("<x/>");
		var y:Dynamic = new XML("<y/>");
		var sum:XMLList = x + y;
		Out.p(sum.length());
		Out.p(sum.toXMLString());
		var one:Dynamic = new XMLList("<a>1</a>");
		var same:Dynamic = new XML("<a>1</a>");
		var other:Dynamic = new XML("<a>2</a>");
		Out.p(one == same);
		Out.p(same == other);
	}
}
