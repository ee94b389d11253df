// ResourceSyncObject: the mutex and condition through which a load (or a binding) publishes its
// progress, with the "finished" mark set when the loading object goes away.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/ConditionVariable.h"
#include "kernel/thread/Mutex.h"
#include "kernel/thread/QuitPoll.h"

namespace Rediduduv {
namespace RIr {

// Any thread. The owner's state fields change under GetMutex() and every change wakes the
// waiters; the finished mark is set once under the mutex.
class ResourceSyncObject : public RefCountBase<ResourceSyncObject, kStatMemoryGeneral> {
public:
    ResourceSyncObject() = default;
    ~ResourceSyncObject() override = default;
    ResourceSyncObject(const ResourceSyncObject&) = delete;
    ResourceSyncObject& operator=(const ResourceSyncObject&) = delete;

    Mutex* GetMutex() { return &mutex_; }
    ConditionVariable* GetCondition() { return &condition_; }

    // Caller holds the mutex; may return early (callers wait in a loop on their state). On the
    // game thread the wait wakes now and then, so a quit request is seen while a load blocks it.
    void Wait() {
        condition_.Wait(&mutex_, QuitPoll::GetWaitSliceMs());
        QuitPoll::Check();
    }
    // Needs no mutex: callers that changed state under it have released it or still hold it.
    void NotifyAll() { condition_.NotifyAll(); }

    // Sets the finished mark and wakes every waiter.
    void SetFinished();
    bool IsFinished();
    // Blocks until the finished mark is set.
    void WaitFinished();

private:
    Mutex mutex_;
    ConditionVariable condition_;
    bool finished_ = false;
};

} // namespace RIr
} // namespace Rediduduv
