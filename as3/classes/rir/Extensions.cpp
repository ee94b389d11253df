// rediduduv.rir.Extensions: the extensions flag, the stage queries (the object under a point or
// a mouse, through the movie's own mouse picking; the visible rectangle), per-mouse cursors,
// edge anti-aliasing per object and the gated switches; and MouseCursorEvent, which keeps
// Event's clone and class: a copy the dispatcher makes is a plain Event.
#include "as3/classes/rir/Extensions.h"

#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/classes/rir/DisplayObjectEx.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/classes/system/DeclaredClass.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/TreeNode.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/math/Matrix2x4.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/movie/MouseState.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

// Null when there is no script movie, no script root, or a root of another AVM version, so callers
// test the pointer before use. The version check must come before the static_cast, which checks
// nothing at run time: only a root reporting version 2 is treated as a MovieRootServices.
MovieRootServices* ScriptMovieRootOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MovieRoot* root = movie ? movie->GetScriptRoot() : nullptr;
    return root && root->GetAVMVersion() == 2 ? static_cast<MovieRootServices*>(root) : nullptr;
}

// The flag is read from the root on each call and no copy is kept here, so a change made through
// the enabled setter shows at once. Without an AVM2 root the answer is false.
bool ExtensionsEnabled(VM& vm) {
    MovieRootServices* root = ScriptMovieRootOf(vm);
    return root && root->GetExtensionsEnabled();
}

// Folds two tests into one pointer: non-null means both that a movie exists and that its
// extensions are on. The gated getters and setters below rely on this and make no separate check
// of the flag.
RIr::MovieImpl* ExtensionsGatedMovie(VM& vm) {
    return ExtensionsEnabled(vm) ? vm.GetScriptMovie() : nullptr;
}

// Returns false only when an argument was given and its conversion failed; callers then stop. An
// argument that was not given counts as success with out set to def, and the short-circuit keeps
// argv[i] from being read in that case.
bool ExtensionsUIntArg(uint32_t argc, AS3Value* argv, uint32_t i, uint32_t def, uint32_t& out) {
    out = def;
    return !NativeArgs::IsGiven(argc, argv, i) || argv[i].ToUInt32(out);
}

namespace {

void EnabledGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(ExtensionsEnabled(vm));
}

// Not gated by the flag, since otherwise a movie with extensions off could never turn them on. A
// call with no argument turns them off.
void EnabledSet(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (MovieRootServices* root = ScriptMovieRootOf(vm))
        root->SetExtensionsEnabled(argc > 0 && argv[0].ToBoolean());
}

void IsRediduduvGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(true);
}

// Reads false while extensions are off, even if the movie's flag bit is set.
void NoInvisibleAdvanceGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    result.SetBool(movie && (movie->GetFlags() & RIr::MovieImpl::kFlagNoInvisibleAdvance));
}

// The new value and the bit it concerns are passed separately: true passes the bit twice, false
// passes 0 with the bit. With extensions off the assignment is dropped and nothing is kept for
// later.
void NoInvisibleAdvanceSet(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (RIr::MovieImpl* movie = ExtensionsGatedMovie(vm)) {
        const uint32_t bit = RIr::MovieImpl::kFlagNoInvisibleAdvance;
        movie->SetFlags(NativeArgs::Get(argc, argv, 0).ToBoolean() ? bit : 0u, bit);
    }
}

// The script object of the interactive object the movie's mouse picking finds at a stage point
// (twips) for a mouse, made when it has none yet; null when nothing is there.
void TopMostEntityResult(RIr::MovieImpl* movie, const Render::PointF& point, uint32_t mouse, bool testAll,
                         AS3Value& result) {
    // Null is stored first, so both a miss and an object for which no script object is obtained
    // leave null.
    result.SetNull();
    Ptr<RIr::InteractiveObject> top = movie->GetTopMostEntity(point, mouse, testAll);
    if (AS3Object* script = top ? ScriptObjectOf(top.Get()) : nullptr)
        result.SetObject(script);
}

// Takes x and y in level 0's own pixels and asks on behalf of mouse 0. The first two arguments are
// read without a count check because the method table sets a minimum of two. A missing level 0 or
// a failed conversion leaves null.
void GetTopMostEntity(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::DisplayObjContainer* level0 = movie ? movie->GetLevelMovie(0) : nullptr;
    double x = 0.0, y = 0.0;
    if (!level0 || !argv[0].ToNumber(x) || !argv[1].ToNumber(y))
        return;
    // An omitted third argument means true.
    const bool testAll = argc < 3 || argv[2].ToBoolean();
    Render::Matrix2x4 world;
    level0->GetWorldMatrix(&world);
    // Pixels become twips first, then level 0's world matrix is applied: (10, 5) becomes (200,
    // 100) before the transform. Scaling after the transform would also multiply the matrix's
    // translation by 20.
    const Render::PointF point = world.Transform(Render::PointF(float(x * 20.0), float(y * 20.0)));
    TopMostEntityResult(movie, point, 0, testAll, result);
}

// Uses the position already recorded for the mouse, so there is no scaling or world transform as
// in GetTopMostEntity. The index defaults to mouse 0, and one at or above the movie's cursor count
// gives null.
void GetMouseTopMostEntity(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    const bool testAll = argc < 1 || argv[0].ToBoolean();
    uint32_t mouse = 0;
    if (!movie || !ExtensionsUIntArg(argc, argv, 1, 0, mouse) || mouse >= movie->GetMouseCursorCount())
        return;
    const RIr::MouseState* state = movie->GetMouseStateRecord(mouse);
    if (state)
        TopMostEntityResult(movie, Render::PointF(state->x, state->y), mouse, testAll, result);
}

// The position in kNames is the cursor type number, so the order matters: "ibeam" gives 2. The
// match is exact and case-sensitive, so "Hand" gives -1. Lengths are compared first, which keeps
// memcmp within both strings. The loop bound of 4 must follow the table's length.
int32_t CursorTypeOfName(const RIr::ASString& name) {
    static const char* const kNames[] = {"arrow", "hand", "ibeam", "button"};
    for (int32_t i = 0; i < 4; ++i)
        if (name.GetSize() == std::strlen(kNames[i]) &&
            std::memcmp(name.ToCStr(), kNames[i], name.GetSize()) == 0)
            return i;
    return -1;
}

// Mice past the movie's six have no state: setting does nothing, reading gives "auto".
void SetMouseCursorType(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    // Both arguments are converted before the mouse's record is fetched, so a failed conversion
    // leaves the cursor unchanged and the root untold.
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    uint32_t mouse = 0;
    if (!argv[0].IsNullOrUndefined() && !NativeArgs::ToText(vm, argv[0], name))
        return;
    if (!ExtensionsUIntArg(argc, argv, 1, 0, mouse))
        return;
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MouseState* state = movie ? movie->GetMouseStateRecord(mouse) : nullptr;
    if (!state)
        return;
    // Null, undefined and an unrecognised name all become -1, which clears a forced cursor: after
    // "button" the type is 3, and a later null puts it back to -1.
    const int32_t type = argv[0].IsNullOrUndefined() ? -1 : CursorTypeOfName(name);
    // The root is told before the record is written, so during the call the record still holds the
    // previous type. The state pointer is used again afterwards and must stay valid across the
    // call. Without an AVM2 root the record is still updated.
    if (MovieRootServices* root = ScriptMovieRootOf(vm))
        root->OnMouseCursorChange(mouse, type);
    // Both fields are set together: forcedCursor is the one getMouseCursorType reads back, while
    // cursor takes the same type at once.
    state->forcedCursor = type;
    state->cursor = type;
}

// Reports the forced type, not the cursor field, so it shows what was last forced for the mouse. A
// failed index conversion leaves result untouched.
void GetMouseCursorType(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    uint32_t mouse = 0;
    if (!ExtensionsUIntArg(argc, argv, 0, 0, mouse))
        return;
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    const RIr::MouseState* state = movie ? movie->GetMouseStateRecord(mouse) : nullptr;
    result.SetString(vm.GetStringManager().CreateFromCString(
        MovieRootServices::GetCursorName(state ? state->forcedCursor : -1)));
}

// The constants are the node's mode bits shifted down: inherit, on, off, disabled.
void GetEdgeAAMode(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Starts as EDGEAA_INHERIT, which is what script sees when the argument is no display object
    // or has no render node.
    result.SetUInt(0);
    RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "Extensions.getEdgeAAMode");
    Render::TreeNode* node = d ? d->GetRenderNode() : nullptr;
    if (node)
        result.SetUInt(node->GetReadOnlyData()->GetEdgeAAMode() >> 2);
}

void SetEdgeAAMode(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "Extensions.setEdgeAAMode");
    uint32_t mode = 0;
    if (!d || !argv[1].ToUInt32(mode))
        return;
    // The shift mirrors the one in GetEdgeAAMode: EDGEAA_OFF, 2, is stored as 8 and read back as 8
    // >> 2 = 2. A mode above 3 is stored as 0, inherit, so it cannot spill into other bits.
    Ptr<Render::TreeNode> node(d->GetRenderNode());
    if (node)
        node->SetEdgeAAMode(mode <= 3 ? mode << 2 : 0u);
}

// Gives 0 while extensions are off, whatever the movie's controller count.
void NumControllersGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    result.SetUInt(movie ? movie->GetControllerCount() : 0u);
}

// Not gated by the extensions flag. The movie's rectangle is held as two corners but script gets
// an origin and a size: x1 = -100 and x2 = 1180 give x = -100 and width 1280. The corners are
// widened to double before subtracting, so the size is not rounded to float.
void VisibleRectGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    const Render::RectF r = movie ? movie->GetVisibleFrameRect() : Render::RectF();
    MakeRectangle(vm, r.x1, r.y1, double(r.x2) - double(r.x1), double(r.y2) - double(r.y1), result);
}

// False covers three cases: extensions off, no drawable image context, and a context that is not
// in non-blocking mode.
void DisableBlockingGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    Render::DrawableImageContext* context = movie ? movie->GetDrawableImageContext() : nullptr;
    result.SetBool(context && context->IsNonBlocking());
}

// The setting lives in the context alone, so an assignment made while there is no context, or with
// extensions off, is lost.
void DisableBlockingSet(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::MovieImpl* movie = ExtensionsGatedMovie(vm);
    if (Render::DrawableImageContext* context = movie ? movie->GetDrawableImageContext() : nullptr)
        context->SetNonBlocking(NativeArgs::Get(argc, argv, 0).ToBoolean());
}

// These values must stay equal to the node's mode bits shifted right by two, because GetEdgeAAMode
// and SetEdgeAAMode convert by shifting and have no lookup table.
const ClassConstant kExtensionsConstants[] = {
    UIntConstant("EDGEAA_INHERIT", 0),
    UIntConstant("EDGEAA_ON", 1),
    UIntConstant("EDGEAA_OFF", 2),
    UIntConstant("EDGEAA_DISABLE", 3),
};

// The argument counts here are part of the thunks' contract: setEdgeAAMode reads argv[1] and
// setMouseCursorType reads argv[0] unchecked, relying on minimums of 2 and 1. Lowering a minimum
// needs a matching check in the thunk. A getter and setter sharing a name form one property; a
// getter alone is read-only.
const NativeMethodDesc kExtensionsMethods[] = {
    {EnabledGet, nullptr, "enabled", nullptr, kStaticGetter, nullptr},
    {EnabledSet, nullptr, "enabled", nullptr, kStaticSetter, nullptr},
    {NoInvisibleAdvanceGet, nullptr, "noInvisibleAdvance", nullptr, kStaticGetter, nullptr},
    {NoInvisibleAdvanceSet, nullptr, "noInvisibleAdvance", nullptr, kStaticSetter, nullptr},
    {GetTopMostEntity, nullptr, "getTopMostEntity", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 3),
     nullptr},
    {GetMouseTopMostEntity, nullptr, "getMouseTopMostEntity", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 2), nullptr},
    {SetMouseCursorType, nullptr, "setMouseCursorType", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2),
     nullptr},
    {GetMouseCursorType, nullptr, "getMouseCursorType", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1),
     nullptr},
    {GetEdgeAAMode, nullptr, "getEdgeAAMode", nullptr, kStaticCall1, nullptr},
    {SetEdgeAAMode, nullptr, "setEdgeAAMode", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2), nullptr},
    {NumControllersGet, nullptr, "numControllers", nullptr, kStaticGetter, nullptr},
    {VisibleRectGet, nullptr, "visibleRect", nullptr, kStaticGetter, nullptr},
    {IsRediduduvGet, nullptr, "isRediduduv", nullptr, kStaticGetter, nullptr},
    {DisableBlockingGet, nullptr, "disableBlockingBitmapDataAPI", nullptr, kStaticGetter, nullptr},
    {DisableBlockingSet, nullptr, "disableBlockingBitmapDataAPI", nullptr, kStaticSetter, nullptr},
};

const StaticClassDecl kExtensionsDecl = {"Extensions",
                                         "rediduduv.rir",
                                         kStaticFinal,
                                         kExtensionsConstants,
                                         RD_COUNT_OF(kExtensionsConstants),
                                         kExtensionsMethods,
                                         RD_COUNT_OF(kExtensionsMethods),
                                         nullptr,
                                         0};

} // namespace

const StaticClassRecord kExtensionsClass(kExtensionsDecl);

// MouseCursorEvent ---------------------------------------------------------------------------------

MouseCursorEvent::MouseCursorEvent(InstanceTraits* traits)
    : Event(traits), cursor(traits->GetVM().GetStringManager().GetEmptyString()) {
    // Set during native construction, so the event is already cancelable before any script
    // constructor arguments are applied.
    SetFlag(kCancelable, true);
}

MouseCursorEvent::~MouseCursorEvent() = default;

namespace {

void CursorGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseCursorEvent* e = SelfAs<MouseCursorEvent>(vm, self))
        result.SetString(e->cursor);
}

// Null and undefined store the empty string, while a failed conversion keeps the old cursor. The
// text is not matched against the known cursor names, so a listener may read back any string.
void CursorSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    MouseCursorEvent* e = SelfAs<MouseCursorEvent>(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (e && (argv[0].IsNullOrUndefined() || argv[0].ToString(text)))
        e->cursor = text;
}

void MouseIdxGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseCursorEvent* e = SelfAs<MouseCursorEvent>(vm, self))
        result.SetUInt(e->mouseIdx);
}

// The index is stored as converted, with no comparison against the movie's mouse count.
void MouseIdxSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    MouseCursorEvent* e = SelfAs<MouseCursorEvent>(vm, self);
    uint32_t index = 0;
    if (e && argv[0].ToUInt32(index))
        e->mouseIdx = index;
}

const NativeMethodDesc kMouseCursorEventMethods[] = {
    {CursorGet, nullptr, "cursor", nullptr, kEventGetter, nullptr},
    {CursorSet, nullptr, "cursor", nullptr, kEventSetter, nullptr},
    {MouseIdxGet, nullptr, "mouseIdx", nullptr, kEventGetter, nullptr},
    {MouseIdxSet, nullptr, "mouseIdx", nullptr, kEventSetter, nullptr},
};

const ClassConstant kCursorChange = StringConstant("CURSOR_CHANGE", "mouseCursorChange");

// Describes the constant's slot but not its value. The offset must be the same ConstantOffset(0)
// that MakeMouseCursorEventClass writes to, or script would read CURSOR_CHANGE from the wrong
// place.
const NativeMemberDesc kMouseCursorEventConstants[] = {
    {kCursorChange.name, nullptr,
     PackMember(uint32_t(StaticClassRecord::ConstantOffset(0)), ClassConstantBinding(kCursorChange.kind), true)},
};

using MouseCursorEventTraits =
    NativeInstanceTraits<MouseCursorEvent, NativeConstructor::kBase, EventInstanceTraits>;

// The parent is found by name: flash.events.Event.
const NativeTypeDesc kEventParentType = {NativeTypeDesc::kFlagPresent,
                                         uint16_t(sizeof(Event)),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         "Event",
                                         "flash.events",
                                         nullptr,
                                         kToplevelNoInterfaces};

// The size and counts are derived from the class and its tables, so adding a method to the table
// needs no edit here. A further constant also needs its own slot and a store in
// MakeMouseCursorEventClass.
const NativeTypeDesc kMouseCursorEventType = {NativeTypeDesc::kFlagPresent,
                                              uint16_t(sizeof(MouseCursorEvent)),
                                              0,
                                              uint16_t(RD_COUNT_OF(kMouseCursorEventConstants)),
                                              uint16_t(RD_COUNT_OF(kMouseCursorEventMethods)),
                                              0,
                                              0,
                                              "MouseCursorEvent",
                                              "rediduduv.rir",
                                              &kEventParentType,
                                              kToplevelNoInterfaces};

// The parent is loaded first, so that flash.events.Event is there when the derived traits are
// made.
ClassTraits* MakeMouseCursorEventClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    ClassTraits* traits = MakeNativeClassOf<NativeClass, MouseCursorEventTraits>(vm, desc);
    InstanceTraits* it = traits ? traits->GetInstanceTraits() : nullptr;
    // The constant's value goes into the class object, so it can be stored only once that object
    // exists. If any link in the chain is null the store is skipped, and the traits, possibly
    // null, are still returned.
    if (Class* klass = it ? it->GetConstructor() : nullptr)
        StoreClassConstant(klass, StaticClassRecord::ConstantOffset(0), kCursorChange);
    return traits;
}

} // namespace

// Has external linkage despite being const at namespace scope, because the header declares it
// extern first.
const NativeClassDesc kMouseCursorEventClassDesc = {
    &kMouseCursorEventType, MakeMouseCursorEventClass, nullptr, kMouseCursorEventConstants,
    kMouseCursorEventMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
