/*
 * Keeps a texture filled with a movie player's current picture. The main thread makes the image
 * from the player's size and alpha, and the render thread calls Decode for each refill. Decode
 * either clears the planes or copies the picture that is due, then checks whether playback has
 * fallen behind. The player is a plain pointer, so detach must be called before the player goes
 * away.
 */
#include "media/video/VideoTextureImage.h"

#include <cstring>

#include "media/video/VideoPlayer.h"
#include "movie/engine/player/VadMvEasyPlayer.h"
#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Media {

VideoTextureImage* VideoTextureImage::create(Heap* heap, Render::TextureManager* manager,
                                             VideoPlayer* player) {
    // The player must already know its picture size, because the image's size and format are fixed
    // from here on.
    if (!manager || !player || player->videoWidth() <= 0 || player->videoHeight() <= 0)
        return nullptr;
    const uint32_t format = player->hasAlpha() ? Render::ImageFormat_YUVA420 : Render::ImageFormat_YUV420;
    const Render::ImageSize size{uint32_t(player->videoWidth()), uint32_t(player->videoHeight())};
    Render::ImageUpdateQueue* queue = manager;
    return heap ? new (heap) VideoTextureImage(queue, format, size, player)
                : new VideoTextureImage(queue, format, size, player);
}

void VideoTextureImage::Release() {
    // The acquire-release order makes writes done under other references visible before the last
    // one deletes the image.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Render::Texture* VideoTextureImage::GetTexture(Render::TextureManager* manager) {
    // The texture is made once; later calls return the held one, even with a null manager.
    if (Render::Texture* held = ImageBase::GetTexture())
        return held;
    if (!manager)
        return nullptr;
    Render::Texture* texture = manager->CreateTexture(format_, 1, size_, kUse, this);
    AdoptTexture(texture);
    return texture;
}

void VideoTextureImage::detach() {
    // Decode holds the same lock for its whole run, so this waits for an upload in progress, and
    // later ones find a null player.
    ScopedLock locker(&lock_);
    player_ = nullptr;
}

void VideoTextureImage::ClearPlanes(Render::ImageData* data) {
    const uint32_t planes = data->GetPlaneCount();
    for (uint32_t i = 0; i < planes; ++i) {
        Render::ImagePlane* plane = data->GetPlane(i);
        if (!plane->data)
            continue;
        int value = 0;
        // Four planes get 16, 128, 128 and 0: luma black, neutral chroma and transparent alpha.
        // With one or two planes each byte is 0.
        if (planes >= 3)
            value = i == 0 ? 16 : i < 3 ? 128 : 0;
        std::memset(plane->data, value, size_t(plane->height) * size_t(plane->pitch));
    }
}

bool VideoTextureImage::IsLate(uint64_t nowCount, uint64_t nowUnit, uint64_t shownCount, uint64_t shownUnit,
                               int32_t frameRate1000) {
    if (frameRate1000 <= 0 || nowUnit == 0 || shownUnit == 0)
        return false;
    const float now = float(nowCount) / float(nowUnit) * 1000.0f;
    const float shown = float(shownCount) / float(shownUnit) * 1000.0f;
    // A rate of 25000 is 25 frames per second, so the period is 40 ms. With now at 1050 ms and the
    // picture at 1000 ms, 50 > 40 is late; a gap of exactly 40 is not.
    const float period = 1000.0f / (float(frameRate1000) / 1000.0f);
    return now - shown > period;
}

bool VideoTextureImage::Decode(Render::ImageData* destination, Render::ScanlineConverter, void*) const {
    ScopedLock locker(&lock_);
    VideoPlayer* player = player_;
    VadMvEasyPlayer* engine = player ? player->engine() : nullptr;
    if (!engine || !destination)
        return false;
    // A pending clear comes before any picture and uses up this refill, so the first picture is
    // copied by a later one.
    if (player->takeClearTexture()) {
        ClearPlanes(destination);
        return true;
    }
    // The render thread passes no error cell: the main thread's calls write the shared one.
    if (!engine->IsNextFrameOnTime(nullptr))
        return false;
    VadMvFrameInfo* info = player->uploadFrameInfo();
    const uint32_t planes = destination->GetPlaneCount();
    // Fewer than three planes means a packed ARGB target, written straight into plane 0.
    if (planes < 3) {
        Render::ImagePlane* p = destination->GetPlane(0);
        if (!p)
            return false;
        engine->GetFrameOnTimeARGB8888(p->data, int32_t(p->pitch), uint32_t(p->height * p->pitch), info,
                                       nullptr);
    } else {
        VadMvYuvBuffers buffers{};
        // Alpha is copied only when the texture has a fourth plane and the movie has alpha;
        // otherwise the fourth entry stays zeroed.
        const uint32_t copied = planes >= 4 && player->hasAlpha() ? 4 : 3;
        for (uint32_t i = 0; i < copied; ++i) {
            const Render::ImagePlane* p = destination->GetPlane(i);
            buffers.planes[i] = {p->data, uint32_t(p->height * p->pitch), uint32_t(p->pitch)};
        }
        engine->GetFrameOnTimeYUV(&buffers, info, nullptr);
    }
    uint64_t count = 0, unit = 1;
    engine->GetTime(&count, &unit, nullptr);
    // Runs after the copy because info must describe the picture just taken. The skip therefore
    // concerns what the decoder does next, not the picture in the planes.
    if (IsLate(count, unit, info->time, info->timeUnit, info->frameRate1000))
        vadMvPly_SkipFrame(engine->Engine());
    player->frameCopied();
    return true;
}

} // namespace Media
} // namespace Rediduduv
