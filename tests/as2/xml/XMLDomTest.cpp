// The script-2 XML tree: interned strings, links and counts of the tree operations, copies, and
// documents built from real parses through the expat parser (merged texts, white space, namespace
// scopes, broken documents).
#include "as2/xml/XMLDom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/xml/ParserExpat.h"
#include "as2/xml/XMLTreeBuilder.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace {

using namespace RIr::XML;

// The stored length is used instead of a search for the terminator, so a text with a zero
// character inside would still be compared whole.
std::string Text(const DomString* s) {
    return std::string(s->text, s->length);
}

// A tree written out: elements as prefix:name{uri}(attributes)[children], texts quoted.
std::string Dump(const Node* n) {
    // A text ends the recursion. Any other node is cast to ElementNode below, so callers pass only
    // texts and elements and go through a document's children themselves.
    if (n->type == Node::kText)
        return "'" + Text(n->value) + "'";
    const auto* e = static_cast<const ElementNode*>(n);
    // The prefix, the namespace and the attributes are printed apart, so a test can tell a prefix
    // that resolved from one that did not: "p:a{u}" against plain "p:a".
    std::string out = e->prefix->length ? Text(e->prefix) + ":" + Text(e->value) : Text(e->value);
    if (e->namespaceURI->length)
        out += "{" + Text(e->namespaceURI) + "}";
    if (e->HasAttributes()) {
        out += "(";
        // Attributes come out in list order, so the expected strings also fix the order: k before
        // xmlns:p would fail a comparison with "(xmlns:p=u;k=v)".
        for (const AttributeRecord* a = e->firstAttribute; a; a = a->next)
            out += (a == e->firstAttribute ? "" : ";") + Text(a->name) + "=" + Text(a->value);
        out += ")";
    }
    if (e->HasChildren()) {
        out += "[";
        // Dump calls itself once per level, so it suits small trees only. The test with hundreds
        // of thousands of levels measures its tree with ShapeOfChain instead.
        for (const Node* c = e->firstChild; c; c = c->nextSibling)
            out += (c == e->firstChild ? "" : ",") + Dump(c);
        out += "]";
    }
    return out;
}

// Every link agrees with its reverse: parents, previous siblings and the last child.
void ExpectLinksAgree(const ElementNode* e) {
    // Starting from null requires the first child to have no previous sibling. With no children at
    // all the loop is skipped, and the check after it then requires lastChild to be null too.
    const Node* previous = nullptr;
    for (const Node* c = e->firstChild; c; c = c->nextSibling) {
        EXPECT_EQ(c->parent, e);
        EXPECT_EQ(c->previousSibling, previous);
        if (c->IsElement())
            ExpectLinksAgree(static_cast<const ElementNode*>(c));
        previous = c;
    }
    EXPECT_EQ(e->lastChild, previous);
}

class XMLDomTest : public ::testing::Test {
protected:
    // No reference is added for the caller: a newly interned string still has a count of 0. A test
    // that needs the string to stay must call AddRef itself.
    DomString* S(const char* text) { return manager_->Intern(text, strlen(text)); }
    // The node comes back with one reference that belongs to the test. Appending it to a parent
    // adds a second, so the test still owes a Release afterwards.
    ElementNode* Element(const char* name) { return manager_->CreateElement(S(name)); }
    TextNode* TextOf(const char* text) { return manager_->CreateText(S(text)); }

    // A new parser, support and builder serve each call and are gone when it returns; the document
    // lives on, and the caller must release it.
    DocumentNode* Parse(const std::string& text, bool ignoreWhite, bool* error = nullptr) {
        Ptr<ParserExpat> parser = MakePtr<ParserExpat>();
        Ptr<Support> support = MakePtr<Support>(parser.Get());
        Ptr<TreeBuilder> builder = MakePtr<TreeBuilder>(support.Get(), ignoreWhite);
        // ParseDocument gets a reference along with the pointer. That count has to be gone once
        // the document is released, because TearDown expects its own single Release to be the last
        // one.
        manager_->AddRef();
        DocumentNode* d = builder->ParseDocument(text.data(), uint32_t(text.size()), manager_);
        if (error)
            *error = builder->HasError();
        return d;
    }

    void TearDown() override {
        // Everything a test made is released: the last node takes the manager with it.
        DomManager* m = manager_;
        // Read before the Release below, which is expected to end the manager and its strings. A
        // leaked node or attribute record with an empty prefix, namespace or value would push this
        // count above 1.
        EXPECT_EQ(m->EmptyString()->refCount, 1) << "a node or record kept a reference to \"\"";
        m->Release();
        EXPECT_EQ(slot_, nullptr) << "nodes or strings still hold the manager";
    }

    // Must stay declared before manager_. Members are initialised in declaration order, so in the
    // other order this null would be written after the manager was stored and TearDown would find
    // an empty slot whatever had leaked.
    DomManager* slot_ = nullptr;
    DomManager* manager_ = [this] {
        slot_ = new DomManager(&slot_);
        return slot_;
    }();
};

TEST_F(XMLDomTest, EqualTextsShareOneStringAndTheLastReleaseFreesIt) {
    // Length 0 leads to the manager's one empty string whether or not the pointer is null, which
    // is why other tests can check for emptiness by comparing pointers.
    EXPECT_EQ(manager_->Intern("", 0), manager_->EmptyString());
    EXPECT_EQ(manager_->Intern(nullptr, 0), manager_->EmptyString());
    DomString* a = S("abc");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(S("abc"), a);
    EXPECT_EQ(a->refCount, 0);
    EXPECT_NE(S("abd"), a);
    // The 300 characters fill text[0] to text[299], so the terminator is looked for at text[300].
    const std::string longText(300, 'q');
    DomString* longOne = manager_->Intern(longText.data(), longText.size());
    ASSERT_NE(longOne, nullptr);
    EXPECT_EQ(Text(longOne), longText);
    EXPECT_EQ(longOne->text[300], 0);

    // Two holders; the string stays until both let go.
    a->AddRef();
    a->AddRef();
    // Taken while both references are held: the first Release must leave this number alone and the
    // second must lower it by exactly one.
    const uint32_t before = manager_->Strings().Count();
    a->Release();
    EXPECT_EQ(manager_->Strings().Count(), before);
    a->Release();
    EXPECT_EQ(manager_->Strings().Count(), before - 1);
    // The count is still 0 here, so a reference has to be taken first for the Release to bring it
    // back down to 0 and free the string.
    longOne->AddRef();
    longOne->Release();

    // Many strings, every other one freed: the rest are still found as the same nodes, and the
    // freed texts come back as new ones.
    std::vector<DomString*> held;
    for (int i = 0; i < 2000; ++i) {
        const std::string t = "name" + std::to_string(i);
        DomString* s = manager_->Intern(t.data(), t.size());
        ASSERT_NE(s, nullptr);
        s->AddRef();
        held.push_back(s);
    }
    for (int i = 0; i < 2000; i += 2)
        held[size_t(i)]->Release();
    for (int i = 0; i < 2000; ++i) {
        const std::string t = "name" + std::to_string(i);
        DomString* s = manager_->Intern(t.data(), t.size());
        // Only the odd entries still hold a reference. The even pointers in held are stale by now,
        // so for those just the text of the new string is checked.
        if (i % 2) {
            EXPECT_EQ(s, held[size_t(i)]) << t;
        }
        EXPECT_EQ(Text(s), t);
    }
    // The even strings made again above were never given a reference, so only the odd ones are
    // owed a Release.
    for (int i = 1; i < 2000; i += 2)
        held[size_t(i)]->Release();
}

TEST_F(XMLDomTest, AppendInsertAndRemoveKeepLinksAndCounts) {
    ElementNode* root = Element("r");
    TextNode* a = TextOf("a");
    ElementNode* b = Element("b");
    TextNode* c = TextOf("c");
    // The order b, a, c exercises an append to an empty element, an insert in front of the first
    // child and an append after the last one.
    root->AppendChild(b);
    root->InsertBefore(a, b); // as the first child
    root->AppendChild(c);
    EXPECT_EQ(Dump(root), "r['a',b,'c']");
    ExpectLinksAgree(root);
    // One reference is the test's and the other is the parent's.
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(b->refCount, 2);

    TextNode* m = TextOf("m");
    root->InsertBefore(m, c); // in the middle
    EXPECT_EQ(Dump(root), "r['a',b,'m','c']");
    ExpectLinksAgree(root);

    // First, middle and last out; each keeps only the test's reference.
    for (Node* n : std::vector<Node*>{a, m, c}) {
        // With the children a, b, m, c this takes out the first, then m between b and c, then the
        // last. Each removal drops the parent's reference, from 2 to 1, and the node survives only
        // because the test still holds it.
        root->RemoveChild(n);
        EXPECT_EQ(n->refCount, 1);
        EXPECT_EQ(n->parent, nullptr);
        EXPECT_EQ(n->nextSibling, nullptr);
        EXPECT_EQ(n->previousSibling, nullptr);
        ExpectLinksAgree(root);
    }
    EXPECT_EQ(Dump(root), "r[b]");
    root->RemoveChild(b);
    EXPECT_FALSE(root->HasChildren());
    EXPECT_EQ(root->lastChild, nullptr);
    for (Node* n : std::vector<Node*>{a, b, c, m, root})
        n->Release();
    // Interning a name again finds the old string if something still holds it, so a count above 0
    // would mean that a released node kept its name or text.
    for (const char* name : {"r", "a", "b", "c", "m"})
        EXPECT_EQ(S(name)->refCount, 0) << name;
}

TEST_F(XMLDomTest, AChildHeldElsewhereOutlivesItsTreeDetached) {
    DocumentNode* d = Parse("<a><b>x</b><c/></a>", false);
    ASSERT_NE(d, nullptr);
    auto* a = static_cast<ElementNode*>(d->firstChild);
    Node* b = a->firstChild;
    // Has to come before the document's release: until now b is held by its parent alone and would
    // be freed with the tree.
    b->AddRef();
    d->Release();
    EXPECT_EQ(b->refCount, 1);
    // The parent and the sibling c are gone by now, so a link left in b would point to freed
    // memory.
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->previousSibling, nullptr);
    EXPECT_EQ(b->nextSibling, nullptr);
    EXPECT_EQ(Dump(b), "b['x']");
    b->Release();
}

TEST_F(XMLDomTest, ALongSiblingChainIsReleasedWithoutRecursion) {
    ElementNode* root = Element("r");
    for (int i = 0; i < 200000; ++i) {
        TextNode* t = TextOf("t");
        root->AppendChild(t);
        // With the test's reference given up at once, the root is the only holder, and its single
        // Release below has to free all 200000 texts.
        t->Release();
    }
    root->Release();
}

TEST_F(XMLDomTest, CopiesKeepPrefixAndAttributesButNotTheNamespaceOrTheDocumentName) {
    // Starts as true so that the check for false also proves that Parse wrote the result.
    bool error = true;
    DocumentNode* d = Parse("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
                            "<p:a xmlns:p=\"u\" k=\"v\"><b>t</b></p:a>",
                            false, &error);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(error);
    ASSERT_TRUE(d->firstChild && d->firstChild->IsElement());
    const Node* a = d->firstChild;
    Node* shallow = a->Clone(false);
    Node* deep = a->Clone(true);
    // The parsed element is in namespace "u", yet no "{u}" is printed for the copy. The xmlns:p
    // declaration is still copied, as an ordinary attribute.
    EXPECT_EQ(Dump(shallow), "p:a(xmlns:p=u;k=v)");
    EXPECT_EQ(Dump(deep), "p:a(xmlns:p=u;k=v)[b['t']]");
    ExpectLinksAgree(static_cast<ElementNode*>(deep));
    EXPECT_EQ(deep->parent, nullptr);

    d->value->AddRef(); // a document named by script keeps the name in itself only
    auto* named = static_cast<DocumentNode*>(d->Clone(true));
    d->value->Release();
    EXPECT_EQ(named->value, manager_->EmptyString());
    EXPECT_EQ(Text(named->version), "1.0");
    EXPECT_EQ(Text(named->encoding), "UTF-8");
    EXPECT_EQ(named->standalone, 0);
    EXPECT_EQ(Dump(named->firstChild), "p:a(xmlns:p=u;k=v)[b['t']]");
    for (Node* n : std::vector<Node*>{shallow, deep, named, d})
        n->Release();
}

// Elements down the chain of first element children, and the texts met on the way.
struct ChainShape {
    int depth = 0;
    int texts = 0;
    int blankTexts = 0;
};

// Walks down in a loop, so the depth of the tree costs no stack. The top element counts as level
// 1, and a null top gives all zeros.
ChainShape ShapeOfChain(const ElementNode* top) {
    ChainShape shape;
    for (const ElementNode* e = top; e;) {
        ++shape.depth;
        const ElementNode* next = nullptr;
        for (const Node* c = e->firstChild; c; c = c->nextSibling) {
            if (c->type == Node::kText) {
                ++shape.texts;
                // Only the first character is looked at, which is enough for the texts of these
                // tests: " \n" counts as blank and "w" does not.
                shape.blankTexts += c->value->text[0] == ' ';
            } else if (!next && c->IsElement()) {
                // Only the first element child is followed, but the sibling loop goes on so that
                // texts after it are counted too.
                next = static_cast<const ElementNode*>(c);
            }
        }
        e = next;
    }
    return shape;
}

// Trees built by script may be of any depth: every level has a blank text, an element and a
// text. Copying, white-space removal and the last release each walk it without recursion (a
// level per call would overflow the stack long before this depth).
TEST_F(XMLDomTest, ADeepTreeIsCopiedCleanedAndReleasedWithoutRecursion) {
    constexpr int kLevels = 300000;
    DocumentNode* document = manager_->CreateDocument();
    ElementNode* top = Element("e");
    document->AppendChild(top);
    ElementNode* e = top;
    for (int level = 1; level <= kLevels; ++level) {
        TextNode* blank = TextOf(" \n");
        e->AppendChild(blank);
        blank->Release();
        // The bottom level gets its two texts but no child. That gives 300000 elements and 600000
        // texts, and e becomes null just as the loop ends.
        ElementNode* child = level < kLevels ? Element("e") : nullptr;
        if (child) {
            e->AppendChild(child);
            // The child is still used as e in the next round; from here on its parent's reference
            // keeps it alive.
            child->Release();
        }
        TextNode* word = TextOf("w");
        e->AppendChild(word);
        word->Release();
        e = child;
    }
    top->Release();

    auto* copy = static_cast<DocumentNode*>(document->Clone(true));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->firstChild && copy->firstChild->IsElement());
    const ChainShape copied = ShapeOfChain(static_cast<ElementNode*>(copy->firstChild));
    EXPECT_EQ(copied.depth, kLevels);
    EXPECT_EQ(copied.texts, 2 * kLevels);
    EXPECT_EQ(copied.blankTexts, kLevels);

    // Of the copy's 600000 texts the 300000 blank ones must go, while the elements between them
    // stay linked at every level.
    copy->RemoveWhitespaceText();
    const ChainShape cleaned = ShapeOfChain(static_cast<ElementNode*>(copy->firstChild));
    EXPECT_EQ(cleaned.depth, kLevels);
    EXPECT_EQ(cleaned.texts, kLevels);
    EXPECT_EQ(cleaned.blankTexts, 0);
    // The original keeps its blank texts.
    EXPECT_EQ(ShapeOfChain(static_cast<ElementNode*>(document->firstChild)).blankTexts, kLevels);

    copy->Release();
    document->Release(); // TearDown checks that every node went
}

// The parser takes elements nested as deep as the script-3 parser does and fails the document
// one level deeper, keeping what it read before.
TEST_F(XMLDomTest, NestingIsBoundedAtParseTime) {
    // The limit itself, one level more, and a text of 70000 levels. All three must give a tree of
    // the same depth; only the first may report no error.
    for (const uint32_t levels : {kMaxElementDepth, kMaxElementDepth + 1, 70000u}) {
        std::string text;
        for (uint32_t i = 0; i < levels; ++i)
            text += "<e>";
        for (uint32_t i = 0; i < levels; ++i)
            text += "</e>";
        bool error = false;
        DocumentNode* d = Parse(text, true, &error);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(error, levels > kMaxElementDepth) << levels;
        ASSERT_TRUE(d->firstChild && d->firstChild->IsElement());
        EXPECT_EQ(ShapeOfChain(static_cast<ElementNode*>(d->firstChild)).depth, int(kMaxElementDepth))
            << levels;
        d->Release();
    }
}

struct BuildCase {
    const char* name;
    const char* text;
    bool ignoreWhite;
    const char* tree; // the document's children
    bool error;
};

TEST_F(XMLDomTest, DocumentsBuiltFromParses) {
    // In InnerDeclarationHidesOuter, p:b takes "w" from its own declaration, and p:c, read after
    // p:b has closed, is back in "u". In UnclosedKeepsWhatWasOpened the open elements stay, but
    // the text "t", which no tag followed, is not in the tree.
    const BuildCase cases[] = {
        {"TextAcrossAComment", "<a>x<!--c-->y</a>", false, "a['xy']", false},
        {"WhiteSpaceKept", "<a> <b/>\n</a>", false, "a[' ',b,'\n']", false},
        {"WhiteSpaceDropped", "<a> <b/>\n</a>", true, "a[b]", false},
        {"TextWithWhiteSpaceKeptWhole", "<a> x </a>", true, "a[' x ']", false},
        {"OnlyBlanksAmongUnicodeSpaces", "<a>\xE3\x80\x80\xC2\xA0</a>", true, "a['\xE3\x80\x80\xC2\xA0']",
         false},
        {"DeclaredPrefix", "<p:a xmlns:p=\"u\"/>", false, "p:a{u}(xmlns:p=u)", false},
        {"UndeclaredPrefix", "<r xmlns:pq=\"u\"><p:a/></r>", false, "r(xmlns:pq=u)[p:a]", false},
        {"DefaultNamespaceScope", "<x><r xmlns=\"d\"><a/></r><b/></x>", false, "x[r{d}(xmlns=d)[a{d}],b]",
         false},
        {"PrefixScopeEndsWithItsElement", "<x><p:r xmlns:p=\"u\"/><p:s/></x>", false,
         "x[p:r{u}(xmlns:p=u),p:s]", false},
        {"InnerDeclarationHidesOuter", "<p:a xmlns:p=\"u\"><p:b xmlns:p=\"w\"/><p:c/></p:a>", false,
         "p:a{u}(xmlns:p=u)[p:b{w}(xmlns:p=w),p:c{u}]", false},
        {"UnclosedKeepsWhatWasOpened", "<a><b>t", false, "a[b]", true},
        {"NotADocument", "", false, "", true},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool error = false;
        DocumentNode* d = Parse(c.text, c.ignoreWhite, &error);
        // A broken or empty text must still give a document holding what was read; the failure
        // shows in the error flag alone.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(error, c.error);
        std::string tree;
        for (const Node* n = d->firstChild; n; n = n->nextSibling)
            tree += (n == d->firstChild ? "" : ",") + Dump(n);
        EXPECT_EQ(tree, c.tree);
        ExpectLinksAgree(d);
        EXPECT_EQ(d->value, manager_->EmptyString());
        if (c.error) {
            EXPECT_EQ(d->standalone, DocumentNode::kStandaloneUndeclared);
            EXPECT_EQ(d->version, manager_->EmptyString());
        }
        d->Release();
    }
}

TEST_F(XMLDomTest, TheDeclarationIsReadAtTheEndAndByteCountsFollowTheParse) {
    const std::string text = "<?xml version=\"1.1\" standalone=\"yes\"?><a>x</a>";
    // Built by hand instead of through Parse, because the byte counts are read from the builder
    // after the parse.
    Ptr<ParserExpat> parser = MakePtr<ParserExpat>();
    Ptr<Support> support = MakePtr<Support>(parser.Get());
    Ptr<TreeBuilder> builder = MakePtr<TreeBuilder>(support.Get(), false);
    manager_->AddRef();
    DocumentNode* d = builder->ParseDocument(text.data(), uint32_t(text.size()), manager_);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Text(d->version), "1.1");
    EXPECT_EQ(d->encoding, manager_->EmptyString());
    EXPECT_EQ(d->standalone, 1);
    EXPECT_EQ(builder->TotalBytes(), int64_t(text.size()));
    EXPECT_GT(builder->LastByteIndex(), 0);
    d->Release();

    // Without a parser nothing is parsed and nothing fails; without a manager one is made.
    TreeBuilder none(nullptr, false);
    DocumentNode* empty = none.ParseDocument("<a/>", 4, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(none.HasError());
    EXPECT_FALSE(empty->HasChildren());
    // The fixture's manager was not passed in, so the document must belong to another one.
    // TearDown does not watch that one; it checks only the fixture's own slot.
    EXPECT_NE(empty->manager, manager_);
    empty->Release();
}

} // namespace
} // namespace Rediduduv
