// ViewStats: a playing movie's profiler statistics: the player's timed work as trees of call
// records keyed by (kind, function id), summed into the "Ticks" statistics of a StatBag.
// Any thread: registries, call stack, root list and trees under the main lock; the current
// function under a small lock of its own; the two plain totals without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "kernel/thread/Lock.h"
#include "kernel/ref/Ptr.h"
#include "kernel/Random.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"
#include "kernel/thread/SyncEvent.h"

namespace Rediduduv {

class StatBag;

namespace RIr {

// Timed function ids the player uses (kind 1).
enum ViewStatsFunction : uint32_t {
    kViewStatsAdvance = 0,
    kViewStatsTimeline = 1,
    kViewStatsAction = 2,
    kViewStatsInput = 3,
    kViewStatsMouse = 4,
    kViewStatsObjectInterface = 21, // group of host calls through the value interface
    kViewStatsFirstByName = 72,     // ids of functions registered by name start here
};

// The five render values a renderer reports.
class ViewStatsRenderSource {
public:
    virtual ~ViewStatsRenderSource() = default;
    virtual void GetRenderCounters(int32_t* first, float* second, float* third, float* fourth,
                                   int32_t* fifth) const = 0;
};

// Where a timed function is: an opaque caller-owned pointer and a line.
struct ViewStatsFunctionInfo {
    const void* info = nullptr;
    uint32_t line = 0;
};

class ViewStats : public RefCountBase<ViewStats, kStatMovieViewOther> {
public:
    using FunctionInfo = ViewStatsFunctionInfo;

    class FunctionDesc : public RefCountBase<FunctionDesc, kStatRemoteFrameProfile> {
    public:
        String name;
        uint32_t value1 = 0;
        uint32_t value2 = 0;
        FunctionInfo position;
    };

    class CallRecord : public RefCountBase<CallRecord, kStatRemoteFrameProfile> {
    public:
        uint64_t key = 0;
        uint64_t startValue = 0;
        uint64_t endValue = 0;
        uint32_t serial = 0;
        Array<Ptr<CallRecord>> children;

        uint64_t GetTime() const { return endValue - startValue; }
    };

    // Per-movie totals of one collection (time and count per reported statistic).
    struct Totals {
        uint64_t advance = 0, timeline = 0, action = 0, input = 0, mouse = 0;
        uint64_t display = 0, gradientGen = 0, fontMiss = 0, fontThrash = 0;
        uint64_t getVariable = 0, setVariable = 0, invoke = 0;
        uint64_t scriptCommunication = 0, scriptCommunicationCount = 0;
        uint64_t count16 = 0, fontMissCount = 0, fontThrashCount = 0;
        uint64_t other = 0; // ids 5-10 and 14: kept, not reported
    };

    static constexpr uint64_t MakeKey(uint32_t kind, uint32_t id) { return (uint64_t(kind) << 32) | id; }

    ViewStats();
    ~ViewStats() override;
    ViewStats(const ViewStats&) = delete;
    ViewStats& operator=(const ViewStats&) = delete;

    // Starts a call of function id (kind 1); id -1 looks the name up, registering it under the
    // next free id when new.
    void BeginFunction(const String& name, int32_t id, uint64_t startValue);
    // Ends the call on top of the stack, if any, after duration.
    void EndCurrent(uint64_t duration);
    void AddCounterA(uint32_t n) { counterA_ += n; }
    void AddCounterB(uint32_t n) { counterB_ += n; }
    uint32_t GetCounterA() const { return counterA_; }
    uint32_t GetCounterB() const { return counterB_; }

    // Adds the twelve totals to bag (ids 351, 354, 352, 355, 356, 358, 359, 360, 362, 363, 364,
    // 365); with reset the finished call trees go and the serial counter restarts. Open calls
    // and registered functions stay. False when the bag refused a value.
    bool Collect(StatBag* bag, bool reset);
    // The totals of the finished call trees, without touching a bag.
    Totals ComputeTotals() const;
    void SetRenderCounters(const ViewStatsRenderSource* source);
    // The file name part of path ('/' and '\' both separate).
    void SetMovieName(const char* path);
    const String& GetMovieName() const { return movieName_; }
    uint32_t GetViewId() const { return viewId_; }

    // Registers (kind, id) when new; otherwise, with capturePosition, refreshes the stored
    // position (the line keeps the smaller non-zero value).
    void RegisterFunction(uint32_t kind, uint32_t id, const String& name, uint32_t value1, uint32_t value2,
                          bool capturePosition, const FunctionInfo& position = FunctionInfo());
    // The id a name was registered under, or -1.
    int32_t FindFunctionId(const char* name) const;
    void BeginCall(uint32_t kind, uint32_t id, uint64_t startValue);
    // Ends the top call when it has this key; ignored otherwise.
    void EndCall(uint32_t kind, uint32_t id, uint64_t duration);
    FunctionInfo GetCurrentFunction() const;

    // The wait event is reset once the stack reaches depth (then the trigger disarms).
    void ArmTrigger(int32_t depth);
    SyncEvent* GetWaitEvent() { return &waitEvent_; }

    // Inspection, for tools and tests; under the main lock.
    size_t GetStackDepth() const;
    size_t GetRootCount() const;
    Ptr<CallRecord> GetRoot(size_t index) const;

private:
    struct StackEntry {
        Ptr<CallRecord> call;
        FunctionInfo position;
        uint64_t value = 0;
    };

    void RegisterFunctionLocked(uint32_t kind, uint32_t id, const String& name, uint32_t value1,
                                uint32_t value2, bool capturePosition, const FunctionInfo& position);
    void BeginCallLocked(uint32_t kind, uint32_t id, uint64_t startValue);
    void EndCallLocked(uint64_t key, uint64_t duration);
    void SetCurrentFunction(const FunctionInfo& info);

    HashTable<uint64_t, Ptr<FunctionDesc>> functions_;
    HashTable<String, uint32_t> names_;
    uint32_t nextFunctionId_ = kViewStatsFirstByName;
    Array<StackEntry> stack_;
    Array<Ptr<CallRecord>> roots_;
    uint32_t serialCounter_ = 0;
    int32_t triggerDepth_ = -1;
    FunctionInfo current_;
    mutable Lock currentLock_;
    mutable Lock lock_;
    uint32_t viewId_;
    String movieName_;
    int32_t renderInt0_ = 0;
    float renderFloat0_ = 0.0f, renderFloat1_ = 0.0f, renderFloat2_ = 0.0f;
    int32_t renderInt1_ = 0;
    RandomGenerator random_;
    uint32_t counterA_ = 0;
    uint32_t counterB_ = 0;
    SyncEvent waitEvent_;

    static std::atomic<uint32_t> nextViewId_;
};

} // namespace RIr
} // namespace Rediduduv
