// Option tokens and the numeric argument formatters (integers built backwards in place,
// doubles through the C library with '.' as the decimal point).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/string/MessageFormatter.h"
#include "kernel/string/MessageFormatterArgs.h"

namespace Rediduduv {

namespace {

// Reads option tokens such as "08.3" or "x" into flags, then turns one integer or double into text
// in a buffer inside the formatter. Options must be parsed before the first Convert, because
// Convert does its work once and later calls return at once. GetResult then views that buffer and
// Fill copies from it, converting first if needed. With the option "sw", and for integers also
// "r", the value passes to a new formatter that takes this one's place at the owner and reads the
// remaining tokens.
inline bool MessageNumberIsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Widths and precisions read from options stop here, which keeps padded text inside the
// formatters' fixed buffers of 80 and 348 bytes.
constexpr uint8_t kMessageNumberMaxField = 31;

// The first character decides: the named options start with a letter, so a token that starts like
// this goes to ParsePrintfField whole.
inline bool MessageNumberIsSpecStart(char c) {
    return MessageNumberIsDigit(c) || c == '.' || c == ' ' || c == '#' || c == '+' || c == '-';
}

// Reads a decimal number at the start of a token, saturating at limit.
uint32_t MessageNumberReadDecimal(const char*& p, const char* end, uint32_t limit) {
    uint32_t n = 0;
    while (p < end && MessageNumberIsDigit(*p)) {
        n = n * 10 + uint32_t(*p - '0');
        // Clamping after each digit keeps the next multiplication small, and further digits are
        // still consumed. "45" with limit 31 goes 4, 45, 31.
        if (n > limit)
            n = limit;
        ++p;
    }
    return n;
}

} // namespace

// Empty tokens count: "a::b" gives "a", "" and "b", and an empty text gives one empty token before
// false. done_ is needed because p_ reaching end_ does not tell "a:", which still has an empty
// token to come, from "a" read to its end.
bool OptionTokens::Next(StringSlice* token) {
    if (done_)
        return false;
    const char* colon = static_cast<const char*>(memchr(p_, ':', size_t(end_ - p_)));
    if (colon) {
        *token = StringSlice(p_, size_t(colon - p_));
        p_ = colon + 1;
    } else {
        *token = StringSlice(p_, size_t(end_ - p_));
        p_ = end_;
        done_ = true;
    }
    return true;
}

// "+08.3" sets plus, pad '0', width 8 and precision 3. Parts that are absent keep their earlier
// values, so several tokens can add up.
void NumberFormatFlags::ParsePrintfField(StringSlice token) {
    const char* p = token.data;
    const char* end = p + token.size;
    for (; p < end; ++p) {
        char c = *p;
        if (c == ' ')
            space = true;
        else if (c == '#')
            alternate = true;
        else if (c == '+')
            plus = true;
        else if (c == '-')
            left = true;
        else if (c == '0')
            pad = '0';
        else
            break;
    }
    // The flag loop has eaten leading zeros, so a width read here is 1 to 31 and Convert can take
    // 1 off it without wrapping.
    if (p < end && MessageNumberIsDigit(*p))
        width = uint8_t(MessageNumberReadDecimal(p, end, kMessageNumberMaxField));
    if (p < end && *p == '.') {
        ++p;
        // A '.' with no digits after it sets precision 0, as in printf.
        precision = uint8_t(MessageNumberReadDecimal(p, end, kMessageNumberMaxField));
    }
}

// --- IntegerArgFormatter ---

IntegerArgFormatter::IntegerArgFormatter(MessageFormatter* owner, uint64_t value, bool isSigned, bool is64)
    : ArgFormatter(owner), value_(value), isSigned_(isSigned), is64_(is64) {
    // Brings a 32-bit value into one 64-bit form, so the rest of the class needs no size cases:
    // 0xFFFFFFFF becomes -1 when signed and stays 4294967295 when unsigned.
    if (!is64_)
        value_ = isSigned_ ? uint64_t(int64_t(int32_t(uint32_t(value)))) : uint64_t(uint32_t(value));
}

void IntegerArgFormatter::ParseOptions(StringSlice options) {
    OptionTokens tokens(options);
    StringSlice token;
    while (tokens.Next(&token)) {
        if (token.size == 0)
            continue;
        if (MessageNumberIsSpecStart(token.data[0])) {
            flags_.ParsePrintfField(token);
        } else if (token == "base") {
            if (tokens.Next(&token)) {
                const char* p = token.data;
                // Values from 0 to 255 are stored as they come; Convert writes digits only for a
                // radix of 2 to 16.
                radix_ = uint8_t(MessageNumberReadDecimal(p, token.data + token.size, 255));
            }
        } else if (token == "o") {
            radix_ = 8;
        } else if (token == "x") {
            radix_ = 16;
            flags_.upper = false;
        } else if (token == "X") {
            radix_ = 16;
            flags_.upper = true;
        } else if (token == "sep") {
            if (tokens.Next(&token) && token.size > 0)
                flags_.separator = token.data[0];
        } else if (token == "sw" || token == "r") {
            if (!owner_)
                return;
            // Keys are signed, so an unsigned value above INT64_MAX is clamped instead of turning
            // negative.
            int64_t key = (!isSigned_ && value_ > uint64_t(INT64_MAX)) ? INT64_MAX : int64_t(value_);
            ArgFormatter* replacement = nullptr;
            if (token == "sw")
                replacement = owner_->NewFormatter<SwitchArgFormatter>(key);
            else
                replacement = owner_->NewFormatter<RepeatArgFormatter>(key);
            // The tokens after "sw" or "r" belong to the replacement, so parsing ends here either
            // way. Without memory for one, this formatter stays and prints the number.
            if (replacement) {
                owner_->ReplaceCurrentFormatter(replacement);
                replacement->ParseOptions(tokens.Rest());
            }
            return;
        }
    }
}

void IntegerArgFormatter::Convert() {
    if (converted_)
        return;
    converted_ = true;
    char* const end = buffer_ + sizeof(buffer_);
    char* p = end;
    bool negative = IsNegative();
    // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude 2^63 does not fit in
    // int64_t.
    uint64_t magnitude = negative ? uint64_t(0) - value_ : value_;
    unsigned radix = radix_;
    size_t precision = flags_.precision;
    size_t width = flags_.width;

    // Zero with precision 0 gives no digits. Otherwise the loop runs at least once, so zero gives
    // "0".
    if (!(precision == 0 && value_ == 0) && radix >= 2 && radix <= 16) {
        const char* digits = flags_.upper ? "0123456789ABCDEF" : "0123456789abcdef";
        bool grouped = radix == 10 && flags_.separator != 0;
        int group = 0;
        do {
            // The separator is written only when another digit follows, so 123456 gives "123,456"
            // with no leading comma.
            if (grouped && group == 3) {
                *--p = flags_.separator;
                group = 0;
            }
            *--p = digits[magnitude % radix];
            magnitude /= radix;
            ++group;
        } while (magnitude != 0 && p > buffer_ + 1);
    }
    while (size_t(end - p) < precision && p > buffer_)
        *--p = '0';
    char pad = precision == 0 ? ' ' : flags_.pad;

    // A '+' is written for non-negative signed decimals, like a '-' (after zero padding).
    bool plusSign = flags_.plus && isSigned_ && !negative && radix == 10;
    if (negative || plusSign) {
        if (pad == '0') {
            size_t target = width - ((flags_.plus || flags_.space) ? 1 : 0);
            while (size_t(end - p) < target && p > buffer_ + 1)
                *--p = '0';
        }
        *--p = negative ? '-' : '+';
    } else if (flags_.alternate && value_ != 0 && (radix == 8 || radix == 16)) {
        // Written backwards: the letter first, then the '0' in front of it, so 255 with "#:x"
        // gives "0xff".
        if (radix == 16)
            *--p = flags_.upper ? 'X' : 'x';
        *--p = '0';
    }
    if (flags_.space && !flags_.plus) {
        pad = ' ';
        if (isSigned_ && !negative)
            *--p = ' ';
    }
    size_t length = size_t(end - p);
    if (length < width) {
        if (flags_.left) {
            char* start = end - width;
            // The text moves to the front of the field and the padding follows it. The two ranges
            // can overlap (6 characters in a width of 8 move by 2), hence memmove.
            memmove(start, p, length);
            memset(start + length, pad, width - length);
            p = start;
        } else {
            while (size_t(end - p) < width)
                *--p = pad;
        }
    }
    start_ = p;
    length_ = size_t(end - p);
}

// Copies at most length bytes, adds no NUL and leaves bytes beyond the text unwritten.
void IntegerArgFormatter::Fill(char* destination, size_t length) {
    Convert();
    memcpy(destination, start_, length < length_ ? length : length_);
}

// --- FloatArgFormatter ---

void FloatArgFormatter::ParseOptions(StringSlice options) {
    OptionTokens tokens(options);
    StringSlice token;
    while (tokens.Next(&token)) {
        if (token.size == 0)
            continue;
        if (MessageNumberIsSpecStart(token.data[0])) {
            flags_.ParsePrintfField(token);
        } else if (token.size == 1 && strchr("eEfgG", token.data[0])) {
            mode_ = token.data[0];
        } else if (token == "sep") {
            if (tokens.Next(&token) && token.size > 0)
                flags_.separator = token.data[0];
        } else if (token == "sw") {
            if (!owner_)
                return;
            // Rounded half away from zero; values without an integer key match no case.
            int64_t key = INT64_MIN;
            // The bound lies just below 2^63, so llround cannot overflow. INT64_MIN, kept for NaN,
            // infinities and larger values, is outside the 32-bit keys of the switch formatter and
            // selects its default text.
            if (std::isfinite(value_) && std::fabs(value_) < 9.2e18)
                key = std::llround(value_);
            ArgFormatter* replacement = owner_->NewFormatter<SwitchArgFormatter>(key);
            if (replacement) {
                owner_->ReplaceCurrentFormatter(replacement);
                replacement->ParseOptions(tokens.Rest());
            }
            return;
        }
    }
}

void FloatArgFormatter::Convert() {
    if (converted_)
        return;
    converted_ = true;
    // Holds the rebuilt printf format: "+08.2" in mode 'f' becomes "%+08.2f". Even with five flags
    // and two-digit width and precision it needs 13 bytes with the NUL.
    char format[24];
    size_t n = 0;
    format[n++] = '%';
    if (flags_.plus)
        format[n++] = '+';
    if (flags_.alternate)
        format[n++] = '#';
    if (flags_.space)
        format[n++] = ' ';
    if (flags_.left)
        format[n++] = '-';
    if (flags_.pad == '0')
        format[n++] = '0';
    if (flags_.width != 1)
        n += size_t(snprintf(format + n, sizeof(format) - n, "%u", unsigned(flags_.width)));
    n += size_t(snprintf(format + n, sizeof(format) - n, ".%u%c", unsigned(flags_.precision), mode_));
    int written = snprintf(buffer_, sizeof(buffer_), format, value_);
    if (written < 0)
        written = 0;
    // snprintf returns the length it wanted, not what it stored. The largest double has 309 digits
    // before the point; with a sign, the point and 31 decimals that is 342 characters, which still
    // fit.
    length_ = size_t(written) < sizeof(buffer_) ? size_t(written) : sizeof(buffer_) - 1;
    // The C locale settings may give a decimal comma. No grouping flag is passed, so there is at
    // most one comma to replace.
    if (char* comma = static_cast<char*>(memchr(buffer_, ',', length_)))
        *comma = '.';
}

void FloatArgFormatter::Fill(char* destination, size_t length) {
    Convert();
    memcpy(destination, buffer_, length < length_ ? length : length_);
}

} // namespace Rediduduv
