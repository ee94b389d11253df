// FontTagReaders: the readers of the font tags, the bounds checks that keep them inside the tag,
// and the binding of loaded fonts into font resources.
#include "rir/load/tags/FontTagReaders.h"

#include <cmath>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/resource/ResourceBinding.h"
#include "rir/load/ResourceDataCreator.h"
#include "render/shape/SwfShapeData.h"
#include "rir/font/FontResource.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/bind/FontLibImport.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/tags/shape/ShapeDataReader.h"
#include "rir/load/tags/text/TextTagReaders.h"
#include "text/fonts/outline/CompactedFont.h"
#include "text/fonts/outline/FontCompactor.h"
#include "text/fonts/outline/PagedCompactedFont.h"
#include "text/fonts/outline/SwfFont.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Turns font tags into font objects: SwfFont keeps glyph outlines, PagedCompactedFont takes glyphs
// compacted while they are read, and CompactedFont holds a ready-made record. ReadFont picks the
// path. Both DefineFont2/3 readers start with FontTagReadHeader, then take shapes, codes, metrics,
// advances and kerning in the tag's order. Offsets count from the start of the offset table and
// are checked against the tag's end before the stream is moved. A damaged SWF font tag still
// yields a font object, possibly an empty one. FontTagCreator later wraps the font in a
// FontResource.
constexpr int32_t kFontTagDefineFont = 10;
constexpr int32_t kFontTagDefineFont2 = 48;
constexpr int32_t kFontTagDefineFont3 = 75;
constexpr int32_t kFontTagDefineCompactedFont = 1005;
constexpr int32_t kFontTagInfo2 = 62;
constexpr size_t kFontTagChunk = 4096;

// The 8 flag bits of DefineFont2/3, most significant first.
enum : uint32_t {
    kFontTagHasLayout = 0x80,
    kFontTagShiftJis = 0x40,
    kFontTagSmallText = 0x20,
    kFontTagAnsi = 0x10,
    kFontTagWideOffsets = 0x08,
    kFontTagWideCodes = 0x04,
    kFontTagItalic = 0x02,
    kFontTagBold = 0x01
};

uint32_t FontTagSetBit(uint32_t flags, uint32_t bit, bool on) {
    return on ? (flags | bit) : (flags & ~bit);
}

// The tag's flag byte as font flags.
uint32_t FontTagApplyFlags(uint32_t flags, uint32_t tagFlags) {
    flags = FontTagSetBit(flags, Font::kHasLayout, (tagFlags & kFontTagHasLayout) != 0);
    // The code page is cleared as a whole before one value is set. Shift-JIS wins when both tag
    // bits are on, and with neither the field stays zero. Flags not named in this function pass
    // through unchanged.
    flags &= ~uint32_t(Font::kCodePageMask);
    if (tagFlags & kFontTagShiftJis)
        flags |= Font::kCodePageShiftJis;
    else if (tagFlags & kFontTagAnsi)
        flags |= Font::kCodePageAnsi;
    flags = FontTagSetBit(flags, Font::kSmallText, (tagFlags & kFontTagSmallText) != 0);
    flags = FontTagSetBit(flags, Font::kWideCodes, (tagFlags & kFontTagWideCodes) != 0);
    flags = FontTagSetBit(flags, Font::kItalic, (tagFlags & kFontTagItalic) != 0);
    flags = FontTagSetBit(flags, Font::kBold, (tagFlags & kFontTagBold) != 0);
    return flags;
}

// Float to a 32-bit int, truncating toward zero, held inside the int range.
int32_t FontTagTrunc(double v) {
    // NaN is the one value unequal to itself, and it gives 0. The range tests come before the cast
    // because C++ leaves the conversion of an out-of-range double undefined. 12.9 gives 12 and
    // -12.9 gives -12.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

// The header of DefineFont2/3 up to the code-table offset, with the offsets checked.
struct FontTagHeader {
    uint32_t tagFlags = 0;
    char* name = nullptr; // in the movie heap; the caller takes it
    uint32_t count = 0;
    // Stream position of the offset table. The offsets, codeOffset included, are relative to it.
    int64_t tableStart = 0;
    bool wide = false;
    // Stays false when the font has no glyphs or its first offset is 0; offsets is then empty.
    bool hasShapes = false;
    Array<uint32_t> offsets;
    uint32_t codeOffset = 0;
    // Glyphs whose offsets are usable: fewer than count when an offset is bad.
    uint32_t goodShapes = 0;
};

void FontTagLogShortTable(LoadProcess* process, const char* name) {
    process->LogError("Corrupted file %s, offset table of the font '%s' is longer than tagLength.",
                      process->GetContent()->GetURL().ToCStr(), name ? name : "<noname>");
}

// On success the stream is left just behind the code-table offset. A false result can still leave
// a name in h, so both callers take care of the name before they act on the result.
bool FontTagReadHeader(LoadProcess* process, FontTagHeader* h) {
    SwfStream* s = process->GetStream();
    const int64_t tagEnd = s->GetTagEndPosition();
    h->tagFlags = s->ReadU8();
    s->ReadU8(); // language code
    h->name = s->ReadLengthPrefixedCString(process->GetContent()->GetHeap());
    h->count = s->ReadU16();
    h->tableStart = s->GetPosition();
    h->wide = (h->tagFlags & kFontTagWideOffsets) != 0;
    const int64_t entry = h->wide ? 4 : 2;
    // The offsets read and the code-table offset must lie in the tag.
    const int64_t tableBytes = (int64_t(h->count) + 1) * entry;
    h->hasShapes = false;
    // Two entries are enough at this point, because a font without shapes may hold a single zero
    // offset followed directly by the code-table offset. The whole table is required only once the
    // first offset proves to be nonzero.
    if (h->tableStart + (h->count != 0 ? 2 : 1) * entry > tagEnd) {
        FontTagLogShortTable(process, h->name);
        return false;
    }
    if (h->count != 0) {
        uint32_t first = h->wide ? s->ReadU32() : s->ReadU16();
        if (first != 0) {
            // Checked before Reserve, so a false glyph count neither takes memory nor reads beyond
            // the tag. 300 glyphs with wide offsets need 301 * 4 = 1204 bytes.
            if (h->tableStart + tableBytes > tagEnd) {
                FontTagLogShortTable(process, h->name);
                return false;
            }
            h->hasShapes = true;
            h->offsets.Reserve(h->count);
            h->offsets.PushBack(first);
            for (uint32_t i = 1; i < h->count; ++i)
                h->offsets.PushBack(h->wide ? s->ReadU32() : s->ReadU16());
        }
    }
    h->codeOffset = h->wide ? s->ReadU32() : s->ReadU16();
    // Shapes lie after the table, in order, ending at or before the code table, inside the tag.
    h->goodShapes = 0;
    if (h->hasShapes) {
        // The first shape may not start before the end of the table. For 3 glyphs with 2-byte
        // entries that is 8. Offsets 8, 20 and 14 with the code table at 30 give goodShapes = 1,
        // because glyph 1 would end at 14, before its own start.
        int64_t previous = tableBytes;
        for (uint32_t i = 0; i < h->count; ++i) {
            // Offsets are widened to 64 bits so that a large 4-byte offset cannot wrap around and
            // pass the tag-end test.
            const int64_t start = h->offsets[i];
            const int64_t end = i + 1 < h->count ? int64_t(h->offsets[i + 1]) : int64_t(h->codeOffset);
            if (start < previous || end < start || h->tableStart + end > tagEnd)
                break;
            previous = start;
            ++h->goodShapes;
        }
    }
    return true;
}

// Reads count codes into the font; false when the tag ends first (the codes read stay).
bool FontTagReadCodes(SwfStream* s, SwfFont* font, uint32_t count, bool wideCodes) {
    const int64_t tagEnd = s->GetTagEndPosition();
    // Codes are added to those the font already has, so the reservation covers both.
    font->ReserveCodes(uint32_t(font->GetCodeTable().GetSize()) + count);
    for (uint32_t i = 0; i < count; ++i) {
        // Tests for a whole code: with wide codes, one leftover byte ends the table.
        if (s->GetPosition() + (wideCodes ? 2 : 1) > tagEnd)
            return false;
        const uint16_t code = wideCodes ? s->ReadU16() : s->ReadU8();
        font->AddCode(code, uint16_t(i));
    }
    return true;
}

// Lets the load handle fonts as untyped data. The casts are unchecked, so the pointers given to
// this creator must be Font pointers.
class FontTagCreator : public ResourceDataCreator {
public:
    void AddRefData(void* data) const override { static_cast<Font*>(data)->AddRef(); }
    void ReleaseData(void* data) const override { static_cast<Font*>(data)->Release(); }
    bool CreateResource(void* data, ResourceBindData* out, LoadStates*, Heap* heap) const override {
        Font* font = static_cast<Font*>(data);
        if (!font)
            return false;
        // A glyph-less font stays as it is: a styled request takes it as the source of a faux
        // face, the others as the font the movie named.
        FontResource* resource =
            heap ? new (heap) FontResource(font, out->binding) : new FontResource(font, out->binding);
        if (!resource)
            return false;
        resource->BindTextureGlyphs();
        // Passes the new resource's first reference to the caller, after its texture glyphs are
        // bound.
        out->resource = AdoptRef<Resource>(resource);
        return true;
    }
};

// Makes a SwfFont that has the name and the kPlaceholder flag, and wraps it in a resource. Without
// a heap, plain new is used. The caller receives the raw resource pointer, while the local Ptr
// gives up its own reference to the font on return.
Resource* FontTagCreatePlaceholder(const String& name, ResourceBinding* binding, Heap* heap) {
    Ptr<Font> font = AdoptRef<Font>(heap ? new (heap) SwfFont(name.ToCStr(), Font::kPlaceholder)
                                         : new SwfFont(name.ToCStr(), Font::kPlaceholder));
    if (!font)
        return nullptr;
    return heap ? new (heap) FontResource(font.Get(), binding) : new FontResource(font.Get(), binding);
}

uint32_t FontTagGlyphCount(const Font* font) {
    return font ? font->GetGlyphCount() : 0;
}

} // namespace

// C++ builds a function-local static once, even when several threads arrive together, so all loads
// share this one object.
FontTagReaders& FontTagReaders::GetInstance() {
    static FontTagReaders instance;
    return instance;
}

const ResourceDataCreator* FontTagReaders::GetFontCreator() const {
    static const FontTagCreator creator;
    return &creator;
}

// Tells only whether compaction parameters are present. ReadFont looks at their nominal size later
// and falls back to a plain SwfFont when it is not above zero.
bool FontTagReaders::CompactsAtLoad(LoadProcess* process) const {
    LoadStates* states = process ? process->GetLoadStates() : nullptr;
    BindStates* bind = states ? states->GetBindStates() : nullptr;
    return bind && bind->Get(BindStates::kFontCompactor) != nullptr;
}

// Null means that the font could not be allocated or that a DefineCompactedFont tag is shorter
// than its id. Damage inside the other font tags is not reported this way, since their readers
// return nothing. Detach hands the font's one reference to the caller.
Font* FontTagReaders::ReadFont(LoadProcess* process, const TagInfo& info, FontKind kind) {
    Heap* heap = process->GetContent()->GetHeap();
    if (kind == kCompactedFont) {
        Ptr<CompactedFont> font = AdoptRef(heap ? new (heap) CompactedFont : new CompactedFont);
        if (!font || !ReadDefineCompactedFont(process, font.Get(), info))
            return nullptr;
        return font.Detach();
    }
    if (kind == kCompactAtLoad) {
        LoadStates* states = process->GetLoadStates();
        BindStates* bind = states ? states->GetBindStates() : nullptr;
        auto* params =
            static_cast<FontCompactorParams*>(bind ? bind->Get(BindStates::kFontCompactor) : nullptr);
        if (params && params->nominalSize > 0) {
            Ptr<PagedCompactedFont> font =
                AdoptRef(heap ? new (heap) PagedCompactedFont(heap) : new PagedCompactedFont(nullptr));
            if (!font)
                return nullptr;
            ReadDefineFont2Compacted(process, font.Get(), info.TagType, params->nominalSize,
                                     params->mergeContours);
            return font.Detach();
        }
    }
    Ptr<SwfFont> font = AdoptRef(heap ? new (heap) SwfFont : new SwfFont);
    if (!font)
        return nullptr;
    if (info.TagType == kFontTagDefineFont)
        ReadDefineFont(process, font.Get());
    else
        ReadDefineFont2(process, font.Get(), info.TagType);
    return font.Detach();
}

void FontTagReaders::ReadDefineFont(LoadProcess* process, SwfFont* font) {
    SwfStream* s = process->GetStream();
    LoadProcess::LogParse("reading DefineFont\n");
    const int64_t tagEnd = s->GetTagEndPosition();
    const int64_t table = s->GetPosition();
    if (table + 2 > tagEnd)
        return;
    const uint32_t first = s->ReadU16();
    LoadProcess::LogParse("offset[0] = %d\n", int(first));
    // The tag stores no glyph count. Its 2-byte entries run up to the first shape, so half the
    // first offset is the count: a first offset of 6 means 3 glyphs.
    uint32_t count = first >> 1;
    // The count comes from file data, so the table has to fit in the tag before memory is reserved
    // for it.
    if (table + int64_t(count) * 2 > tagEnd) {
        process->LogError("Corrupted file %s, offset table of a DefineFont is longer than tagLength.",
                          process->GetContent()->GetURL().ToCStr());
        return;
    }
    Array<uint32_t> offsets;
    offsets.Reserve(count);
    offsets.PushBack(first);
    bool endedEarly = count == 0;
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t offset = s->ReadU16();
        LoadProcess::LogParse("offset[%d] = %d\n", int(i), int(offset));
        if (offset == 0) {
            endedEarly = true;
            break;
        }
        offsets.PushBack(offset);
    }
    Array<Ptr<SwfShapeDataNoStyles>>& shapes = font->GetShapes();
    // The slots are made even if the table ended early. They then stay without shapes, and
    // kNoGlyphShapes marks the font.
    shapes.Resize(count);
    if (endedEarly) {
        font->SetFontFlags(font->GetFontFlags() | Font::kNoGlyphShapes);
        return;
    }
    Heap* heap = process->GetContent()->GetHeap();
    int64_t previous = first;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t start = offsets[i];
        // The last shape has no following offset to end it, so it runs to the end of the tag. This
        // tag holds no code table; codes arrive with DefineFontInfo.
        const int64_t end = i + 1 < count ? int64_t(offsets[i + 1]) : tagEnd - table;
        // An offset inside the table, going back, or past the tag ends the shapes.
        if (start < previous || end < start || table + end > tagEnd) {
            shapes.Resize(i);
            return;
        }
        previous = start;
        s->SetPosition(int32_t(table + start));
        Ptr<SwfShapeDataNoStyles> shape =
            AdoptRef(heap ? new (heap) SwfShapeDataNoStyles : new SwfShapeDataNoStyles);
        if (!shape) {
            shapes.Resize(i);
            return;
        }
        // A shape that fails to read stays empty; the others are still read.
        ReadSwfShape(shape.Get(), process, 2, int32_t(end - start), false);
        shapes[i] = shape;
    }
}

void FontTagReaders::ReadDefineFont2(LoadProcess* process, SwfFont* font, int32_t tagCode) {
    SwfStream* s = process->GetStream();
    LoadProcess::LogParse(tagCode == kFontTagDefineFont3 ? "reading DefineFont3: " : "reading DefineFont2: ");
    FontTagHeader h;
    const bool headerRead = FontTagReadHeader(process, &h);
    // The name is adopted even when the header failed, because h holds a bare pointer that it does
    // not free.
    font->AdoptName(h.name);
    font->SetFontFlags(FontTagApplyFlags(font->GetFontFlags(), h.tagFlags));
    if (!headerRead)
        return;
    const int64_t tagEnd = s->GetTagEndPosition();
    const bool layout = (h.tagFlags & kFontTagHasLayout) != 0;
    Array<Ptr<SwfShapeDataNoStyles>>& shapes = font->GetShapes();
    Array<SwfFont::AdvanceEntry>& advances = font->GetAdvanceTable();
    shapes.Resize(h.count);
    // From here on the code table is an absolute stream position, comparable with GetPosition and
    // tagEnd.
    const int64_t codeTable = h.tableStart + h.codeOffset;
    if (h.hasShapes) {
        if (layout)
            advances.Resize(h.count);
        Heap* heap = process->GetContent()->GetHeap();
        const int32_t shapeTag = tagCode == kFontTagDefineFont3 ? kFontTagDefineFont3 : 22;
        for (uint32_t i = 0; i < h.count; ++i) {
            Ptr<SwfShapeDataNoStyles> shape;
            bool read = false;
            // For a glyph beyond goodShapes the stream is not moved at all. read stays false, and
            // the loop ends just as it does for a shape that fails to parse.
            if (i < h.goodShapes) {
                const int64_t start = h.offsets[i];
                const int64_t end = i + 1 < h.count ? int64_t(h.offsets[i + 1]) : int64_t(h.codeOffset);
                s->SetPosition(int32_t(h.tableStart + start));
                shape = AdoptRef(heap ? new (heap) SwfShapeDataNoStyles : new SwfShapeDataNoStyles);
                read = shape && ReadSwfShape(shape.Get(), process, shapeTag, int32_t(end - start), false);
            }
            if (!read) {
                // The glyphs before it stay; no codes, advances or kerning are read.
                shapes.Resize(i);
                if (layout)
                    advances.Resize(i);
                return;
            }
            if (layout) {
                const Render::RectF b = SwfFont::ComputeShapeBounds(*shape);
                SwfFont::AdvanceEntry& e = advances[i];
                // Bounds are stored in twentieths of a unit, so an x1 of 1.5 becomes 30. Inverted
                // bounds, with a maximum below its minimum, leave the entry as it was.
                if (b.x2 >= b.x1 && b.y2 >= b.y1) {
                    e.x = int16_t(FontTagTrunc(double(b.x1) * 20.0));
                    e.y = int16_t(FontTagTrunc(double(b.y1) * 20.0));
                    e.width = uint16_t(FontTagTrunc((double(b.x2) - double(b.x1)) * 20.0));
                    e.height = uint16_t(FontTagTrunc((double(b.y2) - double(b.y1)) * 20.0));
                }
            }
            shapes[i] = shape;
        }
        // The last shape must end exactly where the code table starts. If it does not, the glyphs
        // are kept, but codes, metrics and kerning are not read.
        if (s->GetPosition() != codeTable)
            return;
    } else {
        // Without shapes nothing has moved the stream to the code table, so it is set there
        // directly, provided the table lies inside the tag.
        if (codeTable >= tagEnd)
            return;
        s->SetPosition(int32_t(codeTable));
        font->SetFontFlags(font->GetFontFlags() | Font::kNoGlyphShapes);
    }
    LoadProcess::LogParse("reading code table at offset %d\n", int(s->GetPosition()));
    const bool wideCodes = (h.tagFlags & kFontTagWideCodes) != 0;
    // Without layout data there is nothing to read after the codes. A code table that is cut short
    // stops the reader too, and the codes read so far stay.
    if (!FontTagReadCodes(s, font, h.count, wideCodes) || !layout)
        return;

    // DefineFont3 stores its values 20 times finer. The factor brings them to the scale of
    // DefineFont2: a stored ascent of 19200 becomes 960.
    const float m = tagCode == kFontTagDefineFont3 ? 0.05f : 1.0f;
    const float ascent = float(s->ReadS16()) * m;
    const float descent = float(s->ReadS16()) * m;
    const float leading = float(s->ReadS16()) * m;
    font->SetMetrics(ascent, descent, leading);
    // A font without shapes skipped the sizing above, so its advance table is sized here.
    if (advances.GetSize() != h.count)
        advances.Resize(h.count);
    for (uint32_t i = 0; i < h.count && s->GetPosition() < tagEnd; ++i)
        advances[i].advance = float(s->ReadU16()) * m;
    // The glyph rectangles are not kept, but their length varies, so each has to be parsed to find
    // the kerning table behind them.
    for (uint32_t i = 0; i < h.count && s->GetPosition() < tagEnd; ++i)
        s->ReadRect(nullptr);
    const uint32_t kerningCount = s->GetPosition() + 2 <= tagEnd ? s->ReadU16() : 0;
    LoadProcess::LogParse("  KerningCount = %d\n", int(kerningCount));
    for (uint32_t i = 0; i < kerningCount; ++i) {
        // The pair count is only what the tag claims, so the end of the tag is tested before each
        // pair. Pairs added before that stay in the font.
        if (s->GetPosition() >= tagEnd) {
            process->LogError("Corrupted file %s, kerning table of the font '%s' is longer than tagLength.",
                              process->GetContent()->GetURL().ToCStr(),
                              font->GetName() ? font->GetName() : "<noname>");
            break;
        }
        const uint16_t a = wideCodes ? s->ReadU16() : s->ReadU8();
        const uint16_t b = wideCodes ? s->ReadU16() : s->ReadU8();
        const float adjustment = float(s->ReadS16()) * m;
        font->AddKerningPair(a, b, adjustment);
    }
}

// Follows the order of ReadDefineFont2 but feeds a FontCompactor that works on the font's own
// buffer. The record becomes readable only through EndFont and ReadFont at the bottom, so a return
// before them gives up the whole font, where ReadDefineFont2 would keep the glyphs read so far.
void FontTagReaders::ReadDefineFont2Compacted(LoadProcess* process, PagedCompactedFont* font, int32_t tagCode,
                                              int32_t nominalSize, bool merge) {
    SwfStream* s = process->GetStream();
    FontTagHeader h;
    const bool headerRead = FontTagReadHeader(process, &h);
    // The tag's count is recorded even when the header failed.
    font->SetTagGlyphCount(h.count);
    uint32_t flags = FontTagApplyFlags(0, h.tagFlags);
    font->SetFontFlags(flags);
    if (!headerRead) {
        Memory::Free(h.name);
        return;
    }
    const int64_t tagEnd = s->GetTagEndPosition();
    const bool layout = (h.tagFlags & kFontTagHasLayout) != 0;
    const int64_t codeTable = h.tableStart + h.codeOffset;
    const float n = float(nominalSize);
    // Converts from 1024 units per em to the nominal size, dropping the fraction: at a nominal
    // size of 256, a coordinate of 515 gives 128.75 and so 128.
    auto scale = [n](float v) { return FontTagTrunc(double(n * v / 1024.0f)); };

    FontCompactor compactor(&font->GetBuffer());
    compactor.StartFont(h.name, flags, nominalSize, 0, 0, 0);
    // This font does not adopt the name as a SwfFont does, so the header's copy is freed as soon
    // as StartFont has had it.
    Memory::Free(h.name);
    if (h.hasShapes) {
        // Each glyph's records are walked where a scratch buffer holds them: the font keeps only
        // the compacted record, and the movie's tag memory does not grow by the outlines.
        Ptr<SwfShapeDataNoStyles> shape = AdoptRef(new SwfShapeDataNoStyles);
        Array<uint8_t> scratch;
        const uint8_t shapeFlags = tagCode == kFontTagDefineFont3 ? SwfShapeDataBase::kScaledCoordinates : 0;
        for (uint32_t i = 0; i < h.count; ++i) {
            if (i >= h.goodShapes)
                return; // unparsed: the view stays empty
            const int64_t start = h.offsets[i];
            const int64_t end = i + 1 < h.count ? int64_t(h.offsets[i + 1]) : int64_t(h.codeOffset);
            s->SetPosition(int32_t(h.tableStart + start));
            // A glyph is started and ended even when its bytes are empty or cannot be read. The
            // glyph numbers therefore stay in step with the index that SetGlyphCode and
            // SetGlyphAdvance use below.
            compactor.StartGlyph();
            // A walk reads zeros (an end record) past the bytes, so it ends whatever they hold.
            if (end > start && scratch.Resize(size_t(end - start)) &&
                s->ReadBytes(scratch.GetData(), int32_t(end - start)) == int32_t(end - start)) {
                shape->SetPathData(scratch.GetData(), uint32_t(scratch.GetSize()));
                shape->SetFlags(shapeFlags);
                ShapePathCursor cursor;
                float point[2];
                uint32_t styles[3];
                float c[6];
                int32_t kind;
                // Each turn of the outer loop takes one path, and the inner loop runs through its
                // edges up to kEdgeEnd. New styles bring no points and are passed over.
                while ((kind = shape->NextPath(&cursor, point, styles)) != ShapeData::kPathEnd) {
                    if (kind == ShapeData::kPathNewStyles)
                        continue;
                    compactor.MoveTo(scale(point[0]), scale(point[1]));
                    int32_t edge;
                    while ((edge = shape->NextEdge(&cursor, c)) != ShapeData::kEdgeEnd) {
                        // A quad carries two points, in c[0] to c[3]. An edge that is neither line
                        // nor quad is reduced to a straight line to the point in c[4] and c[5].
                        if (edge == ShapeData::kEdgeLine)
                            compactor.LineTo(scale(c[0]), scale(c[1]));
                        else if (edge == ShapeData::kEdgeQuad)
                            compactor.QuadTo(scale(c[0]), scale(c[1]), scale(c[2]), scale(c[3]));
                        else
                            compactor.LineTo(scale(c[4]), scale(c[5]));
                    }
                }
            }
            compactor.EndGlyph(merge);
        }
        shape->SetEmptyPath();
        // ReadBytes consumes exactly the glyph's bytes, so this holds whenever the last glyph was
        // read whole. It also holds for an empty last glyph, whose start equals the code-table
        // offset.
        if (s->GetPosition() != codeTable)
            return;
    } else {
        if (codeTable >= tagEnd)
            return;
        s->SetPosition(int32_t(codeTable));
        flags |= Font::kNoGlyphShapes;
        font->SetFontFlags(flags);
    }
    const bool wideCodes = (h.tagFlags & kFontTagWideCodes) != 0;
    for (uint32_t i = 0; i < h.count; ++i) {
        // Unlike in ReadDefineFont2, a code table that is cut short gives up the font, since
        // EndFont and ReadFont are not reached.
        if (s->GetPosition() + (wideCodes ? 2 : 1) > tagEnd)
            return;
        compactor.SetGlyphCode(i, wideCodes ? s->ReadU16() : s->ReadU8());
    }
    if (layout) {
        const float m = tagCode == kFontTagDefineFont3 ? 0.05f : 1.0f;
        // Each declarator is finished before the next begins, so ascent, descent and leading are
        // read in the tag's order.
        const int16_t a = s->ReadS16(), d = s->ReadS16(), l = s->ReadS16();
        font->SetMetrics(float(a) * m, float(d) * m, float(l) * m);
        // The font takes its metrics in 1024 units, the compactor in units of the nominal size. A
        // DefineFont3 ascent of 19200 becomes 960 for the font and, at a nominal size of 256, 256
        // * 960 / 1024 = 240 for the compactor. The product is formed in 64 bits so that it cannot
        // overflow.
        auto metric = [nominalSize, m](int16_t v) {
            return int32_t(int64_t(nominalSize) * FontTagTrunc(double(float(v) * m)) / 1024);
        };
        compactor.SetFontMetrics(metric(a), metric(d), metric(l));
        for (uint32_t i = 0; i < h.count && s->GetPosition() < tagEnd; ++i) {
            const float advance = float(s->ReadU16()) * m;
            // The advance is cut to a whole number before it is scaled, and the division cuts
            // again: 601 at a nominal size of 256 gives 150.
            compactor.SetGlyphAdvance(i,
                                      int32_t(int64_t(nominalSize) * FontTagTrunc(double(advance)) / 1024));
        }
        for (uint32_t i = 0; i < h.count && s->GetPosition() < tagEnd; ++i)
            s->ReadRect(nullptr);
        // Fewer than two bytes left means that there is no kerning table, which is not treated as
        // an error.
        const uint32_t kerningCount = s->GetPosition() + 2 <= tagEnd ? s->ReadU16() : 0;
        for (uint32_t i = 0; i < kerningCount; ++i) {
            if (s->GetPosition() >= tagEnd) {
                process->LogError(
                    "Corrupted file %s, kerning table of the font '%s' is longer than tagLength.",
                    process->GetContent()->GetURL().ToCStr(),
                    font->GetView()->GetName() ? font->GetView()->GetName() : "<noname>");
                break;
            }
            const uint16_t first = wideCodes ? s->ReadU16() : s->ReadU8();
            const uint16_t second = wideCodes ? s->ReadU16() : s->ReadU8();
            const float adjustment = float(s->ReadS16()) * m;
            compactor.AddKerningPair(first, second,
                                     int32_t(int64_t(nominalSize) * FontTagTrunc(double(adjustment)) / 1024));
        }
    }
    // EndFont has to complete the record before ReadFont parses it.
    compactor.EndFont();
    font->ReadFont();
}

bool FontTagReaders::ReadDefineCompactedFont(LoadProcess* process, CompactedFont* font, const TagInfo& info) {
    SwfStream* s = process->GetStream();
    LoadProcess::LogParse("reading DefineCompactedFont:\n");
    // FontLoader has already read the two id bytes, which TagLength still counts.
    const int64_t length = int64_t(info.TagLength) - 2;
    if (length < 0) {
        process->LogError("Could not read tag DefineCompactedFont: the tag is shorter than its font id.");
        return false;
    }
    Array<uint8_t>& bytes = font->GetRecordBytes();
    bytes.Reserve(size_t(length));
    uint8_t chunk[kFontTagChunk];
    for (int64_t left = length; left > 0;) {
        // The record is copied through the stack buffer in pieces: 10000 bytes take turns of 4096,
        // 4096 and 1808.
        const int32_t want = int32_t(left < int64_t(kFontTagChunk) ? left : int64_t(kFontTagChunk));
        const int32_t got = s->ReadBytes(chunk, want);
        if (got > 0)
            bytes.Append(chunk, size_t(got));
        // A short read is logged but does not fail the tag. The bytes that did arrive are kept and
        // parsed below.
        if (got < want) {
            process->LogError("Could not read tag DefineCompactedFont. Broken rir file.");
            break;
        }
        left -= want;
    }
    // Parsing waits until the loop is over and no more bytes will be appended to the record.
    font->ReadFont();
    const CompactedFontData* view = font->GetView();
    if (view->GetStatus() == CompactedFontData::kCorrupt)
        process->LogError("Invalid compacted font record in DefineCompactedFont. Broken rir file.");
    const int32_t n = view->GetNominalSize();
    if (n != 0) {
        // The record's metrics are in units of its nominal size, and this factor takes them to
        // 1024 units. With a nominal size of 256 it is 4, so an ascent of 240 becomes 960.
        const float s1024 = 1024.0f / float(n);
        font->SetMetrics(view->GetAscent() * s1024, view->GetDescent() * s1024, view->GetLeading() * s1024);
        font->SetFontFlags(view->GetFlags());
    } else {
        process->LogError("Invalid nominal size for DefineCompactedFont, font %s. Broken rir file.",
                          view->GetName() ? view->GetName() : "<noname>");
        // With a nominal size of zero there is no factor to scale by, so fixed metrics are set:
        // 960 and 64, together 1024, with no leading. The font is still returned.
        font->SetMetrics(960.0f, 64.0f, 0.0f);
    }
    LoadProcess::LogParse("read font \"%s\"\n", view->GetName() ? view->GetName() : "");
    return true;
}

void FontTagReaders::ReadFontInfo(Font* font, SwfStream* stream, int32_t tagCode) {
    // The cast gives null for a font of another class and also for a null font, which is why the
    // message tests font again.
    SwfFont* outline = dynamic_cast<SwfFont*>(font);
    if (!outline) {
        // A compacted font keeps its record as it is.
        Log::LogError(stream->GetLog(), "DefineFontInfo for a compacted font '%s' is skipped",
                      font && font->GetName() ? font->GetName() : "<noname>");
        return;
    }
    // The name is allocated in the heap that holds the font.
    ReadDefineFontInfo(outline, stream, tagCode, Memory::HeapOfAddress(font));
}

void FontTagReaders::ReadDefineFontInfo(SwfFont* font, SwfStream* s, int32_t tagCode, Heap* heap) {
    LoadProcess::LogParse(tagCode == kFontTagInfo2 ? "reading DefineFontInfo2\n"
                                                   : "reading DefineFontInfo\n");
    font->AdoptName(s->ReadLengthPrefixedCString(heap));
    const uint32_t infoFlags = s->ReadU8();
    // This tag orders its flag bits differently from DefineFont2. They are moved to the
    // DefineFont2 layout so that FontTagApplyFlags can serve both: 0x05, italic and wide codes,
    // becomes 0x02 | 0x04 = 0x06.
    uint32_t tagFlags = 0;
    if (infoFlags & 0x10)
        tagFlags |= kFontTagShiftJis;
    if (infoFlags & 0x08)
        tagFlags |= kFontTagAnsi;
    if (infoFlags & 0x04)
        tagFlags |= kFontTagItalic;
    if (infoFlags & 0x02)
        tagFlags |= kFontTagBold;
    if (infoFlags & 0x01)
        tagFlags |= kFontTagWideCodes;
    // The info tag does not carry HasLayout or SmallText: those stay.
    uint32_t flags = FontTagApplyFlags(font->GetFontFlags(), tagFlags | kFontTagHasLayout);
    // Both bits are taken back from the font's present flags, so SetFontFlags may only be called
    // after these two lines.
    flags = FontTagSetBit(flags, Font::kHasLayout, font->HasLayout());
    flags = FontTagSetBit(flags, Font::kSmallText, (font->GetFontFlags() & Font::kSmallText) != 0);
    font->SetFontFlags(flags);
    if (tagCode == kFontTagInfo2)
        s->ReadU8(); // language code
    // The tag gives no count of its own, so the font's glyph count decides how many codes are
    // read. The result is not used: a table that ends early leaves the codes read up to there.
    FontTagReadCodes(s, font, font->GetGlyphCount(), (infoFlags & 0x01) != 0);
}

// Connects the readers to the font loaders, installs the text tag loaders and gives the
// font-library import its two functions. The font tags' own entries in the loader table are made
// separately, by InstallFontTagLoaders.
void InstallFontSupport() {
    SetFontTagSupport(&FontTagReaders::GetInstance());
    InstallTextTagLoaders();
    FontLibImportServices services;
    services.createPlaceholderFont = FontTagCreatePlaceholder;
    services.getGlyphCount = FontTagGlyphCount;
    SetFontLibImportServices(services);
}

} // namespace RIr
} // namespace Rediduduv
