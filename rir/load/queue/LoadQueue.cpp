// LoadQueue: starting queued loads in id order and retiring finished or cancelled threaded loads.
#include "rir/load/queue/LoadQueue.h"

#include <atomic>

#include "kernel/Timer.h"
#include "kernel/log/Log.h"
#include "kernel/thread/Thread.h"

namespace Rediduduv {
namespace RIr {

namespace {

std::atomic<bool> loadQueuesStopped{false};

} // namespace

void LoadQueue::StopAll(bool stop) {
    loadQueuesStopped.store(stop, std::memory_order_relaxed);
}

bool LoadQueue::IsStopped() {
    return loadQueuesStopped.load(std::memory_order_relaxed);
}

LoadQueue::~LoadQueue() {
    CancelAll(nullptr);
}

uint32_t LoadQueue::AddEntry(LoadQueueEntry* request) {
    if (!request)
        return 0;
    request->SetId(++lastId_);
    request->next_ = nullptr;
    if (last_)
        last_->next_ = request;
    else
        first_ = request;
    last_ = request;
    return request->GetId();
}

uint32_t LoadQueue::AddHolder(ThreadedLoadHolder* holder) {
    if (!holder)
        return 0;
    uint32_t id = ++lastId_;
    if (LoadQueueEntry* request = holder->GetRequest())
        request->SetId(id);
    holders_.PushBack(Ptr<ThreadedLoadHolder>(holder));
    return id;
}

size_t LoadQueue::GetEntryCount() const {
    size_t n = 0;
    for (LoadQueueEntry* e = first_; e; e = e->next_)
        ++n;
    return n;
}

void LoadQueue::Process(RequestHandler* handler) {
    if (IsStopped()) {
        DropAll();
        return;
    }
    const uint32_t limit = lastId_;
    // Compared as a distance so that the counter may wrap.
    while (first_ && int32_t(first_->GetId() - limit) <= 0 && !IsStopped()) {
        LoadQueueEntry* request = first_;
        first_ = request->next_;
        if (!first_)
            last_ = nullptr;
        request->next_ = nullptr;
        if (handler)
            handler->ProcessLoadRequest(request);
        delete request;
    }

    for (const Ptr<ThreadedLoadHolder>& holder : holders_)
        if (!holder->IsPrepared())
            return;
    // A holder that finishes may deliver its load, and the script it runs may queue loads (they
    // go to the end of the list) or cancel them all (then the list is no longer this one).
    const uint32_t generation = cancelGeneration_;
    size_t kept = 0;
    for (size_t i = 0; i < holders_.GetSize(); ++i) {
        // A quit asked for while deliveries run: the rest are not delivered.
        if (IsStopped()) {
            DropAll();
            return;
        }
        Ptr<ThreadedLoadHolder> holder = holders_[i];
        const bool finished = holder->IsLoadFinished();
        if (cancelGeneration_ != generation)
            return;
        if (finished)
            continue;
        if (kept != i)
            holders_[kept] = holders_[i];
        ++kept;
    }
    while (holders_.GetSize() > kept)
        holders_.PopBack();
}

void LoadQueue::CancelMatching(RequestMatch match, void* context, bool holdersOnly) {
    if (!match)
        return;
    if (!holdersOnly)
        for (LoadQueueEntry* request = first_; request; request = request->next_)
            if (match(request, context))
                request->Cancel();
    for (const Ptr<ThreadedLoadHolder>& holder : holders_)
        if (LoadQueueEntry* request = holder->GetRequest(); request && match(request, context))
            holder->Cancel();
}

void LoadQueue::CancelAll(Log* log) {
    ++cancelGeneration_;
    if (IsStopped()) {
        DropAll();
        return;
    }
    for (const Ptr<ThreadedLoadHolder>& holder : holders_)
        holder->Cancel();
    // Bounded: a task that never notices the cancel must not hang the game thread.
    const int64_t deadline = Timer::MicrosecondsNow() + int64_t(cancelWaitLimitMs_) * 1000;
    for (;;) {
        bool allDone = true;
        for (const Ptr<ThreadedLoadHolder>& holder : holders_)
            if (!holder->IsLoadFinished()) {
                allDone = false;
                break;
            }
        if (allDone)
            break;
        if (Timer::MicrosecondsNow() >= deadline) {
            for (const Ptr<ThreadedLoadHolder>& holder : holders_)
                if (!holder->IsLoadFinished())
                    Log::LogError(log ? log : GetGlobalLog(),
                                  "LoadQueue: a cancelled load did not end within %u ms; dropped",
                                  unsigned(cancelWaitLimitMs_));
            break;
        }
        ThreadSleep(1);
    }
    holders_.Clear();
    DeleteEntries();
}

void LoadQueue::DropAll() {
    ++cancelGeneration_;
    for (const Ptr<ThreadedLoadHolder>& holder : holders_)
        holder->Cancel();
    holders_.Clear();
    DeleteEntries();
}

void LoadQueue::DeleteEntries() {
    while (LoadQueueEntry* request = first_) {
        first_ = request->next_;
        delete request;
    }
    last_ = nullptr;
}

} // namespace RIr
} // namespace Rediduduv
