// ShapeMeshProviderImpl: the provider behind every vector shape (movie shapes and morphs, script
// drawings, builder shapes): splits the shape into drawing layers, has a layer tessellated into
// 16-bit meshes on request, and answers bounds, hit tests and fill queries. Read-only after
// construction or ResetShape; tessellation on the render thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "render/math/ToleranceParams.h"
#include "render/tess/MorphShape.h"
#include "render/tess/mesh/ShapeMeshProvider.h"

namespace Rediduduv {
namespace Render {

class MeshGenerator;
class PointTransformer;
class Scale9Grid;
class Scale9KeyRecord;

struct ShapeDrawLayer {
    uint32_t startPos;  // cursor position of the group's first path
    uint32_t firstFill; // into layerFills
    uint32_t fillCount; // 1 for a stroke layer
    uint32_t lineStyle; // 0 for a fill layer
    // 0 ordinary; under a scale-9 grid 1 draws one clipped image path and 2 the shape's nine
    // slices of one image as one image over the bounds (3: a further slice the first covers).
    uint32_t kind;
    uint32_t edgeCount; // edges of the layer's filled paths (0 for a stroke layer)
};

class ShapeMeshProviderImpl final : public ShapeMeshProvider {
public:
    // Mesh flags the provider reads.
    static constexpr uint32_t kMeshEdgeAA = 0x1;
    static constexpr uint32_t kMeshVertexColours = 0x2;
    // Drawn under a scale-9 grid: the mesh carries the grid's key record as its attachment.
    static constexpr uint32_t kMeshScale9 = 0x8;

    // Layers whose anti-aliased edges leave the band of triangles where their outline allows it
    // (the tessellator's SetDistanceCoverage): strokes of a pixel or more take coverage worked
    // from distances. Process-wide; on by default (0 keeps the band everywhere, to compare).
    static constexpr uint32_t kDistanceStrokes = 0x1;
    static void SetDistanceCoverage(uint32_t kinds);
    static uint32_t GetDistanceCoverage();

    ShapeMeshProviderImpl(RIr::ShapeData* source, RIr::ShapeData* morphEnd);
    // Rebuilds the layers over a rewritten or new source.
    void ResetShape(RIr::ShapeData* source, RIr::ShapeData* morphEnd);

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;

    RectF GetIdentityBounds() override { return bounds_; }
    bool GetMeshData(HAL* hal, MeshBase* mesh, VertexOutput* output, uint32_t meshFlags) override;
    bool GetFillData(FillDescription* out, uint32_t layer, uint32_t fillIndex, uint32_t meshFlags) override;
    uint32_t GetFillCount(uint32_t layer, uint32_t meshFlags) override;
    void GetFillMatrix(MeshBase* mesh, Matrix2x4* out, uint32_t layer, uint32_t fillIndex,
                       uint32_t meshFlags) override;
    uint32_t GetLayerCount() override { return uint32_t(layers_.GetSize()); }
    bool IsLayerLarge(uint32_t layer) override;
    uint32_t GetLayerStrokeStyle(uint32_t layer) override;
    uint32_t GetStrokeStyleFlags(uint32_t styleIndex) override;
    bool IsMorph() override { return morph_.Get() != nullptr; }

    RectF GetStrokeBounds(const Matrix2x4& matrix, float ratio) override {
        return StrokedBounds(matrix, ratio, nullptr, ToleranceParams());
    }
    bool HitTestMorph(const Matrix2x4& matrix, float x, float y, float ratio) override {
        return HitTest(matrix, x, y, ratio, nullptr, ToleranceParams());
    }

    // Fill bounds (strokes widened quickly) under matrix; for a morph the union of both ends' fills.
    RectF BoundsUnder(const Matrix2x4& matrix) const;
    // Bounds at a morph ratio; strokes outlined exactly when a generator is given.
    RectF StrokedBounds(const Matrix2x4& matrix, float ratio, MeshGenerator* gen,
                        const ToleranceParams& tolerances) const;
    // Fills always; strokes too when a generator is given.
    bool HitTest(const Matrix2x4& matrix, float x, float y, float ratio, MeshGenerator* gen,
                 const ToleranceParams& tolerances) const;

    // Writes a layer through output with an explicit generator (tests and the HAL paths); with a
    // scale-9 record the points go through its grid (a grid of no area is ignored).
    bool TessellateLayer(MeshGenerator* gen, const ToleranceParams& tolerances, uint32_t layer,
                         const Matrix2x4& matrix, float ratio, VertexOutput* output, uint32_t meshFlags,
                         const Scale9KeyRecord* scale9 = nullptr);

    const ShapeDrawLayer& GetLayer(uint32_t i) const { return layers_[i]; }
    uint32_t GetLayerFill(uint32_t i) const { return layerFills_[i]; }
    bool HasStrokeLayers() const { return hasStrokeLayers_ != 0; }
    RIr::ShapeData* GetSource() const { return source_.Get(); }
    const MorphPathPair* GetMorphPair() const { return morph_.Get(); }

    RD_HEAP_NEW_DELETE(kStatRenderer)

private:
    ~ShapeMeshProviderImpl() override = default;

    struct PathInfo {
        uint32_t group, pos, fill0, fill1, line, edges;
    };
    void BuildLayers();
    void AddLayerGroup(const PathInfo* records, uint32_t count);
    const RIr::ShapeData& Reader() const;
    bool TessellateFill(MeshGenerator* gen, ToleranceParams tolerances, const ShapeDrawLayer& layer,
                        const Matrix2x4& matrix, float ratio, VertexOutput* output, uint32_t flags,
                        const Scale9KeyRecord* scale9);
    bool TessellateStroke(MeshGenerator* gen, const ToleranceParams& tolerances, const ShapeDrawLayer& layer,
                          const Matrix2x4& matrix, float ratio, VertexOutput* output, uint32_t flags,
                          const Scale9KeyRecord* scale9);
    void AddFillPaths(MeshGenerator* gen, const ToleranceParams& tolerances, const PointTransformer& t,
                      const ShapeDrawLayer& layer, float ratio, uint32_t curvePieces = 1);
    bool EmitMeshes(MeshGenerator* gen, const Matrix2x4& frame, VertexOutput* output,
                    const ShapeDrawLayer& layer, uint32_t strokeColour, float ratio);
    static bool EmitEmptyMesh(VertexOutput* output);
    static bool EmitEmptyImageMesh(VertexOutput* output);
    bool IsSingleImagePath(const ShapeDrawLayer& layer) const;
    bool IsNineImageGrid() const;
    // Bounds under the identity of the group's filled paths (of one fill style when style is not 0).
    RectF LayerFillBounds(const ShapeDrawLayer& layer, uint32_t style) const;
    // Content to grid-drawn space for a fill of the layer: the fill follows its paths' corners.
    Matrix2x4 ImageFillFrame(const ShapeDrawLayer& layer, uint32_t style, const Scale9Grid& grid) const;
    bool EmitImageLayer(const Scale9Grid& grid, VertexOutput* output, const ShapeDrawLayer& layer) const;

    std::atomic<int32_t> refCount_{1};
    Array<ShapeDrawLayer> layers_;
    Array<uint32_t> layerFills_;
    Ptr<RIr::ShapeData> source_;
    Ptr<MorphPathPair> morph_;
    RectF bounds_;
    uint8_t hasStrokeLayers_ = 0;
};

// The factory the application installs at start-up.
class ShapeMeshProviderFactory final : public ShapeMeshProvider::Factory {
public:
    ShapeMeshProvider* Create(Heap* heap, RIr::ShapeData* shape, RIr::ShapeData* morphTarget) override;
    bool HitTestShapeFill(RIr::ShapeData* shape, const Matrix2x4& matrix, float x, float y) override;

    // Installs the process-wide factory (idempotent); answers it.
    static ShapeMeshProviderFactory* Install();
};

} // namespace Render
} // namespace Rediduduv
