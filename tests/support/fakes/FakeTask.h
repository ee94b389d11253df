// A loader task for task-manager tests: records where and whether it ran and was abandoned,
// and can be held inside Execute until the test opens its gate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "rir/state/Task.h"

namespace Rediduduv {
namespace Test {

class FakeTask : public RIr::Task {
public:
    // gated: Execute waits until OpenGate.
    explicit FakeTask(bool gated = false) : gateOpen_(!gated) {}
    ~FakeTask() override = default;

    void Execute() override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            executeThread_ = std::this_thread::get_id();
            started_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return gateOpen_; });
        }
        if (onExecute)
            onExecute(this);
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    void Abandon(bool started) override {
        abandonCount.fetch_add(1);
        lastAbandonStarted.store(started);
        if (onAbandon)
            onAbandon(this);
    }

    void OpenGate() {
        std::lock_guard<std::mutex> lock(mutex_);
        gateOpen_ = true;
        changed_.notify_all();
    }

    // False when the time-out passed first.
    bool WaitStarted(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return started_; });
    }
    bool WaitFinished(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return finished_; });
    }
    bool HasStarted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    std::thread::id GetExecuteThread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return executeThread_;
    }

    std::atomic<int> abandonCount{0};
    std::atomic<bool> lastAbandonStarted{false};
    // Called on the worker after the gate opened, and on the abandoning thread.
    std::function<void(FakeTask*)> onExecute;
    std::function<void(FakeTask*)> onAbandon;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool gateOpen_;
    bool started_ = false;
    bool finished_ = false;
    std::thread::id executeThread_;
};

} // namespace Test
} // namespace Rediduduv
