// ImageBase: what every render image shares: the rectangle from its size, the texture made for
// it and how losing that texture detaches it, and handing update work to its update queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/image/Image.h"

namespace Rediduduv {
namespace Render {

class ImageUpdate;
class ImageUpdateQueue;
class Texture;

// An image's width and height in pixels.
struct ImageSize {
    uint32_t width = 0, height = 0;
};

// The texture field is exchanged atomically, so detaches from several threads release it once;
// the update queue does its own locking. Everything else follows the deriving class's rules.
class ImageBase : public Image {
public:
    // Texture-lost reason that detaches the texture in every image class.
    static constexpr uint32_t kTextureLostDetach = 0;

    // updateQueue is the one the creation names; without it, the texture manager's own queue
    // (managerQueue) when a manager was named. Neither is owned.
    explicit ImageBase(ImageUpdateQueue* updateQueue = nullptr, ImageUpdateQueue* managerQueue = nullptr)
        : updateQueue_(updateQueue ? updateQueue : managerQueue) {}
    ImageBase(const ImageBase&) = delete;
    ImageBase& operator=(const ImageBase&) = delete;

    // Width and height in pixels; every image class answers its own.
    virtual ImageSize GetSize() const = 0;
    // (0, 0, width, height) from GetSize.
    ImageRect GetRect() const override;

    // Reason kTextureLostDetach detaches the texture; other reasons belong to the classes
    // that override this.
    virtual void TextureLost(uint32_t reason, void* arg1, void* arg2);
    // Passes the arguments to the update queue; false (nothing queued) without one.
    virtual bool QueueUpdate(ImageUpdate* update, void* arg1, void* arg2);
    // Queues this image itself in place of the unused first argument; false without a queue.
    virtual bool QueueImageUpdate(ImageUpdate* unused, void* arg1, void* arg2);

    // Borrowed; null when no texture is attached.
    Texture* GetTexture() const { return texture_.load(std::memory_order_acquire); }
    // Attaches texture (adding a reference); a texture attached before is detached.
    void SetTexture(Texture* texture);
    ImageUpdateQueue* GetUpdateQueue() const { return updateQueue_; }

protected:
    // Detaches any texture still attached, so it keeps no link to a dead image.
    ~ImageBase() override;

    // Takes the texture out in one exchange, tells it the image is gone and releases it.
    void DetachTexture();

private:
    std::atomic<Texture*> texture_{nullptr};
    ImageUpdateQueue* updateQueue_;
};

} // namespace Render
} // namespace Rediduduv
