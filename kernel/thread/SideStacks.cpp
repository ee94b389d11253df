// SideStacks: the kept stacks, and the side stack the calling thread runs on.
#include "kernel/thread/SideStacks.h"

namespace Rediduduv {

namespace {

thread_local uintptr_t sideStackLowNow = 0;

} // namespace

SideStacks::SideStacks(size_t stackSize, size_t keep)
    : stackSize_(stackSize), keep_(keep < kMaxKept ? keep : kMaxKept) {}

SideStacks::~SideStacks() {
    while (keptCount_ > 0)
        Platform::UnmapSysSideStack(&kept_[--keptCount_]);
}

bool SideStacks::Ready() {
    if (keptCount_ > 0)
        return true;
    if (keep_ == 0 || !Platform::MapSysSideStack(stackSize_, &kept_[0]))
        return false;
    keptCount_ = 1;
    return true;
}

void SideStacks::GiveBack(Platform::SysSideStack& stack) {
    if (keptCount_ < keep_) {
        // Kept mapped, its memory goes back all the same: a deep run touched a lot of it.
        Platform::ForgetSysSideStackPages(stack);
        kept_[keptCount_++] = stack;
    } else
        Platform::UnmapSysSideStack(&stack);
}

bool SideStacks::Run(void (*fn)(void*), void* arg) {
    Platform::SysSideStack stack;
    if (keptCount_ > 0)
        stack = kept_[--keptCount_];
    else if (!Platform::MapSysSideStack(stackSize_, &stack))
        return false;
    // Put back on the way out, whether fn returned or threw.
    struct Scope {
        SideStacks* owner;
        Platform::SysSideStack& stack;
        uintptr_t outerLow;
        ~Scope() {
            sideStackLowNow = outerLow;
            --owner->running_;
            owner->GiveBack(stack);
        }
    } scope{this, stack, sideStackLowNow};
    sideStackLowNow = stack.low;
    ++running_;
    return Platform::RunOnSysSideStack(stack, fn, arg);
}

uintptr_t CurrentSideStackLow() {
    return sideStackLowNow;
}

} // namespace Rediduduv
