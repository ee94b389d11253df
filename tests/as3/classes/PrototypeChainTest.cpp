// The prototypes of the library's native classes: each holds the methods its own class table
// declares and "constructor"; everything else (the parent class's methods, Object's toString,
// toLocaleString, valueOf and the rest) is found through the chain, so a script that replaces a
// parent's prototype function reaches every class below it.
#include <gtest/gtest.h>

#include <algorithm>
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
    std::vector<const char*> inherited; // its parent's, reached through the chain
    const char* constructorArg;         // a Number argument to construct with, or null
};

const ClassRow kClasses[] = {
    {"EventDispatcher",
     "flash.events",
     {"addEventListener", "dispatchEvent", "hasEventListener", "removeEventListener", "willTrigger"},
     {},
     nullptr},
    {"Timer",
     "flash.utils",
     {"start", "stop", "reset"},
     {"addEventListener", "dispatchEvent", "hasEventListener", "removeEventListener", "willTrigger"},
     "100"},
    {"Dictionary", "flash.utils", {}, {}, nullptr},
};

TEST_F(PrototypeChainTest, APrototypeHoldsOnlyItsOwnTablesMethods) {
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        AS3Object* proto = Prototype(row.name, row.package);
        ASSERT_NE(proto, nullptr);
        EXPECT_TRUE(HasOwn(proto, "constructor"));
        for (const char* m : row.own)
            EXPECT_TRUE(HasOwn(proto, m)) << m;
        for (const char* m : row.inherited)
            EXPECT_FALSE(HasOwn(proto, m)) << m;
        for (const char* m : kObjectFunctions) {
            const bool declared = std::find_if(row.own.begin(), row.own.end(), [&](const char* o) {
                                      return std::string(o) == m;
                                  }) != row.own.end();
            EXPECT_EQ(HasOwn(proto, m), declared) << m;
        }
    }
}

TEST_F(PrototypeChainTest, ReplacedObjectFunctionsReachEveryClassWithoutItsOwn) {
    AS3Object* objectProto = Prototype("Object", "");
    ASSERT_NE(objectProto, nullptr);
    // What a script assigns to Object.prototype's functions: here marker texts.
    for (const char* m : {"toString", "toLocaleString", "valueOf"})
        objectProto->SetProperty(Name(m), S((std::string("replaced ") + m).c_str()));
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        std::vector<AS3Value> args;
        if (row.constructorArg)
            args.push_back(N(std::stod(row.constructorArg)));
        AS3Value k = ClassNamed(row.name, row.package), instance;
        ASSERT_TRUE(
            static_cast<AS3Object*>(k.AsObject())->Construct(instance, uint32_t(args.size()), args.data()));
        for (const char* m : {"toString", "toLocaleString", "valueOf"}) {
            const bool declared = std::find_if(row.own.begin(), row.own.end(), [&](const char* o) {
                                      return std::string(o) == m;
                                  }) != row.own.end();
            AS3Value found = Get(instance, m);
            RIr::ASString text = strings.GetEmptyString();
            const bool replaced = found.IsString() && found.ToString(text) &&
                                  std::string(text.ToCStr()) == std::string("replaced ") + m;
            EXPECT_EQ(replaced, !declared) << m;
        }
    }
}

} // namespace
