// ScanlineBuffer: the one-row buffer every decoder fills and writes through: the row in the
// decoder's format, converted (when the caller wants another format) and handed to the caller.
#pragma once

#include <cstdint>

#include "render/image/ScanlineConverter.h"

namespace Rediduduv {
namespace Render {

// Used by one decoder at a time. The storage is the caller's stack area when it is big enough,
// else a global-heap block freed by Release (or destruction).
class ScanlineBuffer {
public:
    // destinationFormat 0 means sourceFormat. Without storage GetData is null: callers test it.
    ScanlineBuffer(uint32_t sourceFormat, uint32_t width, uint32_t destinationFormat, void* stackArea,
                   uint64_t stackAreaSize);
    ~ScanlineBuffer() { Release(); }
    ScanlineBuffer(const ScanlineBuffer&) = delete;
    ScanlineBuffer& operator=(const ScanlineBuffer&) = delete;

    // The row the decoder fills (GetSourceRowBytes bytes).
    uint8_t* GetData() const { return data_; }
    uint32_t GetWidth() const { return width_; }
    uint64_t GetSourceRowBytes() const { return sourceRowBytes_; }
    // Hands the filled row to the caller's converter, through the own one when formats differ.
    void WriteRow(uint8_t* destination, const ImagePalette* palette, ScanlineConverter converter, void* arg);
    void Release();

private:
    uint32_t sourceFormat_;
    uint32_t destinationFormat_;
    uint32_t width_;
    uint8_t* data_ = nullptr;
    uint8_t* convertedData_ = nullptr;
    uint64_t sourceRowBytes_;
    uint64_t destinationRowBytes_ = 0;
    ScanlineConverter converter_ = nullptr;
    bool converting_ = false;
    bool heapOwned_ = false;
};

} // namespace Render
} // namespace Rediduduv
