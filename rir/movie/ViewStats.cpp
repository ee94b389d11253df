// ViewStats: function registration, the call stack and call trees, and the collection of the
// per-movie totals into statistics bags.
#include "rir/movie/ViewStats.h"

#include <utility>

#include "kernel/log/StatBag.h"

namespace Rediduduv {
namespace RIr {

// Keeps a stack of open timed calls and, as each one ends, moves its record under its parent or
// into the root list, so the roots hold finished trees only. Beginning or ending a call also
// publishes the position of the innermost open function under a second lock, taken while the main
// lock is held. Collecting walks the finished trees, sorts each record's time into a total by
// function id and hands twelve of those totals to a bag. Methods ending in Locked expect the
// caller to hold the main lock already.
std::atomic<uint32_t> ViewStats::nextViewId_{0};

namespace {

constexpr uint32_t kViewStatsKindFunction = 1;

// The kind sits in the upper 32 bits and the id in the lower, so the cast alone extracts the id:
// 0x100000016 is kind 1, id 22, the lowest host call.
bool ViewStatsIsHostCall(uint64_t key) {
    uint32_t id = uint32_t(key);
    return (key >> 32) == kViewStatsKindFunction && id >= 22 && id <= 70;
}

// Adds one record's time and count to the total its function id belongs to.
void ViewStatsAddRecord(ViewStats::Totals* t, const ViewStats::CallRecord& r) {
    // Records of other kinds add nothing themselves, but the caller still visits their children.
    if ((r.key >> 32) != kViewStatsKindFunction)
        return;
    const uint32_t id = uint32_t(r.key);
    const uint64_t time = r.GetTime();
    switch (id) {
    case 0:
        t->advance += time;
        return;
    case 1:
        t->timeline += time;
        return;
    case 2:
        t->action += time;
        return;
    case 3:
        t->input += time;
        return;
    case 4:
        t->mouse += time;
        return;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 14:
        t->other += time;
        return;
    case 11:
    case 12:
    case 13:
        t->display += time;
        return;
    // This id is counted without its time.
    case 16:
        ++t->count16;
        return;
    case 17:
        t->gradientGen += time;
        return;
    case 18:
    case 19:
        t->fontMiss += time;
        ++t->fontMissCount;
        return;
    case 20:
        t->fontThrash += time;
        ++t->fontThrashCount;
        return;
    // The three script groups leave by break rather than return, so they also reach the shared sum
    // below. A record with id 22 and time 8 adds 8 to getVariable, 8 to scriptCommunication and 1
    // to its count.
    case 22:
    case 23:
    case 24:
    case 33:
    case 38:
    case 40:
    case 55:
        t->getVariable += time;
        break;
    case 25:
    case 26:
    case 27:
    case 34:
    case 39:
    case 41:
    case 54:
        t->setVariable += time;
        break;
    case 28:
    case 29:
    case 30:
    case 31:
    case 35:
    case 63:
        t->invoke += time;
        break;
    // Group record 21 lands here. Its time is the sum of its children, which are visited on their
    // own, so adding it would count host calls twice.
    default:
        return;
    }
    t->scriptCommunication += time;
    ++t->scriptCommunicationCount;
}

} // namespace

ViewStats::ViewStats() : waitEvent_(true) {
    // fetch_add returns the value before the increment, so the first view gets id 0 and views made
    // on different threads never draw the same number at once.
    viewId_ = nextViewId_.fetch_add(1);
    RegisterFunction(kViewStatsKindFunction, kViewStatsObjectInterface, "Object Interface", 0, 0, false);
}

ViewStats::~ViewStats() = default;

// Lookup, registration and the start of the call happen under one hold of the lock, so two threads
// bringing the same new name cannot both register it. The first new name gets id 72, the next 73.
// A name given with an explicit id is not entered in names_, so FindFunctionId does not learn it
// from here.
void ViewStats::BeginFunction(const String& name, int32_t id, uint64_t startValue) {
    ScopedLock guard(&lock_);
    uint32_t functionId;
    if (id == -1) {
        const uint32_t* known = names_.Get(name);
        if (known) {
            functionId = *known;
        } else {
            functionId = nextFunctionId_;
            RegisterFunctionLocked(kViewStatsKindFunction, functionId, name, 0, 0, false, FunctionInfo());
            names_.Set(name, functionId);
            ++nextFunctionId_;
        }
    } else {
        functionId = uint32_t(id);
        if (!functions_.Get(MakeKey(kViewStatsKindFunction, functionId)))
            RegisterFunctionLocked(kViewStatsKindFunction, functionId, name, 0, 0, false, FunctionInfo());
    }
    BeginCallLocked(kViewStatsKindFunction, functionId, startValue);
}

void ViewStats::EndCurrent(uint64_t duration) {
    ScopedLock guard(&lock_);
    // The key is taken from the top record itself, so the match test in EndCallLocked passes.
    if (!stack_.IsEmpty())
        EndCallLocked(stack_.Back().call->key, duration);
}

void ViewStats::RegisterFunction(uint32_t kind, uint32_t id, const String& name, uint32_t value1,
                                 uint32_t value2, bool capturePosition, const FunctionInfo& position) {
    ScopedLock guard(&lock_);
    RegisterFunctionLocked(kind, id, name, value1, value2, capturePosition, position);
}

void ViewStats::RegisterFunctionLocked(uint32_t kind, uint32_t id, const String& name, uint32_t value1,
                                       uint32_t value2, bool capturePosition, const FunctionInfo& position) {
    const uint64_t key = MakeKey(kind, id);
    // A known key keeps its name and values; only the position may change. The info pointer is
    // replaced each time, while the line moves only downwards: stored 40 and new 12 gives 12, then
    // 30 leaves 12, and 0 counts as no line.
    if (Ptr<FunctionDesc>* existing = functions_.Get(key)) {
        if (capturePosition) {
            FunctionInfo& stored = (*existing)->position;
            stored.info = position.info;
            if (position.line != 0 && (stored.line == 0 || position.line < stored.line))
                stored.line = position.line;
        }
        return;
    }
    Ptr<FunctionDesc> desc = AdoptRef(new FunctionDesc);
    if (!desc)
        return;
    desc->name = name;
    desc->value1 = value1;
    desc->value2 = value2;
    if (capturePosition)
        desc->position = position;
    functions_.Set(key, desc);
}

int32_t ViewStats::FindFunctionId(const char* name) const {
    ScopedLock guard(&lock_);
    const uint32_t* id = names_.Get(name);
    return id ? int32_t(*id) : -1;
}

void ViewStats::BeginCall(uint32_t kind, uint32_t id, uint64_t startValue) {
    ScopedLock guard(&lock_);
    BeginCallLocked(kind, id, startValue);
}

// Pushes a new record without linking it to its parent; that happens when the call ends. Until
// then neither it nor its finished children show up in the totals.
void ViewStats::BeginCallLocked(uint32_t kind, uint32_t id, uint64_t startValue) {
    Ptr<CallRecord> call = AdoptRef(new CallRecord);
    if (!call)
        return;
    call->key = MakeKey(kind, id);
    call->startValue = startValue;
    call->serial = ++serialCounter_;
    StackEntry entry;
    entry.call = call;
    // The position is copied into the entry, so a later registration does not alter calls already
    // open. An unregistered key leaves it empty.
    if (const Ptr<FunctionDesc>* desc = functions_.Get(call->key))
        entry.position = (*desc)->position;
    entry.value = startValue;
    if (!stack_.PushBack(std::move(entry)))
        return;
    SetCurrentFunction(stack_.Back().position);
}

void ViewStats::EndCall(uint32_t kind, uint32_t id, uint64_t duration) {
    ScopedLock guard(&lock_);
    EndCallLocked(MakeKey(kind, id), duration);
}

// Only the innermost call can end; a key that does not match the top leaves everything unchanged.
void ViewStats::EndCallLocked(uint64_t key, uint64_t duration) {
    if (stack_.IsEmpty() || stack_.Back().call->key != key)
        return;
    // This reference keeps the record alive once the pop destroys the stack entry that held it.
    Ptr<CallRecord> call = stack_.Back().call;
    // The end is derived from the duration, so GetTime gives it back: start 1000 and duration 25
    // store 1025.
    call->endValue = call->startValue + duration;
    stack_.PopBack();
    SetCurrentFunction(stack_.IsEmpty() ? FunctionInfo() : stack_.Back().position);
    if (!stack_.IsEmpty()) {
        // A nested call goes under its parent even when it is a host call; grouping applies only
        // to calls that end with an empty stack.
        stack_.Back().call->children.PushBack(call);
    } else if (ViewStatsIsHostCall(key)) {
        // Host calls gather under one group record per collection.
        const uint64_t groupKey = MakeKey(kViewStatsKindFunction, kViewStatsObjectInterface);
        CallRecord* group = nullptr;
        for (const Ptr<CallRecord>& root : roots_) {
            if (root->key == groupKey) {
                group = root.Get();
                break;
            }
        }
        if (group) {
            // The group starts at 0, so its end is the running sum: host calls of 5 and 7 leave it
            // at 12 with two children.
            group->endValue += duration;
        } else {
            Ptr<CallRecord> created = AdoptRef(new CallRecord);
            if (!created || !roots_.PushBack(created))
                return;
            created->key = groupKey;
            created->startValue = 0;
            created->endValue = duration;
            created->serial = ++serialCounter_;
            group = created.Get();
        }
        group->children.PushBack(call);
    } else {
        roots_.PushBack(call);
    }
    // Tested only when a call ends, after the pop, so the depth counts the calls still open. A
    // negative depth means disarmed, and firing disarms it again.
    if (triggerDepth_ >= 0 && stack_.GetSize() >= size_t(triggerDepth_)) {
        waitEvent_.Reset();
        triggerDepth_ = -1;
    }
}

void ViewStats::SetCurrentFunction(const FunctionInfo& info) {
    ScopedLock guard(&currentLock_);
    current_ = info;
}

ViewStats::FunctionInfo ViewStats::GetCurrentFunction() const {
    ScopedLock guard(&currentLock_);
    return current_;
}

void ViewStats::ArmTrigger(int32_t depth) {
    ScopedLock guard(&lock_);
    triggerDepth_ = depth;
}

ViewStats::Totals ViewStats::ComputeTotals() const {
    ScopedLock guard(&lock_);
    Totals totals;
    // Walk without recursion: call trees may be deep.
    Array<const CallRecord*> pending;
    for (const Ptr<CallRecord>& root : roots_)
        pending.PushBack(root.Get());
    // The raw pointers stay valid because the lock is held throughout and the roots own every
    // record reached. Visiting order does not matter, since the records are only summed.
    while (!pending.IsEmpty()) {
        const CallRecord* r = pending.Back();
        pending.PopBack();
        ViewStatsAddRecord(&totals, *r);
        for (const Ptr<CallRecord>& child : r->children)
            pending.PushBack(child.Get());
    }
    return totals;
}

bool ViewStats::Collect(StatBag* bag, bool reset) {
    // Taken before the lock below, because ComputeTotals locks for itself.
    Totals t = ComputeTotals();
    bool ok = true;
    if (bag) {
        const std::pair<uint32_t, uint64_t> values[] = {
            {kStatTicksAdvance, t.advance},
            {kStatTicksTimeline, t.timeline},
            {kStatTicksAction, t.action},
            {kStatTicksInput, t.input},
            {kStatTicksMouse, t.mouse},
            {kStatTicksGetVariable, t.getVariable},
            {kStatTicksSetVariable, t.setVariable},
            {kStatTicksInvoke, t.invoke},
            {kStatTicksDisplay, t.display},
            {kStatTicksFontThrash, t.fontThrash},
            {kStatTicksGradientGen, t.gradientGen},
            {kStatTicksFontMiss, t.fontMiss},
        };
        // AddStat stands before the && so that one refusal does not keep the remaining values from
        // being offered.
        for (const auto& v : values)
            ok = bag->AddStat(v.first, v.second) && ok;
    }
    // Runs even with a null bag or after a refusal. Clearing the roots also drops the host call
    // group, so the next host call creates a new one.
    if (reset) {
        ScopedLock guard(&lock_);
        roots_.Clear();
        serialCounter_ = 0;
    }
    return ok;
}

void ViewStats::SetRenderCounters(const ViewStatsRenderSource* source) {
    ScopedLock guard(&lock_);
    // A null source leaves the previously stored values in place.
    if (source)
        source->GetRenderCounters(&renderInt0_, &renderFloat0_, &renderFloat1_, &renderFloat2_, &renderInt1_);
}

void ViewStats::SetMovieName(const char* path) {
    if (!path) {
        movieName_.Clear();
        return;
    }
    // Moves past each separator, so "ui/menus\main.swf" gives "main.swf", a path without
    // separators is kept whole and one ending in a separator gives an empty name.
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    movieName_ = String(name);
}

size_t ViewStats::GetStackDepth() const {
    ScopedLock guard(&lock_);
    return stack_.GetSize();
}

size_t ViewStats::GetRootCount() const {
    ScopedLock guard(&lock_);
    return roots_.GetSize();
}

// Returns a counted reference, so the record outlives a later reset; an index past the end gives
// null.
Ptr<ViewStats::CallRecord> ViewStats::GetRoot(size_t index) const {
    ScopedLock guard(&lock_);
    return index < roots_.GetSize() ? roots_[index] : Ptr<CallRecord>();
}

} // namespace RIr
} // namespace Rediduduv
