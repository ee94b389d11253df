// String methods over UTF-16 code units, the unit script positions and lengths count: the
// conversions from and to the pool's UTF-8 text (a character above U+FFFF is two units; a lone
// surrogate unit is kept as its own three-byte sequence) and the position rules of the methods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Rediduduv {
namespace AS3 {

using Utf16Text = std::u16string;

struct StringText {
    static Utf16Text FromUtf8(const char* bytes, size_t size);
    static std::string ToUtf8(const char16_t* units, size_t count);
    static std::string ToUtf8(const Utf16Text& text) { return ToUtf8(text.data(), text.size()); }
    // UTF-16 units of UTF-8 text.
    static size_t CountUnits(const char* bytes, size_t size);

    // NaN gives 0, other values lose their fraction.
    static double ToInteger(double x);
    // ToInteger clamped to [0, length].
    static size_t ClampPosition(double x, size_t length);

    // First index at or after start where v occurs; -1 when none.
    static int32_t IndexOf(const Utf16Text& s, const Utf16Text& v, double start);
    // Last index at or before start (NaN: the end) where v occurs; -1 when none.
    static int32_t LastIndexOf(const Utf16Text& s, const Utf16Text& v, double start);
    // IndexOf (or LastIndexOf when last) on UTF-8 texts that are both ASCII, where a byte is a
    // unit: no UTF-16 copy of a long text is made. False when either holds other characters.
    static bool AsciiIndexOf(std::string_view s, std::string_view v, double start, bool last, int32_t& out);
    // The same on texts already known to be ASCII (no scan of their bytes).
    static int32_t KnownAsciiIndexOf(std::string_view s, std::string_view v, double start, bool last);
    // The same on UTF-8 texts of any characters, searched where they are (the answer in units).
    // False, with nothing answered, when a character of the needle or of the text the search
    // passes is no valid sequence or a surrogate code point: there units may match where bytes
    // do not, so the caller searches the UTF-16 units instead.
    static bool Utf8IndexOf(std::string_view s, std::string_view v, double start, bool last, int32_t& out);
    // The UTF-16 unit at index of UTF-8 text, found by walking to it; false past the end.
    static bool UnitAt(std::string_view s, size_t index, char16_t& unit);
    // [from, to) of slice, substr and substring; from <= to <= length.
    static void SliceRange(size_t length, double start, double end, size_t& from, size_t& to);
    // substr: a negative count ends that many units before start, an end before the text's
    // start counting from its end.
    static void SubstrRange(size_t length, double start, double count, size_t& from, size_t& to);
    static void SubstringRange(size_t length, double start, double end, size_t& from, size_t& to);
    // Unit difference at the first difference, else -1 / 0 / 1 by length.
    static int32_t LocaleCompare(const Utf16Text& s, const Utf16Text& t);
    // Each unit through the case table; units of surrogate pairs stay.
    static void ToLowerCase(Utf16Text& s);
    static void ToUpperCase(Utf16Text& s);
    // Pieces between the occurrences of sep, at most limit of them; an empty sep gives one
    // piece per unit (none for the empty text). Cut short while script is
    // being ended (QuitPoll): the caller then raises instead of answering.
    static std::vector<Utf16Text> SplitLiteral(const Utf16Text& s, const Utf16Text& sep, uint32_t limit);
    // How many pieces SplitLiteral gives, counted without making them.
    static uint64_t CountLiteralPieces(const Utf16Text& s, const Utf16Text& sep, uint32_t limit);
};

} // namespace AS3
} // namespace Rediduduv
