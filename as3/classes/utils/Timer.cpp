// Timer and its interval in the movie's timers: start, stop, reset, the tick schedule and the
// TimerEvents; the class record built on EventDispatcher.
#include "as3/classes/utils/Timer.h"

#include <cmath>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr int32_t kErrorTimerDelay = 2066;

class TimerInstanceTraits : public InstanceTraits {
public:
    TimerInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    // Builds the Timer in place in the block from AllocInstance; when that gives null, out is left
    // untouched.
    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) Timer(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<Timer>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        // Argument checks are left to Init; an object that is not a Timer is skipped.
        if (Timer* t = Timer::FromValue(AS3Value(object)))
            t->Init(argc, argv);
    }
};

ClassTraits* MakeTimerClass(VM& vm, const NativeClassDesc& desc) {
    // The base class comes first: the traits find it by name.
    if (!FindEventClass(vm, "EventDispatcher"))
        return nullptr;
    return MakeNativeClassOf<NativeClass, TimerInstanceTraits>(vm, desc);
}

// Gives null after raising the coercion error, so a thunk that gets null must return without
// touching its result.
Timer* TimerReceiver(VM& vm, const AS3Value& self) {
    Timer* t = Timer::FromValue(self);
    if (!t)
        NativeArgs::ThrowCoercionFailed(vm, self, "flash.utils.Timer");
    return t;
}

void TimerThunkCurrentCount(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Timer* t = TimerReceiver(vm, self))
        result.SetInt(int32_t(t->GetCurrentCount()));
}
void TimerThunkGetDelay(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Timer* t = TimerReceiver(vm, self))
        result.SetNumber(t->GetDelay());
}
// Without an argument d stays NaN, which SetDelay rejects with the RangeError. A failed conversion
// leaves the delay as it was.
void TimerThunkSetDelay(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Timer* t = TimerReceiver(vm, self);
    double d = NAN;
    if (t && (argc == 0 || argv[0].ToNumber(d)))
        t->SetDelay(d);
}
void TimerThunkGetRepeatCount(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Timer* t = TimerReceiver(vm, self))
        result.SetInt(t->GetRepeatCount());
}
// Without an argument the count becomes 0, which means no limit. A run in progress keeps the
// repeat count it was started with.
void TimerThunkSetRepeatCount(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Timer* t = TimerReceiver(vm, self);
    int32_t n = 0;
    if (t && (argc == 0 || argv[0].ToInt32(n)))
        t->SetRepeatCount(n);
}
void TimerThunkRunning(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Timer* t = TimerReceiver(vm, self))
        result.SetBool(t->IsRunning());
}
// Passes no time, so without a movie the run is scheduled from time 0.
void TimerThunkStart(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (Timer* t = TimerReceiver(vm, self))
        t->Start();
}
void TimerThunkStop(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (Timer* t = TimerReceiver(vm, self))
        t->Stop();
}
void TimerThunkReset(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (Timer* t = TimerReceiver(vm, self))
        t->Reset();
}

// Takes the name before the signature, while the record stores the signature first.
#define RD_M(thunk, name, packed, types)                                                                     \
    { thunk, types, name, nullptr, packed, nullptr }
// A property that can be written has two rows of the same name, a getter without arguments and a
// setter with one.
const NativeMethodDesc kTimerMethods[] = {
    RD_M(TimerThunkCurrentCount, "currentCount", PackMethod(NativeMethodDesc::kGetter, 0, 0), kSigInt),
    RD_M(TimerThunkGetDelay, "delay", PackMethod(NativeMethodDesc::kGetter, 0, 0), kSigNumber),
    RD_M(TimerThunkSetDelay, "delay", PackMethod(NativeMethodDesc::kSetter, 1, 1), kSigVoidOfNumber),
    RD_M(TimerThunkGetRepeatCount, "repeatCount", PackMethod(NativeMethodDesc::kGetter, 0, 0), kSigInt),
    RD_M(TimerThunkSetRepeatCount, "repeatCount", PackMethod(NativeMethodDesc::kSetter, 1, 1), kSigVoidOfInt),
    RD_M(TimerThunkRunning, "running", PackMethod(NativeMethodDesc::kGetter, 0, 0), kSigBoolean),
    RD_M(TimerThunkStart, "start", PackMethod(NativeMethodDesc::kMethod, 0, 0), kSigVoid),
    RD_M(TimerThunkStop, "stop", PackMethod(NativeMethodDesc::kMethod, 0, 0), kSigVoid),
    RD_M(TimerThunkReset, "reset", PackMethod(NativeMethodDesc::kMethod, 0, 0), kSigVoid),
};
#undef RD_M

// Names the base class for the look-up by name; the event package owns the real record.
const NativeTypeDesc kTimerParentName = {
    NativeTypeDesc::kFlagPresent, 0, 0, 0, 0, 0, 0, "EventDispatcher", "flash.events", nullptr,
    kToplevelNoInterfaces};

// The method count is computed from the table, so a new row needs no change here.
const NativeTypeDesc kTimerType = {NativeTypeDesc::kFlagPresent,
                                   uint16_t(sizeof(Timer)),
                                   0,
                                   0,
                                   uint16_t(sizeof kTimerMethods / sizeof kTimerMethods[0]),
                                   0,
                                   0,
                                   "Timer",
                                   "flash.utils",
                                   &kTimerParentName,
                                   kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kTimerClassDesc = {&kTimerType, MakeTimerClass, nullptr,
                                         nullptr,     kTimerMethods,  nullptr};

// TimerInterval ----------------------------------------------------------------------------------

TimerInterval::TimerInterval(Timer* timer, uint64_t intervalUs, uint32_t count, int32_t repeatCount,
                             uint64_t nowUs)
    : timer_(timer), vm_(&timer->GetVM()), interval_(intervalUs), next_(nowUs + intervalUs), count_(count),
      repeat_(repeatCount) {
    // This count keeps a running Timer alive even when the script has dropped it. The Timer also
    // holds this interval, so the two form a cycle until Clear or Detach breaks it.
    timer_->AddRef();
}

// Covers a run dropped while still active; after Clear or Detach timer_ is null and nothing is
// released.
TimerInterval::~TimerInterval() {
    ReleaseTimer();
}

// The member is emptied first because Release may destroy the Timer, whose destructor calls back
// into Detach and drops its reference to this interval. Nothing of this object is touched after
// the Release.
void TimerInterval::ReleaseTimer() {
    GCObject* timer = timer_;
    timer_ = nullptr;
    if (timer)
        timer->Release();
}

// A null movie counts as time 0, so a run due later than that does nothing.
void TimerInterval::Invoke(RIr::MovieImpl* movie, float frameTime) {
    Tick(movie ? movie->GetMovieClock() : 0, frameTime);
}

// May be called repeatedly. The run is marked inactive before the release, so code reached through
// the release sees it stopped.
void TimerInterval::Clear() {
    active_ = false;
    ReleaseTimer();
}

// Compares with the stored machine pointer, not through timer_, so the answer still holds after
// the Timer has been released.
bool TimerInterval::IsBoundTo(RIr::MovieImpl*, const void* object) const {
    return object == vm_;
}

// A run already cleared is not tested and gives false.
bool TimerInterval::ClearIfFromMovie(bool (*test)(GCObject* timer, void* context), void* context) {
    if (!active_ || !timer_ || !test(timer_, context))
        return false;
    Clear();
    return true;
}

void TimerInterval::Tick(uint64_t nowUs, float frameTime) {
    if (!active_ || nowUs < next_)
        return;
    // Listeners may stop, restart or drop the Timer: keep it and this record for the tick.
    Ptr<TimerInterval> self(this);
    GCPtr<GCObject> keep(timer_);
    // A repeat count of 0 or less has no limit. The count can already be at the limit: a Timer
    // that finished at 3 of 3 and is started again without reset begins a run with count 3, which
    // sends no event and ends at its first due tick.
    if (repeat_ <= 0 || count_ < uint32_t(repeat_)) {
        ++count_;
        static_cast<Timer*>(keep.Get())->OnTick(count_, repeat_);
    }
    // A listener may have stopped the run, or OnTick finished it; an inactive run gets no new due
    // time.
    if (!active_)
        return;
    // Reached at the limit when the run began there, since OnTick itself clears a run that ticks
    // up to it.
    if (repeat_ > 0 && count_ >= uint32_t(repeat_)) {
        // Finished: the movie drops it; the Timer keeps it until start, stop or reset.
        Clear();
        return;
    }
    next_ = NextDueTime(next_, nowUs, interval_, frameTime);
}

// Timer ------------------------------------------------------------------------------------------

Timer::~Timer() {
    // The movie may still hold the interval after this. Detach cuts its pointer without a Release,
    // which must not happen on an object already being destroyed.
    if (interval_)
        interval_->Detach();
}

bool Timer::Init(uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    if (argc == 0) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063,
                      {"flash.utils::Timer()", ErrorArg::Number(1), ErrorArg::Number(0)});
        return false;
    }
    // Both arguments are converted before a field is written, and the repeat count is stored only
    // once the delay is accepted. A missing second argument gives 0, no limit.
    double delay = NAN;
    int32_t repeat = 0;
    if (!argv[0].ToNumber(delay) || (argc > 1 && !argv[1].ToInt32(repeat)))
        return false;
    if (!SetDelay(delay))
        return false;
    repeatCount_ = repeat;
    return true;
}

// Changes only the stored delay: an active run keeps its interval, and the new value is used by
// the next Start. NaN fails the >= test and infinity the isfinite test; on failure the old delay
// stays.
bool Timer::SetDelay(double delay) {
    // A negative or NaN delay has no interval.
    if (!(delay >= 0) || !std::isfinite(delay)) {
        GetVM().ThrowError(ErrorClass::kRangeError, kErrorTimerDelay);
        return false;
    }
    delay_ = delay;
    return true;
}

void Timer::Start(uint64_t nowUs) {
    // Starting a running Timer changes nothing, so its next tick keeps its time.
    if (interval_ && interval_->IsActive())
        return;
    // A finished run is still held here for its count. The count moves to the field first, so the
    // new run continues from it instead of from 0.
    if (interval_) {
        currentCount_ = interval_->GetCount();
        interval_ = nullptr;
    }
    // The movie's clock replaces the caller's time, because Invoke later compares the due time
    // with that same clock.
    RIr::MovieImpl* movie = GetVM().GetScriptMovie();
    if (movie)
        nowUs = movie->GetMovieClock();
    // Whole milliseconds, capped at 4294967295, so the product in microseconds fits 64 bits: a
    // delay of 33.9 gives 33 ms, or 33000.
    const double ms = std::min(std::trunc(delay_), 4294967295.0);
    interval_ = AdoptRef(new TimerInterval(this, uint64_t(ms) * 1000, currentCount_, repeatCount_, nowUs));
    // Without a movie the run is not registered; it advances only if something calls Tick through
    // GetInterval.
    if (movie) {
        movie->AddIntervalTimer(interval_.Get());
        // The movie root finds the runs of an unloaded movie's Timers.
        if (RIr::MovieRoot* root = movie->GetScriptRoot(); root && root->GetAVMVersion() == 2)
            static_cast<MovieRootServices*>(root)->AddTimerRun(interval_.Get());
    }
}

void Timer::Stop() {
    if (!interval_)
        return;
    // Saved before the interval goes, as GetCurrentCount falls back to this field once there is
    // none.
    currentCount_ = interval_->GetCount();
    RIr::MovieImpl* movie = GetVM().GetScriptMovie();
    if (movie && interval_->IsActive())
        movie->ClearIntervalTimer(interval_->GetId());
    // Needed also when there is no movie or the run had finished; a second Clear is harmless.
    interval_->Clear();
    interval_ = nullptr;
}

// The order matters: Stop writes the run's count into currentCount_, so zeroing first would be
// undone. Delay and repeat count are kept.
void Timer::Reset() {
    Stop();
    currentCount_ = 0;
}

// Called from Tick, which holds references to the Timer and the interval so that listeners may
// drop both.
void Timer::OnTick(uint32_t count, int32_t repeatCount) {
    currentCount_ = count;
    Dispatch("timer");
    // Tested after the "timer" listeners, which may have changed the run. With a limit of 3, a
    // listener that resets and starts at tick 3 leaves a new interval with count 0, so
    // "timerComplete" is not sent; after a plain stop interval_ is null.
    if (repeatCount > 0 && count >= uint32_t(repeatCount) && interval_ && interval_->GetCount() == count &&
        interval_->IsActive()) {
        // Finished before "timerComplete": its listeners see a stopped timer. The movie drops the
        // interval; the Timer keeps it (and its count) until start, stop or reset.
        interval_->Clear();
        Dispatch("timerComplete");
    }
}

// Builds a new TimerEvent for each call. If the class or its constructor cannot be found the event
// is silently skipped, and ticking goes on.
void Timer::Dispatch(const char* type) {
    VM& vm = GetVM();
    ClassTraits* ct = FindEventClass(vm, "TimerEvent");
    Class* k = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!k)
        return;
    // The event's type, then bubbles and cancelable, both false.
    AS3Value args[3];
    args[0].SetString(vm.GetStringManager().CreateFromCString(type));
    args[1].SetBool(false);
    args[2].SetBool(false);
    AS3Value event;
    // A failure to build the event is cleared here, so it does not stay pending in the machine
    // after the tick.
    if (!k->Construct(event, 3, args)) {
        vm.ClearException();
        return;
    }
    // The timer's own listeners only; the event is not marked dispatched.
    if (Event* e = Event::FromValue(event))
        EventDispatcher::DeliverToTarget(this, e);
}

// Gives null for non-objects, null references and objects of other classes; instances of script
// subclasses pass, as they are built on the same native Timer.
Timer* Timer::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<Timer*>(static_cast<AS3Object*>(value.AsObject()));
}

} // namespace AS3
} // namespace Rediduduv
