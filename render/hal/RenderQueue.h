// The HAL's render queue: items of {interface, data} with a prepare and an emit step, kept in a
// ring allocated once at initialisation. Render thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

class RenderQueueProcessor;

struct RenderQueueItem {
    // The default interface is ready at once, emits nothing and is refused outside a display.
    class Interface {
    public:
        virtual ~Interface() = default;
        // 0 when the item is ready to emit; non-zero when it is not ready yet. With wait set the
        // item must finish what it can.
        virtual uint32_t Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) {
            (void)item, (void)processor, (void)wait;
            return 0;
        }
        virtual void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) {
            (void)item, (void)processor;
        }
        virtual bool QueuesOutsideDisplay() const { return false; }
        // Items that can be drawn in depth order with their neighbours: the processor may hold
        // them until a different item or a flush comes, then draws every held item's opaque
        // parts nearest first (EmitOpaqueToHAL, last item first) and then emits them in order.
        virtual bool DrawsInDepthOrder(RenderQueueItem& item, RenderQueueProcessor& processor) {
            (void)item, (void)processor;
            return false;
        }
        // The entries the item's next emit draws (the depths it takes); opaque is set when some
        // of them have opaque parts to draw first.
        virtual uint32_t DepthOrderEntries(RenderQueueItem& item, RenderQueueProcessor& processor,
                                           bool* opaque) {
            (void)item, (void)processor, (void)opaque;
            return 0;
        }
        // Draws what the next emit would draw, without changing what that emit will do.
        virtual void EmitOpaqueToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) {
            (void)item, (void)processor;
        }
    };

    Interface* pInterface = nullptr;
    void* pData = nullptr;
};

// A ring of items: full when head + 1 equals tail, so it holds capacity - 1 items.
class RenderQueue {
public:
    RenderQueue() = default;
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;
    ~RenderQueue() { Release(); }

    // False for a capacity below 2 or when the ring cannot be allocated (the old ring stays).
    bool Initialize(uint32_t capacity);
    // Frees the ring; the queue then refuses every item.
    void Release();

    // The slot the next item goes to, or null when the queue is full (or has no ring).
    RenderQueueItem* ReserveItem();
    void CommitItem();

    bool IsFull() const { return capacity_ == 0 || Next(head_) == tail_; }
    bool IsEmpty() const { return head_ == tail_; }
    uint32_t GetCapacity() const { return capacity_; }
    uint32_t GetHead() const { return head_; }
    uint32_t GetTail() const { return tail_; }
    uint32_t GetCount() const { return capacity_ ? (head_ + capacity_ - tail_) % capacity_ : 0; }
    RenderQueueItem& ItemAt(uint32_t index) { return items_[index]; }
    uint32_t Next(uint32_t index) const { return index + 1 == capacity_ ? 0 : index + 1; }
    uint32_t Prev(uint32_t index) const { return index == 0 ? capacity_ - 1 : index - 1; }

private:
    friend class RenderQueueProcessor;

    uint32_t capacity_ = 0;
    RenderQueueItem* items_ = nullptr;
    uint32_t head_ = 0;
    uint32_t tail_ = 0;
    bool pending_ = false;
};

} // namespace Render
} // namespace Rediduduv
