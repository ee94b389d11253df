// String: positions in characters on a value whose first character takes two bytes, searches,
// the slicing methods, split and its helper, case, localeCompare behind the extensions switch,
// fromCharCode and the wrapper's length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/classes/CoreClassRig.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;

namespace {

// Arguments are numbers, and the expected result is the text of whatever comes back, so a numeric
// answer is written as "233" and a failed one as "NaN".
struct StringCase {
    const char* method;
    std::vector<double> args;
    const char* expected;
};

// One wrapper serves the whole table, so a method that changed its own string would show up in the
// cases after it.
void RunCases(CoreRig& rig, const char* text, const std::vector<StringCase>& cases) {
    Value s = rig.New("String", {rig.Str(text)});
    for (const auto& c : cases) {
        std::vector<Value> args;
        for (double a : c.args)
            args.push_back(Rig::Num(a));
        EXPECT_EQ(rig.Text(rig.Call(s, c.method, args)), c.expected)
            << text << "." << c.method << " " << testing::PrintToString(c.args);
    }
}

} // namespace

// The text is five bytes but four characters, so byte positions would be off by one after the
// first. The bytes C3 A9 encode 0xE9, hence 233. substr(-2) starts at 4 - 2 = 2 and gives "bc",
// and substring(3, 1) swaps its ends to take 1 up to 3.
TEST(AS2String, CharactersNotBytes) {
    CoreRig rig;
    // "éabc": the first character takes two bytes.
    RunCases(rig,
             "\xC3\xA9"
             "abc",
             {
                 {"charAt", {1}, "a"},
                 {"charAt", {0}, "\xC3\xA9"},
                 {"charAt", {-1}, ""},
                 {"charAt", {4}, ""},
                 {"charCodeAt", {0}, "233"},
                 {"charCodeAt", {3}, "99"},
                 {"charCodeAt", {4}, "NaN"},
                 {"slice", {1, 3}, "ab"},
                 {"substr", {-2}, "bc"},
                 {"substring", {3, 1}, "ab"},
             });
    Value s = rig.New("String", {rig.Str("\xC3\xA9"
                                         "abc")});
    // A missing position is not taken as 0, which would have given 233.
    EXPECT_EQ(rig.Text(rig.Call(s, "charCodeAt")), "NaN");
    // In bytes "a" would be at 2, and the length below would be 5.
    EXPECT_EQ(rig.Call(s, "indexOf", {rig.Str("a")}).ToNumber(&rig.env), 1);
    EXPECT_EQ(rig.Call(s, "lastIndexOf", {rig.Str("\xC3\xA9")}).ToNumber(&rig.env), 0);
    Value length = rig.Get(s.GetObject(), "length");
    EXPECT_EQ(length.ToNumber(&rig.env), 4);
}

TEST(AS2String, Searches) {
    CoreRig rig;
    // The same letter at positions 2 and 3 only.
    Value s = rig.New("String", {rig.Str("abccd")});
    auto find = [&](const char* method, std::vector<Value> args) {
        return rig.Call(s, method, std::move(args));
    };
    Value r = find("indexOf", {rig.Str("c")});
    // A match comes back as an integer value, while an empty search text, tested below, gives a
    // number value. The kinds are checked because GetInteger and GetNumber read different ones.
    EXPECT_EQ(r.GetKind(), Value::kInteger);
    EXPECT_EQ(r.GetInteger(), 2);
    // The start position takes part in the search: 3 finds the "c" at 3. A negative start counts
    // as 0, so -5 finds the one at 2.
    EXPECT_EQ(find("indexOf", {rig.Str("c"), Rig::Num(3)}).GetInteger(), 3);
    EXPECT_EQ(find("indexOf", {rig.Str("c"), Rig::Num(-5)}).GetInteger(), 2);
    EXPECT_EQ(find("lastIndexOf", {rig.Str("c")}).GetInteger(), 3);
    // Here the position is the last place a match may begin: 2 still allows the first "c", while 1
    // lies before both.
    EXPECT_EQ(find("lastIndexOf", {rig.Str("c"), Rig::Num(2)}).GetInteger(), 2);
    EXPECT_EQ(find("lastIndexOf", {rig.Str("c"), Rig::Num(1)}).ToNumber(&rig.env), -1);
    r = find("indexOf", {rig.Str("")});
    EXPECT_EQ(r.GetKind(), Value::kNumber);
    EXPECT_EQ(r.GetNumber(), 0);
    r = find("lastIndexOf", {rig.Str("")});
    EXPECT_EQ(r.GetKind(), Value::kNumber);
    // Searched from the end, an empty text is found at the length, 5, and from the front at 0.
    EXPECT_EQ(r.GetNumber(), 5);
    // At 2 the text reads "cc", so the search must go on to 3 for "cd".
    EXPECT_EQ(find("indexOf", {rig.Str("cd")}).GetInteger(), 3);
    EXPECT_EQ(find("indexOf", {rig.Str("cde")}).ToNumber(&rig.env), -1); // runs past the end
    EXPECT_EQ(find("indexOf", {rig.Str("x")}).ToNumber(&rig.env), -1);
    EXPECT_EQ(find("indexOf", {}).ToNumber(&rig.env), -1);
    EXPECT_EQ(find("lastIndexOf", {}).ToNumber(&rig.env), -1);
    EXPECT_EQ(find("indexOf", {Rig::Num(1)}).ToNumber(&rig.env), -1);
}

TEST(AS2String, SliceSubstrSubstring) {
    CoreRig rig;
    // With length 3, slice(-5, 2) begins at 3 - 5 = -2, raised to 0, and slice(0, -1) ends at 2.
    // slice(2, 1) stays empty, while substring(2, 0) swaps its ends. substring(5, 1) is empty too,
    // although cutting 5 to 3 and swapping would give "bc". A substr length of 0 or below gives
    // nothing.
    RunCases(rig, "abc",
             {
                 {"slice", {-2}, "bc"},
                 {"slice", {-5, 2}, "ab"},
                 {"slice", {2, 1}, ""},
                 {"slice", {0, -1}, "ab"},
                 {"slice", {}, "abc"},
                 {"substr", {-2, 1}, "b"},
                 {"substr", {1}, "bc"},
                 {"substr", {1, 0}, ""},
                 {"substr", {1, -3}, ""},
                 {"substr", {5}, ""},
                 {"substring", {2, 0}, "ab"},
                 {"substring", {-5, -2}, ""},
                 {"substring", {5, 1}, ""},
                 {"substring", {1}, "bc"},
                 {"substring", {1, 99}, "bc"},
             });
}

TEST(AS2String, SplitAndItsLimits) {
    CoreRig rig;
    // Elements joins the pieces with commas, so an unsplit "a,b,c" and three pieces look alike.
    // That is why count below repeats such cases.
    auto split = [&](const char* text, std::vector<Value> args) {
        return rig.Elements(rig.Call(rig.New("String", {rig.Str(text)}), "split", std::move(args)));
    };
    EXPECT_EQ(split("a,b,c", {rig.Str(",")}), "a,b,c");
    EXPECT_EQ(rig.Call(rig.Call(rig.New("String", {rig.Str("a,b,c")}), "split", {rig.Str(",")}), "join",
                       {rig.Str("|")})
                  .GetStringEntry()
                  ->ToCStr(),
              std::string("a|b|c"));
    EXPECT_EQ(split("a,b,c", {rig.Str(","), Rig::Num(2)}), "a,b");
    EXPECT_EQ(split("a,b,c", {rig.Str(","), Rig::Num(0)}), "");
    EXPECT_EQ(split("a,b,c", {}), "a,b,c"); // one element, the whole value
    // With an empty separator the limit has no effect: 1 is given and three characters come back.
    EXPECT_EQ(split("abc", {rig.Str(""), Rig::Num(1)}), "a,b,c");
    // The separator's first two letters match at the end of the text, but the text stops before
    // the third, so nothing is split off.
    EXPECT_EQ(split("xab", {rig.Str("abc")}), "xab");
    // The separator at the end leaves an empty last piece, which shows as the trailing comma.
    EXPECT_EQ(split("a::b::", {rig.Str("::")}), "a,b,");

    // Element counts where the texts alone would not tell.
    auto count = [&](const char* text, std::vector<Value> args) {
        Value a = rig.Call(rig.New("String", {rig.Str(text)}), "split", std::move(args));
        return static_cast<ArrayObject*>(a.GetObject())->GetLength();
    };
    EXPECT_EQ(count("a,b,c", {}), 1);
    EXPECT_EQ(count("a,", {rig.Str(",")}), 2);
    // An empty text gives one empty piece for a real or a missing separator, but none for an empty
    // separator, since there are no characters to hand out.
    EXPECT_EQ(count("", {rig.Str(",")}), 1);
    EXPECT_EQ(count("", {rig.Str("")}), 0);
    EXPECT_EQ(count("", {}), 1);
    // A negative limit gives no pieces, the same as 0, and does not mean unlimited.
    EXPECT_EQ(count("a,b", {rig.Str(","), Rig::Num(-3)}), 0);
    EXPECT_EQ(count("\xC3\xA9z", {rig.Str("")}), 2);

    // The helpers directly.
    EXPECT_EQ(std::string(SubstringClamped(rig.Name("hello"), -3, 2).ToCStr()), "he");
    EXPECT_EQ(std::string(SubstringClamped(rig.Name("hello"), 10, 2).ToCStr()), "");
    // A length of -1 runs to the end of the text, whereas 0 takes nothing.
    EXPECT_EQ(std::string(SubstringClamped(rig.Name("hello"), 1, -1).ToCStr()), "ello");
    EXPECT_EQ(std::string(SubstringClamped(rig.Name("hello"), 1, 0).ToCStr()), "");
    // The limit is far above the two pieces and so does not cut the result. The array is released
    // by the test afterwards.
    ArrayObject* pieces = StringSplit(&rig.env, rig.Name("1|2"), "|", 0x3FFFFFFF);
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(rig.Elements(Rig::Obj(pieces)), "1,2");
    ReleaseObject(pieces);
}

TEST(AS2String, ConcatCaseAndIdentity) {
    CoreRig rig;
    Value s = rig.New("String", {rig.Str("Ab\xC3\x89")});
    // Arguments are turned into text before they are joined, so null adds the word "null".
    EXPECT_EQ(rig.Text(rig.Call(s, "concat", {Rig::Num(1), Value::Null(), rig.Str("z")})), "Ab\xC3\x89"
                                                                                           "1nullz");
    // Case mapping reaches beyond ASCII: C3 89 (É) and C3 A9 (é) are a pair.
    EXPECT_EQ(rig.Text(rig.Call(s, "toLowerCase")), "ab\xC3\xA9");
    EXPECT_EQ(rig.Text(rig.Call(s, "toUpperCase")), "AB\xC3\x89");
    Value v = rig.Call(s, "valueOf");
    // Entries are compared by pointer: the same text made through Name leads to the same entry,
    // and valueOf and toString answer that entry.
    EXPECT_EQ(v.GetStringEntry(), rig.Name("Ab\xC3\x89").GetEntry());
    EXPECT_EQ(rig.Call(s, "toString").GetStringEntry(), v.GetStringEntry());
    EXPECT_EQ(rig.Text(s), "Ab\xC3\x89"); // conversions of the wrapper

    Value ctor = rig.Global("String");
    EXPECT_EQ(rig.Text(rig.Call(ctor, "fromCharCode", {Rig::Num(72), Rig::Num(105)})), "Hi");
    // The fraction is dropped and not rounded: 233.7 gives character 233, é.
    EXPECT_EQ(rig.Text(rig.Call(ctor, "fromCharCode", {Rig::Num(233.7)})), "\xC3\xA9");
    EXPECT_EQ(rig.Text(rig.Call(ctor, "fromCharCode")), "");
}

TEST(AS2String, LocaleCompareOnlyWithExtensions) {
    // Declared before the rig, so it is destroyed after it and covers the rig's whole life.
    Rediduduv::AS2::Test::CollationFixed collation;
    CoreRig rig;
    Value s = rig.New("String", {rig.Str("ab\xC3\xA9x")});
    Value plain = rig.New("Object");
    Object* proto = rig.global.FindPrototype(3);
    // Fetched as a value so that it can be run on a plain object, which does not have the method
    // itself.
    Value method = rig.Get(proto, "localeCompare");
    // Off: undefined, no this check, no message.
    EXPECT_TRUE(rig.Call(s, "localeCompare", {rig.Str("ab\xC3\xA9y")}).IsUndefined());
    EXPECT_TRUE(rig.CallValue(method, plain.GetObject(), {rig.Str("a")}).IsUndefined());
    EXPECT_TRUE(rig.Messages().empty());

    // From here on the same method gives real answers, so the checks for the disabled state must
    // come before this.
    rig.global.SetExtensionsEnabled(true);
    EXPECT_LT(rig.Call(s, "localeCompare", {rig.Str("ab\xC3\xA9y")}).GetNumber(), 0);
    EXPECT_GT(rig.Call(s, "localeCompare", {rig.Str("ab\xC3\xA9w")}).GetNumber(), 0);
    EXPECT_EQ(rig.Call(s, "localeCompare", {rig.Str("ab\xC3\xA9x")}).GetNumber(), 0);
    // A true second argument makes the comparison ignore case. Without it the same two texts
    // differ.
    EXPECT_EQ(rig.Call(s, "localeCompare", {rig.Str("AB\xC3\x89X"), Value::Boolean(true)}).GetNumber(), 0);
    EXPECT_NE(rig.Call(s, "localeCompare", {rig.Str("AB\xC3\x89X")}).GetNumber(), 0);
    EXPECT_TRUE(rig.Call(s, "localeCompare").IsUndefined());
    EXPECT_TRUE(rig.CallValue(method, plain.GetObject(), {rig.Str("a")}).IsUndefined());
    // The last two calls both answer undefined, but there is one message between them.
    EXPECT_EQ(rig.Messages().size(), 1u);
}
