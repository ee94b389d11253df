// The WebSocket connection worker: open, flush, poll and parse every 16 ms, wind up.
#include "net/WebSocket.h"

#include "app/game/GameLog.h"
#include "net/EasyWsClient.h"

#include <chrono>

namespace Rediduduv {

WebSocket::WebSocket(int32_t eventId) : eventId_(eventId), queueMutex_(std::make_unique<std::mutex>()) {
    AsyncEventManager::getInstance().addListener(eventId_, kConnectResult, this);
    AsyncEventManager::getInstance().addListener(eventId_, kDisconnected, this);
}

WebSocket::~WebSocket() {
    AsyncEventManager::getInstance().removeListener(eventId_, kConnectResult);
    AsyncEventManager::getInstance().removeListener(eventId_, kDisconnected);
    destroying_ = true;
    disconnect();
    // A worker still opening its socket, or one that ended by itself, is waited for here.
    stopRequested_ = true;
    if (worker_.joinable())
        worker_.join();
    std::lock_guard<std::mutex> lock(*queueMutex_);
    sendQueue_.clear();
}

void WebSocket::joinEndedWorker() {
    if (worker_.joinable() && !workerRunning_)
        worker_.join();
}

void WebSocket::connect(const std::string& host, int port, const std::string& path, bool secure) {
    if (connecting_)
        return;
    joinEndedWorker();
    if (connected_ || stopRequested_ || worker_.joinable()) {
        AsyncEventManager::getInstance().post(eventId_, kConnectResult, "failure");
        return;
    }
    connecting_ = true;
    {
        std::lock_guard<std::mutex> lock(*queueMutex_);
        sendQueue_.clear();
    }
    url_ = (secure ? "wss://" : "ws://") + host + ":" + std::to_string(port) + path;
    workerRunning_ = true;
    worker_ = std::thread(&WebSocket::ThreadExecutor, this);
}

void WebSocket::send(const std::string& text) {
    if (!socket_.load())
        return;
    std::lock_guard<std::mutex> lock(*queueMutex_);
    sendQueue_.push_back(text);
}

void WebSocket::disconnect() {
    GameLog::print("WebSocket::disconnect\n");
    joinEndedWorker();
    if (stopRequested_ || !worker_.joinable())
        return;
    stopRequested_ = true;
    // A worker with an open socket winds up within a cycle: wait for it. One still opening its
    // socket (up to the open time limit) sees the request when it is done and ends quietly; the
    // next connect or the destructor joins it.
    if (socket_.load() && connected_)
        worker_.join();
}

void WebSocket::handleEvent(const std::string& name, const std::string& payload) {
    GameLog::print("WebSocket::handleEvent(\"%s\", \"%s\")\n", name.c_str(), payload.c_str());
    if (name == kConnectResult && payload == "success") {
        // A success that a disconnect overtook finds no socket: it changes nothing.
        if (!socket_.load() || stopRequested_)
            return;
        connected_ = true;
        connecting_ = false;
        stopRequested_ = false;
    } else if (name == kDisconnected) {
        connected_ = false;
        connecting_ = false;
        stopRequested_ = false;
    }
}

void WebSocket::flushQueueLocked() {
    std::lock_guard<std::mutex> lock(*queueMutex_);
    if (auto* socket = socket_.load())
        for (const std::string& text : sendQueue_)
            socket->send(text);
    sendQueue_.clear();
}

void WebSocket::onSocketMessage(const std::string& message) {
    AsyncEventManager::getInstance().post(eventId_, kMessageReceived, message);
}

void WebSocket::ThreadExecutor(WebSocket* self) {
    easywsclient::WebSocket* socket = easywsclient::from_url_default(self->url_, std::string());
    if (!socket) {
        AsyncEventManager::getInstance().post(self->eventId_, kConnectResult, "failure");
        self->connecting_ = false;
        self->workerRunning_ = false;
        return;
    }
    self->socket_ = socket;
    if (!self->stopRequested_) {
        self->connected_ = true;
        AsyncEventManager::getInstance().post(self->eventId_, kConnectResult, "success");
    }
    while (self->connected_) {
        if (socket->getReadyState() == easywsclient::WebSocket::CLOSED) {
            self->connected_ = false;
        } else {
            self->flushQueueLocked();
            if (self->connected_) {
                socket->poll(0);
                socket->dispatch([self](const std::string& message) { self->onSocketMessage(message); });
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        }
        if (self->stopRequested_)
            self->connected_ = false;
    }
    GameLog::print("WebSocket::ThreadExecutor thread is ending with readyState %d\n", int(socket->getReadyState()));
    self->finishThread();
}

void WebSocket::finishThread() {
    easywsclient::WebSocket* socket = socket_.load();
    if (socket->getReadyState() == easywsclient::WebSocket::CLOSED) {
        if (!stopRequested_)
            AsyncEventManager::getInstance().post(eventId_, kDisconnected, "SOCKET_DISCONNECTED");
    } else {
        flushQueueLocked();
        socket->close();
        socket->poll(0);
    }
    // Deleting the socket also releases a connection the single poll could not finish closing.
    socket_ = nullptr;
    delete socket;
    {
        std::lock_guard<std::mutex> lock(*queueMutex_);
        sendQueue_.clear();
    }
    connecting_ = false;
    stopRequested_ = false;
    connected_ = false;
    workerRunning_ = false;
}

} // namespace Rediduduv
