// flash.events.GestureEvent, TransformGestureEvent and PressAndTapGestureEvent: construction,
// the lazily derived local values, the phase names, clones and toString.
#include "as3/classes/events/GestureEvent.h"

#include <cstring>
#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/events/MouseEvent.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Implements script-visible gesture events whose coordinates are held in twips and handed to
// script in pixels. Constructors convert the argument list and mark the local values that were
// supplied; the Compute methods fill in the others on first use by mapping stage points through an
// inverted world matrix, and a valid flag stops them from running again. Member thunks check the
// receiver, derive where needed, then read or write the field, and three tables bind the thunks to
// script names. The clones share one helper for the base gesture fields. Index 0 of the phase
// table is null and stands for no recognised phase.
const char* const kPhaseNames[5] = {nullptr, "all", "begin", "end", "update"};

// The inverse world matrix of event's display target into inverse; false without one.
bool GetTargetInverse(Event* event, Render::Matrix2x4& inverse) {
    Render::Matrix2x4 world;
    // On failure inverse is left untouched, so callers have to test the result before mapping a
    // point with it.
    if (!MouseEvent::GetTargetWorldMatrix(event, world))
        return false;
    inverse = world.GetInverse();
    return true;
}

void MapPoint(const Render::Matrix2x4& m, double x, double y, double& outX, double& outY) {
    // The transform takes a PointF, so coordinates are narrowed to float and widened again: mapped
    // values carry single precision although the event fields are doubles.
    Render::PointF p = m.Transform(Render::PointF(float(x), float(y)));
    outX = double(p.x);
    outY = double(p.y);
}

} // namespace

// ---- GestureEvent -------------------------------------------------------------------------------

void GestureEvent::SetPhase(const AS3Value& phase) {
    // Resetting first makes each early return below mean "no phase". The member starts at 1, so an
    // event built without a phase argument reports "all", while one given null reports null.
    phaseIndex = 0;
    if (phase.IsNull() || phase.IsUndefined())
        return;
    RIr::ASString text = GetVM().GetStringManager().GetEmptyString();
    if (!phase.ToString(text))
        return;
    // Index 0 is skipped because its entry is null and strcmp must not receive it. The comparison
    // is case-sensitive: "end" gives 3, "End" leaves 0.
    for (int32_t i = 1; i < 5; ++i) {
        if (std::strcmp(text.ToCStr(), kPhaseNames[i]) == 0)
            phaseIndex = i;
    }
}

const char* GestureEvent::GetPhaseName() const {
    // phaseIndex is a public field, so its range is checked before it indexes the table. Index 0
    // passes the check and yields the table's own null.
    return phaseIndex >= 0 && phaseIndex < 5 ? kPhaseNames[phaseIndex] : nullptr;
}

void GestureEvent::ConstructBase(uint32_t argc, AS3Value* argv) {
    Event::AS3Constructor(argc, argv);
    // Without a fourth argument SetPhase is not called and the default index stays; passing an
    // explicit null would set it to 0 instead.
    if (argc > 3)
        SetPhase(argv[3]);
    double n = 0.0;
    // One supplied coordinate is enough to set localValid, and that covers both axes: with localX
    // given and localY absent, localY stays 0 and ComputeLocal will not derive it. If the
    // conversion fails, neither the field nor the flag changes.
    if (argc > 4 && argv[4].ToNumber(n)) {
        localX = n * MouseEvent::kTwips;
        localValid = true;
    }
    if (argc > 5 && argv[5].ToNumber(n)) {
        localY = n * MouseEvent::kTwips;
        localValid = true;
    }
}

void GestureEvent::ConstructKeys(uint32_t argc, AS3Value* argv, uint32_t firstKey) {
    // This order is the script argument order starting at firstKey: Ctrl, Alt, Shift, Command,
    // Control. It differs from the declaration order of the fields, so reordering the list would
    // assign arguments to the wrong modifiers.
    bool* const keys[5] = {&ctrlKey, &altKey, &shiftKey, &commandKey, &controlKey};
    for (uint32_t i = 0; i < 5; ++i) {
        // Modifiers beyond the end of the argument list keep their current value. With firstKey 6
        // and argc 8, only ctrlKey and altKey are written.
        if (argc > firstKey + i)
            *keys[i] = argv[firstKey + i].ToBoolean();
    }
}

void GestureEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    ConstructBase(argc, argv);
    // Arguments 0 to 5 belong to ConstructBase, so the modifiers begin at 6 here. The subclasses
    // put their own arguments in between and pass a larger first index.
    ConstructKeys(argc, argv, 6);
}

ClassTraits* GestureEvent::GetEventClass() {
    return FindEventClass(GetVM(), "GestureEvent");
}

// Shared by the three Clone overrides. A field added to GestureEvent has to be added here as well,
// or clones of all three classes will silently carry its default.
void GestureEvent::CopyGestureFields(GestureEvent* copy) const {
    copy->altKey = altKey;
    copy->ctrlKey = ctrlKey;
    copy->shiftKey = shiftKey;
    copy->commandKey = commandKey;
    copy->controlKey = controlKey;
    copy->localX = localX;
    copy->localY = localY;
    copy->stageX = stageX;
    copy->stageY = stageY;
    copy->phaseIndex = phaseIndex;
    // The flag travels with localX and localY. A copy of an event whose values were already
    // derived or set keeps them; a copy made earlier derives its own on first use.
    copy->localValid = localValid;
}

Event* GestureEvent::Clone() {
    Event* copy = Event::Clone();
    // The cast yields null when the copy is null or of another type, in which case the copy is
    // returned as it came from the base class.
    if (auto* g = dynamic_cast<GestureEvent*>(copy))
        CopyGestureFields(g);
    return copy;
}

void GestureEvent::ComputeLocal() {
    if (localValid)
        return;
    // Set before the lookup, so a failed attempt counts as done too: without a usable target the
    // local point becomes 0,0 and is not derived again.
    localValid = true;
    Render::Matrix2x4 inverse;
    if (!GetTargetInverse(this, inverse)) {
        localX = localY = 0.0;
        return;
    }
    // The stage point and the mapped result are both in twips; conversion to pixels happens only
    // in the thunks.
    MapPoint(inverse, stageX, stageY, localX, localY);
}

// ---- TransformGestureEvent ----------------------------------------------------------------------

void TransformGestureEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    // Has to run first, because the test that follows reads the localValid flag it may set.
    ConstructBase(argc, argv);
    // Given local values mark the offset derived too: it keeps 0 until set.
    if (localValid)
        offsetValid = true;
    // The transform arguments sit between the base ones and the modifiers. Scales and rotation are
    // stored as given, with no unit conversion, while the stage offsets become twips. A missing or
    // unconvertible argument leaves the default, which is 1 for the scales and 0 for the others.
    double n = 0.0;
    if (argc > 6 && argv[6].ToNumber(n))
        scaleX = n;
    if (argc > 7 && argv[7].ToNumber(n))
        scaleY = n;
    if (argc > 8 && argv[8].ToNumber(n))
        rotation = n;
    if (argc > 9 && argv[9].ToNumber(n))
        stageOffsetX = n * MouseEvent::kTwips;
    if (argc > 10 && argv[10].ToNumber(n))
        stageOffsetY = n * MouseEvent::kTwips;
    // Six base arguments plus five transform arguments put the first modifier at index 11.
    ConstructKeys(argc, argv, 11);
}

ClassTraits* TransformGestureEvent::GetEventClass() {
    return FindEventClass(GetVM(), "TransformGestureEvent");
}

Event* TransformGestureEvent::Clone() {
    // Calls the Event version and not GestureEvent's, since the gesture fields are copied
    // explicitly below; going through the parent class would copy them twice.
    Event* copy = Event::Clone();
    if (auto* t = dynamic_cast<TransformGestureEvent*>(copy)) {
        CopyGestureFields(t);
        t->stageOffsetX = stageOffsetX;
        t->stageOffsetY = stageOffsetY;
        t->scaleX = scaleX;
        t->scaleY = scaleY;
        t->rotation = rotation;
    }
    return copy;
}

void TransformGestureEvent::ComputeLocalOffset() {
    if (offsetValid)
        return;
    // Marked done before any exit, so an event whose target has no display node settles on a zero
    // offset.
    offsetValid = true;
    AS3Object* target = GetTarget();
    // Two tests are needed: the script class must be a DisplayObject, and the native object must
    // be an EventDispatcher for GetDisplayNode to be reachable.
    auto* dispatcher = target && IsOfClassName(target, "flash.display.DisplayObject")
                           ? dynamic_cast<EventDispatcher*>(target)
                           : nullptr;
    EventDisplayNode* node = dispatcher ? dispatcher->GetDisplayNode() : nullptr;
    if (!node) {
        offsetX = offsetY = 0.0;
        return;
    }
    Render::Matrix2x4 world;
    // The parent's matrix is used here, unlike in ComputeLocal, which uses the target's own. With
    // no parent, or a parent without a world matrix, identity stands in and the local offset
    // equals the stage offset, apart from float rounding.
    EventDisplayNode* parent = node->GetDisplayParent();
    if (!parent || !parent->GetWorldMatrix(&world))
        world.SetIdentity();
    Render::Matrix2x4 inverse = world.GetInverse();
    double ax, ay, bx, by;
    // An offset is a difference of points, so both ends are mapped and subtracted, which cancels
    // the parent's translation. For a parent scaled by 2 and moved by 100, stageX 300 and
    // stageOffsetX 40 map to (340 - 100) / 2 = 120 and (300 - 100) / 2 = 100, giving offsetX 20.
    // Mapping the offset alone would wrongly include the translation.
    MapPoint(inverse, stageX + stageOffsetX, stageY + stageOffsetY, ax, ay);
    MapPoint(inverse, stageX, stageY, bx, by);
    offsetX = ax - bx;
    offsetY = ay - by;
}

// ---- PressAndTapGestureEvent --------------------------------------------------------------------

void PressAndTapGestureEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    // Does not go through ConstructBase, because the local arguments are handled differently here:
    // the point is derived first, then the supplied coordinate replaces its half.
    Event::AS3Constructor(argc, argv);
    if (argc > 3)
        SetPhase(argv[3]);
    double n = 0.0;
    if (argc > 4) {
        // Deriving first sets localValid, so a later read cannot overwrite the value stored below.
        // It also settles the other axis, which keeps its derived value if no argument replaces
        // it.
        ComputeLocal();
        if (argv[4].ToNumber(n))
            localX = n * MouseEvent::kTwips;
    }
    if (argc > 5) {
        ComputeLocal();
        if (argv[5].ToNumber(n))
            localY = n * MouseEvent::kTwips;
    }
    if (argc > 6) {
        // Same order for the tap point: derive, then overwrite one axis. With argument 6 given and
        // 7 absent, tapLocalY keeps what ComputeTapLocal produced.
        ComputeTapLocal();
        if (argv[6].ToNumber(n))
            tapLocalX = n * MouseEvent::kTwips;
    }
    if (argc > 7) {
        ComputeTapLocal();
        if (argv[7].ToNumber(n))
            tapLocalY = n * MouseEvent::kTwips;
    }
    // The two tap coordinates occupy indices 6 and 7, which moves the modifiers to 8.
    ConstructKeys(argc, argv, 8);
}

ClassTraits* PressAndTapGestureEvent::GetEventClass() {
    return FindEventClass(GetVM(), "PressAndTapGestureEvent");
}

Event* PressAndTapGestureEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* p = dynamic_cast<PressAndTapGestureEvent*>(copy)) {
        CopyGestureFields(p);
        p->tapLocalX = tapLocalX;
        p->tapLocalY = tapLocalY;
        p->tapStageX = tapStageX;
        p->tapStageY = tapStageY;
        // Both flags go with the tap values: tapLocalValid tells the copy whether its local point
        // is settled, and hasTapStagePoint whether it has a stage point to derive one from.
        p->tapLocalValid = tapLocalValid;
        p->hasTapStagePoint = hasTapStagePoint;
    }
    return copy;
}

void PressAndTapGestureEvent::ComputeTapLocal() {
    if (tapLocalValid)
        return;
    tapLocalValid = true;
    Render::Matrix2x4 inverse;
    // hasTapStagePoint is tested first, so the matrix lookup is skipped when there is nothing to
    // map. Either failure gives a tap point of 0,0.
    if (!hasTapStagePoint || !GetTargetInverse(this, inverse)) {
        tapLocalX = tapLocalY = 0.0;
        return;
    }
    MapPoint(inverse, tapStageX, tapStageY, tapLocalX, tapLocalY);
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

template <class T> T* SelfGesture(VM& vm, const AS3Value& self) {
    // T sets how strict the receiver check is: a plain GestureEvent passes for GestureEvent but
    // not for TransformGestureEvent. A mismatch raises the type error and returns null, so each
    // thunk tests the pointer and leaves its result alone.
    T* e = dynamic_cast<T*>(Event::FromValue(self));
    if (!e)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return e;
}

// These flags are plain stored fields, so the shared Boolean thunks can access them directly with
// no derive step.
#define RD_GESTURE_BOOL(Name, field)                                                  \
    constexpr auto GestureGet##Name = GetBoolField<GestureEvent, &GestureEvent::field>;                            \
    constexpr auto GestureSet##Name = SetBoolField<GestureEvent, &GestureEvent::field>;
RD_GESTURE_BOOL(AltKey, altKey)
RD_GESTURE_BOOL(CtrlKey, ctrlKey)
RD_GESTURE_BOOL(ShiftKey, shiftKey)
RD_GESTURE_BOOL(CommandKey, commandKey)
RD_GESTURE_BOOL(ControlKey, controlKey)
#undef RD_GESTURE_BOOL

// A derived twips value: derive, then read or write.
#define RD_GESTURE_DERIVED(Type, Name, field, derive)                                                   \
    void GestureGet##Name(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {        \
        if (Type* e = SelfGesture<Type>(vm, self)) {                                                    \
            e->derive();                                                                                \
            result.SetNumber(e->field * MouseEvent::kPixels);                                           \
        }                                                                                               \
    }                                                                                                   \
    void GestureSet##Name(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {          \
        double n = 0.0;                                                                                 \
        if (Type* e = SelfGesture<Type>(vm, self); e && argv[0].ToNumber(n)) {                          \
            e->derive();                                                                                \
            e->field = n * MouseEvent::kTwips;                                                          \
        }                                                                                               \
    }
RD_GESTURE_DERIVED(GestureEvent, LocalX, localX, ComputeLocal)
RD_GESTURE_DERIVED(GestureEvent, LocalY, localY, ComputeLocal)
RD_GESTURE_DERIVED(TransformGestureEvent, OffsetX, offsetX, ComputeLocalOffset)
RD_GESTURE_DERIVED(TransformGestureEvent, OffsetY, offsetY, ComputeLocalOffset)
RD_GESTURE_DERIVED(PressAndTapGestureEvent, TapLocalX, tapLocalX, ComputeTapLocal)
RD_GESTURE_DERIVED(PressAndTapGestureEvent, TapLocalY, tapLocalY, ComputeTapLocal)
#undef RD_GESTURE_DERIVED

#define RD_GESTURE_STAGE(Type, Name, field)                                                             \
    void GestureGet##Name(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {        \
        if (Type* e = SelfGesture<Type>(vm, self))                                                      \
            result.SetNumber(e->field * MouseEvent::kPixels);                                           \
    }
RD_GESTURE_STAGE(GestureEvent, StageX, stageX)
RD_GESTURE_STAGE(GestureEvent, StageY, stageY)
RD_GESTURE_STAGE(PressAndTapGestureEvent, TapStageX, tapStageX)
RD_GESTURE_STAGE(PressAndTapGestureEvent, TapStageY, tapStageY)
#undef RD_GESTURE_STAGE

#define RD_GESTURE_PLAIN(Name, field)                                                                   \
    void GestureGet##Name(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {        \
        if (TransformGestureEvent* e = SelfGesture<TransformGestureEvent>(vm, self))                    \
            result.SetNumber(e->field);                                                                 \
    }                                                                                                   \
    void GestureSet##Name(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {          \
        double n = 0.0;                                                                                 \
        if (TransformGestureEvent* e = SelfGesture<TransformGestureEvent>(vm, self);                    \
            e && argv[0].ToNumber(n))                                                                   \
            e->field = n;                                                                               \
    }
RD_GESTURE_PLAIN(Rotation, rotation)
RD_GESTURE_PLAIN(ScaleX, scaleX)
RD_GESTURE_PLAIN(ScaleY, scaleY)
#undef RD_GESTURE_PLAIN

void GestureGetPhase(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // An unrecognised phase reads back as null, not as an empty string.
    if (GestureEvent* e = SelfGesture<GestureEvent>(vm, self)) {
        if (const char* name = e->GetPhaseName())
            result.SetString(vm.GetStringManager().CreateFromCString(name));
        else
            result.SetNull();
    }
}
void GestureSetPhase(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (GestureEvent* e = SelfGesture<GestureEvent>(vm, self))
        e->SetPhase(argv[0]);
}
void GestureClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // One thunk serves all three method tables: Clone is virtual, so the receiver's own override
    // picks the fields to copy. The result takes the returned reference without adding another.
    if (GestureEvent* e = SelfGesture<GestureEvent>(vm, self))
        result.SetObjectNoAddRef(e->Clone());
}

void FormatGesture(VM& vm, GestureEvent* e, const char* const* names, size_t count, AS3Value& result) {
    StringManager& sm = vm.GetStringManager();
    // Slot 0 holds the class name and the rest the property names, so at most 19 names fit. The
    // longest list, for transform events, has 18 and fills 19 slots; enlarge the array before
    // extending that list by more than one.
    AS3Value args[20];
    args[0].SetString(sm.CreateFromCString(e->GetClassName()));
    for (size_t i = 0; i < count; ++i)
        args[i + 1].SetString(sm.CreateFromCString(names[i]));
    AS3Value text;
    // The result is assigned only when formatting succeeds, so a failure leaves the caller's value
    // as it was.
    if (e->FormatToString(text, uint32_t(count + 1), args))
        result = text;
}
void GestureToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type",   "bubbles", "cancelable", "phase",    "localX",
                                         "localY", "stageX",  "stageY",     "ctrlKey",  "altKey",
                                         "shiftKey", "commandKey", "controlKey"};
    if (GestureEvent* e = SelfGesture<GestureEvent>(vm, self))
        FormatGesture(vm, e, kNames, std::size(kNames), result);
}
void TransformGestureToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type",    "bubbles", "cancelable", "phase",    "localX",   "localY",
                                         "stageX",  "stageY",  "scaleX",     "scaleY",   "rotation", "offsetX",
                                         "offsetY", "ctrlKey", "altKey",     "shiftKey", "commandKey",
                                         "controlKey"};
    // The check demands the subclass although the pointer is held as the base type, which is all
    // FormatGesture needs; the virtual GetClassName still supplies the right name.
    if (GestureEvent* e = SelfGesture<TransformGestureEvent>(vm, self))
        FormatGesture(vm, e, kNames, std::size(kNames), result);
}
void PressAndTapToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type",      "bubbles",   "cancelable", "phase",  "localX",
                                         "localY",    "tapLocalX", "tapLocalY",  "ctrlKey", "altKey",
                                         "shiftKey",  "commandKey", "controlKey"};
    if (GestureEvent* e = SelfGesture<PressAndTapGestureEvent>(vm, self))
        FormatGesture(vm, e, kNames, std::size(kNames), result);
}
void GestureUpdateAfterEvent(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (SelfGesture<GestureEvent>(vm, self))
        LogNotImplemented("instance::GestureEvent", "updateAfterEvent");
}


// Expands to two table rows with the same script name, a getter and a setter, and relies on thunks
// named GestureGet and GestureSet plus Name. Members without a setter are therefore written out as
// single rows.
#define RD_GS(Name, name)                                                                               \
    {GestureGet##Name, nullptr, name, nullptr, kEventGetter, nullptr},                                   \
        {GestureSet##Name, nullptr, name, nullptr, kEventSetter, nullptr}

const NativeMethodDesc kGestureEventMethods[] = {
    RD_GS(AltKey, "altKey"),
    RD_GS(CommandKey, "commandKey"),
    RD_GS(ControlKey, "controlKey"),
    RD_GS(CtrlKey, "ctrlKey"),
    RD_GS(LocalX, "localX"),
    RD_GS(LocalY, "localY"),
    RD_GS(Phase, "phase"),
    RD_GS(ShiftKey, "shiftKey"),
    {GestureGetStageX, nullptr, "stageX", nullptr, kEventGetter, nullptr},
    {GestureGetStageY, nullptr, "stageY", nullptr, kEventGetter, nullptr},
    {GestureClone, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {GestureToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
    {GestureUpdateAfterEvent, nullptr, "updateAfterEvent", nullptr, kEventCall0, nullptr},
};

// Lists only what the subclass adds or replaces; toString gets its own entry because the set of
// printed properties differs.
const NativeMethodDesc kTransformGestureEventMethods[] = {
    RD_GS(OffsetX, "offsetX"),
    RD_GS(OffsetY, "offsetY"),
    RD_GS(Rotation, "rotation"),
    RD_GS(ScaleX, "scaleX"),
    RD_GS(ScaleY, "scaleY"),
    {GestureClone, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {TransformGestureToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};

const NativeMethodDesc kPressAndTapGestureEventMethods[] = {
    RD_GS(TapLocalX, "tapLocalX"),
    RD_GS(TapLocalY, "tapLocalY"),
    {GestureGetTapStageX, nullptr, "tapStageX", nullptr, kEventGetter, nullptr},
    {GestureGetTapStageY, nullptr, "tapStageY", nullptr, kEventGetter, nullptr},
    {GestureClone, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {PressAndTapToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};
#undef RD_GS

} // namespace

const NativeMethodDesc* GetGestureEventInstanceMethods(uint16_t& count) {
    // The count is in rows, not script members: each RD_GS line adds two, so this table reports
    // 21.
    count = uint16_t(std::size(kGestureEventMethods));
    return kGestureEventMethods;
}
const NativeMethodDesc* GetTransformGestureEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kTransformGestureEventMethods));
    return kTransformGestureEventMethods;
}
const NativeMethodDesc* GetPressAndTapGestureEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kPressAndTapGestureEventMethods));
    return kPressAndTapGestureEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
