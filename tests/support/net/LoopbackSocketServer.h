// LoopbackSocketServer: a TCP peer on 127.0.0.1 for the script socket tests. Modes: echo what
// arrives, send a payload then close, or listen with a full backlog so connects hang; and a
// port nothing listens on. Every wait is bounded; the server stops with its owner.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Rediduduv {
namespace Test {

// Started and stopped by one test thread; the connections are served on the server's thread.
// The received bytes and counts are guarded by mutex_.
class LoopbackSocketServer {
public:
    enum class Mode { kEcho, kSendThenClose, kNeverAccept };

    explicit LoopbackSocketServer(Mode mode, std::string payload = std::string());
    ~LoopbackSocketServer();
    LoopbackSocketServer(const LoopbackSocketServer&) = delete;
    LoopbackSocketServer& operator=(const LoopbackSocketServer&) = delete;

    int GetPort() const { return port_; }
    // Everything received on every connection, in order of arrival.
    std::string GetReceived();
    // Waits (at most timeoutMs) until at least n bytes arrived; false when they did not.
    bool WaitForReceived(size_t n, int timeoutMs = 20000);
    // Waits until that many connections were accepted.
    bool WaitForConnections(int n, int timeoutMs = 20000);
    int GetConnectionCount();

private:
    void Serve();

    Mode mode_;
    std::string payload_;
    int listener_ = -1;
    int port_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::vector<int> fillers_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    int connections_ = 0;
};

// A port on 127.0.0.1 held bound but not listening while this lives: connects to it are refused.
// Held rather than released so that no parallel test's server, and no connect's own ephemeral
// port (a self-connect), can take it in between.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int GetPort() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace Test
} // namespace Rediduduv
