// Small counted arrays of the script-2 model: object pointers (a prototype's interfaces, a sound
// object's lists) and values (an interval timer's arguments). Script thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as2/value/Value.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
class Heap;

namespace AS2 {

class Object;

class ObjectArray {
public:
    RD_HEAP_NEW_DELETE(2)

    // count null elements; an array that cannot get its storage holds none (GetCount 0).
    explicit ObjectArray(size_t count, Heap* heap = nullptr);
    // Releases the elements from the last to the first, then frees the storage.
    ~ObjectArray();
    ObjectArray(const ObjectArray&) = delete;
    ObjectArray& operator=(const ObjectArray&) = delete;

    size_t GetCount() const { return count_; }
    Object* Get(size_t index) const { return index < count_ ? data_[index] : nullptr; }
    // Holds the new object before the old one goes; false past the count.
    bool Set(size_t index, Object* object);
    // Nulls every element without releasing it (the collector accounted for them).
    void Forget();

private:
    Object** data_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

class ValueArray {
public:
    ValueArray() = default;
    // Releases the values from the last to the first, then frees the storage.
    ~ValueArray();
    ValueArray(const ValueArray&) = delete;
    ValueArray& operator=(const ValueArray&) = delete;

    size_t GetCount() const { return count_; }
    size_t GetCapacity() const { return capacity_; }
    Value& operator[](size_t index) { return data_[index]; }
    const Value& operator[](size_t index) const { return data_[index]; }

    // Shrinking releases the removed values from the last; new slots are undefined. Growing past
    // the capacity makes it n + n/4. False, nothing changed, when the storage cannot grow.
    bool Resize(size_t count);

private:
    Value* data_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

} // namespace AS2
} // namespace Rediduduv
