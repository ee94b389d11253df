// AsyncSoundLoaderImpl: the asynchronous sound loader. A worker thread ("RIR_AsyncSoundLoader")
// opens script sounds through their requesters; finished loads and queued plays are handed back
// on the game thread by Update, the last step of every frame.
// Threads: the worker (loads) and the game thread (everything else). Locks, in order:
// callbackMutex_, loadMutex_, then any one queue mutex; all recursive, so a requester may queue
// or cancel from inside a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/thread/Mutex.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "kernel/thread/Thread.h"
#include "rir/sound/AsyncSoundLoader.h"

namespace Rediduduv {
namespace Media {

class AsyncSoundLoaderImpl final : public RIr::AsyncSoundLoader {
public:
    AsyncSoundLoaderImpl();
    ~AsyncSoundLoaderImpl() override;

    // The process's loader, made on first use and installed as RIr::AsyncSoundLoader's instance.
    static AsyncSoundLoaderImpl* GetInstance();

    // Starts the worker on the processors of affinityMask (kNoAffinity: any).
    bool Start(uint32_t affinityMask);
    void QueueLoad(RIr::SoundLoadListener* requester, const String& url, bool streaming) override;
    void QueuePlay(RIr::SoundLoadListener* requester, int32_t startMs, int32_t loops) override;
    void CancelRequests(RIr::SoundLoadListener* requester) override;
    // Game thread: notifies finished loads, then delivers plays, in queue order.
    void Update();
    // Ends the worker (waiting for a pass in progress) and empties every queue.
    void Stop();
    // One worker pass on the calling thread, for a player that runs without the worker and
    // wants each load done before its next Update: the number of requests loaded.
    size_t RunLoads();

    bool IsRunning() const { return worker_ != nullptr; }
    Thread* GetWorker() const { return worker_.Get(); }
    // Entries waiting in each queue; for tests.
    size_t GetPendingCount();
    size_t GetFinishedCount();
    size_t GetPlayCount();
    // Tests: runs on the worker after it took a batch, before it loads for it.
    void SetBatchTakenHook(std::function<void()> hook) { batchTakenHook_ = std::move(hook); }

private:
    struct LoadRequest {
        RIr::SoundLoadListener* requester;
        String url;
        bool streaming;
    };
    struct PlayRequest {
        RIr::SoundLoadListener* requester;
        int32_t start;
        int32_t loops;
    };
    static int32_t ThreadMain(Thread* thread, void* loader);
    size_t LoadPass(std::vector<LoadRequest>* batch);

    Ptr<Thread> worker_;
    volatile int32_t running_ = 0;
    std::vector<LoadRequest> pending_;
    Mutex pendingMutex_{true};
    std::vector<LoadRequest> finished_;
    Mutex finishedMutex_{true};
    std::vector<PlayRequest> plays_;
    Mutex playsMutex_{true};
    Mutex loadMutex_{true};
    Mutex callbackMutex_{true};
    std::function<void()> batchTakenHook_;
};

} // namespace Media
} // namespace Rediduduv
