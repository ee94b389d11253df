// ImageData: the description of an image's pixels: format, mip levels and the planes (width,
// height, pitch, size, data) of each, with an optional palette. One plane is kept inline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/image/ImageFormat.h"
#include "render/image/ScanlineConverter.h"
#include "render/math/Color.h"

namespace Rediduduv {

class Heap;

namespace Render {

// One plane of pixels; data is borrowed from whoever filled it.
struct ImagePlane {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t pitch = 0;
    uint64_t dataSize = 0;
    uint8_t* data = nullptr;

    // Level `level` of a plane that stores its chain contiguously (level 0: the plane itself).
    // False, out empty, when the level lies beyond the plane's memory.
    bool GetMipLevel(uint32_t format, uint32_t level, ImagePlane* out) const;

    // Converts the rows of src (in format) into dest through converter.
    static void ConvertFrom(ImagePlane* dest, const ImagePlane& src, uint32_t format, uint32_t planeIndex,
                            ScanlineConverter converter, const class ImagePalette* palette, void* arg);
    // Filters src down into dest's size (2 : 1 per side, or one side only). Codes 1 and 2 (four
    // channels) and 9, 200, 201 (one byte) are filtered; other codes write nothing.
    static void GenerateMipLevel(ImagePlane* dest, const ImagePlane& src, uint32_t format);
};

// The colours of an indexed image (0xAARRGGBB); shared between the records that describe it.
class ImagePalette : public RefCountBase<ImagePalette, kStatImage> {
public:
    static constexpr uint32_t kMaxColours = 256;

    // A palette of colourCount (1 to 256) zero colours with one reference; null when the count
    // is out of range or memory runs out. heap null: the global heap.
    static ImagePalette* Create(uint32_t colourCount, bool hasAlpha, Heap* heap = nullptr);

    uint32_t colourCount = 0;
    bool hasAlpha = false;
    Color colours[kMaxColours];
};

// Owned by one thread at a time (the one that maps the image). Not copyable by value (the
// plane array may point into the record itself): use CopyFrom.
class ImageData {
public:
    // Levels stored as separate plane entries (planeCount per level, level after level).
    static constexpr uint8_t kFlagSeparateLevels = 0x01;
    // Set in flags when the plane array was allocated apart from the record.
    static constexpr uint8_t kFlagSeparatePlanes = 0x02;
    static constexpr uint8_t kFlagOwnPlanes = kFlagSeparatePlanes;
    // The data is currently mapped by its image.
    static constexpr uint8_t kFlagMapped = 0x10;
    // The low bits of the format code that hold the format.
    static constexpr int32_t kFormatMask = 0xFFF;

    ImageData() = default;
    ~ImageData() { FreePlanes(); }
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    int32_t GetFormat() const { return format & kFormatMask; }
    uint32_t GetPlaneCount() const { return planeCount; }
    // Entry index of the plane array; null past the last entry.
    ImagePlane* GetPlane(uint32_t index) { return index < planeCount ? &planes[index] : nullptr; }
    const ImagePlane* GetPlane(uint32_t index) const { return index < planeCount ? &planes[index] : nullptr; }
    // Entry index, where indexes past the array address mip levels of contiguous chains
    // (index = level x planes + plane). False, out empty, past the last level.
    bool GetPlane(uint32_t index, ImagePlane* out) const;
    bool GetMipLevelPlane(uint32_t level, uint32_t plane, ImagePlane* out) const;
    // Entries a walk over every level of every plane visits.
    uint32_t GetPlaneRefCount() const;

    // Gives the record count zeroed planes (1 uses the inline plane); false, leaving the record
    // as it was, when count is 0 or the array cannot be allocated.
    bool SetPlaneCount(uint32_t count);
    // Sets the record up for code with levelCount levels (one entry per plane, or per level and
    // plane when separateLevels); false when the plane array cannot be allocated.
    bool Initialize(uint32_t code, uint32_t levelCount, bool separateLevels);
    // Describes planes someone else owns (not copied; the first is copied inline when alone).
    void SetPlanes(uint32_t code, uint32_t levelCount, ImagePlane* planeArray, uint32_t count,
                   bool separateLevels);
    // A view of count levels of source from first on (count 0: all from first).
    bool InitFromLevels(const ImageData& source, uint32_t first, uint32_t count);
    // Shares source's pixels and palette; the plane array is copied when it is not inline.
    bool CopyFrom(const ImageData& source);
    // Back to the state right after construction, freeing a separate plane array.
    void Clear();

    // Converts every level of every plane of src into dest.
    static void ConvertFrom(ImageData* dest, const ImageData& src, ScanlineConverter converter, void* arg);
    // Resamples every plane entry of src into dest's (resize kinds as GetResizeKind).
    static void ResizeFrom(ImageData* dest, const ImageData& src, int32_t kind);

    // Pixel access on a row of mapped data, colours 0xAARRGGBB; codes 1, 2, 3, 4, 9 and 0x3001.
    // Reads and writes step by the same pixel size; other codes leave out / the row unchanged.
    static void GetPixel(const ImageData& data, uint32_t* out, const uint8_t* row, uint32_t x);
    static void SetPixel(const ImageData& data, uint8_t* row, uint32_t x, uint32_t colour);

    int32_t format = 0;
    uint32_t use = 0;
    uint8_t flags = 0;
    uint8_t levelCount = 0;
    uint16_t planeCount = 1;
    ImagePlane* planes = &plane;
    Ptr<ImagePalette> palette;
    ImagePlane plane;

private:
    void FreePlanes();
};

// 2 for codes 1 and 2, 1 for 3 and 4, 4 for 9, 0 otherwise.
int32_t GetResizeKind(uint32_t format);

// One process-wide stateless object for code that reads or writes single pixels of mapped data.
class ImagePixelAccess {
public:
    struct Cursor {
        const ImagePixelAccess* access = nullptr;
        uint8_t* row = nullptr;
        const ImageData* data = nullptr;
    };
    static const ImagePixelAccess& Get();
    virtual ~ImagePixelAccess() = default;
    virtual void Begin(Cursor*) const {}
    virtual void SetRow(Cursor* cursor, uint32_t y) const;
    virtual void SetPixel(Cursor* cursor, uint32_t x, uint32_t colour) const;
    virtual void SetPixelFrom(Cursor* cursor, uint32_t x, const uint32_t* colour) const {
        SetPixel(cursor, x, *colour);
    }
    virtual void GetPixel(uint32_t* out, const Cursor* cursor, uint32_t x) const;
};

} // namespace Render
} // namespace Rediduduv
