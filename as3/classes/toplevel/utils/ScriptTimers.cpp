/*
 * Keeps script callbacks in one list and calls those whose time has come on the supplied clock.
 * Add appends an entry, Remove and RemoveIf only mark entries inactive, and RunDue makes the calls
 * and then erases what is inactive. Marking instead of erasing lets a callback add or cancel
 * timers while RunDue is still working.
 */
#include "as3/classes/toplevel/utils/ScriptTimers.h"

#include <algorithm>

#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

ScriptTimers::ScriptTimers(Clock clock) : clock_(std::move(clock)), start_(clock_()) {}

uint32_t ScriptTimers::Add(const AS3Value& function, uint32_t delayMs, bool oneShot, const AS3Value* args,
                           uint32_t argc) {
    uint32_t id = nextId_++;
    // After id 4294967295 the counter wraps to 0 and restarts at 1.
    if (nextId_ == 0)
        nextId_ = 1;
    timers_.push_back(Timer{id, oneShot, true, delayMs, clock_() + delayMs, function,
                            std::vector<AS3Value>(args, args + argc)});
    return id;
}

void ScriptTimers::Remove(uint32_t id) {
    for (Timer& t : timers_) {
        if (t.id == id)
            t.active = false;
    }
}

size_t ScriptTimers::RemoveIf(bool (*test)(const AS3Value& function, void* context), void* context) {
    size_t removed = 0;
    // Marked and emptied in place (a running RunDue looks them up by id); RunDue drops them.
    for (Timer& t : timers_) {
        if (!t.active || !test(t.function, context))
            continue;
        t.active = false;
        t.function.SetUndefined();
        t.args.clear();
        ++removed;
    }
    return removed;
}

size_t ScriptTimers::GetActiveCount() const {
    return size_t(std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.active; }));
}

void ScriptTimers::RunDue(VM& vm) {
    uint64_t now = clock_();
    struct Due {
        uint64_t next;
        uint32_t id;
    };
    // Ids are copied, not pointers, since a call can reallocate timers_.
    std::vector<Due> due;
    for (const Timer& t : timers_) {
        if (t.active && t.next <= now)
            due.push_back({t.next, t.id});
    }
    std::sort(due.begin(), due.end(),
              [](const Due& a, const Due& b) { return a.next != b.next ? a.next < b.next : a.id < b.id; });
    for (const Due& d : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == d.id; });
        // An earlier callback of this run may have cancelled this timer.
        if (it == timers_.end() || !it->active)
            continue;
        // The call may add timers (and move this one): keep what it needs.
        AS3Value function = it->function;
        std::vector<AS3Value> args = it->args;
        // State changes before the call, which may invalidate it. Late runs are not caught up:
        // interval 10, due at 100 and run at 135, is next due at 145. The minimum of 1 keeps
        // interval 0 from being due again at the same clock reading.
        if (it->oneShot)
            it->active = false;
        else
            it->next = now + std::max<uint32_t>(it->interval, 1);
        AS3Value result;
        AS3Value self;
        self.SetNull();
        if (!vm.CallFunction(function, self, result, uint32_t(args.size()), args.data())) {
            AS3Value exception = vm.GetPendingException();
            vm.ClearException();
            vm.LogExceptionWithStackTrace(exception);
        }
    }
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.active; }),
                  timers_.end());
}

} // namespace AS3
} // namespace Rediduduv
