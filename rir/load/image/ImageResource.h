// ImageResource: the library resource that holds an image a movie uses (bitmap tags, image
// files, font textures), with its usage code. The image is held through an embedded delegate so
// that users may keep the resource's image pointer while the target is replaced.
#pragma once

#include <cstdint>

#include "render/image/DelegateImage.h"
#include "render/image/Image.h"
#include "render/resource/Resource.h"
#include "render/resource/ResourceKey.h"

namespace Rediduduv {
namespace RIr {

// Any thread; the image is set at construction and may be replaced by its owner's thread only.
class ImageResource : public Resource {
public:
    // 0 is the plain usage of sub-images.
    enum Usage : uint32_t { kUsageNone = 0, kUsageBitmap = 1, kUsageGradient = 2, kUsageFontTexture = 3 };

    // Adds a reference to image (which may be null). key is empty for the images of one movie;
    // images shared between movies (image files) carry their library key.
    ImageResource(Render::Image* image, uint32_t usage, const ResourceKey& key = ResourceKey())
        : delegate_(this), key_(key), usage_(usage) {
        delegate_.SetTarget(image);
    }
    ~ImageResource() override = default;

    ResourceKey GetResourceKey() const override { return key_; }
    uint32_t GetResourceTypeCode() const override { return kResourceTypeImage | (usage_ & 0xFF); }
    uint32_t GetUsage() const { return usage_; }
    // The image shown (borrowed: the resource keeps it).
    Render::Image* GetImage() const { return delegate_.GetTarget(); }
    Render::Image* GetResourceImage() const override { return GetImage(); }
    // The stable image that forwards to the current one; counting it counts the resource.
    Render::Image* GetDelegateImage() { return &delegate_; }
    void SetImage(Render::Image* image) { delegate_.SetTarget(image); }

    static bool IsImageResource(const Resource* resource) {
        return resource && (resource->GetResourceTypeCode() & kResourceTypeKindMask) == kResourceTypeImage;
    }

private:
    // The delegate lives inside the resource: its count is the resource's.
    class EmbeddedDelegate : public Render::DelegateImage {
    public:
        explicit EmbeddedDelegate(ImageResource* owner) : owner_(owner) {}
        void AddRef() override { owner_->AddRef(); }
        void Release() override { owner_->Release(); }

    private:
        ImageResource* owner_;
    };

    EmbeddedDelegate delegate_;
    ResourceKey key_;
    uint32_t usage_;
};

} // namespace RIr
} // namespace Rediduduv
