// Hands out one PrimitiveFill per distinct fill content, so that equal fills of different shapes
// are one object and their meshes can share a primitive. The sets hold no references: a fill
// leaves its set when its last reference goes. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/image/gradient/GradientImage.h"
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

class PrimitiveFillManager : public RefCountBase<PrimitiveFillManager, kStatRenderer>,
                             public GradientImageOwner {
public:
    enum MergeFlags : uint32_t { kMergeFactor = 0x1, kMergeBlend = 0x2 };

    explicit PrimitiveFillManager(Heap* heap);
    PrimitiveFillManager(const PrimitiveFillManager&) = delete;
    PrimitiveFillManager& operator=(const PrimitiveFillManager&) = delete;
    // Every fill it made must be gone by now.
    ~PrimitiveFillManager() override;

    // Every gradient image it made must be gone by now too.
    // A fill with one reference for the caller, or null when memory runs out.
    PrimitiveFill* CreateFill(const PrimitiveFillData& data);
    // The fill of a mesh provider's description; null for kinds outside 1 to 6 and for gradients
    // whose image cannot be made. gradientHolder receives a kind-5 description's gradient image
    // with a reference (the one it held before is released); without a holder the image goes
    // once its texture is in the fill.
    PrimitiveFill* CreateFill(const FillDescription& desc, GradientImage** gradientHolder,
                              TextureManager* textures, float morphRatio);
    // The fill of two descriptions merged into one mesh, or null when no merge applies.
    PrimitiveFill* CreateMergedFill(uint32_t mergeFlags, const VertexFormat* format,
                                    const FillDescription& first, const FillDescription& second,
                                    GradientImage** holder1, GradientImage** holder2,
                                    TextureManager* textures, float morphRatio);
    // The gradient image of (gradient, morph ratio), shared while someone holds it; one
    // reference for the caller, null for a null gradient or without memory. ramp: the 256 x 1
    // ramp whatever the kind (for the program that spreads radial gradients per pixel).
    GradientImage* CreateGradientImage(GradientData* gradient, float morphRatio, bool ramp = false);
    void RemoveGradientImage(GradientImage* image) override;
    size_t GetGradientImageCount() const { return gradientImages_.GetSize(); }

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

    struct GradientKey {
        const GradientData* gradient;
        float morphRatio;
        bool ramp;
    };
    struct GradientHash {
        uint64_t operator()(const GradientKey& k) const { return k.gradient->GetHash(k.morphRatio); }
        uint64_t operator()(const GradientImage* g) const {
            return g->GetGradient()->GetHash(g->GetMorphRatio());
        }
    };
    struct GradientEqual {
        bool operator()(const GradientImage* a, const GradientKey& k) const {
            // The ratio matters only for a morphing gradient.
            return a->IsRamp() == (k.ramp || k.gradient->GetType() == GradientData::kLinear) &&
                   a->GetGradient()->Equals(*k.gradient) &&
                   (!k.gradient->GetMorphTarget() || a->GetMorphRatio() == k.morphRatio);
        }
        bool operator()(const GradientImage* a, const GradientImage* b) const { return a == b; }
    };

    void RemoveFill(PrimitiveFill* fill) { fills_.Remove(static_cast<const PrimitiveFill*>(fill)); }
    Texture* TextureOf(const FillDescription& desc, TextureManager* textures);
    // The gradient image of a kind-5 description into holder (counted); null when none.
    GradientImage* HoldGradientImage(const FillDescription& desc, GradientImage** holder, float morphRatio,
                                     bool ramp = false);

    Heap* heap_;
    HashSet<const PrimitiveFill*, FillHash, FillEqual> fills_;
    HashSet<const GradientImage*, GradientHash, GradientEqual> gradientImages_;
    ImageTextureSource* imageTextures_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
