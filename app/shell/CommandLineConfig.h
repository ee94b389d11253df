// The game's settings from the option "quor.config": key=value entries typed as integer,
// float, Boolean or string into a JSON object, and typed reads from it. Written once on the
// game thread at start-up; read from there afterwards.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace Rediduduv {

class CommandLineConfig {
public:
    // Adds one member per entry that splits into exactly a key and a value at '='; a later
    // key replaces an earlier one. Digits only: integer; a whole float: real; "true" or
    // "false": Boolean; else string. A number too large for its type is kept as a string.
    static void init(Json::Value& target, const std::vector<std::string>& entries);
    // The member, or a copy of the default when it is missing or config is not an object.
    static Json::Value get(const Json::Value& config, const std::string& key,
                           const Json::Value& defaultValue);
    // The member's text (numbers and Booleans as text), or the default.
    static std::string getString(const Json::Value& config, const std::string& key,
                                 const std::string& defaultValue);
};

} // namespace Rediduduv
