// An error number and its message "Error #<number>", as the machine's throw operations take it.
#pragma once

#include <cstdint>

#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class StringManager;

class ErrorInfo {
public:
    ErrorInfo(int32_t number, StringManager& strings);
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
