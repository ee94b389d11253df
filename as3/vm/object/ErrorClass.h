// The error classes the machine raises; one list for the object model and the interpreter.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

enum class ErrorClass : uint8_t {
    kError,
    kArgumentError,
    kEvalError,
    kRangeError,
    kReferenceError,
    kSecurityError,
    kTypeError,
    kURIError,
    kVerifyError,
    kMemoryError,
    kDefinitionError,
    kSyntaxError,
    kUninitializedError,
    kScriptTimeoutError,
};
inline constexpr uint32_t kErrorClassCount = uint32_t(ErrorClass::kScriptTimeoutError) + 1;

const char* ErrorClassName(ErrorClass cls);

} // namespace AS3
} // namespace Rediduduv
