// E4X as a game reads its level files: attributes and children by name, descendants, nodes
// added and renamed, namespaces, and the printing settings of the XML class.
import flash.xml.XML;

class Main {
	static function main() {
		XML.prettyPrinting = false;
		var level = new XML("<level id='3'><enemy type='boss'/><enemy type='grunt'/>"
			+ "<items><item>key</item><box><item>gem</item></box></items></level>");
		Out.p(level.attribute("id").toString());
		Out.p(untyped level.enemy.length());
		var second:XML = untyped level.enemy[1];
		Out.p(second.attribute("type").toString());
		Out.p(level.descendants("item").length());
		Out.p(level.descendants("item").toXMLString());
		Out.p(level.child("items").child("box").child("item").toString());

		level.appendChild(new XML("<exit/>"));
		Out.p(level.children().length());
		second.setName("minion");
		Out.p(level.elements("minion").length());
		Out.p(untyped level.enemy.length());

		var doc = new XML("<r xmlns:p='urn:p'><p:a>1</p:a><a>2</a></r>");
		var pa:XML = untyped doc.children()[0];
		Out.p(pa.namespace().uri);
		Out.p(pa.localName());
		Out.p(untyped doc.a.toString());

		XML.prettyPrinting = true;
		XML.prettyIndent = 2;
		Out.p(new XML("<a><b>t</b><c/></a>").toXMLString());
		XML.prettyIndent = 4;
		Out.p(new XML("<a><b>t</b></a>").toXMLString());
		XML.setSettings(XML.defaultSettings());
		Out.p(XML.prettyIndent);
		Out.p(XML.ignoreComments);
	}
}
