// TextLayout and its builder: the record buffer and pointer lists that start inside the builder,
// and the single block a layout keeps its records and references in.
#include "render/glyph/TextLayout.h"

#include "kernel/log/Log.h"
#include "render/font/Font.h"
#include "render/font/FontHandle.h"
#include "render/image/Image.h"

namespace Rediduduv {

// Collects text records and the fonts, images and font handles they name, then copies everything
// into one block owned by a TextLayout. The adding methods fill a zeroed record and pass it to
// Append, which packs records end to end. A failed allocation clears valid_; from then on Append
// does nothing and Create returns null until Reset. The builder holds plain pointers, so the
// objects must live until Create has taken its references, which the layout's destructor gives
// back. Readers step through the records with ReadRecord.
TextLayout::Builder::PointerList::~PointerList() {
    if (items != inlineItems)
        Memory::Free(items);
}

// Keeps each pointer once, so a layout takes one reference per object however many records name
// it. False means the list could not grow, and it is then unchanged.
bool TextLayout::Builder::PointerList::AddUnique(void* p) {
    for (size_t i = 0; i < count; ++i)
        if (items[i] == p)
            return true;
    if (count == capacity) {
        auto* grown = static_cast<void**>(Memory::Alloc(2 * capacity * sizeof(void*)));
        if (!grown)
            return false;
        memcpy(grown, items, count * sizeof(void*));
        // The first array is part of the list object itself and must not be freed.
        if (items != inlineItems)
            Memory::Free(items);
        items = grown;
        capacity *= 2;
    }
    items[count++] = p;
    return true;
}

// Starts on the inline buffer, so short texts need no allocation for their records.
TextLayout::Builder::Builder() : records_(inlineRecords_) {
    memset(&params, 0, sizeof(params));
}

TextLayout::Builder::~Builder() {
    if (records_ != inlineRecords_)
        Memory::Free(records_);
}

// Keeps buffers that have already grown for the next text. params, bounds and clip are not
// touched, so the caller sets them anew where they differ.
void TextLayout::Builder::Reset() {
    length_ = 0;
    fonts_.count = images_.count = handles_.count = 0;
    valid_ = true;
}

void TextLayout::Builder::Append(const void* record, size_t size) {
    if (!valid_)
        return;
    if (length_ + size > capacity_) {
        // Doubles until the record fits: capacity 64 with 60 bytes used and a record of 100 needs
        // 160, so it goes to 128 and then 256.
        size_t capacity = capacity_ * 2;
        while (capacity < length_ + size)
            capacity *= 2;
        auto* grown = static_cast<uint8_t*>(Memory::Alloc(capacity));
        if (!grown) {
            // The old buffer stays in place, but the text is now incomplete, so the whole build is
            // given up rather than one record dropped.
            valid_ = false;
            Log::LogError(nullptr, "TextLayout: out of memory for %zu record bytes", capacity);
            return;
        }
        memcpy(grown, records_, length_);
        if (records_ != inlineRecords_)
            Memory::Free(records_);
        records_ = grown;
        capacity_ = capacity;
    }
    memcpy(records_ + length_, record, size);
    length_ += size;
}

void TextLayout::Builder::AddGlyph(uint16_t index, float advance, bool invisible, bool styleBit1,
                                   bool styleBit0) {
    // Zeroed first, so fields not set below have a defined value; the other adding methods do the
    // same.
    TextGlyphRecord r{};
    r.kind = kTextRecordGlyph;
    r.flags = uint8_t((invisible ? TextGlyphRecord::kInvisible : 0) |
                      (styleBit1 ? TextGlyphRecord::kStyleBit1 : 0) |
                      (styleBit0 ? TextGlyphRecord::kStyleBit0 : 0));
    r.index = index;
    r.advance = advance;
    Append(&r, sizeof(r));
}

void TextLayout::Builder::SetColor(uint32_t color) {
    TextColorRecord r{};
    r.kind = kTextRecordColor;
    r.color = color;
    Append(&r, sizeof(r));
}

void TextLayout::Builder::SetBackground(uint32_t background, uint32_t border) {
    TextBackgroundRecord r{};
    r.kind = kTextRecordBackground;
    r.background = background;
    r.border = border;
    Append(&r, sizeof(r));
}

void TextLayout::Builder::SetPosition(float x, float y) {
    TextPositionRecord r{};
    r.kind = kTextRecordPosition;
    r.x = x;
    r.y = y;
    Append(&r, sizeof(r));
}

void TextLayout::Builder::SetFont(RIr::Font* font, float size) {
    // The font is listed before its record is written, so a record in a valid builder never names
    // a font the layout would not hold. A null font is recorded but not listed.
    if (font && !fonts_.AddUnique(font)) {
        valid_ = false;
        return;
    }
    TextFontRecord r{};
    r.kind = kTextRecordFont;
    r.size = size;
    r.font = font;
    Append(&r, sizeof(r));
}

void TextLayout::Builder::SetFontHandle(RIr::FontHandle* handle) {
    // Same order as in SetFont: list first, then record, with null allowed.
    if (handle && !handles_.AddUnique(handle)) {
        valid_ = false;
        return;
    }
    TextFontHandleRecord r{};
    r.kind = kTextRecordFontHandle;
    r.handle = handle;
    Append(&r, sizeof(r));
}

// Selection and cursor share one record layout and differ only in kind.
void TextLayout::Builder::AppendRect(TextRecordKind kind, const Render::RectF& rect, uint32_t color) {
    TextRectRecord r{};
    r.kind = kind;
    r.color = color;
    r.left = rect.x1;
    r.top = rect.y1;
    r.right = rect.x2;
    r.bottom = rect.y2;
    Append(&r, sizeof(r));
}

void TextLayout::Builder::AddSelection(const Render::RectF& rect, uint32_t color) {
    AppendRect(kTextRecordSelection, rect, color);
}

void TextLayout::Builder::AddUnderline(float x, float y, float length, uint16_t style, uint32_t color) {
    TextUnderlineRecord r{};
    r.kind = kTextRecordUnderline;
    r.style = style;
    r.x = x;
    r.y = y;
    r.length = length;
    r.color = color;
    Append(&r, sizeof(r));
}

void TextLayout::Builder::AddCursor(const Render::RectF& rect, uint32_t color) {
    AppendRect(kTextRecordCursor, rect, color);
}

void TextLayout::Builder::AddImage(Render::Image* image, float scaleX, float scaleY, float baseOffset,
                                   float advance) {
    // An image used several times gets a record for each use but a single place in the list.
    if (image && !images_.AddUnique(image)) {
        valid_ = false;
        return;
    }
    TextImageRecord r{};
    r.kind = kTextRecordImage;
    r.image = image;
    r.scaleX = scaleX;
    r.scaleY = scaleY;
    r.baseOffset = baseOffset;
    r.advance = advance;
    Append(&r, sizeof(r));
}

TextLayout* TextLayout::Create(const Builder& builder, Heap* heap) {
    if (!builder.valid_)
        return nullptr;
    TextLayout* layout = heap ? new (heap) TextLayout() : new TextLayout();
    if (!layout)
        return nullptr;
    layout->params_ = builder.params;
    layout->bounds_ = builder.bounds;
    layout->clip_ = builder.clip;
    // Rounded up to a multiple of 8 so that the pointers behind the records are aligned: 13 bytes
    // become 16, and 16 stays 16.
    size_t recordBytes = (builder.length_ + 7) & ~size_t(7);
    size_t pointers = builder.fonts_.count + builder.images_.count + builder.handles_.count;
    size_t total = recordBytes + 8 * pointers;
    // An empty builder gives a valid layout without a block; the loops below then run zero times.
    if (total > 0) {
        void* block = heap ? Memory::AllocInHeap(heap, total) : Memory::Alloc(total);
        if (!block) {
            // The counts are assigned only after the block is filled, so this early release does
            // not walk pointer arrays that do not exist yet.
            layout->Release();
            return nullptr;
        }
        memset(block, 0, total);
        layout->data_ = static_cast<uint8_t*>(block);
        memcpy(layout->data_, builder.records_, builder.length_);
        // Fonts, images and handles follow the records in that order. With 13 record bytes, 2
        // fonts and 1 image, the fonts start at 16, the images at 32, and the block ends at 40.
        auto** cursor = reinterpret_cast<void**>(layout->data_ + recordBytes);
        layout->fonts_ = reinterpret_cast<RIr::Font**>(cursor);
        memcpy(cursor, builder.fonts_.items, builder.fonts_.count * sizeof(void*));
        cursor += builder.fonts_.count;
        layout->images_ = reinterpret_cast<Render::Image**>(cursor);
        memcpy(cursor, builder.images_.items, builder.images_.count * sizeof(void*));
        cursor += builder.images_.count;
        layout->handles_ = reinterpret_cast<RIr::FontHandle**>(cursor);
        memcpy(cursor, builder.handles_.items, builder.handles_.count * sizeof(void*));
    }
    // The unrounded length is kept, so ReadRecord stops after the last record and does not take
    // the padding for another one.
    layout->length_ = builder.length_;
    layout->fontCount_ = builder.fonts_.count;
    layout->imageCount_ = builder.images_.count;
    layout->handleCount_ = builder.handles_.count;
    // References are taken only once nothing can fail any more, so the error paths above have none
    // to undo.
    for (size_t i = 0; i < layout->fontCount_; ++i)
        layout->fonts_[i]->AddRef();
    for (size_t i = 0; i < layout->imageCount_; ++i)
        layout->images_[i]->AddRef();
    for (size_t i = 0; i < layout->handleCount_; ++i)
        layout->handles_[i]->AddRef();
    return layout;
}

// The objects are released before the block is freed, because the three pointer arrays lie inside
// it. One Free covers records and arrays together.
TextLayout::~TextLayout() {
    for (size_t i = 0; i < fontCount_; ++i)
        fonts_[i]->Release();
    for (size_t i = 0; i < imageCount_; ++i)
        images_[i]->Release();
    for (size_t i = 0; i < handleCount_; ++i)
        handles_[i]->Release();
    Memory::Free(data_);
}

// Returns the offset of the next record, or -1 at the end or on a malformed record. Start at 0 and
// pass each result back in until it is negative.
ptrdiff_t TextLayout::ReadRecord(size_t offset, TextRecord* out) const {
    if (offset >= length_)
        return -1;
    uint8_t kind = data_[offset];
    // The kind is the first byte of a record and indexes the size table, so it is checked before
    // the lookup.
    if (kind >= kTextRecordKindCount)
        return -1;
    size_t size = kTextRecordSizes[kind];
    // The subtraction cannot wrap, as offset is below length_ here. With length 40 and offset 36,
    // a record of 8 bytes is refused because only 4 remain.
    if (size > length_ - offset)
        return -1;
    // Records are packed without alignment, so the bytes are copied out instead of being read in
    // place through a typed pointer.
    memcpy(out->bytes, data_ + offset, size);
    return ptrdiff_t(offset + size);
}

} // namespace Rediduduv
