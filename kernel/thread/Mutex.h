// Mutex: a waitable lock, recursive (re-entrant for its owner thread) or not (a semaphore of
// one that any thread may release), and MutexLocker, its scope guard. Any thread; the lock
// count and owner are changed only by the thread that holds the mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "kernel/thread/Waitable.h"
#include "platform/sys/Semaphore.h"

namespace Rediduduv {

class Mutex : public Waitable {
public:
    explicit Mutex(bool recursive = true, bool multiWait = false);
    ~Mutex() override;

    // Waits until taken; true on success.
    bool Lock();
    bool TryLock();
    // False, changing nothing, when the mutex is not locked or (recursive) when another
    // thread holds it. The last unlock calls the wait handlers.
    bool Unlock();

    bool IsSignaled() const override { return lockCount_.load() == 0; }
    AcquireInterface* GetAcquireInterface() override;

    bool IsRecursive() const { return recursive_; }
    bool IsHeldByCurrentThread() const;
    int32_t GetLockCount() const { return lockCount_.load(); }

private:
    friend class ConditionVariable;

    class OwnAcquire : public AcquireInterface {
    public:
        explicit OwnAcquire(Mutex* mutex) : mutex_(mutex) {}
        bool CanAcquire() override;
        bool TryAcquire() override { return mutex_->TryLock(); }
        bool CommitAcquire() override { return true; }
        bool CancelAcquire() override {
            mutex_->Unlock();
            return true;
        }

    private:
        Mutex* mutex_;
    };

    // Handed out while the asking thread already holds a recursive mutex.
    class AlreadyOwnedAcquire : public AcquireInterface {
    public:
        explicit AlreadyOwnedAcquire(Mutex* mutex) : mutex_(mutex) {}
        bool CanAcquire() override { return true; }
        bool TryAcquire() override { return mutex_->own_.TryAcquire(); }
        bool CommitAcquire() override { return mutex_->own_.CommitAcquire(); }
        bool CancelAcquire() override { return mutex_->own_.CancelAcquire(); }

    private:
        Mutex* mutex_;
    };

    void TakeOwnership(int32_t count);
    // For ConditionVariable: lets go of every level at once and returns how many there were;
    // Retake takes the mutex again with that many levels.
    int32_t ReleaseCompletely();
    void Retake(int32_t count);

    OwnAcquire own_{this};
    AlreadyOwnedAcquire alreadyOwned_{this};
    Platform::Semaphore semaphore_{1, 1};
    std::atomic<std::thread::id> owner_{};
    std::atomic<int32_t> lockCount_{0};
    bool recursive_;
};

class MutexLocker {
public:
    explicit MutexLocker(Mutex* mutex) : mutex_(mutex) {
        if (mutex_)
            mutex_->Lock();
    }
    ~MutexLocker() {
        if (mutex_)
            mutex_->Unlock();
    }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex* mutex_;
};

} // namespace Rediduduv
