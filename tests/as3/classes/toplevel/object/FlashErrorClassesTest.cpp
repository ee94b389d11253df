// The flash.errors classes: found by name in their package, Error's layout and constructor under
// their own names, EOFError an IOError, (the machine's own MemoryError: ErrorClassesTest).
#include <string>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/ToplevelFixture.h"
#include "as3/classes/toplevel/object/ErrorClasses.h"
#include "as3/classes/toplevel/object/FlashErrorClasses.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Checks that the classes of the flash.errors package can be found through the global value,
// constructed, and recognised as errors. A test reaches a class through the package namespace or
// by its qualified name, makes an instance, and climbs the instance's traits to compare the names
// of its class and ancestors. Error id, toString, added properties and loading the package once
// some of its classes exist are covered too.
class FlashErrorClassesTest : public Test::ToplevelFixture {
protected:
    AS3Value ErrorsClass(const char* name) { return Get(vm->GetGlobalValue(), name, Ns(0, "flash.errors")); }
    static std::string ParentName(const AS3Object* object, int up) {
        Traits* t = object->GetTraits();
        for (int i = 0; i < up && t; ++i)
            t = t->GetParent();
        return t ? t->GetName().ToCStr() : "<none>";
    }
};

TEST_F(FlashErrorClassesTest, EachClassIsAnErrorUnderItsOwnName) {
    const struct {
        const char* name;
        const char* parent;
    } cases[] = {
        {"EOFError", "IOError"},         {"IOError", "Error"},     {"IllegalOperationError", "Error"},
        {"InvalidSWFError", "Error"},    {"MemoryError", "Error"}, {"ScriptTimeoutError", "Error"},
        {"StackOverflowError", "Error"},
    };
    for (const auto& c : cases) {
        AS3Value klass = ErrorsClass(c.name);
        ASSERT_TRUE(klass.IsObject() && klass.AsObject()) << c.name;
        AS3Value made;
        // The second argument is the error id, which GetErrorId reads back as 7 below.
        AS3Value args[2] = {S("what"), I(7)};
        ASSERT_TRUE(static_cast<AS3Object*>(klass.AsObject())->Construct(made, 2, args)) << c.name;
        auto* error = static_cast<AS3Object*>(made.AsObject());
        ASSERT_TRUE(IsErrorInstance(error)) << c.name;
        EXPECT_EQ(ParentName(error, 0), c.name);
        EXPECT_EQ(ParentName(error, 1), c.parent);
        EXPECT_EQ(GetErrorId(error), 7) << c.name;
        EXPECT_EQ(Text(Call(made, "toString")), std::string(c.name) + ": what");
        // Dynamic: script may add its own properties.
        EXPECT_TRUE(error->SetProperty(Name("extra"), I(1))) << c.name;
        AS3Value extra;
        EXPECT_TRUE(error->GetProperty(Name("extra"), extra)) << c.name;
        EXPECT_EQ(extra.AsInt(), 1) << c.name;
    }
}

TEST_F(FlashErrorClassesTest, EOFErrorMadeFirstStillDerivesFromIOError) {
    AS3Value made;
    // This test has not asked for IOError yet, so making EOFError has to find or make its parent
    // class by itself.
    ASSERT_TRUE(static_cast<AS3Object*>(ErrorsClass("EOFError").AsObject())->Construct(made, 0, nullptr));
    auto* error = static_cast<AS3Object*>(made.AsObject());
    EXPECT_EQ(ParentName(error, 1), "IOError");
    EXPECT_EQ(ParentName(error, 2), "Error");
    // Loading the package afterwards keeps what is there.
    ClassTraits* before = vm->FindParentClassTraits(kIOErrorClassDesc.type, vm->GetSystemDomain());
    ASSERT_TRUE(LoadFlashErrorClasses(*vm));
    EXPECT_EQ(vm->FindParentClassTraits(kIOErrorClassDesc.type, vm->GetSystemDomain()), before);
}

TEST_F(FlashErrorClassesTest, NativeCodeConstructsTheStreamErrorsByName) {
    for (const char* name : {"flash.errors.EOFError", "flash.errors.IOError"}) {
        GCPtr<AS3Object> made;
        ASSERT_TRUE(vm->ConstructByClassName(made, name, 0, nullptr)) << name;
        ASSERT_TRUE(IsErrorInstance(made.Get())) << name;
        // A lookup that succeeds must also leave no error behind for the next call to trip over.
        EXPECT_FALSE(vm->IsExceptionPending());
    }
    GCPtr<AS3Object> eof;
    ASSERT_TRUE(vm->ConstructByClassName(eof, "flash.errors.EOFError", 0, nullptr));
    EXPECT_EQ(ParentName(eof.Get(), 1), "IOError");
}

} // namespace
