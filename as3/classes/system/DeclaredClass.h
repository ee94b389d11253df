// Classes that exist so that movies naming them load: constants on the class object, plain
// instance slots with fixed defaults, and members that only warn. One record per class.
#pragma once

#include <cstdint>

#include "as3/classes/system/StaticClass.h"
#include "as3/vm/object/AS3Object.h"

namespace Rediduduv {
namespace AS3 {

// What a new instance's slot holds before script writes it.
enum class SlotDefault : uint8_t { kZero, kTrue, kNaN, kEmptyString, kMinusOne };

struct DeclaredSlot {
    const char* name;
    uint32_t binding; // kBindBoolean, kBindInt, kBindUInt, kBindNumber, kBindString or kBindObject
    SlotDefault initial;
    bool readOnly;
};

// The native part of every instance: one 8-byte cell per slot, the parent classes' cells first.
class DeclaredInstance : public Instance {
public:
    static constexpr uint32_t kMaxCells = 12;
    DeclaredInstance(InstanceTraits* traits, const struct DeclaredClassDecl* decl);
    ~DeclaredInstance() override;
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    uint64_t cells[kMaxCells] = {};

private:
    const DeclaredClassDecl* decl_;
};

// Which native instance the class makes: a DeclaredInstance, an event dispatcher, or what the
// declaration's own factory makes (a display class under a native display parent).
enum class DeclaredKind : uint8_t { kSlots, kEventDispatcher, kOwnFactory };

struct DeclaredClassDecl {
    const char* name;
    const char* package;
    uint32_t flags; // NativeTypeDesc flags beyond kFlagPresent
    DeclaredKind kind;
    const ClassConstant* constants;
    uint32_t constantCount;
    const NativeMethodDesc* classMethods;
    uint32_t classMethodCount;
    const NativeMethodDesc* instanceMethods;
    uint32_t instanceMethodCount;
    const DeclaredSlot* slots;
    uint32_t slotCount;
    // Null: Object (or EventDispatcher for kEventDispatcher). A parent DeclaredClassDecl owns the
    // cells before this class's.
    const NativeTypeDesc* parent = nullptr;
    const DeclaredClassDecl* parentDecl = nullptr;
    // kOwnFactory: the parent class's record (its type is the parent) and the factory.
    const NativeClassDesc* parentClass = nullptr;
    ClassFactory factory = nullptr;
    const NativeTypeDesc* const* interfaces = nullptr;
};

// One class built from a declaration; the on-demand table takes &record.desc.
struct DeclaredClassRecord {
    NativeClassDesc desc; // first: the factory finds the record from it
    NativeTypeDesc type;
    NativeMemberDesc* classMembers;
    NativeMemberDesc* instanceMembers;
    const DeclaredClassDecl* decl;

    explicit DeclaredClassRecord(const DeclaredClassDecl& declaration);
    ~DeclaredClassRecord();
    DeclaredClassRecord(const DeclaredClassRecord&) = delete;
    DeclaredClassRecord& operator=(const DeclaredClassRecord&) = delete;

    // The first cell index of decl's own slots.
    static uint32_t FirstCell(const DeclaredClassDecl& decl);
};

// Loads a native parent class found by name (parents are looked up among the loaded classes
// only), so that a class made on first use inherits its parent's members.
void LoadParentClass(VM& vm, const NativeTypeDesc* parent);

// The parent record of EventDispatcher subclasses, found by name.
extern const NativeTypeDesc kDeclaredEventDispatcherParent;

// A stub entry bound to the machine's shared not-implemented body.
#define RD_DECLARED_STUB(name, kind, lo, hi)                                                                 \
    { VM::NotImplementedStub, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kind, lo, hi), nullptr }
#define RD_DECLARED_IFACE_STUB(uri, name, kind, lo, hi)                                                      \
    { VM::NotImplementedStub, nullptr, name, uri, PackMethod(NativeMethodDesc::kind, lo, hi), nullptr }

} // namespace AS3
} // namespace Rediduduv
