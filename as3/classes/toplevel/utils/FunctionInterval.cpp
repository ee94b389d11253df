#include "as3/classes/toplevel/utils/FunctionInterval.h"

#include "as3/vm/machine/VM.h"
#include "kernel/ref/Ptr.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

FunctionInterval::FunctionInterval(VM& vm, const AS3Value& function, uint32_t delayMs, bool oneShot,
                                   const AS3Value* args, uint32_t argc, uint64_t nowUs)
    : vm_(&vm), function_(function), args_(args, args + argc), interval_(uint64_t(delayMs) * 1000),
      next_(nowUs + uint64_t(delayMs) * 1000), oneShot_(oneShot) {}

void FunctionInterval::Invoke(RIr::MovieImpl* movie, float frameTime) {
    Call(movie ? movie->GetMovieClock() : 0, frameTime);
}

void FunctionInterval::Call(uint64_t nowUs, float frameTime) {
    if (!active_ || nowUs < next_)
        return;
    // The call may clear this timer (and let go of what it holds) or drop the movie's hold: the
    // arguments are lent to the call and come back only while the timer stays active.
    Ptr<FunctionInterval> self(this);
    AS3Value function = function_;
    std::vector<AS3Value> args;
    args.swap(args_);
    AS3Value result;
    AS3Value thisValue;
    thisValue.SetNull();
    if (!vm_->CallFunction(function, thisValue, result, uint32_t(args.size()), args.data())) {
        AS3Value exception = vm_->GetPendingException();
        vm_->ClearException();
        vm_->LogExceptionWithStackTrace(exception);
    }
    if (!active_)
        return;
    args_.swap(args);
    if (oneShot_) {
        Clear();
        return;
    }
    next_ = NextDueTime(next_, nowUs, interval_, frameTime);
}

void FunctionInterval::Clear() {
    active_ = false;
    function_.SetUndefined();
    args_.clear();
}

bool FunctionInterval::ClearIfFromMovie(bool (*test)(const AS3Value& function, void* context),
                                        void* context) {
    if (!active_ || !test(function_, context))
        return false;
    Clear();
    return true;
}

} // namespace AS3
} // namespace Rediduduv
