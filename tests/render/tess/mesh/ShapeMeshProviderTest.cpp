// ShapeMeshProviderImpl: drawing layers and fills, bounds and hit tests of fills and strokes,
// morphs at ratios 0, 0.5 and 1, and layers tessellated into 16-bit meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/primitives/Mesh.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/tess/MorphShape.h"
#include "render/tess/PointTransformer.h"
#include "render/tess/ShapeBounds.h"
#include "render/tess/mesh/MeshGenerator.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "render/tess/stroke/StrokePathCollector.h"
#include "render/tree_cache/Scale9KeyRecord.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeImage.h"

namespace Rediduduv {
namespace Render {
namespace {

using RIr::ComplexFill;
using RIr::ShapeData;
using RIr::ShapePathBuilder;

// Records what a provider writes.
class RecordingOutput : public VertexOutput {
public:
    struct Vertex {
        int16_t x, y;
        uint32_t colour;
        uint8_t w0, w1;
    };
    bool Begin(uint32_t vc, uint32_t ic, const Matrix2x4& m) override {
        ranges.assign(1, VertexFillRange{vc, ic, nullptr, 0, 0, 0});
        return Start(m);
    }
    bool BeginFills(const VertexFillRange* fills, uint32_t n, const Matrix2x4& m) override {
        ranges.assign(fills, fills + n);
        return Start(m);
    }
    bool TakesSeveralRanges() const override { return true; }
    void End() override { ended = true; }
    void SetVertices(uint32_t fill, uint32_t first, const void* data, uint32_t count) override {
        ASSERT_LT(fill, ranges.size());
        ASSERT_LE(first + count, ranges[fill].VertexCount);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < count; ++i, p += 12) {
            Vertex& v = vertices[fill][first + i];
            std::memcpy(&v.x, p, 2);
            std::memcpy(&v.y, p + 2, 2);
            std::memcpy(&v.colour, p + 4, 4);
            v.w0 = p[8];
            v.w1 = p[9];
        }
    }
    void SetIndices(uint32_t fill, uint32_t first, const uint16_t* data, uint32_t count) override {
        ASSERT_LT(fill, ranges.size());
        ASSERT_LE(first + count, ranges[fill].IndexCount);
        for (uint32_t i = 0; i < count; ++i)
            indices[fill][first + i] = data[i];
    }
    void SetOpaqueIndexCount(uint32_t fill, uint32_t count, float area) override {
        ASSERT_EQ(fill, 0u);
        opaqueIndices = count;
        opaqueArea = area;
    }
    bool Start(const Matrix2x4& m) {
        if (refuse)
            return false;
        matrix = m;
        vertices.assign(ranges.size(), {});
        indices.assign(ranges.size(), {});
        for (size_t i = 0; i < ranges.size(); ++i) {
            vertices[i].resize(ranges[i].VertexCount);
            indices[i].resize(ranges[i].IndexCount);
        }
        return true;
    }
    // Shape-space position of a vertex.
    PointF At(size_t fill, size_t i) const {
        return matrix.Transform(PointF(float(vertices[fill][i].x), float(vertices[fill][i].y)));
    }
    // Area covered by the triangles of a range in shape space.
    double Area(size_t fill) const {
        double sum = 0.0;
        for (size_t t = 0; t + 2 < indices[fill].size(); t += 3) {
            PointF a = At(fill, indices[fill][t]), b = At(fill, indices[fill][t + 1]),
                   c = At(fill, indices[fill][t + 2]);
            sum += std::fabs(0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)));
        }
        return sum;
    }
    bool IsEmptyMesh() const {
        return ranges.size() == 1 && ranges[0].VertexCount == 1 && ranges[0].IndexCount == 3;
    }

    std::vector<VertexFillRange> ranges;
    std::vector<std::vector<Vertex>> vertices;
    std::vector<std::vector<uint16_t>> indices;
    Matrix2x4 matrix;
    uint32_t opaqueIndices = 0;
    float opaqueArea = 0;
    bool ended = false;
    bool refuse = false;
};

Ptr<ShapePathBuilder> NewBuilder() {
    return AdoptRef(new ShapePathBuilder);
}

void Rect(ShapePathBuilder* b, uint32_t f0, uint32_t f1, uint32_t line, float x1, float y1, float x2,
          float y2) {
    b->BeginPath(f0, f1, line);
    b->MoveTo(x1, y1);
    b->LineTo(x2, y1);
    b->LineTo(x2, y2);
    b->LineTo(x1, y2);
    b->LineTo(x1, y1);
    b->EndPath();
}

void Line(ShapePathBuilder* b, uint32_t line, float x1, float y1, float x2, float y2) {
    b->BeginPath(0, 0, line);
    b->MoveTo(x1, y1);
    b->LineTo(x2, y2);
    b->EndPath();
}

Ptr<ShapeMeshProviderImpl> Provider(ShapeData* shape, ShapeData* end = nullptr) {
    return AdoptRef(new ShapeMeshProviderImpl(shape, end));
}

Ptr<ComplexFill> GradientFill() {
    Ptr<ComplexFill> f = AdoptRef(new ComplexFill);
    f->gradient = AdoptRef(GradientData::Create(nullptr, GradientData::kLinear, 2, false));
    return f;
}

Ptr<ComplexFill> BitmapFill(Image* image) {
    Ptr<ComplexFill> f = AdoptRef(new ComplexFill);
    f->image = image;
    f->matrix = Matrix2x4::Scaling(2.0f, 2.0f);
    f->fillMode = ComplexFill::kFillClamp;
    return f;
}

// ---- Layers and fills ----

TEST(ShapeMeshProviderLayers, SolidGradientAndBitmapFillsWithStrokes) {
    auto* image = new ::Rediduduv::Test::FakeImage(8, 8);
    Ptr<ShapePathBuilder> b = NewBuilder();
    uint32_t red = b->AddFillStyle(0xFFFF0000);
    uint32_t blue = b->AddFillStyle(0xFF0000FF);
    uint32_t grad = b->AddFillStyle(0, GradientFill().Get());
    uint32_t bmp = b->AddFillStyle(0, BitmapFill(image).Get());
    image->Release();
    uint32_t l1 = b->AddLineStyle(2.0f, 3.0f);
    uint32_t l2 = b->AddLineStyle(4.0f, 3.0f);
    Rect(b.Get(), red, 0, l1, 0, 0, 10, 10);
    Rect(b.Get(), blue, 0, 0, 20, 0, 30, 10);
    Rect(b.Get(), grad, 0, l2, 40, 0, 50, 10);
    Rect(b.Get(), 0, bmp, l1, 60, 0, 70, 10);
    Rect(b.Get(), red, red, 0, 80, 0, 90, 10); // both sides: neither fills nor layers
    b->BeginShape();
    Rect(b.Get(), red, 0, l1, 0, 20, 10, 30);
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());

    // Group 1: fill, stroke 1, stroke 2; group 2: fill, stroke 1.
    ASSERT_EQ(p->GetLayerCount(), 5u);
    const uint32_t lines[5] = {0, l1, l2, 0, l1};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(p->GetLayerStrokeStyle(i), lines[i]) << i;
    EXPECT_TRUE(p->HasStrokeLayers());
    // Both solids share entry 0; the gradient and the bitmap have their own.
    EXPECT_EQ(p->GetFillCount(0, 0), 3u);
    const ShapeDrawLayer& l = p->GetLayer(0);
    EXPECT_EQ(p->GetLayerFill(l.firstFill), 0u);
    EXPECT_EQ(p->GetLayerFill(l.firstFill + 1), grad);
    EXPECT_EQ(p->GetLayerFill(l.firstFill + 2), bmp);
    EXPECT_EQ(p->GetFillCount(1, 0), 1u);
    EXPECT_EQ(p->GetFillCount(3, 0), 1u);

    FillDescription d(FillDescription::kMask);
    ASSERT_TRUE(p->GetFillData(&d, 0, 0, 0));
    EXPECT_EQ(d.Kind, uint32_t(FillDescription::kVertexColor));
    ASSERT_TRUE(p->GetFillData(&d, 0, 1, 0));
    EXPECT_EQ(d.Kind, uint32_t(FillDescription::kGradient));
    ASSERT_TRUE(p->GetFillData(&d, 0, 2, 0));
    EXPECT_EQ(d.Kind, uint32_t(FillDescription::kImage));
    EXPECT_EQ(d.Mode.Wrap, 1);
    // Mesh flag 2 makes every fill a vertex-colour fill.
    ASSERT_TRUE(p->GetFillData(&d, 0, 2, 2));
    EXPECT_EQ(d.Kind, uint32_t(FillDescription::kVertexColor));
    EXPECT_FALSE(p->GetFillData(&d, 0, 3, 0));

    Matrix2x4 m;
    p->GetFillMatrix(nullptr, &m, 0, 2, 0);
    EXPECT_FLOAT_EQ(m.M[0][0], 2.0f / 8.0f); // the fill's scale, then the 8 image pixels onto 0..1
    p->GetFillMatrix(nullptr, &m, 0, 0, 0);
    EXPECT_TRUE(m.IsIdentity());

    // Identity bounds: fills, and strokes widened by half their width.
    RectF bounds = p->GetIdentityBounds();
    EXPECT_FLOAT_EQ(bounds.x1, -1.0f); // stroke 2 (width 4) is on the gradient square only
    EXPECT_FLOAT_EQ(bounds.x2, 71.0f); // the square filled on both sides adds nothing
    EXPECT_FLOAT_EQ(bounds.y2, 31.0f);
}

TEST(ShapeMeshProviderLayers, ShapesWithoutDrawablePathsHaveNoLayersAndZeroBounds) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    b->BeginPath(0, 0, 0);
    b->MoveTo(0, 0);
    b->LineTo(5, 5);
    b->EndPath();
    b->BeginPath(1, 0, 0);
    b->MoveTo(3, 3); // no edge
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    EXPECT_EQ(p->GetLayerCount(), 0u);
    RectF r = p->GetIdentityBounds();
    EXPECT_EQ(r.x1, 0.0f);
    EXPECT_EQ(r.x2, 0.0f);
    RecordingOutput out;
    MeshGenerator gen;
    EXPECT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out, 0));
    EXPECT_TRUE(out.IsEmptyMesh());
}

// ---- Bounds ----

TEST(ShapeBoundsTest, CurveExtremaAreIncluded) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    b->AddFillStyle(0xFF000000);
    b->BeginPath(1, 0, 0);
    b->MoveTo(0, 0);
    b->QuadTo(5, 10, 10, 0);
    b->EndPath();
    RectF q = ShapeFillBounds(*b, Matrix2x4::Identity);
    EXPECT_FLOAT_EQ(q.x1, 0.0f);
    EXPECT_FLOAT_EQ(q.y2, 5.0f);
    EXPECT_FLOAT_EQ(q.x2, 10.0f);

    Ptr<ShapePathBuilder> c = NewBuilder();
    c->AddFillStyle(0xFF000000);
    c->BeginPath(1, 0, 0);
    c->MoveTo(0, 0);
    c->CubicTo(0, 10, 10, 10, 10, 0);
    c->EndPath();
    RectF k = ShapeFillBounds(*c, Matrix2x4::Identity);
    EXPECT_NEAR(k.y2, 7.5f, 1e-5);
    EXPECT_FLOAT_EQ(k.x2, 10.0f);
    // Under a matrix the extrema are those of the transformed curve.
    RectF s = ShapeFillBounds(*c, Matrix2x4::Scaling(2.0f, 3.0f));
    EXPECT_NEAR(s.y2, 22.5f, 1e-4);
}

// Exact stroke bounds of a horizontal line from (0, 0) to (10, 0), width 2, per cap and join.
TEST(ShapeBoundsTest, StrokesWithEveryCapAndJoin) {
    struct Case {
        uint32_t flags;
        float x1, x2;
        const char* what;
    } cases[] = {
        {0x000, -1, 11, "round caps and joins"},
        {0x080 | 0x200, -1, 11, "square caps"},
        {0x040 | 0x100, 0, 10, "no caps"},
        {0x000 | 0x200, -1, 11, "round start, square end"},
        {0x000 | 0x100, -1, 10, "round start, no end"},
        {0x040 | 0x000, 0, 11, "no start, round end"},
        {0x010 | 0x040 | 0x100, 0, 10, "bevel join, no caps"},
        {0x020 | 0x080 | 0x200, -1, 11, "miter join, square caps"},
    };
    MeshGenerator gen;
    // Fine arcs, so that outlined round caps reach their full radius.
    ToleranceParams fine;
    fine.curveTolerance = 0.001f;
    for (const Case& c : cases) {
        Ptr<ShapePathBuilder> b = NewBuilder();
        uint32_t l = b->AddLineStyle(2.0f, 3.0f);
        b->GetLineStyleRecord(l)->flags = c.flags;
        Line(b.Get(), l, 0, 0, 10, 0);
        b->EndShape();
        RectF quick = ShapeFillBounds(*b, Matrix2x4::Identity);
        EXPECT_FLOAT_EQ(quick.x1, -1.0f) << c.what;
        EXPECT_FLOAT_EQ(quick.x2, 11.0f) << c.what;
        EXPECT_FLOAT_EQ(quick.y1, -1.0f) << c.what;
        EXPECT_FLOAT_EQ(quick.y2, 1.0f) << c.what;

        Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
        RectF exact = p->StrokedBounds(Matrix2x4::Identity, 0.0f, &gen, fine);
        EXPECT_NEAR(exact.x1, c.x1, 0.05) << c.what;
        EXPECT_NEAR(exact.x2, c.x2, 0.05) << c.what;
        EXPECT_NEAR(exact.y1, -1.0f, 0.05) << c.what;
        EXPECT_NEAR(exact.y2, 1.0f, 0.05) << c.what;
    }
    // A right-angle corner with a miter join reaches the corner's outer point.
    Ptr<ShapePathBuilder> b = NewBuilder();
    uint32_t l = b->AddLineStyle(2.0f, 3.0f);
    b->GetLineStyleRecord(l)->flags = 0x020 | 0x040 | 0x100;
    b->BeginPath(0, 0, l);
    b->MoveTo(0, 0);
    b->LineTo(10, 0);
    b->LineTo(10, 10);
    b->EndShape();
    RectF corner = Provider(b.Get())->StrokedBounds(Matrix2x4::Identity, 0.0f, &gen, ToleranceParams());
    EXPECT_NEAR(corner.x2, 11.0f, 0.05);
    EXPECT_NEAR(corner.y1, -1.0f, 0.05);
}

TEST(ShapeBoundsTest, UnscaledStrokesKeepTheirWidth) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    uint32_t l = b->AddLineStyle(2.0f, 3.0f);
    b->GetLineStyleRecord(l)->flags = 6;
    Line(b.Get(), l, 0, 0, 10, 0);
    b->EndShape();
    RectF r = ShapeFillBounds(*b, Matrix2x4::Scaling(4.0f, 4.0f));
    EXPECT_FLOAT_EQ(r.x1, -1.0f);
    EXPECT_FLOAT_EQ(r.x2, 41.0f);
}

// ---- Hit tests ----

TEST(ShapeHitTest, PointsInsideOutsideAndOnTheEdge) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    b->AddFillStyle(0xFF000000);
    Rect(b.Get(), 1, 0, 0, 0, 0, 10, 10);
    b->BeginPath(1, 1, 0); // separates two fills: never changes the parity
    b->MoveTo(5, -5);
    b->LineTo(5, 15);
    b->EndShape();
    struct Case {
        float x, y;
        bool hit;
    } cases[] = {
        {5, 5, true},     {15, 5, false},       {5, 10, false},     {5, 0, true},   {-0.01f, 5, false},
        {0.01f, 5, true}, {9.99f, 9.99f, true}, {5, -0.01f, false}, {5, 12, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestShapeFill(*b, Matrix2x4::Identity, c.x, c.y), c.hit) << c.x << ", " << c.y;
    // Under a matrix the shape moves, not the point.
    EXPECT_TRUE(HitTestShapeFill(*b, Matrix2x4::Translation(100, 0), 105, 5));
    EXPECT_FALSE(HitTestShapeFill(*b, Matrix2x4::Translation(100, 0), 5, 5));
}

TEST(ShapeHitTest, NestedSquaresAreEvenOddWithinAGroupOnly) {
    Ptr<ShapePathBuilder> same = NewBuilder();
    same->AddFillStyle(0xFF000000);
    Rect(same.Get(), 1, 0, 0, 0, 0, 10, 10);
    Rect(same.Get(), 1, 0, 0, 3, 3, 7, 7);
    same->EndShape();
    EXPECT_FALSE(HitTestShapeFill(*same, Matrix2x4::Identity, 5, 5));
    EXPECT_TRUE(HitTestShapeFill(*same, Matrix2x4::Identity, 1, 5));

    Ptr<ShapePathBuilder> groups = NewBuilder();
    groups->AddFillStyle(0xFF000000);
    Rect(groups.Get(), 1, 0, 0, 0, 0, 10, 10);
    groups->BeginShape();
    Rect(groups.Get(), 1, 0, 0, 3, 3, 7, 7);
    groups->EndShape();
    EXPECT_TRUE(HitTestShapeFill(*groups, Matrix2x4::Identity, 5, 5));
}

TEST(ShapeHitTest, CurvedFills) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    b->AddFillStyle(0xFF000000);
    b->BeginPath(1, 0, 0);
    b->MoveTo(0, 0);
    b->QuadTo(5, 10, 10, 0); // reaches y = 5 at x = 5
    b->LineTo(0, 0);
    b->EndShape();
    EXPECT_TRUE(HitTestShapeFill(*b, Matrix2x4::Identity, 5, 4.8f));
    EXPECT_FALSE(HitTestShapeFill(*b, Matrix2x4::Identity, 5, 5.2f));
    EXPECT_FALSE(HitTestShapeFill(*b, Matrix2x4::Identity, 1, 4));
}

TEST(ShapeHitTest, StrokesRoundAndSquareEnds) {
    MeshGenerator gen;
    struct Case {
        uint32_t flags;
        float x, y;
        bool hit;
        const char* what;
    } cases[] = {
        {0x000, 5, 0.9f, true, "round: across the middle"},
        {0x000, 5, 1.1f, false, "round: beyond half the width"},
        {0x000, -0.7f, 0.7f, true, "round: inside the start cap"},
        {0x000, -0.8f, 0.8f, false, "round: outside the start cap"},
        {0x080 | 0x200, -0.9f, 0.9f, true, "square: corner of the start cap"},
        {0x080 | 0x200, 10.9f, -0.9f, true, "square: corner of the end cap"},
        {0x040 | 0x100, -0.5f, 0.0f, false, "no caps: before the start"},
        {0x040 | 0x100, 10.5f, 0.0f, false, "no caps: after the end"},
        {0x000 | 0x100, -0.5f, 0.0f, true, "round start, no end: start cap"},
        {0x000 | 0x100, 10.5f, 0.0f, false, "round start, no end: no end cap"},
        {0x000 | 0x200, 10.9f, 0.9f, true, "round start, square end: square corner"},
    };
    for (const Case& c : cases) {
        Ptr<ShapePathBuilder> b = NewBuilder();
        uint32_t l = b->AddLineStyle(2.0f, 3.0f);
        b->GetLineStyleRecord(l)->flags = c.flags;
        Line(b.Get(), l, 0, 0, 10, 0);
        b->EndShape();
        Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
        EXPECT_EQ(p->HitTest(Matrix2x4::Identity, c.x, c.y, 0.0f, &gen, ToleranceParams()), c.hit) << c.what;
        // Without a generator only fills count.
        EXPECT_FALSE(p->HitTest(Matrix2x4::Identity, 5, 0, 0.0f, nullptr, ToleranceParams())) << c.what;
    }
}

// ---- Morphs ----

// A morph's bitmap fill at a ratio: the inverse of the interpolated inverses, so a fill scaled
// by 1 at the start and 3 at the end draws scaled by 1.5 halfway (1 / ((1 + 1/3) / 2)).
TEST(MorphShapeTest, BitmapFillMatrixInterpolatesTheInverses) {
    auto* image = new ::Rediduduv::Test::FakeImage(4, 4);
    Ptr<ShapePathBuilder> start = NewBuilder(), end = NewBuilder();
    Ptr<ComplexFill> a = BitmapFill(image), b = BitmapFill(image);
    image->Release();
    a->matrix = Matrix2x4::Identity;
    b->matrix = Matrix2x4::Scaling(3.0f, 3.0f);
    start->AddFillStyle(0, a.Get());
    end->AddFillStyle(0, b.Get());
    Rect(start.Get(), 1, 0, 0, 0, 0, 10, 10);
    Rect(end.Get(), 1, 0, 0, 0, 0, 30, 30);
    start->EndShape();
    end->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(start.Get(), end.Get());
    ASSERT_EQ(p->GetLayerCount(), 1u);
    for (float ratio : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(ratio);
        Ptr<Mesh> mesh = AdoptRef(new Mesh(p.Get(), Matrix2x4::Identity, ratio, 0));
        Matrix2x4 m;
        p->GetFillMatrix(mesh.Get(), &m, 0, 0, 0);
        const float scale = ratio == 0.0f ? 1.0f : ratio == 1.0f ? 3.0f : 1.5f;
        EXPECT_NEAR(m.M[0][0], scale / 4.0f, 1e-5); // then the 4 image pixels onto 0..1
        EXPECT_NEAR(m.M[1][1], scale / 4.0f, 1e-5);
        EXPECT_NEAR(m.M[0][1], 0.0f, 1e-6);
    }
}

// A morph's gradients: each start gradient that differs from its end gradient morphs to it (its
// image is then drawn at the shape's ratio); an equal one is left alone.
TEST(MorphShapeTest, DifferingGradientsAreLinkedToTheirEnds) {
    auto gradient = [](uint32_t c0, uint32_t c1) {
        Ptr<ComplexFill> f = GradientFill();
        f->gradient->GetStop(0) = GradientStop{0, c0};
        f->gradient->GetStop(1) = GradientStop{255, c1};
        return f;
    };
    Ptr<ComplexFill> fillA = gradient(0xFFFF0000, 0xFF0000FF), fillB = gradient(0xFF00FF00, 0xFFFFFF00);
    Ptr<ComplexFill> sameA = gradient(0xFF101010, 0xFF202020), sameB = gradient(0xFF101010, 0xFF202020);
    Ptr<ComplexFill> lineA = gradient(0xFF000000, 0xFFFFFFFF), lineB = gradient(0xFFFFFFFF, 0xFF000000);
    Ptr<ShapePathBuilder> start = NewBuilder(), end = NewBuilder();
    start->AddFillStyle(0, fillA.Get());
    end->AddFillStyle(0, fillB.Get());
    start->AddFillStyle(0, sameA.Get());
    end->AddFillStyle(0, sameB.Get());
    start->AddLineStyle(2.0f, 3.0f);
    end->AddLineStyle(2.0f, 3.0f);
    start->GetLineStyleRecord(1)->fill = lineA;
    end->GetLineStyleRecord(1)->fill = lineB;
    for (ShapePathBuilder* b : {start.Get(), end.Get()}) {
        Rect(b, 1, 0, 1, 0, 0, 10, 10);
        Rect(b, 2, 0, 0, 20, 0, 30, 10);
        b->EndShape();
    }
    Ptr<MorphPathPair> pair = AdoptRef(new MorphPathPair(end.Get()));
    ASSERT_TRUE(pair->Build(start.Get()));
    EXPECT_TRUE(pair->GradientsDiffer());
    EXPECT_EQ(fillA->gradient->GetMorphTarget(), fillB->gradient.Get());
    EXPECT_EQ(sameA->gradient->GetMorphTarget(), nullptr);
    EXPECT_EQ(lineA->gradient->GetMorphTarget(), lineB->gradient.Get());
    // The image hash follows the ratio only where the gradient morphs.
    EXPECT_NE(fillA->gradient->GetHash(0.0f), fillA->gradient->GetHash(0.5f));
    EXPECT_EQ(sameA->gradient->GetHash(0.0f), sameA->gradient->GetHash(0.5f));

    Ptr<ShapePathBuilder> plainStart = NewBuilder(), plainEnd = NewBuilder();
    plainStart->AddFillStyle(0, gradient(1, 2).Get());
    plainEnd->AddFillStyle(0, gradient(1, 2).Get());
    Rect(plainStart.Get(), 1, 0, 0, 0, 0, 10, 10);
    Rect(plainEnd.Get(), 1, 0, 0, 0, 0, 10, 10);
    Ptr<MorphPathPair> plain = AdoptRef(new MorphPathPair(plainEnd.Get()));
    ASSERT_TRUE(plain->Build(plainStart.Get()));
    EXPECT_FALSE(plain->GradientsDiffer());
}

TEST(MorphShapeTest, SquaresInterpolateAtZeroHalfAndOne) {
    Ptr<ShapePathBuilder> start = NewBuilder(), end = NewBuilder();
    start->AddFillStyle(0xFF000000);
    end->AddFillStyle(0xFFFFFFFF);
    start->AddLineStyle(2.0f, 3.0f);
    end->AddLineStyle(6.0f, 3.0f);
    Rect(start.Get(), 1, 0, 1, 0, 0, 10, 10);
    Rect(end.Get(), 1, 0, 1, 10, 10, 30, 30);
    start->EndShape();
    end->EndShape();
    Ptr<MorphPathPair> pair = AdoptRef(new MorphPathPair(end.Get()));
    ASSERT_TRUE(pair->Build(start.Get()));
    const ShapePathBuilder& a = pair->GetStartView();
    const ShapePathBuilder& b = pair->GetEndView();
    ASSERT_EQ(a.GetCommandLength(), b.GetCommandLength());
    size_t differing = 0;
    for (size_t i = 0; i < a.GetCommandLength(); ++i)
        differing += a.GetCommandBytes()[i] != b.GetCommandBytes()[i];
    EXPECT_GT(differing, 0u);

    struct Case {
        float ratio, x0, x1, width;
        uint32_t colour;
    } cases[] = {{0.0f, 0, 10, 2, 0xFF000000}, {0.5f, 5, 20, 4, 0xFF7F7F7F}, {1.0f, 10, 30, 6, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        MorphShapeSource s(start.Get(), pair.Get(), c.ratio);
        RIr::ShapePathCursor cursor;
        float pt[2], e[6];
        uint32_t st[3];
        ASSERT_EQ(s.NextPath(&cursor, pt, st), ShapeData::kPathNewStyles);
        EXPECT_FLOAT_EQ(pt[0], c.x0) << c.ratio;
        ASSERT_EQ(s.NextEdge(&cursor, e), ShapeData::kEdgeLine);
        EXPECT_FLOAT_EQ(e[0], c.x1) << c.ratio;
        RIr::ShapeLineStyle ls;
        s.GetLineStyle(1, &ls);
        EXPECT_FLOAT_EQ(ls.width, c.width);
        RIr::ShapeFillStyle fs;
        s.GetFillStyle(1, &fs);
        EXPECT_NEAR(double(fs.colour & 0xFF), double(c.colour & 0xFF), 1.0) << c.ratio;
    }

    Ptr<ShapeMeshProviderImpl> p = Provider(start.Get(), end.Get());
    EXPECT_TRUE(p->IsMorph());
    // Identity bounds: both ends' fills, not their strokes.
    RectF r = p->GetIdentityBounds();
    EXPECT_FLOAT_EQ(r.x1, 0.0f);
    EXPECT_FLOAT_EQ(r.x2, 30.0f);
    EXPECT_TRUE(p->HitTestMorph(Matrix2x4::Identity, 18, 18, 0.5f));
    EXPECT_FALSE(p->HitTestMorph(Matrix2x4::Identity, 18, 18, 0.0f));
    RectF half = p->GetStrokeBounds(Matrix2x4::Identity, 0.5f);
    EXPECT_FLOAT_EQ(half.x1, 5.0f - 2.0f);
    EXPECT_FLOAT_EQ(half.x2, 20.0f + 2.0f);
}

TEST(MorphShapeTest, LinesPairedWithCurvesAndUnevenPaths) {
    Ptr<ShapePathBuilder> start = NewBuilder(), end = NewBuilder();
    start->AddFillStyle(0xFF000000);
    end->AddFillStyle(0xFF000000);
    start->BeginPath(1, 0, 0);
    start->MoveTo(0, 0);
    start->LineTo(10, 0);
    start->EndPath();
    start->BeginPath(1, 0, 0);
    start->MoveTo(0, 5);
    start->LineTo(0, 9);
    start->EndShape();
    end->BeginPath(1, 0, 0);
    end->MoveTo(0, 0);
    end->QuadTo(5, 8, 10, 0);
    end->LineTo(20, 0); // one edge more than the start's first path
    end->EndShape();
    Ptr<MorphPathPair> pair = AdoptRef(new MorphPathPair(end.Get()));
    ASSERT_TRUE(pair->Build(start.Get()));
    ASSERT_EQ(pair->GetStartView().GetCommandLength(), pair->GetEndView().GetCommandLength());

    MorphShapeSource s(start.Get(), pair.Get(), 0.0f);
    RIr::ShapePathCursor cursor;
    float pt[2], e[6];
    uint32_t st[3];
    ASSERT_NE(s.NextPath(&cursor, pt, st), ShapeData::kPathEnd);
    ASSERT_EQ(s.NextEdge(&cursor, e), ShapeData::kEdgeQuad); // the line became a curve
    EXPECT_FLOAT_EQ(e[0], 5.0f);
    EXPECT_FLOAT_EQ(e[1], 0.0f);
    EXPECT_EQ(s.NextEdge(&cursor, e), ShapeData::kEdgeEnd);
    // The extra end edge pairs with the start's next path, begun at the end view's current point.
    ASSERT_NE(s.NextPath(&cursor, pt, st), ShapeData::kPathEnd);
    MorphShapeSource atEnd(start.Get(), pair.Get(), 1.0f);
    RIr::ShapePathCursor c2;
    atEnd.NextPath(&c2, pt, st);
    atEnd.SkipEdges(&c2);
    ASSERT_NE(atEnd.NextPath(&c2, pt, st), ShapeData::kPathEnd);
    EXPECT_FLOAT_EQ(pt[0], 10.0f);
    ASSERT_EQ(atEnd.NextEdge(&c2, e), ShapeData::kEdgeLine);
    EXPECT_FLOAT_EQ(e[0], 20.0f);
}

// ---- Tessellation ----

TEST(ShapeMeshProviderTessellation, SolidSquareBecomesTwoTrianglesInShapeSpace) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    b->AddFillStyle(0xFF112233);
    Rect(b.Get(), 1, 0, 0, 0, 0, 100, 50);
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    MeshGenerator gen;
    RecordingOutput out;
    // Rotated and scaled: the mesh still comes back in shape coordinates.
    Matrix2x4 m = Matrix2x4::Scaling(2.0f, 2.0f);
    m.AppendRotation(0.5f);
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, m, 0.0f, &out, 0));
    ASSERT_EQ(out.ranges.size(), 1u);
    EXPECT_TRUE(out.ended);
    EXPECT_FALSE(out.IsEmptyMesh());
    EXPECT_NEAR(out.Area(0), 5000.0, 5.0);
    for (const auto& v : out.vertices[0]) {
        EXPECT_EQ(v.colour, 0xFF112233u);
        EXPECT_GE(v.x, -32765);
        EXPECT_LE(v.x, 32765);
    }
    // A refused output ends the call with false.
    RecordingOutput refusing;
    refusing.refuse = true;
    EXPECT_FALSE(p->TessellateLayer(&gen, ToleranceParams(), 0, m, 0.0f, &refusing, 0));
    // A degenerate matrix gives the empty mesh.
    RecordingOutput flat;
    ASSERT_TRUE(
        p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Scaling(1.0f, 0.0f), 0.0f, &flat, 0));
    EXPECT_TRUE(flat.IsEmptyMesh());
}

// Without edge anti-aliasing a curve is cut into eight even pieces before the tolerance is
// applied; with it the tolerance alone decides. The parabola from (0, 0) over (5, 2) to (10, 0),
// closed by its chord, bounds 2/3 * 10 * 1; a polygon through n even steps of it keeps
// (1 - 1/n^2) of that: 8 pieces 6.5625, and the tolerance (a control point within 0.25 of the
// chord) stops at 4 pieces, 6.25. The eighth point B(1/8) = (1.25, 0.4375) is on the first only.
TEST(ShapeMeshProviderTessellation, AliasedCurvesAreCutIntoEvenPieces) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    b->AddFillStyle(0xFF0000FF);
    b->BeginPath(1, 0, 0);
    b->MoveTo(0, 0);
    b->QuadTo(5, 2, 10, 0);
    b->LineTo(0, 0);
    b->EndPath();
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    struct Case {
        uint32_t flags;
        double area;
        bool eighthPoint;
    };
    const Case cases[] = {{0, 2.0 / 3.0 * 10.0 * (1.0 - 1.0 / 64.0), true},
                          {ShapeMeshProviderImpl::kMeshEdgeAA, 2.0 / 3.0 * 10.0 * (1.0 - 1.0 / 16.0), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        MeshGenerator gen;
        RecordingOutput out;
        ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out, c.flags));
        ASSERT_FALSE(out.IsEmptyMesh());
        bool found = false;
        for (size_t i = 0; i < out.vertices[0].size(); ++i) {
            const PointF v = out.At(0, i);
            found = found || (std::fabs(v.x - 1.25f) < 1e-3f && std::fabs(v.y - 0.4375f) < 1e-3f);
        }
        EXPECT_EQ(found, c.eighthPoint);
        // The anti-aliased mesh carries its fringe too: its area is not the outline's.
        if (c.flags == 0) {
            EXPECT_NEAR(out.Area(0), c.area, 1e-3);
        }
    }
}

// A comb of straight teeth has as many vertices at every curve tolerance: the last attempt splits
// the layer into ranges under the 16-bit limit which together cover the comb exactly once (40000
// teeth of 2 x 10 / 2 on a 80000 x 5 base: 800000), with every index inside its own range. An
// output that takes one range only gets the empty mesh and a warning.
TEST(ShapeMeshProviderTessellation, LayerTooLargeForSixteenBitsIsSplitIntoRanges) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    b->AddFillStyle(0xFF000000);
    b->BeginPath(1, 0, 0);
    b->MoveTo(0, 0);
    constexpr int kTeeth = 40000;
    for (int i = 0; i < kTeeth; ++i) {
        b->LineTo(float(i) * 2.0f + 1.0f, 10.0f);
        b->LineTo(float(i) * 2.0f + 2.0f, 0.0f);
    }
    b->LineTo(float(kTeeth) * 2.0f, -5.0f);
    b->LineTo(0, -5.0f);
    b->LineTo(0, 0);
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    EXPECT_TRUE(p->IsLayerLarge(0));
    MeshGenerator gen;
    RecordingOutput out;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out, 0));
    ASSERT_GE(out.ranges.size(), 2u);
    double area = 0.0;
    for (size_t r = 0; r < out.ranges.size(); ++r) {
        EXPECT_LE(out.ranges[r].VertexCount, 65535u);
        EXPECT_EQ(out.ranges[r].FillIndex0, 0u);
        for (uint16_t i : out.indices[r])
            ASSERT_LT(i, out.ranges[r].VertexCount);
        area += out.Area(r);
    }
    // int16 vertices over an 80000-unit comb: about 2.5 units a step, so allow a little.
    EXPECT_NEAR(area, 800000.0, 800000.0 * 0.002);

    // An output of one range (a plain mesh) refuses the split layer.
    struct OneRange : RecordingOutput {
        bool TakesSeveralRanges() const override { return false; }
    } one;
    Rediduduv::Test::RecordingLog log;
    Log* previous = GetGlobalLog();
    SetGlobalLog(&log);
    const bool ok = p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &one, 0);
    SetGlobalLog(previous);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(one.IsEmptyMesh());
    bool told = false;
    for (const auto& m : log.GetMessages())
        told |= m.text.find("cannot be displayed") != std::string::npos;
    EXPECT_TRUE(told);
}

// A single range puts its opaque triangles first (every corner at full edge factor and of an
// opaque colour, or of a gradient or bitmap, whose alpha the drawing side judges) and says how many
// indices they take; the edge bands and translucent colours come after. Anti-aliased: a band
// around an opaque blob and its two-colour seam; aliased: the whole mesh; a translucent fill: none.
TEST(ShapeMeshProviderTessellation, OpaqueTrianglesComeFirstAndAreCounted) {
    struct Case {
        uint32_t colour, flags;
        bool gradient, someOpaque, allOpaque;
    };
    const Case cases[] = {
        {0xFFFF0000u, 1, false, true, false},
        {0xFFFF0000u, 0, false, true, true},
        {0x80FF0000u, 1, false, false, false},
        {0x80FF0000u, 0, false, false, false},
        {0, 1, true, true, false},
        {0, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.colour << " flags " << c.flags << " gradient " << c.gradient);
        Ptr<ShapePathBuilder> b = NewBuilder();
        const uint32_t fill =
            c.gradient ? b->AddFillStyle(0, GradientFill().Get()) : b->AddFillStyle(c.colour);
        b->BeginPath(0, fill, 0);
        b->MoveTo(0, 0);
        b->LineTo(12, 0);
        b->QuadTo(16, 6, 12, 12);
        b->LineTo(0, 12);
        b->LineTo(0, 0);
        b->EndPath();
        b->EndShape();
        Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
        MeshGenerator gen;
        RecordingOutput out;
        ASSERT_TRUE(
            p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Scaling(20, 20), 0.0f, &out, c.flags));
        ASSERT_EQ(out.ranges.size(), 1u);
        const auto& v = out.vertices[0];
        const auto& idx = out.indices[0];
        ASSERT_EQ(out.opaqueIndices % 3, 0u);
        ASSERT_LE(out.opaqueIndices, idx.size());
        auto opaque = [&](size_t t) {
            for (size_t k = 0; k < 3; ++k)
                if (v[idx[t + k]].w0 != 255 || (!c.gradient && (v[idx[t + k]].colour >> 24) != 0xFF))
                    return false;
            return true;
        };
        for (size_t t = 0; t + 2 < idx.size(); t += 3)
            EXPECT_EQ(opaque(t), t < out.opaqueIndices) << "triangle " << t / 3;
        EXPECT_EQ(out.opaqueIndices > 0, c.someOpaque);
        EXPECT_EQ(out.opaqueIndices == idx.size(), c.allOpaque);
        // Every triangle is still there: the areas cover the blob (with its band when anti-aliased).
        EXPECT_GT(out.Area(0), 12.0 * 12.0);
        // The area said for the opaque triangles is theirs (mesh units; the matrix gives shape units).
        double opaqueArea = 0;
        for (size_t t = 0; t + 2 < out.opaqueIndices; t += 3) {
            const PointF a = out.At(0, idx[t]), b = out.At(0, idx[t + 1]), d = out.At(0, idx[t + 2]);
            opaqueArea += std::fabs(0.5 * ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)));
        }
        EXPECT_NEAR(out.opaqueArea * std::fabs(out.matrix.GetDeterminant()), opaqueArea, opaqueArea * 1e-4 + 1e-6);
        if (c.allOpaque) {
            EXPECT_NEAR(opaqueArea, out.Area(0), 1e-6 * out.Area(0));
        }
    }
}

TEST(ShapeMeshProviderTessellation, VerticesBetweenTwoSolidsMixTheirColours) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    uint32_t red = b->AddFillStyle(0xFFFF0000);
    uint32_t blue = b->AddFillStyle(0xFF0000FF);
    // Two squares sharing the edge x = 10; with edge anti-aliasing the shared edge mixes.
    Rect(b.Get(), red, 0, 0, 0, 0, 10, 10);
    Rect(b.Get(), blue, 0, 0, 10, 0, 20, 10);
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    MeshGenerator gen;
    RecordingOutput out;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Scaling(20, 20), 0.0f, &out, 1));
    bool sawRed = false, sawBlue = false;
    for (const auto& range : out.vertices) {
        for (const auto& v : range) {
            sawRed |= v.colour == 0xFFFF0000u;
            sawBlue |= v.colour == 0xFF0000FFu;
            // Only the two colours, their mix (0x7F7F007F), a colour mixed with the empty side of an
            // outer band (0x7F7F0000, 0x7F00007F) or nothing appear.
            EXPECT_TRUE(v.colour == 0xFFFF0000u || v.colour == 0xFF0000FFu || v.colour == 0x7F7F007Fu ||
                        v.colour == 0x7F7F0000u || v.colour == 0x7F00007Fu || v.colour == 0u)
                << std::hex << v.colour;
        }
    }
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(sawBlue);
}

// Fill 0 lies left of an edge and fill 1 right of it, walking with y down as the shape stores
// it. Two squares share the edge x = 10 walked downwards (left square on its right, fill 1); each
// square's other edges are walked clockwise on screen with its fill as fill 1. Every triangle
// left of x = 10 is red and every one right of it blue, with or without edge anti-aliasing.
// Two squares sharing an edge, as a shape stores them: the shared edge x = 10 walked downwards
// (the left square on its right, fill 1); each square's other edges walked clockwise on screen
// with its fill as fill 1.
Ptr<ShapePathBuilder> TwoSquaresSharingAnEdge(ComplexFill* leftFill, ComplexFill* rightFill) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    const uint32_t red = b->AddFillStyle(0xFFFF0000, leftFill);
    const uint32_t blue = b->AddFillStyle(0xFF0000FF, rightFill);
    b->BeginPath(blue, red, 0);
    b->MoveTo(10, 0);
    b->LineTo(10, 10);
    b->EndPath();
    b->BeginPath(0, red, 0);
    b->MoveTo(10, 10);
    b->LineTo(0, 10);
    b->LineTo(0, 0);
    b->LineTo(10, 0);
    b->EndPath();
    b->BeginPath(0, blue, 0);
    b->MoveTo(10, 0);
    b->LineTo(20, 0);
    b->LineTo(20, 10);
    b->LineTo(10, 10);
    b->EndPath();
    b->EndShape();
    return b;
}

// Fill 0 lies left of an edge and fill 1 right of it, walking with y down: every triangle left of
// x = 10 is red and every one right of it blue, with or without edge anti-aliasing.
TEST(ShapeMeshProviderTessellation, EdgeSidesFollowTheShapesFillOrder) {
    Ptr<ShapePathBuilder> b = TwoSquaresSharingAnEdge(nullptr, nullptr);
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    for (uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags ? "anti-aliased" : "aliased");
        MeshGenerator gen;
        RecordingOutput out;
        ASSERT_TRUE(
            p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Scaling(20, 20), 0.0f, &out, flags));
        int left = 0, right = 0;
        for (size_t r = 0; r < out.ranges.size(); ++r) {
            for (size_t t = 0; t + 2 < out.indices[r].size(); t += 3) {
                const size_t i[3] = {out.indices[r][t], out.indices[r][t + 1], out.indices[r][t + 2]};
                const float cx = (out.At(r, i[0]).x + out.At(r, i[1]).x + out.At(r, i[2]).x) / 3.0f;
                if (std::fabs(cx - 10.0f) < 0.5f || cx < 0.5f || cx > 19.5f)
                    continue; // the anti-aliasing bands
                const uint32_t want = cx < 10.0f ? 0xFFFF0000u : 0xFF0000FFu;
                for (size_t k : i)
                    EXPECT_EQ(out.vertices[r][k].colour, want) << "triangle at x " << cx;
                (cx < 10.0f ? left : right)++;
            }
        }
        EXPECT_GT(left, 0);
        EXPECT_GT(right, 0);
    }
}

// The same with a gradient on each side. Neighbouring gradients share a range of two fills; its
// vertices' second weight picks the fill (255: the range's first fill, 0: its second), as the
// two-texture program reads it. Every vertex of a triangle left of x = 10 picks the left
// gradient, right of it the right one.
TEST(ShapeMeshProviderTessellation, GradientVerticesPickTheFillOfTheirSide) {
    Ptr<ComplexFill> leftFill = GradientFill(), rightFill = GradientFill();
    Ptr<ShapePathBuilder> b = TwoSquaresSharingAnEdge(leftFill.Get(), rightFill.Get());
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    ASSERT_EQ(p->GetFillCount(0, 0), 2u);
    for (uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags ? "anti-aliased" : "aliased");
        MeshGenerator gen;
        RecordingOutput out;
        ASSERT_TRUE(
            p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Scaling(20, 20), 0.0f, &out, flags));
        int left = 0, right = 0;
        for (size_t r = 0; r < out.ranges.size(); ++r) {
            const VertexFillRange& range = out.ranges[r];
            for (size_t t = 0; t + 2 < out.indices[r].size(); t += 3) {
                const float cx = (out.At(r, out.indices[r][t]).x + out.At(r, out.indices[r][t + 1]).x +
                                  out.At(r, out.indices[r][t + 2]).x) /
                                 3.0f;
                if (std::fabs(cx - 10.0f) < 0.5f || cx < 0.5f || cx > 19.5f)
                    continue; // the anti-aliasing bands
                for (size_t k = 0; k < 3; ++k) {
                    const auto& v = out.vertices[r][out.indices[r][t + k]];
                    const bool second = (range.MergeFlags & 2) && v.w1 == 0;
                    FillDescription d(FillDescription::kVertexColor);
                    ASSERT_TRUE(p->GetFillData(&d, 0, second ? range.FillIndex1 : range.FillIndex0, flags));
                    EXPECT_EQ(d.pGradient, (cx < 10.0f ? leftFill : rightFill)->gradient.Get())
                        << "range " << r << " triangle at x " << cx;
                }
                (cx < 10.0f ? left : right)++;
            }
        }
        EXPECT_GT(left, 0);
        EXPECT_GT(right, 0);
    }
}

TEST(ShapeMeshProviderTessellation, StrokesAndTheirEmptyCases) {
    Ptr<ShapePathBuilder> b = NewBuilder();
    uint32_t l = b->AddLineStyle(4.0f, 3.0f);
    uint32_t clear = b->AddLineStyle(4.0f, 3.0f);
    b->GetLineStyleRecord(clear)->colour = 0x00FF0000;
    b->BeginPath(0, 0, l);
    b->MoveTo(0, 0);
    b->LineTo(100, 0);
    b->EndPath();
    b->BeginPath(0, 0, clear);
    b->MoveTo(0, 10);
    b->LineTo(100, 10);
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    ASSERT_EQ(p->GetLayerCount(), 2u);
    MeshGenerator gen;
    RecordingOutput out;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out, 0));
    ASSERT_FALSE(out.IsEmptyMesh());
    for (const auto& v : out.vertices[0])
        EXPECT_EQ(v.colour, 0xFFFF0000u);
    // Width 4 without anti-aliasing: 4 whole pixels, round caps: about 100 x 4 + a disc.
    EXPECT_NEAR(out.Area(0), 100.0 * 4.0 + 3.14159 * 2.0 * 2.0, 15.0);

    RecordingOutput empty;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 1, Matrix2x4::Identity, 0.0f, &empty, 0));
    EXPECT_TRUE(empty.IsEmptyMesh());
}

// Without anti-aliasing a stroke takes its width rounded to whole pixels, at least one (a
// hairline too): a vertical line's outline is that wide across.
TEST(ShapeMeshProviderTessellation, AliasedStrokesTakeWholePixelWidths) {
    struct Case {
        float width;
        float pixels;
    };
    const Case cases[] = {{0.0f, 1.0f}, {0.4f, 1.0f}, {1.0f, 1.0f}, {2.4f, 2.0f}, {2.6f, 3.0f}, {4.0f, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Ptr<ShapePathBuilder> b = NewBuilder();
        Line(b.Get(), b->AddLineStyle(c.width, 3.0f), 10, 0, 10, 100);
        b->EndShape();
        Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
        MeshGenerator gen;
        RecordingOutput out;
        ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out, 0));
        ASSERT_FALSE(out.IsEmptyMesh());
        float x1 = 1e9f, x2 = -1e9f;
        for (size_t i = 0; i < out.vertices[0].size(); ++i) {
            x1 = std::min(x1, out.At(0, i).x);
            x2 = std::max(x2, out.At(0, i).x);
        }
        EXPECT_NEAR(x2 - x1, c.pixels, 0.01f);
    }
}

TEST(ShapeMeshProviderTessellation, DashedStrokesAndRefusedDashes) {
    auto strokeArea = [](DashPattern* dash) {
        Ptr<ShapePathBuilder> b = NewBuilder();
        uint32_t l = b->AddLineStyle(2.0f, 3.0f);
        b->GetLineStyleRecord(l)->flags = 0x040 | 0x100; // no caps: areas add up exactly
        b->GetLineStyleRecord(l)->extra = dash;
        Line(b.Get(), l, 0, 0, 100, 0);
        b->EndShape();
        Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
        MeshGenerator gen;
        RecordingOutput out;
        EXPECT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out, 0));
        return out.IsEmptyMesh() ? 0.0 : out.Area(0);
    };
    const double solid = strokeArea(nullptr);
    EXPECT_NEAR(solid, 200.0, 1.0); // 2 wide
    Ptr<DashPattern> half = AdoptRef(new DashPattern);
    half->lengths[0] = half->lengths[1] = 10.0f;
    half->count = 2;
    EXPECT_NEAR(strokeArea(half.Get()), solid / 2.0, 2.0);
    // Patterns that would never advance draw the stroke undashed, and the call returns.
    for (std::vector<float> lengths : {std::vector<float>{0, 0}, {0}, {-5, 5}, {-1, -1, -1}}) {
        Ptr<DashPattern> bad = AdoptRef(new DashPattern);
        for (float v : lengths)
            bad->lengths[bad->count++] = v;
        EXPECT_NEAR(strokeArea(bad.Get()), solid, 1.0);
    }
}

// ---- The factory ----

TEST(ShapeMeshProviderFactoryTest, InstalledFactoryMakesProvidersAndHitTests) {
    ShapeMeshProvider::Factory* saved = ShapeMeshProvider::GetFactory();
    ShapeMeshProviderFactory* f = ShapeMeshProviderFactory::Install();
    EXPECT_EQ(ShapeMeshProvider::GetFactory(), f);
    Ptr<ShapePathBuilder> b = NewBuilder();
    b->AddFillStyle(0xFF000000);
    Rect(b.Get(), 1, 0, 0, 0, 0, 10, 10);
    b->EndShape();
    Ptr<ShapeMeshProvider> p = AdoptRef(ShapeMeshProvider::Create(nullptr, b.Get(), nullptr));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetLayerCount(), 1u);
    EXPECT_TRUE(ShapeMeshProvider::HitTestShapeFill(b.Get(), Matrix2x4::Identity, 5, 5));
    EXPECT_FALSE(ShapeMeshProvider::HitTestShapeFill(b.Get(), Matrix2x4::Identity, 15, 5));
    ShapeMeshProvider::SetFactory(saved);
}

// A layer's solid styles come out as the tessellator's style-0 mesh of vertex colours; its range
// takes the layer's solid entry wherever that stands among the fills. With the bitmap path first
// the solid entry is fill 1, and the red square must not be drawn with the bitmap.
TEST(ShapeMeshProviderTessellation, SolidRangeTakesTheSolidFillWhateverItsPlace) {
    for (bool bitmapFirst : {true, false}) {
        SCOPED_TRACE(bitmapFirst ? "bitmap first" : "solid first");
        auto* image = new ::Rediduduv::Test::FakeImage(8, 8);
        Ptr<ShapePathBuilder> b = NewBuilder();
        const uint32_t bmp = b->AddFillStyle(0, BitmapFill(image).Get());
        image->Release();
        const uint32_t red = b->AddFillStyle(0xFFFF0000);
        if (bitmapFirst)
            Rect(b.Get(), 0, bmp, 0, 0, 0, 100, 100);
        Rect(b.Get(), 0, red, 0, 200, 0, 300, 100);
        if (!bitmapFirst)
            Rect(b.Get(), 0, bmp, 0, 0, 0, 100, 100);
        b->EndShape();
        Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
        ASSERT_EQ(p->GetFillCount(0, 0), 2u);
        MeshGenerator gen;
        RecordingOutput out;
        ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out, 0));
        ASSERT_EQ(out.ranges.size(), 2u);
        int solids = 0, bitmaps = 0;
        for (size_t r = 0; r < out.ranges.size(); ++r) {
            ASSERT_FALSE(out.vertices[r].empty());
            // The red square lies right of the bitmap's: its vertices carry the red colour.
            const bool isRed = out.vertices[r][0].colour == 0xFFFF0000u;
            FillDescription d(FillDescription::kVertexColor);
            ASSERT_TRUE(p->GetFillData(&d, 0, out.ranges[r].FillIndex0, 0));
            EXPECT_EQ(d.Kind,
                      isRed ? uint32_t(FillDescription::kVertexColor) : uint32_t(FillDescription::kImage))
                << "range " << r;
            (isRed ? solids : bitmaps)++;
        }
        EXPECT_EQ(solids, 1);
        EXPECT_EQ(bitmaps, 1);
    }
}

// ---- Image layers under a scale-9 grid ----

// Records textured vertices: x, y, u, v as floats.
class UVOutput : public VertexOutput {
public:
    struct Vertex {
        float x, y, u, v;
    };
    bool Begin(uint32_t vc, uint32_t ic, const Matrix2x4& m) override {
        matrix = m;
        vertices.assign(vc, {});
        indices.assign(ic, 0);
        return true;
    }
    void End() override { ended = true; }
    void SetVertices(uint32_t fill, uint32_t first, const void* data, uint32_t count) override {
        ASSERT_EQ(fill, 0u);
        ASSERT_LE(first + count, vertices.size());
        std::memcpy(&vertices[first], data, count * sizeof(Vertex));
    }
    void SetIndices(uint32_t fill, uint32_t first, const uint16_t* data, uint32_t count) override {
        ASSERT_EQ(fill, 0u);
        ASSERT_LE(first + count, indices.size());
        std::memcpy(&indices[first], data, count * sizeof(uint16_t));
    }
    double Area() const {
        double sum = 0.0;
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            const Vertex &a = vertices[indices[t]], &b = vertices[indices[t + 1]],
                         &c = vertices[indices[t + 2]];
            sum += std::fabs(0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)));
        }
        return sum;
    }
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    Matrix2x4 matrix;
    bool ended = false;
};

// Grid (20, 20)-(80, 80) over bounds (0, 0)-(100, 100), the scale-9 node scaled by 2.5 in x and
// 0.5 in y: the 20-unit margins stay 20 on screen, so 8 units across and 40 down in content
// space; the centre takes the rest (84 of 100 across, 20 down).
Ptr<Scale9KeyRecord> StretchedGrid() {
    Ptr<Scale9KeyRecord> r = AdoptRef(new Scale9KeyRecord);
    r->Grid = RectF(20, 20, 80, 80);
    r->Bounds = RectF(0, 0, 100, 100);
    r->NodeMatrix = Matrix2x4::Scaling(2.5f, 0.5f);
    return r;
}

float GridX(float x) {
    return x < 20 ? x * 8 / 20 : x > 80 ? 92 + (x - 80) * 8 / 20 : 8 + (x - 20) * 84 / 60;
}
float GridY(float y) {
    return y < 20 ? y * 2 : y > 80 ? 60 + (y - 80) * 2 : 40 + (y - 20) * 20 / 60;
}

// A 10 x 10 image clipped over the square 0..100 (image pixel = content / 10).
Ptr<ComplexFill> ClippedImageFill(Image* image) {
    Ptr<ComplexFill> f = AdoptRef(new ComplexFill);
    f->image = image;
    f->matrix = Matrix2x4::Scaling(0.1f, 0.1f);
    f->fillMode = ComplexFill::kFillClamp;
    return f;
}

// Every vertex sits where the grid moves the content point its texture coordinate names, and
// the triangles cover the square once.
void ExpectImageOverTheGrid(const UVOutput& out) {
    EXPECT_TRUE(out.ended);
    EXPECT_TRUE(out.matrix.IsIdentity());
    ASSERT_FALSE(out.indices.empty());
    for (const UVOutput::Vertex& v : out.vertices) {
        const float px = v.u * 100, py = v.v * 100;
        EXPECT_NEAR(v.x, GridX(px), 1e-3) << "u " << v.u;
        EXPECT_NEAR(v.y, GridY(py), 1e-3) << "v " << v.v;
    }
    EXPECT_NEAR(out.Area(), 100.0 * 100.0, 0.5);
}

TEST(ShapeMeshProviderScale9, ClippedImagePathIsCutAlongTheGrid) {
    auto* image = new ::Rediduduv::Test::FakeImage(10, 10);
    Ptr<ShapePathBuilder> b = NewBuilder();
    const uint32_t bmp = b->AddFillStyle(0, ClippedImageFill(image).Get());
    const uint32_t red = b->AddFillStyle(0xFFFF0000);
    image->Release();
    Rect(b.Get(), bmp, 0, 0, 0, 0, 100, 100);
    b->BeginShape();
    Rect(b.Get(), red, 0, 0, 0, 0, 100, 100);
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    ASSERT_EQ(p->GetLayerCount(), 2u);
    EXPECT_EQ(p->GetLayer(0).kind, 1u);
    EXPECT_EQ(p->GetLayer(1).kind, 0u); // a solid fill is tessellated through the grid as usual

    const uint32_t s9 = ShapeMeshProviderImpl::kMeshScale9;
    FillDescription d(FillDescription::kVertexColor);
    ASSERT_TRUE(p->GetFillData(&d, 0, 0, s9));
    EXPECT_EQ(d.FillType, uint32_t(FillUVTexture));
    EXPECT_EQ(d.pFormat, &VertexFormat::UV);
    ASSERT_TRUE(p->GetFillData(&d, 0, 0, 0));
    EXPECT_NE(d.FillType, uint32_t(FillUVTexture)); // without a grid the image fill is as ever

    Ptr<Scale9KeyRecord> grid = StretchedGrid();
    MeshGenerator gen;
    UVOutput out;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Scaling(2.5f, 0.5f), 0.0f, &out, s9,
                                   grid.Get()));
    // 4 corners, 8 cuts, 4 inner corners.
    EXPECT_EQ(out.vertices.size(), 16u);
    ExpectImageOverTheGrid(out);
    bool sawInner = false;
    for (const UVOutput::Vertex& v : out.vertices)
        if (std::fabs(v.u - 0.8f) < 1e-4f && std::fabs(v.v - 0.8f) < 1e-4f) {
            sawInner = true;
            EXPECT_NEAR(v.x, 92.0f, 1e-3); // 20 screen units from the right end of 250
            EXPECT_NEAR(v.y, 60.0f, 1e-3); // 20 screen units from the bottom end of 50
        }
    EXPECT_TRUE(sawInner);

    // A mask (vertex colours only) takes the ordinary 12-byte mesh through the grid.
    RecordingOutput mask;
    const uint32_t maskFlags = s9 | ShapeMeshProviderImpl::kMeshVertexColours;
    ASSERT_TRUE(p->GetFillData(&d, 0, 0, maskFlags));
    EXPECT_EQ(d.pFormat, &VertexFormat::DefaultFill);
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Scaling(2.5f, 0.5f), 0.0f, &mask,
                                   maskFlags, grid.Get()));
    EXPECT_NEAR(mask.Area(0), 10000.0, 5.0);

    // A grid of no area draws as without a grid: the ordinary 12-byte mesh of the square.
    Ptr<Scale9KeyRecord> flat = StretchedGrid();
    flat->Grid = RectF(50, 20, 50, 80);
    RecordingOutput plain;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Scaling(2.5f, 0.5f), 0.0f, &plain,
                                   s9, flat.Get()));
    EXPECT_NEAR(plain.Area(0), 10000.0, 5.0);
}

// Paths that are not one clipped image each stay ordinary layers.
TEST(ShapeMeshProviderScale9, OnlyLoneClippedAxisAlignedImagePathsAreImageLayers) {
    auto* image = new ::Rediduduv::Test::FakeImage(10, 10);
    struct Case {
        const char* name;
        uint16_t mode;
        float rotation;
        bool secondPath;
        bool stroked;
        uint32_t kind;
    } cases[] = {
        {"clipped", ComplexFill::kFillClamp, 0.0f, false, false, 1},
        {"quarter turn", ComplexFill::kFillClamp, 1.5707964f, false, false, 1},
        {"repeated", 0, 0.0f, false, false, 0},
        {"rotated", ComplexFill::kFillClamp, 0.5f, false, false, 0},
        {"two paths", ComplexFill::kFillClamp, 0.0f, true, false, 0},
        {"stroked", ComplexFill::kFillClamp, 0.0f, false, true, 0},
    };
    for (const Case& c : cases) {
        Ptr<ComplexFill> fill = ClippedImageFill(image);
        fill->fillMode = c.mode;
        if (c.rotation != 0.0f) {
            Matrix2x4 m;
            m.AppendRotation(c.rotation);
            m.Append(fill->matrix);
            fill->matrix = m;
        }
        Ptr<ShapePathBuilder> b = NewBuilder();
        const uint32_t bmp = b->AddFillStyle(0, fill.Get());
        const uint32_t line = c.stroked ? b->AddLineStyle(2.0f, 3.0f) : 0;
        Rect(b.Get(), bmp, 0, line, 0, 0, 100, 100);
        if (c.secondPath)
            Rect(b.Get(), bmp, 0, 0, 200, 0, 300, 100);
        b->EndShape();
        Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
        ASSERT_GE(p->GetLayerCount(), 1u) << c.name;
        EXPECT_EQ(p->GetLayer(0).kind, c.kind) << c.name;
    }
    image->Release();
}

// Nine slices of one image in nine groups: under a grid the first layer draws the whole image
// over the bounds and the others nothing; without a grid each slice draws itself.
TEST(ShapeMeshProviderScale9, NineSlicesOfOneImageDrawAsOneImage) {
    auto* image = new ::Rediduduv::Test::FakeImage(10, 10);
    Ptr<ShapePathBuilder> b = NewBuilder();
    uint32_t styles[9];
    for (uint32_t& s : styles)
        s = b->AddFillStyle(0, ClippedImageFill(image).Get());
    image->Release();
    const float cuts[4] = {0, 20, 80, 100};
    for (int i = 0; i < 9; ++i) {
        if (i > 0)
            b->BeginShape();
        Rect(b.Get(), styles[i], 0, 0, cuts[i % 3], cuts[i / 3], cuts[i % 3 + 1], cuts[i / 3 + 1]);
    }
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    ASSERT_EQ(p->GetLayerCount(), 9u);
    EXPECT_EQ(p->GetLayer(0).kind, 2u);

    const uint32_t s9 = ShapeMeshProviderImpl::kMeshScale9;
    Ptr<Scale9KeyRecord> grid = StretchedGrid();
    MeshGenerator gen;
    UVOutput whole;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Scaling(2.5f, 0.5f), 0.0f, &whole,
                                   s9, grid.Get()));
    ExpectImageOverTheGrid(whole);
    UVOutput covered;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 4, Matrix2x4::Scaling(2.5f, 0.5f), 0.0f, &covered,
                                   s9, grid.Get()));
    EXPECT_EQ(covered.vertices.size(), 1u);
    EXPECT_EQ(covered.indices.size(), 3u);

    RecordingOutput centre;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 4, Matrix2x4::Identity, 0.0f, &centre, 0));
    EXPECT_NEAR(centre.Area(0), 60.0 * 60.0, 5.0);
}

// A repeated image fill is tessellated through the grid; its matrix follows its path's corners
// so the moved corners still sample the image where they did.
class BareMesh final : public MeshBase {
public:
    using MeshBase::MeshBase;
    void OnEvicted() override {}
};

TEST(ShapeMeshProviderScale9, FillMatrixFollowsThePathThroughTheGrid) {
    auto* image = new ::Rediduduv::Test::FakeImage(10, 10);
    Ptr<ComplexFill> fill = ClippedImageFill(image);
    fill->fillMode = 0;
    image->Release();
    Ptr<ShapePathBuilder> b = NewBuilder();
    const uint32_t bmp = b->AddFillStyle(0, fill.Get());
    Rect(b.Get(), bmp, 0, 0, 0, 0, 30, 30);
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = Provider(b.Get());
    ASSERT_EQ(p->GetLayer(0).kind, 0u);
    const uint32_t s9 = ShapeMeshProviderImpl::kMeshScale9;
    Ptr<BareMesh> mesh = AdoptRef(new BareMesh(p.Get(), Matrix2x4::Scaling(2.5f, 0.5f), 0.0f, 0, s9));
    Ptr<Scale9KeyRecord> grid = StretchedGrid();
    mesh->SetAttachment(grid.Get());
    Matrix2x4 m;
    p->GetFillMatrix(mesh.Get(), &m, 0, 0, s9);
    // The corner (30, 30) lands at (GridX(30), GridY(30)); the image (10 pixels over 100 units)
    // still gives it 0.3, 0.3 there.
    const PointF moved = m.Transform(PointF(GridX(30), GridY(30)));
    EXPECT_NEAR(moved.x, 0.3f, 1e-5);
    EXPECT_NEAR(moved.y, 0.3f, 1e-5);
    const PointF origin = m.Transform(PointF(0, 0));
    EXPECT_NEAR(origin.x, 0.0f, 1e-5);
    EXPECT_NEAR(origin.y, 0.0f, 1e-5);
    // Without the grid flag the fill matrix is the plain one.
    p->GetFillMatrix(mesh.Get(), &m, 0, 0, 0);
    EXPECT_NEAR(m.Transform(PointF(30, 30)).x, 0.3f, 1e-5);
}

} // namespace
} // namespace Render
} // namespace Rediduduv
