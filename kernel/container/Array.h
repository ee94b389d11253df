// The player's growable array: {data, count, capacity} over the kernel heaps, with fixed growth
// rules (capacity rounded up to 4, growth to n + n/4, shrink only below half the capacity).
// Not guarded: the owner locks when an array is shared between threads.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "kernel/heap/ContainerAlloc.h"

namespace Rediduduv {

// True when an element may be moved to a new address by copying its bytes; the array then
// grows with one heap reallocation instead of move-and-destroy. Types that only hold pointers
// they own (counted pointers, strings) may specialise this to true.
template <class T> struct ArrayRelocatable : std::bool_constant<std::is_trivially_copyable_v<T>> {};

// Alloc is one of the policies of ContainerAlloc.h; it chooses where the first block comes from.
// Later blocks are reallocated in the heap of the block they replace. Operations that grow answer
// false (leaving the array unchanged) when the heap cannot give the memory.
template <class T, class Alloc = GlobalHeapAlloc<>> class Array {
    static_assert(alignof(T) <= 16, "heap blocks are 16-byte aligned");

public:
    using ValueType = T;

    Array() = default;
    explicit Array(const Alloc& alloc) : alloc_(alloc) {}
    Array(const Array& other) : alloc_(other.alloc_) { Append(other.data_, other.count_); }
    Array(Array&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)),
          capacity_(std::exchange(other.capacity_, 0)), alloc_(other.alloc_) {}
    ~Array() { SetCapacity(0); }

    Array& operator=(const Array& other) {
        if (this != &other) {
            ClearKeepCapacity();
            Append(other.data_, other.count_);
        }
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            SetCapacity(0);
            data_ = std::exchange(other.data_, nullptr);
            count_ = std::exchange(other.count_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            alloc_ = other.alloc_;
        }
        return *this;
    }

    size_t GetSize() const { return count_; }
    size_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return count_ == 0; }
    T* GetData() { return data_; }
    const T* GetData() const { return data_; }
    const Alloc& GetAllocator() const { return alloc_; }

    T& operator[](size_t i) {
        assert(i < count_);
        return data_[i];
    }
    const T& operator[](size_t i) const {
        assert(i < count_);
        return data_[i];
    }
    T& Front() { return (*this)[0]; }
    const T& Front() const { return (*this)[0]; }
    T& Back() { return (*this)[count_ - 1]; }
    const T& Back() const { return (*this)[count_ - 1]; }

    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    // n = 0 frees the data; otherwise the capacity becomes n rounded up to a multiple of 4.
    // Elements beyond a smaller capacity are destroyed.
    bool SetCapacity(size_t n) {
        if (n == capacity_)
            return true;
        if (n == 0) {
            DestroyRange(0, count_);
            count_ = 0;
            Memory::Free(data_);
            data_ = nullptr;
            capacity_ = 0;
            return true;
        }
        if (n > kMaxCount)
            return false;
        size_t rounded = (n + 3) & ~size_t(3);
        if (rounded == capacity_)
            return true;
        if (count_ > rounded) {
            DestroyRange(rounded, count_);
            count_ = rounded;
        }
        return Relocate(rounded);
    }

    // Makes room for at least n elements without changing the count.
    bool Reserve(size_t n) { return n <= capacity_ || SetCapacity(n); }

    // New elements are default-initialised (left as they are for plain data).
    bool Resize(size_t n) {
        size_t old = count_;
        if (!PrepareSize(n))
            return false;
        for (size_t i = old; i < n; ++i)
            new (data_ + i) T;
        count_ = n;
        return true;
    }
    bool Resize(size_t n, const T& fill) {
        size_t old = count_;
        if (n > old && n > capacity_ && IsInside(&fill)) {
            T copy(fill);
            return Resize(n, copy);
        }
        if (!PrepareSize(n))
            return false;
        for (size_t i = old; i < n; ++i)
            new (data_ + i) T(fill);
        count_ = n;
        return true;
    }

    bool PushBack(const T& value) { return EmplaceBack(value) != nullptr; }
    bool PushBack(T&& value) { return EmplaceBack(std::move(value)) != nullptr; }

    // The new element, or null when the array could not grow.
    template <class... Args> T* EmplaceBack(Args&&... args) {
        if (count_ == capacity_) {
            // The arguments may live in this array: build the element before the data moves.
            T value(std::forward<Args>(args)...);
            // The bound also tells the compiler that count_ + 1 cannot wrap to 0 (which would
            // take PrepareSize's shrinking path over the whole address range).
            if (count_ >= kMaxCount || !PrepareSize(count_ + 1))
                return nullptr;
            T* slot = new (data_ + count_) T(std::move(value));
            ++count_;
            return slot;
        }
        T* slot = new (data_ + count_) T(std::forward<Args>(args)...);
        ++count_;
        return slot;
    }

    void PopBack() {
        assert(count_ > 0);
        // Only the shrinking half of Resize: with its growing loop inlined, the compiler could
        // not see that the loop never runs and warned of an overflow.
        if (count_ > 0)
            PrepareSize(count_ - 1);
    }

    bool Append(const T* items, size_t n) {
        if (n == 0)
            return true;
        if (IsInside(items)) {
            Array copy(alloc_);
            return copy.Append(items, n) && Append(copy.data_, n);
        }
        if (n > kMaxCount - count_)
            return false;
        size_t old = count_;
        if (!PrepareSize(old + n))
            return false;
        for (size_t i = 0; i < n; ++i)
            new (data_ + old + i) T(items[i]);
        count_ = old + n;
        return true;
    }

    // Inserts before index i (i = count appends).
    bool InsertAt(size_t i, const T& value) {
        assert(i <= count_);
        if (i > count_)
            return false;
        T copy(value);
        size_t old = count_;
        if (!PrepareSize(old + 1))
            return false;
        if constexpr (ArrayRelocatable<T>::value) {
            std::memmove(static_cast<void*>(data_ + i + 1), static_cast<const void*>(data_ + i),
                         (old - i) * sizeof(T));
            new (data_ + i) T(std::move(copy));
        } else {
            if (i == old) {
                new (data_ + old) T(std::move(copy));
            } else {
                new (data_ + old) T(std::move(data_[old - 1]));
                for (size_t k = old - 1; k > i; --k)
                    data_[k] = std::move(data_[k - 1]);
                data_[i] = std::move(copy);
            }
        }
        count_ = old + 1;
        return true;
    }

    void RemoveAt(size_t i) { RemoveRange(i, 1); }

    // Removes n elements from index i, keeping the order of the rest.
    void RemoveRange(size_t i, size_t n) {
        assert(i <= count_ && n <= count_ - i);
        if (i > count_ || n > count_ - i || n == 0)
            return;
        if constexpr (ArrayRelocatable<T>::value) {
            DestroyRange(i, i + n);
            std::memmove(static_cast<void*>(data_ + i), static_cast<const void*>(data_ + i + n),
                         (count_ - i - n) * sizeof(T));
            count_ -= n;
            if (count_ < capacity_ / 2)
                SetCapacity(count_);
        } else {
            for (size_t k = i; k + n < count_; ++k)
                data_[k] = std::move(data_[k + n]);
            Resize(count_ - n);
        }
    }

    // Empties the array and frees its data.
    void Clear() { SetCapacity(0); }
    // Empties the array and keeps its data block for reuse.
    void ClearKeepCapacity() {
        DestroyRange(0, count_);
        count_ = 0;
    }

    // Index of the first element equal to value, or -1.
    template <class U> int64_t IndexOf(const U& value) const {
        for (size_t i = 0; i < count_; ++i) {
            if (data_[i] == value)
                return int64_t(i);
        }
        return -1;
    }

    void Swap(Array& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        std::swap(capacity_, other.capacity_);
        std::swap(alloc_, other.alloc_);
    }

    // As Resize, new elements copies of fill (which may be an element of this array).
    bool ResizeFilled(size_t n, const T& fill) {
        T value(fill);
        size_t old = count_;
        if (!PrepareSize(n))
            return false;
        for (size_t i = old; i < n; ++i)
            new (data_ + i) T(value);
        count_ = n;
        return true;
    }

private:
    static constexpr size_t kMaxCount = (~size_t(0) / 2) / sizeof(T);

    bool IsInside(const T* p) const { return p >= data_ && p < data_ + count_; }

    // Storage for n elements by the growth rule; destroys dropped elements. The count is left
    // at min(count, n): callers construct what is new and set the count.
    bool PrepareSize(size_t n) {
        if (n < count_) {
            DestroyRange(n, count_);
            count_ = n;
            if (n < capacity_ / 2)
                SetCapacity(n); // a failed shrink keeps the larger block, which is harmless
            return true;
        }
        if (n > capacity_) {
            if (n > kMaxCount)
                return false;
            return SetCapacity(n + n / 4);
        }
        return true;
    }

    void DestroyRange(size_t from, size_t to) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (size_t i = to; i > from; --i)
                data_[i - 1].~T();
        }
    }

    bool Relocate(size_t capacity) {
        size_t bytes = capacity * sizeof(T);
        T* block;
        if (!data_) {
            block = static_cast<T*>(alloc_.AllocBlock(this, bytes));
        } else if constexpr (ArrayRelocatable<T>::value) {
            block = static_cast<T*>(GetGlobalHeap()->Realloc(data_, bytes));
        } else {
            block = static_cast<T*>(Memory::AllocNear(data_, bytes, Alloc::kStatId));
            if (block) {
                for (size_t i = 0; i < count_; ++i) {
                    new (block + i) T(std::move(data_[i]));
                    data_[i].~T();
                }
                Memory::Free(data_);
            }
        }
        if (!block)
            return false;
        data_ = block;
        capacity_ = capacity;
        return true;
    }

    T* data_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    [[no_unique_address]] Alloc alloc_;
};

// Data in the heap that owns the array itself (the object that contains it).
template <class T, uint32_t StatId = kContainerStatId> using ArrayNear = Array<T, NearOwnerAlloc<StatId>>;
// Data in a heap given at construction.
template <class T, uint32_t StatId = kContainerStatId>
using ArrayInHeap = Array<T, ExplicitHeapAlloc<StatId>>;

} // namespace Rediduduv
