// Dictionary storage (entries at fixed positions chained from buckets, so for-in positions stay
// put while the table grows), key normalisation, weak keys and the class record.
#include "as3/classes/toplevel/utils/Dictionary.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/gc/DeferredRelease.h"
#include "as3/vm/value/ParseIndexString.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Hash table whose entries live in one array and keep their positions; heads_ holds the first
// entry of each bucket and next links the rest. Property calls turn a name into a key through
// KeyOfName, then Set, Find and Remove normalise it, hash it and walk one chain. Removed entries
// go on a free list that Set draws from before it takes unused positions. Entries whose weak key
// died are dropped by the lookups of Set and Find, by RemoveDeadKeys and by the collector's
// marking visit. Enumeration goes by position, so it relies on removal and growth moving no entry.
constexpr uint32_t kStatDictionary = 339;
// Stored in next. A chain ends with -1, and both values are negative, so a walk that tests for i
// >= 0 stops at either.
constexpr int32_t kFreeEntry = -2;
// Ends the free list, which runs through hash: a free entry keeps the next free position there, a
// used one its key's hash. Since next tells the two apart, a used entry may have this value as its
// hash.
constexpr uint32_t kNoFree = 0xFFFFFFFFu;

// Every input bit reaches the low bits the buckets are taken from: object keys are aligned
// addresses whose low bits never change.
uint32_t DictMix(uint64_t x) {
    // Each shift and each odd multiplier can be undone on 64 bits, so different inputs collide
    // only through the final cut to 32 bits.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return uint32_t(x);
}

class DictionaryInstanceTraits : public InstanceTraits {
public:
    DictionaryInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) Dictionary(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<Dictionary>(layout, out);
    }
    // Without an argument weakKeys_ keeps its default, false. The flag acts on insertion, so keys
    // stored before it is set stay as they are.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        if (argc > 0)
            static_cast<Dictionary*>(object)->SetWeakKeys(argv[0].ToBoolean());
    }
};

ClassTraits* MakeDictionaryClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, DictionaryInstanceTraits>(vm, desc, kTypeDictionary);
}

const NativeTypeDesc kDictionaryType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic,
                                        uint16_t(sizeof(Dictionary)),
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        "Dictionary",
                                        "flash.utils",
                                        &kObjectClassType,
                                        kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kDictionaryClassDesc = {
    &kDictionaryType, MakeDictionaryClass, nullptr, nullptr, nullptr, nullptr};

Dictionary::~Dictionary() {
    // Each entry's value before its key, from the last to the first.
    for (uint32_t i = used_; i-- > 0;) {
        Entry& e = entries_[i];
        e.value.~AS3Value();
        e.key.~AS3Value();
    }
    // Grow constructs keys and values over the whole capacity, so entries never used need their
    // destructors too. Without a table capacity_ is 0 and both loops are skipped.
    for (uint32_t i = used_; i < capacity_; ++i) {
        entries_[i].value.~AS3Value();
        entries_[i].key.~AS3Value();
    }
    Memory::Free(entries_);
    Memory::Free(heads_);
}

// Brings equal names to one form before hashing: the int 5 and the string "5" both become the
// Number 5, and true becomes the string "true". Non-null objects and namespaces pass through as
// they are.
void Dictionary::NormaliseKey(const AS3Value& key, AS3Value& out) const {
    switch (key.GetKind()) {
    case AS3Value::kObject:
        // Only a real object is a key by identity. Null falls through to its text, so null and the
        // string "null" name the same entry.
        if (key.AsObject())
            break;
        [[fallthrough]];
    case AS3Value::kUndefined:
    case AS3Value::kBoolean:
    case AS3Value::kInt:
    case AS3Value::kUInt:
    case AS3Value::kNumber:
    case AS3Value::kString: {
        // Other keys name entries by their text, as object properties do; a text that spells an
        // index is the Number.
        RIr::ASString s = GetVM().GetStringManager().GetEmptyString();
        // When the conversion to text fails, the key is used as it stands.
        if (key.IsString())
            key.AsString(s);
        else if (!key.ToString(s))
            break;
        double d = 0;
        if (ParseIndexString(s.ToCStr(), s.GetSize(), d))
            out.SetNumber(d);
        else
            out.SetString(s);
        return;
    }
    default:
        break;
    }
    out = key;
    // The working key holds its object strongly, since SameKey reads it with AsObject; Set decides
    // separately whether the stored copy becomes weak.
    if (out.IsWeak())
        out.MakeStrong();
}

// The kind is added to the payload to spread equal payloads of different kinds. Keys that SameKey
// calls equal must hash alike here, or a lookup would miss the entry.
uint32_t Dictionary::HashOf(const AS3Value& key) {
    uint32_t kind = key.GetKind();
    switch (kind) {
    case AS3Value::kNumber: {
        double d = key.AsNumber();
        uint64_t bits = 0;
        if (d == 0)
            d = 0; // -0 and 0 are one key
        // NaN has many bit patterns but SameKey treats them as one key, so all of them hash from
        // one pattern.
        if (std::isnan(d))
            bits = 0x7FF8000000000000ull;
        else
            memcpy(&bits, &d, sizeof bits);
        return DictMix(bits + kind);
    }
    case AS3Value::kString:
        return DictMix(uint64_t(RIr::ASString(key.AsStringNode()).GetHash()) + kind);
    case AS3Value::kBoolean:
        return DictMix(uint64_t(key.AsBool()) + kind);
    case AS3Value::kNamespace:
    case AS3Value::kObject:
        return DictMix(reinterpret_cast<uintptr_t>(key.AsObject()) + kind);
    // Two keys of such a kind are equal to SameKey, so the kind alone is hashed.
    default:
        return DictMix(kind);
    }
}

bool Dictionary::SameKey(const AS3Value& stored, const AS3Value& key) {
    uint32_t kind = stored.GetKind();
    if (kind != key.GetKind())
        return false;
    switch (kind) {
    case AS3Value::kNumber: {
        double a = stored.AsNumber(), b = key.AsNumber();
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    case AS3Value::kString: {
        if (stored.AsStringNode() == key.AsStringNode())
            return true;
        // Different nodes may carry the same text, so the sizes and then the bytes decide.
        RIr::ASString x(stored.AsStringNode()), y(key.AsStringNode());
        return x.GetSize() == y.GetSize() && memcmp(x.ToCStr(), y.ToCStr(), x.GetSize()) == 0;
    }
    case AS3Value::kBoolean:
        return stored.AsBool() == key.AsBool();
    case AS3Value::kNamespace:
    case AS3Value::kObject:
        // A weak key compares by its proxy's target (null once the object died).
        return (stored.IsWeak() ? static_cast<GCObject*>(stored.GetWeakProxy()->target)
                                : stored.AsObject()) == key.AsObject();
    default:
        return true;
    }
}

// Returns a position or -1 and leaves dead entries in place. The capacity is a power of two, so
// the mask gives the bucket: hash 45 falls in bucket 5 of 8 and in bucket 13 of 16.
int32_t Dictionary::Lookup(const AS3Value& key, uint32_t hash) const {
    if (!capacity_)
        return -1;
    for (int32_t i = heads_[hash & (capacity_ - 1)]; i >= 0; i = entries_[i].next) {
        if (entries_[i].hash == hash && SameKey(entries_[i].key, key))
            return i;
    }
    return -1;
}

int32_t Dictionary::LookupPruning(const AS3Value& key, uint32_t hash) {
    if (!capacity_)
        return -1;
    for (int32_t i = heads_[hash & (capacity_ - 1)]; i >= 0;) {
        // Read first, because RemoveAt overwrites next with the free marker and the walk would
        // stop there.
        const int32_t next = entries_[i].next;
        if (!IsLive(entries_[i]))
            RemoveAt(i, nullptr);
        else if (entries_[i].hash == hash && SameKey(entries_[i].key, key))
            return i;
        i = next;
    }
    return -1;
}

// Doubles the table, starting at 8. Both arrays are allocated before anything moves, so on failure
// the old table is still whole.
bool Dictionary::Grow() {
    uint32_t capacity = capacity_ ? capacity_ * 2 : 8;
    auto* entries = static_cast<Entry*>(Memory::Alloc(sizeof(Entry) * capacity, kStatDictionary));
    auto* heads = static_cast<int32_t*>(Memory::Alloc(sizeof(int32_t) * capacity, kStatDictionary));
    if (!entries || !heads) {
        Memory::Free(entries);
        Memory::Free(heads);
        return false;
    }
    for (uint32_t i = 0; i < capacity; ++i) {
        heads[i] = -1;
        Entry* e = &entries[i];
        // Positions not used yet carry the free marker without being on the free list; Set reaches
        // them through used_.
        e->next = kFreeEntry;
        e->hash = kNoFree;
        if (i < capacity_) {
            ::new (&e->key) AS3Value(std::move(entries_[i].key));
            ::new (&e->value) AS3Value(std::move(entries_[i].value));
            // The new mask makes the old links void, so used entries are reset and linked again
            // below. Free entries keep their marker and, through the copied hash, their place in
            // the free list.
            e->next = entries_[i].next == kFreeEntry ? kFreeEntry : -1;
            e->hash = entries_[i].hash;
            entries_[i].key.~AS3Value();
            entries_[i].value.~AS3Value();
        } else {
            ::new (&e->key) AS3Value();
            ::new (&e->value) AS3Value();
        }
    }
    // Chains again in the new bucket count; positions stay.
    for (uint32_t i = 0; i < used_; ++i) {
        if (entries[i].next == kFreeEntry)
            continue;
        uint32_t b = entries[i].hash & (capacity - 1);
        entries[i].next = heads[b];
        heads[b] = int32_t(i);
    }
    Memory::Free(entries_);
    Memory::Free(heads_);
    entries_ = entries;
    heads_ = heads;
    capacity_ = capacity;
    return true;
}

// Replaces the value of an existing entry or inserts a new one; false means that the table could
// not grow. The lookup comes before a position is chosen because the dead entries it prunes become
// free and lower count_.
bool Dictionary::Set(const AS3Value& rawKey, const AS3Value& value) {
    AS3Value key;
    NormaliseKey(rawKey, key);
    uint32_t hash = HashOf(key);
    int32_t pos = LookupPruning(key, hash);
    if (pos >= 0) {
        entries_[pos].value = value;
        return true;
    }
    // With no free entry count_ equals used_, and the limit below keeps it under any capacity but
    // zero, so this step creates the first table.
    if (free_ < 0 && used_ == capacity_ && !Grow())
        return false;
    // At most four fifths are filled. With capacity 8 the sixth entry gives 30 against 32 and
    // fits; the seventh gives 35 and doubles the table to 16.
    if ((count_ + 1) * 5 > capacity_ * 4 && !Grow())
        return false;
    int32_t at;
    if (free_ >= 0) {
        at = free_;
        // The link to the next free position must be read before hash is overwritten below.
        free_ = entries_[at].hash == kNoFree ? -1 : int32_t(entries_[at].hash);
    } else {
        at = int32_t(used_++);
    }
    Entry& e = entries_[at];
    e.key = key;
    // The hash was taken while the key was strong and is stored with the entry, so RemoveAt can
    // still find the chain after the object has died.
    if (weakKeys_ && (key.GetKind() == AS3Value::kObject || key.GetKind() == AS3Value::kNamespace))
        e.key.MakeWeak();
    e.value = value;
    e.hash = hash;
    uint32_t b = hash & (capacity_ - 1);
    e.next = heads_[b];
    heads_[b] = at;
    ++count_;
    return true;
}

// Unlinks an entry and puts it at the front of the free list. The position must be in use, as the
// search for the link leading to it has no other end. With keepValue the caller receives the value
// instead of having it released here.
void Dictionary::RemoveAt(int32_t pos, AS3Value* keepValue) {
    Entry& e = entries_[pos];
    int32_t* link = &heads_[e.hash & (capacity_ - 1)];
    while (*link != pos)
        link = &entries_[*link].next;
    *link = e.next;
    if (keepValue)
        *keepValue = std::move(e.value);
    e.value.SetUndefined();
    e.key.SetUndefined();
    e.next = kFreeEntry;
    // Removing position 2 and then 5 leaves free_ at 5, entry 5 linked to 2 and entry 2 ending the
    // list, so the next insertion reuses 5.
    e.hash = free_ < 0 ? kNoFree : uint32_t(free_);
    free_ = pos;
    --count_;
}

// The pointer leads into entries_, so it must not be kept across an insertion, which may replace
// the array. The lookup prunes, so even a read can lower count_.
AS3Value* Dictionary::Find(const AS3Value& rawKey) {
    AS3Value key;
    NormaliseKey(rawKey, key);
    int32_t pos = LookupPruning(key, HashOf(key));
    return pos < 0 ? nullptr : &entries_[pos].value;
}

bool Dictionary::Remove(const AS3Value& rawKey) {
    AS3Value key;
    NormaliseKey(rawKey, key);
    // A dead weak key compares as null and matches no living object, so removal needs no pruning.
    int32_t pos = Lookup(key, HashOf(key));
    if (pos < 0)
        return false;
    RemoveAt(pos, nullptr);
    return true;
}

void Dictionary::RemoveDeadKeys() {
    // RemoveAt moves no other entry, so removing during the scan skips nothing.
    for (uint32_t i = 0; i < used_; ++i) {
        if (entries_[i].next != kFreeEntry && !IsLive(entries_[i]))
            RemoveAt(int32_t(i), nullptr);
    }
}

void Dictionary::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    // The marking visit is the first of a pass: entries removed there are never reported, and
    // their values wait for the end of the pass, so no object dies in the middle of it.
    const bool sweep = weakKeys_ && visitor == GCCollector::MarkGrayChild &&
                       (collector->GetFlags() & GCCollector::kFlagPassRunning);
    for (uint32_t i = 0; i < used_; ++i) {
        Entry& e = entries_[i];
        if (e.next == kFreeEntry)
            continue;
        if (sweep && !IsLive(e)) {
            AS3Value value;
            RemoveAt(int32_t(i), &value);
            // Only these values are handed to the collector; others are let go when value leaves
            // its scope.
            if (value.IsObject() || value.GetKind() >= AS3Value::kNamespace) {
                auto* record = new DeferredRelease(std::move(value));
                if (record) {
                    collector->DeferRelease(record);
                    record->Release();
                }
            }
            continue;
        }
        if (!e.key.IsWeak())
            e.key.VisitReferents(collector, visitor);
        e.value.VisitReferents(collector, visitor);
    }
}

bool Dictionary::KeyOfName(const Multiname& mn, AS3Value& key) const {
    // An object is a key by identity whatever namespace qualifies it; any other name is an
    // entry only in the public namespace. Undefined, null, "" and "*" are keys like the rest:
    // here they never stand for any name.
    const AS3Value& name = mn.GetName();
    if (!IsObjectKey(name) && !mn.ContainsNamespace(GetVM().GetPublicNamespace()))
        return false;
    key = name;
    return true;
}

// A public name becomes an entry even if the class has a member so named, and GetProperty then
// finds the entry first.
bool Dictionary::SetProperty(const Multiname& mn, const AS3Value& value) {
    AS3Value key;
    if (!KeyOfName(mn, key))
        return Instance::SetProperty(mn, value);
    if (!Set(key, value)) {
        GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    return true;
}

bool Dictionary::GetProperty(const Multiname& mn, AS3Value& out) {
    AS3Value key;
    if (!KeyOfName(mn, key))
        return Instance::GetProperty(mn, out);
    if (AS3Value* v = Find(key)) {
        out = *v;
        return true;
    }
    // Not an entry: the class's and the prototypes' members, which an object key (never its
    // text) and undefined or null (never "any name") do not name.
    if (NamesNoMember(key)) {
        out = AS3Value();
        return false;
    }
    return Instance::GetProperty(mn, out);
}

bool Dictionary::HasProperty(const Multiname& mn, bool withPrototypes) {
    AS3Value key;
    if (!KeyOfName(mn, key))
        return Instance::HasProperty(mn, withPrototypes);
    return Find(key) || (!NamesNoMember(key) && Instance::HasProperty(mn, withPrototypes));
}

// Only entries can be deleted; a name that is no key gives false, as does a key without an entry.
bool Dictionary::DeleteProperty(const Multiname& mn) {
    AS3Value key;
    return KeyOfName(mn, key) && Remove(key);
}

// Takes the name as a key without the namespace test of SetProperty.
void Dictionary::AddDynamic(const AS3Value& name, const AS3Value& value, uint32_t) {
    if (!Set(name, value))
        GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
}

bool Dictionary::GetDynamicValueAt(uint32_t position, AS3Value& out) {
    if (position >= used_ || entries_[position].next == kFreeEntry)
        return false;
    out = entries_[position].value;
    return true;
}

// Takes the position to start from and returns the found position plus one, so the result serves
// as the next start and 0 means the end. With entries at positions 0 and 2 the calls give 1, 3 and
// 0.
uint32_t Dictionary::GetNextPropertyIndex(uint32_t index) {
    for (uint32_t i = index; i < used_; ++i) {
        if (entries_[i].next != kFreeEntry && IsLive(entries_[i]))
            return i + 1;
    }
    return 0;
}

// An index whose entry has been removed gives undefined. A later Set may fill that position again,
// and the index then names the new key.
void Dictionary::GetNextPropertyName(AS3Value& out, uint32_t index) {
    if (index == 0 || index > used_ || entries_[index - 1].next == kFreeEntry) {
        out.SetUndefined();
        return;
    }
    out.CopyConstructStrong(entries_[index - 1].key);
}

void Dictionary::GetNextPropertyValue(AS3Value& out, uint32_t index) {
    if (index == 0 || !GetDynamicValueAt(index - 1, out))
        out.SetUndefined();
}

void Dictionary::FindDynamicProperty(const Multiname& mn, PropRef& ref) {
    AS3Value key;
    if (!KeyOfName(mn, key)) {
        ref.Reset();
        return;
    }
    AS3Value* v = Find(key);
    // Without an entry the word is the tag alone. Otherwise it carries an address inside entries_,
    // which the next growth of the table frees.
    ref.word = reinterpret_cast<uintptr_t>(v) | PropRef::kTagDynamic;
    ref.index = -1;
    ref.holder.SetObject(this);
}

} // namespace AS3
} // namespace Rediduduv
