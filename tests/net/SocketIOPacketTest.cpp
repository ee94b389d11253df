// Socket.IO packets read and written, as the protocol's examples give them.
#include "net/SocketIOPacket.h"

#include <gtest/gtest.h>

namespace Rediduduv {
namespace {

// Checks the text form of Socket.IO packets in both directions and the helpers around it. The
// first test parses packet strings and compares the five fields of the result, the second builds
// packets from a type number and writes them with toString, and the third covers the type names
// and the JSON kept in the data. Writing does not mirror parsing field for field, so the two
// tables are kept apart.
TEST(SocketIOPacket, ReadsEachForm) {
    struct Case {
        const char* text;
        const char* type;
        const char* id;
        const char* ack;
        const char* endpoint;
        const char* data;
    } cases[] = {
        {"5:::{\"name\":\"msg\",\"args\":[1]}", "event", "", "", "", "{\"name\":\"msg\",\"args\":[1]}"},
        {"1::", "connect", "", "", "", ""},
        {"2::", "heartbeat", "", "", "", ""},
        {"6:::4+[\"a\"]", "ack", "", "", "", "4+[\"a\"]"},
        {"5:12+::x", "event", "12", "+", "", "x"},
        {"1::/room", "connect", "", "", "/room", ""},
        {"3::/x:a:b", "message", "", "", "/x", "a:b"},
        {"3:::line one\nline two", "message", "", "", "", "line one\nline two"},
        {"9::", "INVALID_TYPE", "", "", "", ""},
        {"no colon", "INVALID_TYPE", "", "", "", ""},
        {"x::", "INVALID_TYPE", "", "", "", ""},
        {"5:1a:", "INVALID_TYPE", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // Only the first three colons separate fields, so "3::/x:a:b" gives endpoint "/x" and data
        // "a:b". Rejected text such as "5:1a:" yields INVALID_TYPE with the other fields empty.
        SocketIOPacket p = SocketIOPacket::parse(c.text);
        EXPECT_EQ(p.type, c.type) << c.text;
        EXPECT_EQ(p.id, c.id) << c.text;
        EXPECT_EQ(p.ack, c.ack) << c.text;
        EXPECT_EQ(p.endpoint, c.endpoint) << c.text;
        EXPECT_EQ(p.data, c.data) << c.text;
    }
}

TEST(SocketIOPacket, WritesEachForm) {
    // The endpoint is not set on the packet here, because toString takes it as an argument.
    auto make = [](int type, const char* id, const char* ack, const char* data) {
        SocketIOPacket p(type);
        p.id = id;
        p.ack = ack;
        p.data = data;
        return p;
    };
    EXPECT_EQ(make(0, "", "", "").toString(""), "0::");
    EXPECT_EQ(make(1, "", "", "").toString(""), "1::");
    // A heartbeat leaves the endpoint out even when one is passed.
    EXPECT_EQ(make(2, "", "", "").toString("/x"), "2::");
    EXPECT_EQ(make(1, "", "", "").toString("/x"), "1::/x");
    EXPECT_EQ(make(5, "", "", "{}").toString(""), "5:::{}");
    // The ack's text is not written out: a non-empty ack only adds "+" after the id.
    EXPECT_EQ(make(5, "7", "data", "{}").toString(""), "5:7+::{}");
    // An ack packet carries its id at the front of the data, not in the id field.
    EXPECT_EQ(make(6, "4", "", "[\"a\"]").toString(""), "6:::4+[\"a\"]");
}

TEST(SocketIOPacket, TypeTableAndEventData) {
    EXPECT_EQ(SocketIOPacket(8).type, "noop");
    EXPECT_EQ(SocketIOPacket(9).type, "INVALID_TYPE");
    EXPECT_EQ(SocketIOPacket(-1).type, "INVALID_TYPE");
    EXPECT_EQ(SocketIOPacket("json").typeIndex(), 4);
    EXPECT_EQ(SocketIOPacket("nothing").typeIndex(), -1);

    Json::Value args(Json::objectValue);
    // Json::Value keeps object keys sorted, so "a" is written before "b" whatever the insertion
    // order.
    args["b"] = 1;
    args["a"] = true;
    EXPECT_EQ(SocketIOPacket::eventData("msg", args), "{\"args\":{\"a\":true,\"b\":1},\"name\":\"msg\"}\n");
    EXPECT_EQ(SocketIOPacket::eventData("ping", Json::Value()), "{\"name\":\"ping\"}\n");

    SocketIOPacket p(5);
    p.data = "{\"name\":\"msg\",\"args\":[1,\"x\"]}";
    Json::Value v = p.dataAsJson();
    EXPECT_EQ(v["name"].asString(), "msg");
    EXPECT_EQ(v["args"][1].asString(), "x");
    p.data = "{broken";
    EXPECT_TRUE(p.dataAsJson().isNull());
}

} // namespace
} // namespace Rediduduv
