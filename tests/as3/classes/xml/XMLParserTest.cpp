// XML text to nodes and back: parse errors with their ids, namespace resolution on the start
// tag, white space and comment settings, the writer's exact text (pretty printing, prefixes,
// escapes), and deep or entity-laden documents that must neither overflow nor expand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "as3/classes/xml/XMLParser.h"
#include "as3/classes/xml/XMLWriter.h"

using namespace Rediduduv::AS3;

namespace {

struct Parsed {
    bool ok = false;
    int32_t errorId = 0;
    std::vector<std::unique_ptr<XMLNode>> top;
    XMLNode* root = nullptr;
};

Parsed ParseText(const std::string& text, const XMLSettings& settings = {}, bool fragment = false,
                 const XMLNamespace* defaultNs = nullptr) {
    Parsed r;
    XMLParser parser(settings, defaultNs);
    size_t pos = 0;
    r.ok = parser.Parse(text, pos, fragment);
    r.errorId = parser.GetErrorId();
    r.root = parser.GetCurrent();
    r.top = std::move(parser.GetTopLevel());
    return r;
}

std::string Write(const XMLNode& node, const XMLSettings& settings = {},
                  const XMLNamespace* defaultNs = nullptr) {
    std::string out;
    XMLWriter(settings, defaultNs).AppendXMLString(node, out);
    return out;
}

TEST(XMLParserTest, ErrorsCarryTheirTypeErrorIdsAndNames) {
    // names: what the error's text takes, in order (an unclosed element's name twice).
    struct Case {
        const char* text;
        int32_t id;
        std::vector<std::string> names;
    } cases[] = {
        {"<a><b></a>", 1085, {"b", "b"}},            // end tag of another element: the innermost open
        {"<a></b>", 1085, {"a", "a"}},               // an end tag that matches nothing
        {"<a>", 1085, {"a", "a"}},                   // never closed
        {"<a><b>", 1085, {"b", "b"}},                // the innermost one never closed
        {"<p:a xmlns:p='u'>", 1085, {"p:a", "p:a"}}, // the name as written, prefix included
        {"<a/><b/>", 1088, {}},                      // two top-level elements
        {"<p:a/>", 1083, {"p", "a"}},                // prefix bound nowhere: the prefix, the element
        {"<a :x='1'/>", 1084, {":x"}},               // attribute name starting with ':'
        {"<:a/>", 1084, {":a"}},                     // element name starting with ':'
        {"<a x='1' x='2'/>", 1104, {"x", "a"}},      // duplicate attribute: it, its element
        {"<r><p:b y='1' xmlns:p='u' y='2'/></r>", 1104, {"y", "p:b"}},
        {"<a><![CDATA[x</a>", 1091, {}}, // unterminated CDATA
        {"<a><?pi x</a>", 1097, {}},     // unterminated processing instruction
        {"<a>&</a>", 1090, {}},          // malformed inside an element
        // a construct left open at the end names its kind
        {"<?xml version='1.0'?", 1092, {}},
        {"<?xml version='1.0' encoding='UTF-8' standalone='no'><foo></foo>", 1092, {}},
        {"<!DOCTYPE greeting SYSTEM 'hello.dtd'", 1093, {}},
        {"<!-- a comment", 1094, {}},
        {"<a b='/>", 1095, {}},
        // a bad start tag before any element is an error, not the end of the XML
        {"<song which=\"third><cd>x</cd></song>", 1095, {}},
        {"<song which=third><cd>x</cd></song>", 1090, {}},
        {"<song which=third\"><cd>x</cd></song>", 1090, {}},
    };
    for (const Case& c : cases) {
        XMLParser parser(XMLSettings{});
        size_t pos = 0;
        EXPECT_FALSE(parser.Parse(c.text, pos, false)) << c.text;
        EXPECT_EQ(parser.GetErrorId(), c.id) << c.text;
        EXPECT_EQ(parser.GetErrorArgs(), c.names) << c.text;
    }
}

TEST(XMLParserTest, StartTagResolvesPrefixesAndDeclarations) {
    Parsed r = ParseText("<p:a q:at='1' z:bt='2' xmlns:p='urn:p' xmlns:q='urn:q'><b/><p:c/></p:a>");
    ASSERT_TRUE(r.ok);
    XMLNode* a = r.root;
    EXPECT_EQ(a->GetLocalName(), "a");
    EXPECT_EQ(a->GetNamespace().uri, "urn:p");
    ASSERT_EQ(a->GetAttributeCount(), 2u);
    EXPECT_EQ(a->GetAttribute(0)->GetNamespace().uri, "urn:q");
    // An unbound attribute prefix is no error: the attribute is in the public namespace.
    EXPECT_EQ(a->GetAttribute(1)->GetNamespace().uri, "");
    EXPECT_EQ(a->GetAttribute(1)->GetLocalName(), "bt");
    ASSERT_EQ(a->GetChildCount(), 2u);
    EXPECT_EQ(a->GetChild(0)->GetNamespace().uri, "");
    EXPECT_EQ(a->GetChild(1)->GetNamespace().uri, "urn:p");
    EXPECT_EQ(a->FindNamespaceByPrefix("xml")->uri, XMLNode::kXmlUri);
}

TEST(XMLParserTest, OnlyXmlnsAndXmlnsColonDeclare) {
    Parsed r = ParseText("<a xmlns='urn:d' xmlnsfoo='v'/>");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.root->GetNamespace().uri, "urn:d");
    ASSERT_EQ(r.root->GetDeclarations().size(), 1u);
    ASSERT_EQ(r.root->GetAttributeCount(), 1u);
    EXPECT_EQ(r.root->GetAttribute(0)->GetLocalName(), "xmlnsfoo");
}

TEST(XMLParserTest, DefaultXmlNamespaceAppliesToUnprefixedElements) {
    XMLNamespace dflt = XMLNamespace::With("urn:d", "");
    Parsed r = ParseText("<a><b/></a>", {}, false, &dflt);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.root->GetNamespace().uri, "urn:d");
    EXPECT_EQ(r.root->GetChild(0)->GetNamespace().uri, "urn:d");
}

// With a default XML namespace, an unprefixed element takes a declaration of that URI made on
// its own start tag, else one in scope above it, else the default namespace itself.
TEST(XMLParserTest, DefaultXmlNamespaceTakesADeclarationOfItsUri) {
    XMLNamespace dflt{"urn:d", "", false};
    Parsed r = ParseText("<a xmlns:d='urn:d'><b/><c xmlns='urn:e'/></a>", {}, false, &dflt);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.root->GetNamespace().uri, "urn:d");
    EXPECT_TRUE(r.root->GetNamespace().hasPrefix);
    EXPECT_EQ(r.root->GetNamespace().prefix, "d");
    EXPECT_EQ(r.root->GetChild(0)->GetNamespace().prefix, "d");
    // A declaration of the empty prefix on the tag itself names the element's namespace first.
    EXPECT_EQ(r.root->GetChild(1)->GetNamespace().uri, "urn:e");
    r = ParseText("<a><b/></a>", {}, false, &dflt);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.root->GetNamespace().hasPrefix);
    XMLSettings flat;
    flat.prettyPrinting = false;
    EXPECT_EQ(Write(*r.root, flat), "<a xmlns=\"urn:d\"><b/></a>");
}

TEST(XMLParserTest, TextRunsCommentsAndWhitespace) {
    // Consecutive character data (an entity and a character reference) is one text node.
    Parsed r = ParseText("<a>&lt;&#65;<![CDATA[<x>]]></a>");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.root->GetChildCount(), 1u);
    EXPECT_EQ(r.root->GetChild(0)->GetValue(), "<A<x>");

    r = ParseText("<a>   <!--c--> <b> t\u3000</b></a>");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.root->GetChildCount(), 1u);
    EXPECT_EQ(r.root->GetChild(0)->GetChild(0)->GetValue(), "t");

    XMLSettings keep;
    keep.ignoreComments = false;
    keep.ignoreWhitespace = false;
    r = ParseText("<!--before--><a> <!--c--></a>", keep);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.root->GetLocalName(), "a");
    EXPECT_EQ(r.root->GetParent(), nullptr);
    ASSERT_EQ(r.root->GetChildCount(), 2u);
    EXPECT_EQ(r.root->GetChild(0)->GetValue(), " ");
    EXPECT_EQ(r.root->GetChild(1)->GetKind(), XMLNode::kComment);
    EXPECT_EQ(r.top.size(), 2u);
}

TEST(XMLParserTest, FragmentModeStopsAfterEachTopLevelNode) {
    std::string text = "<a/><b>x</b>";
    XMLParser first({}, nullptr);
    size_t pos = 0;
    EXPECT_TRUE(first.Parse(text, pos, true));
    EXPECT_EQ(pos, 4u);
    XMLParser second({}, nullptr);
    EXPECT_TRUE(second.Parse(text, pos, true));
    EXPECT_EQ(second.GetCurrent()->GetLocalName(), "b");
}

TEST(XMLParserTest, InternalEntitiesAreNeverExpanded) {
    std::string text = "<!DOCTYPE a [<!ENTITY e0 'xxxxxxxxxx'>";
    for (int i = 1; i < 10; ++i)
        text += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i - 1) + ";&e" +
                std::to_string(i - 1) + ";&e" + std::to_string(i - 1) + ";'>";
    text += "]><a>&e9;</a>";
    Parsed r = ParseText(text);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.root->GetChildCount(), 0u);
    EXPECT_EQ(Write(*r.root), "<a/>");
}

TEST(XMLParserTest, DeepNestingIsRefusedWithoutOverflow) {
    const int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    Parsed r = ParseText(text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorId, 1090);

    // The deepest accepted document is written and freed.
    text.clear();
    for (uint32_t i = 0; i < XMLParser::kMaxDepth; ++i)
        text += "<e>";
    for (uint32_t i = 0; i < XMLParser::kMaxDepth; ++i)
        text += "</e>";
    XMLSettings flat;
    flat.prettyIndent = -1;
    r = ParseText(text);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Write(*r.root, flat).size(), text.size() - 3);
}

TEST(XMLWriterTest, PrettyPrintingAndIndent) {
    Parsed r = ParseText("<r a='1'><b><c>t</c></b><d/>  <e> x </e></r>");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Write(*r.root), "<r a=\"1\">\n  <b>\n    <c>t</c>\n  </b>\n  <d/>\n  <e>x</e>\n</r>");
    XMLSettings none;
    none.prettyIndent = -1;
    EXPECT_EQ(Write(*r.root, none), "<r a=\"1\"><b><c>t</c></b><d/><e>x</e></r>");
    XMLSettings off;
    off.prettyPrinting = false;
    EXPECT_EQ(Write(*r.root, off), "<r a=\"1\"><b><c>t</c></b><d/><e>x</e></r>");

    std::string s;
    XMLWriter({}).AppendString(*r.root->GetChild(0), s);
    EXPECT_EQ(s, "<b>\n  <c>t</c>\n</b>");
    s.clear();
    XMLWriter({}).AppendString(*r.root->GetChild(2), s);
    EXPECT_EQ(s, "x");
}

TEST(XMLWriterTest, EscapesDifferForTextAndAttributes) {
    Parsed r = ParseText("<a v='&quot;&gt;&#9;&#10;&#13;&amp;&apos;&lt;'>&quot;&gt;&#9;&amp;&apos;&lt;.</a>");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Write(*r.root),
              "<a v=\"&quot;>&#x9;&#xA;&#xD;&amp;&apos;&lt;\">&quot;&gt;\t&amp;&apos;&lt;.</a>");
}

TEST(XMLWriterTest, PrefixesAreGeneratedAndDeclarationsFollowAttributes) {
    // A namespace without a prefix on an element: the empty prefix is free, so it is declared
    // as the default namespace.
    XMLNode a(XMLNode::kElement);
    a.SetLocalName("a");
    a.SetNamespace({"urn:x", "", false});
    auto attr = std::make_unique<XMLNode>(XMLNode::kAttribute);
    attr->SetLocalName("k");
    attr->SetValue("v");
    a.AppendAttribute(std::move(attr));
    EXPECT_EQ(Write(a), "<a k=\"v\" xmlns=\"urn:x\"/>");

    // With "" and "aaa" taken in scope the generated prefix is "aaaaaa".
    std::vector<XMLNamespace> scope{XMLNamespace::With("urn:1", ""), XMLNamespace::With("urn:2", "aaa")};
    std::string out;
    XMLWriter({}).AppendXMLString(a, out, 0, &scope);
    EXPECT_EQ(out, "<aaaaaa:a k=\"v\" xmlns:aaaaaa=\"urn:x\"/>");
    scope.pop_back();
    out.clear();
    XMLWriter({}).AppendXMLString(a, out, 0, &scope);
    EXPECT_EQ(out, "<aaa:a k=\"v\" xmlns:aaa=\"urn:x\"/>");

    // The default XML namespace is written without its prefix; a URI with '"' stays as it is.
    Parsed r = ParseText("<p:a xmlns:p='urn:&quot;p'><p:b/></p:a>");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Write(*r.root), "<p:a xmlns:p=\"urn:\"p\">\n  <p:b/>\n</p:a>");
    XMLNamespace dflt = XMLNamespace::With("urn:\"p", "p");
    EXPECT_EQ(Write(*r.root, {}, &dflt), "<a xmlns=\"urn:\"p\">\n  <b/>\n</a>");
    // A child written alone declares the namespace its name needs.
    EXPECT_EQ(Write(*r.root->GetChild(0)), "<p:b xmlns:p=\"urn:\"p\"/>");
}

TEST(XMLWriterTest, CommentsAndProcessingInstructions) {
    XMLSettings keep;
    keep.ignoreComments = false;
    keep.ignoreProcessingInstructions = false;
    Parsed r = ParseText("<a><!-- c --><?t d?></a>", keep);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Write(*r.root), "<a>\n  <!-- c -->\n  <?t d?>\n</a>");
    // A processing instruction outside any element ends the parse and is the result.
    r = ParseText("<?t d?><a/>", keep);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.root->GetKind(), XMLNode::kProcInstr);
}

} // namespace
