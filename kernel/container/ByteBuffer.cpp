// ByteBuffer: the 4 KiB rounding and the keep-or-reallocate rule.
#include "kernel/container/ByteBuffer.h"

#include "kernel/heap/ContainerAlloc.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {

// Rounds each request up to whole steps, then keeps, resizes or frees the one heap block that the
// object owns until its destruction.
ByteBuffer::~ByteBuffer() {
    Memory::Free(data_);
}

void* ByteBuffer::Reserve(size_t size) {
    if (size > ~size_t(0) - (kStep - 1))
        return nullptr;
    const size_t needed = (size + kStep - 1) & ~(kStep - 1);
    // Holding 12288 bytes, a request for 5000 needs 8192 and keeps the block; one for 4000 needs
    // 4096 and reallocates.
    if (capacity_ >= needed && capacity_ - needed <= kStep)
        return data_;
    if (needed == 0) {
        Memory::Free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return nullptr;
    }
    void* block = Memory::Realloc(data_, needed, kContainerStatId);
    if (!block)
        return nullptr;
    data_ = block;
    capacity_ = needed;
    return data_;
}

} // namespace Rediduduv
