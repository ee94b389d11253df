// The class Object: the root of every class, the methods every object has and the functions of
// Object.prototype. Calling Object constructs. Game thread only.
#pragma once

#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// With no argument, undefined or null: a new plain object; otherwise the value itself (a native
// function value wrapped into a thunk function first).
class ObjectClass : public ConstructingClass {
public:
    explicit ObjectClass(ClassTraits* traits) : ConstructingClass(traits) {}

    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // hasOwnProperty, propertyIsEnumerable, setPropertyIsEnumerable, isPrototypeOf, toString,
    // toLocaleString and valueOf, then "constructor"; none enumerable.
    void InitPrototype(AS3Object* prototype) override;
};

// "[object " + the class name of the value + "]" (Function-<number> for function values).
RIr::ASString ObjectToStringText(VM& vm, const AS3Value& value);

extern const NativeTypeDesc kObjectClassType;
extern const NativeClassDesc kObjectClassDesc;
ClassTraits* MakeObjectClass(VM& vm, const NativeClassDesc& desc);

} // namespace AS3
} // namespace Rediduduv
