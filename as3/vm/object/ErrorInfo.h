// An error number and its message, "Error #<number>: <text>" with the text of the error table
// (ErrorMessages) and the raising code's values in place of %1, %2 ..., as the machine's throw
// operations take it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "rir/string/ASString.h"

namespace Rediduduv {
class String;

namespace AS3 {

class StringManager;

// One value put into an error's text: a name, a type, a count.
class ErrorArg {
public:
    ErrorArg(const char* text);
    ErrorArg(std::string_view text) : data_(text.data()), size_(text.size()) {}
    ErrorArg(const RIr::ASString& text) : data_(text.ToCStr()), size_(text.GetSize()) {}
    ErrorArg(const String& text);
    // A whole number in decimal.
    static ErrorArg Number(int64_t value);

    std::string_view View() const {
        return data_ ? std::string_view(data_, size_) : std::string_view(digits_, size_);
    }

private:
    ErrorArg() = default;

    const char* data_ = nullptr;
    size_t size_ = 0;
    char digits_[24] = {};
};

class ErrorInfo {
public:
    // The message is "Error #<number>: " and the table's text with args in place of %1, %2 ...;
    // "Error #<number>" alone when the table has no text for the number or fewer args than it
    // needs.
    ErrorInfo(int32_t number, StringManager& strings, std::initializer_list<ErrorArg> args = {});
    // A player error whose text says more than its number: message is the whole text.
    ErrorInfo(int32_t number, const RIr::ASString& message) : number_(number), message_(message) {}

    int32_t GetNumber() const { return number_; }
    const RIr::ASString& GetMessage() const { return message_; }

private:
    int32_t number_;
    RIr::ASString message_;
};

} // namespace AS3
} // namespace Rediduduv
