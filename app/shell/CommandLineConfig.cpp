// CommandLineConfig: entry splitting and typing. Conversions never throw: numbers that do
// not fit are stored as their text.
#include "app/shell/CommandLineConfig.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "app/game/GameLog.h"

namespace Rediduduv {

namespace {

// Split at every '=' as a line reader with '=' as delimiter would: no empty part after a
// final '='.
std::vector<std::string> CommandLineConfigSplit(const std::string& entry) {
    std::vector<std::string> parts;
    std::istringstream stream(entry);
    std::string part;
    while (std::getline(stream, part, '='))
        parts.push_back(part);
    return parts;
}

// Signs are not digits, so "-5" is left to the float test and ends up as the real number -5.0,
// while "007" becomes the integer 7.
bool CommandLineConfigAllDigits(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool CommandLineConfigInt(const std::string& text, int32_t& value) {
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // refuse a good number. No lower limit is tested because the caller passes digits only.
    errno = 0;
    char* end = nullptr;
    long long parsed = strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || parsed > INT32_MAX)
        return false;
    value = int32_t(parsed);
    return true;
}

// A float read by a stream that keeps leading blanks and has to use up the whole text.
bool CommandLineConfigFloat(const std::string& text, float& value) {
    std::istringstream stream(text);
    stream >> std::noskipws >> value;
    if (stream.fail())
        return false;
    // Peeking shows whether a character is left after the number: "1.5" reaches the end and is
    // accepted, "1.5x" is not and stays text.
    stream.peek();
    return stream.eof();
}

} // namespace

void CommandLineConfig::init(Json::Value& target, const std::vector<std::string>& entries) {
    // A null target is accepted because jsoncpp turns it into an object on the first keyed write;
    // keyed access to other types is an error there.
    if (!target.isObject() && !target.isNull()) {
        GameLog::error("CommandLineConfig::init - the target is not an object\n");
        return;
    }
    for (const std::string& entry : entries) {
        std::vector<std::string> parts = CommandLineConfigSplit(entry);
        // "a=1" has two parts and is used. "a", "a=" and "a=b=c" have one, one and three and are
        // skipped without a message, so a value cannot contain '='.
        if (parts.size() != 2)
            continue;
        const std::string& key = parts[0];
        const std::string& text = parts[1];
        int32_t integer = 0;
        float real = 0.0f;
        // Digits are tested first, since the float test would accept them too. An integer that is
        // too large, such as 2147483648, bypasses the float and Boolean branches and falls through
        // to the text case, which keeps its digits exact.
        if (CommandLineConfigAllDigits(text)) {
            if (CommandLineConfigInt(text, integer)) {
                target[key] = Json::Value(integer);
                GameLog::print("CommandLineConfig::init found int:  %s = %d\n", key.c_str(), integer);
                continue;
            }
            GameLog::warning("CommandLineConfig::init - %s = %s does not fit an integer, kept as text\n",
                             key.c_str(), text.c_str());
        } else if (CommandLineConfigFloat(text, real)) {
            // The value passes through a float, so "0.1" is stored as about 0.10000000149.
            target[key] = Json::Value(double(real));
            GameLog::print("CommandLineConfig::init found float:  %s = %.2f\n", key.c_str(), double(real));
            continue;
        } else if (text == "true" || text == "false") {
            target[key] = Json::Value(text == "true");
            GameLog::print("CommandLineConfig::init found bool:  %s = %s\n", key.c_str(), text.c_str());
            continue;
        }
        target[key] = Json::Value(text);
        GameLog::print("CommandLineConfig::init found string:  %s = %s\n", key.c_str(), text.c_str());
    }
}

Json::Value CommandLineConfig::get(const Json::Value& config, const std::string& key,
                                   const Json::Value& defaultValue) {
    // The type is checked before the member look-up, which jsoncpp allows only on objects and
    // null. A member that exists but holds null is returned as null, not as the default.
    if (!config.isObject() || !config.isMember(key))
        return defaultValue;
    return config[key];
}

std::string CommandLineConfig::getString(const Json::Value& config, const std::string& key,
                                         const std::string& defaultValue) {
    if (!config.isObject() || !config.isMember(key))
        return defaultValue;
    const Json::Value& value = config[key];
    switch (value.type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        return value.asString();
    // Null, arrays and objects give the default; asString would fail on the last two.
    default:
        return defaultValue;
    }
}

} // namespace Rediduduv
