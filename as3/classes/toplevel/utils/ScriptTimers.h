// The timers of setTimeout and setInterval on a millisecond clock the host gives (a fake one in
// tests): each holds its function and call arguments; due timers run from the host's advance,
// earliest first. Game thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class VM;

class ScriptTimers {
public:
    using Clock = std::function<uint64_t()>;

    // The clock's value now is time 0 of getTimer.
    explicit ScriptTimers(Clock clock);
    ~ScriptTimers() { Clear(); }
    ScriptTimers(const ScriptTimers&) = delete;
    ScriptTimers& operator=(const ScriptTimers&) = delete;

    uint64_t GetElapsedMs() const { return clock_() - start_; }
    // A started timer (next call at now + delay); its id, never 0.
    uint32_t Add(const AS3Value& function, uint32_t delayMs, bool oneShot, const AS3Value* args,
                 uint32_t argc);
    // Stops the timer of id; unknown ids do nothing.
    void Remove(uint32_t id);
    // Calls each timer due now once, earliest due first (then in creation order). A timer made
    // or cleared by a call is seen from the next run on; an exception a call raises is written
    // to the machine's output and cleared.
    void RunDue(VM& vm);
    size_t GetActiveCount() const;
    // Drops every timer and its references (before the machine goes).
    void Clear() { timers_.clear(); }
    // Drops the timers whose function test accepts (the code of a movie being unloaded); the
    // count dropped.
    size_t RemoveIf(bool (*test)(const AS3Value& function, void* context), void* context);

private:
    struct Timer {
        uint32_t id;
        bool oneShot;
        bool active;
        uint32_t interval;
        uint64_t next;
        AS3Value function;
        std::vector<AS3Value> args;
    };

    Clock clock_;
    uint64_t start_;
    uint32_t nextId_ = 1;
    std::vector<Timer> timers_;
};

} // namespace AS3
} // namespace Rediduduv
