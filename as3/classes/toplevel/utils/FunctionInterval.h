// FunctionInterval: the interval timer of setInterval and setTimeout in the playing movie's
// interval timers: it calls its function with the stored arguments each time the movie clock
// reaches its next call. Game thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "as3/vm/value/AS3Value.h"
#include "rir/script/IntervalTimer.h"

namespace Rediduduv {
namespace AS3 {

class VM;

class FunctionInterval : public RIr::IntervalTimer {
public:
    // Started at nowUs (the movie clock): the first call is due at nowUs + delay.
    FunctionInterval(VM& vm, const AS3Value& function, uint32_t delayMs, bool oneShot, const AS3Value* args,
                     uint32_t argc, uint64_t nowUs);
    ~FunctionInterval() override = default;

    // At most one call when due (an exception it raises goes to the output and is cleared);
    // then a one-shot timer ends, an interval keeps its schedule's phase (missed calls
    // skipped), its interval at least a tenth of the frame.
    void Invoke(RIr::MovieImpl* movie, float frameTime) override;
    void Call(uint64_t nowUs, float frameTime);
    bool IsActive() const override { return active_; }
    // Inactive; the function and arguments are let go.
    void Clear() override;
    // Timers of the machine (object) go when its movie root releases the script side.
    bool IsBoundTo(RIr::MovieImpl*, const void* object) const override { return object == vm_; }
    // Ends the timer when test accepts its function (the code of a movie being unloaded).
    bool ClearIfFromMovie(bool (*test)(const AS3Value& function, void* context), void* context);
    uint64_t GetNextInvokeTime() const override { return next_; }
    void SetId(int32_t id) override { id_ = id; }
    int32_t GetId() const override { return id_; }

private:
    VM* vm_;
    AS3Value function_;
    std::vector<AS3Value> args_;
    uint64_t interval_;
    uint64_t next_;
    int32_t id_ = 0;
    bool oneShot_;
    bool active_ = true;
};

} // namespace AS3
} // namespace Rediduduv
