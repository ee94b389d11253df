// MorphCharacterDef: the morph tag reader (styles in start/end pairs, then both edge lists) and
// the definition's bounds, point test and providers.
#include "rir/load/tags/shape/MorphCharacterDef.h"

#include "kernel/container/Array.h"
#include "kernel/heap/Memory.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/tags/shape/ShapeDataReader.h"

namespace Rediduduv {
namespace RIr {

namespace {

// The second morph tag has a longer header, gradient flags packed into the stop count, and line
// styles with flags, miter limit and fills.
constexpr int32_t kMorphDefineMorphShape2 = 84;
constexpr uint16_t kMorphNoBitmap = 0xFFFF;

// Reading past the tag end can make the rest negative; clamped to 0, it makes the count checks in
// Read fail for anything but a count of zero.
int64_t MorphBytesLeft(SwfStream* stream) {
    int64_t left = stream->GetTagBytesLeft();
    return left > 0 ? left : 0;
}

// True for an image already resolved and for an index that a binding resolves later.
bool MorphFillBindsImage(const ShapeFillStyle& style) {
    return style.fill && (style.fill->image || style.fill->imageIndex != -1);
}

} // namespace

MorphCharacterDef::~MorphCharacterDef() = default;

// Reads one style pair and keeps the stream in step: in the three known forms the data is consumed
// before any return for lack of memory, so the next style starts at the right byte. hasIndex is
// only ever set, never cleared, so the caller can gather it over many styles.
void MorphCharacterDef::ReadMorphFillStyle(LoadProcess* process, int32_t tagCode, ShapeFillStyle* start,
                                           ShapeFillStyle* end, bool* hasIndex) {
    SwfStream* stream = process->GetStream();
    Heap* heap = process->GetContent()->GetHeap();
    uint8_t type = stream->ReadU8();
    if (type == 0x00) {
        start->colour = stream->ReadRgba().Raw;
        end->colour = stream->ReadRgba().Raw;
        return;
    }
    if (type & 0x10) {
        Render::Matrix2x4 startMatrix, endMatrix;
        stream->ReadMatrix(&startMatrix);
        stream->ReadMatrix(&endMatrix);
        uint8_t h = stream->ReadU8();
        uint16_t stopCount = h;
        bool linearRGB = false;
        // Here the count byte also carries flags. 0x13 means 3 stops with linear RGB interpolation
        // in this form, but 19 stops in the older tag with a plain gradient type.
        if (tagCode == kMorphDefineMorphShape2 || type == 0x13) {
            stopCount = h & 0x0F;
            linearRGB = (h & 0x10) != 0;
        }
        int32_t gradientType = type == 0x12   ? Render::GradientData::kRadial
                               : type == 0x13 ? Render::GradientData::kFocalRadial
                                              : Render::GradientData::kLinear;
        Ptr<Render::GradientData> startGradient =
            AdoptRef(Render::GradientData::Create(heap, gradientType, stopCount, linearRGB));
        Ptr<Render::GradientData> endGradient =
            AdoptRef(Render::GradientData::Create(heap, gradientType, stopCount, linearRGB));
        // The stops are read even if a gradient could not be allocated, since skipping them would
        // misplace the rest of the tag. Start and end values alternate within each stop.
        for (uint32_t i = 0; i < stopCount; ++i) {
            uint8_t startRatio = stream->ReadU8();
            uint32_t startColour = stream->ReadRgba().Raw;
            uint8_t endRatio = stream->ReadU8();
            uint32_t endColour = stream->ReadRgba().Raw;
            if (startGradient && endGradient) {
                startGradient->GetStop(i) = {startRatio, startColour};
                endGradient->GetStop(i) = {endRatio, endColour};
            }
        }
        if (type == 0x13) {
            // Signed 8.8 fixed point: 128 gives 0.5 and -256 gives -1.
            float startFocal = float(stream->ReadS16()) / 256.0f;
            float endFocal = float(stream->ReadS16()) / 256.0f;
            if (startGradient && endGradient) {
                startGradient->SetFocalPoint(startFocal);
                endGradient->SetFocalPoint(endFocal);
            }
        }
        Ptr<ComplexFill> startFill = AdoptRef(new (heap) ComplexFill);
        Ptr<ComplexFill> endFill = AdoptRef(new (heap) ComplexFill);
        // Both styles get a fill or neither does, so a start style is never paired with an end
        // style of another form.
        if (!startGradient || !endGradient || !startFill || !endFill)
            return;
        startFill->gradient = startGradient;
        startFill->matrix = ShapeGradientFillMatrix(startMatrix, type);
        endFill->gradient = endGradient;
        endFill->matrix = ShapeGradientFillMatrix(endMatrix, type);
        start->fill = startFill;
        end->fill = endFill;
        return;
    }
    if (type & 0x40) {
        uint16_t bitmapId = stream->ReadU16();
        Render::Matrix2x4 startMatrix, endMatrix;
        stream->ReadMatrix(&startMatrix);
        stream->ReadMatrix(&endMatrix);
        Ptr<ComplexFill> startFill = AdoptRef(new (heap) ComplexFill);
        Ptr<ComplexFill> endFill = AdoptRef(new (heap) ComplexFill);
        if (!startFill || !endFill)
            return;
        // The tag's matrix maps image pixels to shape space, while a fill needs the way back from
        // the shape to the image.
        startFill->matrix.SetInverse(startMatrix);
        endFill->matrix.SetInverse(endMatrix);
        startFill->fillMode = endFill->fillMode = ShapeBitmapFillMode(type);
        start->fill = startFill;
        end->fill = endFill;
        // One bitmap serves both ends; only the matrices differ. The lookup result decides between
        // three cases: image ready, image known by index, image missing.
        ShapeImageLookup found = LookUpShapeImage(process, bitmapId);
        if (found.kind == ShapeImageLookup::kImage) {
            startFill->image = found.image;
            endFill->image = found.image;
            return;
        }
        // Reached when there is no image yet, so the styles have a colour to show in its place.
        start->colour = end->colour = kMissingImageColour;
        if (found.kind == ShapeImageLookup::kIndexed) {
            // The index stays in the fills until GetMeshProvider binds images to clones of the
            // shapes. hasIndex later becomes the flag that NeedsImageBinding reports.
            startFill->imageIndex = endFill->imageIndex = found.index;
            *hasIndex = true;
        } else if (found.kind == ShapeImageLookup::kMissing) {
            // Without their fills the styles become solid ones in the colour set above. The id
            // 0xFFFF stands for no bitmap at all, so it gives no warning.
            start->fill.Clear();
            end->fill.Clear();
            if (bitmapId != kMorphNoBitmap)
                process->LogWarning("An image with resource id %d is not found in resource table.", bitmapId);
        }
    }
}

// Reads widths, then flags, then an optional miter limit, then a fill or two colours. The order is
// that of the tag, and the older tag has just widths and colours.
void MorphCharacterDef::ReadMorphLineStyle(LoadProcess* process, int32_t tagCode, ShapeLineStyle* start,
                                           ShapeLineStyle* end, bool* hasIndex) {
    SwfStream* stream = process->GetStream();
    start->width = float(stream->ReadU16());
    end->width = float(stream->ReadU16());
    // One twentieth, the size of a twip in pixels: a width of 40 at this scale is 2.
    start->unitScale = end->unitScale = 0.05f;
    start->flags = end->flags = 0;
    start->miterLimit = end->miterLimit = 3.0f;
    if (tagCode == kMorphDefineMorphShape2) {
        start->flags = end->flags = MapLineStyleFlags(stream->ReadU16());
        // The limit is in the stream only for miter joins, so it must be read exactly then. It is
        // 8.8 fixed point: 0x0300 is 3.0, the same as the default above.
        if (start->flags & ShapeLineStyle::kJoinMiter)
            start->miterLimit = end->miterLimit = float(stream->ReadU16()) / 256.0f;
    }
    if (start->flags & ShapeLineStyle::kHasFill) {
        ShapeFillStyle startFill, endFill;
        ReadMorphFillStyle(process, tagCode, &startFill, &endFill, hasIndex);
        // A line filled with a gradient also gets the colour of its first stop, so its plain
        // colour is one that occurs in the gradient.
        auto take = [](ShapeLineStyle* line, const ShapeFillStyle& fill) {
            line->colour = fill.colour;
            line->fill = fill.fill;
            if (fill.fill && fill.fill->gradient && fill.fill->gradient->GetStopCount() > 0)
                line->colour = fill.fill->gradient->GetStop(0).colour;
        };
        take(start, startFill);
        take(end, endFill);
    } else {
        start->colour = stream->ReadRgba().Raw;
        end->colour = stream->ReadRgba().Raw;
    }
}

// Reads the header, the paired styles and then both edge lists, and makes the provider last. The
// style lists are kept in step by index: entry i of the start lists morphs into entry i of the end
// lists.
bool MorphCharacterDef::Read(LoadProcess* process, const TagInfo& info) {
    SwfStream* stream = process->GetStream();
    int32_t tagCode = info.TagType;
    int64_t tagEnd = stream->GetTagEndPosition();
    Heap* heap = Memory::HeapOfAddress(this);

    // The stored bounds are skipped, as GetBounds asks the provider instead. The reads are still
    // needed to reach the offset.
    Render::RectF ignored;
    stream->ReadRect(&ignored);
    stream->ReadRect(&ignored);
    if (tagCode == kMorphDefineMorphShape2) {
        stream->ReadRect(&ignored);
        stream->ReadRect(&ignored);
        stream->ReadU8();
    }
    // The offset counts from the byte after this field: with the stream at 100 after the read, an
    // offset of 250 puts the end edges at 350. The sum is made in 64 bits, so a huge offset cannot
    // wrap back into the tag.
    uint32_t offset = stream->ReadU32();
    int64_t endEdges = int64_t(stream->GetPosition()) + offset;

    bool hasIndex = false;
    bool ok = true;
    Array<ShapeFillStyle> startFills, endFills;
    Array<ShapeLineStyle> startLines, endLines;
    // 0xFF is an escape for a 16-bit count that follows; smaller values are the count itself.
    uint32_t fillCount = stream->ReadU8();
    if (fillCount == 0xFF)
        fillCount = stream->ReadU16();
    // A style takes at least its type byte; a line style at least its two widths.
    if (int64_t(fillCount) > MorphBytesLeft(stream) || !startFills.Resize(fillCount) ||
        !endFills.Resize(fillCount)) {
        // The count is compared with the bytes left before any array grows, so a corrupt tag
        // cannot ask for a large allocation. The line styles are then not read either, as their
        // position is unknown.
        ok = false;
    } else {
        for (uint32_t i = 0; i < fillCount; ++i)
            ReadMorphFillStyle(process, tagCode, &startFills[i], &endFills[i], &hasIndex);
        uint32_t lineCount = stream->ReadU8();
        if (lineCount == 0xFF)
            lineCount = stream->ReadU16();
        // At 4 bytes each, 300 line styles need at least 1200 bytes in the tag.
        if (int64_t(lineCount) * 4 > MorphBytesLeft(stream) || !startLines.Resize(lineCount) ||
            !endLines.Resize(lineCount)) {
            ok = false;
        } else {
            for (uint32_t i = 0; i < lineCount; ++i)
                ReadMorphLineStyle(process, tagCode, &startLines[i], &endLines[i], &hasIndex);
        }
    }
    // The start edges follow the styles directly, so this is also the earliest place where the end
    // edges can begin.
    int64_t startEdges = stream->GetPosition();

    startShape_ = AdoptRef(new (heap) SwfShapeData);
    endShape_ = AdoptRef(new (heap) SwfShapeData);
    // The other methods expect both shapes or neither, so a single one is dropped again.
    if (!startShape_ || !endShape_) {
        startShape_.Clear();
        endShape_.Clear();
        return false;
    }
    if (!ok || startEdges > tagEnd || endEdges > tagEnd) {
        // Counts or an offset beyond the tag: nothing of it can be trusted.
        stream->LogWarning("Corrupted shape detected in file %s",
                           process->GetHeaderStream()->GetFileName().ToCStr());
        // Both shapes exist but stay empty, and a provider is still created over them below.
        ok = false;
    } else if (endEdges >= startEdges) {
        LoadProcess::LogParse("MorphCharacterDef, first shape:\n");
        // The start edges may use the bytes up to the end edges and no more.
        ok = ReadSwfShape(startShape_.Get(), process, tagCode, int32_t(endEdges - startEdges), false);
        startShape_->SetStyles(startFills.GetData(), fillCount, startLines.GetData(),
                               uint32_t(startLines.GetSize()), true);
        LoadProcess::LogParse("MorphCharacterDef, second shape:\n");
        stream = process->GetStream();
        // The end edges are found by the offset, not by where the first shape stopped reading, so
        // padding or a failed first read does not shift them.
        stream->SetPosition(int32_t(endEdges));
        // The read stands before && ok so that the second shape is read even when the first
        // failed; the result is true only if both succeeded.
        ok = ReadSwfShape(endShape_.Get(), process, tagCode, int32_t(tagEnd - endEdges), false) && ok;
        endShape_->SetStyles(endFills.GetData(), fillCount, endLines.GetData(), uint32_t(endLines.GetSize()),
                             true);
        // Looking at the start styles is enough, because both styles of a pair get the same image
        // or index.
        bool bindsImage = false;
        for (const ShapeFillStyle& style : startFills)
            bindsImage = bindsImage || MorphFillBindsImage(style);
        for (const ShapeLineStyle& style : startLines)
            bindsImage = bindsImage || (style.fill && (style.fill->image || style.fill->imageIndex != -1));
        // A resolved image sets just the first flag; an indexed one sets both. Both shapes get the
        // same flags on top of those they already have.
        uint8_t extra = uint8_t((bindsImage ? SwfShapeDataBase::kHasImageFill : 0) |
                                (hasIndex ? SwfShapeDataBase::kNeedsImageBinding : 0));
        startShape_->SetFlags(uint8_t(startShape_->GetFlags() | extra));
        endShape_->SetFlags(uint8_t(endShape_->GetFlags() | extra));
    }
    // Comes after styles and flags are in place, since the provider is built from the finished
    // shapes.
    provider_ = AdoptRef(Render::ShapeMeshProvider::Create(heap, startShape_.Get(), endShape_.Get()));
    return ok;
}

// Before a successful Read there is no provider, and no point is inside.
bool MorphCharacterDef::PointTest(const Render::PointF& point, bool testShape, float ratio) const {
    if (!provider_)
        return false;
    if (testShape)
        return provider_->HitTestMorph(Render::Matrix2x4::Identity, point.x, point.y, ratio);
    return provider_->GetStrokeBounds(Render::Matrix2x4::Identity, 0.0f).Contains(point);
}

// Strokes count towards the bounds, so the result can reach beyond the edges themselves. Without a
// provider it is an empty default rectangle.
Render::RectF MorphCharacterDef::GetBounds(float ratio) const {
    return provider_ ? provider_->GetStrokeBounds(Render::Matrix2x4::Identity, ratio) : Render::RectF();
}

Render::ShapeMeshProvider* MorphCharacterDef::GetMeshProvider(const ResourceBinding* binding) const {
    if (!startShape_ || !endShape_)
        return nullptr;
    // The definition is shared and read-only after loading, while binding writes images into the
    // fills. Working on clones lets each binding have its own images and leaves the originals
    // unbound for the next call.
    Ptr<SwfShapeDataBase> startClone = AdoptRef(startShape_->Clone());
    Ptr<SwfShapeDataBase> endClone = AdoptRef(endShape_->Clone());
    if (!startClone || !endClone)
        return nullptr;
    startClone->BindImages(binding);
    endClone->BindImages(binding);
    // The reference is passed on to the caller without being adopted here, and null is possible if
    // creation fails.
    return Render::ShapeMeshProvider::Create(Memory::HeapOfAddress(this), startClone.Get(), endClone.Get());
}

bool MorphCharacterDef::NeedsImageBinding() const {
    // Either shape is enough to require a binding; a shape that is missing counts as having no
    // flags.
    uint8_t flags =
        uint8_t((startShape_ ? startShape_->GetFlags() : 0) | (endShape_ ? endShape_->GetFlags() : 0));
    return (flags & SwfShapeDataBase::kNeedsImageBinding) != 0;
}

} // namespace RIr
} // namespace Rediduduv
