// The elements of a script Array: a dense prefix (every index below its size set) and a hash
// table of the indices past it, with a 64-bit length of which script sees the low 32 bits.
// Stored values are owned references. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "as3/vm/machine/VMHash.h"
#include "kernel/container/HashTable.h"

namespace Rediduduv {
namespace AS3 {

class GCCollector;

// Index keys hash their eight bytes, most significant first.
struct ArrayIndexKeyHash {
    uint64_t operator()(uint64_t key) const { return KeyByteHash(&key, sizeof key); }
};

class ArrayElementStore {
public:
    using SparseTable = HashTable<uint64_t, AS3Value, ArrayIndexKeyHash>;

    ArrayElementStore() = default;
    ~ArrayElementStore();
    ArrayElementStore(const ArrayElementStore&) = delete;
    ArrayElementStore& operator=(const ArrayElementStore&) = delete;

    uint64_t GetLength() const { return length_; }
    uint64_t GetDenseSize() const { return denseSize_; }
    uint64_t GetDenseCapacity() const { return denseCapacity_; }
    size_t GetSparseCount() const { return sparse_ ? sparse_->GetSize() : 0; }
    uint64_t GetSparseLow() const { return sparseLow_; }
    uint64_t GetSparseHigh() const { return sparseHigh_; }
    const AS3Value* GetDenseData() const { return dense_; }
    AS3Value* GetDenseData() { return dense_; }

    // The value at index (undefined for a hole or past the length); valid until the store changes.
    const AS3Value& At(uint64_t index) const {
        if (index < denseSize_)
            return dense_[index];
        return SparseAt(index);
    }
    // Whether index holds a stored value (a stored undefined counts, a hole does not).
    bool IsSet(uint64_t index) const;

    // Each change answers false only when memory ran out; the store is then unchanged or
    // holds a consistent subset of the change.
    bool Set(uint64_t index, const AS3Value& value);
    bool PushBack(const AS3Value& value);
    // Takes the value over; the source is left undefined.
    bool PushBackMove(AS3Value& value);
    bool AppendValues(uint32_t count, const AS3Value* values);
    bool AppendMovedValues(uint32_t count, AS3Value* values);
    // Takes the top count values of a value stack (the deepest first) over and pops them.
    bool AppendFromStack(uint32_t count, AS3Value*& top);
    // PushBack of source's values from start while fewer than count were appended and the index is
    // below source's length; source holes arrive as stored undefined values.
    bool AppendRange(const ArrayElementStore& source, uint64_t start, uint64_t count);
    bool SetLength(uint64_t n);
    // Removes the element at index without moving later ones; shortens the length when index was
    // the last unless keepLength.
    void EraseAt(uint64_t index, bool keepLength);
    // Removes count indices from start and moves later elements down; the removed stored values go
    // to collector in index order when one is given.
    bool RemoveRange(uint64_t start, uint64_t count, ArrayElementStore* collector);
    // Inserts count values at index, moving later elements up.
    bool InsertAt(uint64_t index, uint32_t count, const AS3Value* values);
    // Removes the first element into out (undefined on an empty store) and moves the rest down.
    void Shift(AS3Value& out);
    bool CopyFrom(const ArrayElementStore& source);
    void Reverse();
    void Clear();

    // Gives an empty store room for capacity dense values inside its owner's block (uninitialised
    // values, 8-aligned). The store works as any other: room it needs past that moves its values
    // to a block of their own, and nothing frees the place.
    void PlaceDense(void* place, uint32_t capacity) {
        dense_ = static_cast<AS3Value*>(place);
        denseCapacity_ = capacity;
        densePlaced_ = true;
    }
    bool IsDensePlaced() const { return densePlaced_; }

    // The visitor takes (index, const AS3Value&) and answers false to stop: the dense part in
    // index order, then the sparse entries in table order.
    template <class F> bool VisitStored(F&& visit) const {
        for (uint64_t i = 0; i < denseSize_; ++i) {
            if (!visit(i, dense_[i]))
                return false;
        }
        if (sparse_) {
            for (auto it = sparse_->begin(); it != sparse_->end(); ++it) {
                if (!visit(it->key, it->value))
                    return false;
            }
        }
        return true;
    }
    // The next set index after previous (-1 to start), or -1.
    int64_t NextStoredIndex(int64_t previous) const;

    void VisitReferents(GCCollector* collector, GCVisitor visitor);

private:
    const AS3Value& SparseAt(uint64_t index) const;
    AS3Value* SparseFind(uint64_t index) const;
    bool ResizeDense(uint64_t n);
    bool ReserveDense(uint64_t n);
    bool ReservePlaced(uint64_t n);
    // Room for n dense values by the growth rule (n + n/4), at least exactly n.
    bool GrowDenseFor(uint64_t n);
    bool EnsureSparse();
    void ClearSparse();
    bool SparseInsert(uint64_t index, const AS3Value& value);
    // Pulls the sparse entries that continue the dense part into it.
    bool Migrate();
    // The lowest and highest keys left, by scanning the table.
    void RecomputeBounds();

    uint64_t length_ = 0;
    uint64_t sparseLow_ = 0;
    uint64_t sparseHigh_ = 0;
    AS3Value* dense_ = nullptr;
    uint64_t denseSize_ = 0;
    uint64_t denseCapacity_ = 0;
    SparseTable* sparse_ = nullptr;
    bool densePlaced_ = false;
};

} // namespace AS3
} // namespace Rediduduv
