// Shape tag readers. Counts are checked against the bytes of the current stream before
// anything is appended; the records are stored bit for bit, each new style array inside them
// replaced by a marker the walk reads (0xFF and the style count before it, or one zero byte).
#include "rir/load/tags/shape/ShapeDataReader.h"

#include <cstring>

#include "kernel/container/HashSet.h"
#include "render/shape/SwfShapeData.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Turns the body of a shape tag into style arrays and a compact byte path. Bounds and leading
// styles are read from the load's current stream; the remaining bytes are copied to tag memory and
// walked through a temporary stream set as the process's substitute. The style readers fetch their
// stream from the process, so the same code serves both phases. Style arrays met during the walk
// are appended to the context and cut out of the copy, which shrinks in place. The context's limit
// must be reset whenever the stream or its length changes, because the count checks measure
// against it.
constexpr int32_t kShapeReaderDefineShape = 2;
constexpr int32_t kShapeReaderDefineShape2 = 22;
constexpr int32_t kShapeReaderDefineShape4 = 83;
constexpr int32_t kShapeReaderDefineFont3 = 75;
constexpr uint16_t kShapeReaderNoBitmap = 0xFFFF;
// Larger bodies are first read in pieces, so memory follows the bytes really there.
constexpr int32_t kShapeReaderDirectRead = 0x10000;
constexpr uint32_t kShapeReaderMaxBase = 0xFFFFFF;

// Clamped at zero, so a position past the limit refuses a nonzero count, while an empty array
// still passes.
int64_t ShapeReaderBytesLeft(const ShapeReadContext* context, SwfStream* stream) {
    int64_t left = context->limit - stream->GetPosition();
    return left > 0 ? left : 0;
}

// A style whose fill shows an image marks the shape; an image still named by index must be bound.
void ShapeReaderNoteImageFill(SwfShapeDataBase* shape, const ComplexFill* fill) {
    // Solid fills have no ComplexFill, and an index of -1 means that no binding index was set.
    if (!fill || (!fill->image && fill->imageIndex == -1))
        return;
    uint8_t flags = uint8_t(shape->GetFlags() | SwfShapeDataBase::kHasImageFill);
    // This flag is what later makes a render node use a provider built per binding.
    if (fill->imageIndex != -1)
        flags |= SwfShapeDataBase::kNeedsImageBinding;
    shape->SetFlags(flags);
}

// Goes through the header stream for the file name, as the current stream may be a substitute over
// bytes in memory.
void ShapeReaderLogCorrupted(LoadProcess* process) {
    SwfStream* fileStream = process->GetHeaderStream();
    fileStream->LogWarning("Corrupted shape detected in file %s", fileStream->GetFileName().ToCStr());
}

// Reads byteCount bytes into tag memory; null when memory runs out or the data ends first.
uint8_t* ShapeReaderReadBody(LoadProcess* process, SwfStream* stream, int32_t byteCount) {
    MovieLoadData* content = process->GetContent();
    if (byteCount <= kShapeReaderDirectRead) {
        uint8_t* bytes = static_cast<uint8_t*>(content->AllocTagData(size_t(byteCount)));
        if (bytes && stream->ReadBytes(bytes, byteCount) < byteCount)
            return nullptr;
        return bytes;
    }
    // A declared length is not trusted with one large allocation.
    Array<uint8_t> collected;
    // A body of 150000 bytes arrives as pieces of 65536, 65536 and 18928. Tag memory is asked for
    // once they have all been read, so a short file fails before that allocation.
    int32_t left = byteCount;
    while (left > 0) {
        int32_t piece = left < kShapeReaderDirectRead ? left : kShapeReaderDirectRead;
        size_t old = collected.GetSize();
        if (!collected.Resize(old + size_t(piece)))
            return nullptr;
        if (stream->ReadBytes(collected.GetData() + old, piece) < piece)
            return nullptr;
        left -= piece;
    }
    uint8_t* bytes = static_cast<uint8_t*>(content->AllocTagData(size_t(byteCount)));
    if (bytes)
        memcpy(bytes, collected.GetData(), size_t(byteCount));
    return bytes;
}

// Writes a four-byte marker, high byte first: with 300 styles already present the bytes are FF 00
// 01 2C. Three bytes hold the count, hence the limit of 0xFFFFFF checked by the caller.
void ShapeReaderPutBase(uint8_t* at, uint32_t base) {
    at[0] = 0xFF;
    at[1] = uint8_t(base >> 16);
    at[2] = uint8_t(base >> 8);
    at[3] = uint8_t(base);
}

} // namespace

uint32_t ReadShapeColour(LoadProcess* process, int32_t tagCode) {
    SwfStream* stream = process->GetStream();
    // Tag codes up to 22 store three colour bytes and later ones four; a wrong choice would shift
    // every read that follows.
    return (tagCode <= kShapeReaderDefineShape2 ? stream->ReadRgb() : stream->ReadRgba()).Raw;
}

Render::Matrix2x4 ShapeGradientFillMatrix(const Render::Matrix2x4& m, uint8_t fillType) {
    Render::Matrix2x4 fill;
    // The file's matrix places the gradient square in the shape, so its inverse leads from a shape
    // point back into the square. The appended matrix then scales and shifts: x = -16384 gives
    // -0.5 + 0.5 = 0 and x = 16384 gives 1.
    fill.SetInverse(m);
    float t = fillType == 0x10 ? 0.0f : 0.5f;
    fill.Append(Render::Matrix2x4(1.0f / 32768.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f / 32768.0f, 0.0f, t));
    return fill;
}

uint16_t ShapeBitmapFillMode(uint8_t fillType) {
    // Type 0x42 lands in the default, as neither smoothed nor clamped.
    switch (fillType) {
    case 0x40:
        return ComplexFill::kFillSmooth;
    case 0x41:
        return ComplexFill::kFillSmooth | ComplexFill::kFillClamp;
    case 0x43:
        return ComplexFill::kFillClamp;
    default:
        return 0;
    }
}

ShapeImageLookup LookUpShapeImage(LoadProcess* process, uint16_t bitmapId) {
    ShapeImageLookup result;
    ResourceHandle handle;
    // An unknown id leaves the result at its initial kMissing, as does a handle without a resource
    // below.
    if (!process->GetContent()->GetResourceHandle(bitmapId, &handle))
        return result;
    // Such a handle gives a number instead of an image; the image is filled in when a clone of the
    // shape is bound through a ResourceBinding.
    if (handle.IsIndexed()) {
        result.kind = ShapeImageLookup::kIndexed;
        result.index = int32_t(handle.GetBindIndex());
        return result;
    }
    Resource* resource = handle.GetResourcePtr();
    if (!resource)
        return result;
    if (ImageResource::IsImageResource(resource)) {
        result.kind = ShapeImageLookup::kImage;
        // The movie data keeps the resource, so the image outlives the handle.
        result.image = static_cast<ImageResource*>(resource)->GetImage();
    } else {
        result.kind = ShapeImageLookup::kOtherResource;
    }
    return result;
}

void ReadFillStyle(ShapeFillStyle* style, LoadProcess* process, int32_t tagCode) {
    SwfStream* stream = process->GetStream();
    uint8_t type = stream->ReadU8();
    LoadProcess::LogParse("  fill style type = 0x%X\n", type);
    // A solid style is a colour with no fill object, and callers tell it from the other kinds by
    // the empty fill.
    if (type == 0x00) {
        style->colour = ReadShapeColour(process, tagCode);
        style->fill.Clear();
        return;
    }
    Heap* heap = process->GetContent()->GetHeap();
    if (type & 0x10) {
        Render::Matrix2x4 m;
        stream->ReadMatrix(&m);
        uint8_t g = stream->ReadU8();
        // One byte packs three values: 0x43 gives spread 1, interpolation 0 and 3 stops. Four bits
        // limit the stops to 15.
        int32_t spread = g >> 6;
        int32_t interpolation = (g >> 4) & 3;
        uint16_t stopCount = g & 0x0F;
        int32_t gradientType = type == 0x12   ? Render::GradientData::kRadial
                               : type == 0x13 ? Render::GradientData::kFocalRadial
                                              : Render::GradientData::kLinear;
        Ptr<Render::GradientData> gradient =
            AdoptRef(Render::GradientData::Create(heap, gradientType, stopCount, interpolation, spread));
        // The stops are read even when the gradient could not be allocated, so the stream still
        // ends up at the next style.
        for (uint32_t i = 0; i < stopCount; ++i) {
            uint8_t ratio = stream->ReadU8();
            uint32_t colour = ReadShapeColour(process, tagCode);
            if (gradient) {
                gradient->GetStop(i).ratio = ratio;
                gradient->GetStop(i).colour = colour;
            }
        }
        // Present for type 0x13 alone, as signed 8.8 fixed point: -128 becomes -0.5. It is read
        // before the allocation check for the same reason as the stops.
        float focal = type == 0x13 ? float(stream->ReadS16()) / 256.0f : 0.0f;
        Ptr<ComplexFill> fill = AdoptRef(new (heap) ComplexFill);
        if (!gradient || !fill) {
            style->fill.Clear();
            return;
        }
        gradient->SetFocalPoint(focal);
        fill->gradient = gradient;
        fill->matrix = ShapeGradientFillMatrix(m, type);
        style->fill = fill;
        return;
    }
    if (type & 0x40) {
        uint16_t bitmapId = stream->ReadU16();
        Render::Matrix2x4 m;
        stream->ReadMatrix(&m);
        LoadProcess::LogParse("  bitmap id = %d\n", bitmapId);
        Ptr<ComplexFill> fill = AdoptRef(new (heap) ComplexFill);
        if (!fill) {
            style->fill.Clear();
            return;
        }
        // Inverted like the gradient matrix, so it leads from the shape to the bitmap.
        fill->matrix.SetInverse(m);
        fill->fillMode = ShapeBitmapFillMode(type);
        style->fill = fill;
        ShapeImageLookup found = LookUpShapeImage(process, bitmapId);
        switch (found.kind) {
        case ShapeImageLookup::kImage:
            fill->image = found.image;
            break;
        // The id exists but is no image: the fill keeps its matrix and mode, and no image is set.
        case ShapeImageLookup::kOtherResource:
            break;
        case ShapeImageLookup::kIndexed:
            style->colour = kMissingImageColour;
            fill->imageIndex = found.index;
            // Types 0x40 and 0x42 are the unclamped ones. Their indices are noted when the process
            // keeps such a set, each once however many fills use the image.
            if (HashSet<uint32_t>* repeating = process->GetRepeatingFillImages();
                repeating && (type == 0x40 || type == 0x42) && !repeating->Contains(uint32_t(found.index)))
                repeating->Add(uint32_t(found.index));
            break;
        case ShapeImageLookup::kMissing:
            style->colour = kMissingImageColour;
            // Without the fill object the style is drawn as a solid one in the missing-image
            // colour.
            style->fill.Clear();
            // The id 0xFFFF is taken as naming no bitmap, so it brings no warning.
            if (bitmapId != kShapeReaderNoBitmap)
                process->LogWarning("An image with resource id %d is not found in resource table.", bitmapId);
            break;
        }
    }
}

void ReadLineStyle(ShapeLineStyle* style, LoadProcess* process, int32_t tagCode) {
    SwfStream* stream = process->GetStream();
    style->width = float(stream->ReadU16());
    // The default for tags without line flags and for lines whose flags do not carry a limit.
    style->miterLimit = 3.0f;
    uint32_t fileFlags = 0;
    if (tagCode == kShapeReaderDefineShape4) {
        fileFlags = stream->ReadU16();
        // With this bit set a limit follows in 8.8 fixed point, so 0x0280 gives 2.5. It must be
        // read here, as it lies before the colour or fill.
        if (fileFlags & 0x20)
            style->miterLimit = float(stream->ReadU16()) / 256.0f;
    }
    if (fileFlags & ShapeLineStyle::kHasFill) {
        ShapeFillStyle fillStyle;
        ReadFillStyle(&fillStyle, process, tagCode);
        // The line also gets a plain colour beside its fill: the solid colour when there is no
        // fill object, or the first stop of a gradient.
        style->fill = fillStyle.fill;
        if (!fillStyle.fill)
            style->colour = fillStyle.colour;
        else if (Render::GradientData* gradient = fillStyle.fill->gradient.Get();
                 gradient && gradient->GetStopCount() > 0)
            style->colour = gradient->GetStop(0).colour;
    } else {
        style->colour = ReadShapeColour(process, tagCode);
        style->fill.Clear();
    }
    // Widths are stored in twentieths, so a stored 20 at this scale is a width of 1.
    style->unitScale = 0.05f;
    style->flags = MapLineStyleFlags(fileFlags);
}

int32_t RIr_ReadFillStyles(ShapeReadContext* context, LoadProcess* process, int32_t tagCode) {
    SwfStream* stream = process->GetStream();
    uint32_t count = stream->ReadU8();
    // For tag 2 the byte 0xFF is a plain count of 255; later tags use it to announce a 16-bit
    // count.
    if (tagCode > kShapeReaderDefineShape && count == 0xFF)
        count = stream->ReadU16();
    int32_t afterCount = stream->GetPosition();
    LoadProcess::LogParse("  fill styles: %u\n", count);
    // Every style takes at least its type byte.
    if (int64_t(count) > ShapeReaderBytesLeft(context, stream))
        return -1;
    // New styles go behind those already collected: with 5 present and a count of 3 they take
    // places 5 to 7. The array is resized once before the loop, so the references taken inside it
    // stay valid.
    size_t old = context->fills.GetSize();
    if (!context->fills.Resize(old + count))
        return -1;
    SwfShapeDataBase* shape = context->shape;
    for (uint32_t i = 0; i < count; ++i) {
        ShapeFillStyle& style = context->fills[old + i];
        ReadFillStyle(&style, process, tagCode);
        ShapeReaderNoteImageFill(shape, style.fill.Get());
    }
    // A style may still run past the limit, as the count check is a lower bound; callers compare
    // the final stream position with the end of their data.
    return afterCount;
}

int32_t RIr_ReadStrokeStyles(ShapeReadContext* context, LoadProcess* process, int32_t tagCode) {
    SwfStream* stream = process->GetStream();
    uint32_t count = stream->ReadU8();
    // Unlike fill styles, line styles take the 16-bit form for every tag code.
    if (count == 0xFF)
        count = stream->ReadU16();
    int32_t afterCount = stream->GetPosition();
    LoadProcess::LogParse("  line styles: %u\n", count);
    // Every style takes at least its width.
    if (int64_t(count) * 2 > ShapeReaderBytesLeft(context, stream))
        return -1;
    size_t old = context->lines.GetSize();
    if (!context->lines.Resize(old + count))
        return -1;
    SwfShapeDataBase* shape = context->shape;
    for (uint32_t i = 0; i < count; ++i) {
        ShapeLineStyle& style = context->lines[old + i];
        ReadLineStyle(&style, process, tagCode);
        ShapeReaderNoteImageFill(shape, style.fill.Get());
    }
    return afterCount;
}

// Returns true once the shape owns a complete path. On failure the shape is left with an empty or
// minimal path and the process is back on the stream it had at the call.
bool ReadShapeRecords(LoadProcess* process, int32_t tagCode, int32_t byteCount, bool withStyles,
                      ShapeReadContext* context) {
    SwfShapeDataBase* shape = context->shape;
    shape->SetFlags(0);
    SwfStream* outer = process->GetStream();
    int32_t start = outer->GetPosition();
    if (withStyles) {
        // Set before the styles are read, because this call replaces the flags, while the image
        // bits are added to them one style at a time.
        shape->SetFlags(SwfShapeDataBase::kReadWithStyles);
        Render::RectF bounds;
        outer->ReadRect(&bounds);
        shape->SetBounds(bounds);
        if (tagCode == kShapeReaderDefineShape4) {
            Render::RectF edgeBounds;
            outer->ReadRect(&edgeBounds);
            shape->SetEdgeBounds(edgeBounds);
            // The byte is skipped to bring the stream to the fill styles.
            outer->ReadU8();
        } else {
            shape->SetEdgeBounds(bounds);
        }
        // Counted in positions of the outer stream: a start of 40 with 100 bytes gives a limit of
        // 140.
        context->limit = int64_t(start) + byteCount;
        if (RIr_ReadFillStyles(context, process, tagCode) < 0 ||
            RIr_ReadStrokeStyles(context, process, tagCode) < 0) {
            ShapeReaderLogCorrupted(process);
            shape->SetEmptyPath();
            return false;
        }
        // What the bounds and styles used is taken off: if they ended at position 70 in that case,
        // 70 bytes of records remain.
        byteCount -= outer->GetPosition() - start;
    }
    // Styles that ran past the tag leave no room for records.
    if (byteCount <= 0) {
        ShapeReaderLogCorrupted(process);
        shape->SetEmptyPath();
        return false;
    }
    uint8_t* path = ShapeReaderReadBody(process, outer, byteCount);
    if (!path) {
        ShapeReaderLogCorrupted(process);
        shape->SetEmptyPath();
        return false;
    }
    if (tagCode == kShapeReaderDefineFont3)
        shape->SetFlags(uint8_t(shape->GetFlags() | SwfShapeDataBase::kScaledCoordinates));

    // The stream reads the copy in tag memory, so the walk can rewrite those bytes without
    // touching the outer stream, which already stands behind the body.
    SwfStream stream(path, uint32_t(byteCount), process->GetContent()->GetHeap(), outer->GetLog(),
                     outer->GetParseControl());
    // A shape read inside another substitute stream puts that one back afterwards.
    SwfStream* previous = outer == process->GetHeaderStream() ? nullptr : outer;
    process->SetSubstituteStream(&stream);
    int64_t length = byteCount;
    // Positions now count from the start of the copy, so the outer limit no longer applies.
    context->limit = length;

    bool corrupted = false;
    int32_t fillBits = int32_t(stream.ReadUBits(4));
    int32_t lineBits = int32_t(stream.ReadUBits(4));
    // Each record starts with a bit that tells a style change (0) from an edge (1). Most values
    // are read and dropped, as the walk needs the records' lengths to find the end and any style
    // arrays.
    for (;;) {
        if (!stream.ReadBit()) {
            uint32_t f = stream.ReadUBits(5);
            if (f == 0) {
                // The end record must lie in the stored bytes: walks rely on it.
                corrupted = stream.GetPosition() > length;
                break;
            }
            // The fields follow in this fixed order: move, two fill indices, line index, new
            // styles. The indices therefore still use the old bit widths, even in a record that
            // brings new ones.
            if (f & 0x01) {
                int32_t n = int32_t(stream.ReadUBits(5));
                stream.ReadSBits(n);
                stream.ReadSBits(n);
            }
            if (f & 0x02)
                stream.ReadUBits(fillBits);
            if (f & 0x04)
                stream.ReadUBits(fillBits);
            if (f & 0x08)
                stream.ReadUBits(lineBits);
            if (f & 0x10) {
                size_t fillsBefore = context->fills.GetSize();
                size_t linesBefore = context->lines.GetSize();
                // Style arrays start on a whole byte, so the bytes from here can be cut out and
                // the marker written in their place.
                stream.Align();
                int32_t s0 = stream.GetPosition();
                if (RIr_ReadFillStyles(context, process, tagCode) < 0 ||
                    RIr_ReadStrokeStyles(context, process, tagCode) < 0) {
                    corrupted = true;
                    break;
                }
                int32_t end = stream.GetPosition();
                bool fillsGrew = context->fills.GetSize() > fillsBefore;
                bool linesGrew = context->lines.GetSize() > linesBefore;
                // The markers must fit into the bytes they replace, so the tail never moves up.
                // One solid RGB fill and no lines take 5 + 1 = 6 bytes, the markers 4 + 1 = 5, and
                // the tail moves down by one.
                int32_t need = (fillsGrew ? 4 : 1) + (linesGrew ? 4 : 1);
                if (end > length || need > end - s0 || fillsBefore > kShapeReaderMaxBase ||
                    linesBefore > kShapeReaderMaxBase) {
                    corrupted = true;
                    break;
                }
                // The arrays are read: their bytes give way to the markers, the rest moves up.
                int32_t w = s0;
                // The marker holds the count from before the read, which is the place of the new
                // group's first style in the joined array.
                if (fillsGrew) {
                    ShapeReaderPutBase(path + w, uint32_t(fillsBefore));
                    w += 4;
                } else {
                    path[w++] = 0;
                }
                if (linesGrew) {
                    ShapeReaderPutBase(path + w, uint32_t(linesBefore));
                    w += 4;
                } else {
                    path[w++] = 0;
                }
                // Source and target can overlap, so memmove is needed. Old bytes stay behind the
                // new end, and the shortened length keeps the walk from accepting them.
                memmove(path + w, path + end, size_t(length - end));
                length -= end - w;
                context->limit = length;
                // Position w now holds the byte that followed the arrays; it starts with the new
                // index widths, which apply from the next record on.
                stream.SetPosition(w);
                fillBits = int32_t(stream.ReadUBits(4));
                lineBits = int32_t(stream.ReadUBits(4));
            }
        } else if (stream.ReadBit()) {
            // The stored value is two less than the width, so edges use 2 to 17 bits. A general
            // line has two deltas; otherwise one bit picks the axis and a single delta follows.
            int32_t n = int32_t(stream.ReadUBits(4)) + 2;
            if (stream.ReadBit()) {
                stream.ReadSBits(n);
                stream.ReadSBits(n);
            } else {
                stream.ReadBit();
                stream.ReadSBits(n);
            }
        } else {
            int32_t n = int32_t(stream.ReadUBits(4)) + 2;
            // A curve stores two points, control and anchor, as two deltas each.
            for (int i = 0; i < 4; ++i)
                stream.ReadSBits(n);
        }
        // Checked after each record against the shortened length, so data without an end record
        // stops the loop.
        if (stream.GetPosition() > length) {
            corrupted = true;
            break;
        }
    }
    if (!corrupted && length >= int64_t(SwfShapeDataBase::kMaxPathSize))
        corrupted = true;
    // Must happen before any return below, as the substitute is a local object that dies with this
    // call.
    process->SetSubstituteStream(previous);
    if (corrupted) {
        ShapeReaderLogCorrupted(process);
        // Two zero bytes read as index widths of 0 and 0 followed by an end record: 8 + 6 bits, so
        // a later walk stops at once.
        path[0] = 0;
        if (byteCount > 1)
            path[1] = 0;
        // The two end bytes are all a corrupted shape keeps of its buffer.
        process->GetContent()->ShrinkLast(path, uint32_t(byteCount), byteCount > 1 ? 2 : 1);
        shape->SetPathData(path, byteCount > 1 ? 2 : 1);
        return false;
    }
    // Style arrays moved out of the records: the buffer's unused end goes back to tag memory.
    if (length < byteCount)
        process->GetContent()->ShrinkLast(path, uint32_t(byteCount), uint32_t(length));
    shape->SetPathData(path, uint32_t(length));
    return true;
}

} // namespace RIr
} // namespace Rediduduv
