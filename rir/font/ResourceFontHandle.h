// ResourceFontHandle: a font handle that also holds the library resource its font came from,
// so the resource (and the definition behind it) stays while the handle is used.
#pragma once

#include <cstdint>

#include "render/font/FontHandle.h"
#include "render/resource/Resource.h"

namespace Rediduduv {
namespace RIr {

// As FontHandle. The resource is counted through Resource::Release.
class ResourceFontHandle : public FontHandle {
public:
    ResourceFontHandle(FontHandleManager* manager, Font* font, Resource* resource, const char* name = nullptr,
                       uint32_t flags = 0)
        : FontHandle(manager, font, name, flags), resource_(resource) {}
    ResourceFontHandle(const ResourceFontHandle& other) : FontHandle(other), resource_(other.resource_) {}
    // Leaves the manager's cache, then lets go of the font, then of the resource.
    ~ResourceFontHandle() override;

    Resource* GetResource() const { return resource_.Get(); }

private:
    ResourcePtr<Resource> resource_;
};

} // namespace RIr
} // namespace Rediduduv
