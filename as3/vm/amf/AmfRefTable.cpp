// The AMF3 writer's reference table.
#include "as3/vm/amf/AmfRefTable.h"

namespace Rediduduv {
namespace AS3 {

// The item goes in first, so its index is the old size; if the hash then fails, the item is popped
// again, keeping list and hash in step.
bool AmfRefTable::Add(const void* key, AS3Value&& item) {
    uint32_t next = uint32_t(items_.GetSize());
    if (!items_.PushBack(std::move(item)))
        return false;
    if (!index_.Add(key, next)) {
        items_.PopBack();
        return false;
    }
    return true;
}

bool AmfRefTable::AddObject(GCObject* object) {
    return Add(object, AS3Value(object));
}

bool AmfRefTable::AddString(const RIr::ASString& string) {
    return Add(string.GetEntry(), AS3Value(string));
}

} // namespace AS3
} // namespace Rediduduv
