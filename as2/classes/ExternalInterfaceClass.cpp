// ExternalInterface.call.
#include "as2/classes/ExternalInterfaceClass.h"

#include <bit>
#include <optional>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/object/FunctionObject.h"
#include "rir/movie/MovieImpl.h"
#include "rir/script/ExternalInterface.h"
#include "rir/script/Value.h"
#include "rir/state/StateSetImpl.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Tries the movie's cached handler first and asks the movie implementation's state set only when
// the cache is empty. The two sources differ in ownership: the cached pointer is wrapped by the
// Ptr constructor, while the one from GetState is adopted, so its reference passes to the returned
// Ptr. The result is null when neither source has a handler.
Ptr<RIr::State> ExternalHandlerOf(RIr::MovieImpl* movie) {
    Ptr<RIr::State> state(movie->GetCachedExternalInterface());
    if (!state && movie->GetImpl())
        state.Adopt(movie->GetImpl()->GetState(RIr::kStateExternalInterface));
    return state;
}

// A host value of a script value. Strings point into texts that outlive the call; objects,
// functions and display objects have no host form here yet and go as undefined.
void ToHostPrimitive(Environment* env, const Value& v, RIr::Value* out, std::vector<RIr::ASString>* texts) {
    switch (v.GetKind()) {
    case Value::kUndefined:
        out->SetUndefined();
        return;
    case Value::kNull:
        out->SetPlain(RIr::Value::kNull, 0);
        return;
    case Value::kBoolean:
        out->SetPlain(RIr::Value::kBoolean, v.GetBoolean() ? 1 : 0);
        return;
    case Value::kNumber:
    case Value::kInteger:
        // Integers take this path too, so the host sees one numeric type. The payload is the
        // double's bit pattern, not a rounded integer: 1.5 is stored as 0x3FF8000000000000.
        out->SetPlain(RIr::Value::kNumber, std::bit_cast<uint64_t>(v.ToNumber(env)));
        return;
    case Value::kObject:
    case Value::kFunction:
    case Value::kDisplayObject:
        out->SetUndefined();
        return;
    default:
        // The string goes into the vector before its pointer is taken, because the host value
        // holds only the address and the vector entry keeps the characters alive.
        texts->push_back(v.ToString(env));
        out->SetPlain(RIr::Value::kString, uint64_t(uintptr_t(texts->back().ToCStr())));
        return;
    }
}

void FromHostValue(Environment* env, const RIr::Value& v, Value* out) {
    // Only the low four bits select the type; higher bits are ignored here.
    switch (v.GetType() & 0x0F) {
    case RIr::Value::kNull:
        out->SetNull();
        return;
    case RIr::Value::kBoolean:
        out->SetBoolean(v.GetBool());
        return;
    case RIr::Value::kInt:
        out->SetInteger(v.GetInt());
        return;
    case RIr::Value::kUInt:
        // A double holds every 32-bit unsigned value exactly, so 4294967295 stays positive instead
        // of wrapping to -1.
        out->SetNumber(double(v.GetUInt()));
        return;
    case RIr::Value::kNumber:
        out->SetNumber(v.GetNumber());
        return;
    case RIr::Value::kString:
        // A null string pointer falls through to undefined rather than becoming an empty string.
        if (const char* text = v.GetString()) {
            out->SetString(env->GetGlobalContext()->CreateString(text).GetEntry());
            return;
        }
        break;
    default:
        break;
    }
    out->SetUndefined();
}

void ExternalCall(const FnCall& call) {
    // Set before any check, so the early return below leaves the script with undefined.
    call.result->SetUndefined();
    Environment* env = call.env;
    RIr::DisplayObjectMovie* objectMovie = env->GetMovie();
    RIr::MovieImpl* movie = objectMovie ? RIr::MovieImpl::FromObjectMovie(objectMovie) : nullptr;
    Ptr<RIr::State> state = movie ? ExternalHandlerOf(movie) : Ptr<RIr::State>();
    // The cast gives null both for a missing state and for a state of another type, so one test
    // covers no movie, no handler and a wrong handler.
    auto* handler = dynamic_cast<RIr::ExternalInterface*>(state.Get());
    if (!handler) {
        env->LogScriptWarning("ExternalInterface.call - handler is not installed.\n");
        return;
    }
    std::optional<RIr::ASString> name;
    if (call.argCount >= 1)
        name.emplace(call.Arg(0)->ToString(env));
    // No arguments and an empty name both reach the handler as a null method. The pointer refers
    // to the string held in name, which must therefore live until the handler returns.
    const char* method = name && name->GetSize() ? name->ToCStr() : nullptr;
    // Argument 0 is the method name. For call("f", 1, 2) argCount is 3, count is 2 and values[0]
    // comes from argument 1. The test keeps a call without arguments from wrapping to a huge
    // unsigned count.
    uint32_t count = call.argCount > 1 ? uint32_t(call.argCount - 1) : 0;
    // Texts first: the host values point into them. Reserved so that they never move.
    std::vector<RIr::ASString> texts;
    // Each argument adds at most one text, so count entries are always enough.
    texts.reserve(count);
    std::vector<RIr::Value> values(count);
    for (uint32_t i = 0; i < count; ++i)
        ToHostPrimitive(env, *call.Arg(int32_t(i) + 1), &values[i], &texts);
    RIr::Value answer;
    handler->HandleExternalCall(movie, method, values.data(), count, &answer);
    FromHostValue(env, answer, call.result);
}

const MethodEntry kExternalInterfaceStatics[] = {
    {"call", ExternalCall},
    {nullptr, nullptr},
};

void ExternalInterfaceConstructor(const FnCall&) {}

} // namespace

FunctionRef RegisterExternalInterface(GlobalContext* global) {
    auto* ctor = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), ExternalInterfaceConstructor);
    if (!ctor)
        return FunctionRef();
    const StringContext& st = global->GetBuildContext();
    if (Object* functionPrototype = global->GetPrototype(BuiltinNames::kFunctionClass))
        ctor->SetPrototype(st, functionPrototype);
    global->InstallMethods(ctor, kExternalInterfaceStatics, Value::kDontEnum);
    FunctionRef result;
    Value value;
    value.SetObject(ctor);
    // Without a global object the constructor is still returned; if there is one and storing the
    // member fails, the result stays empty.
    if (!global->GetGlobalObject() ||
        global->GetGlobalObject()->SetMemberRaw(st, global->CreateConstString("ExternalInterface"), value, 0))
        result = FunctionRef(ctor);
    // Drops the reference held since creation. It comes after result is set, so that a successful
    // registration still owns the constructor.
    ReleaseObject(ctor);
    return result;
}

bool RegisterExternalInterfaceClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("ExternalInterface"), RegisterExternalInterface);
}

} // namespace AS2
} // namespace Rediduduv
