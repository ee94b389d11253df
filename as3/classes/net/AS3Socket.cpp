// The native side of a script socket: locked buffers, the worker's passes and the delivery of
// its commands as script events.
#include "as3/classes/net/AS3Socket.h"

#include <cstring>

#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

AS3Socket::AS3Socket(AS3Object* owner) : owner_(owner) {}

AS3Socket::~AS3Socket() {
    Close();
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
    auto* out = static_cast<uint8_t*>(destination);
    int32_t i = 0;
    while (i < count && receive_->GetBytesLeft() > 0) {
        receive_->ReadBytes(out + i, 1);
        ++i;
    }
    return i;
}

bool AS3Socket::QueueSend(const void* source, int32_t n) {
    ScopedLock lock(&sendLock_);
    if (!send_)
        return false;
    return n <= 0 || send_->WriteBytes(source, n) == n;
}

uint32_t AS3Socket::GetBytesAvailable() {
    ScopedLock lock(&receiveLock_);
    return receive_ ? receive_->GetBytesLeft() : 0;
}

uint32_t AS3Socket::GetBytesPending() {
    ScopedLock lock(&sendLock_);
    return send_ ? uint32_t(send_->Length()) : 0;
}

void AS3Socket::Close() {
    {
        ScopedLock lock(&stateLock_);
        closed_ = true;
    }
    // No lock is held while the worker finishes: it takes them on its way out.
    if (worker_) {
        worker_->Wait(-1);
        worker_ = nullptr;
    }
    {
        ScopedLock lock(&receiveLock_);
        receive_ = nullptr;
    }
    ScopedLock lock(&sendLock_);
    send_ = nullptr;
}

bool AS3Socket::Start(const String& host, int32_t port, Thread::ThreadFunction worker) {
    if (IsWorkerRunning())
        Close();
    worker_ = nullptr;
    {
        ScopedLock lock(&stateLock_);
        closed_ = false;
    }
    port_ = port;
    host_ = host;
    Ptr<AS3SocketBuffer> receive = AdoptRef(new AS3SocketBuffer());
    Ptr<AS3SocketBuffer> send = AdoptRef(new AS3SocketBuffer());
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
    Ptr<Thread> thread = AdoptRef(new Thread(worker, this));
    if (!thread)
        return false;
    if (!thread->Start()) {
        Log::LogError(GetDefaultLog(), "AS3 socket: the worker thread could not start");
        return false;
    }
    worker_ = thread;
    return true;
}

bool AS3Socket::PushCommand(int32_t type, const int32_t* values, uint32_t count) {
    Ptr<AS3SocketCommand> command = AdoptRef(new AS3SocketCommand(type));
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

void AS3Socket::WorkerReceived(const void* bytes, int32_t n) {
    bool appended = false;
    {
        ScopedLock lock(&receiveLock_);
        appended = receive_ && n > 0 && receive_->WriteBytes(bytes, n) == n;
    }
    if (appended)
        PushCommand(AS3SocketCommand::kData, &n, 1);
    ScopedLock lock(&receiveLock_);
    if (receive_)
        receive_->Compact();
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
    ScopedLock lock(&stateLock_);
    return closed_;
}

void AS3Socket::WorkerLostConnection() {
    {
        ScopedLock lock(&stateLock_);
        closed_ = true;
    }
    PushCommand(AS3SocketCommand::kClose, nullptr, 0);
}

size_t AS3Socket::GetQueuedCommandCount() {
    ScopedLock lock(&queueLock_);
    return queue_.GetSize();
}

namespace {

// A new event of the class (type, false, false) dispatched from the owner; a progress event
// gets its two counts through its properties.
void DispatchSocketEvent(AS3Object* owner, const char* className, const char* type, const double* counts) {
    VM& vm = owner->GetVM();
    EventDispatcher* dispatcher = EventDispatcher::FromObject(owner);
    ClassTraits* ct = FindEventClass(vm, className);
    Class* klass = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!dispatcher || !klass)
        return;
    AS3Value args[3];
    args[0].SetString(vm.GetStringManager().CreateFromCString(type));
    args[1].SetBool(false);
    args[2].SetBool(false);
    AS3Value made;
    if (!vm.Construct(AS3Value(static_cast<GCObject*>(klass)), made, 3, args)) {
        vm.ClearException();
        return;
    }
    Event* e = Event::FromValue(made);
    if (!e)
        return;
    if (counts) {
        const char* names[2] = {"bytesLoaded", "bytesTotal"};
        for (int i = 0; i < 2; ++i) {
            Multiname mn = Multiname::FromPackageAndName(vm, "", names[i]);
            if (!e->SetProperty(mn, AS3Value(counts[i])))
                vm.ClearException();
        }
    }
    GCPtr<> hold(owner);
    EventDispatcher::DispatchEventObject(dispatcher, e, nullptr);
}

} // namespace

void AS3Socket::ProcessEvents() {
    Array<Ptr<AS3SocketCommand>> taken;
    {
        ScopedLock lock(&queueLock_);
        taken.Swap(queue_);
    }
    // The owner may close or drop the socket from a listener: keep it for the walk.
    Ptr<AS3Socket> hold(this);
    for (const Ptr<AS3SocketCommand>& command : taken) {
        if (!owner_)
            break;
        switch (command->type) {
        case AS3SocketCommand::kClose:
            DispatchSocketEvent(owner_, "Event", "close", nullptr);
            break;
        case AS3SocketCommand::kConnect:
            DispatchSocketEvent(owner_, "Event", "connect", nullptr);
            break;
        case AS3SocketCommand::kData: {
            double counts[2] = {command->values.IsEmpty() ? 0.0 : double(command->values[0]), 0.0};
            DispatchSocketEvent(owner_, "ProgressEvent", "socketData", counts);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace AS3
} // namespace Rediduduv
