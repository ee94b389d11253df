// Lossless tag decoders, the alpha edge repair and JPEG rows with alpha.
#include "render/image/source/BitmapTagDecode.h"

#include <cstring>

#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/file/JpegInput.h"
#include "render/image/ScanlineBuffer.h"

namespace Rediduduv {
namespace Render {

namespace {

// Decodes lossless bitmap tags and JPEG pictures with a separate alpha stream, row by row, into
// plane 0 of an image. Sources with alpha go through DecodeWithAlphaRepair, which pulls rows from
// a fill callback into a three-row window, turns premultiplied colours into straight ones and
// writes the middle row. Opaque lossless kinds skip the window and are unpacked directly. Rows are
// read strictly top to bottom from the stream, and a failed read ends the decode with the rows
// above it already written.
struct UnpremultiplyTableMaker {
    uint16_t t[256];
    constexpr UnpremultiplyTableMaker() : t() {
        // Entry 0 only avoids a division by zero. The others are 255 * 256 / a, so that (v * t[a])
        // >> 8 is v * 255 / a without a division per pixel; 65280 still fits 16 bits.
        t[0] = 65280;
        for (uint32_t a = 1; a < 256; ++a)
            t[a] = uint16_t(65280 / a);
    }
};
constexpr UnpremultiplyTableMaker kUnpremultiply;

bool ReadFully(File* file, void* out, uint64_t count) {
    // ReadBytes takes a signed 32-bit count, so a larger one is refused rather than cut. A count
    // of 0 succeeds even without a file, and a short read counts as failure.
    if (count > 0x7FFFFFFFu)
        return false;
    return count == 0 || (file && file->ReadBytes(out, int32_t(count)) == int32_t(count));
}

// Plane 0 of destination when it holds width x height pixels of format.
ImagePlane* TargetPlane(ImageData* destination, uint32_t format, uint32_t width, uint32_t height) {
    ImagePlane* plane = destination ? destination->GetPlane(0) : nullptr;
    if (!plane || !plane->data || plane->width < width || plane->height < height || width == 0 || height == 0)
        return nullptr;
    uint64_t rowBytes = ImageFormat::GetRowBytes(format, width);
    // Computed in 64 bits so that large heights can't wrap. The last row needs its own bytes, not
    // a full pitch.
    if ((uint64_t(height) - 1) * plane->pitch + rowBytes > plane->dataSize)
        return nullptr;
    return plane;
}

// A block of count bytes: the stack area when it fits, else the global heap.
class RowBlock {
public:
    // A count above the limit or a failed allocation leaves Get() null, which callers must test.
    // The stack area has to outlive this object.
    RowBlock(uint8_t* stack, uint64_t stackSize, uint64_t count) {
        if (count <= stackSize) {
            data_ = stack;
        } else if (count <= 0x7FFFFFFFu) {
            data_ = static_cast<uint8_t*>(Memory::Alloc(size_t(count), kStatImage));
            owned_ = true;
        }
    }
    ~RowBlock() {
        if (owned_)
            Memory::Free(data_);
    }
    // A copy would free the same heap block twice.
    RowBlock(const RowBlock&) = delete;
    RowBlock& operator=(const RowBlock&) = delete;
    uint8_t* Get() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    bool owned_ = false;
};

} // namespace

// Spells out the compile-time values, 32 groups of 8, so the table is ready before any dynamic
// initialiser runs.
const uint16_t UnpremultiplyTable[256] = {
#define RD_UNPREMULTIPLY_ROW(i)                                                                              \
    kUnpremultiply.t[i], kUnpremultiply.t[i + 1], kUnpremultiply.t[i + 2], kUnpremultiply.t[i + 3],          \
        kUnpremultiply.t[i + 4], kUnpremultiply.t[i + 5], kUnpremultiply.t[i + 6], kUnpremultiply.t[i + 7]
    RD_UNPREMULTIPLY_ROW(0),   RD_UNPREMULTIPLY_ROW(8),   RD_UNPREMULTIPLY_ROW(16),
    RD_UNPREMULTIPLY_ROW(24),  RD_UNPREMULTIPLY_ROW(32),  RD_UNPREMULTIPLY_ROW(40),
    RD_UNPREMULTIPLY_ROW(48),  RD_UNPREMULTIPLY_ROW(56),  RD_UNPREMULTIPLY_ROW(64),
    RD_UNPREMULTIPLY_ROW(72),  RD_UNPREMULTIPLY_ROW(80),  RD_UNPREMULTIPLY_ROW(88),
    RD_UNPREMULTIPLY_ROW(96),  RD_UNPREMULTIPLY_ROW(104), RD_UNPREMULTIPLY_ROW(112),
    RD_UNPREMULTIPLY_ROW(120), RD_UNPREMULTIPLY_ROW(128), RD_UNPREMULTIPLY_ROW(136),
    RD_UNPREMULTIPLY_ROW(144), RD_UNPREMULTIPLY_ROW(152), RD_UNPREMULTIPLY_ROW(160),
    RD_UNPREMULTIPLY_ROW(168), RD_UNPREMULTIPLY_ROW(176), RD_UNPREMULTIPLY_ROW(184),
    RD_UNPREMULTIPLY_ROW(192), RD_UNPREMULTIPLY_ROW(200), RD_UNPREMULTIPLY_ROW(208),
    RD_UNPREMULTIPLY_ROW(216), RD_UNPREMULTIPLY_ROW(224), RD_UNPREMULTIPLY_ROW(232),
    RD_UNPREMULTIPLY_ROW(240), RD_UNPREMULTIPLY_ROW(248),
#undef RD_UNPREMULTIPLY_ROW
};

AlphaRowWindow::AlphaRowWindow(uint32_t width) : width_(width) {
    // Two extra pixels per row give a margin on the left and right, so the 3 x 3 sum in RepairRow
    // needs no special case at the picture's sides.
    uint64_t row = (uint64_t(width) + 2) * 4;
    if (row * 3 > 0x7FFFFFFFu)
        return;
    block_ = static_cast<uint8_t*>(Memory::Alloc(size_t(row * 3), kStatImage));
    if (!block_)
        return;
    // The zeros serve as the missing row above the picture and as the side margins, which add
    // neither colour nor alpha to a sum.
    memset(block_, 0, size_t(row * 3));
    for (int i = 0; i < 3; ++i)
        rows_[i] = block_ + row * uint64_t(i);
}

AlphaRowWindow::~AlphaRowWindow() {
    Memory::Free(block_);
}

void AlphaRowWindow::ClearSlot(uint32_t slot) {
    memset(rows_[slot], 0, size_t((uint64_t(width_) + 2) * 4));
}

// Moves pointers, not pixels. Slot 2 then holds the old top row and must be refilled or cleared
// before the next RepairRow; block_ is untouched, so freeing doesn't depend on the rotation.
void AlphaRowWindow::Rotate() {
    uint8_t* first = rows_[0];
    rows_[0] = rows_[1];
    rows_[1] = rows_[2];
    rows_[2] = first;
}

void AlphaRowWindow::RepairRow(uint8_t* out) const {
    const uint8_t* rows[3] = {rows_[0], rows_[1], rows_[2]};
    for (uint32_t x = 1; x <= width_; ++x, out += 4) {
        const uint8_t* p = rows[1] + x * 4;
        uint32_t a = p[3];
        out[3] = uint8_t(a);
        // With enough alpha the pixel's own colour is precise enough to divide. Limiting it to
        // alpha keeps the result within a byte: alpha 128 with colour 64 gives 64 * 510 >> 8 =
        // 127.
        if (a > 15) {
            for (int c = 0; c < 3; ++c) {
                uint32_t v = p[c] < a ? p[c] : a;
                out[c] = uint8_t((v * UnpremultiplyTable[a]) >> 8);
            }
            continue;
        }
        // At alpha 15 or less few colour steps remain, so the colour comes from the 3 x 3
        // neighbourhood, weighted by alpha. A fully transparent pixel beside one of red 200, alpha
        // 200 becomes red with alpha still 0, so filtering across the edge doesn't pull in black.
        uint32_t sum[4] = {0, 0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (uint32_t k = x - 1; k <= x + 1; ++k)
                for (int c = 0; c < 4; ++c)
                    sum[c] += rows[r][k * 4 + c];
        if (sum[3] == 0) {
            out[0] = p[0], out[1] = p[1], out[2] = p[2];
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // 256 stands in for 255, hence the clamp: colour equal to alpha gives 256. Nine pixels
            // of colour 5 and alpha 10 give 45 * 256 / 90 = 128.
            uint32_t v = sum[c] * 256 / sum[3];
            out[c] = uint8_t(v > 255 ? 255 : v);
        }
    }
}

bool DecodeWithAlphaRepair(uint32_t width, uint32_t height, AlphaRowFill fill, void* context,
                           uint32_t destinationFormat, ImageData* destination, ScanlineConverter converter,
                           void* arg) {
    ImagePlane* plane = TargetPlane(destination, destinationFormat, width, height);
    if (!plane || !converter)
        return false;
    AlphaRowWindow window(width);
    alignas(16) uint8_t stack[4096];
    ScanlineBuffer out(ImageFormat_RGBA8, width, destinationFormat, stack, sizeof(stack));
    if (!window.IsReady() || !out.GetData())
        return false;
    // Slot 0 (above row 0) is zero; row 0 goes into slot 1, row 1 (or the zero row) into slot 2.
    if (!fill(context, window.Slot(1)))
        return false;
    // i is the row being loaded and i - 1 the row being written, since a row can be repaired only
    // once the one below it is known. fill runs exactly height times; for height 1 the loop just
    // clears slot 2 and writes row 0.
    for (uint32_t i = 1; i <= height; ++i) {
        if (i < height) {
            if (!fill(context, window.Slot(2)))
                return false;
        } else {
            window.ClearSlot(2);
        }
        window.RepairRow(out.GetData());
        out.WriteRow(plane->data + uint64_t(i - 1) * plane->pitch, nullptr, converter, arg);
        window.Rotate();
    }
    return true;
}

namespace {

struct LosslessContext {
    File* stream;
    uint32_t width;
    uint8_t* palette; // 256 entries of 4 bytes, zero past the colour count
    uint8_t* input;   // one raw row
};

// Kind 3: a padded index row through the RGBA palette.
bool LosslessFillPaletteRgba(void* c, uint8_t* row) {
    auto* ctx = static_cast<LosslessContext*>(c);
    // The padding is read along with the indexes, or the next row would start at the wrong byte; a
    // width of 5 reads 8 bytes. ctx->input must hold the padded size.
    uint32_t padded = (ctx->width + 3) & ~3u;
    if (!ReadFully(ctx->stream, ctx->input, padded))
        return false;
    for (uint32_t x = 0; x < ctx->width; ++x)
        memcpy(row + x * 4, ctx->palette + ctx->input[x] * 4, 4);
    return true;
}

// Kind 4: A, R, G, B pixels to R, G, B, A.
bool LosslessFillArgb(void* c, uint8_t* row) {
    auto* ctx = static_cast<LosslessContext*>(c);
    if (!ReadFully(ctx->stream, row, uint64_t(ctx->width) * 4))
        return false;
    for (uint32_t x = 0; x < ctx->width; ++x) {
        uint8_t* p = row + x * 4;
        // Alpha is saved first because the in-place shift overwrites its byte.
        uint8_t a = p[0];
        p[0] = p[1], p[1] = p[2], p[2] = p[3], p[3] = a;
    }
    return true;
}

} // namespace

bool DecodeLosslessTag(const LosslessTagDecoder& d, ImageData* destination, ScanlineConverter converter,
                       void* arg) {
    // The limit of 256 colours keeps the read below within raw, which is 256 * 4 bytes.
    if (d.kind < 0 || d.kind > 4 || !d.stream || d.colourCount > 256)
        return false;
    ImagePlane* plane = TargetPlane(destination, d.destinationFormat, d.width, d.height);
    if (!plane || !converter)
        return false;
    uint32_t w = d.width;
    // Indexes at or past the colour count read zero entries: transparent black (black for RGB).
    uint8_t palette[256 * 4] = {};
    // The colour table precedes the pixels in the stream, so it has to be consumed before the
    // first row.
    if (d.kind == 0 || d.kind == 3) {
        uint32_t entry = d.kind == 0 ? 3 : 4;
        uint8_t raw[1024];
        if (!ReadFully(d.stream, raw, uint64_t(d.colourCount) * entry))
            return false;
        for (uint32_t i = 0; i < d.colourCount; ++i) {
            memcpy(palette + i * 4, raw + i * entry, entry);
            if (entry == 3)
                palette[i * 4 + 3] = 255;
        }
    }
    // Rows are padded to 4 bytes: 5 indexes take 8 bytes, 3 pixels of 16 bits take 6 and are
    // padded to 8. Rows of 32-bit pixels are multiples of 4 already.
    uint64_t inputBytes = d.kind == 0 || d.kind == 3 ? (uint64_t(w) + 3) & ~uint64_t(3)
                          : d.kind == 1              ? (uint64_t(w) * 2 + 3) & ~uint64_t(3)
                                                     : uint64_t(w) * 4;
    uint8_t inputStack[2048];
    RowBlock input(inputStack, sizeof(inputStack), inputBytes);
    if (!input.Get())
        return false;
    // These kinds carry alpha and leave here, so the loop below handles kinds 0, 1 and 2. ctx
    // points at locals, which is fine because the decode finishes before returning.
    if (d.kind == 3 || d.kind == 4) {
        LosslessContext ctx{d.stream, w, palette, input.Get()};
        return DecodeWithAlphaRepair(w, d.height, d.kind == 3 ? LosslessFillPaletteRgba : LosslessFillArgb,
                                     &ctx, d.destinationFormat, destination, converter, arg);
    }
    uint32_t rowFormat = d.kind == 0 ? ImageFormat_RGB8 : ImageFormat_RGBA8;
    alignas(16) uint8_t outStack[4096];
    ScanlineBuffer out(rowFormat, w, d.destinationFormat, outStack, sizeof(outStack));
    if (!out.GetData())
        return false;
    for (uint32_t y = 0; y < d.height; ++y) {
        const uint8_t* in = input.Get();
        if (!ReadFully(d.stream, input.Get(), inputBytes))
            return false;
        uint8_t* o = out.GetData();
        for (uint32_t x = 0; x < w; ++x) {
            if (d.kind == 0) {
                memcpy(o + x * 3, palette + in[x] * 4, 3);
            } else if (d.kind == 1) {
                uint32_t v = uint32_t(in[x * 2]) | (uint32_t(in[x * 2 + 1]) << 8);
                // Bits 10 to 14, 5 to 9 and 0 to 4 become red, green and blue in the upper five
                // bits of a byte. The low three bits stay zero, so full intensity is 248: 0x7FFF
                // gives 248, 248, 248.
                o[x * 4] = uint8_t((v >> 7) & 0xF8);
                o[x * 4 + 1] = uint8_t((v >> 2) & 0xF8);
                o[x * 4 + 2] = uint8_t((v << 3) & 0xF8);
                o[x * 4 + 3] = 255;
            } else {
                // Kind 2: the first byte of each pixel is skipped and alpha is set to opaque.
                o[x * 4] = in[x * 4 + 1];
                o[x * 4 + 1] = in[x * 4 + 2];
                o[x * 4 + 2] = in[x * 4 + 3];
                o[x * 4 + 3] = 255;
            }
        }
        out.WriteRow(plane->data + uint64_t(y) * plane->pitch, nullptr, converter, arg);
    }
    return true;
}

namespace {

struct JpegAlphaContext {
    JpegInput* input;
    File* alpha;
    uint32_t width;
    uint8_t* rgb;
    uint8_t* alphaRow;
};

bool JpegAlphaFill(void* c, uint8_t* row) {
    auto* ctx = static_cast<JpegAlphaContext*>(c);
    // The scanline and the alpha row are consumed together, one of each per call, so picture and
    // alpha stay in step.
    if (!ctx->input->ReadScanline(ctx->rgb))
        return false;
    // A short alpha read keeps the bytes it got (the rest stays opaque); an empty one fails.
    memset(ctx->alphaRow, 255, ctx->width);
    // The cast can't turn negative, because DecodeJpegWithAlpha limits the width. A null alpha
    // file counts as an empty read and fails the row.
    int32_t got = ctx->alpha ? ctx->alpha->ReadBytes(ctx->alphaRow, int32_t(ctx->width)) : 0;
    if (got <= 0)
        return false;
    for (uint32_t x = 0; x < ctx->width; ++x) {
        row[x * 4] = ctx->rgb[x * 3];
        row[x * 4 + 1] = ctx->rgb[x * 3 + 1];
        row[x * 4 + 2] = ctx->rgb[x * 3 + 2];
        row[x * 4 + 3] = ctx->alphaRow[x];
    }
    return true;
}

} // namespace

// Takes ownership of input and deletes it on success and failure alike, so the caller must not use
// it afterwards. The alpha file is not closed or deleted here.
bool DecodeJpegWithAlpha(uint32_t destinationFormat, JpegInput* input, File* alpha, ImageData* destination,
                         ScanlineConverter converter, void* arg) {
    if (!input)
        return false;
    ImageSize size = input->GetSize();
    bool ok = !input->HasError() && input->IsStarted() && size.width <= 0x7FFFFFF;
    if (ok) {
        uint8_t rgbStack[2048], alphaStack[1024];
        // Pictures up to 682 pixels wide keep the RGB row on the stack; the alpha row stays there
        // up to 1024.
        RowBlock rgb(rgbStack, sizeof(rgbStack), uint64_t(size.width) * 3);
        RowBlock alphaRow(alphaStack, sizeof(alphaStack), size.width);
        ok = rgb.Get() && alphaRow.Get();
        if (ok) {
            JpegAlphaContext ctx{input, alpha, size.width, rgb.Get(), alphaRow.Get()};
            ok = DecodeWithAlphaRepair(size.width, size.height, JpegAlphaFill, &ctx, destinationFormat,
                                       destination, converter, arg);
        }
    }
    delete input;
    return ok;
}

} // namespace Render
} // namespace Rediduduv
