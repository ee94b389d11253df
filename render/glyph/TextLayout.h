// TextLayout: the immutable render-side description of what a line buffer shows: a packed
// stream of typed records (positions, fonts, colours, glyphs, underlines, highlights, caret,
// images, background) with counted references to every font, image and font handle they name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "render/math/Types2D.h"

namespace Rediduduv {

class Heap;
namespace RIr {
class Font;
class FontHandle;
} // namespace RIr
namespace Render {
class Image;
}

// The 64-byte glyph and shadow parameter block at the head of every layout.
struct TextParams {
    uint8_t zero0[12];
    uint16_t textFlags; // bits 0-11 flags, 12-15 outline width
    uint16_t blurX;     // x 16
    uint16_t blurY;
    uint16_t blurStrength;
    uint8_t zero1[16];
    uint16_t shadowFlags;
    uint16_t shadowBlurX;
    uint16_t shadowBlurY;
    uint16_t shadowStrength;
    uint8_t zero2[4];
    uint32_t shadowColor;
    float shadowOffsetX;
    float shadowOffsetY;
    uint8_t zero3[4];
};
static_assert(sizeof(TextParams) == 64);
static_assert(offsetof(TextParams, textFlags) == 12 && offsetof(TextParams, shadowFlags) == 36 &&
              offsetof(TextParams, shadowColor) == 48 && offsetof(TextParams, shadowOffsetY) == 56);

enum TextRecordKind : uint8_t {
    kTextRecordGlyph = 0,
    kTextRecordColor = 1,
    kTextRecordBackground = 2,
    kTextRecordPosition = 3,
    kTextRecordFont = 4,
    kTextRecordSelection = 5,
    kTextRecordUnderline = 6,
    kTextRecordCursor = 7,
    kTextRecordImage = 8,
    kTextRecordFontHandle = 9,
    kTextRecordKindCount = 10
};
inline constexpr uint8_t kTextRecordSizes[kTextRecordKindCount] = {8, 8, 12, 12, 16, 24, 20, 24, 32, 16};

// The in-memory forms of the records, byte for byte as they are stored.
#pragma pack(push, 1)
struct TextGlyphRecord {
    enum Flags : uint8_t { kInvisible = 1, kStyleBit1 = 2, kStyleBit0 = 4 };
    uint8_t kind;
    uint8_t flags;
    uint16_t index;
    float advance;
};
struct TextColorRecord {
    uint8_t kind;
    uint8_t unused[3];
    uint32_t color;
};
struct TextBackgroundRecord {
    uint8_t kind;
    uint8_t unused[3];
    uint32_t background;
    uint32_t border;
};
struct TextPositionRecord {
    uint8_t kind;
    uint8_t unused[3];
    float x;
    float y;
};
struct TextFontRecord {
    uint8_t kind;
    uint8_t unused[3];
    float size; // twips
    RIr::Font* font;
};
struct TextRectRecord { // selection (5) and cursor (7)
    uint8_t kind;
    uint8_t unused[3];
    uint32_t color;
    float left, top, right, bottom;
};
struct TextUnderlineRecord {
    uint8_t kind;
    uint8_t unused;
    uint16_t style;
    float x;
    float y;
    float length;
    uint32_t color;
};
struct TextImageRecord {
    uint8_t kind;
    uint8_t unused[7];
    Render::Image* image;
    float scaleX;
    float scaleY;
    float baseOffset;
    float advance;
};
struct TextFontHandleRecord {
    uint8_t kind;
    uint8_t unused[7];
    RIr::FontHandle* handle;
};
#pragma pack(pop)
static_assert(sizeof(TextGlyphRecord) == 8 && sizeof(TextColorRecord) == 8 &&
              sizeof(TextBackgroundRecord) == 12 && sizeof(TextPositionRecord) == 12 &&
              sizeof(TextFontRecord) == 16 && sizeof(TextRectRecord) == 24 &&
              sizeof(TextUnderlineRecord) == 20 && sizeof(TextImageRecord) == 32 &&
              sizeof(TextFontHandleRecord) == 16);

// Room for the largest record.
union TextRecord {
    uint8_t kind;
    uint8_t bytes[32];
    TextGlyphRecord glyph;
    TextColorRecord color;
    TextBackgroundRecord background;
    TextPositionRecord position;
    TextFontRecord font;
    TextRectRecord rect;
    TextUnderlineRecord underline;
    TextImageRecord image;
    TextFontHandleRecord fontHandle;
};

// Made on the advance thread, then read on the render thread; counted across threads and
// never changed once made.
class TextLayout : public RefCountBase<TextLayout, kStatMemoryGeneral> {
public:
    // Advance thread: collects records and references without touching the heap up to 1,024
    // bytes and 32 pointers of each kind.
    class Builder {
    public:
        static constexpr size_t kInlineBytes = 1024;
        static constexpr size_t kInlinePointers = 32;

        Builder();
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;

        void AddGlyph(uint16_t index, float advance, bool invisible, bool styleBit1, bool styleBit0);
        void SetColor(uint32_t color);
        void SetBackground(uint32_t background, uint32_t border);
        void SetPosition(float x, float y);
        void SetFont(RIr::Font* font, float size);
        void SetFontHandle(RIr::FontHandle* handle);
        void AddSelection(const Render::RectF& r, uint32_t color);
        void AddUnderline(float x, float y, float length, uint16_t style, uint32_t color);
        void AddCursor(const Render::RectF& r, uint32_t color);
        void AddImage(Render::Image* image, float scaleX, float scaleY, float baseOffset, float advance);
        // Forgets the records and lists (keeps their storage).
        void Reset();

        const uint8_t* GetRecords() const { return records_; }
        size_t GetRecordsLength() const { return length_; }
        bool IsRecordBufferInline() const { return records_ == inlineRecords_; }
        size_t GetFontCount() const { return fonts_.count; }
        size_t GetImageCount() const { return images_.count; }
        size_t GetFontHandleCount() const { return handles_.count; }
        bool IsFontListInline() const { return fonts_.items == fonts_.inlineItems; }
        // False once an allocation failed: the records are incomplete.
        bool IsValid() const { return valid_; }

        TextParams params;
        Render::RectF bounds;
        Render::RectF clip;

    private:
        friend class TextLayout;
        struct PointerList {
            void** items;
            size_t count = 0;
            size_t capacity = kInlinePointers;
            void* inlineItems[kInlinePointers];
            PointerList() : items(inlineItems) {}
            ~PointerList();
            bool AddUnique(void* p);
        };
        void Append(const void* record, size_t size);
        // Selection and cursor records share one layout.
        void AppendRect(TextRecordKind kind, const Render::RectF& rect, uint32_t color);

        uint8_t* records_;
        size_t length_ = 0;
        size_t capacity_ = kInlineBytes;
        PointerList fonts_;
        PointerList images_;
        PointerList handles_;
        bool valid_ = true;
        alignas(8) uint8_t inlineRecords_[kInlineBytes];
    };

    // Null when the block cannot be allocated (heap null: the global heap).
    static TextLayout* Create(const Builder& builder, Heap* heap = nullptr);
    ~TextLayout() override;

    // Copies the record at offset into out (kind first) and returns the next record's offset;
    // -1 at or past the end, or for a record cut short or of an unknown kind.
    ptrdiff_t ReadRecord(size_t offset, TextRecord* out) const;

    const TextParams& GetParams() const { return params_; }
    const Render::RectF& GetBounds() const { return bounds_; }
    const Render::RectF& GetClip() const { return clip_; }
    bool HasClip() const { return clip_.x1 != 0 || clip_.y1 != 0 || clip_.x2 != 0 || clip_.y2 != 0; }
    const uint8_t* GetRecords() const { return data_; }
    size_t GetRecordsLength() const { return length_; }
    size_t GetFontCount() const { return fontCount_; }
    RIr::Font* GetFont(size_t i) const { return fonts_[i]; }
    size_t GetImageCount() const { return imageCount_; }
    Render::Image* GetImage(size_t i) const { return images_[i]; }
    size_t GetFontHandleCount() const { return handleCount_; }
    RIr::FontHandle* GetFontHandle(size_t i) const { return handles_[i]; }

private:
    TextLayout() = default;

    TextParams params_{};
    Render::RectF bounds_;
    Render::RectF clip_;
    uint8_t* data_ = nullptr;
    size_t length_ = 0;
    RIr::Font** fonts_ = nullptr;
    size_t fontCount_ = 0;
    Render::Image** images_ = nullptr;
    size_t imageCount_ = 0;
    RIr::FontHandle** handles_ = nullptr;
    size_t handleCount_ = 0;
};

} // namespace Rediduduv
