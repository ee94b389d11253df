// RenderImageCreator: the render side's image creator: which texture file formats it takes
// and the texture manager images are made for.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace Render {

class TextureManager;

// Shared by loading threads; implementations answer from fixed data.
class RenderImageCreator : public RefCountBase<RenderImageCreator, kStatImage> {
public:
    // Texture file formats bits of GetSupportedFileFormats.
    static constexpr uint32_t kFileFormatDds = 0x01;
    static constexpr uint32_t kFileFormatPvr = 0x08;
    static constexpr uint32_t kFileFormatSif = 0x10;

    explicit RenderImageCreator(TextureManager* textureManager = nullptr, uint32_t fileFormats = 0)
        : textureManager_(textureManager), fileFormats_(fileFormats) {}
    ~RenderImageCreator() override = default;

    virtual uint32_t GetSupportedFileFormats() const { return fileFormats_; }
    // Not owned; null when images are made in memory only.
    virtual TextureManager* GetTextureManager() const { return textureManager_; }

private:
    TextureManager* textureManager_;
    uint32_t fileFormats_;
};

} // namespace Render
} // namespace Rediduduv
