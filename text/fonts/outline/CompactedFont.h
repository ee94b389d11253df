// CompactedFont: a font whose compacted record came whole from a DefineCompactedFont tag and
// stays in one byte array owned by the font.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "text/fonts/outline/CompactedFontBase.h"

namespace Rediduduv {
namespace RIr {

// Filled once by its tag reader on the loading thread; read-only afterwards.
class CompactedFont : public CompactedFontBase {
public:
    CompactedFont() = default;

    Array<uint8_t>& GetRecordBytes() { return bytes_; }
    // Parses the record held in the byte array: its length, or 0 when it holds none.
    size_t ReadFont();

private:
    Array<uint8_t> bytes_;
};

} // namespace RIr
} // namespace Rediduduv
