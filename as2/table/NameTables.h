// The tables of the script-2 model built on NameTable: members, local variables, watchpoints,
// registered classes, external callbacks, the shared-object cache, prototypes by class id and
// 64-bit keys. Name keys are counted interned strings hashed by their case-folded hash; they match
// by identity (case-sensitive) or through their lower-case twins.
// Script thread only; no locks.
#pragma once

#include <cstdint>

#include "as2/table/NameTable.h"
#include "as2/value/Value.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
class Heap;
namespace RIr {
class DisplayObjectHandle;
} // namespace RIr

namespace AS2 {

// The lower-case twin, made on first need and kept in the entry (not counted for the caller).
RIr::ASStringEntry* LowerCaseOf(RIr::ASStringEntry* name);
inline bool NamesMatch(RIr::ASStringEntry* a, RIr::ASStringEntry* b, bool caseSensitive) {
    return a == b || (!caseSensitive && LowerCaseOf(a) == LowerCaseOf(b));
}

// Releasing a value the way a destroyed member table does: objects, functions and properties are
// left to the collector, which sees them through the owning object.
inline void ReleaseUncollected(Value& value) {
    switch (value.GetKind()) {
    case Value::kString:
    case Value::kDisplayObject:
    case Value::kUnset:
    case Value::kUnresolvedClass:
    case Value::kResolveHandler:
        value.Release();
        break;
    default:
        break;
    }
}

// A table whose entries start with a counted name.
template <class Traits> class NamedTable : public NameTable<Traits> {
    using Base = NameTable<Traits>;

public:
    using Entry = typename Traits::Entry;

    int64_t FindName(RIr::ASStringEntry* name, bool caseSensitive) const {
        if (caseSensitive)
            return Base::Find(name->GetHash(), [name](const Entry& e) { return e.name == name; });
        RIr::ASStringEntry* lower = LowerCaseOf(name);
        return Base::Find(name->GetHash(), [lower](const Entry& e) { return LowerCaseOf(e.name) == lower; });
    }
    // True when an entry went.
    bool RemoveName(RIr::ASStringEntry* name, bool caseSensitive) {
        int64_t i = FindName(name, caseSensitive);
        if (i < 0)
            return false;
        Base::RemoveAt(i);
        return true;
    }
};

struct MemberEntry {
    RIr::ASStringEntry* name;
    Value value; // its member-flags byte holds the member's flags
};
struct MemberTraits {
    using Entry = MemberEntry;
    static uint64_t Hash(const Entry& e);
    static void ReleaseRemoved(Entry& e);
    static void ReleaseDestroyed(Entry& e);
};
class MemberTable : public NamedTable<MemberTraits> {
public:
    // Case-sensitive: a present name is stored again, the value assigned and the flags copied.
    bool Set(Heap* heap, RIr::ASStringEntry* name, const Value& member);
    // A name known to be absent; false when the table cannot make room.
    bool Add(Heap* heap, RIr::ASStringEntry* name, const Value& value, uint8_t flags);
};

// Variables of a local frame: setting a present name assigns only the value.
class LocalVariableTable : public NamedTable<MemberTraits> {
public:
    bool Set(Heap* heap, RIr::ASStringEntry* name, const Value& value, bool caseSensitive);
};

struct WatchpointEntry {
    RIr::ASStringEntry* name;
    FunctionRef callback;
    Value userData;
};
struct WatchpointTraits {
    using Entry = WatchpointEntry;
    static uint64_t Hash(const Entry& e);
    static void ReleaseRemoved(Entry& e);
    // The callback is the collector's (the owning object presents it).
    static void ReleaseDestroyed(Entry& e);
};
class WatchpointTable : public NamedTable<WatchpointTraits> {
public:
    bool Set(Heap* heap, RIr::ASStringEntry* name, const FunctionRef& callback, const Value& userData,
             bool caseSensitive);
};

struct ClassEntry {
    RIr::ASStringEntry* name;
    FunctionRef constructor;
};
struct ClassTraits {
    using Entry = ClassEntry;
    static uint64_t Hash(const Entry& e);
    static void ReleaseRemoved(Entry& e);
    static void ReleaseDestroyed(Entry& e) { ReleaseRemoved(e); }
};
class ClassRegistry : public NamedTable<ClassTraits> {
public:
    bool Set(Heap* heap, RIr::ASStringEntry* name, const FunctionRef& constructor, bool caseSensitive);
};

struct ExternalCallback {
    Object* instance = nullptr;                  // counted, may be null
    RIr::DisplayObjectHandle* display = nullptr; // counted, may be null
    FunctionRef method;
};
struct ExternalCallbackEntry {
    RIr::ASStringEntry* name;
    ExternalCallback callback;
};
struct ExternalCallbackTraits {
    using Entry = ExternalCallbackEntry;
    static uint64_t Hash(const Entry& e);
    static void ReleaseRemoved(Entry& e);
    static void ReleaseDestroyed(Entry& e) { ReleaseRemoved(e); }
};
class ExternalCallbackTable : public NamedTable<ExternalCallbackTraits> {
public:
    // Case-sensitive; a present name is stored again and its record assigned.
    bool Set(Heap* heap, RIr::ASStringEntry* name, const ExternalCallback& callback);
};

// Open shared objects by "local path:name"; each entry holds its object counted, and destroying
// the cache releases them.
struct SharedObjectEntry {
    RIr::ASStringEntry* name;
    Object* object;
};
struct SharedObjectTraits {
    using Entry = SharedObjectEntry;
    static uint64_t Hash(const Entry& e);
    static void ReleaseRemoved(Entry& e);
    static void ReleaseDestroyed(Entry& e) { ReleaseRemoved(e); }
};
class SharedObjectCache : public NamedTable<SharedObjectTraits> {
public:
    bool Set(Heap* heap, RIr::ASStringEntry* name, Object* object);
};

// Built-in prototypes by class id, one entry per id.
struct PrototypeEntry {
    int32_t classId;
    Object* prototype; // counted
};
struct PrototypeTraits {
    using Entry = PrototypeEntry;
    // 5381, then x 65599 plus each byte of the id from the most significant.
    static uint64_t HashId(int32_t classId);
    static uint64_t Hash(const Entry& e) { return HashId(e.classId); }
    static void ReleaseRemoved(Entry& e);
    static void ReleaseDestroyed(Entry& e) { ReleaseRemoved(e); }
};
class PrototypeTable : public NameTable<PrototypeTraits> {
public:
    Object* Get(int32_t classId) const;
    // Enters the prototype (counted by the table) or replaces, releasing the old one.
    bool Set(Heap* heap, int32_t classId, Object* prototype);
};

struct PointerEntry {
    uint64_t key;
    uint64_t value;
};
struct PointerTraits {
    using Entry = PointerEntry;
    static uint64_t Hash(const Entry& e) { return e.key; }
    static void ReleaseRemoved(Entry&) {}
    static void ReleaseDestroyed(Entry&) {}
};
// 64-bit keys that are their own hash, 64-bit values.
class ObjectPointerMap : public NameTable<PointerTraits> {
public:
    // Null when absent.
    const uint64_t* Get(uint64_t key) const;
    bool Set(Heap* heap, uint64_t key, uint64_t value);
    bool Remove(uint64_t key);
};

} // namespace AS2
} // namespace Rediduduv
