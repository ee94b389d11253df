// ImageBase: the default rectangle, stored matrix, texture hand-out and detach, texture
// coordinates and update hand-off of render images.
#include "render/image/ImageBase.h"

#include "kernel/heap/Memory.h"
#include "render/image/ImageUpdateQueue.h"
#include "render/image/SubImage.h"
#include "render/image/texture/Texture.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

ImageBase::~ImageBase() {
    DetachTexture();
    if (inverse_)
        Memory::Free(inverse_);
}

ImageRect ImageBase::GetRect() const {
    ImageSize size = GetSize();
    return ImageRect{0, 0, size.width, size.height};
}

ImageBase* ImageBase::CreateSubImage(const ImageRect& rect, Heap* heap) {
    return heap ? new (heap) SubImage(this, rect) : new SubImage(this, rect);
}

// The block is allocated on the first store and overwritten by later ones, so heap matters only
// the first time. When allocation fails, the image still has no stored matrix.
bool ImageBase::StoreMatrix(const Matrix2x4& m, Heap* heap) {
    if (!inverse_) {
        void* block = heap ? Memory::AllocAlignedInHeap(heap, sizeof(Matrix2x4), 16, kStatImage)
                           : Memory::AllocNearAligned(this, sizeof(Matrix2x4), 16, kStatImage);
        if (!block)
            return false;
        inverse_ = new (block) Matrix2x4();
    }
    *inverse_ = m;
    return true;
}

bool ImageBase::SetMatrix(const Matrix2x4& m, Heap* heap) {
    Matrix2x4 inverse;
    // Only the inverse is kept, as the texture-coordinate methods use that form. A scale by 2 is
    // stored as 0.5, and GetMatrix inverts it back to 2.
    inverse.SetInverse(m);
    return StoreMatrix(inverse, heap);
}

bool ImageBase::SetMatrixInverse(const Matrix2x4& m, Heap* heap) {
    return StoreMatrix(m, heap);
}

void ImageBase::GetMatrix(Matrix2x4* out) const {
    if (!inverse_) {
        out->SetIdentity();
        return;
    }
    out->SetInverse(*inverse_);
}

bool ImageBase::GetMatrixInverse(Matrix2x4* out) const {
    if (!inverse_)
        return false;
    *out = *inverse_;
    return true;
}

Texture* ImageBase::GetTexture(TextureManager* manager) {
    Texture* texture = GetTexture();
    // A texture lost for good is never handed out: the caller gets the placeholder, or null
    // without a manager.
    if (texture && texture->GetState() == Texture::kStateLostForGood)
        return manager ? manager->GetPlaceholderTexture() : nullptr;
    return texture;
}

namespace {
// Moves the translation by the linear part applied to the rectangle's top-left.
inline void ImageBaseOffsetBy(Matrix2x4* m, const ImageRect& r) {
    float x1 = float(r.x1), y1 = float(r.y1);
    // Only the translation changes. With a top-left of (10, 20), M[0][0] 0.01 and M[0][1] 0,
    // M[0][3] grows by 0.1.
    m->M[0][3] += m->M[0][0] * x1 + m->M[0][1] * y1;
    m->M[1][3] += m->M[1][0] * x1 + m->M[1][1] * y1;
}
} // namespace

void ImageBase::GetUVMatrix(Matrix2x4* out, TextureManager* manager) {
    Texture* texture = GetTexture(manager);
    if (!texture) {
        out->SetIdentity();
        return;
    }
    texture->GetUVGenMatrix(out);
    Matrix2x4 inverse;
    if (GetMatrixInverse(&inverse)) {
        // The product is written into out, so its current value is copied first to serve as an
        // operand.
        Matrix2x4 uv = *out;
        out->SetProduct(inverse, uv);
    }
    // The base rectangle starts at (0, 0), which adds nothing; the offset counts for classes whose
    // GetRect starts elsewhere.
    ImageBaseOffsetBy(out, GetRect());
}

void ImageBase::GetUVNormMatrix(Matrix2x4* out, TextureManager* manager) {
    Texture* texture = GetTexture(manager);
    ImageRect rect = GetRect();
    float w = float(rect.x2) - float(rect.x1), h = float(rect.y2) - float(rect.y1);
    if (!texture) {
        out->SetIdentity();
    } else {
        texture->GetUVGenMatrix(out);
        ImageSize size = texture->GetSize(0);
        Matrix2x4 inverse;
        // The stored inverse is applied only when the texture's size differs from the rectangle's:
        // a 256x256 texture on a 256x256 rectangle skips it, a 128x128 one does not.
        if ((float(size.width) != w || float(size.height) != h) && GetMatrixInverse(&inverse))
            out->Prepend(inverse);
        ImageBaseOffsetBy(out, rect);
    }
    // This comes after the offset, which is in pixels, while the finished matrix takes 0 to 1.
    // With w 200, an input x of 0.5 becomes pixel 100. Without a texture the result is just this
    // scale.
    out->PrependScaling(w, h);
}

void ImageBase::TextureLost(uint32_t reason, void*, void*) {
    if (reason == kTextureLostDetach)
        DetachTexture();
}

bool ImageBase::QueueUpdate(ImageUpdate* update, void* arg1, void* arg2) {
    if (!updateQueue_)
        return false;
    updateQueue_->QueueUpdate(update, arg1, arg2);
    return true;
}

bool ImageBase::QueueImageUpdate(ImageUpdate*, void* arg1, void* arg2) {
    if (!updateQueue_)
        return false;
    updateQueue_->QueueImageUpdate(this, arg1, arg2);
    return true;
}

void ImageBase::SetTexture(Texture* texture) {
    // The reference is taken before the exchange, so setting the texture already attached goes
    // from one reference to two and back, never through zero.
    if (texture)
        texture->AddRef();
    AdoptTexture(texture);
}

void ImageBase::AdoptTexture(Texture* texture) {
    Texture* old = texture_.exchange(texture, std::memory_order_acq_rel);
    if (!old)
        return;
    if (old != texture) // re-attaching the same texture keeps its link
        old->ImageLost();
    // This drops the reference the image held through the old pointer. It is due even when the
    // texture is the same, because the caller's reference has taken its place.
    old->Release();
}

bool ImageBase::DetachTexture() {
    // Only the caller that wins the exchange sees the texture, so it is released once.
    Texture* texture = texture_.exchange(nullptr, std::memory_order_acq_rel);
    if (!texture)
        return false;
    // The texture is told first, while the image's reference still keeps it alive; the release may
    // be the last one.
    texture->ImageLost();
    texture->Release();
    return true;
}

} // namespace Render
} // namespace Rediduduv
