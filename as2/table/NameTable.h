// The one hash-table design of the script-2 object model: a header {count, size mask} and the
// buckets in one heap block; a bucket is a chain word (-2 free, -1 end of chain, else the index
// of the chain's next bucket) followed by the entry. A new entry always takes its home bucket.
// Traits give the entry type, its hash and what removal and destruction release.
// Script thread only; no locks.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/container/HashSet.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS2 {

// Statistics id of the name tables' blocks.
inline constexpr uint32_t kNameTableStatId = 324;

template <class Traits> class NameTable {
public:
    using Entry = typename Traits::Entry;
    static constexpr int64_t kFree = -2;
    static constexpr int64_t kEndOfChain = -1;

    struct Bucket {
        int64_t next;
        Entry entry;
    };

    NameTable() = default;
    // The owner destroys the table first (what to release is its business).
    ~NameTable() { assert(block_ == nullptr); }
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    bool Exists() const { return block_ != nullptr; }
    size_t GetCount() const { return block_ ? size_t(block_->count) : 0; }
    // 0 while the table does not exist.
    size_t GetCapacity() const { return block_ ? size_t(block_->mask + 1) : 0; }
    Bucket& BucketAt(int64_t i) { return Buckets()[i]; }
    const Bucket& BucketAt(int64_t i) const { return Buckets()[i]; }
    Entry& At(int64_t i) { return Buckets()[i].entry; }
    const Entry& At(int64_t i) const { return Buckets()[i].entry; }
    bool IsUsed(int64_t i) const { return Buckets()[i].next != kFree; }

    // The home of a used bucket's entry.
    int64_t HomeOf(int64_t i) const { return int64_t(Traits::Hash(Buckets()[i].entry) & block_->mask); }

    // The bucket whose entry matches, walking only the chain that starts at the key's home; -1 when
    // absent. match(entry) compares keys by the table's rule.
    template <class Match> int64_t Find(uint64_t hash, Match&& match) const {
        if (!block_)
            return -1;
        const Bucket* buckets = Buckets();
        int64_t home = int64_t(hash & block_->mask);
        if (buckets[home].next == kFree || HomeOf(home) != home)
            return -1;
        for (int64_t i = home; i != kEndOfChain; i = buckets[i].next) {
            if (HomeOf(i) == home && match(buckets[i].entry))
                return i;
        }
        return -1;
    }

    // Makes room for a new entry of the hash (creating or growing the table first) and answers
    // its home bucket's entry, raw: the caller constructs the entry there. Null when the table
    // cannot be created or grown; the table is then as it was.
    Entry* InsertSlot(Heap* heap, uint64_t hash) {
        if (!block_) {
            if (!SetCapacity(heap, 8))
                return nullptr;
        } else if (block_->count * 5 > (block_->mask + 1) * 4) {
            if (!SetCapacity(heap, size_t(block_->mask + 1) * 2))
                return nullptr;
        }
        return &Buckets()[InsertNoGrow(hash)].entry;
    }

    // Removes the entry at used bucket i, releasing all it holds. A removed chain head with a
    // successor takes the successor's content, and the successor's bucket is the one freed.
    void RemoveAt(int64_t i) {
        Bucket* buckets = Buckets();
        int64_t home = HomeOf(i);
        Traits::ReleaseRemoved(buckets[i].entry);
        if (i == home) {
            int64_t successor = buckets[i].next;
            if (successor != kEndOfChain) {
                Relocate(&buckets[i].entry, &buckets[successor].entry);
                buckets[i].next = buckets[successor].next;
                buckets[successor].next = kFree;
            } else {
                buckets[i].next = kFree;
            }
        } else {
            int64_t prev = home;
            while (buckets[prev].next != i)
                prev = buckets[prev].next;
            buckets[prev].next = buckets[i].next;
            buckets[i].next = kFree;
        }
        --block_->count;
    }

    // Releases what every entry owns by the table's destroy rule and frees the block.
    void Destroy() {
        if (!block_)
            return;
        Bucket* buckets = Buckets();
        for (uint64_t i = 0; i <= block_->mask; ++i) {
            if (buckets[i].next != kFree) {
                Traits::ReleaseDestroyed(buckets[i].entry);
                buckets[i].next = kFree;
            }
        }
        Memory::Free(block_);
        block_ = nullptr;
    }

    // 0 destroys the table. Otherwise 8 buckets up to a request of 8, else the next power of two;
    // entries move into the new block by their hashes. False (nothing changed) when the block
    // cannot be allocated or would not hold the entries.
    bool SetCapacity(Heap* heap, size_t request) {
        if (request == 0) {
            Destroy();
            return true;
        }
        if (request > (size_t(1) << 40))
            return false;
        uint64_t capacity = HashCapacityFor(request);
        if (capacity <= GetCount())
            return false;
        size_t bytes = sizeof(Header) + size_t(capacity) * sizeof(Bucket);
        void* memory = heap ? Memory::AllocInHeap(heap, bytes, kNameTableStatId)
                            : Memory::Alloc(bytes, kNameTableStatId);
        if (!memory)
            return false;
        Header* fresh = static_cast<Header*>(memory);
        fresh->count = 0;
        fresh->mask = capacity - 1;
        Bucket* freshBuckets = BucketsOf(fresh);
        for (uint64_t i = 0; i < capacity; ++i)
            freshBuckets[i].next = kFree;

        Header* old = block_;
        block_ = fresh;
        if (old) {
            Bucket* oldBuckets = BucketsOf(old);
            for (uint64_t i = 0; i <= old->mask; ++i) {
                if (oldBuckets[i].next == kFree)
                    continue;
                int64_t slot = InsertNoGrow(Traits::Hash(oldBuckets[i].entry));
                Relocate(&Buckets()[slot].entry, &oldBuckets[i].entry);
            }
            Memory::Free(old);
        }
        return true;
    }

private:
    struct Header {
        uint64_t count;
        uint64_t mask;
    };

    static Bucket* BucketsOf(Header* h) { return reinterpret_cast<Bucket*>(h + 1); }
    Bucket* Buckets() const { return BucketsOf(block_); }

    // Entries are moved as bytes: a moved entry's counts move with it.
    static void Relocate(Entry* dst, Entry* src) {
        std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(Entry));
    }

    // Counts the new entry and frees its home bucket for it; answers the home index. The table
    // has a free bucket.
    int64_t InsertNoGrow(uint64_t hash) {
        Bucket* buckets = Buckets();
        uint64_t mask = block_->mask;
        ++block_->count;
        int64_t home = int64_t(hash & mask);
        if (buckets[home].next == kFree) {
            buckets[home].next = kEndOfChain;
            return home;
        }
        int64_t free = int64_t((uint64_t(home) + 1) & mask);
        while (buckets[free].next != kFree)
            free = int64_t((uint64_t(free) + 1) & mask);
        int64_t occupantHome = HomeOf(home);
        Relocate(&buckets[free].entry, &buckets[home].entry);
        buckets[free].next = buckets[home].next;
        if (occupantHome == home) {
            // The occupant heads this chain: the new entry becomes the head.
            buckets[home].next = free;
        } else {
            // The occupant belongs to another chain: re-link its predecessor there.
            int64_t prev = occupantHome;
            while (buckets[prev].next != home)
                prev = buckets[prev].next;
            buckets[prev].next = free;
            buckets[home].next = kEndOfChain;
        }
        return home;
    }

    Header* block_ = nullptr;
};

} // namespace AS2
} // namespace Rediduduv
