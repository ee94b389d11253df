// The native side of a script socket: the worker thread that owns the connection, the receive
// and send buffers and the command queue through which the worker reports to the game thread.
// Threads: the game thread reads, writes, counts, connects, closes and drains the queue; the
// worker connects, receives, sends, compacts and pushes commands. The receive lock guards the
// receive buffer, the send lock the send buffer, the queue lock the queue, the link lock the
// platform socket; no operation holds two of them. The worker member changes on the game thread
// only; the closed flag, port and timeout are atomic, since the worker reads them unlocked.
#pragma once

#include <atomic>
#include <cstdint>

#include "as3/classes/net/AS3SocketBuffer.h"
#include "as3/classes/net/AS3SocketCommand.h"
#include "as3/classes/net/SocketLink.h"
#include "kernel/container/Array.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "kernel/thread/Lock.h"
#include "kernel/thread/Thread.h"

namespace Rediduduv {
namespace AS3 {

class AS3Object;
class VM;

class AS3Socket : public RefCountBase<AS3Socket, kStatGeneral> {
public:
    static constexpr size_t kWorkerStackSize = 131072;
    static constexpr int32_t kPieceSize = 512;
    // Received bytes script has not read yet never pass this: at the bound the worker takes
    // nothing more from the peer (which waits, by the transport's own flow control) until
    // script reads.
    static constexpr uint32_t kMaxUnreadBytes = uint32_t(16) << 20;

    // owner: the script socket object (not counted) that receives the queued events; factory:
    // where the platform socket comes from (the process-wide POSIX one when null).
    explicit AS3Socket(AS3Object* owner, Platform::NetSocketFactory* factory = nullptr);
    ~AS3Socket() override;
    AS3Socket(const AS3Socket&) = delete;
    AS3Socket& operator=(const AS3Socket&) = delete;

    // Game thread -----------------------------------------------------------------------------
    // Received bytes into destination, at most the bytes left, under one lock; the count read
    // (0 without buffers).
    int32_t ReadReceived(void* destination, int32_t count);
    // Appends n bytes for the worker's next send pass; false without buffers or memory.
    bool QueueSend(const void* source, int32_t n);
    // bytesAvailable and bytesPending: 0 without buffers (before connect, after close).
    uint32_t GetBytesAvailable();
    uint32_t GetBytesPending();
    int32_t GetPort() const { return port_.load(std::memory_order_relaxed); }
    const String& GetHost() const { return host_; }
    uint32_t GetTimeout() const { return timeout_.load(std::memory_order_relaxed); }
    void SetTimeout(uint32_t ms) { timeout_.store(ms, std::memory_order_relaxed); }
    AS3Object* GetOwner() const { return owner_; }
    void SetOwner(AS3Object* owner) { owner_ = owner; }
    VM* GetVM() const;
    // A worker exists and has not finished (true already while it tries to connect).
    bool IsWorkerRunning() const { return worker_ && !worker_->IsSignaled(); }
    // The worker runs and its connection is made (not while it still tries to connect).
    bool IsLinked() const { return linked_.load() && IsWorkerRunning(); }
    // Stops the worker (waits for it) and drops both buffers; queued commands stay for the
    // next delivery.
    void Close();
    // The connect steps around the transport: a running worker is stopped as by Close, the
    // closed flag cleared, host and port kept, two new buffers made and worker started with
    // this socket as its user data. False (nothing running) when that could not be done.
    bool Start(const String& host, int32_t port, Thread::ThreadFunction worker);
    // Start with the transport's own worker, named "Rediduduv AS3 Socket": it connects until
    // the timeout has passed (a failure is queued as a connect error naming host and port),
    // then sends and receives until closed by either side.
    bool Connect(const String& host, int32_t port);
    // Takes the queue under its lock and dispatches "close", "connect" and "socketData" events
    // to the owner outside it, in order.
    void ProcessEvents();

    // Worker thread ---------------------------------------------------------------------------
    // Appends a command; a command that cannot be made is dropped (false).
    bool PushCommand(int32_t type, const int32_t* values, uint32_t count);
    // What the unread input may still take before it reaches kMaxUnreadBytes (0 without
    // buffers).
    uint32_t WorkerReceiveRoom();
    // One receive pass: the consumed bytes compacted away, then of n bytes as many as the room
    // allows appended, with a data command when there were any; the count appended. A pass that
    // finds no room counts as held.
    int32_t WorkerReceived(const void* bytes, int32_t n);
    // The worker's passes that found the unread input at the bound and took nothing.
    uint32_t GetHeldPasses() const { return heldPasses_.load(std::memory_order_relaxed); }
    // One send pass: the send buffer's bytes are handed out and the buffer emptied.
    bool WorkerTakeSendBytes(Array<uint8_t>& out);
    // One send pass over the link: pieces of at most 512 bytes until the link takes no more;
    // what it did not take stays first in the buffer. True when a byte went out.
    bool WorkerSendPass(SocketLink& link);
    bool IsCloseRequested();
    // The connection is gone: the closed flag is set and a close command pushed.
    void WorkerLostConnection();

    // Both threads; the connection lock belongs to the transport.
    Lock& GetConnectionLock() { return connectionLock_; }
    SocketLink& GetLink() { return link_; }
    size_t GetQueuedCommandCount();
    // Test access to the buffers (their locks are not taken).
    AS3SocketBuffer* GetReceiveBuffer() const { return receive_.Get(); }
    AS3SocketBuffer* GetSendBuffer() const { return send_.Get(); }

private:
    static int32_t WorkerMain(Thread* thread, void* user);
    void RunWorker();

    AS3Object* owner_;
    Ptr<Thread> worker_;
    Lock receiveLock_;
    Ptr<AS3SocketBuffer> receive_;
    Lock sendLock_;
    Ptr<AS3SocketBuffer> send_;
    std::atomic<int32_t> port_{0};
    String host_;
    Lock connectionLock_;
    SocketLink link_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> linked_{false};
    std::atomic<uint32_t> timeout_{20000};
    std::atomic<uint32_t> heldPasses_{0};
    Lock queueLock_;
    Array<Ptr<AS3SocketCommand>> queue_;
};

} // namespace AS3
} // namespace Rediduduv
