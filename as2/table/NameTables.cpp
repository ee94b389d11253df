// Entry rules of the script-2 tables: what adding, replacing, removing and destroying count and
// release.
#include "as2/table/NameTables.h"

#include <new>

#include "as2/object/Object.h"
#include "rir/display/DisplayObject.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

// Fills and empties the entries of the script-2 tables; NameTable itself does the bucket work. A
// Set first searches for the key and, on a hit, assigns into the present entry. On a miss it takes
// a raw slot from InsertSlot, counts the name where there is one and fills every field. That must
// finish before the table is used again, because later walks hash the entry through its key.
// RemoveAt and Destroy call back into the release rules, which differ only for members and
// watchpoints.
RIr::ASStringEntry* LowerCaseOf(RIr::ASStringEntry* name) {
    if (name->lowerCase)
        return name->lowerCase;
    return RIr::ASString(name).GetLowerCase();
}

namespace {

// Stores name in a present entry: the new one is counted before the old one goes.
void RestoreName(RIr::ASStringEntry*& slot, RIr::ASStringEntry* name) {
    // Both callers come here after an identity match, so old and name are the same entry and the
    // count ends where it began. Releasing first could drop the last count and leave the slot
    // pointing at a freed entry.
    name->AddRef();
    RIr::ASStringEntry* old = slot;
    slot = name;
    old->Release();
}

} // namespace

// --- members and local variables ---

uint64_t MemberTraits::Hash(const Entry& e) {
    return e.name->GetHash();
}

// RemoveAt takes the entry's home before calling this, since Hash reads the name. The fields are
// not cleared, because the bucket is then overwritten by its successor or marked free.
void MemberTraits::ReleaseRemoved(Entry& e) {
    e.name->Release();
    e.value.Release();
}

void MemberTraits::ReleaseDestroyed(Entry& e) {
    e.name->Release();
    ReleaseUncollected(e.value);
}

// No search is made here. A name already present would get a second entry in the same chain, and
// removing the name would take out just one of them.
bool MemberTable::Add(Heap* heap, RIr::ASStringEntry* name, const Value& value, uint8_t flags) {
    // With 8 buckets and 7 entries, 7 * 5 = 35 exceeds 8 * 4 = 32, so the eighth insert first
    // grows the table to 16. Even without growth an occupant of the home bucket is moved, so
    // earlier indices and entry pointers no longer hold.
    MemberEntry* e = InsertSlot(heap, name->GetHash());
    if (!e)
        return false;
    // Counted only once the slot exists, so a failed insert leaves the name's count as it was.
    name->AddRef();
    e->name = name;
    // The slot may still hold the bytes of an entry that moved to another bucket, so the value is
    // constructed, not assigned over them.
    new (&e->value) Value(value);
    // Set after the copy, so that the argument decides the flags.
    e->value.SetMemberFlags(flags);
    return true;
}

bool MemberTable::Set(Heap* heap, RIr::ASStringEntry* name, const Value& member) {
    int64_t i = FindName(name, true);
    if (i < 0)
        return Add(heap, name, member, member.GetMemberFlags());
    MemberEntry& e = At(i);
    RestoreName(e.name, name);
    e.value.Assign(member);
    e.value.SetMemberFlags(member.GetMemberFlags());
    return true;
}

// When case is ignored, a hit keeps the first spelling: setting "Count" and then "count" leaves
// one entry named "Count" with the second value.
bool LocalVariableTable::Set(Heap* heap, RIr::ASStringEntry* name, const Value& value, bool caseSensitive) {
    int64_t i = FindName(name, caseSensitive);
    if (i >= 0) {
        At(i).value.Assign(value);
        return true;
    }
    MemberEntry* e = InsertSlot(heap, name->GetHash());
    if (!e)
        return false;
    name->AddRef();
    e->name = name;
    new (&e->value) Value(value);
    return true;
}

// --- watchpoints ---

uint64_t WatchpointTraits::Hash(const Entry& e) {
    return e.name->GetHash();
}

void WatchpointTraits::ReleaseRemoved(Entry& e) {
    e.name->Release();
    e.callback.Release();
    e.userData.Release();
}

void WatchpointTraits::ReleaseDestroyed(Entry& e) {
    e.name->Release();
    // Both pointers are dropped without a release, unlike in ReleaseRemoved, which gives the
    // callback's counts back at once.
    e.callback.function = nullptr;
    e.callback.localFrame = nullptr;
    ReleaseUncollected(e.userData);
}

bool WatchpointTable::Set(Heap* heap, RIr::ASStringEntry* name, const FunctionRef& callback,
                          const Value& userData, bool caseSensitive) {
    int64_t i = FindName(name, caseSensitive);
    if (i >= 0) {
        WatchpointEntry& e = At(i);
        e.callback.Assign(callback);
        e.userData.Assign(userData);
        return true;
    }
    WatchpointEntry* e = InsertSlot(heap, name->GetHash());
    if (!e)
        return false;
    name->AddRef();
    e->name = name;
    new (&e->callback) FunctionRef(callback);
    new (&e->userData) Value(userData);
    return true;
}

// --- registered classes ---

uint64_t ClassTraits::Hash(const Entry& e) {
    return e.name->GetHash();
}

// Also serves as the destroy rule, so tearing down the registry releases each constructor instead
// of leaving it to the collector.
void ClassTraits::ReleaseRemoved(Entry& e) {
    e.name->Release();
    e.constructor.Release();
}

bool ClassRegistry::Set(Heap* heap, RIr::ASStringEntry* name, const FunctionRef& constructor,
                        bool caseSensitive) {
    int64_t i = FindName(name, caseSensitive);
    if (i >= 0) {
        At(i).constructor.Assign(constructor);
        return true;
    }
    ClassEntry* e = InsertSlot(heap, name->GetHash());
    if (!e)
        return false;
    name->AddRef();
    e->name = name;
    new (&e->constructor) FunctionRef(constructor);
    return true;
}

// --- external callbacks ---

uint64_t ExternalCallbackTraits::Hash(const Entry& e) {
    return e.name->GetHash();
}

void ExternalCallbackTraits::ReleaseRemoved(Entry& e) {
    e.name->Release();
    e.callback.method.Release();
    if (RIr::DisplayObjectHandle* handle = e.callback.display) {
        // Cleared before the release, so nothing the release sets off can find the old pointer in
        // the entry.
        e.callback.display = nullptr;
        handle->Release();
    }
    if (Object* instance = e.callback.instance) {
        e.callback.instance = nullptr;
        ReleaseObject(instance);
    }
}

bool ExternalCallbackTable::Set(Heap* heap, RIr::ASStringEntry* name, const ExternalCallback& callback) {
    int64_t i = FindName(name, true);
    ExternalCallbackEntry* e;
    if (i >= 0) {
        e = &At(i);
        RestoreName(e->name, name);
        AssignObjectRef(&e->callback.instance, callback.instance);
        // The new handle is counted before the old one is released, which keeps it alive when both
        // are the same.
        if (callback.display)
            callback.display->AddRef();
        RIr::DisplayObjectHandle* old = e->callback.display;
        e->callback.display = callback.display;
        if (old)
            old->Release();
        e->callback.method.Assign(callback.method);
        return true;
    }
    e = InsertSlot(heap, name->GetHash());
    if (!e)
        return false;
    name->AddRef();
    e->name = name;
    // Gives the raw slot null pointers first, since AssignObjectRef replaces what the field
    // already holds.
    new (&e->callback) ExternalCallback();
    AssignObjectRef(&e->callback.instance, callback.instance);
    if (callback.display)
        callback.display->AddRef();
    e->callback.display = callback.display;
    e->callback.method.Assign(callback.method);
    return true;
}

// --- shared objects ---

uint64_t SharedObjectTraits::Hash(const Entry& e) {
    return e.name->GetHash();
}

void SharedObjectTraits::ReleaseRemoved(Entry& e) {
    e.name->Release();
    if (Object* object = e.object) {
        e.object = nullptr;
        ReleaseObject(object);
    }
}

bool SharedObjectCache::Set(Heap* heap, RIr::ASStringEntry* name, Object* object) {
    int64_t i = FindName(name, true);
    if (i >= 0) {
        AssignObjectRef(&At(i).object, object);
        return true;
    }
    SharedObjectEntry* e = InsertSlot(heap, name->GetHash());
    if (!e)
        return false;
    name->AddRef();
    e->name = name;
    // AssignObjectRef must find null here, not leftover bytes it would take for an old object.
    e->object = nullptr;
    AssignObjectRef(&e->object, object);
    return true;
}

// --- prototypes by class id ---

uint64_t PrototypeTraits::HashId(int32_t classId) {
    // In an 8-bucket table ids 1 and 9 both land in bucket 6, so lookups still compare the id
    // itself. The unsigned copy makes the shifts well defined for negative ids.
    uint64_t h = 5381;
    uint32_t id = uint32_t(classId);
    for (int shift = 24; shift >= 0; shift -= 8)
        h = h * 65599 + ((id >> shift) & 0xFF);
    return h;
}

void PrototypeTraits::ReleaseRemoved(Entry& e) {
    if (Object* prototype = e.prototype) {
        e.prototype = nullptr;
        ReleaseObject(prototype);
    }
}

// The prototype is returned without being counted for the caller; null means the id has no entry.
Object* PrototypeTable::Get(int32_t classId) const {
    int64_t i = Find(PrototypeTraits::HashId(classId),
                     [classId](const PrototypeEntry& e) { return e.classId == classId; });
    return i < 0 ? nullptr : At(i).prototype;
}

bool PrototypeTable::Set(Heap* heap, int32_t classId, Object* prototype) {
    uint64_t hash = PrototypeTraits::HashId(classId);
    int64_t i = Find(hash, [classId](const PrototypeEntry& e) { return e.classId == classId; });
    if (i >= 0) {
        AssignObjectRef(&At(i).prototype, prototype);
        return true;
    }
    PrototypeEntry* e = InsertSlot(heap, hash);
    if (!e)
        return false;
    e->classId = classId;
    e->prototype = nullptr;
    AssignObjectRef(&e->prototype, prototype);
    return true;
}

// --- 64-bit keys ---

const uint64_t* ObjectPointerMap::Get(uint64_t key) const {
    // The home is the key's low bits: in 8 buckets 0x11 and 0x21 both start at bucket 1, and the
    // full comparison tells them apart.
    int64_t i = Find(key, [key](const PointerEntry& e) { return e.key == key; });
    // Points into the table's block, so it holds only until the next Set or Remove, either of
    // which may move entries.
    return i < 0 ? nullptr : &At(i).value;
}

bool ObjectPointerMap::Set(Heap* heap, uint64_t key, uint64_t value) {
    int64_t i = Find(key, [key](const PointerEntry& e) { return e.key == key; });
    if (i >= 0) {
        At(i).value = value;
        return true;
    }
    PointerEntry* e = InsertSlot(heap, key);
    if (!e)
        return false;
    e->key = key;
    e->value = value;
    return true;
}

bool ObjectPointerMap::Remove(uint64_t key) {
    int64_t i = Find(key, [key](const PointerEntry& e) { return e.key == key; });
    if (i < 0)
        return false;
    RemoveAt(i);
    return true;
}

} // namespace AS2
} // namespace Rediduduv
