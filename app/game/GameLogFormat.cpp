// GameLogFormat: walks the format once, formats each conversion on its own with the C
// library, and passes everything else through.
#include "app/game/GameLogFormat.h"
#include "app/shell/WideText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace Rediduduv {

namespace {

// Renders a printf-style format by cutting it into plain text and single conversions. Append
// copies the text before each '%', has the parser fill a fresh GameLogFormatSpec and passes that
// to GameLogFormatEmit, which takes the arguments, rebuilds a small format for this one conversion
// and lets snprintf render it onto the output. The conversions share one va_list, handed on by
// pointer, so each must take its own arguments in order and with the right type, or the later ones
// would read wrong values. Text that does not parse takes no argument.
enum class GameLogFormatLength { None, Char, Short, Long, LongLong, Max, Size, Diff, LongDouble };

// One parsed conversion. A width or precision of -1 means none was given, which is not the same as
// 0: "%.0f" prints no decimals, "%f" prints six. The star fields only record that a number waits
// among the arguments; GameLogFormatEmit fetches it.
struct GameLogFormatSpec {
    // Four distinct flags at most end up here, because the parser skips repeats and
    // GameLogFormatEmit adds '-' only when it is absent. The array's size relies on both checks.
    char flags[5] = {};
    int flagCount = 0;
    bool starWidth = false;
    bool starPrecision = false;
    int width = -1;
    int precision = -1;
    GameLogFormatLength length = GameLogFormatLength::None;
    char conversion = 0;
};

// Leaves p on the first character that is no digit. Without digits the result is 0, so "%.f" gets
// precision 0. Once the value reaches 1000000, further digits are consumed but not added, which
// keeps it at 9999999 or below and int from overflowing.
int GameLogFormatDigits(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < 1000000)
            value = value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

// Reads the conversion after a '%'; null when the text there is not one.
const char* GameLogFormatParse(const char* p, GameLogFormatSpec& spec) {
    while (*p == '-' || *p == '+' || *p == '#' || *p == '0') {
        if (!memchr(spec.flags, *p, size_t(spec.flagCount)))
            spec.flags[spec.flagCount++] = *p;
        ++p;
    }
    if (*p == '*') {
        spec.starWidth = true;
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        spec.width = GameLogFormatDigits(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            spec.starPrecision = true;
            ++p;
        } else {
            spec.precision = GameLogFormatDigits(p);
        }
    }
    switch (*p) {
    case 'h':
        ++p;
        spec.length = GameLogFormatLength::Short;
        if (*p == 'h') {
            ++p;
            spec.length = GameLogFormatLength::Char;
        }
        break;
    case 'l':
        ++p;
        spec.length = GameLogFormatLength::Long;
        if (*p == 'l') {
            ++p;
            spec.length = GameLogFormatLength::LongLong;
        }
        break;
    case 'q':
        ++p;
        spec.length = GameLogFormatLength::LongLong;
        break;
    case 'L':
        ++p;
        spec.length = GameLogFormatLength::LongDouble;
        break;
    case 'j':
        ++p;
        spec.length = GameLogFormatLength::Max;
        break;
    case 'z':
        ++p;
        spec.length = GameLogFormatLength::Size;
        break;
    case 't':
        ++p;
        spec.length = GameLogFormatLength::Diff;
        break;
    default:
        break;
    }
    // The end of the string needs its own test: strchr also finds the terminating zero and would
    // accept it as a conversion.
    if (!*p || !strchr("diouxXeEfFgGaAcspnSC", *p))
        return nullptr;
    spec.conversion = *p;
    return p + 1;
}

// Builds "%<flags><width>.<precision><length><conversion>" for snprintf.
void GameLogFormatSpecText(const GameLogFormatSpec& spec, const char* length, char conversion, char* text) {
    int n = 0;
    text[n++] = '%';
    for (int i = 0; i < spec.flagCount; ++i)
        text[n++] = spec.flags[i];
    // A '*' has become a plain number by now, so snprintf expects no argument besides the value.
    // With both numbers capped at 4096, a text such as "%-+#04096.4096lld" takes 17 characters and
    // a terminator, well within the caller's 64 bytes.
    if (spec.width >= 0)
        n += snprintf(text + n, 16, "%d", spec.width);
    if (spec.precision >= 0)
        n += snprintf(text + n, 16, ".%d", spec.precision);
    while (*length)
        text[n++] = *length++;
    text[n++] = conversion;
    text[n] = '\0';
}

// T must be the type that spec names, since value passes through snprintf's variable arguments. An
// empty result or an error appends nothing.
template <class T> void GameLogFormatPiece(std::string& out, const char* spec, T value) {
    char small[256];
    int n = snprintf(small, sizeof(small), spec, value);
    if (n <= 0)
        return;
    if (size_t(n) < sizeof(small)) {
        out.append(small, size_t(n));
        return;
    }
    // snprintf returned the full length although it cut the text, so a second pass prints straight
    // into out. For n = 300 the string grows by 301, leaving room for the terminator, and is then
    // trimmed to 300.
    size_t at = out.size();
    out.resize(at + size_t(n) + 1);
    snprintf(&out[at], size_t(n) + 1, spec, value);
    out.resize(at + size_t(n));
}


const char* GameLogFormatLengthText(GameLogFormatLength length) {
    switch (length) {
    case GameLogFormatLength::Char:
        return "hh";
    case GameLogFormatLength::Short:
        return "h";
    case GameLogFormatLength::Long:
        return "l";
    case GameLogFormatLength::LongLong:
        return "ll";
    case GameLogFormatLength::Max:
        return "j";
    case GameLogFormatLength::Size:
        return "z";
    case GameLogFormatLength::Diff:
        return "t";
    default:
        return "";
    }
}

// Takes the arguments in printf's order: star width, star precision, then the value. Changes spec
// on the way, so a spec serves for one call.
void GameLogFormatEmit(std::string& out, GameLogFormatSpec& spec, va_list* args) {
    if (spec.starWidth) {
        int width = va_arg(*args, int);
        if (width < 0) {
            if (!memchr(spec.flags, '-', size_t(spec.flagCount)))
                spec.flags[spec.flagCount++] = '-';
            // A negative star width means left-aligned: -8 becomes flag '-' and width 8. INT32_MIN
            // has no positive counterpart in int, so it goes directly to the cap.
            width = width == INT32_MIN ? GameLogFormat::kMaxWidth : -width;
        }
        spec.width = width;
    }
    if (spec.starPrecision) {
        int precision = va_arg(*args, int);
        // A negative star precision counts as none given.
        spec.precision = precision < 0 ? -1 : precision;
    }
    if (spec.width > GameLogFormat::kMaxWidth)
        spec.width = GameLogFormat::kMaxWidth;
    if (spec.precision > GameLogFormat::kMaxWidth)
        spec.precision = GameLogFormat::kMaxWidth;

    char text[64];
    char conversion = spec.conversion;
    bool wide = spec.length == GameLogFormatLength::Long || conversion == 'S' || conversion == 'C';
    switch (conversion) {
    case 'd':
    case 'i': {
        // 'L' on an integer is read as "ll", so "%Ld" takes a long long.
        GameLogFormatLength length =
            spec.length == GameLogFormatLength::LongDouble ? GameLogFormatLength::LongLong : spec.length;
        GameLogFormatSpecText(spec, GameLogFormatLengthText(length), conversion, text);
        switch (length) {
        case GameLogFormatLength::Long:
            GameLogFormatPiece(out, text, va_arg(*args, long));
            break;
        case GameLogFormatLength::LongLong:
            GameLogFormatPiece(out, text, va_arg(*args, long long));
            break;
        case GameLogFormatLength::Max:
            GameLogFormatPiece(out, text, va_arg(*args, intmax_t));
            break;
        case GameLogFormatLength::Size:
            GameLogFormatPiece(out, text, va_arg(*args, std::make_signed_t<size_t>));
            break;
        case GameLogFormatLength::Diff:
            GameLogFormatPiece(out, text, va_arg(*args, ptrdiff_t));
            break;
        default:
            // char and short arrive promoted to int, so "hh" and "h" read an int too; the length
            // kept in the text makes snprintf narrow it, and 300 with "%hhd" prints 44.
            GameLogFormatPiece(out, text, va_arg(*args, int));
            break;
        }
        return;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        GameLogFormatLength length =
            spec.length == GameLogFormatLength::LongDouble ? GameLogFormatLength::LongLong : spec.length;
        GameLogFormatSpecText(spec, GameLogFormatLengthText(length), conversion, text);
        switch (length) {
        case GameLogFormatLength::Long:
            GameLogFormatPiece(out, text, va_arg(*args, unsigned long));
            break;
        case GameLogFormatLength::LongLong:
            GameLogFormatPiece(out, text, va_arg(*args, unsigned long long));
            break;
        case GameLogFormatLength::Max:
            GameLogFormatPiece(out, text, va_arg(*args, uintmax_t));
            break;
        case GameLogFormatLength::Size:
            GameLogFormatPiece(out, text, va_arg(*args, size_t));
            break;
        case GameLogFormatLength::Diff:
            GameLogFormatPiece(out, text, va_arg(*args, std::make_unsigned_t<ptrdiff_t>));
            break;
        default:
            GameLogFormatPiece(out, text, va_arg(*args, unsigned));
            break;
        }
        return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (spec.length == GameLogFormatLength::LongDouble) {
            GameLogFormatSpecText(spec, "L", conversion, text);
            GameLogFormatPiece(out, text, va_arg(*args, long double));
        } else {
            // A float arrives promoted to double, and an 'l' changes nothing here, so every length
            // but 'L' reads a double.
            GameLogFormatSpecText(spec, "", conversion, text);
            GameLogFormatPiece(out, text, va_arg(*args, double));
        }
        return;
    case 'c':
    case 'C': {
        // A wide character is printed below as a string, where a precision would cut its UTF-8
        // bytes.
        spec.precision = -1;
        if (!wide) {
            GameLogFormatSpecText(spec, "", 'c', text);
            GameLogFormatPiece(out, text, va_arg(*args, int));
            return;
        }
        std::string utf8;
        WideText::AppendUtf8(utf8, uint32_t(va_arg(*args, wint_t)));
        GameLogFormatSpecText(spec, "", 's', text);
        GameLogFormatPiece(out, text, utf8.c_str());
        return;
    }
    case 's':
    case 'S': {
        GameLogFormatSpecText(spec, "", 's', text);
        if (wide) {
            const wchar_t* value = va_arg(*args, const wchar_t*);
            std::string utf8;
            if (!value) {
                utf8 = "(null)";
            } else {
                for (const wchar_t* w = value; *w; ++w)
                    WideText::AppendUtf8(utf8, uint32_t(*w));
            }
            GameLogFormatPiece(out, text, utf8.c_str());
        } else {
            const char* value = va_arg(*args, const char*);
            // The C library does not define "%s" with a null pointer, so a text stands in for it,
            // as in the wide branch.
            GameLogFormatPiece(out, text, value ? value : "(null)");
        }
        return;
    }
    case 'p':
        GameLogFormatSpecText(spec, "", 'p', text);
        GameLogFormatPiece(out, text, va_arg(*args, void*));
        return;
    // The pointer is still taken, so that the next conversion finds its own argument.
    case 'n':
        (void)va_arg(*args, void*); // never written through
        return;
    default:
        return;
    }
}

} // namespace

void GameLogFormat::Append(std::string& out, const char* format, va_list args) {
    if (!format)
        return;
    // The copy leaves the caller's list unread. It also gives &ap the type va_list*, which &args
    // may lack, because a va_list parameter turns into a pointer on platforms where the type is an
    // array.
    va_list ap;
    va_copy(ap, args);
    const char* p = format;
    while (*p) {
        const char* percent = strchr(p, '%');
        if (!percent) {
            out.append(p);
            break;
        }
        out.append(p, size_t(percent - p));
        p = percent;
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        GameLogFormatSpec spec;
        const char* next = GameLogFormatParse(p + 1, spec);
        // Only the '%' is consumed, and scanning resumes right after it: "%5%d" prints "%5" and
        // then converts "%d".
        if (!next) {
            out += '%';
            ++p;
            continue;
        }
        GameLogFormatEmit(out, spec, &ap);
        p = next;
    }
    va_end(ap);
}

std::string GameLogFormat::Format(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    Append(out, format, args);
    va_end(args);
    return out;
}

} // namespace Rediduduv
