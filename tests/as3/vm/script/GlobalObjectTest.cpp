// The global object: its constants, its class slots and on-demand classes, its function tables,
// and that it can be neither called nor constructed.
#include <cmath>

#include <gtest/gtest.h>

#include "as3/classes/ClassTestSupport.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/script/GlobalObject.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::ClassFixture;

namespace {

// Runs of CountingFactory so far. It is shared by the whole process and the fixture does not reset
// it, so a test that counts runs sets it to zero first.
int gFactoryRuns = 0;
// Makes the class in the ordinary way and counts the run, so that a look-up that makes the class
// can be told from one that finds it already made.
ClassTraits* CountingFactory(VM& vm, const NativeClassDesc& desc) {
    ++gFactoryRuns;
    return MakeNativeClassOf<NativeClass>(vm, desc);
}
const NativeTypeDesc kGizmoType = {
    NativeTypeDesc::kFlagPresent, 64, 0, 0, 0, 0, 0, "Gizmo", "flash.utils", &kObjectClassType,
    kToplevelNoInterfaces};
const NativeClassDesc kGizmoDesc = {&kGizmoType, CountingFactory, nullptr, nullptr, nullptr, nullptr};

// Adds the argument count to 40, so the result also shows that the count arrived: two arguments
// give 42.
void Answer(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value*) {
    result.SetInt(40 + int32_t(argc));
}
// The two entries differ only in name and package. The one with a null package answers to a public
// name, the other only to a name qualified with flash.utils.
const NativeMethodDesc kFunctions[] = {
    {Answer, nullptr, "answer", nullptr, PackMethod(NativeMethodDesc::kMethod, 0), nullptr},
    {Answer, nullptr, "packaged", "flash.utils", PackMethod(NativeMethodDesc::kMethod, 0), nullptr},
};

class GlobalObjectTest : public ClassFixture {
public:
    GlobalObject* Global() { return static_cast<GlobalObject*>(vm->GetGlobalObject()); }
    // A global name read as script does: the scope search on the global object.
    bool Read(const Multiname& mn, AS3Value& out, int mode = AS3Object::kModeGet) {
        PropRef ref;
        // The search only fills ref. IsFound has to be tested before GetValue, which reads through
        // the binding that was found.
        vm->FindScopeProperty(vm->GetGlobalValue(), mn, mode, ref);
        return ref.IsFound() && ref.GetValue(*vm, out, mode == AS3Object::kModeCall);
    }
    AS3Value ReadName(const char* name) {
        AS3Value v;
        EXPECT_TRUE(Read(Name(name), v)) << name;
        return v;
    }
};

TEST_F(GlobalObjectTest, ConstantsAreReadOnlyGlobalNames) {
    // NaN is unequal to itself, so only isnan can check it.
    EXPECT_TRUE(std::isnan(ReadName("NaN").AsNumber()));
    EXPECT_EQ(ReadName("Infinity").AsNumber(), INFINITY);
    EXPECT_EQ(ReadName("-Infinity").AsNumber(), -INFINITY);
    EXPECT_TRUE(ReadName("undefined").IsUndefined());
    // 1535 is 1024 + 511, so it holds the bits 1, 16 and 1024 of the names above it but not 512.
    struct Flag {
        const char* name;
        uint32_t value;
    } flags[] = {{"HIDE_NSURI_METHODS", 1},
                 {"INCLUDE_ACCESSORS", 16},
                 {"USE_ITRAITS", 512},
                 {"HIDE_OBJECT", 1024},
                 {"FLASH10_FLAGS", 1535}};
    for (Flag& f : flags) {
        AS3Value v = ReadName(f.name);
        EXPECT_EQ(v.GetKind(), AS3Value::kUInt) << f.name;
        EXPECT_EQ(v.AsUInt(), f.value) << f.name;
    }
    // The refused write returns false and also leaves an error, which has to be taken here. The
    // second read shows that the value did not change.
    EXPECT_FALSE(Global()->SetProperty(Name("NaN"), AS3Value(1.0)));
    EXPECT_NE(TakeError(), 0);
    EXPECT_TRUE(std::isnan(ReadName("NaN").AsNumber()));
}

TEST_F(GlobalObjectTest, MachineClassesAreSlotsAndOthersAreMadeOnFirstUse) {
    EXPECT_EQ(ReadName("Object").AsObject(), ClassOf(VM::kClassObject));
    EXPECT_EQ(ReadName("QName").AsObject(), ClassOf(VM::kClassQName));
    // The two reads above were answered from slots, so they do not count as created classes.
    EXPECT_EQ(Global()->GetCreatedClassCount(), 0u);

    gFactoryRuns = 0;
    // Adding a record makes no class: the factory count is still 0 after the failed public look-up
    // below.
    ASSERT_TRUE(Global()->AddClassRecord(kGizmoDesc));
    AS3Value v;
    EXPECT_FALSE(Read(Name("Gizmo"), v)); // only in its own package
    EXPECT_EQ(gFactoryRuns, 0);
    Multiname inPackage = Multiname::FromValue(Ns(0, "flash.utils"), AS3Value(Str("Gizmo")));
    ASSERT_TRUE(Read(inPackage, v));
    ASSERT_TRUE(v.IsObject());
    EXPECT_EQ(Text(AS3Value(Obj(v)->GetTraitsName())), "Gizmo");
    AS3Value again;
    ASSERT_TRUE(Read(inPackage, again));
    // Both reads must give the same class object, not two equal ones.
    EXPECT_EQ(again.AsObject(), v.AsObject());
    EXPECT_EQ(Global()->GetClassTraitsByName(Str("Gizmo").GetEntry(), Ns(0, "flash.utils")),
              static_cast<Class*>(Obj(v))->GetClassTraits());
    EXPECT_EQ(gFactoryRuns, 1); // named three times, made once
    EXPECT_EQ(Global()->GetCreatedClassCount(), 1u);
    // A namespace of another kind with the same URI is a different namespace, so the class is not
    // found under it.
    EXPECT_EQ(Global()->GetClassTraitsByName(Str("Gizmo").GetEntry(), Ns(kNamespacePrivate, "flash.utils")),
              nullptr);
    EXPECT_FALSE(Read(Name("NoSuchClass"), v));
}

TEST_F(GlobalObjectTest, FunctionTablesBecomeGlobalMethods) {
    ASSERT_TRUE(Global()->AddFunctions(kFunctions, 2));
    AS3Value fn, out;
    ASSERT_TRUE(Read(Name("answer"), fn, AS3Object::kModeCall));
    // Two arguments are passed, so Answer gives 40 + 2.
    ASSERT_TRUE(Invoke(fn, vm->GetGlobalValue(), out, {AS3Value(int32_t(0)), AS3Value(int32_t(0))}));
    EXPECT_EQ(out.AsInt(), 42);
    EXPECT_FALSE(Read(Name("packaged"), fn, AS3Object::kModeCall));
    ASSERT_TRUE(Read(Multiname::FromValue(Ns(0, "flash.utils"), AS3Value(Str("packaged"))), fn,
                     AS3Object::kModeCall));
}

// Both refusals are TypeErrors and differ only in their number, 1006 for a call and 1007 for a
// construction. The error class is read while the error is still pending, before TakeError.
TEST_F(GlobalObjectTest, NeitherCalledNorConstructed) {
    AS3Value out;
    EXPECT_FALSE(Global()->Call(AS3Value(), out, 0, nullptr));
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kTypeError);
    EXPECT_EQ(TakeError(), 1006);
    EXPECT_FALSE(Global()->Construct(out, 0, nullptr));
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kTypeError);
    EXPECT_EQ(TakeError(), 1007);
    EXPECT_EQ(Global()->GetTraits()->GetTypeCode(), uint32_t(kTypeGlobal));
}

} // namespace
