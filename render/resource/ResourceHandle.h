// ResourceHandle: how a movie data names the resource of a character id: the resource itself
// (direct, counted) or an index into the resource binding of a bound definition (indexed).
#pragma once

#include <cstdint>
#include <utility>

#include "render/resource/Resource.h"

namespace Rediduduv {
namespace RIr {

class ResourceBinding;

// A value type, used by one thread at a time; copies of a direct handle add a reference.
class ResourceHandle {
public:
    enum Kind : int32_t { kDirect = 0, kIndexed = 1 };

    ResourceHandle() = default;
    // Direct; adds a reference to resource (which may be null).
    explicit ResourceHandle(Resource* resource) : resource_(resource) {
        if (resource_)
            resource_->AddRef();
    }
    static ResourceHandle MakeIndexed(uint32_t bindIndex) {
        ResourceHandle handle;
        handle.kind_ = kIndexed;
        handle.bindIndex_ = bindIndex;
        return handle;
    }
    ResourceHandle(const ResourceHandle& other)
        : kind_(other.kind_), resource_(other.resource_), bindIndex_(other.bindIndex_) {
        if (kind_ == kDirect && resource_)
            resource_->AddRef();
    }
    ResourceHandle(ResourceHandle&& other) noexcept
        : kind_(other.kind_), resource_(std::exchange(other.resource_, nullptr)),
          bindIndex_(other.bindIndex_) {
        other.kind_ = kDirect;
    }
    ~ResourceHandle() { Clear(); }

    ResourceHandle& operator=(const ResourceHandle& other) {
        if (this != &other) {
            ResourceHandle copy(other);
            Swap(copy);
        }
        return *this;
    }
    ResourceHandle& operator=(ResourceHandle&& other) noexcept {
        if (this != &other) {
            ResourceHandle taken(std::move(other));
            Swap(taken);
        }
        return *this;
    }

    void Swap(ResourceHandle& other) noexcept {
        std::swap(kind_, other.kind_);
        std::swap(resource_, other.resource_);
        std::swap(bindIndex_, other.bindIndex_);
    }
    // Back to an empty direct handle; a direct resource is released.
    void Clear() {
        if (kind_ == kDirect && resource_)
            resource_->Release();
        kind_ = kDirect;
        resource_ = nullptr;
        bindIndex_ = 0;
    }

    Kind GetKind() const { return kind_; }
    bool IsIndexed() const { return kind_ == kIndexed; }
    bool IsNull() const { return kind_ == kDirect && !resource_; }
    // Direct: the resource (no reference added), else null.
    Resource* GetResourcePtr() const { return kind_ == kDirect ? resource_ : nullptr; }
    uint32_t GetBindIndex() const { return bindIndex_; }

    // Direct: the held resource; indexed: the binding's entry (null when binding is null or the
    // entry is empty). Borrowed: the handle or the binding keeps it alive.
    Resource* GetResource(const ResourceBinding* binding) const;

    bool operator==(const ResourceHandle& other) const {
        return kind_ == other.kind_ &&
               (kind_ == kDirect ? resource_ == other.resource_ : bindIndex_ == other.bindIndex_);
    }

private:
    Kind kind_ = kDirect;
    Resource* resource_ = nullptr;
    uint32_t bindIndex_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
