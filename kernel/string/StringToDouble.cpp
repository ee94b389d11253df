// Locale-independent strtod: when the locale's decimal point is not '.', the number is parsed
// from a copy whose first '.' is replaced, and the end position is mapped back to the text.
#include "kernel/string/StringToDouble.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {

double StringToDouble(const char* text, const char** end) {
    if (!text) {
        if (end)
            *end = text;
        return 0.0;
    }
    const char* point = localeconv()->decimal_point;
    char* parsedEnd = nullptr;
    if (!point || (point[0] == '.' && point[1] == 0) || point[0] == 0) {
        double value = strtod(text, &parsedEnd);
        if (end)
            *end = parsedEnd;
        return value;
    }

    // The locale's point may be several bytes long; the copy leaves room for it.
    size_t pointLength = strlen(point);
    size_t length = strlen(text);
    char local[348];
    size_t needed = length + pointLength + 1;
    char* copy = needed <= sizeof(local) ? local : static_cast<char*>(Memory::Alloc(needed));
    if (!copy) {
        if (end)
            *end = text;
        return 0.0;
    }
    const char* dot = strchr(text, '.');
    size_t before = dot ? size_t(dot - text) : length;
    memcpy(copy, text, before);
    size_t n = before;
    if (dot) {
        memcpy(copy + n, point, pointLength);
        n += pointLength;
        size_t after = length - before - 1;
        memcpy(copy + n, dot + 1, after);
        n += after;
    }
    copy[n] = 0;
    double value = strtod(copy, &parsedEnd);
    if (end) {
        size_t used = size_t(parsedEnd - copy);
        // Map the end back: bytes past the replaced point are shifted by the length difference.
        if (dot && used > before)
            used = used - pointLength + 1;
        *end = text + used;
    }
    if (copy != local)
        Memory::Free(copy);
    return value;
}

} // namespace Rediduduv
