// The render thread's command queue: a 64 KB ring of commands posted from any thread and taken
// one at a time by the render thread; waiting posters block until their command has run. In
// single-threaded mode the owning thread runs what it posts at once.
// Threads: posters on any thread, PopCommand on the render thread only. The queue's Lock guards
// the ring offsets, the flags and both node lists; no wait happens under it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "app/render/RTCommand.h"
#include "kernel/thread/Lock.h"
#include "kernel/thread/SyncEvent.h"

namespace Rediduduv::Platform {

class RTCommandQueue {
public:
    static constexpr uint32_t kCapacity = 0x10000;
    static constexpr uint32_t kModeMulti = 0;
    static constexpr uint32_t kModeSingle = 1;
    static constexpr uint32_t kModeAuto = 2;
    static constexpr uint32_t kModeWatchdog = 0x1000;

    // Where a taken command lives while it runs; the previous one is destroyed by the next take.
    class CommandBuffer {
    public:
        CommandBuffer() = default;
        ~CommandBuffer() { Clear(); }
        CommandBuffer(const CommandBuffer&) = delete;
        CommandBuffer& operator=(const CommandBuffer&) = delete;

        RTCommand* Get() const { return command_; }
        void Clear() {
            if (command_) {
                command_->~RTCommand();
                command_ = nullptr;
            }
        }

    private:
        friend class RTCommandQueue;
        alignas(RTCommand::kAlignment) unsigned char bytes_[RTCommand::kMaxSize];
        RTCommand* command_ = nullptr;
    };

    // mode: the render-thread mode (the watchdog bit is ignored). Mode 2 is single-threaded on a
    // machine with fewer than two processors.
    explicit RTCommandQueue(uint32_t mode);
    virtual ~RTCommandQueue();
    RTCommandQueue(const RTCommandQueue&) = delete;
    RTCommandQueue& operator=(const RTCommandQueue&) = delete;

    static bool ResolveSingleThreaded(uint32_t mode, uint32_t processorCount);

    // False when the ring could not be allocated: every post then fails.
    bool IsValid() const { return ring_ != nullptr; }
    bool IsSingleThreaded() const { return singleThreaded_; }
    void SetRenderThreadId(uint32_t id) { renderThreadId_.store(id); }
    uint32_t GetRenderThreadId() const { return renderThreadId_.load(); }
    bool IsRenderThread() const;

    // Posts the command (it is moved from). A waiting command returns once it has run; true
    // then means it ran. False when the queue is stopping or invalid: the command did not and
    // will not run. The render thread never waits for itself: its waiting commands, and
    // commands that find no room, run at once.
    bool PushCall(RTCommand& command);

    // Asynchronous member call.
    template <class C, class... P, class... A>
    bool PostCall(C* target, void (C::*method)(P...), A&&... args) {
        RTCommandMF<C, P...> command(false, target, method, std::forward<A>(args)...);
        return PushCallChecked(command);
    }
    // Member call that waits until it has run.
    template <class C, class... P, class... A>
    bool SendCall(C* target, void (C::*method)(P...), A&&... args) {
        RTCommandMF<C, P...> command(true, target, method, std::forward<A>(args)...);
        return PushCallChecked(command);
    }
    // Member call with a result that waits until it has run; *result is written only then.
    template <class R, class C, class... P, class... A>
    bool SendCallResult(R* result, C* target, R (C::*method)(P...), A&&... args) {
        RTCommandMFR<R, C, P...> command(target, method, result, std::forward<A>(args)...);
        return PushCallChecked(command);
    }

    // Render thread: blocks until a command can be taken and moves it into buffer (destroying the
    // one held before). False when the queue is stopping and holds nothing more.
    bool PopCommand(CommandBuffer* buffer);
    // The same without blocking: false at once when the ring is empty.
    bool TryPopCommand(CommandBuffer* buffer);
    // Runs a taken command and releases its poster, also when it unwinds.
    void ExecuteCommand(RTCommand* command);
    // Takes and runs every command queued now, on the calling thread; for the owner of a
    // single-threaded queue, whose other threads' posts wait in the ring. Returns how many ran.
    size_t ExecutePending();

    // Ends the render loop after the command that sets it; later posts fail. Posters waiting for
    // room are released (their posts fail).
    void SetStopping();
    bool IsStopping() const { return exit_.load() != 0; }
    // Destroys every command still in the ring without running it and releases its poster.
    // The render thread calls it when its loop has ended. Returns how many were dropped.
    size_t DiscardPending();

    // For tests and statistics.
    uint32_t GetReadOffset() const;
    uint32_t GetWriteOffset() const;
    uint32_t GetWrapEnd() const;
    size_t GetWaitingWriterCount() const;

private:
    struct WaitNode;
    struct NodeList {
        WaitNode* first = nullptr;
        WaitNode* last = nullptr;
        size_t count = 0;
    };

    template <class Cmd> bool PushCallChecked(Cmd& command) {
        static_assert(sizeof(Cmd) <= RTCommand::kMaxSize, "render command too large");
        static_assert(alignof(Cmd) <= RTCommand::kAlignment, "render command over-aligned");
        return PushCall(command);
    }

    static uint32_t RoundedSize(size_t size) {
        return uint32_t((size + RTCommand::kAlignment - 1) & ~(RTCommand::kAlignment - 1));
    }
    // Under the lock: the offset for a command of rounded size e, committing the ring's offsets,
    // or -1 when it does not fit now.
    int64_t ReserveLocked(uint32_t e);
    // Under the lock: moves the oldest command into buffer; false when the ring is empty.
    bool TakeLocked(CommandBuffer* buffer);
    void WakeOneWriterLocked();
    WaitNode* TakeNodeLocked();
    void FreeNodeLocked(WaitNode* node);
    // Runs a command on the caller's thread in place of queueing it.
    bool RunNow(RTCommand& command);
    void CompleteWait(RTCommand* command, uint8_t state);

    static void ListPushFront(NodeList& list, WaitNode* node);
    static void ListUnlink(NodeList& list, WaitNode* node);

    bool singleThreaded_;
    std::atomic<uint32_t> renderThreadId_{0};
    mutable Lock lock_;
    uint32_t readOffset_ = 0;
    uint32_t writeOffset_ = 0;
    uint32_t wrapEnd_ = 0;
    unsigned char* ring_ = nullptr;
    std::atomic<uint8_t> exit_{0};
    uint8_t readerWaiting_ = 0;
    SyncEvent readerEvent_;
    NodeList freeNodes_;
    NodeList waitingWriters_;
};

} // namespace Rediduduv::Platform
