// AsyncSoundLoaderImpl: the worker's passes, the per-frame hand-back, cancelling and stopping.
#include "media/sound/AsyncSoundLoaderImpl.h"

#include <algorithm>

#include "kernel/thread/Atomic.h"

namespace Rediduduv {
namespace Media {

// Moves sound requests through three queues, each under its own mutex. QueueLoad fills pending_;
// LoadPass, run by the worker or by RunLoads, takes the whole queue, calls LoadSound for each
// entry and adds it to finished_; Update then empties finished_ and plays_ and calls the
// requesters back on its own thread. Queues are swapped out before any requester is called, so a
// slow load does not hold up queueing. Requesters are plain pointers without a reference, so one
// that goes away has to be taken out with CancelRequests first.
AsyncSoundLoaderImpl::AsyncSoundLoaderImpl() = default;

// Stop comes first because the worker uses this object through a plain pointer and must have ended
// before the members go.
AsyncSoundLoaderImpl::~AsyncSoundLoaderImpl() {
    Stop();
    // Only the installed loader clears the global pointer; destroying another instance leaves it
    // in place.
    if (RIr::AsyncSoundLoader::GetInstance() == this)
        RIr::AsyncSoundLoader::SetInstance(nullptr);
}

AsyncSoundLoaderImpl* AsyncSoundLoaderImpl::GetInstance() {
    // Never destroyed: the worker may outlive static destruction order otherwise.
    static AsyncSoundLoaderImpl* instance = [] {
        auto* loader = new AsyncSoundLoaderImpl();
        RIr::AsyncSoundLoader::SetInstance(loader);
        return loader;
    }();
    return instance;
}

bool AsyncSoundLoaderImpl::Start(uint32_t affinityMask) {
    // A second call keeps the running worker and ignores the new mask.
    if (worker_)
        return true;
    // Set before the thread exists: ThreadMain tests running_ first and would end at once on 0.
    AtomicStore(&running_, 1);
    Thread::CreateParams params;
    params.function = &AsyncSoundLoaderImpl::ThreadMain;
    params.userData = this;
    params.stackSize = 65536;
    params.affinityMask = affinityMask;
    params.priority = Thread::LowestPriority;
    Ptr<Thread> worker = AdoptRef(new Thread(params));
    if (!worker) {
        AtomicStore(&running_, 0);
        return false;
    }
    worker->SetThreadName("RIR_AsyncSoundLoader");
    if (!worker->Start()) {
        AtomicStore(&running_, 0);
        return false;
    }
    // Stored only after a successful start, so IsRunning stays false after a failure and Start can
    // be tried again.
    worker_ = worker;
    return true;
}

int32_t AsyncSoundLoaderImpl::ThreadMain(Thread* thread, void* arg) {
    auto* self = static_cast<AsyncSoundLoaderImpl*>(arg);
    std::vector<LoadRequest> batch; // kept between passes for its storage
    while (AtomicLoad(&self->running_)) {
        self->LoadPass(&batch);
        // A timed wait on the worker's own thread object: it is signalled only when it ends.
        thread->Wait(33);
    }
    return 0;
}

size_t AsyncSoundLoaderImpl::RunLoads() {
    std::vector<LoadRequest> batch;
    return LoadPass(&batch);
}

// The batch must come in empty, since the swap puts its content into pending_. It is cleared at
// the end but keeps its storage, which the next swap hands to pending_.
size_t AsyncSoundLoaderImpl::LoadPass(std::vector<LoadRequest>* batch) {
    size_t count;
    {
        // The batch is taken under the load lock: a cancel waits for the whole pass, so no
        // requester of the batch can go between taking it and loading for it.
        MutexLocker load(&loadMutex_);
        {
            MutexLocker hold(&pendingMutex_);
            batch->swap(pending_);
        }
        if (batchTakenHook_ && !batch->empty())
            batchTakenHook_();
        for (const LoadRequest& r : *batch) {
            r.requester->LoadSound(r.url, r.streaming);
            // Added only after LoadSound has returned, so Update cannot announce a sound that is
            // still being opened.
            MutexLocker hold(&finishedMutex_);
            finished_.push_back(r);
        }
        count = batch->size();
    }
    batch->clear();
    return count;
}

void AsyncSoundLoaderImpl::QueueLoad(RIr::SoundLoadListener* requester, const String& url, bool streaming) {
    if (!requester)
        return;
    MutexLocker hold(&pendingMutex_);
    pending_.push_back(LoadRequest{requester, url, streaming});
}

void AsyncSoundLoaderImpl::QueuePlay(RIr::SoundLoadListener* requester, int32_t startMs, int32_t loops) {
    if (!requester)
        return;
    MutexLocker hold(&playsMutex_);
    plays_.push_back(PlayRequest{requester, startMs, loops});
}

void AsyncSoundLoaderImpl::Update() {
    std::vector<LoadRequest> finished;
    std::vector<PlayRequest> plays;
    {
        // Both queues are taken before any callback runs, so a play queued from inside a callback
        // waits for the next Update.
        MutexLocker hold(&finishedMutex_);
        finished.swap(finished_);
    }
    {
        MutexLocker hold(&playsMutex_);
        plays.swap(plays_);
    }
    if (finished.empty() && plays.empty())
        return;
    MutexLocker callbacks(&callbackMutex_);
    // Loads go before plays: when both are handed back in one call, OnLoadFinished comes before
    // PlayLoaded.
    for (const LoadRequest& r : finished)
        r.requester->OnLoadFinished();
    for (const PlayRequest& p : plays)
        p.requester->PlayLoaded(p.start, p.loops);
}

void AsyncSoundLoaderImpl::CancelRequests(RIr::SoundLoadListener* requester) {
    MutexLocker callbacks(&callbackMutex_);
    // Waits for a pass running on another thread. Whatever that pass added to finished_ is then
    // removed below with the rest.
    MutexLocker load(&loadMutex_);
    {
        MutexLocker hold(&pendingMutex_);
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [&](const LoadRequest& r) { return r.requester == requester; }),
                       pending_.end());
    }
    {
        MutexLocker hold(&finishedMutex_);
        finished_.erase(std::remove_if(finished_.begin(), finished_.end(),
                                       [&](const LoadRequest& r) { return r.requester == requester; }),
                        finished_.end());
    }
    {
        MutexLocker hold(&playsMutex_);
        plays_.erase(std::remove_if(plays_.begin(), plays_.end(),
                                    [&](const PlayRequest& p) { return p.requester == requester; }),
                     plays_.end());
    }
}

void AsyncSoundLoaderImpl::Stop() {
    if (worker_) {
        AtomicStore(&running_, 0);
        // The worker must have ended before the queues are emptied, or a pass still going would
        // add to finished_ after it was cleared.
        worker_->Wait();
        worker_.Clear();
    }
    {
        MutexLocker hold(&pendingMutex_);
        pending_.clear();
    }
    {
        MutexLocker hold(&finishedMutex_);
        finished_.clear();
    }
    {
        MutexLocker hold(&playsMutex_);
        plays_.clear();
    }
}

size_t AsyncSoundLoaderImpl::GetPendingCount() {
    MutexLocker hold(&pendingMutex_);
    return pending_.size();
}

size_t AsyncSoundLoaderImpl::GetFinishedCount() {
    MutexLocker hold(&finishedMutex_);
    return finished_.size();
}

size_t AsyncSoundLoaderImpl::GetPlayCount() {
    MutexLocker hold(&playsMutex_);
    return plays_.size();
}

} // namespace Media
} // namespace Rediduduv
