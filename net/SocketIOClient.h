// A Socket.IO 0.9 client: the HTTP handshake, the WebSocket transport, heartbeats, the silence
// time-out, events with JSON arguments and packets held until the transport opens. Game thread:
// the handshake's continuations only post their results to the game thread, where every state
// change and delegate call happens.
#pragma once

#include "app/services/AsyncEventManager.h"
#include "app/services/UpdatableManager.h"
#include "net/HttpGet.h"
#include "net/SocketIOPacket.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace Rediduduv {

class WebSocket;

class SocketIOClientDelegate {
public:
    virtual void socketIOConnected(bool success) = 0;
    virtual void socketIODisconnected(const std::string& reason, bool byUser) = 0;
    virtual void socketIOReceivedMessage(const std::string& text) = 0;
    virtual void socketIOReceivedJson(const Json::Value& json) = 0;
    virtual void socketIOReceivedEvent(const std::string& name, const Json::Value& args) = 0;
    virtual ~SocketIOClientDelegate() = default;
};

class SocketIOClient : public UpdatableManager::IUpdatable, public AsyncEventManagerListener {
public:
    SocketIOClient(SocketIOClientDelegate* delegate, HttpGetFunction httpGet);
    ~SocketIOClient() override;
    SocketIOClient(const SocketIOClient&) = delete;
    SocketIOClient& operator=(const SocketIOClient&) = delete;

    void connect(const std::string& host, int port, const std::map<std::string, std::string>* query,
                 const std::string& endpoint);
    void connectTo(const std::string& host, int port) { connect(host, port, nullptr, std::string()); }
    void disconnect(bool byUser);
    void emit(const std::string& name, const Json::Value& args);

    void send(const SocketIOPacket& packet);
    void sendConnect();
    void sendHeartbeat();
    void sendDisconnect(const std::string& reason, bool byUser);

    void update(float dt) override;
    void handleEvent(const std::string& name, const std::string& payload) override;

    void setSecure(bool secure) { secure_ = secure; }
    bool isConnected() const { return connected_; }
    bool isConnecting() const { return connecting_; }
    int32_t eventId() const { return eventId_; }
    double heartbeat() const { return heartbeat_; }
    const std::string& connectionId() const { return connectionId_; }

private:
    void onHandshakeReply(const std::string& reply);
    void onHandshakeFailure();
    void onMessage(const std::string& text);
    void onDisconnect(const std::string& reason, bool byUser);
    void reset();
    void withdrawHandshake();

    static std::atomic<int32_t> nextEventId_;

    SocketIOClientDelegate* delegate_;
    int32_t eventId_;
    std::string host_;
    int port_ = 0;
    std::string connectionId_;
    std::string endpoint_;
    std::map<std::string, std::string> query_;
    std::unique_ptr<WebSocket> transport_;
    bool connected_ = false;
    bool connecting_ = false;
    bool secure_ = false;
    bool timerRunning_ = false;
    double elapsed_ = 0.0;
    double heartbeat_ = 0.0;
    std::list<SocketIOPacket> pending_;
    HttpGetFunction httpGet_;
    HttpGetHandle handshakeHandle_;
    // Handshake attempts are numbered so a late result of an earlier attempt is dropped.
    uint32_t attempt_ = 0;
};

} // namespace Rediduduv
