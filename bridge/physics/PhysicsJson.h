// Reading physics descriptions: numbers, integers, Booleans, texts and points from JSON objects
// by the JSON library's own conversion rules, without its exceptions. A value that does not
// convert (or a number that is not finite) counts as absent and is logged.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "bridge/physics/PhysicsContact.h"

namespace Rediduduv {
namespace PhysicsJson {

// The member of an object; null for a missing member or a value that is not an object.
const Json::Value* member(const Json::Value& object, const char* key);

// Present-only readers: true and out set when the key holds a usable value.
bool readFloat(const Json::Value& object, const char* key, float& out);
bool readInt(const Json::Value& object, const char* key, int32_t& out);
bool readBool(const Json::Value& object, const char* key, bool& out);
// An object with "x" and "y" numbers (a missing one reads as 0).
bool readPoint(const Json::Value& object, const char* key, Physics::Point& out);
bool readString(const Json::Value& object, const char* key, std::string& out);

// A value's own point: "x" and "y" read as numbers, missing ones as 0.
Physics::Point pointOf(const Json::Value& value);

} // namespace PhysicsJson
} // namespace Rediduduv
