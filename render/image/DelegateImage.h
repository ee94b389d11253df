// DelegateImage: a render image that forwards its queries to a target image, so holders of the
// delegate keep a stable pointer while the target is replaced.
#pragma once

#include "render/image/Image.h"

namespace Rediduduv {
namespace Render {

// The target is counted; replacing it is for the owner's thread only.
class DelegateImage : public Image {
public:
    DelegateImage() = default;
    ~DelegateImage() override { SetTarget(nullptr); }
    DelegateImage(const DelegateImage&) = delete;
    DelegateImage& operator=(const DelegateImage&) = delete;

    // Adds a reference to the new target before the old one goes.
    void SetTarget(Image* target) {
        if (target)
            target->AddRef();
        Image* old = target_;
        target_ = target;
        if (old)
            old->Release();
    }
    Image* GetTarget() const { return target_; }

    int32_t GetImageType() const override { return target_ ? target_->GetImageType() : kImageTypeSource; }
    // Textures, decoding and texture coordinates are the target's.
    ImageBase* GetRenderImage() override { return target_ ? target_->GetRenderImage() : nullptr; }
    ImageSource* GetImageSource() override { return target_ ? target_->GetImageSource() : nullptr; }
    ImageRect GetRect() const override { return target_ ? target_->GetRect() : ImageRect(); }
    void GetMatrix(Matrix2x4* out) const override {
        if (target_)
            target_->GetMatrix(out);
        else
            *out = Matrix2x4();
    }

private:
    Image* target_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
