// The script class XML: construction from text (parse errors raised as TypeErrors), from other
// values and from another XML (a deep copy), and the members that read the node and write it.
#include <gtest/gtest.h>

#include "as3/classes/toplevel/ToplevelFixture.h"
#include "as3/classes/xml/XML.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Drives the script class XML through its constructor and compares what its methods write back.
// Each test passes a script value to New, checks for a pending exception, then reads the node
// through script calls or through XML::FromValue. Errors stay pending on the shared vm until
// TakeErrorId clears them, so a test reads the message first and the id last.
class XMLClassTest : public Test::ToplevelFixture {
public:
    AS3Value New(AS3Value arg) { return Construct("XML", {arg}); }
    // Returns 0 when nothing is pending, otherwise the errorID of the exception, such as 1085 for
    // "<a>". The exception is held in e and cleared before its property is read, so the read and
    // the next case start with none pending.
    int32_t TakeErrorId() {
        if (!vm->IsExceptionPending())
            return 0;
        AS3Value e = vm->GetPendingException();
        vm->ClearException();
        double id = 0;
        Get(e, "errorID").ToNumber(id);
        return int32_t(id);
    }
};

TEST_F(XMLClassTest, TextBecomesATreeWrittenBack) {
    AS3Value x = New(S("  <r a='1'><b>t</b><!--c--><d/></r>  "));
    ASSERT_FALSE(vm->IsExceptionPending());
    ASSERT_TRUE(XML::FromValue(x));
    // The white space around the root and the comment are gone, and each child stands on its own
    // line, indented by two spaces.
    EXPECT_EQ(Text(Call(x, "toXMLString")), "<r a=\"1\">\n  <b>t</b>\n  <d/>\n</r>");
    EXPECT_EQ(Text(Call(x, "toString")), "<r a=\"1\">\n  <b>t</b>\n  <d/>\n</r>");
    EXPECT_EQ(Text(Call(x, "nodeKind")), "element");
    EXPECT_EQ(Text(Call(x, "localName")), "r");
    EXPECT_FALSE(Call(x, "hasSimpleContent").AsBool());
    EXPECT_TRUE(Call(x, "hasComplexContent").AsBool());

    AS3Value simple = New(S("<b>t &amp; u</b>"));
    // With simple content toString gives the bare text, so &amp; comes back as &, while
    // toXMLString keeps the tags and the escape.
    EXPECT_EQ(Text(Call(simple, "toString")), "t & u");
    EXPECT_EQ(Text(Call(simple, "toXMLString")), "<b>t &amp; u</b>");
}

TEST_F(XMLClassTest, OtherValuesBecomeTextNodes) {
    struct Case {
        AS3Value arg;
        const char* text;
    } cases[] = {
        {AS3Value(), ""},
        {N(1.5), "1.5"},
        {AS3Value(true), "true"},
        {S("  plain  "), "plain"},
    };
    // Undefined gives an empty text node, and text without markup loses its outer spaces: "  plain
    // " becomes "plain".
    for (const Case& c : cases) {
        AS3Value x = New(c.arg);
        ASSERT_FALSE(vm->IsExceptionPending()) << c.text;
        EXPECT_EQ(Text(Call(x, "nodeKind")), "text");
        EXPECT_EQ(Text(Call(x, "toXMLString")), c.text);
    }
}

TEST_F(XMLClassTest, ParseErrorsAreTypeErrorsNamingWhatFailed) {
    struct Case {
        const char* text;
        int32_t id;
        const char* message;
    } cases[] = {
        {"<a>", 1085,
         "Error #1085: The element type \"a\" must be terminated by the matching end-tag \"</a>\"."},
        {"<a><b></a>", 1085,
         "Error #1085: The element type \"b\" must be terminated by the matching end-tag \"</b>\"."},
        {"<a/><b/>", 1088,
         "Error #1088: The markup in the document following the root element must be well-formed."},
        {"<p:a/>", 1083, "Error #1083: The prefix \"p\" for element \"a\" is not bound."},
        {"<a x='1' x='2'/>", 1104, "Error #1104: Attribute \"x\" was already specified for element \"a\"."},
    };
    for (const Case& c : cases) {
        New(S(c.text));
        ASSERT_TRUE(vm->IsExceptionPending()) << c.text;
        AS3Value e = vm->GetPendingException();
        EXPECT_EQ(Text(Get(e, "message")), c.message) << c.text;
        EXPECT_EQ(TakeErrorId(), c.id) << c.text;
    }
    // An XMLList fragment that fails raises the same error.
    Construct("XMLList", {S("<a><b></a>")});
    ASSERT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(Text(Get(vm->GetPendingException(), "message")),
              "Error #1085: The element type \"b\" must be terminated by the matching end-tag \"</b>\".");
    EXPECT_EQ(TakeErrorId(), 1085);
}

TEST_F(XMLClassTest, ConstructingFromXMLCopiesTheTree) {
    AS3Value a = New(S("<a><b/></a>"));
    AS3Value b = New(a);
    ASSERT_TRUE(XML::FromValue(b));
    ASSERT_EQ(XML::FromValue(b)->GetChildCount(), 1u);
    // Comparing node pointers is what proves the copy is deep, since a shared child would print
    // the same text.
    EXPECT_NE(XML::FromValue(a)->GetChild(0), XML::FromValue(b)->GetChild(0));
    EXPECT_EQ(Text(Call(b, "toXMLString")), "<a>\n  <b/>\n</a>");
}

} // namespace
