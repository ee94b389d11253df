// What the event classes' member entries share: the receiver check (TypeError 1034 for another
// kind), Boolean field accessors and the property list of toString.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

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

// "[Class prop=value ...]" over the named properties, through the event's FormatToString.
template <class E, size_t N>
void FormatEventText(VM& vm, E* e, const char* const (&names)[N], AS3Value& result) {
    StringManager& sm = vm.GetStringManager();
    AS3Value args[1 + N];
    args[0].SetString(sm.CreateFromCString(e->GetClassName()));
    for (size_t i = 0; i < N; ++i)
        args[i + 1].SetString(sm.CreateFromCString(names[i]));
    AS3Value text;
    if (e->FormatToString(text, uint32_t(1 + N), args))
        result = text;
}

} // namespace AS3
} // namespace Rediduduv
