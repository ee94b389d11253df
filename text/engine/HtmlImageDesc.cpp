// Inline-image descriptors of text runs.
#include "text/engine/HtmlImageDesc.h"

#include <cstring>

#include "kernel/string/StringHash.h"

namespace Rediduduv {

// Gives image descriptors an identity placement, and lets HTML image descriptors be compared and
// hashed by attributes. Equals and GetHash use the same five fields, so descriptors that compare
// equal hash equally; the resolved image, size, offsets and matrix count in neither.
ImageDesc::ImageDesc() {
    static const float kIdentity[2][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};
    std::memcpy(matrix, kIdentity, sizeof(matrix));
}

bool HtmlImageDesc::Equals(const HtmlImageDesc& other) const {
    return source == other.source && id == other.id && vspace == other.vspace && hspace == other.hspace &&
           alignment == other.alignment;
}

uint64_t HtmlImageDesc::GetHash() const {
    // Widening to whole 64-bit words leaves no padding bytes, whose contents would make the hash
    // vary.
    uint64_t words[3] = {uint64_t(int64_t(vspace)), uint64_t(int64_t(hspace)), uint64_t(alignment)};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
    uint64_t h = 5381;
    for (size_t i = sizeof(words); i > 0; --i)
        h = h * 65599 + bytes[i - 1];
    return h ^ StringHashNoCase(source.ToCStr(), source.GetSize(), kStringHashSeed) ^
           StringHashNoCase(id.ToCStr(), id.GetSize(), kStringHashSeed);
}

} // namespace Rediduduv
