// How a registration function builds a built-in class: the constructor function, the prototype
// of the class's instance type (its __proto__ Object's prototype), the two linked, the methods
// installed not enumerated, the prototype entered under the class id and the constructor stored
// on the global object under the class name. Script thread only.
#pragma once

#include <cstdint>

#include "as2/context/GlobalContext.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/Prototype.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

struct ClassDescription {
    int32_t classId;            // the index of the class name among the built-in names
    NativeFunction constructor; // runs with the new instance as this
    CreateInstanceFunction create;
    const MethodEntry* methods; // prototype methods, may be null
};

// Proto is PrototypeOf<the instance class>, constructed from a collector; Ctor a CtorFunction
// (or a class derived from it that keeps state of the class). Empty when an allocation fails
// (the pieces made so far go to the collector); a later use tries again.
template <class Proto, class Ctor = CtorFunction>
FunctionRef BuildBuiltinClass(GlobalContext* global, const ClassDescription& desc) {
    const StringContext& st = global->GetBuildContext();
    auto* ctor = new (global->GetHeap()) Ctor(global->GetCollector(), desc.constructor, desc.create);
    if (!ctor)
        return FunctionRef();
    auto* prototype = new (global->GetHeap()) Proto(global->GetCollector());
    if (!prototype) {
        ReleaseObject(ctor);
        return FunctionRef();
    }
    Object* functionPrototype = global->GetPrototype(BuiltinNames::kFunctionClass);
    Object* objectPrototype = global->GetPrototype(BuiltinNames::kObject);
    bool linked = (!functionPrototype || ctor->SetPrototype(st, functionPrototype)) &&
                  (!objectPrototype || prototype->SetPrototype(st, objectPrototype)) &&
                  prototype->Init(st, ctor);
    if (linked) {
        global->InstallMethods(prototype, desc.methods, Value::kDontEnum);
        AddRefObject(prototype);
        linked = global->AddPrototype(desc.classId, prototype);
    }
    if (linked && global->GetGlobalObject()) {
        RIr::ASString name(global->GetBuiltinName(size_t(desc.classId)));
        Value value;
        value.SetObject(ctor);
        linked = global->GetGlobalObject()->SetMemberRaw(st, name, value, 0);
    }
    FunctionRef result;
    if (linked)
        result = FunctionRef(ctor);
    ReleaseObject(prototype);
    ReleaseObject(ctor);
    return result;
}

} // namespace AS2
} // namespace Rediduduv
