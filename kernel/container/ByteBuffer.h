// ByteBuffer: a block of bytes in the global heap sized in 4 KiB steps, for texts handed out in one
// piece and rebuilt at each request. A request keeps the block when it fits with at most one step
// to spare, so alternating sizes do not reallocate, and a much smaller request gives memory back.
// Not guarded: the owner's thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

class ByteBuffer {
public:
    static constexpr size_t kStep = 4096;

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    // Room for at least size bytes (size rounded up to a step): the data, or null when the heap
    // has no room (the old block then stays as it was) or when size is 0 and nothing is held.
    void* Reserve(size_t size);

    void* GetData() const { return data_; }
    size_t GetCapacity() const { return capacity_; }

private:
    void* data_ = nullptr;
    size_t capacity_ = 0;
};

} // namespace Rediduduv
