// Task: a unit of the loader's background work (a movie, image or data load) that the task
// manager runs on a worker thread of its own.
#pragma once

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace RIr {

// Counted across threads. Execute runs once on the task's worker thread; Abandon may come from
// the game thread at any time, also while Execute runs, and only asks the task to stop early.
class Task : public RefCountBase<Task, kStatMemoryGeneral> {
public:
    Task() = default;
    ~Task() override = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    virtual void Execute() = 0;
    // started: the task had been handed to a running worker.
    virtual void Abandon(bool started) = 0;
};

} // namespace RIr
} // namespace Rediduduv
