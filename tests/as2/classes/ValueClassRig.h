// The core rig with the value classes (Date, geometry, colour, filters) registered too.
#pragma once

#include "as2/classes/CoreClassRig.h"
#include "as2/classes/ValueClasses.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

struct ValueRig : CoreRig {
    explicit ValueRig(uint8_t version = 7) : CoreRig(version) { RegisterValueClasses(&global); }

    double Number(const Value& v) { return v.ToNumber(&env); }
    double NumberOf(const Value& target, const char* member) {
        Object* o = target.ToObject(&env);
        return o ? Get(o, member).ToNumber(&env) : -12345;
    }
    // The member of the class's constructor (a static method).
    Value Static(const char* cls, const char* name) { return Get(Global(cls).GetFunction().function, name); }
    Value Prototype(const char* cls) { return Get(Global(cls).GetFunction().function, "prototype"); }
};

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
