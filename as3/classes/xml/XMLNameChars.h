// The characters of an XML name without a colon, by the name tables of XML 1.0 (second edition,
// Appendix B: letters, digits, combining characters, extenders), which isXMLName answers by.
#pragma once

#include <cstdint>
#include <string_view>

namespace Rediduduv {
namespace AS3 {

class XMLNameChars {
public:
    // Whether the UTF-16 unit c may begin a name (a letter or '_').
    static bool IsStart(uint32_t c);
    // Whether c may stand after the first character (also digits, '.', '-', combining
    // characters and extenders).
    static bool IsName(uint32_t c);
    // Whether the UTF-16 text is a name: not empty, every unit allowed where it stands; a unit
    // of a surrogate pair is in no table.
    static bool IsNCName(std::u16string_view text);
};

} // namespace AS3
} // namespace Rediduduv
