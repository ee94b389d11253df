// Conversions between script values and JSON values, with a depth limit and a cycle check.
#include "bridge/ValueJson.h"

#include <cstring>
#include <vector>

#include "app/game/GameLog.h"
#include "kernel/string/String.h"
#include "rir/script/Value.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

namespace {

// Converts script values to JSON and back, and builds query strings, Base64 bytes and directory
// names for the bridges. Towards JSON, JsonFromValue and its two visitors call each other for
// every nested object, sharing one state that holds the open path. Towards script, JsonToValue
// recurses directly and carries a depth count and the member name, which decides whether a string
// becomes a byte array. Both directions replace containers beyond kJsonMaxDepth with null.
bool JsonIsObjectKind(uint32_t type) {
    // Relies on the object kinds, kArray among them, being contiguous in the enum.
    return type >= RIr::Value::kObject && type <= RIr::Value::kClosure;
}

// One conversion's path of objects (for the cycle check) and whether it logged its cut.
struct JsonFromValueState {
    // Payloads of the objects now being converted, outermost first; its size is the current depth.
    std::vector<uint64_t> path;
    bool logged = false;

    // Both reasons share the flag, so a conversion with many cuts logs just the first.
    void Cut(const char* why) {
        if (logged)
            return;
        logged = true;
        GameLog::warning("[Bridge] A script value %s: that part is written as null.\n", why);
    }
};

// Declared ahead because the visitors call it and it creates them.
Json::Value JsonFromValue(const RIr::Value& value, JsonFromValueState& state);

class JSONObjectVisitor : public RIr::Value::ObjectInterface::ObjVisitor {
public:
    JSONObjectVisitor(Json::Value& object, JsonFromValueState& state) : object_(object), state_(state) {}
    bool IncludeAllMembers() const override { return false; }
    void Visit(const char* name, const RIr::Value& value) override {
        object_[name] = JsonFromValue(value, state_);
    }

private:
    Json::Value& object_;
    JsonFromValueState& state_;
};

class JSONArrayVisitor : public RIr::Value::ObjectInterface::ArrVisitor {
public:
    JSONArrayVisitor(Json::Value& array, JsonFromValueState& state) : array_(array), state_(state) {}
    void Visit(uint32_t index, const RIr::Value& value) override {
        // Indexing grows the JSON array as needed, so an index that is not visited reads back as
        // null.
        array_[Json::ArrayIndex(index)] = JsonFromValue(value, state_);
    }

private:
    Json::Value& array_;
    JsonFromValueState& state_;
};

Json::Value JsonFromValue(const RIr::Value& value, JsonFromValueState& state) {
    const uint32_t type = value.GetType();
    switch (type) {
    case RIr::Value::kBoolean:
        return Json::Value(value.GetBool());
    case RIr::Value::kInt:
        return Json::Value(Json::Int(value.GetInt()));
    case RIr::Value::kUInt:
        return Json::Value(Json::UInt(value.GetUInt()));
    case RIr::Value::kNumber:
        return Json::Value(value.GetNumber());
    case RIr::Value::kString: {
        const char* text = value.GetString();
        // A null text pointer becomes an empty JSON string, not null.
        return Json::Value(text ? text : "");
    }
    default:
        break;
    }
    if (!JsonIsObjectKind(type))
        return Json::Value(); // undefined, null, wide strings and anything unknown
    RIr::Value::ObjectInterface* objects = value.GetObjectInterface();
    if (!objects)
        return Json::Value();
    const uint64_t object = value.GetPayload();
    // With 256 objects already open, the 257th is written as null. The test comes before the push,
    // so the early returns leave the path balanced.
    if (state.path.size() >= size_t(kJsonMaxDepth)) {
        state.Cut("nests too deep");
        return Json::Value();
    }
    // Compares with open ancestors, not with everything seen: an object held by two siblings is
    // converted twice, while one that holds itself is cut.
    for (uint64_t on : state.path) {
        if (on == object) {
            state.Cut("contains itself");
            return Json::Value();
        }
    }
    state.path.push_back(object);
    Json::Value out;
    if (type == RIr::Value::kArray) {
        out = Json::Value(Json::arrayValue);
        JSONArrayVisitor visitor(out, state);
        objects->VisitElements(object, &visitor, 0, -1);
    } else {
        out = Json::Value(Json::objectValue);
        JSONObjectVisitor visitor(out, state);
        objects->VisitMembers(object, &visitor);
    }
    // Takes the object off the path again so that a later sibling may refer to it.
    state.path.pop_back();
    return out;
}

// Gives the 6-bit value of a Base64 character, or -1 outside the alphabet: 'A' is 0, 'a' is 26,
// '0' is 52.
int JsonBase64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// name is the member key the value sits under and must not be null. depth is 0 for the outermost
// value, so a container at depth 256 is the first to be replaced by null.
void JsonToValue(RIr::Value* out, RIr::MovieImpl* movie, const Json::Value& json, const char* name,
                 int depth) {
    out->Reset();
    switch (json.type()) {
    // Keeps the low 32 bits: an intValue of 4294967295 reaches script as -1.
    case Json::intValue:
        *out = RIr::Value::Int(int32_t(uint32_t(uint64_t(json.asLargestInt()))));
        return;
    // Also cut to 32 bits, so 4294967296 becomes 0.
    case Json::uintValue:
        *out = RIr::Value::UInt(uint32_t(json.asLargestUInt()));
        return;
    case Json::realValue:
        *out = RIr::Value::Number(json.asDouble());
        return;
    case Json::booleanValue:
        *out = RIr::Value::Boolean(json.asBool());
        return;
    case Json::nullValue:
        *out = RIr::Value::Null();
        return;
    case Json::stringValue: {
        // asString returns a copy; binding it to this reference keeps it alive for the whole case.
        const std::string& text = json.asString();
        if (std::strcmp(name, "picture") == 0 || std::strcmp(name, "drawing") == 0) {
            movie->CreateObject(out, "flash.utils.ByteArray");
            RIr::Value::ObjectInterface* objects = out->GetObjectInterface();
            // When no usable object was made, the value is left as CreateObject set it.
            if (!objects || !JsonIsObjectKind(out->GetType()))
                return;
            const std::string bytes = base64Decode(text);
            // Filled from position 0, which it keeps.
            objects->WriteToByteArray(out->GetPayload(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                      uint32_t(bytes.size()));
            return;
        }
        // The script copy owns its text: the JSON value may be gone before script reads it.
        movie->CreateString(out, text.c_str());
        return;
    }
    case Json::arrayValue:
    case Json::objectValue:
        break;
    }
    // JSON text from a reader is bounded by the reader's own nesting limit; values built in code
    // are not, so stop here too.
    if (depth >= kJsonMaxDepth) {
        GameLog::warning("[Bridge] A JSON value nests too deep: that part is given to script as null.\n");
        *out = RIr::Value::Null();
        return;
    }
    if (json.type() == Json::arrayValue) {
        movie->CreateArray(out);
        RIr::Value::ObjectInterface* objects = out->GetObjectInterface();
        if (!objects || out->GetType() != RIr::Value::kArray)
            return;
        const Json::ArrayIndex n = json.size();
        objects->SetArraySize(out->GetPayload(), n);
        // One value is reused for all elements; the Reset at the start of each call clears the
        // previous one.
        RIr::Value element;
        for (Json::ArrayIndex i = 0; i < n; ++i) {
            // Elements get an empty name, so strings in an array under "picture" stay strings.
            JsonToValue(&element, movie, json[i], "", depth + 1);
            objects->SetElement(out->GetPayload(), i, element);
        }
        return;
    }
    movie->CreateObject(out);
    RIr::Value::ObjectInterface* objects = out->GetObjectInterface();
    if (!objects || !JsonIsObjectKind(out->GetType()))
        return;
    RIr::Value member;
    for (auto it = json.begin(); it != json.end(); ++it) {
        // A named copy keeps the key's characters valid through both the recursive call and
        // SetMember.
        const std::string key = it.name();
        JsonToValue(&member, movie, *it, key.c_str(), depth + 1);
        objects->SetMember(out->GetPayload(), key.c_str(), member);
    }
}

} // namespace

Json::Value convertValueToJson(const RIr::Value& value) {
    JsonFromValueState state;
    return JsonFromValue(value, state);
}

void convertJsonToValue(RIr::Value* out, RIr::MovieImpl* movie, const Json::Value& json,
                        const std::string& name) {
    if (!out)
        return;
    // Strings and containers are created in the movie, so without one the result is just reset.
    if (!movie) {
        out->Reset();
        return;
    }
    JsonToValue(out, movie, json, name.c_str(), 0);
}

// Collects four 6-bit digits into 24 bits and emits three bytes, then handles a shorter last
// group.
std::string base64Decode(const std::string& text) {
    std::string out;
    // Covers the longest result: 7 characters reserve 5 bytes and decode to 5.
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : text) {
        const int digit = JsonBase64Digit(c);
        if (digit < 0)
            break; // "=" and every other character end the text
        bits = (bits << 6) | uint32_t(digit);
        if (++count == 4) {
            out += char((bits >> 16) & 0xFF);
            out += char((bits >> 8) & 0xFF);
            out += char(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // A single leftover digit holds 6 bits, less than a byte, and is dropped.
    if (count > 1) {
        // Shifts a short group to where a full one would sit. "TWE=" leaves digits 19, 22 and 4;
        // one shift by 6 gives 0x4D6100, whose top two bytes are "Ma".
        bits <<= 6 * (4 - count);
        out += char((bits >> 16) & 0xFF);
        if (count == 3)
            out += char((bits >> 8) & 0xFF);
    }
    return out;
}

namespace {

// Appends one name=value pair per visited member: a = 1 and b = "x", visited in that order, give
// "?a=1&b=x".
class QueryStringVisitor : public RIr::Value::ObjectInterface::ObjVisitor {
public:
    bool IncludeAllMembers() const override { return false; }
    void Visit(const char* name, const RIr::Value& value) override {
        text += first ? '?' : '&';
        first = false;
        text += urlEncode(name);
        text += '=';
        String valueText;
        if (value.GetType() == RIr::Value::kString) {
            const char* s = value.GetString();
            text += urlEncode(s ? s : "");
            return;
        }
        // Other kinds: their plain text (objects have none here).
        if (!JsonIsObjectKind(value.GetType())) {
            // Wide strings come through here and keep their text, whereas the JSON conversion
            // writes them as null. An object member ends up as its name with an empty value.
            RIr::ValueText::ToString(valueText, value.GetTypeWord(), value.GetPayload());
            text += urlEncode(std::string(valueText.ToCStr(), valueText.GetSize()));
        }
    }
    bool first = true;
    std::string text;
};

} // namespace

// A value that is not an object also gives an empty string, so the result can be appended to an
// address either way.
std::string buildQueryString(const RIr::Value& object) {
    if (!JsonIsObjectKind(object.GetType()) || !object.GetObjectInterface())
        return std::string();
    QueryStringVisitor visitor;
    object.GetObjectInterface()->VisitMembers(object.GetPayload(), &visitor);
    return visitor.text;
}

// Cuts at the last '/', and looks for a backslash only if there is none. "a/b.txt" gives "a", "/b"
// gives an empty string, and a path without separators comes back whole.
std::string pathDirectory(const std::string& path) {
    size_t at = path.rfind('/');
    if (at == std::string::npos)
        at = path.rfind('\\');
    if (at == std::string::npos)
        return path;
    return path.substr(0, at);
}

} // namespace Rediduduv
