// XML::ParseLocator: where a parse is, and what the XML declaration said. The parser owns it for
// the length of one parse and keeps it current; the events sink reads it during that parse.
#pragma once

#include <cstdint>

#include "rir/script/XMLTextView.h"

namespace Rediduduv {
namespace RIr {
namespace XML {

struct ParseLocator {
    int32_t column = 1; // 1-based
    int32_t line = 1;   // 1-based
    TextView encoding;  // of the XML declaration; empty when not declared
    TextView version;
    int32_t standalone = -1; // -1 not declared, 0 "no", 1 "yes"
    int64_t totalLength = 0; // of the input, in bytes
    int64_t byteIndex = 0;   // of the current event in the input
};

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
