// The game's HTTP client: each request runs on a detached thread of its own through libcurl, with
// TLS peers and host names verified, and hands its outcome to one of the caller's continuations
// on that thread. Any thread may send and cancel; the registry (registry_) and the running count
// are guarded by mutex_, and each request's continuations by the request's own lock, which a
// cancel takes, so a cancel that has returned is never followed by a continuation.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Rediduduv {

class HTTPRequestStringGrabber {
public:
    // The response code, the response bytes (a NUL follows them; valid during the call only)
    // and their count.
    using Success = std::function<void(long code, const char* data, int32_t size)>;
    using Failure = std::function<void()>;
    // Callable from any thread, any number of times.
    using Canceller = std::function<void()>;
    // Sent as "Name:value" lines in ascending byte order of the names.
    using Headers = std::map<std::string, std::string>;

    static constexpr int32_t kConnectTimeoutMs = 10000;
    // The longest answer taken: a longer declared body fails before it is read, an undeclared one
    // as soon as it passes this (the failure continuation runs).
    static constexpr size_t kMaxResponseBytes = size_t(256) << 20;
    // No byte for this long fails the transfer.
    static constexpr int32_t kStallTimeoutSeconds = 30;

    HTTPRequestStringGrabber();
    // Cancels what is outstanding and waits for the running transfers (shutdown).
    ~HTTPRequestStringGrabber();
    HTTPRequestStringGrabber(const HTTPRequestStringGrabber&) = delete;
    HTTPRequestStringGrabber& operator=(const HTTPRequestStringGrabber&) = delete;

    // The process-wide service, created on first use. Cancellers must not outlive the grabber
    // that made them.
    static HTTPRequestStringGrabber& getInstance();

    // The HTTP library's start-up (its error code logged) and the system's root certificates.
    void init();

    Canceller sendRequest(std::string url, std::string method, Headers headers, const void* body,
                          uint32_t bodyLength, Success success, Failure failure);
    Canceller get(std::string url, Success success, Failure failure);
    Canceller post(std::string url, const void* body, int32_t bodyLength, Headers headers, Success success,
                   Failure failure);

    // Cancels every outstanding request, makes running transfers give up within about a second
    // and waits for their threads. Later requests fail at once.
    void shutdown();

    // For tests: the time-outs, and a CA file trusted instead of the system's bundle.
    void setTimeouts(int32_t connectTimeoutMs, int32_t stallTimeoutSeconds);
    void setCaFile(const std::string& path);
    // Requests whose threads have not ended yet.
    int32_t runningCount() const;
    // Waits until no request thread runs.
    void waitIdle();
    // Requests still registered (sent, neither finished nor cancelled).
    size_t registeredCount() const;

private:
    struct Request;
    struct State;

    void cancel(int32_t id);
    void run(std::unique_ptr<Request> request);
    void finish(int32_t id);

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::map<int32_t, std::shared_ptr<State>> registry_;
    int32_t nextId_ = 0;
    int32_t running_ = 0;
    bool stopping_ = false;
    int32_t connectTimeoutMs_ = kConnectTimeoutMs;
    int32_t stallTimeoutSeconds_ = kStallTimeoutSeconds;
    std::string caFile_;
    // Set at shutdown: running transfers give up.
    std::atomic<bool> abort_{false};
};

} // namespace Rediduduv
