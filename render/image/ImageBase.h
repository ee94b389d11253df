// ImageBase: what every render image shares: the rectangle from its size, the texture made for
// it and how losing that texture detaches it, an optional stored matrix, the texture-coordinate
// matrices, and handing update work to its update queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/image/Image.h"
#include "render/image/ImageFormat.h"
#include "render/image/ScanlineConverter.h"

namespace Rediduduv {

class Heap;

namespace Render {

class ImageData;
class ImageUpdate;
class ImageUpdateQueue;
class Texture;
class TextureManager;

// The texture field is exchanged atomically, so detaches from several threads release it once;
// the update queue does its own locking. Everything else follows the deriving class's rules:
// made and given matrices on the advance thread, textures and UV matrices on the render thread.
class ImageBase : public Image {
public:
    // Texture-lost reason that detaches the texture in every image class.
    static constexpr uint32_t kTextureLostDetach = 0;
    // Texture-lost reason: the texture's contents are lost (it is refilled when next used).
    static constexpr uint32_t kTextureLostContents = 1;

    // updateQueue is the one the creation names; without it, the texture manager's own queue
    // (managerQueue) when a manager was named. Neither is owned.
    explicit ImageBase(ImageUpdateQueue* updateQueue = nullptr, ImageUpdateQueue* managerQueue = nullptr)
        : updateQueue_(updateQueue ? updateQueue : managerQueue) {}
    ImageBase(const ImageBase&) = delete;
    ImageBase& operator=(const ImageBase&) = delete;

    ImageBase* GetRenderImage() override { return this; }

    // Width and height in pixels; every image class answers its own.
    virtual ImageSize GetSize() const = 0;
    // (0, 0, width, height) from GetSize.
    ImageRect GetRect() const override;
    virtual uint32_t GetFormat() const { return 0; }
    virtual uint32_t GetMipmapCount() const { return 1; }
    virtual uint32_t GetUse() const { return 0; }
    // Copies the pixels into destination through converter; false when the image has none.
    virtual bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const {
        return (void)destination, (void)converter, (void)arg, false;
    }
    virtual bool Map(ImageData* out, uint32_t firstLevel, uint32_t levelCount) {
        return (void)out, (void)firstLevel, (void)levelCount, false;
    }
    virtual bool Unmap() { return false; }
    // A new image of the rectangle of this one (one reference), or null; heap null: global.
    virtual ImageBase* CreateSubImage(const ImageRect& rect, Heap* heap);

    // Stores the inverse of m (identity with negated translation when m is singular).
    bool SetMatrix(const Matrix2x4& m, Heap* heap = nullptr);
    // The identity without a stored matrix, else the inverse of the stored inverse.
    void GetMatrix(Matrix2x4* out) const override;
    bool SetMatrixInverse(const Matrix2x4& m, Heap* heap = nullptr);
    // False, out untouched, when nothing is stored.
    virtual bool GetMatrixInverse(Matrix2x4* out) const;

    // The texture for manager, made on demand by the classes that can; the base hands out the
    // held texture (the manager's placeholder when it is lost for good).
    virtual Texture* GetTexture(TextureManager* manager);
    // Pixel coordinates of this image to texture coordinates.
    virtual void GetUVMatrix(Matrix2x4* out, TextureManager* manager);
    // (0, 0)-(1, 1) over the image rectangle to texture coordinates.
    virtual void GetUVNormMatrix(Matrix2x4* out, TextureManager* manager);

    // Reason kTextureLostDetach detaches the texture; other reasons belong to the classes
    // that override this.
    virtual void TextureLost(uint32_t reason, void* arg1 = nullptr, void* arg2 = nullptr);
    // Passes the arguments to the update queue; false (nothing queued) without one.
    virtual bool QueueUpdate(ImageUpdate* update, void* arg1, void* arg2);
    // Queues this image itself in place of the unused first argument; false without a queue.
    virtual bool QueueImageUpdate(ImageUpdate* unused, void* arg1, void* arg2);
    // Asks for the texture to be refilled from the image on the render thread.
    bool Update() { return QueueImageUpdate(nullptr, nullptr, nullptr); }

    // Borrowed; null when no texture is attached.
    Texture* GetTexture() const { return texture_.load(std::memory_order_acquire); }
    // Attaches texture (adding a reference); a texture attached before is detached.
    void SetTexture(Texture* texture);
    ImageUpdateQueue* GetUpdateQueue() const { return updateQueue_; }
    // Takes the texture out in one exchange, tells it the image is gone and releases it; true
    // when there was one.
    bool DetachTexture();

protected:
    // Detaches any texture still attached, so it keeps no link to a dead image.
    ~ImageBase() override;
    // Attaches texture without adding a reference (the caller's becomes the image's).
    void AdoptTexture(Texture* texture);

private:
    bool StoreMatrix(const Matrix2x4& m, Heap* heap);

    std::atomic<Texture*> texture_{nullptr};
    ImageUpdateQueue* updateQueue_;
    Matrix2x4* inverse_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
