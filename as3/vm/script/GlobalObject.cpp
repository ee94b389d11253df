/*
 * Builds the machine's global object and resolves class names on it. MakeGlobalObject puts the
 * constants on the traits, allocates one block for the object and its class values, fills the
 * on-demand table and binds the start classes. Later, GlobalSlotHook takes a name that is still
 * unresolved, searches the class slots, the current domain and GetClassTraitsByName in turn, and
 * binds the result through AddClass. Slot records lie in their own array and the values behind the
 * object; entry i of one belongs to entry i of the other. Neither array grows, so capacity is
 * fixed at creation.
 */
#include "as3/vm/script/GlobalObject.h"

#include <cstring>
#include <limits>
#include <new>

#include "as3/vm/machine/VMStats.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The twelve option flags of describeType, in their order.
constexpr uint32_t kDescribeTypeFlags[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1535};

// One getter is instantiated per table index. Index 3 answers 8; index 11 answers 1535, which is
// 511 + 1024, so all the single flags except 512.
template <int I> void GlobalFlagGetter(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUInt(kDescribeTypeFlags[I]);
}
void GlobalInfinity(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNumber(std::numeric_limits<double>::infinity());
}
void GlobalMinusInfinity(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNumber(-std::numeric_limits<double>::infinity());
}
void GlobalNaN(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNumber(std::numeric_limits<double>::quiet_NaN());
}
void GlobalUndefined(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
}
void GlobalFlashProxy(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNamespace(vm.GetStandardNamespace(VM::kNsProxy));
}

// Getters without setters: a write is refused like a write to a constant.
constexpr uint32_t kGlobalConstant = PackMethod(NativeMethodDesc::kGetter, 0, 0);
// The index must be a compile-time constant, as it selects the GlobalFlagGetter instance, and must
// match the place of the value in kDescribeTypeFlags.
#define RD_GLOBAL_FLAG(i, name)                                                                              \
    { GlobalFlagGetter<i>, nullptr, name, nullptr, kGlobalConstant, nullptr }
// MakeGlobalObject takes the presence of "NaN" as proof that this whole table is on the traits, so
// that entry has to stay.
const NativeMethodDesc kGlobalConstants[] = {
    {GlobalInfinity, nullptr, "Infinity", nullptr, kGlobalConstant, nullptr},
    {GlobalMinusInfinity, nullptr, "-Infinity", nullptr, kGlobalConstant, nullptr},
    {GlobalNaN, nullptr, "NaN", nullptr, kGlobalConstant, nullptr},
    {GlobalUndefined, nullptr, "undefined", nullptr, kGlobalConstant, nullptr},
    {GlobalFlashProxy, nullptr, "flash_proxy", "flash.utils", kGlobalConstant, nullptr},
    RD_GLOBAL_FLAG(0, "HIDE_NSURI_METHODS"),
    RD_GLOBAL_FLAG(1, "INCLUDE_BASES"),
    RD_GLOBAL_FLAG(2, "INCLUDE_INTERFACES"),
    RD_GLOBAL_FLAG(3, "INCLUDE_VARIABLES"),
    RD_GLOBAL_FLAG(4, "INCLUDE_ACCESSORS"),
    RD_GLOBAL_FLAG(5, "INCLUDE_METHODS"),
    RD_GLOBAL_FLAG(6, "INCLUDE_METADATA"),
    RD_GLOBAL_FLAG(7, "INCLUDE_CONSTRUCTOR"),
    RD_GLOBAL_FLAG(8, "INCLUDE_TRAITS"),
    RD_GLOBAL_FLAG(9, "USE_ITRAITS"),
    RD_GLOBAL_FLAG(10, "HIDE_OBJECT"),
    RD_GLOBAL_FLAG(11, "FLASH10_FLAGS"),
};
#undef RD_GLOBAL_FLAG

// The machine's classes that become slots at start, in this order.
constexpr VM::BuiltinClass kGlobalStartClasses[] = {
    VM::kClassObject,  VM::kClassClass,  VM::kClassNamespace, VM::kClassFunction,
    VM::kClassBoolean, VM::kClassNumber, VM::kClassInt,       VM::kClassUInt,
    VM::kClassString,  VM::kClassArray,  VM::kClassQName,
};

} // namespace

// The block must have room for classCapacity_ values behind the object; they are constructed here
// as undefined. If the slot array cannot be allocated, the capacity drops to 0 and AddClass
// refuses every class.
GlobalObject::GlobalObject(InstanceTraits* traits, uint32_t classCapacity)
    : Instance(traits), classCapacity_(classCapacity) {
    AS3Value* values = ClassValues();
    for (uint32_t i = 0; i < classCapacity_; ++i)
        ::new (&values[i]) AS3Value();
    classSlots_ = static_cast<SlotInfo*>(Memory::Alloc(sizeof(SlotInfo) * classCapacity_, kVMStatVM));
    if (!classSlots_)
        classCapacity_ = 0;
}

// Only the first classCount_ slot records were ever constructed, so only those are destroyed. The
// values drop their class references before the arrays go.
GlobalObject::~GlobalObject() {
    AS3Value* values = ClassValues();
    for (uint32_t i = 0; i < classCount_; ++i) {
        values[i].SetUndefined();
        classSlots_[i].~SlotInfo();
    }
    Memory::Free(classSlots_);
    classSlots_ = nullptr;
    classCount_ = 0;
    created_.Clear();
    classTable_.Clear();
}

// Pairs with the Memory::Alloc and placement new in MakeGlobalObject; the trailing class values
// are freed with the same block.
void GlobalObject::DeleteThis() {
    this->~GlobalObject();
    Memory::Free(this);
}

// Reports the references kept outside the base object: class values, slot namespaces and created
// traits. A new counted member must be added here as well, or the collector will not see it.
void GlobalObject::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    AS3Value* values = ClassValues();
    for (uint32_t i = 0; i < classCount_; ++i) {
        values[i].VisitReferents(collector, visitor);
        classSlots_[i].ns.Visit(collector, visitor);
    }
    for (GCPtr<ClassTraits>& t : created_)
        t.Visit(collector, visitor);
}

bool GlobalObject::Call(const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    GetVM().ThrowError(ErrorClass::kTypeError, 1006, {"value"});
    return false;
}

bool GlobalObject::Construct(AS3Value&, uint32_t, AS3Value*) {
    GetVM().ThrowError(ErrorClass::kTypeError, 1007);
    return false;
}

// The table keeps the address of desc, so the record must outlive the global object. A name
// already present counts as success.
bool GlobalObject::AddClassRecord(const NativeClassDesc& desc) {
    if (!desc.type || !desc.type->name || !desc.factory)
        return false;
    RIr::ASString name = GetVM().GetStringManager().CreateFromCString(desc.type->name);
    if (classTable_.Get(name.GetEntry()))
        return true;
    return classTable_.Add(name, &desc);
}

bool GlobalObject::AddFunctions(const NativeMethodDesc* methods, size_t count) {
    return AddNativeMethods(traits_.Get(), nullptr, methods, count);
}

// Stops at the first method that cannot be added; those before it stay on the traits.
bool AddNativeMethods(Traits* traits, const NativeClassDesc* package, const NativeMethodDesc* methods,
                      size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!traits->AddNativeMethod(package, methods[i]))
            return false;
    }
    return true;
}

// The table is keyed by name alone, so the package is compared afterwards; a record without a
// package matches only the empty uri. Traits already known to the system domain are returned
// before anything is loaded.
ClassTraits* GlobalObject::GetClassTraitsByName(const RIr::ASStringEntry* name, const Namespace* ns) {
    VM& vm = GetVM();
    if (!name || !ns || ns->GetKind() != kNamespacePublic || vm.IsInDestruction())
        return nullptr;
    const NativeClassDesc* const* found = classTable_.Get(name);
    if (!found)
        return nullptr;
    const NativeClassDesc& desc = **found;
    const char* package = desc.type->package ? desc.type->package : "";
    if (strcmp(ns->GetUri().ToCStr(), package) != 0)
        return nullptr; // a class is found only in its own package
    if (ClassTraits* made = vm.GetSystemDomain()->FindClassTraitsByName(name, ns))
        return made;
    GCPtr<ClassTraits> traits;
    // Adopt takes over the reference that LoadNativeClass returns, and created_ then keeps the
    // traits alive after this local is gone.
    traits.Adopt(vm.LoadNativeClass(desc));
    if (!traits || !created_.PushBack(traits))
        return nullptr;
    return traits.Get();
}

// Binds the class at the next free index. It does not look for an existing slot of the same name;
// GlobalSlotHook searches before it calls.
bool GlobalObject::AddClass(Class* klass, Namespace* ns) {
    if (!klass || !ns)
        return false;
    if (classCount_ >= classCapacity_) {
        Log::LogError(GetDefaultLog(), "AS3 VM: no class slot is left on the global object");
        return false;
    }
    RIr::ASString name = klass->GetClassTraits()->GetName();
    SlotInfo* slot = ::new (&classSlots_[classCount_]) SlotInfo(name);
    slot->bits = SlotInfo::kBound | SlotInfo::kConst | SlotInfo::kNativeManaged;
    slot->ns = ns;
    slot->SetBindingKind(kBindValue);
    AS3Value* value = &ClassValues()[classCount_];
    // The value is addressed as a byte offset from the object, so slot 2 gets sizeof(GlobalObject)
    // + 2 * sizeof(AS3Value), provided no padding differs from ClassValues.
    slot->valueIndex = int32_t(reinterpret_cast<char*>(value) - reinterpret_cast<char*>(this));
    value->SetObject(klass);
    // Counted only when both slot and value are filled, since VisitChildren and the destructor
    // trust every entry below classCount_.
    ++classCount_;
    return true;
}

// A slot already found is returned unchanged. Otherwise the result points into classSlots_, which
// is never reallocated, so it stays valid as long as this object lives.
SlotInfo* GlobalObject::GlobalSlotHook(SlotInfo* found, const RIr::ASStringEntry* name, const Namespace* ns,
                                       int64_t& index) {
    if (found || !name || !ns || ns->GetKind() != kNamespacePublic)
        return found;
    for (uint32_t i = 0; i < classCount_; ++i) {
        SlotInfo& s = classSlots_[i];
        if (RIr::ASStringEntry::SameText(s.name.GetEntry(), name) && NamespaceMatches(s.ns.Get(), ns)) {
            // The slot belongs to classSlots_ and not to the traits' own slots, so no index there
            // is given.
            index = -1;
            return &s;
        }
    }
    VM& vm = GetVM();
    if (vm.IsInDestruction())
        return nullptr;
    // The current domain is asked first, so a class it knows is taken before a record of the
    // on-demand table.
    ClassTraits* traits = vm.GetCurrentAppDomain()->FindClassTraitsByName(name, ns);
    if (!traits)
        traits = GetClassTraitsByName(name, ns);
    Class* klass = traits ? GetClassOf(traits->GetInstanceTraits()) : nullptr;
    if (!klass || !AddClass(klass, const_cast<Namespace*>(ns)))
        return nullptr;
    index = -1;
    return &classSlots_[classCount_ - 1];
}

// Once the block has been handed to out, a later failure still leaves the partly filled object
// there.
bool MakeGlobalObject(VM& vm, InstanceTraits* traits, AS3Value& out) {
    RIr::ASString nan = vm.GetStringManager().CreateFromCString("NaN");
    if (traits->GetSlots().FindByNamespace(nan.GetEntry(), vm.GetPublicNamespace()) < 0) {
        for (const NativeMethodDesc& m : kGlobalConstants) {
            if (!traits->AddNativeMethod(nullptr, m))
                return false;
        }
    }
    uint32_t records = 0;
    while (kOnDemandClasses[records])
        ++records;
    // With 40 records the capacity is 11 + 40 + 64 = 115. A class added to the start list is
    // counted by the sizeof.
    const uint32_t capacity = uint32_t(sizeof kGlobalStartClasses / sizeof kGlobalStartClasses[0]) + records +
                              GlobalObject::kSpareClassSlots;
    const size_t size = sizeof(GlobalObject) + size_t(capacity) * sizeof(AS3Value);
    void* block = Memory::Alloc(size, kVMStatVM);
    if (!block)
        return false;
    memset(block, 0, size);
    auto* global = ::new (block) GlobalObject(traits, capacity);
    out.SetObjectNoAddRef(global);
    for (uint32_t i = 0; i < records; ++i)
        global->AddClassRecord(*kOnDemandClasses[i]);
    for (VM::BuiltinClass which : kGlobalStartClasses) {
        Class* klass = GetClassOf(vm.GetBuiltinInstanceTraits(which));
        if (klass && !global->AddClass(klass, vm.GetPublicNamespace()))
            return false;
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
