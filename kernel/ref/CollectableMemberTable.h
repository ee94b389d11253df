// The member storage of collectable script objects: a kernel hash table, allocated near its
// owner, from counted interned-name keys to a value word and a counted collectable object.
// Key is any counted name with AddRef, Release and GetHash (its stored hash); names are
// interned, so keys compare by address. One thread, like the objects that own the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernel/ref/CycleCollector.h"
#include "kernel/container/HashSet.h"

namespace Rediduduv {

template <class Key> class CollectableMemberTable {
public:
    static constexpr uint32_t kStatId = 324;

    struct Member {
        Key* key;
        uint64_t value;
        Collectable* object; // may be null
    };

    CollectableMemberTable() = default;
    ~CollectableMemberTable() { Clear(); }
    CollectableMemberTable(const CollectableMemberTable&) = delete;
    CollectableMemberTable& operator=(const CollectableMemberTable&) = delete;

    // Adds the member, or assigns it when the key is present. Takes a reference to key and
    // object. False, with nothing changed, when the table cannot grow.
    bool Insert(Key* key, uint64_t value, Collectable* object) {
        int64_t index = Find(key);
        if (index >= 0) {
            Assign(index, value, object);
            return true;
        }
        if (!table_.AddWithHash(Member{key, value, object}, uint64_t(key->GetHash())))
            return false;
        key->AddRef();
        if (object)
            AddRefCollectable(object);
        return true;
    }

    // Index of the key's member, or -1.
    int64_t Find(const Key* key) const { return table_.FindIndexWithHash(key, uint64_t(key->GetHash())); }
    Member& At(int64_t index) { return table_.PayloadAt(index); }

    // The new object is counted before the old one is released.
    void Assign(int64_t index, uint64_t value, Collectable* object) {
        Member& member = table_.PayloadAt(index);
        if (object)
            AddRefCollectable(object);
        Collectable* old = std::exchange(member.object, object);
        member.value = value;
        if (old)
            ReleaseCollectable(old);
    }

    bool Remove(const Key* key) {
        int64_t index = Find(key);
        if (index < 0)
            return false;
        Member member = table_.PayloadAt(index);
        table_.RemoveIndex(index);
        member.key->Release();
        if (member.object)
            ReleaseCollectable(member.object);
        return true;
    }

    // Releases every key and object and frees the storage.
    void Clear() {
        if (table_.GetCapacity() == 0)
            return;
        // Releases may reach code that looks at this table: empty it first.
        Table old(std::move(table_));
        for (Member& member : old) {
            member.key->Release();
            if (member.object)
                ReleaseCollectable(member.object);
        }
    }

    // The owner's VisitChildren part for its members: mode 0 drops everything.
    void VisitChildren(CycleCollector* collector, CollectableVisit mode) {
        if (mode == kCollectableDrop) {
            Clear();
            return;
        }
        for (Member& member : table_)
            collector->VisitChild(member.object, mode);
    }

    size_t GetSize() const { return table_.GetSize(); }
    size_t GetCapacity() const { return table_.GetCapacity(); }

private:
    struct MemberKeyOf {
        Key* operator()(const Member& member) const { return member.key; }
    };
    struct KeyHash {
        uint64_t operator()(const Key* key) const { return uint64_t(key->GetHash()); }
    };
    struct KeyEqual {
        bool operator()(const Key* a, const Key* b) const { return a == b; }
    };
    using Table = HashCore<Member, MemberKeyOf, KeyHash, KeyEqual, NearOwnerAlloc<kStatId>>;

    Table table_;
};

} // namespace Rediduduv
