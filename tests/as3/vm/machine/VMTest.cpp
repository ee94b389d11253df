// The machine's start and teardown, its domains and built-in classes, the standard class-object
// methods, and name resolution over namespaces and namespace sets.
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/value/ValueStack.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::VMFixture;

namespace {

// Starts machines and checks what they hold and how they find names, from the built-in classes and
// domains up to scope searches and multinames. The tests call the machine's C++ interface
// directly, so no script is run. A failing call returns false or leaves an error pending in the
// machine, and tests that cause one take or clear it before going on. The lifetime test makes its
// own collector, string pool and machines, because it compares heap use between rounds. The names
// below stand in the order of VM::BuiltinClass, since one index is used for both.
const char* const kBuiltinNames[VM::kBuiltinClassCount] = {
    "Class",  "Object",     "Namespace",   "Function",      "Boolean",       "Number",
    "int",    "uint",       "String",      "Array",         "QName",         "Catch",
    "Vector", "Vector$int", "Vector$uint", "Vector$double", "Vector$String", "ApplicationDomain",
    "Domain", "void",
};

class VMTest : public VMFixture {};

TEST_F(VMTest, StartsWithEveryBuiltinClassRegistered) {
    // The rest reads through pointers the machine owns, so the test stops here if the start
    // failed.
    ASSERT_TRUE(vm->IsInitialized());
    for (uint32_t i = 0; i < VM::kBuiltinClassCount; ++i) {
        ClassTraits* ct = vm->GetBuiltinClassTraits(VM::BuiltinClass(i));
        ASSERT_NE(ct, nullptr) << i;
        EXPECT_STREQ(ct->GetName().ToCStr(), kBuiltinNames[i]);
        // The package follows from the position: everything from kClassVector to
        // kClassVectorString is in the vector package, ApplicationDomain is in flash.system, and
        // the others, Domain among them, have no package.
        const char* package = i >= VM::kClassVector && i <= VM::kClassVectorString ? "__AS3__.vec"
                              : i == VM::kClassApplicationDomain                   ? "flash.system"
                                                                                   : "";
        Multiname mn = Name(kBuiltinNames[i], Ns(0, package));
        EXPECT_EQ(vm->GetSystemDomain()->FindClassTraits(mn), ct) << kBuiltinNames[i];
        // The default domain finds them through its parent.
        EXPECT_EQ(vm->GetClassTraits(mn, vm->GetDefaultDomain()), ct) << kBuiltinNames[i];
        EXPECT_EQ(ct->GetInstanceTraits()->GetConstructor() != nullptr, true);
    }
    // The built-in classes belong to the system domain alone, so finding them from the default
    // domain above had to go through the parent.
    EXPECT_EQ(vm->GetDefaultDomain()->GetClassCount(), 0u);
    EXPECT_EQ(vm->GetDefaultDomain()->GetParent(), vm->GetSystemDomain());

    // Class was made first and got Object as parent afterwards.
    ClassTraits* classTraits = vm->GetBuiltinClassTraits(VM::kClassClass);
    EXPECT_EQ(classTraits->GetParent(), vm->GetBuiltinClassTraits(VM::kClassObject));
    // A class object is itself an instance of Class, so the constructor of Object's class traits
    // is the Class class object.
    EXPECT_EQ(vm->GetBuiltinClassTraits(VM::kClassObject)->GetConstructor(),
              classTraits->GetInstanceTraits()->GetConstructor());

    EXPECT_EQ(vm->GetBuiltinInstanceTraits(VM::kClassNumber)->GetTypeCode(), kTypeNumber);
    EXPECT_EQ(vm->GetFunctionObjectTraits()->GetTypeCode(), kTypeFunction);
    EXPECT_EQ(vm->GetFunctionObjectTraits()->GetInstanceSize(), 88u);
    // Function objects have traits of their own but report the same constructor as the built-in
    // Function class.
    EXPECT_EQ(vm->GetFunctionObjectTraits()->GetConstructor(),
              vm->GetBuiltinInstanceTraits(VM::kClassFunction)->GetConstructor());
    EXPECT_EQ(vm->GetGlobalObject()->GetTraits()->GetTypeCode(), kTypeGlobal);
    EXPECT_EQ(vm->GetByteArrayClassTraits()->GetInstanceTraits()->GetTypeCode(), kTypeByteArray);
}

TEST_F(VMTest, StandardNamespacesAndInterning) {
    EXPECT_EQ(vm->MakeInternedNamespace(0, Str("")), vm->GetPublicNamespace());
    // MakeInternedNamespace returns a counted reference even when the namespace already exists;
    // this gives back the one from the line above.
    vm->GetPublicNamespace()->Release();
    Namespace* a = Ns(kNamespacePrivate, "p");
    EXPECT_EQ(Ns(kNamespacePrivate, "p"), a);
    // The kind is part of a namespace's identity, so the same URI under another kind is another
    // namespace.
    EXPECT_NE(Ns(kNamespaceProtected, "p"), a);
    EXPECT_STREQ(vm->GetStandardNamespace(VM::kNsVector)->GetUri().ToCStr(), "__AS3__.vec");
    // Multinames built through the machine's interface use its namespaces.
    Multiname q = Multiname::FromQualifiedName(*vm, Str("flash.system::ApplicationDomain"));
    // The text is split at the double colon into a package and a class name. A null domain still
    // finds the built-in class.
    EXPECT_EQ(vm->GetClassTraits(q, nullptr), vm->GetBuiltinClassTraits(VM::kClassApplicationDomain));
}

TEST_F(VMTest, ChildDomainsAskTheirParentFirst) {
    GCPtr<VMAppDomain> child;
    child.Adopt(vm->MakeChildAppDomain(vm->GetDefaultDomain()));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->GetParent(), vm->GetDefaultDomain());
    EXPECT_EQ(vm->GetDefaultDomain()->GetChildCount(), 1u);

    GCPtr<ClassTraits> inParent, inChild, onlyChild;
    // Two different classes share the name Twin, one for each domain, so the result shows which
    // domain was asked first.
    inParent.Adopt(MakeClass("Twin", vm->GetBuiltinClassTraits(VM::kClassObject), false));
    inChild.Adopt(MakeClass("Twin", vm->GetBuiltinClassTraits(VM::kClassObject), false));
    onlyChild.Adopt(MakeClass("Solo", vm->GetBuiltinClassTraits(VM::kClassObject), false));
    vm->RegisterClassTraits(inParent.Get(), vm->GetDefaultDomain());
    vm->RegisterClassTraits(inChild.Get(), child.Get());
    vm->RegisterClassTraits(onlyChild.Get(), child.Get());
    // The search starts from the child, yet the parent's class wins: a child cannot replace a name
    // its parent already has.
    EXPECT_EQ(vm->GetClassTraits(Name("Twin"), child.Get()), inParent.Get());
    EXPECT_EQ(vm->GetClassTraits(Name("Solo"), child.Get()), onlyChild.Get());
    // The search goes up to parents only and never down into children.
    EXPECT_EQ(vm->GetClassTraits(Name("Solo"), vm->GetDefaultDomain()), nullptr);
}

TEST_F(VMTest, ClassObjectMethods) {
    ClassTraits* object = vm->GetBuiltinClassTraits(VM::kClassObject);
    Class* objectClass = object->GetInstanceTraits()->GetConstructor();
    // hasOwnProperty is a slot in the built-in namespace, so the calls below name that namespace
    // instead of the public one.
    EXPECT_GE(object->GetSlots().FindByNamespace(Str("hasOwnProperty").GetEntry(), vm->GetBuiltinNamespace()),
              0);
    AS3Value r;
    ASSERT_TRUE(objectClass->CallProperty(Name("toString"), r, 0, nullptr));
    EXPECT_STREQ(r.AsStringNode()->chars, "[class Object]");
    ASSERT_TRUE(objectClass->GetProperty(Name("prototype"), r));
    EXPECT_EQ(r.AsObject(), objectClass->GetPrototype());

    // Stored on the class object itself, which is then also the receiver of the hasOwnProperty
    // calls.
    objectClass->SetDynamicProperty(Str("mine"), AS3Value(int32_t(1)), AS3Object::kAttributeNone);
    AS3Value arg(Str("mine"));
    ASSERT_TRUE(objectClass->CallProperty(Name("hasOwnProperty", vm->GetBuiltinNamespace()), r, 1, &arg));
    EXPECT_TRUE(r.AsBool());
    AS3Value other(Str("theirs"));
    // A missing property is an ordinary answer: the call succeeds and the result is false.
    ASSERT_TRUE(objectClass->CallProperty(Name("hasOwnProperty", vm->GetBuiltinNamespace()), r, 1, &other));
    EXPECT_FALSE(r.AsBool());
}

TEST_F(VMTest, ErrorsCarryClassNumberAndMessage) {
    // No C++ exception is raised. The error is stored in the machine and stays pending until it is
    // cleared.
    vm->ThrowError(ErrorClass::kReferenceError, 1065);
    EXPECT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kReferenceError);
    // A reference to the machine's own value, so it is read before ClearException.
    const AS3Value& error = vm->GetPendingException();
    ASSERT_TRUE(error.IsObject() && error.AsObject());
    EXPECT_STREQ(static_cast<AS3Object*>(error.AsObject())->GetTraitsName().ToCStr(), "ReferenceError");
    vm->ClearException();
    EXPECT_FALSE(vm->IsExceptionPending());
}

// Start and teardown leave the heap as they found it.
TEST(VMLifetime, TeardownReleasesEverything) {
    // The collector and the pool outlive the machines made below, so what a machine leaves behind
    // in either shows up as used heap.
    Ptr<GCCollector> collector = AdoptRef(new GCCollector());
    Ptr<RIr::ASStringPool> pool = AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()));
    {
        StringManager strings(pool.Get());
        // The first round grows the string pool's own table; later rounds must each end where
        // the one before ended.
        size_t before = 0;
        // Round 0 only sets the figure to compare with; rounds 1 and 2 must end exactly at the
        // figure of the round before.
        for (int round = 0; round < 3; ++round) {
            auto* vm = new VM(strings, *collector);
            ASSERT_TRUE(vm->IsInitialized());
            // Objects with dynamic properties, prototypes and cycles through class objects.
            AS3Value h;
            vm->GetObjectInstanceTraits()->GetConstructor()->Construct(h, 0, nullptr);
            auto* o = static_cast<AS3Object*>(h.AsObject());
            // The object now refers to itself, so its reference count alone can never bring it
            // down to zero.
            o->SetDynamicProperty(strings.CreateCopyFromCString("self"), h, AS3Object::kAttributeNone);
            vm->GetBuiltinInstanceTraits(VM::kClassArray)->GetConstructor()->GetPrototype();
            // The handle is dropped while the machine still exists, leaving the object held by its
            // own property.
            h.SetUndefined();
            delete vm;
            // Runs after the machine is gone and before the heap is measured, so that cycles left
            // over are freed and not counted.
            collector->Collect(2, false, nullptr);
            if (round > 0) {
                EXPECT_EQ(GetGlobalHeap()->UsedSpace(), before) << "round " << round;
            }
            before = GetGlobalHeap()->UsedSpace();
        }
    }
}

TEST_F(VMTest, ScopeSearchesOfGlobalsAndWithScopes) {
    AS3Object* global = vm->GetGlobalObject();
    global->SetDynamicProperty(Str("gval"), AS3Value(int32_t(8)), AS3Object::kAttributeNone);
    PropRef ref;
    vm->FindPropertyInGlobals(Name("gval"), nullptr, ref);
    ASSERT_TRUE(ref.IsFound());
    AS3Value v;
    ASSERT_TRUE(ref.GetValue(*vm, v, false));
    EXPECT_EQ(v.AsInt(), 8);
    // The same ref is used again while it still holds a hit, so a failed search must reset it.
    vm->FindPropertyInGlobals(Name("missing"), nullptr, ref);
    EXPECT_FALSE(ref.IsFound());

    // A plain object's dynamic properties are scope bindings only under a with.
    AS3Value h;
    vm->GetObjectInstanceTraits()->GetConstructor()->Construct(h, 0, nullptr);
    static_cast<AS3Object*>(h.AsObject())
        ->SetDynamicProperty(Str("w"), AS3Value(int32_t(1)), AS3Object::kAttributeNone);
    vm->FindScopeProperty(h, Name("w"), AS3Object::kModeGet, ref);
    EXPECT_FALSE(ref.IsFound());
    // The mark is a flag on this value and not on the object, which is why one object gives both
    // answers here.
    h.SetFlags(h.GetFlags() | VM::kWithScopeBit);
    vm->FindScopeProperty(h, Name("w"), AS3Object::kModeGet, ref);
    EXPECT_TRUE(ref.IsFound());
    // A prototype hit is held by the scope value itself.
    AS3Object* proto = vm->GetObjectInstanceTraits()->GetConstructor()->GetPrototype();
    proto->SetDynamicProperty(Str("shared"), AS3Value(int32_t(2)), AS3Object::kAttributeNone);
    vm->FindScopeProperty(h, Name("shared"), AS3Object::kModeGet, ref);
    ASSERT_TRUE(ref.IsFound());
    // The property lives on the prototype, but the holder is the object that was searched.
    EXPECT_EQ(ref.holder.AsObject(), h.AsObject());
    h.SetFlags(h.GetFlags() & ~VM::kWithScopeBit);
}

TEST_F(VMTest, RuntimePartsComeFromTheOperandStack) {
    PagedValueStack stack;
    Namespace* ns = Ns(0, "rt");
    AS3Value nsValue;
    nsValue.SetNamespace(ns);

    // Name above namespace: both taken, a single namespace afterwards.
    stack.Push(nsValue);
    // Pushed last, so the name is read first. The leading @ makes it an attribute name and is not
    // kept in the name.
    stack.Push(AS3Value(Str("@id")));
    Multiname both;
    both.SetKindWord(5);
    AS3Value* top = stack.GetTop();
    // Two values are to be taken, so the pointer has to end two entries lower.
    AS3Value* before = top - 2;
    ASSERT_TRUE(vm->ReadMultinameRuntimeParts(top, both));
    EXPECT_EQ(top, before);
    // The read moved only the local pointer; the stack has to be told its new top.
    stack.SetTop(top);
    EXPECT_EQ(both.GetNamespace(), ns);
    EXPECT_EQ(both.GetForm(), Multiname::kFormSingle);
    EXPECT_TRUE(both.IsAttribute());
    EXPECT_STREQ(both.GetName().AsStringNode()->chars, "id");

    // A run-time namespace may be neither undefined nor null.
    struct Case {
        bool undefined;
        int32_t error;
    };
    // Undefined gives error 1010 and null gives 1009.
    for (Case c : {Case{true, 1010}, Case{false, 1009}}) {
        // A new value is undefined, so only the null case has to set anything.
        AS3Value bad;
        if (!c.undefined)
            bad.SetNull();
        stack.Push(bad);
        top = stack.GetTop();
        Multiname m;
        m.SetKindWord(1);
        EXPECT_FALSE(vm->ReadMultinameRuntimeParts(top, m));
        EXPECT_EQ(TakeError(), c.error);
        // Only the local pointer was passed to the failed read, so the bad value is still on the
        // stack and is taken off here.
        stack.Pop();
    }

    // A chained entry reads nothing.
    stack.Push(AS3Value(int32_t(1)));
    top = stack.GetTop();
    Multiname chained;
    chained.SetKindWord(16);
    EXPECT_TRUE(vm->ReadMultinameRuntimeParts(top, chained));
    // The pointer is unchanged, so the pushed number is left for the Pop below.
    EXPECT_EQ(top, stack.GetTop());
    stack.Pop();
}

TEST_F(VMTest, AnyNames) {
    AS3Value nul;
    nul.SetNull();
    // A multiname with no name at all, a null name, an empty name and a single star all count as
    // the any name. The star must be the whole name: two stars are an ordinary name.
    EXPECT_TRUE(Multiname().IsAnyName());
    EXPECT_TRUE(Multiname::FromValue(vm->GetPublicNamespace(), nul).IsAnyName());
    EXPECT_TRUE(Name("").IsAnyName());
    EXPECT_TRUE(Name("*").IsAnyName());
    EXPECT_FALSE(Name("**").IsAnyName());
    EXPECT_FALSE(Name("x").IsAnyName());
}

// Resolves names against one class, Holder, whose slots each test adds. Slots are told apart by
// the index Add returns, and -1 means not found.
class NameResolutionTest : public VMFixture {
public:
    NameResolutionTest() {
        cls.Adopt(MakeClass("Holder", vm->GetBuiltinClassTraits(VM::kClassObject), true));
    }
    ~NameResolutionTest() override { cls.Reset(); }

    // Returns the new slot's index. All the slots are ints, since the tests look at which slot is
    // found and not at its value.
    int64_t Add(const char* name, Namespace* ns) {
        return cls->GetInstanceTraits()->AddSlot(Str(name), ns, kBindInt, -1, false);
    }
    // The index counts only when a slot came back, so a null result is turned into -1 whatever
    // index holds.
    int64_t Resolve(const Multiname& mn) {
        int64_t index = -1;
        SlotInfo* s = vm->ResolveMultiname(cls->GetInstanceTraits(), mn, index, nullptr);
        return s ? index : -1;
    }
    Multiname Set(const char* name, std::initializer_list<Namespace*> list) {
        auto* set = new NamespaceSet(collector.Get());
        // Members go in as listed, and this order decides the result of a search.
        for (Namespace* ns : list)
            set->Add(ns);
        Multiname mn = Name(name);
        mn.SetNamespaceObject(set);
        // The multiname keeps the set in use after this, so it must hold a reference of its own by
        // now.
        set->Release();
        // Name builds a multiname with a single namespace, so the form has to be changed to match
        // the set now stored in it.
        mn.SetKindWord(Multiname::kFormSet);
        return mn;
    }

    GCPtr<ClassTraits> cls;
};

TEST_F(NameResolutionTest, NamespaceSetsSearchNamespaceByNamespace) {
    Namespace* a = Ns(0, "A");
    Namespace* b = Ns(0, "B");
    int64_t inB = Add("x", b);
    int64_t inA = Add("x", a); // newer
    // The order of the set decides, not the age of the slot: with B first the older slot is found,
    // and with A first the newer one.
    EXPECT_EQ(Resolve(Set("x", {b, a})), inB);
    EXPECT_EQ(Resolve(Set("x", {a, b})), inA);
    EXPECT_EQ(Resolve(Set("x", {Ns(0, "C")})), -1);
    // An empty set has no namespace to search, so it finds nothing and does not fall back to
    // public.
    EXPECT_EQ(Resolve(Set("x", {})), -1);
    EXPECT_EQ(Resolve(Name("x", a)), inA);
    EXPECT_EQ(Resolve(Name("x")), -1) << "public is a namespace of its own";
}

TEST_F(NameResolutionTest, PrivateProtectedAndPackageInternal) {
    // Two private namespaces of one URI are still two namespaces.
    auto* mine = new Namespace(collector.Get(), kNamespacePrivate, Str("Holder"));
    // Made with new rather than through Ns, which would return one shared namespace for the same
    // kind and URI.
    auto* theirs = new Namespace(collector.Get(), kNamespacePrivate, Str("Holder"));
    int64_t privateMine = Add("secret", mine);
    int64_t privateTheirs = Add("secret", theirs);
    EXPECT_EQ(Resolve(Name("secret", mine)), privateMine);
    EXPECT_EQ(Resolve(Name("secret", theirs)), privateTheirs);
    // Given back only after the look-ups that compare against these two objects.
    mine->Release();
    theirs->Release();

    // Any protected namespace finds a protected slot.
    int64_t prot = Add("guarded", Ns(kNamespaceProtected, "Holder"));
    // The URI differs from the slot's, so for protected names the kind alone is compared. The next
    // check shows that the right URI under another kind does not match.
    EXPECT_EQ(Resolve(Name("guarded", Ns(kNamespaceProtected, "Other"))), prot);
    EXPECT_EQ(Resolve(Name("guarded", Ns(0, "Holder"))), -1);

    // Package-internal slots match by URI and kind.
    int64_t internal = Add("inner", Ns(kNamespacePackageInternal, "pkg"));
    EXPECT_EQ(Resolve(Name("inner", Ns(kNamespacePackageInternal, "pkg"))), internal);
    EXPECT_EQ(Resolve(Name("inner", Ns(kNamespacePackageInternal, "other"))), -1);
    // The URI is the slot's, but kind 0 is a different namespace.
    EXPECT_EQ(Resolve(Name("inner", Ns(0, "pkg"))), -1);
}

TEST_F(NameResolutionTest, DynamicPropertiesOnlyThroughThePublicNamespace) {
    AS3Value h;
    AS3Object* o = New(cls.Get(), h);
    o->SetDynamicProperty(Str("dyn"), AS3Value(int32_t(3)), AS3Object::kAttributeNone);
    PropRef ref;
    vm->FindPropertyBinding(h, Name("dyn"), AS3Object::kModeGet, ref);
    EXPECT_TRUE(ref.IsFound());
    // The tag tells a dynamic property apart from a declared slot.
    EXPECT_EQ(ref.GetTag(), PropRef::kTagDynamic);
    vm->FindPropertyBinding(h, Name("dyn", Ns(0, "A")), AS3Object::kModeGet, ref);
    EXPECT_FALSE(ref.IsFound());
    vm->FindPropertyBinding(h, Set("dyn", {Ns(0, "A"), Ns(0, "B")}), AS3Object::kModeGet, ref);
    // A set without the public namespace does not reach dynamic properties, however many members
    // it has.
    EXPECT_FALSE(ref.IsFound());
    vm->FindPropertyBinding(h, Set("dyn", {Ns(0, "A"), vm->GetPublicNamespace()}), AS3Object::kModeGet, ref);
    // One public member is enough, and it need not come first.
    EXPECT_TRUE(ref.IsFound());
    // A name that is not a string is converted first.
    o->SetDynamicProperty(Str("12"), AS3Value(int32_t(4)), AS3Object::kAttributeNone);
    Multiname numeric = Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(int32_t(12)));
    AS3Value v;
    // The int 12 becomes the string "12" before the search and finds the property stored under
    // that text.
    ASSERT_TRUE(o->GetProperty(numeric, v));
    EXPECT_EQ(v.AsInt(), 4);
    // An empty result of a failed look-up.
    PropRef none;
    EXPECT_FALSE(none.IsFound());
}

} // namespace
