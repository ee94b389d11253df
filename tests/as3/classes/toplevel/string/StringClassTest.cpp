// String as script sees it: lengths and positions in UTF-16 units (pairs count two), case
// mapping, replace with "$" forms and functions, match, search and split with expressions,
// fromCharCode, the receiver checks of toString and valueOf.
#include "tests/as3/classes/toplevel/ToplevelFixture.h"

#include "as3/vm/value/AS3ValueCompare.h"
#include "kernel/heap/Heap.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class StringClass : public Test::ToplevelFixture {
public:
    using V = std::vector<std::string>;
    AS3Value Re(const char* source, const char* flags = "") {
        return Construct("RegExp", {S(source), S(flags)});
    }
};

const char* const kGrin = "\xF0\x9F\x98\x80"; // U+1F600

TEST_F(StringClass, PositionsCountUtf16Units) {
    std::string text = std::string("a") + kGrin + "b";
    AS3Value s = S(text.c_str());
    EXPECT_EQ(Get(s, "length").AsInt(), 4);
    EXPECT_EQ(Number(Call(s, "charCodeAt", {I(1)})), 0xD83D);
    EXPECT_EQ(Number(Call(s, "charCodeAt", {I(2)})), 0xDE00);
    EXPECT_TRUE(std::isnan(Number(Call(s, "charCodeAt", {I(4)}))));
    EXPECT_EQ(Text(Call(s, "charAt", {I(3)})), "b");
    EXPECT_EQ(Text(Call(s, "charAt", {N(NAN)})), "a"); // NaN is position 0 (15.5.4.4)
    EXPECT_EQ(Text(Call(s, "charAt", {I(-1)})), "");
    EXPECT_EQ(Call(s, "indexOf", {S("b")}).AsInt(), 3);
    EXPECT_EQ(Call(s, "lastIndexOf", {S("a"), I(0)}).AsInt(), 0);
    EXPECT_EQ(Text(Call(s, "substr", {I(1), I(2)})), kGrin);
    EXPECT_EQ(Text(Call(s, "slice", {I(-1)})), "b");
    EXPECT_EQ(Text(Call(s, "substring", {I(3), I(1)})), kGrin);
    // Cutting through the pair leaves a lone unit, which survives a round trip.
    AS3Value half = Call(s, "substring", {I(0), I(2)});
    EXPECT_EQ(Get(half, "length").AsInt(), 2);
    EXPECT_EQ(Number(Call(half, "charCodeAt", {I(1)})), 0xD83D);
    EXPECT_EQ(Text(Call(ClassValue("String"), "fromCharCode", {I(0xD83D), I(0xDE00)})), kGrin);
    EXPECT_EQ(Text(Call(ClassValue("String"), "fromCharCode", {I(65), N(65536 + 66)})), "AB");
}

TEST_F(StringClass, CaseCompareConcat) {
    EXPECT_EQ(Text(Call(S("Stra\xC3\x9F"
                          "e \xC3\x89t\xC3\xA9"),
                        "toUpperCase")),
              "STRA\xC3\x9F"
              "E \xC3\x89T\xC3\x89");
    EXPECT_EQ(Text(Call(S("ABC \xCE\xA3"), "toLocaleLowerCase")), "abc \xCF\x83");
    EXPECT_EQ(Text(Call(S(kGrin), "toLowerCase")), kGrin);
    EXPECT_EQ(Number(Call(S("a"), "localeCompare", {S("c")})), -2);
    EXPECT_EQ(Number(Call(S("abc"), "localeCompare", {S("ab")})), 1);
    EXPECT_EQ(Text(Call(S("a"), "concat", {I(1), AS3Value(), S("b")})), "a1undefinedb");
}

TEST_F(StringClass, ReplaceInsertsTheTextAsItIs) {
    struct Case {
        const char* subject;
        AS3Value pattern;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"a.b.c", S("."), "[$&]", "a[.]b.c"},
        {"a.b.c", S("."), "$$", "a$b.c"},
        {"abc", S("b"), "$`$'", "aacc"},
        {"abc", S(""), "x", "xabc"},
        {"John Smith", Re("(\\w+)\\s(\\w+)"), "$2, $1", "Smith, John"},
        {"aaa", Re("a", "g"), "b", "bbb"},
        {"aaa", Re("a"), "b", "baa"},
        {"ab", Re("x*", "g"), "-", "-a-b-"},
        {"x1y22", Re("(\\d+)", "g"), "<$1$9>", "x<1$9>y<22$9>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(Call(S(c.subject), "replace", {c.pattern, S(c.replacement)})), c.result) << c.subject;
    EXPECT_EQ(Text(Call(S("abc"), "replace", {S("b")})), "ac");
    EXPECT_TRUE(Call(S("abc"), "replace", {AS3Value(), S("x")}).IsUndefined());
}

// A replacement function that answers its arguments' texts joined with ",", in angle brackets.
void RecordArgs(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    std::string text = "<";
    for (uint32_t i = 0; i < argc; ++i) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        argv[i].ToString(s);
        text += (i ? "," : "") + std::string(s.ToCStr(), s.GetSize());
    }
    text += ">";
    result.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
}
const NativeMethodDesc kRecordArgs = {
    RecordArgs, nullptr, "record", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

// A replacement function is called with the match, its groups (undefined when they took no part),
// the match's position in characters and the whole text (the language's 15.5.4.11).
TEST_F(StringClass, ReplaceCallsAFunction) {
    AS3Value fn;
    fn.SetThunk(&kRecordArgs);
    const std::string subject = std::string(kGrin) + "ab-b";
    EXPECT_EQ(Text(Call(S(subject.c_str()), "replace", {Re("(a)?b", "g"), fn})),
              std::string(kGrin) + "<ab,a,2," + subject + ">-<b,undefined,5," + subject + ">");
    EXPECT_EQ(Text(Call(S("xyz"), "replace", {S("y"), fn})), "x<y,1,xyz>z");
    EXPECT_EQ(Text(Call(S("xyz"), "replace", {Re("q"), fn})), "xyz");
}

// Global match sets lastIndex to 0 first and answers the matched texts; search ignores and keeps
// lastIndex; split splices groups in and leaves the expression as it was (15.5.4.10, .12, .14).
TEST_F(StringClass, MatchSearchAndSplit) {
    AS3Value global = Re("o", "g");
    Set(global, "lastIndex", I(2));
    AS3Value found = Call(S("foo"), "match", {global});
    EXPECT_EQ(Elements(found), (V{"o", "o"}));
    EXPECT_EQ(Get(global, "lastIndex").AsInt(), 0);
    EXPECT_EQ(Elements(Call(S("a1 b22 c333"), "match", {Re("\\d+", "g")})), (V{"1", "22", "333"}));
    EXPECT_EQ(Number(Get(Call(S("foo"), "match", {Re("z", "g")}), "length")), 0);
    EXPECT_TRUE(Call(S("foo"), "match", {Re("x")}).IsNull());
    AS3Value one = Call(S("foo"), "match", {S("o+")});
    EXPECT_EQ(Elements(one), (V{"oo"}));
    EXPECT_EQ(Get(one, "index").AsInt(), 1);

    EXPECT_EQ(Call(S("\xC3\xA1"
                     "bc"),
                   "search", {Re("c")})
                  .AsInt(),
              2);
    AS3Value moved = Re("o", "g");
    Set(moved, "lastIndex", I(2));
    EXPECT_EQ(Call(S("foo"), "search", {moved}).AsInt(), 1);
    EXPECT_EQ(Get(moved, "lastIndex").AsInt(), 2);
    EXPECT_EQ(Call(S("abc"), "search", {S("z")}).AsInt(), -1);
    // No pattern: search answers -1 and match nothing at all.
    EXPECT_EQ(Call(S("abc"), "search", {}).AsInt(), -1);
    EXPECT_EQ(Call(S("abc"), "search", {AS3Value()}).AsInt(), -1);
    EXPECT_EQ(Call(S("is undefined"), "search", {}).AsInt(), -1);
    EXPECT_TRUE(Call(S("abc"), "match", {}).IsUndefined());
    EXPECT_TRUE(Call(S("abc"), "match", {AS3Value()}).IsUndefined());

    AS3Value digit = Re("\\d");
    EXPECT_EQ(Elements(Call(S("a1b2c"), "split", {digit})), (V{"a", "b", "c"}));
    EXPECT_FALSE(Get(digit, "global").AsBool());
    AS3Value g = Re("(\\d)", "g");
    Set(g, "lastIndex", I(3));
    EXPECT_EQ(Elements(Call(S("a1b2c"), "split", {g})), (V{"a", "1", "b", "2", "c"}));
    EXPECT_EQ(Get(g, "lastIndex").AsInt(), 3);
    EXPECT_EQ(Elements(Call(S("a(b)c"), "split", {Re("(b)")})), (V{"a(", "b", ")c"}));
    EXPECT_EQ(Number(Get(Call(S(""), "split", {Re("x*"), I(0)}), "length")), 0);
    EXPECT_EQ(Number(Get(Call(S("abc"), "split", {Re(""), I(0)}), "length")), 0);
    EXPECT_EQ(Elements(Call(S("a,b,c"), "split", {S(","), I(2)})), (V{"a", "b"}));
    EXPECT_EQ(Elements(Call(S("abc"), "split", {S(""), I(2)})), (V{"a", "b"}));
    EXPECT_EQ(Number(Get(Call(S("abc"), "split", {S(""), I(0)}), "length")), 0);
    EXPECT_EQ(Elements(Call(S("a,b"), "split")), (V{"a,b"}));
    EXPECT_EQ(Elements(Call(S(""), "split", {S(",")})), (V{""}));
    std::string pair = std::string("x") + kGrin;
    EXPECT_EQ(Elements(Call(S(pair.c_str()), "split", {S("")})).size(), 3u);
}

// The pieces of a split and the UTF-16 copy of a search are asked for before they are made: a
// request over the machine's limit is MemoryError 1000 with nothing made, one within it runs.
// An ASCII separator cuts the text where it is (no copy: the pieces and their 1000 bytes of text).
TEST_F(StringClass, SplitAndSearchAskForTheirMemoryFirst) {
    const std::string text(1000, 'a');
    // 1000 pieces of 96 bytes beside the 2000-byte copy and the 2000 bytes of piece text.
    const uint64_t splitBytes = 1000 * 96 + 2000 + 2000;
    struct Case {
        const char* separator;
        uint32_t limit;
        uint64_t bytes;
        size_t pieces;
    } cases[] = {
        {"", 0xFFFFFFFFu, splitBytes, 1000},
        {"\xc3\xa9", 0xFFFFFFFFu, 96 + 4000, 1}, // not ASCII: the UTF-16 copy; no separator, one piece
        {"aa", 10, 10 * 96 + 1000, 10},           // a limit counts only the pieces kept
        {"aa", 0xFFFFFFFFu, 501 * 96 + 1000, 501}, // 500 separators, 501 pieces
    };
    for (const Case& c : cases) {
        vm->SetScriptRequestLimit(c.bytes - 1);
        AS3Value refused = Call(S(text.c_str()), "split", {S(c.separator), N(c.limit)});
        EXPECT_EQ(vm->GetPendingErrorNumber(), 1000) << c.separator << " " << c.limit;
        EXPECT_EQ(int(vm->GetPendingErrorClass()), int(ErrorClass::kMemoryError));
        vm->ClearException();
        EXPECT_TRUE(refused.IsUndefined());
        vm->SetScriptRequestLimit(c.bytes);
        AS3Value made = Call(S(text.c_str()), "split", {S(c.separator), N(c.limit)});
        EXPECT_FALSE(vm->IsExceptionPending());
        EXPECT_EQ(Elements(made).size(), c.pieces);
    }
    // Plain text is searched where it is, whatever the limit; text with a lone surrogate needs
    // its UTF-16 copy (two bytes a unit, text and needle).
    vm->SetScriptRequestLimit(16);
    EXPECT_EQ(Call(S(text.c_str()), "indexOf", {S("b")}).AsInt(), -1);
    EXPECT_FALSE(vm->IsExceptionPending());
    vm->SetScriptRequestLimit(1 << 20);
    AS3Value lone = Call(ClassValue("String"), "fromCharCode", {I(0xD800)});
    AS3Value odd = Call(lone, "concat", {S(text.c_str())});
    const uint64_t oddBytes = uint64_t(Text(odd).size());
    vm->SetScriptRequestLimit(2 * (oddBytes + 1) - 1);
    Call(odd, "indexOf", {S("b")});
    EXPECT_EQ(vm->GetPendingErrorNumber(), 1000);
    vm->ClearException();
    vm->SetScriptRequestLimit(2 * (oddBytes + 1));
    EXPECT_EQ(Call(odd, "indexOf", {S("a")}).AsInt(), 1);
    EXPECT_FALSE(vm->IsExceptionPending());
    vm->SetScriptRequestLimit(VM::kDefaultScriptRequestLimit);
}

TEST_F(StringClass, ConstructionAndReceivers) {
    EXPECT_EQ(Text(CallClass("String", {})), "");
    EXPECT_EQ(Text(Construct("String", {N(1.5), S("ignored")})), "1.5");
    AS3Value proto = Get(ClassValue("String"), "prototype");
    EXPECT_EQ(Text(Call(proto, "toString")), "");
    EXPECT_EQ(Text(Call(S("x"), "valueOf")), "x");
    PropRef ref;
    vm->FindPropertyBinding(S("x"), Name("toString"), AS3Object::kModeCall, ref);
    AS3Value fn, out, n = N(1);
    ASSERT_TRUE(ref.GetValue(*vm, fn, true));
    EXPECT_FALSE(vm->CallFunction(fn, n, out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1058);
}

} // namespace

namespace {

// The global heap capped (hard) a little above what it holds now, for the length of a scope.
struct CappedHeap {
    explicit CappedHeap(size_t headroom) : heap(GetGlobalHeap()) {
        heap->SetLimit(heap->TotalFootprint() + headroom);
        heap->SetHardLimit(true);
    }
    ~CappedHeap() {
        heap->SetHardLimit(false);
        heap->SetLimit(~size_t(0));
    }
    Heap* heap;
};

} // namespace

// A result the string pool cannot hold is MemoryError 1000 in the script that asked, never a
// silent empty string; the same calls answer in full once memory is back.
TEST_F(StringClass, ResultsThePoolCannotHoldRaiseMemoryError) {
    const std::string big(size_t(1) << 20, 'a');
    const AS3Value s = S(big.c_str());
    const AS3Value other = S(std::string(size_t(1) << 20, 'b').c_str());
    struct Case {
        const char* method;
        std::vector<AS3Value> args;
        size_t size;
        char first;
    } cases[] = {
        {"toUpperCase", {}, big.size(), 'A'},     {"toLocaleUpperCase", {}, big.size(), 'A'},
        {"concat", {other}, 2 * big.size(), 'a'}, {"substring", {I(1)}, big.size() - 1, 'a'},
        {"slice", {I(2)}, big.size() - 2, 'a'},   {"replace", {S("a"), S("c")}, big.size(), 'c'},
        {"toString", {}, big.size(), 'a'}, // the receiver itself: nothing to make
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        AS3Value refused;
        {
            CappedHeap cap(size_t(256) << 10);
            refused = Call(s, c.method, c.args);
        }
        if (std::string(c.method) == "toString") {
            EXPECT_FALSE(vm->IsExceptionPending());
            EXPECT_EQ(Text(refused).size(), c.size);
            continue;
        }
        EXPECT_EQ(vm->IsExceptionPending() ? vm->GetPendingErrorNumber() : 0, 1000);
        EXPECT_EQ(int(vm->GetPendingErrorClass()), int(ErrorClass::kMemoryError));
        vm->ClearException();
        EXPECT_TRUE(refused.IsUndefined());
        const std::string made = Text(Call(s, c.method, c.args));
        EXPECT_FALSE(vm->IsExceptionPending());
        ASSERT_EQ(made.size(), c.size);
        EXPECT_EQ(made[0], c.first);
    }
    // The failure is the call's own: a call after it, and one that failed before it and was
    // reported, raise nothing.
    EXPECT_EQ(Text(Call(S("ab"), "toUpperCase")), "AB");
    EXPECT_FALSE(vm->IsExceptionPending());
}

// The + of two strings whose sum the pool cannot hold fails rather than answering "".
TEST_F(StringClass, AdditionThePoolCannotHoldFails) {
    const AS3Value a = S(std::string(size_t(1) << 20, 'a').c_str());
    const AS3Value b = S(std::string(size_t(1) << 20, 'b').c_str());
    AS3Value sum;
    bool ok = true;
    {
        CappedHeap cap(size_t(256) << 10);
        AbstractAdd(ok, strings, sum, a, b);
    }
    EXPECT_FALSE(ok);
    AbstractAdd(ok, strings, sum, a, b);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Text(sum).size(), size_t(2) << 20);
    EXPECT_EQ(pool->GetFailureCount(), 0u);
}
