// TaskManagerState: one worker thread per task, and the list of running tasks the manager
// abandons on request or at shutdown.
#include "rir/state/TaskManagerState.h"

#include <utility>

#include "kernel/container/Array.h"
#include "kernel/log/Log.h"
#include "kernel/thread/Mutex.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/Thread.h"
#include "rir/state/Task.h"

namespace Rediduduv {
namespace RIr {

// Shared by the state and its workers, so workers that outlive the state still find it.
// The running list does not count its tasks: each worker holds its own task until it has
// removed it from the list. It counts the workers, so that shutdown can wait for them.
class TaskManagerCore : public RefCountBase<TaskManagerCore, kStatMemoryGeneral> {
public:
    TaskManagerCore() = default;
    ~TaskManagerCore() override { AbandonAll(); }

    bool AddRunning(Task* task, Thread* worker) {
        MutexLocker guard(&mutex_);
        return running_.PushBack(Running{task, Ptr<Thread>(worker)});
    }

    void RemoveRunning(Task* task) {
        Ptr<Thread> worker; // released outside the lock: it may be the last reference
        {
            MutexLocker guard(&mutex_);
            int64_t index = IndexOf(task);
            if (index >= 0) {
                worker = std::move(running_[size_t(index)].worker);
                running_.RemoveAt(size_t(index));
            }
        }
    }

    // The mutex is recursive: a task whose abandon calls back into the manager does not block.
    bool Abandon(Task* task) {
        MutexLocker guard(&mutex_);
        if (IndexOf(task) < 0)
            return false;
        task->Abandon(true);
        return true;
    }

    void AbandonAll() {
        MutexLocker guard(&mutex_);
        for (size_t i = 0; i < running_.GetSize(); ++i)
            running_[i].task->Abandon(true);
    }

    // Waits until every worker listed now has finished its task (a worker calling this waits
    // for the others). The list is copied, since a finishing worker takes the lock to leave it.
    void JoinAll() {
        Array<Ptr<Thread>> workers;
        {
            MutexLocker guard(&mutex_);
            for (size_t i = 0; i < running_.GetSize(); ++i)
                workers.PushBack(running_[i].worker);
        }
        const uint32_t self = GetCurrentThreadId();
        for (size_t i = 0; i < workers.GetSize(); ++i) {
            if (workers[i] && workers[i]->GetThreadId() != self)
                workers[i]->Wait(-1);
        }
    }

    size_t GetRunningCount() {
        MutexLocker guard(&mutex_);
        return running_.GetSize();
    }

private:
    struct Running {
        Task* task;
        Ptr<Thread> worker;
    };

    int64_t IndexOf(const Task* task) const {
        for (size_t i = 0; i < running_.GetSize(); ++i) {
            if (running_[i].task == task)
                return int64_t(i);
        }
        return -1;
    }

    Mutex mutex_{true, false};
    Array<Running> running_;
};

// A worker: runs its task once, then leaves the running list. The running thread holds a
// reference to itself, so the object goes when the work has finished.
class TaskThread : public Thread {
public:
    TaskThread(size_t stackSize, TaskManagerCore* core, Task* task)
        : Thread(stackSize, kNoAffinity), task_(task), core_(core) {}

    ~TaskThread() override {
        // Never ran: the task is told and leaves the list here.
        if (task_) {
            task_->Abandon(true);
            core_->RemoveRunning(task_);
        }
    }

    // For a worker that could not start: the task goes back to the caller untouched.
    void DropTask() { task_.Clear(); }

    int32_t Run() override {
        Ptr<Task> task = std::move(task_);
        if (!task)
            return 0;
        task->Execute();
        core_->RemoveRunning(task);
        return 0;
    }

private:
    Ptr<Task> task_;
    Ptr<TaskManagerCore> core_;
};

TaskManagerState::TaskManagerState(size_t threadStackSize)
    : State(kStateTaskManager), core_(AdoptRef(new TaskManagerCore)), threadStackSize_(threadStackSize) {}

TaskManagerState::~TaskManagerState() {
    RequestShutdown();
}

bool TaskManagerState::AddTask(Task* task) {
    if (!task)
        return false;
    if (!core_) {
        LogKernelError("TaskManagerState::AddTask: the manager could not be created");
        return false;
    }
    Ptr<TaskThread> thread = AdoptRef(new TaskThread(threadStackSize_, core_, task));
    if (!thread) {
        LogKernelError("TaskManagerState::AddTask: out of memory");
        return false;
    }
    // Listed before the worker starts, so the worker always finds itself when it ends.
    if (!core_->AddRunning(task, thread)) {
        thread->DropTask();
        LogKernelError("TaskManagerState::AddTask: out of memory");
        return false;
    }
    if (!thread->Start()) {
        core_->RemoveRunning(task);
        thread->DropTask();
        LogKernelError("TaskManagerState::AddTask: a worker thread could not be started");
        return false;
    }
    return true;
}

bool TaskManagerState::AbandonTask(Task* task) {
    if (!task || !core_)
        return false;
    return core_->Abandon(task);
}

void TaskManagerState::RequestShutdown() {
    if (!core_)
        return;
    core_->AbandonAll();
    // A worker still releasing what its task held must be done before the process tears down.
    core_->JoinAll();
}

size_t TaskManagerState::GetRunningTaskCount() const {
    return core_ ? core_->GetRunningCount() : 0;
}

} // namespace RIr
} // namespace Rediduduv
