// Mutex over a platform semaphore of one; recursion is counted here for the owner thread.
#include "kernel/thread/Mutex.h"

namespace Rediduduv {

Mutex::Mutex(bool recursive, bool multiWait) : Waitable(multiWait), recursive_(recursive) {}

Mutex::~Mutex() = default;

bool Mutex::IsHeldByCurrentThread() const {
    return lockCount_.load() > 0 && owner_.load() == std::this_thread::get_id();
}

// The owner is stored before the count, because IsHeldByCurrentThread trusts the owner only once
// the count is above 0.
void Mutex::TakeOwnership(int32_t count) {
    owner_.store(std::this_thread::get_id());
    lockCount_.store(count);
}

bool Mutex::Lock() {
    // A nested lock only raises the count and leaves the semaphore alone. A non-recursive mutex
    // has no such path, so a second Lock by its holder waits until some thread unlocks it.
    if (recursive_ && IsHeldByCurrentThread()) {
        lockCount_.fetch_add(1);
        return true;
    }
    if (!semaphore_.Wait(-1))
        return false;
    TakeOwnership(1);
    return true;
}

bool Mutex::TryLock() {
    if (recursive_ && IsHeldByCurrentThread()) {
        lockCount_.fetch_add(1);
        return true;
    }
    if (!semaphore_.Wait(0))
        return false;
    TakeOwnership(1);
    return true;
}

bool Mutex::Unlock() {
    if (recursive_ && !IsHeldByCurrentThread())
        return false;
    HandlerHold hold(this);
    // A semaphore of one may be released by any thread: two racing unlocks must not both
    // count down.
    int32_t count = lockCount_.load();
    do {
        if (count <= 0)
            return false;
    } while (!lockCount_.compare_exchange_weak(count, count - 1));
    // Here count is the value before the decrement, so only a change from 1 to 0 goes on to free
    // the semaphore.
    if (count != 1)
        return true;
    // The owner is cleared before the release; done afterwards, it could erase the owner stored by
    // the thread that takes the mutex next.
    owner_.store(std::thread::id());
    semaphore_.Release(1);
    hold.Call();
    return true;
}

AcquireInterface* Mutex::GetAcquireInterface() {
    if (recursive_ && IsHeldByCurrentThread())
        return &alreadyOwned_;
    return &own_;
}

bool Mutex::OwnAcquire::CanAcquire() {
    if (mutex_->lockCount_.load() == 0)
        return true;
    // With a nonzero count the answer comes from a real TryLock, undone at once. It succeeds when
    // the mutex was freed meanwhile, or is recursive and held by the caller.
    if (!mutex_->TryLock())
        return false;
    mutex_->Unlock();
    return true;
}

// The caller must hold the mutex. Nested levels took the semaphore just once, so a depth of 3
// still needs a single Release.
int32_t Mutex::ReleaseCompletely() {
    HandlerHold hold(this);
    int32_t count = lockCount_.exchange(0);
    owner_.store(std::thread::id());
    semaphore_.Release(1);
    hold.Call();
    return count;
}

void Mutex::Retake(int32_t count) {
    semaphore_.Wait(-1);
    TakeOwnership(count);
}

} // namespace Rediduduv
