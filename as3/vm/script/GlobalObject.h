// The global object: the script object whose properties are the global constants, the global and
// package functions and the classes. It makes the native classes of its on-demand table the
// first time a script name resolves to one. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/machine/VMHash.h"
#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"

namespace Rediduduv {
namespace AS3 {

// The native class records the global object makes on first use; the list ends with a null entry.
// Class authors append their records here.
extern const NativeClassDesc* const kOnDemandClasses[];
// System.useCodePage as script last wrote it; false before the class exists. The System class of
// the class library answers it; the escape functions of the global object ask.
bool ReadUseCodePage(VM& vm);

// Adds methods to traits (their namespace from each record, or package's); false when one could
// not be added.
bool AddNativeMethods(Traits* traits, const NativeClassDesc* package, const NativeMethodDesc* methods,
                      size_t count);

class GlobalObject : public Instance {
public:
    // Class slots beyond the on-demand table (classes of loaded code resolved through here).
    static constexpr uint32_t kSpareClassSlots = 64;

    GlobalObject(InstanceTraits* traits, uint32_t classCapacity);
    ~GlobalObject() override;
    // The object's block is its own (it carries the class slots), not one of the traits'.
    void DeleteThis() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // TypeError 1006: the global object is not a function.
    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // TypeError 1007: it cannot be constructed.
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // An unresolved name of the public kind is looked up as a class: a class slot, else the class
    // found or made in the current domain, added as a class slot.
    SlotInfo* GlobalSlotHook(SlotInfo* found, const RIr::ASStringEntry* name, const Namespace* ns,
                             int64_t& index) override;

    // The native class of that name in the namespace's package, made on first use (once per
    // machine); null when none or the namespace is not of the public kind.
    ClassTraits* GetClassTraitsByName(const RIr::ASStringEntry* name, const Namespace* ns);
    // Adds the class as a read-only slot under its name in ns; false when the slots are full.
    bool AddClass(Class* klass, Namespace* ns);
    // Enters one more record into the on-demand table (a record of that name is kept).
    bool AddClassRecord(const NativeClassDesc& desc);
    // Adds functions as methods of the global traits (their namespace is each record's uri).
    bool AddFunctions(const NativeMethodDesc* methods, size_t count);

    size_t GetCreatedClassCount() const { return created_.GetSize(); }
    uint32_t GetClassSlotCount() const { return classCount_; }

private:
    using ClassTable = HashTable<RIr::ASString, const NativeClassDesc*, ASStringKeyHash, ASStringKeyEqual>;

    AS3Value* ClassValues() {
        return reinterpret_cast<AS3Value*>(reinterpret_cast<char*>(this) + sizeof(*this));
    }

    ClassTable classTable_;
    Array<GCPtr<ClassTraits>> created_;
    SlotInfo* classSlots_ = nullptr; // classCapacity_ entries, constructed up to classCount_
    uint32_t classCount_ = 0;
    uint32_t classCapacity_;
};

// Makes the machine's global object of traits (type code 23): the constants go on the traits,
// the machine's classes become slots. False when memory ran out.
bool MakeGlobalObject(VM& vm, InstanceTraits* traits, AS3Value& out);

} // namespace AS3
} // namespace Rediduduv
