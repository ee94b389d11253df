// The mesh keys of one mesh provider, owned by the key manager: found by layer, flags and scale,
// created when none matches. Lives while it holds keys (it keeps the provider alive meanwhile).
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

class MeshKey;
class MeshKeyManager;
class MeshProvider;
struct ToleranceParams;

class MeshKeySet {
public:
    MeshKeySet(MeshKeyManager* manager, MeshProvider* provider);
    // Keys still held lose their set (the manager is going away).
    ~MeshKeySet();
    MeshKeySet(const MeshKeySet&) = delete;
    MeshKeySet& operator=(const MeshKeySet&) = delete;

    // A matching key, or a new one, with one reference added; null when out of memory.
    static MeshKey* FindOrCreateKey(MeshKeySet* set, uint32_t layer, uint32_t keyFlags, const float* values,
                                    const ToleranceParams& tolerances);

    MeshProvider* GetProvider() const { return provider_; }
    MeshKeyManager* GetManager() const { return manager_; }
    uint32_t GetKeyCount() const;
    bool IsEmpty() const { return keys_ == nullptr; }

    RD_HEAP_NEW_DELETE(68)

private:
    friend class MeshKey;
    friend class MeshKeyManager;
    // Under the manager's lock.
    MeshKey* FindOrCreateLocked(uint32_t layer, uint32_t keyFlags, const float* values,
                                const ToleranceParams& tolerances);
    void Remove(MeshKey* key);

    MeshKeyManager* manager_;
    MeshProvider* provider_; // counted
    MeshKey* keys_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
