/*
 * Orders two script strings for the sorts and reads the less usual answers of a script compare
 * function. With locale set, both texts are widened and handed to the C library's collation;
 * otherwise bytes are compared up to the first difference, with a separate UTF-16 step where a
 * byte above ASCII is involved. An answer that cannot become a Number latches the failed flag,
 * which the compare object's later calls test first.
 */
#include "as3/classes/toplevel/array/SortCore.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/value/AS3ValueCompare.h"

#include <cstring>
#include <cwctype>
#include <string>
#include <wchar.h>

namespace Rediduduv {
namespace AS3 {

namespace sort_core {

// UTF-8 to wide characters; a malformed byte stands for itself.
std::wstring Widen(const RIr::ASStringEntry* s, bool fold) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(s->chars);
    size_t n = s->size, i = 0;
    out.reserve(n);
    while (i < n) {
        uint32_t c = p[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (len > 1 && i + len <= n) {
            // Keeps the payload bits of the lead byte: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
            uint32_t v = c & (0x7F >> len);
            bool ok = true;
            for (size_t k = 1; k < len; ++k) {
                if ((p[i + k] & 0xC0) != 0x80)
                    ok = false;
                v = (v << 6) | (p[i + k] & 0x3F);
            }
            if (ok)
                c = v;
            else
                len = 1;
        } else {
            len = 1;
        }
        i += len;
        wchar_t w = wchar_t(c);
        if (fold)
            w = wchar_t(towlower(wint_t(w)));
        out.push_back(w);
    }
    return out;
}

int FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace sort_core

int ScriptCompare::Convert(const AS3Value& r) {
    double x = 0;
    // The conversion may run script, so a pending exception counts as a failure even when a number
    // came back.
    if (!r.ToNumber(x) || vm_.IsExceptionPending())
        return Fail();
    return CompareNumberSign(x);
}

int StringSortCompare(bool descending, bool caseInsensitive, bool locale, const RIr::ASStringEntry* a,
                      const RIr::ASStringEntry* b) {
    if (locale) {
        // The process's collation and character class locale, as the host set them.
        if (descending)
            std::swap(a, b);
        std::wstring wa = sort_core::Widen(a, caseInsensitive), wb = sort_core::Widen(b, caseInsensitive);
        return wcscoll(wa.c_str(), wb.c_str());
    }
    const auto* pa = reinterpret_cast<const unsigned char*>(a->chars);
    const auto* pb = reinterpret_cast<const unsigned char*>(b->chars);
    size_t n = a->size < b->size ? a->size : b->size;
    int r = 0;
    for (size_t i = 0; i < n && r == 0; ++i) {
        r = caseInsensitive ? sort_core::FoldAscii(pa[i]) - sort_core::FoldAscii(pb[i])
                            : int(pa[i]) - int(pb[i]);
        // Texts are ordered by their UTF-16 units, as the language's comparison orders them.
        if (r != 0 && pa[i] != pb[i] && (pa[i] >= 0x80 || pb[i] >= 0x80))
            r = CompareUtf16UnitsAt(pa, a->size, pb, b->size, i);
    }
    // Equal up to the shorter length: the prefix sorts first, so "ab" comes before "abc" unless
    // descending negates it.
    if (r == 0)
        r = a->size < b->size ? -1 : a->size > b->size ? 1 : 0;
    return descending ? -r : r;
}

} // namespace AS3
} // namespace Rediduduv
