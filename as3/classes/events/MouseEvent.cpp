// flash.events.MouseEvent: construction, the twips fields behind the pixel members, the stage
// position through the target's world matrix, clone, toString and the player-side creator.
#include "as3/classes/events/MouseEvent.h"

#include <cstring>
#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/events/FocusEvent.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/classes/rir/Extensions.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/NativeClass.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace AS3 {

// Mouse positions live in localX and localY as twips, 20 to the pixel, and the script thunks
// convert at the boundary. The stage position is not stored: each read runs the local point
// through the target's world matrix. CreateMouseEventObject goes the other way, building an event
// and deriving its local point from the mouse's stage point through the inverse matrix, so the
// target must be set before the position. The class-name test below decides which targets count as
// display objects and which objects may become relatedObject. The method table at the end binds
// the thunks to their script names.
bool IsOfClassName(AS3Object* object, const char* qualifiedName) {
    if (!object)
        return false;
    // The walk starts at the object's own traits and climbs through the parents, so an instance of
    // a subclass matches as well. The comparison is exact and case-sensitive on the dotted name,
    // package included.
    for (Traits* t = object->GetTraits(); t; t = t->GetParent()) {
        if (std::strcmp(t->GetQualifiedName(true).ToCStr(), qualifiedName) == 0)
            return true;
    }
    return false;
}

MouseEvent::~MouseEvent() {
    relatedObject.Reset();
}

// relatedObject is a collected reference, so it has to be reported here next to the base's own
// children. A further GCPtr field in this class would need its own Visit line.
void MouseEvent::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Event::VisitChildren(collector, visitor);
    relatedObject.Visit(collector, visitor);
}

// Takes (type, bubbles, cancelable, localX, localY, relatedObject, ctrlKey, altKey, shiftKey,
// buttonDown, delta). An argument beyond argc leaves its field as it was, which lets the
// player-side creator pass the type alone.
void MouseEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    Event::AS3Constructor(argc, argv);
    // A mouse event bubbles unless the caller says otherwise. This comes after the base
    // constructor so that it overrides the flag left there.
    if (argc < 2)
        SetFlag(kBubbles, true);
    // Positions arrive in pixels and are stored as twips, so 12.5 becomes 250. A failed conversion
    // skips the assignment and keeps the old position.
    double n = 0.0;
    if (argc > 3 && argv[3].ToNumber(n))
        localX = n * kTwips;
    if (argc > 4 && argv[4].ToNumber(n))
        localY = n * kTwips;
    if (argc > 5) {
        // Cleared first, so a null, a primitive or an object that is no InteractiveObject ends up
        // as null without an error. The relatedObject setter is stricter and throws for an object
        // of the wrong class.
        relatedObject.Reset();
        if (argv[5].IsObject() && argv[5].AsObject()) {
            auto* object = static_cast<AS3Object*>(argv[5].AsObject());
            if (IsOfClassName(object, "flash.display.InteractiveObject"))
                relatedObject = object;
        }
    }
    if (argc > 6)
        ctrlKey = argv[6].ToBoolean();
    if (argc > 7)
        altKey = argv[7].ToBoolean();
    if (argc > 8)
        shiftKey = argv[8].ToBoolean();
    // Only bit 0 stands for buttonDown; the other button bits keep their values.
    if (argc > 9)
        buttons = argv[9].ToBoolean() ? (buttons | 1u) : (buttons & ~1u);
    int32_t d = 0;
    if (argc > 10 && argv[10].ToInt32(d))
        delta = d;
}

ClassTraits* MouseEvent::GetEventClass() {
    return FindEventClass(GetVM(), "MouseEvent");
}

// Adds the mouse fields to the copy made by the base. The cast yields null when the base returned
// null or another type, and then copy is returned as it is. Positions are copied as twips without
// a round trip through pixels, and the stage position needs no copying because it is worked out
// from the event's own target. A new field has to be added here too.
Event* MouseEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* m = dynamic_cast<MouseEvent*>(copy)) {
        m->altKey = altKey;
        m->ctrlKey = ctrlKey;
        m->shiftKey = shiftKey;
        m->delta = delta;
        m->relatedObject = relatedObject;
        m->localX = localX;
        m->localY = localY;
        m->buttons = buttons;
    }
    return copy;
}

// Gives null when there is no target, the target is not a DisplayObject, it has no display node,
// or the node cannot supply its matrix. In the last case world has already been overwritten, so
// callers use it only after a non-null result.
EventDisplayNode* MouseEvent::GetTargetWorldMatrix(Event* event, Render::Matrix2x4& world) {
    AS3Object* target = event->GetTarget();
    if (!target || !IsOfClassName(target, "flash.display.DisplayObject"))
        return nullptr;
    auto* dispatcher = dynamic_cast<EventDispatcher*>(target);
    EventDisplayNode* node = dispatcher ? dispatcher->GetDisplayNode() : nullptr;
    if (!node)
        return nullptr;
    world.SetIdentity();
    if (!node->GetWorldMatrix(&world))
        return nullptr;
    return node;
}

// Without a usable target both coordinates are 0, so script reads a stage position of 0, 0 instead
// of getting an error.
void MouseEvent::StageTwips(float& x, float& y) {
    Render::Matrix2x4 world;
    if (!GetTargetWorldMatrix(this, world)) {
        x = y = 0.0f;
        return;
    }
    const float lx = float(localX);
    const float ly = float(localY);
    // Columns 0 and 1 weigh x and y, and column 3 holds the translation. With an unscaled,
    // unrotated target moved by 200 twips, a localX of 100 gives 300 twips, which GetStageX
    // returns as 15 pixels.
    x = world.M[0][0] * lx + world.M[0][1] * ly + world.M[0][3];
    y = world.M[1][0] * lx + world.M[1][1] * ly + world.M[1][3];
}

// Twips to pixels by a division in double, the nearest Number to the pixel: a single-precision
// 0.05 turns twip 5656 into 282.80002, and even a double 0.05 turns twip 3 into 0.15000000000000002.
double MouseEvent::GetStageX() {
    float x, y;
    // Worked out again on each read, so the value follows a target that has moved since the event
    // was made.
    StageTwips(x, y);
    return double(x) / kTwips;
}

double MouseEvent::GetStageY() {
    float x, y;
    StageTwips(x, y);
    return double(y) / kTwips;
}

// Reads the target's matrix, so SetTarget has to come first; with no target set the position
// becomes 0, 0. The point is in twips already and is stored without scaling.
void MouseEvent::SetLocalFromStagePoint(float x, float y) {
    Render::Matrix2x4 world;
    if (!GetTargetWorldMatrix(this, world)) {
        localX = localY = 0.0;
        return;
    }
    Render::PointF local = world.TransformByInverse(Render::PointF(x, y));
    localX = double(local.x);
    localY = double(local.y);
}

bool CreateMouseEventObject(GCPtr<AS3Object>& out, VM& vm, const PlayerEventRecord& record,
                            const RIr::ASString& type, AS3Object* target, const PlayerMouseState& mouse) {
    // With extensions on, the extended class is preferred; if it cannot be found, the plain
    // MouseEvent class is used instead. The same flag guards the extended fields further down.
    const bool extended = ExtensionsEnabled(vm);
    Class* klass = extended ? FindOtherEventClass(vm, "rediduduv.rir.MouseEventEx") : nullptr;
    if (!klass) {
        ClassTraits* ct = FindEventClass(vm, "MouseEvent");
        InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
        klass = it ? it->GetConstructor() : nullptr;
    }
    // Only the type goes through the constructor. The other fields are filled in directly below,
    // which avoids converting them to script values and back.
    AS3Value arg;
    arg.SetString(type);
    if (!klass || !vm.ConstructInstance(out, klass, 1, &arg))
        return false;
    // An instance that is not a MouseEvent is released again, so this failure leaves out empty.
    auto* e = dynamic_cast<MouseEvent*>(out.Get());
    if (!e) {
        out.Reset();
        return false;
    }
    // Set before SetLocalFromStagePoint, which finds the world matrix through the target.
    e->SetTarget(target);
    // These two event codes do not bubble. The flag is written either way, because construction
    // with a single argument has just switched bubbling on.
    const bool roll = record.eventCode == 0x2000 || record.eventCode == 0x4000;
    e->SetFlag(Event::kBubbles, !roll);
    e->SetFlag(Event::kCancelable, false);
    e->altKey = (record.modifiers & PlayerEventRecord::kAlt) != 0;
    e->ctrlKey = (record.modifiers & PlayerEventRecord::kCtrl) != 0;
    e->shiftKey = (record.modifiers & PlayerEventRecord::kShift) != 0;
    e->delta = int32_t(record.wheelDelta);
    if (auto* ex = extended ? dynamic_cast<MouseEventEx*>(e) : nullptr) {
        // The index byte is sign-extended before it is widened: 1 stays 1, while 255 becomes -1
        // and is stored as 0xFFFFFFFF.
        ex->mouseIdx = uint32_t(int32_t(int8_t(record.controllerIdx)));
        ex->buttonIdx = record.asciiCode;
        ex->nestingIdx = record.nestingIdx;
    }
    e->SetLocalFromStagePoint(mouse.x, mouse.y);
    // For these four codes the event reports the buttons as they were before the current state;
    // other codes report the current buttons.
    const bool previous = roll || record.eventCode == 0x100000a || record.eventCode == 0x100000b;
    e->buttons = previous ? mouse.prevButtons : mouse.buttons;
    return true;
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

// The thunks test this result and leave both the event and the script result alone when it is
// null.
MouseEvent* SelfMouse(VM& vm, const AS3Value& self) { return SelfAs<MouseEvent>(vm, self); }

// Makes one getter and one setter per flag from the shared field templates, under the names the
// method table uses.
#define RD_MOUSE_BOOL(Name, field)                                                  \
    constexpr auto MouseGet##Name = GetBoolField<MouseEvent, &MouseEvent::field>;                            \
    constexpr auto MouseSet##Name = SetBoolField<MouseEvent, &MouseEvent::field>;
RD_MOUSE_BOOL(AltKey, altKey)
RD_MOUSE_BOOL(CtrlKey, ctrlKey)
RD_MOUSE_BOOL(ShiftKey, shiftKey)
#undef RD_MOUSE_BOOL

void MouseGetButtonDown(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseEvent* e = SelfMouse(vm, self))
        result.SetBool((e->buttons & 1u) != 0);
}
void MouseSetButtonDown(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (MouseEvent* e = SelfMouse(vm, self))
        e->buttons = argv[0].ToBoolean() ? (e->buttons | 1u) : (e->buttons & ~1u);
}
void MouseGetClickCount(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (SelfMouse(vm, self)) {
        LogNotImplemented("MouseEvent", "clickCountGet");
        result.SetInt(0);
    }
}
void MouseGetDelta(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseEvent* e = SelfMouse(vm, self))
        result.SetInt(e->delta);
}
void MouseSetDelta(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    // The setter converts before it stores, so a value that fails to convert leaves the old delta
    // in place.
    int32_t d = 0;
    if (MouseEvent* e = SelfMouse(vm, self); e && argv[0].ToInt32(d))
        e->delta = d;
}
void MouseGetLocalX(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseEvent* e = SelfMouse(vm, self))
        result.SetNumber(e->localX * MouseEvent::kPixels);
}
void MouseSetLocalX(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    // Script gives pixels and the field takes twips: 1.5 is stored as 30. The product stays a
    // double, so fractions of a twip are kept.
    double n = 0.0;
    if (MouseEvent* e = SelfMouse(vm, self); e && argv[0].ToNumber(n))
        e->localX = n * MouseEvent::kTwips;
}
void MouseGetLocalY(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseEvent* e = SelfMouse(vm, self))
        result.SetNumber(e->localY * MouseEvent::kPixels);
}
void MouseSetLocalY(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    double n = 0.0;
    if (MouseEvent* e = SelfMouse(vm, self); e && argv[0].ToNumber(n))
        e->localY = n * MouseEvent::kTwips;
}
void MouseGetRelatedObject(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseEvent* e = SelfMouse(vm, self))
        result.SetObject(static_cast<AS3Object*>(e->relatedObject.Get()));
}
void MouseSetRelatedObject(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (MouseEvent* e = SelfMouse(vm, self)) {
        // A null or a value that is not an object clears the reference. An object of another class
        // raises TypeError 1034 and the old reference stays.
        AS3Object* object = argv[0].IsObject() ? static_cast<AS3Object*>(argv[0].AsObject()) : nullptr;
        if (object && !IsOfClassName(object, "flash.display.InteractiveObject")) {
            vm.ThrowError(ErrorClass::kTypeError, 1034);
            return;
        }
        e->relatedObject = object;
    }
}
void MouseGetStageX(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseEvent* e = SelfMouse(vm, self))
        result.SetNumber(e->GetStageX());
}
void MouseGetStageY(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseEvent* e = SelfMouse(vm, self))
        result.SetNumber(e->GetStageY());
}
void MouseClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // The reference returned by Clone is handed to the result, hence no additional one is taken.
    if (MouseEvent* e = SelfMouse(vm, self))
        result.SetObjectNoAddRef(e->Clone());
}
void MouseToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    MouseEvent* e = SelfMouse(vm, self);
    if (!e)
        return;
    static const char* const kNames[] = {"type",   "bubbles", "cancelable",    "eventPhase", "localX",
                                         "localY", "stageX",  "stageY",        "relatedObject",
                                         "ctrlKey", "altKey", "shiftKey",      "delta"};
    FormatEventText(vm, e, kNames, result, "MouseEvent");
}
void MouseUpdateAfterEvent(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (SelfMouse(vm, self))
        LogNotImplemented("MouseEvent", "updateAfterEvent");
}


const NativeArgType kMouseInteractiveType = {"InteractiveObject", "flash.display"};
const NativeArgType* const kMouseSigInteractive[] = {&kMouseInteractiveType};
// The first slot is the return type, null for void, and the argument types follow.
const NativeArgType* const kMouseSigVoidOfInteractive[] = {nullptr, &kMouseInteractiveType};
const NativeArgType* const kArgSigEvent[] = {&kArgTypeEvent};

// commandKey, controlKey and ctrlKey share one pair of thunks and one field, so writing any of
// them changes all three. clickCount, stageX and stageY have a getter only.
const NativeMethodDesc kMouseEventMethods[] = {
    {MouseGetAltKey, kSigBoolean, "altKey", nullptr, kEventGetter, nullptr},
    {MouseSetAltKey, kSigVoidOfBoolean, "altKey", nullptr, kEventSetter, nullptr},
    {MouseGetButtonDown, kSigBoolean, "buttonDown", nullptr, kEventGetter, nullptr},
    {MouseSetButtonDown, kSigVoidOfBoolean, "buttonDown", nullptr, kEventSetter, nullptr},
    {MouseGetClickCount, kSigInt, "clickCount", nullptr, kEventGetter, nullptr},
    {MouseGetCtrlKey, kSigBoolean, "commandKey", nullptr, kEventGetter, nullptr},
    {MouseSetCtrlKey, kSigVoidOfBoolean, "commandKey", nullptr, kEventSetter, nullptr},
    {MouseGetCtrlKey, kSigBoolean, "controlKey", nullptr, kEventGetter, nullptr},
    {MouseSetCtrlKey, kSigVoidOfBoolean, "controlKey", nullptr, kEventSetter, nullptr},
    {MouseGetCtrlKey, kSigBoolean, "ctrlKey", nullptr, kEventGetter, nullptr},
    {MouseSetCtrlKey, kSigVoidOfBoolean, "ctrlKey", nullptr, kEventSetter, nullptr},
    {MouseGetDelta, kSigInt, "delta", nullptr, kEventGetter, nullptr},
    {MouseSetDelta, kSigVoidOfInt, "delta", nullptr, kEventSetter, nullptr},
    {MouseGetLocalX, kSigNumber, "localX", nullptr, kEventGetter, nullptr},
    {MouseSetLocalX, kSigVoidOfNumber, "localX", nullptr, kEventSetter, nullptr},
    {MouseGetLocalY, kSigNumber, "localY", nullptr, kEventGetter, nullptr},
    {MouseSetLocalY, kSigVoidOfNumber, "localY", nullptr, kEventSetter, nullptr},
    {MouseGetRelatedObject, kMouseSigInteractive, "relatedObject", nullptr, kEventGetter, nullptr},
    {MouseSetRelatedObject, kMouseSigVoidOfInteractive, "relatedObject", nullptr, kEventSetter, nullptr},
    {MouseGetShiftKey, kSigBoolean, "shiftKey", nullptr, kEventGetter, nullptr},
    {MouseSetShiftKey, kSigVoidOfBoolean, "shiftKey", nullptr, kEventSetter, nullptr},
    {MouseGetStageX, kSigNumber, "stageX", nullptr, kEventGetter, nullptr},
    {MouseGetStageY, kSigNumber, "stageY", nullptr, kEventGetter, nullptr},
    {MouseClone, kArgSigEvent, "clone", nullptr, kEventCall0, nullptr},
    {MouseToString, kSigString, "toString", nullptr, kEventCall0, nullptr},
    {MouseUpdateAfterEvent, kSigVoid, "updateAfterEvent", nullptr, kEventCall0, nullptr},
};

} // namespace

// The count is taken from the array itself, so a new table row needs no change here.
const NativeMethodDesc* GetMouseEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kMouseEventMethods));
    return kMouseEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
