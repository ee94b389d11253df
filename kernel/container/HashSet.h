// The kernel's open hash table: entries chained inside one block of power-of-two capacity (at
// least 8) that doubles before an insert once the table is more than 80 percent full. HashSet
// keeps values; HashTable (HashTable.h) keeps key-value pairs on the same core.
// Not guarded: the owner locks when a table is shared between threads.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>

#include "kernel/container/Bits.h"
#include "kernel/heap/ContainerAlloc.h"
#include "kernel/container/HashFunctions.h"

namespace Rediduduv {

// Capacity a table gets for a request of n entries: 8 up to 8, else the next power of two.
inline constexpr uint64_t HashCapacityFor(uint64_t n) {
    return n <= 8 ? 8 : uint64_t(1) << (HighestSetBit(n - 1) + 1);
}

struct HashKeyIsValue {
    template <class T> const T& operator()(const T& value) const { return value; }
};

// The core shared by the set and the map. KeyOf maps a stored payload to its key; HashF hashes
// keys (and any other type a caller looks up with); EqualF compares a stored key with a looked-up one.
template <class T, class KeyOf, class HashF, class EqualF, class Alloc> class HashCore {
    static_assert(alignof(T) <= 16, "heap blocks are 16-byte aligned");

public:
    static constexpr int64_t kEmpty = -2;
    static constexpr int64_t kEndOfChain = -1;

    struct Entry {
        int64_t next;  // kEmpty, kEndOfChain or the index of the chain's next entry
        uint64_t home; // the natural index: hash AND size mask
        T payload;
    };

    // Walks the used entries in index order.
    class Iterator {
    public:
        Iterator() = default;
        Iterator(HashCore* core, int64_t index) : core_(core), index_(index) { SkipEmpty(); }

        T& operator*() const { return core_->EntryAt(index_).payload; }
        T* operator->() const { return &core_->EntryAt(index_).payload; }
        Iterator& operator++() {
            ++index_;
            SkipEmpty();
            return *this;
        }
        bool operator==(const Iterator& o) const { return index_ == o.index_; }
        bool operator!=(const Iterator& o) const { return index_ != o.index_; }
        int64_t GetIndex() const { return index_; }
        bool IsEnd() const { return index_ >= int64_t(core_->GetCapacity()); }

        // Removes the current entry; the next advance still visits every entry not seen yet.
        void RemoveCurrent() {
            int64_t moved = core_->RemoveIndex(index_);
            if (moved > index_)
                --index_; // a later follower now sits here: visit it on the next advance
        }
        // Removes key on the iterator's behalf. Only the current entry can go: false when the key
        // is absent or stored elsewhere (nothing changes then).
        template <class K> bool Remove(const K& key) {
            int64_t i = core_->FindIndex(key);
            if (i < 0 || i != index_)
                return false;
            RemoveCurrent();
            return true;
        }

    private:
        void SkipEmpty() {
            int64_t capacity = int64_t(core_->GetCapacity());
            while (index_ < capacity && core_->EntryAt(index_).next == kEmpty)
                ++index_;
        }

        HashCore* core_ = nullptr;
        int64_t index_ = 0;
    };

    class ConstIterator {
    public:
        ConstIterator(const HashCore* core, int64_t index) : it_(const_cast<HashCore*>(core), index) {}
        const T& operator*() const { return *it_; }
        const T* operator->() const { return &*it_; }
        ConstIterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const ConstIterator& o) const { return it_ == o.it_; }
        bool operator!=(const ConstIterator& o) const { return it_ != o.it_; }

    private:
        Iterator it_;
    };

    HashCore() = default;
    explicit HashCore(const Alloc& alloc) : alloc_(alloc) {}
    HashCore(const HashCore& other) : alloc_(other.alloc_) { CopyFrom(other); }
    HashCore(HashCore&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)), alloc_(other.alloc_) {}
    ~HashCore() { Clear(); }

    HashCore& operator=(const HashCore& other) {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }
    HashCore& operator=(HashCore&& other) noexcept {
        if (this != &other) {
            Clear();
            block_ = std::exchange(other.block_, nullptr);
            alloc_ = other.alloc_;
        }
        return *this;
    }

    size_t GetSize() const { return block_ ? size_t(block_->count) : 0; }
    bool IsEmpty() const { return GetSize() == 0; }
    // 0 while the table has no block.
    size_t GetCapacity() const { return block_ ? size_t(block_->sizeMask + 1) : 0; }

    Iterator begin() { return Iterator(this, 0); }
    Iterator end() { return Iterator(this, int64_t(GetCapacity())); }
    ConstIterator begin() const { return ConstIterator(this, 0); }
    ConstIterator end() const { return ConstIterator(this, int64_t(GetCapacity())); }

    // Index of the entry whose key equals key, or -1.
    template <class K> int64_t FindIndex(const K& key) const { return FindIndexWithHash(key, HashF{}(key)); }

    template <class K> int64_t FindIndexWithHash(const K& key, uint64_t hash) const {
        if (!block_)
            return -1;
        const Entry* entries = Entries();
        int64_t home = int64_t(hash & block_->sizeMask);
        if (entries[home].next == kEmpty || entries[home].home != uint64_t(home))
            return -1;
        for (int64_t i = home; i != kEndOfChain; i = entries[i].next) {
            if (entries[i].home == uint64_t(home) && EqualF{}(KeyOf{}(entries[i].payload), key))
                return i;
        }
        return -1;
    }

    template <class K> T* Find(const K& key) {
        int64_t i = FindIndex(key);
        return i < 0 ? nullptr : &Entries()[i].payload;
    }
    template <class K> const T* Find(const K& key) const {
        int64_t i = FindIndex(key);
        return i < 0 ? nullptr : &Entries()[i].payload;
    }
    template <class K> bool Contains(const K& key) const { return FindIndex(key) >= 0; }

    // Inserts without looking for an equal key first: callers that may hold the key already use
    // Set. False only when the heap cannot give a first block (or room in a full one).
    bool Add(const T& payload) { return Insert(HashF{}(KeyOf{}(payload)), T(payload)); }
    bool Add(T&& payload) {
        uint64_t hash = HashF{}(KeyOf{}(payload));
        return Insert(hash, std::move(payload));
    }
    // As Add, with the key's hash already known.
    bool AddWithHash(T&& payload, uint64_t hash) { return Insert(hash, std::move(payload)); }

    // Replaces the payload of an equal key, else adds.
    bool Set(const T& payload) { return Set(T(payload)); }
    bool Set(T&& payload) {
        uint64_t hash = HashF{}(KeyOf{}(payload));
        int64_t i = FindIndexWithHash(KeyOf{}(payload), hash);
        if (i >= 0) {
            Entries()[i].payload = std::move(payload);
            return true;
        }
        return Insert(hash, std::move(payload));
    }

    // True when the key was present and is gone. The block is kept, even when it empties.
    template <class K> bool Remove(const K& key) {
        int64_t i = FindIndex(key);
        if (i < 0)
            return false;
        RemoveIndex(i);
        return true;
    }

    // Rebuilds with the capacity for n entries (never fewer than the table holds); 0 clears.
    bool SetCapacity(size_t n) {
        if (n == 0) {
            Clear();
            return true;
        }
        uint64_t want = n < GetSize() ? GetSize() : n;
        if (want > (uint64_t(1) << 56))
            return false;
        uint64_t capacity = HashCapacityFor(want);
        if (capacity > (~size_t(0) - sizeof(Header)) / sizeof(Entry))
            return false;
        Header* fresh =
            static_cast<Header*>(alloc_.AllocBlock(this, sizeof(Header) + capacity * sizeof(Entry)));
        if (!fresh)
            return false;
        fresh->count = 0;
        fresh->sizeMask = capacity - 1;
        Entry* entries = EntriesOf(fresh);
        for (uint64_t i = 0; i < capacity; ++i)
            entries[i].next = kEmpty;

        Header* old = std::exchange(block_, fresh);
        if (old) {
            Entry* oldEntries = EntriesOf(old);
            for (uint64_t i = 0; i <= old->sizeMask; ++i) {
                if (oldEntries[i].next == kEmpty)
                    continue;
                T& payload = oldEntries[i].payload;
                InsertNoGrow(HashF{}(KeyOf{}(payload)), std::move(payload));
                payload.~T();
            }
            Memory::Free(old);
        }
        return true;
    }

    // Destroys every entry and frees the block.
    void Clear() {
        if (!block_)
            return;
        if constexpr (!std::is_trivially_destructible_v<T>) {
            Entry* entries = Entries();
            for (uint64_t i = 0; i <= block_->sizeMask; ++i) {
                if (entries[i].next != kEmpty)
                    entries[i].payload.~T();
            }
        }
        Memory::Free(block_);
        block_ = nullptr;
    }

    // Direct access by index, for callers that keep the index FindIndex gave.
    T& PayloadAt(int64_t i) { return EntryAt(i).payload; }
    const Entry& EntryAt(int64_t i) const {
        assert(block_ && i >= 0 && uint64_t(i) <= block_->sizeMask);
        return Entries()[i];
    }
    Entry& EntryAt(int64_t i) {
        assert(block_ && i >= 0 && uint64_t(i) <= block_->sizeMask);
        return Entries()[i];
    }

    // Removes the entry at index i (which must be used). Returns the index the chain's follower
    // came from when it moved into i, else -1.
    int64_t RemoveIndex(int64_t i) {
        Entry* entries = Entries();
        int64_t home = int64_t(entries[i].home);
        int64_t moved = -1;
        if (i == home) {
            int64_t follower = entries[i].next;
            if (follower != kEndOfChain) {
                entries[i].payload = std::move(entries[follower].payload);
                entries[i].next = entries[follower].next;
                ClearEntry(entries[follower]);
                moved = follower;
            } else {
                ClearEntry(entries[i]);
            }
        } else {
            int64_t prev = home;
            while (entries[prev].next != i)
                prev = entries[prev].next;
            entries[prev].next = entries[i].next;
            ClearEntry(entries[i]);
        }
        --block_->count;
        return moved;
    }

private:
    struct Header {
        uint64_t count;
        uint64_t sizeMask;
    };
    static_assert(sizeof(Header) % alignof(Entry) == 0);

    static Entry* EntriesOf(Header* h) { return reinterpret_cast<Entry*>(h + 1); }
    Entry* Entries() const { return EntriesOf(block_); }

    static void ClearEntry(Entry& e) {
        e.payload.~T();
        e.next = kEmpty;
    }

    void CopyFrom(const HashCore& other) {
        Clear();
        size_t n = other.GetSize();
        if (n == 0 || !SetCapacity(n * 5 / 4))
            return;
        for (const T& payload : other)
            Add(payload);
    }

    bool Insert(uint64_t hash, T&& payload) {
        // Grow before the insert once more than 80 percent are used.
        if (!block_) {
            if (!SetCapacity(8))
                return false;
        } else if (block_->count * 5 > (block_->sizeMask + 1) * 4) {
            if (!SetCapacity(size_t(block_->sizeMask + 1) * 2) && block_->count > block_->sizeMask)
                return false; // could not grow and no room left
        }
        InsertNoGrow(hash, std::move(payload));
        return true;
    }

    // The table has at least one empty entry.
    void InsertNoGrow(uint64_t hash, T&& payload) {
        Entry* entries = Entries();
        uint64_t mask = block_->sizeMask;
        ++block_->count;
        int64_t i = int64_t(hash & mask);
        Entry& slot = entries[i];
        if (slot.next == kEmpty) {
            new (&slot.payload) T(std::move(payload));
            slot.next = kEndOfChain;
            slot.home = uint64_t(i);
            return;
        }
        int64_t free = int64_t((uint64_t(i) + 1) & mask);
        while (entries[free].next != kEmpty)
            free = int64_t((uint64_t(free) + 1) & mask);

        Entry& target = entries[free];
        new (&target.payload) T(std::move(slot.payload));
        target.next = slot.next;
        target.home = slot.home;
        slot.payload.~T();
        if (slot.home == uint64_t(i)) {
            // i heads this key's own chain: the new key becomes the head.
            new (&slot.payload) T(std::move(payload));
            slot.next = free;
        } else {
            // i belongs to another chain: relink that chain to the moved entry.
            int64_t prev = int64_t(target.home);
            while (entries[prev].next != i)
                prev = entries[prev].next;
            entries[prev].next = free;
            new (&slot.payload) T(std::move(payload));
            slot.next = kEndOfChain;
        }
        slot.home = uint64_t(i);
    }

    Header* block_ = nullptr;
    [[no_unique_address]] Alloc alloc_;
};

// A set of values.
template <class T, class HashF = HashOf<T>, class EqualF = std::equal_to<>, class Alloc = GlobalHeapAlloc<>>
class HashSet : public HashCore<T, HashKeyIsValue, HashF, EqualF, Alloc> {
    using Core = HashCore<T, HashKeyIsValue, HashF, EqualF, Alloc>;

public:
    using Core::Core;
};

// Sets whose blocks come from the heap that owns the set, or from a heap given at construction.
template <class T, class HashF = HashOf<T>, class EqualF = std::equal_to<>,
          uint32_t StatId = kContainerStatId>
using HashSetNear = HashSet<T, HashF, EqualF, NearOwnerAlloc<StatId>>;
template <class T, class HashF = HashOf<T>, class EqualF = std::equal_to<>,
          uint32_t StatId = kContainerStatId>
using HashSetInHeap = HashSet<T, HashF, EqualF, ExplicitHeapAlloc<StatId>>;

} // namespace Rediduduv
