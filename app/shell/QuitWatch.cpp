// QuitWatch: the watching thread over the platform's quit signals and the grace period.
#include "app/shell/QuitWatch.h"

#include <chrono>

#include "app/game/GameLog.h"
#include "kernel/thread/QuitPoll.h"
#include "platform/sys/QuitSignals.h"

namespace Rediduduv::Platform {

QuitWatch::QuitWatch(std::function<void()> onRequest, int graceMs, std::function<void()> onOverdue)
    : onRequest_(std::move(onRequest)), onOverdue_(std::move(onOverdue)), graceMs_(graceMs) {
    if (!onOverdue_)
        onOverdue_ = &QuitPoll::EndScript;
}

QuitWatch::~QuitWatch() {
    Stop();
}

bool QuitWatch::Start() {
    if (thread_.joinable())
        return true;
    if (!QuitSignals::Install()) {
        GameLog::warning("[App] Quit signals cannot be watched.\n");
        return false;
    }
    stopped_ = false;
    stopping_ = false;
    requestReason_ = nullptr;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void QuitWatch::Request(const char* reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (requestReason_)
            return;
        requestReason_ = reason ? reason : "a request";
    }
    QuitSignals::Wake();
}

void QuitWatch::GameStopped() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    // The shutdown that follows runs its script normally.
    QuitPoll::ClearScriptEnd();
}

void QuitWatch::Stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    QuitSignals::Wake();
    thread_.join();
    QuitSignals::Uninstall();
}

void QuitWatch::Run() {
    const char* reason = nullptr;
    for (;;) {
        bool signalled = QuitSignals::Wait(-1);
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        if (signalled || requestReason_) {
            reason = signalled ? "the system" : requestReason_;
            break;
        }
    }
    GameLog::print("[App] Quit requested by %s.\n", reason);
    if (onRequest_)
        onRequest_();
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, std::chrono::milliseconds(graceMs_),
                          [this] { return stopped_ || stopping_; }))
        return;
    // Most often a script that never returns: it is ended, and the game thread comes back.
    GameLog::warning(
        "[App] The game did not stop within %d ms of the quit request: its running script is ended.\n",
        graceMs_);
    lock.unlock();
    if (onOverdue_)
        onOverdue_();
    lock.lock();
    if (changed_.wait_for(lock, std::chrono::milliseconds(graceMs_),
                          [this] { return stopped_ || stopping_; }))
        return;
    // The game thread is stuck in native work (a blocking call): nothing it owns can be saved
    // safely from here.
    GameLog::printError("[App] The game did not stop within %d ms of the quit request: the process ends.\n",
                        2 * graceMs_);
    QuitSignals::EndProcess(1);
}

} // namespace Rediduduv::Platform
