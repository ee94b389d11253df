// Selection: focus per controller and the focused text field's caret and selection.
#include "as2/classes/text/SelectionClass.h"

#include <cstdint>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/object/DisplayGlue.h"
#include "as2/object/Object.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/VariableLookup.h"
#include "as2/value/Value.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/InteractiveObject.h"
#include "rir/movie/FocusGroup.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/ASString.h"
#include "rir/text/TextField.h"

namespace Rediduduv {
namespace AS2 {

namespace SelectionClass {

// Gives null when the call has no environment or the environment's movie has no script-2 root. A
// non-null result therefore also proves that call.env is set, which ControllerArg relies on
// because it uses call.env without a test.
RIr::MovieImpl* MovieOf(const FnCall& call) {
    MovieRoot* root = call.env ? MovieRoot::FromMovie(call.env->GetMovie()) : nullptr;
    return root ? root->GetMovie() : nullptr;
}

// The controller named by argument position; 0 unless the extensions switch is on and the
// call has that many arguments.
uint32_t ControllerArg(const FnCall& call, int32_t position) {
    // Position counts from 0, so setSelection, which passes 2, needs three arguments before a
    // controller is read.
    if (!call.env->GetGlobalContext()->IsExtensionsEnabled() || call.argCount <= position)
        return 0;
    return call.Arg(position)->ToUInt32(call.env);
}

// Tests the movie before it calls ControllerArg, so a call without an environment ends in null
// here.
Ptr<RIr::InteractiveObject> FocusedObject(const FnCall& call, int32_t controllerPosition) {
    RIr::MovieImpl* movie = MovieOf(call);
    return movie ? movie->GetFocusedObject(ControllerArg(call, controllerPosition)) : nullptr;
}

// Lends the pointer without a reference of its own. The caller's Ptr keeps the field alive, so it
// must stay in scope as long as the field is used. The object type is compared first because the
// static_cast checks nothing.
TextField* FocusedField(const Ptr<RIr::InteractiveObject>& focused) {
    if (!focused || focused->GetObjectType() != TextField::kObjectType)
        return nullptr;
    return static_cast<TextField*>(focused.Get());
}

// Script gets the focused object's path as a string, not the object itself. The null set at the
// start stays when nothing has focus or the object has no handle.
void GetFocus(const FnCall& call) {
    call.result->SetNull();
    Ptr<RIr::InteractiveObject> focused = FocusedObject(call, 0);
    if (!focused)
        return;
    RIr::DisplayObjectHandle* handle = focused->GetHandle();
    if (!handle)
        return;
    const RIr::ASString& path = handle->GetPath();
    GlobalContext* global = call.env->GetGlobalContext();
    call.result->SetString(global->CreateString(path.ToCStr(), path.GetSize()).GetEntry());
}

// The result starts as false and turns true only after SetFocusTo was called, so each early return
// reports a refusal and leaves the focus as it was.
void SetFocus(const FnCall& call) {
    call.result->SetBoolean(false);
    if (call.argCount < 1)
        return;
    Environment* env = call.env;
    RIr::MovieImpl* movie = MovieOf(call);
    if (!movie)
        return;
    const Value& given = *call.Arg(0);
    Ptr<RIr::DisplayObjectBase> target;
    // A string is taken as a path to look up, and the flag keeps a failed lookup out of the log.
    // Other values are converted directly. If neither way finds a character, target stays null.
    if (given.GetKind() == Value::kString) {
        Value found;
        GetVarRequest request(given.ToString(env));
        request.value = &found;
        request.flags = GetVarRequest::kNoFailureLog;
        if (ResolvePath(env, request))
            target = ToCharacter(found, env);
    } else {
        target = ToCharacter(given, env);
    }
    const uint32_t controller = ControllerArg(call, 1);
    auto* interactive = dynamic_cast<RIr::InteractiveObject*>(target.Get());
    // A null target passes both tests and reaches SetFocusTo as null, with true as the result. A
    // target that exists but is not interactive, or does not accept focus by script, is refused.
    if (target && !interactive)
        return;
    if (interactive && !interactive->IsTabable(RIr::kFocusByScript))
        return;
    movie->SetFocusTo(interactive, controller, RIr::kFocusByScript);
    call.result->SetBoolean(true);
}

void GetCaretIndex(const FnCall& call) {
    call.result->SetNumber(-1.0);
    Ptr<RIr::InteractiveObject> focused = FocusedObject(call, 0);
    if (TextField* field = FocusedField(focused))
        call.result->SetNumber(double(field->GetCaretIndex()));
}

// The index passes through uint32_t, so a real index is never negative and -1 can only mean that
// no text field has focus.
void GetBeginIndex(const FnCall& call) {
    call.result->SetNumber(-1.0);
    Ptr<RIr::InteractiveObject> focused = FocusedObject(call, 2);
    if (TextField* field = FocusedField(focused))
        call.result->SetNumber(double(uint32_t(field->GetBeginIndex())));
}

void GetEndIndex(const FnCall& call) {
    call.result->SetNumber(-1.0);
    Ptr<RIr::InteractiveObject> focused = FocusedObject(call, 2);
    if (TextField* field = FocusedField(focused))
        call.result->SetNumber(double(uint32_t(field->GetEndIndex())));
}

void SetSelection(const FnCall& call) {
    call.result->SetUndefined();
    Ptr<RIr::InteractiveObject> focused = FocusedObject(call, 2);
    TextField* field = FocusedField(focused);
    if (!field)
        return;
    // Fewer than two arguments select from 0 up to the largest 64-bit value instead of to a given
    // end; a single argument is not read.
    if (call.argCount >= 2)
        field->SetSelection(call.Arg(0)->ToInt32(call.env), call.Arg(1)->ToInt32(call.env));
    else
        field->SetSelection(0, INT64_MAX);
}

// The null pair ends the table, which is passed on without a count, so new entries go before it.
const MethodEntry kSelectionMethods[] = {
    {"getBeginIndex", GetBeginIndex},
    {"getCaretIndex", GetCaretIndex},
    {"getEndIndex", GetEndIndex},
    {"getFocus", GetFocus},
    {"setFocus", SetFocus},
    {"setSelection", SetSelection},
    {nullptr, nullptr},
};

FunctionRef BuildSelectionObject(GlobalContext* global) {
    auto* selection = new (global->GetHeap()) Object(global->GetCollector());
    if (!selection)
        return FunctionRef();
    const StringContext& st = global->GetBuildContext();
    if (Object* objectPrototype = global->GetPrototype(BuiltinNames::kObject))
        selection->SetPrototype(st, objectPrototype);
    global->InstallMethods(selection, kSelectionMethods, Value::kDontEnum);
    FunctionRef result;
    Value value;
    value.SetObject(selection);
    // Without a global object the new object is still returned. If storing it under "Selection"
    // fails, the result stays empty. ReleaseObject then drops the reference held since creation,
    // so it must come after result has taken its own.
    if (!global->GetGlobalObject() ||
        global->GetGlobalObject()->SetMemberRaw(st, global->CreateConstString("Selection"), value, 0))
        result = FunctionRef(selection);
    ReleaseObject(selection);
    return result;
}

} // namespace SelectionClass

bool RegisterSelectionClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("Selection"),
                                        SelectionClass::BuildSelectionObject);
}

} // namespace AS2
} // namespace Rediduduv
