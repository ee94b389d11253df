// MemoryTextureManager: a texture manager whose textures keep their levels in memory, with no
// device and no render thread of its own (for tools and tests). It records what a device
// manager would do: initialisations, uploads, rectangle updates, device data released.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

class MemoryTextureManager;

class MemoryTexture : public Texture {
public:
    MemoryTexture(MemoryTextureManager* manager, TextureFormat* format, uint32_t levels, ImageSize size,
                  uint32_t use, Image* image);
    ~MemoryTexture() override;

    bool Initialize() override;
    void ReleaseHWTextures(bool notify) override;
    bool UpdateRects(const TextureUpdateDesc* descs, uint32_t count, uint32_t level) override;
    void UploadImageData(const ImageData& data) override;

    // Level `level` of plane `plane` in the texture's storage layout; null before Initialize.
    ImagePlane* GetStoragePlane(uint32_t level, uint32_t plane);
    uint32_t GetPlaneCount() const { return planeCount_; }

    uint32_t initializeCount = 0;
    uint32_t applyCount = 0;
    uint32_t uploadCount = 0;
    uint32_t rectUpdateCount = 0;

private:
    friend class MemoryTextureManager;
    ImagePlane* storage_ = nullptr; // mipLevels x planes entries, level after level
};

class MemoryTextureManager : public TextureManager {
public:
    // renderThreadId 0: every thread initialises at once. Otherwise textures asked for on other
    // threads wait until the render thread runs a service pass (the queue's command).
    explicit MemoryTextureManager(uint32_t renderThreadId = 0, ThreadCommandQueue* renderQueue = nullptr);
    ~MemoryTextureManager() override;

    Texture* CreateTexture(uint32_t format, uint32_t levels, ImageSize size, uint32_t usage, Image* image,
                           void* arg = nullptr) override;
    uint32_t GetTextureFormatSupport(uint32_t format) const override;
    void ProcessInitTextures() override;
    void ProcessTextureKillList() override;
    MappingRecord* GetDefaultMapping() override { return defaultMapping_; }
    MappingRecord* CreateMapping() override;

    // Storage blocks of textures released off the render thread wait here for a service pass.
    void KillStorage(ImagePlane* storage, uint32_t entries);
    size_t GetKillListSize() const { return killedStorage_.GetSize(); }
    uint32_t killedCount = 0;
    // Makes the next storage allocations fail (to test failed initialisation).
    bool failAllocations = false;

private:
    struct KilledStorage {
        ImagePlane* storage;
        uint32_t entries;
    };
    Array<KilledStorage> killedStorage_;
    MappingRecord* defaultMapping_;
};

} // namespace Render
} // namespace Rediduduv
