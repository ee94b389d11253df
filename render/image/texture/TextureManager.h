// TextureManager: the device-independent base of the texture manager: which texture format an
// image gets, texture creation from any thread (initialised on the render thread while the
// creator waits), the image update queue drained on the render thread, map and unmap, the
// placeholder texture. The renderer derives from it and supplies the device work.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/context/ThreadCommandQueue.h"
#include "render/image/ImageUpdateQueue.h"
#include "render/image/texture/Texture.h"

namespace Rediduduv {
namespace Render {

class Image;
class ImagePixelAccess;

// Optional listener of texture events (the renderer installs none).
class TextureObserver : public RefCountBase<TextureObserver, kStatRendererTextureManager> {
public:
    virtual void OnBeginFrame() {}
    virtual void OnEndFrame() {}
    virtual void OnTextureInitialized(Texture*) {}
    virtual void OnTextureApplied(Texture*) {}
    virtual void OnTextureReleased(Texture*) {}
};

// Render events the manager receives from its HAL.
enum TextureRenderEvent : uint32_t {
    TextureEvent_BeginFrame = 4,
    TextureEvent_EndFrame = 5,
    TextureEvent_BeginScene = 6,
    TextureEvent_EndScene = 7,
};

// Textures are created from any thread and initialised on the render thread (renderThreadId;
// 0 lets every thread initialise at once). Lists and pending updates are guarded by the
// locks' texture mutex; no path takes that mutex while holding the image lock.
class TextureManager : public RefCountBase<TextureManager, kStatRendererTextureManager>,
                       public ImageUpdateQueue {
public:
    // Intrusive list of textures (head and tail), guarded by the texture mutex.
    struct TextureList {
        Texture* head = nullptr;
        Texture* tail = nullptr;
        bool IsEmpty() const { return head == nullptr; }
        void PushFront(Texture* t);
        void PushBack(Texture* t);
        void Remove(Texture* t);
    };

    TextureManager(uint32_t renderThreadId = 0, ThreadCommandQueue* renderQueue = nullptr);
    ~TextureManager() override;

    // Usage words of formats and textures (see ImageUsage in the image data).
    static constexpr uint32_t kUsageGenerateMips = 0x002;
    static constexpr uint32_t kUsageRefill = 0x010;
    static constexpr uint32_t kUsageRefillPart = 0x020;
    static constexpr uint32_t kUsageCpuRead = 0x040;
    static constexpr uint32_t kUsageCpuWrite = 0x080;
    static constexpr uint32_t kUsageTextureOnly = 0x100;
    static constexpr uint32_t kUsageDrawTarget = 0x400;
    static constexpr uint32_t kUsageCpuMap = 0xC0;
    static constexpr uint32_t kUsageFillable = 0x4F0;
    static constexpr uint32_t kUsageNotCompressed = 0x4E2;

    virtual RefCountImpl* GetRendererObject() const { return rendererObject_.Get(); }
    // A new texture with one reference for the caller, or null.
    virtual Texture* CreateTexture(uint32_t format, uint32_t levels, ImageSize size, uint32_t usage,
                                   Image* image, void* arg = nullptr) = 0;
    // A usage word of what the format allows (0 unsupported; 0x100: textures can be made).
    virtual uint32_t GetTextureFormatSupport(uint32_t format) const = 0;
    virtual bool IsNonPow2Supported(uint32_t format, uint32_t usage) const {
        return (void)format, (void)usage, true;
    }
    virtual bool CanCreateTextureCurrentThread() const;
    virtual void ServiceQueues();
    virtual void ShutdownTextures();
    virtual void OnBeginFrame();
    virtual void OnEndFrame();
    virtual void OnBeginScene() {}
    virtual void OnEndScene() {}
    virtual uint32_t GetDrawableImageFormat() const { return ImageFormat_RGBA8; }
    virtual bool IsSupportedKind(int32_t kind) const { return kind == 1; }
    virtual const ImagePixelAccess& GetPixelAccess() const;
    virtual void ProcessTextureKillList() {}
    virtual void ProcessInitTextures() {}
    virtual TextureFormat* FindTextureFormat(uint32_t format) const;
    virtual bool CanMapTextureFormat(const TextureFormat* format) const { return (void)format, true; }
    MappingRecord* MapTexture(Texture* texture) { return MapTexture(texture, 0, texture->GetMipLevels()); }
    virtual MappingRecord* MapTexture(Texture* texture, uint32_t firstLevel, uint32_t levelCount);
    virtual void UnmapTexture(Texture* texture, bool apply);
    virtual MappingRecord* GetDefaultMapping() = 0;
    virtual MappingRecord* CreateMapping() = 0;
    virtual Texture* CreatePlaceholderTexture();

    // The render event receiver: begin/end frame and scene; other kinds are ignored.
    void HandleRenderEvent(uint32_t kind);

    // The format check of texture creation: the texture format to use, or null.
    TextureFormat* PrecreateTexture(uint32_t format, uint32_t usage, Image* image) const;
    // Registers a newly made texture and gets it initialised on the render thread; the texture
    // (the caller's reference) or null when it could not be initialised (then released).
    Texture* InitTexture(Texture* texture, uint32_t usage);
    // Borrowed; made on first request, null when it cannot be made (tried again next time).
    Texture* GetPlaceholderTexture();

    // ImageUpdateQueue: entries run in order on the render thread at the next service pass.
    void QueueUpdate(ImageUpdate* update, void* arg1, void* arg2) override;
    void QueueImageUpdate(Image* image, void* arg1, void* arg2) override;

    // Takes ownership of format.
    bool AddTextureFormat(TextureFormat* format);
    TextureManagerLocks* GetLocks() const { return locks_.Get(); }
    uint32_t GetRenderThreadId() const { return renderThreadId_; }
    void SetRenderThreadId(uint32_t id) { renderThreadId_ = id; }
    void SetObserver(TextureObserver* observer) { observer_ = observer; }
    TextureObserver* GetObserver() const { return observer_.Get(); }
    size_t GetPendingUpdateCapacity() const { return pendingCapacity_; }
    size_t GetPendingUpdateCount() const { return pendingCount_; }
    // Tells the observer of a newly initialised texture (the renderer calls it after Initialize).
    void NotifyTextureInitialized(Texture* texture);

protected:
    friend class Texture;
    // The texture lists; the renderer moves textures between them under the texture mutex.
    TextureList liveTextures_;
    TextureList initQueue_;
    TextureList killList_;

private:
    class ServiceCommand : public ThreadCommand {
    public:
        explicit ServiceCommand(TextureManager* owner) : owner_(owner) {}
        void Execute() override {
            if (owner_)
                owner_->ServiceQueues();
        }
        TextureManager* owner_;
    };

    bool PushPending(uintptr_t entry);
    void ReleasePendingEntry(uintptr_t entry);

    uint32_t renderThreadId_;
    ThreadCommandQueue* renderQueue_;
    Ptr<ServiceCommand> serviceCommand_;
    Ptr<TextureObserver> observer_;
    Ptr<RefCountImpl> rendererObject_;
    Ptr<TextureManagerLocks> locks_;
    Ptr<Texture> placeholder_;
    uintptr_t* pending_ = nullptr;
    size_t pendingCount_ = 0;
    size_t pendingCapacity_ = 0;
    Array<TextureFormat*> formats_;
};

} // namespace Render
} // namespace Rediduduv
