// HttpData: growth and release of the fetched bytes.
#include "rir/load/http/HttpData.h"

#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace RIr {

HttpData::~HttpData() {
    Memory::Free(data_);
}

bool HttpData::Append(const void* bytes, size_t n, size_t capacityCap) {
    if (n == 0)
        return true;
    if (capacityCap > kMaxSize)
        capacityCap = kMaxSize;
    // Testing size_ against the cap first keeps the subtraction from wrapping: with a cap of 100
    // and 90 bytes held, 10 more fit and 11 are refused.
    if (!bytes || size_ > capacityCap || n > capacityCap - size_)
        return false;
    size_t needed = size_ + n;
    if (needed > capacity_) {
        size_t grown = needed + needed / 4;
        // The check above ensures needed fits the cap, so clamping still leaves room: 1000 needed
        // grows to 1250, or 1100 under that cap.
        if (grown > capacityCap)
            grown = capacityCap;
        void* block =
            data_ ? Memory::Realloc(data_, grown) : Memory::AllocNear(this, grown, kStatMemoryGeneral);
        if (!block)
            return false;
        data_ = static_cast<uint8_t*>(block);
        capacity_ = grown;
    }
    memcpy(data_ + size_, bytes, n);
    size_ = needed;
    return true;
}

void HttpData::Clear() {
    Memory::Free(data_);
    // Without the reset the destructor would free the block again.
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

} // namespace RIr
} // namespace Rediduduv
