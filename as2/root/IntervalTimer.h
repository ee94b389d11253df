// The script-2 interval timer: setInterval and setTimeout records that the movie fires from its
// advance, calling a function, an object's method or a display object's method, and rescheduling
// on the timer's own grid. Game thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "kernel/ref/WeakRef.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/script/IntervalTimer.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

// Where a firing timer runs: the environment of clip (the root clip of the code that made the
// timer, or the display object whose method is called), or of level 0 when clip is null. Null
// when there is none.
using TimerEnvironmentLookup = Environment* (*)(RIr::MovieImpl* movie, RIr::DisplayObjectBase* clip);
// Installs the lookup (process-wide); answers the one it replaces.
TimerEnvironmentLookup SetTimerEnvironmentLookup(TimerEnvironmentLookup lookup);

// A delay in milliseconds as microseconds: whole milliseconds times 1000; NaN and negative
// delays 0, delays past the 64-bit range the largest count.
uint64_t IntervalMicroseconds(double milliseconds);

class IntervalTimer : public RIr::IntervalTimer {
public:
    // A function timer.
    IntervalTimer(const FunctionRef& function, RIr::DisplayObjectBase* rootClip, uint64_t intervalUs, bool single);
    // A method timer on an object (counted while the timer lives).
    IntervalTimer(Object* object, const RIr::ASString& method, RIr::DisplayObjectBase* rootClip, uint64_t intervalUs,
                  bool single);
    // A method timer on a display object (kept weakly).
    IntervalTimer(RIr::DisplayObjectBase* target, const RIr::ASString& method, RIr::DisplayObjectBase* rootClip,
                  uint64_t intervalUs, bool single);
    ~IntervalTimer() override;

    // Copies of the arguments handed to each call.
    void SetArguments(const Value* args, int32_t count);
    // Next time = the movie clock + the interval.
    void Start(RIr::MovieImpl* movie);

    void Invoke(RIr::MovieImpl* movie, float frameTime) override;
    bool IsActive() const override { return active_; }
    void Clear() override { active_ = false; }
    bool IsBoundTo(RIr::MovieImpl*, const void*) const override { return false; }
    uint64_t GetNextInvokeTime() const override { return nextUs_; }
    void SetId(int32_t id) override { id_ = id; }
    int32_t GetId() const override { return id_; }
    uint64_t GetInterval() const { return intervalUs_; }

private:
    void Call(Environment* env, ObjectInterface* thisObject, const Value& function);
    void Reschedule(RIr::MovieImpl* movie, float frameTime);

    FunctionRef function_;
    Object* object_ = nullptr; // counted
    WeakRef<RIr::DisplayObjectBase> target_;
    std::optional<RIr::ASString> method_; // none for a function timer
    std::vector<Value> args_;
    uint64_t intervalUs_;
    uint64_t nextUs_ = 0;
    int32_t id_ = 0;
    WeakRef<RIr::DisplayObjectBase> rootClip_;
    bool active_ = true;
    bool single_;
};

// setInterval (single false) and setTimeout (single true) as natives: the timer made, given an
// id by the target's movie and started; the result the id, or undefined when no timer is made.
void StartIntervalTimer(const FnCall& call, bool single);

} // namespace AS2
} // namespace Rediduduv
