// The byte streams the AMF3 reader and writer work over: bytes and UTF-8 text from a script
// object's input (ByteArray, Socket) and bytes to its output. Game thread only.
#pragma once

#include <cstdint>

#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class AmfInput {
public:
    virtual ~AmfInput() = default;
    // n bytes, or 0 with the stream's own error raised when fewer remain.
    virtual uint32_t Read(void* buffer, uint32_t n) = 0;
    // n bytes as text; false with the stream's error raised when fewer remain.
    virtual bool ReadUtf8(uint32_t n, RIr::ASString& out) = 0;
    // The bytes a read could still take: lengths read from the stream are checked against it
    // before anything is allocated for them.
    virtual uint32_t GetBytesLeft() const = 0;
};

class AmfOutput {
public:
    virtual ~AmfOutput() = default;
    // False with the stream's error raised when the bytes were not taken.
    virtual bool Write(const void* buffer, uint32_t n) = 0;
};

} // namespace AS3
} // namespace Rediduduv
