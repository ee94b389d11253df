// TGA, DDS and "SIF " readers: header checks and row (or plane) decoding.
#include "render/image/file/TextureFileReaders.h"

#include <cstring>

#include "kernel/file/File.h"
#include "render/image/ImageFormat.h"
#include "render/image/ScanlineBuffer.h"

namespace Rediduduv {
namespace Render {

namespace {

// Checks and decodes three kinds of texture file: TGA, DDS and SIF. Each reader's MatchFormat
// tests a file's first bytes, and its ReadImageSource goes through ReadWithHeader, which returns a
// source only once that source's ReadHeader has accepted the file. ReadHeader records the size,
// the format and the position where the image data begins, and Decode relies on those values. TGA
// and DDS rows pass through a ScanlineBuffer with the caller's converter, while SIF planes are
// read straight into the destination. Multi-byte fields are built from single bytes, low byte
// first, whatever the host's byte order.
uint16_t ReadLe16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A zero count succeeds without touching the file, a short read is a failure, and counts above
// 0x7FFFFFFF are refused because ReadBytes is given an int32_t.
bool ReadExactly(File* file, void* out, uint64_t count) {
    if (count > 0x7FFFFFFFu)
        return false;
    return count == 0 || file->ReadBytes(out, int32_t(count)) == int32_t(count);
}

// The source's constructor arguments differ between formats, so each reader passes them in a
// lambda, called only once the file is known to be open. A source whose header fails is released
// here.
template <class Source, class Make> ImageSource* ReadWithHeader(File* file, Make make) {
    if (!file || !file->IsOpen())
        return nullptr;
    Source* source = make();
    if (!source)
        return nullptr;
    if (!source->ReadHeader()) {
        source->Release();
        return nullptr;
    }
    return source;
}

// TGA map type and image type pairs the reader takes (no run-length types).
bool TgaTypesAllowed(uint8_t mapType, uint8_t imageType) {
    if (mapType == 0)
        return imageType == 2 || imageType == 3;
    return mapType == 1 && imageType == 1;
}

bool TgaDepthAllowed(uint8_t depth) {
    return depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Counts the zero bits below a channel mask, which is the right shift that brings the channel down
// to bit 0: 0x00FF0000 gives 16. A zero mask has to return early, or the loop would never end.
uint8_t LowestBit(uint32_t mask) {
    if (!mask)
        return 0;
    uint8_t n = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++n;
    }
    return n;
}

} // namespace

// --- TGA ---

const TgaReader* TgaReader::GetInstance() {
    static const TgaReader reader;
    return &reader;
}

// The TGA header has no signature at its start, so a match rests on plausible field values
// together with a file long enough for the pixels they promise.
bool TgaReader::MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const {
    uint8_t scratch[18];
    const uint8_t* h = PeekHeader(file, header, headerSize, 18, scratch);
    if (!h)
        return false;
    uint8_t entry = h[7], depth = h[16];
    if (!TgaTypesAllowed(h[1], h[2]) || (entry != 0 && entry != 24 && entry != 32) ||
        !TgaDepthAllowed(depth) || h[17] >= 64)
        return false;
    // In 64 bits: width x height x depth cannot wrap.
    uint64_t pixels = uint64_t(ReadLe16(h + 12)) * ReadLe16(h + 14) * (depth / 8);
    // A 640 x 480 file of depth 24 needs at least 640 * 480 * 3 + 18 = 921618 bytes. The id field
    // and colour map are not counted, so this is a lower bound; a negative length is no match.
    int64_t length = file->Length64();
    return length >= 0 && uint64_t(length) >= pixels + 18;
}

ImageSource* TgaReader::ReadImageSource(File* file, const ImageCreateArgs& args) const {
    return ReadWithHeader<TgaImageSource>(file,
                                          [&] { return new TgaImageSource(file, args.format, args.heap); });
}

bool TgaImageSource::ReadHeader() {
    File* file = file_.Get();
    uint8_t h[18];
    if (!ReadExactly(file, h, 18))
        return false;
    uint8_t idLength = h[0], mapType = h[1], imageType = h[2], entrySize = h[7], depth = h[16];
    uint16_t mapLength = ReadLe16(h + 5);
    if ((entrySize != 0 && entrySize != 24 && entrySize != 32) || !TgaTypesAllowed(mapType, imageType))
        return false;
    width_ = ReadLe16(h + 12);
    height_ = ReadLe16(h + 14);
    descriptor_ = h[17];
    // The id field lies between the header and the colour map and must be passed before either the
    // map or the pixels can be read.
    if (idLength && file->Skip(idLength) != idLength)
        return false;
    uint32_t output = 0;
    // The depth picks the layout of the stored rows, and output is the format used when the caller
    // asked for none. At depth 8, type 3 is grey and other types are palette indexes, whose
    // default output has alpha only when the map entries are 32 bits.
    switch (depth) {
    case 8:
        fileFormat_ = imageType == 3 ? ImageFormat_L8 : ImageFormat_P8;
        output = imageType != 3 && entrySize == 32 ? ImageFormat_BGRA8 : ImageFormat_BGR8;
        break;
    case 16:
        fileFormat_ = ImageFormat_RGB555;
        output = ImageFormat_RGBA8;
        break;
    case 24:
        fileFormat_ = output = ImageFormat_BGR8;
        break;
    case 32:
        fileFormat_ = output = ImageFormat_BGRA8;
        break;
    default:
        return false;
    }
    if (format_ == 0)
        format_ = output;
    if (mapType == 1 && mapLength > 0) {
        // entrySize was limited to 0, 24 or 32 above, so an entry takes 3 or 4 bytes and fits in e
        // below.
        uint32_t bytes = entrySize / 8;
        if (bytes == 0)
            return false; // a map without entry size cannot be read past
        // Entries beyond the 256 an 8-bit index reaches are read and dropped.
        palette_ = AdoptRef(ImagePalette::Create(mapLength < 256 ? mapLength : 256, entrySize == 32, heap_));
        if (!palette_)
            return false;
        // The loop runs over the file's count, not the palette's, because the pixels start after
        // the last entry: of 300 entries, 256 are stored and 44 only move the file forward.
        for (uint32_t i = 0; i < mapLength; ++i) {
            // Entries are stored blue, green, red and perhaps alpha. The preset 255 makes 3-byte
            // entries opaque: bytes 0x10 0x20 0x30 become 0xFF302010.
            uint8_t e[4] = {0, 0, 0, 255};
            if (!ReadExactly(file, e, bytes))
                return false;
            if (i < palette_->colourCount)
                palette_->colours[i] =
                    Color((uint32_t(e[3]) << 24) | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
        }
    }
    // Taken only after the id field and the colour map, so that it marks the first pixel row.
    startPosition_ = file->Position64();
    return true;
}

bool TgaImageSource::Decode(ImageData* destination, ScanlineConverter converter, void* arg) {
    if (!SeekToStart() || !destination)
        return false;
    ImagePlane* plane = destination->GetPlane(0);
    if (!plane || !plane->data || plane->width < width_ || plane->height < height_ ||
        (height_ && (uint64_t(height_) - 1) * plane->pitch >= plane->dataSize))
        return false;
    alignas(16) uint8_t stack[4096];
    ScanlineBuffer buffer(fileFormat_, width_, format_, stack, sizeof(stack));
    if (!buffer.GetData())
        return false;
    // An 8-bit file without a colour map still decodes: its indexes give transparent black.
    const ImagePalette* palette = palette_.Get();
    bool topDown = (descriptor_ & 0x20) != 0;
    for (uint32_t i = 0; i < height_; ++i) {
        if (!ReadExactly(file_.Get(), buffer.GetData(), buffer.GetSourceRowBytes()))
            return false;
        // File rows are read in order and placed by the descriptor's 0x20 bit. Without the bit the
        // file runs from the bottom up: in an image 4 rows high, file row 0 goes to row 3.
        uint32_t row = topDown ? i : height_ - 1 - i;
        buffer.WriteRow(plane->data + uint64_t(row) * plane->pitch, palette, converter, arg);
    }
    // A palette-format result holds only indexes, so the destination also takes the palette they
    // refer to.
    if ((format_ & ImageFormat::kBaseMask) == ImageFormat_P8)
        destination->palette = palette_;
    return true;
}

// --- DDS ---

const DdsReader* DdsReader::GetInstance() {
    static const DdsReader reader;
    return &reader;
}

bool DdsReader::MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const {
    uint8_t scratch[4];
    const uint8_t* h = PeekHeader(file, header, headerSize, 4, scratch);
    return h && memcmp(h, "DDS ", 4) == 0;
}

ImageSource* DdsReader::ReadImageSource(File* file, const ImageCreateArgs& args) const {
    return ReadWithHeader<DdsImageSource>(file, [&] { return new DdsImageSource(file, args.format); });
}

// The first 8 bytes, signature and header size, are read apart from the other 120, so offsets into
// h are 8 less than offsets in the file: the height at file offset 12 is h + 4. Size fields whose
// flag is not set are taken as 0, and a missing or zero level count as 1.
bool DdsImageSource::ReadHeader() {
    File* file = file_.Get();
    uint8_t head[8], h[120];
    if (!ReadExactly(file, head, 8) || ReadLe32(head) != 0x20534444u || ReadLe32(head + 4) != 124 ||
        !ReadExactly(file, h, 120))
        return false;
    uint32_t flags = ReadLe32(h);
    uint32_t height = (flags & 0x2) ? ReadLe32(h + 4) : 0;
    uint32_t width = (flags & 0x4) ? ReadLe32(h + 8) : 0;
    mipCount_ = (flags & 0x20000) ? ReadLe32(h + 20) : 1;
    if (mipCount_ == 0)
        mipCount_ = 1;
    if (mipCount_ > 32)
        return false; // no size this player reads has more levels
    if (flags & 0x1000) {
        if (ReadLe32(h + 68) != 32)
            return false;
        uint32_t pfFlags = ReadLe32(h + 72);
        if (pfFlags & 0x4) {
            uint32_t code = ReadLe32(h + 76);
            if (code == 0x31545844u) // "DXT1"
                fileFormat_ = ImageFormat_BC1;
            else if (code == 0x33545844u) // "DXT3"
                fileFormat_ = ImageFormat_BC2;
            else if (code == 0x35545844u) // "DXT5"
                fileFormat_ = ImageFormat_BC3;
            else if (code == 0x30315844u) // "DX10"
                fileFormat_ = ImageFormat_BC7;
            else
                return false;
        } else if (pfFlags & (0x40 | 0x2)) {
            bitCount_ = ReadLe32(h + 80);
            if (bitCount_ == 8 && (pfFlags & 0x2))
                fileFormat_ = ImageFormat_A8;
            else if (bitCount_ == 24)
                fileFormat_ = ImageFormat_RGB8;
            else if (bitCount_ == 32)
                fileFormat_ = ImageFormat_RGBA8;
            else
                return false;
            masks_[0] = ReadLe32(h + 84);
            masks_[1] = ReadLe32(h + 88);
            masks_[2] = ReadLe32(h + 92);
            // Without this flag hasAlpha_ is not set here, and Decode then fills the alpha of
            // 32-bit pixels with 255.
            if (pfFlags & 0x1) {
                masks_[3] = ReadLe32(h + 96);
                hasAlpha_ = true;
            }
        } else {
            return false;
        }
    }
    // A file with the "DX10" code has a further 20-byte header before its pixels, which must be
    // passed before the start position is recorded.
    if (fileFormat_ == ImageFormat_BC7 && file->Skip(20) != 20)
        return false;
    for (int i = 0; i < 4; ++i)
        shifts_[i] = LowestBit(masks_[i]);
    if (format_ == 0)
        format_ = fileFormat_;
    width_ = width;
    height_ = height;
    startPosition_ = file->Position64();
    return true;
}

bool DdsImageSource::Decode(ImageData* destination, ScanlineConverter converter, void* arg) {
    // ReadHeader assigns fileFormat_ only when the header flags a pixel format, hence the test for
    // 0.
    if (!SeekToStart() || !destination || fileFormat_ == 0)
        return false;
    uint32_t planes = ImageFormat::GetPlaneCount(uint32_t(destination->format));
    uint32_t w = width_, h = height_;
    // The smaller count wins, so no level is read that the file lacks and none is written that the
    // destination lacks.
    uint32_t levels = destination->levelCount < mipCount_ ? destination->levelCount : mipCount_;
    // Plain pixels are put in R, G, B(, A) order by the masks' shifts, whatever is asked for.
    uint32_t pixelBytes = fileFormat_ == ImageFormat_RGB8 ? 3 : fileFormat_ == ImageFormat_RGBA8 ? 4 : 0;
    for (uint32_t level = 0; level < levels; ++level) {
        ImagePlane plane;
        // With separate levels each level has its own group of planes, so level 2 starts at plane
        // 2 for a one-plane format and at plane 6 for a three-plane one. Otherwise the level is
        // located inside plane 0.
        bool found = (destination->flags & ImageData::kFlagSeparateLevels)
                         ? destination->GetPlane(level * (planes ? planes : 1), &plane)
                         : destination->planes[0].GetMipLevel(uint32_t(destination->format), level, &plane);
        uint32_t rows = ImageFormat::GetScanlineCount(fileFormat_, h);
        if (!found || !plane.data || (rows && (uint64_t(rows) - 1) * plane.pitch >= plane.dataSize))
            return false;
        alignas(16) uint8_t stack[4096];
        ScanlineBuffer buffer(fileFormat_, w, format_, stack, sizeof(stack));
        if (!buffer.GetData())
            return false;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* data = buffer.GetData();
            if (!ReadExactly(file_.Get(), data, buffer.GetSourceRowBytes()))
                return false;
            if (pixelBytes) {
                for (uint64_t x = 0; x + pixelBytes <= buffer.GetSourceRowBytes(); x += pixelBytes) {
                    uint8_t* p = data + x;
                    // The whole pixel is taken into v before p is overwritten in place. With masks
                    // 0x00FF0000, 0x0000FF00 and 0x000000FF the shifts are 16, 8 and 0, so bytes
                    // 0x10 0x20 0x30 give v = 0x302010 and are stored back as 0x30 0x20 0x10.
                    uint32_t v = pixelBytes == 3 ? uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) : ReadLe32(p);
                    uint8_t r8 = uint8_t(v >> (shifts_[0] & 31)), g8 = uint8_t(v >> (shifts_[1] & 31)),
                            b8 = uint8_t(v >> (shifts_[2] & 31));
                    p[0] = r8, p[1] = g8, p[2] = b8;
                    if (pixelBytes == 4)
                        p[3] = hasAlpha_ ? uint8_t(v >> (shifts_[3] & 31)) : 255;
                }
            }
            buffer.WriteRow(plane.data + uint64_t(r) * plane.pitch, nullptr, converter, arg);
        }
        // Each level halves both sides, rounding down but not below 1: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
        // Levels follow one another in the file with no seek between them, so a wrong size here
        // would misplace all later ones.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return true;
}

// --- "SIF " ---

const SifReader* SifReader::GetInstance() {
    static const SifReader reader;
    return &reader;
}

bool SifReader::MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const {
    uint8_t scratch[4];
    const uint8_t* h = PeekHeader(file, header, headerSize, 4, scratch);
    return h && memcmp(h, "SIF ", 4) == 0;
}

ImageSource* SifReader::ReadImageSource(File* file, const ImageCreateArgs& args) const {
    return ReadWithHeader<SifImageSource>(file, [&] { return new SifImageSource(file, args.format); });
}

bool SifImageSource::ReadHeader() {
    File* file = file_.Get();
    uint8_t h[25];
    if (!ReadExactly(file, h, 25) || memcmp(h, "SIF ", 4) != 0 || h[4] != 17)
        return false;
    // The file's format replaces the one the caller asked for, since Decode does no conversion.
    format_ = ReadLe32(h + 5);
    use_ = ReadLe32(h + 9);
    // Decode merges these flags into the destination, so the file must not be able to set the
    // plane ownership flag there.
    flags_ = uint8_t(h[13] & ~ImageData::kFlagOwnPlanes);
    levelCount_ = h[14];
    planeWord_ = ReadLe16(h + 15);
    width_ = ReadLe32(h + 17);
    height_ = ReadLe32(h + 21);
    if ((format_ & ImageFormat::kBaseMask) == 58 && planeWord_ == 2)
        format_ = 66;
    startPosition_ = file->Position64();
    return true;
}

// Plane bytes are read directly into the destination, so the converter goes unused and the
// destination must already have the layout the file was saved with. A failure part way leaves the
// planes read so far overwritten.
bool SifImageSource::Decode(ImageData* destination, ScanlineConverter, void*) {
    if (!SeekToStart() || !destination)
        return false;
    File* file = file_.Get();
    destination->flags |= flags_;
    for (uint32_t j = 0; j < destination->GetPlaneCount(); ++j) {
        ImagePlane* plane = destination->GetPlane(j);
        uint8_t words[16];
        // Plane 0 is preceded by two words and later planes by four. The last two are the pitch
        // and the data size, so for later planes sizes starts 8 bytes in and the first two words
        // are ignored.
        uint32_t count = j == 0 ? 2 : 4;
        if (!ReadExactly(file, words, count * 4))
            return false;
        const uint8_t* sizes = words + (count - 2) * 4;
        // Both values must match exactly, because the plane is read as one block with no
        // adjustment between rows.
        if (ReadLe32(sizes) != plane->pitch || ReadLe32(sizes + 4) != plane->dataSize || !plane->data)
            return false;
        if (!ReadExactly(file, plane->data, plane->dataSize))
            return false;
    }
    uint8_t countBytes[2];
    if (!ReadExactly(file, countBytes, 2))
        return false;
    // After the planes comes a 2-byte colour count. Zero ends the data and clears any palette the
    // destination had; otherwise an alpha byte and 4 bytes for each colour follow.
    uint16_t colours = ReadLe16(countBytes);
    if (colours == 0) {
        destination->palette.Clear();
        return true;
    }
    uint8_t hasAlpha = 0;
    if (colours > ImagePalette::kMaxColours || !ReadExactly(file, &hasAlpha, 1))
        return false;
    Ptr<ImagePalette> palette = AdoptRef(ImagePalette::Create(colours, hasAlpha != 0));
    if (!palette)
        return false;
    for (uint32_t i = 0; i < colours; ++i) {
        uint8_t c[4];
        if (!ReadExactly(file, c, 4))
            return false;
        palette->colours[i] = Color(ReadLe32(c));
    }
    // Assigned only once every colour is read, so a short file leaves the destination's earlier
    // palette in place.
    destination->palette = palette;
    return true;
}

} // namespace Render
} // namespace Rediduduv
