/*
 * Turns an error number and a few values into the message a throw carries. Each ErrorArg borrows
 * the caller's characters or, for a number, holds the digits itself, and the ErrorInfo constructor
 * copies them into the table's text. Borrowed characters must therefore last until that
 * constructor returns.
 */
#include "as3/vm/object/ErrorInfo.h"

#include <charconv>
#include <cstring>

#include "as3/vm/object/ErrorMessages.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace AS3 {

ErrorArg::ErrorArg(const char* text) : data_(text ? text : ""), size_(text ? strlen(text) : 0) {}

ErrorArg::ErrorArg(const String& text) : data_(text.ToCStr()), size_(text.GetSize()) {}

// data_ stays null, which makes View read digits_; 24 bytes hold even the 20 characters of the
// lowest int64_t.
ErrorArg ErrorArg::Number(int64_t value) {
    ErrorArg arg;
    std::to_chars_result r = std::to_chars(arg.digits_, arg.digits_ + sizeof arg.digits_, value);
    arg.size_ = size_t(r.ptr - arg.digits_);
    return arg;
}

ErrorInfo::ErrorInfo(int32_t number, StringManager& strings, std::initializer_list<ErrorArg> args)
    : number_(number), message_(strings.GetEmptyString()) {
    String text("Error #");
    char digits[16];
    std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, number);
    text.AppendBuffer(digits, ptrdiff_t(r.ptr - digits));
    const char* format = FindErrorMessage(number);
    // The loop indexes values by the digit after '%' without a check, so a list that is too short
    // drops the text here.
    if (format && args.size() >= CountErrorMessageArguments(number)) {
        text += ": ";
        const ErrorArg* values = args.begin();
        for (const char* p = format; *p; ++p) {
            if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
                const std::string_view value = values[p[1] - '1'].View();
                text.AppendBuffer(value.data(), ptrdiff_t(value.size()));
                ++p;
                continue;
            }
            const char* run = p;
            // A '%' with no digit from 1 to 9 after it starts a run itself and is copied as it
            // stands.
            while (p[1] && p[1] != '%')
                ++p;
            text.AppendBuffer(run, ptrdiff_t(p - run + 1));
        }
    }
    message_ = strings.CreateFromChars(text.ToCStr(), text.GetSize());
}

} // namespace AS3
} // namespace Rediduduv
