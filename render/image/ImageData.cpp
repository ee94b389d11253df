// ImageData: plane arrays and mip-level addressing of image descriptions, palettes, and the
// per-pixel read and write routines.
#include "render/image/ImageData.h"

#include <cstring>
#include <new>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

namespace {
// Stops at 1, so the short side of a long image stays one pixel while the other side keeps
// shrinking.
inline uint32_t ImageDataHalve(uint32_t v) {
    v /= 2;
    return v < 1 ? 1 : v;
}
} // namespace

// Finds a level by adding up the sizes of the levels before it. Those sizes use the pitch that
// ImageFormat computes, not the plane's own pitch field, so the chain has to be packed that way.
// For an 8 x 8 ImageFormat_RGBA8 plane, level 2 starts at 256 + 64 = 320, and its 16 bytes require
// a dataSize of at least 336.
bool ImagePlane::GetMipLevel(uint32_t format, uint32_t level, ImagePlane* out) const {
    *out = *this;
    uint64_t offset = 0;
    ImageSize size{width, height};
    for (uint32_t i = 0; i < level; ++i) {
        offset += ImageFormat::GetLevelSize(format, size);
        size.width = ImageDataHalve(size.width);
        size.height = ImageDataHalve(size.height);
    }
    if (level == 0)
        return true;
    // A level past the block the plane describes has no memory to point at.
    if (offset + ImageFormat::GetLevelSize(format, size) > dataSize) {
        *out = ImagePlane();
        return false;
    }
    out->width = size.width;
    out->height = size.height;
    out->pitch = ImageFormat::GetPitch(format, size.width);
    // A plane without pixels still yields the level's width, height and pitch; only the pointer
    // stays null.
    out->data = data ? data + offset : nullptr;
    // This is what remains of the chain, not the size of the one level, so later levels can be
    // addressed from the result in turn.
    out->dataSize = dataSize - offset;
    return true;
}

ImagePalette* ImagePalette::Create(uint32_t colourCount, bool hasAlpha, Heap* heap) {
    if (colourCount == 0 || colourCount > kMaxColours)
        return nullptr;
    // colours is a fixed array of kMaxColours entries, so colourCount records how many are in use
    // and does not change the size of the allocation.
    ImagePalette* palette = heap ? new (heap) ImagePalette() : new ImagePalette();
    if (!palette)
        return nullptr;
    palette->colourCount = colourCount;
    palette->hasAlpha = hasAlpha;
    return palette;
}

// Indexes inside the array return the stored entry; higher ones are split into level and plane.
// With three planes in contiguous chains, index 7 is level 7 / 3 = 2 of plane 7 % 3 = 1. With
// separate levels the array already lists each level, so an index past it has no meaning.
bool ImageData::GetPlane(uint32_t index, ImagePlane* out) const {
    uint32_t n = planeCount;
    if (index < n) {
        *out = planes[index];
        return true;
    }
    *out = ImagePlane();
    if (n == 0 || (flags & kFlagSeparateLevels))
        return false;
    uint32_t level = index / n;
    if (level >= levelCount)
        return false;
    return planes[index % n].GetMipLevel(uint32_t(format), level, out);
}

bool ImageData::GetMipLevelPlane(uint32_t level, uint32_t planeIndex, ImagePlane* out) const {
    // The same formula serves both layouts, since separate levels are stored level after level in
    // the same order.
    return GetPlane(level * ImageFormat::GetPlaneCount(uint32_t(format)) + planeIndex, out);
}

uint32_t ImageData::GetPlaneRefCount() const {
    // With separate levels planeCount already includes the levels, and multiplying again would
    // count them twice. In the other layout a levelCount of 0 gives 0, so walks over the record do
    // nothing.
    if (flags & kFlagSeparateLevels)
        return planeCount;
    return uint32_t(planeCount) * levelCount;
}

bool ImageData::SetPlaneCount(uint32_t count) {
    if (count == 0 || count > 0xFFFF) {
        Log::LogMessage(GetGlobalLog(), &kLogTypeError, "ImageData: bad plane count %u.", count);
        return false;
    }
    // The new array is obtained before the old one is released, which is what keeps the record
    // intact when allocation fails.
    ImagePlane* array = &plane;
    if (count > 1) {
        array = static_cast<ImagePlane*>(Memory::Alloc(sizeof(ImagePlane) * count, kStatImage));
        if (!array)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            new (&array[i]) ImagePlane();
    }
    // FreePlanes also resets planes, planeCount and the ownership flag, so the new values have to
    // be set after it.
    FreePlanes();
    plane = ImagePlane();
    planes = array;
    planeCount = uint16_t(count);
    if (count > 1)
        flags |= kFlagSeparatePlanes;
    return true;
}

bool ImageData::Initialize(uint32_t code, uint32_t levels, bool separateLevels) {
    // Three planes with 5 levels take 15 entries when levels are separate and 3 when they are
    // contiguous. The limits below match the 16-bit planeCount and the 8-bit levelCount.
    uint64_t entries = uint64_t(ImageFormat::GetPlaneCount(code)) * (separateLevels ? levels : 1);
    if (entries > 0xFFFF || levels > 0xFF) {
        Log::LogMessage(GetGlobalLog(), &kLogTypeError, "ImageData: %llu planes of %u levels refused.",
                        static_cast<unsigned long long>(entries), levels);
        return false;
    }
    // Unlike SetPlaneCount, this lets go of the old planes before allocating: on failure the
    // record is left with one empty inline plane and its former format. The palette and use are
    // untouched either way.
    FreePlanes();
    plane = ImagePlane();
    if (entries > 1) {
        auto* array =
            static_cast<ImagePlane*>(Memory::Alloc(sizeof(ImagePlane) * size_t(entries), kStatImage));
        if (!array)
            return false;
        for (uint32_t i = 0; i < entries; ++i)
            new (&array[i]) ImagePlane();
        planes = array;
        flags |= kFlagOwnPlanes;
    }
    format = int32_t(code);
    planeCount = uint16_t(entries);
    levelCount = uint8_t(levels);
    flags = uint8_t(separateLevels ? (flags | kFlagSeparateLevels) : (flags & ~kFlagSeparateLevels));
    return true;
}

void ImageData::SetPlanes(uint32_t code, uint32_t levels, ImagePlane* planeArray, uint32_t count,
                          bool separateLevels) {
    // Clear leaves the ownership flag unset, so FreePlanes will not release planeArray. The record
    // keeps pointing at that array, which has to outlive it.
    Clear();
    planeCount = uint16_t(count);
    format = int32_t(code);
    levelCount = uint8_t(levels);
    if (planeArray) {
        planes = planeArray;
        if (count == 1)
            plane = planeArray[0];
    }
    if (separateLevels)
        flags |= kFlagSeparateLevels;
}

bool ImageData::InitFromLevels(const ImageData& source, uint32_t first, uint32_t count) {
    if (first >= source.levelCount && !(first == 0 && source.levelCount == 0))
        return false;
    if (count == 0)
        count = source.levelCount - first;
    if (first + count > source.levelCount)
        return false;
    Ptr<ImagePalette> keep = source.palette;
    uint32_t n = ImageFormat::GetPlaneCount(uint32_t(source.format));
    bool separate = (source.flags & kFlagSeparateLevels) != 0;
    // These cases need no new plane records, so the view points into source's own array. With
    // three planes and separate levels, first = 2 and count = 3 start at entry 6 and cover 9
    // entries.
    if (first == 0 || separate) {
        SetPlanes(uint32_t(source.format), count, source.planes + (separate ? first * n : 0),
                  n * (separate ? count : 1), separate);
    } else {
        Clear();
        if (!Initialize(uint32_t(source.format), count, false))
            return false;
        // In a contiguous chain the first wanted level lies inside each plane's block, so new
        // plane records are built that start there. Only the records belong to this object; the
        // pixels are still source's.
        for (uint32_t i = 0; i < n; ++i)
            source.planes[i].GetMipLevel(uint32_t(source.format), first, &planes[i]);
    }
    // Set last because both branches go through Clear, which resets use and palette.
    use = source.use;
    palette = keep;
    return true;
}

bool ImageData::CopyFrom(const ImageData& source) {
    if (&source == this)
        return true;
    FreePlanes();
    format = source.format;
    use = source.use;
    // Ownership is not inherited: the flag returns below only if this record allocates an array of
    // its own. Otherwise two records would free the same memory.
    flags = uint8_t(source.flags & ~kFlagOwnPlanes);
    levelCount = source.levelCount;
    planeCount = source.planeCount;
    palette = source.palette;
    plane = source.plane;
    planes = &plane;
    // The inline plane is part of source itself, so a copied pointer to it would depend on
    // source's lifetime; planes therefore points at this record's own plane unless an array is
    // copied.
    if (source.planes != &source.plane && source.planeCount > 1) {
        auto* array =
            static_cast<ImagePlane*>(Memory::Alloc(sizeof(ImagePlane) * source.planeCount, kStatImage));
        if (!array) {
            Clear();
            return false;
        }
        memcpy(static_cast<void*>(array), source.planes, sizeof(ImagePlane) * source.planeCount);
        planes = array;
        flags |= kFlagOwnPlanes;
    } else if (source.planeCount == 1) {
        plane = source.planes[0];
    }
    return true;
}

void ImageData::Clear() {
    FreePlanes();
    format = 0;
    use = 0;
    flags = 0;
    levelCount = 0;
    planeCount = 1;
    planes = &plane;
    palette.Clear();
    plane = ImagePlane();
}

void ImageData::FreePlanes() {
    // The flag tells an allocated array from a borrowed one. Contents of the inline plane are left
    // alone, so callers that need it empty reset it themselves.
    if ((flags & kFlagSeparatePlanes) && planes != &plane)
        Memory::Free(planes);
    flags = uint8_t(flags & ~kFlagSeparatePlanes);
    planes = &plane;
    planeCount = 1;
}

void ImageData::GetPixel(const ImageData& data, uint32_t* out, const uint8_t* row, uint32_t x) {
    // Only the layout bit is removed. Masking with kFormatMask would turn 0x3001 into 1 and
    // confuse ImageFormat_ARGB8 with another four-byte format.
    uint32_t code = uint32_t(data.format) & ~ImageFormat::kTempLayoutBit;
    const uint8_t* p = row;
    switch (code) {
    case ImageFormat_RGBA8:
        p += 4 * uint64_t(x);
        *out = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        break;
    case ImageFormat_BGRA8:
        p += 4 * uint64_t(x);
        *out = (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        break;
    case ImageFormat_RGB8:
        p += 3 * uint64_t(x);
        *out = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        break;
    case ImageFormat_BGR8:
        p += 3 * uint64_t(x);
        *out = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        break;
    // Alpha-only pixels read as white with the stored alpha, so writing 0x80123456 and reading it
    // back gives 0x80FFFFFF.
    case ImageFormat_A8:
        *out = (uint32_t(p[x]) << 24) | 0xFFFFFFu;
        break;
    case ImageFormat_ARGB8:
        p += 4 * uint64_t(x);
        *out = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        break;
    default:
        break;
    }
}

void ImageData::SetPixel(const ImageData& data, uint8_t* row, uint32_t x, uint32_t colour) {
    uint32_t code = uint32_t(data.format) & ~ImageFormat::kTempLayoutBit;
    uint8_t a = uint8_t(colour >> 24), r = uint8_t(colour >> 16), g = uint8_t(colour >> 8),
            b = uint8_t(colour);
    uint8_t* p = row;
    switch (code) {
    case ImageFormat_RGBA8:
        p += 4 * uint64_t(x);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        break;
    case ImageFormat_BGRA8:
        p += 4 * uint64_t(x);
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        break;
    // Three-byte formats have no room for alpha: it is dropped here and reads back as 0xFF.
    case ImageFormat_RGB8:
        p += 3 * uint64_t(x);
        p[0] = r, p[1] = g, p[2] = b;
        break;
    case ImageFormat_BGR8:
        p += 3 * uint64_t(x);
        p[0] = b, p[1] = g, p[2] = r;
        break;
    case ImageFormat_A8:
        p[x] = a;
        break;
    case ImageFormat_ARGB8:
        p += 4 * uint64_t(x);
        p[0] = a, p[1] = r, p[2] = g, p[3] = b;
        break;
    default:
        break;
    }
}

const ImagePixelAccess& ImagePixelAccess::Get() {
    static const ImagePixelAccess access;
    return access;
}

// Has to run after cursor->data is set and before pixels are accessed. Rows come from plane 0
// only; without pixels the row becomes null, which turns SetPixel and GetPixel into no-ops.
void ImagePixelAccess::SetRow(Cursor* cursor, uint32_t y) const {
    const ImagePlane* plane0 = cursor->data ? cursor->data->GetPlane(0) : nullptr;
    cursor->row = plane0 && plane0->data ? plane0->data + uint64_t(y) * plane0->pitch : nullptr;
}

void ImagePixelAccess::SetPixel(Cursor* cursor, uint32_t x, uint32_t colour) const {
    if (cursor->row && cursor->data)
        ImageData::SetPixel(*cursor->data, cursor->row, x, colour);
}

void ImagePixelAccess::GetPixel(uint32_t* out, const Cursor* cursor, uint32_t x) const {
    if (cursor->row && cursor->data)
        ImageData::GetPixel(*cursor->data, out, cursor->row, x);
}

} // namespace Render
} // namespace Rediduduv
