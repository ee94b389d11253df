// AddressAllocator: hands out ranges of an abstract address space (offsets in large GPU
// buffers) by best fit, keeping only the free ranges; freeing merges with free neighbours.
// No lock of its own: one thread (the render thread) uses an allocator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

class Heap;
struct AddressRangeNode;

class AddressAllocator {
public:
    static constexpr size_t kNoAddress = ~size_t(0);

    // Free-range records come from heap (the global heap when null).
    explicit AddressAllocator(Heap* heap = nullptr);
    ~AddressAllocator();
    AddressAllocator(const AddressAllocator&) = delete;
    AddressAllocator& operator=(const AddressAllocator&) = delete;

    // The front of the smallest free range that holds size (of equal ranges, the one freed
    // last); kNoAddress, with nothing changed, when none does or size is 0.
    size_t Alloc(size_t size);
    // Returns the size of the free range that now holds the freed one. 0, with nothing
    // changed, for size 0, a range that overlaps free space or wraps the address space,
    // or when a record cannot be allocated.
    size_t Free(size_t address, size_t size);
    // Takes the given range out of the free range holding it. False, with nothing changed,
    // when it does not lie inside one free range or a record cannot be allocated.
    bool AllocAt(size_t address, size_t size);
    size_t TotalFree() const;

    // Calls visit for every free range, in no particular order.
    using RangeVisitor = void (*)(void* context, size_t start, size_t size);
    void VisitFreeRanges(RangeVisitor visit, void* context) const;

private:
    AddressRangeNode* NewNode();
    void DeleteNode(AddressRangeNode* node);
    void Insert(AddressRangeNode* node, size_t start, size_t size);
    void TakeOutOfSizes(AddressRangeNode* node);
    void TakeOut(AddressRangeNode* node);
    void DeleteSubtree(AddressRangeNode* node);

    Heap* heap_;
    AddressRangeNode* sizeRoot_ = nullptr;
    AddressRangeNode* addressRoot_ = nullptr;
};

} // namespace Rediduduv
