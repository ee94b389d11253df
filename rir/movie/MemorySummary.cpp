// MemorySummary: construction with release on failure, the counter slots of each id, and the
// destruction order of its parts.
#include "rir/movie/MemorySummary.h"

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace RIr {

// Builds a reference-counted set of counters with five sub-records and adds statistics into it.
// The constructor is private, so outside code goes through Create, which returns a record only
// once MakeSubRecords has made every part. AddStat then spreads one value over several counters,
// with GroupOf choosing the group total.
Ptr<MemorySummary> MemorySummary::Create(Heap* heap) {
    if (!heap)
        heap = GetGlobalHeap();
    Ptr<MemorySummary> summary = AdoptRef(new (heap) MemorySummary);
    if (!summary || !summary->MakeSubRecords(heap))
        return Ptr<MemorySummary>();
    return summary;
}

bool MemorySummary::MakeSubRecords(Heap* heap) {
    // Made in this order; on a failure what was made goes in reverse.
    for (Ptr<Group>& group : groups_) {
        group = AdoptRef(new (heap) Group);
        if (!group) {
            ReleaseSubRecords();
            return false;
        }
    }
    section_ = AdoptRef(new (heap) Section);
    // Named is tried only after Section succeeded, so the one check below covers a failure of
    // either.
    if (section_)
        named_ = AdoptRef(new (heap) Named);
    if (!section_ || !named_) {
        ReleaseSubRecords();
        return false;
    }
    return true;
}

void MemorySummary::ReleaseSubRecords() {
    named_.Clear();
    section_.Clear();
    for (int i = 2; i >= 0; --i)
        groups_[i].Clear();
}

MemorySummary::~MemorySummary() {
    // The body fixes the release order itself, emptying this array from its last element before
    // its storage goes.
    for (size_t i = secondArray_.GetSize(); i > 0; --i)
        secondArray_[i - 1].Clear();
    secondArray_.SetCapacity(0);
    for (Ptr<Group>& group : groups_)
        group.Clear();
    buffers_[0].SetCapacity(0);
    buffers_[1].SetCapacity(0);
    named_.Clear();
    section_.Clear();
    firstArray_.SetCapacity(0);
}

uint32_t MemorySummary::GroupOf(uint32_t id) {
    if (id >= kStatRenderer && id <= kStatRendererFont)
        return kCounterRenderer;
    if (id >= kStatMovieDef && id <= kStatMovieDefOther)
        return kCounterMovieDef;
    if (id >= kStatMovieView && id <= kStatVmDebugInfo)
        return kCounterMovieView;
    return kCounterCount;
}

namespace {

void AddSaturated(uint32_t* counter, uint64_t value) {
    // The second test catches a wrap of the 64-bit sum: counter 5 plus 2^64 - 1 wraps to 4, which
    // is below value, so the counter goes to its maximum.
    uint64_t sum = uint64_t(*counter) + value;
    *counter = sum > 0xFFFFFFFFu || sum < value ? 0xFFFFFFFFu : uint32_t(sum);
}

} // namespace

void MemorySummary::AddStat(uint32_t id, uint64_t value) {
    // Slot numbers part from ids above 11: id 13 adds into slot 11 and id 14 into slot 12. Higher
    // ids have no slot of their own and reach only the totals.
    if (id <= 10)
        AddSaturated(&counters_[id], value);
    else if (id <= 13)
        AddSaturated(&counters_[kCounterSharedIds], value);
    else if (id == 14)
        AddSaturated(&counters_[kCounterId14], value);
    uint32_t group = GroupOf(id);
    if (group != kCounterCount)
        AddSaturated(&counters_[group], value);
    AddSaturated(&counters_[kCounterGrandTotal], value);
    // Counts calls, so a value of 0 still adds an entry.
    AddSaturated(&counters_[kCounterEntries], 1);
}

} // namespace RIr
} // namespace Rediduduv
