// The character format of styled text: font, size, colour, style, link and inline image, each
// optional behind a presence bit. Interned by a TextAllocator so equal formats are one object.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "render/font/FontHandle.h"
#include "text/engine/HtmlImageDesc.h"

namespace Rediduduv {

class Heap;
class TextAllocator;

class TextFormat {
public:
    enum Presence : uint16_t {
        kColor = 0x0001,
        kLetterSpacing = 0x0002,
        kFontList = 0x0004,
        kFontSize = 0x0008,
        kBold = 0x0010,
        kItalic = 0x0020,
        kUnderline = 0x0040,
        kKerning = 0x0080,
        kUrl = 0x0100,
        kImage = 0x0200,
        kAlpha = 0x0400,
        kFontHandle = 0x0800,
        kSingleFont = 0x1000,
    };
    enum Style : uint8_t {
        kStyleBold = 0x01,
        kStyleItalic = 0x02,
        kStyleUnderline = 0x04,
        kStyleKerning = 0x08,
    };

    explicit TextFormat(Heap* heap = nullptr);
    // A copy keeps the heap of its source; the interning copy records its allocator.
    TextFormat(const TextFormat& other, TextAllocator* owner = nullptr);
    ~TextFormat();
    TextFormat& operator=(const TextFormat&) = delete;
    void Assign(const TextFormat& other);

    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    void AddRef() { ++refCount; }
    void Release() {
        if (--refCount == 0)
            delete this;
    }

    void SetDefaults();

    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetKerning(bool on);
    bool IsBold() const { return (style & kStyleBold) != 0; }
    bool IsItalic() const { return (style & kStyleItalic) != 0; }
    bool IsUnderline() const { return (style & kStyleUnderline) != 0; }
    bool IsKerning() const { return (style & kStyleKerning) != 0; }

    void SetColor(uint32_t argb) {
        color = (color & 0xFF000000u) | (argb & 0x00FFFFFFu);
        presence |= kColor;
    }
    void SetAlpha(uint8_t alpha) {
        color = (color & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
        presence |= kAlpha;
    }
    void SetLetterSpacing(float twips) {
        letterSpacing = twips;
        presence |= kLetterSpacing;
    }

    // Length -1: NUL-terminated.
    void SetFontList(const String& list);
    void SetFontList(const char* utf8, ptrdiff_t length);
    void SetFontList(const char16_t* wide, ptrdiff_t length);
    const String& GetFontList() const;

    void SetFontHandle(RIr::FontHandle* handle);
    Ptr<RIr::FontHandle> GetFontHandle() const;
    void ClearFontHandle();

    // Pixels; stored as twips, 0xFFFF from 3276.8 pixels on.
    void SetFontSize(float pixels);
    float GetFontSizeInPixels() const { return float(fontSize) * 0.05f; }

    void SetUrl(const String& text);
    void SetUrl(const char* utf8, ptrdiff_t length);
    void SetUrl(const char16_t* wide, ptrdiff_t length);
    bool HasUrl() const { return (presence & kUrl) != 0 && !url.IsEmpty(); }
    void ClearUrl();

    // Null image with the presence bit: explicitly none.
    void SetImageDesc(HtmlImageDesc* desc);
    Ptr<HtmlImageDesc> GetImageDesc() const;
    void ClearImageDesc();

    // New formats (count 1) that the caller releases.
    TextFormat* Merge(const TextFormat& other) const;
    TextFormat* Intersect(const TextFormat& other) const;
    bool Equals(const TextFormat& other) const;
    uint64_t GetHash() const;
    bool HasSameFont(const TextFormat& other) const;
    bool HasSameFontTag(const TextFormat& other) const;

    bool Has(uint16_t bits) const { return (presence & bits) != 0; }
    Heap* GetHeap() const { return heap_; }

    TextAllocator* allocator = nullptr;
    int32_t refCount = 1;
    StringInHeap fontList;
    StringInHeap url;
    Ptr<HtmlImageDesc> image;
    Ptr<RIr::FontHandle> fontHandle;
    uint32_t color = 0xFF000000u;
    float letterSpacing = 0.0f;
    uint16_t fontSize = 0;
    uint8_t style = 0;
    uint16_t presence = 0;

private:
    void DropHandleIfStyleChanges(uint8_t bit, bool on);
    void ReplaceFontList(const char* utf8, size_t length, bool sameAsOld);

    Heap* heap_;
};

// Same manager, font, flags, exact name, scale and offset.
bool FontHandleEquals(const RIr::FontHandle& a, const RIr::FontHandle& b);

} // namespace Rediduduv
