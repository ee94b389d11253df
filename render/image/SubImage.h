// SubImage: a rectangle of another image, drawn from the source's texture with the texture
// coordinates offset by the rectangle's top-left.
#pragma once

#include <atomic>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "render/image/ImageBase.h"

namespace Rediduduv {
namespace Render {

// Same threads as its source; holds one reference on it.
class SubImage : public ImageBase {
public:
    RD_HEAP_NEW_DELETE(kStatImage)
    static constexpr int32_t kImageType = 5;

    SubImage(ImageBase* source, const ImageRect& rect) : source_(source), rect_(rect) { source_->AddRef(); }

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t GetImageType() const override { return kImageType; }
    ImageSize GetSize() const override { return source_->GetSize(); }
    ImageRect GetRect() const override { return rect_; }
    uint32_t GetFormat() const override { return source_->GetFormat(); }
    uint32_t GetMipmapCount() const override { return source_->GetMipmapCount(); }
    uint32_t GetUse() const override { return source_->GetUse(); }
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const override {
        return source_->Decode(destination, converter, arg);
    }
    using ImageBase::GetTexture;
    Texture* GetTexture(TextureManager* manager) override { return source_->GetTexture(manager); }
    void TextureLost(uint32_t reason, void* arg1 = nullptr, void* arg2 = nullptr) override {
        source_->TextureLost(reason, arg1, arg2);
    }
    // The source's inverse followed by this image's own.
    bool GetMatrixInverse(Matrix2x4* out) const override {
        Matrix2x4 mine, theirs;
        bool hasMine = ImageBase::GetMatrixInverse(&mine);
        bool hasTheirs = source_->GetMatrixInverse(&theirs);
        if (hasMine && hasTheirs) {
            theirs.Append(mine);
            *out = theirs;
        } else if (hasMine || hasTheirs) {
            *out = hasMine ? mine : theirs;
        }
        return hasMine || hasTheirs;
    }
    // No update queue of its own.
    bool QueueUpdate(ImageUpdate*, void*, void*) override { return false; }
    bool QueueImageUpdate(ImageUpdate*, void*, void*) override { return false; }
    ImageBase* GetSource() const { return source_; }

private:
    ~SubImage() override { source_->Release(); }

    std::atomic<int32_t> refCount_{1};
    ImageBase* source_;
    ImageRect rect_;
};

} // namespace Render
} // namespace Rediduduv
