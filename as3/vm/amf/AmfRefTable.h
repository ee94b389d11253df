// The AMF3 writer's reference table: items (strings or objects, counted) in the order they were
// first written, and a hash from an item's address to its index. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/machine/VMHash.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"

namespace Rediduduv {
namespace AS3 {

class AmfRefTable {
public:
    AmfRefTable() = default;
    AmfRefTable(const AmfRefTable&) = delete;
    AmfRefTable& operator=(const AmfRefTable&) = delete;

    // Record an item that has no index yet; it gets the next index. False when memory ran out.
    bool AddObject(GCObject* object);
    bool AddString(const RIr::ASString& string);
    // The item's index, or -1.
    int32_t Find(const void* item) const {
        const uint32_t* i = index_.Get(item);
        return i ? int32_t(*i) : -1;
    }
    uint32_t GetSize() const { return uint32_t(items_.GetSize()); }

private:
    bool Add(const void* key, AS3Value&& item);

    HashTable<const void*, uint32_t, PointerKeyHash> index_;
    Array<AS3Value> items_;
};

} // namespace AS3
} // namespace Rediduduv
