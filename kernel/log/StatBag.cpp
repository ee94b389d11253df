// Statistic bag: a table of 16-id groups pointing at groups of slots in one buffer, each
// slot at a value record; offsets are kept in 8-byte steps.
#include "kernel/log/StatBag.h"

#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {

namespace {
// Offsets are stored in 16 bits of 8-byte steps, so a bag addresses at most this much.
constexpr size_t kStatBagMaxBytes = size_t(StatBag::kNone) * 8;
} // namespace

StatBag::StatBag(size_t capacity) : owned_(true) {
    if (capacity > kStatBagMaxBytes)
        capacity = kStatBagMaxBytes;
    data_ = static_cast<uint8_t*>(Memory::AllocAligned(capacity, 8, kStatStatBag));
    // A failed allocation gives capacity 0, so AddRecord then returns null without touching data_.
    capacity_ = data_ ? capacity : 0;
    Clear();
}

StatBag::StatBag(void* buffer, size_t capacity) : owned_(false) {
    data_ = static_cast<uint8_t*>(buffer);
    capacity_ = data_ ? (capacity < kStatBagMaxBytes ? capacity : kStatBagMaxBytes) : 0;
    Clear();
}

StatBag::~StatBag() {
    if (owned_)
        Memory::Free(data_);
}

void StatBag::Clear() {
    // The constructors rely on this call, because groups_ has no initial values. Record bytes stay
    // in place, so pointers handed out earlier will overlap later records.
    used_ = 0;
    for (auto& group : groups_)
        group = kNone;
}

void* StatBag::Take(size_t size) {
    // Rounding keeps used_ a multiple of 8, as offsets in 8-byte steps require: a size of 20 takes
    // 24.
    size = (size + 7) & ~size_t(7);
    if (size > capacity_ - used_)
        return nullptr;
    void* at = data_ + used_;
    used_ += size;
    return at;
}

void* StatBag::AddRecord(uint32_t id, size_t size) {
    if (id >= kStatIdLimit || size > capacity_)
        return nullptr;
    // AddRecord(324, 24) on an empty bag: group 20 gets its slots at byte 0 and stores 0, the
    // record lands at byte 32, so slot 4 stores 32 / 8 = 4, and used_ ends at 56.
    uint16_t& group = groups_[id >> 4];
    if (group == kNone) {
        void* slots = Take(32);
        if (!slots)
            return nullptr;
        // This sets all sixteen 16-bit slots to kNone. If the record then does not fit, the slots
        // stay for a later try.
        memset(slots, 0xFF, 32);
        group = uint16_t((static_cast<uint8_t*>(slots) - data_) / 8);
    }
    void* record = Take(size);
    if (!record)
        return nullptr;
    uint16_t* slots = reinterpret_cast<uint16_t*>(data_ + size_t(group) * 8);
    // An id that already had a record now points at the new one; the old bytes stay used until
    // Clear.
    slots[id & 15] = uint16_t((static_cast<uint8_t*>(record) - data_) / 8);
    return record;
}

const void* StatBag::GetRecord(uint32_t id) const {
    if (id >= kStatIdLimit || groups_[id >> 4] == kNone)
        return nullptr;
    const uint16_t* slots = reinterpret_cast<const uint16_t*>(data_ + size_t(groups_[id >> 4]) * 8);
    uint16_t slot = slots[id & 15];
    return slot == kNone ? nullptr : data_ + size_t(slot) * 8;
}

bool StatBag::Add(uint32_t id, const void* value, uint8_t type) {
    const StatInterface* stat = GetStatInterface(id);
    if (!stat || id >= kStatIdLimit)
        return false;
    bool memory = stat->GetType() == kStatTypeMemory;
    // Timer and counter are not told apart, as both take one number; only a mix-up with memory is
    // refused.
    if (memory != (type == kStatTypeMemory))
        return false;
    if (void* record = const_cast<void*>(GetRecord(id))) {
        stat->Add(record, value);
        return true;
    }
    void* record = AddRecord(id, stat->GetRecordSize());
    if (!record)
        return false;
    // Take hands out bytes as the buffer held them, so Init must come before the first addition.
    stat->Init(record);
    stat->Add(record, value);
    return true;
}

bool StatBag::AddStat(uint32_t id, uint64_t value) {
    return Add(id, &value, kStatTypeCounter);
}

bool StatBag::AddStat(uint32_t id, const StatMemoryValue& value) {
    return Add(id, &value, kStatTypeMemory);
}

// The type is not checked: a memory record yields its first number, allocated.
bool StatBag::GetValue(uint32_t id, uint64_t* value) const {
    const void* record = GetRecord(id);
    if (!record)
        return false;
    *value = *static_cast<const uint64_t*>(record);
    return true;
}

bool StatBag::GetMemory(uint32_t id, StatMemoryValue* value) const {
    const StatInterface* stat = GetStatInterface(id);
    const void* record = GetRecord(id);
    if (!record || !stat || stat->GetType() != kStatTypeMemory)
        return false;
    memcpy(value, record, sizeof(StatMemoryValue));
    return true;
}

} // namespace Rediduduv
