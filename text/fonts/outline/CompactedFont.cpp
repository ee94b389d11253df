// CompactedFont: the record view over the font's own byte array.
#include "text/fonts/outline/CompactedFont.h"

namespace Rediduduv {
namespace RIr {

size_t CompactedFont::ReadFont() {
    CompactedFontBytes bytes;
    bytes.data = bytes_.GetData();
    bytes.size = bytes_.GetSize();
    return view_->ReadFont(bytes, 0);
}

} // namespace RIr
} // namespace Rediduduv
