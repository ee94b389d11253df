// MemorySummary: the record a movie's profiler adds heap statistics into, by statistic id,
// before copying selected counters into its statistics bag. It only stores the counters; what
// each id means belongs to kernel/log/Stat.h.
// Any thread that holds a reference; the profiler fills one record from one thread.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class MemorySummary : public RefCountBase<MemorySummary, kStatRemoteFrameProfile> {
public:
    // Counter slots: ids 0 to 10 one each, 11 to 13 shared, 14, then the group totals.
    enum Counter : uint32_t {
        kCounterSharedIds = 11, // ids 11, 12 and 13
        kCounterId14 = 12,
        kCounterRenderer = 13, // group totals, by the groups of kernel/log/Stat.h
        kCounterMovieDef = 14,
        kCounterMovieView = 15,
        kCounterGrandTotal = 16,
        kCounterEntries = 17,
        kCounterCount = 18
    };

    // The first sub-record.
    class Section : public RefCountBase<Section, kStatRemoteFrameProfile> {
    public:
        uint64_t value = 0;
    };
    // The second sub-record.
    class Named : public RefCountBase<Named, kStatMemoryGeneral> {
    public:
        String name;
    };
    // The three sub-records of one kind.
    class Group : public RefCountBase<Group, kStatMemoryGeneral> {
    public:
        String name;
        Ptr<RefCountImpl> owner;
        Array<Ptr<RefCountImpl>> items;
    };

    // A record with its five sub-records in heap (the global heap when null); null when any of
    // them could not be made, with everything made so far released.
    static Ptr<MemorySummary> Create(Heap* heap = nullptr);
    ~MemorySummary() override;

    // Adds value into the counters of id: its own or shared slot, its group total, the grand
    // total and the entry count. Counters stop at their largest value instead of wrapping.
    void AddStat(uint32_t id, uint64_t value);
    uint32_t GetCounter(uint32_t counter) const { return counter < kCounterCount ? counters_[counter] : 0; }
    // The group total slot an id adds into, or kCounterCount for none.
    static uint32_t GroupOf(uint32_t id);

    Section* GetSection() const { return section_.Get(); }
    Named* GetNamed() const { return named_.Get(); }
    Group* GetGroup(uint32_t i) const { return i < 3 ? groups_[i].Get() : nullptr; }

private:
    MemorySummary() = default;
    bool MakeSubRecords(Heap* heap);
    void ReleaseSubRecords();

    uint64_t words_[3] = {0, 0, 0};
    uint32_t counters_[kCounterCount] = {};
    Array<Ptr<RefCountImpl>> firstArray_;
    Ptr<Section> section_;
    Ptr<Named> named_;
    Array<uint8_t> buffers_[2];
    Ptr<Group> groups_[3];
    Array<Ptr<RefCountImpl>> secondArray_;
};

} // namespace RIr
} // namespace Rediduduv
