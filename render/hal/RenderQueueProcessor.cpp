// The render-queue processor: preparation as items arrive, emission in order, lock hooks.
#include "render/hal/RenderQueueProcessor.h"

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
    if (!(cacheMode_ == 1 && hooks_.Bits))
        EmitPrepared();
}

void RenderQueueProcessor::EmitPrepared() {
    if (!queue_ || queue_->GetCapacity() == 0)
        return;
    if (hooks_.Bits)
        UnlockHooks();
    while (queue_->tail_ != processingIndex_) {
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
