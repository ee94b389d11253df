// E4X on script nodes: reads by name keep node identity, assignment follows the E4X [[Put]]
// cases, removed nodes stay valid, lists are built from fragments, equality and addition go
// through the machine's hooks, and deep trees built by script are copied and compared without
// recursion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/classes/toplevel/ToplevelFixture.h"
#include "as3/classes/xml/XML.h"
#include "as3/classes/xml/XMLList.h"
#include "kernel/heap/Memory.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class XMLAccessTest : public Test::ToplevelFixture {
public:
    AS3Value New(const char* text) { return Construct("XML", {S(text)}); }
    Multiname Name(const char* name, bool attribute = false) {
        Multiname mn = Multiname::FromValue(vm->GetPublicNamespace(), S(name));
        if (attribute)
            mn.SetKindWord(mn.GetKindWord() | Multiname::kAttributeBit);
        return mn;
    }
    AS3Value Read(const AS3Value& x, const char* name, bool attribute = false) {
        AS3Value out;
        static_cast<AS3Object*>(x.AsObject())->GetProperty(Name(name, attribute), out);
        return out;
    }
    bool Write(const AS3Value& x, const char* name, const AS3Value& v, bool attribute = false) {
        return static_cast<AS3Object*>(x.AsObject())->SetProperty(Name(name, attribute), v);
    }
    std::string Xml(const AS3Value& x) { return Text(Call(x, "toXMLString")); }
    int32_t TakeErrorId() {
        if (!vm->IsExceptionPending())
            return 0;
        AS3Value e = vm->GetPendingException();
        vm->ClearException();
        double id = 0;
        Get(e, "errorID").ToNumber(id);
        return int32_t(id);
    }
    XMLAccessTest() {
        vm->GetXmlClassSettings() = VM::XmlClassSettings();
        vm->GetXmlClassSettings().prettyPrinting = false;
    }
};

TEST_F(XMLAccessTest, ReadsByNameKeepNodeIdentityAndSelectOnlyMatches) {
    AS3Value x = New("<r id='7'><n>t</n><b/>n<n/><c><n/></c></r>");
    AS3Value list = Read(x, "n");
    XMLList* l = XMLList::FromValue(list);
    ASSERT_TRUE(l);
    // Only the element children named n, not the text "n" and not the grandchild.
    ASSERT_EQ(l->GetLength(), 2u);
    AS3Value second = Read(x, "n");
    XMLList* again = XMLList::FromValue(second);
    ASSERT_TRUE(again);
    EXPECT_EQ(l->GetItem(0), again->GetItem(0));
    EXPECT_EQ(l->GetItem(0), XML::FromValue(x)->GetChild(0));

    EXPECT_EQ(Text(Call(Read(x, "id", true), "toString")), "7");
    AS3Value any = Read(x, "*"), missing = Read(x, "missing");
    EXPECT_EQ(XMLList::FromValue(any)->GetLength(), 5u);
    EXPECT_EQ(XMLList::FromValue(missing)->GetLength(), 0u);
    // Index 0 of a node is the node; other indexes are undefined.
    EXPECT_EQ(Read(x, "0").AsObject(), x.AsObject());
    EXPECT_TRUE(Read(x, "1").IsUndefined());

    AS3Value all = Call(x, "descendants", {S("n")});
    ASSERT_TRUE(XMLList::FromValue(all));
    EXPECT_EQ(XMLList::FromValue(all)->GetLength(), 3u);
}

TEST_F(XMLAccessTest, AssignmentFollowsThePutCases) {
    struct Case {
        const char* start;
        const char* name;
        bool attribute;
        const char* value;
        const char* result;
    } cases[] = {
        {"<r/>", "a", false, "v", "<r><a>v</a></r>"},                    // a new element
        {"<r><a>1</a><a>2</a></r>", "a", false, "v", "<r><a>v</a></r>"}, // first kept, rest gone
        {"<r><a>1</a></r>", "a", false, "", "<r><a/></r>"},              // empty string: no children
        {"<r a='1' b='2'/>", "*", true, "v", "<r a=\"v\"/>"},            // any attribute: one left
        {"<r/>", "id", true, "x<y", "<r id=\"x&lt;y\"/>"},               // new attribute, escaped
    };
    for (const Case& c : cases) {
        AS3Value x = New(c.start);
        EXPECT_TRUE(Write(x, c.name, S(c.value), c.attribute)) << c.start;
        EXPECT_EQ(Text(Call(x, "toXMLString")), c.result) << c.start;
    }
    AS3Value x = New("<r><a/></r>");
    EXPECT_FALSE(Write(x, "0", S("v")));
    EXPECT_EQ(TakeErrorId(), 1087);
    // A node put below itself is refused.
    AS3Value a(XML::FromValue(x)->GetChild(0));
    Call(a, "appendChild", {x});
    EXPECT_EQ(TakeErrorId(), 1118);
    EXPECT_EQ(Xml(x), "<r><a/></r>");
}

// ECMA-357 9.1.1.2 step 3 and 9.2.1.2 step 2(c): a text or attribute node assigned is its
// text, so the child assigned to stays where it is and takes the text as content; an element
// assigned replaces the child (9.1.1.2 step 14).
TEST_F(XMLAccessTest, AssignedTextAndAttributeNodesAreTheirText) {
    AS3Value attr(XMLList::FromValue(Read(New("<s z='q'/>"), "z", true))->GetItem(0));
    AS3Value text = Construct("XML", {S("t")});
    struct Case {
        const char* start;
        const char* name;
        bool attribute;
        AS3Value value;
        const char* result;
    } cases[] = {
        {"<r><b>1</b><c/></r>", "b", false, text, "<r><b>t</b><c/></r>"},
        {"<r><b>1</b><c/></r>", "b", false, attr, "<r><b>q</b><c/></r>"},
        {"<r><c/></r>", "b", false, text, "<r><c/><b>t</b></r>"}, // no b: a new element at the end
        {"<r a='1'/>", "a", true, text, "<r a=\"t\"/>"},
        {"<r a='1'/>", "a", true, attr, "<r a=\"q\"/>"},
        {"<r><b>1</b><c/></r>", "b", false, New("<d/>"), "<r><d/><c/></r>"},
    };
    for (const Case& c : cases) {
        AS3Value x = New(c.start);
        EXPECT_TRUE(Write(x, c.name, c.value, c.attribute)) << c.start << " " << c.name;
        EXPECT_EQ(Xml(x), c.result) << c.start << " " << c.name;
    }
    // The attribute assigned keeps its own element and value.
    EXPECT_EQ(Text(Call(attr, "toXMLString")), "q");
    EXPECT_EQ(Xml(Call(attr, "parent")), "<s z=\"q\"/>");

    // Through a list of one element (9.2.1.2 step 3), and to a list's item (9.2.1.2 step 2).
    AS3Value one = Construct("XMLList", {S("<alpha><beta>x</beta><c/></alpha>")});
    EXPECT_TRUE(Write(one, "beta", text));
    EXPECT_EQ(Xml(one), "<alpha><beta>t</beta><c/></alpha>");
    AS3Value root = New("<r><a>1</a><b>2</b></r>");
    AS3Value items = Read(root, "*");
    EXPECT_TRUE(Write(items, "1", attr));
    EXPECT_EQ(Xml(root), "<r><a>1</a><b>q</b></r>");
    EXPECT_EQ(Xml(items), "<a>1</a>\n<b>q</b>");
}

// ECMA-357 11.2.2.1: a method is looked up past the children; one a node of simple content
// lacks is called on its text, and a list of one item passes the call to the item.
TEST_F(XMLAccessTest, MethodsOfSimpleContentAreTheTextsMethods) {
    auto call = [&](const AS3Value& receiver, const char* name, std::vector<AS3Value> args, AS3Value& out) {
        return vm->CallPropertyOnValue(Name(name), receiver, out, uint32_t(args.size()), args.data());
    };
    struct Case {
        AS3Value receiver;
        const char* method;
        std::vector<AS3Value> args;
        const char* result;
    } cases[] = {
        {New("<a>b c</a>"), "split", {S(" ")}, "b,c"},
        {Construct("XML", {S("t u")}), "charAt", {AS3Value(int32_t(2))}, "u"},
        {Construct("XMLList", {S("<a>xyz</a>")}), "indexOf", {S("y")}, "1"},
        {Read(New("<a x='1'/>"), "x", true), "concat", {S("2")}, "12"},
        {New("<a>b</a>"), "toXMLString", {}, "<a>b</a>"}, // the node's own method
        {New("<a/>"), "toUpperCase", {}, ""},
    };
    for (const Case& c : cases) {
        AS3Value out;
        EXPECT_TRUE(call(c.receiver, c.method, c.args, out)) << c.method;
        EXPECT_EQ(Text(Call(out, "toString")), c.result) << c.method;
        EXPECT_EQ(TakeErrorId(), 0) << c.method;
    }
    // Read, not called, the name is a list again (9.1.1.1), for a text node an empty one.
    AS3Value text = Construct("XML", {S("t u")});
    AS3Value read = Read(text, "split");
    ASSERT_TRUE(XMLList::FromValue(read));
    EXPECT_EQ(XMLList::FromValue(read)->GetLength(), 0u);
    EXPECT_EQ(XMLList::FromValue(Read(text, "a", true))->GetLength(), 0u);
    // Complex content, and a list of two items, have no text to lend.
    for (const AS3Value& receiver : {New("<a>b<c/></a>"), Construct("XMLList", {S("<a>b</a><a>c</a>")})}) {
        AS3Value out;
        EXPECT_FALSE(call(receiver, "split", {S(" ")}, out));
        EXPECT_EQ(TakeErrorId(), 1006);
    }
}

TEST_F(XMLAccessTest, RemovedNodeStaysValidWhileHeld) {
    AS3Value x = New("<r><a><b>t</b></a><c/></r>");
    AS3Value a(XML::FromValue(x)->GetChild(0));
    EXPECT_TRUE(static_cast<AS3Object*>(x.AsObject())->DeleteProperty(Name("a")));
    EXPECT_EQ(Xml(x), "<r><c/></r>");
    EXPECT_TRUE(Call(a, "parent").IsUndefined());
    EXPECT_EQ(Xml(a), "<a><b>t</b></a>");
    x = AS3Value();
    vm->GetCollector().Collect(2, false, nullptr);
    EXPECT_EQ(Xml(a), "<a><b>t</b></a>");
}

TEST_F(XMLAccessTest, ListsFromFragmentsEnumerateAndCompare) {
    AS3Value list = Construct("XMLList", {S("<a>1</a><b>2</b>;<c/>")});
    XMLList* l = XMLList::FromValue(list);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->GetLength(), 3u) << Text(Call(list, "toXMLString"));
    EXPECT_EQ(Text(Call(list, "toXMLString")), "<a>1</a>\n<b>2</b>\n<c/>");
    AS3Value name;
    l->GetNextPropertyName(name, 2);
    EXPECT_EQ(Text(name), "1");
    EXPECT_EQ(l->GetNextPropertyIndex(3), 0u);

    struct Case {
        AS3Value x, y;
        bool equal;
    } cases[] = {
        {Construct("XMLList", {}), AS3Value(), true},                   // empty list == undefined
        {New("<a>1</a>"), New("<a>1</a>"), true},                       // same structure
        {New("<a x='1'/>"), New("<a x='2'/>"), false},                  // attribute values differ
        {New("<a xmlns:p='u'>1</a>"), New("<a>1</a>"), true},           // declarations do not count
        {New("<a>12</a>"), S("12"), true},                              // simple content as text
        {Construct("XMLList", {S("<a>1</a>")}), New("<a>1</a>"), true}, // one item stands for it
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        bool ok = false, equal = false;
        AbstractEquals(ok, equal, cases[i].x, cases[i].y);
        EXPECT_TRUE(ok) << i;
        EXPECT_EQ(equal, cases[i].equal) << i;
    }

    bool ok = false;
    AS3Value sum;
    AbstractAdd(ok, strings, sum, New("<a/>"), list);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(XMLList::FromValue(sum));
    EXPECT_EQ(XMLList::FromValue(sum)->GetLength(), 4u);
}

TEST_F(XMLAccessTest, DeepTreeBuiltByScriptCopiesAndCompares) {
    constexpr int kDepth = 100000;
    AS3Value root = New("<e/>");
    for (int i = 1; i < kDepth; ++i) {
        AS3Value parent = New("<e/>");
        Call(parent, "appendChild", {root});
        root = parent;
    }
    ASSERT_FALSE(vm->IsExceptionPending());
    AS3Value copy = Call(root, "copy");
    bool ok = false, equal = false;
    AbstractEquals(ok, equal, root, copy);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(equal);
    AS3Value all = Call(root, "descendants");
    ASSERT_TRUE(XMLList::FromValue(all));
    EXPECT_EQ(XMLList::FromValue(all)->GetLength(), size_t(kDepth - 1));
    // "<e/>" inside kDepth - 1 pairs of "<e>" and "</e>".
    EXPECT_EQ(Xml(copy).size(), size_t(4 + 7 * (kDepth - 1)));
}

// Normalize (ECMA-357 13.4.4.26, 13.5.4.17): a run of texts merges into its first text, elements
// end a run and are normalized in turn; a run that is empty or white space only (ideographic
// spaces included) goes. An XMLList's normalize merges its runs of text items and drops an empty
// one, in the list and in the parent.
TEST_F(XMLAccessTest, NormalizeMergesTextRunsAndDropsBlankStarts) {
    vm->GetXmlClassSettings().ignoreWhitespace = false;
    auto build = [&] {
        AS3Value x = New("<r/>");
        AS3Value e = New("<e/>");
        for (const char* text : {"  ", "x", ""})
            Call(e, "appendChild", {S(text)});
        for (const AS3Value& child :
             {S("\xE3\x80\x80\xE3\x80\x80"), S("ab"), S("cd"), S("  "), e, S("  "), S("")})
            Call(x, "appendChild", {child});
        return x;
    };
    AS3Value x = build();
    ASSERT_FALSE(vm->IsExceptionPending());
    ASSERT_EQ(XML::FromValue(x)->GetChildCount(), 7u);
    Call(x, "normalize");
    EXPECT_EQ(Xml(x), "<r>\xE3\x80\x80\xE3\x80\x80"
                      "abcd  <e>  x</e></r>");
    EXPECT_EQ(XML::FromValue(x)->GetChildCount(), 2u);
    EXPECT_EQ(XML::FromValue(x)->GetChild(1)->GetChildCount(), 1u); // reached below

    x = build();
    AS3Value children = Call(x, "children");
    Call(children, "normalize");
    // The first four texts merge into one item; e, then "  " and "" merge into "  ", kept.
    EXPECT_EQ(XMLList::FromValue(children)->GetLength(), 3u);
    EXPECT_EQ(XML::FromValue(x)->GetChildCount(), 3u);
    EXPECT_EQ(XML::FromValue(x)->GetChild(1)->GetChildCount(), 1u);
    EXPECT_EQ(Xml(x), "<r>\xE3\x80\x80\xE3\x80\x80"
                      "abcd  <e>  x</e>  </r>");

    // Through a list an element keeps its white-space texts, merged; its own normalize drops them.
    AS3Value blank = New("<b/>");
    for (const char* text : {" ", " ", ""})
        Call(blank, "appendChild", {S(text)});
    AS3Value list = Call(blank, "copy");
    AS3Value asList = Construct("XMLList", {blank});
    Call(asList, "normalize");
    EXPECT_EQ(XML::FromValue(blank)->GetChildCount(), 1u);
    Call(list, "normalize");
    EXPECT_EQ(XML::FromValue(list)->GetChildCount(), 0u);
}

// Dropped trees are collected: the heap's used space is flat over 10^4 rounds of parsing a
// document and dropping it (its parent links make cycles, which only the collector frees).
// With the default settings too, appended white space stays text (ECMA-357 9.1.1.12), so a
// list's normalize merges it into one item (13.5.4.17) while a node's own drops it.
TEST_F(XMLAccessTest, AppendedWhiteSpaceIsKeptAndMergedThroughAList) {
    AS3Value root = New("<root/>");
    for (const char* text : {"       ", "\t \r \n"})
        Call(root, "appendChild", {S(text)});
    ASSERT_EQ(XML::FromValue(root)->GetChildCount(), 2u);
    AS3Value copy = Call(root, "copy");
    AS3Value children = Call(Call(root, "copy"), "children");
    Call(children, "normalize");
    ASSERT_EQ(XMLList::FromValue(children)->GetLength(), 1u);
    EXPECT_EQ(XMLList::FromValue(children)->GetItem(0)->GetValue(), "       \t \r \n");
    Call(copy, "normalize");
    EXPECT_EQ(XML::FromValue(copy)->GetChildCount(), 0u);
}

TEST_F(XMLAccessTest, ParsedAndDroppedTreesLeaveTheHeapFlat) {
    std::string text = "<level>";
    for (int i = 0; i < 5; ++i)
        text += "<enemy type='grunt' hp='" + std::to_string(i) + "'><name>foe</name></enemy>";
    text += "</level>";
    Heap* heap = GetGlobalHeap();
    auto round = [&] {
        AS3Value x = New(text.c_str());
        ASSERT_EQ(XML::FromValue(x)->GetChildCount(), 5u);
        // A child kept across the drop of its root ties nothing down once it goes too.
        AS3Value held = Read(x, "enemy");
        EXPECT_EQ(XMLList::FromValue(held)->GetLength(), 5u);
    };
    for (int i = 0; i < 100; ++i)
        round();
    vm->GetCollector().Collect(2, false, nullptr);
    const size_t settled = heap->TotalUsedSpace();
    constexpr int kRounds = 10000;
    for (int i = 0; i < kRounds; ++i) {
        round();
        if (i % 100 == 99)
            vm->GetCollector().Collect(2, false, nullptr);
    }
    vm->GetCollector().Collect(2, false, nullptr);
    // One round's tree is about 20 nodes; 10^4 kept would be megabytes.
    EXPECT_LT(heap->TotalUsedSpace(), settled + 256 * 1024) << "settled at " << settled;
}

} // namespace
