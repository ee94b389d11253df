// PagedFontBuffer: the growable byte buffer of 4096-byte pages a font compactor writes its record
// into; written bytes never move, so the record is patched in place and read where it lies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "text/fonts/outline/CompactedFontData.h"

namespace Rediduduv {

class Heap;

namespace RIr {

// One thread at a time (the loading thread while the font is written).
class PagedFontBuffer {
public:
    static constexpr size_t kPageSize = CompactedFontBytes::kPageSize;

    // Pages come from heap (the global heap when null).
    explicit PagedFontBuffer(Heap* heap = nullptr) : heap_(heap) {}
    ~PagedFontBuffer();
    PagedFontBuffer(const PagedFontBuffer&) = delete;
    PagedFontBuffer& operator=(const PagedFontBuffer&) = delete;

    size_t GetSize() const { return size_; }
    // False, with nothing written, when a page cannot be had.
    bool Append(const void* bytes, size_t n);
    bool AppendU8(uint8_t v) { return Append(&v, 1); }
    bool AppendU16(uint16_t v);
    bool AppendU32(uint32_t v);
    // Overwrites bytes already written.
    void PatchU16(size_t position, uint16_t v);
    void PatchU32(size_t position, uint32_t v);
    // Cuts the buffer back to size bytes (pages stay for reuse).
    void Truncate(size_t size) {
        if (size < size_)
            size_ = size;
    }
    uint8_t At(size_t position) const { return GetBytes().At(position); }
    CompactedFontBytes GetBytes() const;

private:
    Heap* heap_;
    Array<uint8_t*> pages_;
    size_t size_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
