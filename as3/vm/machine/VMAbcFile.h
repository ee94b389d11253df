// The machine's side of a loaded ABC file: its application domain, the namespaces, namespace
// sets and interned strings of its constant pool made on first use, and one record per method
// body (the count and position of the body's traits). Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/gc/GCObject.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class VM;
class VMAppDomain;
class ClassTraits;
struct MethodCodeTable;
class MethodCodeStore;

// Classes in packages under this prefix belong to the host's extension library, which registers
// them itself: a file's registration skips them.
bool IsExtensionPackage(const char* uri, size_t length);

class VMAbcFile : public GCObject {
public:
    struct MethodBodyInfo {
        uint32_t traitCount = 0;
        uint32_t traitPosition = kAbcNoPosition;
        uint8_t activeCalls = 0;
    };

    // Registers with the machine's file list unless the machine is being destroyed.
    VMAbcFile(VM& vm, AbcFile* file, VMAppDomain* domain);
    ~VMAbcFile() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // The machine is going away: drop what refers to it.
    void Detach();

    // Entry 0 and entries out of range give the public namespace. Private namespaces are one
    // object per entry; the others are the machine's interned ones.
    Namespace* GetNamespace(uint32_t index);
    // Null for an index out of range.
    NamespaceSet* GetNamespaceSet(uint32_t index);
    // Index 0 (and indexes out of range) give the empty string.
    RIr::ASString GetInternedString(uint32_t index);

    // A multiname operand of the file's code, made on first use and kept; null for index 0 and
    // indexes out of range (or when memory ran out). What accesses by it found is kept by each
    // instruction's site (SiteTable.h), not here.
    struct OperandName {
        Multiname name;
        bool made = false;
    };
    OperandName* GetOperandName(uint32_t index) {
        // A name made before is read in place; index 0 is never made.
        if (index < operandNames_.GetSize() && operandNames_[index].made)
            return &operandNames_[index];
        return MakeOperandName(index);
    }
    // The same when it was made before; null otherwise.
    OperandName* FindOperandName(uint32_t index) {
        return index < operandNames_.GetSize() && operandNames_[index].made ? &operandNames_[index] : nullptr;
    }
    const MethodBodyInfo* GetMethodBodyInfo(uint32_t body) const {
        return body < bodies_.GetSize() ? &bodies_[body] : nullptr;
    }

    // The class a method's declared result names: null (and true) when untyped; false with
    // ReferenceError 1014 pending when it names no class.
    bool GetMethodReturnType(uint32_t method, ClassTraits*& out);
    // The same for a type operand (a multiname index) read at the cursor, which advances.
    bool ReadTypeOperand(AbcCursor& cursor, ClassTraits*& out);
    // The value of a constant of the file's pools by its constant kind (undefined for index 0).
    void GetConstantValue(uint32_t kind, uint32_t index, AS3Value& out);
    // The file's name (the DoABC block's).
    const String& GetName() const { return file_->sourceName; }

    VM* GetVM() const { return vm_; }
    VMAppDomain* GetAppDomain() const { return domain_.Get(); }
    AbcFile* GetAbcFile() const { return file_.Get(); }
    // The word code of the file's method bodies (not owned); null until it is attached.
    MethodCodeTable* GetCodeTable() const { return codeTable_; }
    void SetCodeTable(MethodCodeTable* table) { codeTable_ = table; }
    // The file's own translator and its notes (null when the word code came from elsewhere).
    MethodCodeStore* GetCodeStore() const { return codeStore_; }
    // The activation traits of a method body, made on its first newactivation; null before.
    GCObject* GetActivationTraits(uint32_t body) const {
        return body < activations_.GetSize() ? activations_[body].Get() : nullptr;
    }
    bool SetActivationTraits(uint32_t body, GCObject* traits);
    // The class traits of a class whose name the domain already held when the file's classes
    // were registered: made on the class's first newclass, kept for the next; null before.
    GCObject* GetUnlistedClassTraits(uint32_t classIndex) const {
        return classIndex < unlisted_.GetSize() ? unlisted_[classIndex].Get() : nullptr;
    }
    bool SetUnlistedClassTraits(uint32_t classIndex, GCObject* traits);

    // The aliases registerClassAlias bound to this file's classes (string values).
    bool AddClassAlias(const RIr::ASString& alias) { return aliases_.PushBack(AS3Value(alias)); }
    void RemoveClassAlias(const RIr::ASString& alias) {
        for (size_t i = 0; i < aliases_.GetSize(); ++i) {
            if (RIr::ASStringEntry::SameText(aliases_[i].AsStringNode(), alias.GetEntry())) {
                aliases_[i] = aliases_.Back();
                aliases_.PopBack();
                return;
            }
        }
    }
    const Array<AS3Value>& GetClassAliases() const { return aliases_; }

private:
    VM* vm_;
    GCPtr<VMAppDomain> domain_;
    Array<AS3Value> aliases_;
    Ptr<AbcFile> file_;
    Array<GCPtr<Namespace>> namespaces_;
    Array<GCPtr<NamespaceSet>> sets_;
    Array<RIr::ASStringEntry*> strings_; // counted
    Array<MethodBodyInfo> bodies_;
    MethodCodeTable* codeTable_ = nullptr;
    // The file's own word code, translated on each body's first call.
    MethodCodeStore* codeStore_ = nullptr;
    Array<GCPtr<>> activations_;
    Array<GCPtr<>> unlisted_;
    OperandName* MakeOperandName(uint32_t index);

    Array<OperandName> operandNames_; // empty until the first operand is asked for
};

} // namespace AS3
} // namespace Rediduduv
