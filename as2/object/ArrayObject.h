// The script-2 Array object (type 7): its elements live outside the member table, as a buffer of
// pointers to separately allocated values (a null pointer is a hole). "length" and index names
// reach the elements; every other name is an ordinary member. Script thread only.
#pragma once

#include <cstdint>

#include "as2/object/Object.h"
#include "kernel/heap/Memory.h"
#include "kernel/string/StringBuilder.h"

namespace Rediduduv {
class Heap;

namespace AS2 {

class ArrayObject : public Object {
public:
    // Lengths and indices past this are refused (a script error, the array unchanged): a
    // length of 2^31 - 1 would ask for 16 GB of pointers.
    static constexpr int32_t kMaxLength = 1 << 24;
    // Element values and the pointer buffer are counted under this statistics id.
    static constexpr uint32_t kElementStatId = 323;

    // Count 1, no prototype; elements from heap.
    ArrayObject(CycleCollector* collector, Heap* heap);
    // Count 1, Array's prototype (Object's when Array is not registered), the global context's
    // heap.
    explicit ArrayObject(Environment* env);
    ~ArrayObject() override;

    void VisitChildren(CycleCollector* collector, CollectableVisit mode) override;

    ObjectType GetObjectType() const override { return ObjectType::kArray; }
    // The elements' texts joined by commas (holes as "undefined"); nested joins stop at 255.
    const char* GetTextValue(Environment* env) override;
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;
    bool GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) override;
    bool HasMember(const StringContext& st, const RIr::ASString& name, bool includePrototypes) override;
    bool DeleteMember(const StringContext& st, const RIr::ASString& name) override;
    // The members, then every element (not holes) under its index, flags 0.
    void VisitMembers(const StringContext& st, MemberVisitor* visitor, uint32_t visitFlags,
                      ObjectInterface* instance) override;

    // --- element storage ---
    int32_t GetLength() const { return int32_t(count_); }
    // Null for a hole or an index outside the array.
    const Value* GetElement(int32_t index) const {
        return index >= 0 && uint32_t(index) < count_ ? elements_[index] : nullptr;
    }
    bool IsLengthSet() const { return lengthSet_ != 0; }
    size_t GetCapacity() const { return capacity_; }

    // Appends a copy. False, nothing appended, when the copy or the buffer cannot be had or the
    // length limit is reached.
    bool PushBack(const Value& value);
    bool PushBackHole();
    // Negative counts as 0. Elements past n are freed; new slots are holes. False, the array as
    // it was, past kMaxLength or when the buffer cannot grow.
    bool Resize(int32_t n);
    // Indices outside the array are ignored; a hole gets a value first.
    void SetElement(int32_t index, const Value& value);
    // The run is clamped to the array; later elements move down.
    void RemoveElements(int32_t first, int32_t count);
    void RemoveFirstElement() { RemoveElements(0, 1); }
    // Deep copy of source's elements into this (empty) array, values from heap. False when the
    // buffer cannot be had; a value that cannot be allocated stays a hole.
    bool CopyElements(Heap* heap, const ArrayObject& source);
    // Every element becomes a private copy; the old values belong to another array by then.
    void CloneElementValues(Heap* heap);
    // Shares source's element pointers (no value copied, none of this array's freed): one of the
    // two arrays must give them up with ForgetElements before either frees them.
    bool SetElementPointers(const ArrayObject& source);
    // Empties the buffer without freeing the values.
    void ForgetElements();
    // count holes at index (clamped to the array), later elements moved up. False, the array
    // as it was, past kMaxLength or when the buffer cannot grow.
    bool InsertHoles(int32_t index, int32_t count);
    // Copies of at(0) .. at(count - 1) inserted at index (clamped to the array). False, the
    // array as it was, past kMaxLength or when memory runs out.
    template <class At> bool InsertCopies(int32_t index, int32_t count, At at) {
        if (count <= 0)
            return true;
        if (count_ + size_t(count) > size_t(kMaxLength))
            return false;
        auto** cells =
            static_cast<Value**>(Memory::AllocInHeap(heap_, size_t(count) * sizeof(Value*), kElementStatId));
        if (!cells)
            return false;
        int32_t made = 0;
        while (made < count && (cells[made] = NewValue(heap_, at(made))) != nullptr)
            ++made;
        bool placed = made == count && InsertHoles(index, count);
        if (placed) {
            size_t first = index < 0                                ? 0
                           : size_t(index) < count_ - size_t(count) ? size_t(index)
                                                                    : count_ - size_t(count);
            for (int32_t k = 0; k < count; ++k)
                elements_[first + size_t(k)] = cells[k];
        } else {
            for (int32_t k = made; k-- > 0;)
                FreeValue(cells[k]);
        }
        Memory::Free(cells);
        return placed;
    }
    // Appends a copy of each of source's elements (holes stay holes); source may be this array.
    bool AppendCopies(const ArrayObject& source);
    void ReverseElements();
    // Element k becomes the element order[k] was; order must be a permutation of the n = count
    // indices. False, the array as it was, when n is not the count or no room can be had.
    bool ReorderElements(const uint32_t* order, size_t n);

private:
    // Capacity the growth rule gives count, multiples of 4.
    static size_t CapacityFor(size_t count, size_t capacity);
    // Moves the pointers into a buffer of the capacity; false (nothing changed) when refused.
    bool SetCapacity(size_t capacity);
    Value* NewValue(Heap* heap, const Value& value);
    void FreeValue(Value* value);
    // The index a name stands for: -1 when the name is not made of digits only (the empty name
    // is 0), -2 when its index is past the limit.
    static int64_t IndexOfName(const RIr::ASString& name);
    bool IsLengthName(const StringContext& st, const RIr::ASString& name) const;

    Heap* heap_;
    Value** elements_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    StringBuilder text_;
    int32_t joinNesting_ = 0;
    uint8_t lengthSet_ = 0;
};

// The listener removal of broadcasters: the later of two occurrences goes first, one per call.
// False when either object is missing or "_listeners" is not an Array holding the listener.
bool RemoveListener(Environment* env, ObjectInterface* broadcaster, ObjectInterface* listener);

} // namespace AS2
} // namespace Rediduduv
