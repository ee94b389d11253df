// The arguments of one call: up to eight travel in place, more in a heap array. The list may
// name the slot that receives the call's result (the receiver's slot of a bound call).
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"

namespace Rediduduv {
namespace AS3 {

class ArgumentList {
public:
    static constexpr uint32_t kInPlace = 8;

    explicit ArgumentList(AS3Value* resultSlot = nullptr) : resultSlot_(resultSlot) {}
    ~ArgumentList() { Resize(0); }
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    // New entries are undefined; dropped ones are released. The heap array grows to n + n / 4
    // past its capacity and shrinks only below half of it. False when memory ran out.
    bool Resize(uint32_t n);
    bool PushBack(const AS3Value& value);

    uint32_t GetCount() const { return count_; }
    AS3Value* GetData() { return onHeap_ ? heap_.GetData() : inPlace_; }
    const AS3Value* GetData() const { return onHeap_ ? heap_.GetData() : inPlace_; }
    AS3Value& operator[](uint32_t i) { return GetData()[i]; }
    const AS3Value& operator[](uint32_t i) const { return GetData()[i]; }
    bool IsOnHeap() const { return onHeap_; }
    size_t GetHeapCapacity() const { return heap_.GetSize(); }

    AS3Value* GetResultSlot() const { return resultSlot_; }
    void SetResultSlot(AS3Value* slot) { resultSlot_ = slot; }

private:
    AS3Value* resultSlot_;
    uint32_t count_ = 0;
    bool onHeap_ = false;
    AS3Value inPlace_[kInPlace];
    Array<AS3Value> heap_; // its size is the capacity
};

} // namespace AS3
} // namespace Rediduduv
