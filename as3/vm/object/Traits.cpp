/*
 * Builds the layouts of script classes: which names a class or its instances have, and whether
 * each is a data slot at a byte offset or a method table entry. Slot tables continue the parent's
 * numbering and method tables start as a copy of the parent's, so inherited indices stay good in a
 * subclass. Native descriptors and byte-code traits share one method binding step, which also
 * keeps interface members joined to public methods. Offsets then drive how object slots are
 * initialised, copied and released. Hence a parent must be complete before its child, and a layout
 * before its first instance.
 */
#include "as3/vm/object/Traits.h"

#include <cstring>

#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr uint32_t kStatTraitsInstance = 338;

// Storage bytes of a data slot's value type in a laid-out object (0: none).
uint32_t SlotStorageSize(uint32_t type) {
    switch (type) {
    case kBindValue:
        // Must equal the size of AS3Value, because InitSlots constructs one in place at the offset
        // that ComputeSlotLayout derives from this number.
        return 32;
    case kBindBoolean:
        return 1;
    case kBindInt:
    case kBindUInt:
        return 4;
    case kBindObject:
    case kBindNumber:
    case kBindString:
        return 8;
    // Methods, accessors and unbound slots end here; ComputeSlotLayout takes 0 as "no room in the
    // object" and leaves their index alone.
    default:
        return 0;
    }
}

} // namespace

// SlotTable ------------------------------------------------------------------------------------

void SlotTable::InheritFrom(SlotTable* parent) {
    // Own entries are numbered from the parent's end: under a parent of 5 entries the first own
    // index is 5. The end and the name hash are taken as they are now, so an entry added to the
    // parent later would get an index this table also uses.
    parent_ = parent;
    firstOwn_ = parent->GetEnd();
    hash_ = parent->hash_;
    nextValueIndex_ = parent->nextValueIndex_;
}

int64_t SlotTable::Add(const RIr::ASString& given, const SlotInfo& info) {
    // The hash is keyed by the string's entry, not by its characters, so the name has to be
    // interned before it is stored or looked up.
    const RIr::ASString name(given.GetEntry()->Interned());
    AddSlotName(name.GetEntry());
    int64_t index = GetEnd();
    // Entries of one name form a chain, newest first. If "x" is at index 3 and a new "x" gets
    // index 7, the hash head becomes 7 and the new entry's link is 3. This is how a subclass slot
    // shadows an inherited one that can still be reached.
    int64_t link = -1;
    if (int64_t* head = hash_.Get(name.GetEntry())) {
        link = *head;
        *head = index;
    } else if (!hash_.Add(name.GetEntry(), index)) {
        return -1;
    }
    if (!own_.PushBack(SlotEntry{name, link, info})) {
        // Undoes the change to the hash, since its head would otherwise point to an entry that was
        // not stored.
        if (link >= 0)
            *hash_.Get(name.GetEntry()) = link;
        else
            hash_.Remove(name.GetEntry());
        return -1;
    }
    return index;
}

// Gives an existing entry another name and puts it at the front of that name's chain. AddAt uses
// it to turn a placeholder into a real slot without changing its index.
void SlotTable::SetName(int64_t index, const RIr::ASString& given) {
    const RIr::ASString name(given.GetEntry()->Interned());
    SlotEntry& e = GetEntry(index);
    if (e.name == name)
        return;
    e.name = name;
    e.info.name = name;
    AddSlotName(name.GetEntry());
    if (int64_t* head = hash_.Get(name.GetEntry())) {
        e.next = *head;
        *head = index;
    } else {
        e.next = -1;
        hash_.Add(name.GetEntry(), index);
    }
}

const char* SlotInfo::GetSerializedName() const {
    const char* text = name.ToCStr();
    // Slots placed by AddAbcTraits without a number carry their class in the name, so
    // "pkg.Item/count" gives "count". Without a slash the part after the last dot is taken, and a
    // plain name comes back whole. The result points into the name's own text.
    const char* slash = strrchr(text, '/');
    if (slash)
        return slash + 1;
    const char* dot = strrchr(text, '.');
    return dot ? dot + 1 : text;
}

bool SlotInfo::IsConst() const {
    if (IsReadOnly())
        return true;
    // Slots not made from a byte-code record have no kind byte to look at, so the flag alone
    // decides for them.
    if (!file || !trait)
        return false;
    // The record starts with the name index (a u30 of at most five bytes), then the kind byte.
    const auto* p = static_cast<const uint8_t*>(trait);
    // Counts the continuation bytes of the name index. Index 300 is stored as 0xAC 0x02: n stops
    // at 1 and the kind byte is p[2]. The low four bits of that byte are the trait kind, and 6 is
    // a constant.
    int n = 0;
    while (n < 4 && (p[n] & 0x80))
        ++n;
    return (p[n + 1] & 0x0F) == 6;
}

// VTable ---------------------------------------------------------------------------------------

VTable::~VTable() {
    ClearCallEntries();
    // Retired entries are kept until here because call sites may still point to them while the
    // table lives.
    for (ScriptEntry* e : retired_)
        delete e;
}

void VTable::ClearCallEntries() {
    // Works on the allocated count, which is 0 until SetCallEntry first makes the array, and can
    // lag behind the number of methods.
    for (size_t i = 0; i < callEntryCount_; ++i) {
        // A site that remembers an entry keeps a valid (if outdated) record; without memory to
        // keep it, it goes (sites compare their traits' serial, never the entry).
        if (callEntries_[i] && !retired_.PushBack(callEntries_[i]))
            delete callEntries_[i];
    }
    Memory::Free(callEntries_);
    callEntries_ = nullptr;
    callEntryCount_ = 0;
}

// Takes ownership of entry whatever the outcome: on failure it is deleted here, so the caller must
// not use or delete it after a false result.
bool VTable::SetCallEntry(size_t index, ScriptEntry* entry) {
    if (index >= entries_.GetSize()) {
        delete entry;
        return false;
    }
    if (index >= callEntryCount_) {
        // Grows straight to the size of the method table, so filling the other indices needs no
        // further allocation until methods are added. The new places are set to null, which marks
        // them as having no entry yet.
        const size_t count = entries_.GetSize();
        auto** grown = static_cast<ScriptEntry**>(Memory::Alloc(count * sizeof(ScriptEntry*)));
        if (!grown) {
            delete entry;
            return false;
        }
        for (size_t i = 0; i < count; ++i)
            grown[i] = i < callEntryCount_ ? callEntries_[i] : nullptr;
        Memory::Free(callEntries_);
        callEntries_ = grown;
        callEntryCount_ = count;
    }
    // The replaced entry is retired rather than deleted, for the same reason as in
    // ClearCallEntries.
    if (callEntries_[index] && !retired_.PushBack(callEntries_[index]))
        delete callEntries_[index];
    callEntries_[index] = entry;
    return true;
}

void VTable::Store(AS3Value& slot, const AS3Value& value) {
    // Call entries are held by method index, so a changed method would leave a stale one behind.
    // The whole set is dropped, not just the entry at this index.
    ClearCallEntries();
    // A method of byte code keeps the traits that defined it; tables of subclasses copy the
    // entry and so keep pointing at the definer.
    if (value.GetKind() == AS3Value::kUInt)
        slot.SetMethodIndex(value.AsUInt(), owner_);
    else
        slot = value;
}

int32_t VTable::AddMethod(const AS3Value& value, uint32_t kind) {
    size_t first = entries_.GetSize();
    // A method takes one entry, an accessor two neighbours: getter first, setter second. With 6
    // entries in the table, adding a setter grows it to 8, stores at 7 and returns 6, which leaves
    // entry 6 for a getter to come. The slot keeps the index of the pair.
    if (!entries_.Resize(first + (kind == kBindMethod ? 1 : 2)))
        return -1;
    Store(entries_[first + (kind == kBindSetter ? 1 : 0)], value);
    return int32_t(first);
}

void VTable::SetMethod(uint32_t kind, int32_t index, const AS3Value& value) {
    if (index < 0)
        return;
    // index is that of the pair, so a setter goes one further. Negative indices, kinds that are
    // not methods or accessors, and positions past the end are ignored without an error.
    size_t at = size_t(index) + (kind == kBindSetter ? 1 : 0);
    if (kind < kBindMethod || kind > kBindGetSet || at >= entries_.GetSize())
        return;
    Store(entries_[at], value);
}

void VTable::GetMethodValue(AS3Value& out, int32_t index) const {
    if (index < 0 || size_t(index) >= entries_.GetSize()) {
        out.SetUndefined();
        return;
    }
    const AS3Value& v = entries_[size_t(index)];
    // A byte-code method is handed out as its position in this table with the table's owner, while
    // a native thunk is copied as it is. An index outside the table gives undefined.
    if (v.GetKind() == AS3Value::kMethodIndex)
        out.SetVTableIndex(index, owner_);
    else
        out = v;
}

// Same choice as GetMethodValue, but the result also carries the object the method was taken from,
// so that a later call has its this value. For a byte-code method the position is stored and not
// the method itself.
void VTable::MakeMethodClosure(AS3Value& out, int32_t index, GCObject* object) const {
    if (index < 0 || size_t(index) >= entries_.GetSize()) {
        out.SetUndefined();
        return;
    }
    const AS3Value& v = entries_[size_t(index)];
    if (v.GetKind() == AS3Value::kThunk)
        out.SetThunkClosure(v.AsThunk(), object);
    else if (v.GetKind() == AS3Value::kMethodIndex)
        out.SetVTableIndexClosure(index, object);
    else
        out = v;
}

// Traits ---------------------------------------------------------------------------------------

Traits::Traits(VM& vm, Traits* parent, bool dynamic, bool final)
    : GCObject(&vm.GetCollector()), vm_(&vm), serial_(serials_.fetch_add(1, std::memory_order_relaxed) + 1),
      parent_(parent) {
    // Only the flags in kFlagInherited pass down; dynamic and final are then added from this
    // class's own arguments.
    if (parent) {
        typeCode_ = parent->typeCode_;
        flags_ = parent->flags_ & kFlagInherited;
        slots_.InheritFrom(&parent->slots_);
    }
    if (dynamic)
        flags_ |= kFlagDynamic;
    if (final)
        flags_ |= kFlagFinal;
    // The end of the inherited slots. AddAt counts the slot numbers of byte code from here, so it
    // is taken before any own slot is added.
    slotBase_ = slots_.GetEnd();
    SetDestroyLast();
}

Traits::~Traits() {
    ended_.fetch_add(1, std::memory_order_relaxed);
    // The first word of a free block holds the address of the next one, so it has to be read
    // before the block is freed.
    while (freeList_) {
        void* block = freeList_;
        freeList_ = *static_cast<void**>(block);
        Memory::Free(block);
    }
    scopeStack_.Clear();
    if (vtable_) {
        delete vtable_;
        vtable_ = nullptr;
    }
    parent_.Reset();
    constructor_.Reset();
    slots_.hash_.Clear();
    slots_.own_.Clear();
}

void Traits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    // Visits own entries only, because inherited ones belong to the parent, which is visited
    // through parent_. A new field that holds a collected object needs its visit here too, or the
    // collector does not learn of the reference.
    for (SlotEntry& e : slots_.own_) {
        e.info.file.Visit(collector, visitor);
        e.info.ns.Visit(collector, visitor);
        e.info.type.Visit(collector, visitor);
    }
    constructor_.Visit(collector, visitor);
    parent_.Visit(collector, visitor);
    if (vtable_) {
        // Copied parent entries are visited as well: this table holds its own values.
        for (AS3Value& v : vtable_->entries_)
            v.VisitReferents(collector, visitor);
    }
    for (AS3Value& v : scopeStack_)
        v.VisitReferents(collector, visitor);
}

Class* Traits::GetConstructor() const {
    return static_cast<Class*>(static_cast<AS3Object*>(constructor_.Get()));
}

void Traits::AdoptConstructor(Class* klass) {
    // Takes over the caller's reference, so the caller must not release it afterwards.
    constructor_.Adopt(static_cast<AS3Object*>(klass));
}

void Traits::SetConstructor(Class* klass) {
    constructor_ = static_cast<AS3Object*>(klass);
}

// Makes the method table on first use, making the parents' tables first. Returns null when memory
// runs out, here or in a parent, and the next call tries again.
VTable* Traits::GetVTable() {
    if (vtable_)
        return vtable_;
    VTable* parentTable = parent_ ? parent_->GetVTable() : nullptr;
    if (parent_ && !parentTable)
        return nullptr;
    auto* table = new VTable(this);
    if (!table)
        return nullptr;
    // The parent's entries are copied to the same positions. If the parent has 4, they stay 0 to 3
    // here and the first new method becomes 4; an override replaces the value at the inherited
    // index. Methods the parent gains after this copy are not seen.
    if (parentTable &&
        !table->entries_.Append(parentTable->entries_.GetData(), parentTable->entries_.GetSize())) {
        delete table;
        return nullptr;
    }
    vtable_ = table;
    return vtable_;
}

void Traits::SetParentLate(Traits* parent) {
    // Own slots are numbered after the parent's, so once one exists a parent can no longer be put
    // in front of it. The call then does nothing and reports nothing.
    if (!parent || slots_.GetOwnCount() != 0)
        return;
    parent_ = parent;
    flags_ |= parent->flags_ & kFlagInherited;
    slots_.InheritFrom(&parent->slots_);
    slotBase_ = slots_.GetEnd();
}

// Takes the head of the free list or allocates a new block. Blocks carry no size, so the instance
// size must not grow once one has been put on the list. Returns null when memory runs out.
void* Traits::AllocInstance() {
    void* block = freeList_;
    if (block)
        freeList_ = *static_cast<void**>(block);
    else
        block = Memory::Alloc(GetInstanceSize(), kStatTraitsInstance);
    // A reused block still holds its old contents and the list link, so it is cleared like a new
    // one; MakeInstance tells the Instance constructor that the block is zeroed.
    if (block)
        memset(block, 0, GetInstanceSize());
    return block;
}

// Puts the block at the front of the list by writing the link into its first word. Whatever lived
// in the block must be finished with by then, and the block must come from AllocInstance of these
// same traits.
void Traits::PushFreeBlock(void* block) {
    *static_cast<void**>(block) = freeList_;
    freeList_ = block;
}

size_t Traits::GetFreeBlockCount() const {
    // Walks the whole list, so the cost grows with the number of free blocks.
    size_t n = 0;
    for (void* b = freeList_; b; b = *static_cast<void**>(b))
        ++n;
    return n;
}

Namespace* Traits::NamespaceOfUri(const char* uri, int32_t kind) {
    // The built-in address is compared first and wins whatever kind was asked for. The pointer
    // returned carries no reference for the caller.
    if (strcmp(uri, VM::kBuiltinUri) == 0)
        return vm_->GetBuiltinNamespace();
    GCPtr<Namespace> ns;
    ns.Adopt(vm_->MakeInternedNamespace(kind, vm_->GetStringManager().CreateFromCString(uri)));
    return ns.Get(); // interned: the machine's table keeps it alive
}

// The namespace is chosen in three steps: the method's own address; the package, if the class
// record has an empty name but a package; otherwise public. Returns false with a VerifyError
// raised when the name is already a data slot or the slot cannot be added.
bool Traits::AddNativeMethod(const NativeClassDesc* classDesc, const NativeMethodDesc& method) {
    StringManager& sm = vm_->GetStringManager();
    RIr::ASString name = sm.CreateFromCString(method.name);
    Namespace* ns;
    if (method.uri && *method.uri)
        ns = NamespaceOfUri(method.uri, method.GetNamespaceKind());
    else if (classDesc && classDesc->type && classDesc->type->name && !*classDesc->type->name &&
             classDesc->type->package && *classDesc->type->package)
        ns = NamespaceOfUri(classDesc->type->package, method.GetNamespaceKind());
    else
        ns = vm_->GetPublicNamespace();
    AS3Value value;
    // The value refers to the descriptor by address, so the record must be static, as native
    // tables are.
    value.SetThunk(&method);
    SlotInfo prepared(name);
    prepared.bits = SlotInfo::kBound;
    prepared.ns = ns;
    uint32_t kind = method.GetMethodKind() == NativeMethodDesc::kGetter   ? kBindGetter
                    : method.GetMethodKind() == NativeMethodDesc::kSetter ? kBindSetter
                                                                          : kBindMethod;
    if (!AddMethodBinding(name, prepared, value, kind)) {
        vm_->ThrowError(ErrorClass::kVerifyError, 1053);
        return false;
    }
    return true;
}

// Adds a field whose storage belongs to the native object: valueIndex is the byte offset from the
// descriptor and is not assigned by the layout step. Without an address, a nonzero kind still gets
// its own namespace with an empty address, and kind 0 means public. Returns the slot index, or -1.
int64_t Traits::AddNativeMember(const NativeMemberDesc& member) {
    Namespace* ns;
    if (member.uri && *member.uri)
        ns = NamespaceOfUri(member.uri, member.GetNamespaceKind());
    else if (member.GetNamespaceKind() != 0)
        ns = NamespaceOfUri("", member.GetNamespaceKind());
    else
        ns = vm_->GetPublicNamespace();
    RIr::ASString name = vm_->GetStringManager().CreateFromCString(member.name);
    SlotInfo info(name);
    info.bits = 0x14 | (member.IsReadOnly() ? SlotInfo::kConst : 0);
    info.ns = ns;
    info.SetBindingKind(member.GetValueType());
    info.valueIndex = int32_t(member.GetOffset());
    return slots_.Add(name, info);
}

int64_t Traits::AddSlot(const RIr::ASString& name, Namespace* ns, uint32_t kind, int32_t valueIndex,
                        bool readOnly) {
    SlotInfo info(name);
    info.bits = SlotInfo::kBound | (readOnly ? SlotInfo::kConst : 0);
    info.ns = ns;
    info.SetBindingKind(kind);
    info.valueIndex = valueIndex;
    return slots_.Add(name, info);
}

// Returns the value index it was given, not the index in the slot table as AddSlot does; -1 means
// that the slot could not be added.
int32_t Traits::AddTypedSlot(const RIr::ASString& name, Namespace* ns, ClassTraits* type, uint32_t kind,
                             int32_t valueIndex, bool readOnly) {
    SlotInfo info(name);
    info.bits = 0x14 | (readOnly ? SlotInfo::kConst : 0);
    info.ns = ns;
    info.type = type;
    info.SetBindingKind(kind);
    info.valueIndex = valueIndex;
    return slots_.Add(name, info) < 0 ? -1 : valueIndex;
}

// Keeps interface calls in step with a public method. It follows the name's chain, newest first,
// to the first slot in a namespace marked by AddInterfaceSlots and stores the same value in that
// slot's method table entry. Older slots further down are left alone, and an accessor is not
// written over a plain method.
void Traits::InterfaceStep(const RIr::ASString& name, const AS3Value& value, uint32_t kind) {
    const int64_t* head = slots_.FindNameHead(name.GetEntry());
    for (int64_t i = head ? *head : -1; i >= 0;) {
        SlotEntry& e = slots_.GetEntry(i);
        if (e.info.ns && e.info.ns->IsInterfaceMarked()) {
            if (!(e.info.GetBindingKind() == kBindMethod && kind != kBindMethod)) {
                if (VTable* vt = GetVTable())
                    vt->SetMethod(kind, e.info.valueIndex, value);
            }
            return;
        }
        i = e.next;
    }
}

// Decides between overriding and adding. An equal kind under the same name and namespace replaces
// the method table entry in place; anything else gets a new slot. A data slot of that name is a
// conflict and gives false, as does a slot that cannot be added.
bool Traits::AddMethodBinding(const RIr::ASString& name, const SlotInfo& prepared, const AS3Value& value,
                              uint32_t kind) {
    const bool isPublic = NamespaceMatches(prepared.ns.Get(), vm_->GetPublicNamespace());
    // Statics are not inherited: a class's static of a base class static's name is a member of
    // its own, not an override.
    int64_t found = IsClassTraits() && slots_.GetParent()
                        ? slots_.FindOwnOrRootByNamespace(name.GetEntry(), prepared.ns.Get())
                        : slots_.FindByNamespace(name.GetEntry(), prepared.ns.Get());
    if (found >= 0) {
        SlotInfo& slot = slots_.GetSlotInfo(found);
        uint32_t k = slot.GetBindingKind();
        if (IsDataBinding(k))
            return false;
        // A getter meeting a setter counts as a pair, which differs from either kind and so leads
        // to a new slot. Getter on getter or method on method stays equal and is an override. A
        // setter on an existing pair is unequal too, and gets a slot that shares the pair's index.
        uint32_t effective =
            (k == kBindGetter && kind == kBindSetter) || (k == kBindSetter && kind == kBindGetter)
                ? kBindGetSet
                : k;
        if (kind == effective) {
            int32_t index = slot.valueIndex;
            if (isPublic)
                InterfaceStep(name, value, kind);
            // The found slot may belong to a parent, and it is only read. The write goes to this
            // class's own copy of the method table, so the parent keeps its method.
            if (VTable* vt = GetVTable())
                vt->SetMethod(kind, index, value);
            return true;
        }
    }
    // A new slot that shadows the found one and shares its method-table entries.
    SlotInfo info = found >= 0 ? SlotInfo(slots_.GetSlotInfo(found)) : prepared;
    int64_t slot = slots_.Add(name, info);
    if (slot < 0)
        return false;
    // Done for a new slot as well, because the interface's slot may already be there, waiting for
    // the public method.
    if (isPublic)
        InterfaceStep(name, value, kind);
    BindSlotValue(slot, value, kind);
    return true;
}

void Traits::BindSlotValue(int64_t slot, const AS3Value& value, uint32_t kind) {
    VTable* vt = GetVTable();
    if (!vt)
        return;
    SlotInfo& info = slots_.GetSlotInfo(slot);
    info.bits = (info.bits & ~0x20u) | 0x10u;
    // An unbound slot gets new entries at the end of the table. A slot copied from an inherited
    // one arrives with an index and writes to those entries instead.
    if (info.valueIndex < 0) {
        info.valueIndex = vt->AddMethod(value, kind);
        info.SetBindingKind(kind);
        return;
    }
    uint32_t k = info.GetBindingKind();
    if (k == kBindMethod && kind != kBindMethod)
        return;
    vt->SetMethod(kind, info.valueIndex, value);
    // The second half of a pair completes it. With a getter at index 8, the setter has just been
    // stored at 9, and the slot now answers to both.
    if ((k == kBindGetter && kind == kBindSetter) || (k == kBindSetter && kind == kBindGetter))
        info.SetBindingKind(kBindGetSet);
}

// Places a slot at a fixed number, r counted from 0 after the inherited slots. The pointer
// returned leads into the slot table and must not be kept across a later addition, which can move
// the entries. Null means a position among inherited slots or no memory.
SlotInfo* Traits::AddAt(uint32_t r, const RIr::ASString& name, Namespace* ns, VMAbcFile* file,
                        const void* trait, bool readOnly) {
    int64_t position = slotBase_ + int64_t(r);
    if (position < slots_.GetFirstOwnIndex())
        return nullptr;
    RIr::ASString empty = vm_->GetStringManager().GetEmptyString();
    // Numbers can come in any order, so gaps are filled with nameless, unbound entries. With
    // slotBase_ 5 and an empty own table, r = 2 adds placeholders at 5 and 6 and the slot at 7; r
    // = 0 later takes over the one at 5.
    while (slots_.GetEnd() < position) {
        if (slots_.Add(empty, SlotInfo(empty)) < 0)
            return nullptr;
    }
    if (slots_.GetEnd() == position) {
        SlotInfo info(name);
        info.bits = SlotInfo::kBound | (readOnly ? SlotInfo::kConst : 0);
        info.ns = ns;
        info.file = file;
        info.trait = trait;
        if (slots_.Add(name, info) < 0)
            return nullptr;
        return &slots_.GetSlotInfo(position);
    }
    // An entry already there takes the name and data and keeps its binding, so that a second
    // trait of the same slot id is seen as a conflict.
    SlotInfo& info = slots_.GetSlotInfo(position);
    info.bits = (info.bits & SlotInfo::kKindMask) | SlotInfo::kBound | (readOnly ? SlotInfo::kConst : 0);
    info.ns = ns;
    // The class of the former entry must not stay, since writes are coerced by it; the caller sets
    // it again.
    info.type.Reset();
    info.file = file;
    info.trait = trait;
    slots_.SetName(position, name);
    return &slots_.GetSlotInfo(position);
}

namespace {

struct AbcTraitRecord {
    uint32_t name;
    uint32_t kind;
    uint32_t id;
    uint32_t index; // type, class or method
    const void* data;
};

// The value type a declared type gives a slot: any value for untyped, unknown, Object and
// Function; the primitive kinds; an object pointer for other classes.
// type receives the declared class of an object pointer slot (its writes are coerced to it),
// null when it names no class yet.
uint32_t AbcValueTypeOf(VM& vm, VMAbcFile& file, uint32_t multiname, ClassTraits** type = nullptr) {
    const AbcConstPool& pool = file.GetAbcFile()->constPool;
    // Index 0 is the untyped "*". An index past the pool is treated the same way here and raises
    // no error.
    if (multiname == 0 || multiname >= pool.multinames.GetSize())
        return kBindValue;
    Multiname mn = Multiname::FromAbcMultiname(file, pool.multinames[multiname]);
    if (mn.IsAnyName())
        return kBindValue;
    ClassTraits* ct = vm.GetClassTraits(mn, file.GetAppDomain());
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    // A class that cannot be found yet gives a slot for any value, with type left as the caller
    // set it, so an unresolved name does not stop the class from being built.
    if (!it)
        return kBindValue;
    // An Object slot holds any value but undefined: it keeps its class to coerce by.
    if (ct == vm.GetBuiltinClassTraits(VM::kClassObject)) {
        if (type)
            *type = ct;
        return kBindValue;
    }
    // A type name's slot holds its applied class ("Vector.<T>") once its element class is known.
    if (type)
        *type =
            pool.multinames[multiname].typeParameter < 0 ? ct : vm.GetClassTraitsOfAbcName(file, multiname);
    switch (it->GetTypeCode()) {
    case kTypeBoolean:
        return kBindBoolean;
    case kTypeInt:
        return kBindInt;
    case kTypeUInt:
        return kBindUInt;
    case kTypeNumber:
        return kBindNumber;
    case kTypeString:
        return kBindString;
    // Function values have forms of their own, such as thunks and closures, that are not plain
    // object pointers, so the slot needs room for a full value.
    case kTypeFunction:
        return kBindValue;
    default:
        return kBindObject;
    }
}

} // namespace

// Reads the records once into a list and then goes over it three times: numbered slots, other
// slots, methods. Offsets follow at the end. Returns false with a VerifyError raised when a record
// is malformed or names clash; slots added up to then stay in the table.
bool Traits::AddAbcTraits(VMAbcFile& file, uint32_t count, uint32_t position, uint32_t firstDataOffset) {
    AbcFile* abc = file.GetAbcFile();
    const AbcConstPool& pool = abc->constPool;
    Array<AbcTraitRecord> records;
    AbcCursor c = abc->CursorAt(position);
    for (uint32_t i = 0; i < count; ++i) {
        AbcTraitRecord t{};
        // The start of the record is kept in the slot, because SlotInfo::IsConst reads the kind
        // from it later.
        t.data = abc->data + c.GetPosition();
        t.name = c.ReadU30();
        uint8_t kindByte = c.ReadU8();
        t.kind = kindByte & 0xF;
        t.id = c.ReadU30();
        t.index = c.ReadU30();
        // Only slots and constants have a default value, and the kind byte follows only a nonzero
        // value index. Here it is just stepped over; InitSlotsFromAbcTraits reads it again for
        // each object.
        if ((t.kind == 0 || t.kind == 6) && c.ReadU30() != 0)
            c.ReadU8();
        // Metadata is a count followed by that many indices. It has to be skipped exactly, or the
        // next record would start at the wrong byte.
        if (kindByte & 0x40)
            c.SkipU30s(c.ReadU30());
        if (c.HasFailed() || t.kind > 6 || t.name == 0 || t.name >= pool.multinames.GetSize() ||
            !records.PushBack(t)) {
            vm_->ThrowError(ErrorClass::kVerifyError, 1053);
            return false;
        }
    }
    auto nameOf = [&](const AbcTraitRecord& t, RIr::ASString& name) -> Namespace* {
        Multiname mn = Multiname::FromAbcMultiname(file, pool.multinames[t.name]);
        // A trait needs one definite name in one namespace. Names with a set of namespaces or a
        // runtime part give null, which the callers turn into an error.
        if (!mn.GetName().IsString() || mn.GetForm() != Multiname::kFormSingle)
            return nullptr;
        name.AssignEntry(mn.GetName().AsStringNode());
        return mn.GetNamespace() ? mn.GetNamespace() : vm_->GetPublicNamespace();
    };
    auto slotType = [&](const AbcTraitRecord& t, ClassTraits** type = nullptr) -> uint32_t {
        if (t.kind == 5)
            return kBindValue;
        if (t.kind == 4) {
            if (t.index >= abc->instanceInfos.GetSize())
                return kBindValue;
            // The instance record begins with the index of the class's own name, which is looked
            // up like a declared type. The class is not handed back, so the slot gets no declared
            // type.
            AbcCursor ic = abc->CursorAt(abc->instanceInfos[t.index]);
            return AbcValueTypeOf(*vm_, file, ic.ReadU30());
        }
        return AbcValueTypeOf(*vm_, file, t.index, type);
    };
    auto conflict = [&]() {
        vm_->ThrowError(ErrorClass::kVerifyError, 1053);
        return false;
    };
    const auto isSlotLike = [](uint32_t kind) { return kind == 0 || kind == 4 || kind == 5 || kind == 6; };
    RIr::ASString name = vm_->GetStringManager().GetEmptyString();
    // Numbered slots. An id past the list is taken as no id (the slot is placed after the
    // numbered ones), so a huge id cannot grow the table.
    const auto numbered = [count](const AbcTraitRecord& t) { return t.id != 0 && t.id <= count; };
    for (const AbcTraitRecord& t : records) {
        if (!isSlotLike(t.kind) || !numbered(t))
            continue;
        Namespace* ns = nameOf(t, name);
        if (!ns)
            return conflict();
        // Slot ids count from 1 and AddAt from 0. With three traits, ids 1 to 3 go to places 0 to
        // 2, while an id of 9 is left to the next pass.
        SlotInfo* s = AddAt(t.id - 1, name, ns, &file, t.data, t.kind == 6 || t.kind == 4);
        // A fresh slot or placeholder is unbound. A binding that is already set means an earlier
        // trait had the same id.
        if (!s || s->GetBindingKind() != kBindNone)
            return conflict();
        ClassTraits* type = nullptr;
        s->SetBindingKind(slotType(t, &type));
        if (s->GetBindingKind() == kBindObject || s->GetBindingKind() == kBindValue)
            s->type = type;
        // Stays negative until ComputeSlotLayout at the end turns it into a byte offset.
        s->valueIndex = -1;
    }
    RIr::ASString qualified = GetQualifiedName(true);
    for (const AbcTraitRecord& t : records) {
        if (!isSlotLike(t.kind) || numbered(t))
            continue;
        Namespace* ns = nameOf(t, name);
        if (!ns)
            return conflict();
        // An inherited slot of the same name may be shadowed; only a bound slot of this class's
        // own is a duplicate. This pass follows the numbered one so that these slots land after
        // the reserved places.
        int64_t existing = slots_.FindByNamespace(name.GetEntry(), ns);
        if (existing >= slots_.GetFirstOwnIndex() &&
            slots_.GetSlotInfo(existing).GetBindingKind() != kBindNone)
            return conflict();
        // The table is keyed by the plain name, while the info keeps the qualified one;
        // GetSerializedName cuts it back.
        SlotInfo info(qualified.ConcatCString("/").Concat(name));
        info.bits = SlotInfo::kBound | (t.kind == 6 || t.kind == 4 ? SlotInfo::kConst : 0);
        info.ns = ns;
        info.file = &file;
        info.trait = t.data;
        ClassTraits* type = nullptr;
        info.SetBindingKind(slotType(t, &type));
        if (info.GetBindingKind() == kBindObject || info.GetBindingKind() == kBindValue)
            info.type = type;
        // A provisional number that the layout step replaces with an offset.
        info.valueIndex = int32_t(slots_.NextValueIndex()++);
        if (slots_.Add(name, info) < 0)
            return conflict();
    }
    // Methods come last so that AddMethodBinding already sees the data slots and refuses a method
    // of the same name.
    for (const AbcTraitRecord& t : records) {
        if (t.kind < 1 || t.kind > 3)
            continue;
        Namespace* ns = nameOf(t, name);
        if (!ns)
            return conflict();
        SlotInfo prepared(name);
        prepared.bits = SlotInfo::kBound;
        prepared.ns = ns;
        prepared.file = &file;
        prepared.trait = t.data;
        uint32_t kind = t.kind == 1 ? kBindMethod : t.kind == 2 ? kBindGetter : kBindSetter;
        // The method number travels as an unsigned value. VTable::Store recognises that kind and
        // turns it into a method index tied to these traits.
        if (!AddMethodBinding(name, prepared, AS3Value(t.index), kind))
            return conflict();
    }
    ComputeSlotLayout(firstDataOffset);
    return true;
}

// Searches inherited slots too, so the result can belong to a parent. Null when there is no such
// slot.
SlotInfo* Traits::FindSlotOfAbcName(VMAbcFile& file, uint32_t nsIndex, uint32_t nameIndex) {
    RIr::ASString name = file.GetInternedString(nameIndex);
    int64_t i = slots_.FindByNamespace(name.GetEntry(), file.GetNamespace(nsIndex));
    return i >= 0 ? &slots_.GetSlotInfo(i) : nullptr;
}

namespace {

// The value of a constant of the file's pool by its kind byte.
void AbcConstantValue(VMAbcFile& file, uint32_t kind, uint32_t index, AS3Value& out) {
    const AbcConstPool& pool = file.GetAbcFile()->constPool;
    switch (kind) {
    case 0x01:
        out.SetString(file.GetInternedString(index));
        break;
    case 0x03:
        // A number index past its pool reads as 0 rather than failing.
        out.SetInt(index < pool.ints.GetSize() ? pool.ints[index] : 0);
        break;
    case 0x04:
        out.SetUInt(index < pool.uints.GetSize() ? pool.uints[index] : 0);
        break;
    case 0x06:
        out.SetNumber(pool.GetDouble(index));
        break;
    case 0x0A:
        out.SetBool(false);
        break;
    case 0x0B:
        out.SetBool(true);
        break;
    case 0x0C:
        out.SetNull();
        break;
    // These kinds differ only in the sort of namespace; the file's namespace at the index is the
    // value for each of them.
    case 0x05:
    case 0x08:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A:
        out.SetNamespace(file.GetNamespace(index));
        break;
    default:
        out.SetUndefined();
        break;
    }
}

// The value a slot of a binding kind holds before anything is stored.
void DefaultSlotValue(uint32_t kind, AS3Value& out) {
    switch (kind) {
    case kBindObject:
    case kBindNativeObject:
    case kBindString:
        out.SetNull();
        break;
    case kBindBoolean:
        out.SetBool(false);
        break;
    case kBindInt:
        out.SetInt(0);
        break;
    case kBindUInt:
        out.SetUInt(0);
        break;
    case kBindNumber:
        // An unset Number is not a number rather than 0, unlike int and uint.
        out.SetNumber(__builtin_nan(""));
        break;
    default:
        out.SetUndefined();
        break;
    }
}

} // namespace

void ReadAbcConstant(VMAbcFile& file, uint32_t kind, uint32_t index, AS3Value& out) {
    AbcConstantValue(file, kind, index, out);
}

// Walks the same records as AddAbcTraits and stores the starting value of each slot and constant
// in the object. The traits must have been added before, since slots are found by name and written
// at their offsets. The reading steps of the two methods must stay alike.
bool Traits::InitSlotsFromAbcTraits(AS3Object* object, VMAbcFile& file, uint32_t count, uint32_t position) {
    AbcFile* abc = file.GetAbcFile();
    const AbcConstPool& pool = abc->constPool;
    AbcCursor c = abc->CursorAt(position);
    // Balanced by LowerInitDepth below. Failures therefore leave the loop with break instead of
    // returning, or the depth would stay raised.
    vm_->RaiseInitDepth();
    bool ok = true;
    AS3Value holder(static_cast<GCObject*>(object));
    for (uint32_t i = 0; i < count && ok; ++i) {
        uint32_t nameIndex = c.ReadU30();
        uint8_t kindByte = c.ReadU8();
        uint32_t kind = kindByte & 0xF;
        c.ReadU30();
        const uint32_t typeIndex = c.ReadU30();
        uint32_t valueIndex = 0, valueKind = 0;
        if (kind == 0 || kind == 6) {
            valueIndex = c.ReadU30();
            if (valueIndex != 0)
                valueKind = c.ReadU8();
        }
        if (kindByte & 0x40)
            c.SkipU30s(c.ReadU30());
        if (c.HasFailed() || nameIndex >= pool.multinames.GetSize()) {
            ok = false;
            break;
        }
        // Tested after the whole record has been read, because the cursor must pass methods and
        // classes too.
        if (kind != 0 && kind != 6)
            continue;
        const AbcMultiname& mn = pool.multinames[nameIndex];
        SlotInfo* slot =
            FindSlotOfAbcName(file, mn.namespaceIndex == 0xFFFFFFFF ? 0 : mn.namespaceIndex, mn.nameIndex);
        if (!slot) {
            ok = false;
            break;
        }
        AS3Value value;
        // Without a value index the slot takes the default of its type. A slot for any value does
        // not reveal its declared type by its binding, so that one is asked of the type name.
        if (valueIndex == 0 && slot->GetBindingKind() == kBindValue)
            vm_->GetDefaultValueOfAbcType(file, typeIndex, value); // Object and Function: null
        else if (valueIndex == 0)
            DefaultSlotValue(slot->GetBindingKind(), value);
        else
            AbcConstantValue(file, valueKind, valueIndex, value);
        PropRef ref;
        ref.SetSlot(slot, -1, holder);
        // Goes through the ordinary property write rather than straight to memory; a refused value
        // ends the loop and becomes the result.
        ok = ref.SetValue(*vm_, value);
    }
    vm_->LowerInitDepth();
    return ok;
}

// Gives own data slots their byte offsets, packed by size from small to large behind fixedSize.
// With fixedSize 50, one Boolean, two ints and one object: the Boolean is at 50, the ints at 52
// and 56, the object at 64, and the instance size is 72. Inherited slots keep their offsets, so
// fixedSize must lie past them.
void Traits::ComputeSlotLayout(uint32_t fixedSize) {
    instanceSize_ = fixedSize;
    uint32_t counts[4] = {}; // 1, 4, 8, 32 bytes
    auto group = [](uint32_t size) { return size == 1 ? 0 : size == 4 ? 1 : size == 8 ? 2 : 3; };
    auto eligible = [](const SlotInfo& s) {
        // Native members already have offsets in the native object, and method bindings have no
        // storage in it; neither may be moved.
        uint32_t t = s.GetBindingKind();
        return !s.IsNativeManaged() && t >= kBindValue && t <= kBindString && SlotStorageSize(t) != 0;
    };
    for (SlotEntry& e : slots_.own_) {
        if (eligible(e.info))
            ++counts[group(SlotStorageSize(e.info.GetBindingKind()))];
    }
    if (!counts[0] && !counts[1] && !counts[2] && !counts[3])
        return;
    uint32_t start[4];
    uint32_t at = fixedSize;
    const uint32_t sizes[4] = {1, 4, 8, 32};
    for (int g = 0; g < 4; ++g) {
        // Rounds up to the group's own size, but only when the group has members, so an empty
        // group adds no padding.
        if (counts[g])
            at = (at + sizes[g] - 1) / sizes[g] * sizes[g];
        start[g] = at;
        at += counts[g] * sizes[g];
    }
    for (SlotEntry& e : slots_.own_) {
        if (!eligible(e.info))
            continue;
        int g = group(SlotStorageSize(e.info.GetBindingKind()));
        // From here on start[g] is the next free offset of the group, so slots of one size keep
        // their table order.
        e.info.valueIndex = int32_t(start[g]);
        start[g] += sizes[g];
    }
    instanceSize_ = at;
}

// Lists the slots binding values (kind 0), objects (1) and bindings of kind third (2): each its
// byte offset shifted by 2, the kind in the low bits. False when out of memory (partial list).
bool Traits::ListSlots(Array<uint32_t>& list, uint32_t third, bool withNativeManaged) {
    list.Clear();
    // Starts at 0 and so takes in inherited slots, which the object also contains. An object slot
    // at offset 64 becomes the word 64 * 4 + 1 = 257.
    for (int64_t i = 0; i < slots_.GetEnd(); ++i) {
        SlotInfo& s = slots_.GetSlotInfo(i);
        if (s.valueIndex < 0 || (!withNativeManaged && s.IsNativeManaged()))
            continue;
        const uint32_t binding = s.GetBindingKind();
        // Numbers, Booleans and method bindings fall under 3 and are left out. For methods this
        // matters doubly, as their valueIndex is a table position and not an offset.
        const uint32_t kind = binding == kBindValue ? 0 : binding == kBindObject ? 1 : binding == third ? 2 : 3;
        if (kind == 3)
            continue;
        if (!list.PushBack(uint32_t(s.valueIndex) << 2 | kind))
            return false;
    }
    return true;
}

const Array<uint32_t>& Traits::CountedSlots() {
    // Slots are added and laid out before instances exist; the end and size tell a table that
    // grew or was laid out since.
    if (countedEnd_ == slots_.GetEnd() && countedSize_ == instanceSize_)
        return countedSlots_;
    if (!ListSlots(countedSlots_, kBindString, false)) {
        // A mark for InitSlots and ReleaseSlotValues: with a negative end they must not use the
        // list and walk the slot table instead.
        countedEnd_ = -1;
        return countedSlots_; // partial: the slow walk below stands in
    }
    countedEnd_ = slots_.GetEnd();
    countedSize_ = instanceSize_;
    return countedSlots_;
}

const Array<uint32_t>* Traits::MakeVisitedSlots() {
    // Made invalid first, so a failure halfway does not leave a partial list that looks current.
    visitedEnd_ = -1;
    // Unlike the counted list this one includes slots managed by native code and native object
    // pointers, and leaves strings out.
    if (!ListSlots(visitedSlots_, kBindNativeObject, true))
        return nullptr; // the slot table's walk stands in
    visitedEnd_ = slots_.GetEnd();
    visitedSize_ = instanceSize_;
    return &visitedSlots_;
}

// Prepares the value, object and string slots of a new block. It overwrites without releasing, so
// it must not run on slots that already hold something. Numbers and Booleans are not touched; the
// zeroed block already gives them 0 and false.
void Traits::InitSlots(void* object) {
    char* base = static_cast<char*>(object);
    const Array<uint32_t>& counted = CountedSlots();
    if (countedEnd_ < 0) {
        InitSlotsByWalk(base);
        return;
    }
    for (uint32_t word : counted) {
        char* at = base + (word >> 2);
        if ((word & 3) == 0)
            new (at) AS3Value();
        else
            *reinterpret_cast<void**>(at) = nullptr;
    }
}

// The same work straight from the slot table, for when the list could not be built. Both forms
// must treat the same bindings.
void Traits::InitSlotsByWalk(char* base) {
    for (int64_t i = 0; i < slots_.GetEnd(); ++i) {
        SlotInfo& s = slots_.GetSlotInfo(i);
        if (s.IsNativeManaged() || s.valueIndex < 0)
            continue;
        switch (s.GetBindingKind()) {
        case kBindValue:
            new (base + s.valueIndex) AS3Value();
            break;
        case kBindObject:
        case kBindString:
            *reinterpret_cast<void**>(base + s.valueIndex) = nullptr;
            break;
        default:
            break;
        }
    }
}

// Gives up what InitSlots and later writes put into the slots, in reverse order of the table.
// Slots managed by native code are not in the list and are left alone.
void Traits::ReleaseSlotValues(void* object) {
    char* base = static_cast<char*>(object);
    const Array<uint32_t>& counted = CountedSlots();
    if (countedEnd_ < 0) {
        ReleaseSlotValuesByWalk(base);
        return;
    }
    // Object slots, the usual kind, drop their reference here; the rest through the kind's release.
    for (size_t i = counted.GetSize(); i-- > 0;) {
        const uint32_t word = counted[i];
        char* at = base + (word >> 2);
        if ((word & 3) != 1) {
            ReleaseCountedSlot(at, word & 3);
            continue;
        }
        uintptr_t& slot = *reinterpret_cast<uintptr_t*>(at);
        // The bit of value 2 in the word is a tag and not part of the address. It is masked off
        // before the pointer is used and put back with what is left of the pointer.
        GCObject* p = reinterpret_cast<GCObject*>(slot & ~uintptr_t(2));
        if (p) {
            ReleaseGCSlot(p);
            slot = reinterpret_cast<uintptr_t>(p) | (slot & 2);
        }
    }
}

// Releases one slot by the kind numbers of ListSlots: 0 a value, 1 an object pointer, and the rest
// a string.
void Traits::ReleaseCountedSlot(char* at, uint32_t kind) {
    switch (kind) {
    case 0:
        reinterpret_cast<AS3Value*>(at)->Release();
        break;
    case 1: {
        uintptr_t& word = *reinterpret_cast<uintptr_t*>(at);
        GCObject* p = reinterpret_cast<GCObject*>(word & ~uintptr_t(2));
        if (p) {
            ReleaseGCSlot(p);
            word = reinterpret_cast<uintptr_t>(p) | (word & 2);
        }
        break;
    }
    default: {
        auto*& entry = *reinterpret_cast<RIr::ASStringEntry**>(at);
        if (entry) {
            RIr::ASString::ReleaseEntry(entry);
            // Cleared so that the slot does not point to a string whose reference is gone.
            entry = nullptr;
        }
        break;
    }
    }
}

void Traits::ReleaseSlotValuesByWalk(char* base) {
    // Same order and same exclusions as the list form, so running out of memory does not change
    // the order of release.
    for (int64_t i = slots_.GetEnd() - 1; i >= 0; --i) {
        SlotInfo& s = slots_.GetSlotInfo(i);
        if (s.IsNativeManaged() || s.valueIndex < 0)
            continue;
        switch (s.GetBindingKind()) {
        case kBindValue:
            ReleaseCountedSlot(base + s.valueIndex, 0);
            break;
        case kBindObject:
            ReleaseCountedSlot(base + s.valueIndex, 1);
            break;
        case kBindString:
            ReleaseCountedSlot(base + s.valueIndex, 2);
            break;
        default:
            break;
        }
    }
}

// Makes the interface's members reachable here under the interface's namespace. A member already
// present is skipped, a public one of the same name gets an alias, and otherwise a new slot starts
// with the interface's own method. A public method bound later reaches that slot through
// InterfaceStep. Returns false on an error or when a slot cannot be added.
bool Traits::AddInterfaceSlots(VMAppDomain* domain, InstanceTraits* iface) {
    SlotTable& theirs = iface->GetSlots();
    VTable* ivt = iface->GetVTable();
    for (int64_t i = 0; i < theirs.GetEnd(); ++i) {
        // Copies: our own table may grow under these.
        RIr::ASString name = theirs.GetEntry(i).name;
        SlotInfo islot = theirs.GetSlotInfo(i);
        // Steps over the nameless placeholders that AddAt leaves in gaps.
        if (name.IsEmpty() && !islot.ns)
            continue;
        Namespace* ns = islot.ns.Get();
        // Only the newest slot of a name counts: an older getter slot that a setter shadowed
        // would otherwise come in alone and hide the pair.
        if (theirs.FindByNamespace(name.GetEntry(), ns) != i)
            continue;
        if (slots_.FindByNamespace(name.GetEntry(), ns) >= 0)
            continue;
        int64_t pub = slots_.FindByNamespace(name.GetEntry(), vm_->GetPublicNamespace());
        if (pub >= 0) {
            // The copy keeps the public slot's binding and index, so both names lead to one method
            // table entry and a later override through it serves both.
            SlotInfo alias = slots_.GetSlotInfo(pub);
            alias.ns = ns;
            if (slots_.Add(name, alias) < 0)
                return false;
            continue;
        }
        // Reached when no public member answers to the name. Only a real interface may leave a
        // member open at this point.
        if (!iface->IsInterface()) {
            vm_->ThrowError(ErrorClass::kVerifyError, 1122);
            return false;
        }
        ns->MarkInterface();
        uint32_t k = islot.GetBindingKind();
        SlotInfo fresh = islot;
        // The index belongs to the interface's method table and would name some other method in
        // ours. Reset to -1, it makes BindSlotValue add new entries here.
        fresh.valueIndex = -1;
        fresh.SetBindingKind(kBindNone);
        int64_t slot = slots_.Add(name, fresh);
        if (slot < 0)
            return false;
        if (!ivt || islot.valueIndex < 0 || k < kBindMethod)
            continue;
        AS3Value getter, setter;
        ivt->GetMethodValue(getter, islot.valueIndex);
        if (k == kBindMethod || k == kBindGetter) {
            BindSlotValue(slot, (*ivt)[size_t(islot.valueIndex)], k);
        } else if (k == kBindSetter) {
            BindSlotValue(slot, (*ivt)[size_t(islot.valueIndex) + 1], kBindSetter);
        } else if (k == kBindGetSet) {
            // One pair holding both accessors.
            BindSlotValue(slot, (*ivt)[size_t(islot.valueIndex)], kBindGetter);
            // The getter's binding has just made the pair, so this one fills the second entry and
            // turns the slot into getter and setter.
            BindSlotValue(slot, (*ivt)[size_t(islot.valueIndex) + 1], kBindSetter);
        }
    }
    // Interfaces listed by the interface's ancestors are added to these same traits.
    for (Traits* a = iface->GetParent(); a; a = a->GetParent()) {
        if (!a->IsClassTraits() && !static_cast<InstanceTraits*>(a)->ResolveInterfaces(domain, this))
            return false;
    }
    return true;
}

bool Traits::Implements(const Traits* iface) const {
    const uint64_t version = vm_->GetScopeVersion();
    // Only the last positive answer is remembered, and it holds while the scope version is
    // unchanged. A negative answer is searched for again on each call.
    if (iface == implementedHit_ && version == implementedVersion_)
        return true;
    const bool found = FindImplemented(iface);
    if (found) {
        implementedHit_ = iface;
        implementedVersion_ = version;
    }
    return found;
}

bool Traits::FindImplemented(const Traits* iface) const {
    for (const Traits* t = this; t; t = t->GetParent()) {
        // Such traits end the search with no. The class traits test also has to come before the
        // cast below, which is right only for instance traits.
        if (t->IsClassTraits() || t->GetTypeCode() == kTypeVectorObject)
            return false;
        const auto* it = static_cast<const InstanceTraits*>(t);
        // Interfaces of a class from a file are named in that file's domain.
        auto* file = static_cast<VMAbcFile*>(it->GetAbcFile());
        VMAppDomain* domain = file ? file->GetAppDomain() : vm_->GetSystemDomain();
        for (const Multiname& mn : it->GetInterfaces()) {
            ClassTraits* ct = vm_->GetClassTraits(mn, domain);
            InstanceTraits* found = ct ? ct->GetInstanceTraits() : nullptr;
            // An interface counts when it is the one sought or itself implements it, so extended
            // interfaces are found by recursion.
            if (found && (found == iface || found->Implements(iface)))
                return true;
        }
    }
    return false;
}

// Answers whether these traits are target, derive from it or implement it. Two function types
// match even when they are different traits. Interfaces are looked at last, after the cheaper walk
// up the parents; target must not be null.
bool Traits::IsParentOrSame(const Traits* target) const {
    for (const Traits* q = this; q; q = q->GetParent()) {
        if (q == target || (q->GetTypeCode() == kTypeFunction && target->GetTypeCode() == kTypeFunction))
            return true;
    }
    return target->IsInterface() && Implements(target);
}

namespace {

// The interfaces native instance traits list, resolved; null entries for names not found.
template <class F> void TraitsForEachInterface(VM& vm, Traits* t, F&& f) {
    // Left out before the cast to InstanceTraits below.
    if (t->IsClassTraits() || t->GetTypeCode() == kTypeVectorObject || t->GetTypeCode() == kTypeActivation)
        return;
    for (const Multiname& mn : static_cast<InstanceTraits*>(t)->GetInterfaces()) {
        // A wildcard name stands for Object. Names that do not resolve are passed over, and a true
        // result from the callback ends the walk.
        InstanceTraits* it = vm.GetObjectInstanceTraits();
        if (!mn.IsAnyName()) {
            ClassTraits* ct = vm.GetClassTraits(mn, vm.GetDefaultDomain());
            it = ct ? ct->GetInstanceTraits() : nullptr;
        }
        if (it && f(it))
            return;
    }
}

} // namespace

// Sets or clears the mark on the listed interfaces and, by recursion, on those they list.
// FindMarkedInterface on other traits then finds one the two have in common. Marks stay on the
// shared interface traits until a call with false on the same traits clears them.
void Traits::MarkInterfaces(bool mark) {
    TraitsForEachInterface(*vm_, this, [&](InstanceTraits* it) {
        it->SetFlag(kFlagMark, mark);
        it->MarkInterfaces(mark);
        return false;
    });
}

bool Traits::FindMarkedInterface(Traits*& out) {
    bool found = false;
    TraitsForEachInterface(*vm_, this, [&](InstanceTraits* it) {
        // A marked interface is taken before its own list is searched, so the nearest one on this
        // branch wins. out is written only on success.
        if (it->GetFlags() & kFlagMark) {
            out = it;
            found = true;
        } else {
            found = it->FindMarkedInterface(out);
        }
        return found;
    });
    return found;
}

ClassTraits* Traits::GetDeclaredType(SlotInfo& slot) {
    // A byte-code slot without a type named no class that was known, and that answer is kept
    // instead of being replaced by a guess from the binding.
    if (slot.type || slot.file)
        return slot.type.Get();
    // Indexed by binding kind, so the order must follow the binding numbers. The class found is
    // stored in the slot, and the next call returns it at once; kinds from 15 on leave it null.
    static const uint8_t kByKind[15] = {
        VM::kClassClass,   VM::kClassClass,    VM::kClassClass,    VM::kClassObject,   VM::kClassObject,
        VM::kClassBoolean, VM::kClassInt,      VM::kClassUInt,     VM::kClassNumber,   VM::kClassString,
        VM::kClassString,  VM::kClassFunction, VM::kClassFunction, VM::kClassFunction, VM::kClassFunction,
    };
    uint32_t kind = slot.GetBindingKind();
    if (kind < 15)
        slot.type = vm_->GetBuiltinClassTraits(VM::BuiltinClass(kByKind[kind]));
    return slot.type.Get();
}

// Copies one slot between two objects, which must both have it at this offset. Reference counts
// are handled by binding kind, and bindings without storage do nothing.
void Traits::CopySlotValue(const SlotInfo& slot, AS3Object* from, AS3Object* to) {
    int32_t at = slot.valueIndex;
    if (at < 0)
        return;
    switch (slot.GetBindingKind()) {
    case kBindValue:
        to->SlotAt<AS3Value>(at) = from->SlotAt<AS3Value>(at);
        break;
    case kBindObject: {
        uintptr_t word = from->SlotAt<uintptr_t>(at);
        auto* p = reinterpret_cast<GCObject*>(word & ~uintptr_t(3));
        // The new reference is taken before the old one is dropped. If both slots hold the same
        // object, releasing first could destroy it before it is stored.
        if (p && !(word & 1))
            p->AddRef();
        uintptr_t& dst = to->SlotAt<uintptr_t>(at);
        GCObject* old = reinterpret_cast<GCObject*>(dst & ~uintptr_t(2));
        ReleaseGCSlot(old);
        dst = word & ~uintptr_t(1);
        break;
    }
    case kBindNativeObject: {
        GCObject* p = UntagGCPointer(from->SlotAt<GCObject*>(at));
        if (p)
            p->AddRef();
        ReleaseGCSlot(to->SlotAt<GCObject*>(at));
        to->SlotAt<GCObject*>(at) = p;
        break;
    }
    case kBindBoolean:
        to->SlotAt<uint8_t>(at) = from->SlotAt<uint8_t>(at);
        break;
    case kBindInt:
    case kBindUInt:
        to->SlotAt<uint32_t>(at) = from->SlotAt<uint32_t>(at);
        break;
    case kBindNumber:
    case kBindCString:
        to->SlotAt<uint64_t>(at) = from->SlotAt<uint64_t>(at);
        break;
    case kBindString: {
        RIr::ASStringEntry* e = from->SlotAt<RIr::ASStringEntry*>(at);
        // Same order as for objects: add first, then release, in case both slots share the string.
        if (e)
            e->AddRef();
        RIr::ASString::ReleaseEntry(to->SlotAt<RIr::ASStringEntry*>(at));
        to->SlotAt<RIr::ASStringEntry*>(at) = e;
        break;
    }
    default:
        break;
    }
}

// ClassTraits ----------------------------------------------------------------------------------

ClassTraits::ClassTraits(VM& vm, const NativeClassDesc& desc)
    : Traits(vm, vm.FindParentClassTraits(desc.type->parent, vm.GetCurrentAppDomain()), true, false) {
    SetClassConstructor();
    flags_ |= kFlagClassTraits;
    // Only a root gets the standard methods directly; classes with a parent find them through the
    // inherited slots.
    if (!parent_)
        vm.AddStandardClassMethods(this);
    const NativeTypeDesc& type = *desc.type;
    for (size_t i = 0; i < type.classMemberCount; ++i)
        AddNativeMember(desc.classMembers[i]);
    for (size_t i = 0; i < type.classMethodCount; ++i) {
        // AddNativeMethod has already raised the error, and a constructor has no result to give,
        // so the caller learns of it from the pending exception.
        if (!AddNativeMethod(&desc, desc.classMethods[i]))
            break;
    }
}

ClassTraits::ClassTraits(VM& vm, Traits* parent) : Traits(vm, parent, true, false) {
    SetClassConstructor();
    flags_ |= kFlagClassTraits;
    if (!parent)
        vm.AddStandardClassMethods(this);
}

// The bare form: it has no parent, is not dynamic, and gets neither a constructor nor the standard
// methods.
ClassTraits::ClassTraits(VM& vm) : Traits(vm, nullptr, false, false) {
    flags_ = kFlagClassTraits;
}

ClassTraits::~ClassTraits() {
    instanceTraits_.Reset();
}

void ClassTraits::SetClassConstructor() {
    ClassTraits* classClass = vm_->GetBuiltinClassTraits(VM::kClassClass);
    InstanceTraits* it = classClass ? classClass->GetInstanceTraits() : nullptr;
    // While the class named Class is not available, the constructor simply stays unset. Once it
    // is, its class object is made on demand and shared by the class traits.
    if (!it)
        return;
    if (!it->GetConstructor())
        it->MakeClass();
    SetConstructor(it->GetConstructor());
}

void ClassTraits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Traits::VisitChildren(collector, visitor);
    instanceTraits_.Visit(collector, visitor);
}

RIr::ASString ClassTraits::GetName() const {
    // Class traits have no name of their own: they use that of their instances, or "Class" as long
    // as there are none.
    return instanceTraits_ ? instanceTraits_->GetName() : vm_->GetStringManager().GetBuiltin(kBuiltinClass);
}

RIr::ASString ClassTraits::GetQualifiedName(bool dot) const {
    return instanceTraits_ ? instanceTraits_->GetQualifiedName(dot) : GetName();
}

void ClassTraits::MakeClass() {
    if (instanceTraits_ && !instanceTraits_->GetConstructor())
        instanceTraits_->MakeClass();
}

// Takes over one reference from the caller and copies the interface flag, so the class traits can
// answer for it themselves. Null is allowed and clears the flag.
void ClassTraits::SetInstanceTraits(InstanceTraits* traits) {
    flags_ = (flags_ & ~uint64_t(kFlagInterface)) | (traits ? traits->GetFlags() & kFlagInterface : 0);
    if (traits == instanceTraits_.Get()) {
        // These traits already hold a reference to the same object, so the one handed in is
        // surplus.
        if (traits)
            traits->Release();
        return;
    }
    instanceTraits_.Adopt(traits);
}

// Checks whether the value fits the class and does not convert numbers: an int offered to Number
// gives false. Undefined becomes null. On false, out is left as it was.
bool ClassTraits::Coerce(const AS3Value& value, AS3Value& out) const {
    const bool isObject = this == vm_->GetBuiltinClassTraits(VM::kClassObject);
    auto accept = [&](uint32_t code) {
        return isObject || (instanceTraits_ && instanceTraits_->GetTypeCode() == code);
    };
    bool ok = false;
    switch (value.GetKind()) {
    case AS3Value::kUndefined:
        out.SetNull();
        return true;
    case AS3Value::kBoolean:
        ok = accept(kTypeBoolean);
        break;
    case AS3Value::kInt:
        ok = accept(kTypeInt);
        break;
    case AS3Value::kUInt:
        ok = accept(kTypeUInt);
        break;
    case AS3Value::kNumber:
        ok = accept(kTypeNumber);
        break;
    case AS3Value::kThunk:
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
        ok = accept(kTypeFunction);
        break;
    case AS3Value::kString:
        ok = accept(kTypeString);
        break;
    case AS3Value::kNamespace:
        ok = accept(kTypeNamespace);
        break;
    case AS3Value::kObject: {
        auto* o = static_cast<AS3Object*>(value.AsObject());
        // A null reference fits every class, and an object of any kind fits Object.
        if (!o || isObject) {
            ok = true;
            break;
        }
        Traits* t = o->GetTraits();
        // A class used as a value is judged as an instance of Class, not by the instances it
        // makes.
        if (t->IsClassTraits()) {
            ClassTraits* cc = vm_->GetBuiltinClassTraits(VM::kClassClass);
            t = cc ? cc->GetInstanceTraits() : nullptr;
        }
        ok = t && instanceTraits_ && t->IsParentOrSame(instanceTraits_.Get());
        break;
    }
    case AS3Value::kThunkClosure:
    case AS3Value::kVTableIndexClosure:
        ok = true;
        break;
    case AS3Value::kInstanceTraitsKind:
    case AS3Value::kClassTraitsKind:
        return true;
    default:
        break;
    }
    if (ok)
        out = value;
    return ok;
}

// InstanceTraits -------------------------------------------------------------------------------

InstanceTraits::InstanceTraits(VM& vm, const NativeClassDesc& desc)
    : Traits(vm, nullptr, (desc.type->flags & NativeTypeDesc::kFlagDynamic) != 0,
             (desc.type->flags & NativeTypeDesc::kFlagFinal) != 0),
      desc_(&desc), name_(vm.GetStringManager().GetEmptyString()) {
    const NativeTypeDesc& type = *desc.type;
    ClassTraits* parentClass = vm.FindParentClassTraits(type.parent, vm.GetSystemDomain());
    // The base constructor was given no parent, so the steps it would take are done here: type
    // code, inherited flags and slots. They must come before the first own member, whose index
    // follows the inherited ones.
    if (parentClass && parentClass->GetInstanceTraits()) {
        Traits* p = parentClass->GetInstanceTraits();
        parent_ = p;
        typeCode_ = p->GetTypeCode();
        flags_ |= p->GetFlags() & kFlagInherited;
        slots_.InheritFrom(&p->GetSlots());
    }
    ns_.Adopt(vm.MakeInternedNamespace(
        0, vm.GetStringManager().CreateFromCString(type.package ? type.package : "")));
    instanceSize_ = type.instanceSize;
    // Members go in before methods, so a method with the name of a field is refused by
    // AddMethodBinding.
    for (size_t i = 0; i < type.instanceMemberCount; ++i)
        AddNativeMember(desc.instanceMembers[i]);
    for (size_t i = 0; i < type.instanceMethodCount; ++i) {
        if (!AddNativeMethod(&desc, desc.instanceMethods[i]))
            break;
    }
    if (type.flags & NativeTypeDesc::kFlagInterface)
        flags_ |= kFlagInterface;
    size_t n = 0;
    // Interfaces are kept as names and looked up again whenever they are needed. The list ends at
    // a null pointer.
    for (const NativeTypeDesc* const* p = type.interfaces; p && *p; ++p, ++n) {
        const NativeTypeDesc& iface = **p;
        Multiname mn;
        GCPtr<Namespace> ins;
        ins.Adopt(vm.MakeInternedNamespace(
            0, vm.GetStringManager().CreateFromCString(iface.package ? iface.package : "")));
        mn.SetNamespaceObject(ins.Get());
        mn.GetName().SetString(vm.GetStringManager().CreateFromCString(iface.name));
        interfaces_.PushBack(std::move(mn));
    }
    // Runs after the own methods are in, so that public ones are found and given aliases. A
    // pending exception from above is not covered by a second one.
    if (n > 0 && !vm.IsExceptionPending())
        ResolveInterfaces(nullptr, this);
}

InstanceTraits::InstanceTraits(VM& vm, const RIr::ASString& name, Namespace* ns, Traits* parent, bool dynamic,
                               bool final)
    : Traits(vm, parent, dynamic, final), ns_(ns), name_(name) {}

InstanceTraits::~InstanceTraits() {
    interfaces_.Clear();
    ns_.Reset();
}

void InstanceTraits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Traits::VisitChildren(collector, visitor);
    ns_.Visit(collector, visitor);
    for (Multiname& mn : interfaces_)
        mn.Visit(collector, visitor);
}

RIr::ASString InstanceTraits::GetName() const {
    // For a native class the text comes from its descriptor; name_ is the empty string there.
    if (desc_)
        return vm_->GetStringManager().CreateFromCString(desc_->type->name);
    return name_;
}

RIr::ASString InstanceTraits::GetQualifiedName(bool dot) const {
    RIr::ASString n = GetName();
    if (!ns_ || ns_->GetUri().IsEmpty())
        return n;
    // Package "flash.display" and name "Sprite" give "flash.display.Sprite" with dot and
    // "flash.display::Sprite" without. A class of the top level has just its name.
    return ns_->GetUri().ConcatCString(dot ? "." : "::").Concat(n);
}

bool InstanceTraits::MakeInstance(AS3Value& out) {
    // A byte-code class whose size was not set adopts its parent's, so inherited slots have room.
    // The size must be final before AllocInstance, which uses it both to allocate and to clear.
    if (!desc_ && parent_ && !parent_->IsClassTraits() && instanceSize_ == 0)
        instanceSize_ = parent_->GetInstanceSize();
    if (instanceSize_ < sizeof(Instance))
        instanceSize_ = sizeof(Instance);
    void* block = AllocInstance();
    if (!block)
        return false;
    auto* instance = ::new (block) Instance(this, Instance::ZeroedBlock{});
    // The first reference passes to out, so none is added. When memory runs out the result is
    // false and out is unchanged.
    out.SetObjectNoAddRef(instance);
    return true;
}

// Does nothing and ignores its arguments: plain instances have no native construction step.
void InstanceTraits::RunConstructor(AS3Object*, uint32_t, AS3Value*) {}

bool InstanceTraits::MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) {
    // The qualified name runs this class's MakeInstance even if layout's type overrides it, while
    // size and traits still come from layout.
    return layout->InstanceTraits::MakeInstance(out);
}

// Looks up each listed interface and adds its members to implementer, which is not necessarily
// this object: AddInterfaceSlots also calls it on an interface's ancestors for the class being
// built. An unknown name raises a VerifyError with the name in it and gives false.
bool InstanceTraits::ResolveInterfaces(VMAppDomain* domain, Traits* implementer) {
    VMAppDomain* d = domain ? domain : vm_->GetDefaultDomain();
    for (size_t i = 0; i < interfaces_.GetSize(); ++i) {
        ClassTraits* ct = vm_->GetClassTraits(interfaces_[i], d);
        InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
        if (!it) {
            vm_->ThrowError(ErrorClass::kVerifyError, 1014, {vm_->ErrorNameText(interfaces_[i])});
            return false;
        }
        // Passes on the domain as given and not the default chosen above, so each nested call
        // makes that choice itself.
        if (!implementer->AddInterfaceSlots(domain, it))
            return false;
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
