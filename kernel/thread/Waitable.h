// Waitable: a thread-safe counted object that can be waited for and that tells registered
// handlers when it becomes signalled; AcquireInterface lets a wait on several objects take it.
// Any thread. The handler array has its own Lock, held while handlers run.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"

namespace Rediduduv {

// How a wait on several objects takes one of them: check, take, then commit or cancel.
class AcquireInterface {
public:
    virtual ~AcquireInterface() = default;
    virtual bool CanAcquire() = 0;
    virtual bool TryAcquire() = 0;
    virtual bool CommitAcquire() = 0;
    virtual bool CancelAcquire() = 0;
};

class WaitHandlerArray;

class Waitable : public RefCountBase<Waitable, 2> {
public:
    using WaitHandler = void (*)(void* data);

    // Only a multi-wait waitable keeps handlers (and can be waited for with a delay by Wait).
    explicit Waitable(bool multiWait = false);
    ~Waitable() override;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

    virtual bool IsSignaled() const { return true; }
    // The base answers with one process-wide interface whose operations all succeed.
    virtual AcquireInterface* GetAcquireInterface();

    // False without a handler array (or when it cannot grow).
    bool AddWaitHandler(WaitHandler handler, void* data);
    // Removes the first equal pair; false when there is none.
    bool RemoveWaitHandler(WaitHandler handler, void* data);
    // Calls every handler in order with the array's lock held: a handler must not add or
    // remove handlers of the same object.
    void CallWaitHandlers();
    // Until IsSignaled (delayMs -1 forever, 0 polls); true when signalled. A waitable without
    // handlers cannot be waited for: it answers false at once unless already signalled.
    bool Wait(int32_t delayMs = -1);

    bool HasWaitHandlerArray() const { return handlers_ != nullptr; }

protected:
    // Keeps the handler array alive across a signal: taken before the signal is made visible,
    // so handlers can still be called after a woken thread destroyed the waitable.
    class HandlerHold {
    public:
        explicit HandlerHold(const Waitable* waitable);
        ~HandlerHold();
        HandlerHold(const HandlerHold&) = delete;
        HandlerHold& operator=(const HandlerHold&) = delete;
        void Call();

    private:
        WaitHandlerArray* array_;
    };

private:
    WaitHandlerArray* handlers_ = nullptr;
};

} // namespace Rediduduv
