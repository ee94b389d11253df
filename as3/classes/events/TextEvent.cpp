// flash.events.TextEvent and IMEEvent: construction, the text member, clone and toString, and the
// unbuilt members of ContextMenuEvent (whose instances are plain events).
#include "as3/classes/events/TextEvent.h"

#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/events/FocusEvent.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Gives TextEvent its text, its clone and its script members, and builds such events for native
// callers. The string starts out empty, is filled from the fourth constructor argument or by a
// later write, and is read back through the thunks in the method tables. Each thunk first turns
// self into a TextEvent and does nothing more when that yields null. CreateTextEventObject runs
// the script constructor first and only then sets the controller and button, because no
// constructor argument carries them.
TextEvent::TextEvent(InstanceTraits* traits)
    : Event(traits), text(traits->GetVM().GetStringManager().GetEmptyString()) {}

// Index 3 is the text; the whole argument list then goes on to Event. With argc of 3 or less the
// text is left alone, so a new event keeps the empty string.
void TextEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    if (argc > 3) {
        RIr::ASString s = GetVM().GetStringManager().GetEmptyString();
        // Converts into a local, so a failed conversion leaves the old text in place.
        if (argv[3].ToString(s))
            text = s;
    }
    Event::AS3Constructor(argc, argv);
}

ClassTraits* TextEvent::GetEventClass() {
    return FindEventClass(GetVM(), "TextEvent");
}

// Event::Clone makes the copy and this adds the fields declared by TextEvent. A new field must be
// added here too, or clones lose it. When the copy is null or no TextEvent, the cast gives null
// and the copy is returned as it came.
Event* TextEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* t = dynamic_cast<TextEvent*>(copy)) {
        t->text = text;
        t->controllerIdx = controllerIdx;
        t->buttonIdx = buttonIdx;
    }
    return copy;
}

bool CreateTextEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type, bool bubbles,
                           bool cancelable, const RIr::ASString& text, bool extended, uint32_t controllerIdx,
                           uint32_t buttonIdx) {
    // Drops whatever the caller's pointer held before anything can fail.
    out.Reset();
    Class* klass = extended ? FindOtherEventClass(vm, "rediduduv.rir.TextEventEx") : nullptr;
    // Reached for a plain event and also when the extended class was not found. Each step of the
    // lookup may give null, which ends in the false return below.
    if (!klass) {
        ClassTraits* ct = FindEventClass(vm, "TextEvent");
        InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
        klass = it ? it->GetConstructor() : nullptr;
    }
    AS3Value args[4];
    args[0].SetString(type);
    args[1].SetBool(bubbles);
    args[2].SetBool(cancelable);
    args[3].SetString(text);
    if (!klass || !vm.ConstructInstance(out, klass, 4, args))
        return false;
    // The class was found by name, so the native type is checked before its fields are touched. An
    // object of another type is released and reported as failure.
    auto* made = dynamic_cast<TextEvent*>(out.Get());
    if (!made) {
        out.Reset();
        return false;
    }
    // Set after construction, so code run by the constructor still sees the initial 0 for both.
    if (extended) {
        made->controllerIdx = controllerIdx;
        made->buttonIdx = buttonIdx;
    }
    return true;
}

// Counts UTF-16 code units up to the terminator, so a surrogate pair counts as 2 and "ab" gives 2.
// A null pointer gives a count of 0.
void TextEvent::SetTextFromWideString(const char16_t* chars) {
    size_t count = 0;
    if (chars) {
        while (chars[count])
            ++count;
    }
    text = GetVM().GetStringManager().CreateFromWideChars(chars, count);
}

void IMEEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    TextEvent::AS3Constructor(argc, argv);
    LogNotImplemented("instance::IMEEvent", "AS3Constructor");
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

TextEvent* SelfText(VM& vm, const AS3Value& self) { return SelfAs<TextEvent>(vm, self); }

void TextGetText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (TextEvent* e = SelfText(vm, self))
        result.SetString(e->text);
}
// Self is resolved before the argument is converted, and a failed conversion keeps the previous
// text.
void TextSetText(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    TextEvent* e = SelfText(vm, self);
    if (!e)
        return;
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (argv[0].ToString(s))
        e->text = s;
}
// Clone is virtual, so a subclass override is honoured. The result takes over the returned
// reference without adding another.
void TextClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (TextEvent* e = SelfText(vm, self))
        result.SetObjectNoAddRef(e->Clone());
}
void TextToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    TextEvent* e = SelfText(vm, self);
    if (!e)
        return;
    static const char* const kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "text"};
    StringManager& sm = vm.GetStringManager();
    // One slot for the class name plus one per property: 5 names make 6 arguments. Both sizes come
    // from kNames, so extending that list is enough.
    AS3Value args[1 + std::size(kNames)];
    args[0].SetString(sm.CreateFromCString("TextEvent"));
    for (size_t i = 0; i < std::size(kNames); ++i)
        args[i + 1].SetString(sm.CreateFromCString(kNames[i]));
    AS3Value out;
    // The text goes through a local, so result is written only when formatting succeeded.
    if (e->FormatToString(out, uint32_t(std::size(args)), args))
        result = out;
}
void IMECloneNull(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (SelfText(vm, self))
        result.SetNull();
}
void IMEToStringEmpty(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (SelfText(vm, self))
        result.SetString(vm.GetStringManager().GetEmptyString());
}


// The getter and the setter share the name "text" and are told apart by their kind.
const NativeMethodDesc kTextEventMethods[] = {
    {TextGetText, nullptr, "text", nullptr, kEventGetter, nullptr},
    {TextSetText, nullptr, "text", nullptr, kEventSetter, nullptr},
    {TextClone, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {TextToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};

const NativeMethodDesc kIMEEventMethods[] = {
    {IMECloneNull, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {IMEToStringEmpty, nullptr, "toString", nullptr, kEventCall0, nullptr},
};

const NativeMethodDesc kContextMenuEventMethods[] = {
    {VM::NotImplementedStub, nullptr, "contextMenuOwner", nullptr, kEventGetter, nullptr},
    {VM::NotImplementedStub, nullptr, "contextMenuOwner", nullptr, kEventSetter, nullptr},
    {VM::NotImplementedStub, nullptr, "mouseTarget", nullptr, kEventGetter, nullptr},
    {VM::NotImplementedStub, nullptr, "mouseTarget", nullptr, kEventSetter, nullptr},
    {VM::NotImplementedStub, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {VM::NotImplementedStub, nullptr, "toString", nullptr, kEventCall0, nullptr},
};

} // namespace

// The count is taken from the array itself, so it follows the table when rows change. The table
// has static storage and the returned pointer stays valid.
const NativeMethodDesc* GetTextEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kTextEventMethods));
    return kTextEventMethods;
}

const NativeMethodDesc* GetIMEEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kIMEEventMethods));
    return kIMEEventMethods;
}

const NativeMethodDesc* GetContextMenuEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kContextMenuEventMethods));
    return kContextMenuEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
