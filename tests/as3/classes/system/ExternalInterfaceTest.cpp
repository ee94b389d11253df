// flash.external.ExternalInterface against a recording host handler: names and arguments of every
// kind as the handler receives them, results back to script, no handler, callbacks the host
// invokes, and the unsupported members.
#include <bit>
#include <memory>

#include <gtest/gtest.h>

#include "as3/classes/system/ExternalInterface.h"
#include "kernel/ref/Ptr.h"
#include "support/fakes/FakeExternalInterfaceHandler.h"
#include "support/RecordingLog.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;
using RIr::Value;

namespace {

// Calls the static members of a script class and records on a fake host handler what comes
// through, then checks the way back. The constructor creates the host on the VM and attaches the
// handler before it loads the class, and keeps the class object in klass, on which Run, Read and
// Call all work. Call expects the host function's name as the first argument and passes the rest
// on. Echo and Twice are native functions used as script callbacks, which the tests invoke through
// the host. Warnings collect in the shared log.
class ExternalCalls : public VMFixture {
public:
    // The fixture keeps its own reference to the fake, so its recorded calls can still be read
    // after a test has set the host's handler to null.
    ExternalCalls() : handler(MakePtr<FakeExternalInterfaceHandler>()) {
        host = std::make_unique<TestExternalInterfaceHost>(*vm, &log);
        host->handler = handler.Get();
        ClassTraits* ct = LoadExternalInterfaceClass(*vm);
        EXPECT_NE(ct, nullptr);
        // The instance traits lead to the constructor, which is the class object itself; that is
        // where the static members are looked up.
        klass.SetObject(ct->GetInstanceTraits()->GetConstructor());
    }
    // The body of this destructor runs before any member is destroyed and before the base class
    // goes, so the host is gone while the VM and the log it was built on still exist.
    ~ExternalCalls() override { host.reset(); }

    // False covers three cases: no such member, a member whose value cannot be read, and a call
    // that failed. The class object is passed as the receiver, and an empty argument list goes as
    // a null pointer with count 0.
    bool Run(const char* member, std::vector<AS3Value> args, AS3Value& out) {
        PropRef ref;
        vm->FindPropertyBinding(klass, Name(member), AS3Object::kModeCall, ref);
        AS3Value fn;
        if (!ref.IsFound() || !ref.GetValue(*vm, fn, false))
            return false;
        return vm->CallFunction(fn, klass, out, uint32_t(args.size()), args.empty() ? nullptr : args.data());
    }
    // A failed read is reported but not fatal; the caller then gets the undefined value that out
    // started with.
    AS3Value Read(const char* member) {
        AS3Value out;
        EXPECT_TRUE(static_cast<AS3Object*>(klass.AsObject())->GetProperty(Name(member), out));
        return out;
    }
    AS3Value Call(std::vector<AS3Value> args) {
        AS3Value out;
        EXPECT_TRUE(Run("call", std::move(args), out));
        return out;
    }
    // A host string has two forms. A managed one holds the address of a node whose first field is
    // the character pointer, so it takes one more step to read; a plain one holds the character
    // pointer itself. A null pointer reads as an empty text.
    static std::string HostText(const Value& v) {
        uint64_t p = v.GetPayload();
        const char* chars = v.IsManaged() ? *reinterpret_cast<const char* const*>(uintptr_t(p))
                                          : reinterpret_cast<const char*>(uintptr_t(p));
        return chars ? chars : "";
    }
    AS3Value NewObject(VM::BuiltinClass which = VM::kClassObject) {
        AS3Value v;
        EXPECT_TRUE(vm->GetBuiltinInstanceTraits(which)->MakeInstance(v));
        return v;
    }

    RecordingLog log;
    Ptr<FakeExternalInterfaceHandler> handler;
    std::unique_ptr<TestExternalInterfaceHost> host;
    AS3Value klass;
};

// Hands the first argument back unchanged, or undefined when there is none.
void Echo(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result = argc > 0 ? argv[0] : AS3Value();
}
// Without an argument v stays 0 and so does the result; 21 gives 42.
void Twice(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    int32_t v = 0;
    if (argc > 0)
        argv[0].ToInt32(v);
    result.SetInt(2 * v);
}
// The descriptors live at namespace scope because thunks and closures are set from their address,
// which has to outlast each value made from it.
const NativeMethodDesc kEcho = {Echo,   nullptr, "echo", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                nullptr};
const NativeMethodDesc kTwice = {Twice,  nullptr, "twice", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                 nullptr};

} // namespace

TEST_F(ExternalCalls, NamesReachTheHandlerAsText) {
    AS3Value null;
    null.SetNull();
    // No arguments at all and an empty name both reach the handler, marked as having no name.
    Call({});
    Call({AS3Value(Str(""))});
    Call({null});
    // Names that are not strings are turned into text first: null becomes "null" and 42.0 becomes
    // "42", without a fraction.
    Call({AS3Value(42.0)});
    Call({AS3Value(Str("InitializeNativeOverride"))});
    ASSERT_EQ(handler->calls.size(), 5u);
    EXPECT_FALSE(handler->calls[0].hasName);
    EXPECT_TRUE(handler->calls[0].args.empty());
    EXPECT_FALSE(handler->calls[1].hasName);
    EXPECT_EQ(handler->calls[2].name, "null");
    EXPECT_EQ(handler->calls[3].name, "42");
    EXPECT_EQ(handler->calls[4].name, "InitializeNativeOverride");
}

TEST_F(ExternalCalls, EveryArgumentKindArrivesAsItsHostValue) {
    AS3Value null, nullString;
    null.SetNull();
    // A null string is of the string kind but has no text; it arrives as plain null, the same as
    // the null value after it.
    nullString.SetString(strings.GetNullString());
    AS3Value object = NewObject();
    AS3Value array = NewObject(VM::kClassArray);
    AS3Value closure;
    closure.SetThunkClosure(&kEcho, object.AsObject());
    AS3Value ns;
    ns.SetNamespace(vm->GetPublicNamespace());
    // Thirteen values go in and the handler gets twelve, because the first is the function name.
    // Script argument n is therefore found at index n - 1 below.
    Call({AS3Value(Str("f")), AS3Value(), AS3Value(true), AS3Value(int32_t(-3)), AS3Value(uint32_t(7)),
          AS3Value(2.5), AS3Value(Str("text")), nullString, null, object, array, closure, ns});
    ASSERT_EQ(handler->calls.size(), 1u);
    const std::vector<Value>& a = handler->calls[0].args;
    ASSERT_EQ(a.size(), 12u); // more than ten: the heap block
    EXPECT_TRUE(a[0].IsUndefined());
    EXPECT_EQ(a[1].GetType(), Value::kBoolean);
    EXPECT_TRUE(a[1].GetBool());
    EXPECT_EQ(a[2].GetType(), Value::kInt);
    EXPECT_EQ(a[2].GetInt(), -3);
    EXPECT_EQ(a[3].GetType(), Value::kUInt);
    EXPECT_EQ(a[3].GetPayload(), 7u);
    EXPECT_EQ(a[4].GetType(), Value::kNumber);
    // A number travels as the raw bits of the double, so the payload is cast back bit by bit;
    // converting it as an integer would give a different value.
    EXPECT_EQ(std::bit_cast<double>(a[4].GetPayload()), 2.5);
    EXPECT_EQ(a[5].GetType(), Value::kString);
    EXPECT_TRUE(a[5].IsManaged());
    EXPECT_EQ(HostText(a[5]), "text");
    EXPECT_EQ(a[6].GetType(), Value::kNull);
    EXPECT_EQ(a[7].GetType(), Value::kNull);
    EXPECT_EQ(a[8].GetType(), Value::kObject);
    // The payload of an object is its address, which shows that the handler sees the very same
    // object.
    EXPECT_EQ(a[8].GetPayload(), uint64_t(uintptr_t(object.AsObject())));
    EXPECT_EQ(a[9].GetType(), Value::kArray);
    EXPECT_EQ(a[10].GetType(), Value::kClosure);
    EXPECT_EQ(a[11].GetType(), Value::kString); // any other kind goes as its text

    // The handler's copies hold their objects: they outlive the script's references.
    uint32_t before = object.AsObject()->GetRefCount();
    // Dropping the recorded call releases the handler's copies, so the count must fall below the
    // one taken just before. It also empties the list, so the next call is again at index 0.
    handler->calls.clear();
    EXPECT_LT(object.AsObject()->GetRefCount(), before);

    // Ten or fewer stay in place, in order.
    std::vector<AS3Value> args = {AS3Value(Str("g"))};
    // With the name this makes eleven values, of which ten are arguments: the largest count that
    // still stays in place.
    for (int32_t i = 0; i < 10; ++i)
        args.push_back(AS3Value(i));
    Call(args);
    ASSERT_EQ(handler->calls[0].args.size(), 10u);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(handler->calls[0].args[size_t(i)].GetInt(), i);
}

TEST_F(ExternalCalls, TheHandlersAnswerIsTheCallsResult) {
    Value number;
    number.SetPlain(Value::kNumber, std::bit_cast<uint64_t>(1.5));
    // The fake is given the address of a local value, so that value has to live through the call
    // that answers with it.
    handler->answer = &number;
    AS3Value r = Call({AS3Value(Str("f"))});
    EXPECT_EQ(r.GetKind(), AS3Value::kNumber);
    EXPECT_EQ(r.AsNumber(), 1.5);

    Value text;
    // A plain string holds just a pointer to its characters; a literal stays valid for the whole
    // program.
    text.SetPlain(Value::kString, uint64_t(uintptr_t("answer")));
    handler->answer = &text;
    r = Call({AS3Value(Str("f"))});
    ASSERT_TRUE(r.IsString());
    EXPECT_STREQ(r.AsStringNode()->ToCStr(), "answer");

    // An object handed out comes back as the same object.
    AS3Value object = NewObject();
    Value held;
    // The host's own conversion builds the answer, so this checks the way out and the way back
    // together.
    host->ToRIrValue(object, held);
    handler->answer = &held;
    r = Call({AS3Value(Str("f"))});
    EXPECT_EQ(r.AsObject(), object.AsObject());

    // A handler that answers nothing gives undefined, whatever an earlier call returned.
    handler->answer = nullptr;
    r = Call({AS3Value(Str("f"))});
    EXPECT_TRUE(r.IsUndefined());
}

TEST_F(ExternalCalls, WithoutAHandlerNothingIsCalled) {
    EXPECT_TRUE(Read("available").AsBool());
    // available follows the handler: true while one is attached, false once it is null.
    host->handler = nullptr;
    EXPECT_FALSE(Read("available").AsBool());
    AS3Value r = Call({AS3Value(Str("f"))});
    EXPECT_TRUE(r.IsUndefined());
    // A call without a name warns as well, which makes two messages for two calls; reading
    // available adds none.
    Call({});
    auto messages = log.GetMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, kLogTypeScriptWarning);
    EXPECT_EQ(messages[0].text, "Warning: ExternalInterface.call - handler is not installed.\n");
    EXPECT_TRUE(handler->calls.empty());
}

TEST_F(ExternalCalls, CallbacksAreFoundByExactNameAndReplaced) {
    AS3Value echo, twice;
    echo.SetThunk(&kEcho);
    twice.SetThunk(&kTwice);
    AS3Value r;
    // A name nobody has added gives false, here with neither result nor arguments to touch.
    EXPECT_FALSE(host->InvokeCallback("f", nullptr, nullptr, 0)); // no table yet
    ASSERT_TRUE(Run("addCallback", {AS3Value(Str("f")), echo}, r));
    Value arg = Value::Int(21);
    Value result;
    ASSERT_TRUE(host->InvokeCallback("f", &result, &arg, 1));
    EXPECT_EQ(result.GetInt(), 21);
    // Adding under a name in use replaces the function. The same argument 21 now gives 42 where
    // Echo gave 21.
    ASSERT_TRUE(Run("addCallback", {AS3Value(Str("f")), twice}, r));
    ASSERT_TRUE(host->InvokeCallback("f", &result, &arg, 1));
    EXPECT_EQ(result.GetInt(), 42);
    // Upper and lower case differ: "F" does not find "f".
    EXPECT_FALSE(host->InvokeCallback("F", &result, &arg, 1));
}

TEST_F(ExternalCalls, UnsupportedMembersAnswerDefaultsAndWarn) {
    AS3Value id = Read("objectID");
    ASSERT_TRUE(id.IsString());
    EXPECT_FALSE(id.IsNull());
    // The answer is a real string with the four letters "null", not a null value, which is why
    // IsNull is checked first.
    EXPECT_STREQ(id.AsStringNode()->ToCStr(), "null");
    // The write reports success yet changes nothing: the read below still answers false.
    EXPECT_TRUE(
        static_cast<AS3Object*>(klass.AsObject())->SetProperty(Name("marshallExceptions"), AS3Value(true)));
    AS3Value m = Read("marshallExceptions");
    EXPECT_EQ(m.GetKind(), AS3Value::kBoolean);
    EXPECT_FALSE(m.AsBool());
    auto messages = log.GetMessages();
    // Three messages: one for reading objectID, one for writing marshallExceptions and one for
    // reading it back.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "ExternalInterface::objectID is not supported.");
    EXPECT_EQ(messages[0].type, kLogTypeWarning);
    EXPECT_EQ(messages[1].text, "ExternalInterface::marshallExceptions is not supported.");
    EXPECT_EQ(messages[2].text, "ExternalInterface::marshallExceptions is not supported.");
}
