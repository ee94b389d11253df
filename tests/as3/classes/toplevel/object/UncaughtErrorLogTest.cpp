// The uncaught-exception line: the text of getStackTrace when a value has it, else the value's
// own string form, written as one output line of the uncaught-error kind; the pending state
// stays as it was.
#include <string>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// What the test class's getStackTrace answers.
enum class TraceMode { kText, kEmpty, kRaise };
// The thunk is a plain function with no per-test state, so the mode lives here. Set it before the
// value is logged; the fixture's destructor puts back kText so that one test's mode does not reach
// the next.
TraceMode gTraceMode = TraceMode::kText;

// Runs when getStackTrace is called on a Traced instance and reads the mode at that moment. In
// kRaise it leaves result untouched and an ArgumentError 1063 raised in the VM, which the logging
// call has to absorb.
void ThunkTrace(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    switch (gTraceMode) {
    case TraceMode::kText:
        result.SetString(vm.GetStringManager().CreateFromCString("at somewhere()"));
        break;
    case TraceMode::kEmpty:
        result.SetString(vm.GetStringManager().GetEmptyString());
        break;
    case TraceMode::kRaise:
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        break;
    }
}

const NativeTypeDesc kObjectRecord = {NativeTypeDesc::kFlagPresent, 64, 0, 0, 0, 0, 0, "Object", "", nullptr,
                                      kToplevelNoInterfaces};
const NativeTypeDesc kTracedType = {
    NativeTypeDesc::kFlagPresent, 64, 0, 0, 1, 0, 0, "Traced", "", &kObjectRecord, kToplevelNoInterfaces};
// The script-visible name in this entry is what ties ThunkTrace to the class; values without such
// a method take the fallback to their own string form.
const NativeMethodDesc kTracedMethods[] = {
    {ThunkTrace, nullptr, "getStackTrace", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr}};
const NativeClassDesc kTracedDesc = {&kTracedType, MakeNativeClass, nullptr,
                                     nullptr,      kTracedMethods,  nullptr};

class UncaughtErrorLogTest : public VMFixture {
protected:
    UncaughtErrorLogTest() {
        // The lambda captures nothing and gets the fixture through the context pointer. The text
        // comes with a length, so it is copied by that length into a string that stays valid after
        // the call.
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                static_cast<UncaughtErrorLogTest*>(context)->written.push_back(
                    {kind, std::string(text, length)});
            },
            this);
        New(Load(kTracedDesc), traced);
    }
    ~UncaughtErrorLogTest() override {
        // This body runs before the base fixture is torn down, so vm is still usable. One test
        // ends with an exception pending on purpose, hence the clear.
        traced.SetUndefined();
        vm->ClearException();
        gTraceMode = TraceMode::kText;
    }

    // The lines written by one call.
    std::vector<std::string> LogOf(const AS3Value& value) {
        // The sink only appends, so lines from an earlier call would otherwise be counted again.
        written.clear();
        vm->LogExceptionWithStackTrace(value);
        std::vector<std::string> lines;
        for (const Written& w : written) {
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value.
            EXPECT_EQ(w.kind, 1u) << "the uncaught-error output kind";
            lines.push_back(w.text);
        }
        return lines;
    }
    AS3Value Traced() { return traced; }

    struct Written {
        uint32_t kind;
        std::string text;
    };
    std::vector<Written> written;
    AS3Value traced;
};

using Lines = std::vector<std::string>;

TEST_F(UncaughtErrorLogTest, TextOfEachKindOfValue) {
    // Raising and then taking the pending value yields a real error object. Clearing it afterwards
    // keeps the pending check in the loop meaningful.
    vm->ThrowError(ErrorClass::kTypeError, 1009);
    AS3Value error = vm->GetPendingException();
    vm->ClearException();
    AS3Value nullValue;
    nullValue.SetNull();
    AS3Value plain;
    New(vm->GetBuiltinClassTraits(VM::kClassObject), plain);
    struct Case {
        const char* what;
        AS3Value value;
        TraceMode mode;
        Lines lines;
    };
    const Case cases[] = {
        {"an error without a kept trace: its own text",
         error,
         TraceMode::kText,
         {"TypeError: Error #1009: Cannot access a property or method of a null object reference."}},
        {"a string has no such method", AS3Value(Str("oops")), TraceMode::kText, {"oops"}},
        {"a number", AS3Value(2.5), TraceMode::kText, {"2.5"}},
        {"null", nullValue, TraceMode::kText, {"null"}},
        {"undefined", AS3Value(), TraceMode::kText, {"undefined"}},
        {"an object without the method", plain, TraceMode::kText, {"[object Object]"}},
        {"a class's own getStackTrace", Traced(), TraceMode::kText, {"at somewhere()"}},
        {"an empty trace falls back", Traced(), TraceMode::kEmpty, {"[object Traced]"}},
        {"a raising trace falls back", Traced(), TraceMode::kRaise, {"[object Traced]"}},
    };
    for (const Case& c : cases) {
        gTraceMode = c.mode;
        EXPECT_EQ(LogOf(c.value), c.lines) << c.what;
        // Matters most for the kRaise row: the 1063 raised inside the trace call must not outlive
        // the logging.
        EXPECT_FALSE(vm->IsExceptionPending()) << c.what;
    }
}

TEST_F(UncaughtErrorLogTest, PendingExceptionIsNeitherClearedNorReplaced) {
    vm->ThrowError(ErrorClass::kRangeError, 1005);
    AS3Value pending = vm->GetPendingException();
    EXPECT_EQ(LogOf(vm->GetPendingException()), Lines{"RangeError: Error #1005"});
    gTraceMode = TraceMode::kRaise;
    // Here a second error is raised while the first is still pending. The 1063 has to vanish and
    // the RangeError 1005 has to remain.
    EXPECT_EQ(LogOf(Traced()), Lines{"[object Traced]"});
    ASSERT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kRangeError);
    EXPECT_EQ(vm->GetPendingErrorNumber(), 1005);
    // Compares identity, since a newly made error of the same class and number would pass the two
    // checks above.
    EXPECT_EQ(vm->GetPendingException().AsObject(), pending.AsObject());
}

} // namespace
