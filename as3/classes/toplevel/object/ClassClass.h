// The class traits of Class, the class of class objects: every value is accepted as a Class
// unchanged. Game thread only.
#pragma once

#include "as3/vm/object/Traits.h"

namespace Rediduduv {
namespace AS3 {

class ClassClassTraits : public ClassTraits {
public:
    explicit ClassClassTraits(VM& vm) : ClassTraits(vm) {}

    bool Coerce(const AS3Value& value, AS3Value& out) const override {
        out = value;
        return true;
    }
};

} // namespace AS3
} // namespace Rediduduv
