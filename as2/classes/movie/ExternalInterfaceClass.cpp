// ExternalInterface.call and addCallback.
#include "as2/classes/movie/ExternalInterfaceClass.h"

#include <bit>
#include <optional>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/object/DisplayGlue.h"
#include "as2/object/FunctionObject.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/HostValues.h"
#include "rir/display/DisplayObject.h"
#include "rir/movie/MovieImpl.h"
#include "rir/script/ExternalInterface.h"
#include "rir/script/Value.h"
#include "rir/state/StateSetImpl.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Carries calls between movie scripts and the host application. In one direction, a script call
// finds the installed handler, turns its arguments into host values, runs the handler
// synchronously and turns the answer back into a script value. In the other, a script function is
// filed in the movie root under a name, together with the object or clip to use as its this. Both
// are static methods on a constructor that is placed on the global object when the class is
// registered.
Ptr<RIr::State> ExternalHandlerOf(RIr::MovieImpl* movie) {
    Ptr<RIr::State> state(movie->GetCachedExternalInterface());
    // The cached pointer is borrowed and gets its own count above, whereas GetState hands over a
    // count that is adopted; mixing the two would leak or release too early.
    if (!state && movie->GetImpl())
        state.Adopt(movie->GetImpl()->GetState(RIr::kStateExternalInterface));
    return state;
}

void FromHostValue(Environment* env, RIr::Value::ObjectInterface* objects, const RIr::Value& v, Value* out) {
    if (FromHostObject(objects, v, out))
        return;
    // Only the low four bits choose the case; higher bits of the type are ignored.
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
        // Passed as a number because the upper half of the unsigned range, such as 3000000000,
        // does not fit a signed 32-bit integer.
        out->SetNumber(double(v.GetUInt()));
        return;
    case RIr::Value::kNumber:
        out->SetNumber(v.GetNumber());
        return;
    case RIr::Value::kString:
        if (const char* text = v.GetString()) {
            out->SetString(env->GetGlobalContext()->CreateString(text).GetEntry());
            return;
        }
        break;
    default:
        break;
    }
    // Reached for types not listed above and for a string value with a null text.
    out->SetUndefined();
}

void ExternalCall(const FnCall& call) {
    call.result->SetUndefined();
    Environment* env = call.env;
    RIr::DisplayObjectMovie* objectMovie = env->GetMovie();
    RIr::MovieImpl* movie = objectMovie ? RIr::MovieImpl::FromObjectMovie(objectMovie) : nullptr;
    Ptr<RIr::State> state = movie ? ExternalHandlerOf(movie) : Ptr<RIr::State>();
    auto* handler = dynamic_cast<RIr::ExternalInterface*>(state.Get());
    // Also taken when there is no movie, so the code below can use movie without testing it.
    if (!handler) {
        env->LogScriptWarning("ExternalInterface.call - handler is not installed.\n");
        return;
    }
    std::optional<RIr::ASString> name;
    if (call.argCount >= 1)
        name.emplace(call.Arg(0)->ToString(env));
    // A missing or empty name reaches the handler as null. The text belongs to name, which
    // therefore has to outlive the call.
    const char* method = name && name->GetSize() ? name->ToCStr() : nullptr;
    // The first argument is the method name and is not forwarded: four script arguments give a
    // count of 3, and none or one gives 0.
    uint32_t count = call.argCount > 1 ? uint32_t(call.argCount - 1) : 0;
    RIr::Value::ObjectInterface* objects = movie->GetObjectInterface();
    // Up to ten values on the stack; more from the heap.
    constexpr uint32_t kLocalValues = 10;
    RIr::Value local[kLocalValues];
    std::vector<RIr::Value> more;
    RIr::Value* values = local;
    if (count > kLocalValues) {
        // Sized once before data() is taken, since later growth would move the elements and leave
        // values dangling.
        more.resize(count);
        values = more.data();
    }
    for (uint32_t i = 0; i < count; ++i)
        ToHostValue(env, objects, *call.Arg(int32_t(i) + 1), &values[i]);
    RIr::Value answer;
    handler->HandleExternalCall(movie, method, values, count, &answer);
    FromHostValue(env, objects, answer, call.result);
}

// Registers a function for the host to call by name, with an object or a clip as its this.
void AddCallback(const FnCall& call) {
    call.result->SetUndefined();
    // Needs the name, the this object and the function, in that order; with fewer, nothing is
    // registered and the result stays undefined.
    if (call.argCount < 3)
        return;
    Environment* env = call.env;
    RIr::ASString name = call.Arg(0)->ToString(env);
    ExternalCallback callback;
    callback.method = call.Arg(2)->ToFunction(env);
    const Value& instance = *call.Arg(1);
    // A clip is recorded by its handle instead of an object pointer, and only when it has a script
    // object and is a full DisplayObject.
    if (instance.GetKind() == Value::kDisplayObject) {
        RIr::DisplayObjectBase* object = instance.ToDisplayObject(env);
        DisplayGlue* glue = object ? DisplayGlue::FromDisplayObject(object) : nullptr;
        if (glue && glue->GetScriptObject() && object->IsDisplayObject())
            callback.display = static_cast<RIr::DisplayObject*>(object)->GetHandle();
    } else {
        callback.instance = instance.ToObject(env);
    }
    // The table counts what it keeps; the record here borrows.
    if (MovieRoot* root = MovieRoot::FromMovie(env->GetMovie()))
        root->SetExternalCallback(name, callback);
    callback.instance = nullptr;
    callback.display = nullptr;
    call.result->SetBoolean(true);
}

const MethodEntry kExternalInterfaceStatics[] = {
    {"addCallback", AddCallback},
    {"call", ExternalCall},
    {nullptr, nullptr},
};

// Empty because the class exists only for its static methods.
void ExternalInterfaceConstructor(const FnCall&) {}

} // namespace

FunctionRef RegisterExternalInterface(GlobalContext* global) {
    auto* ctor =
        new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), ExternalInterfaceConstructor);
    if (!ctor)
        return FunctionRef();
    const StringContext& st = global->GetBuildContext();
    if (Object* functionPrototype = global->GetPrototype(BuiltinNames::kFunctionClass))
        ctor->SetPrototype(st, functionPrototype);
    global->InstallMethods(ctor, kExternalInterfaceStatics, Value::kDontEnum);
    FunctionRef result;
    Value value;
    value.SetObject(ctor);
    // The function is returned when it was stored, or when there is no global object to store it
    // on; a failed store returns an empty reference.
    if (!global->GetGlobalObject() ||
        global->GetGlobalObject()->SetMemberRaw(st, global->CreateConstString("ExternalInterface"), value, 0))
        result = FunctionRef(ctor);
    // Comes after result has taken the function, as this drops the count from its creation.
    ReleaseObject(ctor);
    return result;
}

bool RegisterExternalInterfaceClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("ExternalInterface"),
                                        RegisterExternalInterface);
}

} // namespace AS2
} // namespace Rediduduv
