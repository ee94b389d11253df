// LoaderTask: the base of the loader's tasks (movie loads, image loads, bind processes, queued
// script loads): a task of the task manager that keeps the load states it was made with and is
// registered with their loader while it exists.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "rir/state/Task.h"

namespace Rediduduv {
namespace RIr {

class LoadStates;

// Counted across threads. Execute runs once, on the caller's thread or on a worker; Abandon
// (OnAbandon) may come from another thread at any time.
class LoaderTask : public Task {
public:
    enum TaskType : int32_t {
        kTaskLoadProcess = 0x20001, // also the queued load tasks
        kTaskImageLoad = 0x20002,
        kTaskBindProcess = 0x20003
    };

    // Registers with the loader of loadStates (when it has one) unless told not to: tasks that
    // script loads own are released by their entries, not abandoned with the loader.
    LoaderTask(int32_t taskType, LoadStates* loadStates, bool registerWithLoader = true);
    // Unregisters from the loader, then releases the load states.
    ~LoaderTask() override;

    // running: the task had started; otherwise it will never run.
    virtual void OnAbandon(bool running) { (void)running; }
    void Abandon(bool started) final { OnAbandon(started); }

    int32_t GetTaskType() const { return taskType_; }
    LoadStates* GetLoadStates() const { return loadStates_.Get(); }

private:
    int32_t taskType_;
    Ptr<LoadStates> loadStates_;
    bool registered_ = false;
};

} // namespace RIr
} // namespace Rediduduv
