// LoaderImpl: the loader's shared core: its state bag, the resource library loads share movies
// through, the registry of running load tasks and the cache of bytes fetched over HTTP.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "kernel/thread/Lock.h"
#include "rir/load/http/HttpDataCache.h"
#include "rir/state/StateSetImpl.h"

namespace Rediduduv {
namespace RIr {

class LoadStates;
class LoaderTask;
class ResourceWeakLib;

// Any thread. taskLock_ guards the task list; the state bag and the HTTP cache guard
// themselves. Every LoadStates keeps its loader alive, so a registered task always finds the
// loader to unregister from.
class LoaderImpl : public RefCountBase<LoaderImpl, kStatMemoryGeneral> {
public:
    // Installs the silent log state (type 2) in the new state bag.
    LoaderImpl(ResourceWeakLib* weakLib, bool debugHeap);
    // Abandons every task still registered (through the bag's task manager), then empties the
    // HTTP cache.
    ~LoaderImpl() override;
    LoaderImpl(const LoaderImpl&) = delete;
    LoaderImpl& operator=(const LoaderImpl&) = delete;

    StateSetImpl* GetStateBag() const { return stateBag_.Get(); }
    ResourceWeakLib* GetWeakLib() const { return weakLib_.Get(); }
    bool IsDebugHeap() const { return debugHeap_; }

    void RegisterTask(LoaderTask* task);
    void UnregisterTask(LoaderTask* task);
    uint32_t GetRegisteredTaskCount() const;
    // Hands every registered task to the task manager's abandon operation.
    void AbandonTasks();

    // The bytes of an http://, https:// or file:// URL, cached; null when the transfer failed.
    Ptr<HttpData> FetchURLData(const String& url, HttpBodyCheck check = nullptr,
                               HttpProgress* progress = nullptr) {
        return httpCache_.FetchURLData(url, check, progress);
    }
    HttpDataCache* GetHttpDataCache() { return &httpCache_; }

    // The loader of a load's states, with a reference; null when the states have none.
    static Ptr<LoaderImpl> FromLoadStates(const LoadStates* states);
    // The living loader over weakLib, with a reference; null when there is none.
    static Ptr<LoaderImpl> FindByWeakLib(const ResourceWeakLib* weakLib);

private:
    bool AddRefNotZero() const;

    Ptr<StateSetImpl> stateBag_;
    Ptr<ResourceWeakLib> weakLib_;
    Array<LoaderTask*> tasks_; // not counted: a task unregisters itself when destroyed
    mutable Lock taskLock_;
    bool debugHeap_;
    HttpDataCache httpCache_;
};

} // namespace RIr
} // namespace Rediduduv
