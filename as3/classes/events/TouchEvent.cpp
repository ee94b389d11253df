// flash.events.TouchEvent: construction, the lazily derived local values, clone and toString.
#include "as3/classes/events/TouchEvent.h"

#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/events/MouseEvent.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace AS3 {

// Holds the data of one touch and serves it to script, with positions and sizes kept in twips and
// converted to pixels at the script boundary. Local position and size are either given to the
// constructor or worked out from the stage values on first use, and localValid records which of
// them has happened. ComputeLocal must therefore run before a local field is read or written by a
// thunk. The related object is a counted reference that the collector visits and the destructor
// releases.
TouchEvent::~TouchEvent() {
    relatedObject.Reset();
}

// The related object may be part of a reference cycle, so it is reported to the collector along
// with what Event holds.
void TouchEvent::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Event::VisitChildren(collector, visitor);
    relatedObject.Visit(collector, visitor);
}

// Event takes the leading arguments, then each later one is applied only if argc reaches it. A
// number that fails to convert leaves its field unchanged.
void TouchEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    Event::AS3Constructor(argc, argv);
    int32_t id = 0;
    if (argc > 3 && argv[3].ToInt32(id))
        touchPointID = id;
    if (argc > 4)
        isPrimaryTouchPoint = argv[4].ToBoolean();
    // The order matches arguments 5 to 8: localX, localY, sizeX, sizeY. The values arrive in
    // pixels and are stored in twips.
    double* const twips[4] = {&localX, &localY, &sizeX, &sizeY};
    for (uint32_t i = 0; i < 4; ++i) {
        double n = 0.0;
        if (argc > 5 + i && argv[5 + i].ToNumber(n)) {
            *twips[i] = n * MouseEvent::kTwips;
            // One supplied value is enough to mark all four as final, so ComputeLocal will not
            // replace them. With argc of 7, localX and localY are set and the two sizes keep their
            // initial values.
            localValid = true;
        }
    }
    double p = 0.0;
    if (argc > 9 && argv[9].ToNumber(p))
        pressure = p;
    if (argc > 10) {
        relatedObject.Reset();
        if (argv[10].IsObject() && argv[10].AsObject()) {
            auto* object = static_cast<AS3Object*>(argv[10].AsObject());
            // An object of another class is silently dropped here and the reference stays empty,
            // whereas the property setter raises an error for it.
            if (IsOfClassName(object, "flash.display.InteractiveObject"))
                relatedObject = object;
        }
    }
    // The order is that of arguments 11 to 15 and must not be changed. With argc of 13 only
    // ctrlKey and altKey are set.
    bool* const keys[5] = {&ctrlKey, &altKey, &shiftKey, &commandKey, &controlKey};
    for (uint32_t i = 0; i < 5; ++i) {
        if (argc > 11 + i)
            *keys[i] = argv[11 + i].ToBoolean();
    }
}

ClassTraits* TouchEvent::GetEventClass() {
    return FindEventClass(GetVM(), "TouchEvent");
}

// Copies the raw twips together with localValid. The flag has to travel with the values: a copy of
// an event whose local values are not worked out yet still holds stage sizes, and must convert
// them itself later.
Event* TouchEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* t = dynamic_cast<TouchEvent*>(copy)) {
        t->altKey = altKey;
        t->ctrlKey = ctrlKey;
        t->shiftKey = shiftKey;
        t->commandKey = commandKey;
        t->controlKey = controlKey;
        t->relatedObject = relatedObject;
        t->localX = localX;
        t->localY = localY;
        t->sizeX = sizeX;
        t->sizeY = sizeY;
        t->stageX = stageX;
        t->stageY = stageY;
        t->pressure = pressure;
        t->touchPointID = touchPointID;
        t->isPrimaryTouchPoint = isPrimaryTouchPoint;
        t->localValid = localValid;
    }
    return copy;
}

// Turns the stage position and size into the target's own space, at most once. The sizes are
// converted in place, so a second run would scale them again; localValid prevents that.
void TouchEvent::ComputeLocal() {
    if (localValid)
        return;
    // Set before the matrix is looked up, so a failed lookup counts as done too: the zeros stored
    // below stay and no later call tries again.
    localValid = true;
    Render::Matrix2x4 world;
    if (!MouseEvent::GetTargetWorldMatrix(this, world)) {
        localX = localY = sizeX = sizeY = 0.0;
        return;
    }
    Render::Matrix2x4 inverse = world.GetInverse();
    // Maps the stage point back through the inverse. For a target scaled by 2 and moved by 100, a
    // stage x of 300 becomes (300 - 100) / 2 = 100. The matrix works in float, hence the casts.
    Render::PointF local = inverse.Transform(Render::PointF(float(stageX), float(stageY)));
    localX = double(local.x);
    localY = double(local.y);
    // A size is a vector: no translation.
    inverse.M[0][3] = 0.0f;
    // Must come after the position was transformed, which needs the translation. In the example
    // above a size of 40 becomes 20; with the translation left in, it would come out as 20 - 50 =
    // -30.
    inverse.M[1][3] = 0.0f;
    Render::PointF size = inverse.Transform(Render::PointF(float(sizeX), float(sizeY)));
    sizeX = double(size.x);
    sizeY = double(size.y);
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

// Gives null when self is no TouchEvent, and the thunks test for that before they touch a field.
TouchEvent* SelfTouch(VM& vm, const AS3Value& self) { return SelfAs<TouchEvent>(vm, self); }

// Makes a getter and setter pair for one bool field from the shared templates. The names it forms,
// such as TouchGetAltKey, are the ones RD_TOUCH_GS puts together for the method table.
#define RD_TOUCH_BOOL(Name, field)                                                  \
    constexpr auto TouchGet##Name = GetBoolField<TouchEvent, &TouchEvent::field>;                            \
    constexpr auto TouchSet##Name = SetBoolField<TouchEvent, &TouchEvent::field>;
RD_TOUCH_BOOL(AltKey, altKey)
RD_TOUCH_BOOL(CtrlKey, ctrlKey)
RD_TOUCH_BOOL(ShiftKey, shiftKey)
RD_TOUCH_BOOL(CommandKey, commandKey)
RD_TOUCH_BOOL(ControlKey, controlKey)
RD_TOUCH_BOOL(IsPrimaryTouchPoint, isPrimaryTouchPoint)
#undef RD_TOUCH_BOOL

#define RD_TOUCH_LOCAL(Name, field)                                                                     \
    void TouchGet##Name(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {          \
        if (TouchEvent* e = SelfTouch(vm, self)) {                                                      \
            e->ComputeLocal();                                                                          \
            result.SetNumber(e->field * MouseEvent::kPixels);                                           \
        }                                                                                               \
    }                                                                                                   \
    void TouchSet##Name(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {            \
        double n = 0.0;                                                                                 \
        if (TouchEvent* e = SelfTouch(vm, self); e && argv[0].ToNumber(n)) {                            \
            e->ComputeLocal();                                                                          \
            e->field = n * MouseEvent::kTwips;                                                          \
        }                                                                                               \
    }
RD_TOUCH_LOCAL(LocalX, localX)
RD_TOUCH_LOCAL(LocalY, localY)
RD_TOUCH_LOCAL(SizeX, sizeX)
RD_TOUCH_LOCAL(SizeY, sizeY)
#undef RD_TOUCH_LOCAL

void TouchGetStageX(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Stage values are the input of ComputeLocal and not its result, so they are read without
    // calling it.
    if (TouchEvent* e = SelfTouch(vm, self))
        result.SetNumber(e->stageX * MouseEvent::kPixels);
}
void TouchGetStageY(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (TouchEvent* e = SelfTouch(vm, self))
        result.SetNumber(e->stageY * MouseEvent::kPixels);
}
// Pressure is no length, so it passes in both directions without the twips conversion.
void TouchGetPressure(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (TouchEvent* e = SelfTouch(vm, self))
        result.SetNumber(e->pressure);
}
void TouchSetPressure(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    double n = 0.0;
    if (TouchEvent* e = SelfTouch(vm, self); e && argv[0].ToNumber(n))
        e->pressure = n;
}
void TouchGetTouchPointID(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (TouchEvent* e = SelfTouch(vm, self))
        result.SetInt(e->touchPointID);
}
// The id changes only if the argument converts to an integer; otherwise the old one stays.
void TouchSetTouchPointID(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    int32_t n = 0;
    if (TouchEvent* e = SelfTouch(vm, self); e && argv[0].ToInt32(n))
        e->touchPointID = n;
}
// A constant answer: no state stands behind this property.
void TouchGetInaccessible(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (SelfTouch(vm, self))
        result.SetBool(false);
}
// Accepts the assignment and ignores the value, so the getter goes on returning false.
void TouchSetInaccessible(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    SelfTouch(vm, self);
}
// The event keeps its own reference, so this uses SetObject and not the SetObjectNoAddRef that
// TouchClone uses for a fresh copy.
void TouchGetRelatedObject(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (TouchEvent* e = SelfTouch(vm, self))
        result.SetObject(static_cast<AS3Object*>(e->relatedObject.Get()));
}
void TouchSetRelatedObject(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (TouchEvent* e = SelfTouch(vm, self)) {
        // Anything that is not an object becomes nullptr, passes the class check and clears the
        // reference.
        AS3Object* object = argv[0].IsObject() ? static_cast<AS3Object*>(argv[0].AsObject()) : nullptr;
        if (object && !IsOfClassName(object, "flash.display.InteractiveObject")) {
            // Returns before the assignment, so a rejected object leaves the previous one in
            // place.
            vm.ThrowError(ErrorClass::kTypeError, 1034);
            return;
        }
        e->relatedObject = object;
    }
}
// Hands the reference returned by Clone straight to the result, without adding one.
void TouchClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (TouchEvent* e = SelfTouch(vm, self))
        result.SetObjectNoAddRef(e->Clone());
}
void TouchToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    TouchEvent* e = SelfTouch(vm, self);
    if (!e)
        return;
    // The order here is the order of the properties in the text.
    static const char* const kNames[] = {
        "type",  "bubbles", "cancelable", "eventPhase",    "touchPointID", "isPrimaryTouchPoint",
        "localX", "localY", "stageX",     "stageY",        "sizeX",        "sizeY",
        "relatedObject", "ctrlKey", "altKey", "shiftKey", "commandKey", "controlKey"};
    FormatEventText(vm, e, kNames, result);
}
void TouchUpdateAfterEvent(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (SelfTouch(vm, self))
        LogNotImplemented("instance::TouchEvent", "updateAfterEvent");
}


// Expands to two rows, getter then setter, under one script name. It needs both TouchGet and
// TouchSet functions for the given Name, so a read-only property is written out by hand.
#define RD_TOUCH_GS(Name, name)                                                                         \
    {TouchGet##Name, nullptr, name, nullptr, kEventGetter, nullptr},                                       \
        {TouchSet##Name, nullptr, name, nullptr, kEventSetter, nullptr}

// The stageX and stageY rows have a getter only, so script cannot move the point from which the
// local values are derived.
const NativeMethodDesc kTouchEventMethods[] = {
    RD_TOUCH_GS(AltKey, "altKey"),
    RD_TOUCH_GS(CommandKey, "commandKey"),
    RD_TOUCH_GS(ControlKey, "controlKey"),
    RD_TOUCH_GS(CtrlKey, "ctrlKey"),
    RD_TOUCH_GS(IsPrimaryTouchPoint, "isPrimaryTouchPoint"),
    RD_TOUCH_GS(Inaccessible, "isRelatedObjectInaccessible"),
    RD_TOUCH_GS(LocalX, "localX"),
    RD_TOUCH_GS(LocalY, "localY"),
    RD_TOUCH_GS(Pressure, "pressure"),
    RD_TOUCH_GS(RelatedObject, "relatedObject"),
    RD_TOUCH_GS(ShiftKey, "shiftKey"),
    RD_TOUCH_GS(SizeX, "sizeX"),
    RD_TOUCH_GS(SizeY, "sizeY"),
    {TouchGetStageX, nullptr, "stageX", nullptr, kEventGetter, nullptr},
    {TouchGetStageY, nullptr, "stageY", nullptr, kEventGetter, nullptr},
    RD_TOUCH_GS(TouchPointID, "touchPointID"),
    {TouchClone, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {TouchToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
    {TouchUpdateAfterEvent, nullptr, "updateAfterEvent", nullptr, kEventCall0, nullptr},
};
#undef RD_TOUCH_GS

} // namespace

// The count follows the array, including the rows that come in pairs from the macro.
const NativeMethodDesc* GetTouchEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kTouchEventMethods));
    return kTouchEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
