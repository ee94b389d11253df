// String: construction and sharing across heaps, appends and the all-ASCII flag, character
// queries, derived strings, paths, hashing and comparisons; StringSlice and StringBuilder.
#include <gtest/gtest.h>

#include <string>

#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "kernel/heap/Memory.h"
#include "kernel/string/String.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/string/StringSlice.h"

using namespace Rediduduv;

namespace {

// Checks String by its text and also by its descriptor, the reference-counted block that holds the
// bytes. Comparing descriptor pointers, counts and owning heaps shows whether an operation shared,
// moved or copied the text. Two rules run through the tests: strings share a descriptor within one
// heap and copy across heaps, and the all-ASCII flag becomes known when GetLength counts the
// characters. Helpers supply a child heap, an object living in it and a producer that counts its
// calls. Strings in a child heap must let go of their text before that heap is released.
std::string Str(const String& s) {
    return std::string(s.ToCStr(), s.GetSize());
}

// The count covers all holders of the descriptor, so a String that shares with nobody reads 1.
int32_t RefsOf(const String& s) {
    return s.GetDescriptor()->refCount;
}

// A child heap that goes away with the test.
class StringChildHeap {
public:
    StringChildHeap() : heap(GetGlobalHeap()->CreateHeap("StringTestChild", HeapDesc{})) {}
    // Locals are destroyed in reverse order, so declaring this object before the strings that use
    // its heap keeps the heap alive until they are gone.
    ~StringChildHeap() { heap->Release(); }
    Heap* heap;
};

// An object living in a child heap with a near-heap String member.
struct StringHolder {
    // Gives the class a new that takes a heap, so the whole object, including its String member,
    // lies inside that heap.
    RD_HEAP_NEW_DELETE(0)
    StringHolder() : name(String::InitEmptyNearHeap()) {}
    // No heap is passed along: a near-heap String finds its heap from the place where it is itself
    // stored.
    explicit StringHolder(const char* text) : name(String::FromCStringNearHeap(text)) {}
    String name;
};

// Writes the alphabet over and over, starting again at a after 26 letters, so a length of 30 ends
// in abcd. It writes exactly the given number of bytes and no NUL.
class StringFiller : public StringProducer {
public:
    void Fill(char* destination, size_t length) override {
        for (size_t i = 0; i < length; ++i)
            destination[i] = char('a' + i % 26);
        ++calls;
    }
    // Shows that a producer runs once for a filled String and not at all for length zero.
    int calls = 0;
};

} // namespace

TEST(String, EmptyStringsShareTheStaticDescriptor) {
    String a;
    String b(nullptr);
    String c("");
    String d("xyz", 0);
    String e = String::FromWide(nullptr);
    String f = String::FromThreeCStrings(nullptr, "", nullptr);
    StringBuilder never;
    String g = String::FromBuilder(never);
    // Seven ways to make an empty String, from null, zero-length and unused sources, must all end
    // at the one static descriptor, so none of them needs a block of its own.
    for (const String* s : {&a, &b, &c, &d, &e, &f, &g}) {
        EXPECT_EQ(s->GetDescriptor(), &StringEmptyData);
        EXPECT_EQ(s->GetLength(), 0u);
        EXPECT_TRUE(s->IsAscii());
        EXPECT_STREQ(s->ToCStr(), "");
    }
    // The static descriptor is counted like any other. The count is compared with its earlier
    // value because other empty strings may be alive.
    int32_t before = StringEmptyData.refCount;
    {
        String h;
        EXPECT_EQ(StringEmptyData.refCount, before + 1);
    }
    EXPECT_EQ(StringEmptyData.refCount, before);
}

TEST(String, CopiesShareOnlyWithinOneHeap) {
    String a("hello");
    String b(a);
    EXPECT_EQ(a.GetDescriptor(), b.GetDescriptor());
    EXPECT_EQ(RefsOf(a), 2);
    String c;
    // Assignment within one heap adds a holder, the third after the original and its copy.
    c = a;
    EXPECT_EQ(RefsOf(a), 3);

    StringChildHeap child;
    StringHolder* holder = new (child.heap) StringHolder("child text");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->name.GetHeapTag(), String::kTagNear);
    EXPECT_EQ(holder->name.GetHeap(), child.heap);
    EXPECT_EQ(Memory::HeapOfAddress(holder->name.GetDescriptor()), child.heap);

    // Tag 1 in a child heap -> tag 0: the bytes are copied into the global heap.
    String global(holder->name);
    EXPECT_NE(global.GetDescriptor(), holder->name.GetDescriptor());
    EXPECT_EQ(Memory::HeapOfAddress(global.GetDescriptor()), GetGlobalHeap());
    EXPECT_EQ(Str(global), "child text");

    // Assigning into the near-heap member keeps its tag and copies into the child heap.
    holder->name = a;
    EXPECT_EQ(holder->name.GetHeapTag(), String::kTagNear);
    EXPECT_NE(holder->name.GetDescriptor(), a.GetDescriptor());
    EXPECT_EQ(Memory::HeapOfAddress(holder->name.GetDescriptor()), child.heap);
    EXPECT_EQ(Str(holder->name), "hello");

    // Two strings of the same child heap share.
    StringHolder* other = new (child.heap) StringHolder();
    other->name = holder->name;
    EXPECT_EQ(other->name.GetDescriptor(), holder->name.GetDescriptor());

    // An explicit-heap String shares with strings of its heap and copies others.
    StringInHeap explicitHeap = String::CopyInHeap(holder->name, child.heap);
    EXPECT_EQ(explicitHeap.GetHeapTag(), String::kTagExplicit);
    EXPECT_EQ(explicitHeap.GetDescriptor(), holder->name.GetDescriptor());
    // The descriptor is shared with the holder's member, so the append must build a new one, and
    // it has to come from the explicit heap.
    explicitHeap.AppendString(String("!"));
    EXPECT_EQ(Memory::HeapOfAddress(explicitHeap.GetDescriptor()), child.heap);
    StringInHeap otherHeap = String::CopyInHeap(a, nullptr); // the other's heap: shared
    EXPECT_EQ(otherHeap.GetDescriptor(), a.GetDescriptor());
    StringInHeap empty = String::InitEmptyInHeap(child.heap);
    // Assignment changes the text but not the heap: the target keeps the child heap it was made
    // with, so bytes from the global heap are copied.
    empty = a;
    EXPECT_NE(empty.GetDescriptor(), a.GetDescriptor());
    EXPECT_EQ(Memory::HeapOfAddress(empty.GetDescriptor()), child.heap);

    // Both objects and their text live in the child heap, so they are deleted by hand before it is
    // released at the end of the test.
    delete other;
    delete holder;
    // Drops the text held in the child heap while that heap still exists.
    explicitHeap.Clear();
    empty.Clear();
}

TEST(String, MoveStealsWithinAHeap) {
    String a("moved");
    const StringData* data = a.GetDescriptor();
    // The new String takes over the descriptor without copying, and the source is left as a valid
    // empty String on the static descriptor.
    String b(std::move(a));
    EXPECT_EQ(b.GetDescriptor(), data);
    EXPECT_EQ(a.GetDescriptor(), &StringEmptyData);
    String c;
    c = std::move(b);
    EXPECT_EQ(c.GetDescriptor(), data);
    // Two moves have passed the descriptor along, and neither may leave an extra reference behind.
    EXPECT_EQ(RefsOf(c), 1);
    const String& alias = c;
    c = alias; // self-assignment keeps the text
    EXPECT_EQ(Str(c), "moved");
}

TEST(String, ConstructsFromEveryKindOfSource) {
    EXPECT_EQ(Str(String::FromBuffer("abcdef", 3)), "abc");
    // The three units need one, two and three bytes in UTF-8.
    EXPECT_EQ(Str(String::FromWide(u"a\u00E9\u20AC")), "a\xC3\xA9\xE2\x82\xAC");
    // A null part is skipped and the parts after it still count.
    EXPECT_EQ(Str(String::FromThreeCStrings("a", nullptr, "c")), "ac");
    StringFiller filler;
    String filled = String::CreateFilled(filler, 30);
    EXPECT_EQ(Str(filled), "abcdefghijklmnopqrstuvwxyzabcd");
    EXPECT_EQ(filler.calls, 1);
    // For length zero the producer is not called, so the counter stays at 1.
    String none = String::CreateFilled(filler, 0);
    EXPECT_EQ(filler.calls, 1);
    EXPECT_TRUE(none.IsEmpty());
    StringBuilder builder;
    builder.AppendBuffer("built", -1);
    EXPECT_EQ(Str(String::FromBuilder(builder)), "built");

    String s("x");
    s.AssignWide(u"\u00E9t\u00E9");
    EXPECT_EQ(Str(s), "\xC3\xA9t\xC3\xA9");
    s.AssignBuffer("12345", 2);
    EXPECT_EQ(Str(s), "12");
    s.AssignBuilder(builder);
    EXPECT_EQ(Str(s), "built");
    // Assigning null empties the String and returns it to the static descriptor.
    s.AssignCString(nullptr);
    EXPECT_EQ(s.GetDescriptor(), &StringEmptyData);
}

TEST(String, AppendsTrackTheAsciiFlag) {
    String a("ab");
    String b("cd");
    // The flag starts out unknown. Counting the characters sets it, which is why both results can
    // be ignored here.
    a.GetLength();
    b.GetLength();
    ASSERT_TRUE(a.IsAscii() && b.IsAscii());
    String ab = a.Concat(b);
    EXPECT_EQ(Str(ab), "abcd");
    // Joining two texts already known to be ASCII keeps the flag, with no new count.
    EXPECT_TRUE(ab.IsAscii());

    ab.AppendChar('a');
    // Adding a single character clears the flag even for plain a. False therefore means not known
    // to be ASCII, until GetLength counts again and sets it.
    EXPECT_FALSE(ab.IsAscii());
    EXPECT_EQ(ab.GetLength(), 5u);
    EXPECT_TRUE(ab.IsAscii());

    String c("x");
    c.AppendChar(0xE9);
    c.AppendChar(0x20AC);
    c.AppendChar(0x80000000u); // no encoding: nothing appended
    EXPECT_EQ(Str(c), "x\xC3\xA9\xE2\x82\xAC");
    c.AppendWide(u"yz", 1);
    c.AppendBuffer("0123", -1);
    c.AppendBuffer(nullptr, 5);
    const StringData* before = c.GetDescriptor();
    c.AppendBuffer("abc", 0);
    // Appending nothing must not replace the descriptor.
    EXPECT_EQ(c.GetDescriptor(), before);
    EXPECT_EQ(Str(c), "x\xC3\xA9\xE2\x82\xACy0123");
    EXPECT_EQ(Str(String("p") + "q" + String("r")), "pqr");
    c += c; // appending a String to itself
    // The text is 1 + 2 + 3 + 1 + 4 = 11 bytes long, and appending it to itself must read the old
    // bytes before they are given up.
    EXPECT_EQ(c.GetSize(), 2 * 11u);
}

TEST(String, CountsAndIndexesCharacters) {
    String e("h\xC3\xA9llo"); // 5 characters, 6 bytes
    EXPECT_EQ(e.GetLength(), 5u);
    EXPECT_FALSE(e.IsAscii());
    // Indexes count characters, not bytes: character 1 starts at byte 1 and takes two bytes, so
    // the final o, character 4, sits at byte 5.
    EXPECT_EQ(e.GetCharAt(1), 0xE9u);
    EXPECT_EQ(e.GetCharAt(4), uint32_t('o'));
    String hello("hello");
    EXPECT_EQ(hello.GetLength(), 5u);
    EXPECT_TRUE(hello.IsAscii());
    EXPECT_EQ(hello.GetCharAt(1), uint32_t('e'));

    size_t position = 99;
    EXPECT_EQ(e.DecodeCharAt(1, &position), 0xE9u);
    // The position receives the byte offset just after the decoded character, 1 + 2 = 3.
    EXPECT_EQ(position, 3u);
    position = 99;
    EXPECT_EQ(e.DecodeCharAt(4, &position), uint32_t('o')); // the last: position unchanged
    EXPECT_EQ(position, 99u);
    // An index past the end gives the last character and leaves the position alone. Presetting it
    // to 99 makes an unwanted write visible.
    EXPECT_EQ(e.DecodeCharAt(40, &position), uint32_t('o'));
    EXPECT_EQ(position, 99u);
}

TEST(String, SubstringsAndRemovals) {
    struct Case {
        const char* text;
        size_t start, end;
        const char* expected;
    };
    // Start and end are character indexes, with the end excluded and cut back to the length. A
    // start at or beyond the end gives an empty text. The literals are split because a hex escape
    // would otherwise swallow the following b as another digit.
    const Case cases[] = {
        {"abc", 2, 1, ""},
        {"abc", 3, 4, ""},
        {"abc", 1, 100, "bc"},
        {"abc", 0, 3, "abc"},
        {"a\xC3\xA9"
         "b",
         1, 2, "\xC3\xA9"},
        {"a\xC3\xA9"
         "b",
         1, 9,
         "\xC3\xA9"
         "b"},
        {"", 0, 1, ""},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(Str(s.Substring(c.start, c.end)), c.expected) << c.text << " " << c.start << " " << c.end;
        // The same substring is taken before and after the flag is known, since the answer must
        // not depend on it.
        s.GetLength(); // with the flag set where the text is ASCII
        EXPECT_EQ(Str(s.Substring(c.start, c.end)), c.expected) << c.text << " " << c.start << " " << c.end;
    }
    String r("a\xC3\xA9"
             "bcd");
    // Takes a start and a count in characters: removing two from index 1 drops the two-byte
    // character and b.
    r.RemoveChars(1, 2);
    EXPECT_EQ(Str(r), "acd");
    // A count beyond the end removes the rest, and a start beyond the end, as in the next call,
    // removes nothing.
    r.RemoveChars(1, 100);
    EXPECT_EQ(Str(r), "a");
    r.RemoveChars(5, 1);
    EXPECT_EQ(Str(r), "a");
}

TEST(String, MapsCase) {
    String mixed("Hello \xC4\xB0stanbul \xC5\xB8 \xE1\x82\xA0 \xF0\x9F\x98\x80"); // İ Ÿ Ⴀ and an emoji
    EXPECT_EQ(Str(mixed.ToLower()), "hello istanbul \xC3\xBF \xE1\x83\x90 \xF0\x9F\x98\x80");
    // The sharp s stays as it is instead of growing into two letters.
    EXPECT_EQ(Str(String("stra\xC3\x9F"
                         "e \xC3\xBF")
                      .ToUpper()),
              "STRA\xC3\x9F"
              "E \xC5\xB8");
    // Long text crosses the local buffer.
    std::string longText(2000, 'A');
    // The two-byte character after 2000 letters checks that mapping goes on correctly far into the
    // text. The result is 2000 + 2 bytes.
    longText += "\xC3\x80";
    String lower = String(longText.c_str()).ToLower();
    EXPECT_EQ(lower.GetSize(), 2002u);
    EXPECT_EQ(Str(lower), std::string(2000, 'a') + "\xC3\xA0");
}

TEST(String, PathOperations) {
    struct Case {
        const char* path;
        const char* extension;
        const char* fileName;
        const char* directory;
        const char* stripped;
        bool hasExtension;
    };
    // Both slashes separate directories, and the directory part keeps its last separator. Only a
    // dot after that separator starts an extension, so a.b/c has none. With several dots the last
    // one counts, and the extension includes it.
    const Case cases[] = {
        {"dir/a.b.png", ".png", "a.b.png", "dir/", "dir/a.b", true},
        {"a.b/c", "", "c", "a.b/", "a.b/c", false},
        {"c.tar.gz", ".gz", "c.tar.gz", "", "c.tar", true},
        {"x\\y/z.swf", ".swf", "z.swf", "x\\y/", "x\\y/z", true},
        {"file.swf", ".swf", "file.swf", "", "file", true},
        {"dir\\", "", "", "dir\\", "dir\\", false},
        {"", "", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        String s(c.path);
        EXPECT_EQ(Str(s.GetExtension()), c.extension);
        EXPECT_EQ(Str(s.GetFileName()), c.fileName);
        EXPECT_EQ(Str(s.GetPath()), c.directory);
        EXPECT_EQ(HasExtension(c.path), c.hasExtension);
        // Changes the String itself, so it comes after the queries on the full path.
        s.StripExtension();
        EXPECT_EQ(Str(s), c.stripped);
    }
    struct SchemeCase {
        const char* url;
        const char* scheme;
    };
    // The scheme is returned together with its :// ending. A colon alone, or one with a single
    // slash, is not enough.
    const SchemeCase schemes[] = {
        {"ftp://x/y", "ftp://"}, {"file:///a", "file://"}, {"a:b", ""}, {"a:/", ""}, {"nothing", ""},
        {"a:x://", ""},          {"a:/b://c", "a:/b://"},
    };
    for (const SchemeCase& c : schemes)
        EXPECT_EQ(Str(String(c.url).GetScheme()), c.scheme) << c.url;

    const char* p = "/a.swf";
    // The result points into the given text, just past the last separator, or at its start if
    // there is none.
    EXPECT_EQ(FindFileNameStart(p), p + 1);
    p = "x\\y.swf";
    EXPECT_EQ(FindFileNameStart(p), p + 2);
    p = "a.swf";
    EXPECT_EQ(FindFileNameStart(p), p);
}

TEST(String, HashesAndCompares) {
    // With no bytes to mix in, the seed comes back unchanged.
    EXPECT_EQ(StringHash("", 0, 5381), 5381u);
    // Bytes are mixed from last to first: 5381 * 33 = 177573, xor b gives 177607, times 33 is
    // 5861031, and xor a gives 5861062.
    uint64_t ab = ((uint64_t(5381) * 33) ^ 'b') * 33 ^ 'a';
    EXPECT_EQ(StringHash("ab", 2, 5381), ab);
    EXPECT_EQ(String("ab").GetHash(), ab);
    // Capitals are folded to lower case before mixing, so AB hashes like ab.
    EXPECT_EQ(StringHashNoCase("AB", 2, 5381), ab);
    // Hashing plain C text must match the hash of an equal String, or a lookup by C text would
    // miss its key.
    EXPECT_EQ(HashOf<String>()("ab"), ab);

    EXPECT_EQ(CompareNoCase("Hello", "hELLO"), 0);
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("abcd", "ABC"), 0);
    // Null compares equal to empty text.
    EXPECT_EQ(CompareNoCase(nullptr, ""), 0);

    EXPECT_EQ(CompareNoCaseN("HELLO world", 5, "hello"), 0);
    // The result is the difference of the first characters that differ. If the shorter text
    // matches throughout, it is the difference in length: 2 - 4 = -2 in the next check.
    EXPECT_EQ(CompareNoCaseN("abc", 3, "abd"), 'c' - 'd');
    EXPECT_EQ(CompareNoCaseN("abc", 2, "abcd"), -2);
    EXPECT_EQ(CompareNoCaseN("abcd", 4, "ab"), 2);
    EXPECT_EQ(CompareNoCaseN("x", 0, "abc"), -3);

    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_TRUE(String("abc") == String("abc"));
    EXPECT_FALSE(String("abc") == String("ab"));
    EXPECT_TRUE(String("ab") < String("abc"));
    EXPECT_GT(String("b").Compare("abc"), 0);
}

TEST(StringSlice, TrimsAndSearches) {
    StringSlice trimmed = StringSlice("\t a b \xE3\x80\x80").TrimWhitespace(); // ends in U+3000
    EXPECT_TRUE(trimmed == "a b");
    StringSlice spaces = StringSlice("   ").TrimWhitespace();
    // When nothing remains, the slice is reset to null and size 0 and does not point into the old
    // text.
    EXPECT_EQ(spaces.data, nullptr);
    EXPECT_EQ(spaces.size, 0u);
    const char* text = "abc";
    StringSlice same = StringSlice(text).TrimWhitespace();
    // Trimming moves the bounds of the slice and copies nothing, so untouched text keeps its
    // pointer.
    EXPECT_EQ(same.data, text);
    EXPECT_EQ(same.size, 3u);
    EXPECT_TRUE(StringSlice("\xC2\xA0x\xE2\x80\xA8").TrimWhitespace() == "\xC2\xA0x"); // U+00A0 stays
    EXPECT_TRUE(StringSlice("x\xE3\x80").TrimWhitespace() == "x\xE3\x80");             // cut sequence

    StringSlice path("a/b/c");
    EXPECT_EQ(path.FindLastChar('/'), 3);
    // The second argument is the index where the backward search starts: from 2 it finds the slash
    // at 1. A start beyond the end is cut back to the last character.
    EXPECT_EQ(path.FindLastChar('/', 2), 1);
    EXPECT_EQ(path.FindLastChar('/', 100), 3);
    EXPECT_EQ(path.FindLastChar('x'), -1);
    EXPECT_EQ(StringSlice().FindLastChar('x'), -1);

    EXPECT_TRUE(StringSlice("key=value").PrefixUntil('=') == "key");
    EXPECT_TRUE(StringSlice("abc").PrefixUntil('=') == "abc");
    const char withNul[] = {'a', 0, '='};
    // A NUL ends the prefix too, even inside a counted slice, so the search stops before it
    // reaches the equals sign.
    EXPECT_EQ(StringSlice(withNul, 3).PrefixUntil('=').size, 1u);
}

TEST(StringBuilder, GrowsInSteps) {
    StringBuilder b;
    EXPECT_EQ(b.GetData(), nullptr);
    // Before the first allocation there is no buffer, yet the text still reads as empty and not as
    // null.
    EXPECT_STREQ(b.ToCStr(), "");
    b.Resize(0);
    EXPECT_EQ(b.GetCapacity(), 512u);
    const char* data = b.GetData();
    // Capacity grows in steps of 512 and includes the NUL: 511 characters fill one step exactly,
    // while 512 need 513 bytes and so a second step.
    b.Resize(511);
    EXPECT_EQ(b.GetCapacity(), 512u);
    EXPECT_EQ(b.GetData(), data);
    b.Resize(512);
    EXPECT_EQ(b.GetCapacity(), 1024u);
    EXPECT_EQ(b.GetSize(), 512u);
    EXPECT_EQ(b.GetData()[512], 0);
    b.Resize(3);
    // Shrinking keeps the memory for later growth.
    EXPECT_EQ(b.GetCapacity(), 1024u);
    b.Reserve(5000);
    // 5000 is rounded up to ten steps of 512, and reserving leaves the size alone.
    EXPECT_EQ(b.GetCapacity(), 5120u);
    EXPECT_EQ(b.GetSize(), 3u);
    // A size this close to the largest value cannot be rounded up or allocated. The call reports
    // failure and the builder keeps its old size.
    EXPECT_FALSE(b.Resize(~size_t(0) - 10));
    EXPECT_EQ(b.GetSize(), 3u);
}

TEST(StringBuilder, AppendsText) {
    StringChildHeap child;
    {
        StringBuilder b("start", child.heap);
        EXPECT_EQ(Memory::HeapOfAddress(b.GetData()), child.heap);
        b.AppendChar(0xE9);
        b.AppendWide(u"\u20ACxy", 2);
        b.AppendBuffer("12345", 2);
        b.AppendBuffer(nullptr, 3);
        b.AppendString(String("!"));
        EXPECT_STREQ(b.ToCStr(), "start\xC3\xA9\xE2\x82\xAC"
                                 "x12!");
        // The 14 bytes are 11 characters, because the two characters above ASCII take two and
        // three bytes.
        EXPECT_EQ(b.GetLength(), 11u);
        b.AppendBuffer(b.GetData(), ptrdiff_t(b.GetSize())); // its own bytes
        EXPECT_EQ(b.GetSize(), 28u);
        std::string big(3000, 'q');
        // The total of 3028 bytes exceeds the first step of 512, which forces a larger buffer.
        b.AppendBuffer(big.c_str(), -1);
        EXPECT_EQ(Memory::HeapOfAddress(b.GetData()), child.heap); // reallocated in place's heap
        b.AssignCString("abc");
        EXPECT_STREQ(b.ToCStr(), "abc");
        EXPECT_EQ(b.GetLength(), 3u);
        StringBuilder fromBuffer("abcdef", 4, nullptr);
        EXPECT_STREQ(fromBuffer.ToCStr(), "abcd");
    }
}

TEST(String, WorksAsAContainerKey) {
    HashTable<String, int> table;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(table.Add(String::FromCString(("key" + std::to_string(i)).c_str()), i));
    // Get returns a pointer to the stored value, or null for a missing key, so it is checked
    // before it is read.
    ASSERT_NE(table.Get("key7"), nullptr);
    EXPECT_EQ(*table.Get("key7"), 7);
    EXPECT_EQ(*table.Get(String("key49")), 49);
    EXPECT_EQ(table.Get("key50"), nullptr);

    Array<String> names;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(names.PushBack(String::FromCString(std::to_string(i).c_str())));
    EXPECT_EQ(Str(names[99]), "99");
    // The array has grown many times by now, and moving its elements must not leave extra
    // references behind.
    EXPECT_EQ(RefsOf(names[0]), 1);
}

TEST(String, NearHeapStringOutsideAnyHeapUsesTheGlobalHeap) {
    String onStack = String::FromCStringNearHeap("stack");
    EXPECT_EQ(onStack.GetHeapTag(), String::kTagNear);
    EXPECT_EQ(onStack.GetHeap(), GetGlobalHeap());
    // The near-heap String lives on the stack and falls back to the global heap, the same heap the
    // copy uses, so the two can share despite their different tags.
    String copy(onStack);
    EXPECT_EQ(copy.GetDescriptor(), onStack.GetDescriptor());
}
