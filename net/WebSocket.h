// An asynchronous WebSocket connection for the game thread: one protocol socket and one worker
// thread per connection. The worker opens the socket, sends what the game queued, polls and
// parses every 16 ms, and reports through AsyncEventManager events under the owner's event id.
// The public operations run on the game thread (connect may also come from an HTTP thread); the
// flags are atomics, the queue mutex guards the send queue.
#pragma once

#include "app/services/AsyncEventManager.h"
#include "app/services/UpdatableManager.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Rediduduv {

namespace easywsclient {
class WebSocket;
}

class WebSocket : public UpdatableManager::IUpdatable, public AsyncEventManagerListener {
public:
    // The events it posts under its event id.
    static constexpr const char* kConnectResult = "WebSocket.ConnectResult";
    static constexpr const char* kMessageReceived = "WebSocket.MessageReceived";
    static constexpr const char* kDisconnected = "WebSocket.Disconnected";

    explicit WebSocket(int32_t eventId);
    ~WebSocket() override;
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    void update(float) override {}
    void handleEvent(const std::string& name, const std::string& payload) override;

    // path begins with "/".
    void connect(const std::string& host, int port, const std::string& path, bool secure);
    void send(const std::string& text);
    bool isConnected() const { return connected_; }
    void disconnect();

private:
    static void ThreadExecutor(WebSocket* self);
    void flushQueueLocked();
    void finishThread();
    void onSocketMessage(const std::string& message);
    void joinEndedWorker();

    int32_t eventId_;
    std::string url_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> destroying_{false};
    std::atomic<easywsclient::WebSocket*> socket_{nullptr};
    std::atomic<bool> workerRunning_{false};
    std::thread worker_;
    std::list<std::string> sendQueue_;
    std::unique_ptr<std::mutex> queueMutex_;
};

} // namespace Rediduduv
