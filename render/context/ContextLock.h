// The lock a render context shares with its display handles. Handles may outlive the context:
// the context clears its pointer here when it shuts down, under the lock.
#pragma once

#include "kernel/thread/Lock.h"
#include "kernel/ref/RefCount.h"

namespace Rediduduv {
namespace Render {

class Context;

class ContextLock : public RefCountBase<ContextLock, 69> {
public:
    explicit ContextLock(Context* owner) : context_(owner) {}

    Lock* GetLock() { return &lock_; }
    void Enter() { lock_.Enter(); }
    void Leave() { lock_.Leave(); }
    // Under the lock: the context, or null once it has shut down.
    Context* GetContext() const { return context_; }
    void ClearContext() { context_ = nullptr; }

private:
    Lock lock_;
    Context* context_;
};

} // namespace Render
} // namespace Rediduduv
