// E4X through the compiler: the in and delete operators on nodes and lists, reads through a list,
// renaming, and the node kinds that the settings keep.
import flash.xml.XML;
import flash.xml.XMLList;

class Main {
	static function main() {
		XML.prettyPrinting = false;
		var x:Dynamic = new XML("<r a='1'><item id='1'>one</item><item id='2'>two</item>t<other/></r>");
		Out.p(untyped __in__("item", x));
		Out.p(untyped __in__("nothing", x));
		Out.p(untyped __in__("@a", x));
		Out.p(untyped __in__(0, x));
		Out.p(untyped __in__(1, x));
		Out.p(x.children().length());
		Out.p(x.elements().length());
		Out.p(x.elements("item").length());
		var items:Dynamic = x.item;
		Out.p(items.length());
		Out.p(items[1].attribute("id").toString());
		Out.p(untyped __in__(1, items));
		Out.p(untyped __in__(2, items));

		untyped __delete__(x, "other");
		Out.p(x.toXMLString());
		untyped __delete__(items, 0);
		Out.p(x.toXMLString());
		Out.p(items.length());
		untyped __delete__(x, "@a");
		Out.p(x.toXMLString());

		var n:Dynamic = new XML("<a/>");
		try {
			n.setLocalName("1x");
		} catch (e:Dynamic) {
			Out.p("error " + e.errorID);
		}
		Out.p(n.localName());
		try {
			n.setName("2y");
		} catch (e:Dynamic) {
			Out.p("error " + e.errorID);
		}
		Out.p(n.localName());

		XML.ignoreComments = false;
		XML.ignoreProcessingInstructions = false;
		var k:Dynamic = new XML("<a><!--c--><?p d?><b/>t</a>");
		Out.p(k.children().length());
		Out.p(k.comments().length());
		Out.p(k.processingInstructions("p").length());
		Out.p(k.processingInstructions("q").length());
		Out.p(k.children()[2].childIndex());
		Out.p(k.children()[3].childIndex());
		Out.p(k.children()[0].nodeKind());
		Out.p(k.children()[1].nodeKind());
		Out.p(k.copy().children().length());
		XML.ignoreComments = true;
		Out.p(k.copy().children().length());
		Out.p(new XML("<a><!--c--><b/></a>").children().length());
	}
}
