// "quor.config" entries typed into integer, float, Boolean and string members.
#include <gtest/gtest.h>

#include <json/json.h>

#include "app/shell/CommandLineConfig.h"

using namespace Rediduduv;

namespace {

TEST(CommandLineConfig, TypesEachEntry) {
    Json::Value config(Json::objectValue);
    // Plain digits give an integer, read as decimal, so "07" is 7. A sign, a point or an exponent
    // gives a real, so "-5" is -5.0. Only lower-case "true" and "false" are Boolean. The rest
    // stays text, including a number after a space, hex and "nan". An integer that is too large
    // does not become a real, and 1e50 is beyond the range of a float, but 1e-40 still fits as a
    // very small one.
    CommandLineConfig::init(config,
                            {"volume=7", "ratio=7.5", "padded=07", "negative=-5", "exp=1e3", "flag=true",
                             "off=false", "title=True", "name=hello world", "blank= 5", "hex=0x10",
                             "big=99999999999", "huge=1e50", "tiny=1e-40", "=empty key", "nan=nan"});
    struct Case {
        const char* key;
        Json::ValueType type;
    } cases[] = {
        {"volume", Json::intValue},    {"ratio", Json::realValue},   {"padded", Json::intValue},
        {"negative", Json::realValue}, {"exp", Json::realValue},     {"flag", Json::booleanValue},
        {"off", Json::booleanValue},   {"title", Json::stringValue}, {"name", Json::stringValue},
        {"blank", Json::stringValue},  {"hex", Json::stringValue},   {"big", Json::stringValue},
        {"huge", Json::stringValue},   {"tiny", Json::realValue},    {"", Json::stringValue},
        {"nan", Json::stringValue},
    };
    for (const Case& c : cases) {
        // Has to come before the lookup: indexing a non-const Json::Value with a missing key would
        // add that key with a null value.
        ASSERT_TRUE(config.isMember(c.key)) << c.key;
        EXPECT_EQ(config[c.key].type(), c.type) << c.key;
    }
    EXPECT_EQ(config["volume"].asInt(), 7);
    EXPECT_EQ(config["padded"].asInt(), 7);
    EXPECT_DOUBLE_EQ(config["ratio"].asDouble(), 7.5);
    EXPECT_DOUBLE_EQ(config["negative"].asDouble(), -5.0);
    // Stored as the float it was read as, widened.
    Json::Value point(Json::objectValue);
    CommandLineConfig::init(point, {"p=0.1"});
    // The float nearest to 0.1 is slightly larger than the double nearest to it, so a comparison
    // with plain 0.1 would fail.
    EXPECT_DOUBLE_EQ(point["p"].asDouble(), double(0.1f));
    EXPECT_EQ(config["big"].asString(), "99999999999");
    EXPECT_EQ(config["title"].asString(), "True");
    EXPECT_EQ(config["name"].asString(), "hello world");
}

TEST(CommandLineConfig, IgnoresEntriesWithoutExactlyOneValue) {
    Json::Value config(Json::objectValue);
    // An entry has to split into exactly two parts. "a=" gives one, "a=b=c" gives three, and so
    // does "a==b", whose empty middle part counts. Only the two entries for c are left.
    CommandLineConfig::init(config, {"", "a", "a=", "a=b=c", "a==b", "c=d", "c=e"});
    EXPECT_EQ(config.size(), 1u);
    EXPECT_EQ(config["c"].asString(), "e"); // a later key replaces an earlier one
    // A trailing '=' makes no empty part, so this still splits into a key and a value.
    Json::Value trailing(Json::objectValue);
    CommandLineConfig::init(trailing, {"k=v="});
    EXPECT_EQ(trailing["k"].asString(), "v");
}

TEST(CommandLineConfig, TypedReads) {
    Json::Value config(Json::objectValue);
    CommandLineConfig::init(config, {"logFile=log.txt", "n=3", "f=2.5", "b=true"});
    EXPECT_EQ(CommandLineConfig::getString(config, "logFile", ""), "log.txt");
    // Numbers and Booleans are turned into text on reading, so the caller need not know how an
    // entry was typed.
    EXPECT_EQ(CommandLineConfig::getString(config, "n", ""), "3");
    EXPECT_EQ(CommandLineConfig::getString(config, "b", ""), "true");
    EXPECT_EQ(CommandLineConfig::getString(config, "missing", "dflt"), "dflt");
    EXPECT_EQ(CommandLineConfig::get(config, "n", Json::Value(0)).asInt(), 3);
    EXPECT_EQ(CommandLineConfig::get(config, "missing", Json::Value(9)).asInt(), 9);
    config["list"] = Json::Value(Json::arrayValue);
    // The key exists, but an array has no text form, so the default is returned as for a missing
    // key.
    EXPECT_EQ(CommandLineConfig::getString(config, "list", "dflt"), "dflt");
    // A configuration that is not an object gives the default too, where looking up a key in it
    // directly would be an error in the JSON library.
    EXPECT_EQ(CommandLineConfig::getString(Json::Value(5), "n", "dflt"), "dflt");

    Json::Value notObject(Json::arrayValue);
    // Entries go into objects only; an array is left as it was.
    CommandLineConfig::init(notObject, {"a=1"});
    EXPECT_EQ(notObject.size(), 0u);
}

} // namespace
