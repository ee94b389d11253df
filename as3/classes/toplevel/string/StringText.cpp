/*
 * Converts text between UTF-8 bytes and UTF-16 units, and does the position arithmetic, searching,
 * comparing, case mapping and literal splitting behind the script's String methods. Positions
 * count UTF-16 units throughout. The decoding walks share one decoder, so a count, a single unit
 * read in place and a full conversion agree even on malformed bytes. Searches come in tiers: a
 * byte search for ASCII, a byte search over UTF-8 that can decline, and a unit search over
 * converted text that takes what remains. Nothing here keeps state between calls; the splitting
 * loops poll for a script being ended.
 */
#include "as3/classes/toplevel/string/StringText.h"

#include <algorithm>
#include <cmath>

#include "kernel/string/CaseMap.h"
#include "kernel/thread/QuitPoll.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// One character of UTF-8 at p (never past end): its code point and byte length. A byte that
// starts no valid sequence stands for itself.
uint32_t DecodeOne(const unsigned char* p, const unsigned char* end, size_t& length) {
    // Reads p[0] unchecked, so p must be below end; cont checks the bounds of the bytes after it.
    // The lead range starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of
    // ASCII.
    unsigned char b = p[0];
    auto cont = [&](size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b < 0xE0 && cont(1)) {
        length = 2;
        return uint32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
    }
    if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
        uint32_t c = uint32_t(b & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        // Rejects overlong forms, but lets the surrogates 0xD800 to 0xDFFF through, so a lone one
        // written by AppendUtf8 can be read back. For example E2 82 AC gives 0x2000 | 0x80 | 0x2C
        // = 0x20AC.
        if (c >= 0x800) {
            length = 3;
            return c;
        }
    }
    if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
        uint32_t c = uint32_t(b & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 |
                     (p[3] & 0x3F);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            length = 4;
            return c;
        }
    }
    // Advancing by one byte guarantees that the walks end. A stray 0xE9 yields the value 0xE9, the
    // same unit that the valid pair C3 A9 yields.
    length = 1;
    return b;
}

// Surrogate code points are not refused: a lone one takes the three-byte branch, which keeps half
// of a cut pair intact across a round trip.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | c >> 6));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | c >> 12));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | c >> 18));
        out.push_back(char(0x80 | (c >> 12 & 0x3F)));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u < 0xDC00;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u < 0xE000;
}

// at must not exceed s.size(), or compare throws. When fewer than v.size() units remain, compare
// takes the shorter tail, which is then unequal.
bool MatchesAt(const Utf16Text& s, const Utf16Text& v, size_t at) {
    return s.compare(at, v.size(), v) == 0;
}

// One character at p: its byte length and unit count, and whether it is plain (a valid sequence
// of no surrogate code point).
struct Utf8Step {
    size_t length;
    size_t units;
    // False means that the same units could also be spelled with other bytes, so comparing bytes
    // would not be comparing units.
    bool plain;
};
Utf8Step StepUtf8(const unsigned char* p, const unsigned char* end) {
    if (*p < 0x80)
        return {1, 1, true};
    size_t length = 1;
    uint32_t c = DecodeOne(p, end, length);
    // Length 1 at this point means a stray byte, since ASCII has already returned. An encoded
    // surrogate is excluded because two such halves form the same units as one four-byte
    // character.
    bool plain = length > 1 && !(c >= 0xD800 && c < 0xE000);
    return {length, c >= 0x10000 ? size_t(2) : size_t(1), plain};
}

bool IsPlainUtf8(std::string_view t) {
    auto* p = reinterpret_cast<const unsigned char*>(t.data());
    const unsigned char* end = p + t.size();
    while (p < end) {
        Utf8Step step = StepUtf8(p, end);
        if (!step.plain)
            return false;
        p += step.length;
    }
    return true;
}

// Maps one unit to one unit, so the text never changes length. Surrogate pairs are stepped over
// whole and keep their case.
void MapCase(Utf16Text& s, bool upper) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
            ++i;
            continue;
        }
        s[i] = upper ? UnicodeToUpper(s[i]) : UnicodeToLower(s[i]);
    }
}

} // namespace

Utf16Text StringText::FromUtf8(const char* bytes, size_t size) {
    Utf16Text out;
    // Enough for the worst case: one to three bytes give one unit and four bytes give two, so
    // units never outnumber bytes.
    out.reserve(size);
    auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + size;
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(char16_t(*p++));
            continue;
        }
        size_t length = 1;
        uint32_t c = DecodeOne(p, end, length);
        p += length;
        if (c >= 0x10000) {
            // The 20 bits left after the subtraction are split in two halves of ten. U+1F600
            // leaves 0xF600, giving 0xD83D and 0xDE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

std::string StringText::ToUtf8(const char16_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        // Only a high surrogate directly followed by a low one is joined into a four-byte
        // character; skipping the second unit keeps it from being written again. Any other
        // surrogate is written alone.
        if (IsHighSurrogate(char16_t(c)) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Must step exactly as FromUtf8 does: callers use the result as the size of the UTF-16 text
// without building it.
size_t StringText::CountUnits(const char* bytes, size_t size) {
    size_t units = 0;
    auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + size;
    while (p < end) {
        size_t length = 1;
        uint32_t c = *p < 0x80 ? *p : DecodeOne(p, end, length);
        p += length;
        units += c >= 0x10000 ? 2 : 1;
    }
    return units;
}

// Infinities pass through unchanged, so callers have to clamp before casting to an integer type.
double StringText::ToInteger(double x) {
    return std::isnan(x) ? 0 : std::trunc(x);
}

size_t StringText::ClampPosition(double x, size_t length) {
    double i = ToInteger(x);
    if (i <= 0)
        return 0;
    // The comparison is made in double before the cast, since casting an infinite or too large
    // value to size_t is undefined. Infinity therefore becomes length.
    return i >= double(length) ? length : size_t(i);
}

int32_t StringText::IndexOf(const Utf16Text& s, const Utf16Text& v, double start) {
    size_t from = ClampPosition(start, s.size());
    if (v.size() > s.size())
        return -1;
    // from is at most s.size(), so an empty v is found at from itself, even at the very end.
    for (size_t k = from; k + v.size() <= s.size(); ++k) {
        if (MatchesAt(s, v, k))
            return int32_t(k);
    }
    return -1;
}

// False means that one of the texts is not ASCII and out was not written; the caller then tries
// another search.
bool StringText::AsciiIndexOf(std::string_view s, std::string_view v, double start, bool last, int32_t& out) {
    auto ascii = [](std::string_view t) {
        for (char c : t) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        }
        return true;
    };
    if (!ascii(v) || !ascii(s))
        return false;
    out = KnownAsciiIndexOf(s, v, start, last);
    return true;
}

// The caller vouches that both texts are ASCII, which makes byte offsets unit positions. In
// "abcabc", searching "abc" backwards gives 3 for a NaN start (min(6, 3)) and 0 for a start of 2.
int32_t StringText::KnownAsciiIndexOf(std::string_view s, std::string_view v, double start, bool last) {
    if (v.size() > s.size())
        return -1;
    size_t found;
    if (last) {
        size_t from = std::isnan(start) ? s.size() : ClampPosition(start, s.size());
        found = s.rfind(v, std::min(from, s.size() - v.size()));
    } else {
        found = s.find(v, ClampPosition(start, s.size()));
    }
    return found != std::string_view::npos ? int32_t(found) : -1;
}

// Searches bytes and converts the offset found into units. True means out holds the answer, -1
// included; false means bytes cannot decide, and out may already have been overwritten, so the
// caller must search the UTF-16 forms instead.
bool StringText::Utf8IndexOf(std::string_view s, std::string_view v, double start, bool last, int32_t& out) {
    if (!IsPlainUtf8(v))
        return false;
    auto* base = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = base + s.size();
    if (v.empty()) {
        size_t n = CountUnits(s.data(), s.size());
        out = int32_t(last && std::isnan(start) ? n : ClampPosition(start, n));
        return true;
    }
    // Units of the bytes [0, to).
    auto unitsBefore = [&](size_t to) {
        // to has to be a character boundary, otherwise the character it falls in is counted whole.
        size_t units = 0;
        for (const unsigned char* p = base; p < base + to;) {
            Utf8Step step = StepUtf8(p, end);
            units += step.units;
            p += step.length;
        }
        return units;
    };
    out = -1;
    if (!last) {
        // Walk to the start unit (one inside a pair starts at the next character: no plain
        // needle begins with a low surrogate), then find the bytes; the text between must be
        // plain for the byte match to be the unit match.
        const double from = ToInteger(start);
        const unsigned char* p = base;
        size_t units = 0;
        // A negative start does not move p, and an infinite one walks to the end. Text before the
        // start needs no plainness check, as it is only counted.
        while (p < end && double(units) < from) {
            Utf8Step step = StepUtf8(p, end);
            units += step.units;
            p += step.length;
        }
        size_t found = s.find(v, size_t(p - base));
        // With no match the rest of the text is still checked, because a non-plain stretch could
        // hold the needle in other bytes and -1 would be wrong.
        const unsigned char* stop = found == std::string_view::npos ? end : base + found;
        while (p < stop) {
            Utf8Step step = StepUtf8(p, end);
            if (!step.plain)
                return false;
            units += step.units;
            p += step.length;
        }
        if (found != std::string_view::npos)
            out = int32_t(units);
        return true;
    }
    // Backwards: the whole text must be plain; the last start allowed is min(start, n - m).
    size_t n = 0;
    for (const unsigned char* p = base; p < end;) {
        Utf8Step step = StepUtf8(p, end);
        if (!step.plain)
            return false;
        n += step.units;
        p += step.length;
    }
    const size_t m = CountUnits(v.data(), v.size());
    // Returns the -1 set above. The test also keeps n - m below from wrapping around.
    if (m > n)
        return true;
    const size_t from = std::isnan(start) ? n : ClampPosition(start, n);
    const size_t limit = std::min(from, n - m);
    // The byte where the character holding unit limit starts.
    const unsigned char* p = base;
    size_t units = 0;
    while (p < end) {
        Utf8Step step = StepUtf8(p, end);
        // Stops at the character that holds unit limit, even if limit is the second half of its
        // pair. Take a two-byte character, a four-byte one and the first again, searched for that
        // first one: n is 4 and limit 3, the walk stops at byte 6, and rfind's byte 6 converts to
        // unit 3.
        if (units + step.units > limit)
            break;
        units += step.units;
        p += step.length;
    }
    size_t found = s.rfind(v, size_t(p - base));
    if (found != std::string_view::npos)
        out = int32_t(unitsBefore(found));
    return true;
}

// Finds one unit without converting the text, at the cost of a walk from the start on each call.
// An index past the last unit answers false and leaves unit as it was.
bool StringText::UnitAt(std::string_view s, size_t index, char16_t& unit) {
    auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    size_t units = 0;
    while (p < end) {
        size_t length = 1;
        uint32_t c = *p < 0x80 ? *p : DecodeOne(p, end, length);
        if (c >= 0x10000) {
            // A four-byte character covers two indexes: the first gets the high surrogate, the
            // second the low one.
            if (index == units || index == units + 1) {
                c -= 0x10000;
                unit = index == units ? char16_t(0xD800 + (c >> 10)) : char16_t(0xDC00 + (c & 0x3FF));
                return true;
            }
            units += 2;
        } else {
            if (index == units) {
                unit = char16_t(c);
                return true;
            }
            ++units;
        }
        p += length;
    }
    return false;
}

int32_t StringText::LastIndexOf(const Utf16Text& s, const Utf16Text& v, double start) {
    size_t from = std::isnan(start) ? s.size() : ClampPosition(start, s.size());
    if (v.size() > s.size())
        return -1;
    // The size test above must come first, as this unsigned subtraction would wrap for a longer v.
    size_t k = std::min(from, s.size() - v.size());
    for (;; --k) {
        if (MatchesAt(s, v, k))
            return int32_t(k);
        // Checked before the decrement: k is unsigned and would wrap below 0 instead of ending the
        // loop.
        if (k == 0)
            return -1;
    }
}

// Negative positions count from the end, and an end before the start gives an empty range. With
// length 5, (-3, -1) gives 2 to 4.
void StringText::SliceRange(size_t length, double start, double end, size_t& from, size_t& to) {
    auto relative = [length](double x) {
        double i = ToInteger(x);
        if (i < 0)
            return size_t(std::max(0.0, double(length) + i));
        return i >= double(length) ? length : size_t(i);
    };
    from = relative(start);
    to = std::max(from, relative(end));
}

void StringText::SubstrRange(size_t length, double start, double count, size_t& from, size_t& to) {
    double i = ToInteger(start);
    if (i < 0)
        i = std::max(0.0, double(length) + i);
    from = i >= double(length) ? length : size_t(i);
    // A negative count puts the end that far before the start, and an end before the text's
    // start counts from its end, so substr(0, -1) drops the last character.
    double c = ToInteger(count);
    // An infinite count is cut to the text's length. With length 5, start 1 and count -3 give end
    // -2, which becomes 3, so the range is 1 to 3; start 3 and count -1 give end 2, below from, so
    // the range is empty.
    double end = c >= 0 ? std::min(double(from) + c, double(length)) : double(from) + c;
    if (end < 0)
        end = std::max(0.0, double(length) + end);
    to = std::max(from, size_t(end));
}

// The two ends may come in either order: with length 5, (4, 1) gives 1 to 4. Negative positions
// become 0 instead of counting from the end.
void StringText::SubstringRange(size_t length, double start, double end, size_t& from, size_t& to) {
    size_t a = ClampPosition(start, length);
    size_t b = ClampPosition(end, length);
    from = std::min(a, b);
    to = std::max(a, b);
}

// Orders by unit values, with no locale rules. The first difference is returned as it is, so "a"
// against "c" gives -2; if one text begins the other, the shorter comes first.
int32_t StringText::LocaleCompare(const Utf16Text& s, const Utf16Text& t) {
    size_t n = std::min(s.size(), t.size());
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != t[i])
            return int32_t(s[i]) - int32_t(t[i]);
    }
    return s.size() < t.size() ? -1 : s.size() > t.size() ? 1 : 0;
}

void StringText::ToLowerCase(Utf16Text& s) {
    MapCase(s, false);
}

void StringText::ToUpperCase(Utf16Text& s) {
    MapCase(s, true);
}

// Has to agree with SplitLiteral, since SplitText sizes its memory request by this count before
// the pieces exist. "a,b,c" split at "," with limit 2 counts 2.
uint64_t StringText::CountLiteralPieces(const Utf16Text& s, const Utf16Text& sep, uint32_t limit) {
    if (sep.empty())
        return std::min<uint64_t>(s.size(), limit);
    if (limit == 0)
        return 0;
    uint64_t n = 1;
    for (size_t q = s.find(sep); q != Utf16Text::npos && n < limit; q = s.find(sep, q + sep.size()))
        ++n;
    return n;
}

std::vector<Utf16Text> StringText::SplitLiteral(const Utf16Text& s, const Utf16Text& sep, uint32_t limit) {
    std::vector<Utf16Text> pieces;
    if (sep.empty()) {
        for (size_t i = 0; i < s.size() && pieces.size() < limit; ++i) {
            // A quit returns the pieces made so far with no sign of it; the caller must test for
            // the script's ending before using the list, as SplitText does.
            if (QuitPoll::Check())
                return pieces;
            // Each unit becomes a piece of its own, so a surrogate pair gives two, matching the
            // s.size() that CountLiteralPieces uses.
            pieces.emplace_back(1, s[i]);
        }
        return pieces;
    }
    if (limit == 0)
        return pieces;
    size_t p = 0;
    for (size_t q = s.find(sep); q != Utf16Text::npos; q = s.find(sep, p)) {
        if (QuitPoll::Check())
            return pieces;
        pieces.push_back(s.substr(p, q - p));
        // Reaching the limit drops the rest of the text rather than joining it to the last piece.
        if (pieces.size() == limit)
            return pieces;
        p = q + sep.size();
    }
    // The tail is added even when empty: "a," gives "a" and "", and an empty text gives one empty
    // piece. The limit still has room here, or the loop would have returned.
    pieces.push_back(s.substr(p));
    return pieces;
}

} // namespace AS3
} // namespace Rediduduv
