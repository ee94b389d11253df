// TaskManagerState: the state (type 24) that runs the loader's tasks, each on a worker thread
// of its own, and can abandon them one by one or all at once on shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class Task;
class TaskManagerCore;

// Called from the game thread (the loader). Workers touch only their own task and, when it
// ends, the core's running-task list under the core's recursive mutex. Shutdown (and the
// state's destruction) abandons the running tasks and waits until their workers are done.
class TaskManagerState : public State {
public:
    static constexpr int32_t kStateType = kStateTaskManager;
    static constexpr size_t kDefaultStackSize = 0x20000;

    explicit TaskManagerState(size_t threadStackSize = kDefaultStackSize);
    // Abandons every running task and waits for the workers.
    ~TaskManagerState() override;

    // Starts a worker for task; false for a null task or when no worker could be started (the
    // task is then left untouched, so the caller may still run it itself).
    virtual bool AddTask(Task* task);
    // Tells a running task to stop early; false when it is not running (or has finished).
    virtual bool AbandonTask(Task* task);
    // Abandons every running task, then waits until each worker has finished with its task.
    virtual void RequestShutdown();

    size_t GetThreadStackSize() const { return threadStackSize_; }
    // Tasks whose worker has not finished yet.
    size_t GetRunningTaskCount() const;

private:
    Ptr<TaskManagerCore> core_;
    size_t threadStackSize_;
};

} // namespace RIr
} // namespace Rediduduv
