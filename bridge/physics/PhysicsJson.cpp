// Conversions of physics description values, each guarded so no JSON exception escapes.
#include "bridge/physics/PhysicsJson.h"

#include <cmath>

#include "app/game/GameLog.h"

namespace Rediduduv {
namespace PhysicsJson {

namespace {

// Reads optional keys of a description object into typed outputs. The keyed readers look the key
// up through member, test the value's type before converting it, and leave out untouched when they
// return false, so a caller can preset its defaults there. A missing key is silent, while an
// unusable value is logged.
void LogUnusable(const char* key, const char* wanted) {
    GameLog::warning("[Physics] Description key \"%s\" is not %s; ignored.\n", key, wanted);
}

bool NumberOf(const Json::Value& value, float& out) {
    // The JSON library counts null as convertible to 0, so it is refused separately. Booleans do
    // convert: true reads as 1.
    if (!value.isConvertibleTo(Json::realValue) || value.isNull())
        return false;
    const double number = value.asDouble();
    // The limit lies just under the largest float, so the cast below cannot overflow: 1e39 is a
    // finite double but is refused.
    if (!std::isfinite(number) || std::fabs(number) > 3.0e38)
        return false;
    out = float(number);
    return true;
}

} // namespace

const Json::Value* member(const Json::Value& object, const char* key) {
    if (!object.isObject())
        return nullptr;
    return object.find(key, key + std::char_traits<char>::length(key));
}

bool readFloat(const Json::Value& object, const char* key, float& out) {
    const Json::Value* value = member(object, key);
    if (!value)
        return false;
    if (NumberOf(*value, out))
        return true;
    LogUnusable(key, "a finite number");
    return false;
}

bool readInt(const Json::Value& object, const char* key, int32_t& out) {
    const Json::Value* value = member(object, key);
    if (!value)
        return false;
    // A fraction within the int range is truncated, so 2.9 reads as 2.
    if (value->isConvertibleTo(Json::intValue) && !value->isNull()) {
        out = value->asInt();
        return true;
    }
    // Reached by values above 2147483647: 4294967295 fits only the unsigned type and comes out as
    // -1.
    if (value->isConvertibleTo(Json::uintValue) && !value->isNull()) {
        out = int32_t(value->asUInt()); // the low 32 bits
        return true;
    }
    LogUnusable(key, "an integer");
    return false;
}

bool readBool(const Json::Value& object, const char* key, bool& out) {
    const Json::Value* value = member(object, key);
    if (!value)
        return false;
    if (value->isConvertibleTo(Json::booleanValue) && !value->isNull()) {
        // Numbers count as Booleans here, 0 as false and 2 as true, but NaN and infinity are
        // refused before asBool could give them a truth value.
        if (value->isDouble() && !std::isfinite(value->asDouble())) {
            LogUnusable(key, "a Boolean");
            return false;
        }
        out = value->asBool();
        return true;
    }
    LogUnusable(key, "a Boolean");
    return false;
}

bool readString(const Json::Value& object, const char* key, std::string& out) {
    const Json::Value* value = member(object, key);
    if (!value)
        return false;
    // No conversion here, unlike the number readers: the number 5 is refused, not read as "5".
    if (value->isString()) {
        out = value->asString();
        return true;
    }
    LogUnusable(key, "a string");
    return false;
}

Physics::Point pointOf(const Json::Value& value) {
    Physics::Point p;
    readFloat(value, "x", p.x);
    readFloat(value, "y", p.y);
    return p;
}

bool readPoint(const Json::Value& object, const char* key, Physics::Point& out) {
    const Json::Value* value = member(object, key);
    if (!value)
        return false;
    if (!value->isObject()) {
        LogUnusable(key, "an object with \"x\" and \"y\"");
        return false;
    }
    // Replaces the whole point: with a preset of (1, 2), {"x": 3} gives (3, 0), not (3, 2).
    out = pointOf(*value);
    return true;
}

} // namespace PhysicsJson
} // namespace Rediduduv
