// The key manager: provider key sets made on first use and dropped when their last key goes.
#include "render/tess/mesh/MeshKeyManager.h"

#include "kernel/container/Array.h"
#include "kernel/log/Log.h"
#include "render/tess/mesh/MeshKey.h"
#include "render/tess/mesh/MeshKeySet.h"

namespace Rediduduv {
namespace Render {

// Sets are gathered under the lock but deleted after it is released, because deleting a set
// releases its provider. Keys still referenced aren't freed here: the set's destructor detaches
// them, and their last Release deletes them.
MeshKeyManager::~MeshKeyManager() {
    Array<MeshKeySet*> sets;
    {
        ScopedLock guard(&lock_);
        for (auto& node : sets_) {
            node.value->manager_ = nullptr;
            sets.PushBack(node.value);
        }
        sets_.Clear();
    }
    for (MeshKeySet* s : sets)
        delete s;
}

// Takes no lock itself, so the caller must hold it, and leaves deleting the set to the caller. It
// must run while the set still exists, since the set supplies the provider that is the table key.
void MeshKeyManager::DropSet(MeshKeySet* set) {
    sets_.Remove(set->GetProvider());
    set->manager_ = nullptr;
}

uint32_t MeshKeyManager::GetSetCount() {
    ScopedLock guard(&lock_);
    return uint32_t(sets_.GetSize());
}

MeshKeySet* MeshKeyManager::FindSet(MeshProvider* provider) {
    ScopedLock guard(&lock_);
    MeshKeySet** found = sets_.Get(provider);
    return found ? *found : nullptr;
}

MeshKey* MeshKeyManager::FindOrCreateKey(MeshKeyManager* manager, MeshProvider* provider, uint32_t layer,
                                         uint32_t keyFlags, const float* values,
                                         const ToleranceParams& tolerances) {
    if (!manager || !provider || !values)
        return nullptr;
    // Held from lookup to insertion, so two threads can't each make a set for the same provider.
    ScopedLock guard(&manager->lock_);
    MeshKeySet** found = manager->sets_.Get(provider);
    MeshKeySet* set = found ? *found : nullptr;
    if (!set) {
        set = new MeshKeySet(manager, provider);
        if (!set || !manager->sets_.Add(provider, set)) {
            Log::LogMessageById(&kLogTypeError, "Render::MeshKeyManager: cannot make a key set\n");
            delete set;
            return nullptr;
        }
    }
    MeshKey* key = set->FindOrCreateLocked(layer, keyFlags, values, tolerances);
    // A set made just above would otherwise stay in the table without a key whose release could
    // drop it.
    if (!key && set->IsEmpty()) {
        manager->DropSet(set);
        delete set;
    }
    return key;
}

} // namespace Render
} // namespace Rediduduv
