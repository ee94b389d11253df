// ResourceLib: the loader's shared cache of loaded resources. Binding a key gives the first
// caller a slot to resolve and every later caller the resource, or a slot to wait on, so a
// file is loaded once even when several threads ask for it together.
#pragma once

#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/resource/ResourceKey.h"
#include "render/resource/ResourceSlot.h"
#include "render/resource/ResourceWeakLib.h"

namespace Rediduduv {
namespace RIr {

class Resource;

// Any thread. The pinned set is guarded by the weak library's lock.
class ResourceLib : public RefCountBase<ResourceLib, kStatMemoryGeneral> {
public:
    explicit ResourceLib(bool debugHeap = false);
    // Releases every pinned resource, then its weak library.
    ~ResourceLib() override;
    ResourceLib(const ResourceLib&) = delete;
    ResourceLib& operator=(const ResourceLib&) = delete;

    // Null only when it could not be created (every operation then fails).
    ResourceWeakLib* GetWeakLib() const { return weakLib_.Get(); }

    // The handle's state, 1 to 4 (see BindHandle); 4 when lib is null.
    static int32_t BindResourceKey(ResourceWeakLib* lib, BindHandle* out, const ResourceKey& key);
    int32_t BindResourceKey(BindHandle* out, const ResourceKey& key) {
        return BindResourceKey(weakLib_.Get(), out, key);
    }
    // The resolved resource with a reference added, or null.
    static Resource* GetResource(ResourceWeakLib* lib, const ResourceKey& key);
    Resource* GetResource(const ResourceKey& key) { return GetResource(weakLib_.Get(), key); }

    void PinResource(Resource* resource);
    void UnpinResource(Resource* resource);
    bool IsPinned(Resource* resource) const;

    bool IsDebugHeap() const { return debugHeap_ != 0; }

private:
    friend class ResourceWeakLib;

    Ptr<ResourceWeakLib> weakLib_;
    HashSet<Resource*> pinned_;
    int32_t debugHeap_;
};

} // namespace RIr
} // namespace Rediduduv
