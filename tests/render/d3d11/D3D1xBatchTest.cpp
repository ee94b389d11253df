// Batches on the real device: how many meshes of the shapes the provider writes one draw holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

namespace batch_test {

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

class D3D1xBatchTest : public D3D1xDrawFixture {};

// A filled square with a 2-pixel outline of round joins: a fill layer and a stroke layer whose
// edges take their coverage from distances (a vertex for each triangle's corner).
Ptr<ShapeMeshProviderImpl> OutlinedSquare(float size) {
    Ptr<RIr::ShapePathBuilder> b = AdoptRef(new RIr::ShapePathBuilder);
    const uint32_t fill = b->AddFillStyle(0xFF3366CCu);
    const uint32_t line = b->AddLineStyle(2.0f, 3.0f);
    b->BeginPath(fill, 0, line);
    b->MoveTo(0, 0);
    b->LineTo(size, 0);
    b->LineTo(size, size);
    b->LineTo(0, size);
    b->LineTo(0, 0);
    b->EndShape();
    return AdoptRef(new ShapeMeshProviderImpl(b.Get(), nullptr));
}

// Twelve outlined squares in one primitive, their fill and outline meshes alternating (as a
// display list of one shape repeated gives them): a batch holds 24 meshes, so one draw.
TEST_F(D3D1xBatchTest, OutlinedSquaresFillABatchOfTwentyFourMeshes) {
    const uint32_t kept = ShapeMeshProviderImpl::GetDistanceCoverage();
    ShapeMeshProviderImpl::SetDistanceCoverage(ShapeMeshProviderImpl::kDistanceStrokes);
    Ptr<ShapeMeshProviderImpl> shape = OutlinedSquare(44.0f);
    ASSERT_EQ(shape->GetLayerCount(), 2u);
    std::vector<Ptr<Mesh>> layers;
    for (uint32_t layer = 0; layer < 2; ++layer)
        layers.push_back(AdoptRef(
            new Mesh(shape.Get(), Matrix2x4::Identity, 0.0f, layer, ShapeMeshProviderImpl::kMeshEdgeAA)));
    Ptr<PrimitiveFill> vertexColours = AdoptRef(new PrimitiveFill(
        PrimitiveFillData(FillVertexColourFactor, 0, &VertexFormat::DefaultFill), nullptr));
    Primitive* squares = NewPrimitive(vertexColours.Get());
    for (int32_t i = 0; i < 12; ++i) {
        // Drawn at a quarter of the size the meshes were made for, side by side.
        Matrix2x4 at = Matrix2x4::Scaling(0.25f, 0.25f);
        at.M[0][3] = float(2 + (i % 4) * 15);
        at.M[1][3] = float(2 + (i / 4) * 15);
        Add(squares, layers[0].Get(), Handle(at));
        Add(squares, layers[1].Get(), Handle(at));
    }
    device->TakeDeviceCounts();
    Begin();
    Draw(squares);
    End();
    const Platform::Gpu::DeviceCounts counts = device->TakeDeviceCounts();
    EXPECT_EQ(counts.draws, 1u);
    // The outline's vertices outnumber the fill's: the batch's room is taken by them.
    EXPECT_GT(layers[1]->VertexCount, layers[0]->VertexCount);
    EXPECT_EQ(counts.triangles, 12u * (layers[0]->IndexCount + layers[1]->IndexCount) / 3);
    primitives.clear();
    ShapeMeshProviderImpl::SetDistanceCoverage(kept);
}

} // namespace batch_test
