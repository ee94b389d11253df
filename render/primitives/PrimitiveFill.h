// How the triangles of a primitive are coloured: fill type, solid colour, up to two textures
// with their modes and the vertex format, shared by content through the fill manager.
// Render thread only (single-thread count); textures are counted thread-safely.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/image/texture/Texture.h"
#include "render/primitives/VertexFormat.h"

namespace Rediduduv {
namespace Render {

class GradientData;
class Image;
class PrimitiveFillManager;

enum PrimitiveFillType : uint32_t {
    FillNone = 0,
    FillMask = 1,
    FillSolid = 2,
    FillVertexColour = 3,
    FillVertexColourFactor = 4,
    FillTexture = 5,
    FillTextureFactor = 6,
    FillTextureVertexColour = 7,
    FillTextureVertexColourFactor = 8,
    FillTwoTextures = 9,
    FillTwoTexturesFactor = 10,
    FillUVTexture = 11,
    FillUVTextureColour = 12,
    FillUVTextureColourAlt = 13,
};

// First byte the wrap code, second the sampling code.
struct FillMode {
    uint8_t Wrap = 0;
    uint8_t Sampling = 0;

    bool operator==(const FillMode&) const = default;
    // Wrap code of a gradient's spread code, sampling 1.
    static FillMode FromGradientSpread(uint32_t spread) {
        return FillMode{uint8_t(spread == 1 ? 2 : spread == 2 ? 0 : 1), 1};
    }
};

// A gradient whose coordinate a program spreads per pixel (texture 0 is its ramp). Kind 0: none.
struct GradientSpreadParams {
    uint8_t Kind = 0;   // 1 linear, 2 radial, 3 focal
    uint8_t Spread = 0; // 1 reflect, 2 repeat
    uint16_t Side = 0;  // side of the swept picture the fill matrix maps onto
    float FocalRatio = 0.0f;

    bool operator==(const GradientSpreadParams&) const = default;
};

struct PrimitiveFillData {
    uint32_t Type = FillNone;
    uint32_t SolidColor = 0;
    FillMode Modes[2];
    GradientSpreadParams Spread;
    Ptr<Texture> Textures[2];
    const VertexFormat* pFormat = nullptr;
    // Every texel of the textures is opaque though their format keeps alpha (a gradient whose
    // stops all are): the fill's inside can be drawn without blending.
    bool OpaqueTextures = false;

    PrimitiveFillData() = default;
    PrimitiveFillData(uint32_t type, uint32_t color, const VertexFormat* format)
        : Type(type), SolidColor(color), pFormat(format) {}

    bool operator==(const PrimitiveFillData& o) const;
    uint64_t Hash() const;
};

class PrimitiveFill : public RefCountBaseNTS<PrimitiveFill, kStatRendererTreeCache> {
public:
    // owner: the manager whose set holds this fill, or null for a fill made outside it.
    PrimitiveFill(const PrimitiveFillData& data, PrimitiveFillManager* owner) : data_(data), owner_(owner) {}
    ~PrimitiveFill() override;

    static bool IsSolidType(uint32_t type) { return type < FillVertexColour; }

    const PrimitiveFillData& GetData() const { return data_; }
    uint32_t GetType() const { return data_.Type; }
    uint32_t GetSolidColor() const { return data_.SolidColor; }
    FillMode GetFillMode(unsigned i) const { return data_.Modes[i & 1]; }
    Texture* GetTexture(unsigned i) const { return data_.Textures[i & 1].Get(); }
    const VertexFormat* GetFormat() const { return data_.pFormat; }
    const GradientSpreadParams& GetGradientSpread() const { return data_.Spread; }
    PrimitiveFillManager* GetOwner() const { return owner_; }

private:
    friend class PrimitiveFillManager;
    PrimitiveFillData data_;
    PrimitiveFillManager* owner_;
};

// What a mesh provider hands out for one fill of one layer.
struct FillDescription {
    enum Kind : uint32_t {
        kMask = 1,
        kSolid = 2,
        kVertexColor = 3,
        kImage = 4,
        kGradient = 5,
        kVertexColorWith = 6
    };

    uint32_t Kind = kVertexColor;
    union {
        uint32_t Color;
        Image* pImage;
        GradientData* pGradient;
    };
    uint32_t FillType = FillVertexColourFactor;
    FillMode Mode;
    const VertexFormat* pFormat = &VertexFormat::DefaultFill;

    explicit FillDescription(uint32_t kind) : Kind(kind), pImage(nullptr) {
        if (kind == kMask) {
            FillType = FillMask;
            pFormat = &VertexFormat::PositionOnly;
        }
    }
    FillDescription(Image* image, FillMode mode)
        : Kind(kImage), pImage(image), FillType(FillTextureFactor), Mode(mode) {}
    FillDescription(GradientData* gradient, uint32_t spreadCode)
        : Kind(kGradient), pGradient(gradient), FillType(FillTextureFactor),
          Mode(FillMode::FromGradientSpread(spreadCode)) {}
};

} // namespace Render
} // namespace Rediduduv
