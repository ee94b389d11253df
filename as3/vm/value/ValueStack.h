// The interpreter's paged value stacks (operands, registers, scopes): frames take segments of
// values from the current page, or from a page of their own when it lacks room; pages freed by
// returning frames wait on a free list for later frames that fit. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class PagedValueStack {
public:
    static constexpr uint32_t kDefaultPageValues = 256;

    struct Page {
        Page* next;
        // 32 bits: a frame may ask for more values than 16 bits count.
        uint32_t capacity;
        uint32_t users;
        Page* prev;

        AS3Value* Values() { return reinterpret_cast<AS3Value*>(this + 1); }
    };
    // What a frame gives back when it returns.
    struct Segment {
        AS3Value* savedTop = nullptr;
        AS3Value* savedSegment = nullptr;
        Page* page = nullptr;
        bool ownPage = false; // the frame started a page
    };

    // A first page of 256 values; the empty stack's top sits one value before its first slot.
    // Frames release their segments before the stack dies; the destructor pops what is left
    // on the current page.
    PagedValueStack();
    ~PagedValueStack();
    PagedValueStack(const PagedValueStack&) = delete;
    PagedValueStack& operator=(const PagedValueStack&) = delete;

    bool IsValid() const { return current_ != nullptr; }
    // Room for n more values: the segment starts after the top (the current page has room) or
    // at the first value of another page. False when memory ran out (nothing changed).
    bool Reserve(uint32_t n, Segment& saved);
    // Pops what the frame pushed and gives its page back.
    void Release(const Segment& saved);

    void Push(const AS3Value& v) { new (++top_) AS3Value(v); }
    void Pop() { ValueStack::PopN(top_, 1); }
    AS3Value& Top() { return *top_; }
    AS3Value* GetTop() const { return top_; }
    // For code that pushed or popped through a copy of the top pointer.
    void SetTop(AS3Value* top) { top_ = top; }
    AS3Value* GetSegmentStart() const { return segment_; }
    Page* GetCurrentPage() const { return current_; }
    size_t GetFreePageCount() const;

private:
    static Page* NewPage(uint32_t capacity);

    AS3Value* top_ = nullptr;
    AS3Value* segment_ = nullptr;
    Page* current_ = nullptr;
    Page* free_ = nullptr;
    Page* first_ = nullptr;
};

} // namespace AS3
} // namespace Rediduduv
