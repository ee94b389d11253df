// A compact bag of statistic values keyed by id: each id's record is typed by its
// description (memory: 3 numbers, timer and counter: 1). One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/log/Stat.h"

namespace Rediduduv {

class StatBag {
public:
    static constexpr size_t kDefaultCapacity = 4096;
    static constexpr uint16_t kNone = 0xFFFF;

    // A buffer from the global heap.
    explicit StatBag(size_t capacity = kDefaultCapacity);
    // A caller-owned buffer, 8-byte aligned.
    StatBag(void* buffer, size_t capacity);
    ~StatBag();
    StatBag(const StatBag&) = delete;
    StatBag& operator=(const StatBag&) = delete;

    // Adds into the id's record, creating it on first use. False when the bag is full, the
    // id is unknown or 4096 and above, or the value does not match the id's type.
    bool AddStat(uint32_t id, uint64_t value); // timer and counter ids
    bool AddStat(uint32_t id, const StatMemoryValue& value);
    // A new record of `size` bytes (rounded up to 8) for the id; null when it does not fit.
    void* AddRecord(uint32_t id, size_t size);

    // The id's record, or null.
    const void* GetRecord(uint32_t id) const;
    bool GetValue(uint32_t id, uint64_t* value) const;
    bool GetMemory(uint32_t id, StatMemoryValue* value) const;

    void Clear();
    size_t BytesUsed() const { return used_; }
    size_t Capacity() const { return capacity_; }

private:
    static constexpr size_t kGroups = kStatIdLimit / 16;

    bool Add(uint32_t id, const void* value, uint8_t type);
    void* Take(size_t size);

    uint8_t* data_;
    size_t capacity_;
    size_t used_ = 0;
    uint16_t groups_[kGroups];
    bool owned_;
};

} // namespace Rediduduv
