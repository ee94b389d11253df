// Font: the base answers, the character-ranges text and the hand-back of the glyph-cache record.
#include "render/font/Font.h"

#include <cstdio>

#include "kernel/container/Array.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringHash.h"
#include "kernel/thread/Lock.h"
#include "render/glyph/VectorGlyphSet.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Supplies the default answers of a font together with the work shared by its kinds: matching a
// request, handing the glyph cache link back, printing character ranges and measuring letter
// heights for hinting. Character codes are gathered into runs, sorted by first code and merged
// into a short text. The cache link lives in lists guarded by the registry's lock, and the font
// holds a reference to the registry for as long as it keeps the link. Hinting heights come from
// the bounds of sample letters and are stored for later calls.
struct FontCodeRun {
    uint16_t first;
    uint16_t last;
};

// Sorts the inclusive range lo to hi. The indices are signed because an empty array is passed as 0
// to -1 and j can drop below lo.
void FontSortRuns(FontCodeRun* runs, int64_t lo, int64_t hi) {
    // Quicksort on the first code; short stretches by insertion.
    while (hi - lo >= 10) {
        const uint16_t pivot = runs[(lo + hi) / 2].first;
        int64_t i = lo, j = hi;
        while (i <= j) {
            while (runs[i].first < pivot)
                ++i;
            while (runs[j].first > pivot)
                --j;
            if (i <= j) {
                FontCodeRun t = runs[i];
                runs[i] = runs[j];
                runs[j] = t;
                ++i;
                --j;
            }
        }
        // Recursing into the shorter part and looping on the longer one keeps the recursion depth
        // logarithmic even for badly split input.
        if (j - lo < hi - i) {
            FontSortRuns(runs, lo, j);
            lo = i;
        } else {
            FontSortRuns(runs, i, hi);
            hi = j;
        }
    }
    for (int64_t i = lo + 1; i <= hi; ++i) {
        FontCodeRun t = runs[i];
        int64_t j = i - 1;
        while (j >= lo && runs[j].first > t.first) {
            runs[j + 1] = runs[j];
            --j;
        }
        runs[j + 1] = t;
    }
}

} // namespace

// Compares only the flag bits the request makes relevant: the code page bits and the device bit
// count only when the request sets them. A font with the device flag can therefore match a request
// without it.
bool Font::MatchesRequest(uint32_t fontFlags, const char* fontName, const char* name, uint32_t flags) {
    const uint32_t mask = ((flags & kCodePageMask) ? 0x0303u : 0x0003u) | (flags & kDevice);
    if ((fontFlags & mask) != (flags & kFontMatchMask))
        return false;
    return fontName && name && CompareNoCase(fontName, name) == 0;
}

Font::~Font() {
    ReleaseGlyphCacheLink();
}

// The new reference is taken before the old one is dropped, so passing the registry already held
// cannot destroy it in between.
void Font::SetGlyphCacheLink(Render::FontLinkRegistry* registry, Render::FontLink* link) {
    if (registry)
        registry->AddRef();
    if (cacheRegistry_)
        cacheRegistry_->Release();
    cacheRegistry_ = registry;
    cacheLink_ = link;
}

// The fields are cleared first, so a second call finds nothing to release.
void Font::ReleaseGlyphCacheLink() {
    Render::FontLinkRegistry* registry = cacheRegistry_;
    Render::FontLink* link = cacheLink_;
    cacheRegistry_ = nullptr;
    cacheLink_ = nullptr;
    if (!registry)
        return;
    if (link) {
        // The guard's block ends before the registry is released, because the lock belongs to the
        // registry and that release may be the last.
        ScopedLock guard(&registry->GetLock());
        // Unlink from the live list and append to the released one: the glyph cache drops the
        // font's glyphs at its next frame.
        link->previous->next = link->next;
        link->next->previous = link->previous;
        Render::FontLink& released = registry->GetReleasedLinks();
        link->font = nullptr;
        // The released list is circular around its head, so inserting before the head appends at
        // the end.
        link->previous = released.previous;
        link->next = &released;
        released.previous->next = link;
        released.previous = link;
    }
    registry->Release();
}

// The cache link is left out on purpose of ownership: two fonts holding the same link would both
// try to unlink it.
void Font::CopyBaseFields(const Font& other) {
    ascent_ = other.ascent_;
    descent_ = other.descent_;
    leading_ = other.leading_;
    fontFlags_ = other.fontFlags_;
    lowerCaseTop_ = other.lowerCaseTop_;
    upperCaseTop_ = other.upperCaseTop_;
}

bool Font::HasSizedOutline(int32_t, uint32_t) const {
    return false;
}

bool Font::HasSizedRaster(int32_t, uint32_t) const {
    return false;
}

const TextureGlyph* Font::GetTextureGlyph(int32_t) const {
    return nullptr;
}

TextureGlyphData* Font::GetTextureGlyphData() const {
    return nullptr;
}

void Font::SetTextureGlyphData(TextureGlyphData*) {}

float Font::GetTextureGlyphHeight() const {
    return 0.0f;
}

bool Font::GetGlyphOutline(int32_t, uint32_t, Render::CompactPathWriter*) const {
    return false;
}

bool Font::GetSizedRaster(int32_t, uint32_t, void*) const {
    return false;
}

int32_t Font::GetCharValue(int32_t) const {
    return -1;
}

uint32_t Font::GetGlyphCount() const {
    return 0;
}

// Answers true although the default glyph count is 0, so the two must not be derived from each
// other.
bool Font::HasGlyphs() const {
    return true;
}

String& Font::GetCharRanges(String* out) const {
    out->Clear();
    return *out;
}

// Codes 0x41, 0x42, 0x30, 0x43 form the runs 41-42, 30 and 43, which after sorting print as "0x30,
// 0x41-0x43".
String& Font::FormatCharRanges(const uint16_t* codes, size_t count, String* out) {
    out->Clear();
    if (count == 0)
        return *out;
    Array<FontCodeRun> runs;
    FontCodeRun run{codes[0], codes[0]};
    for (size_t i = 1; i < count; ++i) {
        // Widened to 32 bits so that 0xFFFF plus 1 does not wrap round to 0.
        if (uint32_t(codes[i]) == uint32_t(run.last) + 1) {
            run.last = codes[i];
            continue;
        }
        runs.PushBack(run);
        run = FontCodeRun{codes[i], codes[i]};
    }
    runs.PushBack(run);
    FontSortRuns(runs.GetData(), 0, int64_t(runs.GetSize()) - 1);

    // Five ranges take at most 73 characters and the suffix 12 more, so the text fits. Raising the
    // limit of five means checking this size again.
    char text[192];
    size_t used = 0;
    int printed = 0;
    bool truncated = false;
    auto emit = [&](uint32_t s, uint32_t e) {
        if (printed == 5) {
            truncated = true;
            return;
        }
        int n = s == e ? std::snprintf(text + used, sizeof(text) - used, "%s0x%x", printed ? ", " : "", s)
                       : std::snprintf(text + used, sizeof(text) - used, "%s0x%x-0x%x", printed ? ", " : "",
                                       s, e);
        used += size_t(n);
        ++printed;
    };
    uint32_t s = runs[0].first;
    for (size_t i = 1; i < runs.GetSize() && !truncated; ++i) {
        if (uint32_t(runs[i - 1].last) + 1 < runs[i].first) {
            emit(s, runs[i - 1].last);
            s = runs[i].first;
        }
    }
    if (!truncated)
        emit(s, runs.Back().last);
    // Tested again because the last emit can be the one that exceeds five ranges.
    if (truncated)
        used += size_t(std::snprintf(text + used, sizeof(text) - used, " (truncated)"));
    out->AssignBuffer(text, used);
    return *out;
}

int16_t Font::GetCharHeight(uint16_t code) const {
    int32_t glyph = GetGlyphIndex(code);
    if (glyph == -1)
        return 0;
    Render::RectF bounds;
    GetGlyphBounds(glyph, &bounds);
    // Glyph tops lie at negative y, so the sign is flipped; the fraction is cut off, and -700.6
    // gives 700.
    return int16_t(int32_t(-bounds.y1));
}

// Both heights at 0 mean not yet measured, both positive mean known, and -1 records that measuring
// failed. The first letter with a nonzero height decides each value, and they are stored only when
// both were found.
void Font::CalcHintingHeights(bool logWarning, Log* log) {
    if (lowerCaseTop_ == 0 && upperCaseTop_ == 0) {
        int16_t cap = 0;
        for (const char* c = "HEFTUVWXZ"; *c && cap == 0; ++c)
            cap = GetCharHeight(uint16_t(*c));
        int16_t x = 0;
        if (cap != 0) {
            for (const char* c = "zxvwy"; *c && x == 0; ++c) {
                int32_t glyph = GetGlyphIndex(uint16_t(*c));
                if (glyph == -1)
                    continue;
                Render::RectF bounds;
                GetGlyphBounds(glyph, &bounds);
                x = int16_t(int32_t(-bounds.y1));
            }
        }
        if (cap != 0 && x != 0) {
            upperCaseTop_ = cap;
            lowerCaseTop_ = x;
            return;
        }
    }
    if (lowerCaseTop_ > 0 && upperCaseTop_ > 0)
        return;
    if (logWarning)
        Log::LogContentWarning(
            log, "Font '%s%s%s': No hinting chars (any of 'HEFTUVWXZ' and 'zxvwy'). Auto-Hinting disabled.",
            GetName(), IsBold() ? " Bold" : "", IsItalic() ? " Italic" : "");
    lowerCaseTop_ = -1;
    upperCaseTop_ = -1;
}

} // namespace RIr
} // namespace Rediduduv
