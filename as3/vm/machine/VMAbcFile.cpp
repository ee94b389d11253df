/*
 * Gives the VM cached access to the constant pool of one loaded ABC file. The constructor sizes
 * most caches and walks each method body once to find its traits; strings, namespaces, sets and
 * names are then built on first request and reused by pool index. The cached collector objects
 * stay alive through VisitChildren, while strings are held by reference count and released in the
 * destructor. The file enters itself in the VM's list when built and leaves it when destroyed,
 * unless the VM is going down or Detach has cut the link.
 */
#include "as3/vm/machine/VMAbcFile.h"

#include <cstring>

#include "as3/vm/object/Multiname.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/tracer/MethodCodeStore.h"

namespace Rediduduv {
namespace AS3 {

VMAbcFile::VMAbcFile(VM& vm, AbcFile* file, VMAppDomain* domain)
    : GCObject(&vm.GetCollector()), vm_(&vm), domain_(domain), file_(file) {
    SetHasFinalizer();
    const AbcConstPool& pool = file->constPool;
    // Slot numbers match pool indexes; an empty slot means the entry has not been asked for yet.
    namespaces_.Resize(pool.namespaces.GetSize());
    sets_.Resize(pool.namespaceSets.GetSize());
    if (strings_.Resize(pool.strings.GetSize())) {
        for (RIr::ASStringEntry*& e : strings_)
            e = nullptr;
    }
    // Body records vary in length, so the position of the traits can be found only by stepping
    // over everything before them.
    if (bodies_.Resize(file->GetMethodBodyCount())) {
        for (uint32_t i = 0; i < file->GetMethodBodyCount(); ++i) {
            AbcCursor c = file->CursorAt(file->methodBodies[i]);
            c.SkipU30s(5); // method, max stack, locals, initial and maximum scope depth
            c.Skip(c.ReadU30());
            uint32_t exceptions = c.ReadU30();
            // The failure check stops a huge exception count from looping on after the data has
            // run out.
            for (uint32_t k = 0; k < exceptions && !c.HasFailed(); ++k)
                c.SkipU30s(5);
            uint32_t traits = c.ReadU30();
            if (c.HasFailed())
                continue; // the reader accepted the file; a short body keeps no traits
            bodies_[i].traitCount = traits;
            bodies_[i].traitPosition = c.GetPosition();
        }
    }
    codeStore_ = new MethodCodeStore(*this);
    codeTable_ = codeStore_ ? codeStore_->GetTable() : nullptr;
    // Registration comes last, so the VM's list receives a file whose caches are already sized.
    if (!vm.IsInDestruction())
        vm.AddAbcFile(this);
}

// Grows the table on demand: body 5 with two slots present resizes to six. Widening to size_t
// before adding one keeps a large index from wrapping in 32 bits. On false nothing was stored.
bool VMAbcFile::SetActivationTraits(uint32_t body, GCObject* traits) {
    if (body >= activations_.GetSize() && !activations_.Resize(size_t(body) + 1))
        return false;
    activations_[body] = traits;
    return true;
}

bool VMAbcFile::SetUnlistedClassTraits(uint32_t classIndex, GCObject* traits) {
    if (classIndex >= unlisted_.GetSize() && !unlisted_.Resize(size_t(classIndex) + 1))
        return false;
    unlisted_[classIndex] = traits;
    return true;
}

VMAbcFile::~VMAbcFile() {
    if (vm_ && !vm_->IsInDestruction())
        vm_->RemoveAbcFile(this);
    // Gives back the reference that GetInternedString took for each cached entry.
    for (RIr::ASStringEntry* e : strings_)
        RIr::ASString::ReleaseEntry(e);
    activations_.Clear();
    unlisted_.Clear();
    delete codeStore_;
}

// Afterwards the destructor leaves the VM alone and ReadTypeOperand fails without raising an
// error. The string and namespace getters use vm_ unchecked, so they must not be called from then
// on.
void VMAbcFile::Detach() {
    vm_ = nullptr;
}

// A new member that holds collector objects must be visited here too. strings_ is absent because
// its entries are reference counted.
void VMAbcFile::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    domain_.Visit(collector, visitor);
    for (GCPtr<Namespace>& ns : namespaces_)
        ns.Visit(collector, visitor);
    for (GCPtr<NamespaceSet>& set : sets_)
        set.Visit(collector, visitor);
    for (GCPtr<>& t : activations_)
        t.Visit(collector, visitor);
    for (GCPtr<>& t : unlisted_)
        t.Visit(collector, visitor);
    for (OperandName& n : operandNames_)
        n.name.Visit(collector, visitor);
}

VMAbcFile::OperandName* VMAbcFile::MakeOperandName(uint32_t index) {
    const size_t count = file_->constPool.multinames.GetSize();
    if (index == 0 || index >= count)
        return nullptr;
    // Sized once for the whole pool, so pointers handed out earlier stay valid while further names
    // are made.
    if (operandNames_.IsEmpty() && !operandNames_.Resize(count))
        return nullptr;
    OperandName& n = operandNames_[index];
    if (!n.made) {
        n.name = Multiname::FromAbcMultiname(*this, file_->constPool.multinames[index]);
        n.made = true;
    }
    return &n;
}

RIr::ASString VMAbcFile::GetInternedString(uint32_t index) {
    StringManager& sm = vm_->GetStringManager();
    if (index == 0 || index >= strings_.GetSize())
        return sm.GetEmptyString();
    if (!strings_[index]) {
        AbcBytes bytes = file_->constPool.GetString(index);
        RIr::ASString s = sm.CreateFromChars(bytes.data, bytes.length);
        // This is the cache's own reference; it keeps the entry alive after the local s is gone.
        s.GetEntry()->AddRef();
        strings_[index] = s.GetEntry();
    }
    return RIr::ASString(strings_[index]);
}

Namespace* VMAbcFile::GetNamespace(uint32_t index) {
    if (index == 0 || index >= namespaces_.GetSize())
        return vm_->GetPublicNamespace();
    if (!namespaces_[index]) {
        const AbcNamespace& entry = file_->constPool.namespaces[index];
        RIr::ASString uri = vm_->GetStringManager().CreateFromChars(entry.name.data, entry.name.length);
        // A private namespace gets a new object instead of an interned one, so equal URIs in two
        // files do not merge. Caching it by index keeps its identity stable within this file.
        if (entry.kind == kAbcNamespacePrivate)
            namespaces_[index].Adopt(new Namespace(&vm_->GetCollector(), kNamespacePrivate, uri));
        else
            namespaces_[index].Adopt(vm_->MakeInternedNamespace(int32_t(entry.kind), uri));
    }
    return namespaces_[index].Get();
}

NamespaceSet* VMAbcFile::GetNamespaceSet(uint32_t index) {
    if (index == 0 || index >= sets_.GetSize())
        return nullptr;
    if (!sets_[index]) {
        auto* set = new NamespaceSet(&vm_->GetCollector());
        if (!set)
            return nullptr;
        AbcCursor c = file_->CursorAt(file_->constPool.namespaceSets[index]);
        uint32_t count = c.ReadU30();
        for (uint32_t k = 0; k < count && !c.HasFailed(); ++k)
            set->Add(GetNamespace(c.ReadU30()));
        sets_[index].Adopt(set);
    }
    return sets_[index].Get();
}

// The text need not be null-terminated. The prefix is 13 characters, as sizeof counts the
// terminator too; a 9-character "rediduduv" fails on length before memcmp reads it.
bool IsExtensionPackage(const char* uri, size_t length) {
    static constexpr char kPrefix[] = "rediduduv.rir";
    constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
    return uri && length >= kPrefixLength && memcmp(uri, kPrefix, kPrefixLength) == 0;
}

// True with a null out means the operand names no particular type; false means failure, so callers
// must check the result before out.
bool VMAbcFile::ReadTypeOperand(AbcCursor& cursor, ClassTraits*& out) {
    out = nullptr;
    uint32_t index = cursor.ReadU30();
    if (cursor.HasFailed() || !vm_) {
        if (vm_)
            vm_->ThrowError(ErrorClass::kVerifyError, 1001);
        return false;
    }
    const AbcConstPool& pool = file_->constPool;
    if (index == 0)
        return true;
    if (index < pool.multinames.GetSize()) {
        const AbcMultiname& m = pool.multinames[index];
        // A wholly blank entry counts as untyped, just like index 0.
        if (m.kind == 0 && m.nameIndex == 0 && (m.namespaceIndex == 0 || m.namespaceIndex == 0xFFFFFFFF))
            return true;
        out = vm_->GetClassTraitsOfAbcName(*this, index);
    }
    if (!out) {
        // An exception already raised by the lookup is kept. Otherwise error 1014 is thrown, with
        // the name only if the index lies inside the pool.
        if (!vm_->IsExceptionPending() && index < pool.multinames.GetSize())
            vm_->ThrowError(ErrorClass::kReferenceError, 1014,
                            {vm_->ErrorNameText(Multiname::FromAbcMultiname(*this, pool.multinames[index]))});
        else if (!vm_->IsExceptionPending())
            vm_->ThrowError(ErrorClass::kReferenceError, 1014);
        return false;
    }
    return true;
}

bool VMAbcFile::GetMethodReturnType(uint32_t method, ClassTraits*& out) {
    out = nullptr;
    if (method >= file_->GetMethodCount()) {
        if (vm_)
            vm_->ThrowError(ErrorClass::kVerifyError, 1001);
        return false;
    }
    AbcCursor c = file_->CursorAt(file_->methodInfos[method]);
    c.ReadU30(); // parameter count
    return ReadTypeOperand(c, out);
}

// Index 0 means no value whatever the kind, so it gives undefined.
void VMAbcFile::GetConstantValue(uint32_t kind, uint32_t index, AS3Value& out) {
    if (index == 0) {
        out.SetUndefined();
        return;
    }
    ReadAbcConstant(*this, kind, index, out);
}

Multiname Multiname::FromAbcMultiname(VMAbcFile& file, const AbcMultiname& entry) {
    Multiname m;
    m.kindWord_ = entry.kind;
    // Both 0xFFFFFFFF and 0 stand for no namespace, so they are folded into one value for the
    // tests below.
    uint32_t nsIndex = entry.namespaceIndex == 0xFFFFFFFF ? 0 : entry.namespaceIndex;
    if (nsIndex == 0 && entry.nameIndex == 0 && entry.kind == 0)
        return m;
    // A runtime name is supplied during execution, so name_ stays unset for it.
    if (!(entry.kind & kAbcMultinameRtName)) {
        m.name_.SetString(file.GetInternedString(entry.nameIndex));
        m.CheckAttributeName();
    }
    if (m.GetForm() == kFormSet)
        m.ns_ = file.GetNamespaceSet(nsIndex);
    else if (m.GetForm() == kFormSingle && nsIndex != 0)
        m.ns_ = file.GetNamespace(nsIndex);
    return m;
}

} // namespace AS3
} // namespace Rediduduv
