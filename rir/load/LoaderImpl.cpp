// LoaderImpl: the state bag with its start-up states, the task registry, and the table through
// which a load's states lead back to their loader.
#include "rir/load/LoaderImpl.h"

#include "kernel/log/Log.h"
#include "kernel/thread/Atomic.h"
#include "render/resource/ResourceWeakLib.h"
#include "rir/load/LoadStates.h"
#include "rir/load/queue/LoaderTask.h"
#include "rir/state/LogState.h"
#include "rir/state/TaskManagerState.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Loaders by their weak library; a loader is in it from construction to destruction.
struct LoaderImplRegistryEntry {
    // Neither pointer holds a reference. The library pointer serves only as a lookup key, and the
    // loader may be used only after AddRefNotZero has succeeded under the registry lock.
    const ResourceWeakLib* weakLib;
    LoaderImpl* loader;
};

// A local static is built on first use, so the lock exists however early a loader is constructed.
// The same holds for the table below.
Lock& LoaderImplRegistryLock() {
    static Lock lock;
    return lock;
}

Array<LoaderImplRegistryEntry>& LoaderImplRegistry() {
    static Array<LoaderImplRegistryEntry> entries;
    return entries;
}

} // namespace

LoaderImpl::LoaderImpl(ResourceWeakLib* weakLib, bool debugHeap) : weakLib_(weakLib), debugHeap_(debugHeap) {
    stateBag_ = AdoptRef(new StateSetImpl);
    if (stateBag_) {
        // Every load has a log state; this one writes nothing until the host installs its own.
        Ptr<Log> silent = AdoptRef(new Log);
        stateBag_->SetLog(silent.Get());
    }
    // A loader without a weak library is not entered, so FindByWeakLib cannot lead to it.
    if (weakLib_) {
        ScopedLock lock(&LoaderImplRegistryLock());
        LoaderImplRegistry().PushBack(LoaderImplRegistryEntry{weakLib_.Get(), this});
    }
}

LoaderImpl::~LoaderImpl() {
    {
        // Leaving the table comes first, so no lookup can reach a loader whose members are being
        // torn down.
        ScopedLock lock(&LoaderImplRegistryLock());
        Array<LoaderImplRegistryEntry>& entries = LoaderImplRegistry();
        for (size_t i = 0; i < entries.GetSize(); ++i) {
            if (entries[i].loader == this) {
                entries.RemoveAt(i);
                break;
            }
        }
    }
    // Needs stateBag_ for the task manager, so it must run before the bag is cleared.
    AbandonTasks();
    httpCache_.Clear();
    weakLib_.Clear();
    stateBag_.Clear();
}

// Fails once the count has reached zero, so a loader already being destroyed is not revived.
bool LoaderImpl::AddRefNotZero() const {
    return AtomicIncrementUnlessZero(&refCount_);
}

Ptr<LoaderImpl> LoaderImpl::FromLoadStates(const LoadStates* states) {
    if (!states)
        return nullptr;
    // The loader named by the states wins; the table is only the fallback.
    if (LoaderImpl* loader = states->GetLoaderImpl())
        return Ptr<LoaderImpl>(loader);
    return FindByWeakLib(states->GetWeakLib());
}

Ptr<LoaderImpl> LoaderImpl::FindByWeakLib(const ResourceWeakLib* weakLib) {
    if (!weakLib)
        return nullptr;
    ScopedLock lock(&LoaderImplRegistryLock());
    for (const LoaderImplRegistryEntry& entry : LoaderImplRegistry()) {
        // An entry can outlive its last reference until the destructor gets the lock; such an
        // entry is skipped. The reference just gained is adopted, not counted again.
        if (entry.weakLib == weakLib && entry.loader->AddRefNotZero())
            return AdoptRef(entry.loader);
    }
    return nullptr;
}

void LoaderImpl::RegisterTask(LoaderTask* task) {
    if (!task)
        return;
    ScopedLock lock(&taskLock_);
    tasks_.PushBack(task);
}

// Removes one entry per call and does nothing for a task that is not listed.
void LoaderImpl::UnregisterTask(LoaderTask* task) {
    ScopedLock lock(&taskLock_);
    for (size_t i = 0; i < tasks_.GetSize(); ++i) {
        if (tasks_[i] == task) {
            tasks_.RemoveAt(i);
            return;
        }
    }
}

uint32_t LoaderImpl::GetRegisteredTaskCount() const {
    ScopedLock lock(&taskLock_);
    return uint32_t(tasks_.GetSize());
}

void LoaderImpl::AbandonTasks() {
    Ptr<TaskManagerState> manager;
    if (stateBag_)
        manager = stateBag_->GetStateAs<TaskManagerState>();
    // Held across the whole loop, so a task unregistering on another thread waits until the list
    // is empty.
    ScopedLock lock(&taskLock_);
    if (manager) {
        for (LoaderTask* task : tasks_)
            manager->AbandonTask(task);
    }
    tasks_.Clear();
}

} // namespace RIr
} // namespace Rediduduv
