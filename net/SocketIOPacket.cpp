// The Socket.IO packet's text forms.
#include "net/SocketIOPacket.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace Rediduduv {

namespace {

// Converts packets between named fields and their wire text, where a type's number is its index in
// this table, so the order must match the Type enum. Each packet stores its type as a name and
// looks the number up when needed. parse fills the fields from received text, toString writes them
// for sending, and eventData and dataAsJson handle the JSON carried in data.
const char* const kTypeNames[SocketIOPacket::TypeCount] = {"disconnect", "connect", "heartbeat", "message", "json",
                                                           "event",      "ack",     "error",     "noop"};
// Not in the table, so typeIndex gives -1 for such a packet and a switch over the types reaches
// its default.
const char kInvalidType[] = "INVALID_TYPE";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

SocketIOPacket::SocketIOPacket(const std::string& typeName) : types(kTypeNames, kTypeNames + TypeCount) {
    type = typeName;
}

SocketIOPacket::SocketIOPacket(int typeIndex) : types(kTypeNames, kTypeNames + TypeCount) {
    type = typeName(typeIndex);
}

int SocketIOPacket::typeIndex() const {
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == type)
            return int(i);
    return -1;
}

std::string SocketIOPacket::typeName(int index) const {
    if (index < 0 || size_t(index) >= types.size())
        return kInvalidType;
    return types[size_t(index)];
}

Json::Value SocketIOPacket::dataAsJson() const {
    Json::Value value;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Text that does not parse gives null, never a partly filled value.
    if (!reader->parse(data.data(), data.data() + data.size(), &value, &errors))
        return Json::Value();
    return value;
}

std::string SocketIOPacket::toString(const std::string& clientEndpoint) const {
    int index = typeIndex();
    std::string text = std::to_string(index);
    // An Event for "/chat" with data {} becomes "5::/chat:{}". An Ack carries its id next to the
    // data instead: id 4 with data [] becomes "6:::4+[]".
    if (index != Ack) {
        text += ":" + id + (ack == "data" ? "+" : "");
        text += ":";
        // The caller's endpoint is written, not the packet's own endpoint field.
        if (index != Disconnect && index != Heartbeat)
            text += clientEndpoint;
    } else {
        text += ":";
    }
    if (!data.empty()) {
        text += ":";
        if (index == Ack)
            text += ":" + id + "+";
        text += data;
    }
    return text;
}

// The form ^([^:]+):([0-9]+)?(\+)?:([^:]+)?:?(.*)?$ with the data group taking line breaks too,
// read by hand: a library expression engine recurses per character and a long message would
// exhaust the stack.
SocketIOPacket SocketIOPacket::parse(const std::string& text) {
    std::string groups[5];
    bool matched = false;
    size_t colon = text.find(':');
    if (colon != std::string::npos && colon > 0) {
        size_t at = colon + 1;
        size_t idStart = at;
        while (at < text.size() && IsDigit(text[at]))
            ++at;
        std::string id = text.substr(idStart, at - idStart);
        std::string plus;
        if (at < text.size() && text[at] == '+') {
            plus = "+";
            ++at;
        }
        // Without this second colon the text has no packet form, and all fields stay empty.
        if (at < text.size() && text[at] == ':') {
            ++at;
            size_t endpointStart = at;
            while (at < text.size() && text[at] != ':')
                ++at;
            groups[0] = text.substr(0, colon);
            groups[1] = id;
            groups[2] = plus;
            groups[3] = text.substr(endpointStart, at - endpointStart);
            // Only this one colon is skipped, so later ones belong to the data: "3:::a:b" has an
            // empty endpoint and data "a:b".
            if (at < text.size())
                ++at; // the optional separator before the data
            groups[4] = text.substr(at);
            matched = true;
        }
    }
    int typeIndex = -1;
    if (matched && IsDigit(groups[0][0])) {
        typeIndex = 0;
        // Reads the leading digits and stops once the value reaches 1000, so a long run cannot
        // overflow; it never exceeds 9999. "5x" reads as 5, while "12" is outside the table and
        // becomes the invalid type.
        for (size_t i = 0; i < groups[0].size() && IsDigit(groups[0][i]) && typeIndex < 1000; ++i)
            typeIndex = typeIndex * 10 + (groups[0][i] - '0');
    }
    SocketIOPacket packet(typeIndex);
    packet.id = groups[1];
    packet.ack = groups[2];
    packet.endpoint = groups[3];
    packet.data = groups[4];
    return packet;
}

std::string SocketIOPacket::compactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string SocketIOPacket::eventData(const std::string& name, const Json::Value& args) {
    Json::Value event(Json::objectValue);
    event["name"] = name;
    if (!args.isNull())
        event["args"] = args;
    return compactJson(event) + "\n";
}

} // namespace Rediduduv
