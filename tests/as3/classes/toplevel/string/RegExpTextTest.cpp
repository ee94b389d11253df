// Regular expressions over UTF-8 with byte positions: flags (g, i, m, s, x) and their text,
// patterns that do not compile, groups that take no part, named groups, exec's lastIndex rules,
// replace with the text as it is and with empty matches, and split between matches.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>

#include "as3/classes/toplevel/string/RegExpText.h"

using namespace Rediduduv::AS3;

namespace {

struct Compiled {
    Compiled(const char* source, const char* flags) { compiled = matcher.Compile(source, flags); }
    RegExpMatcher matcher;
    bool compiled;
};

TEST(RegExpMatcher, FlagsAndCompileFailure) {
    Compiled all("a+", "xsmig");
    EXPECT_TRUE(all.compiled);
    EXPECT_EQ(all.matcher.GetFlagsText(), "gimsx");
    Compiled repeat("a", "ggqz");
    EXPECT_EQ(repeat.matcher.GetFlagsText(), "g");
    Compiled broken("(", "");
    EXPECT_FALSE(broken.compiled);
    std::vector<int> captures;
    RegExpSubject subject("(((", 3);
    EXPECT_FALSE(broken.matcher.Search(subject, 0, captures));
}

TEST(RegExpMatcher, FlagsChangeMatching) {
    struct Case {
        const char* source;
        const char* flags;
        const char* subject;
        bool matches;
    } cases[] = {
        {"abc", "", "xABCx", false},     {"abc", "i", "xABCx", true}, {"^b", "", "a\nb", false},
        {"^b", "m", "a\nb", true},       {"a.b", "", "a\nb", false},  {"a.b", "s", "a\nb", true},
        {"a b # note", "x", "ab", true}, {"a b", "", "ab", false},    {"\xC3\xA9", "i", "\xC3\x89", true},
    };
    for (const Case& c : cases) {
        Compiled re(c.source, c.flags);
        std::vector<int> captures;
        RegExpSubject subject(c.subject, strlen(c.subject));
        EXPECT_EQ(re.matcher.Search(subject, 0, captures), c.matches) << c.source << " /" << c.flags;
    }
}

TEST(RegExpMatcher, GroupsAndNames) {
    Compiled alt("(a)|(b)", "");
    std::vector<int> captures;
    RegExpSubject b("b", 1);
    ASSERT_TRUE(alt.matcher.Search(b, 0, captures));
    EXPECT_EQ(captures, (std::vector<int>{0, 1, -1, -1, 0, 1}));
    Compiled named("(?P<word>\\w+)", "");
    ASSERT_EQ(named.matcher.GetGroupNames().size(), 1u);
    EXPECT_EQ(named.matcher.GetGroupNames()[0].first, "word");
    EXPECT_EQ(named.matcher.GetGroupNames()[0].second, 1);
}

// A repeated group recurses once per character in the library: on long subjects the match gives
// up cleanly (no match) instead of running the thread out of stack, on the default stack and on
// the 1 MiB a thread gets at least; shorter subjects still match.
bool SearchesOfLongSubjectsEndCleanly() {
    Compiled re("(a|b)*c", "");
    std::vector<int> captures;
    for (size_t length : {size_t(10000), size_t(100000), size_t(1000000)}) {
        std::string text(length, 'a');
        RegExpSubject subject(text.data(), text.size());
        if (re.matcher.Search(subject, 0, captures))
            return false;
    }
    std::string text = std::string(300, 'a') + "c";
    RegExpSubject subject(text.data(), text.size());
    return re.matcher.Search(subject, 0, captures) && captures[0] == 0 && captures[1] == 301;
}

TEST(RegExpMatcher, LongSubjectsGiveUpWithinTheStack) {
    EXPECT_TRUE(SearchesOfLongSubjectsEndCleanly());
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t(1) << 20), 0);
    pthread_t thread;
    bool ok = false;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* out) -> void* {
                      *static_cast<bool*>(out) = SearchesOfLongSubjectsEndCleanly();
                      return nullptr;
                  },
                  &ok),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(ok);
}

// The library counts a back-reference as one step whatever it compares: /(a*)\1b/ over a long
// run of a's is cubic. Such a search gives up at the step limit (no match, the step give-up
// recorded); back-references on ordinary text still match, in each of their forms.
TEST(RegExpMatcher, BackReferencesCountTheTextTheyCompare) {
    std::vector<int> captures;
    {
        Compiled re("(a*)\\1b", "");
        std::string text(8000, 'a');
        RegExpSubject subject(text.data(), text.size());
        EXPECT_FALSE(re.matcher.Search(subject, 0, captures));
        EXPECT_EQ(re.matcher.TakeGiveUp(), RegExpMatcher::GiveUp::kSteps);
        std::string shortText = std::string(40, 'a') + "b";
        RegExpSubject shortSubject(shortText.data(), shortText.size());
        ASSERT_TRUE(re.matcher.Search(shortSubject, 0, captures));
        EXPECT_EQ(re.matcher.TakeGiveUp(), RegExpMatcher::GiveUp::kNone);
        // 40 a's then b: the first match is at 0 with the group 20 long (20 + 20 a's, then b).
        EXPECT_EQ(captures, (std::vector<int>{0, 41, 0, 20}));
    }
    struct Case {
        const char* source;
        const char* text;
        int start, end;
    };
    const Case cases[] = {
        {"(\\w+) \\1", "say hello hello there", 4, 15},
        {"(?P<w>\\w+)-(?P=w)", "ab-ab", 0, 5},
        {"(?<w>x+)y\\k<w>", "axxyxx", 1, 6},
        {"(o)\\g{1}", "foo", 1, 3},
        {"([ab])\\1", "abba", 1, 3},
    };
    for (const Case& c : cases) {
        Compiled re(c.source, "");
        ASSERT_TRUE(re.compiled) << c.source;
        RegExpSubject subject(c.text, strlen(c.text));
        ASSERT_TRUE(re.matcher.Search(subject, 0, captures)) << c.source;
        EXPECT_EQ(captures[0], c.start) << c.source;
        EXPECT_EQ(captures[1], c.end) << c.source;
    }
}

TEST(RegExpText, ExecCountsBytesAndKeepsLastIndex) {
    // 'é' is two bytes, U+1F600 four: positions are byte offsets.
    Compiled one("1", "");
    const char* text = "\xC3\xA9"
                       "1";
    RegExpSubject subject(text, strlen(text));
    std::vector<int> captures;
    int32_t lastIndex = 0;
    ASSERT_TRUE(RegExpText::Exec(one.matcher, lastIndex, subject, captures));
    EXPECT_EQ(captures[0], 2);
    EXPECT_EQ(lastIndex, 0); // not global: untouched

    Compiled g("a", "g");
    RegExpSubject aXa("aXa", 3);
    ASSERT_TRUE(RegExpText::Exec(g.matcher, lastIndex, aXa, captures));
    EXPECT_EQ(captures[0], 0);
    EXPECT_EQ(lastIndex, 1);
    ASSERT_TRUE(RegExpText::Exec(g.matcher, lastIndex, aXa, captures));
    EXPECT_EQ(captures[0], 2);
    EXPECT_EQ(lastIndex, 3);
    // No match leaves lastIndex where it was.
    EXPECT_FALSE(RegExpText::Exec(g.matcher, lastIndex, aXa, captures));
    EXPECT_EQ(lastIndex, 3);

    const char* wide = "\xF0\x9F\x98\x80"
                       "aXa";
    RegExpSubject ws(wide, strlen(wide));
    lastIndex = 0;
    ASSERT_TRUE(RegExpText::Exec(g.matcher, lastIndex, ws, captures));
    EXPECT_EQ(captures[0], 4);
    EXPECT_EQ(lastIndex, 5);
    // Out of range: no match, lastIndex kept; a position inside a character starts after it.
    lastIndex = 99;
    EXPECT_FALSE(RegExpText::Exec(g.matcher, lastIndex, ws, captures));
    EXPECT_EQ(lastIndex, 99);
    lastIndex = -1;
    EXPECT_FALSE(RegExpText::Exec(g.matcher, lastIndex, ws, captures));
    EXPECT_EQ(lastIndex, -1);
    lastIndex = 1;
    ASSERT_TRUE(RegExpText::Exec(g.matcher, lastIndex, ws, captures));
    EXPECT_EQ(captures[0], 4);
    EXPECT_EQ(lastIndex, 5);
    // An empty global match where the search started moves lastIndex on by one character.
    Compiled star("x*", "g");
    RegExpSubject ab("ab", 2);
    lastIndex = 0;
    ASSERT_TRUE(RegExpText::Exec(star.matcher, lastIndex, ab, captures));
    EXPECT_EQ(captures[0], 0);
    EXPECT_EQ(lastIndex, 1);
}

std::string ReplaceText(const char* source, const char* flags, const char* text, const char* with,
                        int32_t* lastIndexOut = nullptr) {
    Compiled re(source, flags);
    RegExpSubject subject(text, strlen(text));
    int32_t lastIndex = lastIndexOut ? *lastIndexOut : 0;
    std::string out = RegExpText::Replace(re.matcher, lastIndex, subject, with);
    if (lastIndexOut)
        *lastIndexOut = lastIndex;
    return out;
}

TEST(RegExpText, ReplaceInsertsTheTextAsItIs) {
    int32_t lastIndex = 0;
    EXPECT_EQ(ReplaceText("a", "g", "aaa", "b", &lastIndex), "bbb");
    EXPECT_EQ(lastIndex, 3);
    lastIndex = 0;
    EXPECT_EQ(ReplaceText("a", "", "aaa", "bb", &lastIndex), "bbaa");
    EXPECT_EQ(lastIndex, 2); // the match start plus the replacement's length
    lastIndex = 0;
    EXPECT_EQ(ReplaceText("x*", "g", "ab", "-", &lastIndex), "-a-b-");
    EXPECT_EQ(lastIndex, 6); // one past the end after the empty match there
    EXPECT_EQ(ReplaceText("a*", "g", "aab", "-"), "--b-");
    EXPECT_EQ(ReplaceText("(\\w+)\\s(\\w+)", "", "John Smith", "$2, $1"), "$2, $1");
    EXPECT_EQ(ReplaceText("b", "g", "abc", "[$&]"), "a[$&]c");
    EXPECT_EQ(ReplaceText("", "g", "\xC3\xA9\xC3\xA9", "."), ".\xC3\xA9.\xC3\xA9.");
    // The search starts at the text's start whatever lastIndex says; no match keeps it.
    lastIndex = 7;
    EXPECT_EQ(ReplaceText("z", "g", "abc", "-", &lastIndex), "abc");
    EXPECT_EQ(lastIndex, 7);
    lastIndex = 2;
    EXPECT_EQ(ReplaceText("a", "g", "aaa", "b", &lastIndex), "bbb");
}

std::vector<std::string> SplitTexts(const char* source, const char* text, uint32_t limit = 0xFFFFFFFF,
                                    int32_t* lastIndexOut = nullptr) {
    Compiled re(source, "");
    RegExpSubject subject(text, strlen(text));
    int32_t lastIndex = 5;
    std::vector<std::string> out = RegExpText::Split(re.matcher, lastIndex, subject, limit);
    if (lastIndexOut)
        *lastIndexOut = lastIndex;
    return out;
}

TEST(RegExpText, SplitBetweenMatchesWithoutGroups) {
    using V = std::vector<std::string>;
    int32_t lastIndex = 0;
    EXPECT_EQ(SplitTexts("\\d", "a1b2c", 0xFFFFFFFF, &lastIndex), (V{"a", "b", "c"}));
    EXPECT_EQ(lastIndex, 4);
    EXPECT_EQ(SplitTexts("\\d", "a1b2c", 2), (V{"a", "b"}));
    EXPECT_EQ(SplitTexts("(\\d)", "a1b2c"), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitTexts("(\\d)|(x)", "a1b"), (V{"a", "b"}));
    // Empty matches cut where they stand, the first at the start.
    EXPECT_EQ(SplitTexts("x*", "ab"), (V{"", "a", "b", ""}));
    EXPECT_EQ(SplitTexts(",", ""), (V{""}));
    EXPECT_EQ(SplitTexts("x*", ""), (V{"", ""}));
    EXPECT_EQ(SplitTexts(",", "a,"), (V{"a", ""}));
    EXPECT_EQ(SplitTexts(",", "a,b", 0), V{});
    EXPECT_EQ(SplitTexts(",", "\xC3\xA9,t"), (V{"\xC3\xA9", "t"}));
}

} // namespace
