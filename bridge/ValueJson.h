// Script values as JSON values and back, the Base64 decoding that turns "picture" and "drawing"
// strings into byte arrays, and the small text helpers bridges use (percent-encoding, the query
// string of an object, a path's directory). Game thread only.
#pragma once

#include <json/value.h>

#include <string>

#include "net/UrlEncode.h" // urlEncode

namespace Rediduduv {

namespace RIr {
class MovieImpl;
class Value;
} // namespace RIr

// Members in ascending byte order (the JSON object's own order); a wide string is null. A value
// nested deeper than kJsonMaxDepth, or an object already on the path being converted, becomes
// null (logged once per conversion).
Json::Value convertValueToJson(const RIr::Value& value);
// Objects and arrays are made in movie; a string directly under a member named "picture" or
// "drawing" becomes a ByteArray of its Base64 content.
void convertJsonToValue(RIr::Value* out, RIr::MovieImpl* movie, const Json::Value& json,
                        const std::string& name);

constexpr int kJsonMaxDepth = 256;

// Stops at the first "=" or character outside the alphabet; an unfinished group gives its
// whole bytes.
std::string base64Decode(const std::string& text);
// "?name=value&..." over the object's dynamic members; empty when it has none.
std::string buildQueryString(const RIr::Value& object);
std::string pathDirectory(const std::string& path);

} // namespace Rediduduv
