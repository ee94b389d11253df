// rediduduv.rir.FocusManager: class-side members over the movie's focus groups. moveFocus runs one
// navigation step as a pressed key would; findFocus runs it over a record of its own, so the
// movie's focus stays as it is, and may wrap around at the edges.
#include "as3/classes/rir/FocusManager.h"

#include <cstring>

#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/rir/DisplayObjectEx.h"
#include "as3/classes/rir/Extensions.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "render/math/Matrix2x4.h"
#include "rir/movie/FocusGroup.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The two focus switches of the movie flags word: 2-bit fields, 1 meaning on.
constexpr uint32_t kArrowKeysAlwaysShift = 24;
constexpr uint32_t kFocusKeysDisabledShift = 30;

struct FocusKey {
    const char* name;
    uint32_t code;
    bool shift;
};

const FocusKey kFocusKeys[] = {
    {"up", 38, false},    {"down", 40, false}, {"left", 37, false},
    {"right", 39, false}, {"tab", 9, false},   {"shifttab", 9, true},
};

const FocusKey* FindFocusKey(const RIr::ASString& text) {
    for (const FocusKey& key : kFocusKeys)
        if (strlen(key.name) == text.GetSize() && strcmp(key.name, text.ToCStr()) == 0)
            return &key;
    return nullptr;
}

// The script object of a player object, made when it has none yet; null when the object's kind
// is not interactive (or not a sprite, when spritesOnly).
void SetDisplayResult(AS3Value& result, RIr::DisplayObjectBase* object, bool spritesOnly) {
    result.SetNull();
    AS3DisplayObj* glue = object ? AS3DisplayObj::FromDisplayObject(object) : nullptr;
    if (!glue || !(spritesOnly ? glue->AsSprite() : glue->AsInteractive()))
        return;
    if (AS3Object* script = ScriptObjectOf(object))
        result.SetObject(script);
}

// Controllers past the byte of a key record have no group to search for.
uint8_t ControllerByte(uint32_t controller) {
    return controller < RIr::DisplayEvent::kNoController ? uint8_t(controller)
                                                         : RIr::DisplayEvent::kNoController;
}

// Prepares a forced key-down step of key over group (null: the controller's own) from start and
// runs the movie's focus search; the request ends on the object found or none.
void RunFocusSearch(RIr::MovieImpl* movie, const FocusKey& key, uint32_t controller, bool includeAll,
                    RIr::FocusGroup* group, RIr::InteractiveObject* start, RIr::FocusMoveRequest* request) {
    RIr::DisplayEvent event;
    event.id = RIr::DisplayEvent::kKeyDown;
    event.keyCode = key.code;
    event.controllerIndex = ControllerByte(controller);
    event.modifiers = uint8_t(key.shift ? 0x81 : 0x80); // 0x80: a keyboard record
    request->includeAll = uint8_t(includeAll ? 1 : 0);
    request->arrowKeysForced = 1;
    movie->PrepareFocusMove(event, event.modifiers, request, group);
    // Tab keeps stepping from the group's focus; only the arrows measure from the start object.
    if (start)
        request->candidate = start;
    movie->NavigateFocus(event, event.modifiers, request);
}

// The object an arrow step enters from the far side: for left the largest right edge, for up the
// largest bottom edge, for right the smallest left edge, for down the smallest top edge; the
// first of a tie. The list's first object when no candidate is allowed.
RIr::InteractiveObject* WrapAround(RIr::MovieImpl* movie, const Array<Ptr<RIr::InteractiveObject>>& list,
                                   uint32_t keyCode, uint32_t controller, bool includeAll) {
    RIr::InteractiveObject* best = nullptr;
    float bestEdge = 0.0f;
    for (const Ptr<RIr::InteractiveObject>& entry : list) {
        RIr::InteractiveObject* o = entry.Get();
        if (!o || !(includeAll || o->IsTabEnabled()) ||
            !o->IsFocusAllowed(movie->GetObjectMovie(), controller))
            continue;
        Render::Matrix2x4 world;
        o->GetWorldMatrix(&world);
        const Render::RectF r = world.EncloseTransform(o->GetFocusRect());
        // Negated for the smallest-edge keys, so that the larger value always wins.
        const float edge = keyCode == 37 ? r.x2 : keyCode == 38 ? r.y2 : keyCode == 39 ? -r.x1 : -r.y1;
        if (!best || edge > bestEdge) {
            best = o;
            bestEdge = edge;
        }
    }
    return best ? best : list[0].Get();
}

// ---- Switches --------------------------------------------------------------------------------

void GetSwitch(VM& vm, AS3Value& result, uint32_t shift) {
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    result.SetBool(movie && ((movie->GetFlags() >> shift) & 3u) == 1u);
}

void SetSwitch(VM& vm, uint32_t argc, AS3Value* argv, uint32_t shift) {
    if (RIr::MovieImpl* movie = ExtensionsGatedMovie(vm))
        movie->SetFlags(NativeArgs::Get(argc, argv, 0).ToBoolean() ? 1u << shift : 0u, 3u << shift);
}

void ArrowKeysGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    GetSwitch(vm, result, kArrowKeysAlwaysShift);
}
void ArrowKeysSet(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    SetSwitch(vm, argc, argv, kArrowKeysAlwaysShift);
}
void FocusKeysGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    GetSwitch(vm, result, kFocusKeysDisabledShift);
}
void FocusKeysSet(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    SetSwitch(vm, argc, argv, kFocusKeysDisabledShift);
}

// ---- Navigation --------------------------------------------------------------------------------

// moveFocus(key, startFrom = null, includeFocusEnabled = false, controller = 0)
void MoveFocus(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    uint32_t controller = 0;
    if (!movie || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text) ||
        !ExtensionsUIntArg(argc, argv, 3, 0, controller))
        return;
    const FocusKey* key = FindFocusKey(text);
    if (!key) {
        Log::LogMessage(movie->GetLog(), &kLogTypeWarning, "moveFocus - invalid string id for key: '%s'",
                        text.ToCStr());
        return;
    }
    RIr::FocusMoveRequest request;
    RunFocusSearch(movie, *key, controller, NativeArgs::Get(argc, argv, 2).ToBoolean(), nullptr,
                   InteractiveObjectArg(argc, argv, 1, "FocusManager.moveFocus"), &request);
    // Applied as a real key would be: focus moves and the group remembers the step.
    movie->ApplyFocusMove(&request);
    SetDisplayResult(result, request.candidate.Get(), false);
}

// findFocus(key, parent = null, loop = false, startFrom = null, includeFocusEnabled = false,
// controller = 0)
void FindFocus(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    uint32_t controller = 0;
    if (!movie || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text) ||
        !ExtensionsUIntArg(argc, argv, 5, 0, controller))
        return;
    const FocusKey* key = FindFocusKey(text);
    if (!key)
        return;
    Ptr<RIr::InteractiveObject> start(InteractiveObjectArg(argc, argv, 3, "FocusManager.findFocus"));
    if (!start)
        start = movie->GetFocusedObject(controller);
    const bool includeAll = NativeArgs::Get(argc, argv, 4).ToBoolean();

    // A record of this search's own: its tab list covers the parent, else the group's modal clip,
    // else the whole movie; the movie's groups are not touched.
    RIr::FocusGroup scratch;
    Ptr<RIr::DisplayObjectBase> area(InteractiveObjectArg(argc, argv, 1, "FocusManager.findFocus"));
    if (!area)
        area = movie->GetModalClip(controller);
    if (area && area->IsDisplayObject())
        scratch.modalClip = static_cast<RIr::DisplayObject*>(area.Get())->GetHandle();
    scratch.focused = start.Get();
    RIr::FocusMoveRequest request;
    RunFocusSearch(movie, *key, controller, includeAll, &scratch, nullptr, &request);

    RIr::InteractiveObject* found = request.candidate.Get();
    if (!found || found == start.Get()) {
        found = nullptr;
        const Array<Ptr<RIr::InteractiveObject>>& list = scratch.tabList;
        if (NativeArgs::Get(argc, argv, 2).ToBoolean() && !list.IsEmpty()) {
            if (key->code == 9)
                found = (key->shift ? list[list.GetSize() - 1] : list[0]).Get();
            else
                found = WrapAround(movie, list, key->code, controller, includeAll);
        }
    }
    SetDisplayResult(result, found, false);
}

// ---- Focus and groups ------------------------------------------------------------------------------

// setFocus(object, controller = 0); not gated.
void SetFocus(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    uint32_t controller = 0;
    if (!movie || !ExtensionsUIntArg(argc, argv, 1, 0, controller))
        return;
    RIr::InteractiveObject* target = InteractiveObjectArg(argc, argv, 0, "FocusManager.setFocus");
    if (movie->GetFocusedObject(controller).Get() != target)
        movie->SetFocusTo(target, controller, RIr::kFocusByScript);
}

// getFocus(controller = 0); not gated.
void GetFocus(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    uint32_t controller = 0;
    if (!movie || !ExtensionsUIntArg(argc, argv, 0, 0, controller))
        return;
    Ptr<RIr::InteractiveObject> focused = movie->GetFocusedObject(controller);
    SetDisplayResult(result, focused.Get(), false);
}

void NumFocusGroupsGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    result.SetUInt(movie ? movie->GetFocusGroupCount() : 0);
}

// setFocusGroupMask(object, mask): a container passes the mask to its interactive descendants.
void SetFocusGroupMask(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    uint32_t mask = 0;
    RIr::InteractiveObject* object =
        ExtensionsGatedMovie(vm) ? InteractiveObjectArg(argc, argv, 0, "FocusManager.setFocusGroupMask")
                                 : nullptr;
    if (object && ExtensionsUIntArg(argc, argv, 1, 0, mask))
        object->SetFocusGroupMask(uint16_t(mask));
}

// getFocusGroupMask(object): 0 for null.
void GetFocusGroupMask(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::InteractiveObject* object =
        ExtensionsGatedMovie(vm) ? InteractiveObjectArg(argc, argv, 0, "FocusManager.getFocusGroupMask")
                                 : nullptr;
    result.SetUInt(object ? object->GetFocusGroupMask() : 0);
}

void SetControllerFocusGroup(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetBool(false);
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    uint32_t controller = 0, group = 0;
    if (movie && ExtensionsUIntArg(argc, argv, 0, 0, controller) &&
        ExtensionsUIntArg(argc, argv, 1, 0, group))
        result.SetBool(movie->SetControllerFocusGroup(controller, group));
}

void GetControllerFocusGroup(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUInt(0);
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    uint32_t controller = 0;
    if (movie && ExtensionsUIntArg(argc, argv, 0, 0, controller))
        result.SetUInt(movie->GetControllerFocusGroup(controller));
}

void GetControllerMaskByFocusGroup(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUInt(0);
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    uint32_t group = 0;
    if (movie && ExtensionsUIntArg(argc, argv, 0, 0, group))
        result.SetUInt(movie->GetControllerMaskByFocusGroup(group));
}

// getModalClip(controller = 0): null when none, unloaded, or not a sprite.
void GetModalClip(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    uint32_t controller = 0;
    if (!movie || !ExtensionsUIntArg(argc, argv, 0, 0, controller))
        return;
    Ptr<RIr::DisplayObjectBase> clip = movie->GetModalClip(controller);
    // Script may still hold a clip that has left the movie.
    if (clip && !clip->IsUnloaded())
        SetDisplayResult(result, clip.Get(), true);
}

// setModalClip(sprite, controller = 0): null clears; anything but a sprite changes nothing.
void SetModalClip(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    uint32_t controller = 0;
    if (!movie || !ExtensionsUIntArg(argc, argv, 1, 0, controller))
        return;
    RIr::InteractiveObject* clip = InteractiveObjectArg(argc, argv, 0, "FocusManager.setModalClip");
    AS3DisplayObj* glue = clip ? AS3DisplayObj::FromDisplayObject(clip) : nullptr;
    if (glue && glue->AsSprite())
        movie->SetModalClip(clip, controller);
    else if (NativeArgs::Get(argc, argv, 0).IsNullOrUndefined())
        movie->SetModalClip(nullptr, controller);
}

constexpr uint32_t StaticCall(uint32_t minArgs, uint32_t maxArgs) {
    return PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs);
}

const NativeMethodDesc kFocusManagerMethods[] = {
    {ArrowKeysGet, nullptr, "alwaysEnableArrowKeys", nullptr, kStaticGetter, nullptr},
    {ArrowKeysSet, nullptr, "alwaysEnableArrowKeys", nullptr, kStaticSetter, nullptr},
    {FocusKeysGet, nullptr, "disableFocusKeys", nullptr, kStaticGetter, nullptr},
    {FocusKeysSet, nullptr, "disableFocusKeys", nullptr, kStaticSetter, nullptr},
    {MoveFocus, nullptr, "moveFocus", nullptr, StaticCall(1, 4), nullptr},
    {FindFocus, nullptr, "findFocus", nullptr, StaticCall(1, 6), nullptr},
    {SetFocus, nullptr, "setFocus", nullptr, StaticCall(1, 2), nullptr},
    {GetFocus, nullptr, "getFocus", nullptr, StaticCall(0, 1), nullptr},
    {NumFocusGroupsGet, nullptr, "numFocusGroups", nullptr, kStaticGetter, nullptr},
    {SetFocusGroupMask, nullptr, "setFocusGroupMask", nullptr, StaticCall(2, 2), nullptr},
    {GetFocusGroupMask, nullptr, "getFocusGroupMask", nullptr, StaticCall(1, 1), nullptr},
    {SetControllerFocusGroup, nullptr, "setControllerFocusGroup", nullptr, StaticCall(2, 2), nullptr},
    {GetControllerFocusGroup, nullptr, "getControllerFocusGroup", nullptr, StaticCall(1, 1), nullptr},
    {GetControllerMaskByFocusGroup, nullptr, "getControllerMaskByFocusGroup", nullptr, StaticCall(1, 1),
     nullptr},
    {GetModalClip, nullptr, "getModalClip", nullptr, StaticCall(0, 1), nullptr},
    {SetModalClip, nullptr, "setModalClip", nullptr, StaticCall(1, 2), nullptr},
};

const StaticClassDecl kFocusManagerDecl = {"FocusManager",
                                           "rediduduv.rir",
                                           kStaticFinal,
                                           nullptr,
                                           0,
                                           kFocusManagerMethods,
                                           RD_COUNT_OF(kFocusManagerMethods),
                                           nullptr,
                                           0};

} // namespace

const StaticClassRecord kFocusManagerClass(kFocusManagerDecl);

} // namespace AS3
} // namespace Rediduduv
