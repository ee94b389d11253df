// The output line of an exception no script handler caught.
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Keeps the machine's pending exception as it was on entry: logging neither clears nor
// replaces it, whatever the calls made for the text raise.
class PendingStateGuard {
public:
    explicit PendingStateGuard(VM& vm) : vm_(vm) {
        if (vm.IsExceptionPending()) {
            wasPending_ = true;
            cls_ = vm.GetPendingErrorClass();
            number_ = vm.GetPendingErrorNumber();
            value_ = vm.GetPendingException();
        }
        vm.ClearException();
    }
    ~PendingStateGuard() {
        vm_.ClearException();
        if (wasPending_)
            vm_.RestorePendingException(cls_, number_, value_);
    }

private:
    VM& vm_;
    bool wasPending_ = false;
    ErrorClass cls_ = ErrorClass::kError;
    int32_t number_ = 0;
    AS3Value value_;
};

// The text of value.getStackTrace(); false when there is no such method or the call raised.
bool CallGetStackTrace(VM& vm, const AS3Value& value, AS3Value& result) {
    StringManager& strings = vm.GetStringManager();
    Multiname mn =
        Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(strings.CreateFromCString("getStackTrace")));
    PropRef ref;
    vm.FindPropertyBinding(value, mn, AS3Object::kModeCall, ref);
    AS3Value fn;
    if (vm.IsExceptionPending() || !ref.IsFound() || !ref.GetValue(vm, fn, true) || fn.IsNullOrUndefined())
        return false;
    return vm.CallFunction(fn, value, result, 0, nullptr);
}

} // namespace

void VM::RestorePendingException(ErrorClass errorClass, int32_t number, const AS3Value& value) {
    exceptionPending_ = true;
    pendingClass_ = errorClass;
    pendingNumber_ = number;
    pendingValue_ = value;
}

void VM::LogExceptionWithStackTrace(const AS3Value& value) {
    // A copy: the value may be the pending exception itself.
    AS3Value exception(value);
    // Where the interpreter saw it arise, read before any call below can raise another.
    String detail;
    const bool detailed = DescribeErrorOrigin(exception, detail);
    PendingStateGuard guard(*this);
    auto write = [&](const RIr::ASString& text) {
        if (!detailed) {
            WriteOutput(kOutputUncaughtError, text.ToCStr(), text.GetSize());
            return;
        }
        String line(text.ToCStr(), text.GetSize());
        line += detail;
        WriteOutput(kOutputUncaughtError, line.ToCStr(), line.GetSize());
    };
    RIr::ASString text = strings_->GetEmptyString();
    if (!exception.IsNullOrUndefined()) {
        AS3Value trace;
        if (CallGetStackTrace(*this, exception, trace)) {
            if (!trace.ToString(text))
                return;
            // Error.getStackTrace answers the text "null" when no trace was kept: a log line
            // saying only that would hide the error, so the value's own text is written.
            if (!text.IsEmpty() && !(trace.IsString() && text == strings_->GetBuiltin(kBuiltinNull))) {
                write(text);
                return;
            }
        }
        // A missing method or a raising call falls back to the value's own text.
        ClearException();
    }
    text = strings_->GetEmptyString();
    if (exception.ToString(text))
        write(text);
}

} // namespace AS3
} // namespace Rediduduv
