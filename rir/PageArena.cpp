// Page arena: bump allocation in the tail page, a new page when a request does not fit.
#include "rir/PageArena.h"

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace RIr {

// Serves requests by moving forward through the last page of a linked chain and adds a page when
// the rest is too small. The position is not stored but derived from payloadSize minus remaining_,
// so these two must change together. Single allocations cannot be returned; FreeAll walks the
// chain and drops every page.
static_assert(sizeof(void*) + 8 == 16, "the page header keeps payloads 16-byte aligned");

void PageArena::Init(uint32_t pageSize) {
    FreeAll();
    pageSize_ = pageSize;
}

void* PageArena::Alloc(size_t size) {
    if (tail_) {
        size_t used = tail_->payloadSize - remaining_;
        // After 10 bytes of an 8192-byte page, a 4-byte request gets padding 6 and offset 16,
        // leaving 8172.
        size_t padding = (kAlignment - used % kAlignment) % kAlignment;
        if (size_t(remaining_) >= padding && remaining_ - padding >= size) {
            char* result = tail_->Payload() + used + padding;
            remaining_ = uint32_t(remaining_ - padding - size);
            return result;
        }
    }
    // An oversized request gets a page of exactly its size, with nothing remaining.
    size_t payload = size > pageSize_ ? size : pageSize_;
    if (payload > UINT32_MAX - sizeof(Page))
        return nullptr;
    Page* page = static_cast<Page*>(Memory::AllocNear(this, sizeof(Page) + payload));
    if (!page)
        return nullptr;
    // Linked only after the allocation succeeded, so a failure leaves the chain as it was.
    page->next = nullptr;
    page->payloadSize = uint32_t(payload);
    page->padding = 0;
    if (tail_) {
        tail_->payloadSize -= remaining_; // the rest of the old page is given up
        tail_->next = page;
    } else {
        head_ = page;
    }
    tail_ = page;
    remaining_ = uint32_t(payload - size);
    return page->Payload();
}

void PageArena::FreeAll() {
    for (Page* page = head_; page;) {
        Page* next = page->next;
        Memory::Free(page);
        page = next;
    }
    head_ = nullptr;
    tail_ = nullptr;
    remaining_ = 0;
}

size_t PageArena::GetPageCount() const {
    size_t n = 0;
    for (Page* page = head_; page; page = page->next)
        ++n;
    return n;
}

} // namespace RIr
} // namespace Rediduduv
