#include "as3/vm/object/ErrorInfo.h"

#include <charconv>
#include <cstring>

#include "as3/vm/object/StringManager.h"

namespace Rediduduv {
namespace AS3 {

ErrorInfo::ErrorInfo(int32_t number, StringManager& strings)
    : number_(number), message_(strings.GetEmptyString()) {
    char text[32] = "Error #";
    size_t prefix = strlen(text);
    std::to_chars_result r = std::to_chars(text + prefix, text + sizeof text, number);
    message_ = strings.CreateFromChars(text, size_t(r.ptr - text));
}

} // namespace AS3
} // namespace Rediduduv
