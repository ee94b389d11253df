// HostArguments: host values converted into a temporary array of script values for a call: on
// the stack for up to ten, from the global heap beyond. Game thread only.
#pragma once

#include <cstdint>

#include "as3/movieroot/host/HostValueConverter.h"
#include "kernel/container/Array.h"

namespace Rediduduv {
namespace AS3 {

class HostArguments {
public:
    static constexpr uint32_t kStackCount = 10;

    HostArguments() = default;
    HostArguments(const HostArguments&) = delete;
    HostArguments& operator=(const HostArguments&) = delete;

    // Makes room for count undefined values; false when the heap had none.
    bool Reserve(uint32_t count) {
        count_ = count;
        if (count <= kStackCount) {
            data_ = local_;
            return true;
        }
        if (!heap_.Resize(count))
            return false;
        data_ = heap_.GetData();
        return true;
    }
    // The host values converted in order; false when the heap had no room.
    bool Convert(const HostValueConverter& converter, const RIr::Value* args, uint32_t count) {
        if (!Reserve(count))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            converter.ToAS3Value(args[i], data_[i]);
        return true;
    }
    bool IsOnHeap() const { return data_ && data_ != local_; }
    AS3Value* GetData() { return count_ ? data_ : nullptr; }
    uint32_t GetCount() const { return count_; }
    AS3Value& operator[](uint32_t i) { return data_[i]; }

private:
    AS3Value local_[kStackCount];
    Array<AS3Value> heap_;
    AS3Value* data_ = local_;
    uint32_t count_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
