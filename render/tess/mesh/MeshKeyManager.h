// The HAL's mesh key manager: one key set per mesh provider, so that layers of equal shapes drawn
// at similar scales share meshes. Its lock guards the sets, their keys and the key counts; keys
// are found on the render thread, released by whichever thread drops a layer.
#pragma once

#include <cstdint>

#include "kernel/container/HashTable.h"
#include "kernel/thread/Lock.h"

namespace Rediduduv {
namespace Render {

class MeshKey;
class MeshKeySet;
class MeshProvider;
struct ToleranceParams;

class MeshKeyManager {
public:
    MeshKeyManager() = default;
    // Drops every set; keys still held keep working without one.
    ~MeshKeyManager();
    MeshKeyManager(const MeshKeyManager&) = delete;
    MeshKeyManager& operator=(const MeshKeyManager&) = delete;

    // provider's key set, made on first use, then a matching or new key (one reference added).
    static MeshKey* FindOrCreateKey(MeshKeyManager* manager, MeshProvider* provider, uint32_t layer,
                                    uint32_t keyFlags, const float* values,
                                    const ToleranceParams& tolerances);

    uint32_t GetSetCount();
    MeshKeySet* FindSet(MeshProvider* provider);
    Lock* GetLock() { return &lock_; }

private:
    friend class MeshKey;
    // Under the lock: unlinks and deletes an emptied set.
    void DropSet(MeshKeySet* set);

    Lock lock_;
    HashTable<MeshProvider*, MeshKeySet*> sets_;
};

} // namespace Render
} // namespace Rediduduv
