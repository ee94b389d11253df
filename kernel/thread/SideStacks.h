// SideStacks: runs a call on a stack of its own on the calling thread, which waits until it
// returns, so a recursion that goes deeper than one stack holds goes on in order. Stacks are
// mapped as needed and a few are kept mapped for the next runs, their pages given back; the rest
// are unmapped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/SysSideStack.h"

namespace Rediduduv {

// One thread uses an object (no lock); runs nest, each on a stack of its own. While a run lasts,
// GetThreadStackLeft answers for the side stack it runs on.
class SideStacks {
public:
    static constexpr size_t kMaxKept = 4;

    // Stacks of stackSize bytes; keep of them (at most kMaxKept) stay mapped between runs.
    SideStacks(size_t stackSize, size_t keep);
    // Unmaps the kept stacks; no run may be going on.
    ~SideStacks();
    SideStacks(const SideStacks&) = delete;
    SideStacks& operator=(const SideStacks&) = delete;

    // Runs fn(arg) on a side stack: a kept one, else one mapped now. False, fn not run, when no
    // stack could be had. An exception fn lets out is rethrown here, after the stack is given up.
    bool Run(void (*fn)(void*), void* arg);
    template <class F>
    bool Run(F& f) {
        return Run([](void* p) { (*static_cast<F*>(p))(); }, &f);
    }
    // Makes sure the next run has a stack without mapping one: false when none could be had.
    bool Ready();

    size_t GetStackSize() const { return stackSize_; }
    // Runs going on now, nested in each other.
    size_t GetRunning() const { return running_; }
    size_t GetKept() const { return keptCount_; }

private:
    void GiveBack(Platform::SysSideStack& stack);

    size_t stackSize_;
    size_t keep_;
    size_t running_ = 0;
    size_t keptCount_ = 0;
    Platform::SysSideStack kept_[kMaxKept];
};

// The lowest address of the side stack the calling thread runs on now, or 0 on its own stack.
uintptr_t CurrentSideStackLow();

} // namespace Rediduduv
