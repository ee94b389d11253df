// Argument-count checks of native calls and the entry of native members that are not
// implemented.
#include <string>

#include "as3/vm/VM.h"
#include "kernel/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Bit 21 of a native method's packed word: the method takes any count and no coercion.
constexpr uint32_t kNoArgumentCheck = 1u << 21;
constexpr int32_t kErrorArgumentCount = 1063;

} // namespace

bool VM::CheckNativeArgumentCount(const NativeMethodDesc& method, uint32_t argc) {
    if (method.thunk == &VM::NotImplementedStub) {
        ReportNotImplemented(method);
        return false;
    }
    if (method.packed & kNoArgumentCheck)
        return true;
    uint32_t max = method.GetMaxArgs();
    if (argc < method.GetMinArgs() || (max != NativeMethodDesc::kAnyArgCount && argc > max)) {
        ThrowError(ErrorClass::kArgumentError, kErrorArgumentCount);
        return false;
    }
    return true;
}

void VM::NotImplementedStub(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}

void VM::ReportNotImplemented(const NativeMethodDesc& method) {
    std::string text = "The method ";
    if (method.uri && *method.uri) {
        text += method.uri;
        text += "::";
    }
    if (method.name && *method.name) {
        text += method.name;
        text += "()";
    }
    text += " is not implemented\n";
    Log::LogMessageById(&kLogTypeScriptWarning, "%s", text.c_str());
}

} // namespace AS3
} // namespace Rediduduv
