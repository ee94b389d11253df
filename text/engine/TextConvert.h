// The text engine's UTF-8 and UTF-16 conversions: characters beyond U+FFFF travel as surrogate
// pairs both ways, so the text set is the text read back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/string/String.h"

namespace Rediduduv {

// Units written (at most capacity; a pair is never split). Malformed bytes become U+FFFD.
// A capacity of length units always suffices.
size_t TextUtf8ToWide(char16_t* out, size_t capacity, const char* utf8, size_t length);
// Appends count units to out as UTF-8; a pair becomes one 4-byte character, a lone surrogate
// U+FFFD.
void TextAppendWide(String& out, const char16_t* wide, size_t count);
// Stores c as one or two units; returns the number written (0 for a non-character value).
size_t TextEncodeUnit(char16_t* out, uint32_t c);

} // namespace Rediduduv
