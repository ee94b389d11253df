// Regular expressions over UTF-8: flags (g, i, m, s, x) and their text, patterns that do not
// compile, groups that take no part, named groups, exec's lastIndex in UTF-16 units, the "$" forms
// of a replacement, repeated searches over empty matches, and split with its groups.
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

// exec (the language's 15.10.6.2): lastIndex counts UTF-16 units, a failed search sets it to 0,
// a global match moves it to the match's end (past an empty match where the search started).
TEST(RegExpText, ExecCountsUnitsAndResetsLastIndexOnFailure) {
    const std::string wide = "\xF0\x9F\x98\x80"
                             "aXa"; // U+1F600 is two units, four bytes
    const std::string eAcute1 = "\xC3\xA9"
                                "1";
    struct Case {
        const char* source;
        const char* flags;
        std::string subject;
        int32_t lastIndexBefore;
        bool matches;
        int matchByte;
        int32_t lastIndexAfter;
    } cases[] = {
        {"1", "", eAcute1, 5, true, 2, 5},   // not global: lastIndex neither read nor moved
        {"z", "", "ab", 4, false, -1, 0},    // a failed search sets it to 0
        {"a", "g", "aXa", 0, true, 0, 1},    //
        {"a", "g", "aXa", 1, true, 2, 3},    //
        {"a", "g", "aXa", 3, false, -1, 0},  // nothing left: 0
        {"a", "g", wide, 0, true, 4, 3},     // the end in units: 2 + 1
        {"a", "g", wide, 1, true, 4, 3},     // inside the pair: from the next character
        {"a", "g", wide, 99, false, -1, 0},  // past the end
        {"a", "g", wide, -1, false, -1, 0},  // below 0
        {"1", "g", eAcute1, 1, true, 2, 2},  // unit 1 is byte 2
        {"x*", "g", "ab", 0, true, 0, 1},    // empty where it started: one on
        {"(?=b)", "g", "ab", 0, true, 1, 1}, // empty further on: its end
    };
    for (const Case& c : cases) {
        Compiled re(c.source, c.flags);
        RegExpSubject subject(c.subject.data(), c.subject.size());
        std::vector<int> captures;
        int32_t lastIndex = c.lastIndexBefore;
        EXPECT_EQ(RegExpText::Exec(re.matcher, lastIndex, subject, captures), c.matches) << c.source;
        if (c.matches) {
            EXPECT_EQ(captures[0], c.matchByte) << c.source;
        }
        EXPECT_EQ(lastIndex, c.lastIndexAfter) << c.source << " from " << c.lastIndexBefore;
    }
}

std::string Expanded(const char* source, const char* subject, const char* replacement) {
    Compiled re(source, "");
    RegExpSubject text(subject, strlen(subject));
    std::vector<int> captures;
    if (!re.matcher.Search(text, 0, captures))
        return "(no match)";
    std::string out;
    RegExpText::AppendExpansion(replacement, subject, captures, out);
    return out;
}

// The replacement's "$" forms (the language's 15.5.4.11, its table of them).
TEST(RegExpText, ReplacementExpandsDollarForms) {
    struct Case {
        const char* replacement;
        const char* want;
    } cases[] = {
        {"$$", "$"},  {"$&", "bc"},          {"$`", "a"},    {"$'", "de"}, {"$1", "b"},   {"$2", ""},
        {"$3", "$3"}, {"$0", "$0"},          {"$00", "$00"}, {"$01", "b"}, {"$10", "b0"}, {"$x", "$x"},
        {"x$", "x$"}, {"<$1|$&>", "<b|bc>"}, {"$$1", "$1"},  {"", ""},
    };
    // "bc" at 1 in "abcde"; group 1 is "b", group 2 takes no part.
    for (const Case& c : cases)
        EXPECT_EQ(Expanded("(b)(x)?c", "abcde", c.replacement), c.want) << c.replacement;
    const char* eleven = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)";
    EXPECT_EQ(Expanded(eleven, "abcdefghijk", "$11"), "k");
    EXPECT_EQ(Expanded(eleven, "abcdefghijk", "$10"), "j");
    EXPECT_EQ(Expanded(eleven, "abcdefghijk", "$111"), "k1");
    EXPECT_EQ(Expanded(eleven, "abcdefghijk", "$12"), "a2");
    // Positions are the match's bytes of the UTF-8 text.
    EXPECT_EQ(Expanded("j", "d\xC3\xA9j\xC3\xA0", "[$`|$']"), "[d\xC3\xA9|\xC3\xA0]");
}

// Repeated searches move one character past each empty match (15.5.4.10: a match with an empty
// string moves lastIndex on), so none is found twice.
TEST(RegExpText, NextMovesPastEmptyMatches) {
    using Found = std::vector<std::pair<int, int>>;
    auto all = [](const char* source, const char* flags, const char* text) {
        Compiled re(source, flags);
        RegExpSubject subject(text, strlen(text));
        std::vector<int> captures;
        Found found;
        for (size_t from = 0; RegExpText::Next(re.matcher, subject, from, captures);)
            found.emplace_back(captures[0], captures[1]);
        return found;
    };
    // "aa" at 0, then empty at 2 and at 3.
    EXPECT_EQ(all("a*", "g", "aab"), (Found{{0, 2}, {2, 2}, {3, 3}}));
    // The empty line is found once, though the search before it started two lines up.
    EXPECT_EQ(all("^ *", "gm", "  bar\n\nbaz"), (Found{{0, 2}, {6, 6}, {7, 7}}));
    EXPECT_EQ(all("(?=b)", "g", "bab"), (Found{{0, 0}, {2, 2}}));
}

std::vector<std::string> SplitTexts(const char* source, const char* text, uint32_t limit = 0xFFFFFFFF) {
    Compiled re(source, "");
    RegExpSubject subject(text, strlen(text));
    std::vector<std::string> out;
    for (const auto& [from, to] : RegExpText::Split(re.matcher, subject, limit))
        out.push_back(from < 0 ? "(undefined)" : std::string(text + from, size_t(to - from)));
    return out;
}

// split (the language's 15.5.4.14): groups are spliced in, an empty match where the last piece
// ended does not cut, limit counts groups too, an empty text that matches gives nothing.
TEST(RegExpText, SplitSplicesGroupsAndSkipsEmptyMatchesAtThePiece) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitTexts("\\d", "a1b2c"), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitTexts("\\d", "a1b2c", 2), (V{"a", "b"}));
    EXPECT_EQ(SplitTexts("(\\d)", "a1b2c"), (V{"a", "1", "b", "2", "c"}));
    EXPECT_EQ(SplitTexts("(b)", "a(b)c"), (V{"a(", "b", ")c"}));
    EXPECT_EQ(SplitTexts("(\\d)|(x)", "a1b"), (V{"a", "1", "(undefined)", "b"}));
    EXPECT_EQ(SplitTexts("(b)(c)", "abcabc", 2), (V{"a", "b"}));
    EXPECT_EQ(SplitTexts("(b)(c)", "abcabc", 3), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitTexts("(b)(c)", "abcabc", 4), (V{"a", "b", "c", "a"}));
    EXPECT_EQ(SplitTexts("x*", "ab"), (V{"a", "b"}));
    EXPECT_EQ(SplitTexts("a*", "ab"), (V{"", "b"}));
    EXPECT_EQ(SplitTexts("(?=b)", "abab"), (V{"a", "ba", "b"}));
    EXPECT_EQ(SplitTexts("c*", "cccc"), (V{"", ""}));
    EXPECT_EQ(SplitTexts(",", ""), (V{""}));
    EXPECT_EQ(SplitTexts("x*", ""), V{});
    EXPECT_EQ(SplitTexts(".*", ""), V{});
    EXPECT_EQ(SplitTexts(",", "a,"), (V{"a", ""}));
    EXPECT_EQ(SplitTexts(",", "a,b", 0), V{});
    EXPECT_EQ(SplitTexts(",", "", 0), V{});
    EXPECT_EQ(SplitTexts(",", "\xC3\xA9,t"), (V{"\xC3\xA9", "t"}));
    EXPECT_EQ(SplitTexts("", "\xC3\xA9t"), (V{"\xC3\xA9", "t"}));
}

} // namespace
