// The script machine's look-up tables: the kernel's chained open hash table (one block, chains
// inside it, doubling past four fifths) with the machine's key hashes and counted key types.
// Game thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "as3/vm/gc/GCObject.h"
#include "as3/vm/machine/VMStats.h"
#include "kernel/container/HashFunctions.h"
#include "kernel/container/HashSet.h"
#include "kernel/container/HashTable.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

// h = h * 65599 + byte from seed 5381, over the key bytes from the last to the first.
inline uint64_t KeyByteHash(const void* key, size_t n) {
    return HashKeyBytes(key, n);
}

// Pointer keys hash the pointer's own bytes; the object is never read.
struct PointerKeyHash {
    uint64_t operator()(const void* p) const {
        uintptr_t v = reinterpret_cast<uintptr_t>(p);
        return KeyByteHash(&v, sizeof v);
    }
    template <class T> uint64_t operator()(const GCPtr<T>& p) const { return (*this)(p.Get()); }
};

struct GCPtrEqual {
    template <class T> bool operator()(const GCPtr<T>& a, const GCPtr<T>& b) const {
        return a.Get() == b.Get();
    }
    template <class T> bool operator()(const GCPtr<T>& a, const void* b) const { return a.Get() == b; }
};

struct Int32KeyHash {
    uint64_t operator()(uint32_t key) const { return KeyByteHash(&key, 4); }
};

// An integer that is its own hash.
struct IdentityKeyHash {
    template <class K> uint64_t operator()(K key) const { return uint64_t(key); }
};

// Strings: the 24-bit hash of the text kept in the entry; compared by entry, and by bytes when
// either is a loose result string.
struct ASStringKeyHash {
    uint64_t operator()(const RIr::ASString& s) const { return s.GetEntry()->GetHash(); }
    uint64_t operator()(const RIr::ASStringEntry* e) const { return e->GetHash(); }
};
struct ASStringKeyEqual {
    bool operator()(const RIr::ASString& a, const RIr::ASString& b) const { return a == b; }
    bool operator()(const RIr::ASString& a, const RIr::ASStringEntry* b) const {
        return RIr::ASStringEntry::SameText(a.GetEntry(), b);
    }
    bool operator()(const RIr::ASStringEntry* a, const RIr::ASStringEntry* b) const {
        return RIr::ASStringEntry::SameText(a, b);
    }
};

struct Key16 {
    uint8_t bytes[16];
    bool operator==(const Key16& o) const { return memcmp(bytes, o.bytes, 16) == 0; }
};
struct Key16KeyHash {
    uint64_t operator()(const Key16& k) const { return KeyByteHash(k.bytes, 16); }
};

// Tracer value records: {u32 head (bits 0-2 flags, 3-6 kind), pointer, constant}.
struct TraceValueRecord {
    uint32_t head;
    uint32_t reserved;
    const void* second;
    uint64_t constant;

    uint32_t GetKind() const { return (head >> 3) & 0xF; }
};
struct TraceRecordHash {
    uint64_t operator()(const TraceValueRecord* r) const;
};
struct TraceRecordEqual {
    bool operator()(const TraceValueRecord* a, const TraceValueRecord* b) const;
};

// The instances. Key-value tables store {key, value}.
using PointerHashSet =
    HashSet<const void*, PointerKeyHash, std::equal_to<>, ExplicitHeapAlloc<kVMStatGeneral>>;
using WeakProxyTable =
    HashTable<GCObject*, WeakProxy*, PointerKeyHash, std::equal_to<>, GlobalHeapAlloc<kVMStatGeneral>>;
template <class Alloc> using GCPtrHashSet = HashSet<GCPtr<>, PointerKeyHash, GCPtrEqual, Alloc>;
template <class Alloc>
using ASStringHashSet = HashSet<RIr::ASString, ASStringKeyHash, ASStringKeyEqual, Alloc>;
template <class V, class Alloc>
using ASStringHash = HashTable<RIr::ASString, V, ASStringKeyHash, ASStringKeyEqual, Alloc>;
using PointerStringHash =
    HashTable<const void*, RIr::ASString, PointerKeyHash, std::equal_to<>, NearOwnerAlloc<kVMStatAS3VM>>;
using PointerHash =
    HashTable<const void*, uintptr_t, PointerKeyHash, std::equal_to<>, ExplicitHeapAlloc<kVMStatGeneral>>;
template <class V>
using Int32Hash = HashTable<uint32_t, V, Int32KeyHash, std::equal_to<>, NearOwnerAlloc<kVMStatVMAbcFile>>;
using Key16Hash =
    HashTable<Key16, GCPtr<>, Key16KeyHash, std::equal_to<>, NearOwnerAlloc<kVMStatIntNamespace>>;
template <class K, class V>
using IdentityHash = HashTable<K, V, IdentityKeyHash, std::equal_to<>, NearOwnerAlloc<kVMStatGeneral>>;
using TraceValueSet =
    HashSet<const TraceValueRecord*, TraceRecordHash, TraceRecordEqual, ExplicitHeapAlloc<kVMStatTracer>>;

} // namespace AS3
} // namespace Rediduduv
