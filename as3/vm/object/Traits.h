// Traits: what every script type knows of itself. A chained slot table of member bindings, the
// method table (VTable), the class object, the parent, flags, a type code, the instance size and
// a free list of instance blocks. ClassTraits describe class objects, InstanceTraits instances;
// native classes build theirs from NativeClassDesc records. Game thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "as3/vm/gc/GCObject.h"
#include "as3/vm/machine/VMHash.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class AS3Object;
struct ScriptEntry;
class Class;
class ClassTraits;
class InstanceTraits;
struct FixedValueStack;
class Traits;
class VM;
class VMAppDomain;
class VMAbcFile;

// The five-bit binding field of a SlotInfo: 1-10 data slots (the value type), 11-14 method
// table bindings.
enum BindingKind : uint32_t {
    kBindNone = 0,
    kBindValueArray = 1,
    kBindValue = 2,
    kBindObject = 3,
    kBindNativeObject = 4,
    kBindBoolean = 5,
    kBindInt = 6,
    kBindUInt = 7,
    kBindNumber = 8,
    kBindString = 9,
    kBindCString = 10,
    kBindMethod = 11,
    kBindGetter = 12,
    kBindSetter = 13,
    kBindGetSet = 14,
};

inline bool IsDataBinding(uint32_t kind) {
    return kind >= kBindValueArray && kind <= kBindCString;
}

// Traits type codes.
enum TraitsTypeCode : uint32_t {
    kTypeOther = 0,
    kTypeBoolean = 1,
    kTypeInt = 2,
    kTypeUInt = 3,
    kTypeNumber = 4,
    kTypeString = 5,
    kTypeNamespace = 6,
    kTypeArray = 7,
    kTypeByteArray = 8,
    kTypeDate = 9,
    kTypeFunction = 10,
    kTypeDictionary = 11,
    kTypeVectorInt = 12,
    kTypeVectorUInt = 13,
    kTypeVectorDouble = 14,
    kTypeVectorString = 15,
    kTypeVectorObject = 16,
    kTypeQName = 17,
    kTypeXML = 18,
    kTypeXMLList = 19,
    kTypeActivation = 20,
    kTypeCatch = 21,
    kTypeProxy = 22,
    kTypeGlobal = 23,
    kTypeDisplayObject = 24,
    kTypeInteractiveObject = 25,
};

// Two namespaces match when their kinds agree and: protected always, private when they are the
// same object, any other kind when their URIs are the same string.
inline bool NamespaceMatches(const Namespace* slot, const Namespace* wanted) {
    if (slot == wanted)
        return true;
    if (!slot || !wanted)
        return false;
    int32_t kind = slot->GetKind();
    if (kind != wanted->GetKind())
        return false;
    if (kind == kNamespaceProtected)
        return true;
    if (kind == kNamespacePrivate)
        return false;
    return slot->GetUri() == wanted->GetUri();
}

// The binding of one slot.
struct SlotInfo {
    static constexpr uint32_t kConst = 1;
    static constexpr uint32_t kBound = 0x04;
    // Bits 4-5: storage managed by native code (not initialised nor released by the traits).
    static constexpr uint32_t kNativeManaged = 0x30;
    static constexpr uint32_t kKindShift = 6;
    static constexpr uint32_t kKindMask = 0x1F << kKindShift;

    explicit SlotInfo(const RIr::ASString& n) : name(n) {}

    uint32_t GetBindingKind() const { return (bits & kKindMask) >> kKindShift; }
    void SetBindingKind(uint32_t kind) { bits = (bits & ~kKindMask) | (kind << kKindShift); }
    bool IsReadOnly() const { return (bits & kConst) != 0; }
    bool IsNativeManaged() const { return (bits & kNativeManaged) != 0; }

    // The AMF3 writer's members: no attribute flags, a data binding up to a String or a
    // getter-setter pair, and not a constant of a script class.
    bool IsSerializable() const {
        uint32_t kind = GetBindingKind();
        return (bits & 3) == 0 && (kind <= kBindString || kind == kBindGetSet) && !(file && IsReadOnly());
    }
    // The part of the name after the last '/', else after the last '.'.
    const char* GetSerializedName() const;
    // Marked constant by its own flags, else by the kind of its ABC trait record.
    bool IsConst() const;

    uint32_t bits = 0;
    // Byte offset of a data slot's value, or the first VTable entry of a method binding; -1 none.
    int32_t valueIndex = -1;
    GCPtr<Namespace> ns;
    GCPtr<ClassTraits> type;
    GCPtr<> file;
    const void* trait = nullptr;
    RIr::ASString name;
};

struct SlotEntry {
    RIr::ASString name;
    // The previous slot of the same name (absolute index), -1 for none.
    int64_t next;
    SlotInfo info;
};

// The bindings of a traits in one index space shared with its ancestors: indices below the first
// own index live in the parent table. The name hash maps a name to its newest slot.
class SlotTable {
public:
    using NameHash = HashTable<RIr::ASStringEntry*, int64_t, ASStringKeyHash>;

    SlotTable() = default;
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;

    // Takes the parent's index base, name hash and next value index.
    void InheritFrom(SlotTable* parent);

    // Appends a slot; returns its absolute index (-1 when memory ran out).
    int64_t Add(const RIr::ASString& name, const SlotInfo& info);

    SlotEntry& GetEntry(int64_t index) {
        SlotTable* t = this;
        while (index < t->firstOwn_)
            t = t->parent_;
        return t->own_[size_t(index - t->firstOwn_)];
    }
    SlotInfo& GetSlotInfo(int64_t index) { return GetEntry(index).info; }

    // The newest slot's index of a name, or null. Names are kept interned and compared by entry;
    // a loose name searches as its interned entry.
    const int64_t* FindNameHead(const RIr::ASStringEntry* name) const { return hash_.Get(name->Interned()); }
    // False when no table of any machine has ever held a slot of the name's text (a bit of its
    // hash, set before the name can be found and never cleared): such a name needs no probe.
    // Game thread only, as the string pool the names come from.
    static bool MayBeSlotName(const RIr::ASStringEntry* name) {
        const uint32_t bit = name->GetHash() & (kSlotNameBits - 1);
        return (slotNames_[bit >> 6] >> (bit & 63)) & 1;
    }
    // The first slot of the name's chain whose namespace matches, or -1.
    int64_t FindByNamespace(const RIr::ASStringEntry* name, const Namespace* ns) {
        const int64_t* head = FindNameHead(name);
        for (int64_t i = head ? *head : -1; i >= 0;) {
            SlotEntry& e = GetEntry(i);
            if (NamespaceMatches(e.info.ns.Get(), ns))
                return i;
            i = e.next;
        }
        return -1;
    }

    // As FindByNamespace, skipping what the tables between this one and the root hold: a class
    // object answers its own statics and the root's methods, never a base class's statics.
    int64_t FindOwnOrRootByNamespace(const RIr::ASStringEntry* name, const Namespace* ns) {
        const int64_t* head = FindNameHead(name);
        for (int64_t i = head ? *head : -1; i >= 0;) {
            SlotEntry& e = GetEntry(i);
            if (NamespaceMatches(e.info.ns.Get(), ns) && IsOwnOrRoot(i))
                return i;
            i = e.next;
        }
        return -1;
    }
    bool IsOwnOrRoot(int64_t index) const {
        const SlotTable* t = this;
        while (index < t->firstOwn_)
            t = t->parent_;
        return t == this || !t->parent_;
    }

    // Gives slot index its name and makes it the head of that name's chain.
    void SetName(int64_t index, const RIr::ASString& name);

    int64_t GetFirstOwnIndex() const { return firstOwn_; }
    size_t GetOwnCount() const { return own_.GetSize(); }
    int64_t GetEnd() const { return firstOwn_ + int64_t(own_.GetSize()); }
    SlotTable* GetParent() const { return parent_; }
    int64_t& NextValueIndex() { return nextValueIndex_; }

private:
    friend class Traits;

    static void AddSlotName(const RIr::ASStringEntry* name) {
        const uint32_t bit = name->GetHash() & (kSlotNameBits - 1);
        slotNames_[bit >> 6] |= uint64_t(1) << (bit & 63);
    }

    static constexpr uint32_t kSlotNameBits = 65536;
    static inline uint64_t slotNames_[kSlotNameBits / 64] = {};

    int64_t firstOwn_ = 0;
    SlotTable* parent_ = nullptr;
    Array<SlotEntry> own_;
    NameHash hash_;
    int64_t nextValueIndex_ = 0;
};

// The method table: thunks (kind 5) and script method indexes (kind 6). An accessor takes a pair
// of entries, the getter first; an empty half holds undefined.
class VTable {
public:
    RD_HEAP_NEW_DELETE(kVMStatVM)

    explicit VTable(Traits* owner) : owner_(owner) {}
    ~VTable();
    VTable(const VTable&) = delete;
    VTable& operator=(const VTable&) = delete;

    // Appends one entry (method) or a pair (getter, setter); returns the binding's first index.
    int32_t AddMethod(const AS3Value& value, uint32_t kind);
    // Stores at index for a method or getter, at index + 1 for a setter.
    void SetMethod(uint32_t kind, int32_t index, const AS3Value& value);
    void GetMethodValue(AS3Value& out, int32_t index) const;
    // A thunk gives a thunk closure over object, a method index a method-table closure.
    void MakeMethodClosure(AS3Value& out, int32_t index, GCObject* object) const;

    size_t GetSize() const { return entries_.GetSize(); }
    const AS3Value& operator[](size_t i) const { return entries_[i]; }
    Traits* GetOwner() const { return owner_; }
    // The call entry of the script method at index for the owner's instances, once made (null
    // until then, and for natives). A change of the table drops them all.
    ScriptEntry* GetCallEntry(size_t index) const {
        return index < callEntryCount_ ? callEntries_[index] : nullptr;
    }
    // Ownership of entry passes in; false (entry freed) when memory ran out.
    bool SetCallEntry(size_t index, ScriptEntry* entry);

private:
    friend class Traits;
    void Store(AS3Value& slot, const AS3Value& value);
    void ClearCallEntries();

    Traits* owner_;
    Array<AS3Value> entries_;
    ScriptEntry** callEntries_ = nullptr;
    size_t callEntryCount_ = 0;
    // Entries dropped by a change stay until the table goes: call sites may still hold them.
    Array<ScriptEntry*> retired_;
};

// The value of constant index of file's pool by its ABC value kind (undefined for an unknown
// kind or index).
void ReadAbcConstant(VMAbcFile& file, uint32_t kind, uint32_t index, AS3Value& out);

class Traits : public GCObject {
public:
    enum Flags : uint64_t {
        kFlagInherited = 1,
        kFlagDynamic = 2,
        kFlagInterface = 4,
        kFlagAbc = 0x10,
        kFlagClassTraits = 0x20,
        kFlagFinal = 0x40,
        kFlagMark = 0x80,
    };

    Traits(VM& vm, Traits* parent, bool dynamic, bool final);
    ~Traits() override;
    // How many traits have ended so far (in any machine): a cache keyed by traits addresses is
    // stale once this moves, since a new traits may take a dead one's memory.
    static uint64_t GetEndedCount() { return ended_.load(std::memory_order_relaxed); }

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    // A number no other traits had or will have (in any machine): call sites remember traits by
    // it, since a dead traits' memory may come back as other traits.
    uint64_t GetSerial() const { return serial_; }
    virtual RIr::ASString GetName() const = 0;
    // "package.Name" with dot set, "package::Name" otherwise; the bare name without package.
    virtual RIr::ASString GetQualifiedName(bool dot) const = 0;
    virtual uint32_t GetInstanceSize() const { return instanceSize_; }
    virtual GCObject* GetAbcFile() const { return nullptr; }
    // Makes the class object when the traits have none yet.
    virtual void MakeClass() {}
    // The scope chain the methods of these traits run under (script classes and their
    // instances); null for the rest.
    virtual FixedValueStack* GetMethodScope() const { return nullptr; }

    VM& GetVM() const { return *vm_; }
    SlotTable& GetSlots() { return slots_; }
    Traits* GetParent() const { return parent_.Get(); }
    Class* GetConstructor() const;
    // Stores the class object without adding a reference (ownership passes in); the previous
    // one is released.
    void AdoptConstructor(Class* klass);
    void SetConstructor(Class* klass);
    uint64_t GetFlags() const { return flags_; }
    void SetFlag(uint64_t flag, bool on) { flags_ = on ? flags_ | flag : flags_ & ~flag; }
    bool IsDynamic() const { return (flags_ & kFlagDynamic) != 0; }
    bool IsInterface() const { return (flags_ & kFlagInterface) != 0; }
    bool IsFinal() const { return (flags_ & kFlagFinal) != 0; }
    bool IsClassTraits() const { return (flags_ & kFlagClassTraits) != 0; }
    uint32_t GetTypeCode() const { return typeCode_; }
    void SetTypeCode(uint32_t code) { typeCode_ = code; }
    void SetInstanceSize(uint32_t size) { instanceSize_ = size; }
    // Made on first use, starting as a copy of the parent's; null when memory ran out.
    VTable* GetVTable();
    // The table when it was made already, else null.
    VTable* GetMadeVTable() const { return vtable_; }
    Array<AS3Value>& GetScopeStack() { return scopeStack_; }

    // Gives the traits a parent after construction (the class traits of Class); only while they
    // hold no own slots.
    void SetParentLate(Traits* parent);

    // Instance blocks: the free list first, else a zeroed block of the instance size.
    void* AllocInstance();
    void PushFreeBlock(void* block);
    size_t GetFreeBlockCount() const;

    // Member definition ----------------------------------------------------------------------

    // Binds a native method or accessor; throws VerifyError 1053 on a conflict.
    bool AddNativeMethod(const NativeClassDesc* classDesc, const NativeMethodDesc& method);
    // Enters a native data member at its byte offset.
    int64_t AddNativeMember(const NativeMemberDesc& member);
    // A slot whose binding is known.
    int64_t AddSlot(const RIr::ASString& name, Namespace* ns, uint32_t kind, int32_t valueIndex,
                    bool readOnly);
    int32_t AddTypedSlot(const RIr::ASString& name, Namespace* ns, ClassTraits* type, uint32_t kind,
                         int32_t valueIndex, bool readOnly);
    // The definition rule: false on a conflict (a data slot of that name and namespace).
    bool AddMethodBinding(const RIr::ASString& name, const SlotInfo& prepared, const AS3Value& value,
                          uint32_t kind);
    void BindSlotValue(int64_t slot, const AS3Value& value, uint32_t kind);
    // The traits of a class, script or activation from an ABC file (count records at position):
    // numbered slots, then unnumbered ones, then methods and accessors, then the slot layout
    // from firstDataOffset. False with VerifyError 1053 pending on a conflict or a bad record.
    bool AddAbcTraits(VMAbcFile& file, uint32_t count, uint32_t position, uint32_t firstDataOffset);
    // Writes the default or constant value of each variable and constant trait of the list into
    // object's slots; false at the first write that fails.
    bool InitSlotsFromAbcTraits(AS3Object* object, VMAbcFile& file, uint32_t count, uint32_t position);
    // The slot of a name given by file indexes (namespace entry 0 is the public namespace).
    SlotInfo* FindSlotOfAbcName(VMAbcFile& file, uint32_t nsIndex, uint32_t nameIndex);
    // The slot at relative position r of these traits' own slots (unnamed ones fill a gap).
    SlotInfo* AddAt(uint32_t r, const RIr::ASString& name, Namespace* ns, VMAbcFile* file, const void* trait,
                    bool readOnly);
    // Places the own data slots after fixedSize by storage size and sets the instance size.
    void ComputeSlotLayout(uint32_t fixedSize);

    // Copies the members of an implemented interface: false with VerifyError 1122 pending when
    // iface is not an interface and a member has no implementation.
    bool AddInterfaceSlots(VMAppDomain* domain, InstanceTraits* iface);
    // Whether target is these traits, one of their ancestors, or an interface they implement.
    bool IsParentOrSame(const Traits* target) const;
    bool Implements(const Traits* iface) const;

    // The tracer's type join: bit 7 set or cleared on every interface these traits implement,
    // and the first marked interface found depth first.
    void MarkInterfaces(bool mark);
    bool FindMarkedInterface(Traits*& out);
    // The class of a slot's declared type, cached in the slot; native members by binding kind.
    ClassTraits* GetDeclaredType(SlotInfo& slot);
    // Copies one data slot's value between two objects of these traits.
    static void CopySlotValue(const SlotInfo& slot, AS3Object* from, AS3Object* to);

    // Slot storage of an object laid out by these traits: only the slots holding counted values
    // (`*`, object and String kinds) are touched, from a list made once per slot table.
    void InitSlots(void* object);
    void ReleaseSlotValues(void* object);

    // Whether every class of the chain has its prototype made, each a plain object, and the chain
    // ends at Object: a name search through the prototypes is then a probe of each one's table
    // (AS3Object::FindInPlainPrototypes). Found once by a complete search; it never changes after.
    bool HasPlainPrototypeChain() const { return plainPrototypeChain_; }
    void SetPlainPrototypeChain() { plainPrototypeChain_ = true; }

protected:

    const Array<uint32_t>& CountedSlots();

public:
    // The data slots the collector visits in an object of these traits: byte offset << 2 | kind
    // (0 a whole value, 1 an object word that may carry the namespace bit, 2 a native object
    // pointer), made once per slot table; null when the list could not be made.
    const Array<uint32_t>* VisitedSlots() {
        if (visitedEnd_ == slots_.GetEnd() && visitedSize_ == instanceSize_)
            return &visitedSlots_;
        return MakeVisitedSlots();
    }

protected:
    const Array<uint32_t>* MakeVisitedSlots();
    bool ListSlots(Array<uint32_t>& list, uint32_t third, bool withNativeManaged);
    void InitSlotsByWalk(char* base);
    void ReleaseSlotValuesByWalk(char* base);
    static void ReleaseCountedSlot(char* at, uint32_t kind);
    // Implements without the remembered answer.
    bool FindImplemented(const Traits* iface) const;
    void InterfaceStep(const RIr::ASString& name, const AS3Value& value, uint32_t kind);
    Namespace* NamespaceOfUri(const char* uri, int32_t kind);

    VM* vm_;
    static inline std::atomic<uint64_t> ended_{0};
    static inline std::atomic<uint64_t> serials_{0};
    uint64_t serial_;
    SlotTable slots_;
    uint32_t instanceSize_ = 0;
    uint64_t flags_ = 0;
    uint32_t typeCode_ = 0;
    void* freeList_ = nullptr;
    GCPtr<> constructor_;
    GCPtr<Traits> parent_;
    VTable* vtable_ = nullptr;
    Array<AS3Value> scopeStack_;
    // The end index when the traits were made: AddAt's positions count from here.
    int64_t slotBase_ = 0;
    // The counted slots (byte offset << 2 | kind: 0 `*`, 1 object, 2 String), made for the slot
    // table of countedEnd_ entries and instance size countedSize_ (-1: not made).
    Array<uint32_t> countedSlots_;
    int64_t countedEnd_ = -1;
    uint32_t countedSize_ = 0;
    Array<uint32_t> visitedSlots_;
    int64_t visitedEnd_ = -1;
    uint32_t visitedSize_ = 0;
    // The last interface found implemented, valid while the machine's scope version holds (no
    // class defined, no traits ended): coercions to an interface repeat on every call.
    mutable const Traits* implementedHit_ = nullptr;
    mutable uint64_t implementedVersion_ = 0;
    bool plainPrototypeChain_ = false;
};

class ClassTraits : public Traits {
public:
    // A native class's class traits.
    ClassTraits(VM& vm, const NativeClassDesc& desc);
    // Without a record; class-object methods are added when there is no parent.
    ClassTraits(VM& vm, Traits* parent);
    // The bare class traits of Class: no parent, no methods yet.
    explicit ClassTraits(VM& vm);
    ~ClassTraits() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    RIr::ASString GetName() const override;
    RIr::ASString GetQualifiedName(bool dot) const override;
    void MakeClass() override;

    // False when the value does not belong to the class.
    virtual bool Coerce(const AS3Value& value, AS3Value& out) const;

    InstanceTraits* GetInstanceTraits() const { return instanceTraits_.Get(); }
    // Ownership of one reference passes in.
    void SetInstanceTraits(InstanceTraits* traits);

private:
    void SetClassConstructor();

    GCPtr<InstanceTraits> instanceTraits_;
};

class InstanceTraits : public Traits {
public:
    InstanceTraits(VM& vm, const NativeClassDesc& desc);
    // Named form (activation traits, classes of ABC files, Vector$object): the namespace is
    // counted.
    InstanceTraits(VM& vm, const RIr::ASString& name, Namespace* ns, Traits* parent, bool dynamic,
                   bool final);
    ~InstanceTraits() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    RIr::ASString GetName() const override;
    RIr::ASString GetQualifiedName(bool dot) const override;

    // A plain instance into out (kind 12); false with nothing stored when memory ran out.
    virtual bool MakeInstance(AS3Value& out);
    virtual void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv);
    virtual bool HasConstructor() const { return true; }
    // An instance of these traits' native kind laid out by layout, the traits of a script class
    // derived from them (its slots follow the native object); a plain instance by default.
    virtual bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out);
    // Resolves each interface name and copies the interface's members into implementer; false
    // with VerifyError 1014 or 1122 pending.
    virtual bool ResolveInterfaces(VMAppDomain* domain, Traits* implementer);

    Namespace* GetNamespace() const { return ns_.Get(); }
    const NativeClassDesc* GetClassDesc() const { return desc_; }
    const Array<Multiname>& GetInterfaces() const { return interfaces_; }

protected:
    // Traits read from byte code record the interfaces they resolved.
    bool AddInterfaceName(const Multiname& mn) { return interfaces_.PushBack(mn); }

private:
    GCPtr<Namespace> ns_;
    const NativeClassDesc* desc_ = nullptr;
    RIr::ASString name_;
    Array<Multiname> interfaces_;
};

} // namespace AS3
} // namespace Rediduduv
