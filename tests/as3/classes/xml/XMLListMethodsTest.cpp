// The methods of XMLList row by row, the list's property reads, deletes and text forms, and
// assignment through a list (index past the end, index of an item, names through one item).
// Expected values are worked by hand from the E4X list rules the class follows.
#include "as3/classes/xml/XMLTableFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class XMLListMethodsTest : public Test::XMLTableFixture {
public:
    Multiname Name(const char* name, bool attribute = false) {
        Multiname mn = Multiname::FromValue(vm->GetPublicNamespace(), S(name));
        if (attribute)
            mn.SetKindWord(mn.GetKindWord() | Multiname::kAttributeBit);
        return mn;
    }
    AS3Object* O(const AS3Value& v) { return static_cast<AS3Object*>(v.AsObject()); }
    AS3Value Read(const AS3Value& x, const char* name, bool attribute = false) {
        AS3Value out;
        O(x)->GetProperty(Name(name, attribute), out);
        return out;
    }
    XMLList* L(const AS3Value& v) { return XMLList::FromValue(v); }
};

TEST_F(XMLListMethodsTest, Construction) {
    struct Case {
        std::vector<const char*> args;
        const char* result;
    } cases[] = {
        {{}, "list[0]:"},
        {{"u"}, "list[0]:"},
        {{"null"}, "list[0]:"},
        {{"''"}, "list[0]:"},
        {{"'<a/>'", "'<b/>'"}, "list[0]:"},
        {{"'<a/><b/>'"}, "list[2]:<a/>|<b/>"},
        {{"'<a/>;<b/>'"}, "list[2]:<a/>|<b/>"},
        {{"' <a/> ; ; <b/> '"}, "list[2]:<a/>|<b/>"},
        {{"'abc<a/>'"}, "list[2]:abc|<a/>"},
        {{"'<a/>;  '"}, "list[2]:<a/>|"},
        {{"'<a>1</a>2'"}, "list[2]:<a>1</a>|2"},
        {{"i:5"}, "list[1]:5"},
    };
    for (const Case& c : cases) {
        std::vector<AS3Value> args;
        for (const char* a : c.args)
            args.push_back(V(a));
        EXPECT_EQ(Show(Construct("XMLList", args)), c.result) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(TakeError(), "");
    }
    // A fragment that fails at its very front ends the list with the parser's error: an element
    // left open is no error in a fragment, so the list is just empty.
    EXPECT_EQ(Show(Construct("XMLList", {S("<a>")})), "list[0]:");
    EXPECT_EQ(TakeError(), "");
    Construct("XMLList", {S("<a x='1' x='2'/>")});
    EXPECT_EQ(TakeError(), "TypeError 1104");
    // A list, or a node, is taken as it is.
    AS3Value list = V("L:<a/><b/>");
    EXPECT_EQ(Construct("XMLList", {list}).AsObject(), list.AsObject());
    EXPECT_EQ(CallClass("XMLList", {list}).AsObject(), list.AsObject());
    AS3Value x = V("<a/>");
    AS3Value holding = Construct("XMLList", {x});
    ASSERT_TRUE(L(holding));
    ASSERT_EQ(L(holding)->GetLength(), 1u);
    EXPECT_EQ(L(holding)->GetItem(0), XML::FromValue(x));
}

// ECMA-357 10.4.1: the text is read as the content of one element, so text after a comment
// or instruction at the top is an item of its own.
TEST_F(XMLListMethodsTest, TextAfterATopLevelCommentOrInstruction) {
    struct Case {
        bool keep;
        const char* text;
        const char* result;
    } cases[] = {
        {true, "<!--c-->text", "list[2]:<!--c-->|text"},
        {true, "<!--c--> text <a/>", "list[3]:<!--c-->|text|<a/>"},
        {true, "<!--c--><!--d-->t", "list[3]:<!--c-->|<!--d-->|t"},
        {true, "<?p d?>text", "list[2]:<?p d?>|text"},
        {false, "<!--c-->text", "list[1]:text"},
    };
    for (const Case& c : cases) {
        vm->GetXmlClassSettings().ignoreComments = !c.keep;
        vm->GetXmlClassSettings().ignoreProcessingInstructions = !c.keep;
        EXPECT_EQ(Show(Construct("XMLList", {S(c.text)})), c.result) << c.text;
        EXPECT_EQ(TakeError(), "") << c.text;
    }
    // Markup that fails inside an element still raises.
    vm->GetXmlClassSettings().ignoreComments = false;
    Construct("XMLList", {S("<!--c--><a x='1' x='2'/>")});
    EXPECT_EQ(TakeError(), "TypeError 1104");
}

TEST_F(XMLListMethodsTest, GatheringMethods) {
    vm->GetXmlClassSettings().ignoreComments = false;
    vm->GetXmlClassSettings().ignoreProcessingInstructions = false;
    RunRows({
        {"L:<a/><b/>", "", "length", {}, "2", nullptr},
        {"L:", "", "length", {}, "0", nullptr},
        {"L:<a/><b/>", "", "valueOf", {}, "this", nullptr},
        {"L:<a><b/></a>", "", "hasOwnProperty", {"'b'"}, "true", nullptr},
        {"L:<a><b/></a>", "", "hasOwnProperty", {"'0'"}, "true", nullptr},
        {"L:<a><b/></a>", "", "hasOwnProperty", {"'1'"}, "false", nullptr},
        {"L:<a><b/></a>", "", "hasOwnProperty", {"'c'"}, "false", nullptr},
        {"L:<a/><b/>", "", "propertyIsEnumerable", {"'1'"}, "true", nullptr},
        {"L:<a/><b/>", "", "propertyIsEnumerable", {"i:1"}, "true", nullptr},
        {"L:<a/><b/>", "", "propertyIsEnumerable", {"'2'"}, "false", nullptr},
        {"L:<a/><b/>", "", "propertyIsEnumerable", {}, "false", nullptr},
        {"L:<a/><b/>", "", "propertyIsEnumerable", {"null"}, "false", nullptr},
        {"L:<a x='1'/><b x='2' y='3'/>", "", "attribute", {"'x'"}, "list[2]:1|2", nullptr},
        {"L:<a x='1'/><b x='2' y='3'/>", "", "attribute", {"'*'"}, "list[3]:1|2|3", nullptr},
        {"L:<a x='1'/>", "", "attribute", {"u"}, "!TypeError 1508", nullptr},
        {"L:", "", "attribute", {"null"}, "!TypeError 1508", nullptr},
        {"L:<a x='1'/><b x='2' y='3'/>", "", "attributes", {}, "list[3]:1|2|3", nullptr},
        {"L:<a><c/>t</a><b><c/></b>", "", "child", {"'c'"}, "list[2]:<c/>|<c/>", nullptr},
        {"L:<a><c/>t</a><b><d/></b>", "", "child", {"i:0"}, "list[2]:<c/>|<d/>", nullptr},
        {"L:<a><c/>t</a><b><c/></b>", "", "child", {"'*'"}, "list[3]:<c/>|t|<c/>", nullptr},
        {"L:<a><c/></a>", "", "child", {"u"}, "!TypeError 1508", nullptr},
        {"L:", "", "child", {"null"}, "!TypeError 1508", nullptr},
        // children() of a list: only children in the public namespace (texts count as public).
        {"L:<a><c/>t</a><b><p:c xmlns:p='u'/><!--k--></b>",
         "",
         "children",
         {},
         "list[3]:<c/>|t|<!--k-->",
         nullptr},
        {"L:<a><!--x--></a>t<b><!--y--></b>", "", "comments", {}, "list[2]:<!--x-->|<!--y-->", nullptr},
        {"L:<a/><b/>", "", "contains", {"<b/>"}, "true", nullptr},
        {"L:<a/><b/>", "", "contains", {"<c/>"}, "false", nullptr},
        // a list of one node equals that node (ECMA-357 11.5.1 step 2, 9.2.1.9)
        {"L:<a/><b/>", "", "contains", {"L:<b/>"}, "true", nullptr},
        {"L:<a/><b/>", "", "contains", {"L:<a/><b/>"}, "false", nullptr},
        // items compared with == (13.5.4.4): a simple element equals the String of its text
        {"L:<a>1</a><b/>", "", "contains", {"'1'"}, "true", nullptr},
        {"L:<a>1</a><b/>", "", "contains", {"'2'"}, "false", nullptr},
        {"L:<a x='1'/><b/>", "", "copy", {}, "list[2]:<a x=\"1\"/>|<b/>", nullptr},
        {"L:<a><b/></a><c><d><b>2</b></d></c>", "", "descendants", {"'b'"}, "list[2]:<b/>|<b>2</b>", nullptr},
        {"L:<a><b/></a><c>t</c>", "", "descendants", {}, "list[2]:<b/>|t", nullptr},
        // elements() selects elements only (ECMA-357 13.4.4.13)
        {"L:<a><b/>t</a><c><b/></c>", "", "elements", {}, "list[2]:<b/>|<b/>", nullptr},
        {"L:<a><b/>t</a><c><d/></c>", "", "elements", {"'b'"}, "list[1]:<b/>", nullptr},
        {"L:<a><?p 1?></a><b><?q 2?></b>",
         "",
         "processingInstructions",
         {},
         "list[2]:<?p 1?>|<?q 2?>",
         nullptr},
        {"L:<a><?p 1?></a><b><?q 2?></b>", "", "processingInstructions", {"'q'"}, "list[1]:<?q 2?>", nullptr},
        {"L:<a><?p 1?></a><b><?q 2?></b>",
         "",
         "processingInstructions",
         {"'*'"},
         "list[2]:<?p 1?>|<?q 2?>",
         nullptr},
        {"L:<a>t<b/></a><c>u</c>", "", "text", {}, "list[2]:t|u", nullptr},
        {"L:<a/>", "", "normalize", {}, "this", nullptr},
        {"L:<a/>", "", "parent", {}, "undefined", nullptr},
        {"L:", "", "parent", {}, "undefined", nullptr},
    });
}

TEST_F(XMLListMethodsTest, ContentAndTextForms) {
    vm->GetXmlClassSettings().ignoreComments = false;
    RunRows({
        {"L:", "", "hasSimpleContent", {}, "true", nullptr},
        {"L:", "", "hasComplexContent", {}, "false", nullptr},
        {"L:<a>1</a>", "", "hasSimpleContent", {}, "true", nullptr},
        {"L:<a><b/></a>", "", "hasSimpleContent", {}, "false", nullptr},
        {"L:<a/><b/>", "", "hasSimpleContent", {}, "false", nullptr},
        {"L:<a/><b/>", "", "hasComplexContent", {}, "true", nullptr},
        {"L:ab", "", "hasSimpleContent", {}, "true", nullptr},
        {"L:", "", "toString", {}, "''", nullptr},
        {"L:", "", "toXMLString", {}, "''", nullptr},
        {"L:<a>1</a>", "", "toString", {}, "'1'", nullptr},
        {"L:<a>1</a><b>2</b>", "", "toString", {}, "'<a>1</a>\n<b>2</b>'", nullptr},
        {"L:<a>1</a><b>2</b>", "", "toXMLString", {}, "'<a>1</a>\n<b>2</b>'", nullptr},
        {"L:<a><b/></a>c", "", "toString", {}, "'<a><b/></a>\nc'", nullptr},
    });
    // One comment: complex content.
    AS3Value comments = Call(V("<a><!--c--></a>"), "comments");
    EXPECT_EQ(Show(Call(comments, "hasSimpleContent")), "false");
    EXPECT_EQ(Show(Call(comments, "hasComplexContent")), "true");
    EXPECT_EQ(Show(Call(comments, "toString")), "'<!--c-->'");
    // Texts with a comment between them: simple content, the comment gives nothing.
    AS3Value mixed = Call(V("<a>t<!--c-->u</a>"), "children");
    EXPECT_EQ(Show(Call(mixed, "hasSimpleContent")), "true");
    EXPECT_EQ(Show(Call(mixed, "toString")), "'tu'");
    EXPECT_EQ(Show(Call(mixed, "toXMLString")), "'t\n<!--c-->\nu'");
    // Two text items: simple content, joined without separator.
    AS3Value texts = Call(V("<r>a<b/>c</r>"), "text");
    EXPECT_EQ(Show(Call(texts, "hasSimpleContent")), "true");
    EXPECT_EQ(Show(Call(texts, "toString")), "'ac'");
    // The declarations in scope where the list was read are written on each item.
    AS3Value x = V("<r xmlns:p='u'><a/><p:b/></r>");
    EXPECT_EQ(Show(Call(Read(x, "a"), "toXMLString")), "'<a xmlns:p=\"u\"/>'");
    // A list made by children() has no origin: nothing is added.
    EXPECT_EQ(Show(Call(Call(x, "children"), "toXMLString")), "'<a/>\n<p:b xmlns:p=\"u\"/>'");
}

TEST_F(XMLListMethodsTest, OneItemMethods) {
    RunRows({
        {"L:<a/>", "", "name", {}, "q(a)", nullptr},
        {"L:<a/>", "", "localName", {}, "'a'", nullptr},
        {"L:<a/>", "", "nodeKind", {}, "'element'", nullptr},
        {"L:abc", "", "nodeKind", {}, "'text'", nullptr},
        {"L:<a/>", "", "childIndex", {}, "-1", nullptr},
        {"L:<p:a xmlns:p='u'/>", "", "namespace", {}, "ns(p,u)", nullptr},
        {"L:<a xmlns:p='u'/>", "", "namespace", {"'p'"}, "ns(p,u)", nullptr},
        {"L:<a xmlns:p='u'/>", "", "inScopeNamespaces", {}, "[ns(p,u)]", nullptr},
        {"L:<a xmlns:p='u'/>", "", "namespaceDeclarations", {}, "[ns(p,u)]", nullptr},
        {"L:<a/>", "", "addNamespace", {"ns:p|u"}, "<a xmlns:p=\"u\"/>", "list[1]:<a xmlns:p=\"u\"/>"},
        {"L:<a/>", "", "appendChild", {"<b/>"}, "<a><b/></a>", "list[1]:<a><b/></a>"},
        // The item answers even when nothing was inserted.
        {"L:<a/>", "", "appendChild", {"L:"}, "<a/>", "list[1]:<a/>"},
        {"L:<a><b/></a>", "", "prependChild", {"<c/>"}, "<a><c/><b/></a>", nullptr},
        {"L:<a><b/></a>", "", "insertChildAfter", {"u", "<c/>"}, "<a><c/><b/></a>", nullptr},
        {"L:<a><b/></a>", "", "insertChildBefore", {"u", "<c/>"}, "<a><b/><c/></a>", nullptr},
        {"L:<a xmlns:p='u'/>", "", "removeNamespace", {"'u'"}, "<a/>", nullptr},
        {"L:<a><b/></a>", "", "replace", {"'b'", "<c/>"}, "<a><c/></a>", nullptr},
        {"L:<a><b/></a>", "", "setChildren", {"<c/>"}, "<a><c/></a>", nullptr},
        {"L:<a/>", "", "setLocalName", {"'b'"}, "undefined", "list[1]:<b/>"},
        {"L:<a/>", "", "setLocalName", {"'1b'"}, "!TypeError 1117", "list[1]:<1b/>"},
        {"L:<a/>", "", "setName", {"'b'"}, "undefined", "list[1]:<b/>"},
        {"L:<a/>", "", "setNamespace", {"ns:p|u"}, "undefined", "list[1]:<p:a xmlns:p=\"u\"/>"},
    });
    struct Method {
        const char* name;
        std::vector<AS3Value> args;
    } methods[] = {
        {"name", {}},
        {"addNamespace", {V("ns:p|u")}},
        {"appendChild", {V("<b/>")}},
        {"childIndex", {}},
        {"inScopeNamespaces", {}},
        {"insertChildAfter", {AS3Value(), V("<b/>")}},
        {"insertChildBefore", {AS3Value(), V("<b/>")}},
        {"nodeKind", {}},
        {"namespace", {}},
        {"localName", {}},
        {"namespaceDeclarations", {}},
        {"prependChild", {V("<b/>")}},
        {"removeNamespace", {S("u")}},
        {"replace", {S("b"), V("<b/>")}},
        {"setChildren", {V("<b/>")}},
        {"setLocalName", {S("b")}},
        {"setName", {S("b")}},
        {"setNamespace", {V("ns:p|u")}},
    };
    for (const char* spec : {"L:", "L:<a/><b/>"})
        for (const Method& m : methods) {
            AS3Value list = V(spec);
            Call(list, m.name, m.args);
            ASSERT_TRUE(vm->IsExceptionPending()) << m.name;
            EXPECT_EQ(Text(Get(vm->GetPendingException(), "message")),
                      "Error #1086: The " + std::string(m.name) +
                          " method only works on lists containing one item.");
            EXPECT_EQ(TakeError(), "TypeError 1086") << m.name << " on " << spec;
            EXPECT_EQ(Show(list), spec[2] ? "list[2]:<a/>|<b/>" : "list[0]:") << m.name;
        }
}

TEST_F(XMLListMethodsTest, PrototypeAndParent) {
    AS3Value x = V("<r><a/><b/></r>");
    AS3Value children = Call(x, "children");
    EXPECT_EQ(Show(Call(children, "parent")), "<r><a/><b/></r>");
    AS3Value mixed = Construct("XMLList", {});
    L(mixed)->Append(XML::FromValue(x)->GetChild(0));
    L(mixed)->Append(XML::FromValue(V("<s><c/></s>"))->GetChild(0));
    EXPECT_EQ(Show(Call(mixed, "parent")), "undefined");
    AS3Value p = Get(children, "prototype");
    ASSERT_TRUE(L(p));
    EXPECT_EQ(L(p)->GetLength(), 0u);
    EXPECT_NE(p.AsObject(), Get(children, "prototype").AsObject());
}

// Reads through a list: an index gives the item (not found past the end); a name gives a new
// list of the element items' children whose name and namespace match.
TEST_F(XMLListMethodsTest, ReadsThroughTheList) {
    AS3Value list = V("L:<a><b/>t</a>u<c><b>2</b><p:b xmlns:p='q'/></c>");
    AS3Value out;
    EXPECT_TRUE(O(list)->GetProperty(Name("1"), out));
    EXPECT_EQ(Show(out), "u");
    EXPECT_FALSE(O(list)->GetProperty(Name("5"), out));
    EXPECT_TRUE(out.IsUndefined());
    EXPECT_FALSE(O(list)->HasProperty(Name("5"), false));
    EXPECT_TRUE(O(list)->HasProperty(Name("2"), false));
    EXPECT_TRUE(O(list)->GetProperty(Name("b"), out));
    EXPECT_EQ(Show(out), "list[2]:<b/>|<b>2</b>");
    EXPECT_FALSE(O(list)->GetProperty(Name("z"), out));
    EXPECT_EQ(Show(out), "list[0]:");
    EXPECT_TRUE(O(list)->HasProperty(Name("b"), false));
    EXPECT_FALSE(O(list)->HasProperty(Name("z"), false));
    // Each read is a new list with the same nodes.
    AS3Value again;
    O(list)->GetProperty(Name("b"), again);
    EXPECT_NE(again.AsObject(), out.AsObject());
    O(list)->GetProperty(Name("b"), out);
    EXPECT_EQ(L(again)->GetItem(0), L(out)->GetItem(0));
    AS3Value attrs = V("L:<a x='1'/><b x='2'/>");
    EXPECT_TRUE(O(attrs)->GetProperty(Name("x", true), out));
    EXPECT_EQ(Show(out), "list[2]:1|2");
    // For-in gives the indexes, for-each the items.
    std::string names;
    for (uint32_t i = O(list)->GetNextPropertyIndex(0); i != 0; i = O(list)->GetNextPropertyIndex(i)) {
        AS3Value n;
        O(list)->GetNextPropertyName(n, i);
        names += Text(n) + " ";
    }
    EXPECT_EQ(names, "0 1 2 ");
}

TEST_F(XMLListMethodsTest, DeletesThroughTheList) {
    AS3Value x = V("<r><a/>t<b/></r>");
    AS3Value children = Call(x, "children");
    EXPECT_TRUE(O(children)->DeleteProperty(Name("0")));
    EXPECT_EQ(Show(x), "<r>t<b/></r>");
    EXPECT_EQ(Show(children), "list[2]:t|<b/>");
    // A text item leaves the list only: its place among the children is not known.
    EXPECT_TRUE(O(children)->DeleteProperty(Name("0")));
    EXPECT_EQ(Show(x), "<r>t<b/></r>");
    EXPECT_EQ(Show(children), "list[1]:<b/>");
    EXPECT_TRUE(O(children)->DeleteProperty(Name("5")));
    EXPECT_EQ(Show(children), "list[1]:<b/>");
    // An attribute item goes from its element, by its namespace and name.
    AS3Value y = V("<r x='1' p:x='2' xmlns:p='u'/>");
    AS3Value attrs = Call(y, "attributes");
    EXPECT_TRUE(O(attrs)->DeleteProperty(Name("1")));
    EXPECT_EQ(Show(y), "<r x=\"1\" xmlns:p=\"u\"/>");
    // A name deletes in each element item.
    AS3Value list = V("L:<a><b/><c/></a><d><b/></d>");
    EXPECT_TRUE(O(list)->DeleteProperty(Name("b")));
    EXPECT_EQ(Show(list), "list[2]:<a><c/></a>|<d/>");
}

TEST_F(XMLListMethodsTest, AssignmentPastTheEndMakesTheTargetsNode) {
    // The list of the b children, assigned at index 1: a new b right after the first one.
    AS3Value x = V("<r><a/><b/><c/></r>");
    AS3Value bs = Read(x, "b");
    EXPECT_TRUE(O(bs)->SetProperty(Name("1"), S("v")));
    EXPECT_EQ(Show(x), "<r><a/><b/><b>v</b><c/></r>");
    ASSERT_EQ(L(bs)->GetLength(), 2u);
    EXPECT_EQ(L(bs)->GetItem(1), XML::FromValue(x)->GetChild(2));

    // An empty list read for a missing name, assigned at 0: the element gains that child.
    AS3Value r = V("<r/>");
    AS3Value items = Read(r, "item");
    EXPECT_TRUE(O(items)->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(Show(r), "<r><item>v</item></r>");
    ASSERT_EQ(L(items)->GetLength(), 1u);
    EXPECT_EQ(L(items)->GetItem(0), XML::FromValue(r)->GetChild(0));

    // The new element takes the name of a node value.
    AS3Value s = V("<r><a/></r>");
    AS3Value as = Read(s, "a");
    EXPECT_TRUE(O(as)->SetProperty(Name("1"), V("<z>1</z>")));
    EXPECT_EQ(Show(s), "<r><a/><z>1</z></r>");

    // The any-name: a text node in the base element (the list holds a text of its own).
    AS3Value t = V("<r><a/></r>");
    AS3Value all = Read(t, "*");
    EXPECT_TRUE(O(all)->SetProperty(Name("1"), S("v")));
    EXPECT_EQ(XML::FromValue(t)->GetChildCount(), 2u);
    EXPECT_EQ(XML::FromValue(t)->GetChild(1)->GetKind(), XMLNode::kText);
    EXPECT_EQ(Show(all), "list[2]:<a/>|v");
}

TEST_F(XMLListMethodsTest, AssignmentToAnItem) {
    // An element item takes a String as its content.
    AS3Value x = V("<r><a>1</a><b>2</b></r>");
    AS3Value children = Call(x, "children");
    EXPECT_TRUE(O(children)->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(Show(x), "<r><a>v</a><b>2</b></r>");
    EXPECT_EQ(L(children)->GetItem(0), XML::FromValue(x)->GetChild(0));

    // A node value takes the item's place in the tree and in the list.
    EXPECT_TRUE(O(children)->SetProperty(Name("1"), V("<c/>")));
    EXPECT_EQ(Show(x), "<r><a>v</a><c/></r>");
    EXPECT_EQ(L(children)->GetItem(1), XML::FromValue(x)->GetChild(1));

    // An attribute item: the element's attribute takes the value and stays the item.
    AS3Value y = V("<r a='1'/>");
    AS3Value attr = Read(y, "a", true);
    EXPECT_TRUE(O(attr)->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(Show(y), "<r a=\"v\"/>");
    EXPECT_EQ(L(attr)->GetItem(0), XML::FromValue(y)->GetAttribute(0));

    // A text item is replaced where it stands in its parent, and the item is the node the
    // parent now holds (ECMA-357 9.2.1.2 step 2(g)); a comment item alike.
    AS3Value z = V("<r>t<a/></r>");
    AS3Value texts = Call(z, "text");
    EXPECT_TRUE(O(texts)->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(Show(z), "<r>v<a/></r>");
    EXPECT_EQ(Show(texts), "list[1]:v");
    EXPECT_EQ(L(texts)->GetItem(0), XML::FromValue(z)->GetChild(0));
    vm->GetXmlClassSettings().ignoreComments = false;
    AS3Value w = V("<r><a/><!--c--></r>");
    AS3Value comments = Call(w, "comments");
    EXPECT_TRUE(O(comments)->SetProperty(Name("0"), V("<d/>")));
    EXPECT_EQ(Show(w), "<r><a/><d/></r>");
    EXPECT_EQ(L(comments)->GetItem(0), XML::FromValue(w)->GetChild(1));
    // Without a parent the list alone takes a new text.
    AS3Value loose = Construct("XMLList", {V("x:t")});
    EXPECT_TRUE(O(loose)->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(Show(loose), "list[1]:v");
}

TEST_F(XMLListMethodsTest, AssignmentOfAListToAnItem) {
    // Two items take the place of one, in the tree and in the list.
    AS3Value x = V("<r><a/><b/><c/></r>");
    AS3Value children = Call(x, "children");
    EXPECT_TRUE(O(children)->SetProperty(Name("1"), V("L:<x/><y/>")));
    EXPECT_EQ(Show(x), "<r><a/><x/><y/><c/></r>");
    EXPECT_EQ(Show(children), "list[4]:<a/>|<x/>|<y/>|<c/>");
    EXPECT_EQ(L(children)->GetItem(2), XML::FromValue(x)->GetChild(2));

    // An empty list removes the item from the tree and from the list.
    AS3Value y = V("<r><a/><b/><c/></r>");
    AS3Value ys = Call(y, "children");
    EXPECT_TRUE(O(ys)->SetProperty(Name("1"), Construct("XMLList", {})));
    EXPECT_EQ(Show(y), "<r><a/><c/></r>");
    EXPECT_EQ(Show(ys), "list[2]:<a/>|<c/>");

    // A list whose item is a text: the tree takes the text; the list item becomes a copy of the
    // element holding it.
    AS3Value z = V("<r><a/><b/></r>");
    AS3Value zs = Call(z, "children");
    EXPECT_TRUE(O(zs)->SetProperty(Name("0"), V("L:t")));
    EXPECT_EQ(Show(z), "<r>t<b/></r>");
    EXPECT_EQ(Show(zs), "list[2]:<a>t</a>|<b/>");
}

TEST_F(XMLListMethodsTest, AssignmentByName) {
    // Through an empty list with a target: the element it stands for is made once.
    AS3Value r = V("<r/>");
    AS3Value items = Read(r, "item");
    EXPECT_TRUE(O(items)->SetProperty(Name("x"), S("v")));
    EXPECT_EQ(Show(r), "<r><item><x>v</x></item></r>");
    EXPECT_EQ(L(items)->GetLength(), 1u);
    EXPECT_TRUE(O(items)->SetProperty(Name("y"), S("w")));
    EXPECT_EQ(Show(r), "<r><item><x>v</x><y>w</y></item></r>");
    // Through one item: into that item.
    AS3Value one = V("L:<a/>");
    EXPECT_TRUE(O(one)->SetProperty(Name("b", true), S("1")));
    EXPECT_EQ(Show(one), "list[1]:<a b=\"1\"/>");
    // Through two items: TypeError 1089.
    AS3Value two = V("L:<a/><b/>");
    EXPECT_FALSE(O(two)->SetProperty(Name("x"), S("v")));
    EXPECT_EQ(TakeError(), "TypeError 1089");
    EXPECT_EQ(Show(two), "list[2]:<a/>|<b/>");
    // A list without a target resolves to nothing.
    AS3Value lone = Construct("XMLList", {});
    EXPECT_FALSE(O(lone)->SetProperty(Name("x"), S("v")));
    EXPECT_EQ(TakeError(), "");
}

// Equality of lists, values at indexes and enumeration past the end.
TEST_F(XMLListMethodsTest, EqualityValuesAndEnumeration) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"L:<a>1</a><b/>", "L:<a>1</a><b/>", true},
        {"L:<a>1</a><b/>", "L:<a>1</a>", false},
        {"L:<a>1</a><b/>", "L:<a>2</a><b/>", false},
        {"L:<a>1</a>", "'1'", true},
        {"L:<a>1</a>", "<a>1</a>", true},
        {"L:<a>1</a><b/>", "'1'", false},
        {"L:<a/>", "u", false},
        {"L:", "u", true},
        {"L:", "L:", true},
    };
    for (const Case& c : cases) {
        bool ok = false, equal = false;
        AbstractEquals(ok, equal, V(c.a), V(c.b));
        EXPECT_TRUE(ok) << c.a << " == " << c.b;
        EXPECT_EQ(equal, c.equal) << c.a << " == " << c.b;
    }
    AS3Value list = V("L:<a/><b/>");
    AS3Value out;
    EXPECT_TRUE(O(list)->GetDynamicValueAt(1, out));
    EXPECT_EQ(XML::FromValue(out), L(list)->GetItem(1));
    EXPECT_FALSE(O(list)->GetDynamicValueAt(2, out));
    // For-each gives the items; past the length the name is "null" and the value undefined.
    AS3Value v, n;
    O(list)->GetNextPropertyValue(v, 2);
    EXPECT_EQ(XML::FromValue(v), L(list)->GetItem(1));
    O(list)->GetNextPropertyValue(v, 3);
    EXPECT_TRUE(v.IsUndefined());
    O(list)->GetNextPropertyName(n, 3);
    EXPECT_EQ(Show(n), "'null'");
    EXPECT_EQ(O(list)->GetNextPropertyIndex(2), 0u);
}

// More methods of lists: positions of one item, names given as numbers, items of other kinds.
TEST_F(XMLListMethodsTest, MoreMethodRows) {
    vm->GetXmlClassSettings().ignoreProcessingInstructions = false;
    AS3Value x = V("<r><a/><b/></r>");
    EXPECT_EQ(Show(Call(Read(x, "b"), "childIndex")), "1");
    RunRows({
        {"L:<a><?true d?><?x e?></a>", "", "processingInstructions", {"true"}, "list[1]:<?true d?>", nullptr},
        {"L:t<a x='1'/>", "", "attributes", {}, "list[1]:1", nullptr},
        {"L:t<a><b/></a>", "", "descendants", {}, "list[1]:<b/>", nullptr},
        {"L:t<a><b/></a>", "", "elements", {"'b'"}, "list[1]:<b/>", nullptr},
        // child() of a list looks only into element items.
        {"L:t<a><b/></a>", "", "child", {"i:0"}, "list[1]:<b/>", nullptr},
        {"L:<a/>", "", "insertChildAfter", {"<z/>", "<c/>"}, "undefined", "list[1]:<a/>"},
        {"L:<a/>", "", "prependChild", {"L:"}, "null", "list[1]:<a/>"},
        {"L:<a x='1'/>", "", "hasOwnProperty", {"'@x'"}, "true", nullptr},
        {"L:<a x='1'/>", "", "hasOwnProperty", {"'@y'"}, "false", nullptr},
        {"L:<a/><b/>", "", "normalize", {}, "this", "list[2]:<a/>|<b/>"},
    });
    // A copy keeps the list's target: assigning through it makes the node in the first tree.
    AS3Value r = V("<r/>");
    AS3Value copy = Call(Read(r, "b"), "copy");
    EXPECT_TRUE(O(copy)->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(Show(r), "<r><b>v</b></r>");
}

// Assignment through a list: new attributes, positions after the existing children, nested
// targets resolved, and lists as values.
TEST_F(XMLListMethodsTest, AssignmentRows) {
    // A list read through an attribute name keeps the name without its attribute mark, so its
    // end makes an element of that name.
    AS3Value x = V("<r/>");
    AS3Value z = Read(x, "z", true);
    EXPECT_TRUE(O(z)->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(Show(x), "<r><z>v</z></r>");
    ASSERT_EQ(L(z)->GetLength(), 1u);
    EXPECT_EQ(L(z)->GetItem(0), XML::FromValue(x)->GetChild(0));
    // Past an attribute item the new element has no place among the children: declined.
    AS3Value y = V("<r z='1'/>");
    AS3Value zs = Read(y, "z", true);
    EXPECT_FALSE(O(zs)->SetProperty(Name("1"), S("v")));
    EXPECT_EQ(Show(y), "<r z=\"1\"/>");
    EXPECT_EQ(L(zs)->GetLength(), 1u);

    // An empty list of an element with children: the new element goes after the last child.
    AS3Value w = V("<r><a/><b/></r>");
    EXPECT_TRUE(O(Read(w, "item"))->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(Show(w), "<r><a/><b/><item>v</item></r>");

    // A list read through an empty list: both missing elements are made, once each.
    AS3Value n = V("<r/>");
    AS3Value as = Read(n, "a");
    AS3Value bs = Read(as, "b");
    EXPECT_TRUE(O(bs)->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(Show(n), "<r><a><b>v</b></a></r>");
    EXPECT_EQ(L(as)->GetLength(), 1u);
    EXPECT_TRUE(O(bs)->SetProperty(Name("c"), S("w")));
    EXPECT_EQ(Show(n), "<r><a><b>v<c>w</c></b></a></r>");
    AS3Value m = V("<r/>");
    EXPECT_TRUE(O(Read(m, "a"))->SetProperty(Name("b"), S("v")));
    EXPECT_EQ(Show(m), "<r><a><b>v</b></a></r>");

    // A list value at the end: the new element takes the value list's name, then the value's
    // node takes its place.
    AS3Value t = V("<r><a/></r>");
    AS3Value s = V("<s><c>1</c></s>");
    AS3Value tas = Read(t, "a");
    EXPECT_TRUE(O(tas)->SetProperty(Name("1"), Read(s, "c")));
    EXPECT_EQ(Show(t), "<r><a/><c>1</c></r>");
    EXPECT_EQ(Show(tas), "list[2]:<a/>|<c>1</c>");
    EXPECT_EQ(L(tas)->GetItem(1), XML::FromValue(s)->GetChild(0));
}

} // namespace
