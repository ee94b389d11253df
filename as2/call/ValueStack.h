// The environment's paged stack of script-2 values: pages of 32 values, a page list and a list of
// free pages reused before any new allocation. Values are numbered from 0 at the bottom; once a
// page exists the bottom slot always does (popping below it leaves it undefined).
// Script thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as2/value/Value.h"

namespace Rediduduv {
class Heap;

namespace AS2 {

class ValueStack {
public:
    static constexpr uint32_t kPageValues = 32;

    // heap: where pages and the page list come from (the global heap when null).
    explicit ValueStack(Heap* heap = nullptr) : heap_(heap) {}
    // Releases every value and frees every page.
    ~ValueStack();
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;

    // Copies the value onto the top. False, the stack as it was, when no page can be had.
    bool Push(const Value& value);
    // Releases the top value and lowers the top; the bottom slot stays, undefined.
    void Pop();
    void Drop(uint32_t count) {
        while (count-- > 0)
            Pop();
    }

    // The index of the top value (0 while the stack holds no page).
    uint32_t GetTopIndex() const { return count_ ? count_ - 1 : 0; }
    // The value at index, in place; null above the top.
    Value* At(uint32_t index) const {
        return index < count_ ? &pages_[index / kPageValues][index % kPageValues] : nullptr;
    }
    Value* Top() const { return At(GetTopIndex()); }
    uint32_t GetPageCount() const { return pageCount_; }
    uint32_t GetFreePageCount() const;

private:
    struct Page;
    bool PushPage();
    void PopPage();
    Value* NewPage();

    Heap* heap_;
    Value** pages_ = nullptr;
    uint32_t pageCount_ = 0;
    uint32_t pageCapacity_ = 0;
    uint32_t count_ = 0; // values in use, the bottom slot included
    Value* freePages_ = nullptr;
};

} // namespace AS2
} // namespace Rediduduv
