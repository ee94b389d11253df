// Key sets: the keys of one provider, searched in creation order.
#include "render/tess/mesh/MeshKeySet.h"

#include "kernel/log/Log.h"
#include "render/tess/mesh/MeshKey.h"
#include "render/tess/mesh/MeshKeyManager.h"
#include "render/tess/mesh/MeshProvider.h"

namespace Rediduduv {
namespace Render {

// The counted reference keeps the provider, whose address is the manager's table key, alive as
// long as the set.
MeshKeySet::MeshKeySet(MeshKeyManager* manager, MeshProvider* provider)
    : manager_(manager), provider_(provider) {
    if (provider_)
        provider_->AddRef();
}

MeshKeySet::~MeshKeySet() {
    // Keys belong to their reference holders, so they are detached, not deleted. Clearing set_
    // keeps a later Release from reaching into the freed set.
    for (MeshKey* k = keys_; k;) {
        MeshKey* next = k->next_;
        k->set_ = nullptr;
        k->next_ = nullptr;
        k = next;
    }
    keys_ = nullptr;
    if (provider_)
        provider_->Release();
}

uint32_t MeshKeySet::GetKeyCount() const {
    uint32_t n = 0;
    for (MeshKey* k = keys_; k; k = k->next_)
        ++n;
    return n;
}

// Walks the links rather than the keys, so removing the head needs no special case. Runs under the
// manager's lock.
void MeshKeySet::Remove(MeshKey* key) {
    for (MeshKey** link = &keys_; *link; link = &(*link)->next_) {
        if (*link == key) {
            *link = key->next_;
            key->next_ = nullptr;
            key->set_ = nullptr;
            return;
        }
    }
}

MeshKey* MeshKeySet::FindOrCreateLocked(uint32_t layer, uint32_t keyFlags, const float* values,
                                        const ToleranceParams& tolerances) {
    MeshKey** tail = &keys_;
    // The first match wins, so with overlapping bands the oldest key is shared. The count is
    // raised directly because AddRef would take the lock the caller already holds.
    for (MeshKey* k = keys_; k; k = k->next_) {
        if (MeshKey::Match(k, layer, keyFlags, values, tolerances)) {
            ++k->refCount_;
            return k;
        }
        // Ends on the last key's link, or on keys_ when the set is empty, so a new key is appended
        // in creation order.
        tail = &k->next_;
    }
    auto* made = new (RdNear, this) MeshKey(this, layer, keyFlags, values);
    if (!made) {
        Log::LogMessageById(&kLogTypeError, "Render::MeshKeySet: cannot allocate a mesh key\n");
        return nullptr;
    }
    *tail = made;
    // A new key starts with a count of 1, which is the caller's reference.
    return made;
}

MeshKey* MeshKeySet::FindOrCreateKey(MeshKeySet* set, uint32_t layer, uint32_t keyFlags, const float* values,
                                     const ToleranceParams& tolerances) {
    if (!set || !values)
        return nullptr;
    ScopedLock guard(set->manager_ ? set->manager_->GetLock() : nullptr);
    return set->FindOrCreateLocked(layer, keyFlags, values, tolerances);
}

} // namespace Render
} // namespace Rediduduv
