// The render queue's ring: allocation at initialisation, reserve and commit.
#include "render/hal/RenderQueue.h"

#include <new>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace Render {

bool RenderQueue::Initialize(uint32_t capacity) {
    // A ring of 1 would always read as full, since Next(0) is 0.
    if (capacity < 2)
        return false;
    void* mem = Memory::Alloc(sizeof(RenderQueueItem) * size_t(capacity), kStatRenderer);
    if (!mem)
        return false;
    // Any items still queued in the old ring are dropped here without being emitted.
    Release();
    items_ = static_cast<RenderQueueItem*>(mem);
    for (uint32_t i = 0; i < capacity; ++i)
        new (&items_[i]) RenderQueueItem();
    capacity_ = capacity;
    head_ = tail_ = 0;
    pending_ = false;
    return true;
}

void RenderQueue::Release() {
    Memory::Free(items_);
    items_ = nullptr;
    capacity_ = 0;
    head_ = tail_ = 0;
    pending_ = false;
}

RenderQueueItem* RenderQueue::ReserveItem() {
    if (IsFull())
        return nullptr;
    // head_ stays put, so reserving again before a commit returns the same slot.
    pending_ = true;
    return &items_[head_];
}

void RenderQueue::CommitItem() {
    if (!pending_)
        return;
    // From here the processor can see the item. With capacity 4, head_ 3 wraps to 0.
    head_ = Next(head_);
    pending_ = false;
}

} // namespace Render
} // namespace Rediduduv
