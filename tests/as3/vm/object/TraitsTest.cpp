// Traits built from hand-written native records: members, methods, accessors, overrides,
// interfaces, flags, name chains, slot layout and tables larger than 255 entries.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::VMFixture;

namespace {

// Builds classes from static native records and inspects the traits that result. A record names
// its parent and interfaces, so those are loaded first; Load then turns the record's tables into
// slots and function table entries. Tests look a name up as a slot and follow its index to the
// descriptor stored in the table. Descriptors are recognised by address, so the static arrays and
// their order are part of what is checked. Errors stay pending until TakeError collects them.
void Nop(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}
void Nop2(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}

extern const NativeTypeDesc kObjectRef;

// Refers to the built-in Object by name, for use as a parent. Shape's parent turns out to be the
// VM's own Object traits, so this record does not create a second class.
const NativeTypeDesc kObjectRef = {1, 64, 0, 0, 0, 0, 0, "Object", "", nullptr, kToplevelNoInterfaces};

// Each entry packs a byte offset, a kind and optionally read-only and a namespace kind. The
// offsets must lie inside the instance size of 96 given in the type record.
const NativeMemberDesc kShapeMembers[] = {
    {"sides", nullptr, PackMember(64, kBindInt)},
    {"area", nullptr, PackMember(72, kBindNumber)},
    {"tag", "geo", PackMember(80, kBindInt, true, kNamespacePackageInternal)},
};
// Tests refer to these by position: 0 is "draw", 1 the getter and 2 the setter of "name".
// Inserting an entry in front shifts those expectations, and the count in kShapeType must follow.
const NativeMethodDesc kShapeMethods[] = {
    {Nop, nullptr, "draw", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr},
    {Nop, nullptr, "name", nullptr, PackMethod(NativeMethodDesc::kGetter), nullptr},
    {Nop2, nullptr, "name", nullptr, PackMethod(NativeMethodDesc::kSetter), nullptr},
    {Nop, nullptr, "scale", VM::kBuiltinUri, PackMethod(NativeMethodDesc::kMethod), nullptr},
};
const NativeMethodDesc kShapeClassMethods[] = {
    {Nop, nullptr, "create", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr},
};
const NativeMemberDesc kShapeClassMembers[] = {
    {"COUNT", nullptr, PackMember(80, kBindInt, true)},
};
// After the size of 96 come the table lengths: 1 class method, 1 class member, 4 instance methods
// and 3 instance members. They must match the arrays above, since plain pointers to them carry no
// length.
const NativeTypeDesc kShapeType = {1, 96, 1, 1, 4, 3, 0, "Shape", "geo", &kObjectRef, kToplevelNoInterfaces};
const NativeClassDesc kShapeDesc = {&kShapeType,        MakeNativeClass, kShapeClassMethods,
                                    kShapeClassMembers, kShapeMethods,   kShapeMembers};

void IfaceDraw(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}
void IfaceGet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}
void IfaceSet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}
// Interface methods are named in the interface's own namespace, "geo:IShape". A class that
// implements them publicly needs both names to lead to the same function.
const NativeMethodDesc kIShapeMethods[] = {
    {IfaceDraw, nullptr, "draw", "geo:IShape", PackMethod(NativeMethodDesc::kMethod), nullptr},
    {IfaceGet, nullptr, "value", "geo:IShape", PackMethod(NativeMethodDesc::kGetter), nullptr},
    {IfaceSet, nullptr, "value", "geo:IShape", PackMethod(NativeMethodDesc::kSetter), nullptr},
};
// The first field carries the flags; this value makes the type an interface. It has no parent
// record.
const NativeTypeDesc kIShapeType = {0x11, 64, 0, 0, 3, 0, 0, "IShape", "geo", nullptr, kToplevelNoInterfaces};
const NativeClassDesc kIShapeDesc = {&kIShapeType, MakeNativeClass, nullptr,
                                     nullptr,      kIShapeMethods,  nullptr};

void CircleDraw(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}
const NativeMethodDesc kCircleMethods[] = {
    {CircleDraw, nullptr, "draw", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr},
};
// The list of interfaces ends with a null pointer, so the terminator must stay.
const NativeTypeDesc* const kCircleInterfaces[] = {&kIShapeType, nullptr};
// Circle overrides "draw" and leaves the interface's "value" without an implementation. Its first
// field makes it both dynamic and final.
const NativeTypeDesc kCircleType = {0xb, 96, 0, 0, 1, 0, 0, "Circle", "geo", &kShapeType, kCircleInterfaces};
const NativeClassDesc kCircleDesc = {&kCircleType, MakeNativeClass, nullptr,
                                     nullptr,      kCircleMethods,  nullptr};

const NativeTypeDesc kEmptyType = {1, 64, 0, 0, 0, 0, 0, "Empty", "", &kShapeType, kToplevelNoInterfaces};
const NativeClassDesc kEmptyDesc = {&kEmptyType, MakeNativeClass, nullptr, nullptr, nullptr, nullptr};

class TraitsTest : public VMFixture {
protected:
    // Looks in the public namespace unless another is given, and turns a negative index into null.
    // A null result thus means "not in this namespace", even if the name exists in another one.
    SlotInfo* Find(Traits* t, const char* name, Namespace* ns = nullptr) {
        int64_t i = t->GetSlots().FindByNamespace(Str(name).GetEntry(), ns ? ns : vm->GetPublicNamespace());
        return i >= 0 ? &t->GetSlots().GetSlotInfo(i) : nullptr;
    }
    // For methods and accessors a slot's valueIndex is a position in this table, while for data
    // members it is a byte offset. Pass it only indexes of the first sort. An entry that is not a
    // thunk gives null.
    const NativeMethodDesc* Thunk(Traits* t, int32_t index) {
        const AS3Value& v = (*t->GetVTable())[size_t(index)];
        return v.GetKind() == AS3Value::kThunk ? v.AsThunk() : nullptr;
    }
};

TEST_F(TraitsTest, NativeMembersMethodsAndAccessors) {
    ClassTraits* shape = Load(kShapeDesc);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(TakeError(), 0);
    InstanceTraits* it = shape->GetInstanceTraits();
    EXPECT_EQ(it->GetInstanceSize(), 96u);
    EXPECT_EQ(it->GetParent(), vm->GetObjectInstanceTraits());
    // Slot indexes continue from parent to child: Shape's first own slot follows directly after
    // Object's last.
    EXPECT_EQ(it->GetSlots().GetFirstOwnIndex(), vm->GetObjectInstanceTraits()->GetSlots().GetEnd());
    // The flag chooses the separator: a dot when true, a double colon when false.
    EXPECT_EQ(std::string(it->GetQualifiedName(true).ToCStr()), "geo.Shape");
    EXPECT_EQ(std::string(it->GetQualifiedName(false).ToCStr()), "geo::Shape");

    SlotInfo* sides = Find(it, "sides");
    ASSERT_NE(sides, nullptr);
    EXPECT_EQ(sides->GetBindingKind(), kBindInt);
    EXPECT_EQ(sides->valueIndex, 64);
    // The offset was given by the native record, not chosen by the slot layout.
    EXPECT_TRUE(sides->IsNativeManaged());
    EXPECT_EQ(Find(it, "area")->valueIndex, 72);
    // A member with a URI and kind lives in that namespace only.
    EXPECT_EQ(Find(it, "tag"), nullptr);
    SlotInfo* tag = Find(it, "tag", Ns(kNamespacePackageInternal, "geo"));
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->IsReadOnly());

    // Getter then setter of one name: one slot of kind 14 whose pair holds both.
    SlotInfo* name = Find(it, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetBindingKind(), kBindGetSet);
    // The slot's index points at the getter and the next position holds the setter, so an accessor
    // occupies two entries in a row.
    EXPECT_EQ(Thunk(it, name->valueIndex), &kShapeMethods[1]);
    EXPECT_EQ(Thunk(it, name->valueIndex + 1), &kShapeMethods[2]);

    // The builtin URI binds into the machine's builtin namespace object.
    EXPECT_EQ(Find(it, "scale"), nullptr);
    SlotInfo* scale = Find(it, "scale", vm->GetBuiltinNamespace());
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->ns.Get(), vm->GetBuiltinNamespace());

    // Class members and methods go to the class traits.
    EXPECT_NE(Find(shape, "create"), nullptr);
    // Offset 80 is also used by the instance member "tag". There is no clash, because class
    // members live in the class object and instance members in each instance.
    EXPECT_EQ(Find(shape, "COUNT")->valueIndex, 80);
    EXPECT_EQ(Find(it, "create"), nullptr);
    EXPECT_EQ(shape->GetParent(), vm->GetBuiltinClassTraits(VM::kClassObject));
}

TEST_F(TraitsTest, EmptyRecordInheritsTheParentEnd) {
    Load(kShapeDesc);
    ClassTraits* empty = Load(kEmptyDesc);
    ASSERT_NE(empty, nullptr);
    SlotTable& slots = empty->GetInstanceTraits()->GetSlots();
    SlotTable& parent = empty->GetInstanceTraits()->GetParent()->GetSlots();
    // First own index and end are equal, so the class has no slots of its own, and its numbering
    // still starts where the parent's stops.
    EXPECT_EQ(slots.GetFirstOwnIndex(), parent.GetEnd());
    EXPECT_EQ(slots.GetEnd(), parent.GetEnd());
    EXPECT_TRUE(empty->GetInstanceTraits()->GetInterfaces().IsEmpty());
    // Inherited names resolve through the copied name hash.
    EXPECT_NE(Find(empty->GetInstanceTraits(), "sides"), nullptr);
}

TEST_F(TraitsTest, FlagsFromTheRecord) {
    Load(kIShapeDesc);
    // Fetches the class by name and namespace, as another class's record would have to find it.
    ClassTraits* iface = vm->GetClassTraits(Name("IShape", Ns(0, "geo")), nullptr);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->GetInstanceTraits()->IsInterface());
    EXPECT_TRUE(iface->IsInterface());
    // An interface record has no parent: its class traits get the class-object methods.
    EXPECT_EQ(iface->GetParent(), nullptr);
    EXPECT_NE(Find(iface, "hasOwnProperty", vm->GetBuiltinNamespace()), nullptr);
    EXPECT_NE(Find(iface, "prototype"), nullptr);

    Load(kShapeDesc);
    ClassTraits* circle = Load(kCircleDesc);
    ASSERT_NE(circle, nullptr);
    // Both properties come from the single flags field of Circle's record; Number, by contrast, is
    // not dynamic.
    EXPECT_TRUE(circle->GetInstanceTraits()->IsDynamic());
    EXPECT_TRUE(circle->GetInstanceTraits()->IsFinal());
    EXPECT_FALSE(vm->GetBuiltinInstanceTraits(VM::kClassNumber)->IsDynamic());
    EXPECT_TRUE(vm->GetBuiltinInstanceTraits(VM::kClassArray)->GetFlags() & Traits::kFlagInherited);
}

TEST_F(TraitsTest, OverrideKeepsTheIndexAndInterfacesAlias) {
    Load(kShapeDesc);
    Load(kIShapeDesc);
    // Shape and IShape must be loaded by now. Without IShape this load leaves error 1014 pending.
    ClassTraits* circle = Load(kCircleDesc);
    ASSERT_EQ(TakeError(), 0);
    InstanceTraits* ci = circle->GetInstanceTraits();
    Traits* si = ci->GetParent();

    // The override replaces the entry at the inherited index; the parent's table keeps its own.
    SlotInfo* draw = Find(ci, "draw");
    SlotInfo* parentDraw = Find(si, "draw");
    ASSERT_NE(draw, nullptr);
    // Parent and child share one slot record, so it cannot tell which version runs. The difference
    // lies in the two function tables: at the same index Circle has its own "draw" and Shape keeps
    // the old one.
    EXPECT_EQ(draw, parentDraw) << "an override rebinds the inherited slot";
    EXPECT_EQ(Thunk(ci, draw->valueIndex), &kCircleMethods[0]);
    EXPECT_EQ(Thunk(si, draw->valueIndex), &kShapeMethods[0]);

    // The interface name of "draw" aliases the public implementation: no new entry.
    Namespace* ins = Ns(0, "geo:IShape");
    SlotInfo* idraw = Find(ci, "draw", ins);
    ASSERT_NE(idraw, nullptr);
    // Equal indexes mean that a later override of "draw" in a subclass would be reached through
    // the interface name too.
    EXPECT_EQ(idraw->valueIndex, draw->valueIndex);
    EXPECT_EQ(idraw->GetBindingKind(), kBindMethod);

    // An accessor pair without implementation becomes one pair holding both accessors.
    SlotInfo* value = Find(ci, "value", ins);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetBindingKind(), kBindGetSet);
    EXPECT_EQ(Thunk(ci, value->valueIndex), &kIShapeMethods[1]);
    EXPECT_EQ(Thunk(ci, value->valueIndex + 1), &kIShapeMethods[2]);
    EXPECT_TRUE(ins->IsInterfaceMarked());

    // Read it as "si is an ancestor of ci, or ci itself". The last check asks the reverse and gets
    // false.
    EXPECT_TRUE(ci->IsParentOrSame(si));
    InstanceTraits* ishape = vm->GetClassTraits(Name("IShape", Ns(0, "geo")), nullptr)->GetInstanceTraits();
    EXPECT_TRUE(ci->Implements(ishape));
    // The remembered answer serves that interface only, and asking again gives the same answers.
    EXPECT_FALSE(ci->Implements(si));
    EXPECT_TRUE(ci->Implements(ishape));
    EXPECT_FALSE(si->Implements(ishape)) << "Shape itself does not implement IShape";
    EXPECT_FALSE(si->IsParentOrSame(ci));
}

TEST_F(TraitsTest, InterfaceMarksForTheTypeJoin) {
    Load(kShapeDesc);
    Load(kIShapeDesc);
    ClassTraits* circle = Load(kCircleDesc);
    InstanceTraits* iface = vm->GetClassTraits(Name("IShape", Ns(0, "geo")), nullptr)->GetInstanceTraits();
    Traits* found = nullptr;
    EXPECT_FALSE(circle->GetInstanceTraits()->FindMarkedInterface(found));
    // The mark is set on the interfaces in the list and not on Circle. The search then returns the
    // first marked one it meets, which is how two classes can be tested for a common interface.
    circle->GetInstanceTraits()->MarkInterfaces(true);
    EXPECT_TRUE(iface->GetFlags() & Traits::kFlagMark);
    ASSERT_TRUE(circle->GetInstanceTraits()->FindMarkedInterface(found));
    EXPECT_EQ(found, iface);
    // The interface's traits are shared by its implementers, so a mark left behind would show up
    // in the next search through another class.
    circle->GetInstanceTraits()->MarkInterfaces(false);
    EXPECT_FALSE(iface->GetFlags() & Traits::kFlagMark);
    // Class traits have no interface list.
    EXPECT_FALSE(circle->FindMarkedInterface(found));
}

TEST_F(TraitsTest, DeclaredTypesNamesAndCopies) {
    ClassTraits* shape = Load(kShapeDesc);
    InstanceTraits* it = shape->GetInstanceTraits();
    // A declared type is given as class traits, not instance traits. A method counts as having
    // type Function.
    EXPECT_EQ(it->GetDeclaredType(*Find(it, "sides")), vm->GetBuiltinClassTraits(VM::kClassInt));
    EXPECT_EQ(it->GetDeclaredType(*Find(it, "area")), vm->GetBuiltinClassTraits(VM::kClassNumber));
    EXPECT_EQ(it->GetDeclaredType(*Find(it, "draw")), vm->GetBuiltinClassTraits(VM::kClassFunction));
    // Data members and accessors are serializable; methods are not.
    EXPECT_TRUE(Find(it, "sides")->IsSerializable());
    EXPECT_FALSE(Find(it, "draw")->IsSerializable());
    EXPECT_TRUE(Find(it, "name")->IsSerializable());

    int64_t i = it->AddSlot(Str("pkg.Cls/member"), vm->GetPublicNamespace(), kBindValue, -1, false);
    // The serialized name drops the qualifying part: what follows the slash here, and what follows
    // the dot in "a.b" below.
    EXPECT_STREQ(it->GetSlots().GetSlotInfo(i).GetSerializedName(), "member");
    int64_t j = it->AddSlot(Str("a.b"), vm->GetPublicNamespace(), kBindValue, -1, false);
    EXPECT_STREQ(it->GetSlots().GetSlotInfo(j).GetSerializedName(), "b");
    // Renaming a slot makes it the head of the new name's chain.
    it->GetSlots().SetName(j, Str("sides"));
    EXPECT_EQ(*it->GetSlots().FindNameHead(Str("sides").GetEntry()), j);
    // The older "sides" slot is not lost: the renamed slot links on to it.
    EXPECT_GE(it->GetSlots().GetEntry(j).next, 0);

    // Copies of counted slot values keep both objects' counts right.
    struct Add {
        static void Slots(VMFixture& f, InstanceTraits* t) {
            t->AddSlot(f.Str("s"), f.vm->GetPublicNamespace(), kBindString, -1, false);
            t->AddSlot(f.Str("v"), f.vm->GetPublicNamespace(), kBindValue, -1, false);
            t->AddSlot(f.Str("o"), f.vm->GetPublicNamespace(), kBindObject, -1, false);
        }
    };
    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("Pair", vm->GetBuiltinClassTraits(VM::kClassObject), false, Add::Slots));
    AS3Value ha, hb;
    AS3Object* a = New(ct.Get(), ha);
    AS3Object* b = New(ct.Get(), hb);
    a->SetProperty(Name("s"), AS3Value(Str("text")));
    a->SetProperty(Name("v"), AS3Value(2.5));
    a->SetProperty(Name("o"), hb);
    // Taken while hb and a's slot "o" both refer to b, so the changes below are measured from that
    // state.
    uint32_t countB = b->GetRefCount();
    for (const char* n : {"s", "v", "o"})
        Traits::CopySlotValue(*Find(ct->GetInstanceTraits(), n), a, b);
    // Copying "o" makes b's slot refer to b itself, one reference more. The string and the number
    // do not affect b's count.
    EXPECT_EQ(b->GetRefCount(), countB + 1) << "b now refers to itself once";
    AS3Value v;
    ASSERT_TRUE(b->GetProperty(Name("s"), v));
    EXPECT_STREQ(v.AsStringNode()->chars, "text");
    ASSERT_TRUE(b->GetProperty(Name("v"), v));
    EXPECT_EQ(v.AsNumber(), 2.5);
    // Breaks the reference b has to itself, which would otherwise keep it alive after its handle
    // is gone. Clearing a's slot too brings the count from countB + 1 to countB - 1.
    b->SetProperty(Name("o"), AS3Value(static_cast<GCObject*>(nullptr)));
    a->SetProperty(Name("o"), AS3Value(static_cast<GCObject*>(nullptr)));
    EXPECT_EQ(b->GetRefCount(), countB - 1);
}

TEST_F(TraitsTest, UnresolvedAndNonInterfacesAreVerifyErrors) {
    Load(kShapeDesc);
    // IShape is not loaded: 1014.
    ClassTraits* circle = Load(kCircleDesc);
    // The load still returns class traits although an interface could not be resolved. The result
    // alone does not tell success; the pending error does.
    EXPECT_NE(circle, nullptr);
    EXPECT_EQ(TakeError(), 1014);

    // A class listed as an interface whose members are not implemented: 1122.
    static const NativeTypeDesc* const kListsShape[] = {&kShapeType, nullptr};
    // Static because traits keep pointers into native records, as the address comparisons in these
    // tests show; a record must outlive the traits built from it.
    static const NativeTypeDesc kBadType = {1, 64, 0, 0, 0, 0, 0, "Bad", "", &kObjectRef, kListsShape};
    static const NativeClassDesc kBadDesc = {&kBadType, MakeNativeClass, nullptr, nullptr, nullptr, nullptr};
    Load(kBadDesc);
    EXPECT_EQ(TakeError(), 1122);
}

TEST_F(TraitsTest, BindingConflictsAndDefinitionRule) {
    ClassTraits* shape = Load(kShapeDesc);
    InstanceTraits* it = shape->GetInstanceTraits();
    int64_t before = it->GetSlots().GetEnd();
    // A method named like a data member of the same namespace: VerifyError 1053, nothing added.
    static const NativeMethodDesc kSidesMethod = {
        Nop, nullptr, "sides", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};
    EXPECT_FALSE(it->AddNativeMethod(&kShapeDesc, kSidesMethod));
    EXPECT_EQ(TakeError(), 1053);
    // The end index is unchanged, so the refused method left no half-made slot.
    EXPECT_EQ(it->GetSlots().GetEnd(), before);

    // A method slot meeting an accessor keeps the method; the name maps to the new copy.
    static const NativeMethodDesc kDrawGetter = {
        Nop2, nullptr, "draw", nullptr, PackMethod(NativeMethodDesc::kGetter), nullptr};
    // Taken before the getter is added, so the original table position can be checked afterwards
    // whatever the name maps to.
    int32_t drawIndex = Find(it, "draw")->valueIndex;
    // This conflict is accepted, unlike the one with the data member above. The slot found under
    // "draw" is still a method and its old table entry is untouched.
    EXPECT_TRUE(it->AddNativeMethod(&kShapeDesc, kDrawGetter));
    EXPECT_EQ(Find(it, "draw")->GetBindingKind(), kBindMethod);
    EXPECT_EQ(Thunk(it, drawIndex), &kShapeMethods[0]);

    // Methods of a record with only a package name bind into that package's namespace.
    static const NativeTypeDesc kPackageOnly = {
        1, 64, 0, 0, 0, 0, 0, "", "geo.util", nullptr, kToplevelNoInterfaces};
    static const NativeClassDesc kPackageOnlyDesc = {&kPackageOnly, nullptr, nullptr,
                                                     nullptr,       nullptr, nullptr};
    static const NativeMethodDesc kHelper = {
        Nop, nullptr, "helper", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};
    EXPECT_TRUE(it->AddNativeMethod(&kPackageOnlyDesc, kHelper));
    // The record has a package but no class name, so the method is absent from the public
    // namespace and found under "geo.util".
    EXPECT_EQ(Find(it, "helper"), nullptr);
    EXPECT_NE(Find(it, "helper", Ns(0, "geo.util")), nullptr);
}

TEST_F(TraitsTest, NameChainsLinkSlotsOfOneName) {
    ClassTraits* shape = Load(kShapeDesc);
    InstanceTraits* it = shape->GetInstanceTraits();
    SlotTable& slots = it->GetSlots();
    RIr::ASString n = Str("width");
    int64_t a = it->AddSlot(n, Ns(0, "a"), kBindValue, -1, false);
    // A next of -1 ends the chain; this is the first slot called "width".
    EXPECT_EQ(slots.GetEntry(a).next, -1);
    int64_t b = it->AddSlot(n, Ns(0, "b"), kBindValue, -1, false);
    // A new slot goes in front and points to the former head, giving b, then a.
    EXPECT_EQ(slots.GetEntry(b).next, a);
    EXPECT_EQ(*slots.FindNameHead(n.GetEntry()), b);
    // The search starts at b, finds another namespace, and follows the link to a. For namespace
    // "c" it reaches the end and returns -1.
    EXPECT_EQ(slots.FindByNamespace(n.GetEntry(), Ns(0, "a")), a);
    EXPECT_EQ(slots.FindByNamespace(n.GetEntry(), Ns(0, "c")), -1);
}

TEST_F(TraitsTest, SlotLayoutGroupsByStorageSize) {
    struct Add {
        static void Slots(VMFixture& f, InstanceTraits* it) {
            Namespace* pub = f.vm->GetPublicNamespace();
            // The largest kind is declared first but is placed after the smaller ones, so the
            // offsets below cannot come from declaration order.
            it->AddSlot(f.Str("v"), pub, kBindValue, -1, false);
            it->AddSlot(f.Str("flag"), pub, kBindBoolean, -1, false);
            it->AddSlot(f.Str("n"), pub, kBindNumber, -1, false);
            it->AddSlot(f.Str("i"), pub, kBindInt, -1, false);
            it->AddSlot(f.Str("flag2"), pub, kBindBoolean, -1, false);
            it->AddSlot(f.Str("s"), pub, kBindString, -1, false);
            it->AddSlot(f.Str("m"), pub, kBindNativeObject, -1, false);
        }
    };
    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("Laid", nullptr, false, Add::Slots));
    InstanceTraits* it = ct->GetInstanceTraits();
    auto offset = [&](const char* n) { return Find(it, n)->valueIndex; };
    // Storage starts at 64. The two booleans take bytes 64 and 65, the int is aligned up to 68,
    // the Number follows at 72 and the string at 80. The untyped value comes last, at 96.
    EXPECT_EQ(offset("flag"), 64);
    EXPECT_EQ(offset("flag2"), 65);
    EXPECT_EQ(offset("i"), 68);
    EXPECT_EQ(offset("n"), 72);
    EXPECT_EQ(offset("s"), 80);
    EXPECT_EQ(offset("v"), 96);
    // This kind is given no storage by the layout, so its index stays at the -1 passed in.
    EXPECT_EQ(offset("m"), -1);
    EXPECT_EQ(it->GetInstanceSize(), 128u);
}

TEST_F(TraitsTest, TablesLargerThan255Entries) {
    static std::vector<std::string> names;
    static std::vector<NativeMemberDesc> members;
    // The vectors are static and keep their contents, so a repeated run in the same process must
    // start by emptying them.
    names.clear();
    members.clear();
    // All names are stored before any c_str is taken. A growing vector moves its strings, and a
    // pointer to a short string's characters would then dangle.
    for (int i = 0; i < 300; ++i) {
        std::string name(1, 'k');
        name += std::to_string(i);
        names.push_back(name);
    }
    for (int i = 0; i < 300; ++i)
        members.push_back(
            {names[size_t(i)].c_str(), nullptr, PackMember(uint32_t(64 + 4 * i), kBindInt, true)});
    static NativeTypeDesc type = {1, 64, 0, 300, 0, 0, 0, "Keys", "", &kObjectRef, kToplevelNoInterfaces};
    static NativeClassDesc desc = {&type, MakeNativeClass, nullptr, nullptr, nullptr, nullptr};
    // Assigned last, because data() changes whenever the vector grows.
    desc.classMembers = members.data();
    ClassTraits* keys = Load(desc);
    ASSERT_NE(keys, nullptr);
    SlotInfo* last = Find(keys, "k299");
    ASSERT_NE(last, nullptr);
    // The offset is 64 + 4 * 299 = 1260. An index cut to eight bits would turn entry 299 into 43,
    // so finding the last name with its own offset shows that the full index is kept.
    EXPECT_EQ(last->valueIndex, 64 + 4 * 299);
    EXPECT_EQ(keys->GetSlots().GetOwnCount(), 300u);
}

} // namespace
