/*
 * Implements script objects: fixed properties sit in typed slots laid out by the class, added ones
 * in a hash table, and further names are inherited through prototype objects. A general lookup
 * fills a PropRef from the class's traits, then the object's own table, then the prototypes, and
 * the PropRef does the read or write. Plain public names take a shortcut straight to the tables,
 * and where the shortcut cannot decide, the general search runs. Class objects make instances and
 * build their prototype on first request. Script errors stay pending in the VM, so a false result
 * may mean a miss or a thrown error.
 */
#include "as3/vm/object/AS3Object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Heap category that Create charges its tables to; a table laid in a caller's memory by
// CreatePlaced is not charged here.
constexpr uint32_t kStatDynAttrHash = 332;
constexpr uint32_t kStatClassObject = 336;

// Holds an object whose count is 0 (still under construction) at 1 for a call.
class ObjectKeepAlive {
public:
    // A temporary AS3Value(this) takes and drops a reference. On an object still at 0 that drop
    // would reach 0 again and destroy it in the middle of its own construction.
    explicit ObjectKeepAlive(GCObject* o) : object_(o), raised_(o->GetRefCount() == 0) {
        if (raised_)
            o->AddRef();
    }
    // The count goes back to 0 without the release that would normally destroy an object reaching
    // 0.
    ~ObjectKeepAlive() {
        if (raised_)
            object_->LowerCountWithoutRelease();
    }

private:
    GCObject* object_;
    bool raised_;
};

// Gives the text under which a property name is stored. False means the general conversion failed,
// and out must not be used then.
bool ObjectNameToString(const AS3Value& name, RIr::ASString& out) {
    if (name.IsString()) {
        out.AssignEntry(name.AsStringNode());
        return true;
    }
    // A number names a property by its text: interned at once, as names are kept.
    char text[48];
    // The int 7 becomes the text "7", interned to the same entry as the String "7", so o[7] and
    // o["7"] name one property.
    size_t size = 0;
    switch (name.GetKind()) {
    case AS3Value::kInt:
        size = Int32ToText(name.AsInt(), text, sizeof text);
        break;
    case AS3Value::kUInt:
        size = UInt32ToText(name.AsUInt(), text, sizeof text);
        break;
    case AS3Value::kNumber:
        size = AS3NumberToString(text, 40, name.AsNumber());
        break;
    default:
        return name.ToString(out);
    }
    out.AssignEntry(out.GetPool()->CreateString(text, size));
    return true;
}

} // namespace

// DynAttrHash ----------------------------------------------------------------------------------

DynAttrHash* DynAttrHash::GetEmpty() {
    // One table serves every object that has no added names, so creating an object allocates no
    // table. It must never be written to or freed.
    static DynAttrHash empty;
    return &empty;
}

size_t DynAttrHash::BlockSize(uint32_t capacity) {
    // One used bit per position, rounded up to whole 64-bit words: capacity 8 gives 71 / 64 = 1
    // word, capacity 128 gives 191 / 64 = 2. Lay must compute the same figure, or its arrays would
    // run past the block.
    const size_t words = (capacity + 63) / 64;
    return sizeof(DynAttrHash) + capacity * (sizeof(Key) + sizeof(AS3Value) + 2 * sizeof(int32_t)) +
           words * sizeof(uint64_t);
}

// The capacity must be a power of two, since the bucket is taken by masking the hash with capacity
// - 1. Returns null when the heap has no room.
DynAttrHash* DynAttrHash::Create(uint32_t capacity) {
    void* block = Memory::Alloc(BlockSize(capacity), kStatDynAttrHash);
    return block ? Lay(block, capacity) : nullptr;
}

// The place must have at least BlockSize(capacity) bytes, and it stays the caller's: FreeBlock
// ends the table but does not free the memory.
DynAttrHash* DynAttrHash::CreatePlaced(void* place, uint32_t capacity) {
    DynAttrHash* t = Lay(place, capacity);
    t->placed_ = 1;
    return t;
}

void DynAttrHash::FreeBlock() {
    // Read before the destructor runs, because the member may not be read once the object's life
    // has ended.
    const bool placed = placed_ != 0;
    this->~DynAttrHash();
    if (!placed)
        Memory::Free(this);
}

// Carves one block into the header and five arrays: values, keys, used bits, bucket heads and
// chain links. The 4-byte arrays come last so that they cannot misalign the 8-byte ones.
DynAttrHash* DynAttrHash::Lay(void* block, uint32_t capacity) {
    const size_t words = (capacity + 63) / 64;
    auto* t = ::new (block) DynAttrHash();
    char* at = static_cast<char*>(block) + sizeof(DynAttrHash);
    t->capacity_ = capacity;
    t->values_ = reinterpret_cast<AS3Value*>(at);
    at += capacity * sizeof(AS3Value);
    t->keys_ = reinterpret_cast<Key*>(at);
    at += capacity * sizeof(Key);
    t->used_ = reinterpret_cast<uint64_t*>(at);
    at += words * sizeof(uint64_t);
    t->heads_ = reinterpret_cast<int32_t*>(at);
    at += capacity * sizeof(int32_t);
    t->next_ = reinterpret_cast<int32_t*>(at);
    for (uint32_t i = 0; i < capacity; ++i) {
        ::new (&t->values_[i]) AS3Value();
        t->keys_[i] = Key{0, nullptr};
        // -1 ends a chain, as 0 is a valid position.
        t->heads_[i] = -1;
        t->next_[i] = -1;
    }
    memset(t->used_, 0, words * sizeof(uint64_t));
    return t;
}

// Walks one bucket's chain and compares entry addresses, not text, which works because both sides
// are interned. The capacity must not be 0: there would be no heads to index.
int32_t DynAttrHash::FindUnsettled(const RIr::ASStringEntry* name) const {
    name = name->Interned();
    for (int32_t i = heads_[name->GetHash() & (capacity_ - 1)]; i >= 0; i = next_[i]) {
        if (keys_[i].name == name)
            return i;
    }
    return -1;
}

// Adds or overwrites a name. The table is passed by reference because growth replaces it, so
// pointers into the old table are dead after a successful call that grew it. False means the
// larger table could not be allocated, and the old one is then unchanged.
bool DynAttrHash::Set(DynAttrHash*& table, RIr::ASStringEntry* name, const AS3Value& value, uint32_t flags) {
    name = name->Interned(); // a loose key would miss the lookups that compare entries
    int32_t pos = table->Find(name);
    if (pos >= 0) {
        // Only the value changes: the flags argument is ignored for a name already present, so a
        // non-enumerable name stays so.
        table->values_[pos] = value;
        return true;
    }
    if (table->count_ >= table->capacity_) {
        // Sizes run 0, 8, 16, 32 and so on, which keeps the capacity a power of two for the hash
        // mask. The shared empty table has no room, so the first name leads here and gets a table
        // of its own.
        uint32_t capacity = table->capacity_ ? table->capacity_ * 2 : 8;
        DynAttrHash* grown = Create(capacity);
        if (!grown)
            return false;
        DynAttrHash* old = table;
        for (uint32_t i = 0; i < old->capacity_; ++i) {
            if (!old->IsUsed(i))
                continue;
            // Each entry keeps its position, so an enumeration index stays good across growth. The
            // name's reference moves along with the key and is neither added nor released.
            grown->keys_[i] = old->keys_[i];
            grown->values_[i] = std::move(old->values_[i]);
            grown->used_[i >> 6] |= uint64_t(1) << (i & 63);
            // The chains are rebuilt because the wider mask changes buckets: a hash of 13 is in
            // bucket 5 of 8 but in bucket 13 of 16.
            uint32_t b = grown->keys_[i].name->GetHash() & (capacity - 1);
            grown->next_[i] = grown->heads_[b];
            grown->heads_[b] = int32_t(i);
        }
        grown->count_ = old->count_;
        grown->firstFree_ = old->firstFree_;
        // The values were moved out, so this destroys only emptied ones. The shared empty table is
        // left for the objects still using it.
        if (!old->IsShared()) {
            DestroyAS3ValueArray(old->values_, old->capacity_);
            old->FreeBlock();
        }
        table = grown;
    }
    // The lowest free position, searched a word at a time from the first that may be free: a
    // table filled in order finds it at once. One exists below the capacity, since count_ is.
    uint32_t free = table->firstFree_;
    for (;;) {
        // With positions 0 to 4 used and firstFree_ at 3, the inverted word shifted by 3 has its
        // lowest set bit at 2, which gives position 5. Bits past the capacity also look free, but
        // a real free position comes before them.
        const uint64_t open = ~table->used_[free >> 6] >> (free & 63);
        if (open) {
            free += uint32_t(__builtin_ctzll(open));
            break;
        }
        // Moves on to the first position of the next word: from 3 to 64.
        free = (free | 63) + 1;
    }
    // Keeps the rule that no position below firstFree_ is free; Remove lowers it again.
    table->firstFree_ = free + 1;
    // The table owns one reference per key, released by Remove or Destroy.
    name->AddRef();
    table->keys_[free] = Key{flags, name};
    table->values_[free] = value;
    table->used_[free >> 6] |= uint64_t(1) << (free & 63);
    uint32_t b = name->GetHash() & (table->capacity_ - 1);
    table->next_[free] = table->heads_[b];
    table->heads_[b] = int32_t(free);
    ++table->count_;
    return true;
}

// Unlinks a name and frees its position for reuse without moving any other entry, so positions
// held by an enumeration still point at the same names. False means the name was not there.
bool DynAttrHash::Remove(const RIr::ASStringEntry* name) {
    // An empty table has no bucket array to look in.
    if (capacity_ == 0)
        return false;
    name = name->Interned();
    uint32_t b = name->GetHash() & (capacity_ - 1);
    // Stays -1 when the match is the head of its chain, in which case the bucket head is changed
    // instead of a predecessor's link.
    int32_t prev = -1;
    int32_t i = heads_[b];
    while (i >= 0 && keys_[i].name != name) {
        prev = i;
        i = next_[i];
    }
    if (i < 0)
        return false;
    if (prev < 0)
        heads_[b] = next_[i];
    else
        next_[prev] = next_[i];
    next_[i] = -1;
    // This may be the last reference to the name, so name is not read after it.
    RIr::ASString::ReleaseEntry(keys_[i].name);
    keys_[i] = Key{0, nullptr};
    values_[i].SetUndefined();
    used_[i >> 6] &= ~(uint64_t(1) << (i & 63));
    // A hole below firstFree_ would otherwise not be found by Set, whose search only goes upward.
    if (uint32_t(i) < firstFree_)
        firstFree_ = uint32_t(i);
    --count_;
    return true;
}

// Releases the keys and values of a table and leaves the owner with the shared empty one. A shared
// table is left alone.
void DynAttrHash::Destroy(DynAttrHash*& table) {
    DynAttrHash* t = table;
    if (t->IsShared())
        return;
    // Releasing values can end other objects. The owner already points at the empty table by then,
    // so code that looks at it does not see a table half taken down.
    table = GetEmpty();
    for (uint32_t i = 0; i < t->capacity_; ++i) {
        if (t->IsUsed(i))
            RIr::ASString::ReleaseEntry(t->keys_[i].name);
    }
    DestroyAS3ValueArray(t->values_, t->capacity_);
    t->FreeBlock();
}

// Enumeration step with one-based results: start with 0, pass each result back in, stop at 0. With
// enumerable names at positions 0 and 2 the results are 1, 3, 0. Adding one to the position keeps
// 0 free as the end mark and makes the result the next position to look at.
uint32_t DynAttrHash::NextIndex(uint32_t i) const {
    for (uint32_t pos = i; pos < capacity_;) {
        uint64_t word = used_[pos >> 6] >> (pos & 63);
        if (word == 0) {
            pos = (pos | 63) + 1; // the rest of this word is empty
            continue;
        }
        pos += uint32_t(__builtin_ctzll(word));
        // A used but non-enumerable position is stepped over, and the search goes on from the one
        // after it.
        if (!(keys_[pos].flags & kNotEnumerable))
            return pos + 1;
        ++pos;
    }
    return 0;
}

// Shows the collector the values only: names are string entries with counts of their own, released
// through ReleaseEntry.
void DynAttrHash::VisitValues(GCCollector* collector, GCVisitor visitor) {
    for (uint32_t i = 0; i < capacity_; ++i) {
        if (IsUsed(i))
            values_[i].VisitReferents(collector, visitor);
    }
}

// PropRef --------------------------------------------------------------------------------------

namespace {

// Reads a found slot in one of two ways. Data bindings are read from the object's memory, where
// valueIndex is a byte offset; methods and accessors go through the class's vtable, where
// valueIndex is a method index. False means no value, with or without an exception pending.
bool ReadSlot(VM& vm, SlotInfo& s, const AS3Value& holder, AS3Value& out, bool plainMethod) {
    uint32_t kind = s.GetBindingKind();
    AS3Object* obj = holder.IsObject() ? static_cast<AS3Object*>(holder.AsObject()) : nullptr;
    if (IsDataBinding(kind)) {
        // A primitive holder has no slot memory, and a negative index means the slot has no
        // storage.
        if (!obj || s.valueIndex < 0 || kind == kBindValueArray)
            return false;
        switch (kind) {
        case kBindValue:
            out = obj->SlotAt<AS3Value>(s.valueIndex);
            break;
        case kBindObject:
            obj->ReadObjectSlot(s.valueIndex, out);
            break;
        case kBindNativeObject:
            out.SetObject(UntagGCPointer(obj->SlotAt<GCObject*>(s.valueIndex)));
            break;
        case kBindBoolean:
            out.SetBool(obj->SlotAt<uint8_t>(s.valueIndex) != 0);
            break;
        case kBindInt:
            out.SetInt(obj->SlotAt<int32_t>(s.valueIndex));
            break;
        case kBindUInt:
            out.SetUInt(obj->SlotAt<uint32_t>(s.valueIndex));
            break;
        case kBindNumber:
            out.SetNumber(obj->SlotAt<double>(s.valueIndex));
            break;
        case kBindString: {
            RIr::ASStringEntry* e = obj->SlotAt<RIr::ASStringEntry*>(s.valueIndex);
            if (e)
                out.SetStringNode(e);
            else
                out.SetNull();
            break;
        }
        case kBindCString: {
            const char* text = obj->SlotAt<const char*>(s.valueIndex);
            // A null C string reads as empty text, unlike a null String slot, which reads as null.
            out.SetString(vm.GetStringManager().CreateCopyFromCString(text ? text : ""));
            break;
        }
        default:
            return false;
        }
        return true;
    }
    // Asked of the value and not of obj, so that primitives also reach the methods of their class.
    Traits* traits = vm.GetValueInstanceTraits(holder);
    VTable* vt = traits ? traits->GetVTable() : nullptr;
    if (!vt)
        return false;
    switch (kind) {
    case kBindMethod:
        // CallProperty passes plainMethod because it hands over the receiver itself, which saves
        // making a closure. Otherwise the method is bound to obj, so that it keeps its receiver
        // when stored and called later.
        if (!obj || plainMethod)
            vt->GetMethodValue(out, s.valueIndex);
        else if (!obj->ReadPrototypeFunction(s, out))
            vt->MakeMethodClosure(out, s.valueIndex, obj);
        return true;
    case kBindGetter:
    case kBindGetSet: {
        AS3Value getter;
        vt->GetMethodValue(getter, s.valueIndex);
        // Kept apart from out, so a getter that fails leaves the caller's value as it was.
        AS3Value result;
        if (!vm.CallFunction(getter, holder, result, 0, nullptr))
            return false;
        out = std::move(result);
        return true;
    }
    case kBindSetter:
        // Only a setter exists, so a read is an error and not undefined.
        vm.ThrowError(ErrorClass::kReferenceError, 1077, {s.name, vm.ErrorHolderText(holder)});
        return false;
    default:
        return false;
    }
}

// The counterpart of ReadSlot: data bindings are converted to the slot's type and stored,
// accessors run their setter, and everything else is refused with an error or a plain false.
bool WriteSlot(VM& vm, SlotInfo& s, const AS3Value& holder, const AS3Value& value) {
    uint32_t kind = s.GetBindingKind();
    AS3Object* obj = holder.IsObject() ? static_cast<AS3Object*>(holder.AsObject()) : nullptr;
    if (IsDataBinding(kind)) {
        // A read-only slot takes writes only while the VM's init depth is above 0. C string slots
        // refuse them at any time.
        if ((s.IsReadOnly() && vm.GetInitDepth() == 0) || kind == kBindCString) {
            vm.ThrowError(ErrorClass::kReferenceError, 1074, {s.name, vm.ErrorHolderText(holder)});
            return false;
        }
        if (!obj || s.valueIndex < 0 || kind == kBindValueArray)
            return false;
        switch (kind) {
        case kBindValue: {
            // A `*` slot keeps what it is given; an Object or Function slot (or a catch
            // variable's) coerces to its declared class first.
            if (!s.type) {
                obj->SlotAt<AS3Value>(s.valueIndex) = value;
                return true;
            }
            // Coerced into a temporary, so a refused value leaves the slot's old one in place.
            AS3Value coerced;
            if (!s.type->Coerce(value, coerced)) {
                // The coercion may have thrown an error of its own, which is then kept in place of
                // 1034.
                if (!vm.IsExceptionPending())
                    vm.ThrowError(ErrorClass::kTypeError, 1034,
                                  {vm.ErrorValueText(value), vm.ErrorTypeText(s.type->GetInstanceTraits())});
                return false;
            }
            obj->SlotAt<AS3Value>(s.valueIndex) = std::move(coerced);
            return true;
        }
        case kBindObject:
        case kBindNativeObject: {
            // A slot of a declared class takes what that class accepts: TypeError 1034 for the
            // rest, never a silent null.
            AS3Value coerced;
            const AS3Value* stored = &value;
            // The common writes (null, an instance of exactly the declared class) skip the test.
            const bool exact =
                value.IsObject() &&
                (!value.AsObject() || (s.type && static_cast<AS3Object*>(value.AsObject())->GetTraits() ==
                                                     s.type->GetInstanceTraits()));
            if (kind == kBindObject && s.type && !exact) {
                if (!s.type->Coerce(value, coerced)) {
                    if (!vm.IsExceptionPending())
                        vm.ThrowError(
                            ErrorClass::kTypeError, 1034,
                            {vm.ErrorValueText(value), vm.ErrorTypeText(s.type->GetInstanceTraits())});
                    return false;
                }
                stored = &coerced;
            }
            // A namespace is kept with bit 1 of the word set, as the read expects.
            const bool isNamespace = kind == kBindObject && stored->GetKind() == AS3Value::kNamespace;
            // A value that is neither an object nor a namespace stores null. A native object slot
            // can get here with one, as it has no class test above.
            GCObject* p = stored->IsObject() || isNamespace ? stored->AsObject() : nullptr;
            // The new reference is taken before the old one is dropped: when the slot is given the
            // object it already holds, the reverse order could destroy it.
            if (p)
                p->AddRef();
            GCObject*& word = obj->SlotAt<GCObject*>(s.valueIndex);
            // The namespace mark is masked off, since the marked word is not a valid object
            // address.
            GCObject* old = reinterpret_cast<GCObject*>(reinterpret_cast<uintptr_t>(word) & ~uintptr_t(2));
            ReleaseGCSlot(old);
            word = p && isNamespace ? reinterpret_cast<GCObject*>(reinterpret_cast<uintptr_t>(p) | 2) : p;
            return true;
        }
        case kBindBoolean:
            obj->SlotAt<uint8_t>(s.valueIndex) = value.ToBoolean() ? 1 : 0;
            return true;
        case kBindInt:
            return value.ToInt32(obj->SlotAt<int32_t>(s.valueIndex));
        case kBindUInt:
            return value.ToUInt32(obj->SlotAt<uint32_t>(s.valueIndex));
        case kBindNumber:
            return value.ToNumber(obj->SlotAt<double>(s.valueIndex));
        case kBindString: {
            RIr::ASStringEntry*& e = obj->SlotAt<RIr::ASStringEntry*>(s.valueIndex);
            if (value.IsNullOrUndefined()) {
                // A String slot holds null, not the text "null".
                RIr::ASString::ReleaseEntry(e);
                e = nullptr;
                return true;
            }
            RIr::ASString text = vm.GetStringManager().GetEmptyString();
            // A failed conversion returns before the slot is touched.
            if (!value.ToString(text))
                return false;
            // Added before the old entry is released, because both may be the same entry.
            text.GetEntry()->AddRef();
            RIr::ASString::ReleaseEntry(e);
            e = text.GetEntry();
            return true;
        }
        default:
            return false;
        }
    }
    Traits* traits = vm.GetValueInstanceTraits(holder);
    VTable* vt = traits ? traits->GetVTable() : nullptr;
    if (!vt)
        return false;
    if (kind == kBindSetter || kind == kBindGetSet) {
        AS3Value setter, ignored;
        // An accessor pair takes two neighbouring vtable indexes, getter first: with valueIndex 6
        // the getter is 6 and the setter 7. A binding with only a setter also keeps it at the
        // second index.
        vt->GetMethodValue(setter, s.valueIndex + 1);
        // The call takes a writable argument array, so it gets a copy and not the caller's const
        // value.
        AS3Value arg(value);
        return vm.CallFunction(setter, holder, ignored, 1, &arg);
    }
    // Assigning to a method gives 1037; what remains, such as a property with only a getter, gives
    // 1074.
    vm.ThrowError(ErrorClass::kReferenceError, kind == kBindMethod ? 1037 : 1074,
                  {s.name, vm.ErrorHolderText(holder)});
    return false;
}

} // namespace

// The low two bits of word tell what the rest of it points at. Call this only on a found
// reference: FindDynamicProperty marks a miss with the dynamic tag over a null pointer, which
// would be followed here.
bool PropRef::GetValue(VM& vm, AS3Value& out, bool plainMethod) const {
    switch (GetTag()) {
    case kTagSlot:
        return ReadSlot(vm, *GetSlotInfo(), holder, out, plainMethod);
    case kTagDynamic:
        out = *GetDynamicValue();
        return true;
    default:
        // Here the word is the object itself, so the two tag bits are cleared to get its address.
        out.SetObject(reinterpret_cast<GCObject*>(word & ~uintptr_t(3)));
        return true;
    }
}

// Writes through a found reference. A reference that is itself an object has no place to store to
// and is refused.
bool PropRef::SetValue(VM& vm, const AS3Value& value) const {
    switch (GetTag()) {
    case kTagSlot:
        return WriteSlot(vm, *GetSlotInfo(), holder, value);
    case kTagDynamic:
        *GetDynamicValue() = value;
        return true;
    default:
        return false;
    }
}

// AS3Object ------------------------------------------------------------------------------------

AS3Object::AS3Object(Traits* traits)
    : GCObject(&traits->GetVM().GetCollector()), traits_(traits), dyn_(DynAttrHash::GetEmpty()) {}

AS3Object::~AS3Object() {
    if (HostRecord* record = hostData_) {
        // Cleared before the callback, so host code that asks this object for its user data during
        // the call gets null and not a record about to be freed.
        hostData_ = nullptr;
        record->data->OnScriptObjectDestroyed(record->host, this);
        Memory::Free(record);
    }
    DynAttrHash::Destroy(dyn_);
    traits_.Reset();
}

// Shows the collector each reference the object holds: table values, slots that can hold objects,
// and the traits. The two slot loops must report the same references, since which one runs depends
// only on whether the class has its list.
void AS3Object::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    dyn_->VisitValues(collector, visitor);
    if (const Array<uint32_t>* visited = traits_->VisitedSlots()) {
        // The data slots' list, made once per class, instead of the slot table.
        for (uint32_t entry : *visited) {
            // An entry packs the byte offset above two kind bits: 97 is offset 24 (97 >> 2) with
            // kind 1 (97 & 3), an object word that may carry the namespace mark.
            const int32_t at = int32_t(entry >> 2);
            switch (entry & 3) {
            case 0:
                SlotAt<AS3Value>(at).VisitReferents(collector, visitor);
                break;
            case 1: {
                uintptr_t& word = SlotAt<uintptr_t>(at);
                // The visitor is given the address of the word and may read or change the pointer
                // there, so the mark is taken off for the call and put back after it.
                const uintptr_t bit = word & 2;
                word &= ~uintptr_t(2);
                if (word)
                    visitor(collector, reinterpret_cast<GCObject**>(&word));
                word |= bit;
                break;
            }
            default: {
                GCObject*& p = SlotAt<GCObject*>(at);
                if (p)
                    visitor(collector, &p);
                break;
            }
            }
        }
        traits_.Visit(collector, visitor);
        return;
    }
    // Without a list the slot table is walked and gives the same result, more slowly.
    SlotTable& slots = traits_->GetSlots();
    for (int64_t i = 0; i < slots.GetEnd(); ++i) {
        SlotInfo& s = slots.GetSlotInfo(i);
        if (s.valueIndex < 0)
            continue;
        switch (s.GetBindingKind()) {
        case kBindValue:
            SlotAt<AS3Value>(s.valueIndex).VisitReferents(collector, visitor);
            break;
        case kBindObject: {
            uintptr_t& word = SlotAt<uintptr_t>(s.valueIndex);
            uintptr_t bit = word & 2;
            word &= ~uintptr_t(2);
            if (word)
                visitor(collector, reinterpret_cast<GCObject**>(&word));
            word |= bit;
            break;
        }
        case kBindNativeObject: {
            GCObject*& p = SlotAt<GCObject*>(s.valueIndex);
            if (p)
                visitor(collector, &p);
            break;
        }
        // Numbers, booleans and strings hold nothing the collector follows.
        default:
            break;
        }
    }
    traits_.Visit(collector, visitor);
}

// Attaches host data, reusing an existing record, or detaches it when data is null. Neither case
// calls OnScriptObjectDestroyed on the former data; only the destructor does that. False means the
// record could not be allocated.
bool AS3Object::SetHostUserData(void* host, HostUserData* data) {
    if (!data) {
        Memory::Free(hostData_);
        hostData_ = nullptr;
        return true;
    }
    if (!hostData_) {
        hostData_ = static_cast<HostRecord*>(Memory::Alloc(sizeof(HostRecord), kVMStatVM));
        if (!hostData_)
            return false;
    }
    *hostData_ = HostRecord{host, data};
    return true;
}

HostUserData* AS3Object::GetHostUserData() const {
    return hostData_ ? hostData_->data : nullptr;
}

// Counts of the lookup paths taken, shared by all objects. No lookup here depends on them.
uint64_t AS3Object::plainDynamicAccesses_ = 0;
uint64_t AS3Object::runtimeNameAccesses_ = 0;
uint64_t AS3Object::prototypeWalks_ = 0;
uint64_t AS3Object::plainPrototypeSearches_ = 0;
uint64_t AS3Object::classNameProbes_ = 0;

// Asks by name alone, with no namespace, so true rules out a trait of that name more broadly than
// one multiname could.
bool AS3Object::HasNoTraitNamed(const RIr::ASStringEntry* name) const {
    ++classNameProbes_;
    return !traits_->GetSlots().FindNameHead(name);
}

// Decides whether a name can be looked up in the tables directly, without resolving traits. It
// must be a String, not an attribute, open to the public namespace and one that KeepsNameInTable
// accepts. Null sends the caller to the general search and does not mean the name is missing.
const RIr::ASStringEntry* AS3Object::PlainDynamicName(const Multiname& mn) const {
    const AS3Value& name = mn.GetName();
    if (!name.IsString() || mn.IsAttribute())
        return nullptr;
    const RIr::ASStringEntry* entry = name.AsStringNode();
    if (!KeepsNameInTable(entry) || !mn.ContainsNamespace(GetVM().GetPublicNamespace()))
        return nullptr;
    ++plainDynamicAccesses_;
    return entry;
}

// Returns 1 for found, 0 for surely absent and -1 for undecided, when the caller must run the
// general walk. Out is written only on 1 and may be null when just the presence matters.
int AS3Object::FindInPlainPrototypes(const RIr::ASStringEntry* name, AS3Value* out) {
    // The general walk visits each class's prototype and then that prototype's own chain, up to
    // a prototype a later class of the first chain holds. When every prototype is a plain Object
    // and the chain ends at Object, that inner walk reaches only Object's prototype, which the
    // outer walk visits last (or which this is): one table probe a class is the whole search.
    // The name is no trait of Object, since this object's name table holds the whole chain's.
    // Every prototype object is marked and has put its names in the machine's filter: a name
    // none of them ever held misses without a search once the chain is known to be plain.
    VM& vm = GetVM();
    if (traits_->HasPlainPrototypeChain() && !vm.MayBePrototypeName(name))
        return 0;
    ++plainPrototypeSearches_;
    Traits* objectTraits = vm.GetObjectInstanceTraits();
    // Finds the root of the class chain; unless it is Object, the reasoning above does not hold.
    Traits* last = traits_.Get();
    while (Traits* parent = last->GetParent())
        last = parent;
    if (last != objectTraits)
        return -1;
    bool complete = true; // every prototype made and probed
    for (Traits* t = traits_.Get(); t; t = t->GetParent()) {
        Class* klass = t->GetConstructor();
        if (!klass)
            return -1; // the general walk makes it
        AS3Object* proto = klass->GetPrototype();
        if (!proto) {
            // A class without a prototype is passed over, as in the general walk, but the chain
            // may then not be recorded as plain.
            complete = false;
            continue;
        }
        // The walk has come to the object itself, whose own table the caller has already searched.
        if (proto == this)
            return 0;
        if (proto->traits_.Get() != objectTraits)
            return -1;
        if (const int32_t pos = proto->dyn_->Find(name); pos >= 0) {
            if (out)
                *out = proto->dyn_->GetValue(uint32_t(pos));
            return 1;
        }
    }
    // Recorded only after every class was checked, so that later misses on this class can be
    // settled by the name filter alone.
    if (complete)
        traits_->SetPlainPrototypeChain();
    return 0;
}

namespace {

// A run-time name whose text starts with "@" names an attribute.
bool IsAttributeText(const RIr::ASStringEntry* name) {
    // The size is tested first, so an empty name has no first character read.
    return name->size != 0 && name->chars[0] == '@';
}

} // namespace

// Looks up a name known only at run time, in the object's own table and then in the prototypes.
// Uses the same 1, 0 and -1 answers as FindInPlainPrototypes; attribute names and names not kept
// in tables give -1.
int AS3Object::FindByRuntimeName(const RIr::ASStringEntry* name, AS3Value* out) {
    name = name->Interned(); // once, not in each table of the prototype walk
    if (IsAttributeText(name) || !KeepsNameInTable(name))
        return -1;
    int found = 1;
    if (const int32_t pos = dyn_->Find(name); pos >= 0) {
        if (out)
            *out = dyn_->GetValue(uint32_t(pos));
    } else {
        found = FindInPlainPrototypes(name, out);
    }
    // Only lookups settled here are counted, not those handed back to the general search.
    if (found >= 0)
        ++runtimeNameAccesses_;
    return found;
}

// The result tells whether the lookup was settled, not whether the name exists: a sure miss
// returns true with undefined in out. On false the caller must use the general search.
bool AS3Object::GetByRuntimeName(const RIr::ASStringEntry* name, AS3Value& out) {
    const int found = FindByRuntimeName(name, &out);
    if (found == 0)
        out.SetUndefined();
    return found >= 0;
}

// False means nothing was written and the general path must do the write.
bool AS3Object::SetByRuntimeName(const RIr::ASStringEntry* name, const AS3Value& value) {
    name = name->Interned();
    if (IsAttributeText(name) || !KeepsNameInTable(name))
        return false;
    ++runtimeNameAccesses_;
    WriteTableName(name, value);
    return true;
}

// Stores a plain name straight into the table. Callers have already made sure that the name
// belongs there and is no trait.
void AS3Object::WriteTableName(const RIr::ASStringEntry* name, const AS3Value& value) {
    // Overwriting needs no version bump: no name appears or vanishes, so cached lookups still lead
    // to the right place.
    if (const int32_t pos = dyn_->Find(name); pos >= 0) {
        dyn_->GetValue(uint32_t(pos)) = value;
        return;
    }
    // A new name on a global object or Object's prototype may now be found before a cached one.
    if (IsScopeWatched())
        GetVM().BumpScopeVersion();
    // A name missing from the filter would be reported absent by FindInPlainPrototypes, so it has
    // to be entered there as well as in the table.
    if (IsMarkedPrototype())
        GetVM().AddPrototypeName(name);
    DynAttrHash::Set(dyn_, const_cast<RIr::ASStringEntry*>(name), value, 0);
}

// Out is set only when the result is true; false means undecided, not absent.
bool AS3Object::HasByRuntimeName(const RIr::ASStringEntry* name, bool& out) {
    const int found = FindByRuntimeName(name, nullptr);
    if (found < 0)
        return false;
    out = found == 1;
    return true;
}

// Tries the own table, then the plain prototypes, then the full walk, and for names that are not
// plain the VM's general search. A missing property returns false with no error raised here.
bool AS3Object::GetProperty(const Multiname& mn, AS3Value& out) {
    if (const RIr::ASStringEntry* name = PlainDynamicName(mn)) {
        if (const int32_t pos = dyn_->Find(name); pos >= 0) {
            out = dyn_->GetValue(uint32_t(pos));
            return true;
        }
        // A miss goes on through the prototypes, as the general search does.
        if (const int found = FindInPlainPrototypes(name, &out); found >= 0)
            return found == 1;
        PropRef ref;
        FindInPrototypes(traits_.Get(), nullptr, mn, kModeGet, ref);
        return ReadFound(ref, out);
    }
    ObjectKeepAlive keep(this);
    PropRef ref;
    GetVM().FindPropertyBinding(AS3Value(this), mn, kModeGet, ref);
    return ReadFound(ref, out);
}

// False covers both a miss and a getter that threw, which the caller can tell apart by the pending
// exception. Out changes only on success.
bool AS3Object::ReadFound(PropRef& ref, AS3Value& out) {
    if (!ref.IsFound())
        return false;
    AS3Value v;
    if (!ref.GetValue(GetVM(), v, false))
        return false;
    out = std::move(v);
    return true;
}

// Lets a prototype object answer with the function in its own table, possibly one that script put
// there, before the class's fixed method is used. Only public methods with an empty namespace URI
// qualify; on false, ReadSlot makes a bound closure.
bool AS3Object::ReadPrototypeFunction(const SlotInfo& slot, AS3Value& out) const {
    if (!traits_->IsDynamic() || !slot.ns || slot.ns->GetKind() != kNamespacePublic ||
        !slot.ns->GetUri().IsEmpty())
        return false;
    Class* k = traits_->GetConstructor();
    if (!k || !k->IsPrototypeObject(this))
        return false;
    const int32_t pos = dyn_->Find(slot.name.GetEntry());
    if (pos < 0)
        return false;
    out = dyn_->GetValue(uint32_t(pos));
    return true;
}

// A class's methods are public bindings of its prototype object too, where the language has the
// prototype hold them as dynamic functions that script may replace: such a write goes there.
bool AS3Object::IsPrototypeMethodWrite(const PropRef& ref, const Multiname& mn) const {
    // The write must be public and hit a method slot of a dynamic object. SetProperty then stores
    // it as a dynamic property, where WriteSlot would have thrown 1037.
    if (ref.GetTag() != PropRef::kTagSlot || ref.GetSlotInfo()->GetBindingKind() != kBindMethod ||
        !traits_->IsDynamic() || !mn.ContainsNamespace(GetVM().GetPublicNamespace()))
        return false;
    Class* k = traits_->GetConstructor();
    return k && k->IsPrototypeObject(this);
}

// Writes a plain name directly; otherwise it writes to what the search finds, adds a dynamic
// property if nothing is found, or throws 1056 when the class is sealed or the name is not public.
bool AS3Object::SetProperty(const Multiname& mn, const AS3Value& value) {
    if (const RIr::ASStringEntry* name = PlainDynamicName(mn)) {
        WriteTableName(name, value);
        return true;
    }
    ObjectKeepAlive keep(this);
    VM& vm = GetVM();
    PropRef ref;
    vm.FindPropertyBinding(AS3Value(this), mn, kModeSet, ref);
    if (ref.IsFound() && !IsPrototypeMethodWrite(ref, mn))
        return ref.SetValue(vm, value);
    // The search may have come back empty because it threw; adding a property then would hide the
    // failure.
    if (vm.IsExceptionPending())
        return false;
    if (traits_->IsDynamic() && mn.ContainsNamespace(vm.GetPublicNamespace())) {
        AddDynamic(mn.GetName(), value, kAttributeNone);
        // AddDynamic returns nothing, so a name that failed to convert shows only as a pending
        // exception.
        return !vm.IsExceptionPending();
    }
    vm.ThrowError(ErrorClass::kReferenceError, 1056,
                  {vm.ErrorNameText(mn), vm.ErrorHolderText(AS3Value(this))});
    return false;
}

// Takes a zero-based table position, not the one-based index of the enumeration. Out is untouched
// when the position is free.
bool AS3Object::GetDynamicValueAt(uint32_t position, AS3Value& out) {
    if (!dyn_->IsUsed(position))
        return false;
    out = dyn_->GetValue(position);
    return true;
}

bool AS3Object::HasProperty(const Multiname& mn, bool withPrototypes) {
    if (const RIr::ASStringEntry* name = PlainDynamicName(mn)) {
        if (dyn_->Find(name) >= 0)
            return true;
        if (!withPrototypes)
            return false;
        if (const int found = FindInPlainPrototypes(name, nullptr); found >= 0)
            return found == 1;
        PropRef ref;
        FindInPrototypes(traits_.Get(), this, mn, kModeGet, ref);
        return ref.IsFound();
    }
    PropRef ref;
    // Set mode is used for its effect on FindProperty, which then stops at the object itself and
    // leaves the prototypes out.
    FindProperty(mn, withPrototypes ? kModeGet : kModeSet, ref);
    return ref.IsFound();
}

// Only dynamic objects can delete. Deleting a name that was never there answers true, while a name
// that resolves to a trait of the class answers false.
bool AS3Object::DeleteProperty(const Multiname& mn) {
    if (!traits_->IsDynamic())
        return false;
    if (DeleteDynamicProperty(mn))
        return true;
    // A name the object does not hold is gone already (true, as the language answers); only a
    // fixed property refuses.
    if (GetVM().IsExceptionPending())
        return false;
    int64_t index = -1;
    const bool fixed = GetVM().ResolveMultiname(traits_.Get(), mn, index, this) != nullptr;
    return !fixed && !GetVM().IsExceptionPending();
}

// For a name that is not a String, the entry returned belongs to converted, so the caller must
// keep that alive as long as it uses the entry. Null means the conversion failed.
const RIr::ASStringEntry* AS3Object::DynamicNameEntry(const Multiname& mn,
                                                      std::optional<RIr::ASString>& converted) {
    // An interned String name is its own entry: no conversion, its stored hash probes.
    if (mn.GetName().IsString())
        return mn.GetName().AsStringNode();
    converted.emplace(GetVM().GetStringManager().GetEmptyString());
    return ObjectNameToString(mn.GetName(), *converted) ? converted->GetEntry() : nullptr;
}

bool AS3Object::DeleteDynamicProperty(const Multiname& mn) {
    std::optional<RIr::ASString> converted;
    const RIr::ASStringEntry* name = DynamicNameEntry(mn, converted);
    if (!name || !dyn_->Remove(name))
        return false;
    // Removing a name can uncover one further out that it was hiding, so cached scope lookups must
    // be made anew.
    if (IsScopeWatched())
        GetVM().BumpScopeVersion();
    return true;
}

// A plain object accepts a call, does nothing and gives undefined.
bool AS3Object::Call(const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    return true;
}

// Finds the property, fetches it as an unbound function and calls it with this object as receiver.
bool AS3Object::CallProperty(const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    AS3Value self(this);
    PropRef ref;
    vm.FindPropertyBinding(self, mn, kModeCall, ref);
    if (vm.IsExceptionPending())
        return false;
    if (!ref.IsFound()) {
        // On a dynamic object a missing name counts as a value that is not a function (1006); on a
        // sealed one the property itself does not exist (1069).
        if (traits_->IsDynamic())
            vm.ThrowError(ErrorClass::kTypeError, 1006, {vm.ErrorNameText(mn)});
        else
            vm.ThrowError(ErrorClass::kReferenceError, 1069,
                          {vm.ErrorNameText(mn), vm.ErrorHolderText(self)});
        return false;
    }
    AS3Value fn;
    if (!ref.GetValue(vm, fn, true))
        return false;
    // The property exists but holds null or undefined, which gives the same error as a missing one
    // on a dynamic object.
    if (fn.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 1006, {vm.ErrorNameText(mn)});
        return false;
    }
    vm.CallFunction(fn, self, result, argc, argv);
    return !vm.IsExceptionPending();
}

// False without raising an error, so reporting one is left to the caller or to an override.
bool AS3Object::Construct(AS3Value&, uint32_t, AS3Value*) {
    return false;
}

RIr::ASString AS3Object::GetTraitsName() const {
    return traits_->GetName();
}

RIr::ASString AS3Object::GetTraitsQualifiedName(bool dot) const {
    return traits_->GetQualifiedName(dot);
}

// Converts the name and adds it to the table. If the conversion fails nothing is stored, and the
// caller has to look for a pending exception.
void AS3Object::AddDynamic(const AS3Value& name, const AS3Value& value, uint32_t attribute) {
    RIr::ASString text = GetVM().GetStringManager().GetEmptyString();
    if (!ObjectNameToString(name, text))
        return;
    SetDynamicProperty(text, value, attribute);
}

// True for global objects and for Object's own prototype, whose names can change what a cached
// scope lookup should find. The traits comparison rules out other objects before the class is
// asked.
bool AS3Object::IsScopeWatched() const {
    if (traits_->GetTypeCode() == kTypeGlobal)
        return true;
    VM& vm = GetVM();
    if (traits_.Get() != vm.GetObjectInstanceTraits())
        return false;
    Class* k = traits_->GetConstructor();
    return k && k->IsPrototypeObject(this);
}

// Adds or overwrites a table entry without looking at the traits, so it can store a name that is
// also a fixed property, as AddMethodsToPrototype does for methods.
void AS3Object::SetDynamicProperty(const RIr::ASString& name, const AS3Value& value, uint32_t attribute) {
    // A new name on a global object or Object's prototype may now be found before a cached one.
    if (IsScopeWatched() && dyn_->Find(name.GetEntry()) < 0)
        GetVM().BumpScopeVersion();
    if (IsMarkedPrototype())
        GetVM().AddPrototypeName(name.GetEntry());
    // The attribute matters only for a new name, since Set keeps the flags of one already present.
    DynAttrHash::Set(dyn_, name.GetEntry(), value,
                     attribute == kAttributeNotEnumerable ? DynAttrHash::kNotEnumerable : 0);
}

uint32_t AS3Object::GetNextPropertyIndex(uint32_t index) {
    return dyn_->NextIndex(index);
}

void AS3Object::GetNextPropertyName(AS3Value& out, uint32_t index) {
    // The index is one-based, as NextIndex returns it: index 3 is table position 2.
    if (index > 0 && dyn_->IsUsed(index - 1))
        out.SetStringNode(dyn_->GetKey(index - 1).name);
    else
        out.SetUndefined();
}

void AS3Object::GetNextPropertyValue(AS3Value& out, uint32_t index) {
    // At index 0 or a free position out keeps its former value, where GetNextPropertyName would
    // give undefined.
    if (index > 0)
        GetDynamicValueAt(index - 1, out);
}

// Points the reference straight at the value inside this object's table, so it must be used before
// anything adds names: growth moves the values to another block.
void AS3Object::FindDynamicProperty(const Multiname& mn, PropRef& ref) {
    std::optional<RIr::ASString> converted;
    const RIr::ASStringEntry* name = DynamicNameEntry(mn, converted);
    if (!name) {
        ref.Reset();
        return;
    }
    const int32_t pos = dyn_->Find(name);
    // A miss keeps the dynamic tag and the holder, over a null pointer.
    ref.word =
        (pos >= 0 ? reinterpret_cast<uintptr_t>(&dyn_->GetValue(uint32_t(pos))) : 0) | PropRef::kTagDynamic;
    ref.index = -1;
    ref.holder.SetObject(this);
}

// Searches this object alone. Traits come before the table, so a fixed property wins over a
// dynamic one of the same name.
void AS3Object::FindOwnProperty(const Multiname& mn, int mode, PropRef& ref) {
    VM& vm = GetVM();
    ref.Reset();
    if (PlainDynamicName(mn)) {
        // The classes with a search of their own never pass: this object's table is the answer.
        AS3Object::FindDynamicProperty(mn, ref);
        return;
    }
    int64_t index = -1;
    if (SlotInfo* s = vm.ResolveMultiname(traits_.Get(), mn, index, this)) {
        ref.SetSlot(s, index, AS3Value(this));
        return;
    }
    if (vm.IsExceptionPending())
        return;
    // A call on an XML instance does not look among its dynamic properties; reads of it, and calls
    // on the XML class object, do.
    if (traits_->IsDynamic() &&
        (mode != kModeCall || traits_->GetTypeCode() != kTypeXML || traits_->IsClassTraits()))
        FindDynamicProperty(mn, ref);
}

// Adds the prototypes to the object's own search. Set mode stops before them, because a write must
// create a property on this object and not change a shared prototype.
void AS3Object::FindProperty(const Multiname& mn, int mode, PropRef& ref) {
    FindOwnProperty(mn, mode, ref);
    if (ref.IsFound() || mode == kModeSet || GetVM().IsExceptionPending())
        return;
    FindInPrototypes(traits_.Get(), this, mn, mode, ref);
}

namespace {

// The rest of the traits chains being walked, innermost first: a prototype one of them holds is
// searched when that walk reaches it, not before.
struct PrototypeWalk {
    Traits* rest;
    // Points into the callers' native frames, so it is valid only during the nested walk.
    const PrototypeWalk* outer;
};

// Tells whether a walk further out will still come to this prototype, which the inner walk must
// then leave to it.
bool IsLaterPrototype(const PrototypeWalk* walk, const AS3Object* proto) {
    for (; walk; walk = walk->outer) {
        for (Traits* t = walk->rest; t; t = t->GetParent()) {
            if (Class* k = t->GetConstructor(); k && k->IsPrototypeObject(proto))
                return true;
        }
    }
    return false;
}

// A chain of prototypes deeper than this is not followed further (each level is a native frame).
constexpr uint32_t kMaxPrototypeDepth = 512;

// For each class from the object's own upward, searches that class's prototype and then the
// prototype's own chain. With B extending A and plain prototypes, the order is B's, A's, Object's:
// each inner walk stops at Object's prototype because the outer one still has it ahead.
void WalkPrototypes(Traits* traits, const AS3Object* self, const PrototypeWalk* outer, uint32_t depth,
                    const Multiname& mn, int mode, PropRef& ref) {
    for (Traits* t = traits; t; t = t->GetParent()) {
        // Classes are made on demand, and one not yet made could have a prototype that holds the
        // name.
        if (!t->GetConstructor())
            t->MakeClass();
        Class* klass = t->GetConstructor();
        AS3Object* proto = klass ? klass->GetPrototype() : nullptr;
        if (!proto)
            continue;
        // Going past the object itself or a prototype still to come would search it twice or run
        // in circles.
        if (proto == self || IsLaterPrototype(outer, proto))
            return;
        proto->FindOwnProperty(mn, mode, ref);
        // At the depth limit the prototype itself has still been searched; only what lies beyond
        // it is dropped.
        if (ref.IsFound() || proto->GetVM().IsExceptionPending() || depth >= kMaxPrototypeDepth)
            return;
        const PrototypeWalk walk{t->GetParent(), outer};
        WalkPrototypes(proto->GetTraits(), proto, &walk, depth + 1, mn, mode, ref);
        if (ref.IsFound() || proto->GetVM().IsExceptionPending())
            return;
    }
}

} // namespace

// Starts the walk with no outer chains. Self may be null, in which case the walk does not stop at
// the starting object.
void AS3Object::FindInPrototypes(Traits* traits, const AS3Object* self, const Multiname& mn, int mode,
                                 PropRef& ref) {
    ++prototypeWalks_;
    WalkPrototypes(traits, self, nullptr, 0, mn, mode, ref);
}

// Class ----------------------------------------------------------------------------------------

Class* Class::Create(ClassTraits* traits) {
    // Static slots live in the same block as the Class, at byte offsets. The block must therefore
    // reach the end of the furthest one: a slot at offset 200 needs at least 200 +
    // sizeof(AS3Value) bytes, whatever its type.
    size_t size = sizeof(Class);
    SlotTable& slots = traits->GetSlots();
    for (int64_t i = 0; i < slots.GetEnd(); ++i) {
        SlotInfo& s = slots.GetSlotInfo(i);
        if (IsDataBinding(s.GetBindingKind()) && s.valueIndex >= 0)
            size = std::max(size, size_t(s.valueIndex) + sizeof(AS3Value));
    }
    void* block = Memory::Alloc(size, kStatClassObject);
    if (!block)
        return nullptr;
    // No constructor runs for the slots past the Class members. Zeroing them gives null pointers,
    // which VisitChildren skips.
    memset(block, 0, size);
    return ::new (block) Class(traits);
}

Class::Class(ClassTraits* traits) : AS3Object(traits) {
    if (Traits* parent = traits->GetParent()) {
        InstanceTraits* pit =
            parent->IsClassTraits() ? static_cast<ClassTraits*>(parent)->GetInstanceTraits() : nullptr;
        if (pit) {
            // Makes the parent class first if needed, and by the same step its own parents, so the
            // link is set before this class is used.
            if (!pit->GetConstructor())
                pit->MakeClass();
            parentClass_ = static_cast<AS3Object*>(pit->GetConstructor());
        }
    }
    // From here on the instance traits name this object as their constructor.
    if (InstanceTraits* it = traits->GetInstanceTraits())
        it->AdoptConstructor(this);
}

Class::~Class() {
    prototype_.Reset();
    parentClass_.Reset();
}

// The parent class and the prototype are held outside the slots, so the base visit does not reach
// them.
void Class::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    AS3Object::VisitChildren(collector, visitor);
    parentClass_.Visit(collector, visitor);
    prototype_.Visit(collector, visitor);
}

// Calling a class converts a value to it and makes no instance. Exactly one argument is needed,
// and result changes only on success.
bool Class::Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    if (argc != 1) {
        vm.ThrowError(ErrorClass::kRangeError, 1112, {ErrorArg::Number(argc)});
        return false;
    }
    AS3Value out;
    if (!GetClassTraits()->Coerce(argv[0], out)) {
        vm.ThrowError(ErrorClass::kTypeError, 1034,
                      {vm.ErrorValueText(argv[0]), vm.ErrorTypeText(GetClassTraits()->GetInstanceTraits())});
        return false;
    }
    result = std::move(out);
    return true;
}

// Allocates an instance, runs its init hook and then its constructor, in that order. After a
// constructor that threw, the result is false although result still holds the object.
bool Class::Construct(AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    if (!it || !it->MakeInstance(result) || !result.IsObject() || !result.AsObject()) {
        // No instance: nothing to initialise or construct.
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    if (it->HasConstructor()) {
        auto* object = static_cast<AS3Object*>(result.AsObject());
        object->InitHook(0);
        it->RunConstructor(object, argc, argv);
    }
    return !vm.IsExceptionPending();
}

// Makes the prototype on first request and returns the same one from then on; null means it could
// not be made. The class keeps the reference, so the caller must not release it.
AS3Object* Class::GetPrototype() {
    if (!prototype_) {
        AS3Object* p = MakePrototype();
        if (!p)
            return nullptr;
        // Stored before InitPrototype, which adds names through SetDynamicProperty; that in turn
        // may ask whether this object is its class's prototype.
        prototype_.Adopt(p);
        // Its names so far go into the machine's filter of prototype names, later ones as added.
        p->MarkPrototype();
        DynAttrHash* names = p->GetDynamicTable();
        for (uint32_t i = 0; i < names->GetCapacity(); ++i) {
            if (names->IsUsed(i))
                GetVM().AddPrototypeName(names->GetKey(i).name);
        }
        InitPrototype(p);
    }
    return static_cast<AS3Object*>(prototype_.Get());
}

// Makes a plain Object instance, which is what lets FindInPlainPrototypes treat the chain as one
// probe per class.
AS3Object* Class::MakePrototype() {
    InstanceTraits* objectTraits = GetVM().GetObjectInstanceTraits();
    AS3Value v;
    if (!objectTraits || !objectTraits->MakeInstance(v))
        return nullptr;
    auto* o = static_cast<AS3Object*>(v.AsObject());
    o->AddRef(); // the value's reference goes with v; the caller gets its own
    return o;
}

// Fills the prototype from the root class down, so a method of a derived class replaces the
// parent's of the same name. "constructor" is set last at each level and ends up as the class
// being set up, not an ancestor.
void Class::InitPrototype(AS3Object* prototype) {
    // Classes of ABC files give their prototypes only "constructor".
    if (GetClassTraits()->GetFlags() & Traits::kFlagAbc) {
        SetPrototypeConstructor(prototype);
        return;
    }
    if (Class* parent = GetParentClass())
        parent->InitPrototype(prototype);
    AddMethodsToPrototype(prototype);
    SetPrototypeConstructor(prototype);
}

// Copies the methods, but no accessors or data, into the prototype's table as closures bound to
// it. They are not enumerable, so a for-in loop does not list them.
void Class::AddMethodsToPrototype(AS3Object* prototype) {
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    VTable* vt = it ? it->GetVTable() : nullptr;
    if (!vt)
        return;
    SlotTable& slots = it->GetSlots();
    for (int64_t i = 0; i < slots.GetEnd(); ++i) {
        SlotEntry& e = slots.GetEntry(i);
        if (e.info.GetBindingKind() != kBindMethod)
            continue;
        AS3Value closure;
        vt->MakeMethodClosure(closure, e.info.valueIndex, prototype);
        prototype->SetDynamicProperty(e.name, closure, kAttributeNotEnumerable);
    }
}

// Kept out of enumeration like the methods.
void Class::SetPrototypeConstructor(AS3Object* prototype) {
    prototype->SetDynamicProperty(GetVM().GetStringManager().CreateFromCString("constructor"), AS3Value(this),
                                  kAttributeNotEnumerable);
}

// Instance -------------------------------------------------------------------------------------

Instance::Instance(InstanceTraits* traits) : AS3Object(traits) {
    traits->InitSlots(this);
}

// For memory that is already zeroed, so InitSlots is not run.
Instance::Instance(InstanceTraits* traits, ZeroedBlock) : AS3Object(traits) {}

Instance::~Instance() {
    // Done here because the base destructor drops the traits, which are needed to know what each
    // slot holds.
    traits_->ReleaseSlotValues(this);
}

// Ends the instance and gives its block back to its class for reuse, or to the heap when the class
// is going away too and could not keep it.
void Instance::DeleteThis() {
    Traits* traits = traits_.Get();
    // A traits pointer tagged by the collector belongs to garbage dying with this instance.
    if (traits_.IsTagged() || traits->GetRefCount() <= 1) {
        this->~Instance();
        Memory::Free(this);
        return;
    }
    // The destructor drops this instance's reference to the traits; this one keeps them alive
    // until the block has been handed over.
    GCPtr<Traits> keep(traits);
    this->~Instance();
    traits->PushFreeBlock(this);
}

// An instance is not a constructor, so using new on one raises TypeError 1007.
bool Instance::Construct(AS3Value&, uint32_t, AS3Value*) {
    GetVM().ThrowError(ErrorClass::kTypeError, 1007);
    return false;
}

} // namespace AS3
} // namespace Rediduduv
