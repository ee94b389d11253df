// HttpData: the counted, growable byte array that holds what one HTTP transfer fetched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace RIr {

// Filled by one thread (the transfer's); once shared it is only read, by any thread, and the
// last holder frees it. The bytes live in the heap that holds the object.
class HttpData : public RefCountBase<HttpData, kStatMemoryGeneral> {
public:
    // Files over movie bytes use 32-bit sizes: more than this is refused.
    static constexpr size_t kMaxSize = INT32_MAX;

    HttpData() = default;
    ~HttpData() override;
    HttpData(const HttpData&) = delete;
    HttpData& operator=(const HttpData&) = delete;

    const uint8_t* GetData() const { return data_; }
    size_t GetSize() const { return size_; }
    size_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return size_ == 0; }

    // Appends n bytes; when the capacity is short it grows to the new size plus a quarter, but
    // not past capacityCap. False, unchanged, when the size would pass capacityCap or kMaxSize,
    // or no memory is left.
    bool Append(const void* bytes, size_t n, size_t capacityCap = kMaxSize);
    void Clear();

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
