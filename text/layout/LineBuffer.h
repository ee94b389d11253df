// LineBuffer: the formatted lines of a document, each one block holding its header, its 8-byte
// glyph entries and the format data (font handle, colour, inline image) that changes along it,
// with the searches by y, point and text position, visibility, scaling and the glyph iterator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "render/math/Types2D.h"
#include "text/layout/Highlighter.h"

namespace Rediduduv {

class Heap;
class ImageDesc;
namespace RIr {
class FontHandle;
}

// Advance thread only.
class LineBuffer {
public:
    enum Flags : uint8_t { kChanged = 0x01, kStatic = 0x04, kFits = 0x20 };
    enum Alignment : uint32_t { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2 };

    struct GlyphEntry {
        enum Flags : uint16_t {
            kSpace = 0x0002,
            kComposition = 0x0004,
            kWordWrapBreak = 0x0008,
            kSizeInSixteenths = 0x0010,
            kNegativeAdvance = 0x0040,
            kUrl = 0x0080,
            kEndOfParagraph = 0x0100,
            kInvisible = 0x0200,
            kUnderline = 0x0400,
            kImageSlot = 0x0800,
            kColorSlot = 0x1000,
            kFontHandleSlot = 0x2000,
            kHasSlots = 0x4000,
        };
        static constexpr uint16_t kNoGlyph = 0xFFFF;

        int32_t GetAdvance() const {
            return (flags & kNegativeAdvance) ? -int32_t(advance) : int32_t(advance);
        }
        // Magnitudes past 65,535 are kept at 65,535.
        void SetAdvance(int32_t a);
        uint32_t GetLength() const { return sizeAndLength >> 12; }
        void SetLength(uint32_t n) { sizeAndLength = uint16_t((sizeAndLength & 0x0FFF) | ((n & 15) << 12)); }
        // Points.
        float GetFontSize() const;
        // Sixteenths of a point (with kSizeInSixteenths) below 256 points when there is a
        // fraction in sixteenths, else whole points.
        void SetFontSize(float points);
        bool IsEndOfParagraph() const { return (flags & kEndOfParagraph) != 0; }
        bool IsInvisible() const { return (flags & kInvisible) != 0; }
        bool IsSpace() const { return (flags & kSpace) != 0; }

        uint16_t index;
        uint16_t advance;
        uint16_t sizeAndLength;
        uint16_t flags;
    };
    static_assert(sizeof(GlyphEntry) == 8);

    // A line record: a variable-length block whose first word gives its size and form. Made only
    // by InsertLine.
    class Line {
    public:
        static constexpr uint32_t kWideHeader = 42;
        static constexpr uint32_t kCompactHeader = 30;
        static constexpr uint32_t kMaxBlockSize = (1u << 27) - 1;
        static constexpr uint32_t kNoTextPos = 0xFFFFFFFFu;
        // 0 when the size does not fit the 27-bit field.
        static size_t BlockSize(size_t glyphs, size_t slots, bool wide);

        uint32_t GetBlockSize() const { return Word0() & kMaxBlockSize; }
        bool IsCompact() const { return (Word0() & 0x80000000u) != 0; }
        uint32_t GetAlignment() const { return (Word0() >> 27) & 3; }
        void SetAlignment(uint32_t a) { SetWord0((Word0() & ~(3u << 27)) | ((a & 3) << 27)); }
        bool IsReordered() const { return (Word0() & (1u << 29)) != 0; }
        void SetReordered(bool on) { SetWord0(on ? Word0() | (1u << 29) : Word0() & ~(1u << 29)); }
        bool OwnsReferences() const { return (Word0() & (1u << 30)) != 0; }

        uint32_t GetGlyphCount() const;
        GlyphEntry* GetGlyphs() { return reinterpret_cast<GlyphEntry*>(Bytes() + HeaderSize()); }
        const GlyphEntry* GetGlyphs() const {
            return reinterpret_cast<const GlyphEntry*>(Bytes() + HeaderSize());
        }
        uint64_t* GetFormatData() { return reinterpret_cast<uint64_t*>(Bytes() + FormatOffset()); }
        const uint64_t* GetFormatData() const {
            return reinterpret_cast<const uint64_t*>(Bytes() + FormatOffset());
        }
        uint32_t GetFormatSlotCapacity() const { return (GetBlockSize() - FormatOffset()) / 8; }

        // kNoTextPos when the line's paragraph was removed.
        uint32_t GetTextPos() const;
        void SetTextPos(uint32_t position);
        bool IsRemoved() const { return GetTextPos() == kNoTextPos; }
        uint32_t GetCharCount() const;
        void SetCharCount(uint32_t n);
        int32_t GetX() const { return Get<int32_t>(12); }
        void SetX(int32_t v) { Set<int32_t>(12, v); }
        int32_t GetY() const { return Get<int32_t>(16); }
        void SetY(int32_t v) { Set<int32_t>(16, v); }
        int32_t GetWidth() const;
        void SetWidth(int32_t v);
        int32_t GetHeight() const;
        void SetHeight(int32_t v);
        uint32_t GetParagraphId() const;
        void SetParagraphId(uint32_t id);
        uint16_t GetParagraphModCount() const;
        void SetParagraphModCount(uint16_t n);
        int32_t GetBaseline() const;
        void SetBaseline(int32_t v);
        int32_t GetLeading() const;
        void SetLeading(int32_t v);
        int32_t GetNonNegLeading() const {
            int32_t l = GetLeading();
            return l < 0 ? 0 : l;
        }
        bool EndsWithNewLine() const;
        // Drops the references of the format data once; the glyph count becomes 0.
        void ReleaseReferences();

    private:
        friend class LineBuffer;
        Line() = default;
        uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
        const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
        uint32_t Word0() const { return Get<uint32_t>(0); }
        void SetWord0(uint32_t v) { Set<uint32_t>(0, v); }
        uint32_t HeaderSize() const { return IsCompact() ? kCompactHeader : kWideHeader; }
        uint32_t FormatOffset() const { return (HeaderSize() + 8 * GetGlyphCount() + 7) & ~7u; }
        void SetGlyphCount(uint32_t n);
        template <class T> T Get(size_t offset) const {
            T v;
            memcpy(&v, Bytes() + offset, sizeof(T));
            return v;
        }
        template <class T> void Set(size_t offset, T v) { memcpy(Bytes() + offset, &v, sizeof(T)); }
    };

    // Walks a line's entries with their format data and, given a highlighter, the merged
    // highlight of the characters they stand for.
    class GlyphIterator {
    public:
        explicit GlyphIterator(const Line* line, const Highlighter* highlighter = nullptr,
                               uint64_t highlightStart = 0);
        bool IsFinished() const { return current_ >= end_; }
        void Next();

        const GlyphEntry& GetGlyph() const { return *current_; }
        RIr::FontHandle* GetFontHandle() const { return fontHandle_.Get(); }
        ImageDesc* GetImage() const { return image_.Get(); }
        uint32_t GetColor() const { return color_; }
        uint32_t GetBaseColor() const { return baseColor_; }
        uint32_t GetUnderlineColor() const { return underlineColor_; }
        uint32_t GetHighlightBackground() const { return highlightBackground_; }
        // 0 none, 1 the text's own underline, 2 and up from a highlight.
        uint32_t GetUnderlineStyle() const { return underlineStyle_; }

    private:
        void Load();
        const GlyphEntry* current_;
        const GlyphEntry* end_;
        const uint64_t* slot_;
        Highlighter::PositionIterator highlight_;
        uint32_t color_ = 0;
        uint32_t baseColor_ = 0;
        uint32_t underlineColor_ = 0;
        uint32_t highlightBackground_ = 0;
        uint32_t underlineStyle_ = 0;
        Ptr<RIr::FontHandle> fontHandle_;
        Ptr<ImageDesc> image_;
        uint32_t pendingCount_ = 0;
    };

    explicit LineBuffer(Heap* heap = nullptr) : heap_(heap) {}
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // A new line at index (later lines move up) with its size, reference bit and glyph count
    // stored and the rest zero; null when the size does not fit or memory runs out.
    Line* InsertLine(size_t index, uint32_t glyphCount, uint32_t formatSlotCount, bool wide);
    void RemoveLines(size_t index, size_t count);
    void Clear();

    size_t GetCount() const { return lines_.GetSize(); }
    Line* GetLine(size_t i) const { return i < lines_.GetSize() ? lines_[i] : nullptr; }
    Line* operator[](size_t i) const { return lines_[i]; }

    // Line indices, -1 when none; isStatic (optional) receives the static flag.
    ptrdiff_t FindLineAtY(float y, bool* isStatic = nullptr) const;
    ptrdiff_t FindLineAtPoint(float x, float y, bool* isStatic = nullptr) const;
    ptrdiff_t FindLineByTextPos(uint64_t position) const;

    int32_t GetVScrollOffset() const;
    // yShift: minus the vertical scroll offset.
    bool IsLineVisible(size_t index, float yShift) const;
    bool IsPartiallyVisible(float yShift) const;
    int32_t GetMinLineHeight() const;
    void Scale(float factor);
    // A counted handle (the caller's reference) or null.
    RIr::FontHandle* GetFirstFontHandle() const;

    uint32_t GetFirstVisibleLine() const { return firstVisible_; }
    void SetFirstVisibleLine(uint32_t index) {
        firstVisible_ = index;
        flags_ |= kChanged;
    }
    uint32_t GetHScroll() const { return hScroll_; }
    void SetHScroll(uint32_t twips) { hScroll_ = twips; }
    const Render::RectF& GetVisibleRect() const { return visible_; }
    void SetVisibleRect(const Render::RectF& r) { visible_ = r; }
    float GetVisibleWidth() const { return visible_.x2 - visible_.x1; }
    float GetVisibleHeight() const { return visible_.y2 - visible_.y1; }
    uint8_t GetFlags() const { return flags_; }
    void SetFlags(uint8_t bits) { flags_ |= bits; }
    void ClearFlags(uint8_t bits) { flags_ = uint8_t(flags_ & ~bits); }
    void MarkChanged() { flags_ |= kChanged; }
    bool IsStatic() const { return (flags_ & kStatic) != 0; }
    bool Fits() const { return (flags_ & kFits) != 0; }

private:
    static bool SpanContains(const Line* line, float y);
    void FreeLine(Line* line);

    Array<Line*> lines_;
    uint32_t firstVisible_ = 0;
    Render::RectF visible_;
    uint32_t hScroll_ = 0;
    uint8_t flags_ = 0;
    Heap* heap_;
};

} // namespace Rediduduv
