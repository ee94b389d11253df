// Character formats: setters with their font-handle rules, merge, intersection, equality and
// the hash that interning uses.
#include "text/engine/TextFormat.h"

#include <cmath>
#include <cstring>

#include "kernel/string/CaseMap.h"
#include "kernel/string/StringHash.h"
#include "kernel/string/Utf8.h"
#include "text/engine/TextAllocator.h"
#include "text/engine/TextConvert.h"

namespace Rediduduv {

namespace {

// Holds a character format as a set of values plus a presence mask that says which of them are
// specified. Setters write the value and its bit together, and those that change the typeface,
// bold or italic also drop a cached font handle that no longer fits. Merge lays one format's
// specified values over another, while Intersect keeps only what both specify alike; both return
// new objects. Equals and GetHash serve the allocator's sets and must agree with each other, so a
// format must not be modified while it is interned, or its destructor would search under the wrong
// hash.
const String& SharedEmptyString() {
    static const String empty;
    return empty;
}

size_t LengthOf(const char* utf8, ptrdiff_t length) {
    return length < 0 ? std::strlen(utf8) : size_t(length);
}

size_t LengthOf(const char16_t* wide, ptrdiff_t length) {
    return length < 0 ? WideLength(wide) : size_t(length);
}

// Only ASCII letters are folded; other bytes, including those of multi-byte UTF-8 characters, must
// match exactly.
bool EqualNoCase(const char* a, size_t na, const char* b, size_t nb) {
    if (na != nb)
        return false;
    for (size_t i = 0; i < na; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

bool EqualNoCase(const String& a, const String& b) {
    return EqualNoCase(a.ToCStr(), a.GetSize(), b.ToCStr(), b.GetSize());
}

// The UTF-16 form folds through the Unicode lower-casing, unit by unit against the decoded list.
bool EqualNoCaseWide(const String& list, const char16_t* wide, size_t count) {
    const char* cursor = list.ToCStr();
    const char* end = cursor + list.GetSize();
    size_t i = 0;
    while (cursor < end) {
        uint32_t c = Utf8DecodeNextBounded(cursor, end);
        char16_t units[2];
        size_t n = 1;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units[0] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            units[1] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            n = 2;
        } else {
            units[0] = char16_t(c);
        }
        // Testing i against count first keeps the read of wide in bounds when the decoded list is
        // longer; the final comparison rejects the opposite case.
        for (size_t k = 0; k < n; ++k, ++i) {
            if (i >= count || UnicodeToLower(units[k]) != UnicodeToLower(wide[i]))
                return false;
        }
    }
    return i == count;
}

bool HasComma(const char* text, size_t length) {
    return std::memchr(text, ',', length) != nullptr;
}

// Truncates toward zero, so 12.9 gives 12 and -12.9 gives -12. NaN and out-of-range values are
// handled first because converting them to int16_t would be undefined.
int16_t TruncateSpacing(float twips) {
    if (!(twips == twips))
        return 0;
    if (twips >= 32767.0f)
        return 32767;
    if (twips <= -32768.0f)
        return -32768;
    return int16_t(twips);
}

// Folds from the last byte to the first, with unsigned wraparound, so the position of each byte
// affects the result.
uint64_t FoldBytes(const void* data, size_t size, uint64_t h) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = size; i > 0; --i)
        h = h * 65599 + bytes[i - 1];
    return h;
}

} // namespace

// Compares handles by what they refer to, so two separate handle objects for the same font, flags,
// name, scale and offset count as equal.
bool FontHandleEquals(const RIr::FontHandle& a, const RIr::FontHandle& b) {
    return a.GetManager() == b.GetManager() && a.GetFont() == b.GetFont() && a.GetFlags() == b.GetFlags() &&
           a.GetRequestedName() == b.GetRequestedName() && a.GetScale() == b.GetScale() &&
           a.GetOffset() == b.GetOffset();
}

TextFormat::TextFormat(Heap* heap) : fontList(heap), url(heap), heap_(heap) {}

// The copy belongs to owner, not to the allocator of other, but it stays on the heap of other.
TextFormat::TextFormat(const TextFormat& other, TextAllocator* owner)
    : allocator(owner),
      fontList(other.fontList, other.heap_),
      url(other.url, other.heap_),
      image(other.image),
      fontHandle(other.fontHandle),
      color(other.color),
      letterSpacing(other.letterSpacing),
      fontSize(other.fontSize),
      style(other.style),
      presence(other.presence),
      heap_(other.heap_) {}

// The body runs before the members are destroyed, so the allocator can still hash this format's
// strings to find its entry.
TextFormat::~TextFormat() {
    if (allocator)
        allocator->ForgetTextFormat(this);
}

// Copies the values only: the allocator and heap of this object stay as they were.
void TextFormat::Assign(const TextFormat& other) {
    if (this == &other)
        return;
    fontList.Assign(other.fontList);
    url.Assign(other.url);
    image = other.image;
    fontHandle = other.fontHandle;
    color = other.color;
    letterSpacing = other.letterSpacing;
    fontSize = other.fontSize;
    style = other.style;
    presence = other.presence;
}

void TextFormat::SetDefaults() {
    color = 0xFF000000u;
    presence |= kColor;
    SetAlpha(0xFF);
    SetFontList("Times New Roman", -1);
    // Sizes are stored in twentieths of a pixel, so 240 is 12 pixels.
    fontSize = 240;
    presence |= kFontSize;
    SetBold(false);
    SetItalic(false);
    SetUnderline(false);
    SetKerning(false);
    // The image bit is set with a null image, so merging these defaults into a format removes its
    // image.
    image = nullptr;
    presence |= kImage;
    letterSpacing = 0.0f;
    // These bits are cleared last, after the calls above, so letter spacing, alpha and link count
    // as unspecified and a merge does not treat them as separate settings.
    presence &= uint16_t(~(kLetterSpacing | kAlpha | kUrl));
    url.Clear();
}

// Must run before the style is updated, since it compares the old bit with the new value. Setting
// bold on a format that is already bold keeps the handle.
void TextFormat::DropHandleIfStyleChanges(uint8_t bit, bool on) {
    if ((presence & kFontHandle) && ((style & bit) != 0) != on)
        ClearFontHandle();
}

void TextFormat::SetBold(bool on) {
    DropHandleIfStyleChanges(kStyleBold, on);
    style = on ? uint8_t(style | kStyleBold) : uint8_t(style & ~kStyleBold);
    presence |= kBold;
}

void TextFormat::SetItalic(bool on) {
    DropHandleIfStyleChanges(kStyleItalic, on);
    style = on ? uint8_t(style | kStyleItalic) : uint8_t(style & ~kStyleItalic);
    presence |= kItalic;
}

// Underline and kerning leave the font handle alone, unlike bold and italic.
void TextFormat::SetUnderline(bool on) {
    style = on ? uint8_t(style | kStyleUnderline) : uint8_t(style & ~kStyleUnderline);
    presence |= kUnderline;
}

void TextFormat::SetKerning(bool on) {
    style = on ? uint8_t(style | kStyleKerning) : uint8_t(style & ~kStyleKerning);
    presence |= kKerning;
}

// The caller works out sameAsOld before the stored list changes. The text may be fontList's own
// buffer, in which case only the presence bits are refreshed and the buffer is not assigned to
// itself. The list "A,B" clears kSingleFont, while "A" sets it.
void TextFormat::ReplaceFontList(const char* utf8, size_t length, bool sameAsOld) {
    if ((presence & kFontHandle) && !sameAsOld)
        ClearFontHandle();
    if (utf8 != fontList.ToCStr())
        fontList.AssignBuffer(utf8, length);
    presence |= kFontList;
    if (HasComma(utf8, length))
        presence &= uint16_t(~kSingleFont);
    else
        presence |= kSingleFont;
}

void TextFormat::SetFontList(const String& list) {
    // The comparison has to precede the assignment; afterwards the old list is gone, so true is
    // passed on because the handle has already been dealt with.
    bool same = EqualNoCase(fontList, list);
    if ((presence & kFontHandle) && !same)
        ClearFontHandle();
    fontList.Assign(list);
    ReplaceFontList(fontList.ToCStr(), fontList.GetSize(), true);
}

void TextFormat::SetFontList(const char* utf8, ptrdiff_t length) {
    size_t n = LengthOf(utf8, length);
    ReplaceFontList(utf8, n, EqualNoCase(fontList.ToCStr(), fontList.GetSize(), utf8, n));
}

void TextFormat::SetFontList(const char16_t* wide, ptrdiff_t length) {
    size_t n = LengthOf(wide, length);
    // The comparison only decides whether to drop a handle, so it is skipped when none is held.
    bool same = (presence & kFontHandle) ? EqualNoCaseWide(fontList, wide, n) : true;
    if (!same)
        ClearFontHandle();
    fontList.Clear();
    TextAppendWide(fontList, wide, n);
    ReplaceFontList(fontList.ToCStr(), fontList.GetSize(), true);
}

// Returns a reference, so the unspecified case needs an empty string that outlives the call.
const String& TextFormat::GetFontList() const {
    return (presence & kFontList) ? fontList : SharedEmptyString();
}

void TextFormat::SetFontHandle(RIr::FontHandle* handle) {
    fontHandle = handle;
    presence |= kFontHandle;
}

Ptr<RIr::FontHandle> TextFormat::GetFontHandle() const {
    return (presence & kFontHandle) ? fontHandle : Ptr<RIr::FontHandle>();
}

void TextFormat::ClearFontHandle() {
    fontHandle = nullptr;
    presence &= uint16_t(~kFontHandle);
}

// Converts pixels to twentieths, dropping the fraction: 12.34 becomes 246. From 3276.8 pixels the
// product would reach 65536 and no longer fit in 16 bits, so the size is capped at 0xFFFF.
void TextFormat::SetFontSize(float pixels) {
    presence |= kFontSize;
    if (pixels >= 3276.8f)
        fontSize = 0xFFFF;
    else if (pixels > 0.0f)
        fontSize = uint16_t(pixels * 20.0f);
    else
        fontSize = 0; // negative and NaN sizes would not convert; no size is the sound reading
}

// An empty text still sets kUrl. Merge reads that combination as a request to remove the link,
// whereas a cleared bit leaves the target's link alone.
void TextFormat::SetUrl(const String& text) {
    url.Assign(text);
    presence |= kUrl;
}

void TextFormat::SetUrl(const char* utf8, ptrdiff_t length) {
    url.AssignBuffer(utf8, LengthOf(utf8, length));
    presence |= kUrl;
}

void TextFormat::SetUrl(const char16_t* wide, ptrdiff_t length) {
    url.Clear();
    TextAppendWide(url, wide, LengthOf(wide, length));
    presence |= kUrl;
}

void TextFormat::ClearUrl() {
    url.Clear();
    presence &= uint16_t(~kUrl);
}

// A null desc still sets the bit, which means "no image" rather than "unspecified"; ClearImageDesc
// gives the latter.
void TextFormat::SetImageDesc(HtmlImageDesc* desc) {
    image = desc;
    presence |= kImage;
}

Ptr<HtmlImageDesc> TextFormat::GetImageDesc() const {
    return (presence & kImage) ? image : Ptr<HtmlImageDesc>();
}

void TextFormat::ClearImageDesc() {
    image = nullptr;
    presence &= uint16_t(~kImage);
}

// Starts from a copy of this format and lets each value specified in other win; neither input
// changes. The caller receives a new object, or null when memory runs out.
TextFormat* TextFormat::Merge(const TextFormat& other) const {
    TextFormat* result = heap_ ? new (heap_) TextFormat(*this) : new TextFormat(*this);
    if (!result)
        return nullptr;
    uint16_t p = other.presence;
    if (p & kBold)
        result->SetBold(other.IsBold());
    if (p & kItalic)
        result->SetItalic(other.IsItalic());
    if (p & kUnderline)
        result->SetUnderline(other.IsUnderline());
    if (p & kKerning)
        result->SetKerning(other.IsKerning());
    if (p & kColor) {
        result->color = other.color;
        result->presence |= kColor;
    }
    if (p & kAlpha)
        result->SetAlpha(uint8_t(other.color >> 24));
    // Spacing becomes a whole number within the 16-bit range, so 2.5 merges as 2 and 40000 as
    // 32767.
    if (p & kLetterSpacing)
        result->SetLetterSpacing(float(TruncateSpacing(other.letterSpacing)));
    if (p & kFontSize) {
        result->fontSize = other.fontSize;
        result->presence |= kFontSize;
    }
    if (p & kFontList)
        result->SetFontList(other.fontList);
    // Applied after bold, italic and the font list, because those setters may drop a handle. Set
    // earlier, the handle from other could be lost again.
    if (p & kFontHandle)
        result->SetFontHandle(other.fontHandle);
    if (p & kUrl) {
        if (other.url.IsEmpty())
            result->ClearUrl();
        else
            result->SetUrl(other.url);
    }
    if (p & kImage)
        result->SetImageDesc(other.image);
    return result;
}

// The result starts from a fresh format on the heap of other, and a value is added only when both
// sides specify it and agree.
TextFormat* TextFormat::Intersect(const TextFormat& other) const {
    TextFormat* result = other.heap_ ? new (other.heap_) TextFormat(other.heap_) : new TextFormat(nullptr);
    if (!result)
        return nullptr;
    uint16_t both = presence & other.presence;
    static const struct {
        uint16_t bit;
        uint8_t style;
    } kStyles[] = {{kBold, kStyleBold}, {kItalic, kStyleItalic}, {kUnderline, kStyleUnderline}, {kKerning, kStyleKerning}};
    for (const auto& s : kStyles) {
        // Agreement on "off" counts too: two formats that both specify non-bold give a result with
        // kBold present and the style bit clear.
        if ((both & s.bit) && (style & s.style) == (other.style & s.style)) {
            result->style |= style & s.style;
            result->presence |= s.bit;
        }
    }
    if ((both & kColor) && color == other.color) {
        result->color = color;
        result->presence |= kColor;
    }
    // Alpha is judged apart from colour, so two colours that differ but share an alpha byte still
    // yield kAlpha without kColor.
    if ((both & kAlpha) && (color >> 24) == (other.color >> 24)) {
        result->color = (result->color & 0x00FFFFFFu) | (color & 0xFF000000u);
        result->presence |= kAlpha;
    }
    if ((both & kLetterSpacing) && letterSpacing * 0.05f == other.letterSpacing * 0.05f)
        result->SetLetterSpacing(float(TruncateSpacing(letterSpacing)));
    if ((both & kFontSize) && fontSize == other.fontSize) {
        result->fontSize = fontSize;
        result->presence |= kFontSize;
    }
    if ((both & kFontList) && EqualNoCase(fontList, other.fontList))
        result->SetFontList(fontList);
    // Handles must be the same object here, while Equals also accepts separate handles with equal
    // contents.
    if ((both & kFontHandle) && fontHandle.Get() == other.fontHandle.Get())
        result->SetFontHandle(fontHandle);
    if (HasUrl() && other.HasUrl() && EqualNoCase(url, other.url))
        result->SetUrl(url);
    if ((both & kImage) && image.Get() == other.image.Get())
        result->SetImageDesc(image);
    return result;
}

// The cheap fields come first. Once the masks are known to match, testing a presence bit on one
// side covers both.
bool TextFormat::Equals(const TextFormat& other) const {
    if (presence != other.presence || style != other.style || color != other.color || fontSize != other.fontSize)
        return false;
    if ((presence & kFontList) && !EqualNoCase(fontList, other.fontList))
        return false;
    if (letterSpacing != other.letterSpacing)
        return false;
    if (presence & kFontHandle) {
        const RIr::FontHandle* a = fontHandle.Get();
        const RIr::FontHandle* b = other.fontHandle.Get();
        if (a != b && !(a && b && FontHandleEquals(*a, *b)))
            return false;
    }
    bool hasUrl = HasUrl();
    if (hasUrl != other.HasUrl() || (hasUrl && !EqualNoCase(url, other.url)))
        return false;
    const HtmlImageDesc* a = image.Get();
    const HtmlImageDesc* b = other.image.Get();
    return a == b || (a && b && a->Equals(*b));
}

// Strings are hashed without regard to case because Equals ignores case; a field added to one of
// the two functions must be weighed in the other.
uint64_t TextFormat::GetHash() const {
    uint64_t words[5] = {};
    if (presence & (kColor | kAlpha))
        words[0] = color;
    if (presence & kLetterSpacing) {
        uint32_t bits;
        std::memcpy(&bits, &letterSpacing, sizeof(bits));
        words[1] = bits;
    }
    words[2] = style;
    // The style takes the low byte, the size bits 8 to 23 and the handle flag bit 24, so they do
    // not overlap: size 240 adds 0xF000.
    if (presence & kFontSize)
        words[2] |= uint64_t(fontSize) * 256;
    // Only the fact that a handle is held enters the hash; telling different handles apart is left
    // to Equals.
    if (fontHandle)
        words[2] |= 0x1000000;
    words[3] = presence;
    if ((presence & kImage) && image)
        words[4] = image->GetHash();
    uint64_t h = FoldBytes(words, sizeof(words), 5381);
    if (presence & kFontList)
        h ^= StringHashNoCase(fontList.ToCStr(), fontList.GetSize(), kStringHashSeed);
    if (HasUrl())
        h ^= StringHashNoCase(url.ToCStr(), url.GetSize(), kStringHashSeed);
    return h;
}

// Either a matching font list or the same handle object is enough, but the bit must be present on
// both sides, so two unspecified fonts do not match.
bool TextFormat::HasSameFont(const TextFormat& other) const {
    bool fontsMatch = ((presence & kFontList) && (other.presence & kFontList) && EqualNoCase(fontList, other.fontList)) ||
                      ((presence & kFontHandle) && (other.presence & kFontHandle) && fontHandle.Get() == other.fontHandle.Get());
    return fontsMatch && IsBold() == other.IsBold() && IsItalic() == other.IsItalic();
}

// Bold, italic and underline are not compared, so formats that differ only in those still match.
// Size and spacing are compared after scaling from twentieths to pixels.
bool TextFormat::HasSameFontTag(const TextFormat& other) const {
    bool fontsMatch = ((presence & kFontList) && (other.presence & kFontList) && EqualNoCase(fontList, other.fontList)) ||
                      ((presence & kFontHandle) && (other.presence & kFontHandle) && fontHandle.Get() == other.fontHandle.Get());
    return fontsMatch && (color & 0x00FFFFFFu) == (other.color & 0x00FFFFFFu) && (color >> 24) == (other.color >> 24) &&
           float(fontSize) * 0.05f == float(other.fontSize) * 0.05f && IsKerning() == other.IsKerning() &&
           letterSpacing * 0.05f == other.letterSpacing * 0.05f;
}

} // namespace Rediduduv
