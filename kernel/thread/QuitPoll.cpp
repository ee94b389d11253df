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
std::atomic<uint32_t> quitPollInterval{QuitPoll::kIntervalMs};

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

void QuitPoll::EndScript() {
    ending_.store(true, std::memory_order_relaxed);
    due_.store(true, std::memory_order_relaxed);
}

void QuitPoll::ClearScriptEnd() {
    ending_.store(false, std::memory_order_relaxed);
}

[[gnu::noinline, gnu::cold]] bool QuitPoll::RunHook() {
    // Ending: due stays set, so every later check answers at once.
    if (ending_.load(std::memory_order_relaxed))
        return true;
    if (std::this_thread::get_id() != quitPollOwner.load(std::memory_order_relaxed) || quitPollRunning ||
        !quitPollHook) {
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
    return ending_.load(std::memory_order_relaxed);
}

} // namespace Rediduduv
