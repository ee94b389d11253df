// The native side of a script socket: locked buffers, the worker's passes and the delivery of
// its commands as script events.
#include "as3/classes/net/AS3Socket.h"

#include <cstdio>
#include <cstring>

#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/events/ProgressEvent.h"
#include "as3/classes/net/Socket.h"
#include "as3/vm/machine/VM.h"
#include "kernel/Timer.h"
#include "kernel/log/Log.h"
#include "platform/net/PosixNetSocket.h"

namespace Rediduduv {
namespace AS3 {

// link_ keeps the address of connectionLock_, which the class declares before link_, so the lock
// is built first and destroyed last.
AS3Socket::AS3Socket(AS3Object* owner, Platform::NetSocketFactory* factory)
    : owner_(owner), link_(factory ? factory : &Platform::GetNetSocketFactory(), true, &connectionLock_) {}

AS3Socket::~AS3Socket() {
    // The worker first: it uses the queue, the buffers and the link to its last pass.
    Close();
    // Commands still queued are discarded here without events.
    ScopedLock lock(&queueLock_);
    queue_.Clear();
}

VM* AS3Socket::GetVM() const {
    return owner_ ? &owner_->GetVM() : nullptr;
}

int32_t AS3Socket::ReadReceived(void* destination, int32_t count) {
    ScopedLock lock(&receiveLock_);
    if (!receive_ || count <= 0)
        return 0;
    // Reading only advances the position, which gives the worker room at once; the consumed bytes
    // themselves are removed by the worker's next Compact.
    return receive_->ReadBytes(destination, count);
}

bool AS3Socket::QueueSend(const void* source, int32_t n) {
    ScopedLock lock(&sendLock_);
    if (!send_)
        return false;
    // An empty write succeeds as long as a buffer exists. A write that is only partly stored
    // counts as failure.
    return n <= 0 || send_->WriteBytes(source, n) == n;
}

uint32_t AS3Socket::GetBytesAvailable() {
    ScopedLock lock(&receiveLock_);
    return receive_ ? receive_->GetBytesLeft() : 0;
}

uint32_t AS3Socket::GetBytesPending() {
    ScopedLock lock(&sendLock_);
    return send_ ? send_->GetBytesLeft() : 0;
}

void AS3Socket::Close() {
    // The flag goes up before the wait because the worker's loops end on it. The wait has no time
    // limit, so this must not be called from the worker, which would wait for itself.
    closed_.store(true);
    linked_.store(false);
    // No lock is held while the worker finishes: it takes them on its way out.
    if (worker_) {
        worker_->Wait(-1);
        worker_ = nullptr;
    }
    {
        ScopedLock lock(&receiveLock_);
        // The buffers go only after the worker has ended. A worker that ended by itself leaves
        // them in place, so script can still read what had arrived until Close or the next Start.
        receive_ = nullptr;
    }
    ScopedLock lock(&sendLock_);
    send_ = nullptr;
}

bool AS3Socket::Start(const String& host, int32_t port, Thread::ThreadFunction worker) {
    if (IsWorkerRunning())
        Close();
    worker_ = nullptr;
    // Cleared only once the old worker has finished; a worker still running would miss the request
    // to stop and carry on.
    closed_.store(false);
    linked_.store(false);
    port_.store(port);
    // The host has no lock of its own. It is written while no worker runs, and the new worker
    // starts only after this.
    host_ = host;
    Ptr<AS3SocketBuffer> receive = AdoptRef(new AS3SocketBuffer());
    Ptr<AS3SocketBuffer> send = AdoptRef(new AS3SocketBuffer());
    // Both buffers are made before either is installed, so running out of memory here leaves the
    // previous pair untouched.
    if (!receive || !send)
        return false;
    {
        ScopedLock lock(&receiveLock_);
        receive_ = receive;
    }
    {
        ScopedLock lock(&sendLock_);
        send_ = send;
    }
    Ptr<Thread> thread = AdoptRef(new Thread(worker, this, kWorkerStackSize));
    if (!thread)
        return false;
    if (!thread->Start()) {
        Log::LogError(GetDefaultLog(), "AS3 socket: the worker thread could not start");
        return false;
    }
    // Set after the thread has started, so the worker may already be running; its code does not
    // read this member, which belongs to the game thread.
    worker_ = thread;
    return true;
}

bool AS3Socket::Connect(const String& host, int32_t port) {
    if (!Start(host, port, WorkerMain))
        return false;
    worker_->SetThreadName("Rediduduv AS3 Socket");
    return true;
}

int32_t AS3Socket::WorkerMain(Thread*, void* user) {
    // The worker holds a plain pointer and no reference. It stays valid because the destructor
    // waits for the worker in Close before any member goes away.
    static_cast<AS3Socket*>(user)->RunWorker();
    return 0;
}

void AS3Socket::RunWorker() {
    const uint32_t t0 = Timer::MillisecondsNow();
    // The timeout is read afresh at each call, so SetTimeout also affects an attempt under way.
    // The comparison is strict: with the default of 20000, time is up from 20001 ms on.
    auto timedOut = [&] { return GetTimeout() < Timer::MillisecondsNow() - t0; };
    auto giveUp = [&] { return closed_.load() || timedOut(); };
    const int32_t port = GetPort();
    bool connected = false;
    while (!closed_.load()) {
        String status;
        // giveUp goes into the connect call as well, so that a close request or the timeout can be
        // noticed there and not only between attempts, which are 10 ms apart.
        if (link_.Connect(host_.ToCStr(), port, giveUp, &status)) {
            connected = true;
            break;
        }
        if (giveUp())
            break;
        ThreadSleep(10);
    }
    if (!connected) {
        // A stop asked for by the game thread is no failure of the connection.
        if (!closed_.load()) {
            char text[320];
            // A very long host name is cut to fit, and the text stays terminated. The command is
            // built by hand because PushCommand carries integers only.
            snprintf(text, sizeof text, "AS3 Net Socket: Could not connect to %s:%d", host_.ToCStr(),
                     int(port));
            Ptr<AS3SocketCommand> command = AdoptRef(new AS3SocketCommand(AS3SocketCommand::kConnectError));
            if (command) {
                command->text = String(text);
                ScopedLock lock(&queueLock_);
                queue_.PushBack(command);
            }
        }
        return;
    }
    // Queued before any pass runs, so "connect" comes ahead of the first "socketData". The worker
    // does not set linked_ itself; ProcessEvents does that on delivery.
    PushCommand(AS3SocketCommand::kConnect, nullptr, 0);
    // The passes depend on calls that return at once. A blocking send would keep the send lock and
    // stall QueueSend on the game thread, and a blocking receive would delay both sends and a
    // close request.
    link_.SetBlocking(false);
    uint8_t piece[kPieceSize];
    while (!closed_.load()) {
        if (link_.ShouldStop())
            break;
        bool active = WorkerSendPass(link_);
        int32_t total = 0;
        bool lost = false;
        {
            // What script has read goes first, so the buffer holds at most the bound.
            ScopedLock lock(&receiveLock_);
            if (receive_)
                receive_->Compact();
        }
        for (;;) {
            // At the bound nothing more is taken: the peer waits until script reads.
            const uint32_t room = WorkerReceiveRoom();
            // A pass counts as held only if it took nothing at all; one that filled the buffer
            // partway through does not.
            if (room == 0) {
                if (total == 0)
                    heldPasses_.fetch_add(1, std::memory_order_relaxed);
                break;
            }
            // The lock is not held during the receive. Only the worker appends, so script can only
            // enlarge the room meanwhile and the piece still fits. With 100 bytes of room, at most
            // 100 are asked for.
            const long n = link_.Receive(piece, room < uint32_t(kPieceSize) ? room : uint32_t(kPieceSize));
            if (n < 0)
                lost = true;
            if (n <= 0)
                break;
            active = true;
            ScopedLock lock(&receiveLock_);
            if (receive_ && receive_->WriteBytes(piece, int32_t(n)) == n)
                total += int32_t(n);
        }
        // One command covers the whole pass, and it is queued before a lost connection is handled,
        // so script hears of the last bytes before "close".
        if (total != 0)
            PushCommand(AS3SocketCommand::kData, &total, 1);
        if (lost || !link_.IsAlive()) {
            WorkerLostConnection();
            break;
        }
        // Only a pass that moved nothing sleeps; while bytes flow, the next pass follows at once.
        if (!active)
            ThreadSleep(10);
    }
    // Reached when the loop ends. After a close asked for by the game thread no close command has
    // been queued here, since only WorkerLostConnection pushes one.
    linked_.store(false);
    link_.Close();
}

bool AS3Socket::WorkerSendPass(SocketLink& link) {
    ScopedLock lock(&sendLock_);
    if (!send_)
        return false;
    // The lock is held for the whole pass because this pointer goes straight into the buffer,
    // which an append by QueueSend could move.
    const uint8_t* start = send_->GetData() + send_->Position();
    uint32_t left = send_->GetBytesLeft();
    uint32_t sent = 0;
    while (left > 0) {
        // With 1200 bytes waiting, the pieces are 512, 512 and 176. A short send advances by what
        // was taken, and the first result below 1 ends the pass; RunWorker checks afterwards
        // whether the link is still alive.
        const long n = link.Send(start + sent, left < uint32_t(kPieceSize) ? left : uint32_t(kPieceSize));
        if (n < 1)
            break;
        sent += uint32_t(n);
        left -= uint32_t(n);
    }
    // With 600 bytes sent and 400 left the front is dropped below; with 400 sent and 600 left it
    // stays for now.
    send_->Skip(int32_t(sent));
    // The front is dropped once it is most of the buffer, not after every piece of a long write.
    if (send_->GetBytesLeft() == 0 || uint32_t(send_->Position()) > send_->GetBytesLeft())
        send_->Compact();
    return sent > 0;
}

bool AS3Socket::PushCommand(int32_t type, const int32_t* values, uint32_t count) {
    Ptr<AS3SocketCommand> command = AdoptRef(new AS3SocketCommand(type));
    // Reserving first means the loop below needs no further memory. With a count of 0, values may
    // be null.
    if (!command || !command->values.Reserve(count)) {
        Log::LogError(GetDefaultLog(), "AS3 socket: out of memory for a command of type %d, dropped", type);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        command->values.PushBack(values[i]);
    ScopedLock lock(&queueLock_);
    if (!queue_.PushBack(command)) {
        Log::LogError(GetDefaultLog(), "AS3 socket: out of memory for the command queue, type %d dropped",
                      type);
        return false;
    }
    return true;
}

uint32_t AS3Socket::WorkerReceiveRoom() {
    ScopedLock lock(&receiveLock_);
    if (!receive_)
        return 0;
    const uint32_t left = receive_->GetBytesLeft();
    // The test keeps the unsigned subtraction from wrapping when the buffer is at or above the
    // bound.
    return left < kMaxUnreadBytes ? kMaxUnreadBytes - left : 0;
}

int32_t AS3Socket::WorkerReceived(const void* bytes, int32_t n) {
    int32_t taken = 0;
    {
        ScopedLock lock(&receiveLock_);
        if (receive_) {
            receive_->Compact();
            const uint32_t left = receive_->GetBytesLeft();
            const uint32_t room = left < kMaxUnreadBytes ? kMaxUnreadBytes - left : 0;
            // With 16777000 bytes unread, 216 remain to the bound of 16777216, so only 216 of 512
            // offered bytes are taken. The caller must look at the returned count, as the rest is
            // not kept here.
            taken = n <= 0 ? 0 : uint32_t(n) < room ? n : int32_t(room);
            if (taken > 0 && receive_->WriteBytes(bytes, taken) != taken)
                taken = 0;
        }
    }
    if (taken > 0)
        PushCommand(AS3SocketCommand::kData, &taken, 1);
    else if (n > 0)
        heldPasses_.fetch_add(1, std::memory_order_relaxed);
    return taken;
}

bool AS3Socket::WorkerTakeSendBytes(Array<uint8_t>& out) {
    ScopedLock lock(&sendLock_);
    if (!send_)
        return false;
    uint32_t n = uint32_t(send_->Length());
    bool ok = out.Resize(n);
    if (ok && n > 0)
        memcpy(out.GetData(), send_->GetData(), n);
    send_->Clear();
    return ok;
}

bool AS3Socket::IsCloseRequested() {
    return closed_.load();
}

void AS3Socket::WorkerLostConnection() {
    // Raising the flag also ends the worker's loops, and it stays up until the next Start.
    closed_.store(true);
    PushCommand(AS3SocketCommand::kClose, nullptr, 0);
}

size_t AS3Socket::GetQueuedCommandCount() {
    ScopedLock lock(&queueLock_);
    return queue_.GetSize();
}

namespace {

// "connect", "close" and "socketData" reach only a socket that listens for them; the event is
// made with bubbles and cancelable false, its target the socket.
void DispatchSocketEvent(AS3Object* owner, const char* type, const int32_t* count) {
    VM& vm = owner->GetVM();
    EventDispatcher* dispatcher = EventDispatcher::FromObject(owner);
    if (!dispatcher)
        return;
    const RIr::ASString name = vm.GetStringManager().CreateFromCString(type);
    // Without a listener no event object is made at all.
    if (!dispatcher->HasListenersOfType(name, false))
        return;
    GCPtr<AS3Object> made;
    if (count) {
        if (!CreateProgressEventObject(made, vm, name))
            return;
        if (auto* p = dynamic_cast<ProgressEvent*>(made.Get())) {
            // The count is that of one data command, not a running total, and bytesTotal stays 0.
            p->bytesLoaded = uint64_t(uint32_t(*count));
            p->bytesTotal = 0;
        }
    } else if (!CreateEventObject(made, vm, name, false, false)) {
        return;
    }
    Event* e = dynamic_cast<Event*>(made.Get());
    if (!e)
        return;
    // A listener may drop the last script reference to the owner, so it is held until delivery
    // returns.
    GCPtr<> hold(owner);
    e->SetTarget(owner);
    EventDispatcher::DeliverToTarget(dispatcher, e);
}

// "ioError" with the text, whether or not anything listens.
void DispatchSocketIOError(AS3Object* owner, const char* text) {
    VM& vm = owner->GetVM();
    EventDispatcher* dispatcher = EventDispatcher::FromObject(owner);
    GCPtr<AS3Object> made;
    if (!dispatcher || !CreateIOErrorEventObject(made, vm, text))
        return;
    if (Event* e = dynamic_cast<Event*>(made.Get())) {
        GCPtr<> hold(owner);
        e->SetTarget(owner);
        EventDispatcher::DeliverToTarget(dispatcher, e);
    }
}

} // namespace

void AS3Socket::ProcessEvents() {
    Array<Ptr<AS3SocketCommand>> taken;
    {
        ScopedLock lock(&queueLock_);
        // The queue is swapped out so that listeners run without its lock. A listener may call
        // Close, which waits for the worker, and a worker blocked on this lock could not finish.
        // Commands pushed during the walk wait for the next call.
        taken.Swap(queue_);
    }
    // The owner may close or drop the socket from a listener: keep it for the walk.
    Ptr<AS3Socket> hold(this);
    for (const Ptr<AS3SocketCommand>& command : taken) {
        // Tested for every command, because a listener may have cleared the owner through
        // SetOwner.
        if (!owner_)
            break;
        switch (command->type) {
        case AS3SocketCommand::kClose:
            DispatchSocketEvent(owner_, "close", nullptr);
            break;
        case AS3SocketCommand::kConnect:
            // Script sees the connection from its "connect" event on, not before.
            linked_.store(IsWorkerRunning());
            DispatchSocketEvent(owner_, "connect", nullptr);
            break;
        case AS3SocketCommand::kData: {
            const int32_t count = command->values.IsEmpty() ? 0 : command->values[0];
            DispatchSocketEvent(owner_, "socketData", &count);
            break;
        }
        case AS3SocketCommand::kConnectError:
            DispatchSocketIOError(owner_, command->text.ToCStr());
            break;
        default:
            break;
        }
    }
    // An ended connection whose events are all delivered no longer keeps its socket; this may
    // be the socket's last hold, so nothing of it is used after.
    if (owner_ && !IsWorkerRunning()) {
        bool drained;
        {
            ScopedLock lock(&queueLock_);
            // Checked after the worker is known to have ended, when it can queue nothing more. In
            // the other order, a last command could slip in between and be overlooked. If
            // something is left, the release waits for a later call.
            drained = queue_.IsEmpty();
        }
        if (Socket* s = drained ? dynamic_cast<Socket*>(owner_) : nullptr)
            s->ReleaseKeepAlive();
    }
}

} // namespace AS3
} // namespace Rediduduv
