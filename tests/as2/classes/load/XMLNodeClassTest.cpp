// XMLNode: node properties over parsed trees, one live object per node, the methods that move
// nodes between trees (and refuse cycles), namespace look-ups, the text form, and objects that
// outlive the trees they were made in.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "as2/classes/CoreClassRig.h"
#include "as2/classes/load/XMLNodeClass.h"
#include "as2/xml/ParserExpat.h"
#include "as2/xml/XMLTreeBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;

namespace {

struct XmlRig : CoreRig {
    XmlRig() {
        RegisterXMLClasses(&global);
        AttachMovie();
    }

    // The top element of the parsed text as a script object (undefined when there is none).
    Value Parse(const std::string& text) {
        Ptr<RIr::XML::ParserExpat> parser = MakePtr<RIr::XML::ParserExpat>();
        Ptr<RIr::XML::Support> support = MakePtr<RIr::XML::Support>(parser.Get());
        Ptr<RIr::XML::TreeBuilder> builder = MakePtr<RIr::XML::TreeBuilder>(support.Get(), false);
        RIr::XML::DocumentNode* d =
            builder->ParseDocument(text.data(), uint32_t(text.size()), global.AcquireXMLDomManager());
        Value v;
        if (d && d->firstChild)
            XMLNodeObject::ObjectFor(&env, d->firstChild, nullptr, &v);
        if (d)
            d->Release();
        return v;
    }
    // A computed or stored member, read as scripts read it.
    Value M(const Value& o, const char* name) {
        Value v;
        if (Object* object = o.ToObject(&env))
            object->GetMember(&env, Name(name), &v);
        return v;
    }
    void SetM(const Value& o, const char* name, const Value& v) {
        o.ToObject(&env)->SetMember(&env, Name(name), v, 0);
    }
    std::string T(const Value& v) { return Text(v); }
    std::string Out(const Value& o) { return Text(Call(o, "toString")); }
    // The movie's log lines since the last call.
    std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        const auto messages = movieLog->GetMessages();
        for (size_t i = seen; i < messages.size(); ++i)
            out.push_back(messages[i].text);
        seen = messages.size();
        return out;
    }
    size_t seen = 0;
};

const char* kDoc = "<r xmlns:p=\"u\" xmlns=\"d\"><p:a k=\"v\">t&lt;</p:a><b/></r>";

} // namespace

TEST(AS2XMLNode, PropertiesOfElementsAndTexts) {
    XmlRig rig;
    Value r = rig.Parse(kDoc);
    ASSERT_EQ(r.GetKind(), Value::kObject);
    Value a = rig.M(r, "firstChild");
    Value t = rig.M(a, "firstChild");
    Value b = rig.M(r, "lastChild");
    struct Row {
        Value* node;
        const char* name;
        const char* expected; // the value's text; "(null)" and "(undefined)" for those kinds
    } rows[] = {
        {&a, "nodeName", "p:a"},
        {&a, "localName", "a"},
        {&a, "prefix", "p"},
        {&a, "namespaceURI", "u"},
        {&a, "nodeType", "1"},
        {&a, "nodeValue", "(null)"},
        {&b, "namespaceURI", "d"},
        {&b, "nodeName", "b"},
        {&b, "prefix", ""},
        {&t, "nodeName", "(null)"},
        {&t, "nodeValue", "t<"},
        {&t, "nodeType", "3"},
        {&t, "localName", "(undefined)"},
        {&t, "childNodes", "(undefined)"},
        {&a, "previousSibling", "(null)"},
        {&b, "nextSibling", "(null)"},
        {&r, "parentNode", "(null)"},
    };
    for (const Row& row : rows) {
        const Value v = rig.M(*row.node, row.name);
        const std::string text = v.GetKind() == Value::kNull        ? "(null)"
                                 : v.GetKind() == Value::kUndefined ? "(undefined)"
                                                                    : rig.T(v);
        EXPECT_EQ(text, row.expected) << row.name;
    }
    EXPECT_EQ(rig.T(rig.M(rig.M(a, "attributes"), "k")), "v");

    // One live object per node; a new Array of those objects on every read.
    EXPECT_EQ(rig.M(r, "firstChild").GetObject(), a.GetObject());
    EXPECT_EQ(rig.M(a, "parentNode").GetObject(), r.GetObject());
    EXPECT_EQ(rig.M(a, "nextSibling").GetObject(), b.GetObject());
    Value list1 = rig.M(r, "childNodes"), list2 = rig.M(r, "childNodes");
    EXPECT_NE(list1.GetObject(), list2.GetObject());
    auto* array = static_cast<ArrayObject*>(list1.GetObject());
    ASSERT_EQ(array->GetLength(), 2);
    EXPECT_EQ(array->GetElement(0)->GetObject(), a.GetObject());
    EXPECT_EQ(array->GetElement(1)->GetObject(), b.GetObject());
    EXPECT_FALSE(rig.Call(t, "hasChildNodes").GetBoolean());
    EXPECT_TRUE(rig.Call(a, "hasChildNodes").GetBoolean());
}

TEST(AS2XMLNode, TheTextFormWritesScriptAttributesAndNothingEscaped) {
    XmlRig rig;
    // One attribute per element: several come in the attributes object's member order.
    Value r = rig.Parse("<r xmlns:p=\"u\"><p:a k=\"v\">t&lt;</p:a><b/></r>");
    EXPECT_EQ(rig.Out(r), "<r xmlns:p=\"u\"><p:a k=\"v\">t<</p:a><b /></r>");
    Value b = rig.M(r, "lastChild");
    rig.SetM(rig.M(b, "attributes"), "foo", Rig::Num(1));
    EXPECT_EQ(rig.Out(b), "<b foo=\"1\" />");
    EXPECT_EQ(rig.Out(rig.M(rig.M(r, "firstChild"), "firstChild")), "t<");

    // A copy keeps what the attributes object holds, deep copies their children's too.
    Value copy = rig.Call(r, "cloneNode", {Value::Boolean(true)});
    EXPECT_EQ(rig.Out(copy), "<r xmlns:p=\"u\"><p:a k=\"v\">t<</p:a><b foo=\"1\" /></r>");
    EXPECT_EQ(rig.Out(rig.Call(b, "cloneNode")), "<b foo=\"1\" />");
    EXPECT_EQ(rig.M(copy, "parentNode").GetKind(), Value::kNull);
}

TEST(AS2XMLNode, NamesAndNamespaces) {
    XmlRig rig;
    Value r = rig.Parse(kDoc);
    Value b = rig.M(r, "lastChild");
    EXPECT_EQ(rig.T(rig.Call(b, "getNamespaceForPrefix", {rig.Str("p")})), "u");
    EXPECT_EQ(rig.T(rig.Call(b, "getNamespaceForPrefix", {rig.Str("")})), "d");
    EXPECT_EQ(rig.Call(b, "getNamespaceForPrefix", {rig.Str("zz")}).GetKind(), Value::kNull);
    EXPECT_EQ(rig.T(rig.Call(b, "getPrefixForNamespace", {rig.Str("u")})), "p");
    EXPECT_EQ(rig.T(rig.Call(b, "getPrefixForNamespace", {rig.Str("d")})), "");
    EXPECT_EQ(rig.Call(b, "getPrefixForNamespace", {rig.Str("nowhere")}).GetKind(), Value::kNull);

    // A new name looks its namespace up again, from the element upwards.
    rig.SetM(b, "nodeName", rig.Str("p:z"));
    EXPECT_EQ(rig.T(rig.M(b, "localName")), "z");
    EXPECT_EQ(rig.T(rig.M(b, "prefix")), "p");
    EXPECT_EQ(rig.T(rig.M(b, "namespaceURI")), "u");
    rig.SetM(b, "nodeName", rig.Str("q:z"));
    EXPECT_EQ(rig.T(rig.M(b, "namespaceURI")), "");
    EXPECT_EQ(rig.Out(b), "<q:z />");

    // What a text node refuses, with its warnings.
    Value t = rig.M(rig.M(r, "firstChild"), "firstChild");
    rig.SetM(t, "nodeName", rig.Str("x"));
    rig.SetM(t, "attributes", rig.New("Object"));
    rig.SetM(rig.M(r, "firstChild"), "nodeValue", rig.Str("x"));
    EXPECT_EQ(rig.Call(t, "getNamespaceForPrefix", {rig.Str("p")}).GetKind(), Value::kNull);
    rig.SetM(t, "nodeValue", rig.Str("new text"));
    EXPECT_EQ(rig.T(rig.M(t, "nodeValue")), "new text");
    const std::vector<std::string> expected = {
        "XMLNodeObject::SetMember - cannot set nodeName of node type 3. Only type 1 allowed",
        "XMLNodeObject::SetMember - cannot set attributes of node type 3. Only type 1 allowed",
        "XMLNodeObject::SetMember - cannot set nodeValue of a malformed node",
        "XMLNodeProto::GetNamespaceForPrefix - only element nodes support this method.",
    };
    EXPECT_EQ(rig.Warnings(), expected);
}

TEST(AS2XMLNode, MovesBetweenTreesAndRefusedCycles) {
    XmlRig rig;
    Value r = rig.Parse("<r><a><c/></a><b/></r>");
    Value other = rig.Parse("<o><x/></o>");
    Value a = rig.M(r, "firstChild"), b = rig.M(r, "lastChild"), c = rig.M(a, "firstChild");
    Value x = rig.M(other, "firstChild");

    rig.Call(r, "appendChild", {x}); // out of the other tree
    EXPECT_EQ(rig.Out(r), "<r><a><c /></a><b /><x /></r>");
    EXPECT_EQ(rig.Out(other), "<o />");
    rig.Call(r, "insertBefore", {b, a}); // before a sibling
    EXPECT_EQ(rig.Out(r), "<r><b /><a><c /></a><x /></r>");
    rig.Call(r, "insertBefore", {c, rig.Str("not a node")}); // to the end
    EXPECT_EQ(rig.Out(r), "<r><b /><a /><x /><c /></r>");

    // Refused: the root, an ancestor, itself, a text node's child, something not a node.
    rig.Call(c, "appendChild", {r});
    rig.Call(a, "appendChild", {a});
    rig.Call(rig.New("XMLNode", {Rig::Num(3), rig.Str("t")}), "appendChild", {b});
    rig.Call(a, "appendChild", {rig.New("Object")});
    rig.Call(a, "insertBefore", {a, b});
    rig.Call(r, "insertBefore", {b, b});
    EXPECT_EQ(rig.Out(r), "<r><b /><a /><x /><c /></r>");
    const std::vector<std::string> expected = {
        "XMLNode::appendChild - trying to add a child that is the root of the current tree",
        "XMLNode::appendChild - trying to add a child that contains this node",
        "XMLNode::appendChild - trying to add a child to a text node",
        "XMLNode::appendChild - trying to add a child that is not of type XMLNode",
    };
    EXPECT_EQ(rig.Warnings(), expected);
    Value mid = rig.Parse("<m><n><k/></n></m>");
    Value n = rig.M(mid, "firstChild"), k = rig.M(n, "firstChild");
    rig.Call(k, "appendChild", {n});
    EXPECT_EQ(rig.Warnings(), std::vector<std::string>{
                                  "XMLNode::appendChild - trying to add a child that contains this node"});
    EXPECT_EQ(rig.Out(mid), "<m><n><k /></n></m>");

    // An element made by the constructor takes its namespace from the tree it joins.
    Value p = rig.Parse("<r xmlns:p=\"u\"/>");
    Value made = rig.New("XMLNode", {Rig::Num(1), rig.Str("p:e")});
    rig.SetM(made, "nodeName", rig.Str("p:e"));
    EXPECT_EQ(rig.T(rig.M(made, "namespaceURI")), "");
    rig.Call(p, "appendChild", {made});
    EXPECT_EQ(rig.T(rig.M(made, "namespaceURI")), "u");
    EXPECT_EQ(rig.New("XMLNode", {Rig::Num(2), rig.Str("x")}).GetKind(), Value::kObject);
    EXPECT_EQ(rig.Out(rig.New("XMLNode", {Rig::Num(3), rig.Str("hi")})), "hi");
}

TEST(AS2XMLNode, ObjectsKeepTheirNodesAfterTheirTreeIsGone) {
    XmlRig rig;
    Value held, moved;
    {
        // inner's object holds the holder of r's tree; its subtree leaves that tree.
        Value r = rig.Parse("<r><s><inner>deep</inner></s><z/></r>");
        Value s = rig.M(r, "firstChild");
        held = rig.M(s, "firstChild");
        rig.Call(s, "removeNode");
        EXPECT_EQ(rig.Out(r), "<r><z /></r>");
        // x's object was made in another tree, then x moved into r's.
        Value other = rig.Parse("<o><x>y</x></o>");
        moved = rig.M(other, "firstChild");
        rig.Call(rig.M(r, "lastChild"), "appendChild", {moved});
    }
    rig.Collect();
    EXPECT_EQ(rig.T(rig.M(held, "nodeName")), "inner");
    EXPECT_EQ(rig.M(held, "parentNode").GetKind(), Value::kNull);
    EXPECT_EQ(rig.Out(held), "<inner>deep</inner>");
    EXPECT_EQ(rig.T(rig.M(rig.M(moved, "parentNode"), "nodeName")), "z");
    held.SetUndefined();
    moved.SetUndefined();
    rig.Collect();
}

TEST(AS2XMLNode, MethodsCalledOnOtherObjectsReportTheirThis) {
    XmlRig rig;
    Value plain = rig.New("Object");
    Value method = rig.M(rig.New("XMLNode", {Rig::Num(1), rig.Str("a")}), "hasChildNodes");
    Value result = rig.CallValue(method, plain.GetObject()->GetInterface());
    EXPECT_EQ(result.GetKind(), Value::kUndefined);
    EXPECT_TRUE(rig.Logged("Error: Null or invalid 'this' is used for a method of XMLNode class.\n"));
}

namespace {

struct XmlDocRig : XmlRig {
    XmlDocRig() {
        Ptr<RIr::XML::ParserExpat> parser = MakePtr<RIr::XML::ParserExpat>();
        Ptr<RIr::XML::Support> support = MakePtr<RIr::XML::Support>(parser.Get());
        movie->SetState(RIr::kStateXMLSupport, support.Get());
    }
    Value Doc(const char* text) { return New("XML", {Str(text)}); }
};

} // namespace

TEST(AS2XML, ParseXMLMakesADocumentNamedNullWithItsDeclaration) {
    XmlDocRig rig;
    Value x = rig.Doc("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <a>t</a>\n</r>");
    ASSERT_EQ(x.GetKind(), Value::kObject);
    EXPECT_EQ(rig.T(rig.M(x, "nodeName")), "null");
    EXPECT_EQ(rig.T(rig.M(x, "xmlDecl")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // White-space texts go although ignoreWhite is false; the declaration is written with a
    // newline unless ignoreWhite is true.
    EXPECT_EQ(rig.Out(x), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><a>t</a></r>");
    rig.SetM(x, "ignoreWhite", Value::Boolean(true));
    EXPECT_EQ(rig.Out(x), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><a>t</a></r>");

    // A text without a declaration keeps the one set before; standalone is written after a blank.
    rig.Call(x, "parseXML", {rig.Str("<b/>")});
    EXPECT_EQ(rig.T(rig.M(x, "xmlDecl")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    rig.Call(x, "parseXML", {rig.Str("<?xml version=\"1.1\" standalone=\"yes\"?><b/>")});
    EXPECT_EQ(rig.T(rig.M(x, "xmlDecl")), "<?xml version=\"1.1\" standalone=\"yes\"?>");
    // Without a text: an empty document, still named null.
    rig.Call(x, "parseXML");
    EXPECT_EQ(rig.M(x, "firstChild").GetKind(), Value::kNull);
    EXPECT_EQ(rig.T(rig.M(x, "nodeName")), "null");
}

TEST(AS2XML, IdMapEntersChildrenBeforeParentsAndNeverTheTopElement) {
    XmlDocRig rig;
    Value x = rig.Doc("<r id=\"top\"><a identity=\"x\"><b id=\"y\"/></a><c id=\"y\"/></r>");
    Value idMap = rig.M(x, "idMap");
    ASSERT_EQ(idMap.GetKind(), Value::kObject);
    Value r = rig.M(x, "firstChild");
    Value a = rig.M(r, "firstChild");
    EXPECT_EQ(rig.M(idMap, "x").GetObject(), a.GetObject());
    EXPECT_EQ(rig.M(idMap, "y").GetObject(), rig.M(r, "lastChild").GetObject());
    EXPECT_EQ(rig.M(idMap, "top").GetKind(), Value::kUndefined);
    // The attributes stay readable through the objects the map made.
    EXPECT_EQ(rig.T(rig.M(rig.M(a, "attributes"), "identity")), "x");
}

// A tree built by script may be of any depth (only parsing is bounded). Level k of the chain is an
// element <e> holding level k + 1 and then the text "t"; a few levels carry an id. Writing it out
// and collecting its ids walk it without a call per level.
TEST(AS2XML, AChainOfAnyDepthIsWrittenAndItsIdsCollected) {
    XmlRig rig;
    constexpr int kLevels = 300000;
    // Level 1 is the top element, never entered; "dup" twice: the shallower is entered last.
    const std::map<int, std::string> ids = {{1, "top"},         {2, "two"},      {7, "dup"},
                                            {150000, "middle"}, {250000, "dup"}, {kLevels, "deepest"}};
    RIr::XML::DomManager* manager = rig.global.AcquireXMLDomManager();
    auto S = [&](const std::string& text) { return manager->Intern(text.data(), text.size()); };
    std::vector<RIr::XML::ElementNode*> levels; // levels[k - 1] is level k, held by the tree
    RIr::XML::ElementNode* top = manager->CreateElement(S("e"));
    RIr::XML::ElementNode* e = top;
    for (int k = 1; k <= kLevels; ++k) {
        levels.push_back(e);
        if (auto id = ids.find(k); id != ids.end())
            e->AppendAttribute(manager->CreateAttribute(S("id"), S(id->second)));
        RIr::XML::ElementNode* child = k < kLevels ? manager->CreateElement(S("e")) : nullptr;
        if (child) {
            e->AppendChild(child);
            child->Release();
        }
        RIr::XML::TextNode* t = manager->CreateText(S("t"));
        e->AppendChild(t);
        t->Release();
        e = child;
    }
    Value topObject;
    XMLNodeObject::ObjectFor(&rig.env, top, nullptr, &topObject);
    top->Release();
    manager->Release();
    ASSERT_EQ(topObject.GetKind(), Value::kObject);

    // Each level writes "<e" ">" "t" "</e>"; an id adds ` id="value"`.
    size_t expectedLength = size_t(kLevels) * 8;
    for (const auto& [level, value] : ids)
        expectedLength += 6 + value.size();
    const std::string written = rig.Out(topObject);
    ASSERT_EQ(written.size(), expectedLength);
    // All the start tags, then each level's text and end tag, innermost first.
    std::string expected;
    for (int k = 1; k <= kLevels; ++k) {
        auto id = ids.find(k);
        expected += id == ids.end() ? "<e>" : "<e id=\"" + id->second + "\">";
    }
    for (int k = 1; k <= kLevels; ++k)
        expected += "t</e>";
    EXPECT_TRUE(written == expected);
    const size_t deepest = written.find("<e id=\"deepest\">");
    ASSERT_NE(deepest, std::string::npos);
    // kLevels - 1 start tags, of which four carry an id, come before the deepest.
    EXPECT_EQ(deepest, size_t(kLevels - 1) * 3 + (6 + 3) + (6 + 3) + (6 + 3) + (6 + 6) + (6 + 3));
    EXPECT_EQ(written.substr(deepest, 26), "<e id=\"deepest\">t</e>t</e>");

    auto* idMap = new (rig.global.GetHeap()) Object(&rig.env);
    ASSERT_NE(idMap, nullptr);
    auto* topNode = static_cast<XMLNodeObject*>(topObject.GetObject());
    XMLObject::CollectIds(&rig.env, levels[0], topNode->GetHolder(), idMap);
    Value map;
    map.SetObject(idMap);
    ReleaseObject(idMap);
    auto nodeOf = [&](const char* key) -> RIr::XML::Node* {
        Value v = rig.M(map, key);
        return v.GetKind() == Value::kObject ? static_cast<XMLNodeObject*>(v.GetObject())->GetNode()
                                             : nullptr;
    };
    EXPECT_EQ(nodeOf("two"), levels[1]);
    EXPECT_EQ(nodeOf("dup"), levels[6]);
    EXPECT_EQ(nodeOf("middle"), levels[149999]);
    EXPECT_EQ(nodeOf("deepest"), levels[kLevels - 1]);
    EXPECT_EQ(rig.M(map, "top").GetKind(), Value::kUndefined);
    // The entered elements keep their ids in their attributes objects: the text is the same.
    EXPECT_EQ(rig.Out(topObject), written);
    map.SetUndefined();
    topObject.SetUndefined();
    rig.Collect();
}

TEST(AS2XML, FactoriesCountsAndWhatIsNotBuilt) {
    XmlDocRig rig;
    Value x = rig.New("XML");
    Value e = rig.Call(x, "createElement", {rig.Str("e")});
    Value t = rig.Call(x, "createTextNode", {rig.Str("hi")});
    EXPECT_EQ(rig.T(rig.M(e, "nodeName")), "e");
    EXPECT_EQ(rig.T(rig.M(t, "nodeType")), "3");
    EXPECT_EQ(rig.T(rig.M(t, "nodeValue")), "hi");
    rig.Call(x, "appendChild", {e});
    EXPECT_EQ(rig.Out(x), "<e />");
    EXPECT_EQ(rig.Call(x, "getBytesLoaded").GetKind(), Value::kUndefined);
    EXPECT_EQ(rig.Call(x, "getBytesTotal").GetKind(), Value::kUndefined);
    EXPECT_FALSE(rig.M(x, "ignoreWhite").ToBool(&rig.env));
    for (const char* m : {"addRequestHeader", "send", "sendAndLoad"})
        rig.Call(x, m);
    const std::vector<std::string> expected = {"XML.addRequestHeader is not implemented.",
                                               "XML.send is not implemented.",
                                               "XML.sendAndLoad is not implemented."};
    EXPECT_EQ(rig.Warnings(), expected);
    // Methods of XML refuse a plain XMLNode.
    Value node = rig.New("XMLNode", {Rig::Num(1), rig.Str("n")});
    rig.CallValue(rig.M(x, "getBytesTotal"), node.GetObject()->GetInterface());
    EXPECT_TRUE(rig.Logged("Error: Null or invalid 'this' is used for a method of XML class.\n"));
}

TEST(AS2XML, AReplacedDocumentNoLongerNamesTheObject) {
    XmlDocRig rig;
    Value x = rig.Doc("<first><kept/></first>");
    Value kept = rig.M(rig.M(x, "firstChild"), "firstChild");
    rig.Call(x, "parseXML", {rig.Str("<second/>")});
    rig.Call(x, "parseXML", {rig.Str("<third/>")});
    rig.Collect();
    Value oldDocument = rig.M(rig.M(kept, "parentNode"), "parentNode");
    ASSERT_EQ(oldDocument.GetKind(), Value::kObject);
    EXPECT_NE(oldDocument.GetObject(), x.GetObject());
    EXPECT_EQ(rig.T(rig.M(rig.M(oldDocument, "firstChild"), "nodeName")), "first");
    EXPECT_EQ(rig.Out(x), "<third />");
}

TEST(AS2XML, WithoutAParserTheDocumentIsEmpty) {
    XmlRig rig;
    Value x = rig.New("XML", {rig.Str("<a/>")});
    EXPECT_EQ(rig.M(x, "firstChild").GetKind(), Value::kNull);
    EXPECT_EQ(rig.T(rig.M(x, "nodeName")), "null");
    EXPECT_EQ(rig.Warnings(), std::vector<std::string>{"No XML parser state set for movie!"});
}

TEST(AS2XML, MutatedDocumentsParseAndWriteWithoutHarm) {
    XmlDocRig rig;
    const std::string seed = "<?xml version=\"1.0\"?><r xmlns:p=\"u\" id=\"a\"><p:x "
                             "k=\"v\">t<!--c-->u</p:x><y id=\"b\"/>&amp;</r>";
    const char alphabet[] = "<>/=\"':&;!-? xp";
    std::mt19937 random(20261214);
    Value x = rig.New("XML");
    for (int i = 0; i < 10000; ++i) {
        std::string text = seed;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                text.erase(at, 1 + random() % 3);
                break;
            case 1:
                text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
                break;
            default:
                text[at] = alphabet[random() % (sizeof alphabet - 1)];
                break;
            }
        }
        rig.Call(x, "parseXML", {rig.Str(text.c_str())});
        rig.Call(x, "toString");
        if (i % 1000 == 0)
            rig.Collect();
    }
    rig.Call(x, "parseXML", {rig.Str(seed.c_str())});
    EXPECT_EQ(rig.Out(x),
              "<?xml version=\"1.0\"?>\n<r xmlns:p=\"u\" id=\"a\"><p:x k=\"v\">tu</p:x><y id=\"b\" />&</r>");
}
