// The node rules under the XML methods, row by row: node equality, insertion and replacement of
// shared nodes, namespace declarations and their placement in the text, conversions to XML, and
// property access on nodes (reads, writes, has, delete, enumeration, the default XML namespace).
// Expected values are worked by hand from the E4X rules the classes follow (prettyPrinting off).
#include "as3/classes/xml/XMLTableFixture.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class XMLNodeRulesTest : public Test::XMLTableFixture {
public:
    void KeepCommentsAndInstructions() {
        vm->GetXmlClassSettings().ignoreComments = false;
        vm->GetXmlClassSettings().ignoreProcessingInstructions = false;
    }
    Multiname Name(const char* name, bool attribute = false, Namespace* ns = nullptr) {
        Multiname mn = Multiname::FromValue(ns ? ns : vm->GetPublicNamespace(), S(name));
        if (attribute)
            mn.SetKindWord(mn.GetKindWord() | Multiname::kAttributeBit);
        return mn;
    }
    AS3Object* O(const AS3Value& v) { return static_cast<AS3Object*>(v.AsObject()); }
    AS3Value Read(const AS3Value& x, const char* name, bool attribute = false, Namespace* ns = nullptr) {
        AS3Value out;
        O(x)->GetProperty(Name(name, attribute, ns), out);
        return out;
    }
    XML* X(const AS3Value& v) { return XML::FromValue(v); }
};

// Equality of nodes (contains answers it): kinds, names, values and data, namespaces, attribute
// partners and children pairwise; declarations take no part.
TEST_F(XMLNodeRulesTest, NodeEquality) {
    KeepCommentsAndInstructions();
    RunRows({
        {"<a>t<b/>t</a>", "0", "contains", {"at:2"}, "true", nullptr},
        {"<a><!--t-->t</a>", "0", "contains", {"at:1"}, "false", nullptr},
        {"<a><?p 1?><?p 1?><?p 2?><?q 1?></a>", "0", "contains", {"at:1"}, "true", nullptr},
        {"<a><?p 1?><?p 1?><?p 2?><?q 1?></a>", "0", "contains", {"at:2"}, "false", nullptr},
        {"<a><?p 1?><?p 1?><?p 2?><?q 1?></a>", "0", "contains", {"at:3"}, "false", nullptr},
        {"<r><a x='1'/><b x='1'/><c x='2'/></r>", "0/@x", "contains", {"at:1/@x"}, "true", nullptr},
        {"<r><a x='1'/><b x='1'/><c x='2'/></r>", "0/@x", "contains", {"at:2/@x"}, "false", nullptr},
        {"<r a='1' b='1'/>", "@a", "contains", {"at:@b"}, "false", nullptr},
        {"<r><a/><p:a xmlns:p='u'/></r>", "0", "contains", {"at:1"}, "false", nullptr},
        {"<r><a x='1'/><a/></r>", "0", "contains", {"at:1"}, "false", nullptr},
        {"<r xmlns:p='u'><a p:x='1'/><a x='1'/></r>", "0", "contains", {"at:1"}, "false", nullptr},
        {"<r><a x='1' y='2'/><a y='2' x='1'/></r>", "0", "contains", {"at:1"}, "true", nullptr},
        {"<r><a><b/>t</a><a><b/>t</a><a><b/>u</a></r>", "0", "contains", {"at:1"}, "true", nullptr},
        {"<r><a><b/>t</a><a><b/>t</a><a><b/>u</a></r>", "0", "contains", {"at:2"}, "false", nullptr},
        {"<r><a><b/></a><a><b/><b/></a></r>", "0", "contains", {"at:1"}, "false", nullptr},
    });
}

// Insertion puts a text as a copy and any other node itself (its parent becomes the new one, the
// old parent keeps it among its children); values of other types are read as markup.
TEST_F(XMLNodeRulesTest, InsertionSharesElementsAndCopiesTexts) {
    RunRows({
        {"<a><b/></a>", "", "insertChildAfter", {"at:0", "'<c/>'"}, "this", "<a><b/><c/></a>"},
        {"<a><b/></a>", "", "insertChildBefore", {"at:0", "'t'"}, "this", "<a>t<b/></a>"},
        {"<a/>", "", "appendChild", {"null"}, "this", "<a></a>"},
        {"<a/>", "", "appendChild", {"true"}, "this", "<a>true</a>"},
        {"<a/>", "", "setChildren", {"i:5"}, "this", "<a>5</a>"},
        {"<a><b/></a>", "", "setChildren", {"L:"}, "this", "<a/>"},
        // A prefixed element declared on itself does not change where its sibling goes.
        {"<r><p:a xmlns:p='u'/><b/></r>", "", "children", {}, "list[2]:<p:a xmlns:p=\"u\"/>|<b/>", nullptr},
        // A copy of an attribute is an attribute without parent.
        {"<a x='1'/>", "@x", "copy", {}, "1", "<a x=\"1\"/>"},
    });
    AS3Value attrCopy = Call(At(V("<a x='1'/>"), "@x"), "copy");
    EXPECT_EQ(Show(Call(attrCopy, "nodeKind")), "'attribute'");
    EXPECT_TRUE(Call(attrCopy, "parent").IsUndefined());
    AS3Value x = V("<x><b/></x>"), y = V("<y/>");
    AS3Value b = At(x, "0");
    EXPECT_EQ(Show(Call(y, "appendChild", {b})), "<y><b/></y>");
    EXPECT_EQ(X(y)->GetChild(0), X(b));
    EXPECT_EQ(X(x)->GetChild(0), X(b));
    EXPECT_EQ(X(b)->GetParent(), X(y));

    AS3Value list = V("L:t<c/>");
    AS3Value z = V("<z/>");
    Call(z, "appendChild", {list});
    ASSERT_EQ(X(z)->GetChildCount(), 2u);
    EXPECT_NE(X(z)->GetChild(0), XMLList::FromValue(list)->GetItem(0));
    EXPECT_EQ(X(z)->GetChild(1), XMLList::FromValue(list)->GetItem(1));
    EXPECT_EQ(XMLList::FromValue(list)->GetItem(0)->GetParent(), nullptr);

    // A one-item list stands for its node as the reference child.
    AS3Value w = V("<w><b/><c/></w>");
    AS3Value bs = Read(w, "b");
    EXPECT_EQ(Show(Call(w, "insertChildAfter", {bs, V("<d/>")})), "<w><b/><d/><c/></w>");
    EXPECT_EQ(Show(Call(w, "insertChildBefore", {bs, V("<e/>")})), "<w><e/><b/><d/><c/></w>");

    // setChildren empties the children; the former ones are detached (no stale parent that
    // would refuse the former parent below them as a cycle).
    AS3Value s = V("<s><old/></s>");
    AS3Value old = At(s, "0");
    Call(s, "setChildren", {V("<new/>")});
    EXPECT_EQ(Show(s), "<s><new/></s>");
    EXPECT_EQ(X(old)->GetParent(), nullptr);
    Call(old, "appendChild", {s});
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Show(old), "<old><s><new/></s></old>");
}

// Namespace declarations: adding one, the prefixes it takes from names, setNamespace reaching the
// attributes, and the text that declares each prefix once at the outermost element needing it.
TEST_F(XMLNodeRulesTest, NamespaceDeclarationsAndPrefixes) {
    KeepCommentsAndInstructions();
    RunRows({
        // The empty prefix is not declared on an element in no namespace; it is on one in a
        // namespace.
        {"<a/>", "", "addNamespace", {"ns:|u"}, "this", "<a/>"},
        {"<p:a xmlns:p='w'/>", "", "addNamespace", {"ns:|u"}, "this", "<p:a xmlns:p=\"w\" xmlns=\"u\"/>"},
        // Declared again with another URI: the name's and the attribute's prefixes are dropped and
        // a prefix is generated (the empty one, free in scope).
        {"<p:a p:x='1' xmlns:p='u'/>",
         "",
         "addNamespace",
         {"ns:p|v"},
         "this",
         "<a x=\"1\" xmlns:p=\"v\" xmlns=\"u\"/>"},
        {"<a/>", "", "addNamespace", {"ns:p|u"}, "this", "<a xmlns:p=\"u\"/>"},
        // setNamespace on an element puts its attributes in that namespace too.
        {"<a x='1'/>", "", "setNamespace", {"ns:p|u"}, "undefined", "<p:a p:x=\"1\" xmlns:p=\"u\"/>"},
        {"<r><?p d?></r>", "0", "setNamespace", {"ns:p|u"}, "undefined", "<r><?p d?></r>"},
        {"<r><!--c--></r>", "0", "setNamespace", {"ns:p|u"}, "undefined", "<r><!--c--></r>"},
        {"<r><a/></r>", "0", "setNamespace", {"ns:p|u"}, "undefined", "<r><p:a xmlns:p=\"u\"/></r>"},
        // namespace() of the other kinds is the public namespace.
        {"x:t", "", "namespace", {}, "ns(,)", nullptr},
        {"<r><!--c--></r>", "0", "namespace", {}, "ns(,)", nullptr},
        {"<r><?p d?></r>", "0", "namespace", {}, "ns(,)", nullptr},
        {"<r x='1'/>", "@x", "namespace", {}, "ns(,)", nullptr},
        // The empty prefix of a default namespace declaration is kept; an undefined prefix counts
        // as one prefix value for inScopeNamespaces.
        {"<a xmlns='u'><b xmlns='v'/></a>", "0", "inScopeNamespaces", {}, "[ns(,v)]", nullptr},
        {"<a xmlns='u'><b/></a>", "0", "namespaceDeclarations", {}, "[]", nullptr},
        {"<a x='1' xmlns:p='u'/>", "@x", "namespaceDeclarations", {}, "[]", nullptr},
        {"<a xmlns:p='u'><b/></a>", "0", "inScopeNamespaces", {}, "[ns(p,u)]", nullptr},
    });
    // Declarations are written once, at the outermost element that needs them; a subtree
    // written alone declares what its names use.
    RunRows({
        {"<r xmlns:p='u'><p:a><p:b/></p:a></r>",
         "",
         "toXMLString",
         {},
         "'<r xmlns:p=\"u\"><p:a><p:b/></p:a></r>'",
         nullptr},
        {"<r xmlns:p='u'><p:a><p:b/></p:a></r>",
         "0",
         "toXMLString",
         {},
         "'<p:a xmlns:p=\"u\"><p:b/></p:a>'",
         nullptr},
        {"<r xmlns:p='u'><a p:x='1'/></r>",
         "0",
         "toXMLString",
         {},
         "'<a p:x=\"1\" xmlns:p=\"u\"/>'",
         nullptr},
        {"<r xmlns:p='u'><p:a xmlns:p='u'/></r>",
         "",
         "toXMLString",
         {},
         "'<r xmlns:p=\"u\"><p:a/></r>'",
         nullptr},
        {"<r xmlns:p='u'><p:a xmlns:p='v'/></r>",
         "",
         "toXMLString",
         {},
         "'<r xmlns:p=\"u\"><p:a xmlns:p=\"v\"/></r>'",
         nullptr},
    });
    // An attribute put in a namespace without a prefix: the prefix is generated (the empty one,
    // free in scope) and declared on its element.
    AS3Value x = V("<a x='1'/>");
    Call(At(x, "@x"), "setNamespace", {V("ns:u")});
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Show(x), "<a x=\"1\" xmlns=\"u\"/>");
}

// Conversion of values to XML by the class as constructor and as function.
TEST_F(XMLNodeRulesTest, ConversionToXML) {
    struct Case {
        const char* what;
        std::vector<AS3Value> args;
        const char* result; // "!TypeError 1004" for an error
        const char* kind;
    } cases[] = {
        {"no argument", {}, "", "text"},
        {"undefined", {AS3Value()}, "", "text"},
        {"null", {V("null")}, "", "text"},
        {"false", {V("false")}, "false", "text"},
        {"an int", {I(-3)}, "-3", "text"},
        {"a Number", {N(0.5)}, "0.5", "text"},
        {"text", {S(" \t plain text \n")}, "plain text", "text"},
        {"markup after white space", {S(" \n <a>t</a>  ")}, "<a>t</a>", "element"},
        {"a plain Object", {V("obj")}, "", "text"},
        // Markup without an element: the node it makes, or an empty text without any.
        {"a dropped comment alone", {S("<!--c-->")}, "", "text"},
        {"a CDATA section alone", {S("<![CDATA[x]]>")}, "x", "text"},
        {"a class", {ClassValue("XML")}, "!TypeError 1004", nullptr},
        {"an empty list", {V("L:")}, "!TypeError 1004", nullptr},
        {"a list of two", {V("L:<a/><b/>")}, "!TypeError 1004", nullptr},
    };
    for (const Case& c : cases) {
        AS3Value x = Construct("XML", c.args);
        std::string error = TakeError();
        if (c.result[0] == '!') {
            EXPECT_EQ(error, c.result + 1) << c.what;
            continue;
        }
        EXPECT_EQ(error, "") << c.what;
        EXPECT_EQ(Show(x), c.result) << c.what;
        EXPECT_EQ(Show(Call(x, "nodeKind")), std::string("'") + c.kind + "'") << c.what;
    }
    // Without white space trimming a plain text stays as it is.
    vm->GetXmlClassSettings().ignoreWhitespace = false;
    EXPECT_EQ(Show(Construct("XML", {S(" a ")})), " a ");
    vm->GetXmlClassSettings().ignoreWhitespace = true;

    // A list of one item gives that node itself, as constructor and as function.
    AS3Value one = V("L:<a/>");
    XML* item = XMLList::FromValue(one)->GetItem(0);
    EXPECT_EQ(X(Construct("XML", {one})), item);
    EXPECT_EQ(X(CallClass("XML", {one})), item);
    // The function gives an XML argument itself; the constructor a deep copy.
    AS3Value a = V("<a><b/></a>");
    EXPECT_EQ(CallClass("XML", {a}).AsObject(), a.AsObject());
    AS3Value copy = Construct("XML", {a});
    EXPECT_NE(copy.AsObject(), a.AsObject());
    EXPECT_EQ(Show(copy), "<a><b/></a>");
    EXPECT_EQ(Show(CallClass("XML", {S("<c/>")})), "<c/>");

    // A document that begins with a processing instruction, while those are kept, is that
    // instruction; by default the instruction is dropped.
    EXPECT_EQ(Show(Construct("XML", {S("<?p d?><a/>")})), "<a/>");
    KeepCommentsAndInstructions();
    AS3Value pi = Construct("XML", {S("<?p d?><a/>")});
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Show(Call(pi, "nodeKind")), "'processing-instruction'");
    // A comment before the root is dropped from the result; the root has no parent.
    AS3Value root = Construct("XML", {S("<!--c--><a/>")});
    EXPECT_EQ(Show(root), "<a/>");
    EXPECT_TRUE(Call(root, "parent").IsUndefined());
}

// Property access on nodes: reads by index and name on every kind, writes through index names,
// has and delete, and enumeration.
TEST_F(XMLNodeRulesTest, PropertyAccessOnNodes) {
    KeepCommentsAndInstructions();
    AS3Value t = V("x:t");
    AS3Value out;
    EXPECT_TRUE(O(t)->GetProperty(Name("0"), out));
    EXPECT_EQ(out.AsObject(), t.AsObject());
    O(t)->GetProperty(Name("1"), out);
    EXPECT_TRUE(out.IsUndefined());
    EXPECT_FALSE(O(t)->SetProperty(Name("0"), S("v")));
    EXPECT_EQ(TakeError(), "TypeError 1087");
    EXPECT_TRUE(O(t)->GetDynamicValueAt(0, out));
    EXPECT_EQ(out.AsObject(), t.AsObject());
    EXPECT_FALSE(O(t)->GetDynamicValueAt(1, out));

    AS3Value x = V("<r a='1' b='2'><c/>t<c>2</c><!--k--></r>");
    EXPECT_TRUE(O(x)->GetDynamicValueAt(0, out));
    EXPECT_EQ(out.AsObject(), x.AsObject());
    EXPECT_FALSE(O(x)->GetDynamicValueAt(1, out));
    EXPECT_TRUE(O(x)->HasProperty(Name("0"), false));
    EXPECT_FALSE(O(x)->HasProperty(Name("1"), false));
    EXPECT_TRUE(O(x)->HasProperty(Name("c"), false));
    EXPECT_FALSE(O(x)->HasProperty(Name("t"), false));
    EXPECT_TRUE(O(x)->HasProperty(Name("b", true), false));
    EXPECT_FALSE(O(x)->HasProperty(Name("z", true), false));
    EXPECT_TRUE(O(x)->HasProperty(Name("*", true), false));
    // "*" reads children of every kind; an attribute read gives the attributes.
    EXPECT_EQ(Show(Read(x, "*")), "list[4]:<c/>|t|<c>2</c>|<!--k-->");
    EXPECT_EQ(Show(Read(x, "*", true)), "list[2]:1|2");
    EXPECT_EQ(Show(Read(x, "c")), "list[2]:<c/>|<c>2</c>");

    // For-in: the name "0" once; for-each: the node itself once.
    std::string seen;
    for (uint32_t i = O(x)->GetNextPropertyIndex(0); i != 0; i = O(x)->GetNextPropertyIndex(i)) {
        AS3Value n, v;
        O(x)->GetNextPropertyName(n, i);
        O(x)->GetNextPropertyValue(v, i);
        seen += Show(n) + "=" + (v.AsObject() == x.AsObject() ? "self" : Show(v)) + " ";
    }
    EXPECT_EQ(seen, "'0'=self ");

    // Delete: every matching attribute or child goes, its parent cleared.
    AS3Value attr = At(x, "@b");
    AS3Value c0 = At(x, "0"), c2 = At(x, "2");
    EXPECT_TRUE(O(x)->DeleteProperty(Name("b", true)));
    EXPECT_EQ(X(attr)->GetParent(), nullptr);
    EXPECT_TRUE(O(x)->DeleteProperty(Name("c")));
    EXPECT_EQ(X(c0)->GetParent(), nullptr);
    EXPECT_EQ(X(c2)->GetParent(), nullptr);
    EXPECT_EQ(Show(x), "<r a=\"1\">t<!--k--></r>");
    EXPECT_TRUE(O(x)->DeleteProperty(Name("*", true)));
    EXPECT_EQ(Show(x), "<r>t<!--k--></r>");
}

// Assignment to a name of an element: the cases of [[Put]] for attributes, simple values, nodes,
// lists and the any-name, with names in a namespace.
TEST_F(XMLNodeRulesTest, AssignmentToNames) {
    AS3Value pu = V("ns:p|u");
    Namespace* p = pu.AsNamespace();
    struct Case {
        const char* start;
        const char* name;
        bool attribute;
        bool inP;
        const char* value;
        const char* after;
    } cases[] = {
        {"<r/>", "y", true, true, "'v'", "<r p:y=\"v\" xmlns:p=\"u\"/>"},
        {"<r/>", "b", false, true, "'v'", "<r><p:b xmlns:p=\"u\">v</p:b></r>"},
        {"<r><b/></r>", "b", false, false, "<c>1</c>", "<r><c>1</c></r>"},
        {"<r><b/><b/></r>", "b", false, false, "L:<c/><d/>", "<r><c/><d/></r>"},
        {"<r><a/><b/></r>", "*", false, false, "'v'", "<r>v</r>"},
        {"<r a='1'/>", "a", true, false, "L:<x>1</x><y>2</y>", "<r a=\"1 2\"/>"},
        {"<r a='1'/>", "a", true, false, "<x>3</x>", "<r a=\"3\"/>"},
        {"<r><b>1</b></r>", "b", false, false, "i:7", "<r><b>7</b></r>"},
        {"<r/>", "b", false, false, "''", "<r><b/></r>"},
        {"<r><b>1</b></r>", "b", false, false, "null", "<r><b>null</b></r>"},
    };
    for (const Case& c : cases) {
        AS3Value x = V(c.start);
        EXPECT_TRUE(O(x)->SetProperty(Name(c.name, c.attribute, c.inP ? p : nullptr), V(c.value))) << c.start;
        EXPECT_EQ(TakeError(), "") << c.start;
        EXPECT_EQ(Show(x), c.after) << c.start << " " << c.name;
    }
    // A node value goes in as a copy.
    AS3Value x = V("<r><b/></r>"), node = V("<c/>");
    O(x)->SetProperty(Name("b"), node);
    EXPECT_NE(X(x)->GetChild(0), X(node));
    EXPECT_EQ(X(node)->GetParent(), nullptr);
}

// With a default XML namespace set, unqualified names select children in it and no longer those
// in no namespace; new elements made by assignment take it.
TEST_F(XMLNodeRulesTest, DefaultXmlNamespaceDecidesUnqualifiedNames) {
    AS3Value x = V("<r xmlns:p='u'><b/><p:b/></r>");
    AS3Value y = V("<r/>");
    AS3Value ns = V("ns:u");
    vm->SetDefaultXmlNamespace(ns.AsNamespace());
    XML* pb = X(x)->GetChild(1);
    AS3Value read = Read(x, "b");
    ASSERT_EQ(XMLList::FromValue(read)->GetLength(), 1u);
    EXPECT_EQ(XMLList::FromValue(read)->GetItem(0), pb);
    AS3Value child = Call(x, "child", {S("b")});
    ASSERT_EQ(XMLList::FromValue(child)->GetLength(), 1u);
    EXPECT_EQ(XMLList::FromValue(child)->GetItem(0), pb);
    // A name in the public namespace itself makes an element in no namespace.
    O(y)->SetProperty(Name("c"), S("v"));
    ASSERT_EQ(X(y)->GetChildCount(), 1u);
    EXPECT_EQ(X(y)->GetChild(0)->GetNamespace().uri, "");
    vm->SetDefaultXmlNamespace(nullptr);
    read = Read(x, "b");
    ASSERT_EQ(XMLList::FromValue(read)->GetLength(), 1u);
    EXPECT_EQ(XMLList::FromValue(read)->GetItem(0), X(x)->GetChild(0));
}

// A node made by the generic instance creation, without a constructor, has no kind: its rows
// answer as those of the other kinds do, and nodeKind() is null.
TEST_F(XMLNodeRulesTest, NodeMadeWithoutConstructorHasNoKind) {
    V("<a/>");
    AS3Value made;
    ASSERT_TRUE(XML::GetXMLTraits(*vm)->MakeInstance(made));
    ASSERT_EQ(X(made)->GetKind(), XMLNode::kBase);
    struct Case {
        const char* method;
        std::vector<AS3Value> args;
        const char* result;
    } cases[] = {
        {"nodeKind", {}, "null"},
        {"toString", {}, "''"},
        {"toXMLString", {}, "''"},
        {"localName", {}, "null"},
        {"name", {}, "null"},
        {"namespace", {}, "ns(,)"},
        {"hasSimpleContent", {}, "false"},
        {"hasComplexContent", {}, "true"},
        {"childIndex", {}, "-1"},
        {"length", {}, "1"},
        {"children", {}, "list[0]:"},
        {"attributes", {}, "list[0]:"},
        {"parent", {}, "undefined"},
        {"namespaceDeclarations", {}, "[]"},
        {"insertChildAfter", {AS3Value(), V("<b/>")}, "undefined"},
        {"prependChild", {V("<b/>")}, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(Call(made, c.method, c.args)), c.result) << c.method;
        EXPECT_EQ(TakeError(), "") << c.method;
    }
    // appendChild reports success and adds nothing; setNamespace changes nothing.
    EXPECT_EQ(Call(made, "appendChild", {V("<b/>")}).AsObject(), made.AsObject());
    Call(made, "setNamespace", {V("ns:p|u")});
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Show(Call(made, "namespace")), "ns(,)");
    EXPECT_EQ(X(made)->GetChildCount(), 0u);
}

// Every member answers without the log line of a member left unbuilt, and none raises where its
// row answers.
TEST_F(XMLNodeRulesTest, NoMemberIsLeftUnbuilt) {
    KeepCommentsAndInstructions();
    Rediduduv::Test::RecordingLog log;
    SetGlobalLog(&log);
    // The methods without arguments, which XML and XMLList both have (a one-item list answers
    // for its item).
    const std::string methods = "toString children attributes childIndex comments copy descendants elements "
                                "hasComplexContent hasSimpleContent inScopeNamespaces length localName name "
                                "namespace namespaceDeclarations nodeKind normalize parent "
                                "processingInstructions text toXMLString valueOf";
    for (const char* spec : {"<a x='1'><b/>t<!--c--><?p d?></a>", "x:t", "L:<a x='1'><b/></a>"}) {
        for (size_t at = 0; at < methods.size();) {
            size_t end = methods.find(' ', at);
            end = end == std::string::npos ? methods.size() : end;
            const std::string m = methods.substr(at, end - at);
            at = end + 1;
            Call(V(spec), m.c_str());
            EXPECT_EQ(TakeError(), "") << m << " on " << spec;
        }
    }
    for (const char* m : {"toString", "valueOf"}) {
        Call(V("ns:p|u"), m);
        Call(V("q:u|n"), m);
    }
    for (const char* m : {"settings", "defaultSettings", "setSettings"})
        Call(ClassValue("XML"), m);
    SetGlobalLog(nullptr);
    EXPECT_EQ(TakeError(), "");
    for (const auto& m : log.GetMessages())
        ADD_FAILURE() << m.text;
}

} // namespace
