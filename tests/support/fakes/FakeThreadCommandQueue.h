// A render-thread command queue for tests: commands pushed from any thread wait until the thread
// playing the render thread runs them, or run at once when the queue is set to direct mode.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "render/context/ThreadCommandQueue.h"

namespace Rediduduv {
namespace Test {

class FakeThreadCommandQueue : public Render::ThreadCommandQueue {
public:
    ~FakeThreadCommandQueue() override { RunPending(); }

    void PushThreadCommand(Render::ThreadCommand* command) override {
        if (!command)
            return;
        pushed.fetch_add(1);
        command->AddRef();
        if (direct) {
            command->Execute();
            command->Release();
            return;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        pending_.push_back(command);
    }

    // Runs every queued command once, in push order; returns how many ran.
    size_t RunPending() {
        std::vector<Render::ThreadCommand*> commands;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            commands.swap(pending_);
        }
        for (Render::ThreadCommand* command : commands) {
            command->Execute();
            command->Release();
        }
        return commands.size();
    }

    bool direct = false;
    std::atomic<int> pushed{0};

private:
    std::mutex mutex_;
    std::vector<Render::ThreadCommand*> pending_;
};

} // namespace Test
} // namespace Rediduduv
