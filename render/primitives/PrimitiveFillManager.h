// Hands out one PrimitiveFill per distinct fill content, so that equal fills of different shapes
// are one object and their meshes can share a primitive. The sets hold no references: a fill
// leaves its set when its last reference goes. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/HashSet.h"
#include "kernel/RefCount.h"
#include "kernel/Stat.h"
#include "render/primitives/PrimitiveFill.h"

namespace Rediduduv {

class Heap;

namespace Render {

class GradientImage;
class TextureManager;

// Where the texture of an image comes from; the image side installs one. Without it an image
// fill has no texture (and is drawn as its fallback solid fill).
class ImageTextureSource {
public:
    virtual ~ImageTextureSource() = default;
    virtual Texture* GetImageTexture(Image* image, TextureManager* manager) = 0;
};

class PrimitiveFillManager : public RefCountBase<PrimitiveFillManager, kStatRenderer> {
public:
    enum MergeFlags : uint32_t { kMergeFactor = 0x1, kMergeBlend = 0x2 };

    explicit PrimitiveFillManager(Heap* heap);
    PrimitiveFillManager(const PrimitiveFillManager&) = delete;
    PrimitiveFillManager& operator=(const PrimitiveFillManager&) = delete;
    // Every fill it made must be gone by now.
    ~PrimitiveFillManager() override;

    // A fill with one reference for the caller, or null when memory runs out.
    PrimitiveFill* CreateFill(const PrimitiveFillData& data);
    // The fill of a mesh provider's description; null for kinds outside 1 to 6 and for gradients
    // whose image cannot be made. gradientHolder receives a kind-5 description's gradient image.
    PrimitiveFill* CreateFill(const FillDescription& desc, GradientImage** gradientHolder,
                              TextureManager* textures, float morphRatio);
    // The fill of two descriptions merged into one mesh, or null when no merge applies.
    PrimitiveFill* CreateMergedFill(uint32_t mergeFlags, const VertexFormat* format,
                                    const FillDescription& first, const FillDescription& second,
                                    GradientImage** holder1, GradientImage** holder2,
                                    TextureManager* textures, float morphRatio);
    // Gradient images come with the image side; until then there are none.
    GradientImage* CreateGradientImage(GradientData* gradient, float morphRatio);
    void RemoveGradientImage(GradientImage* image) { (void)image; }

    void SetImageTextureSource(ImageTextureSource* source) { imageTextures_ = source; }
    size_t GetFillCount() const { return fills_.GetSize(); }
    Heap* GetHeap() const { return heap_; }

    // The merged fill type of two description kinds under the merge flags, 0 when none.
    static uint32_t MergedFillType(uint32_t mergeFlags, uint32_t firstKind, uint32_t secondKind);

private:
    friend class PrimitiveFill;
    struct FillHash {
        uint64_t operator()(const PrimitiveFillData& d) const { return d.Hash(); }
        uint64_t operator()(const PrimitiveFill* f) const { return f->GetData().Hash(); }
    };
    struct FillEqual {
        bool operator()(const PrimitiveFill* a, const PrimitiveFillData& d) const {
            return a->GetData() == d;
        }
        bool operator()(const PrimitiveFill* a, const PrimitiveFill* b) const { return a == b; }
    };

    void RemoveFill(PrimitiveFill* fill) { fills_.Remove(static_cast<const PrimitiveFill*>(fill)); }
    Texture* TextureOf(const FillDescription& desc, TextureManager* textures);

    Heap* heap_;
    HashSet<const PrimitiveFill*, FillHash, FillEqual> fills_;
    ImageTextureSource* imageTextures_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
