// PagedCompactedFont: a font compacted while its DefineFont2/3 tag was read; the font compactor
// writes the record into the font's pages, which the record view then reads in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/fonts/outline/CompactedFontBase.h"
#include "text/fonts/outline/PagedFontBuffer.h"

namespace Rediduduv {

class Heap;

namespace RIr {

// Written by one tag reader on the loading thread; read-only afterwards. When the tag's data
// did not let the compaction finish, the view stays empty: no name, no glyph data, code
// look-ups answer -1, while the glyph count still reports the tag's.
class PagedCompactedFont : public CompactedFontBase {
public:
    explicit PagedCompactedFont(Heap* heap = nullptr) : buffer_(heap) {}

    uint32_t GetGlyphCount() const override { return tagGlyphCount_; }
    bool HasGlyphs() const override { return tagGlyphCount_ != 0; }

    PagedFontBuffer& GetBuffer() { return buffer_; }
    void SetTagGlyphCount(uint32_t count) { tagGlyphCount_ = count; }
    // Parses the finished record at position 0: its length, or 0.
    size_t ReadFont() { return view_->ReadFont(buffer_.GetBytes(), 0); }

private:
    PagedFontBuffer buffer_;
    uint32_t tagGlyphCount_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
