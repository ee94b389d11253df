// Watches for the system's quit requests (SIGTERM, SIGINT, SIGHUP, and the close requests that
// Request hands over) on a thread of its own, so a request is seen whatever the game thread is
// doing: it asks the application to stop. When the game thread has not stopped its work within
// the grace period, the running script is ended (the script machine raises its time-out error
// there), so the game thread can come back and shut down in order; when it still has not stopped
// within a second grace period (native work that never returns) the process ends with a log line
// and exit code 1. Start, GameStopped and Stop on the game thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Rediduduv::Platform {

class QuitWatch {
public:
    static constexpr int kGraceMs = 3000;

    // onRequest runs on the watching thread once, at the first request; it may only do what any
    // thread may (post the quit message, cancel transfers). onOverdue runs there when the grace
    // has passed (by default it asks the running script to end, QuitPoll::EndScript).
    explicit QuitWatch(std::function<void()> onRequest, int graceMs = kGraceMs,
                       std::function<void()> onOverdue = nullptr);
    ~QuitWatch();
    QuitWatch(const QuitWatch&) = delete;
    QuitWatch& operator=(const QuitWatch&) = delete;

    // Takes the quit signals over; false (and no watching) when they cannot be.
    bool Start();
    // A quit request from elsewhere (the window's close button noticed during long work): taken
    // as a signal is, once; reason ends the log line "[App] Quit requested by ...". Any thread.
    void Request(const char* reason);
    // The game thread has left its work for the quit (the message loop has ended): the
    // shutdown that follows is not cut short.
    void GameStopped();
    // Ends the watching and gives the signals back.
    void Stop();

private:
    void Run();

    std::function<void()> onRequest_;
    std::function<void()> onOverdue_;
    int graceMs_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;  // the game thread has stopped its work
    bool stopping_ = false; // Stop was called
    const char* requestReason_ = nullptr; // set by Request
};

} // namespace Rediduduv::Platform
