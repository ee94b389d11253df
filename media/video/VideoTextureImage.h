// VideoTextureImage: the render image that shows a movie player's picture. A frame request
// queues it for a refill; on the render thread the refill (Decode) clears the texture once after
// the image is made, then copies the picture that is due into the planes, asking the decoder to
// drop a picture while playback runs more than a frame period behind.
//
// Threads: made and detached on the main thread; Decode runs on the render thread. lock_ guards
// player_ and the upload's use of the player.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/thread/Lock.h"
#include "render/image/ImageBase.h"

namespace Rediduduv {

class Heap;

namespace Media {

class VideoPlayer;

class VideoTextureImage final : public Render::ImageBase {
public:
    RD_HEAP_NEW_DELETE(kStatVideo)

    static constexpr int32_t kImageType = 4;
    static constexpr uint32_t kUse = 0x10; // refilled

    // Of the player's picture size; YUVA when its movie has alpha. One reference, or null.
    static VideoTextureImage* create(Heap* heap, Render::TextureManager* manager, VideoPlayer* player);

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    int32_t GetImageType() const override { return kImageType; }
    Render::ImageSize GetSize() const override { return size_; }
    uint32_t GetFormat() const override { return format_; }
    uint32_t GetUse() const override { return kUse; }
    // The upload.
    bool Decode(Render::ImageData* destination, Render::ScanlineConverter converter,
                void* arg) const override;
    using ImageBase::GetTexture;
    Render::Texture* GetTexture(Render::TextureManager* manager) override;

    // The player is going: later uploads leave the texture alone.
    void detach();

    // Fills the planes with black: video black with three planes or more (alpha 0 with four),
    // else transparent black.
    static void ClearPlanes(Render::ImageData* data);
    // True when a picture shown at shownMs is more than a frame period behind nowMs (single
    // precision, as the clock's counts are); never for a frame rate of 0.
    static bool IsLate(uint64_t nowCount, uint64_t nowUnit, uint64_t shownCount, uint64_t shownUnit,
                       int32_t frameRate1000);

private:
    VideoTextureImage(Render::ImageUpdateQueue* queue, uint32_t format, Render::ImageSize size,
                      VideoPlayer* player)
        : ImageBase(queue), format_(format), size_(size), player_(player) {}
    ~VideoTextureImage() override = default;

    std::atomic<int32_t> refCount_{1};
    uint32_t format_;
    Render::ImageSize size_;
    VideoPlayer* player_;
    mutable Lock lock_;
};

} // namespace Media
} // namespace Rediduduv
