// LoopbackHttpServer: a tiny HTTP/1.1 server on 127.0.0.1 for network tests, plain or over TLS.
// Each connection carries one request; a handler chooses the answer. Every wait is bounded, and the server
// stops with its owner.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Rediduduv {
namespace Test {

// Started and stopped by one test thread; the handler runs on the server's own thread, one
// request at a time (a held or dripped answer holds the others back). The request list is
// guarded by mutex_.
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target; // path and query as sent
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        // The value of the first header of that name (ASCII case ignored), or empty.
        std::string Header(const std::string& name) const;
        bool HasHeader(const std::string& name) const;
    };

    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Never answer: the connection stays open until the client gives up or the server stops.
        bool hang = false;
        // Hold the answer this long after the request arrived (milliseconds).
        int delayMs = 0;
        // Send the body one byte at a time, this far apart, after the head (milliseconds).
        int dripIntervalMs = 0;
        // A body of this many bytes, body first and then generated ones, made a piece at a time,
        // until they are all sent or the client stops reading; with Content-Length when
        // declareLength, else ended by closing the connection.
        uint64_t streamBytes = 0;
        bool declareLength = true;
    };

    using Handler = std::function<Response(const Request&)>;

    // Without a handler every request gets 404.
    explicit LoopbackHttpServer(Handler handler = nullptr);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Serves TLS with the certificate chain and key of these PEM files (before Start); false
    // when they do not load.
    bool SetTls(const std::string& certificateChainPath, const std::string& keyPath);

    // Listens on an ephemeral port of 127.0.0.1; false when the socket could not be set up.
    bool Start();
    void Stop();

    uint16_t GetPort() const { return port_; }
    // "http://127.0.0.1:<port>" (https with TLS) followed by path (which starts with '/').
    std::string Url(const std::string& path) const;

    std::vector<Request> GetRequests() const;
    size_t GetRequestCount() const;
    // Answers whose last byte has gone out.
    size_t GetAnswerCount() const;
    // Answers whose last byte is about to go out; counted before it is sent, so a client cannot
    // hold a whole answer this does not count yet.
    size_t GetReleaseCount() const;
    // Waits until count requests have arrived, for at most limitMs; false when they have not.
    bool WaitForRequests(size_t count, int limitMs) const;
    // Bytes of generated bodies (streamBytes) the system took to send.
    uint64_t GetStreamedBytes() const { return streamed_.load(); }

private:
    void Run();
    void Serve(int fd);
    void Answer(int fd, void* tls);
    // Waits ms, or less when the server stops; false when it stops.
    bool Pause(int ms);

    Handler handler_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable requestArrived_;
    std::vector<Request> requests_;
    std::atomic<size_t> answers_{0};
    std::atomic<size_t> releases_{0};
    std::atomic<uint64_t> streamed_{0};
    std::vector<std::pair<int, void*>> hung_; // socket and TLS session; server thread only
    void* tlsContext_ = nullptr;              // SSL_CTX when serving TLS
};

// Holds a server handler (or any worker) in Pass until the test opens it; the test can wait until
// the handler has entered.
struct HandlerGate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void Pass() {
        std::unique_lock<std::mutex> hold(lock);
        entered = true;
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(30), [this] { return open; });
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
};

} // namespace Test
} // namespace Rediduduv
