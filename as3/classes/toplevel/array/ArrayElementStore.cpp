#include "as3/classes/toplevel/array/ArrayElementStore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "as3/vm/machine/VMStats.h"
#include "kernel/container/Array.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

namespace array_store {

uint64_t RoundUp4(uint64_t n) {
    return (n + 3) & ~uint64_t(3);
}

// Probing index by index is cheap while the span is close to the entry count; past that the
// table is scanned instead, so a few far-apart keys never cost their distance.
bool ProbeIsCheap(uint64_t span, size_t count) {
    return span <= uint64_t(count) * 8 + 64;
}

} // namespace array_store

ArrayElementStore::~ArrayElementStore() {
    // The owner usually cleared the store already (before its own slots went).
    if (dense_ || sparse_)
        Clear();
}

void ArrayElementStore::Clear() {
    // The store is emptied before any value goes: a release that reaches it again finds it empty.
    AS3Value* values = std::exchange(dense_, nullptr);
    const uint64_t count = std::exchange(denseSize_, 0);
    denseCapacity_ = 0;
    length_ = 0;
    const bool placed = std::exchange(densePlaced_, false);
    ClearSparse();
    for (uint64_t i = 0; i < count; ++i)
        values[i].~AS3Value();
    if (!placed)
        Memory::Free(values);
}

const AS3Value& ArrayElementStore::SparseAt(uint64_t index) const {
    if (sparse_ && index >= sparseLow_ && index <= sparseHigh_) {
        if (const AS3Value* v = sparse_->Get(index))
            return *v;
    }
    return AS3Value::GetUndefined();
}

AS3Value* ArrayElementStore::SparseFind(uint64_t index) const {
    if (!sparse_ || sparse_->IsEmpty() || index < sparseLow_ || index > sparseHigh_)
        return nullptr;
    return sparse_->Get(index);
}

bool ArrayElementStore::IsSet(uint64_t index) const {
    return index < denseSize_ || SparseFind(index) != nullptr;
}

bool ArrayElementStore::ReserveDense(uint64_t n) {
    if (n == denseCapacity_)
        return true;
    if (densePlaced_)
        return ReservePlaced(n);
    if (n == 0) {
        Memory::Free(dense_);
        dense_ = nullptr;
        denseCapacity_ = 0;
        return true;
    }
    uint64_t cap = array_store::RoundUp4(n);
    if (cap > (uint64_t(1) << 58) / sizeof(AS3Value))
        return false;
    // Values hold no pointers into themselves, so the block may move bytewise.
    void* block = dense_ ? Memory::Realloc(dense_, size_t(cap * sizeof(AS3Value)), kVMStatVM)
                         : Memory::Alloc(size_t(cap * sizeof(AS3Value)), kVMStatVM);
    if (!block)
        return false;
    dense_ = static_cast<AS3Value*>(block);
    denseCapacity_ = cap;
    return true;
}

bool ArrayElementStore::ReservePlaced(uint64_t n) {
    // The place is the owner's: a store that shrinks keeps it, one that grows past it (or
    // empties) leaves it for a block of its own.
    if (n != 0 && n <= denseCapacity_)
        return true;
    AS3Value* moved = nullptr;
    uint64_t cap = 0;
    if (n != 0) {
        cap = array_store::RoundUp4(n);
        if (cap > (uint64_t(1) << 58) / sizeof(AS3Value))
            return false;
        moved = static_cast<AS3Value*>(Memory::Alloc(size_t(cap * sizeof(AS3Value)), kVMStatVM));
        if (!moved)
            return false;
        if (denseSize_)
            memcpy(static_cast<void*>(moved), dense_, size_t(denseSize_ * sizeof(AS3Value)));
    }
    dense_ = moved;
    denseCapacity_ = cap;
    densePlaced_ = false;
    return true;
}

bool ArrayElementStore::ResizeDense(uint64_t n) {
    while (denseSize_ > n) {
        // Cut the element off first: a release may reach this store again.
        AS3Value gone(std::move(dense_[--denseSize_]));
        dense_[denseSize_].~AS3Value();
    }
    uint64_t target = denseCapacity_;
    if (n == 0)
        target = 0;
    else if (n < denseCapacity_ / 2)
        target = n;
    else if (n > denseCapacity_)
        target = n + n / 4;
    if (target != denseCapacity_ && !ReserveDense(target)) {
        if (n > denseCapacity_ && !ReserveDense(n))
            return false;
    }
    for (; denseSize_ < n; ++denseSize_)
        ::new (dense_ + denseSize_) AS3Value();
    return true;
}

bool ArrayElementStore::EnsureSparse() {
    if (!sparse_)
        sparse_ = new (std::nothrow) SparseTable();
    return sparse_ != nullptr;
}

void ArrayElementStore::ClearSparse() {
    if (sparse_) {
        SparseTable* t = std::exchange(sparse_, nullptr);
        delete t;
    }
    sparseLow_ = sparseHigh_ = 0;
}

bool ArrayElementStore::SparseInsert(uint64_t index, const AS3Value& value) {
    if (!EnsureSparse() || !sparse_->Set(index, value))
        return false;
    if (sparse_->GetSize() == 1) {
        sparseLow_ = sparseHigh_ = index;
    } else {
        sparseLow_ = std::min(sparseLow_, index);
        sparseHigh_ = std::max(sparseHigh_, index);
    }
    return true;
}

void ArrayElementStore::RecomputeBounds() {
    if (!sparse_ || sparse_->IsEmpty()) {
        ClearSparse();
        return;
    }
    uint64_t lo = ~uint64_t(0), hi = 0;
    for (auto it = sparse_->begin(); it != sparse_->end(); ++it) {
        lo = std::min(lo, it->key);
        hi = std::max(hi, it->key);
    }
    sparseLow_ = lo;
    sparseHigh_ = hi;
}

bool ArrayElementStore::Migrate() {
    // Entries that continue the dense part move into it. A stored undefined met there ends the
    // run and is dropped (its index becomes a hole), and so are the undefined values that follow
    // it up to the next other value; a missing key ends the run the same way.
    bool dropUndefined = false;
    while (sparse_ && !sparse_->IsEmpty() && sparseLow_ == denseSize_ && sparseLow_ <= sparseHigh_) {
        AS3Value* v = sparse_->Get(sparseLow_);
        if (!v) {
            ++sparseLow_;
            dropUndefined = true;
            break;
        }
        if (v->IsUndefined()) {
            sparse_->Remove(sparseLow_);
            ++sparseLow_;
            dropUndefined = true;
            break;
        }
        if (!GrowDenseFor(denseSize_ + 1))
            return false;
        ::new (dense_ + denseSize_) AS3Value(std::move(*v));
        sparse_->Remove(sparseLow_);
        ++sparseLow_;
        ++denseSize_;
    }
    if (dropUndefined) {
        while (sparse_ && !sparse_->IsEmpty() && sparseLow_ <= sparseHigh_) {
            AS3Value* v = sparse_->Get(sparseLow_);
            if (v && !v->IsUndefined())
                break;
            if (v)
                sparse_->Remove(sparseLow_);
            ++sparseLow_;
        }
    }
    if (!sparse_ || sparse_->IsEmpty() || sparseHigh_ < sparseLow_)
        ClearSparse();
    return true;
}

bool ArrayElementStore::GrowDenseFor(uint64_t n) {
    return n <= denseCapacity_ || ReserveDense(n + n / 4) || ReserveDense(n);
}

bool ArrayElementStore::PushBack(const AS3Value& value) {
    if (denseSize_ == length_) {
        AS3Value copy(value);
        return PushBackMove(copy);
    }
    if (!SparseInsert(length_, value))
        return false;
    ++length_;
    return true;
}

bool ArrayElementStore::PushBackMove(AS3Value& value) {
    if (denseSize_ != length_) {
        if (!SparseInsert(length_, value))
            return false;
        value.SetUndefined();
        ++length_;
        return true;
    }
    if (!GrowDenseFor(denseSize_ + 1))
        return false;
    ::new (dense_ + denseSize_) AS3Value(std::move(value));
    ++denseSize_;
    ++length_;
    return true;
}

bool ArrayElementStore::AppendValues(uint32_t count, const AS3Value* values) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!PushBack(values[i]))
            return false;
    }
    return true;
}

bool ArrayElementStore::AppendMovedValues(uint32_t count, AS3Value* values) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!PushBackMove(values[i]))
            return false;
    }
    return true;
}

bool ArrayElementStore::AppendFromStack(uint32_t count, AS3Value*& top) {
    AS3Value* first = top - count + 1;
    bool ok = true;
    if (denseSize_ == length_ && denseSize_ + count > denseCapacity_)
        ok = ReserveDense(denseSize_ + count);
    for (uint32_t i = 0; ok && i < count; ++i)
        ok = PushBackMove(first[i]);
    ValueStack::PopN(top, count);
    return ok;
}

bool ArrayElementStore::AppendRange(const ArrayElementStore& source, uint64_t start, uint64_t count) {
    // A range of the source's dense part onto a dense store: one reservation, then copies.
    const uint64_t end = start + std::min(count, source.length_ > start ? source.length_ - start : 0);
    if (&source != this && denseSize_ == length_ && end <= source.denseSize_ && start < end) {
        const uint64_t n = end - start;
        if (denseSize_ + n > denseCapacity_ && !ReserveDense(denseSize_ + n))
            return false;
        const AS3Value* from = source.dense_ + start;
        for (uint64_t i = 0; i < n; ++i)
            ::new (dense_ + denseSize_ + i) AS3Value(from[i]);
        denseSize_ += n;
        length_ += n;
        return true;
    }
    uint64_t appended = 0;
    for (uint64_t i = start; appended < count && i < source.length_; ++i, ++appended) {
        if (!PushBack(source.At(i)))
            return false;
    }
    return true;
}

bool ArrayElementStore::Set(uint64_t index, const AS3Value& value) {
    if (index >= length_ && !SetLength(index + 1))
        return false;
    if (index < denseSize_) {
        dense_[index] = value;
        return true;
    }
    if (index == denseSize_) {
        AS3Value copy(value);
        if (!GrowDenseFor(denseSize_ + 1))
            return false;
        // An entry under this key would be shadowed by the dense element: it goes, and the keys
        // left all lie above it.
        if (sparse_ && sparse_->Remove(index))
            sparseLow_ = std::max(sparseLow_, index + 1);
        ::new (dense_ + denseSize_) AS3Value(std::move(copy));
        ++denseSize_;
        return Migrate();
    }
    return SparseInsert(index, value);
}

bool ArrayElementStore::SetLength(uint64_t n) {
    if (n <= denseSize_) {
        ClearSparse();
        if (!ResizeDense(n))
            return false;
    } else if (sparse_ && !sparse_->IsEmpty()) {
        if (n <= sparseLow_) {
            ClearSparse();
        } else if (n <= sparseHigh_) {
            for (auto it = sparse_->begin(); it != sparse_->end(); ++it) {
                if (it->key >= n)
                    it.RemoveCurrent();
            }
            RecomputeBounds();
        }
    }
    length_ = n;
    return true;
}

void ArrayElementStore::EraseAt(uint64_t index, bool keepLength) {
    if (index < denseSize_) {
        bool ok = true;
        for (uint64_t i = index + 1; ok && i < denseSize_; ++i)
            ok = SparseInsert(i, dense_[i]);
        if (!ok) {
            // Out of memory: at least the element goes; later ones keep their places.
            dense_[index].SetUndefined();
        } else {
            ResizeDense(index);
        }
    } else if (sparse_ && SparseFind(index)) {
        sparse_->Remove(index);
        if (sparse_->IsEmpty()) {
            ClearSparse();
        } else if (index == sparseHigh_ || index == sparseLow_) {
            // Tighten by a short probe, else by a scan of the keys.
            bool found = false;
            if (index == sparseHigh_) {
                for (uint64_t k = index, steps = 0; k > sparseLow_ && steps < 64 && !found; ++steps) {
                    --k;
                    if (sparse_->Get(k)) {
                        sparseHigh_ = k;
                        found = true;
                    }
                }
            } else {
                for (uint64_t k = index, steps = 0; k < sparseHigh_ && steps < 64 && !found; ++steps) {
                    ++k;
                    if (sparse_->Get(k)) {
                        sparseLow_ = k;
                        found = true;
                    }
                }
            }
            if (!found)
                RecomputeBounds();
        }
    }
    if (!keepLength && index + 1 >= length_)
        length_ = index;
}

bool ArrayElementStore::RemoveRange(uint64_t start, uint64_t count, ArrayElementStore* collector) {
    if (count == 0)
        return true;
    const uint64_t end = count > ~uint64_t(0) - start ? ~uint64_t(0) : start + count;
    bool ok = true;
    if (start < denseSize_) {
        uint64_t k = std::min(count, denseSize_ - start);
        for (uint64_t i = 0; ok && collector && i < k; ++i)
            ok = collector->PushBack(dense_[start + i]);
        if (!ok)
            return false;
        // Release the removed values, then close the gap bytewise.
        for (uint64_t i = start; i < start + k; ++i)
            dense_[i].SetUndefined();
        std::memmove(static_cast<void*>(dense_ + start), static_cast<const void*>(dense_ + start + k),
                     size_t((denseSize_ - start - k) * sizeof(AS3Value)));
        for (uint64_t i = denseSize_ - k; i < denseSize_; ++i)
            ::new (dense_ + i) AS3Value();
        ResizeDense(denseSize_ - k);
    }
    // The high bound after the removal: the old one moved down, or the highest key left below
    // the start. The length follows it, so unset indices at the end go.
    uint64_t high = sparseHigh_ > count ? sparseHigh_ - count : 0;
    if (sparse_ && !sparse_->IsEmpty() && sparseHigh_ >= start) {
        // Rebuild the table: keys below start stay, keys in the range are collected in index
        // order, later keys move down by count (stored undefined values among them are dropped).
        Array<std::pair<uint64_t, AS3Value*>> inRange;
        SparseTable* fresh = new (std::nothrow) SparseTable();
        if (!fresh)
            return false;
        uint64_t highBelowStart = 0;
        for (auto it = sparse_->begin(); ok && it != sparse_->end(); ++it) {
            uint64_t key = it->key;
            if (key < start) {
                highBelowStart = std::max(highBelowStart, key);
                ok = fresh->Add(key, std::move(it->value));
            } else if (key >= end) {
                if (!it->value.IsUndefined())
                    ok = fresh->Add(key - count, std::move(it->value));
            } else if (collector) {
                ok = inRange.PushBack({key, &it->value});
            }
        }
        if (!ok) {
            delete fresh;
            return false;
        }
        std::sort(inRange.begin(), inRange.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& e : inRange)
            collector->PushBack(*e.second);
        SparseTable* old = std::exchange(sparse_, fresh);
        delete old;
        high = std::max(high, highBelowStart);
        RecomputeBounds();
    } else if (sparse_ && !sparse_->IsEmpty()) {
        high = std::max(high, sparseHigh_); // every key lies below the start
    }
    // The length never hides a stored element: it stays past the dense part and every key.
    uint64_t length = high != 0 ? high + 1 : denseSize_;
    length = std::max(length, denseSize_);
    if (sparse_ && !sparse_->IsEmpty())
        length = std::max(length, sparseHigh_ + 1);
    length_ = length;
    return true;
}

bool ArrayElementStore::InsertAt(uint64_t index, uint32_t count, const AS3Value* values) {
    if (count == 0)
        return true;
    // The values may live in this store: hold copies first.
    Array<AS3Value> copies;
    if (!copies.Append(values, count))
        return false;
    if (sparse_ && !sparse_->IsEmpty() && sparseHigh_ >= index) {
        SparseTable* fresh = new (std::nothrow) SparseTable();
        if (!fresh)
            return false;
        bool ok = true;
        for (auto it = sparse_->begin(); ok && it != sparse_->end(); ++it) {
            uint64_t key = it->key;
            ok = fresh->Add(key >= index ? key + count : key, std::move(it->value));
        }
        if (!ok) {
            delete fresh;
            return false;
        }
        SparseTable* old = std::exchange(sparse_, fresh);
        delete old;
        RecomputeBounds();
    }
    if (index <= denseSize_) {
        uint64_t n = denseSize_ + count;
        if (!GrowDenseFor(n))
            return false;
        std::memmove(static_cast<void*>(dense_ + index + count), static_cast<const void*>(dense_ + index),
                     size_t((denseSize_ - index) * sizeof(AS3Value)));
        for (uint32_t i = 0; i < count; ++i)
            ::new (dense_ + index + i) AS3Value(std::move(copies[i]));
        denseSize_ = n;
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            if (!SparseInsert(index + i, copies[i]))
                return false;
        }
    }
    length_ = std::max(length_, index) + count;
    return true;
}

void ArrayElementStore::Shift(AS3Value& out) {
    if (length_ == 0) {
        out.SetUndefined();
        return;
    }
    out = At(0);
    if (denseSize_ > 0) {
        dense_[0].SetUndefined();
        std::memmove(static_cast<void*>(dense_), static_cast<const void*>(dense_ + 1),
                     size_t((denseSize_ - 1) * sizeof(AS3Value)));
        ::new (dense_ + denseSize_ - 1) AS3Value();
        ResizeDense(denseSize_ - 1);
    }
    if (sparse_ && !sparse_->IsEmpty()) {
        // Every key moves down by one; a key 0 (only possible without a dense part) was the
        // element just taken, and stored undefined values are dropped on the way.
        SparseTable* fresh = new (std::nothrow) SparseTable();
        bool ok = fresh != nullptr;
        for (auto it = sparse_->begin(); ok && it != sparse_->end(); ++it) {
            if (it->key > 0 && !it->value.IsUndefined())
                ok = fresh->Add(it->key - 1, std::move(it->value));
        }
        if (ok) {
            SparseTable* old = std::exchange(sparse_, fresh);
            delete old;
        } else {
            delete fresh;
            ClearSparse(); // out of memory: the moved-from entries are gone either way
        }
        RecomputeBounds();
    }
    --length_;
    Migrate();
}

bool ArrayElementStore::CopyFrom(const ArrayElementStore& source) {
    if (&source == this)
        return true;
    Clear();
    if (!ReserveDense(source.denseSize_))
        return false;
    for (uint64_t i = 0; i < source.denseSize_; ++i)
        ::new (dense_ + i) AS3Value(source.dense_[i]);
    denseSize_ = source.denseSize_;
    if (source.sparse_ && !source.sparse_->IsEmpty()) {
        if (!EnsureSparse())
            return false;
        sparse_->SetCapacity(source.sparse_->GetSize() * 5 / 4);
        for (auto it = source.sparse_->begin(); it != source.sparse_->end(); ++it) {
            if (!sparse_->Add(it->key, it->value))
                return false;
        }
        sparseLow_ = source.sparseLow_;
        sparseHigh_ = source.sparseHigh_;
    }
    length_ = source.length_;
    return true;
}

void ArrayElementStore::Reverse() {
    if (length_ < 2)
        return;
    const uint64_t last = length_ - 1;
    if (denseSize_ == length_) {
        for (uint64_t i = 0, m = last; i < m; ++i, --m)
            std::swap(dense_[i], dense_[m]);
        return;
    }
    // The dense places first, pair by pair through Set: i takes the value at its mirror (a hole
    // gives a stored undefined), the mirror takes the former value of i. Set may pull sparse
    // entries into the dense part, so its size is read at each step.
    uint64_t i = 0;
    for (; i < denseSize_ && i < last - i; ++i) {
        const uint64_t m = last - i;
        AS3Value former(dense_[i]);
        AS3Value mirror(At(m));
        if (!Set(i, mirror) || !Set(m, former))
            return; // out of memory
    }
    // The remaining pairs (i, m) swap their sparse entries: an entry moves to its mirror, two
    // entries exchange. The keys are walked rather than every index of the span.
    if (!sparse_ || sparse_->IsEmpty() || i >= last - i)
        return;
    const uint64_t lo = i, hi = last - i;
    Array<std::pair<uint64_t, AS3Value>> moved;
    if (!moved.Reserve(sparse_->GetSize()))
        return; // out of memory: left as it was
    for (auto it = sparse_->begin(); it != sparse_->end(); ++it) {
        if (it->key >= lo && it->key <= hi && it->key != last - it->key)
            moved.PushBack({last - it->key, std::move(it->value)});
    }
    for (auto& e : moved)
        sparse_->Remove(last - e.first);
    for (auto& e : moved) {
        if (!sparse_->Add(e.first, std::move(e.second)))
            break;
    }
    RecomputeBounds();
}

int64_t ArrayElementStore::NextStoredIndex(int64_t previous) const {
    uint64_t next = uint64_t(previous + 1);
    if (next < denseSize_)
        return int64_t(next);
    if (!sparse_ || sparse_->IsEmpty())
        return -1;
    uint64_t from = std::max(next, sparseLow_);
    if (from > sparseHigh_)
        return -1;
    if (array_store::ProbeIsCheap(sparseHigh_ - from, sparse_->GetSize())) {
        for (uint64_t k = from;; ++k) {
            if (sparse_->Get(k))
                return int64_t(k);
            if (k == sparseHigh_)
                return -1;
        }
    }
    uint64_t best = ~uint64_t(0);
    bool found = false;
    for (auto it = sparse_->begin(); it != sparse_->end(); ++it) {
        if (it->key >= from && it->key <= best) {
            best = it->key;
            found = true;
        }
    }
    return found ? int64_t(best) : -1;
}

void ArrayElementStore::VisitReferents(GCCollector* collector, GCVisitor visitor) {
    for (uint64_t i = 0; i < denseSize_; ++i)
        dense_[i].VisitReferents(collector, visitor);
    if (sparse_) {
        for (auto it = sparse_->begin(); it != sparse_->end(); ++it)
            it->value.VisitReferents(collector, visitor);
    }
}

} // namespace AS3
} // namespace Rediduduv
