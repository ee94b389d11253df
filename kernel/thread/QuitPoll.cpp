// QuitPoll: the ticking thread and the hook's run on the owning thread.
#include "kernel/thread/QuitPoll.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace Rediduduv {

namespace {

std::mutex quitPollMutex;
std::condition_variable quitPollStop;
std::thread quitPollTicker;
bool quitPollStopping = false;
QuitPoll::Hook quitPollHook = nullptr;
void* quitPollUser = nullptr;
std::atomic<std::thread::id> quitPollOwner;
std::atomic<uint64_t> quitPollRuns{0};
bool quitPollRunning = false; // the hook is running: a Check inside it does not nest
std::atomic<bool> quitPollInstalled{false};
std::atomic<bool> quitPollQuitEnding{false}; // EndScript was asked for (not the time-out)
std::atomic<uint32_t> quitPollInterval{QuitPoll::kIntervalMs};
// The script time: owner thread only.
QuitPoll::Clock quitPollClock = nullptr;
uint32_t quitPollScriptTimeoutMs = QuitPoll::kDefaultScriptTimeoutMs;
uint32_t quitPollScriptDepth = 0;
uint64_t quitPollScriptStartMs = 0;
bool quitPollScriptTimedOut = false;

// Script ended by the time-out runs again, unless a quit was asked for: the flags are cleared
// first and the quit read after, so a quit that comes meanwhile (EndScript sets its flag before
// the others, all in one order with these) is never undone.
void QuitPollEndTimeout(std::atomic<bool>& ending, std::atomic<bool>* due) {
    if (quitPollQuitEnding.load())
        return;
    ending.store(false);
    if (due)
        due->store(false);
    if (quitPollQuitEnding.load()) {
        ending.store(true);
        if (due)
            due->store(true);
    }
}

uint64_t QuitPollNowMs() {
    if (quitPollClock)
        return quitPollClock();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

bool QuitPoll::Install(Hook hook, void* user, uint32_t intervalMs) {
    if (!hook || quitPollTicker.joinable())
        return false;
    quitPollHook = hook;
    quitPollUser = user;
    quitPollOwner.store(std::this_thread::get_id());
    quitPollStopping = false;
    due_.store(false, std::memory_order_relaxed);
    try {
        quitPollTicker = std::thread([intervalMs] {
            std::unique_lock<std::mutex> lock(quitPollMutex);
            while (!quitPollStop.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                          [] { return quitPollStopping; }))
                due_.store(true, std::memory_order_relaxed);
        });
    } catch (const std::system_error&) {
        quitPollHook = nullptr;
        return false;
    }
    quitPollInterval.store(intervalMs);
    quitPollInstalled.store(true);
    return true;
}

void QuitPoll::Uninstall() {
    if (!quitPollTicker.joinable())
        return;
    quitPollInstalled.store(false);
    {
        std::lock_guard<std::mutex> lock(quitPollMutex);
        quitPollStopping = true;
    }
    quitPollStop.notify_all();
    quitPollTicker.join();
    due_.store(false, std::memory_order_relaxed);
    ending_.store(false, std::memory_order_relaxed);
    quitPollQuitEnding.store(false, std::memory_order_relaxed);
    quitPollScriptTimedOut = false;
    quitPollHook = nullptr;
    quitPollUser = nullptr;
}

int32_t QuitPoll::GetWaitSliceMs() {
    if (!quitPollInstalled.load(std::memory_order_relaxed) ||
        std::this_thread::get_id() != quitPollOwner.load(std::memory_order_relaxed))
        return -1;
    return int32_t(quitPollInterval.load(std::memory_order_relaxed));
}

uint64_t QuitPoll::GetRunCount() {
    return quitPollRuns.load(std::memory_order_relaxed);
}

void QuitPoll::SetClock(Clock clock) {
    quitPollClock = clock;
}

void QuitPoll::SetScriptTimeoutMs(uint32_t ms) {
    quitPollScriptTimeoutMs = ms;
}

void QuitPoll::OpenScriptTime() {
    if (std::this_thread::get_id() != quitPollOwner.load(std::memory_order_relaxed))
        return; // only the installing thread's script is watched
    if (quitPollScriptDepth++ != 0)
        return;
    quitPollScriptStartMs = QuitPollNowMs();
    quitPollScriptTimedOut = false;
}

void QuitPoll::CloseScriptTime() {
    if (std::this_thread::get_id() != quitPollOwner.load(std::memory_order_relaxed))
        return;
    if (quitPollScriptDepth == 0 || --quitPollScriptDepth != 0)
        return;
    if (quitPollScriptTimedOut) {
        quitPollScriptTimedOut = false;
        QuitPollEndTimeout(ending_, nullptr);
    }
}

bool QuitPoll::HasScriptTimedOut() {
    return quitPollScriptTimedOut;
}

void QuitPoll::ScriptUnwound() {
    if (!quitPollScriptTimedOut ||
        std::this_thread::get_id() != quitPollOwner.load(std::memory_order_relaxed))
        return;
    quitPollScriptTimedOut = false;
    quitPollScriptStartMs = QuitPollNowMs();
    QuitPollEndTimeout(ending_, &due_);
}

void QuitPoll::EndScript() {
    quitPollQuitEnding.store(true);
    ending_.store(true);
    due_.store(true);
}

void QuitPoll::ClearScriptEnd() {
    quitPollQuitEnding.store(false, std::memory_order_relaxed);
    quitPollScriptTimedOut = false;
    ending_.store(false, std::memory_order_relaxed);
}

[[gnu::noinline, gnu::cold]] bool QuitPoll::RunHook() {
    const bool owner = std::this_thread::get_id() == quitPollOwner.load(std::memory_order_relaxed);
    // Ending: due stays set, so every later check answers at once. It ends the installing
    // thread's script; another thread's check (a frame wait, a load's wait) goes on as before.
    // Without a hook no thread is told apart.
    if (ending_.load(std::memory_order_relaxed))
        return owner || !quitPollInstalled.load(std::memory_order_relaxed);
    if (!owner || quitPollRunning || !quitPollHook) {
        // Nobody looks (no hook, or ending was just cleared): the mark is spent.
        if (!quitPollHook)
            due_.store(false, std::memory_order_relaxed);
        return false;
    }
    due_.store(false, std::memory_order_relaxed);
    quitPollRunning = true;
    quitPollHook(quitPollUser);
    quitPollRunning = false;
    quitPollRuns.fetch_add(1, std::memory_order_relaxed);
    if (quitPollScriptDepth != 0 && !quitPollScriptTimedOut &&
        QuitPollNowMs() - quitPollScriptStartMs >= quitPollScriptTimeoutMs) {
        // Ends script as a quit does; due stays set so every later check answers at once.
        quitPollScriptTimedOut = true;
        ending_.store(true, std::memory_order_relaxed);
        due_.store(true, std::memory_order_relaxed);
    }
    return ending_.load(std::memory_order_relaxed);
}

} // namespace Rediduduv
