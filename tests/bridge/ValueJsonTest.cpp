// Script values as JSON and back through a running movie's host values, the Base64 decoding,
// percent-encoding, query strings and path directories.
#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

#include "bridge/ValueJson.h"
#include "support/script/BridgeMovieFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::Value;

namespace {

// Checks the conversion between script values and JSON in both directions, together with the text
// helpers for Base64, percent-encoding, query strings and directories. The helper tests need no
// movie; the others use the fixture's movie and host values to build real script objects. Parse
// turns literal text into JSON for the way in, and Compact writes JSON without whitespace so that
// the way out can be compared as one string.
std::string Compact(const Json::Value& json) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, json);
}

// A parse error is recorded as a failure, but the test goes on with whatever the reader left in
// the value.
Json::Value Parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value json;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &json, &errors)) << text;
    return json;
}

class ValueJson : public BridgeMovieFixture {
protected:
    // Copies the content out so that it can be compared as a vector. A value that is not a byte
    // array is reported without ending the test.
    std::vector<uint8_t> Bytes(const Value& v) {
        EXPECT_TRUE(values_->IsByteArray(v.GetPayload()));
        std::vector<uint8_t> out(values_->GetByteArraySize(v.GetPayload()));
        const uint8_t* data = values_->GetByteArrayData(v.GetPayload());
        if (!out.empty())
            std::copy(data, data + out.size(), out.begin());
        return out;
    }
};

} // namespace

// Decoding ends at the first character outside the alphabet, and only whole bytes are given out.
// "QQ" carries 12 bits: the first eight are 0x41, "A", and the other four are dropped. A single
// "Q" has only six bits and gives nothing.
TEST(Base64Decode, StopsAtPaddingAndForeignCharacters) {
    struct Case {
        const char* text;
        // A std::string and not a C string, because the first case begins with a zero byte.
        std::string bytes;
    } cases[] = {
        {"AAEC", std::string("\x00\x01\x02", 3)},
        {"QQ==", "A"},
        {"QQ", "A"},
        {"Q", ""},
        {"QU JD", "A"}, // QU only: two characters give one byte
        {"QUJD", "ABC"},
        {"", ""},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(TextHelpers, UrlEncodeAndPathDirectory) {
    // Encoding works on the bytes of the UTF-8 text, so this one character becomes two escapes,
    // with upper-case hex digits.
    EXPECT_EQ(urlEncode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(urlEncode("a-._~ b&"), "a-._~%20b%26");
    // The path is cut at the last slash if it has one, and only otherwise at the last backslash.
    // That is why "a/b\c" gives "a" and not "a/b". A path with neither comes back unchanged.
    struct Case {
        const char* path;
        const char* directory;
    } cases[] = {{"a/b\\c", "a"}, {"a\\b", "a"}, {"plain", "plain"}, {"x/y/z", "x/y"}, {"a\\b\\c", "a\\b"}};
    for (const Case& c : cases)
        EXPECT_EQ(pathDirectory(c.path), c.directory) << c.path;
}

TEST_F(ValueJson, ScalarsConvertByKind) {
    const char16_t wide[] = u"wide";
    // Undefined, null and a wide string all end up as JSON null. The unsigned case lies above
    // 2147483647, so it would come out negative if it were converted through a signed 32-bit
    // integer.
    struct Case {
        Value value;
        const char* json;
    } cases[] = {
        {Value(), "null"},
        {Value::Null(), "null"},
        {Value::Boolean(true), "true"},
        {Value::Int(-5), "-5"},
        {Value::UInt(4000000000u), "4000000000"},
        {Value::Number(2.5), "2.5"},
        {Value::CString("x\"y"), "\"x\\\"y\""},
        {Value::WideString(wide), "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compact(convertValueToJson(c.value)), c.json) << c.json;
}

TEST_F(ValueJson, ObjectsListMembersInByteOrderAndArraysInIndexOrder) {
    Value o = NewObject();
    // Members are set as b, a, B but come out as B, a, b: the order is by byte value, and
    // upper-case "B" (0x42) precedes "a" (0x61).
    values_->SetMember(o.GetPayload(), "b", Value::Int(1));
    values_->SetMember(o.GetPayload(), "a", Value::Int(2));
    values_->SetMember(o.GetPayload(), "B", Value::Boolean(false));
    Value array;
    movie_->CreateArray(&array);
    for (int32_t i = 1; i <= 3; ++i)
        values_->PushBack(array.GetPayload(), Value::Int(i));
    values_->SetMember(o.GetPayload(), "list", array);
    EXPECT_EQ(Compact(convertValueToJson(o)), "{\"B\":false,\"a\":2,\"b\":1,\"list\":[1,2,3]}");
}

TEST_F(ValueJson, JsonComesBackWithTheScriptKinds) {
    Value out;
    convertJsonToValue(&out, movie_.Get(), Parse("[1, 2.5, \"x\", true, null, -2147483648, 4294967295]"), "");
    ASSERT_EQ(out.GetType(), Value::kArray);
    ASSERT_EQ(values_->GetArraySize(out.GetPayload()), 7u);
    Value e;
    // Whole numbers become kInt and 2.5 becomes kNumber, so the script kind follows the kind of
    // the JSON value.
    struct Case {
        uint32_t index;
        uint32_t type;
    } kinds[] = {{0, Value::kInt},  {1, Value::kNumber}, {2, Value::kString}, {3, Value::kBoolean},
                 {4, Value::kNull}, {5, Value::kInt},    {6, Value::kInt}};
    for (const Case& c : kinds) {
        ASSERT_TRUE(values_->GetElement(out.GetPayload(), c.index, &e));
        EXPECT_EQ(e.GetType(), c.type) << c.index;
    }
    values_->GetElement(out.GetPayload(), 5, &e);
    EXPECT_EQ(e.GetInt(), INT32_MIN);
    // The reader keeps every integer that fits 64 signed bits as signed: 2^32 - 1 wraps to -1.
    values_->GetElement(out.GetPayload(), 6, &e);
    EXPECT_EQ(e.GetInt(), -1);
    // Integers beyond 32 bits keep their low 32 bits: 2^32 + 7 and -(2^32) - 1.
    convertJsonToValue(&out, movie_.Get(), Json::Value(Json::Int64(4294967303LL)), "");
    EXPECT_EQ(out.GetType(), Value::kInt);
    EXPECT_EQ(out.GetInt(), 7);
    // The same number as above, now stored as unsigned: the low 32 bits are again 7, but the
    // script value is kUInt.
    convertJsonToValue(&out, movie_.Get(), Json::Value(Json::UInt64(4294967303ULL)), "");
    EXPECT_EQ(out.GetType(), Value::kUInt);
    EXPECT_EQ(out.GetUInt(), 7u);
    convertJsonToValue(&out, movie_.Get(), Json::Value(Json::Int64(-4294967297LL)), "");
    EXPECT_EQ(out.GetInt(), -1);
    // And the round trip gives the same text.
    convertJsonToValue(&out, movie_.Get(), Parse("{\"z\":[1,2,3],\"a\":{\"n\":-1.25,\"s\":\"t\"}}"), "");
    // The text matches because the members are written in byte order, so "a" comes first although
    // the input began with "z".
    EXPECT_EQ(Compact(convertValueToJson(out)), "{\"a\":{\"n\":-1.25,\"s\":\"t\"},\"z\":[1,2,3]}");
}

TEST_F(ValueJson, PictureAndDrawingMembersBecomeByteArrays) {
    Value out;
    // Base64 text under the names "picture" and "drawing" is decoded, also inside a nested object.
    // The same text under another name or in an array has to stay a string.
    convertJsonToValue(
        &out, movie_.Get(),
        Parse("{\"picture\":\"AAEC\",\"drawing\":\"QQ==\",\"other\":\"AAEC\",\"list\":[\"AAEC\"],"
              "\"deep\":{\"picture\":\"QU JD\"}}"),
        "");
    ASSERT_EQ(out.GetType(), Value::kObject);
    Value picture = Member(out, "picture");
    EXPECT_EQ(Bytes(picture), (std::vector<uint8_t>{0, 1, 2}));
    Value position;
    ASSERT_TRUE(values_->GetMember(picture.GetPayload(), "position", &position));
    // The array is left at its start, so a script that reads it begins with the first byte and not
    // behind the last one.
    EXPECT_EQ(position.GetNumber(), 0.0);
    EXPECT_EQ(Bytes(Member(out, "drawing")), (std::vector<uint8_t>{'A'}));
    // The nested text is "QU JD". Decoding stops at the space, which leaves the single byte "A".
    EXPECT_EQ(Bytes(Member(Member(out, "deep"), "picture")), (std::vector<uint8_t>{'A'}));
    Value other = Member(out, "other");
    ASSERT_EQ(other.GetType(), Value::kString);
    EXPECT_STREQ(other.GetString(), "AAEC");
    Value element;
    values_->GetElement(Member(out, "list").GetPayload(), 0, &element);
    ASSERT_EQ(element.GetType(), Value::kString);
    // At the top level the text stays a string, one script owns (the JSON value goes first).
    {
        Json::Value top("AAEC");
        convertJsonToValue(&out, movie_.Get(), top, "");
    }
    ASSERT_EQ(out.GetType(), Value::kString);
    EXPECT_STREQ(out.GetString(), "AAEC");
}

TEST_F(ValueJson, CyclesAndDeepNestingBecomeNull) {
    Value self = NewObject();
    values_->SetMember(self.GetPayload(), "me", self);
    values_->SetMember(self.GetPayload(), "n", Value::Int(1));
    const size_t before = log_->GetMessageCount();
    (void)before;
    // Only the member that leads back to the object is lost; its neighbour "n" is still written.
    EXPECT_EQ(Compact(convertValueToJson(self)), "{\"me\":null,\"n\":1}");

    // 300 levels: the first 256 objects are written, the rest is null.
    Value top = NewObject();
    Value at = top;
    for (int i = 0; i < 300; ++i) {
        Value child = NewObject();
        values_->SetMember(at.GetPayload(), "c", child);
        at = child;
    }
    Json::Value json = convertValueToJson(top);
    int depth = 0;
    const Json::Value* walk = &json;
    while (walk->isObject()) {
        ++depth;
        // The lookup goes through a const value, so a missing member reads as null and is not
        // added to the object being walked.
        walk = &(*walk)["c"];
    }
    EXPECT_EQ(depth, kJsonMaxDepth);
    EXPECT_TRUE(walk->isNull());
    // The same object twice side by side is no cycle.
    Value shared = NewObject();
    values_->SetMember(shared.GetPayload(), "v", Value::Int(3));
    // Cycle detection may look only at the objects that enclose the current one. If it remembered
    // every object it had met, "y" would be written as null here.
    Value pair = NewObject();
    values_->SetMember(pair.GetPayload(), "x", shared);
    values_->SetMember(pair.GetPayload(), "y", shared);
    EXPECT_EQ(Compact(convertValueToJson(pair)), "{\"x\":{\"v\":3},\"y\":{\"v\":3}}");
}

// Names and values are joined with "=" and "&", so an "&" inside a value has to be escaped: "x&y"
// becomes "x%26y", and the space in "1 2" becomes "%20".
TEST_F(ValueJson, QueryStringOfTheDynamicMembers) {
    Value o = NewObject();
    values_->SetMember(o.GetPayload(), "a", Str("1 2"));
    values_->SetMember(o.GetPayload(), "b", Str("x&y"));
    const std::string query = buildQueryString(o);
    // The visit order is the object's; both orders are acceptable readings of one object.
    EXPECT_TRUE(query == "?a=1%202&b=x%26y" || query == "?b=x%26y&a=1%202") << query;
    // Without members there is not even a "?", so appending the result leaves a URL as it was.
    EXPECT_EQ(buildQueryString(NewObject()), "");
}
