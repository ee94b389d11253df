// Builds the member records of the class-side classes once, and writes their constants into each
// class object the factory makes.
#include "as3/classes/system/StaticClass.h"

#include <cstring>
#include <new>

#include "as3/classes/system/DeclaredClass.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Constants follow the class object, one value cell each.
constexpr uint32_t kConstantCell = sizeof(AS3Value);
// Rounds the class object's size up to a multiple of 8, so that doubles and pointers in the cells
// are aligned: 100 becomes 104, and 104 stays 104.
constexpr uint32_t kFirstConstantOffset = (sizeof(Class) + 7) & ~7u;

// StaticClassRecord puts this function into its own desc, which is what makes the cast back to the
// whole record valid. The order matters: parent, then traits, then constants, which need the class
// object to be written into. Without a class object the traits, possibly null, are returned with
// no constants stored.
ClassTraits* MakeStaticClass(VM& vm, const NativeClassDesc& desc) {
    // desc is the first member of a standard-layout record.
    const auto& record = reinterpret_cast<const StaticClassRecord&>(desc);
    // A native parent made on first use must exist before these traits look it up.
    LoadParentClass(vm, record.decl->parent);
    ClassTraits* traits = MakeNativeClassOf<NativeClass>(vm, desc);
    InstanceTraits* it = traits ? traits->GetInstanceTraits() : nullptr;
    Class* klass = it ? it->GetConstructor() : nullptr;
    if (!klass)
        return traits;
    const StaticClassDecl& d = *record.decl;
    for (uint32_t i = 0; i < d.constantCount; ++i)
        StoreClassConstant(klass, StaticClassRecord::ConstantOffset(i), d.constants[i]);
    return traits;
}

} // namespace

// The binding tells script how to read a constant's cell, so it must agree with the type
// StoreClassConstant writes for the same kind: kNumber, for example, pairs kBindNumber with a
// double.
uint32_t ClassConstantBinding(ConstantKind kind) {
    switch (kind) {
    case ConstantKind::kString:
        return kBindCString;
    case ConstantKind::kUInt:
        return kBindUInt;
    case ConstantKind::kInt:
        return kBindInt;
    case ConstantKind::kNull:
        return kBindObject;
    case ConstantKind::kVariable:
        return kBindBoolean;
    case ConstantKind::kNumber:
        return kBindNumber;
    case ConstantKind::kUndefined:
        return kBindValue;
    }
    return kBindValue;
}

void StoreClassConstant(Class* klass, int32_t offset, const ClassConstant& constant) {
    switch (constant.kind) {
    case ConstantKind::kString:
        // Only the pointer is stored, so the text must outlive the class object.
        klass->SlotAt<const char*>(offset) = constant.text;
        break;
    case ConstantKind::kUInt:
        klass->SlotAt<uint32_t>(offset) = constant.number;
        break;
    case ConstantKind::kInt:
        // The cast restores negative values: a number held as 4294967295 becomes -1 here, while
        // the kNumber case would give 4294967295.0.
        klass->SlotAt<int32_t>(offset) = int32_t(constant.number);
        break;
    case ConstantKind::kNull:
        klass->SlotAt<GCObject*>(offset) = nullptr;
        break;
    case ConstantKind::kVariable:
        klass->SlotAt<uint8_t>(offset) = 0;
        break;
    case ConstantKind::kNumber:
        klass->SlotAt<double>(offset) = double(constant.number);
        break;
    case ConstantKind::kUndefined:
        // The class object starts zeroed, which is a full value cell holding undefined.
        klass->SlotAt<AS3Value>(offset).SetUndefined();
        break;
    }
}

StaticClassRecord::StaticClassRecord(const StaticClassDecl& declaration)
    : desc{}, type{}, members(nullptr), decl(&declaration) {
    if (declaration.constantCount) {
        members = new (std::nothrow) NativeMemberDesc[declaration.constantCount];
        for (uint32_t i = 0; members && i < declaration.constantCount; ++i) {
            const ClassConstant& c = declaration.constants[i];
            members[i] = {c.name, nullptr,
                          PackMember(uint32_t(ConstantOffset(i)), ClassConstantBinding(c.kind),
                                     c.kind != ConstantKind::kVariable)};
        }
    }
    type = {NativeTypeDesc::kFlagPresent | declaration.flags,
            declaration.instanceSize ? declaration.instanceSize : uint16_t(sizeof(Instance)),
            uint16_t(declaration.classMethodCount),
            uint16_t(members ? declaration.constantCount : 0),
            uint16_t(declaration.instanceMethodCount),
            0,
            0,
            declaration.name,
            declaration.package,
            declaration.parent ? declaration.parent : &kObjectClassType,
            kToplevelNoInterfaces};
    // Filled last because it copies the members pointer. It also holds the address of this
    // record's own type, so it is tied to the record staying in place.
    desc = {&type, MakeStaticClass, declaration.classMethods, members, declaration.instanceMethods, nullptr};
}

StaticClassRecord::~StaticClassRecord() {
    delete[] members;
}

// Shared by the member table and the store loop, so both find the same cell. With a first offset
// of 104 and 16-byte cells, constant 2 sits at 136.
int32_t StaticClassRecord::ConstantOffset(uint32_t i) {
    return int32_t(kFirstConstantOffset + i * kConstantCell);
}

// Looks the name up in the default domain only. A name without traits, or traits without a class
// object, gives null, so callers must check.
Class* FindSystemClassObject(VM& vm, const char* qualifiedName) {
    Multiname mn = Multiname::FromQualifiedName(vm, vm.GetStringManager().CreateFromCString(qualifiedName));
    ClassTraits* traits = vm.GetClassTraits(mn, vm.GetDefaultDomain());
    InstanceTraits* it = traits ? traits->GetInstanceTraits() : nullptr;
    return it ? it->GetConstructor() : nullptr;
}

} // namespace AS3
} // namespace Rediduduv
