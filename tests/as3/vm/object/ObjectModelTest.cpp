// Script objects over real traits: slot storage, property get/set/has/delete/call, dynamic
// properties and for-in, prototypes, class call and construct, and the instance free list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::VMFixture;

namespace {

// Exercises script objects made from two classes with the same fields, one sealed and one dynamic.
// Object calls report failure by returning false, and some failures also leave an error pending in
// the VM. TakeError returns that error's code and clears it, so an expected error has to be taken
// before a later check that none is pending. The native functions below report back through
// file-level globals, which the tests read after a call. An object dies when the last value
// referring to it goes, so block scopes decide when destruction is observed.
int gRunCalls = 0;
GCObject* gLastThis = nullptr;

// Keeps the receiver as a bare pointer, good for comparing addresses while the test still holds
// the object. A receiver that is not an object is recorded as null. The fixed result 42 shows that
// a call reached this function and not GetSeven.
void CountCall(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ++gRunCalls;
    gLastThis = self.IsObject() ? self.AsObject() : nullptr;
    result.SetInt(42);
}
void GetSeven(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetInt(7);
}
// Holds what SetRecord last stored. Nothing resets it between tests, so it means something only
// after a write to "sink".
int gSetValue = 0;
// A setter receives the new value as its first argument. A missing argument or one that is not of
// int kind is recorded as -1, so a write of 5 reads back as 5 only if it arrived as an int.
void SetRecord(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    gSetValue = argc > 0 && argv[0].GetKind() == AS3Value::kInt ? argv[0].AsInt() : -1;
}

// The address of a descriptor is its identity: tests compare a thunk with &kCountRunDesc to learn
// which method a table holds, so these records must not be copied into the traits by a helper.
const NativeMethodDesc kCountRunDesc = {
    CountCall, nullptr, "run", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};
const NativeMethodDesc kSpeak = {CountCall, nullptr, "speak", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                 nullptr};
// Has the same name as kSpeak but another function, so a subclass that adds it overrides "speak"
// and the two stay distinguishable by address.
const NativeMethodDesc kSpeak2 = {GetSeven, nullptr, "speak", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                  nullptr};
const NativeMethodDesc kSeven = {GetSeven, nullptr, "seven", nullptr, PackMethod(NativeMethodDesc::kGetter),
                                 nullptr};
// No getter shares the name "sink", which makes the property write-only.
const NativeMethodDesc kOnlySet = {SetRecord, nullptr, "sink", nullptr, PackMethod(NativeMethodDesc::kSetter),
                                   nullptr};

// Passed to MakeClass to fill in a class's instance traits. The -1 leaves the choice of storage
// offset to the slot layout, and the last argument marks a slot read-only, which here is true for
// "fixed" alone.
void AddModelFields(VMFixture& f, InstanceTraits* it) {
    Namespace* pub = f.vm->GetPublicNamespace();
    it->AddSlot(f.Str("count"), pub, kBindInt, -1, false);
    it->AddSlot(f.Str("ratio"), pub, kBindNumber, -1, false);
    it->AddSlot(f.Str("label"), pub, kBindString, -1, false);
    it->AddSlot(f.Str("any"), pub, kBindValue, -1, false);
    it->AddSlot(f.Str("child"), pub, kBindObject, -1, false);
    it->AddSlot(f.Str("fixed"), pub, kBindInt, -1, true);
    it->AddNativeMethod(nullptr, kCountRunDesc);
    it->AddNativeMethod(nullptr, kSpeak);
    it->AddNativeMethod(nullptr, kSeven);
    it->AddNativeMethod(nullptr, kOnlySet);
}
// Meant for a class whose parent was filled by AddModelFields: "speak" then already exists there,
// and this binding replaces it for the subclass.
void AddOverride(VMFixture&, InstanceTraits* it) {
    it->AddNativeMethod(nullptr, kSpeak2);
}

class ObjectModelTest : public VMFixture {
protected:
    // The globals outlive a single test, so the call records are cleared before anything can run.
    // Both classes derive from Object and differ only in name and in the flag that makes instances
    // dynamic.
    ObjectModelTest() {
        gRunCalls = 0;
        gLastThis = nullptr;
        sealed.Adopt(MakeClass("Sealed", objectClass(), false, AddModelFields));
        open.Adopt(MakeClass("Open", objectClass(), true, AddModelFields));
    }
    // This body runs before the base fixture's destructor, so the class traits are let go while
    // the VM they belong to still exists.
    ~ObjectModelTest() override {
        sealed.Reset();
        open.Reset();
    }
    ClassTraits* objectClass() { return vm->GetBuiltinClassTraits(VM::kClassObject); }
    // Walks the object as a for-in loop does. Index 0 is both the request for the first property
    // and the answer at the end, so a real property never has index 0. Names are copied into
    // std::string because the value holding each one dies at the end of its pass.
    std::vector<std::string> ForIn(AS3Object* o) {
        std::vector<std::string> names;
        for (uint32_t i = o->GetNextPropertyIndex(0); i != 0; i = o->GetNextPropertyIndex(i)) {
            AS3Value n;
            o->GetNextPropertyName(n, i);
            names.push_back(n.AsStringNode()->chars);
        }
        return names;
    }

    GCPtr<ClassTraits> sealed;
    GCPtr<ClassTraits> open;
};

TEST_F(ObjectModelTest, DeclaredSlotsReadAndWrite) {
    AS3Value h;
    AS3Object* o = New(sealed.Get(), h);
    ASSERT_NE(o, nullptr);
    AS3Value v;
    // Slots have a value before any write, and it depends on their kind: undefined for an untyped
    // slot, null for a string slot.
    ASSERT_TRUE(o->GetProperty(Name("any"), v));
    EXPECT_TRUE(v.IsUndefined()) << "value slots start undefined";
    ASSERT_TRUE(o->GetProperty(Name("label"), v));
    EXPECT_TRUE(v.IsNull());

    // Writes convert to the slot's declared kind. The Number 2.9 is cut to the int 2 here, and the
    // int 3 below is read back as the Number 3.0.
    EXPECT_TRUE(o->SetProperty(Name("count"), AS3Value(2.9)));
    EXPECT_TRUE(o->SetProperty(Name("ratio"), AS3Value(int32_t(3))));
    EXPECT_TRUE(o->SetProperty(Name("label"), AS3Value(Str("hi"))));
    AS3Value child;
    New(open.Get(), child);
    // The same object goes into a typed object slot and an untyped one; both accept it, and the
    // handle keeps it alive for the address comparison further down.
    EXPECT_TRUE(o->SetProperty(Name("child"), child));
    EXPECT_TRUE(o->SetProperty(Name("any"), child));

    ASSERT_TRUE(o->GetProperty(Name("count"), v));
    EXPECT_EQ(v.GetKind(), AS3Value::kInt);
    EXPECT_EQ(v.AsInt(), 2);
    ASSERT_TRUE(o->GetProperty(Name("ratio"), v));
    EXPECT_EQ(v.AsNumber(), 3.0);
    ASSERT_TRUE(o->GetProperty(Name("label"), v));
    EXPECT_STREQ(v.AsStringNode()->chars, "hi");
    ASSERT_TRUE(o->GetProperty(Name("child"), v));
    EXPECT_EQ(v.AsObject(), child.AsObject());

    // The write is refused with 1074 because "fixed" was declared read-only. Taking the error here
    // keeps it from being mistaken for the result of a later step.
    EXPECT_FALSE(o->SetProperty(Name("fixed"), AS3Value(int32_t(1))));
    EXPECT_EQ(TakeError(), 1074);

    // An accessor: the getter runs; a setter-only property is written but not read.
    ASSERT_TRUE(o->GetProperty(Name("seven"), v));
    EXPECT_EQ(v.AsInt(), 7);
    EXPECT_TRUE(o->SetProperty(Name("sink"), AS3Value(int32_t(5))));
    EXPECT_EQ(gSetValue, 5);
    // A property with a setter and no getter fails with an error of its own, 1077, and is not
    // treated as a missing name.
    EXPECT_FALSE(o->GetProperty(Name("sink"), v));
    EXPECT_EQ(TakeError(), 1077);
}

TEST_F(ObjectModelTest, SealedAndDynamicWrites) {
    AS3Value hs, hd;
    AS3Object* s = New(sealed.Get(), hs);
    AS3Object* d = New(open.Get(), hd);
    // The same write has opposite results: the sealed object refuses an undeclared name with 1056,
    // and the dynamic one creates the property without an error.
    EXPECT_FALSE(s->SetProperty(Name("x"), AS3Value(int32_t(1))));
    EXPECT_EQ(TakeError(), 1056);
    EXPECT_TRUE(d->SetProperty(Name("x"), AS3Value(int32_t(1))));
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(ForIn(d), std::vector<std::string>{"x"});
    // A name in another namespace is not a dynamic property.
    EXPECT_FALSE(d->SetProperty(Name("y", Ns(0, "elsewhere")), AS3Value(int32_t(1))));
    EXPECT_EQ(TakeError(), 1056);
    AS3Value v;
    // This read returns false but raises nothing: the error check at the end of the test still
    // finds 0. A false result from GetProperty therefore does not imply a pending error.
    EXPECT_FALSE(d->GetProperty(Name("x", Ns(0, "elsewhere")), v));
    EXPECT_TRUE(d->GetProperty(Name("x"), v));
    EXPECT_EQ(v.AsInt(), 1);

    // Declared properties are never deleted; dynamic ones are, and a name never held is gone already.
    EXPECT_FALSE(d->DeleteProperty(Name("count")));
    EXPECT_TRUE(d->HasProperty(Name("count"), false));
    // The first delete removes "x" and the second finds nothing, yet both return true on a dynamic
    // object. A sealed object answers false even for a name it never had, and none of these
    // refusals raises an error.
    EXPECT_TRUE(d->DeleteProperty(Name("x")));
    EXPECT_FALSE(d->HasProperty(Name("x"), false));
    EXPECT_TRUE(d->DeleteProperty(Name("x")));
    EXPECT_FALSE(s->DeleteProperty(Name("count")));
    EXPECT_FALSE(s->DeleteProperty(Name("never")));
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ObjectModelTest, CallPropertyErrorsAndThis) {
    AS3Value hs, hd;
    AS3Object* s = New(sealed.Get(), hs);
    AS3Object* d = New(open.Get(), hd);
    AS3Value r;
    // The code depends on the receiver: a name missing from a sealed object gives 1069, while on a
    // dynamic object it gives 1006.
    EXPECT_FALSE(s->CallProperty(Name("absent"), r, 0, nullptr));
    EXPECT_EQ(TakeError(), 1069);
    EXPECT_FALSE(d->CallProperty(Name("absent"), r, 0, nullptr));
    EXPECT_EQ(TakeError(), 1006);
    // A default AS3Value is undefined, so "nothing" now exists but cannot be called. The error is
    // the same 1006 as for a name that is absent.
    d->SetProperty(Name("nothing"), AS3Value());
    EXPECT_FALSE(d->CallProperty(Name("nothing"), r, 0, nullptr));
    EXPECT_EQ(TakeError(), 1006);

    // Checks both halves of a method call: the native function's result comes back in r, and the
    // function saw the called object as its receiver.
    EXPECT_TRUE(s->CallProperty(Name("run"), r, 0, nullptr));
    EXPECT_EQ(r.AsInt(), 42);
    EXPECT_EQ(gLastThis, s);

    // A method found on the prototype runs with this = the object called on.
    Class* klass = open->GetInstanceTraits()->GetConstructor();
    AS3Object* proto = klass->GetPrototype();
    AS3Value fn;
    // SetThunk makes a plain function value with no receiver attached. That is why the receiver
    // can come from the call itself; a bound closure would bring its own.
    fn.SetThunk(&kCountRunDesc);
    // The function goes into the prototype's own table, so d can reach "viaProto" only by looking
    // along its prototype chain.
    proto->SetDynamicProperty(Str("viaProto"), fn, AS3Object::kAttributeNone);
    EXPECT_TRUE(d->CallProperty(Name("viaProto"), r, 0, nullptr));
    EXPECT_EQ(gLastThis, d);
    // Setting a name that only the prototype has makes an own dynamic property.
    EXPECT_TRUE(d->SetProperty(Name("viaProto"), AS3Value(int32_t(3))));
    // A position of zero or more means that d's own table now holds the name. Looking in the table
    // directly rules out an answer that came from the prototype.
    ASSERT_GE(d->GetDynamicTable()->Find(Str("viaProto").GetEntry()), 0);
    EXPECT_TRUE(d->HasProperty(Name("viaProto"), false));
}

TEST_F(ObjectModelTest, ForInOrderFlagsAndReplacement) {
    AS3Value h;
    AS3Object* d = New(open.Get(), h);
    for (const char* n : {"a", "b", "c"})
        d->SetDynamicProperty(Str(n), AS3Value(int32_t(1)), AS3Object::kAttributeNone);
    d->SetDynamicProperty(Str("hidden"), AS3Value(int32_t(1)), AS3Object::kAttributeNotEnumerable);
    // Positions are a=0, b=1, c=2, hidden=3. Deleting "b" frees position 1 and the next new name,
    // "d", takes it, so the listing becomes a, d, c and not a, c, d. Enumeration follows position,
    // not age.
    EXPECT_TRUE(d->DeleteProperty(Name("b")));
    d->SetDynamicProperty(Str("d"), AS3Value(int32_t(4)), AS3Object::kAttributeNone);
    EXPECT_EQ(ForIn(d), (std::vector<std::string>{"a", "d", "c"}));

    // Replacing keeps the stored enumeration flag.
    d->SetDynamicProperty(Str("hidden"), AS3Value(int32_t(2)), AS3Object::kAttributeNone);
    // "hidden" was just written again with kAttributeNone and is still left out. Attributes count
    // when a name is first added; a later write changes the value only.
    EXPECT_EQ(ForIn(d), (std::vector<std::string>{"a", "d", "c"}));
    AS3Value v;
    // The first index belongs to "a", whose value is 1. The same index serves for reading the name
    // and the value.
    uint32_t i = d->GetNextPropertyIndex(0);
    d->GetNextPropertyValue(v, i);
    EXPECT_EQ(v.AsInt(), 1);

    // Growth past the first capacity keeps every entry.
    for (int k = 0; k < 40; ++k)
        d->AddDynamic(AS3Value(int32_t(k)), AS3Value(int32_t(k)), AS3Object::kAttributeNone);
    // Four names were present (a, d, c and hidden) and 40 are added, which makes 44. For-in
    // reports one fewer, 43, because "hidden" is counted but not enumerated.
    EXPECT_EQ(d->GetDynamicTable()->GetCount(), 44u);
    EXPECT_EQ(ForIn(d).size(), 43u);
    // AddDynamic was given the int 39 as the name, and the text "39" finds it, so number names are
    // held under their decimal text.
    ASSERT_TRUE(d->GetProperty(Name("39"), v));
    EXPECT_EQ(v.AsInt(), 39);

    // An object that never had a dynamic property shares the empty table.
    AS3Value h2;
    AS3Object* fresh = New(open.Get(), h2);
    // An empty object has a table to query, but not one of its own. Code that changes a table must
    // not write into this shared one.
    EXPECT_TRUE(fresh->GetDynamicTable()->IsShared());
    EXPECT_EQ(fresh->GetNextPropertyIndex(0), 0u);
}

// A new name takes the lowest free position, so for-in gives holes back in order: holes in the
// first and second words of the used bitmap, filled after a run of plain appends.
TEST_F(ObjectModelTest, NewDynamicNamesFillTheLowestHolesFirst) {
    AS3Value h;
    AS3Object* d = New(open.Get(), h);
    std::vector<std::string> expected;
    // With no holes yet, the names are appended, so name "k<n>" sits at position n, from 0 to 99.
    // The expected list uses those positions as its indexes.
    for (int k = 0; k < 100; ++k) {
        const std::string n = "k" + std::to_string(k);
        d->SetDynamicProperty(Str(n.c_str()), AS3Value(int32_t(k)), AS3Object::kAttributeNone);
        expected.push_back(n);
    }
    // The holes are made in the order 70, 3, 65, which is neither rising nor falling. Reuse by
    // latest or earliest deletion would therefore give another order than lowest position first.
    for (int k : {70, 3, 65})
        EXPECT_TRUE(d->DeleteProperty(Name(("k" + std::to_string(k)).c_str())));
    // The four names go to 3, 65, 70 and, once the holes are used up, to the new position 100.
    for (const char* n : {"x", "y", "z", "w"})
        d->SetDynamicProperty(Str(n), AS3Value(int32_t(-1)), AS3Object::kAttributeNone);
    expected[3] = "x";
    expected[65] = "y";
    expected[70] = "z";
    expected.push_back("w");
    EXPECT_EQ(ForIn(d), expected);
    // 100 names less three deleted plus four added gives 101.
    EXPECT_EQ(d->GetDynamicTable()->GetCount(), 101u);

    // A hole below others taken since is still found first.
    EXPECT_TRUE(d->DeleteProperty(Name("k1")));
    // "x" sits at position 3, where it replaced "k3", so positions 1 and 3 are free. "v" then
    // takes 1 and "u" takes 3.
    EXPECT_TRUE(d->DeleteProperty(Name("x")));
    d->SetDynamicProperty(Str("v"), AS3Value(int32_t(5)), AS3Object::kAttributeNone);
    d->SetDynamicProperty(Str("u"), AS3Value(int32_t(6)), AS3Object::kAttributeNone);
    std::vector<std::string> names = ForIn(d);
    ASSERT_GE(names.size(), 4u);
    // A list index equals a table position here because every hole is filled again and none of the
    // names is hidden.
    EXPECT_EQ(names[1], "v");
    EXPECT_EQ(names[3], "u");
    AS3Value v;
    ASSERT_TRUE(d->GetProperty(Name("u"), v));
    EXPECT_EQ(v.AsInt(), 6);
}

TEST_F(ObjectModelTest, PrototypesHoldParentMethodsOverriddenAndConstructor) {
    GCPtr<ClassTraits> sub;
    sub.Adopt(MakeClass("Sub", open.Get(), true, AddOverride));
    Class* subClass = sub->GetInstanceTraits()->GetConstructor();
    ASSERT_NE(subClass, nullptr);
    EXPECT_EQ(subClass->GetParentClass(), open->GetInstanceTraits()->GetConstructor());
    AS3Object* proto = subClass->GetPrototype();
    ASSERT_NE(proto, nullptr);
    // This is the prototype object's own table. "run" comes from Open and is expected in it as
    // well, so inherited methods are entered directly and need no walk to the parent's prototype.
    DynAttrHash* t = proto->GetDynamicTable();
    int32_t speak = t->Find(Str("speak").GetEntry());
    int32_t run = t->Find(Str("run").GetEntry());
    int32_t ctor = t->Find(Str("constructor").GetEntry());
    ASSERT_GE(speak, 0);
    ASSERT_GE(run, 0);
    ASSERT_GE(ctor, 0);
    // Both versions of "speak" are known to the class chain, so comparing the descriptor's address
    // shows which one was stored.
    EXPECT_EQ(t->GetValue(uint32_t(speak)).AsThunk(), &kSpeak2) << "the subclass's method wins";
    EXPECT_EQ(t->GetValue(uint32_t(run)).AsThunk(), &kCountRunDesc);
    EXPECT_EQ(t->GetValue(uint32_t(ctor)).AsObject(), subClass);
    EXPECT_EQ(proto->GetNextPropertyIndex(0), 0u) << "nothing of a prototype is enumerated";

    // A bound method read through a property reference versus the plain one.
    AS3Value h;
    AS3Object* o = New(sub.Get(), h);
    PropRef ref;
    // The search fills in a reference that says where the name was found; the value is fetched by
    // a separate step. One reference can thus be read twice in different forms.
    vm->FindPropertyBinding(h, Name("run"), AS3Object::kModeGet, ref);
    ASSERT_TRUE(ref.IsFound());
    AS3Value bound, plain;
    // With false the method comes back as a closure that remembers o, so it can be passed around
    // and still run on o. With true it is the bare thunk, which carries no receiver.
    ASSERT_TRUE(ref.GetValue(*vm, bound, false));
    ASSERT_TRUE(ref.GetValue(*vm, plain, true));
    EXPECT_EQ(bound.GetKind(), AS3Value::kThunkClosure);
    EXPECT_EQ(bound.GetClosureObject(), o);
    EXPECT_EQ(plain.GetKind(), AS3Value::kThunk);
}

TEST_F(ObjectModelTest, ClassesOfFilesGiveTheirPrototypesOnlyConstructor) {
    GCPtr<ClassTraits> fromFile;
    fromFile.Adopt(MakeClass("FromFile", open.Get(), true, AddOverride));
    // The flag has to be set before the prototype is requested below. With the same AddOverride
    // but without the flag, a prototype also lists its methods, as the previous test shows.
    fromFile->SetFlag(Traits::kFlagAbc, true);
    Class* klass = fromFile->GetInstanceTraits()->GetConstructor();
    AS3Object* proto = klass->GetPrototype();
    // A count of one together with a successful lookup of "constructor" leaves no room for "run",
    // "speak" or another method.
    EXPECT_EQ(proto->GetDynamicTable()->GetCount(), 1u);
    EXPECT_GE(proto->GetDynamicTable()->Find(Str("constructor").GetEntry()), 0);
}

TEST_F(ObjectModelTest, ClassCallCoercesOneArgument) {
    Class* intClass = vm->GetBuiltinInstanceTraits(VM::kClassInt)->GetConstructor();
    AS3Value arg(int32_t(5)), r;
    // Calling a class as a function converts the argument and creates no instance through
    // Construct. The first parameter is the receiver, here undefined.
    EXPECT_TRUE(intClass->Call(AS3Value(), r, 1, &arg));
    EXPECT_EQ(r.AsInt(), 5);
    // int converts what it is given; plain classes coerce (below).
    AS3Value s(Str("x"));
    // Text that is not a number becomes 0 without an error, as int("x") does in script.
    EXPECT_TRUE(intClass->Call(AS3Value(), r, 1, &s));
    EXPECT_EQ(r.AsInt(), 0);

    AS3Value h;
    New(sealed.Get(), h);
    Class* sealedClass = sealed->GetInstanceTraits()->GetConstructor();
    // An instance of the class passes through its call.
    EXPECT_TRUE(sealedClass->Call(AS3Value(), r, 1, &h));
    AS3Value h2;
    New(open.Get(), h2);
    // Sealed and Open are siblings under Object, so having identical fields does not help: the
    // cast fails with 1034.
    EXPECT_FALSE(sealedClass->Call(AS3Value(), r, 1, &h2));
    EXPECT_EQ(TakeError(), 1034);
    // The call needs an argument to convert; with none the error is 1112 and not a type error.
    EXPECT_FALSE(sealedClass->Call(AS3Value(), r, 0, nullptr));
    EXPECT_EQ(TakeError(), 1112);
    // Instances are not constructors: instantiation attempted on a non-constructor.
    EXPECT_FALSE(static_cast<AS3Object*>(h.AsObject())->Construct(r, 0, nullptr));
    EXPECT_EQ(TakeError(), 1007);
}

// Instance traits whose instance maker yields null.
class NullMaker : public InstanceTraits {
public:
    using InstanceTraits::InstanceTraits;
    // Reports success while giving no object, so a caller that checks the return value alone would
    // go on with null.
    bool MakeInstance(AS3Value& out) override {
        out.SetNull();
        return true;
    }
    // Counts calls in place of running a constructor, which lets the test see whether construction
    // went past the null instance.
    void RunConstructor(AS3Object*, uint32_t, AS3Value*) override { ++ran; }
    int ran = 0;
};

TEST_F(ObjectModelTest, ConstructStopsAtANullInstance) {
    auto* it = new NullMaker(*vm, Str("Nothing"), vm->GetPublicNamespace(), vm->GetObjectInstanceTraits(),
                             false, false);
    GCPtr<ClassTraits> ct;
    ct.Adopt(new ClassTraits(*vm, objectClass()));
    ct->SetInstanceTraits(it);
    // The traits are assembled by hand, so the class object must be created explicitly, after the
    // instance traits have been attached.
    Class* klass = Class::Create(ct.Get());
    ASSERT_NE(klass, nullptr);
    AS3Value r;
    EXPECT_FALSE(klass->Construct(r, 0, nullptr));
    // The error class is read before TakeError, because taking the error clears it and its class
    // would no longer be available.
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kMemoryError);
    EXPECT_EQ(TakeError(), 1000);
    // Zero shows that Construct gave up before running the constructor on a null object.
    EXPECT_EQ(it->ran, 0);
}

TEST_F(ObjectModelTest, FreedBlocksAreReusedWhileTheTraitsLive) {
    InstanceTraits* it = sealed->GetInstanceTraits();
    // Only an address to compare with later; it is not followed once the object is gone.
    void* first;
    {
        AS3Value h;
        AS3Object* o = New(sealed.Get(), h);
        first = o;
        // Leaves a string in the slot, so a reused block that was not cleared would show "kept"
        // instead of null.
        o->SetProperty(Name("label"), AS3Value(Str("kept")));
    }
    // The handle was the last reference, so leaving the block destroyed the object and put its
    // memory on the traits' free list.
    EXPECT_EQ(it->GetFreeBlockCount(), 1u);
    AS3Value h;
    AS3Object* again = New(sealed.Get(), h);
    // The next instance takes the listed block, so the address repeats and the free count drops
    // from 1 to 0.
    EXPECT_EQ(static_cast<void*>(again), first);
    EXPECT_EQ(it->GetFreeBlockCount(), 0u);
    AS3Value v;
    ASSERT_TRUE(again->GetProperty(Name("label"), v));
    EXPECT_TRUE(v.IsNull()) << "a reused block starts clean";
}

struct Watcher : HostUserData {
    // Runs while the object is being destroyed. It reads the dynamic table at that moment, so the
    // saved count tells whether the properties were still there.
    void OnScriptObjectDestroyed(void* host, AS3Object* object) override {
        ++told;
        hostSeen = host;
        countAtNotice = object->GetDynamicTable()->GetCount();
    }
    int told = 0;
    void* hostSeen = nullptr;
    uint32_t countAtNotice = 0;
};

TEST_F(ObjectModelTest, HostUserDataIsToldOnceBeforeDynamicPropertiesGo) {
    Watcher watcher;
    // Serves merely as a unique address; the notice must hand the same pointer back.
    int host = 0;
    {
        AS3Value h;
        AS3Object* o = New(open.Get(), h);
        o->SetDynamicProperty(Str("p"), AS3Value(int32_t(1)), AS3Object::kAttributeNone);
        ASSERT_TRUE(o->SetHostUserData(&host, &watcher));
        EXPECT_EQ(o->GetHostUserData(), &watcher);
    }
    // The watcher is declared outside the block, since the notice arrives when the object dies at
    // the block's end.
    EXPECT_EQ(watcher.told, 1);
    EXPECT_EQ(watcher.hostSeen, &host);
    // "p" was still in the table, so a listener can read the object's dynamic properties during
    // the notice.
    EXPECT_EQ(watcher.countAtNotice, 1u);

    // Detached data hears nothing.
    Watcher other;
    {
        AS3Value h;
        AS3Object* o = New(open.Get(), h);
        o->SetHostUserData(&host, &other);
        // Setting null for both pointers removes the listener before the object dies, which is why
        // its count stays at 0.
        o->SetHostUserData(nullptr, nullptr);
    }
    EXPECT_EQ(other.told, 0);
}

TEST_F(ObjectModelTest, InstanceTraitsOfValues) {
    // Every kind of value maps to some traits, even those without an object: null counts as Object
    // and undefined as void.
    EXPECT_EQ(vm->GetValueInstanceTraits(AS3Value(1.5)), vm->GetBuiltinInstanceTraits(VM::kClassNumber));
    AS3Value nul;
    nul.SetNull();
    EXPECT_EQ(vm->GetValueInstanceTraits(nul), vm->GetObjectInstanceTraits());
    EXPECT_EQ(vm->GetValueInstanceTraits(AS3Value()), vm->GetBuiltinInstanceTraits(VM::kClassVoid));
    // A name found only on Number's prototype has that prototype as holder.
    AS3Object* proto = vm->GetBuiltinInstanceTraits(VM::kClassNumber)->GetConstructor()->GetPrototype();
    proto->SetDynamicProperty(Str("extra"), AS3Value(int32_t(9)), AS3Object::kAttributeNone);
    PropRef ref;
    // The number 1.5 has no property table of its own, so the lookup goes to its class's
    // prototype. The reference's holder then names the object that answered, not the value asked.
    vm->FindPropertyBinding(AS3Value(1.5), Name("extra"), AS3Object::kModeGet, ref);
    ASSERT_TRUE(ref.IsFound());
    EXPECT_EQ(ref.holder.AsObject(), proto);
}

} // namespace

TEST_F(ObjectModelTest, PrototypeObjectTakesPublicWritesOfItsClassMethodNames) {
    // Array's prototype is itself an array: its methods are bindings of its own traits.
    Class* arrayClass = vm->GetBuiltinInstanceTraits(VM::kClassArray)->GetConstructor();
    AS3Object* proto = arrayClass->GetPrototype();
    ASSERT_NE(proto, nullptr);
    // "filter" is a method in Array's traits, yet the write succeeds on the prototype object. The
    // value goes into its dynamic table beside the binding, as the direct lookup below confirms.
    EXPECT_TRUE(proto->SetProperty(Name("filter"), AS3Value(int32_t(5))));
    EXPECT_FALSE(vm->IsExceptionPending());
    int32_t pos = proto->GetDynamicTable()->Find(Str("filter").GetEntry());
    ASSERT_GE(pos, 0);
    EXPECT_EQ(proto->GetDynamicTable()->GetValue(uint32_t(pos)).AsInt(), 5);

    // Any other array still refuses the write.
    AS3Value h;
    AS3Object* a = New(vm->GetBuiltinClassTraits(VM::kClassArray), h);
    // The same name and value on an ordinary array fail with 1037, so the exception belongs to the
    // prototype object and not to its class.
    EXPECT_FALSE(a->SetProperty(Name("filter"), AS3Value(int32_t(5))));
    EXPECT_EQ(TakeError(), 1037);
}

// A String name in the public namespace on a dynamic object whose class holds no trait of that
// name reaches the object's table (then its prototypes) without the general search; every other
// access keeps the general one and its answers.
TEST_F(ObjectModelTest, DynamicNamesSkipTheTraitSearchOnlyWhereNoTraitOrClassRuleCanAnswer) {
    AS3Value h;
    AS3Object* d = New(open.Get(), h);
    AS3Object* proto = open->GetInstanceTraits()->GetConstructor()->GetPrototype();
    ASSERT_NE(proto, nullptr);
    // Written before the counter is read, so this access does not enter the sum below.
    ASSERT_TRUE(proto->SetProperty(Name("shared"), AS3Value(int32_t(9))));
    AS3Value v;

    // Short: a new name, its update, its read, has and delete; a name on the prototype, and one
    // of the object shadowing it.
    const uint64_t start = AS3Object::GetPlainDynamicAccessCount();
    // The counted accesses are three writes, five reads and four has-checks, which makes the 12
    // expected below. One of the reads is made on the prototype object itself.
    EXPECT_TRUE(d->SetProperty(Name("k1"), AS3Value(int32_t(1))));
    EXPECT_TRUE(d->SetProperty(Name("k1"), AS3Value(int32_t(2))));
    ASSERT_TRUE(d->GetProperty(Name("k1"), v));
    EXPECT_EQ(v.AsInt(), 2);
    EXPECT_TRUE(d->HasProperty(Name("k1"), true));
    ASSERT_TRUE(d->GetProperty(Name("shared"), v));
    EXPECT_EQ(v.AsInt(), 9);
    EXPECT_TRUE(d->HasProperty(Name("shared"), true));
    EXPECT_FALSE(d->HasProperty(Name("shared"), false)) << "own properties only";
    // The prototype's 9 is hidden by an own property and not overwritten: d reads 3 while proto
    // still reads 9.
    EXPECT_TRUE(d->SetProperty(Name("shared"), AS3Value(int32_t(3))));
    ASSERT_TRUE(d->GetProperty(Name("shared"), v));
    EXPECT_EQ(v.AsInt(), 3);
    ASSERT_TRUE(proto->GetProperty(Name("shared"), v));
    EXPECT_EQ(v.AsInt(), 9) << "the write made the object's own property";
    EXPECT_FALSE(d->GetProperty(Name("nowhere"), v));
    EXPECT_FALSE(d->HasProperty(Name("nowhere"), true));
    // Twelve accesses, each on the short path (the prototype walks add their own).
    EXPECT_GE(AS3Object::GetPlainDynamicAccessCount() - start, 12u);
    EXPECT_EQ(TakeError(), 0);
    // Own names only, in the order they were added; "shared" appears because of the write to d,
    // not because the prototype has it.
    EXPECT_EQ(ForIn(d), (std::vector<std::string>{"k1", "shared"}));

    // Long: trait names (a slot, a method, an accessor), another namespace, an attribute name,
    // a name that is no String, a sealed object.
    const uint64_t longStart = AS3Object::GetPlainDynamicAccessCount();
    EXPECT_TRUE(d->SetProperty(Name("count"), AS3Value(int32_t(4))));
    ASSERT_TRUE(d->GetProperty(Name("count"), v));
    EXPECT_EQ(v.AsInt(), 4);
    ASSERT_TRUE(d->GetProperty(Name("run"), v));
    EXPECT_EQ(v.GetKind(), AS3Value::kThunkClosure);
    ASSERT_TRUE(d->GetProperty(Name("seven"), v));
    EXPECT_EQ(v.AsInt(), 7);
    EXPECT_FALSE(d->GetProperty(Name("k1", Ns(0, "elsewhere")), v));
    Multiname attribute = Name("k1");
    // Turns the ordinary name "k1" into an attribute name by its kind bits alone. The text and the
    // namespace are unchanged, so the kind alone has to keep it off the short path.
    attribute.SetKindWord(attribute.GetKindWord() | Multiname::kAttributeBit);
    d->HasProperty(attribute, true);
    // The name is the int 12, so this write takes the general search. The later read uses the text
    // "12" and qualifies for the short path, which accounts for the single access counted below.
    EXPECT_TRUE(d->SetProperty(Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(int32_t(12))),
                               AS3Value(int32_t(5))));
    ASSERT_TRUE(d->GetProperty(Name("12"), v));
    EXPECT_EQ(v.AsInt(), 5) << "a number name is stored under its text";
    AS3Value hs;
    AS3Object* s = New(sealed.Get(), hs);
    EXPECT_FALSE(s->SetProperty(Name("k1"), AS3Value(int32_t(1))));
    EXPECT_EQ(TakeError(), 1056);
    EXPECT_EQ(AS3Object::GetPlainDynamicAccessCount() - longStart, 1u) << "only the read of \"12\"";

    // Arrays answer index names themselves and keep other names in their table.
    AS3Value ha;
    AS3Object* a = New(vm->GetBuiltinClassTraits(VM::kClassArray), ha);
    const uint64_t arrayStart = AS3Object::GetPlainDynamicAccessCount();
    // The text "1" is taken as an index, so it sets element 1 and the length becomes 2. Element 0
    // stays a hole, and HasProperty reports it as absent. "tag" does not change the length.
    EXPECT_TRUE(a->SetProperty(Name("1"), AS3Value(int32_t(8))));
    EXPECT_TRUE(a->SetProperty(Name("tag"), AS3Value(int32_t(6))));
    ASSERT_TRUE(a->GetProperty(Name("1"), v));
    EXPECT_EQ(v.AsInt(), 8);
    ASSERT_TRUE(a->GetProperty(Name("length"), v));
    EXPECT_EQ(v.AsInt(), 2);
    ASSERT_TRUE(a->GetProperty(Name("tag"), v));
    EXPECT_EQ(v.AsInt(), 6);
    EXPECT_TRUE(a->HasProperty(Name("1"), false));
    EXPECT_FALSE(a->HasProperty(Name("0"), false));
    // The counter has not moved at all, so even "tag", which lives in the table, went through the
    // general search.
    EXPECT_EQ(AS3Object::GetPlainDynamicAccessCount(), arrayStart);

    // Deleting through either path leaves the name gone for both.
    EXPECT_TRUE(d->DeleteProperty(Name("k1")));
    EXPECT_FALSE(d->GetProperty(Name("k1"), v));
    PropRef ref;
    // Asks the general search directly, as a check on the short path's answer for the same name.
    vm->FindPropertyBinding(h, Name("k1"), AS3Object::kModeGet, ref);
    EXPECT_FALSE(ref.IsFound());
    EXPECT_EQ(TakeError(), 0);
}
