// Key-value hash table on the kernel's chained hash core (HashSet.h): same block, growth rule
// and chaining; entries hold {key, value}. Not guarded: the owner locks when it is shared.
#pragma once

#include <utility>

#include "kernel/container/HashSet.h"

namespace Rediduduv {

template <class K, class V> struct HashNode {
    K key;
    V value;
};

struct HashKeyOfNode {
    template <class K, class V> const K& operator()(const HashNode<K, V>& node) const { return node.key; }
};

template <class K, class V, class HashF = HashOf<K>, class EqualF = std::equal_to<>,
          class Alloc = GlobalHeapAlloc<>>
class HashTable : public HashCore<HashNode<K, V>, HashKeyOfNode, HashF, EqualF, Alloc> {
    using Core = HashCore<HashNode<K, V>, HashKeyOfNode, HashF, EqualF, Alloc>;

public:
    using Node = HashNode<K, V>;
    using Core::Core;

    // Inserts without looking for the key first (callers know it is absent).
    bool Add(const K& key, const V& value) { return Core::Add(Node{key, value}); }
    bool Add(K&& key, V&& value) { return Core::Add(Node{std::move(key), std::move(value)}); }
    // Replaces the value of a present key, else adds.
    bool Set(const K& key, const V& value) { return Core::Set(Node{key, value}); }
    bool Set(K&& key, V&& value) { return Core::Set(Node{std::move(key), std::move(value)}); }

    // The stored value, or null.
    template <class Q> V* Get(const Q& key) {
        Node* node = Core::Find(key);
        return node ? &node->value : nullptr;
    }
    template <class Q> const V* Get(const Q& key) const {
        const Node* node = Core::Find(key);
        return node ? &node->value : nullptr;
    }
    // Copies the stored value into *out; false when the key is absent.
    template <class Q> bool GetValue(const Q& key, V* out) const {
        const V* value = Get(key);
        if (!value)
            return false;
        *out = *value;
        return true;
    }
};

template <class K, class V, class HashF = HashOf<K>, class EqualF = std::equal_to<>,
          uint32_t StatId = kContainerStatId>
using HashTableNear = HashTable<K, V, HashF, EqualF, NearOwnerAlloc<StatId>>;
template <class K, class V, class HashF = HashOf<K>, class EqualF = std::equal_to<>,
          uint32_t StatId = kContainerStatId>
using HashTableInHeap = HashTable<K, V, HashF, EqualF, ExplicitHeapAlloc<StatId>>;

} // namespace Rediduduv
