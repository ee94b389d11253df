// Tables keyed by script values and by qualified names, and the string-to-value table.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/machine/VMHash.h"

namespace Rediduduv {
namespace AS3 {

// The kind plus a part chosen by kind; pointers are hashed by their own bytes.
struct ValueKeyHash {
    uint64_t operator()(const AS3Value& v) const;
};
// Identity of kind and payload: strings and objects by pointer, numbers by their bits.
struct ValueKeyEqual {
    bool operator()(const AS3Value& a, const AS3Value& b) const;
};

// A qualified name: an interned name and a namespace.
struct QNameKey {
    RIr::ASString name;
    GCPtr<Namespace> ns;
};
// A look-up key that holds nothing.
struct QNameRef {
    const RIr::ASStringEntry* name;
    const Namespace* ns;
};

struct QNameKeyHash {
    static uint64_t Hash(const RIr::ASStringEntry* name, const Namespace* ns) {
        return uint64_t(int64_t(ns->GetKind())) ^ (uint64_t(ns->GetUri().GetEntry()->GetHash()) << 2) ^
               name->GetHash();
    }
    uint64_t operator()(const QNameKey& k) const { return Hash(k.name.GetEntry(), k.ns.Get()); }
    uint64_t operator()(const QNameRef& k) const { return Hash(k.name, k.ns); }
};
struct QNameKeyEqual {
    static bool Equal(const RIr::ASStringEntry* n1, const Namespace* a, const RIr::ASStringEntry* n2,
                      const Namespace* b) {
        return n1 == n2 && a->GetUri() == b->GetUri() && ((a->GetKindWord() ^ b->GetKindWord()) & 0xF) == 0;
    }
    bool operator()(const QNameKey& a, const QNameKey& b) const {
        return Equal(a.name.GetEntry(), a.ns.Get(), b.name.GetEntry(), b.ns.Get());
    }
    bool operator()(const QNameKey& a, const QNameRef& b) const {
        return Equal(a.name.GetEntry(), a.ns.Get(), b.name, b.ns);
    }
};

template <class V, class Alloc> using QNameHash = HashTable<QNameKey, V, QNameKeyHash, QNameKeyEqual, Alloc>;
using ASStringValueHash = ASStringHash<AS3Value, NearOwnerAlloc<kVMStatASString>>;
template <class V, class Alloc> using ValueHash = HashTable<AS3Value, V, ValueKeyHash, ValueKeyEqual, Alloc>;

} // namespace AS3
} // namespace Rediduduv
