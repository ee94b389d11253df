// URLVariables decoding and encoding, URLRequest's fields and header check, and the method codes
// of URLLoader.load, through the machine's own class objects.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "as3/classes/ClassTestSupport.h"
#include "as3/classes/net/URLRequest.h"
#include "as3/classes/net/URLVariables.h"
#include "as3/classes/toplevel/array/ArrayClass.h"

namespace Rediduduv {
namespace Test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Checks the text form of URL variables at two levels: first the plain decode and escape
// functions, then the script classes built on them. Decoding hands each pair to a callback whose
// return value decides whether to go on; this helper accepts them all and collects them in order,
// duplicates included. The escape tests feed their output back through it to prove the round trip.
// The class tests then construct objects by name and follow their properties into the record that
// a load request is filled from.
Pairs DecodeText(const std::string& text) {
    Pairs out;
    AS3::DecodeURLVariables(text.data(), text.size(), [&](const std::string& n, const std::string& v) {
        out.emplace_back(n, v);
        return true;
    });
    return out;
}

TEST(URLVariablesDecode, PairsAndEscapes) {
    struct Case {
        const char* text;
        Pairs pairs;
    };
    // The first '=' splits a pair, so "name=a=b" has the value "a=b", and '+' is not turned into a
    // space. An empty piece before '&' still yields a pair of empty texts, while "=" or an empty
    // input on its own yields none.
    const Case cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a+b=c+d", {{"a+b", "c+d"}}},
        {"name=x%41y", {{"name", "xAy"}}},
        {"name=a=b", {{"name", "a=b"}}},
        {"&x=1", {{"", ""}, {"x", "1"}}},
        {"abc", {{"abc", ""}}},
        {"=", {}},
        {"", {}},
        {"v=a\rb", {{"v", "a\nb"}}},
        // A lone escaped byte above 0x7F is that code point (U+00E9 as UTF-8 C3 A9).
        {"name=%E9", {{"name", "\xC3\xA9"}}},
        // A run forming UTF-8 stays one character (U+20AC).
        {"name=%E2%82%AC", {{"name", "\xE2\x82\xAC"}}},
        // Mixed: U+00E9 then U+20AC, as Encode writes them.
        {"n=%E9%E2%82%AC", {{"n", "\xC3\xA9\xE2\x82\xAC"}}},
        // Malformed escapes stay as text.
        {"name=%4Gz", {{"name", "%4Gz"}}},
        {"name=%4", {{"name", "%4"}}},
        // %00 drops only itself.
        {"name=%00z", {{"name", "z"}}},
        {"%61%62=%20", {{"ab", " "}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeText(c.text), c.pairs) << c.text;
}

TEST(URLVariablesDecode, StopsWhenAPairIsRefused) {
    Pairs seen;
    const std::string text = "a=1&b=2&c=3";
    AS3::DecodeURLVariables(text.data(), text.size(), [&](const std::string& n, const std::string& v) {
        // The pair is stored before it is refused, so b appears in the result; c does not, because
        // the false return ends the decoding.
        seen.emplace_back(n, v);
        return n != "b";
    });
    EXPECT_EQ(seen, (Pairs{{"a", "1"}, {"b", "2"}}));
}

TEST(URLVariablesEncode, NameAndValueSets) {
    struct Case {
        const char* text;
        bool name;
        const char* escaped;
    };
    // The flag picks between two sets of characters left as they are. A name keeps '-' and '.' but
    // escapes '@'; a value does the reverse, so "x-y" becomes "x%2Dy" only as a value.
    const Case cases[] = {
        {"1 2", false, "1%202"},
        {"x-y", false, "x%2Dy"},
        {"x-y", true, "x-y"},
        {"a.b!~*'()", true, "a.b!~*'()"},
        {"a.b", false, "a%2Eb"},
        {"me@x_y", false, "me@x_y"},
        {"me@x", true, "me%40x"},
        {"\xC3\xA9", false, "%E9"},
        {"\xE2\x82\xAC", false, "%E2%82%AC"},
        // U+10000: its UTF-8 bytes, not the low byte of the code point.
        {"\xF0\x90\x80\x80", false, "%F0%90%80%80"},
        {"&=", true, "%26%3D"},
    };
    for (const Case& c : cases) {
        std::string out;
        AS3::EscapeURLVariable(c.text, strlen(c.text), c.name, out);
        EXPECT_EQ(out, c.escaped) << c.text;
    }
}

// The strings hold what would break a pair if left bare: '&' would start a new one, and '%' could
// be taken for an escape. Others mix one-byte escapes such as %E9 with longer UTF-8 runs, which
// the decoder must tell apart.
TEST(URLVariablesEncode, DecodeGivesBackEveryTestString) {
    const char* texts[] = {"plain",
                           "1 2",
                           "a&b=c",
                           "x-y.z",
                           "caf\xC3\xA9",
                           "\xE2\x82\xAC 5",
                           "\xC3\xA9\xE2\x82\xAC",
                           "100%",
                           "line\nbreak",
                           "\xF0\x9F\x99\x82",
                           "+plus+"};
    for (const char* t : texts) {
        // EscapeURLVariable appends to the text it is given, so the "k=" prefix survives and the
        // result is a whole pair.
        std::string encoded = "k=";
        AS3::EscapeURLVariable(t, strlen(t), false, encoded);
        EXPECT_EQ(DecodeText(encoded), (Pairs{{"k", t}})) << t;
    }
}

// Builds objects by class name and hands them out as raw pointers, with the fixture holding the
// references that keep them alive.
class NetClassTest : public ClassFixture {
public:
    AS3::AS3Object* Make(const char* name, std::initializer_list<AS3::AS3Value> args = {}) {
        std::vector<AS3::AS3Value> argv(args);
        AS3::GCPtr<AS3::AS3Object> out;
        EXPECT_TRUE(
            vm->ConstructByClassName(out, name, uint32_t(argv.size()), argv.empty() ? nullptr : argv.data()));
        // Without this reference the object could go when out leaves scope, and the returned
        // pointer would dangle.
        keep.push_back(out);
        return out.Get();
    }
    AS3::AS3Value Str(const char* s) {
        AS3::AS3Value v;
        v.SetString(strings.CreateFromCString(s));
        return v;
    }
    std::vector<AS3::GCPtr<AS3::AS3Object>> keep;
};

TEST_F(NetClassTest, VariablesObjectDecodesAndEncodes) {
    // The name a comes twice: the later value wins but keeps the first one's place, so the text
    // form is "a=2&b=x%2Dy". The '-' decoded from %2D is escaped again on the way out.
    AS3::AS3Object* v = Make("flash.net.URLVariables", {Str("a=1&b=x%2Dy&a=2")});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Text(Get(v, "a")), "2");
    EXPECT_TRUE(Get(v, "a").IsString());
    EXPECT_EQ(Text(Get(v, "b")), "x-y");
    EXPECT_EQ(Text(AS3::AS3Value(v)), "a=2&b=x%2Dy");

    AS3::AS3Value nullArg;
    nullArg.SetNull();
    // The null argument is read as the text "null", which has no '=', and so becomes a variable of
    // that name with an empty value.
    AS3::AS3Object* n = Make("flash.net.URLVariables", {nullArg});
    EXPECT_EQ(Text(Get(n, "null")), "");
}

TEST_F(NetClassTest, RequestDefaultsAndHeaders) {
    AS3::AS3Object* o = Make("flash.net.URLRequest");
    auto* r = dynamic_cast<AS3::URLRequest*>(o);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Text(Get(o, "url")), "");
    EXPECT_EQ(Text(Get(o, "method")), "GET");
    EXPECT_EQ(Text(Get(o, "contentType")), "");
    EXPECT_TRUE(Get(o, "data").IsUndefined());
    AS3::AS3Value headers = Get(o, "requestHeaders");
    ASSERT_TRUE(headers.IsObject());
    // Two reads give the same array object, so a header that script pushes onto it is not lost in
    // a temporary copy.
    EXPECT_EQ(headers.AsObject(), Get(o, "requestHeaders").AsObject());

    AS3::AS3Value nullArg;
    nullArg.SetNull();
    EXPECT_EQ(Text(Get(Make("flash.net.URLRequest", {nullArg}), "url")), "null");

    // A header then a plain string: the old array stays.
    AS3::AS3Value header(Make("flash.net.URLRequestHeader", {Str("X-A"), Str("1")}));
    AS3::AS3Value mixed;
    AS3::NewArrayFromValues(*vm, 2, std::vector<AS3::AS3Value>{header, Str("x")}.data(), mixed);
    // The assignment succeeds as a property set even though the array is refused; just the
    // comparison that follows tells the two outcomes apart.
    EXPECT_TRUE(o->SetProperty(Name("requestHeaders"), mixed));
    EXPECT_EQ(Get(o, "requestHeaders").AsObject(), headers.AsObject());
    AS3::AS3Value good;
    AS3::NewArrayFromValues(*vm, 1, &header, good);
    EXPECT_TRUE(o->SetProperty(Name("requestHeaders"), good));
    EXPECT_EQ(Get(o, "requestHeaders").AsObject(), good.AsObject());

    // Method codes after upper-casing; the body from URLVariables data.
    const std::pair<const char*, int32_t> methods[] = {
        {"get", 1}, {"Post", 2}, {"PUT", 3}, {"delete", 4}, {"HEAD", 0}, {"OPTIONS", 0}, {"fetch", 0}};
    // The property keeps the script's own spelling; upper-casing affects the code alone. Names
    // outside the four known ones, HEAD among them, give 0.
    for (const auto& [name, code] : methods) {
        EXPECT_TRUE(o->SetProperty(Name("method"), Str(name)));
        EXPECT_EQ(Text(Get(o, "method")), name);
        AS3::ScriptURLRequest record;
        r->FillLoadRequest(record);
        EXPECT_EQ(record.method, code) << name;
    }
    EXPECT_TRUE(o->SetProperty(Name("url"), Str("http://127.0.0.1/x")));
    // The variables object decodes "q=a b" to the value "a b", and filling the record encodes it
    // again, which turns the space into %20.
    EXPECT_TRUE(o->SetProperty(Name("data"), AS3::AS3Value(Make("flash.net.URLVariables", {Str("q=a b")}))));
    AS3::ScriptURLRequest record;
    r->FillLoadRequest(record);
    EXPECT_STREQ(record.url.ToCStr(), "http://127.0.0.1/x");
    EXPECT_EQ(record.dataKind, AS3::ScriptURLRequest::kDataVariables);
    EXPECT_STREQ(record.text.ToCStr(), "q=a%20b");
    // The one header comes from the array accepted above, joined as name, colon, space and value.
    ASSERT_EQ(record.headers.GetSize(), 1u);
    EXPECT_STREQ(record.headers[0].ToCStr(), "X-A: 1");
}

TEST_F(NetClassTest, RequestHeaderArguments) {
    AS3::AS3Value one, two;
    // Integers go in and strings must come out, so the value's type is checked as well as its
    // text.
    one.SetInt(1);
    two.SetInt(2);
    AS3::AS3Object* h = Make("flash.net.URLRequestHeader", {one, two});
    EXPECT_EQ(Text(Get(h, "name")), "1");
    EXPECT_TRUE(Get(h, "value").IsString());
    EXPECT_EQ(Text(Get(h, "value")), "2");
    AS3::AS3Object* h1 = Make("flash.net.URLRequestHeader", {Str("n")});
    // A value left out reads as empty text, not as "undefined" or "null".
    EXPECT_EQ(Text(Get(h1, "value")), "");
}

TEST_F(NetClassTest, LoaderStartsWithItsSlots) {
    AS3::AS3Object* l = Make("flash.net.URLLoader");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(Text(Get(l, "dataFormat")), "text");
    // Data is undefined until something is loaded, which script can tell apart from an empty
    // result.
    EXPECT_TRUE(Get(l, "data").IsUndefined());
    EXPECT_EQ(Text(Get(l, "bytesLoaded")), "0");
    EXPECT_EQ(Text(Get(l, "bytesTotal")), "0");
}

} // namespace
} // namespace Test
} // namespace Rediduduv
