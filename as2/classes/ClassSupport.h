// What the core classes' natives share inside the folder: holding an object for the length of a
// method that may run script, and static members on a built constructor. Script thread only.
#pragma once

#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"

namespace Rediduduv {
namespace AS2 {

// One count on an object (null allowed) while a native runs code that might drop the others.
class ObjectHold {
public:
    explicit ObjectHold(Object* object) : object_(object) {
        if (object_)
            AddRefObject(object_);
    }
    ~ObjectHold() {
        if (object_)
            ReleaseObject(object_);
    }
    ObjectHold(const ObjectHold&) = delete;
    ObjectHold& operator=(const ObjectHold&) = delete;

private:
    Object* object_;
};

// Installs the statics (not enumerated) on the constructor of a class just built; answers built.
FunctionRef BuildClassWithStatics(GlobalContext* global, FunctionRef built, const MethodEntry* statics);

} // namespace AS2
} // namespace Rediduduv
