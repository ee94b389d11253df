// Escaping and unescaping of the five markup entities (&lt; &gt; &quot; &apos; &amp;).
#pragma once

#include <cstddef>

namespace Rediduduv {

class String;

// Both read length bytes (the whole range, its last character included), decode them as
// UTF-8 (malformed input becomes U+FFFD) and assign the result to result, in its own heap.
void EscapeHtml(const char* bytes, size_t length, String& result);
// Replaces one level of entities; an '&' that starts none is copied as it is.
void UnescapeHtml(const char* bytes, size_t length, String& result);

} // namespace Rediduduv
