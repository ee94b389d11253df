// The render-queue processor: preparation as items arrive, emission in order, lock hooks.
#include "render/hal/RenderQueueProcessor.h"

#include "render/hal/HAL.h"

namespace Rediduduv {
namespace Render {

void RenderQueueProcessor::BeginFrame(RenderQueue* queue, uint32_t cacheMode) {
    queue_ = queue;
    cacheMode_ = cacheMode;
    processingIndex_ = queue ? queue->GetTail() : 0;
}

void RenderQueueProcessor::UnlockHooks() {
    for (unsigned i = 0; i < 2; ++i) {
        if ((hooks_.Bits & (1u << i)) && hooks_.Hooks[i])
            hooks_.Hooks[i]->UnlockBuffers();
    }
}

void RenderQueueProcessor::ProcessQueue(uint32_t mode) {
    if (!queue_ || queue_->GetCapacity() == 0)
        return;
    bool wait = false;
    if (mode != kProcessPrepare) {
        if (cacheMode_ == 0)
            wait = true;
        else if (hooks_.Bits)
            UnlockHooks();
    }
    while (processingIndex_ != queue_->GetHead()) {
        RenderQueueItem& item = queue_->ItemAt(processingIndex_);
        if (item.pInterface && item.pInterface->Prepare(item, *this, wait) != 0) {
            // Not ready: finish it with waiting, drawing what was queued ahead of it first.
            if (item.pInterface->Prepare(item, *this, true) == 0)
                EmitPrepared();
            wait = true;
        }
        if (mode == kProcessFull)
            wait = false;
        processingIndex_ = queue_->Next(processingIndex_);
    }
    if (!(cacheMode_ == 1 && hooks_.Bits) && !(mode == kProcessPrepare && HoldsNewest()))
        EmitPrepared();
}

bool RenderQueueProcessor::HoldsNewest() {
    if (!hal_ || !hal_->HoldsItemsForDepthOrder() || processingIndex_ != queue_->GetHead() ||
        queue_->IsEmpty())
        return false;
    // Room for the next item, so that a full ring never waits on a held one.
    if (queue_->GetCount() + 2 >= queue_->GetCapacity())
        return false;
    RenderQueueItem& newest = queue_->ItemAt(queue_->Prev(queue_->GetHead()));
    return newest.pInterface && newest.pInterface->DrawsInDepthOrder(newest, *this);
}

void RenderQueueProcessor::EmitTail() {
    RenderQueueItem& item = queue_->items_[queue_->tail_];
    if (item.pInterface)
        item.pInterface->EmitToHAL(item, *this);
    // A nested flush during the emit has consumed the item already.
    if (item.pInterface) {
        item = RenderQueueItem();
        queue_->tail_ = queue_->Next(queue_->tail_);
    } else if (queue_->tail_ != processingIndex_ && &queue_->items_[queue_->tail_] == &item) {
        queue_->tail_ = queue_->Next(queue_->tail_); // an empty slot: step over it
    }
}

bool RenderQueueProcessor::EmitInDepthOrder(uint32_t end) {
    uint64_t entries = 0;
    bool opaque = false;
    for (uint32_t i = queue_->tail_; i != end; i = queue_->Next(i)) {
        RenderQueueItem& item = queue_->items_[i];
        entries += item.pInterface->DepthOrderEntries(item, *this, &opaque);
    }
    // Without opaque parts the order would hide nothing: drawn as usual.
    if (!opaque || entries == 0 || entries > 0xFFFFFFFFu || !hal_->BeginDepthOrderedEmit(uint32_t(entries)))
        return false;
    // The opaque parts, nearest first: they hide what lies behind them from the later draws.
    for (uint32_t i = end; i != queue_->tail_;) {
        i = queue_->Prev(i);
        RenderQueueItem& item = queue_->items_[i];
        item.pInterface->EmitOpaqueToHAL(item, *this);
    }
    hal_->BeginDepthOrderedRest();
    while (queue_->tail_ != end && queue_->tail_ != processingIndex_)
        EmitTail();
    hal_->EndDepthOrderedEmit();
    return true;
}

void RenderQueueProcessor::EmitPrepared() {
    if (!queue_ || queue_->GetCapacity() == 0)
        return;
    if (hooks_.Bits)
        UnlockHooks();
    const bool ordered = hal_ && hal_->HoldsItemsForDepthOrder();
    while (queue_->tail_ != processingIndex_) {
        if (ordered) {
            // The run of depth-order items from the tail.
            uint32_t end = queue_->tail_;
            while (end != processingIndex_) {
                RenderQueueItem& item = queue_->items_[end];
                if (!item.pInterface || !item.pInterface->DrawsInDepthOrder(item, *this))
                    break;
                end = queue_->Next(end);
            }
            if (end != queue_->tail_) {
                if (!EmitInDepthOrder(end))
                    while (queue_->tail_ != end && queue_->tail_ != processingIndex_)
                        EmitTail();
                continue;
            }
        }
        EmitTail();
    }
    if (processingIndex_ != queue_->head_) {
        RenderQueueItem& item = queue_->items_[queue_->tail_];
        if (item.pInterface)
            item.pInterface->EmitToHAL(item, *this);
    }
}

void RenderQueueProcessor::Flush() {
    ProcessQueue(kProcessFlush);
    // A hook whose unlock left its bit set would otherwise keep a flushed scene's items back.
    if (queue_ && queue_->GetCapacity() != 0 && queue_->tail_ != processingIndex_)
        EmitPrepared();
}

} // namespace Render
} // namespace Rediduduv
