// One Socket.IO 0.9 packet (type:id[+]:endpoint:data) in named fields, with its text form both
// ways and the JSON of event data. Any thread; a packet is a plain value.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

namespace Rediduduv {

class SocketIOPacket {
public:
    enum Type { Disconnect = 0, Connect, Heartbeat, Message, JsonMessage, Event, Ack, Error, Noop, TypeCount };

    explicit SocketIOPacket(const std::string& typeName);
    explicit SocketIOPacket(int typeIndex);
    SocketIOPacket(const SocketIOPacket&) = default;
    SocketIOPacket& operator=(const SocketIOPacket&) = default;
    virtual ~SocketIOPacket() = default;

    int typeIndex() const;
    std::string typeName(int index) const;
    Json::Value dataAsJson() const;

    // The text a client with this endpoint sends.
    std::string toString(const std::string& clientEndpoint) const;
    // Any text reads as a packet; one that does not have the packet form reads as "INVALID_TYPE".
    static SocketIOPacket parse(const std::string& text);
    // Event data: {"name", "args"} compact, keys ascending, "args" left out when null, then "\n".
    static std::string eventData(const std::string& name, const Json::Value& args);
    // Compact JSON text of a value (keys ascending), without a line feed.
    static std::string compactJson(const Json::Value& value);

    std::string type;
    std::string id;
    std::string ack;
    std::string data;
    std::string endpoint;
    std::vector<std::string> types;
};

} // namespace Rediduduv
