// The script-2 interval timer.
#include "as2/root/IntervalTimer.h"

#include <cmath>

#include "as2/call/FnCall.h"
#include "as2/call/ValueStack.h"
#include "rir/display/Sprite.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Shared by the timers of all movies. While it is null no environment is found, and a timer that
// comes due calls nothing.
TimerEnvironmentLookup timerLookup = nullptr;

Environment* LookUpEnvironment(RIr::MovieImpl* movie, RIr::DisplayObjectBase* clip) {
    if (!timerLookup)
        return nullptr;
    // The clip's own environment is preferred. When there is no clip, or the lookup finds nothing
    // for it, level 0 is asked instead.
    if (Environment* env = clip ? timerLookup(movie, clip) : nullptr)
        return env;
    return timerLookup(movie, nullptr);
}

} // namespace

// The old lookup is handed back so that a caller can put it back later.
TimerEnvironmentLookup SetTimerEnvironmentLookup(TimerEnvironmentLookup lookup) {
    TimerEnvironmentLookup old = timerLookup;
    timerLookup = lookup;
    return old;
}

uint64_t IntervalMicroseconds(double milliseconds) {
    // Written as a negated comparison so that NaN, which fails every comparison, also lands here.
    if (!(milliseconds > 0))
        return 0; // NaN and negative delays: a tenth of a frame in effect
    // Whole milliseconds first, so 99.9 ms is 99 000 us.
    constexpr double kLargestMs = double(UINT64_MAX / 1000);
    // Checked before the cast and the multiplication, as either would overflow for larger delays.
    // Below the limit a fraction is cut off, so 0.5 ms gives 0.
    if (milliseconds >= kLargestMs)
        return UINT64_MAX;
    return uint64_t(milliseconds) * 1000;
}

// Which constructor ran decides the branch Invoke takes: a function that is not empty first, then
// object_, and otherwise the weak target. The root clip is kept weakly in all three, so a timer
// does not keep its movie clip alive.
IntervalTimer::IntervalTimer(const FunctionRef& function, RIr::DisplayObjectBase* rootClip, uint64_t intervalUs,
                             bool single)
    : function_(function), intervalUs_(intervalUs), rootClip_(rootClip), single_(single) {}

IntervalTimer::IntervalTimer(Object* object, const RIr::ASString& method, RIr::DisplayObjectBase* rootClip,
                             uint64_t intervalUs, bool single)
    : object_(object), method_(method), intervalUs_(intervalUs), rootClip_(rootClip), single_(single) {
    if (object_)
        AddRefObject(object_);
}

IntervalTimer::IntervalTimer(RIr::DisplayObjectBase* target, const RIr::ASString& method,
                             RIr::DisplayObjectBase* rootClip, uint64_t intervalUs, bool single)
    : target_(target), method_(method), intervalUs_(intervalUs), rootClip_(rootClip), single_(single) {}

IntervalTimer::~IntervalTimer() {
    if (object_)
        ReleaseObject(object_);
}

void IntervalTimer::SetArguments(const Value* args, int32_t count) {
    // Replaces earlier arguments; a negative count is taken as none.
    args_.assign(args, args + (count > 0 ? count : 0));
}

void IntervalTimer::Start(RIr::MovieImpl* movie) {
    uint64_t clock = movie ? movie->GetMovieClock() : 0;
    // Stops at the largest time instead of wrapping, since a wrapped sum would be small and make
    // the timer due at once. With the clock at 2 000 000 and an interval of 500 000 the first call
    // is due at 2 500 000.
    nextUs_ = intervalUs_ > UINT64_MAX - clock ? UINT64_MAX : clock + intervalUs_;
}

void IntervalTimer::Call(Environment* env, ObjectInterface* thisObject, const Value& function) {
    uint32_t pushed = 0;
    // Pushed from last to first, so that the first argument ends on top and argument i lies i
    // places below it. For a, b, c the pushes are c, b, a, and the index of a is what the call
    // gets.
    for (size_t i = args_.size(); i-- > 0; ++pushed) {
        if (!env->Push(args_[i])) {
            // pushed counts only the pushes that worked, so the stack is left as it was found and
            // the call is skipped.
            env->Drop(pushed);
            return;
        }
    }
    Value result;
    int32_t count = int32_t(args_.size());
    function.Invoke(&result, thisObject, env, count, count ? env->GetStack().GetTopIndex() : 0);
    env->Drop(pushed);
}

void IntervalTimer::Invoke(RIr::MovieImpl* movie, float frameTime) {
    if (!active_ || !movie || movie->GetMovieClock() < nextUs_)
        return;
    // Held for the call: the script may clear this timer and the movie drop it.
    Ptr<IntervalTimer> hold(this);
    // The function or method is called only when an environment is found, but the timer is
    // rescheduled either way and tries again next period.
    if (!function_.IsEmpty()) {
        Ptr<RIr::DisplayObjectBase> root = rootClip_.Lock();
        if (Environment* env = LookUpEnvironment(movie, root.Get())) {
            Value function;
            function.SetFunction(function_);
            Call(env, nullptr, function);
        }
    } else if (object_) {
        Ptr<RIr::DisplayObjectBase> root = rootClip_.Lock();
        Environment* env = LookUpEnvironment(movie, root.Get());
        Value method;
        // The method is looked up by name at each firing, so a script that assigns a new one
        // changes what the running timer calls. A missing method is skipped without ending the
        // timer.
        if (env && object_->GetMemberRaw(env->GetStringContext(), *method_, &method)) {
            // The object stays counted by the timer, which the hold keeps.
            Call(env, object_, method);
        }
    } else {
        Ptr<RIr::DisplayObjectBase> target = target_.Lock();
        // Runs in the environment of the target itself, not of the root clip. The Ptr keeps the
        // target alive through the call, which may remove it from the movie.
        Environment* env = target ? LookUpEnvironment(movie, target.Get()) : nullptr;
        Value self;
        if (env)
            self.SetCharacter(target.Get());
        ObjectInterface* thisObject = env ? self.ToObjectInterface(env) : nullptr;
        // Without a target or an environment there is no this object to call on, and the timer is
        // switched off for good.
        if (!thisObject) {
            active_ = false; // the clip is gone
        } else {
            Value method;
            if (thisObject->GetMemberRaw(env->GetStringContext(), *method_, &method))
                Call(env, thisObject, method);
        }
    }
    // After the call, so that the clock is read with the script's changes in it. A timer the
    // script cleared stays inactive, as only the next time is set here.
    Reschedule(movie, frameTime);
}

void IntervalTimer::Reschedule(RIr::MovieImpl* movie, float frameTime) {
    if (single_) {
        active_ = false;
        return;
    }
    // A tenth of the frame time in microseconds is the shortest period: at 0.05 s per frame it is
    // 5000, so an interval of 1000 runs with a period of 5000.
    auto tenth = uint32_t(uint64_t(double(frameTime) * 1000000.0 / 10.0));
    uint64_t period = intervalUs_ > tenth ? intervalUs_ : tenth;
    uint64_t clock = movie->GetMovieClock();
    // With neither an interval nor a frame time the division below would be by zero; the timer is
    // simply due again now.
    if (period == 0) {
        nextUs_ = clock;
        return;
    }
    if (clock < nextUs_)
        return; // the script moved the clock back; keep the time
    // The first point of the timer's own grid after the clock: missed periods are skipped.
    uint64_t steps = (clock - nextUs_) / period + 1;
    // steps is at least 1, so the new time is past the clock. With a due time of 1 000 000, a
    // period of 300 000 and the clock at 1 700 000 it is 3, giving 1 900 000; the points at 1 300
    // 000 and 1 600 000 are dropped. Dividing here tests for overflow without causing it.
    if (steps > (UINT64_MAX - nextUs_) / period)
        nextUs_ = UINT64_MAX;
    else
        nextUs_ += steps * period;
}

void StartIntervalTimer(const FnCall& call, bool single) {
    // This and the other early returns leave call.result alone, so the script sees no timer id.
    if (call.argCount < 2)
        return;
    Environment* env = call.env;
    RIr::DisplayObjectBase* target = env->GetTarget();
    RIr::MovieImpl* movie = env->GetMovie() ? RIr::MovieImpl::FromObjectMovie(env->GetMovie()) : nullptr;
    if (!movie)
        return;
    RIr::DisplayObjectBase* root = target ? target->GetRootMovieSprite() : nullptr;
    const Value& first = *call.Arg(0);
    Ptr<IntervalTimer> timer;
    // Position of the delay: 2 for object, method name, delay; 1 for function, delay.
    int32_t delayIndex = 2;
    if (first.GetKind() == Value::kFunction || first.GetKind() == Value::kUnresolvedClass) {
        delayIndex = 1;
        FunctionRef function = first.ToFunction(env);
        // A class reference that does not resolve to a function makes no timer.
        if (function.IsEmpty())
            return;
        timer = AdoptRef(new IntervalTimer(function, root, IntervalMicroseconds(call.Arg(1)->ToNumber(env)), single));
    } else if (first.GetKind() == Value::kObject || first.GetKind() == Value::kDisplayObject) {
        if (call.argCount < 3)
            return;
        RIr::ASString method = call.Arg(1)->ToString(env);
        uint64_t interval = IntervalMicroseconds(call.Arg(2)->ToNumber(env));
        if (first.GetKind() == Value::kObject) {
            timer = AdoptRef(new IntervalTimer(first.GetObject(), method, root, interval, single));
        } else {
            RIr::DisplayObjectBase* clip = first.ToDisplayObject(env);
            if (!clip)
                return;
            timer = AdoptRef(new IntervalTimer(clip, method, root, interval, single));
        }
    } else {
        return;
    }
    // For a function, a delay and two more arguments, argCount is 4 and delayIndex 1, so arguments
    // 2 and 3 are copied.
    if (call.argCount > delayIndex + 1) {
        // Arguments after the delay, in order (argument i lies at first - i).
        std::vector<Value> extra;
        for (int32_t i = delayIndex + 1; i < call.argCount; ++i)
            extra.push_back(*call.Arg(i));
        timer->SetArguments(extra.data(), int32_t(extra.size()));
    }
    int32_t id = movie->AddIntervalTimer(timer.Get());
    call.result->SetNumber(double(id));
    // Until this runs the next time is 0, which Invoke would take as already due, so it must
    // happen before the movie's next advance.
    timer->Start(movie);
}

} // namespace AS2
} // namespace Rediduduv
