// The machine's class look-up and ABC-file services: type tests of values, the class traits
// standing for a value, declared types read from byte code (result types, type operands, the
// tracer's type codes), the result types of callables, files found by name, domains removed
// from the tree and recorded on objects only while several are in use.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "support/script/VMFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Builds small ABC files in memory, loads them into the fixture's machine and compares what its
// look-ups answer with the built-in classes' traits. Load reads a finished builder, names the file
// and keeps both the read result and the loaded file in the fixture, so tests can work with plain
// pointers. Two kinds of traits run through the tests: those of a class itself, which Builtin
// returns, and those of its instances. The later tests cover native classes made on demand, files
// looked up per domain, and the domain tree, where the order of the calls is part of what is
// checked.
class ClassLookupTest : public VMFixture {
protected:
    // The loaded files are released first, while the machine and the read results they came from
    // still exist.
    ~ClassLookupTest() override { files.clear(); }

    // The returned pointer is borrowed: `files` holds the count until the fixture ends. It is null
    // when loading fails. Without a domain the file goes to the default one, as the look-up of
    // blockA below relies on.
    VMAbcFile* Load(AbcBuilder& b, const char* name, VMAppDomain* domain = nullptr) {
        reads.push_back(ReadAbc(b.Finish()));
        EXPECT_TRUE(reads.back().ok);
        reads.back().file->sourceName = String(String::kNearHeap, name);
        // LoadAbcFile hands over a count, which Adopt takes without adding another.
        GCPtr<VMAbcFile> file;
        file.Adopt(vm->LoadAbcFile(reads.back().file.Get(), domain, false));
        if (file)
            files.push_back(file);
        return file.Get();
    }
    ClassTraits* Builtin(VM::BuiltinClass which) { return vm->GetBuiltinClassTraits(which); }

    std::vector<ReadResult> reads;
    std::vector<GCPtr<VMAbcFile>> files;
};

TEST_F(ClassLookupTest, IsOfTypeTestsNumbersByRangeAndNeverTakesNullOrUndefined) {
    struct Case {
        const char* what;
        AS3Value value;
        VM::BuiltinClass type;
        bool expected;
    };
    // The number rows go by value, not by how it is stored: 3.0 held as a Number is still an int.
    // The limits are tested one step outside: 4294967296 is one above the largest uint, and
    // 2147483648 one above the largest int.
    const Case cases[] = {
        {"3.0 is int", AS3Value(3.0), VM::kClassInt, true},
        {"3.5 is not int", AS3Value(3.5), VM::kClassInt, false},
        {"2^32 is not uint", AS3Value(4294967296.0), VM::kClassUInt, false},
        {"-1 is not uint", AS3Value(int32_t(-1)), VM::kClassUInt, false},
        {"2^31 uint is not int", AS3Value(uint32_t(2147483648u)), VM::kClassInt, false},
        {"int is Number", AS3Value(int32_t(-7)), VM::kClassNumber, true},
        {"NaN is Number", AS3Value(std::numeric_limits<double>::quiet_NaN()), VM::kClassNumber, true},
        {"NaN is not int", AS3Value(std::numeric_limits<double>::quiet_NaN()), VM::kClassInt, false},
        {"true is Boolean", AS3Value(true), VM::kClassBoolean, true},
        {"true is not int", AS3Value(true), VM::kClassInt, false},
        {"string is String", AS3Value(Str("s")), VM::kClassString, true},
        {"string is Object", AS3Value(Str("s")), VM::kClassObject, true},
        {"null is not Object", AS3Value(static_cast<GCObject*>(nullptr)), VM::kClassObject, false},
        {"undefined is not Object", AS3Value(), VM::kClassObject, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vm->IsOfType(c.value, Builtin(c.type)), c.expected) << c.what;
    // The same test with the class given by name; a name that no class has answers false.
    EXPECT_TRUE(vm->IsOfClassName(AS3Value(int32_t(1)), "int", nullptr));
    EXPECT_FALSE(vm->IsOfClassName(AS3Value(int32_t(1)), "String", nullptr));
    EXPECT_FALSE(vm->IsOfClassName(AS3Value(int32_t(1)), "no.such.Class", nullptr));
}

TEST_F(ClassLookupTest, EachValueKindHasItsClassAndInstanceTraits) {
    Class* objectClass = vm->GetObjectClass();
    ASSERT_NE(objectClass, nullptr);
    struct Case {
        const char* what;
        AS3Value value;
        VM::BuiltinClass cls;
    };
    // Null and undefined have no class of their own here, so both answer with Object's.
    const Case cases[] = {
        {"Boolean", AS3Value(false), VM::kClassBoolean},
        {"int", AS3Value(int32_t(1)), VM::kClassInt},
        {"uint", AS3Value(uint32_t(1)), VM::kClassUInt},
        {"Number", AS3Value(0.5), VM::kClassNumber},
        {"String", AS3Value(Str("x")), VM::kClassString},
        {"null", AS3Value(static_cast<GCObject*>(nullptr)), VM::kClassObject},
        {"undefined", AS3Value(), VM::kClassObject},
        {"a class object is its own class", AS3Value(static_cast<GCObject*>(objectClass)), VM::kClassObject},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vm->GetValueClassTraits(c.value), Builtin(c.cls)) << c.what;
    EXPECT_EQ(vm->GetValueTypeTraits(AS3Value(static_cast<GCObject*>(objectClass))),
              vm->GetBuiltinInstanceTraits(VM::kClassObject))
        << "a class object names its class's instances";
    // Null and undefined part ways in the type traits: null counts as an Object, undefined as
    // void. The class traits above gave Object for both.
    EXPECT_EQ(vm->GetValueTypeTraits(AS3Value(static_cast<GCObject*>(nullptr))),
              vm->GetBuiltinInstanceTraits(VM::kClassObject));
    EXPECT_EQ(vm->GetValueTypeTraits(AS3Value()), vm->GetBuiltinInstanceTraits(VM::kClassVoid));
    EXPECT_EQ(vm->GetValueTypeTraits(AS3Value(1.5)), vm->GetBuiltinInstanceTraits(VM::kClassNumber));
    // For these two values the instance traits agree with the type traits.
    EXPECT_EQ(vm->GetValueInstanceTraits(AS3Value(static_cast<GCObject*>(nullptr))),
              vm->GetBuiltinInstanceTraits(VM::kClassObject));
    EXPECT_EQ(vm->GetValueInstanceTraits(AS3Value()), vm->GetBuiltinInstanceTraits(VM::kClassVoid));
    GCPtr<AS3Object> plain;
    ASSERT_TRUE(vm->ConstructByClassName(plain, "Object", 0, nullptr));
    EXPECT_EQ(vm->GetValueClassTraits(AS3Value(static_cast<GCObject*>(plain.Get()))), Builtin(VM::kClassObject));
}

TEST_F(ClassLookupTest, DeclaredTypesOfByteCode) {
    AbcBuilder b;
    // The order matters: `expected` and `defaults` below are read with the same index.
    const char* names[] = {"int", "uint", "Number", "String", "Boolean", "Object", "Function", "Array"};
    std::vector<uint32_t> types;
    for (const char* n : names)
        types.push_back(b.QName("", n));
    uint32_t byteArray = b.QName("flash.utils", "ByteArray");
    uint32_t missing = b.QName("no.where", "Missing");
    // No return type is declared here, which the file records as multiname index 0, the untyped
    // marker.
    AbcMethod untyped = b.Method().WithBody();
    AbcMethod returnsInt = b.Method().Returns(types[0]).WithBody();
    AbcMethod returnsMissing = b.Method().Returns(missing).WithBody();
    b.Script(untyped);
    VMAbcFile* file = Load(b, "types");
    ASSERT_NE(file, nullptr);

    // int, uint, Number, String and Boolean have codes of their own. Object and Function share 2
    // with untyped values, and Array gets 3, as ByteArray does below.
    const uint32_t expected[] = {6, 7, 8, 9, 5, 2, 2, 3};
    for (size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(vm->GetClassKindOfMultiname(*file, types[i]), expected[i]) << names[i];
    EXPECT_EQ(vm->GetClassKindOfMultiname(*file, byteArray), 3u);
    EXPECT_EQ(vm->GetClassKindOfMultiname(*file, missing), 2u) << "a class not found is untyped";
    EXPECT_EQ(vm->GetClassKindOfMultiname(*file, 0), 2u);
    EXPECT_EQ(vm->GetTraitsOfAbcMultiname(*file, 0), Builtin(VM::kClassClass)) << "the untyped marker";
    EXPECT_EQ(vm->ResolveClassOfMultiname(*file, types[5]), Builtin(VM::kClassObject));
    EXPECT_EQ(vm->ResolveClassOfMultiname(*file, types[3]), Builtin(VM::kClassString));

    // Starts as a class that is none of the answers, so the null found next shows that the call
    // wrote it.
    ClassTraits* out = Builtin(VM::kClassArray);
    // An untyped result is a success with null traits; false is kept for a type that cannot be
    // resolved.
    EXPECT_TRUE(file->GetMethodReturnType(untyped.Index(), out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(file->GetMethodReturnType(returnsInt.Index(), out));
    EXPECT_EQ(out, Builtin(VM::kClassInt));
    // Unlike the type code, which falls back to untyped for a missing class, the return type fails
    // and leaves error 1014 pending. It is taken here so that the next check sees its own error.
    EXPECT_FALSE(file->GetMethodReturnType(returnsMissing.Index(), out));
    EXPECT_EQ(TakeError(), 1014);
    // An index far past the three methods built here must fail with an error, not read beyond the
    // table.
    EXPECT_FALSE(file->GetMethodReturnType(9999, out));
    EXPECT_NE(TakeError(), 0);

    AS3Value constant;
    file->GetConstantValue(0x03, 0, constant);
    EXPECT_TRUE(constant.IsUndefined()) << "index 0 is undefined";

    // Slot defaults by declared type: int, uint, Number, String, Boolean, Object, Function, Array.
    const char* defaults[] = {"i0", "u0", "NaN", "null", "false", "null", "null", "null"};
    for (size_t i = 0; i < types.size(); ++i) {
        // A fresh value for each type, so no default can be left over from the previous turn.
        AS3Value v;
        vm->GetDefaultValueOfAbcType(*file, types[i], v);
        // The letter in front keeps the kinds apart: int 0 reads "i0" and uint 0 "u0", which a
        // comparison of the numbers alone would confuse. A Number other than NaN becomes "n",
        // which matches no expected text.
        std::string text = v.GetKind() == AS3Value::kInt      ? "i" + std::to_string(v.AsInt())
                           : v.GetKind() == AS3Value::kUInt   ? "u" + std::to_string(v.AsUInt())
                           : v.GetKind() == AS3Value::kNumber ? (std::isnan(v.AsNumber()) ? "NaN" : "n")
                           : v.GetKind() == AS3Value::kBoolean ? (v.AsBool() ? "true" : "false")
                           : v.IsNull()                        ? "null"
                                                               : "other";
        EXPECT_EQ(text, defaults[i]) << names[i];
    }
    // Set to 1 beforehand, so that undefined afterwards proves the default was written; the same
    // is done again for the missing class.
    AS3Value v(int32_t(1));
    vm->GetDefaultValueOfAbcType(*file, 0, v);
    EXPECT_TRUE(v.IsUndefined()) << "untyped";
    v.SetInt(1);
    vm->GetDefaultValueOfAbcType(*file, missing, v);
    EXPECT_TRUE(v.IsUndefined()) << "not found";
}

TEST_F(ClassLookupTest, ResultTypesOfCallables) {
    Class* arrayClass = vm->GetArrayClass();
    ASSERT_NE(arrayClass, nullptr);
    // Calling a class yields one of its instances, so the answer is the instance traits of Array,
    // not those of the class object.
    EXPECT_EQ(vm->GetResultTraitsOfCallable(AS3Value(static_cast<GCObject*>(arrayClass))),
              vm->GetBuiltinInstanceTraits(VM::kClassArray));
    static const NativeArgType kNumber = {"Number", ""};
    // The first entry of the list is the result type. This method takes no arguments, so it is
    // also the only entry.
    static const NativeArgType* const kTypes[] = {&kNumber};
    const NativeMethodDesc typed = {&VM::NotImplementedStub, kTypes, "n", nullptr,
                                    PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr};
    // Without a type list nothing is known of the result, and the answer is null, the same as for
    // a value that cannot be called.
    const NativeMethodDesc untyped = {&VM::NotImplementedStub, nullptr, "u", nullptr,
                                      PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr};
    AS3Value thunk;
    thunk.SetThunk(&typed);
    EXPECT_EQ(vm->GetResultTraitsOfCallable(thunk), vm->GetBuiltinInstanceTraits(VM::kClassNumber));
    thunk.SetThunk(&untyped);
    EXPECT_EQ(vm->GetResultTraitsOfCallable(thunk), nullptr);
    EXPECT_EQ(vm->GetResultTraitsOfCallable(AS3Value(int32_t(3))), nullptr);
    GCPtr<AS3Object> plain;
    ASSERT_TRUE(vm->ConstructByClassName(plain, "Object", 0, nullptr));
    // A plain object is no class or function, yet it answers with Object's instance traits instead
    // of null.
    EXPECT_EQ(vm->GetResultTraitsOfCallable(AS3Value(static_cast<GCObject*>(plain.Get()))),
              vm->GetObjectInstanceTraits());
}

TEST_F(ClassLookupTest, NativeClassesByRecordAndByName) {
    // The list ends with a null entry; this one is empty.
    static const NativeTypeDesc* const kNone[] = {nullptr};
    const NativeTypeDesc byteArray = {NativeTypeDesc::kFlagPresent, 0, 0, 0, 0, 0, 0, "ByteArray", "flash.utils",
                                      nullptr, kNone};
    // The class is made from the record alone. The look-ups that follow must find this same object
    // instead of making a second one.
    ClassTraits* made = vm->GetClassTraitsOfNativeType(&byteArray);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetInstanceTraits()->GetQualifiedName(true), Str("flash.utils.ByteArray"));
    Namespace* utils = Ns(0, "flash.utils");
    EXPECT_EQ(vm->FindClassTraitsByNameInDomain(Str("ByteArray"), utils, vm->GetSystemDomain()), made)
        << "entered in the system domain";
    // Asked through the default domain, the class entered in the system domain is found again.
    EXPECT_EQ(vm->FindOrCreateClass(Str("ByteArray"), utils, vm->GetDefaultDomain()), made);
    // This has to come before the next call, which makes Date: the plain look-up finds what
    // exists, while FindOrCreateClass also makes native classes.
    EXPECT_EQ(vm->FindClassTraitsByNameInDomain(Str("Date"), Ns(0, ""), nullptr), nullptr)
        << "no native class is made by the plain look-up";
    EXPECT_NE(vm->FindOrCreateClass(Str("Date"), Ns(0, ""), nullptr), nullptr);
    // Date exists by now, but in the unnamed package, so asking for it under another package must
    // not return it.
    EXPECT_EQ(vm->FindOrCreateClass(Str("Date"), Ns(0, "flash.utils"), nullptr), nullptr)
        << "only in its own package";
}

TEST_F(ClassLookupTest, FilesAreFoundByNameInTheirDomain) {
    GCPtr<VMAppDomain> child;
    child.Adopt(vm->MakeChildAppDomain(vm->GetDefaultDomain()));
    AbcBuilder a, b2;
    a.Class(a.QName("p", "A"), a.QName("", "Object"), a.Method().WithBody(), a.Method().WithBody());
    a.Script(a.Method().WithBody());
    b2.Class(b2.QName("p", "B"), b2.QName("", "Object"), b2.Method().WithBody(), b2.Method().WithBody());
    b2.Script(b2.Method().WithBody());
    // The first file goes to the default domain and the second to its child, each with one class
    // and one script.
    VMAbcFile* fa = Load(a, "blockA");
    VMAbcFile* fb = Load(b2, "blockB", child.Get());
    ASSERT_TRUE(fa && fb);

    struct Case {
        const char* name;
        VMAppDomain* domain;
        VMAbcFile* expected;
    };
    // A name is found only in the domain that holds the file: blockB is in the child, so the
    // parent answers null. "block" and "blockAA" check that the whole name is compared, neither a
    // shorter nor a longer one matching blockA.
    const Case cases[] = {{"blockA", vm->GetDefaultDomain(), fa},
                          {"blockB", child.Get(), fb},
                          {"blockB", vm->GetDefaultDomain(), nullptr},
                          {"block", vm->GetDefaultDomain(), nullptr},
                          {"blockAA", vm->GetDefaultDomain(), nullptr}};
    for (const Case& c : cases) {
        GCPtr<VMAbcFile> found;
        // FindAbcFile returns a counted pointer, so it is adopted and released at the end of the
        // turn.
        found.Adopt(vm->FindAbcFile(c.name, strlen(c.name), c.domain));
        EXPECT_EQ(found.Get(), c.expected) << c.name;
    }
    Array<GCPtr<VMAbcFile>> all;
    // This list spans both domains, in the order the files were loaded.
    EXPECT_EQ(vm->GetAbcFiles(all), 2u);
    ASSERT_EQ(all.GetSize(), 2u);
    EXPECT_EQ(all[0].Get(), fa);
    EXPECT_EQ(all[1].Get(), fb);

    struct Prefix {
        const char* uri;
        bool extension;
    };
    // The package itself and those below it count as extensions. The first part of the name alone
    // does not, and neither does an empty name.
    const Prefix prefixes[] = {{"rediduduv.rir", true},
                               {"rediduduv.rir.display", true},
                               {"rediduduv", false},
                               {"flash.display", false},
                               {"", false}};
    for (const Prefix& p : prefixes)
        EXPECT_EQ(IsExtensionPackage(p.uri, strlen(p.uri)), p.extension) << p.uri;
}

TEST_F(ClassLookupTest, DomainsLeaveTheTreeAndAreRecordedOnlyWhenSeveralAreInUse) {
    GCPtr<VMAppDomain> recorded;
    EXPECT_FALSE(vm->AreSeveralDomainsInUse());
    // While a single domain is in use the call leaves the pointer empty, although a domain is
    // passed.
    vm->SetAppDomainIfEnabled(recorded, vm->GetDefaultDomain());
    EXPECT_EQ(recorded.Get(), nullptr) << "one domain: objects record none";

    GCPtr<VMAppDomain> child, grandchild, loose;
    child.Adopt(vm->MakeChildAppDomain(vm->GetDefaultDomain()));
    grandchild.Adopt(vm->MakeChildAppDomain(child.Get()));
    // Made directly with no parent, so it is never entered in the tree; that makes it the case for
    // a removal that finds nothing.
    loose.Adopt(new VMAppDomain(*vm, nullptr));
    EXPECT_TRUE(vm->AreSeveralDomainsInUse());
    vm->SetAppDomainIfEnabled(recorded, child.Get());
    EXPECT_EQ(recorded.Get(), child.Get());
    // Lets go of the child domain, so that its own pointer is the one left here when it is
    // removed.
    recorded.Reset();

    // The system and default domains are fixed parts of the tree and refuse to be removed.
    EXPECT_FALSE(vm->RemoveAppDomain(vm->GetSystemDomain()));
    EXPECT_FALSE(vm->RemoveAppDomain(vm->GetDefaultDomain()));
    EXPECT_FALSE(vm->RemoveAppDomain(loose.Get())) << "not in the tree";
    // Taken before the removal, so the check is that the parent's list gets shorter by exactly
    // one.
    const size_t children = child->GetChildCount();
    EXPECT_TRUE(vm->RemoveAppDomain(grandchild.Get()));
    EXPECT_EQ(child->GetChildCount(), children - 1);
    // Removal also clears the link to the parent. The domain can still be asked because
    // `grandchild` holds a count of it.
    EXPECT_EQ(grandchild->GetParent(), nullptr);
    EXPECT_FALSE(vm->RemoveAppDomain(grandchild.Get())) << "already out";
    // The child leaves after its own child is out, so this removal is of a domain with nothing
    // below it.
    EXPECT_TRUE(vm->RemoveAppDomain(child.Get()));
}

} // namespace
