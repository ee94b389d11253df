// Texture: the counted texture base that fills and render targets refer to, and the pieces
// the texture manager shares with its textures (locks, texture formats, mapping records). The
// renderer derives its textures from it and supplies the device work.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/ConditionVariable.h"
#include "kernel/thread/Lock.h"
#include "kernel/thread/Mutex.h"
#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

class Image;
class Texture;
class TextureManager;

// One per manager, shared with every texture it made, so textures that outlive the manager
// see it is gone (manager null). imageLock guards each texture's image link; textureMutex the
// manager's lists and queues; textureInitWait pairs with textureMutex.
class TextureManagerLocks : public RefCountBase<TextureManagerLocks, kStatRendererTextureManager> {
public:
    explicit TextureManagerLocks(TextureManager* owner) : manager(owner) {}
    std::atomic<TextureManager*> manager;
    Lock imageLock{0};
    Mutex textureMutex{true};
    ConditionVariable textureInitWait;
};

// A texture format the renderer registered: the image format code it serves, the converter
// from that image layout to the texture's, and the layout the texture memory has.
class TextureFormat {
public:
    RD_HEAP_NEW_DELETE(kStatRendererTextureManager)
    TextureFormat(uint32_t imageFormat, ScanlineConverter converter, uint32_t storageFormat = 0)
        : imageFormat_(imageFormat), converter_(converter),
          storageFormat_(storageFormat ? storageFormat : imageFormat) {}
    virtual ~TextureFormat() = default;
    virtual uint32_t GetImageFormat() const { return imageFormat_; }
    virtual ScanlineConverter GetScanlineConverter() const { return converter_; }
    // The format whose layout the texture memory has (4-byte pixels for codes 3 and 4 ...).
    uint32_t GetStorageFormat() const { return storageFormat_; }

private:
    uint32_t imageFormat_;
    ScanlineConverter converter_;
    uint32_t storageFormat_;
};

// CPU access to a texture's levels, made by the renderer. The default record of a manager is
// taken by swapping its in-use word from 0 to -1.
class MappingRecord {
public:
    RD_HEAP_NEW_DELETE(kStatRendererTextureManager)
    virtual ~MappingRecord() = default;
    // Fills data with one plane entry per level and plane and becomes texture's mapping.
    virtual bool Map(Texture* texture, uint32_t firstLevel, uint32_t levelCount) = 0;
    // Copies the contents to the device when apply is set and ends the mapping.
    virtual void Unmap(bool apply) = 0;
    // Cuts the links between record and texture; returns the texture.
    virtual Texture* Detach();

    ImageData data;
    Texture* texture = nullptr;
    std::atomic<int32_t> inUse{0};
    // Rows of the first mapped level written while mapped, [top, bottom); the whole level unless
    // the writer says less (Texture::SetMappedRowsChanged). Other levels count whole.
    uint32_t changedTop = 0, changedBottom = 0xFFFFFFFFu;
};

// One rectangle of new pixels for Texture::UpdateRects.
struct TextureUpdateDesc {
    ImagePlane source;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint32_t planeIndex = 0;
};

// Used on the render thread, except creation (any thread, through the manager) and the image
// link (under the manager's image lock).
class Texture : public RefCountBase<Texture, kStatRendererTextureManager> {
public:
    enum State : int32_t {
        kStateCreated = 0,
        kStateInitFailed = 1,
        kStateValid = 2,
        kStateLost = 3,
        kStateManagerLost = 4,
        kStateLostForGood = 5,
    };
    enum Flags : uint8_t { kFlagRescale = 1, kFlagGenerateMips = 2, kFlagApiTexture = 4 };

    // A texture of no manager (fills that only need a texture identity).
    Texture() = default;
    // A texture of the manager owning locks (one reference taken), for image (not owned).
    Texture(TextureManagerLocks* locks, TextureFormat* format, uint32_t mipLevels, ImageSize size,
            uint32_t use, Image* image);
    ~Texture() override;

    virtual bool Initialize() { return false; }
    virtual bool CanInitialize() { return true; }
    Image* GetImage() const { return image_; }
    virtual uint32_t GetFormat() const;
    virtual ImageSize GetSize(uint32_t plane = 0) const;
    // Pixel coordinates to texture coordinates: scale 1/width, 1/height.
    virtual void GetUVGenMatrix(Matrix2x4* out) const;
    // The image this texture was made for is detaching it or going away.
    virtual void ImageLost();
    // The manager shuts down: device data goes, state 4, the image lets the texture go.
    virtual void LoseManager();
    // Device contents are lost: state 3, refilled when next applied.
    virtual void LoseTextureData();
    virtual void LoseForGood();
    virtual void ReleaseHWTextures(bool notify) { (void)notify; }
    // The base step before the renderer binds the texture (re-initialises a lost one).
    virtual void ApplyTexture();
    virtual bool Map(ImageData* out, uint32_t firstLevel = 0, uint32_t levelCount = 0);
    virtual bool Unmap();
    virtual bool PushCpuDataToTarget(void* renderTarget, void* hal) {
        return (void)renderTarget, (void)hal, false;
    }
    virtual bool PullTargetDataToCpu(void* renderTarget) { return (void)renderTarget, false; }
    // Refills the texture from its image: decode, convert, mips, upload.
    virtual bool Update();
    virtual bool UpdateRects(const TextureUpdateDesc* descs, uint32_t count, uint32_t level) {
        return (void)descs, (void)count, (void)level, false;
    }
    // Bytes of level 0 (count receives 1).
    virtual uint64_t GetLevel0DataSize(uint32_t* count) const;
    // What a refill needs: resize kind (0: from the format), the temporary's format and
    // whether decoding goes through a temporary instead of the mapped texture.
    virtual void GetUploadParameters(bool rescale, bool generateMips, uint32_t format, int32_t* resizeKind,
                                     uint32_t* tempFormat, bool* needTemp);
    virtual void UploadImageData(const ImageData& data) { (void)data; }

    // Counts changes of any texture's contents (uploads, updates, drawing into an image), so a
    // result drawn from textures can tell whether it is still what they would give.
    static uint32_t GetContentGeneration() { return contentGeneration_.load(std::memory_order_relaxed); }
    static void NoteContentChange() { contentGeneration_.fetch_add(1, std::memory_order_relaxed); }

    // Null for textures of no manager or whose manager is gone.
    TextureManager* GetManager() const {
        return locks_ ? locks_->manager.load(std::memory_order_acquire) : nullptr;
    }
    TextureManagerLocks* GetLocks() const { return locks_.Get(); }
    int32_t GetState() const { return state_.load(std::memory_order_acquire); }
    void SetState(int32_t state) { state_.store(state, std::memory_order_release); }
    uint32_t GetMipLevels() const { return mipLevels_; }
    uint32_t GetUse() const { return use_; }
    uint8_t GetTextureFlags() const { return textureFlags_; }
    void SetTextureFlags(uint8_t flags) { textureFlags_ = flags; }
    TextureFormat* GetTextureFormat() const { return format_; }
    MappingRecord* GetMapping() const { return mapping_; }
    // While mapped: only rows [top, bottom) of the first mapped level were written (top >= bottom:
    // none), so unmapping sends only those.
    void SetMappedRowsChanged(uint32_t top, uint32_t bottom) {
        if (mapping_)
            mapping_->changedTop = top, mapping_->changedBottom = bottom;
    }
    void SetMapping(MappingRecord* mapping) { mapping_ = mapping; }
    // The image link, set and cleared under the image lock.
    void SetImage(Image* image);

    // Links in one of the manager's lists (guarded by the texture mutex).
    Texture* prev = nullptr;
    Texture* next = nullptr;
    void* listOwner = nullptr;

protected:
    Ptr<TextureManagerLocks> locks_;
    Image* image_ = nullptr;
    ImageSize size_;
    std::atomic<int32_t> state_{kStateCreated};
    uint8_t mipLevels_ = 1;
    uint8_t planeCount_ = 1;
    uint16_t use_ = 0;
    uint8_t textureFlags_ = 0;
    MappingRecord* mapping_ = nullptr;
    TextureFormat* format_ = nullptr;

private:
    static inline std::atomic<uint32_t> contentGeneration_{0};
};

} // namespace Render
} // namespace Rediduduv
