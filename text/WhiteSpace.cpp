// The white-space bit table, built at compile time from the list of white-space characters.
#include "text/WhiteSpace.h"

namespace Rediduduv {

namespace {

// Fills the table in two steps: each listed block's index entry gets the start of its own 16-word
// row group, then each character sets its bit through that index.
constexpr std::array<uint16_t, kUnicodeSpaceBitsSize> WhiteSpaceBuild() {
    constexpr uint16_t kSpaces[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x001C, 0x001D,
                                    0x001E, 0x001F, 0x0020, 0x0085, 0x1680, 0x180E, 0x2000,
                                    0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                    0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x205F, 0x3000};
    constexpr uint16_t kBlocks[] = {0x00, 0x16, 0x18, 0x20, 0x30};
    std::array<uint16_t, kUnicodeSpaceBitsSize> t{};
    for (uint16_t b = 0; b < 5; ++b)
        t[kBlocks[b]] = uint16_t(256 + b * 16);
    // Indexing must come first: a character from an unlisted block would get rows 0 and set its
    // bit among the index entries. U+2028 gets rows 304 and sets bit 8 of t[306].
    for (uint16_t c : kSpaces) {
        uint16_t rows = t[c >> 8];
        t[rows + ((c >> 4) & 15)] |= uint16_t(1u << (c & 15));
    }
    return t;
}

} // namespace

constinit const std::array<uint16_t, kUnicodeSpaceBitsSize> UnicodeSpaceBits = WhiteSpaceBuild();

} // namespace Rediduduv
