// Bitmap tag pixels: the lossless tag decoders (palette, 15-bit, 24/32-bit, with and without
// alpha), the alpha edge repair that un-premultiplies colours and gives nearly transparent
// pixels their neighbours' colour, and JPEG rows with a separate alpha plane.
#pragma once

#include <cstdint>

#include "render/image/ScanlineConverter.h"

namespace Rediduduv {

class File;

namespace Render {

class ImageData;
class JpegInput;

// T[a] = 65280 / a, T[0] = 65280: premultiplied colour times T[a] >> 8 is the straight colour.
extern const uint16_t UnpremultiplyTable[256];

// Three RGBA rows of width + 2 pixels (a transparent pixel at each end): the rows above, at
// and below the one being repaired.
class AlphaRowWindow {
public:
    explicit AlphaRowWindow(uint32_t width);
    ~AlphaRowWindow();
    AlphaRowWindow(const AlphaRowWindow&) = delete;
    AlphaRowWindow& operator=(const AlphaRowWindow&) = delete;

    bool IsReady() const { return block_ != nullptr; }
    // Pixels 1 to width of slot (0 above, 1 current, 2 below), RGBA.
    uint8_t* Slot(uint32_t slot) { return rows_[slot] + 4; }
    void ClearSlot(uint32_t slot);
    void Rotate();
    // Writes the repaired current row (width RGBA pixels) to out.
    void RepairRow(uint8_t* out) const;

private:
    uint32_t width_;
    uint8_t* block_ = nullptr;
    uint8_t* rows_[3] = {};
};

// Fills one image row (width RGBA pixels) into row; false when the data ends.
using AlphaRowFill = bool (*)(void* context, uint8_t* row);
// Runs the repair over height rows, writing RGBA rows through a scanline buffer in
// destinationFormat to plane 0 of destination; true when every row was produced.
bool DecodeWithAlphaRepair(uint32_t width, uint32_t height, AlphaRowFill fill, void* context,
                           uint32_t destinationFormat, ImageData* destination, ScanlineConverter converter,
                           void* arg);

// Pixel kinds of lossless tags: 0 palette RGB, 1 15-bit, 2 XRGB, 3 palette RGBA, 4 ARGB.
struct LosslessTagDecoder {
    uint32_t destinationFormat = 0;
    int32_t kind = 0;
    uint32_t width = 0, height = 0;
    File* stream = nullptr; // the inflating file
    uint32_t colourCount = 0;
};
// Decodes the inflated tag data into plane 0 of destination; true when every row was produced.
bool DecodeLosslessTag(const LosslessTagDecoder& decoder, ImageData* destination, ScanlineConverter converter,
                       void* arg);

// JPEG rows (from a started input, deleted here) with width alpha bytes per row from alpha
// (an inflating file), through the alpha repair; true when every row was produced.
bool DecodeJpegWithAlpha(uint32_t destinationFormat, JpegInput* input, File* alpha, ImageData* destination,
                         ScanlineConverter converter, void* arg);

} // namespace Render
} // namespace Rediduduv
