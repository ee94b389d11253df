// Resource: the base of everything the loader shares through the resource library (movie
// definitions, images, fonts, sounds, character definitions). Counted across threads; the last
// release takes a registered resource out of its library before it is destroyed.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/resource/ResourceKey.h"

namespace Rediduduv {
namespace Render {
class Image;
}
namespace RIr {

class ResourceWeakLib;

// Type codes: the kind in the high byte, the usage in the low byte.
enum ResourceTypeCode : uint32_t {
    kResourceTypeNone = 0,
    kResourceTypeImage = 0x0100,
    kResourceTypeFont = 0x0200,
    kResourceTypeMovieDef = 0x0300,
    kResourceTypeSound = 0x0400,
    kResourceTypeMovieData = 0x8000,
    kResourceTypeButtonDef = 0x8100,
    kResourceTypeStaticTextDef = 0x8200,
    kResourceTypeEditTextDef = 0x8300,
    kResourceTypeSpriteDef = 0x8400,
    kResourceTypeShapeDef = 0x8500,
    kResourceTypeVideoDef = 0x8600,
    kResourceTypeKindMask = 0xFF00,
    kResourceTypeUsageMask = 0x00FF
};

// Any thread. The library link is set by the library under its lock while the resolver holds
// a reference, and read only by the last release; while it is set the resource holds a
// reference to the library, so the library outlives every resource registered in it.
class Resource : public RefCountImplCore {
public:
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    Resource() = default;
    ~Resource() override = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    void AddRef() const { AtomicExchangeAdd(&refCount_, 1); }
    // Adds a reference unless the count is already 0 (the resource is being destroyed).
    bool AddRefNotZero() const;
    void Release() const;

    // The key the resource is found by; the base has none.
    virtual ResourceKey GetResourceKey() const { return ResourceKey(); }
    virtual uint32_t GetResourceTypeCode() const { return kResourceTypeNone; }
    // The image an image resource shows (borrowed); null for the other kinds.
    virtual Render::Image* GetResourceImage() const { return nullptr; }

    // The library the resource is registered in, or null.
    ResourceWeakLib* GetResourceLib() const { return lib_; }

private:
    friend class ResourceSlot;
    friend class ResourceWeakLib;
    mutable ResourceWeakLib* lib_ = nullptr;
};

// A counted resource pointer: releasing goes through Resource::Release.
template <class T> using ResourcePtr = Ptr<T>;

} // namespace RIr
} // namespace Rediduduv
