// The Socket.IO client's handshake, message handling, sending and time-outs.
#include "net/SocketIOClient.h"

#include "app/game/GameLog.h"
#include "app/services/GameThreadProcessManager.h"
#include "net/UrlEncode.h"
#include "net/WebSocket.h"

#include <cstdlib>
#include <vector>

namespace Rediduduv {

// Drives a Socket.IO connection through an HTTP handshake, then a WebSocket, then the server's
// Connect packet, and only that packet makes the client report success. Handshake results are
// posted to the game thread and transport events arrive in handleEvent; both move the flags
// connected_ and connecting_, which decide what connect, send and disconnect do. Packets sent
// before the transport opens wait in pending_ for the Connect packet. Losing a connection goes
// through onDisconnect to reset, which also makes handshake results still under way stale.
std::atomic<int32_t> SocketIOClient::nextEventId_{7000};

namespace {
// Keeps empty fields and returns at least one part even for empty text, so onHandshakeReply can
// read parts[0] unchecked. "a::b" gives "a", an empty part and "b".
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

// The transport posts its events under the id it is given here, so eventId_ must stay declared
// before transport_ in the class: members are initialised in declaration order.
SocketIOClient::SocketIOClient(SocketIOClientDelegate* delegate, HttpGetFunction httpGet)
    : delegate_(delegate), eventId_(nextEventId_++), transport_(std::make_unique<WebSocket>(eventId_)),
      httpGet_(std::move(httpGet)) {
    AsyncEventManager& events = AsyncEventManager::getInstance();
    events.addListener(eventId_, WebSocket::kConnectResult, this);
    events.addListener(eventId_, WebSocket::kMessageReceived, this);
    events.addListener(eventId_, WebSocket::kDisconnected, this);
    UpdatableManager::getInstance().add(this);
}

SocketIOClient::~SocketIOClient() {
    // Withdrawn before the posted functions are removed: in the opposite order a continuation
    // could still post one holding this after the removal.
    withdrawHandshake();
    GameThreadProcessManager::getInstance().removeByOwner(this);
    AsyncEventManager& events = AsyncEventManager::getInstance();
    events.removeListener(eventId_, WebSocket::kConnectResult);
    events.removeListener(eventId_, WebSocket::kMessageReceived);
    events.removeListener(eventId_, WebSocket::kDisconnected);
    UpdatableManager::getInstance().remove(this);
    // The transport's destructor joins its worker thread, so this can block while a socket is
    // still opening.
    transport_.reset();
}

void SocketIOClient::withdrawHandshake() {
    if (handshakeHandle_) {
        // The member is emptied before the handle is called, so a nested call finds nothing left
        // to withdraw.
        HttpGetHandle handle = std::move(handshakeHandle_);
        handshakeHandle_ = nullptr;
        handle();
    }
}

void SocketIOClient::connect(const std::string& host, int port, const std::map<std::string, std::string>* query,
                             const std::string& endpoint) {
    // A second call while an attempt or a connection is live is ignored, and the delegate hears
    // nothing of it.
    if (!transport_ || connected_ || connecting_)
        return;
    connecting_ = true;
    host_ = host;
    port_ = port;
    query_ = query ? *query : std::map<std::string, std::string>();
    endpoint_ = endpoint;
    std::string url = std::string(secure_ ? "https" : "http") + "://" + host + ":" + std::to_string(port) +
                      "/socket.io/1?t=" + std::to_string(std::rand());
    // Keys and values are both encoded, so an "&" or "=" inside them cannot split the query: "a b"
    // with value "1" adds "&a%20b=1".
    for (const auto& [key, value] : query_) {
        url += '&';
        url += urlEncode(key);
        url += '=';
        url += urlEncode(value);
    }
    withdrawHandshake();
    // Both continuations carry this number; a result whose number no longer equals attempt_ when
    // it runs on the game thread is dropped.
    uint32_t attempt = ++attempt_;
    // Without a request runner the delegate hears of the failure before connect returns.
    if (!httpGet_) {
        GameLog::error("SocketIOClient::connect no HTTP request runner for %s\n", url.c_str());
        onHandshakeFailure();
        return;
    }
    // The continuations come on the request's thread: they only hand their result over.
    GameThreadProcessManager* games = &GameThreadProcessManager::getInstance();
    handshakeHandle_ = httpGet_(
        url,
        [this, games, attempt](long, const char* body, size_t length) {
            std::string reply(body ? body : "", body ? length : 0);
            // The reply ends at its first zero byte, whatever length was reported.
            if (size_t zero = reply.find('\0'); zero != std::string::npos)
                reply.resize(zero);
            // Posted with this as the owner, which lets the destructor remove it if it has not run
            // yet.
            games->post(this, [this, attempt, reply] {
                if (attempt == attempt_)
                    onHandshakeReply(reply);
            });
        },
        [this, games, attempt] {
            games->post(this, [this, attempt] {
                if (attempt == attempt_)
                    onHandshakeFailure();
            });
        });
}

void SocketIOClient::onHandshakeReply(const std::string& reply) {
    handshakeHandle_ = nullptr;
    if (!transport_ || !connecting_)
        return;
    std::vector<std::string> parts = Split(reply, ':');
    connectionId_ = parts[0];
    // The reply needs an id and at least four fields. "abc:25:60:websocket" sets heartbeat_ to 25
    // and opens the path /socket.io/1/websocket/abc.
    if (!connectionId_.empty() && parts.size() >= 4) {
        char* end = nullptr;
        const char* text = parts[1].c_str();
        double heartbeat = std::strtod(text, &end);
        // The whole field must be a number: an empty one or "25x" falls back to 60.
        heartbeat_ = (end == text || *end != '\0') ? 60.0 : heartbeat;
        transport_->connect(host_, port_, "/socket.io/1/websocket/" + connectionId_, secure_);
        return;
    }
    GameLog::warning("SocketIOClient::onHandshakeReply unusable reply \"%s\"\n", reply.c_str());
    if (delegate_)
        delegate_->socketIOConnected(false);
    reset();
}

void SocketIOClient::onHandshakeFailure() {
    handshakeHandle_ = nullptr;
    if (!transport_)
        return;
    // The flags are cleared before the delegate is told, so it may call connect again from inside
    // the callback.
    connected_ = false;
    connecting_ = false;
    if (delegate_)
        delegate_->socketIOConnected(false);
}

void SocketIOClient::handleEvent(const std::string& name, const std::string& payload) {
    GameLog::print("SocketIOClient::handleEvent(\"%s\", \"%s\")\n", name.c_str(), payload.c_str());
    if (name == WebSocket::kConnectResult) {
        // A "success" payload changes nothing here, since an open socket is not yet a Socket.IO
        // connection; the Connect packet completes it.
        if (payload == "failure") {
            if (delegate_)
                delegate_->socketIOConnected(false);
            reset();
        }
    } else if (name == WebSocket::kMessageReceived) {
        onMessage(payload);
    } else if (name == WebSocket::kDisconnected) {
        onDisconnect(payload, false);
    }
}

void SocketIOClient::onMessage(const std::string& text) {
    // Whatever arrives counts as a sign of life and restarts the silence time-out, even a packet
    // of unknown type.
    elapsed_ = 0.0;
    SocketIOPacket packet = SocketIOPacket::parse(text);
    switch (packet.typeIndex()) {
    case SocketIOPacket::Disconnect:
        onDisconnect("USER_DISCONNECT", false);
        break;
    case SocketIOPacket::Connect:
        connected_ = true;
        // With endpoint_ "/chat", the server's first "1::" has an empty endpoint, so "1::/chat" is
        // sent and success waits for a Connect packet naming "/chat". Until then connected_ and
        // connecting_ are both true.
        if (!endpoint_.empty() && endpoint_ != packet.endpoint) {
            sendConnect();
            break;
        }
        connecting_ = false;
        if (delegate_)
            delegate_->socketIOConnected(true);
        {
            // The list is swapped out first because send can append to pending_ again if the
            // transport has closed, which would otherwise lengthen the list being walked.
            std::list<SocketIOPacket> pending;
            pending.swap(pending_);
            for (const SocketIOPacket& p : pending)
                send(p);
        }
        elapsed_ = 0.0;
        timerRunning_ = true;
        break;
    case SocketIOPacket::Heartbeat:
        sendHeartbeat();
        break;
    case SocketIOPacket::Message:
        if (!packet.data.empty() && delegate_)
            delegate_->socketIOReceivedMessage(packet.data);
        break;
    case SocketIOPacket::JsonMessage:
        if (delegate_)
            delegate_->socketIOReceivedJson(packet.data.empty() ? Json::Value() : packet.dataAsJson());
        break;
    case SocketIOPacket::Event:
        if (!packet.data.empty()) {
            Json::Value event = packet.dataAsJson();
            // Member access needs a JSON object; for other data the delegate gets an empty name
            // and null arguments.
            std::string eventName = event.isObject() ? event.get("name", "").asString() : std::string();
            Json::Value args = event.isObject() ? event["args"] : Json::Value();
            if (delegate_)
                delegate_->socketIOReceivedEvent(eventName, args);
        }
        break;
    default:
        break;
    }
}

void SocketIOClient::send(const SocketIOPacket& packet) {
    if (!connected_ && !connecting_)
        return;
    std::string text = packet.toString(endpoint_);
    GameLog::print("SocketIOClient::send(\"%s\")\n", text.c_str());
    // The packet itself is held, not its text, so the text is built again when pending_ is
    // flushed.
    if (transport_ && transport_->isConnected())
        transport_->send(text);
    else
        pending_.push_back(packet);
}

void SocketIOClient::sendConnect() {
    SocketIOPacket packet(SocketIOPacket::Connect);
    send(packet);
}

void SocketIOClient::sendHeartbeat() {
    SocketIOPacket packet(SocketIOPacket::Heartbeat);
    send(packet);
}

void SocketIOClient::sendDisconnect(const std::string& reason, bool byUser) {
    SocketIOPacket packet(SocketIOPacket::Disconnect);
    // Queued before onDisconnect closes the transport: the worker flushes its queue before it
    // closes an open socket, so the packet can still go out.
    send(packet);
    onDisconnect(reason, byUser);
}

void SocketIOClient::emit(const std::string& name, const Json::Value& args) {
    SocketIOPacket packet(SocketIOPacket::Event);
    packet.data = SocketIOPacket::eventData(name, args);
    send(packet);
}

void SocketIOClient::update(float dt) {
    if (!timerRunning_)
        return;
    elapsed_ += dt;
    if (elapsed_ < heartbeat_)
        return;
    // Stopped first, so one silence triggers a single time-out.
    timerRunning_ = false;
    if (connected_)
        sendDisconnect("TIMEOUT", false);
    else if (connecting_)
        reset();
}

void SocketIOClient::disconnect(bool byUser) {
    std::string reason = byUser ? "" : "SOCKET_DISCONNECTED";
    timerRunning_ = false;
    if (connected_)
        sendDisconnect(reason, byUser);
    else if (connecting_)
        reset();
}

void SocketIOClient::onDisconnect(const std::string& reason, bool byUser) {
    GameLog::warning("SocketIOClient::onDisconnect with error => %s\n", reason.c_str());
    // Read before reset clears it; the delegate is told only about the loss of an established
    // connection.
    bool wasConnected = connected_;
    reset();
    if (wasConnected && delegate_)
        delegate_->socketIODisconnected(reason, byUser);
}

void SocketIOClient::reset() {
    connected_ = false;
    connecting_ = false;
    timerRunning_ = false;
    connectionId_.clear();
    pending_.clear();
    withdrawHandshake();
    // Withdrawing cannot recall a result already posted to the game thread. If that result carries
    // 3, attempt_ is now 4 and it is dropped.
    ++attempt_;
    if (transport_)
        transport_->disconnect();
}

} // namespace Rediduduv
