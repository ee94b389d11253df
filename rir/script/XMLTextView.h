// XML::TextView: the texts passed between a parser and its events sink. The bytes are UTF-8,
// need not end in a NUL, and belong to whoever reports them (valid during the report only).
#pragma once

#include <cstdint>
#include <cstring>

namespace Rediduduv {
namespace RIr {
namespace XML {

struct TextView {
    const char* data = nullptr;
    uint64_t length = 0;

    TextView() = default;
    TextView(const char* bytes, uint64_t count) : data(bytes), length(count) {}
    // Up to the NUL; null gives the empty view.
    static TextView OfCString(const char* text) { return text ? TextView(text, strlen(text)) : TextView(); }
};

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
