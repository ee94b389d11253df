// Script objects: AS3Object (traits, dynamic properties), Class (class objects with parent class
// and prototype) and Instance (slot values at the offsets of its traits). DynAttrHash is the
// table of dynamic properties; PropRef the result of a property look-up. Game thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "as3/vm/gc/GCObject.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/value/AS3Value.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

// Dynamic properties: entries at fixed positions (a used bitmap, lowest free position first)
// chained from buckets by the name's 24-bit hash; names compared by identity. Every object
// starts on one shared empty table and gets its own on the first store.
class DynAttrHash {
public:
    static constexpr uint32_t kNotEnumerable = 1;

    struct Key {
        uint32_t flags;
        RIr::ASStringEntry* name; // counted
    };

    static DynAttrHash* GetEmpty();
    bool IsShared() const { return this == GetEmpty(); }

    // Bytes of a table of capacity entries (a power of two) in one block.
    static size_t BlockSize(uint32_t capacity);
    // A table made in place inside its owner's block (of BlockSize(capacity) bytes, 8-aligned):
    // it works as any other; growing moves its entries to a block of their own, and neither
    // that nor Destroy frees the place.
    static DynAttrHash* CreatePlaced(void* place, uint32_t capacity);
    bool IsPlaced() const { return placed_ != 0; }

    // The entry's position, or -1.
    int32_t Find(const RIr::ASStringEntry* name) const {
        if (capacity_ == 0)
            return -1;
        const uint32_t flags = name->hashFlags;
        if (flags & (RIr::ASStringEntry::kFlagLoose | RIr::ASStringEntry::kFlagHashPending))
            return FindUnsettled(name);
        for (int32_t i = heads_[flags & RIr::ASStringEntry::kHashMask & (capacity_ - 1)]; i >= 0;
             i = next_[i]) {
            if (keys_[i].name == name)
                return i;
        }
        return -1;
    }
    // Keys are interned: a loose name searches as its interned entry; a name grown in place is
    // hashed first.
    int32_t FindUnsettled(const RIr::ASStringEntry* name) const;
    // Stores value under name; a present name keeps its flags. Replaces table when it grows;
    // false (nothing stored) when memory ran out.
    static bool Set(DynAttrHash*& table, RIr::ASStringEntry* name, const AS3Value& value, uint32_t flags);
    bool Remove(const RIr::ASStringEntry* name);
    // Releases every entry and frees the table (never the shared one).
    static void Destroy(DynAttrHash*& table);

    // 1-based enumeration: the next enumerable position after i - 1, plus one; 0 at the end.
    uint32_t NextIndex(uint32_t i) const;

    uint32_t GetCount() const { return count_; }
    uint32_t GetCapacity() const { return capacity_; }
    bool IsUsed(uint32_t pos) const { return pos < capacity_ && (used_[pos >> 6] >> (pos & 63)) & 1; }
    const Key& GetKey(uint32_t pos) const { return keys_[pos]; }
    void SetFlags(uint32_t pos, uint32_t flags) { keys_[pos].flags = flags; }
    AS3Value& GetValue(uint32_t pos) { return values_[pos]; }
    void VisitValues(GCCollector* collector, GCVisitor visitor);

private:
    static DynAttrHash* Create(uint32_t capacity);
    static DynAttrHash* Lay(void* block, uint32_t capacity);
    // Frees the table's block unless it lies in its owner's.
    void FreeBlock();

    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    uint32_t firstFree_ = 0; // every position below it is used
    uint32_t placed_ = 0;
    Key* keys_ = nullptr;
    AS3Value* values_ = nullptr;
    int32_t* heads_ = nullptr;
    int32_t* next_ = nullptr;
    uint64_t* used_ = nullptr;
};

// A look-up result: a tagged word (tag 0 a SlotInfo, 1 a stored dynamic value, 2 an object), the
// slot index, and the value the name was found on.
struct PropRef {
    static constexpr uintptr_t kTagSlot = 0;
    static constexpr uintptr_t kTagDynamic = 1;
    static constexpr uintptr_t kTagObject = 2;

    uintptr_t word = 0;
    int64_t index = -1;
    AS3Value holder;

    bool IsFound() const { return !holder.IsUndefined() && word != kTagDynamic && word != kTagObject; }
    uintptr_t GetTag() const { return word & 3; }
    SlotInfo* GetSlotInfo() const { return reinterpret_cast<SlotInfo*>(word & ~uintptr_t(3)); }
    AS3Value* GetDynamicValue() const { return reinterpret_cast<AS3Value*>(word & ~uintptr_t(3)); }
    void SetSlot(SlotInfo* info, int64_t i, const AS3Value& on) {
        word = reinterpret_cast<uintptr_t>(info);
        index = i;
        holder = on;
    }
    void Reset() {
        word = 0;
        index = -1;
        holder.SetUndefined();
    }

    // The found value; plainMethod gives methods unbound. False when the read raised.
    bool GetValue(VM& vm, AS3Value& out, bool plainMethod) const;
    // Writes value through the reference; false with an exception pending.
    bool SetValue(VM& vm, const AS3Value& value) const;
};

// Host data attached to a script object: told once, while the object is destroyed and before its
// dynamic properties go.
class HostUserData {
public:
    virtual ~HostUserData() = default;
    virtual void OnScriptObjectDestroyed(void* host, AS3Object* object) = 0;
};

class AS3Object : public GCObject {
public:
    enum Attribute : uint32_t { kAttributeNone = 0, kAttributeNotEnumerable = 4 };
    enum LookupMode : int { kModeGet = 0, kModeSet = 1, kModeCall = 2 };

    AS3Object(Traits* traits);
    ~AS3Object() override;

    // Dynamic values, member slots holding objects, then the traits.
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    virtual bool SetProperty(const Multiname& mn, const AS3Value& value);
    // A public write of a method name on its class's prototype object (stored as a dynamic
    // property there).
    bool IsPrototypeMethodWrite(const PropRef& ref, const Multiname& mn) const;
    // The function this object holds under a public method's name when it is its class's own
    // prototype object: a read there gives that function (any receiver through call and apply),
    // not a method closed over the prototype. False otherwise.
    bool ReadPrototypeFunction(const SlotInfo& slot, AS3Value& out) const;
    virtual bool GetProperty(const Multiname& mn, AS3Value& out);
    virtual bool GetDynamicValueAt(uint32_t position, AS3Value& out);
    // With prototypes searched when withPrototypes is set.
    virtual bool HasProperty(const Multiname& mn, bool withPrototypes);
    virtual bool DeleteProperty(const Multiname& mn);
    virtual bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv);
    virtual bool CallProperty(const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv);
    virtual bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv);
    // Elements by a whole-number index named in the public namespace (an array's or vector's):
    // true when the object answered; false leaves the access to the name look-up (holes, places
    // past the end, objects without elements). A write may leave an error pending on the machine.
    virtual bool GetIndexedElement(uint32_t index, AS3Value& out) {
        (void)index, (void)out;
        return false;
    }
    virtual bool SetIndexedElement(uint32_t index, const AS3Value& value) {
        (void)index, (void)value;
        return false;
    }
    // The call entry of a function object of a byte-code body (its frames are set up from it),
    // made on first use; null for every other object.
    virtual ScriptEntry* GetCallEntry() { return nullptr; }
    // Called after a new object was made, before its constructor runs.
    virtual void InitHook(uint32_t) {}
    virtual RIr::ASString GetTraitsName() const;
    virtual RIr::ASString GetTraitsQualifiedName(bool dot) const;
    // Converts name to a string first; does nothing when that raises.
    virtual void AddDynamic(const AS3Value& name, const AS3Value& value, uint32_t attribute);
    virtual void GetNextPropertyName(AS3Value& out, uint32_t index);
    virtual uint32_t GetNextPropertyIndex(uint32_t index);
    virtual void GetNextPropertyValue(AS3Value& out, uint32_t index);
    virtual void FindDynamicProperty(const Multiname& mn, PropRef& ref);
    // Global objects may answer another slot for a name; the default keeps the found one.
    virtual SlotInfo* GlobalSlotHook(SlotInfo* found, const RIr::ASStringEntry*, const Namespace*, int64_t&) {
        return found;
    }

    void SetDynamicProperty(const RIr::ASString& name, const AS3Value& value, uint32_t attribute);
    // The interned name of an access that can reach only this object's own dynamic property or
    // its prototypes: a String name, no attribute, the public namespace among its namespaces, a
    // dynamic class that keeps its names in its table alone (not arrays, vectors, byte arrays,
    // dictionaries, proxies, XML or global objects, which answer names their own way) and no
    // trait of that name in the class's chain (one probe of its name table). Null: the access
    // takes the general search.
    const RIr::ASStringEntry* PlainDynamicName(const Multiname& mn) const;
    // Accesses that PlainDynamicName let past the general search, for all machines (game thread only).
    static uint64_t GetPlainDynamicAccessCount() { return plainDynamicAccesses_; }

    // Accesses by a run-time String name searched in the public namespace among others (an
    // element form's obj[name], `name in obj`), its "@" not yet read: the general search's answer
    // from this object's table, and on a miss from prototypes that are plain objects, with no
    // name made. False (nothing done) where only the general search can answer: the name is an
    // attribute or a trait of the class chain, the class answers names its own way (as for
    // PlainDynamicName), a prototype on the way is not a plain object.
    bool GetByRuntimeName(const RIr::ASStringEntry* name, AS3Value& out);
    bool SetByRuntimeName(const RIr::ASStringEntry* name, const AS3Value& value);
    bool HasByRuntimeName(const RIr::ASStringEntry* name, bool& out);
    // Accesses the four answered, for all machines (game thread only).
    static uint64_t GetRuntimeNameAccessCount() { return runtimeNameAccesses_; }
    // Prototype walks of the general search (FindInPrototypes), for all machines.
    static uint64_t GetPrototypeWalkCount() { return prototypeWalks_; }
    // Searches of plain prototypes for a name (FindInPlainPrototypes) not answered by a
    // remembered miss, for all machines.
    static uint64_t GetPlainPrototypeSearchCount() { return plainPrototypeSearches_; }
    // Probes of a class's name table for a name a plain dynamic access was given (the rest are
    // answered by the filter of slot names, SlotTable::MayBeSlotName), for all machines.
    static uint64_t GetClassNameProbeCount() { return classNameProbes_; }
    bool DeleteDynamicProperty(const Multiname& mn);
    // The search on this object: own bindings, dynamic properties, then prototypes (not for set).
    void FindProperty(const Multiname& mn, int mode, PropRef& ref);
    // The search on this object alone: its bindings and dynamic properties.
    void FindOwnProperty(const Multiname& mn, int mode, PropRef& ref);
    // The prototypes of the classes of traits' chain in turn (a class's before its base class's,
    // whose own may hide Object's: an Error subclass's toString), each followed by its own chain
    // up to a prototype that a later class of the chain holds (an object made by new on a
    // function reaches that function's prototype's prototypes). self, when given, ends the walk.
    static void FindInPrototypes(Traits* traits, const AS3Object* self, const Multiname& mn, int mode,
                                 PropRef& ref);

    // Attaches host data (not owned); null detaches. False when memory ran out.
    bool SetHostUserData(void* host, HostUserData* data);
    HostUserData* GetHostUserData() const;

    Traits* GetTraits() const { return traits_.Get(); }
    VM& GetVM() const { return traits_->GetVM(); }
    DynAttrHash* GetDynamicTable() const { return dyn_; }
    // A global object or Object's prototype: scope searches look at their dynamic names.
    bool IsScopeWatched() const;
    void MarkPrototype() { objectMarks_ |= kMarkPrototype; }
    bool IsMarkedPrototype() const { return (objectMarks_ & kMarkPrototype) != 0; }
    // A function of a byte-code body (ByteCodeFunction, which sets it when made): call sites read
    // its entry without the virtual call.
    bool IsByteCodeFunction() const { return (objectMarks_ & kMarkByteCodeFunction) != 0; }
    bool IsClassObject() const { return traits_->IsClassTraits(); }

    // Slot storage by byte offset.
    template <class T> T& SlotAt(int32_t offset) {
        return *reinterpret_cast<T*>(reinterpret_cast<char*>(this) + offset);
    }
    // An object slot's value: its word holds a pointer whose bit 1 marks a namespace.
    void ReadObjectSlot(int32_t offset, AS3Value& out) {
        const uintptr_t word = SlotAt<uintptr_t>(offset);
        auto* p = reinterpret_cast<GCObject*>(word & ~uintptr_t(3));
        if (p && (word & 2))
            out.SetNamespace(p);
        else
            out.SetObject(p);
    }

protected:
    // The value a search found into out (unchanged when none or on an error).
    bool ReadFound(PropRef& ref, AS3Value& out);
    // The interned entry of a dynamic property's name: a String name's own, else its text in
    // converted; null when the name has no text.
    const RIr::ASStringEntry* DynamicNameEntry(const Multiname& mn, std::optional<RIr::ASString>& converted);

    // A run-time String name on an object that keeps it in its table and plain prototypes: 1
    // found (its value in out when given), 0 not found, -1 when the general search must answer.
    int FindByRuntimeName(const RIr::ASStringEntry* name, AS3Value* out);
    // Writes a name kept in the object's own table: the entry in place, or a new entry.
    void WriteTableName(const RIr::ASStringEntry* name, const AS3Value& value);
    // A class whose objects keep every dynamic name in their own table and no trait named name.
    // Most run-time names are no class's: the filter of slot names answers those without a
    // probe of the class's name table.
    bool KeepsNameInTable(const RIr::ASStringEntry* name) const {
        const Traits* traits = traits_.Get();
        if (!traits->IsDynamic() || !KeepsNamesOfKind(traits->GetTypeCode()))
            return false;
        return !SlotTable::MayBeSlotName(name) || HasNoTraitNamed(name);
    }
    // Classes of these kinds answer names their own way: arrays, byte arrays, dictionaries,
    // vectors, XML, proxies and global objects.
    static bool KeepsNamesOfKind(uint32_t typeCode) {
        switch (typeCode) {
        case kTypeArray:
        case kTypeByteArray:
        case kTypeDictionary:
        case kTypeVectorInt:
        case kTypeVectorUInt:
        case kTypeVectorDouble:
        case kTypeVectorString:
        case kTypeVectorObject:
        case kTypeXML:
        case kTypeXMLList:
        case kTypeProxy:
        case kTypeGlobal:
            return false;
        default:
            return true;
        }
    }
    // The probe of the class's name table.
    bool HasNoTraitNamed(const RIr::ASStringEntry* name) const;
    // The prototypes' answer for a name this object lacks (a plain name): 1 found (its value in
    // out when given), 0 not found, -1 when a prototype on the way is not a plain object.
    int FindInPlainPrototypes(const RIr::ASStringEntry* name, AS3Value* out);

    static uint64_t plainDynamicAccesses_;
    static uint64_t runtimeNameAccesses_;
    static uint64_t prototypeWalks_;
    static uint64_t plainPrototypeSearches_;
    static uint64_t classNameProbes_;

    // Set once the object is some class's prototype: a name it gains goes into the machine's
    // filter of prototype names. Lies in the collector header's padding.
    static constexpr uint32_t kMarkPrototype = 1;
    static constexpr uint32_t kMarkByteCodeFunction = 2;
    uint32_t objectMarks_ = 0;
    GCPtr<Traits> traits_;
    DynAttrHash* dyn_;
    struct HostRecord {
        void* host;
        HostUserData* data;
    };
    HostRecord* hostData_ = nullptr;
};

static_assert(sizeof(AS3Object) == 64, "native records place members after a 64-byte object");

class Class : public AS3Object {
public:
    // A class object of the traits' size (their class members follow the object); registers
    // itself as the constructor of the class's instance traits, which own its reference.
    static Class* Create(ClassTraits* traits);

    explicit Class(ClassTraits* traits);
    ~Class() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // Coerces one argument to the class: TypeError 1034 when refused, RangeError 1112 for
    // another argument count.
    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;

    virtual ClassTraits* GetClassTraits() const { return static_cast<ClassTraits*>(traits_.Get()); }
    // The parent's entries, the class's methods as bound closures (not enumerated), then
    // "constructor".
    virtual void InitPrototype(AS3Object* prototype);
    virtual AS3Object* MakePrototype();

    AS3Object* GetPrototype();
    // Whether object is this class's prototype (never makes one).
    bool IsPrototypeObject(const AS3Object* object) const { return object && prototype_.Get() == object; }
    Class* GetParentClass() const { return static_cast<Class*>(parentClass_.Get()); }
    void AddMethodsToPrototype(AS3Object* prototype);
    void SetPrototypeConstructor(AS3Object* prototype);

private:
    GCPtr<> parentClass_;
    GCPtr<> prototype_;
};

// A plain instance; its memory comes from Traits::AllocInstance.
class Instance : public AS3Object {
public:
    explicit Instance(InstanceTraits* traits);
    // On a block the traits' AllocInstance gave (zeroed): the counted slots already read as empty.
    struct ZeroedBlock {};
    Instance(InstanceTraits* traits, ZeroedBlock);
    ~Instance() override;

    // The last instance of traits nobody else holds frees its block; otherwise the block goes on
    // the traits' free list.
    void DeleteThis() override;
    // Raises TypeError 1007: instantiation attempted on a non-constructor.
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;
};

} // namespace AS3
} // namespace Rediduduv
