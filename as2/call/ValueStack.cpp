// Paging of the script-2 value stack.
#include "as2/call/ValueStack.h"

#include <cstring>
#include <new>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS2 {

namespace {
// Grows and shrinks the argument stack in whole pages, so a value keeps its address while it is on
// the stack; just the list of page pointers is reallocated. Push asks for a page when the last one
// is full, Pop hands an emptied page to the free list, and the destructor is what returns pages to
// the heap.
constexpr uint32_t kStackStatId = 324;

// The link word of a free page follows its 32 values.
Value*& LinkOf(Value* page) {
    return *reinterpret_cast<Value**>(page + ValueStack::kPageValues);
}
} // namespace

ValueStack::~ValueStack() {
    for (uint32_t i = count_; i-- > 0;)
        At(i)->Release();
    for (uint32_t i = 0; i < pageCount_; ++i)
        Memory::Free(pages_[i]);
    while (freePages_) {
        Value* next = LinkOf(freePages_);
        Memory::Free(freePages_);
        freePages_ = next;
    }
    Memory::Free(pages_);
}

uint32_t ValueStack::GetFreePageCount() const {
    uint32_t n = 0;
    for (Value* page = freePages_; page; page = LinkOf(page))
        ++n;
    return n;
}

Value* ValueStack::NewPage() {
    if (Value* page = freePages_) {
        freePages_ = LinkOf(page);
        return page;
    }
    size_t bytes = kPageValues * sizeof(Value) + sizeof(Value*);
    void* block =
        heap_ ? Memory::AllocInHeap(heap_, bytes, kStackStatId) : Memory::Alloc(bytes, kStackStatId);
    return static_cast<Value*>(block);
}

bool ValueStack::PushPage() {
    if (pageCount_ == pageCapacity_) {
        // Grows by a quarter, or by 4 while a quarter rounds to nothing: 0 gives 4, 4 gives 5, 8
        // gives 10. The old list is freed after the copy, so a refusal leaves the stack usable.
        uint32_t capacity = pageCapacity_ + pageCapacity_ / 4;
        capacity = capacity > pageCapacity_ ? capacity : pageCapacity_ + 4;
        size_t bytes = size_t(capacity) * sizeof(Value*);
        void* block =
            heap_ ? Memory::AllocInHeap(heap_, bytes, kStackStatId) : Memory::Alloc(bytes, kStackStatId);
        if (!block)
            return false;
        if (pageCount_)
            std::memcpy(block, pages_, pageCount_ * sizeof(Value*));
        Memory::Free(pages_);
        pages_ = static_cast<Value**>(block);
        pageCapacity_ = capacity;
    }
    Value* page = NewPage();
    if (!page)
        return false;
    pages_[pageCount_++] = page;
    return true;
}

void ValueStack::PopPage() {
    Value* page = pages_[--pageCount_];
    LinkOf(page) = freePages_;
    freePages_ = page;
}

bool ValueStack::Push(const Value& value) {
    // Full pages show as an exact multiple: with 32 values in 1 page, the next value opens page 1
    // at slot 0.
    if (count_ == pageCount_ * kPageValues && !PushPage())
        return false;
    Value* slot = &pages_[count_ / kPageValues][count_ % kPageValues];
    new (slot) Value(value);
    ++count_;
    return true;
}

void ValueStack::Pop() {
    if (count_ == 0)
        return;
    At(count_ - 1)->Release();
    if (count_ == 1)
        return; // the bottom slot stays, undefined
    --count_;
    // Going from 33 to 32 values empties the second page. The count does not fall below 1 here, so
    // the first page stays.
    if (count_ == (pageCount_ - 1) * kPageValues)
        PopPage();
}

} // namespace AS2
} // namespace Rediduduv
