// The movie root's argument-format parser: a printf-like format and its argument list become the
// script values of a host call.
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Other white space is not a separator: a line break in the format is reported as an invalid
// character.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

} // namespace

// Walks the format once, and each valid specifier appends one value: "%d,%s" with 5 and "a" gives
// the int 5 and the string "a". Separators are optional, so "%d%s" gives the same. The argument
// types must match the format, as with printf.
void MovieRoot::ParseArguments(Array<AS3Value>& out, const char* method, const char* format, va_list args) {
    Log* log = movie_ ? movie_->GetLog() : nullptr;
    // Cleared before the checks, so an early return leaves an empty list and no old values.
    out.Clear();
    if (!format || !Init())
        return;
    static const uint32_t kType = kLogScriptError;
    StringManager& sm = vm_->GetStringManager();
    const char* name = method ? method : "";
    const char* p = format;
    while (*p) {
        AS3Value value;
        bool append = true;
        if (*p != '%') {
            if (log)
                Log::LogMessage(log, &kType, "ParseArguments('%s','%s') - invalid char '%c'", name, format,
                                *p);
            // Only this character is skipped and parsing goes on, so "ab%d" drops two characters
            // and still yields the int.
            append = false;
            ++p;
        } else {
            const char c = p[1];
            // A lone '%' at the end moves p by one, onto the terminator and not past it. The
            // default case then rejects it.
            p += c ? 2 : 1;
            switch (c) {
            case 'b':
                // A bool passed through an ellipsis arrives as int, and a float arrives as double,
                // so these are the types to read.
                value.SetBool(va_arg(args, int) != 0);
                break;
            case 'd':
                value.SetInt(int32_t(va_arg(args, int)));
                break;
            case 'f':
                value.SetNumber(va_arg(args, double));
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                value.SetString(sm.CreateCopyFromCString(text ? text : ""));
                break;
            }
            // 'n' and 'u' append a value without taking an argument from the list.
            case 'n':
                value.SetNull();
                break;
            case 'u':
                value.SetUndefined();
                break;
            case 'h':
            case 'l': {
                // The only two-letter forms are "%hf" and "%ls". A wrong second letter is consumed
                // as well, but no argument is, so the next specifier reads the argument meant for
                // this one.
                const char wanted = c == 'h' ? 'f' : 's';
                const char next = *p;
                if (next)
                    ++p;
                if (next != wanted) {
                    if (log)
                        Log::LogMessage(log, &kType, "ParseArguments('%s','%s') - invalid format '%%%c%c'",
                                        name, format, c, next);
                    append = false;
                } else if (c == 'h') {
                    value.SetNumber(va_arg(args, double));
                } else {
                    const char16_t* text = va_arg(args, const char16_t*);
                    size_t n = 0;
                    while (text && text[n])
                        ++n;
                    value.SetString(text ? sm.CreateFromWideChars(text, n) : sm.GetEmptyString());
                }
                break;
            }
            default:
                if (log)
                    Log::LogMessage(log, &kType, "ParseArguments('%s','%s') - invalid format '%%%c'", name,
                                    format, c);
                append = false;
                break;
            }
        }
        if (append)
            out.PushBack(value);
        // Separators are skipped only after an item, so one at the very start of the format is
        // reported as invalid.
        while (*p && IsSeparator(*p))
            ++p;
    }
}

} // namespace AS3
} // namespace Rediduduv
