// ScanlineBuffer: storage set-up and the row hand-off with an optional format conversion.
#include "render/image/ScanlineBuffer.h"

#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "render/image/ImageFormat.h"

namespace Rediduduv {
namespace Render {

// Holds one decoded row, plus a converted copy when the caller wants another format, and passes it
// on. The constructor places both rows in one block, from the caller's area or the heap, and picks
// the converter. The decoder then fills the first row and calls WriteRow, which converts if needed
// and calls the caller's function. Without storage data_ stays null and WriteRow does nothing.
ScanlineBuffer::ScanlineBuffer(uint32_t sourceFormat, uint32_t width, uint32_t destinationFormat,
                               void* stackArea, uint64_t stackAreaSize)
    : sourceFormat_(sourceFormat), destinationFormat_(destinationFormat ? destinationFormat : sourceFormat),
      width_(width), sourceRowBytes_(ImageFormat::GetRowBytes(sourceFormat, width)) {
    // Rounds up past the row: 12 bytes take 16 and 16 take 32, so the converted row starts at a
    // multiple of 16.
    uint64_t alignedSource = (sourceRowBytes_ + 16) & ~uint64_t(15);
    if (destinationFormat_ != sourceFormat_) {
        converting_ = true;
        destinationRowBytes_ = ImageFormat::GetRowBytes(destinationFormat_, width);
        converter_ = GetScanlineConverter(destinationFormat_, sourceFormat_);
    }
    uint64_t needed = alignedSource + destinationRowBytes_;
    uint8_t* storage = nullptr;
    if (stackArea && stackAreaSize >= needed) {
        storage = static_cast<uint8_t*>(stackArea);
    } else if (needed <= 0x7FFFFFFFu) {
        storage = static_cast<uint8_t*>(Memory::Alloc(size_t(needed), kStatImage));
        heapOwned_ = storage != nullptr;
    }
    if (!storage)
        return;
    data_ = storage;
    if (converting_)
        convertedData_ = storage + alignedSource;
}

void ScanlineBuffer::WriteRow(uint8_t* destination, const ImagePalette* palette, ScanlineConverter converter,
                              void* arg) {
    if (!data_ || !converter)
        return;
    if (!converting_) {
        converter(destination, data_, sourceRowBytes_, palette, arg);
        return;
    }
    // The own converter reads the palette; arg belongs to the caller's converter, so it gets null.
    if (converter_) {
        converter_(convertedData_, data_, sourceRowBytes_, palette, nullptr);
    } else {
        // No conversion known for the pair: copy what fits the destination row.
        uint64_t n = sourceRowBytes_ < destinationRowBytes_ ? sourceRowBytes_ : destinationRowBytes_;
        // With a 100-byte source and a 300-byte destination row, 100 bytes are copied and 200
        // cleared.
        memcpy(convertedData_, data_, size_t(n));
        if (n < destinationRowBytes_)
            memset(convertedData_ + n, 0, size_t(destinationRowBytes_ - n));
    }
    converter(destination, convertedData_, destinationRowBytes_, nullptr, arg);
}

void ScanlineBuffer::Release() {
    if (heapOwned_)
        Memory::Free(data_);
    // Clearing the flag keeps a later Release, such as the destructor's, from freeing the block
    // twice.
    heapOwned_ = false;
    data_ = nullptr;
    convertedData_ = nullptr;
}

} // namespace Render
} // namespace Rediduduv
