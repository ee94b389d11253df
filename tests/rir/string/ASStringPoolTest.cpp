// Interned script strings: pool sharing and hashing, character storage, cached length and
// read position, case twins, substrings, concatenation, collation, release and the leak report.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kernel/heap/Heap.h"
#include "kernel/heap/HeapRoot.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/CollectableMemberTable.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/Utf8.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringArray.h"
#include "rir/string/ASStringPool.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeCollectable.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// The hash as scripts rely on it: bytes from the last to the first, ASCII letters folded.
uint32_t ExpectedHash(const std::string& text) {
    // The fold starts at 5381 and runs from the last byte to the first. For "a" it gives 5381 * 33
    // = 177573, and 177573 ^ 97 = 177604; for "" the seed itself is the answer.
    uint64_t h = 5381;
    for (size_t i = text.size(); i-- > 0;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes of 0x80 and above pass unfolded, so the two cases of an accented letter hash
        // differently even though "ABC" and "abc" meet.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        h = (h * 33) ^ c;
    }
    // Cutting to 24 bits once at the end equals cutting at each step, because the low bits of a
    // product or xor depend on low bits alone. The flag 0x02000000 that a later test sets in
    // hashFlags lies above these bits.
    return uint32_t(h) & 0xFFFFFF;
}

// Each test gets a pool of its own, so counts of interned entries, look-ups and copied bytes start
// without traces of other tests.
class ASStringPoolTest : public ::testing::Test {
protected:
    ASStringPoolTest() : pool(AdoptRef(new (GetGlobalHeap()) ASStringPool(GetGlobalHeap()))) {}

    // Gives a handle that holds a reference, unlike the raw entries the create operations answer.
    ASString Str(const char* text) { return pool->CreateStringRef(text); }

    Ptr<ASStringPool> pool;
};

} // namespace

TEST_F(ASStringPoolTest, InterningSharesEntriesAndFoldsCaseOnlyInTheHash) {
    // The raw entry has no owner until the handle on it is made further down; the comparisons in
    // between rely on its staying in the pool at count 0.
    ASStringEntry* abc = pool->CreateStringFromCString("abc");
    EXPECT_EQ(abc->refCount, 0) << "create operations add no reference";
    // The size decides, not the NUL: three bytes of "abcd" are the text "abc" and meet the
    // existing entry.
    EXPECT_EQ(pool->CreateString("abcd", 3), abc);
    ASStringEntry* upper = pool->CreateStringFromCString("ABC");
    EXPECT_NE(upper, abc);
    EXPECT_EQ(abc->GetHash(), ExpectedHash("abc"));
    // Equal hashes with different entries force the set to compare bytes as well; a match by hash
    // alone would merge "ABC" into "abc".
    EXPECT_EQ(upper->GetHash(), abc->GetHash());
    EXPECT_STREQ(upper->chars, "ABC");

    // A null pointer wins over the size given with it, and size 0 wins over the characters; both
    // end at the one empty entry.
    EXPECT_EQ(pool->CreateString(nullptr, 3), pool->GetEmptyEntry());
    EXPECT_EQ(pool->CreateString("x", 0), pool->GetEmptyEntry());
    EXPECT_NE(pool->GetNullEntry(), pool->GetEmptyEntry());
    EXPECT_EQ(pool->GetEmptyEntry()->GetHash(), ExpectedHash(""));

    ASString a(abc);
    ASString b = Str("abc");
    EXPECT_TRUE(a == b);
    // One reference for each of the two handles, while the creates themselves added none.
    EXPECT_EQ(abc->refCount, 2);
    ASString empty = pool->GetEmptyString();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(ASStringPoolTest, ShortCharactersShareSlotsLongOnesComeFromTheHeap) {
    // With its NUL a text of 15 bytes fills a 16-byte slot exactly, which makes it the longest
    // that fits.
    ASString a = Str("aaaaaaaaaaaaaaa"); // 15 bytes: a 16-byte slot
    ASString b = Str("bbbbbbbbbbbbbbb");
    EXPECT_EQ(b.ToCStr() - a.ToCStr(), 16) << "consecutive slots of one block";
    ASString c = Str("cccccccccccccccc"); // 16 bytes: a heap block of its own
    ASString d = Str("dddddddddddddddd");
    EXPECT_NE(d.ToCStr() - c.ToCStr(), 16);
    // 16 characters and the NUL need 17 bytes, one more than a slot has.
    EXPECT_GE(Memory::UsableSize(c.ToCStr()), 17u);

    // A freed slot is reused by the next short string.
    const char* slot = b.ToCStr();
    // This was the last reference to the text, so its slot becomes free at once, and the next
    // short string is expected at the same address.
    b.SetEmpty();
    ASString e = Str("eeeeeeeeeeeeeee");
    EXPECT_EQ(e.ToCStr(), slot);
}

TEST_F(ASStringPoolTest, LengthIsCachedAndMarksAsciiStrings) {
    // Two bytes, one character: the count differs from the size, which is what keeps the string
    // from being marked ASCII.
    ASString acute = Str("\xC3\xA9");
    EXPECT_EQ(acute.GetLength(), 1u);
    EXPECT_FALSE(acute.GetEntry()->IsAscii());
    EXPECT_EQ(acute.GetEntry()->charCount, 1);
    ASString abc = Str("abc");
    // Here false means "not known yet": the mark appears when GetLength has counted the characters
    // and found as many as there are bytes.
    EXPECT_FALSE(abc.GetEntry()->IsAscii());
    EXPECT_EQ(abc.GetLength(), 3u);
    EXPECT_TRUE(abc.GetEntry()->IsAscii());
}

TEST_F(ASStringPoolTest, CharacterReadsFollowTheCachedPosition) {
    const char* text = "a\xC3\xA9z\xE2\x82\xAC"
                       "b\xC3\xB6"
                       "c"; // a é z € b ö c
    // The characters start at bytes 0, 1, 3, 4, 7, 8 and 10, so index and byte offset part after
    // the first accented letter.
    ASString s = Str(text);
    const uint32_t expected[] = {'a', 0xE9, 'z', 0x20AC, 'b', 0xF6, 'c'};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(s.GetCharAt(i), expected[i]) << "sequential index " << i;

    // The loop left the cached position at index 6, so this read already goes backwards.
    EXPECT_EQ(s.GetCharAt(5), 0xF6u);
    EXPECT_EQ(s.GetEntry()->readIndex, 5);
    EXPECT_EQ(s.GetCharAt(2), uint32_t('z')) << "an earlier index restarts from the first byte";
    EXPECT_EQ(s.GetEntry()->readIndex, 2);
    // The cached position is the first byte of the character at readIndex, not the byte after it:
    // 'z' has index 2 and starts at byte 3, behind one byte of 'a' and two of é.
    EXPECT_EQ(s.GetEntry()->readPosition, s.ToCStr() + 3);
    // One step forward from the position just cached, across a character of three bytes.
    EXPECT_EQ(s.GetCharAt(3), 0x20ACu);
    EXPECT_EQ(s.GetCharAt(100), 0u) << "past the end answers 0";

    // 99 is no offset in this text, so it shows whether the call wrote the position.
    size_t position = 99;
    EXPECT_EQ(s.CharAtWithPosition(1, &position), 0xE9u);
    // The position handed back lies behind the character read: é starts at byte 1 and takes two
    // bytes, so the next one starts at 3.
    EXPECT_EQ(position, 3u);
    position = 99;
    s.CharAtWithPosition(20, &position);
    EXPECT_EQ(position, 99u) << "the end came first: position untouched";

    ASString ascii = Str("ab");
    // Asking for the length marks the string ASCII, so the cursor reads below run on a marked
    // string.
    ascii.GetLength();
    const char* cursor = ascii.ToCStr();
    EXPECT_EQ(ascii.NextChar(cursor), uint32_t('a'));
    EXPECT_EQ(ascii.NextChar(cursor), uint32_t('b'));
    // At the NUL the cursor must not advance, or the second call would read behind the string.
    EXPECT_EQ(ascii.NextChar(cursor), 0u);
    EXPECT_EQ(ascii.NextChar(cursor), 0u);
    EXPECT_EQ(cursor, ascii.ToCStr() + 2) << "the cursor stays on the NUL";
}

TEST_F(ASStringPoolTest, SubstringTrimAndUpperCase) {
    ASString abc = Str("abc");
    // The range is half open and counts characters: (2, 2) is empty and (1, 2) is the one
    // character "b".
    EXPECT_TRUE(abc.Substring(2, 2).IsEmpty());
    // An end past the string is cut to its length, so the result here is the whole text.
    EXPECT_TRUE(abc.Substring(0, 100) == abc);
    EXPECT_STREQ(abc.Substring(1, 2).ToCStr(), "b");
    ASString hello = Str("h\xC3\xA9llo");
    // Characters 1 and 2 are é and l, which are bytes 1 to 3; taking the indexes as bytes would
    // cut é out alone.
    EXPECT_STREQ(hello.Substring(1, 3).ToCStr(), "\xC3\xA9l");
    EXPECT_STREQ(hello.Substring(3, 50).ToCStr(), "lo");
    // Upper case reaches past ASCII: é (C3 A9) becomes É (C3 89).
    EXPECT_STREQ(hello.ToUpperCase().ToCStr(), "H\xC3\x89LLO");

    // The last three bytes are U+3000, the ideographic space, which is trimmed like the blank and
    // the tab, while the blank between a and b stays.
    ASString padded = Str(" \t a b \xE3\x80\x80");
    EXPECT_STREQ(padded.TrimWhitespace()->chars, "a b");
    EXPECT_EQ(abc.TrimWhitespace(), abc.GetEntry()) << "nothing trimmed: the same entry";
}

// Every create operation that cannot get its memory counts a failure beside the empty entry it
// answers, so no caller takes it for a real empty string; what fits is still made.
TEST(ASStringPoolFailures, CreateOperationsCountWhatTheyCouldNotMake) {
    // A heap of its own lets the test set a limit without starving the global heap, on which the
    // test's own std::string and std::function objects do not depend for their memory.
    Heap* heap = GetGlobalHeap()->CreateHeap("ASStringPoolFailures", HeapDesc{});
    {
        Ptr<ASStringPool> pool = AdoptRef(new (heap) ASStringPool(heap));
        // The sizes are chosen against the 256 KiB of room left below: this text needs 1 MiB, and
        // the wide one 512 KiB once each 'y' is a single UTF-8 byte.
        const std::string big(size_t(1) << 20, 'x');
        const std::u16string wide(size_t(1) << 19, u'y');
        ASString kept = pool->CreateStringRef("kept");
        // The sources for Concat and the two case changes have to exist before the limit is set.
        // Each is 600 KiB, and its letters change with the case asked for, so the result needs a
        // new block and cannot be the source itself.
        ASString large = pool->CreateStringRef(std::string(size_t(600) << 10, 'z').c_str());
        ASString upper = pool->CreateStringRef(std::string(size_t(600) << 10, 'Y').c_str());
        // The limit is taken from the footprint after the sources are made, so what the pool
        // already holds fits and 256 KiB remain.
        heap->SetLimit(heap->Footprint() + (size_t(256) << 10));
        heap->SetHardLimit(true);
        struct Case {
            const char* what;
            std::function<ASStringEntry*()> make;
        } cases[] = {
            {"CreateString", [&] { return pool->CreateString(big.data(), big.size()); }},
            {"CreateFromWide", [&] { return pool->CreateFromWide(wide.data(), wide.size()); }},
            {"CreateConcat", [&] { return pool->CreateConcat(big.data(), 10, big.data(), big.size()); }},
            {"Concat", [&] { return large.Concat(large).GetEntry(); }},
            {"ToUpperCase", [&] { return large.ToUpperCase().GetEntry(); }},
            {"GetLowerCase", [&] { return upper.GetLowerCase(); }},
        };
        // Runs along with the pool's own count, so each operation must add exactly one failure,
        // Concat and the case changes included, even if they work through other creates.
        uint32_t failures = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASStringEntry* made = c.make();
            EXPECT_EQ(made, pool->GetEmptyEntry());
            EXPECT_EQ(pool->GetFailureCount(), ++failures);
        }
        // Found entries and small ones need no new block.
        EXPECT_TRUE(pool->CreateStringRef("kept") == kept);
        // Five characters and a NUL fit a slot, so the tight limit does not matter here.
        EXPECT_STREQ(pool->CreateStringRef("small").ToCStr(), "small");
        EXPECT_EQ(pool->GetFailureCount(), failures);
        // Sets the count back to 0, so the last check sees just the failures after the limit is
        // lifted.
        pool->RewindFailureCount(0);
        heap->SetHardLimit(false);
        heap->SetLimit(~size_t(0));
        EXPECT_EQ(pool->CreateString(big.data(), big.size())->size, big.size());
        // The same calls that failed now give real texts: the empty answer from before was not
        // kept as the result for this string.
        EXPECT_EQ(large.ToUpperCase().GetSize(), large.GetSize());
        // A failed twin must not stay cached either, or this would read the NUL of the empty
        // string instead of 'y'.
        EXPECT_EQ(upper.GetLowerCase()->chars[0], 'y');
        EXPECT_EQ(pool->GetFailureCount(), 0u);
    }
    // The pool and the handles end with the block above, before the heap their memory came from is
    // released.
    heap->Release();
}

TEST_F(ASStringPoolTest, ConcatenationInterns) {
    ASString ab = Str("ab");
    // The joined text must equal the one made directly, whichever of the two was made first.
    ASString abcd = ab.Concat(Str("cd"));
    EXPECT_TRUE(abcd == Str("abcd"));
    EXPECT_TRUE(ab.ConcatCString("cd") == abcd);

    ASString s = Str("x");
    s.Append(Str("yz"));
    // The size limits what is read: one of the two exclamation marks is added.
    s.AppendChars("!!", 1);
    EXPECT_STREQ(s.ToCStr(), "xyz!");
    // Null characters add nothing, whatever size comes with them.
    s.AppendChars(nullptr, 5);
    EXPECT_STREQ(s.ToCStr(), "xyz!");

    // ConcatChar can then carry the mark over: ASCII plus an ASCII character is marked without a
    // length request on the result.
    ab.GetLength(); // marks ab ASCII
    ASString abz(ab.ConcatChar('z'));
    EXPECT_TRUE(abz.GetEntry()->IsAscii());
    // The argument is a code point, not a byte: 0xE9 is stored as C3 A9, and the result loses the
    // mark.
    ASString abe(ab.ConcatChar(0xE9));
    EXPECT_STREQ(abe.ToCStr(), "ab\xC3\xA9");
    EXPECT_FALSE(abe.GetEntry()->IsAscii());

    // A long result comes from the heap and is still found by later look-ups.
    std::string longText(40, 'q');
    // Both halves have 20 bytes, so the sources as well as the 40-byte result are past the 15 that
    // fit a slot.
    ASString longer = Str(longText.substr(0, 20).c_str()).ConcatCString(longText.substr(20).c_str());
    EXPECT_TRUE(longer == Str(longText.c_str()));
}

TEST_F(ASStringPoolTest, LongAppendChainsCopyLinearBytesAndInternAsOneText) {
    // Both orders of first use: the chain's hash asked for first, or the same text made anew.
    for (bool hashFirst : {true, false}) {
        SCOPED_TRACE(hashFirst ? "hash first" : "text made first");
        constexpr size_t kChars = 1000000;
        std::string expected;
        expected.reserve(kChars);
        // The chain starts from the shared empty entry, so the first append has to move the handle
        // to an entry of its own and leave the empty string empty.
        ASString s = pool->GetEmptyString();
        // The counter runs over the whole life of the pool, and the second pass uses the same
        // pool, so the difference from here is what counts.
        const uint64_t start = pool->GetCopiedBytes();
        for (size_t i = 0; i < kChars; ++i) {
            char c = char('a' + i % 26);
            s.AppendChars(&c, 1);
            expected.push_back(c);
            // Whole-string copies per append would pass this bound within the first few hundred.
            ASSERT_LE(pool->GetCopiedBytes() - start, 4 * (i + 1) + 16384) << "after " << i + 1;
        }
        // The size comes first, because the comparison after it reads up to the first NUL and so
        // also shows that the text is still terminated after the last append.
        ASSERT_EQ(s.GetSize(), kChars);
        EXPECT_EQ(std::string(s.ToCStr()), expected);
        // In the first pass the hash is asked for while the string has just grown; in the second
        // the create below has to find the grown text with no such request before it.
        if (hashFirst) {
            EXPECT_EQ(s.GetHash(), ExpectedHash(expected));
        }
        // This must lead to the text the chain built, not to a second entry beside it.
        ASString whole = pool->CreateStringFromChars(expected.data(), expected.size());
        EXPECT_TRUE(whole == s) << "one interned entry per text";
        EXPECT_EQ(whole.GetHash(), ExpectedHash(expected));
        // The text is plain letters, so the count of characters equals the bytes.
        EXPECT_EQ(s.GetLength(), kChars);
    }
}

// Growing in place changes an entry others may know. The table sets up the situations where that
// would show: a second handle, a result that already has an entry, and characters the pool does
// not own.
TEST_F(ASStringPoolTest, AppendsKeepEveryOtherHolderAndEntryAsItWas) {
    const std::string base(200, 'k');
    struct Case {
        const char* what;
        bool shared;      // a second handle holds the string
        bool resultKnown; // the result's text is interned already
        bool constChars;  // the string borrows static characters
    };
    // Static characters: they outlive the pool.
    static const std::string kConstText(200, 'k');
    const Case cases[] = {
        {"sole holder", false, false, false},
        {"shared", true, false, false},
        {"result interned", false, true, false},
        {"static characters", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The static string has the same 200 bytes as the copied one, so the checks below hold for
        // each case without a branch; the 0 means no extra flags.
        ASString s = c.constChars ? pool->CreateConstStringRef(kConstText.data(), kConstText.size(), 0)
                                  : pool->CreateStringFromChars(base.data(), base.size());
        ASString known = pool->CreateStringFromChars((base + "xy").data(), base.size() + 2);
        // Dropping the handle frees the result's entry again, so in these cases the append does
        // not meet an interned text.
        if (!c.resultKnown)
            known = pool->GetEmptyString();
        // The second handle must exist before the append, since sharing is judged by the
        // references held at that moment.
        ASString other = c.shared ? s : pool->GetEmptyString();
        // A bare pointer without a reference: it is compared further down just in the shared case,
        // where the other handle keeps the entry alive.
        ASStringEntry* before = s.GetEntry();
        s.AppendChars("xy", 2);
        EXPECT_EQ(std::string(s.ToCStr()), base + "xy");
        // Making the result's text directly must agree with the grown string, whether or not that
        // text had an entry before.
        EXPECT_TRUE(s == pool->CreateStringFromChars((base + "xy").data(), base.size() + 2));
        EXPECT_EQ(s.GetHash(), ExpectedHash(base + "xy"));
        if (c.resultKnown) {
            EXPECT_TRUE(s == known);
        }
        if (c.shared) {
            // The append gave s another entry; the one the other handle holds still has its 200
            // bytes.
            EXPECT_EQ(std::string(other.ToCStr()), base);
        }
        if (c.constChars) {
            EXPECT_EQ(kConstText, base) << "borrowed characters are never written";
        }
        // The old text is still one entry to whoever makes it again.
        ASString again = pool->CreateStringFromChars(base.data(), base.size());
        EXPECT_EQ(std::string(again.ToCStr()), base);
        EXPECT_EQ(again.GetHash(), ExpectedHash(base));
        if (c.shared) {
            // The untouched entry must still be found under its old hash, not just keep its bytes.
            EXPECT_EQ(again.GetEntry(), before);
        }
    }
}

// Length, ASCII mark, lower-case twin and read position are all cached on the entry. Each is
// filled here before the append and asked again after it, since a stale one would describe the
// shorter text.
TEST_F(ASStringPoolTest, GrownStringsAnswerCachedQuestionsAfresh) {
    ASString s = pool->CreateStringFromChars(std::string(150, 'A').data(), 150);
    EXPECT_EQ(s.GetLength(), 150u); // marks it ASCII
    EXPECT_EQ(std::string(s.GetLowerCase()->chars), std::string(150, 'a'));
    // Moves the cached read position to the last character, so the read at index 150 starts from a
    // place that the growth may have moved.
    EXPECT_EQ(s.GetCharAt(149), uint32_t('A'));
    // Two bytes but one character: the size becomes 152, the length 151.
    s.AppendChars("\xC3\x89", 2); // E acute
    EXPECT_FALSE(s.GetEntry()->IsAscii());
    EXPECT_EQ(s.GetLength(), 151u);
    EXPECT_EQ(s.GetCharAt(150), 0xC9u);
    EXPECT_EQ(std::string(s.GetLowerCase()->chars), std::string(150, 'a') + "\xC3\xA9");

    // Appending the string to itself reads bytes the growth may move.
    s.Append(s);
    // Twice the 152 bytes: the length to append has to be taken before the string starts to grow.
    EXPECT_EQ(s.GetSize(), 304u);
    EXPECT_EQ(std::string(s.ToCStr()),
              std::string(150, 'A') + "\xC3\x89" + std::string(150, 'A') + "\xC3\x89");
}

// More strings grow by turns than kPendingMax, twice over, so the pool cannot keep all of them in
// whatever it bounds by that number and must still find each one.
TEST_F(ASStringPoolTest, ManyGrowingStringsStayFindableAndAreFreed) {
    const size_t before = pool->GetInternedCount();
    {
        std::vector<ASString> growing;
        std::vector<std::string> texts;
        for (size_t i = 0; i < ASStringPool::kPendingMax * 2 + 1; ++i) {
            // Sizes apart, so no grown string can meet another's text.
            texts.push_back(std::string(130 + 5 * i, char('a' + i)));
            // Starting sizes are 130, 135, 140 and so on; three appended bytes leave the first at
            // 133, short of the next.
            growing.push_back(pool->CreateStringFromChars(texts.back().data(), texts.back().size()));
        }
        // The rounds go across the strings instead of finishing one at a time, so each string
        // comes back for growth after all the others have had their turn.
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < growing.size(); ++i) {
                growing[i].AppendChars("+", 1);
                texts[i] += "+";
            }
        }
        // One entry per string: the shorter texts of earlier rounds must not stay counted.
        EXPECT_EQ(pool->GetInternedCount(), before + growing.size());
        const uint64_t copied = pool->GetCopiedBytes();
        for (size_t i = 0; i < growing.size(); ++i) {
            ASString made = pool->CreateStringFromChars(texts[i].data(), texts[i].size());
            EXPECT_TRUE(made == growing[i]) << i;
            EXPECT_EQ(made.GetHash(), ExpectedHash(texts[i])) << i;
        }
        // A create that missed the grown text would have copied its bytes, so an unchanged counter
        // shows that the entry was found.
        EXPECT_EQ(pool->GetCopiedBytes(), copied) << "every text found, none made again";
    }
    // With the handles gone nothing may remain, neither final texts nor earlier ones.
    EXPECT_EQ(pool->GetInternedCount(), before);
}

TEST_F(ASStringPoolTest, RelationalOrderComparesBytesThenSize) {
    // A string that begins another comes first, and equal ones are not less either way. The pair
    // "z" and é needs unsigned bytes: 0x7A is below 0xC3, but as a signed char 0xC3 is negative
    // and would sort first.
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"a", "b", true},        {"b", "a", false},       {"a", "ab", true}, {"ab", "a", false},
        {"same", "same", false}, {"z", "\xC3\xA9", true}, {"", "a", true},   {"a", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ASString::LessThan(Str(c.a), Str(c.b)), c.less) << c.a << " < " << c.b;
}

TEST_F(ASStringPoolTest, LocaleCompareWorksOnWideTextWithAndWithoutCase) {
    ASString abc = Str("abc");
    // Size -1 reads the other text up to its NUL; the last argument true makes case count.
    EXPECT_LT(abc.LocaleCompare("abd", -1, true), 0);
    EXPECT_GT(abc.LocaleCompare("abb", 3, true), 0);
    // Just three of the six characters take part, so "abc" meets "abc".
    EXPECT_EQ(abc.LocaleCompare("abcdef", 3, true), 0);
    EXPECT_NE(abc.LocaleCompare("ABC", -1, true), 0);
    EXPECT_EQ(abc.LocaleCompare("ABC", -1, false), 0);
    // Ignoring case works for é and É too, in both directions within one text.
    EXPECT_EQ(Str("\xC3\x89t\xC3\xA9").LocaleCompare("\xC3\xA9T\xC3\x89", -1, false), 0);
    EXPECT_LT(Str("").LocaleCompare("a", -1, true), 0);
    // Null ranks below a string with text instead of being read.
    EXPECT_GT(abc.LocaleCompare(nullptr, -1, true), 0);

    // Past 250 characters the wide copies live in the heap.
    std::string longText(600, 'm');
    ASString longString = Str(longText.c_str());
    EXPECT_EQ(longString.LocaleCompare(longText.c_str(), -1, true), 0);
    std::string shorter(599, 'm');
    // 600 against 599 equal characters: the longer one is greater, so the heap copies are compared
    // to their full length.
    EXPECT_GT(longString.LocaleCompare(shorter.c_str(), -1, true), 0);
    EXPECT_EQ(longString.GetLength(), 600u);
}

TEST_F(ASStringPoolTest, DroppingTheLastReferenceFreesTheLowerCaseTwinToo) {
    // Taken before the strings are made, since the checks count entries relative to it.
    size_t before = pool->GetInternedCount();
    {
        ASString hello = Str("Hello");
        ASStringEntry* lower = hello.GetLowerCase();
        EXPECT_STREQ(lower->chars, "hello");
        // The raw pointer in this test adds nothing; the one reference belongs to the link from
        // "Hello".
        EXPECT_EQ(lower->refCount, 1) << "held by its upper-case twin";
        EXPECT_EQ(hello.GetLowerCase(), lower) << "cached";

        // Finds the twin just made, as both have the text "hello", so the entry is now held by the
        // link and by this handle.
        ASString own = Str("hello");
        EXPECT_EQ(own.GetLowerCase(), own.GetEntry()) << "already lower case: itself";
        // Counting the self link would give 3, and an entry holding itself could not reach 0 and
        // be freed.
        EXPECT_EQ(own.GetEntry()->refCount, 2) << "a self link holds no reference";
        // "Hello" and "hello" are the two; the handle added no third.
        EXPECT_EQ(pool->GetInternedCount(), before + 2);
    }
    // Freeing "Hello" drops its link as well, so the twin goes without a further call.
    EXPECT_EQ(pool->GetInternedCount(), before);
}

TEST_F(ASStringPoolTest, ConstWideAndBuiltinStrings) {
    static const char kName[] = "constName";
    ASStringEntry* constant = pool->CreateConstString(kName, 9, ASStringEntry::kFlagPathScanned);
    // Compares addresses, not text: the entry points at the array itself, which therefore has to
    // outlive it.
    EXPECT_EQ(constant->chars, kName) << "interned without a copy";
    EXPECT_TRUE(constant->hashFlags & ASStringEntry::kFlagStaticChars);
    EXPECT_TRUE(constant->hashFlags & ASStringEntry::kFlagPathScanned);

    ASString copied = Str("copied");
    static const char kCopied[] = "copied";
    // When the text exists, the characters passed in are ignored but the flags are added to the
    // entry found.
    EXPECT_EQ(pool->CreateConstString(kCopied, 6, 0x02000000), copied.GetEntry());
    EXPECT_NE(copied.ToCStr(), kCopied) << "an existing entry keeps its own characters";
    EXPECT_TRUE(copied.GetEntry()->hashFlags & 0x02000000);

    // The size counts UTF-16 units: five units become six bytes, as é takes two.
    ASString wide(pool->CreateFromWide(u"h\u00E9llo", 5));
    EXPECT_STREQ(wide.ToCStr(), "h\xC3\xA9llo");
    EXPECT_EQ(wide.GetEntry()->wideOrigin, 1);

    // The repeated name checks that two places in the result can share an entry.
    static const char* const kNames[] = {"Object", "toString", "Object"};
    ASStringEntry* builtins[3] = {};
    size_t before = pool->GetInternedCount();
    pool->CreateBuiltinStrings(builtins, kNames, 3);
    EXPECT_EQ(builtins[0], builtins[2]);
    // One reference for each place that names it, and ReleaseStrings gives back one per place.
    EXPECT_EQ(builtins[0]->refCount, 2);
    EXPECT_TRUE(builtins[1]->hashFlags & ASStringEntry::kFlagBuiltin);
    // The twin is there without a call to GetLowerCase, so code that reads lowerCase directly
    // finds it for a builtin.
    ASSERT_NE(builtins[0]->lowerCase, nullptr);
    EXPECT_STREQ(builtins[0]->lowerCase->chars, "object");
    EXPECT_EQ(builtins[1]->lowerCase->chars, std::string("tostring"));
    pool->ReleaseStrings(builtins, 3);
    // The places are cleared along with the release, so no pointer to a freed entry stays behind.
    EXPECT_EQ(builtins[0], nullptr);
    EXPECT_EQ(pool->GetInternedCount(), before) << "the names and their twins are gone";
}

TEST_F(ASStringPoolTest, StringEntriesServeAsMemberTableKeys) {
    ASString name = Str("width");
    {
        CollectableMemberTable<ASStringEntry> members;
        ASSERT_TRUE(members.Insert(name.GetEntry(), 42, nullptr));
        // One reference is the handle's, the other the table's; without it the key could be freed
        // while the table still points at it.
        EXPECT_EQ(name.GetEntry()->refCount, 2);
        // The handle made here is a different one, but interning leads it to the same entry, which
        // is what the table finds.
        int64_t index = members.Find(Str("width").GetEntry());
        ASSERT_GE(index, 0);
        EXPECT_EQ(members.At(index).value, 42u);
        // "Width" has the same hash as "width" because of the case folding, and yet must not be
        // taken for the key.
        EXPECT_EQ(members.Find(Str("Width").GetEntry()), -1);
    }
    // The table gave its reference back when it went out of scope.
    EXPECT_EQ(name.GetEntry()->refCount, 1);
}

TEST(ASStringPoolLeaks, DestroyedPoolReportsLiveStrings) {
    Ptr<Rediduduv::Test::RecordingLog> log = AdoptRef(new Rediduduv::Test::RecordingLog());
    // A bare pointer, so that the one Release below ends the pool at a chosen point, while the log
    // is still held.
    ASStringPool* pool = new ASStringPool(GetGlobalHeap());
    pool->SetLeakReport(log, String("level.swf"));
    std::vector<ASStringEntry*> held;
    for (int i = 0; i < 20; ++i) {
        // The last text has 23 bytes, "s19" and 20 times x, so a string with characters from the
        // heap is among the leaked ones as well.
        std::string text = std::string("s").append(std::to_string(i)).append(i == 19 ? 20 : 0, 'x');
        ASStringEntry* entry = pool->CreateStringFromCString(text.c_str());
        // Creating adds no reference, so this one, not given back, is what makes the string count
        // as live.
        entry->AddRef();
        held.push_back(entry);
    }
    pool->Release();

    std::vector<Rediduduv::Test::RecordingLog::Message> messages = log->GetMessages();
    // The report is two messages: the count with the movie's name, then the contents.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "ActionScript Memory leaks in movie 'level.swf', including 20 string nodes");
    const std::string& content = messages[1].text;
    EXPECT_EQ(content.rfind("Leaked string content: '", 0), 0u);
    size_t quotes = 0;
    for (char c : content)
        quotes += c == '\'';
    // Two quotes around each text: 16 * 2 = 32, though all 20 strings are counted in the first
    // message.
    EXPECT_EQ(quotes, 32u) << "only the first 16 strings are listed";
}

TEST(ASStringPoolLeaks, CleanPoolReportsNothing) {
    Ptr<Rediduduv::Test::RecordingLog> log = AdoptRef(new Rediduduv::Test::RecordingLog());
    ASStringPool* pool = new ASStringPool(GetGlobalHeap());
    pool->SetLeakReport(log, String("clean.swf"));
    {
        // The block ends both handles before the pool is released; the second text has 26 bytes
        // and so covers heap characters too.
        ASString a = pool->CreateStringRef("a");
        ASString b = a.ConcatCString("bcdefghijklmnopqrstuvwxyz");
    }
    pool->Release();
    EXPECT_EQ(log->GetMessageCount(), 0u);
}

TEST_F(ASStringPoolTest, LowerCaseTwinsByTable) {
    // The flag self says that the text has nothing to lower, so the string must be its own twin. Ä
    // is split from "BC" in the source because B and C are hex digits and would be read as part of
    // the escape.
    struct Case {
        const char* text;
        const char* lower;
        bool self;
    } cases[] = {
        {"Hello", "hello", false},
        {"hello", "hello", true},
        {"\xC3\x84"
         "BC",
         "\xC3\xA4"
         "bc",
         false},                                         // Ä
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1", false}, // ΣΑ
        {"\xD0\x96x", "\xD0\xB6x", false},               // Жx
        {"123 \xC3\xA4", "123 \xC3\xA4", true},
    };
    for (const Case& c : cases) {
        ASString s = Str(c.text);
        ASStringEntry* lower = s.GetLowerCase();
        EXPECT_STREQ(lower->chars, c.lower) << c.text;
        EXPECT_EQ(lower == s.GetEntry(), c.self) << c.text;
        if (!c.self) {
            // The handle s links to the twin, and lower is a bare pointer that adds nothing.
            EXPECT_EQ(lower->refCount, 1) << c.text << ": the twin holds the one reference";
        }
        EXPECT_EQ(ASString(lower).GetLowerCase(), lower) << c.text << ": a lower-case string is its own twin";
    }
}

TEST_F(ASStringPoolTest, ResizeFilledGivesNewSlotsTheFillString) {
    ASString fill = Str("fill");
    // The count before any slot exists; each slot then has to add exactly one.
    const int32_t base = fill.GetEntry()->refCount;
    struct Step {
        size_t request;
        size_t size;
    } steps[] = {{0, 1}, {3, 3}, {2, 2}, {0, 1}, {5, 5}};
    ASStringArray array;
    for (const Step& step : steps) {
        ASSERT_TRUE(ResizeFilled(array, step.request, fill));
        ASSERT_EQ(array.GetSize(), step.size) << step.request;
        for (const ASString& s : array)
            EXPECT_EQ(s, fill);
        // Shrinking is checked as well: from 3 slots to 2 the count must fall by one.
        EXPECT_EQ(fill.GetEntry()->refCount, base + int32_t(step.size));
    }
    array[1] = Str("other");
    // The fill is a reference into the storage that growing from 5 to 7 may move, so its value has
    // to be kept before the old slots go.
    ASSERT_TRUE(ResizeFilled(array, 7, array[1])); // a fill from the array itself
    EXPECT_STREQ(array[6].ToCStr(), "other");
    EXPECT_EQ(array[0], fill);
    array.Clear();
    // Four slots still held the fill string, and Clear gives all four references back.
    EXPECT_EQ(fill.GetEntry()->refCount, base);
}

// Result strings made loose: no search of the set while they are made, equal to an interned
// entry of the same text by their bytes, and interned (in place, or as the entry that holds the
// text) when a caller needs them as a name.
TEST_F(ASStringPoolTest, LooseResultsSkipTheSetUntilInterned) {
    // Its text is also the eighth of the loose ones made below, so an interned and a loose entry
    // with the same text exist side by side.
    ASString interned = Str("k7");
    const uint64_t lookups = pool->GetLookupCount();
    const size_t count = pool->GetInternedCount();
    {
        std::vector<ASString> made;
        for (int i = 0; i < 1000; ++i) {
            const std::string digits = std::to_string(i);
            // The two parts are joined straight into the new entry, from a digits buffer that ends
            // with the round.
            made.emplace_back(pool->CreateLooseConcat("k", 1, digits.data(), digits.size()));
        }
        EXPECT_EQ(pool->GetLookupCount(), lookups) << "1,000 sums searched the set";
        EXPECT_EQ(pool->GetInternedCount(), count);
        EXPECT_TRUE(made[7].GetEntry()->IsLoose());
        // Without a search the pool cannot know that "k7" exists, so a second entry is the
        // expected result.
        EXPECT_NE(made[7].GetEntry(), interned.GetEntry());
        EXPECT_EQ(made[7].GetHash(), interned.GetHash()) << "hashed as the text, when asked";
        EXPECT_EQ(made[7].GetHash(), ExpectedHash("k7"));
    }
    // The loose "k7" dies here too, and must not take the interned entry of the same text out of
    // the set.
    EXPECT_EQ(pool->GetInternedCount(), count) << "releasing loose entries leaves the set alone";

    // Equality by text whenever either side is loose; interned entries stay one per text.
    ASString loose(pool->CreateLoose("ab", 2));
    ASString looseToo(pool->CreateLoose("ab", 2));
    ASString longer(pool->CreateLoose("abc", 3));
    ASString other(pool->CreateLoose("ac", 2));
    const struct {
        ASString a;
        ASString b;
        bool equal;
    } cases[] = {
        {loose, Str("ab"), true},  {Str("ab"), loose, true},     {loose, looseToo, true},
        {loose, longer, false},    {loose, other, false},        {Str("ab"), other, false},
        {loose, Str("AB"), false}, {Str("ab"), Str("ab"), true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << i;
    // The empty text is the exception: it gets the shared empty entry, not a loose one.
    EXPECT_EQ(ASString(pool->CreateLoose("", 0)).GetEntry(), pool->GetEmptyEntry());

    // Interning: the entry holding the text when there is one, else the loose entry itself.
    ASString ab = Str("ab");
    // Interned answers the entry to use as a name and does not switch the handle over; callers
    // have to take the answer.
    EXPECT_EQ(loose.GetEntry()->Interned(), ab.GetEntry());
    EXPECT_TRUE(loose.GetEntry()->IsLoose()) << "the loose entry stays as it is";
    const size_t before = pool->GetInternedCount();
    ASStringEntry* fresh = pool->CreateLoose("fresh", 5);
    // A handle is needed before interning, as the create left the count at 0 and the entry has to
    // live until SetEmpty below.
    ASString held(fresh);
    // No other entry has this text, so the loose one joins the set itself and pointers to it stay
    // valid.
    EXPECT_EQ(pool->Intern(fresh), fresh);
    EXPECT_FALSE(fresh->IsLoose());
    EXPECT_EQ(pool->GetInternedCount(), before + 1);
    EXPECT_EQ(pool->CreateStringFromCString("fresh"), fresh) << "now found by the set";
    held.SetEmpty();
    EXPECT_EQ(pool->GetInternedCount(), before) << "an interned loose entry leaves the set when it dies";
    ASString again = Str("fresh");
    // The text was gone from the set, so this is a fresh create, and the looseness of the former
    // entry must not show in it.
    EXPECT_FALSE(again.GetEntry()->IsLoose());
}

// A loose entry of 128 bytes and more grows in place even when an interned entry holds the text
// it grows to (it may share its text), and interning then finds that entry.
TEST_F(ASStringPoolTest, LooseEntriesGrowInPlaceBesideTheirInternedText) {
    // 130 bytes put the entry over the 128 from which growing in place is possible.
    const std::string head(130, 'x');
    ASString whole = Str((head + "yz").c_str());
    ASString loose(pool->CreateLoose(head.data(), head.size()));
    const size_t count = pool->GetInternedCount();
    // Two steps: the text after the first has no interned entry, the text after the second is that
    // of whole.
    ASSERT_TRUE(pool->AppendInPlace(loose.GetEntry(), "y", 1));
    ASSERT_TRUE(pool->AppendInPlace(loose.GetEntry(), "z", 1));
    EXPECT_TRUE(loose.GetEntry()->IsLoose());
    EXPECT_EQ(pool->GetInternedCount(), count);
    EXPECT_EQ(std::string(loose.ToCStr(), loose.GetSize()), head + "yz");
    EXPECT_TRUE(loose == whole);
    // The hash has to follow the grown text, not the 130 bytes the entry began with.
    EXPECT_EQ(loose.GetHash(), whole.GetHash());
    // Asking for the name gives the entry that was there first, so the set keeps one entry per
    // text.
    EXPECT_EQ(loose.GetEntry()->Interned(), whole.GetEntry());
    // An interned entry of that size refuses: another may already hold the text it would have.
    ASString interned = Str(head.c_str());
    EXPECT_FALSE(pool->AppendInPlace(interned.GetEntry(), "yz", 2));
}

// Pages and slot blocks whose strings were all dropped go back to the heap once half of what the
// pool holds is free; the strings still held keep their texts, and new strings take the room
// left in the pages that stay before the pool asks for more.
TEST(ASStringPoolTrim, GivesBackEmptyPagesAndKeepsWhatIsHeld) {
    Heap* heap = GetGlobalHeap()->CreateHeap("ASStringPoolTrim", HeapDesc{});
    {
        Ptr<ASStringPool> pool = AdoptRef(new (heap) ASStringPool(heap));
        // Measured with the pool already made, so its own fixed cost stays out of the comparison
        // at the end.
        const size_t before = heap->Footprint();
        constexpr int kStrings = 100000;
        std::vector<ASString> kept, dropped;
        for (int i = 0; i < kStrings; ++i) {
            // Short texts take slots; every tenth is long enough for a heap block of its own.
            const std::string text = (i % 10 ? "s" : "a longer text, ") + std::to_string(i);
            (i % 1000 == 0 ? kept : dropped).push_back(pool->CreateStringRef(text.c_str()));
        }
        // Trim answers whether it gave anything back, and with all strings held there is nothing
        // to give.
        EXPECT_FALSE(pool->Trim()) << "nothing is free yet";
        const size_t full = heap->Footprint();
        const size_t entries = pool->GetEntryCapacity(), slots = pool->GetSlotCapacity();
        ASSERT_GE(entries, size_t(kStrings));
        dropped.clear();
        // Of 100,000 strings 100 are kept, those with a multiple of 1000. The equality is exact,
        // so the null and empty entries are not part of this capacity.
        EXPECT_EQ(pool->GetFreeEntryCount(), entries - kept.size());
        EXPECT_TRUE(pool->Trim());
        // A hundred strings are held, each in a page (and a slot block) of its own at most.
        EXPECT_LE(pool->GetEntryCapacity(), kept.size() * ASStringPool::kEntriesPerPage);
        EXPECT_LE(pool->GetSlotCapacity(), kept.size() * ASStringPool::kSlotsPerBlock);
        EXPECT_LT(pool->GetSlotCapacity(), slots);
        // After the trim the free count must have lost the entries of the pages given back, or
        // later creates would expect room that is gone.
        EXPECT_EQ(pool->GetFreeEntryCount(), pool->GetEntryCapacity() - kept.size());
        // The sanitizer build holds freed blocks back for a while; let them reach the heap.
        HeapRoot::Process()->FlushQuarantine();
        // The growth from all the strings must shrink below a fifth; the rest covers the kept
        // texts and the pages they hold in place.
        EXPECT_LT(heap->Footprint() - before, (full - before) / 5);
        for (size_t k = 0; k < kept.size(); ++k) {
            const int i = int(k) * 1000;
            // Every kept number is a multiple of 10, so these are the long texts of at least 16
            // bytes, which live in heap blocks and not in slots.
            EXPECT_EQ(std::string(kept[k].ToCStr()), (i % 10 ? "s" : "a longer text, ") + std::to_string(i));
        }
        EXPECT_FALSE(pool->Trim()) << "the free part has not grown since";
        // The free entries and slots that stayed serve new strings before any page is added.
        const size_t capacity = pool->GetEntryCapacity(), slotCapacity = pool->GetSlotCapacity();
        // A short string takes one entry and one slot, so the smaller of the two counts is how
        // many fit without new room.
        const size_t room = std::min(pool->GetFreeEntryCount(), pool->GetFreeSlotCount());
        std::vector<ASString> made;
        for (size_t i = 0; i < room; ++i)
            made.push_back(pool->CreateStringRef(("n" + std::to_string(i)).c_str()));
        EXPECT_EQ(pool->GetEntryCapacity(), capacity);
        EXPECT_EQ(pool->GetSlotCapacity(), slotCapacity);
        // Reading all of them back shows that no two strings were given the same slot.
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(std::string(made[i].ToCStr()), "n" + std::to_string(i));
        // Making each kept text again must lead to the same entry: entries did not move, and the
        // set still finds them after pages were removed.
        for (size_t k = 0; k < kept.size(); ++k)
            EXPECT_EQ(kept[k].GetEntry(), pool->CreateStringRef(kept[k].ToCStr()).GetEntry());
    }
    heap->Release();
}
