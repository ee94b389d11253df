// Builds the member records of the declared classes once; the factory writes their constants into
// each class object, and the instances set their slot defaults.
#include "as3/classes/system/DeclaredClass.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/gc/GCObject.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"

namespace Rediduduv {
namespace AS3 {

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Turns a DeclaredClassDecl into the descriptors the machine loads a class from, and supplies the
// instance that stores its slots. The record's constructor lays out members at fixed offsets, and
// DCMakeDeclaredClass later builds the class on request and fills in its constants. Slot storage
// is an array of 8-byte cells, and the record, the constructor, the destructor and the collector's
// visit must agree on which cell belongs to which slot. They do so by sharing FirstCell, with this
// offset helper giving the byte position: cell 3 is 24 bytes past the first.
uint32_t DCCellOffset(uint32_t cell) {
    return uint32_t(offsetof(DeclaredInstance, cells) + cell * sizeof(uint64_t));
}
#pragma GCC diagnostic pop

// Every class and its ancestors' slots, first cell to last.
template <class F> void DCForEachCell(const DeclaredClassDecl* decl, F&& f) {
    // The walk goes from the class up to its ancestors, so its own cells come first. With two
    // parent slots and three own slots the order is 2, 3, 4, then 0, 1.
    for (; decl; decl = decl->parentDecl) {
        const uint32_t first = DeclaredClassRecord::FirstCell(*decl);
        for (uint32_t i = 0; i < decl->slotCount; ++i)
            f(first + i, decl->slots[i]);
    }
}

class DCDeclaredInstanceTraits : public InstanceTraits {
public:
    // The cast works because desc is the first member of its record, so only descriptors from a
    // DeclaredClassRecord may be passed.
    DCDeclaredInstanceTraits(VM& vm, const NativeClassDesc& desc)
        : InstanceTraits(vm, desc), decl_(reinterpret_cast<const DeclaredClassRecord&>(desc).decl) {}
    bool MakeInstance(AS3Value& out) override { return Make(this, out); }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override { return Make(layout, out); }

private:
    bool Make(InstanceTraits* layout, AS3Value& out) {
        // The layout may belong to a script subclass. Its size is raised before allocation because
        // the constructor below writes a whole DeclaredInstance into the block.
        if (layout->GetInstanceSize() < sizeof(DeclaredInstance))
            layout->SetInstanceSize(uint32_t(sizeof(DeclaredInstance)));
        void* block = layout->AllocInstance();
        if (!block)
            return false;
        // The new object's first reference is handed over to out, so no further one is added. The
        // declaration is the native class's even when the layout is a subclass's.
        out.SetObjectNoAddRef(::new (block) DeclaredInstance(layout, decl_));
        return true;
    }
    const DeclaredClassDecl* decl_;
};

ClassTraits* DCMakeDeclaredClass(VM& vm, const NativeClassDesc& desc) {
    const auto& record = reinterpret_cast<const DeclaredClassRecord&>(desc);
    const DeclaredClassDecl& d = *record.decl;
    // Must run before the traits are made, since the parent is looked up among loaded classes
    // only.
    LoadParentClass(vm, desc.type->parent);
    ClassTraits* traits = nullptr;
    switch (d.kind) {
    case DeclaredKind::kSlots:
        traits = MakeNativeClassOf<NativeClass, DCDeclaredInstanceTraits>(vm, desc);
        break;
    case DeclaredKind::kEventDispatcher:
        traits = MakeNativeClassOf<NativeClass, EventDispatcherInstanceTraits>(vm, desc);
        break;
    case DeclaredKind::kOwnFactory:
        // Without a factory the result is null, and the checks below pass that back to the caller.
        traits = d.factory ? d.factory(vm, desc) : nullptr;
        break;
    }
    InstanceTraits* it = traits ? traits->GetInstanceTraits() : nullptr;
    Class* klass = it ? it->GetConstructor() : nullptr;
    if (!klass)
        return traits;
    // Uses the same ConstantOffset(i) as the member records, so value and name stay paired by
    // index.
    for (uint32_t i = 0; i < d.constantCount; ++i)
        StoreClassConstant(klass, StaticClassRecord::ConstantOffset(i), d.constants[i]);
    return traits;
}

} // namespace

void LoadParentClass(VM& vm, const NativeTypeDesc* parent) {
    if (!parent || !parent->name || vm.FindParentClassTraits(parent, vm.GetSystemDomain()))
        return;
    // A package of flash.events gives "flash.events.EventDispatcher"; a null or empty package
    // gives the bare name without a dot.
    std::string name =
        parent->package && *parent->package ? std::string(parent->package) + "." : std::string();
    name += parent->name;
    Multiname mn =
        Multiname::FromQualifiedName(vm, vm.GetStringManager().CreateFromChars(name.data(), name.size()));
    // Called for its loading effect; the traits it returns are not used.
    vm.GetClassTraits(mn, vm.GetSystemDomain());
}

// Describes the parent by name, package and instance size alone, so its member counts are 0.
const NativeTypeDesc kDeclaredEventDispatcherParent = {NativeTypeDesc::kFlagPresent,
                                                       uint16_t(sizeof(EventDispatcher)),
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       "EventDispatcher",
                                                       "flash.events",
                                                       nullptr,
                                                       nullptr};

DeclaredInstance::DeclaredInstance(InstanceTraits* traits, const DeclaredClassDecl* decl)
    : Instance(traits), decl_(decl) {
    RIr::ASString empty = traits->GetVM().GetStringManager().GetEmptyString();
    DCForEachCell(decl_, [&](uint32_t cell, const DeclaredSlot& slot) {
        switch (slot.initial) {
        // The cells are zeroed by their initializer, which already reads as 0, false or null.
        case SlotDefault::kZero:
            break;
        case SlotDefault::kTrue:
            // A boolean occupies the first byte of its cell and an int the first four, so each
            // write uses the width of its binding.
            reinterpret_cast<uint8_t&>(cells[cell]) = 1;
            break;
        case SlotDefault::kMinusOne:
            reinterpret_cast<int32_t&>(cells[cell]) = -1;
            break;
        case SlotDefault::kNaN: {
            const double nan = NAN;
            memcpy(&cells[cell], &nan, sizeof nan);
            break;
        }
        case SlotDefault::kEmptyString: {
            RIr::ASStringEntry* e = empty.GetEntry();
            // The cell owns this reference, and the destructor gives it back.
            e->AddRef();
            memcpy(&cells[cell], &e, sizeof e);
            break;
        }
        }
    });
}

DeclaredInstance::~DeclaredInstance() {
    DCForEachCell(decl_, [&](uint32_t cell, const DeclaredSlot& slot) {
        if (slot.binding == kBindString) {
            auto*& e = reinterpret_cast<RIr::ASStringEntry*&>(cells[cell]);
            RIr::ASString::ReleaseEntry(e);
            e = nullptr;
        } else if (slot.binding == kBindObject) {
            auto*& word = reinterpret_cast<GCObject*&>(cells[cell]);
            // Bit 1 may be set as a tag, so it is masked off to get the real pointer.
            // ReleaseGCSlot is given this local copy, which is why the cell is cleared separately.
            GCObject* p = reinterpret_cast<GCObject*>(reinterpret_cast<uintptr_t>(word) & ~uintptr_t(2));
            ReleaseGCSlot(p);
            word = nullptr;
        }
    });
}

void DeclaredInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    DCForEachCell(decl_, [&](uint32_t cell, const DeclaredSlot& slot) {
        // Strings are counted by reference and numbers are not pointers, so just object cells are
        // shown to the collector.
        if (slot.binding != kBindObject)
            return;
        auto*& word = reinterpret_cast<GCObject*&>(cells[cell]);
        // A namespace is tagged in bit 1 and is no collected object of ours to visit.
        if (word && !(reinterpret_cast<uintptr_t>(word) & 2))
            visitor(collector, &word);
    });
}

// A class without a parentDecl starts at 0; one whose parent has 3 slots and grandparent 2 starts
// at 5.
uint32_t DeclaredClassRecord::FirstCell(const DeclaredClassDecl& decl) {
    uint32_t first = 0;
    for (const DeclaredClassDecl* p = decl.parentDecl; p; p = p->parentDecl)
        first += p->slotCount;
    return first;
}

DeclaredClassRecord::DeclaredClassRecord(const DeclaredClassDecl& declaration)
    : desc{}, type{}, classMembers(nullptr), instanceMembers(nullptr), decl(&declaration) {
    if (declaration.constantCount) {
        classMembers = new (std::nothrow) NativeMemberDesc[declaration.constantCount];
        for (uint32_t i = 0; classMembers && i < declaration.constantCount; ++i) {
            const ClassConstant& c = declaration.constants[i];
            // Every kind of constant except kVariable is marked read-only.
            classMembers[i] = {c.name, nullptr,
                               PackMember(uint32_t(StaticClassRecord::ConstantOffset(i)),
                                          ClassConstantBinding(c.kind), c.kind != ConstantKind::kVariable)};
        }
    }
    const uint32_t first = FirstCell(declaration);
    // The slots are declared only if they fit: 8 inherited and 4 own make 12 and pass, while 5 own
    // make 13 and leave instanceMembers null.
    if (declaration.slotCount && first + declaration.slotCount <= DeclaredInstance::kMaxCells) {
        instanceMembers = new (std::nothrow) NativeMemberDesc[declaration.slotCount];
        for (uint32_t i = 0; instanceMembers && i < declaration.slotCount; ++i) {
            const DeclaredSlot& s = declaration.slots[i];
            instanceMembers[i] = {s.name, nullptr,
                                  PackMember(DCCellOffset(first + i), s.binding, s.readOnly)};
        }
    }
    uint16_t size = uint16_t(sizeof(Instance));
    const NativeTypeDesc* parent = declaration.parent ? declaration.parent : &kObjectClassType;
    switch (declaration.kind) {
    case DeclaredKind::kSlots:
        size = uint16_t(sizeof(DeclaredInstance));
        break;
    case DeclaredKind::kEventDispatcher:
        size = uint16_t(sizeof(EventDispatcher));
        if (!declaration.parent)
            parent = &kDeclaredEventDispatcherParent;
        break;
    case DeclaredKind::kOwnFactory:
        // The parent's type and size are read right here, so the parent's descriptor must already
        // be filled in when this record is constructed.
        if (declaration.parentClass) {
            parent = declaration.parentClass->type;
            size = parent->instanceSize;
        }
        break;
    }
    // A member array that was not created is given a count of 0, so the count never covers a null
    // table.
    type = {NativeTypeDesc::kFlagPresent | declaration.flags,
            size,
            uint16_t(declaration.classMethodCount),
            uint16_t(classMembers ? declaration.constantCount : 0),
            uint16_t(declaration.instanceMethodCount),
            uint16_t(instanceMembers ? declaration.slotCount : 0),
            0,
            declaration.name,
            declaration.package,
            parent,
            declaration.interfaces ? declaration.interfaces : kToplevelNoInterfaces};
    // desc points at this record's own type and arrays, so the record must stay in place for as
    // long as the class can be loaded.
    desc = {&type,        DCMakeDeclaredClass,         declaration.classMethods,
            classMembers, declaration.instanceMethods, instanceMembers};
}

DeclaredClassRecord::~DeclaredClassRecord() {
    delete[] classMembers;
    delete[] instanceMembers;
}

} // namespace AS3
} // namespace Rediduduv
