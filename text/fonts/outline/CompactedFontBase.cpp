// CompactedFontBase: the answers that need more than one call on the record view.
#include "text/fonts/outline/CompactedFontBase.h"

#include "kernel/container/Array.h"

namespace Rediduduv {
namespace RIr {

CompactedFontBase::CompactedFontBase() : view_(AdoptRef(new CompactedFontData)) {}

bool CompactedFontBase::GetGlyphOutline(int32_t glyph, uint32_t, Render::CompactPathWriter* path) const {
    return view_->GetGlyphOutline(glyph, path);
}

String& CompactedFontBase::GetCharRanges(String* out) const {
    Array<uint16_t> codes;
    view_->GetCodes(&codes);
    return FormatCharRanges(codes.GetData(), codes.GetSize(), out);
}

} // namespace RIr
} // namespace Rediduduv
