// What the event classes share: the instance traits of an event record, and of their member
// entries the receiver check (TypeError 1034 for another kind), Boolean field accessors and the
// property list of toString.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/classes/events/Event.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Instance traits that make the native event record T for its class and script subclasses.
template <class T>
using EventRecordInstanceTraits = NativeInstanceTraits<T, NativeConstructor::kBase, EventInstanceTraits>;

template <class E> E* SelfAs(VM& vm, const AS3Value& self) {
    E* e = E::FromValue(self);
    if (!e)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return e;
}

template <class E, bool E::*Field>
void GetBoolField(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (E* e = SelfAs<E>(vm, self))
        result.SetBool(e->*Field);
}

template <class E, bool E::*Field>
void SetBoolField(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (E* e = SelfAs<E>(vm, self))
        e->*Field = argv[0].ToBoolean();
}

// "[Class prop=value ...]" over the named properties, through the event's FormatToString; the
// name text is the event's class name unless given.
template <class E, size_t N>
void FormatEventText(VM& vm, E* e, const char* const (&names)[N], AS3Value& result,
                     const char* name = nullptr) {
    StringManager& sm = vm.GetStringManager();
    AS3Value args[1 + N];
    args[0].SetString(sm.CreateFromCString(name ? name : e->GetClassName()));
    for (size_t i = 0; i < N; ++i)
        args[i + 1].SetString(sm.CreateFromCString(names[i]));
    AS3Value text;
    if (e->FormatToString(text, uint32_t(1 + N), args))
        result = text;
}

// Drops what a declared object variable of a native record holds; the machine keeps a namespace
// there with bit 1 of the word set.
inline void ReleaseDeclaredObject(GCObject*& word) {
    GCObject* p = reinterpret_cast<GCObject*>(reinterpret_cast<uintptr_t>(word) & ~uintptr_t(2));
    ReleaseGCSlot(p);
    word = nullptr;
}

// The shapes of the member entries of the event classes.
constexpr uint32_t kEventGetter = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kEventSetter = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t kEventCall0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);

// A member that exists only so that movies naming it run: the warning, then undefined.
#define RD_EVENT_UNBUILT(name, shape)                                                                        \
    { VM::NotImplementedStub, nullptr, name, nullptr, shape, nullptr }

// The script clone: the event's native copy.
template <class E> void CloneThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (E* e = SelfAs<E>(vm, self))
        result.SetObjectNoAddRef(e->Clone());
}

} // namespace AS3
} // namespace Rediduduv
