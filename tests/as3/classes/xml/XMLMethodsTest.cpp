// The methods of XML, row by row: each row is one call with its arguments, its answer (or the
// error it raises) and the tree it leaves. Expected values are worked by hand from the E4X rules
// the class follows (text forms with prettyPrinting off).
#include "as3/classes/xml/XMLTableFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// A row names its source first, then the path of the node the method is called on. An empty path
// is the root, "0" the root's first child and "@x" the root's attribute x. A source that begins
// with "x:" gives a text node as the root, as "x:t" shows where nodeKind answers 'text'. The last
// column is nullptr in rows that state no resulting tree.
class XMLMethodsTest : public Test::XMLTableFixture {
public:
    // Both flags are true by default, and a comment or instruction is then dropped while the
    // source is read. Call this before the source is parsed: otherwise path "0" in
    // "<a><!--c--></a>" has no node to find.
    void KeepCommentsAndInstructions() {
        vm->GetXmlClassSettings().ignoreComments = false;
        vm->GetXmlClassSettings().ignoreProcessingInstructions = false;
    }
};

// toString gives plain text for simple content and markup once an element has a child element. An
// attribute shows the same split: toString answers its value unescaped ('1&'), while toXMLString
// escapes it (&quot;). In attribute values a tab is written as &#x9;, so that a later parse does
// not turn it into a blank.
TEST_F(XMLMethodsTest, TextForms) {
    KeepCommentsAndInstructions();
    RunRows({
        {"<a><b>t</b></a>", "", "toString", {}, "'<a><b>t</b></a>'", nullptr},
        // Simple content: the text children only, comments and instructions give nothing.
        {"<a>t<!--c--><?p d?>u</a>", "", "toString", {}, "'tu'", nullptr},
        {"<a x='1&amp;'/>", "@x", "toString", {}, "'1&'", nullptr},
        {"x:a<b", "", "toString", {}, "'a<b'", nullptr},
        {"<a><!--c--></a>", "0", "toString", {}, "'<!--c-->'", nullptr},
        {"<a><?p d?></a>", "0", "toString", {}, "'p'", nullptr},
        {"<a x='&lt;&#9;'>&amp;&gt;</a>",
         "",
         "toXMLString",
         {},
         "'<a x=\"&lt;&#x9;\">&amp;&gt;</a>'",
         nullptr},
        {"<a><?p d?></a>", "0", "toXMLString", {}, "'<?p d?>'", nullptr},
        {"<a x='&quot;'/>", "@x", "toXMLString", {}, "'&quot;'", nullptr},
        {"<a/>", "", "valueOf", {}, "this", nullptr},
        {"x:t", "", "valueOf", {}, "this", nullptr},
        {"<a/>", "", "length", {}, "1", nullptr},
        {"x:t", "", "length", {}, "1", nullptr},
    });
}

// A node acts here like a list of one item: index 0 is enumerable, whether given as '0' or as an
// integer, and index 1 is not. The name of an existing child is not enumerable either, though
// hasOwnProperty finds it. A missing argument raises 1063 from hasOwnProperty but counts as
// undefined for propertyIsEnumerable. 'toString' is a method and no child, so it is not an own
// property of the node.
TEST_F(XMLMethodsTest, PropertyTests) {
    RunRows({
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'b'"}, "true", nullptr},
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'c'"}, "false", nullptr},
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'@x'"}, "true", nullptr},
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'@y'"}, "false", nullptr},
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"''"}, "false", nullptr},
        {"<a x='1'><b/></a>", "", "hasOwnProperty", {"'toString'"}, "false", nullptr},
        {"x:b", "", "hasOwnProperty", {"'b'"}, "false", nullptr},
        {"<a/>", "", "hasOwnProperty", {}, "!ArgumentError 1063", nullptr},
        {"<a><b/></a>", "", "propertyIsEnumerable", {"'0'"}, "true", nullptr},
        {"<a><b/></a>", "", "propertyIsEnumerable", {"i:0"}, "true", nullptr},
        {"<a><b/></a>", "", "propertyIsEnumerable", {"'1'"}, "false", nullptr},
        {"<a><b/></a>", "", "propertyIsEnumerable", {"'b'"}, "false", nullptr},
        {"<a><b/></a>", "", "propertyIsEnumerable", {}, "false", nullptr},
        {"<a><b/></a>", "", "propertyIsEnumerable", {"u"}, "false", nullptr},
        {"<a><b/></a>", "", "propertyIsEnumerable", {"null"}, "false", nullptr},
    });
}

// The two content tests give opposite answers for the same node. Child elements decide:
// "<a>t<!--c--></a>" is simple although it holds a comment, and an empty element is simple too. A
// comment or instruction node itself counts as complex. name() answers a QName with the URI, so
// p:a with p bound to u gives u::a, while localName() gives just 'a'.
TEST_F(XMLMethodsTest, KindsAndContent) {
    KeepCommentsAndInstructions();
    RunRows({
        {"<a/>", "", "nodeKind", {}, "'element'", nullptr},
        {"x:t", "", "nodeKind", {}, "'text'", nullptr},
        {"<a><!--c--></a>", "0", "nodeKind", {}, "'comment'", nullptr},
        {"<a><?p d?></a>", "0", "nodeKind", {}, "'processing-instruction'", nullptr},
        {"<a x='1'/>", "@x", "nodeKind", {}, "'attribute'", nullptr},
        {"<a><b/></a>", "", "hasComplexContent", {}, "true", nullptr},
        {"<a>t</a>", "", "hasComplexContent", {}, "false", nullptr},
        {"x:t", "", "hasComplexContent", {}, "false", nullptr},
        {"<a x='1'/>", "@x", "hasComplexContent", {}, "false", nullptr},
        {"<a><!--c--></a>", "0", "hasComplexContent", {}, "true", nullptr},
        {"<a><?p d?></a>", "0", "hasComplexContent", {}, "true", nullptr},
        {"<a><b/></a>", "", "hasSimpleContent", {}, "false", nullptr},
        {"<a>t<!--c--></a>", "", "hasSimpleContent", {}, "true", nullptr},
        {"<a/>", "", "hasSimpleContent", {}, "true", nullptr},
        {"x:t", "", "hasSimpleContent", {}, "true", nullptr},
        {"<a x='1'/>", "@x", "hasSimpleContent", {}, "true", nullptr},
        {"<a><!--c--></a>", "0", "hasSimpleContent", {}, "false", nullptr},
        {"<a><?p d?></a>", "0", "hasSimpleContent", {}, "false", nullptr},
        {"<p:a xmlns:p='u'/>", "", "localName", {}, "'a'", nullptr},
        // a text or comment has no name (ECMA-357 13.4.4.22: null)
        {"x:t u", "", "localName", {}, "null", nullptr},
        {"<a><!--c--></a>", "0", "localName", {}, "null", nullptr},
        {"<a><?p d?></a>", "0", "localName", {}, "'p'", nullptr},
        {"<a p:x='1' xmlns:p='u'/>", "@x", "localName", {}, "'x'", nullptr},
        {"<p:a xmlns:p='u'/>", "", "name", {}, "q(u::a)", nullptr},
        {"<a/>", "", "name", {}, "q(a)", nullptr},
        {"<a p:x='1' xmlns:p='u'/>", "@x", "name", {}, "q(u::x)", nullptr},
        {"<a><?p d?></a>", "0", "name", {}, "q(p)", nullptr},
        {"x:t", "", "name", {}, "null", nullptr},
        {"<a><!--c--></a>", "0", "name", {}, "null", nullptr},
    });
}

// childIndex counts children of all kinds: in "<a><b/>t<c/></a>" the element c is at 2 because the
// text t takes place 1. descendants() walks in document order and leaves out the starting node, so
// a parent comes before its children: b, the c inside it, the outer c, then t. With '@x' the
// starting node's own attribute is included, which gives 1|2.
TEST_F(XMLMethodsTest, ChildrenAndPositions) {
    KeepCommentsAndInstructions();
    // elements() selects child elements and leaves out text and comments. A number given to it is
    // a name and not an index, so i:1 finds nothing, unlike in child(). For
    // processingInstructions() the names '*' and '' both select every instruction.
    RunRows({
        {"<a><b/>t<c/></a>", "", "children", {}, "list[3]:<b/>|t|<c/>", nullptr},
        {"<a><!--c-->t</a>", "", "children", {}, "list[2]:<!--c-->|t", nullptr},
        {"x:t", "", "children", {}, "list[0]:", nullptr},
        {"<a><b/>t<c/></a>", "2", "childIndex", {}, "2", nullptr},
        {"<a><b/>t<c/></a>", "1", "childIndex", {}, "-1", nullptr},
        {"<a><b/>t<c/></a>", "", "childIndex", {}, "-1", nullptr},
        {"<a x='1'/>", "@x", "childIndex", {}, "-1", nullptr},
        {"<a><!--x-->t<!--y--></a>", "", "comments", {}, "list[2]:<!--x-->|<!--y-->", nullptr},
        {"x:t", "", "comments", {}, "list[0]:", nullptr},
        {"<a><?p 1?>t<?q 2?></a>", "", "processingInstructions", {}, "list[2]:<?p 1?>|<?q 2?>", nullptr},
        {"<a><?p 1?>t<?q 2?></a>", "", "processingInstructions", {"'q'"}, "list[1]:<?q 2?>", nullptr},
        {"<a><?p 1?>t<?q 2?></a>", "", "processingInstructions", {"'*'"}, "list[2]:<?p 1?>|<?q 2?>", nullptr},
        {"<a><?p 1?>t<?q 2?></a>", "", "processingInstructions", {"''"}, "list[2]:<?p 1?>|<?q 2?>", nullptr},
        {"<a><?p 1?>t<?q 2?></a>", "", "processingInstructions", {"'z'"}, "list[0]:", nullptr},
        {"<a><b/>t<c/></a>", "", "text", {}, "list[1]:t", nullptr},
        {"<a>t<b>u</b>v</a>", "", "text", {}, "list[2]:t|v", nullptr},
        // elements() works like children(): the any-name selects children of every kind.
        {"<a><b/>t<c/><!--c--></a>", "", "elements", {}, "list[2]:<b/>|<c/>", nullptr},
        {"<a><b/>t<c/></a>", "", "elements", {"'*'"}, "list[2]:<b/>|<c/>", nullptr},
        {"<a><b/>t<c/><b>2</b></a>", "", "elements", {"'b'"}, "list[2]:<b/>|<b>2</b>", nullptr},
        {"<a><b/>t<c/></a>", "", "elements", {"i:1"}, "list[0]:", nullptr},
        {"<a><b/>t<c/></a>", "", "elements", {"q:c"}, "list[1]:<c/>", nullptr},
        {"x:t", "", "elements", {}, "list[0]:", nullptr},
        {"<a><b><c/></b><c>t</c></a>", "", "descendants", {"'c'"}, "list[2]:<c/>|<c>t</c>", nullptr},
        {"<a><b><c/></b><c>t</c></a>", "", "descendants", {}, "list[4]:<b><c/></b>|<c/>|<c>t</c>|t", nullptr},
        {"<a x='1'><b x='2' y='3'/></a>", "", "descendants", {"'@x'"}, "list[2]:1|2", nullptr},
        {"x:t", "", "descendants", {}, "list[0]:", nullptr},
        {"<a><b/></a>", "0", "parent", {}, "<a><b/></a>", nullptr},
        {"<a x='1'/>", "@x", "parent", {}, "<a x=\"1\"/>", nullptr},
        {"<a/>", "", "parent", {}, "undefined", nullptr},
    });
}

// A plain name matches attributes without a namespace: 'y' does not find p:y, and the QName u::y
// does. child() reads '1' as an index just like the integer 1, and an index past the end gives an
// empty list, as i:3 does with three children. Undefined and null are refused as names with 1508
// instead of being turned into text.
TEST_F(XMLMethodsTest, AttributesAndChildByName) {
    RunRows({
        {"<a x='1' y='2'/>", "", "attribute", {"'x'"}, "list[1]:1", nullptr},
        {"<a x='1' y='2'/>", "", "attribute", {"'*'"}, "list[2]:1|2", nullptr},
        {"<a x='1' y='2'/>", "", "attribute", {"q:y"}, "list[1]:2", nullptr},
        {"<a x='1' p:y='2' xmlns:p='u'/>", "", "attribute", {"q:u|y"}, "list[1]:2", nullptr},
        {"<a x='1' p:y='2' xmlns:p='u'/>", "", "attribute", {"'y'"}, "list[0]:", nullptr},
        {"<a x='1'/>", "", "attribute", {"u"}, "!TypeError 1508", nullptr},
        {"<a x='1'/>", "", "attribute", {"null"}, "!TypeError 1508", nullptr},
        {"x:t", "", "attribute", {"'x'"}, "list[0]:", nullptr},
        {"<a x='1' y='2'/>", "", "attributes", {}, "list[2]:1|2", nullptr},
        {"x:t", "", "attributes", {}, "list[0]:", nullptr},
        {"<a><b/><c/><b>t</b></a>", "", "child", {"'b'"}, "list[2]:<b/>|<b>t</b>", nullptr},
        {"<a><b/><c/><b>t</b></a>", "", "child", {"i:1"}, "list[1]:<c/>", nullptr},
        {"<a><b/><c/><b>t</b></a>", "", "child", {"'1'"}, "list[1]:<c/>", nullptr},
        {"<a><b/><c/><b>t</b></a>", "", "child", {"i:3"}, "list[0]:", nullptr},
        {"<a><b/>t</a>", "", "child", {"'*'"}, "list[2]:<b/>|t", nullptr},
        {"<a><b/></a>", "", "child", {"u"}, "!TypeError 1508", nullptr},
        {"<a><b/></a>", "", "child", {"null"}, "!TypeError 1508", nullptr},
        // Other kinds: index 0 is the node itself, names select nothing.
        {"x:t", "", "child", {"i:0"}, "list[1]:t", nullptr},
        {"x:t", "", "child", {"'b'"}, "list[0]:", nullptr},
    });
}

// The reference argument of the two insert methods is matched by identity. "at:0" stands for the
// tree's own child, whereas a new "<b/>" that merely looks like it is not found, so the answer is
// undefined and the tree stays as it was. An undefined or null reference means the front for
// insertChildAfter; for insertChildBefore an undefined one means the end.
TEST_F(XMLMethodsTest, InsertionAndReplacement) {
    // In replace an index past the end appends: i:5 on three children puts d fourth. A name
    // without a match changes nothing. For "<a><b/><c/><b/></a>" the name 'b' puts d at the first
    // b and removes the last one, and '*' leaves d alone. Markup that fails to parse raises 1085
    // before the tree is touched, so those rows expect the old tree.
    RunRows({
        {"<a/>", "", "appendChild", {"<b/>"}, "this", "<a><b/></a>"},
        {"<a><b/></a>", "", "appendChild", {"'t'"}, "this", "<a><b/>t</a>"},
        {"<a/>", "", "appendChild", {"'<b>t</b>'"}, "this", "<a><b>t</b></a>"},
        {"<a/>", "", "appendChild", {"L:<b/><c/>"}, "this", "<a><b/><c/></a>"},
        // An empty list inserts nothing: the operation reports false.
        {"<a/>", "", "appendChild", {"L:"}, "null", "<a/>"},
        {"<a/>", "", "appendChild", {"i:5"}, "this", "<a>5</a>"},
        {"<a/>", "", "appendChild", {"'<b>'"}, "!TypeError 1085", "<a/>"},
        // A String without markup is a text as it stands, white space kept (ECMA-357 13.4.4.3
        // through 9.2.1.2 and 9.1.1.12: [[Replace]] makes a text of ToString(V)).
        {"<a><b/></a>", "", "appendChild", {"'  t  '"}, "this", "<a><b/>  t  </a>"},
        {"<a/>", "", "appendChild", {"' '"}, "this", "<a> </a>"},
        {"<a><b/></a>", "", "prependChild", {"'\t '"}, "this", "<a>\t <b/></a>"},
        {"x:t", "", "appendChild", {"<b/>"}, "this", "t"},
        {"<a><b/></a>", "", "prependChild", {"<c/>"}, "this", "<a><c/><b/></a>"},
        {"<a><b/></a>", "", "prependChild", {"'t'"}, "this", "<a>t<b/></a>"},
        {"<a><b/></a>", "", "prependChild", {"L:"}, "null", "<a><b/></a>"},
        {"x:t", "", "prependChild", {"<b/>"}, "null", "t"},
        {"<a><b/><c/></a>", "", "insertChildAfter", {"u", "<d/>"}, "this", "<a><d/><b/><c/></a>"},
        {"<a><b/><c/></a>", "", "insertChildAfter", {"null", "<d/>"}, "this", "<a><d/><b/><c/></a>"},
        {"<a><b/><c/></a>", "", "insertChildAfter", {"at:0", "<d/>"}, "this", "<a><b/><d/><c/></a>"},
        {"<a><b/><c/></a>", "", "insertChildAfter", {"at:1", "'t'"}, "this", "<a><b/><c/>t</a>"},
        {"<a><b/><c/></a>", "", "insertChildAfter", {"<b/>", "<d/>"}, "undefined", "<a><b/><c/></a>"},
        {"<a><b/><c/></a>", "", "insertChildAfter", {"'b'", "<d/>"}, "undefined", "<a><b/><c/></a>"},
        {"x:t", "", "insertChildAfter", {"u", "<d/>"}, "undefined", "t"},
        {"<a><b/><c/></a>", "", "insertChildBefore", {"u", "<d/>"}, "this", "<a><b/><c/><d/></a>"},
        {"<a><b/><c/></a>", "", "insertChildBefore", {"at:1", "<d/>"}, "this", "<a><b/><d/><c/></a>"},
        {"<a><b/><c/></a>",
         "",
         "insertChildBefore",
         {"at:0", "L:<d/><e/>"},
         "this",
         "<a><d/><e/><b/><c/></a>"},
        {"<a><b/><c/></a>", "", "insertChildBefore", {"<c/>", "<d/>"}, "undefined", "<a><b/><c/></a>"},
        {"x:t", "", "insertChildBefore", {"u", "<d/>"}, "undefined", "t"},
        // replace: the first match takes the value, later matches go.
        {"<a><b/><c/><b/></a>", "", "replace", {"'b'", "<d/>"}, "this", "<a><d/><c/></a>"},
        {"<a><b/><c/><b/></a>", "", "replace", {"i:1", "<d/>"}, "this", "<a><b/><d/><b/></a>"},
        {"<a><b/><c/><b/></a>", "", "replace", {"i:5", "<d/>"}, "this", "<a><b/><c/><b/><d/></a>"},
        {"<a><b/><c/><b/></a>", "", "replace", {"'z'", "<d/>"}, "this", "<a><b/><c/><b/></a>"},
        {"<a><b/><c/><b/></a>", "", "replace", {"'*'", "<d/>"}, "this", "<a><d/></a>"},
        {"<a><b/><c/></a>", "", "replace", {"'b'", "'t'"}, "this", "<a>t<c/></a>"},
        // A String value is read as markup first.
        {"<a><b/><c/></a>", "", "replace", {"'b'", "'<e>1</e>'"}, "this", "<a><e>1</e><c/></a>"},
        {"<a><b/><c/></a>", "", "replace", {"'b'", "'<e>'"}, "!TypeError 1085", "<a><b/><c/></a>"},
        {"<a><b/><c/></a>", "", "replace", {"'c'", "L:<d/><e/>"}, "this", "<a><b/><d/><e/></a>"},
        {"<a><b x='1'/></a>", "", "replace", {"'b'", "at:0/@x"}, "this", "<a>1</a>"},
        {"x:t", "", "replace", {"'b'", "<d/>"}, "this", "t"},
        {"<a><b/></a>", "", "setChildren", {"<c/>"}, "this", "<a><c/></a>"},
        {"<a><b/></a>", "", "setChildren", {"'t'"}, "this", "<a>t</a>"},
        {"<a><b/></a>", "", "setChildren", {"L:<c/><d/>"}, "this", "<a><c/><d/></a>"},
        {"x:t", "", "setChildren", {"<c/>"}, "this", "t"},
    });
}

// contains compares by structure, so a separately parsed node with the same content counts as
// contained. A string or a list with the same text does not.
TEST_F(XMLMethodsTest, CopiesAndContainment) {
    RunRows({
        {"<a x='1'><b/></a>", "", "copy", {}, "<a x=\"1\"><b/></a>", nullptr},
        {"<a><b x='1'>t</b></a>", "0", "copy", {}, "<b x=\"1\">t</b>", nullptr},
        {"<a><b/></a>", "", "contains", {"<a><b/></a>"}, "true", nullptr},
        {"<a><b/></a>", "", "contains", {"<a/>"}, "false", nullptr},
        // only a node is compared, as the reference player answers
        {"<a>1</a>", "", "contains", {"'1'"}, "false", nullptr},
        {"<a><b/></a>", "", "contains", {"'<a><b/></a>'"}, "false", nullptr},
        {"<a><b/></a>", "", "contains", {"L:<a><b/></a>"}, "false", nullptr},
        {"x:t", "", "contains", {"x:t"}, "true", nullptr},
    });
    // A copy is a new tree without parent; the original keeps its place.
    AS3Value x = V("<a><b>t</b></a>");
    AS3Value b = At(x, "0");
    AS3Value c = Call(b, "copy");
    // The two values must be different objects; equal text alone would not show that a copy was
    // made.
    EXPECT_NE(c.AsObject(), b.AsObject());
    EXPECT_TRUE(Call(c, "parent").IsUndefined());
    // Copying must not move the original: b still hangs below x.
    EXPECT_EQ(XML::FromValue(b)->GetParent(), XML::FromValue(x));
    // The copy goes down to the children. If both trees shared the text t, a change made in one
    // would show in the other.
    EXPECT_NE(XML::FromValue(c)->GetChild(0), XML::FromValue(b)->GetChild(0));
    // Comments are left out of a copy while ignoreComments is true.
    KeepCommentsAndInstructions();
    // The flags are consulted when parsing and again when copying, so the source is parsed with
    // both off to get the comment and the instruction into the tree. They are switched on one
    // after the other afterwards.
    AS3Value withComment = V("<a><!--c--><?p d?><b/></a>");
    vm->GetXmlClassSettings().ignoreComments = true;
    // ignoreProcessingInstructions is still false here, so the instruction survives and shows that
    // each flag acts on its own kind of node.
    EXPECT_EQ(Show(Call(withComment, "copy")), "<a><?p d?><b/></a>");
    vm->GetXmlClassSettings().ignoreProcessingInstructions = true;
    EXPECT_EQ(Show(Call(withComment, "copy")), "<a><b/></a>");
}

// setLocalName changes just the local part: p:a becomes p:b, and of the QName urn::c it takes c
// and drops the URI. setName takes the whole name, so the same QName also puts the node in urn.
// Undefined leaves the node alone in setLocalName but is an invalid name for setName. Text and
// comment nodes have no name, and both methods pass over them without an error.
TEST_F(XMLMethodsTest, Renaming) {
    KeepCommentsAndInstructions();
    // When setName gives an attribute a prefixed name, the declaration has to go on the element
    // that owns it, which is why xmlns:p appears on a. A plain name takes p:a out of its
    // namespace, yet the declaration of p stays on the element.
    RunRows({
        {"<a/>", "", "setLocalName", {"'b'"}, "undefined", "<b/>"},
        // An invalid name raises, and the new name stays in place.
        {"<a/>", "", "setLocalName", {"'1x'"}, "!TypeError 1117", "<1x/>"},
        {"<a/>", "", "setLocalName", {"q:urn|c"}, "undefined", "<c/>"},
        {"<a/>", "", "setLocalName", {"u"}, "undefined", "<a/>"},
        {"<p:a xmlns:p='u'/>", "", "setLocalName", {"'b'"}, "undefined", "<p:b xmlns:p=\"u\"/>"},
        {"<a x='1'/>", "@x", "setLocalName", {"'y'"}, "undefined", "<a y=\"1\"/>"},
        {"<r><?p d?></r>", "0", "setLocalName", {"'q'"}, "undefined", "<r><?q d?></r>"},
        {"x:t", "", "setLocalName", {"'b'"}, "undefined", "t"},
        {"<r><!--c--></r>", "0", "setLocalName", {"'b'"}, "undefined", "<r><!--c--></r>"},
        {"<a/>", "", "setLocalName", {"'\xCE\xB1\xCE\xB2'"}, "undefined", "<\xCE\xB1\xCE\xB2/>"},
        {"<a/>", "", "setName", {"'b'"}, "undefined", "<b/>"},
        // setName keeps the old name when the new one is invalid.
        {"<a/>", "", "setName", {"'1x'"}, "!TypeError 1117", "<a/>"},
        {"<a/>", "", "setName", {"''"}, "!TypeError 1117", "<a/>"},
        {"<a/>", "", "setName", {"u"}, "!TypeError 1117", "<a/>"},
        {"<a/>", "", "setName", {"q:urn|c"}, "undefined", "<c xmlns=\"urn\"/>"},
        {"<a/>", "", "setName", {"qn:p|u|c"}, "undefined", "<p:c xmlns:p=\"u\"/>"},
        // A name that is not a QName puts the node in the public namespace.
        {"<p:a xmlns:p='u'/>", "", "setName", {"'b'"}, "undefined", "<b xmlns:p=\"u\"/>"},
        {"<a x='1'/>", "@x", "setName", {"'y'"}, "undefined", "<a y=\"1\"/>"},
        {"<a x='1'/>", "@x", "setName", {"qn:p|u|y"}, "undefined", "<a p:y=\"1\" xmlns:p=\"u\"/>"},
        {"<r><?p d?></r>", "0", "setName", {"'q'"}, "undefined", "<r><?q d?></r>"},
        {"x:t", "", "setName", {"'b'"}, "undefined", "t"},
    });
}

// Lookups by prefix go up through the ancestors, so b finds the p declared on a. An inner
// declaration hides an outer one with the same prefix: in scope at b are p=w and q=v, not p=u.
// namespaceDeclarations leaves out what an ancestor already declares in the same way, so a
// repeated p=u is missing and just q=w is listed.
TEST_F(XMLMethodsTest, NamespaceMethods) {
    // The row for 'xml' takes c_str() of a temporary string. That string lives until the end of
    // the whole RunRows statement, so the pointer holds while the rows run. Moving the rows into a
    // named table would need the text kept in a variable of its own.
    const std::string xmlUri = "http://www.w3.org/XML/1998/namespace";
    // removeNamespace goes by the URI when no prefix is given, and by both when there is one: 'u'
    // removes p=u, but ns:z|u matches nothing because of its prefix z. A declaration used by the
    // element's name or by one of its attributes stays, since the tree could not be written
    // correctly without it.
    RunRows({
        {"<p:a xmlns:p='u'/>", "", "namespace", {}, "ns(p,u)", nullptr},
        {"<p:a xmlns:p='u'/>", "", "namespace", {"'p'"}, "ns(p,u)", nullptr},
        {"<p:a xmlns:p='u'/>", "", "namespace", {"'z'"}, "undefined", nullptr},
        {"<a/>", "", "namespace", {"'xml'"}, ("ns(xml," + xmlUri + ")").c_str(), nullptr},
        {"<a xmlns:p='u'><b/></a>", "0", "namespace", {"'p'"}, "ns(p,u)", nullptr},
        {"<a p:x='1' xmlns:p='u'/>", "@x", "namespace", {}, "ns(p,u)", nullptr},
        {"<a/>", "", "namespace", {}, "ns(,)", nullptr},
        {"<a xmlns:p='u' xmlns:q='v'><b xmlns:p='w'/></a>",
         "0",
         "inScopeNamespaces",
         {},
         "[ns(p,w),ns(q,v)]",
         nullptr},
        {"<a/>", "", "inScopeNamespaces", {}, "[ns(,)]", nullptr},
        {"<a xmlns:p='u' xmlns='v'/>", "", "namespaceDeclarations", {}, "[ns(p,u),ns(,v)]", nullptr},
        {"<a xmlns:p='u'><b xmlns:p='u' xmlns:q='w'/></a>",
         "0",
         "namespaceDeclarations",
         {},
         "[ns(q,w)]",
         nullptr},
        {"x:t", "", "namespaceDeclarations", {}, "[]", nullptr},
        {"<a/>", "", "addNamespace", {"ns:p|u"}, "this", "<a xmlns:p=\"u\"/>"},
        {"<a/>", "", "addNamespace", {"u"}, "this", "<a/>"},
        {"<a/>", "", "addNamespace", {"null"}, "this", "<a/>"},
        // Without a prefix nothing is declared.
        {"<a/>", "", "addNamespace", {"'urn'"}, "this", "<a/>"},
        {"<a/>", "", "addNamespace", {"q:urn|n"}, "this", "<a/>"},
        {"<a/>", "", "addNamespace", {"''"}, "this", "<a/>"},
        // A prefix declared again with another URI replaces the declaration; the element's own
        // prefix is dropped, so it is written with a generated one.
        {"<p:a xmlns:p='u'/>", "", "addNamespace", {"ns:p|v"}, "this", "<a xmlns:p=\"v\" xmlns=\"u\"/>"},
        {"<a xmlns:p='u'/>", "", "addNamespace", {"ns:p|u"}, "this", "<a xmlns:p=\"u\"/>"},
        {"x:t", "", "addNamespace", {"ns:p|u"}, "this", "t"},
        {"<a xmlns:p='u' xmlns:q='v'/>", "", "removeNamespace", {"ns:p|u"}, "this", "<a xmlns:q=\"v\"/>"},
        {"<a xmlns:p='u' xmlns:q='v'/>", "", "removeNamespace", {"'u'"}, "this", "<a xmlns:q=\"v\"/>"},
        {"<a xmlns:p='u' xmlns:q='v'/>", "", "removeNamespace", {"ns:u"}, "this", "<a xmlns:q=\"v\"/>"},
        {"<a xmlns:p='u' xmlns:q='v'/>",
         "",
         "removeNamespace",
         {"ns:z|u"},
         "this",
         "<a xmlns:p=\"u\" xmlns:q=\"v\"/>"},
        // Children lose the declaration too; one the element's name uses stays.
        {"<a xmlns:p='u'><b xmlns:p='u'/></a>", "", "removeNamespace", {"'u'"}, "this", "<a><b/></a>"},
        {"<p:a xmlns:p='u'/>", "", "removeNamespace", {"ns:p|u"}, "this", "<p:a xmlns:p=\"u\"/>"},
        {"<a p:x='1' xmlns:p='u'/>",
         "",
         "removeNamespace",
         {"ns:p|u"},
         "this",
         "<a p:x=\"1\" xmlns:p=\"u\"/>"},
        {"x:t", "", "removeNamespace", {"'u'"}, "this", "t"},
        {"<a/>", "", "setNamespace", {"ns:p|u"}, "undefined", "<p:a xmlns:p=\"u\"/>"},
        {"<a/>", "", "setNamespace", {"'urn'"}, "undefined", "<a xmlns=\"urn\"/>"},
        {"<a/>", "", "setNamespace", {"q:urn|n"}, "undefined", "<a xmlns=\"urn\"/>"},
        // A QName without namespace gives the URI "*".
        {"<a/>", "", "setNamespace", {"q:*|n"}, "undefined", "<a xmlns=\"*\"/>"},
        {"<a x='1'/>", "@x", "setNamespace", {"ns:p|u"}, "undefined", "<a p:x=\"1\" xmlns:p=\"u\"/>"},
        {"x:t", "", "setNamespace", {"ns:p|u"}, "undefined", "t"},
    });
}

// A removed attribute keeps its namespace when setNamespace is called on it: it has no parent to
// declare the namespace on.
TEST_F(XMLMethodsTest, SetNamespaceOnAnAttributeWithoutParentChangesNothing) {
    AS3Value x = V("<a x='1'/>");
    AS3Value attr = At(x, "@x");
    // The parent link is cleared directly on the attribute. attr still refers to the node, so the
    // method can be called on it.
    XML::FromValue(attr)->SetParent(nullptr);
    Call(attr, "setNamespace", {V("ns:p|u")});
    // The call has to pass silently, so the missing parent is not reported as an error.
    EXPECT_EQ(TakeError(), "");
    // Both prefix and URI are still empty, which shows that the namespace was not set halfway.
    EXPECT_EQ(Show(Call(attr, "namespace")), "ns(,)");
}

TEST_F(XMLMethodsTest, NodesPutBelowThemselvesAreRefused) {
    AS3Value x = V("<a><b><c/></b></a>");
    // c is the innermost element (b, then c), so x is its ancestor and putting x below c would
    // close a circle.
    AS3Value c = At(x, "0/0");
    // A circle in the tree would make any walk down it, such as writing it out as text, run
    // without end. The check therefore has to come before the node is linked.
    for (const char* method : {"appendChild", "prependChild", "setChildren"}) {
        Call(c, method, {x});
        EXPECT_EQ(TakeError(), "TypeError 1118") << method;
    }
    // The reference is undefined on purpose. A reference that is not a child of c would end the
    // call with undefined before anything is inserted, and the error would not be reached.
    Call(c, "insertChildAfter", {AS3Value(), x});
    EXPECT_EQ(TakeError(), "TypeError 1118");
    // Child 0 of b is c, and it is replaced by a copy of the whole tree as it stood before the
    // call.
    Call(At(x, "0"), "replace", {I(0), x});
    // replace works on a copy of a node value, so no cycle can arise.
    EXPECT_EQ(TakeError(), "");
    // The inner a, b and c are the copied tree, placed where c was. As the copy shows the original
    // shape, this also proves that the refused calls above changed nothing.
    EXPECT_EQ(Show(x), "<a><b><a><b><c/></b></a></b></a>");
}

// Each call of a list-making method answers a new list, and the lists hold the tree's own nodes.
TEST_F(XMLMethodsTest, ListsAreNewAndHoldTheTreesNodes) {
    // The cases below use fixed child positions: b is 0, t is 1, the comment 2 and the instruction
    // 3. With the flags at their defaults the last two would not exist.
    KeepCommentsAndInstructions();
    AS3Value x = V("<a x='1'><b/>t<!--c--><?p d?></a>");
    XML* a = XML::FromValue(x);
    struct Case {
        const char* method;
        std::vector<AS3Value> args;
        XML* first;
    } cases[] = {
        {"children", {}, a->GetChild(0)},       {"elements", {}, a->GetChild(0)},
        {"child", {S("b")}, a->GetChild(0)},    {"text", {}, a->GetChild(1)},
        {"comments", {}, a->GetChild(2)},       {"processingInstructions", {}, a->GetChild(3)},
        {"attributes", {}, a->GetAttribute(0)}, {"attribute", {S("x")}, a->GetAttribute(0)},
        {"descendants", {}, a->GetChild(0)},
    };
    // The same call is made twice with the same arguments, so a list kept and handed out again
    // would show up as the same object.
    for (const Case& c : cases) {
        AS3Value one = Call(x, c.method, c.args);
        AS3Value two = Call(x, c.method, c.args);
        // This and the length check stop the test on failure, because the lines after them use the
        // list and its first item.
        ASSERT_TRUE(XMLList::FromValue(one)) << c.method;
        EXPECT_NE(one.AsObject(), two.AsObject()) << c.method;
        ASSERT_GE(XMLList::FromValue(one)->GetLength(), 1u) << c.method;
        // Nodes are compared by pointer. A copy with equal text would fail here, and changes made
        // through a list would not reach the tree if it held copies.
        EXPECT_EQ(XMLList::FromValue(one)->GetItem(0), c.first) << c.method;
    }
}

TEST_F(XMLMethodsTest, PrototypeReadGivesANewEmptyList) {
    // The child is named prototype on purpose: reading that name must not select it.
    AS3Value x = V("<a><prototype/></a>");
    AS3Value p = Get(x, "prototype");
    ASSERT_TRUE(XMLList::FromValue(p));
    EXPECT_EQ(XMLList::FromValue(p)->GetLength(), 0u);
    // Each read makes its own list, so something stored in one is not seen by the next reader.
    EXPECT_NE(Get(x, "prototype").AsObject(), p.AsObject());
    // A write to this name is dropped without an error, and the child of the same name keeps its
    // empty content.
    Set(x, "prototype", V("'v'"));
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Show(x), "<a><prototype/></a>");
}

// These are the functions on the prototype object, which can be called with any value as this.
// They therefore have to check that value themselves.
TEST_F(XMLMethodsTest, PrototypeFunctions) {
    AS3Value proto = Get(ClassValue("XML"), "prototype");
    // Takes the function from the prototype and passes self explicitly, so the call does not go
    // through a lookup on the node. If the function raises, the error is read afterwards with
    // TakeError.
    auto callOn = [&](const char* name, const AS3Value& self, std::vector<AS3Value> args) {
        AS3Value fn = Get(proto, name), out;
        vm->CallFunction(fn, self, out, uint32_t(args.size()), args.data());
        return out;
    };
    // The prototype is itself accepted as this and gives an empty string, while an ordinary object
    // is refused further down.
    EXPECT_EQ(Show(callOn("toString", proto, {})), "''");
    // toString is an own property of the prototype but is not enumerable, so a for-in loop does
    // not list it.
    EXPECT_EQ(Show(callOn("hasOwnProperty", proto, {S("toString")})), "true");
    EXPECT_EQ(Show(callOn("propertyIsEnumerable", proto, {S("toString")})), "false");
    AS3Value x = V("<a x='1'><b>t</b></a>");
    EXPECT_EQ(Show(callOn("toString", x, {})), "'<a x=\"1\"><b>t</b></a>'");
    EXPECT_EQ(Show(callOn("hasOwnProperty", x, {S("b")})), "true");
    EXPECT_EQ(Show(callOn("hasOwnProperty", x, {S("@x")})), "true");
    EXPECT_EQ(Show(callOn("propertyIsEnumerable", x, {S("0")})), "true");
    // The integer 0 is not accepted as a name here and raises 1508.
    callOn("hasOwnProperty", x, {I(0)});
    EXPECT_EQ(TakeError(), "ArgumentError 1508");
    // A plain object is neither a node nor the prototype, so the call ends with 1004 instead of
    // treating it as XML.
    callOn("toString", V("obj"), {});
    EXPECT_EQ(TakeError(), "TypeError 1004");
    for (const char* name : {"hasOwnProperty", "propertyIsEnumerable"}) {
        callOn(name, V("obj"), {S("a")});
        EXPECT_EQ(TakeError(), "TypeError 1004") << name;
    }
}

TEST_F(XMLMethodsTest, SettingsObjects) {
    // Lists an object's enumerable properties as "name=value ", in the order of enumeration. Index
    // 0 both starts the walk and marks its end. A blank follows each entry, the last one too, so
    // the expected strings end with a blank as well.
    auto names = [&](const AS3Value& o) {
        std::string out;
        for (uint32_t i = static_cast<AS3Object*>(o.AsObject())->GetNextPropertyIndex(0); i != 0;
             i = static_cast<AS3Object*>(o.AsObject())->GetNextPropertyIndex(i)) {
            AS3Value n, v;
            static_cast<AS3Object*>(o.AsObject())->GetNextPropertyName(n, i);
            static_cast<AS3Object*>(o.AsObject())->GetNextPropertyValue(v, i);
            out += Text(n) + "=" + Show(v) + " ";
        }
        return out;
    };
    // The order of the names is part of what is checked, since the strings are compared whole.
    const std::string defaults = "ignoreComments=true ignoreProcessingInstructions=true "
                                 "ignoreWhitespace=true prettyPrinting=true prettyIndent=2 ";
    AS3Value xmlClass = ClassValue("XML");
    EXPECT_EQ(names(Call(xmlClass, "defaultSettings")), defaults);
    // settings() reports the current values. prettyPrinting is off for these tests, so it differs
    // from the defaults in this one entry.
    EXPECT_EQ(names(Call(xmlClass, "settings")),
              "ignoreComments=true ignoreProcessingInstructions=true "
              "ignoreWhitespace=true prettyPrinting=false prettyIndent=2 ");

    // A setting is taken over just when its value has the right type. The string "false" and the
    // integer 0 are not Booleans, so those flags stay true. The indent accepts int and uint, and
    // 4.5 leaves it at 2.
    struct Case {
        const char* name;
        AS3Value value;
        const char* expected; // settings() afterwards, without the defaults' names
    } cases[] = {
        {"ignoreComments", AS3Value(false), "ignoreComments=false"},
        {"ignoreComments", S("false"), "ignoreComments=true"},
        {"prettyIndent", I(4), "prettyIndent=4"},
        {"prettyIndent", AS3Value(uint32_t(5)), "prettyIndent=5"},
        {"prettyIndent", N(4.5), "prettyIndent=2"},
        {"prettyPrinting", I(0), "prettyPrinting=true"},
    };
    for (const Case& c : cases) {
        // Back to the defaults before each case. Without this the 5 from the uint case would still
        // be there when 4.5 is tried, and the expected 2 would not be found.
        Call(xmlClass, "setSettings", {});
        AS3Value o = V("obj");
        static_cast<AS3Object*>(o.AsObject())
            ->SetProperty(Multiname::FromValue(vm->GetPublicNamespace(), S(c.name)), c.value);
        Call(xmlClass, "setSettings", {o});
        std::string got = names(Call(xmlClass, "settings"));
        // The blank added to the expected text ends the value: "prettyIndent=4" alone would also
        // be found in "prettyIndent=45".
        EXPECT_NE(got.find(std::string(c.expected) + " "), std::string::npos) << c.name << ": " << got;
    }
    // No argument, undefined or null: the defaults; another value changes nothing.
    Call(xmlClass, "setSettings", {N(3)});
    // The last case left the defaults in place, so this line alone cannot tell an ignored argument
    // from a reset. The value 7 set next makes the difference visible.
    EXPECT_EQ(names(Call(xmlClass, "settings")), defaults);
    vm->GetXmlClassSettings().prettyIndent = 7;
    Call(xmlClass, "setSettings", {N(3)});
    // The 7 survives, so a number as the argument does not reset anything.
    EXPECT_EQ(vm->GetXmlClassSettings().prettyIndent, 7);
    for (const AS3Value& arg : {AS3Value(), V("null")}) {
        // Set again in each round; otherwise the null case would pass on the reset that undefined
        // had already made.
        vm->GetXmlClassSettings().prettyIndent = 7;
        Call(xmlClass, "setSettings", {arg});
        EXPECT_EQ(names(Call(xmlClass, "settings")), defaults);
    }
    vm->GetXmlClassSettings().prettyIndent = 7;
    // An empty argument list is tested apart from an explicit undefined, since the two reach the
    // function differently.
    Call(xmlClass, "setSettings", {});
    EXPECT_EQ(vm->GetXmlClassSettings().prettyIndent, 2);
}

} // namespace

namespace {

// QNames compare by URI and local name (prefixes do not count); a node's name compares with the
// QName of its namespace and local name.
TEST_F(XMLMethodsTest, QNamesCompareByUriAndLocalName) {
    // "q:*|n" is a QName without a namespace. It equals another such name but not "q:|n", whose
    // namespace is the empty one. The prefix p in the first case makes no difference.
    struct Case {
        AS3Value a, b;
        bool equal;
    } cases[] = {
        {V("q:u|n"), V("qn:p|u|n"), true},
        {V("q:u|n"), V("q:v|n"), false},
        {V("q:u|n"), V("q:u|m"), false},
        {V("q:*|n"), V("q:*|n"), true},
        {V("q:*|n"), V("q:|n"), false},
        {Call(V("<p:a xmlns:p='u'/>"), "name"), V("q:u|a"), true},
        {Call(V("<a/>"), "name"), V("q:a"), true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        bool ok = false, equal = false;
        // The comparison reports in ok whether it ran through, and its result in equal. As equal
        // starts as false, a failed comparison would pass the cases that expect false if ok were
        // not checked too.
        AbstractEquals(ok, equal, cases[i].a, cases[i].b);
        EXPECT_TRUE(ok) << i;
        EXPECT_EQ(equal, cases[i].equal) << i;
    }
}

} // namespace
