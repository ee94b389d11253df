// Helpers of the class-library tests: the built-in class objects, their prototype functions and
// calls of any callable value with a list of arguments.
#pragma once

#include <initializer_list>
#include <vector>

#include "as3/vm/script/NativeClass.h"
#include "support/script/VMFixture.h"

namespace Rediduduv {
namespace Test {

class ClassFixture : public VMFixture {
public:
    AS3::Class* ClassOf(AS3::VM::BuiltinClass which) {
        return AS3::GetClassOf(vm->GetBuiltinInstanceTraits(which));
    }
    // A property of an object (undefined when absent).
    AS3::AS3Value Get(AS3::AS3Object* object, const char* name) {
        AS3::AS3Value v;
        object->GetProperty(Name(name), v);
        return v;
    }
    AS3::AS3Value ProtoFunction(AS3::VM::BuiltinClass which, const char* name) {
        return Get(ClassOf(which)->GetPrototype(), name);
    }
    // Calls fn with self and the arguments; false with the error left pending.
    bool Invoke(const AS3::AS3Value& fn, const AS3::AS3Value& self, AS3::AS3Value& out,
                std::initializer_list<AS3::AS3Value> args = {}) {
        std::vector<AS3::AS3Value> argv(args);
        return AS3::CallValue(*vm, fn, self, out, uint32_t(argv.size()),
                              argv.empty() ? nullptr : argv.data());
    }
    AS3::AS3Value NewObject() {
        AS3::AS3Value v;
        EXPECT_TRUE(ClassOf(AS3::VM::kClassObject)->Construct(v, 0, nullptr));
        return v;
    }
    static AS3::AS3Object* Obj(const AS3::AS3Value& v) { return static_cast<AS3::AS3Object*>(v.AsObject()); }
    std::string Text(const AS3::AS3Value& v) {
        RIr::ASString s = strings.GetEmptyString();
        return v.ToString(s) ? std::string(s.ToCStr()) : std::string("<raised>");
    }
};

} // namespace Test
} // namespace Rediduduv
