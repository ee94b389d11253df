// Side stacks over mmap and glibc's makecontext/swapcontext.
#include "platform/sys/SysSideStack.h"

#include <exception>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define RD_SIDE_STACK_ASAN 1
#endif

namespace Rediduduv::Platform {

namespace {

struct SideStackCall {
    void (*proc)(void*) = nullptr;
    void* arg = nullptr;
    ucontext_t caller;
    std::exception_ptr error;
    // The caller's stack as the sanitizer knows it, for the switch back.
    const void* callerBottom = nullptr;
    size_t callerSize = 0;
};

// makecontext passes ints only: the call's record goes through here, read at once on the side.
thread_local SideStackCall* sideStackStarting = nullptr;

size_t SideStackPageSize() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : size_t(4096);
}

// Runs on the side stack; returning resumes the caller (the context's link). Nothing may unwind
// past it, so whatever proc throws is kept for the caller. The sanitizer's own checks stay out of
// this frame: it is left after the sanitizer has been told the side stack is done with.
#if defined(RD_SIDE_STACK_ASAN)
__attribute__((no_sanitize_address))
#endif
void SideStackEntry() {
    SideStackCall* call = sideStackStarting;
#if defined(RD_SIDE_STACK_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &call->callerBottom, &call->callerSize);
#endif
    try {
        call->proc(call->arg);
    } catch (...) {
        call->error = std::current_exception();
    }
#if defined(RD_SIDE_STACK_ASAN)
    // Null: this stack's run ends for good, its sanitizer frames are dropped.
    __sanitizer_start_switch_fiber(nullptr, call->callerBottom, call->callerSize);
#endif
}

} // namespace

bool MapSysSideStack(size_t size, SysSideStack* out) {
    if (!out || size == 0)
        return false;
    const size_t page = SideStackPageSize();
    if (size > ~size_t(0) - 2 * page)
        return false;
    const size_t usable = (size + page - 1) / page * page;
    void* base = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
        return false;
    // Running off the bottom faults on the guard rather than writing into a neighbour.
    if (mprotect(base, page, PROT_NONE) != 0) {
        munmap(base, usable + page);
        return false;
    }
    out->low = reinterpret_cast<uintptr_t>(base) + page;
    out->size = usable;
    return true;
}

void ForgetSysSideStackPages(const SysSideStack& stack) {
    if (stack.low)
        madvise(reinterpret_cast<void*>(stack.low), stack.size, MADV_DONTNEED);
}

void UnmapSysSideStack(SysSideStack* stack) {
    if (!stack || !stack->low)
        return;
    const size_t page = SideStackPageSize();
    munmap(reinterpret_cast<void*>(stack->low - page), stack->size + page);
    *stack = SysSideStack{};
}

bool RunOnSysSideStack(const SysSideStack& stack, void (*proc)(void*), void* arg) {
    if (!proc || !stack.low || !stack.size)
        return false;
    SideStackCall call;
    call.proc = proc;
    call.arg = arg;
    ucontext_t side;
    if (getcontext(&side) != 0)
        return false;
    side.uc_stack.ss_sp = reinterpret_cast<void*>(stack.low);
    side.uc_stack.ss_size = stack.size;
    side.uc_link = &call.caller;
    makecontext(&side, SideStackEntry, 0);
    SideStackCall* outer = sideStackStarting;
    sideStackStarting = &call;
#if defined(RD_SIDE_STACK_ASAN)
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, reinterpret_cast<const void*>(stack.low), stack.size);
#endif
    const int switched = swapcontext(&call.caller, &side);
#if defined(RD_SIDE_STACK_ASAN)
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
    sideStackStarting = outer;
    if (switched != 0)
        return false;
    if (call.error)
        std::rethrow_exception(call.error);
    return true;
}

} // namespace Rediduduv::Platform
