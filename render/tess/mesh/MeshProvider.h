// The interface through which a shape node reaches the shape it draws: counted, and able to give
// the shape's bounds in its own coordinates. The tessellation side implements it and adds the
// operations that describe layers, fills and meshes.
#pragma once

#include <cstdint>

#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

class HAL;
class MeshBase;
class VertexOutput;
struct FillDescription;
struct Matrix2x4;

class MeshProvider {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Computed once and kept by the provider; any thread.
    virtual RectF GetIdentityBounds() = 0;

    // Tessellation, render thread. The defaults describe a provider without geometry.
    // Writes the mesh's layer through output (Begin, SetVertices, SetIndices, End); false when
    // nothing could be produced.
    virtual bool GetMeshData(HAL* hal, MeshBase* mesh, VertexOutput* output, uint32_t meshFlags) {
        (void)hal, (void)mesh, (void)output, (void)meshFlags;
        return false;
    }
    // The mesh's data is gone from staging and from every cache item.
    virtual void OnMeshDataDropped(MeshBase* mesh) { (void)mesh; }
    // Fill ranges of complex meshes.
    virtual bool GetFillData(FillDescription* out, uint32_t layer, uint32_t fillIndex, uint32_t meshFlags) {
        (void)out, (void)layer, (void)fillIndex, (void)meshFlags;
        return false;
    }
    virtual uint32_t GetFillCount(uint32_t layer, uint32_t meshFlags) {
        (void)layer, (void)meshFlags;
        return 0;
    }
    virtual void GetFillMatrix(MeshBase* mesh, Matrix2x4* out, uint32_t layer, uint32_t fillIndex,
                               uint32_t meshFlags) {
        (void)mesh, (void)out, (void)layer, (void)fillIndex, (void)meshFlags;
    }
    // False when the fills did not change.
    virtual bool UpdateFills() { return false; }

    // Drawing layers, each tessellated on its own.
    virtual uint32_t GetLayerCount() { return 1; }
    // The stroke style a layer draws (0: a fill layer), and the flags of a stroke style.
    virtual uint32_t GetLayerStrokeStyle(uint32_t layer) {
        (void)layer;
        return 0;
    }
    enum StrokeStyleFlags : uint32_t {
        kStrokePixelHinting = 0x1,
        kStrokeNoVScale = 0x2,
        kStrokeNoHScale = 0x4
    };
    virtual uint32_t GetStrokeStyleFlags(uint32_t styleIndex) {
        (void)styleIndex;
        return 0;
    }
    // Whether the provider has a morph target (its meshes depend on the morph ratio).
    virtual bool IsMorph() { return false; }
    // A layer likely to need more than 65535 vertices: it is written as several ranges, which
    // only a complex mesh takes, so it gets one even with a single fill.
    virtual bool IsLayerLarge(uint32_t layer) {
        (void)layer;
        return false;
    }

protected:
    virtual ~MeshProvider() = default;
};

} // namespace Render
} // namespace Rediduduv
