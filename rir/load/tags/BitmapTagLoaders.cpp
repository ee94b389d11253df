// Bitmap and image tag loaders: every field and length is checked against the tag before the
// image reader or source is handed the movie file at the pixel data; a malformed tag is logged
// and leaves its id unregistered.
#include "rir/load/tags/BitmapTagLoaders.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/file/File.h"
#include "kernel/file/MemoryFile.h"
#include "kernel/heap/Memory.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/image/ImageLoad.h"
#include "rir/load/image/JpegAlphaImageSource.h"
#include "rir/load/image/LosslessImageSource.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/state/ImageFileHandlerRegistry.h"

namespace Rediduduv {
namespace RIr {

// Reads the header fields of image tags, checks them against the tag's length and registers an
// image, or a description of one, under the character id. For embedded pixels the stream parses
// the fields first, then BitmapTagHandOverFile places the shared movie file at the pixel data for
// an image reader or source, so no field may be read through the stream after that. JPEG tables
// are stored as a resource under a fixed id, where a later DefineBits finds them; the other JPEG
// tags do not look there. External and sub-image tags carry only names, ids and sizes and never
// touch the file.
JpegTablesData::JpegTablesData(Heap* heap, uint32_t size)
    : data_(static_cast<uint8_t*>(Memory::AllocInHeap(heap, size ? size : 1, kStatMemoryGeneral))),
      size_(data_ ? size : 0) {}

JpegTablesData::~JpegTablesData() {
    if (data_)
        Memory::Free(data_);
}

// Null when no tables have been registered or when the fixed id holds another kind of resource.
// DefineBits then passes the reader a null table of size 0.
JpegTablesData* JpegTablesData::GetCurrent(MovieLoadData* content) {
    ResourceHandle handle;
    if (!content || !content->GetResourceHandle(kTablesId, &handle))
        return nullptr;
    return dynamic_cast<JpegTablesData*>(handle.GetResourcePtr());
}

namespace {

// zlib cannot expand data by more than about 1032 times: a tag that claims more pixels than its
// compressed bytes can hold is refused before any pixel buffer is sized from it.
constexpr uint64_t kBitmapTagMaxInflateRatio = 1032;
// Added on top of the ratio, so the limit for 10 compressed bytes is 10 * 1032 + 64 = 10384
// inflated bytes.
constexpr uint64_t kBitmapTagInflateSlack = 64;

ImageFileHandlerRegistry* BitmapTagRegistry(LoadProcess* process) {
    State* state = process->GetLoadStates()->GetImageFileHandlerRegistry();
    // The getter returns the base State, so the type is compared before the static cast; a missing
    // state and one of another type both give null.
    return state && state->GetStateType() == kStateImageFileHandlerRegistry
               ? static_cast<ImageFileHandlerRegistry*>(state)
               : nullptr;
}

ZlibSupport* BitmapTagZlib(LoadProcess* process) {
    State* state = process->GetLoadStates()->GetZlibSupportState();
    return state && state->GetStateType() == kStateZlibSupport ? static_cast<ZlibSupport*>(state) : nullptr;
}

// The checks of the JPEG loaders, in their order; the JPEG reader or null (logged).
JpegImageReader* BitmapTagJpegReader(LoadProcess* process, bool needsZlib) {
    ImageFileHandlerRegistry* registry = BitmapTagRegistry(process);
    if (!registry) {
        process->LogError("Image file handler registry is not installed - can't load jpeg image data");
        return nullptr;
    }
    if (needsZlib && !BitmapTagZlib(process)) {
        process->LogError("ZlibState is not set - can't load zipped image data");
        return nullptr;
    }
    ImageFileReader* reader = registry->GetReader(kImageFileJpeg);
    // A reader registered for JPEG that is not a JpegImageReader counts as not installed.
    JpegImageReader* jpeg = reader ? reader->AsJpegReader() : nullptr;
    if (!jpeg)
        process->LogError("Jpeg System is not installed - can't load jpeg image data");
    return jpeg;
}

// The fields read so far stayed inside the tag.
bool BitmapTagFieldsFit(LoadProcess* process, const TagInfo* info, const char* tagName) {
    // Meaningful only after the fields were read: reads may run past the tag's end, and the bytes
    // left then turn negative. A 3-byte body read as an id and a uint32 leaves -3 and fails; a
    // body that ends exactly with its fields leaves 0 and passes.
    if (process->GetStream()->GetTagBytesLeft() >= 0)
        return true;
    process->LogError("%s tag at 0x%x is truncated: %d bytes are too few for its fields", tagName,
                      info->TagOffset, info->TagLength);
    return false;
}

// Hands the file to a reader at the stream's logical position; null (logged) when it cannot.
File* BitmapTagHandOverFile(LoadProcess* process) {
    SwfStream* stream = process->GetStream();
    File* file = stream->GetFile();
    // The stream reads ahead into its buffer, so the file usually stands beyond the logical
    // position and has to be moved back first. A stream over memory has no file and fails here.
    if (!file || stream->SyncFilePosition() < 0) {
        process->LogError("Can't position the movie file at the image data");
        return nullptr;
    }
    // The reader will move the file behind the stream's back. Without this mark, a SetPosition to
    // the place where the stream believes it already is could skip the seek.
    stream->SetSeekPending();
    return file;
}

// DefineBitsJPEG2 data may be a whole PNG file in place of JPEG data (compilers write embedded
// PNG images so). True when the data at the file's position is PNG: then it was decoded by the
// PNG reader (or logged), and the file stands where it stood.
bool BitmapTagLoadPng(LoadProcess* process, uint16_t id, File* file, int64_t length, const char* tagName) {
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (length < int64_t(sizeof(kPngSignature)))
        return false;
    // Remembered so that the file can be put back whatever the signature test finds; the JPEG
    // reader must start at this same byte.
    const int64_t start = file->Position64();
    uint8_t head[sizeof(kPngSignature)];
    const bool png = file->ReadBytes(head, int32_t(sizeof(head))) == int32_t(sizeof(head)) &&
                     std::memcmp(head, kPngSignature, sizeof(head)) == 0;
    // Data that is not PNG returns false and goes on to the JPEG reader. PNG data too long for the
    // 32-bit read sizes is logged and returns true, which keeps the JPEG reader away from it.
    if (!png || length > INT32_MAX) {
        file->SeekTo64(start, File::Seek_Set);
        if (png)
            process->LogError("%s tag of character %d: %lld bytes of PNG data are too many", tagName, id,
                              static_cast<long long>(length));
        return png;
    }
    ImageFileHandlerRegistry* registry = BitmapTagRegistry(process);
    ImageFileReader* reader = registry ? registry->GetReader(kImageFilePng) : nullptr;
    // The reader gets the tag's bytes alone, never the rest of the movie file.
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // The signature has already been taken from the file, so it is copied in and only the
    // remainder is read: 8 and 92 bytes for a length of 100.
    std::memcpy(bytes.data(), head, sizeof(head));
    const int32_t rest = int32_t(length) - int32_t(sizeof(head));
    const bool read = file->ReadBytes(bytes.data() + sizeof(head), rest) == rest;
    // Rewound before the results are examined, so the error exits leave the file at the start as
    // well.
    file->SeekTo64(start, File::Seek_Set);
    if (!reader || !read) {
        process->LogError(reader ? "%s tag of character %d: its PNG data is truncated"
                                 : "%s tag of character %d holds PNG data and no PNG reader is installed",
                          tagName, id);
        return true;
    }
    Ptr<MemoryFile> memory = AdoptRef(new MemoryFile(String(tagName), bytes.data(), int32_t(length)));
    Render::ImageCreateParams params;
    params.heap = process->GetContent()->GetHeap();
    Ptr<Render::Image> image = AdoptRef(reader->Read(memory.Get(), params));
    if (!image)
        process->LogError("%s tag of character %d: its PNG data does not decode", tagName, id);
    AddImageResource(process, id, image.Get());
    return true;
}

void BitmapTagLoadJpeg(LoadProcess* process, const TagInfo* info, bool ownTables, const char* tagName) {
    SwfStream* stream = process->GetStream();
    uint16_t id = stream->ReadU16();
    if (ownTables)
        LoadProcess::LogParse("  RIr_DefineBitsJpeg2Loader: charid = %d pos = 0x%x\n", id,
                              stream->GetPosition());
    if (!BitmapTagFieldsFit(process, info, tagName))
        return;
    // This comes before the PNG test, so even a PNG image inside DefineBitsJPEG2 loads only when a
    // JPEG reader is installed.
    JpegImageReader* reader = BitmapTagJpegReader(process, false);
    if (!reader)
        return;
    // Measured after the id was read: a 500-byte body leaves 498 bytes of image data.
    int64_t length = stream->GetTagBytesLeft();
    MovieLoadData* content = process->GetContent();
    // DefineBitsJPEG2 data brings its own tables, so tables registered earlier are ignored for it.
    JpegTablesData* tables = ownTables ? nullptr : JpegTablesData::GetCurrent(content);
    File* file = BitmapTagHandOverFile(process);
    // The order matters: the PNG test reads from the file, so it needs the position set by the
    // handover. When it returns true, the image has been dealt with and JPEG decoding is skipped.
    if (!file || (ownTables && BitmapTagLoadPng(process, id, file, length, tagName)))
        return;
    Render::ImageCreateParams params;
    params.heap = content->GetHeap();
    Ptr<Render::Image> image =
        AdoptRef(reader->CreateImageFromFile(file, params, tables ? tables->GetData() : nullptr,
                                             tables ? tables->GetSize() : 0, uint32_t(length), ownTables));
    AddImageResource(process, id, image.Get());
}

} // namespace

void DefineBitsLoader(LoadProcess* process, const TagInfo* info) {
    BitmapTagLoadJpeg(process, info, false, "DefineBits");
}

void DefineBitsJpeg2Loader(LoadProcess* process, const TagInfo* info) {
    BitmapTagLoadJpeg(process, info, true, "DefineBitsJPEG2");
}

void JpegTablesLoader(LoadProcess* process, const TagInfo* info) {
    // An empty tag is passed over without a message and registers nothing.
    if (!BitmapTagJpegReader(process, false) || info->TagLength <= 0)
        return;
    SwfStream* stream = process->GetStream();
    int64_t length = stream->GetTagBytesLeft();
    if (length <= 0)
        return;
    MovieLoadData* content = process->GetContent();
    Ptr<JpegTablesData> tables =
        AdoptRef(new (content->GetHeap()) JpegTablesData(content->GetHeap(), uint32_t(length)));
    // Two allocations can fail, the record and the buffer inside it; the constructor reports the
    // second by leaving its data null.
    if (!tables || !tables->GetData()) {
        process->LogError("Loader - out of memory for %u bytes of JPEG tables", uint32_t(length));
        return;
    }
    // The tables are copied through the stream itself, so no file handover is needed. A short read
    // drops the new record before it is registered.
    if (stream->ReadBytes(tables->GetData(), int32_t(length)) != int32_t(length)) {
        process->LogError("JPEGTables tag at 0x%x is truncated", info->TagOffset);
        return;
    }
    content->AddResource(JpegTablesData::kTablesId, tables.Get());
}

void DefineBitsJpeg3Loader(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    bool jpeg4 = info->TagType == 90;
    uint16_t id = stream->ReadU16();
    uint32_t jpegSize = stream->ReadU32();
    if (jpeg4) {
        // Type 90 has two more bytes here. They must be consumed even though only the log shows
        // them, or the JPEG data would seem to start two bytes early: its fields take 8 bytes,
        // those of type 35 take 6.
        uint16_t deblocking = stream->ReadU16();
        LoadProcess::LogParse("  RIr_DefineBitsJpeg4Loader: charid = %d pos = %d deblocking = %d\n", id,
                              stream->GetPosition(), deblocking);
    } else {
        LoadProcess::LogParse("  RIr_DefineBitsJpeg3Loader: charid = %d pos = %d\n", id,
                              stream->GetPosition());
    }
    const char* tagName = jpeg4 ? "DefineBitsJPEG4" : "DefineBitsJPEG3";
    if (!BitmapTagFieldsFit(process, info, tagName))
        return;
    JpegImageReader* reader = BitmapTagJpegReader(process, true);
    if (!reader)
        return;
    // Not negative, because the field check passed, so the unsigned comparison below is valid.
    // With 1000 bytes left, an offset of 1000 is accepted, leaving no alpha bytes, and 1001 is
    // refused.
    int64_t rest = stream->GetTagBytesLeft();
    // The alpha plane starts at the offset: it must lie inside the tag.
    if (uint64_t(jpegSize) > uint64_t(rest)) {
        process->LogError("%s tag of character %d: alpha data offset %u is past the %lld bytes of image data",
                          tagName, id, jpegSize, static_cast<long long>(rest));
        return;
    }
    File* file = BitmapTagHandOverFile(process);
    if (!file)
        return;
    MovieLoadData* content = process->GetContent();
    Heap* heap = content->GetHeap() ? content->GetHeap() : GetGlobalHeap();
    // The source receives the file standing at the JPEG data, the size of that part and the total
    // size, from which the extent of the alpha data follows. The zlib state is not null here,
    // since the reader check above required it.
    Ptr<JpegAlphaImageSource> source = AdoptRef(
        new (heap) JpegAlphaImageSource(BitmapTagZlib(process), reader, jpegSize, file, uint32_t(rest)));
    if (!source)
        return;
    Ptr<Render::Image> image = AdoptRef(reader->CreateImageFromSource(source.Get()));
    // The local reference is dropped before registration, so from here the source lives only if
    // something else holds it.
    source.Clear();
    AddImageResource(process, id, image.Get());
}

void DefBitsLossless2(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    uint16_t id = stream->ReadU16();
    uint8_t format = stream->ReadU8();
    uint16_t width = stream->ReadU16();
    uint16_t height = stream->ReadU16();
    LoadProcess::LogParse("  DefBitsLossless2: tagInfo.TagType = %d, id = %d, fmt = %d, w = %d, h = %d\n",
                          info->TagType, id, format, width, height);
    ZlibSupport* zlib = BitmapTagZlib(process);
    if (!zlib) {
        process->LogError("Error: RIrZlibState is not set - can't load zipped image data\n");
        return;
    }
    bool alpha = info->TagType == 36;
    uint32_t entries = 0;
    // The colour count is stored less one, so a byte of 0 to 255 means 1 to 256 entries. Only
    // format 3 has this byte, and it is read before the field check so that the check covers it.
    if (format == 3)
        entries = uint32_t(stream->ReadU8()) + 1;
    else if (format != 4 && format != 5)
        return;
    const char* tagName = alpha ? "DefineBitsLossless2" : "DefineBitsLossless";
    if (!BitmapTagFieldsFit(process, info, tagName))
        return;
    int64_t rest = stream->GetTagBytesLeft();
    // What the pixels inflate to, in 64 bits: rows of colour-mapped and 15-bit data are padded to
    // 4 bytes.
    uint64_t rowBytes = format == 3   ? (uint64_t(width) + 3) & ~uint64_t(3)
                        : format == 4 ? (uint64_t(width) * 2 + 3) & ~uint64_t(3)
                                      : uint64_t(width) * 4;
    // Colour table entries take 4 bytes with alpha and 3 without. A format 3 image of 5x10 with
    // 256 entries and alpha has rows padded to 8 bytes, so 80 + 1024 = 1104: one compressed byte
    // allows 1096 and is refused, two allow 2128 and pass. 64 bits are needed because 65535x65535
    // pixels of 4 bytes exceed 32 bits.
    uint64_t inflated = rowBytes * height + uint64_t(entries) * (alpha ? 4 : 3);
    if (width == 0 || height == 0 || rest <= 0 ||
        inflated > uint64_t(rest) * kBitmapTagMaxInflateRatio + kBitmapTagInflateSlack) {
        process->LogError("%s tag of character %d: %lld bytes of data can't hold a %ux%u image", tagName, id,
                          static_cast<long long>(rest), width, height);
        return;
    }
    static constexpr int32_t kKinds[2][3] = {{0, 1, 2}, {3, 1, 4}};
    // The format was limited to 3, 4 or 5 above, which keeps the column within 0 to 2. Format 5
    // gives kind 2 in a type 20 tag and kind 4 in a type 36 tag, while format 4 gives 1 in both.
    int32_t kind = kKinds[alpha ? 1 : 0][format - 3];
    int32_t imageFormat = alpha ? LosslessImageSource::kFormatRgba : LosslessImageSource::kFormatRgb;
    File* file = BitmapTagHandOverFile(process);
    if (!file)
        return;
    // The source itself is registered as the image; this loader makes no decode call of its own.
    Ptr<LosslessImageSource> source = AdoptRef(
        new LosslessImageSource(zlib, file, width, height, kind, imageFormat, entries, uint32_t(rest)));
    if (source)
        AddImageResource(process, id, source.Get());
}

void DefineExternalImage(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    uint32_t imageId = stream->ReadU32();
    uint16_t format = stream->ReadU16();
    uint16_t width = stream->ReadU16();
    uint16_t height = stream->ReadU16();
    String exportName, fileName;
    // The tag stores the export name before the file name, the reverse of the order in which
    // AddExternalImage takes them.
    stream->ReadLengthPrefixedString(&exportName);
    stream->ReadLengthPrefixedString(&fileName);
    LoadProcess::LogParse(
        "  DefineExternalImage: tagInfo.TagType = %d, id = 0x%X, fmt = %d, name = '%s', exp = "
        "'%s', w = %d, h = %d\n",
        info->TagType, imageId, format, fileName.ToCStr(), exportName.ToCStr(), width, height);
    if (!BitmapTagFieldsFit(process, info, "DefineExternalImage"))
        return;
    // The mask keeps bits 0 to 16 and bit 19. An id of 0x90005, the form SubImageLoader refers to,
    // passes unchanged, while 0x60005 becomes 5.
    AddExternalImage(process, imageId & 0x9FFFF, fileName, exportName, format, width, height);
}

void DefineExternalGradientImage(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    uint16_t gradientId = stream->ReadU16();
    uint16_t format = stream->ReadU16();
    uint16_t size = stream->ReadU16();
    String fileName;
    stream->ReadLengthPrefixedString(&fileName);
    LoadProcess::LogParse(
        "  DefineExternalGradientImage: tagInfo.TagType = %d, id = 0x%X, fmt = %d, name = '%s', size = %d\n",
        info->TagType, gradientId, format, fileName.ToCStr(), size);
    if (!BitmapTagFieldsFit(process, info, "DefineExternalGradientImage"))
        return;
    // Gradient 7 becomes 0x50007. Bit 18 is set here and cleared by the mask in
    // DefineExternalImage, so the two loaders cannot produce the same id.
    AddExternalImage(process, uint32_t(gradientId) | 0x50000, fileName, String(), format, 0, 0);
}

void SubImageLoader(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    uint16_t id = stream->ReadU16();
    uint16_t imageId = stream->ReadU16();
    uint16_t x1 = stream->ReadU16();
    uint16_t y1 = stream->ReadU16();
    uint16_t x2 = stream->ReadU16();
    uint16_t y2 = stream->ReadU16();
    if (!BitmapTagFieldsFit(process, info, "DefineSubImage"))
        return;
    Ptr<SubImageInfo> sub = AdoptRef(new (process->GetContent()->GetHeap()) SubImageInfo);
    if (!sub)
        return;
    // The tag holds only the low 16 bits of the parent image's id: 5 refers to image 0x90005. The
    // sub-image itself is registered under its plain 16-bit id.
    sub->imageId = int32_t(uint32_t(imageId) | 0x90000);
    sub->x1 = x1;
    sub->y1 = y1;
    sub->x2 = x2;
    sub->y2 = y2;
    process->AddResourceData(id, ResourceData{SubImageCreator::Get(), sub.Get()});
}

// Codes 35 and 90 share a loader, as do 20 and 36. Those loaders compare TagType with 90 and 36 to
// choose the field layout or alpha, so installing one under a further code would select its other
// branch.
void InstallBitmapTagLoaders() {
    TagLoaderTable::Install(6, DefineBitsLoader);
    TagLoaderTable::Install(8, JpegTablesLoader);
    TagLoaderTable::Install(21, DefineBitsJpeg2Loader);
    TagLoaderTable::Install(35, DefineBitsJpeg3Loader);
    TagLoaderTable::Install(90, DefineBitsJpeg3Loader);
    TagLoaderTable::Install(20, DefBitsLossless2);
    TagLoaderTable::Install(36, DefBitsLossless2);
    TagLoaderTable::Install(1009, DefineExternalImage);
    TagLoaderTable::Install(1003, DefineExternalGradientImage);
    TagLoaderTable::Install(1008, SubImageLoader);
}

} // namespace RIr
} // namespace Rediduduv
