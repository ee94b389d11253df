/*
 * Keeps the pages in use on a doubly linked chain and the spare ones on a free list linked through
 * next alone. Reserve notes the caller's top and segment, then takes room on the current page or
 * chains another page; Release pops the frame's values and puts the noted pointers back. Segments
 * must therefore be released in the reverse order of their reservation.
 */
#include "as3/vm/value/ValueStack.h"

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

namespace {
constexpr uint32_t kStatCallFrame = 330;
}

// One block holds the page header and its value slots. The slots stay raw memory until Push
// constructs a value in them.
PagedValueStack::Page* PagedValueStack::NewPage(uint32_t capacity) {
    void* block = Memory::Alloc(sizeof(Page) + size_t(capacity) * sizeof(AS3Value), kStatCallFrame);
    if (!block)
        return nullptr;
    auto* page = static_cast<Page*>(block);
    page->next = page->prev = nullptr;
    page->capacity = capacity;
    page->users = 0;
    return page;
}

PagedValueStack::PagedValueStack() {
    first_ = current_ = NewPage(kDefaultPageValues);
    if (!current_)
        return;
    current_->users = 1;
    segment_ = current_->Values();
    // Push increments the top before it writes, so the first value lands in slot 0.
    top_ = segment_ - 1;
}

PagedValueStack::~PagedValueStack() {
    if (!first_)
        return;
    for (AS3Value* base = current_->Values(); top_ >= base;)
        Pop();
    for (Page* p = first_; p;) {
        Page* next = p->next;
        Memory::Free(p);
        p = next;
    }
    for (Page* p = free_; p;) {
        Page* next = p->next;
        Memory::Free(p);
        p = next;
    }
}

bool PagedValueStack::Reserve(uint32_t n, Segment& saved) {
    saved.savedTop = top_;
    saved.savedSegment = segment_;
    AS3Value* end = current_->Values() + current_->capacity;
    // On an empty page of 256 values, n = 256 just fits and n = 257 goes to another page.
    if (top_ + 1 + n <= end) {
        segment_ = top_ + 1;
        saved.page = current_;
        saved.ownPage = false;
        ++current_->users;
        return true;
    }
    Page* page = nullptr;
    // First fit. Walking the links instead of the pages lets the head be unlinked like any other
    // page.
    for (Page** link = &free_; *link; link = &(*link)->next) {
        if ((*link)->capacity >= n) {
            page = *link;
            *link = page->next;
            break;
        }
    }
    if (!page)
        page = NewPage(n > kDefaultPageValues ? n : kDefaultPageValues);
    if (!page)
        return false;
    page->prev = current_;
    page->next = nullptr;
    current_->next = page;
    current_ = page;
    page->users = 1;
    saved.page = page;
    saved.ownPage = true;
    segment_ = page->Values();
    top_ = segment_ - 1;
    return true;
}

void PagedValueStack::Release(const Segment& saved) {
    Page* page = saved.page;
    if (!page)
        return;
    if (saved.ownPage && page == current_ && page->users == 1) {
        // The frame had a page of its own: pop its values, then the page goes on the free list.
        while (top_ >= page->Values())
            Pop();
        current_ = page->prev;
        // Cuts the page off the chain, or the destructor would reach it from both lists and free
        // it twice.
        current_->next = nullptr;
        page->users = 0;
        page->next = free_;
        page->prev = nullptr;
        free_ = page;
    } else {
        while (top_ > saved.savedTop)
            Pop();
        --page->users;
    }
    top_ = saved.savedTop;
    segment_ = saved.savedSegment;
}

size_t PagedValueStack::GetFreePageCount() const {
    size_t n = 0;
    for (Page* p = free_; p; p = p->next)
        ++n;
    return n;
}

} // namespace AS3
} // namespace Rediduduv
