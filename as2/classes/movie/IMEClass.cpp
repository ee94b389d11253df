// The IME object: each method asks the movie's IME manager, held for the length of the call.
#include "as2/classes/movie/IMEClass.h"

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/Broadcaster.h"
#include "as2/classes/CoreClasses.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/IMEManager.h"
#include "rir/state/StateSetImpl.h"

namespace Rediduduv {
namespace AS2 {

namespace IMENatives {

// The manager of the movie the call's environment plays; null when there is none.
Ptr<RIr::IMEManager> ManagerOf(const FnCall& call) {
    RIr::DisplayObjectMovie* objectMovie = call.env->GetMovie();
    RIr::MovieImpl* movie = objectMovie ? RIr::MovieImpl::FromObjectMovie(objectMovie) : nullptr;
    if (!movie || !movie->GetImpl())
        return Ptr<RIr::IMEManager>();
    // Adopt takes over the reference GetState hands out. The returned pointer takes one of its own
    // before state lets go, so the manager outlives this function. The cast gives null both for a
    // missing state and for one of another type.
    Ptr<RIr::State> state;
    state.Adopt(movie->GetImpl()->GetState(RIr::kStateIMEManager));
    return Ptr<RIr::IMEManager>(dynamic_cast<RIr::IMEManager*>(state.Get()));
}

void SetText(const FnCall& call, const char* bytes, size_t length) {
    call.result->SetString(call.env->GetGlobalContext()->CreateString(bytes, length).GetEntry());
}

void DoConversion(const FnCall&) {}

// Answers the mode as text, while setConversionMode takes an integer such as the constants below.
void GetConversionMode(const FnCall& call) {
    Ptr<RIr::IMEManager> manager = ManagerOf(call);
    const String mode = manager ? manager->GetConversionMode() : String("UNKNOWN");
    SetText(call, mode.ToCStr(), mode.GetSize());
}

// Without a manager the result is not written at all, unlike in the other getters.
void GetEnabled(const FnCall& call) {
    if (Ptr<RIr::IMEManager> manager = ManagerOf(call))
        call.result->SetBoolean(manager->GetEnabled());
}

// The setters: a missing argument reads as undefined, and undefined is no request.
void SetCompositionString(const FnCall& call) {
    Ptr<RIr::IMEManager> manager = ManagerOf(call);
    const Value& arg = call.ArgOrUndefined(0);
    bool done = false;
    // The argument is converted only once a manager is there, so a script's own toString does not
    // run for a call that cannot succeed. The temporary string lives until the manager's call
    // returns.
    if (manager && call.argCount >= 1)
        done = manager->SetCompositionString(arg.ToString(call.env).ToCStr());
    call.result->SetBoolean(done);
}

void GetCompositionString(const FnCall& call) {
    Ptr<RIr::IMEManager> manager = ManagerOf(call);
    // Null stands both for no manager and for a manager without a string; scripts get an empty
    // string for either.
    const char16_t* wide = manager ? manager->GetCompositionString() : nullptr;
    if (!wide) {
        SetText(call, "", 0);
        return;
    }
    const String text = String::FromWide(wide);
    SetText(call, text.ToCStr(), text.GetSize());
}

void SetConversionMode(const FnCall& call) {
    Ptr<RIr::IMEManager> manager = ManagerOf(call);
    bool done = false;
    // False tells the script either that nothing was asked, for want of a manager or an argument,
    // or that the manager refused.
    if (manager && call.argCount >= 1)
        done = manager->SetConversionMode(IntegerArg(call, 0));
    call.result->SetBoolean(done);
}

void SetEnabled(const FnCall& call) {
    Ptr<RIr::IMEManager> manager = ManagerOf(call);
    bool done = false;
    if (manager && call.argCount >= 1)
        done = manager->SetEnabled(call.Arg(0)->ToBool(call.env));
    call.result->SetBoolean(done);
}

void SendLangBarMessage(const FnCall& call) {
    call.result->SetUndefined();
    // Exactly three arguments are needed, and the first has to be a display object already: a path
    // string is not looked up.
    if (call.argCount != 3 || call.Arg(0)->GetKind() != Value::kDisplayObject)
        return;
    Ptr<RIr::IMEManager> manager = ManagerOf(call);
    if (!manager)
        return;
    RIr::DisplayObjectBase* clip = call.Arg(0)->ToDisplayObject(call.env);
    // Both strings are kept in locals because the manager is given bare character pointers into
    // them.
    const RIr::ASString command = call.Arg(1)->ToString(call.env);
    const RIr::ASString argument = call.Arg(2)->ToString(call.env);
    manager->SendLangBarMessage(clip, command.ToCStr(), argument.ToCStr());
}

const MethodEntry kIMEMethods[] = {
    {"doConversion", DoConversion},
    {"getConversionMode", GetConversionMode},
    {"getEnabled", GetEnabled},
    {"setCompositionString", SetCompositionString},
    {"getCompositionString", GetCompositionString},
    {"setConversionMode", SetConversionMode},
    {"setEnabled", SetEnabled},
    {"SendLangBarMessage", SendLangBarMessage},
    {nullptr, nullptr},
};

// One integer constant of the IME object: its script name and its value.
struct ModeConstant {
    const char* name;
    int32_t value;
};

const ModeConstant kModeConstants[] = {
    {"ALPHANUMERIC_FULL", 0},      {"ALPHANUMERIC_HALF", 1},       {"CHINESE", 2}, {"JAPANESE_HIRAGANA", 4},
    {"JAPANESE_KATAKANA_FULL", 8}, {"JAPANESE_KATAKANA_HALF", 22}, {"KOREAN", 50}, {"UNKNOWN", 100},
};

} // namespace IMENatives

// Builds the object in full before storing it on the global object, so script never finds it half
// made. A null allocation or a refused store gives an empty reference.
FunctionRef RegisterIMEObject(GlobalContext* global) {
    auto* ime = new (global->GetHeap()) Object(global->GetCollector());
    if (!ime)
        return FunctionRef();
    const StringContext& st = global->GetBuildContext();
    if (Object* objectPrototype = global->GetPrototype(BuiltinNames::kObject))
        ime->SetPrototype(st, objectPrototype);
    global->InstallMethods(ime, IMENatives::kIMEMethods, Value::kDontEnum);
    // The flags hide the constants from enumeration and keep scripts from deleting or overwriting
    // them.
    for (const IMENatives::ModeConstant& c : IMENatives::kModeConstants)
        ime->SetMemberRaw(st, global->CreateConstString(c.name), Value::Integer(c.value),
                          Value::kDontEnum | Value::kDontDelete | Value::kReadOnly);
    InitializeBroadcaster(global, st, ime);
    FunctionRef result;
    Value value;
    value.SetObject(ime);
    // Without a global object there is nowhere to store it, and the object is still returned.
    if (!global->GetGlobalObject() ||
        global->GetGlobalObject()->SetMemberRaw(st, global->CreateConstString("IME"), value, 0))
        result = FunctionRef(ime);
    // Drops the reference from creation; the result has taken its own by now, so the order
    // matters.
    ReleaseObject(ime);
    return result;
}

// Only hands over the name and the builder; RegisterIMEObject runs when IME is first needed.
bool RegisterIMEClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("IME"), RegisterIMEObject);
}

} // namespace AS2
} // namespace Rediduduv
