// The render command ring: placement with its wrap rule, taking in order, the pooled wait nodes
// of waiting posters and of posters that wait for room, and the release of every poster when
// the queue stops.
#include "app/render/RTCommandQueue.h"

#include <new>

#include "app/game/GameLog.h"
#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/thread/Thread.h"

namespace Rediduduv::Platform {

namespace {

enum : uint8_t {
    kRTQueueNodePending = 0, // linked as a room waiter, or its command not yet run
    kRTQueueNodeRan = 1,
    kRTQueueNodeDropped = 2, // the queue stopped before the command ran
    kRTQueueNodeWoken = 3,   // a room waiter told to look again
};

} // namespace

struct RTCommandQueue::WaitNode {
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    WaitNode* next = nullptr;
    WaitNode* prev = nullptr;
    SyncEvent event;
    uint8_t state = kRTQueueNodePending;
};

RTCommandQueue::RTCommandQueue(uint32_t mode)
    : singleThreaded_(ResolveSingleThreaded(mode, GetProcessorCount())) {
    Heap* heap = Memory::HeapOfAddress(this);
    if (!heap)
        heap = GetGlobalHeap();
    ring_ =
        static_cast<unsigned char*>(heap->AllocAligned(kCapacity, RTCommand::kAlignment, kStatMemoryGeneral));
    if (!ring_)
        GameLog::error("[Platform] Render command queue: cannot allocate its %u-byte ring.\n", kCapacity);
}

RTCommandQueue::~RTCommandQueue() {
    DiscardPending();
    ScopedLock guard(&lock_);
    for (NodeList* list : {&freeNodes_, &waitingWriters_}) {
        while (WaitNode* node = list->first) {
            ListUnlink(*list, node);
            delete node;
        }
    }
    Memory::Free(ring_);
    ring_ = nullptr;
}

bool RTCommandQueue::ResolveSingleThreaded(uint32_t mode, uint32_t processorCount) {
    switch (mode & ~kModeWatchdog) {
    case kModeSingle:
        return true;
    case kModeAuto:
        return processorCount < 2;
    default:
        return false;
    }
}

bool RTCommandQueue::IsRenderThread() const {
    uint32_t id = renderThreadId_.load();
    return id != 0 && id == GetCurrentThreadId();
}

bool RTCommandQueue::RunNow(RTCommand& command) {
    if (exit_.load())
        return false;
    command.Execute(*this);
    return true;
}

bool RTCommandQueue::PushCall(RTCommand& command) {
    if (!ring_)
        return false;
    size_t size = command.GetSize();
    if (size < sizeof(RTCommand) || size > RTCommand::kMaxSize) {
        GameLog::error("[Platform] Render command of %zu bytes refused.\n", size);
        return false;
    }
    bool onRenderThread = IsRenderThread();
    if (onRenderThread && (singleThreaded_ || command.NeedsWait()))
        return RunNow(command);

    const uint32_t e = RoundedSize(size);
    WaitNode* roomNode = nullptr;
    lock_.Enter();
    // Taken before any room is reserved, so a failure leaves the ring untouched.
    WaitNode* doneNode = nullptr;
    if (command.NeedsWait()) {
        doneNode = TakeNodeLocked();
        if (!doneNode) {
            lock_.Leave();
            GameLog::error("[Platform] Render command queue: out of memory for a wait node.\n");
            return false;
        }
    }
    for (;;) {
        if (roomNode) {
            if (roomNode->state == kRTQueueNodePending)
                ListUnlink(waitingWriters_, roomNode);
            FreeNodeLocked(roomNode);
            roomNode = nullptr;
        }
        bool wakeReader = readerWaiting_ != 0;
        readerWaiting_ = 0;
        if (exit_.load()) {
            if (doneNode)
                FreeNodeLocked(doneNode);
            lock_.Leave();
            if (wakeReader)
                readerEvent_.Pulse();
            return false;
        }
        int64_t place = ReserveLocked(e);
        if (place >= 0) {
            RTCommand* placed = command.MoveTo(ring_ + place);
            placed->waitSlot_ = doneNode;
            lock_.Leave();
            if (wakeReader)
                readerEvent_.Pulse();
            if (!doneNode)
                return true;

            lock_.Enter();
            while (doneNode->state == kRTQueueNodePending) {
                lock_.Leave();
                doneNode->event.Wait(-1);
                lock_.Enter();
            }
            bool ran = doneNode->state == kRTQueueNodeRan;
            FreeNodeLocked(doneNode);
            lock_.Leave();
            return ran;
        }
        if (onRenderThread) {
            // The render thread cannot wait for itself to make room (it posts no waiting
            // command here: those ran at once above).
            lock_.Leave();
            if (wakeReader)
                readerEvent_.Pulse();
            return RunNow(command);
        }
        roomNode = TakeNodeLocked();
        if (!roomNode) {
            if (doneNode)
                FreeNodeLocked(doneNode);
            lock_.Leave();
            if (wakeReader)
                readerEvent_.Pulse();
            GameLog::error("[Platform] Render command queue: out of memory for a wait node.\n");
            return false;
        }
        ListPushFront(waitingWriters_, roomNode);
        lock_.Leave();
        if (wakeReader)
            readerEvent_.Pulse();
        roomNode->event.Wait(-1);
        lock_.Enter();
    }
}

int64_t RTCommandQueue::ReserveLocked(uint32_t e) {
    const uint32_t w = writeOffset_;
    const uint32_t r = readOffset_;
    if (w < r) {
        // Wrapped: the writer must stay strictly behind the reader.
        if (e >= r - w)
            return -1;
        writeOffset_ = w + e;
        return w;
    }
    if (kCapacity - w < e) {
        if (e >= r)
            return -1;
        wrapEnd_ = w;
        writeOffset_ = e;
        return 0;
    }
    writeOffset_ = w + e;
    return w;
}

bool RTCommandQueue::TakeLocked(CommandBuffer* buffer) {
    if (readOffset_ == writeOffset_)
        return false;
    RTCommand* command = reinterpret_cast<RTCommand*>(ring_ + readOffset_);
    const uint32_t e = RoundedSize(command->GetSize());
    buffer->command_ = command->MoveTo(buffer->bytes_);
    command->~RTCommand();
    readOffset_ += e;
    if (readOffset_ == writeOffset_) {
        readOffset_ = 0;
        writeOffset_ = 0;
    } else if (readOffset_ == wrapEnd_) {
        readOffset_ = 0;
        wrapEnd_ = 0;
    }
    return true;
}

void RTCommandQueue::WakeOneWriterLocked() {
    if (WaitNode* node = waitingWriters_.last) {
        ListUnlink(waitingWriters_, node);
        node->state = kRTQueueNodeWoken;
        node->event.Pulse();
    }
}

bool RTCommandQueue::PopCommand(CommandBuffer* buffer) {
    buffer->Clear();
    for (;;) {
        lock_.Enter();
        bool took = TakeLocked(buffer);
        bool stopping = false;
        if (took) {
            readerWaiting_ = 0;
            // The oldest waiter looks again; all of them once the ring is empty, so none is left
            // waiting on a ring that no longer moves.
            WakeOneWriterLocked();
            if (readOffset_ == writeOffset_) {
                while (waitingWriters_.first)
                    WakeOneWriterLocked();
            }
        } else if (exit_.load()) {
            stopping = true;
        } else {
            readerWaiting_ = 1;
        }
        lock_.Leave();
        if (took)
            return true;
        if (stopping)
            return false;
        readerEvent_.Wait(-1);
    }
}

bool RTCommandQueue::TryPopCommand(CommandBuffer* buffer) {
    buffer->Clear();
    ScopedLock guard(&lock_);
    if (!TakeLocked(buffer))
        return false;
    WakeOneWriterLocked();
    if (readOffset_ == writeOffset_) {
        while (waitingWriters_.first)
            WakeOneWriterLocked();
    }
    return true;
}

void RTCommandQueue::CompleteWait(RTCommand* command, uint8_t state) {
    WaitNode* node = static_cast<WaitNode*>(command->waitSlot_);
    if (!node)
        return;
    command->waitSlot_ = nullptr;
    // Pulsed under the lock: the poster gives the node back under it, so the pulse cannot reach
    // a later user of the node.
    ScopedLock guard(&lock_);
    node->state = state;
    node->event.Pulse();
}

void RTCommandQueue::ExecuteCommand(RTCommand* command) {
    if (!command)
        return;
    struct Completion {
        RTCommandQueue* queue;
        RTCommand* command;
        ~Completion() { queue->CompleteWait(command, kRTQueueNodeRan); }
    } completion{this, command};
    command->Execute(*this);
}

size_t RTCommandQueue::ExecutePending() {
    CommandBuffer buffer;
    size_t count = 0;
    while (TryPopCommand(&buffer)) {
        ExecuteCommand(buffer.Get());
        ++count;
    }
    return count;
}

void RTCommandQueue::SetStopping() {
    {
        ScopedLock guard(&lock_);
        exit_.store(1);
        while (waitingWriters_.first)
            WakeOneWriterLocked();
        readerWaiting_ = 0;
    }
    readerEvent_.Pulse();
}

size_t RTCommandQueue::DiscardPending() {
    CommandBuffer buffer;
    size_t count = 0;
    for (;;) {
        {
            ScopedLock guard(&lock_);
            if (!TakeLocked(&buffer))
                break;
        }
        RTCommand* command = buffer.Get();
        void* node = command->waitSlot_;
        command->waitSlot_ = nullptr;
        buffer.Clear();
        if (node) {
            ScopedLock guard(&lock_);
            static_cast<WaitNode*>(node)->state = kRTQueueNodeDropped;
            static_cast<WaitNode*>(node)->event.Pulse();
        }
        ++count;
    }
    return count;
}

RTCommandQueue::WaitNode* RTCommandQueue::TakeNodeLocked() {
    WaitNode* node = freeNodes_.first;
    if (node) {
        ListUnlink(freeNodes_, node);
    } else {
        node = new WaitNode;
        if (!node)
            return nullptr;
    }
    node->event.Reset();
    node->state = kRTQueueNodePending;
    return node;
}

void RTCommandQueue::FreeNodeLocked(WaitNode* node) {
    ListPushFront(freeNodes_, node);
}

void RTCommandQueue::ListPushFront(NodeList& list, WaitNode* node) {
    node->prev = nullptr;
    node->next = list.first;
    if (list.first)
        list.first->prev = node;
    else
        list.last = node;
    list.first = node;
    ++list.count;
}

void RTCommandQueue::ListUnlink(NodeList& list, WaitNode* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        list.first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list.last = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
    --list.count;
}

uint32_t RTCommandQueue::GetReadOffset() const {
    ScopedLock guard(&lock_);
    return readOffset_;
}

uint32_t RTCommandQueue::GetWriteOffset() const {
    ScopedLock guard(&lock_);
    return writeOffset_;
}

uint32_t RTCommandQueue::GetWrapEnd() const {
    ScopedLock guard(&lock_);
    return wrapEnd_;
}

size_t RTCommandQueue::GetWaitingWriterCount() const {
    ScopedLock guard(&lock_);
    return waitingWriters_.count;
}

} // namespace Rediduduv::Platform
