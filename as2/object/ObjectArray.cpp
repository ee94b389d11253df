// Storage and release order of the object and value arrays.
#include "as2/object/ObjectArray.h"

#include <cstring>
#include <new>

#include "as2/object/Object.h"

namespace Rediduduv {
namespace AS2 {

namespace {
// Manages two owning arrays: one of counted object pointers with a fixed size, one of values that
// can be resized. Both release their elements from last to first before freeing the block.
constexpr uint32_t kArrayStatId = 2;

size_t RoundUp4(size_t n) {
    return (n + 3) & ~size_t(3);
}
} // namespace

// Cannot report failure: a zero count, an oversized request or a failed allocation returns before
// any field is set, and Set then refuses indexes by count_. A count of 5 reserves 8 slots.
ObjectArray::ObjectArray(size_t count, Heap* heap) {
    if (count == 0)
        return;
    size_t capacity = RoundUp4(count);
    if (capacity > (~size_t(0)) / sizeof(Object*))
        return;
    size_t bytes = capacity * sizeof(Object*);
    void* block = heap ? Memory::AllocInHeap(heap, bytes, kArrayStatId) : Memory::Alloc(bytes, kArrayStatId);
    if (!block)
        return;
    data_ = static_cast<Object**>(block);
    // Slots must start null, since Set releases whatever pointer it replaces.
    std::memset(static_cast<void*>(data_), 0, bytes);
    count_ = count;
    capacity_ = capacity;
}

ObjectArray::~ObjectArray() {
    for (size_t i = count_; i-- > 0;) {
        if (Object* object = data_[i]) {
            // Emptied first, so code run by the release sees null.
            data_[i] = nullptr;
            ReleaseObject(object);
        }
    }
    Memory::Free(data_);
}

bool ObjectArray::Set(size_t index, Object* object) {
    if (index >= count_)
        return false;
    AssignObjectRef(&data_[index], object);
    return true;
}

// Drops the pointers without releasing them, for counts settled elsewhere.
void ObjectArray::Forget() {
    for (size_t i = 0; i < count_; ++i)
        data_[i] = nullptr;
}

ValueArray::~ValueArray() {
    for (size_t i = count_; i-- > 0;)
        data_[i].Release();
    Memory::Free(data_);
}

bool ValueArray::Resize(size_t count) {
    if (count < count_) {
        for (size_t i = count_; i-- > count;)
            data_[i].Release();
        count_ = count;
        // With capacity 10, shrinking to 5 keeps the block and 4 reallocates it. A failed shrink
        // keeps the larger block and still succeeds.
        if (count < capacity_ / 2) {
            if (count == 0) {
                Memory::Free(data_);
                data_ = nullptr;
                capacity_ = 0;
            } else if (void* block = Memory::Realloc(data_, count * sizeof(Value), kArrayStatId)) {
                data_ = static_cast<Value*>(block);
                capacity_ = count;
            }
        }
        return true;
    }
    if (count > capacity_) {
        // A quarter extra limits repeated growth: 10 values reserve 12.
        size_t capacity = count + count / 4;
        if (capacity > (~size_t(0)) / sizeof(Value))
            return false;
        // Values move as bytes: their counts go with them.
        void* block = Memory::Realloc(data_, capacity * sizeof(Value), kArrayStatId);
        if (!block)
            return false;
        data_ = static_cast<Value*>(block);
        capacity_ = capacity;
    }
    for (size_t i = count_; i < count; ++i)
        new (&data_[i]) Value();
    count_ = count;
    return true;
}

} // namespace AS2
} // namespace Rediduduv
