// The prototypes of the library's native classes: the parent's set-up runs first on the same
// object, then every method of the instance traits (declared or inherited) is put there, then
// "constructor". So a prototype holds its parent's functions (down to Object's) as its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/as3/classes/toplevel/ToplevelFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class PrototypeChainTest : public Test::ToplevelFixture {
public:
    // A class of the library as script names it (made on first use).
    AS3Value ClassNamed(const char* name, const char* package) {
        if (std::string(name) == "EventDispatcher")
            return AS3Value(
                static_cast<Class*>(ClassNamed("Timer", "flash.utils").AsObject())->GetParentClass());
        PropRef ref;
        vm->FindScopeProperty(vm->GetGlobalValue(), Name(name, Ns(0, package)), AS3Object::kModeGet, ref);
        AS3Value k;
        EXPECT_TRUE(ref.IsFound() && ref.GetValue(*vm, k, false)) << name;
        return k;
    }
    AS3Object* Prototype(const char* name, const char* package) {
        AS3Value k = ClassNamed(name, package);
        if (std::string(name) == "EventDispatcher") // made as Timer's base
            k = AS3Value(
                static_cast<Class*>(ClassNamed("Timer", "flash.utils").AsObject())->GetParentClass());
        return k.IsObject() && k.AsObject() ? static_cast<Class*>(k.AsObject())->GetPrototype() : nullptr;
    }
    bool HasOwn(AS3Object* o, const char* name) { return o->HasProperty(Name(name), false); }
};

const char* const kObjectFunctions[] = {"hasOwnProperty",
                                        "propertyIsEnumerable",
                                        "setPropertyIsEnumerable",
                                        "isPrototypeOf",
                                        "toString",
                                        "toLocaleString",
                                        "valueOf"};

struct ClassRow {
    const char* name;
    const char* package;
    std::vector<const char*> own;       // declared by the class's own table
    std::vector<const char*> inherited; // its parent's
};

const ClassRow kClasses[] = {
    {"EventDispatcher",
     "flash.events",
     {"addEventListener", "dispatchEvent", "hasEventListener", "removeEventListener", "willTrigger"},
     {}},
    {"Timer",
     "flash.utils",
     {"start", "stop", "reset"},
     {"addEventListener", "dispatchEvent", "hasEventListener", "removeEventListener", "willTrigger"}},
    {"Dictionary", "flash.utils", {}, {}},
};

TEST_F(PrototypeChainTest, APrototypeHoldsItsParentsFunctionsItsMethodsAndConstructor) {
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        AS3Object* proto = Prototype(row.name, row.package);
        ASSERT_NE(proto, nullptr);
        EXPECT_TRUE(HasOwn(proto, "constructor"));
        for (const char* m : row.own)
            EXPECT_TRUE(HasOwn(proto, m)) << m;
        for (const char* m : row.inherited)
            EXPECT_TRUE(HasOwn(proto, m)) << m;
        for (const char* m : kObjectFunctions)
            EXPECT_TRUE(HasOwn(proto, m)) << m;
        AS3Value ctor = Get(AS3Value(proto), "constructor");
        EXPECT_EQ(ctor.IsObject() ? ctor.AsObject() : nullptr, ClassNamed(row.name, row.package).AsObject());
    }
}

} // namespace
