// Page-based bump allocation for tessellation and stroking, paged arrays whose elements never
// move, and the sorts that work on them. Nothing is freed one block at a time: an arena is
// rewound (pages kept for reuse) or released (pages given back) as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Rediduduv {
class Heap;

namespace Render {

struct ArenaPage {
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    uint8_t* pos = nullptr;
};

class ArenaAllocator {
public:
    // A null heap means the global heap.
    explicit ArenaAllocator(Heap* heap = nullptr, uint64_t pageSize = 8192)
        : heap_(heap), pageSize_(pageSize) {}
    ~ArenaAllocator() { Release(); }
    ArenaAllocator(const ArenaAllocator&) = delete;
    ArenaAllocator& operator=(const ArenaAllocator&) = delete;

    // n bytes (rounded up to 8), 8-aligned; null only when the heap has no memory left.
    void* Alloc(uint64_t n);
    // Every block forgotten; the pages stay and are reused in index order.
    void Rewind();
    // Every page and the index go back to the heap.
    void Release();

    uint64_t GetPageSize() const { return pageSize_; }
    uint64_t GetIndexCapacity() const { return indexCapacity_; }
    const ArenaPage* GetIndex() const { return index_; }
    const ArenaPage* GetCurrent() const { return current_; }
    Heap* GetHeap() const { return heap_; }

private:
    void* AllocFromPage(uint64_t n);
    bool NewPage(uint64_t n);
    void* HeapAlloc(uint64_t n);
    void HeapFree(void* p);

    Heap* heap_;
    uint64_t pageSize_;
    ArenaPage* index_ = nullptr;
    ArenaPage* current_ = nullptr;
    uint64_t indexCapacity_ = 0;
};

// Elements in pages of P (a power of two) reached through a page table; appending never moves
// an element. The arena is supplied by the owner on every growing call, so the header can live
// in arrays of headers too.
template <class T, uint32_t P, uint32_t InitialTable> class ArenaPagedArrayBase {
    static_assert((P & (P - 1)) == 0, "elements per page must be a power of two");

public:
    static constexpr uint32_t kPerPage = P;
    static constexpr uint32_t kShift = __builtin_ctz(P);

    uint32_t Size() const { return uint32_t(size_); }
    bool Empty() const { return size_ == 0; }
    T& operator[](uint64_t i) { return pages_[i >> kShift][i & (P - 1)]; }
    const T& operator[](uint64_t i) const { return pages_[i >> kShift][i & (P - 1)]; }
    T& Back() { return (*this)[size_ - 1]; }

    // Room for one more element at the end; null when the arena's heap failed.
    T* PushIn(ArenaAllocator& arena) {
        if ((size_ >> kShift) >= pageCount_ && !AllocPage(arena, size_ >> kShift))
            return nullptr;
        T* slot = &(*this)[size_];
        ++size_;
        return slot;
    }
    bool PushIn(ArenaAllocator& arena, const T& value) {
        T* slot = PushIn(arena);
        if (!slot)
            return false;
        *slot = value;
        return true;
    }
    // Grows to n elements (new elements uninitialised).
    bool ResizeIn(ArenaAllocator& arena, uint64_t n) {
        while (pageCount_ * P < n)
            if (!AllocPage(arena, pageCount_))
                return false;
        size_ = n;
        return true;
    }
    void PopBack() { --size_; }
    void Shrink(uint64_t n) {
        if (n < size_)
            size_ = n;
    }
    // Keeps the pages for reuse.
    void Clear() { size_ = 0; }
    // After a rewind of the arena the pages belong to others: forget everything.
    void Reset() {
        size_ = 0;
        pageCount_ = 0;
        pageCapacity_ = 0;
        pages_ = nullptr;
    }
    uint64_t PageCount() const { return pageCount_; }
    uint64_t PageCapacity() const { return pageCapacity_; }
    T* Page(uint64_t n) const { return pages_[n]; }

    // Moves the elements from index `from` on (a page boundary) into the empty array `tail`.
    bool SplitPagesInto(ArenaAllocator& arena, uint64_t from, ArenaPagedArrayBase& tail) {
        uint64_t firstPage = from >> kShift;
        for (uint64_t p = firstPage; p < pageCount_; ++p) {
            if (tail.pageCount_ >= tail.pageCapacity_ && !tail.GrowTable(arena))
                return false;
            tail.pages_[tail.pageCount_++] = pages_[p];
        }
        tail.size_ = size_ - from;
        pageCount_ = firstPage;
        size_ = from;
        return true;
    }

protected:
    bool GrowTable(ArenaAllocator& arena) {
        uint64_t cap = pageCapacity_ ? pageCapacity_ * 2 : InitialTable;
        T** table = static_cast<T**>(arena.Alloc(cap * sizeof(T*)));
        if (!table)
            return false;
        if (pageCount_)
            std::memcpy(table, pages_, pageCount_ * sizeof(T*));
        pages_ = table;
        pageCapacity_ = cap;
        return true;
    }
    bool AllocPage(ArenaAllocator& arena, uint64_t n) {
        if (n >= pageCapacity_ && !GrowTable(arena))
            return false;
        T* page = static_cast<T*>(arena.Alloc(sizeof(T) * P));
        if (!page)
            return false;
        pages_[n] = page;
        ++pageCount_;
        return true;
    }

    uint64_t size_ = 0;
    uint64_t pageCount_ = 0;
    uint64_t pageCapacity_ = 0;
    T** pages_ = nullptr;
};

template <class T, uint32_t P = 16, uint32_t InitialTable = 16>
class ArenaPagedArray : public ArenaPagedArrayBase<T, P, InitialTable> {
    using Base = ArenaPagedArrayBase<T, P, InitialTable>;

public:
    explicit ArenaPagedArray(ArenaAllocator* arena = nullptr) : arena_(arena) {}
    void SetArena(ArenaAllocator* arena) { arena_ = arena; }
    ArenaAllocator* GetArena() const { return arena_; }
    T* Push() { return Base::PushIn(*arena_); }
    bool Push(const T& value) { return Base::PushIn(*arena_, value); }
    bool Resize(uint64_t n) { return Base::ResizeIn(*arena_, n); }

private:
    ArenaAllocator* arena_;
};

// A plain resizable array in an arena: growing takes a new zeroed block and copies.
template <class T> class ArenaArray {
public:
    explicit ArenaArray(ArenaAllocator* arena = nullptr) : arena_(arena) {}
    void SetArena(ArenaAllocator* arena) { arena_ = arena; }
    uint32_t Size() const { return uint32_t(size_); }
    T* Data() { return data_; }
    T& operator[](uint64_t i) { return data_[i]; }
    const T& operator[](uint64_t i) const { return data_[i]; }
    bool Resize(uint64_t n) {
        if (n > capacity_) {
            uint64_t cap = capacity_ * 2 > n ? capacity_ * 2 : n;
            T* block = static_cast<T*>(arena_->Alloc(cap * sizeof(T)));
            if (!block)
                return false;
            std::memset(static_cast<void*>(block), 0, cap * sizeof(T));
            if (size_)
                std::memcpy(static_cast<void*>(block), data_, size_ * sizeof(T));
            data_ = block;
            capacity_ = cap;
        } else if (n > size_) {
            std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
        }
        size_ = n;
        return true;
    }
    bool Push(const T& v) {
        if (!Resize(size_ + 1))
            return false;
        data_[size_ - 1] = v;
        return true;
    }
    void Clear() { size_ = 0; }
    void Reset() {
        size_ = 0;
        capacity_ = 0;
        data_ = nullptr;
    }

private:
    ArenaAllocator* arena_;
    uint64_t size_ = 0;
    uint64_t capacity_ = 0;
    T* data_ = nullptr;
};

// Insertion sort of [a, b) of any indexable container with a strict less-than.
template <class A, class Less> void InsertionSortRange(A& arr, uint64_t a, uint64_t b, Less less) {
    for (uint64_t i = a + 1; i < b; ++i) {
        for (uint64_t j = i; j > a && less(arr[j], arr[j - 1]); --j)
            std::swap(arr[j], arr[j - 1]);
    }
}

// Quick sort of [a, b): median of three, Hoare partition, the larger part pushed on a fixed
// stack of 40 ranges and the smaller one continued, so no heap memory is used.
template <class A, class Less> void QuickSortRange(A& arr, uint64_t a, uint64_t b, Less less) {
    struct Range {
        uint64_t a, b;
    };
    Range stack[40];
    int top = 0;
    for (;;) {
        if (b - a < 2 || b <= a) {
        } else if (b - a < 10) {
            InsertionSortRange(arr, a, b, less);
        } else {
            std::swap(arr[a + (b - a) / 2], arr[a]);
            if (less(arr[b - 1], arr[a + 1]))
                std::swap(arr[b - 1], arr[a + 1]);
            if (less(arr[a], arr[a + 1]))
                std::swap(arr[a], arr[a + 1]);
            if (less(arr[b - 1], arr[a]))
                std::swap(arr[b - 1], arr[a]);
            // arr[a+1] <= pivot <= arr[b-1] now bound both scans.
            uint64_t i = a + 1, j = b - 1;
            for (;;) {
                do
                    ++i;
                while (less(arr[i], arr[a]));
                do
                    --j;
                while (less(arr[a], arr[j]));
                if (j < i)
                    break;
                std::swap(arr[i], arr[j]);
            }
            std::swap(arr[a], arr[j]);
            // Left part [a, j), right part [i, b) minus the pivot at j.
            uint64_t la = a, lb = j, ra = j + 1, rb = b;
            if (top < 40) {
                if (lb - la > rb - ra) {
                    stack[top++] = {la, lb};
                    a = ra;
                    b = rb;
                } else {
                    stack[top++] = {ra, rb};
                    a = la;
                    b = lb;
                }
                continue;
            }
            // Cannot happen with the smaller part continued (depth stays below 64 - 24);
            // finish by insertion sort rather than overflow.
            InsertionSortRange(arr, a, b, less);
        }
        if (top == 0)
            return;
        --top;
        a = stack[top].a;
        b = stack[top].b;
    }
}

} // namespace Render
} // namespace Rediduduv
