// Waitable: the counted handler array, handler calls and waiting through a private event.
#include "kernel/thread/Waitable.h"

#include <new>

#include "kernel/thread/Lock.h"
#include "kernel/heap/Memory.h"
#include "kernel/thread/SyncEvent.h"
#include "kernel/Timer.h"

namespace Rediduduv {

namespace {

constexpr uint32_t kWaitableStatGeneral = 2;

class WaitableAlwaysAcquire : public AcquireInterface {
public:
    bool CanAcquire() override { return true; }
    bool TryAcquire() override { return true; }
    bool CommitAcquire() override { return true; }
    bool CancelAcquire() override { return true; }
};

// What Waitable::Wait registers: pulse the private event once the waitable is signalled.
struct WaitableWaitContext {
    Waitable* waitable;
    SyncEvent* event;
};

// Runs on the signalling thread, inside CallAll. The state is looked at again because
// CallWaitHandlers can be called without the waitable being signalled.
void WaitableWakeWaiter(void* data) {
    auto* context = static_cast<WaitableWaitContext*>(data);
    if (context->waitable->IsSignaled())
        context->event->Pulse();
}

} // namespace

// Counted so that a signaller can keep it past the waitable's destruction.
class WaitHandlerArray {
public:
    struct Pair {
        Waitable::WaitHandler handler;
        void* data;
    };

    static WaitHandlerArray* Create() {
        void* block = Memory::Alloc(sizeof(WaitHandlerArray), kWaitableStatGeneral);
        return block ? new (block) WaitHandlerArray : nullptr;
    }

    void AddRef() { AtomicExchangeAdd(&refCount_, 1); }
    void Release() {
        // The exchange yields the count before the subtraction, so 1 means this was the last
        // reference.
        if (AtomicExchangeAdd(&refCount_, -1) == 1) {
            this->~WaitHandlerArray();
            Memory::Free(this);
        }
    }

    bool Add(Waitable::WaitHandler handler, void* data) {
        ScopedLock guard(&lock_);
        if (size_ == capacity_) {
            // Grows by a quarter, in steps of 16 pairs, and never shrinks.
            size_t wanted = size_ + 1;
            // With 16 pairs held, wanted goes 17, 21, then 32; the first Add goes from 1 to 16.
            wanted += wanted / 4;
            wanted = (wanted + 15) & ~size_t(15);
            void* grown = Memory::Realloc(pairs_, wanted * sizeof(Pair), kWaitableStatGeneral);
            if (!grown)
                return false;
            pairs_ = static_cast<Pair*>(grown);
            capacity_ = wanted;
        }
        pairs_[size_++] = Pair{handler, data};
        return true;
    }

    bool Remove(Waitable::WaitHandler handler, void* data) {
        ScopedLock guard(&lock_);
        for (size_t i = 0; i < size_; ++i) {
            // Only the first match goes, so a pair added twice must be removed twice. Shifting the
            // rest down keeps the calling order.
            if (pairs_[i].handler == handler && pairs_[i].data == data) {
                for (size_t j = i + 1; j < size_; ++j)
                    pairs_[j - 1] = pairs_[j];
                --size_;
                return true;
            }
        }
        return false;
    }

    // The lock stays held while the handlers run, so a Remove from another thread returns only
    // once they are done. Waitable::Wait relies on this to keep its context and event on the
    // stack.
    void CallAll() {
        ScopedLock guard(&lock_);
        if (size_ == 0)
            return;
        if (size_ == 1) {
            pairs_[0].handler(pairs_[0].data);
            return;
        }
        // A copy, so that a handler that breaks the rule and changes the array cannot make
        // this loop read beyond it.
        constexpr size_t kLocalPairs = 16;
        Pair local[kLocalPairs];
        size_t count = size_;
        Pair* copy = local;
        if (count > kLocalPairs) {
            copy = static_cast<Pair*>(Memory::Alloc(count * sizeof(Pair), kWaitableStatGeneral));
            if (!copy)
                return;
        }
        for (size_t i = 0; i < count; ++i)
            copy[i] = pairs_[i];
        for (size_t i = 0; i < count; ++i)
            copy[i].handler(copy[i].data);
        if (copy != local)
            Memory::Free(copy);
    }

private:
    WaitHandlerArray() = default;
    ~WaitHandlerArray() { Memory::Free(pairs_); }

    volatile int32_t refCount_ = 1;
    Pair* pairs_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    Lock lock_;
};

// Without multiWait, or when the allocation fails, handlers_ stays null: AddWaitHandler then
// refuses, and Waitable::Wait can only report the present state.
Waitable::Waitable(bool multiWait) {
    if (multiWait)
        handlers_ = WaitHandlerArray::Create();
}

// Drops just this object's reference; a HandlerHold still open keeps the array and its pairs
// alive.
Waitable::~Waitable() {
    if (handlers_)
        handlers_->Release();
}

AcquireInterface* Waitable::GetAcquireInterface() {
    static WaitableAlwaysAcquire always;
    return &always;
}

bool Waitable::AddWaitHandler(WaitHandler handler, void* data) {
    return handlers_ && handler && handlers_->Add(handler, data);
}

bool Waitable::RemoveWaitHandler(WaitHandler handler, void* data) {
    return handlers_ && handlers_->Remove(handler, data);
}

void Waitable::CallWaitHandlers() {
    HandlerHold hold(this);
    hold.Call();
}

bool Waitable::Wait(int32_t delayMs) {
    if (IsSignaled())
        return true;
    if (delayMs == 0)
        return false;
    // Made without multiWait, so the event has no handler array of its own and its Pulse only
    // wakes the wait below.
    SyncEvent event(false, false);
    WaitableWaitContext context{this, &event};
    // A refused registration ends the wait at once with false, even for a negative delayMs, as
    // nothing would ever pulse the event.
    if (!AddWaitHandler(&WaitableWakeWaiter, &context))
        return false;
    // Looks again now that the handler is registered: a signal that came between the first look
    // and the registration did not call it, and an unlimited wait could then sleep forever.
    bool signaled = IsSignaled();
    if (!signaled) {
        bool forever = delayMs < 0;
        uint32_t start = forever ? 0 : Timer::MillisecondsNow();
        int32_t remaining = delayMs;
        // False means the delay ran out. True means a pulse came, but the waitable may have been
        // reset since, so its state decides. With delayMs 100 and such a pulse after 30, the next
        // round waits 70.
        while (event.Wait(remaining)) {
            if (IsSignaled()) {
                signaled = true;
                break;
            }
            if (!forever) {
                uint32_t elapsed = Timer::MillisecondsNow() - start;
                if (elapsed >= uint32_t(delayMs))
                    break;
                remaining = delayMs - int32_t(elapsed);
            }
        }
    }
    // Must come before event and context leave scope, since the array holds a pointer to context.
    RemoveWaitHandler(&WaitableWakeWaiter, &context);
    return signaled;
}

// Must be made while the waitable is surely alive; from then on only array_ is used.
// Thread::Finish depends on it: it opens the hold, sets the finished flag, drops its reference,
// which may destroy the thread object, and only then calls the handlers.
Waitable::HandlerHold::HandlerHold(const Waitable* waitable) : array_(waitable->handlers_) {
    if (array_)
        array_->AddRef();
}

Waitable::HandlerHold::~HandlerHold() {
    if (array_)
        array_->Release();
}

void Waitable::HandlerHold::Call() {
    if (array_)
        array_->CallAll();
}

} // namespace Rediduduv
