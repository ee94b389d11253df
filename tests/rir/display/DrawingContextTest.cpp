// Script drawing: the packed path stream and its read-back, fills and their closing lines, line
// styles, freezing into shape nodes, clear, bitmap fills, bounds and hit tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeShape.h"
#include "render/image/gradient/GradientData.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/tess/mesh/MeshGenerator.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/display/DrawingContext.h"
#include "rir/load/image/ImageResource.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeImage.h"
#include "support/render/ShapeWalk.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Edge kinds of the frozen or current shape, in order, found by walking the bytes.
std::vector<int> DrawingEdgeKinds(const DrawingShape* shape) {
    // Bytes that follow the first byte of an edge, indexed by the kind in its low four bits. Entry
    // 15 is a filler: that value marks the end of a path and stops the edge loop before the table
    // is read.
    static constexpr int kExtra[16] = {1, 3, 1, 3, 1, 2, 3, 7, 2, 3, 4, 5, 6, 7, 15, 0};
    std::vector<int> kinds;
    const uint8_t* d = shape->GetPathBytes();
    size_t n = shape->GetPathSize(), pos = 0;
    while (pos < n) {
        // A path never starts with a zero byte, so zero in this place ends the shape. The test on
        // n also ends the walk of a shape that has no end marker yet.
        if (d[pos] == 0)
            break; // shape end
        pos += 1;  // path kind
        // Skips the two fills, the line style, x and y. The low two bits of each field's first
        // byte count the bytes that follow it, so 20 << 2 takes one byte and a first byte ending
        // in 01 takes two.
        for (int i = 0; i < 5; ++i)
            pos += 1 + (d[pos] & 3);
        while (pos < n && (d[pos] & 0xF) != 15) {
            kinds.push_back(d[pos] & 0xF);
            pos += 1 + size_t(kExtra[d[pos] & 0xF]);
        }
        pos += 1; // end of path
    }
    return kinds;
}

class DrawingProvider : public Render::ShapeMeshProvider {
public:
    DrawingProvider(ShapeData* s, const Render::RectF& b) : shape(s), bounds(b) {}
    void AddRef() override { refs.fetch_add(1); }
    void Release() override {
        // fetch_sub returns the count before the subtraction, so 1 means that this call gave up
        // the last reference.
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    Render::RectF GetIdentityBounds() override { return bounds; }
    Render::RectF GetStrokeBounds(const Render::Matrix2x4&, float) override { return bounds; }
    bool HitTestMorph(const Render::Matrix2x4&, float, float, float) override { return false; }
    Ptr<ShapeData> shape;
    Render::RectF bounds;
    std::atomic<int> refs{1};
};

// Providers with the bounds of the drawn points; the fill test answers "left of fillEdge".
class DrawingFactory : public Render::ShapeMeshProvider::Factory {
public:
    // The cast holds because the shapes reaching this factory come from a DrawingContext. The
    // count lets a test prove that an update with nothing drawn makes no provider.
    Render::ShapeMeshProvider* Create(Heap*, ShapeData* shape, ShapeData*) override {
        ++creates;
        return new DrawingProvider(shape, static_cast<DrawingShape*>(shape)->GetPointBounds());
    }
    // Looks only at x, so a test can move the border between hit and miss with fillEdge. The shape
    // is recorded to show which node was asked; with fillEdge left at 0, a point at x 0 or more is
    // a miss.
    bool HitTestShapeFill(ShapeData* shape, const Render::Matrix2x4&, float x, float) override {
        lastTested = shape;
        return x < fillEdge;
    }
    int creates = 0;
    float fillEdge = 0.0f;
    ShapeData* lastTested = nullptr;
};

// A not yet decoded image: the image creator must turn it into a render image.
class DrawingSourceImage : public Render::Image {
public:
    void AddRef() override { ++refs; }
    // Only counts and never deletes, because the test keeps this image on its stack.
    void Release() override { --refs; }
    int32_t GetImageType() const override { return kImageTypeSource; }
    Render::ImageRect GetRect() const override { return {0, 0, 16, 8}; }
    void GetMatrix(Render::Matrix2x4* out) const override { out->SetIdentity(); }
    int refs = 1;
};

// Compares element by element with a small tolerance, since inverted matrices carry float
// rounding; a failure prints the row and column.
void DrawingExpectNear(const Render::Matrix2x4& got, const Render::Matrix2x4& want) {
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.M[r][c], want.M[r][c], 1e-6) << r << "," << c;
}

class Drawing : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory is global state, so the earlier one is kept for TearDown. The fake goes in
        // before the context exists, so that the drawing's providers come from it.
        savedFactory_ = Render::ShapeMeshProvider::SetFactory(&factory);
        dc = AdoptRef(new DrawingContext(&context, nullptr, &log));
    }
    void TearDown() override {
        // The drawing goes first, while the fake factory is still installed and the render context
        // and log it was given are alive. The global must then be put back, because the fake
        // factory dies with the fixture.
        dc = nullptr;
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
    }
    Render::TreeContainer* Container() { return dc->GetRenderContainer(); }
    // Freezes and walks the last node's shape.
    std::vector<std::string> FreezeAndWalk() {
        dc->UpdateRenderData();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. The check is therefore repeated below to avoid indexing an
        // empty list.
        EXPECT_GT(dc->GetFrozenShapeCount(), 0u);
        return dc->GetFrozenShapeCount() ? WalkShape(dc->GetFrozenShape(dc->GetFrozenShapeCount() - 1))
                                         : std::vector<std::string>();
    }

    Render::Context context{nullptr};
    DrawingFactory factory;
    RecordingLog log;
    Ptr<DrawingContext> dc;

private:
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(Drawing, PathHeaderAndEdgesAreByteExact) {
    dc->MoveTo(20, -40);
    dc->LineTo(30, -40); // horizontal, dx 10
    dc->LineTo(30, 0);   // vertical, dy 40
    dc->UpdateRenderData();
    DrawingShape* shape = dc->GetFrozenShape(0);
    ASSERT_NE(shape, nullptr);
    // kind 2 (new layer), fills 0/0, line 0, x 20 (one byte), y -40 (two bytes), edges, 15, 0.
    const std::vector<uint8_t> expected = {0x04, 0x00, 0x00, 0x00, 20 << 2, uint8_t(((-40) & 0x3F) << 2 | 1),
                                           0xFF, 0xA0, 0x00, // kind 0, dx 10 from bit 4
                                           0x82, 0x02,       // kind 2, dy 40
                                           0x0F, 0x00};
    std::vector<uint8_t> bytes(shape->GetPathBytes(), shape->GetPathBytes() + shape->GetPathSize());
    EXPECT_EQ(bytes, expected);
    // The stream stores deltas, but the walk reports absolute end points: 20 + 10 is 30 and -40 +
    // 40 is 0.
    EXPECT_EQ(WalkShape(shape), (Lines{"new 20,-40 f0/0 l0", "L 30,-40", "L 30,0", "end"}));
}

TEST_F(Drawing, PicksTheSmallestEdgeKindAndReadsEveryKindBack) {
    struct Case {
        float dx, dy;
        int kind;
    };
    // The deltas sit on both sides of each kind's signed range. Kind 0 has two bytes, less four
    // bits for the kind, so one 12-bit delta from -2048 to 2047; 2048 needs kind 1. Kind 4 splits
    // the same 12 bits into two of six, hence 31 and -32, and 32 moves on to kind 5. An edge
    // without length is stored as kind 0.
    const Case lines[] = {
        {0, 0, 0},        {2047, 0, 0},  {-2048, 0, 0},      {2048, 0, 1}, {-3000000, 0, 1},
        {0, 2047, 2},     {0, -2049, 3}, {31, -32, 4},       {32, 1, 5},   {-512, 511, 5},
        {8191, -8192, 6}, {8192, 1, 7},  {-200000000, 3, 7},
    };
    std::vector<int> expectKinds;
    Lines expectWalk;
    char text[96];
    // Each edge in a path of its own from the origin, so that every delta is exact.
    for (const Case& c : lines) {
        dc->MoveTo(0, 0);
        dc->LineTo(c.dx, c.dy);
        expectKinds.push_back(c.kind);
        // All paths go into one shape, so only the first opens a layer and is walked as "new";
        // later ones are plain paths.
        expectWalk.push_back(expectWalk.empty() ? "new 0,0 f0/0 l0" : "path 0,0 f0/0 l0");
        // The results are compared as text, so the numbers must be printed as the walk prints
        // them: with %g, -3000000 becomes -3e+06.
        snprintf(text, sizeof text, "L %g,%g", double(c.dx), double(c.dy));
        expectWalk.push_back(text);
    }
    struct Curve {
        float cdx, cdy, adx, ady;
        int kind;
    };
    // Control point and end point are both measured from the start of the curve. The first case
    // shows it: kind 8 has 20 bits for four deltas, five each, so -16 to 15. Measured from the
    // control point (15,-16), the end (1,1) would be (-14,17), and 17 would not fit.
    const Curve curves[] = {{15, -16, 1, 1, 8},      {16, 0, 0, 0, 9},         {-256, 255, 0, 0, 10},
                            {1023, 0, 0, -1024, 11}, {4095, 0, 0, 0, 12},      {0, 0, -16384, 16383, 13},
                            {16384, 0, 0, 0, 14},    {-100000000, 7, 9, 5, 14}};
    for (const Curve& c : curves) {
        dc->MoveTo(0, 0);
        dc->CurveTo(c.cdx, c.cdy, c.adx, c.ady);
        expectKinds.push_back(c.kind);
        expectWalk.push_back("path 0,0 f0/0 l0");
        snprintf(text, sizeof text, "Q %g,%g %g,%g", double(c.cdx), double(c.cdy), double(c.adx),
                 double(c.ady));
        expectWalk.push_back(text);
    }
    expectWalk.push_back("end");
    // The kinds must be read before FreezeAndWalk, which freezes this shape and leaves the context
    // with a new current one.
    EXPECT_EQ(DrawingEdgeKinds(dc->GetShape()), expectKinds);
    EXPECT_EQ(FreezeAndWalk(), expectWalk);
}

// NaN becomes 0, values that are too large become the limit less 1, and values that are too small
// become minus the limit. The range is lopsided like that of a signed integer. The final 5,5 shows
// that an ordinary point after clamped ones still reads back exactly.
TEST_F(Drawing, UncheckedCoordinatesAreClampedAndNeverCorruptTheStream) {
    dc->MoveTo(NAN, 1e30f);
    dc->LineTo(-1e30f, INFINITY);
    dc->CurveTo(1e30f, -1e30f, 5, 5);
    const float limit = float(DrawingShape::kCoordinateLimit);
    Lines walk = FreezeAndWalk();
    ASSERT_EQ(walk.size(), 4u);
    char text[160];
    snprintf(text, sizeof text, "new 0,%g f0/0 l0", double(limit - 1));
    EXPECT_EQ(walk[0], text);
    snprintf(text, sizeof text, "L %g,%g", double(-limit), double(limit - 1));
    EXPECT_EQ(walk[1], text);
    snprintf(text, sizeof text, "Q %g,%g 5,5", double(limit - 1), double(-limit));
    EXPECT_EQ(walk[2], text);
    EXPECT_EQ(walk[3], "end");
}

TEST_F(Drawing, LineToWithoutMoveToStartsAtThePen) {
    dc->LineTo(100, 0);
    EXPECT_EQ(FreezeAndWalk(), (Lines{"new 0,0 f0/0 l0", "L 100,0", "end"}));
}

TEST_F(Drawing, EndFillClosesBackToTheFirstMoveTo) {
    uint32_t fill = dc->BeginFill(0xFFFF0000);
    // Fill indices count from 1 within a shape; 0 in a path header means no fill on that side.
    EXPECT_EQ(fill, 1u);
    dc->MoveTo(10, 10);
    dc->LineTo(110, 10);
    dc->LineTo(110, 110);
    dc->EndFill();
    // EndFill freezes the shape itself, so no UpdateRenderData is needed before the frozen shape
    // is read. It also adds the closing line from (110,110) to (10,10) seen in the walk.
    ASSERT_EQ(dc->GetFrozenShapeCount(), 1u);
    DrawingShape* shape = dc->GetFrozenShape(0);
    EXPECT_EQ(WalkShape(shape), (Lines{"new 10,10 f1/0 l0", "L 110,10", "L 110,110", "L 10,10", "end"}));
    ShapeFillStyle style;
    shape->GetFillStyle(1, &style);
    EXPECT_EQ(style.colour, 0xFFFF0000u);
    EXPECT_EQ(dc->GetFill0Index(), 0u);
}

TEST_F(Drawing, EndFillWithoutMoveToClosesToTheUnsetStartStoredAsZero) {
    dc->BeginFill(0xFF00FF00);
    dc->LineTo(100, 0);
    dc->LineTo(100, 100);
    dc->EndFill();
    EXPECT_EQ(WalkShape(dc->GetFrozenShape(0)),
              (Lines{"new 0,0 f1/0 l0", "L 100,0", "L 100,100", "L 0,0", "end"}));
}

TEST_F(Drawing, BeginFillOverAnOpenFillFreezesWhatWasDrawn) {
    dc->BeginFill(0xFF0000FF);
    dc->BeginFill(0xFF00FF00); // nothing drawn yet: no node
    EXPECT_EQ(Container()->GetChildCount(), 0u);
    dc->MoveTo(0, 0);
    dc->LineTo(50, 0);
    dc->LineTo(50, 50);
    uint32_t second = dc->BeginFill(0xFFFF0000);
    ASSERT_EQ(Container()->GetChildCount(), 1u);
    // The path uses fill 2, because the first, unused fill keeps entry 1 of the same shape. The
    // last line to (0,0) comes from the closing done by the third BeginFill.
    EXPECT_EQ(WalkShape(dc->GetFrozenShape(0)),
              (Lines{"new 0,0 f2/0 l0", "L 50,0", "L 50,50", "L 0,0", "end"}));
    // The new fill starts in the fresh shape, not continuing the old one.
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(dc->GetShape()->GetFillStyleCount(), 1u);
}

TEST_F(Drawing, AnUpdateCarriesTheOpenFillAndLineStyleIntoTheNextShape) {
    dc->SetLineStyle(40, 0xFF112233, false, 0, 0, 0, 3);
    dc->BeginFill(0x80FFFFFF);
    dc->MoveTo(0, 0);
    dc->LineTo(100, 0);
    dc->UpdateRenderData(); // end of frame: the fill closes in this node
    EXPECT_EQ(WalkShape(dc->GetFrozenShape(0)), (Lines{"new 0,0 f1/0 l1", "L 100,0", "L 0,0", "end"}));
    DrawingShape* next = dc->GetShape();
    // Style indices are only valid within one shape, so the open fill and line style are entered
    // again in the new shape's tables, where both get index 1.
    EXPECT_EQ(next->GetFillStyleCount(), 1u);
    EXPECT_EQ(next->GetLineStyleCount(), 1u);
    EXPECT_EQ(dc->GetFill0Index(), 1u);
    EXPECT_EQ(dc->GetLineStyleIndex(), 1u);
    // The closing line has moved the pen back to (0,0), so this edge starts there and not at
    // (100,0), the last point the script drew to.
    dc->LineTo(100, 100);
    dc->EndFill();
    // The fill start is kept: the closing line goes back to (0, 0).
    EXPECT_EQ(WalkShape(dc->GetFrozenShape(1)), (Lines{"new 0,0 f1/0 l1", "L 100,100", "L 0,0", "end"}));
}

TEST_F(Drawing, LineStyles) {
    dc->SetLineStyle(2, 0xFF000000, true, ShapeLineStyle::kNoHScale, 0x40, 0x20, 4);
    dc->SetLineStyle(2, 0xFF000000, true, ShapeLineStyle::kNoHScale, 0x40, 0x20, 4); // same: no entry
    EXPECT_EQ(dc->GetShape()->GetLineStyleCount(), 1u);
    ShapeLineStyle style;
    dc->GetShape()->GetLineStyle(1, &style);
    EXPECT_FLOAT_EQ(style.width, 2.0f);
    // 0.05 is 1/20, the size of a twip in pixels. Width 0 below is raised to the same value.
    EXPECT_FLOAT_EQ(style.unitScale, 0.05f);
    EXPECT_EQ(style.flags, ShapeLineStyle::kNoHScale | 0x40u | 0x20u | ShapeLineStyle::kPixelHinting);
    EXPECT_FLOAT_EQ(style.miterLimit, 4.0f);

    dc->SetLineStyle(0, 0xFF000000, false, 0, 0, 0, 3); // width 0 becomes the thinnest line
    dc->GetShape()->GetLineStyle(2, &style);
    EXPECT_FLOAT_EQ(style.width, 0.05f);

    dc->MoveTo(0, 0);
    dc->LineTo(10, 0);
    // The top byte of the colour is the alpha. Such a style gets no table entry, as the count of 2
    // below shows; it closes the open path, and the next line starts a path with line style 0.
    dc->SetLineStyle(1, 0x00FF0000, false, 0, 0, 0, 3); // alpha 0 ends the stroke
    EXPECT_TRUE(dc->IsLineStyleEmpty());
    EXPECT_EQ(dc->GetFlags() & DrawingContext::kFlagPathOpen, 0);
    dc->LineTo(20, 0);
    // The same style as the current entry is not entered again, after an alpha-0 style too.
    dc->SetLineStyle(0, 0xFF000000, false, 0, 0, 0, 3);
    EXPECT_TRUE(dc->IsLineStyleEmpty());
    EXPECT_EQ(dc->GetShape()->GetLineStyleCount(), 2u);
    dc->LineTo(30, 0);
    // Another style is.
    dc->SetLineStyle(0, 0xFF00FF00, false, 0, 0, 0, 3);
    EXPECT_FALSE(dc->IsLineStyleEmpty());
    dc->LineTo(40, 0);
    // Style 1 was replaced before anything was drawn, so no path refers to it. The lines to 20 and
    // 30 share one path without a stroke, and the last style opens a third path as entry 3.
    EXPECT_EQ(FreezeAndWalk(), (Lines{"new 0,0 f0/0 l2", "L 10,0", "path 10,0 f0/0 l0", "L 20,0", "L 30,0",
                                      "path 30,0 f0/0 l3", "L 40,0", "end"}));
    // Out-of-range reads give empty styles.
    ShapeFillStyle fill;
    // A value other than 0 is set first, so that the check proves that the read resets the style
    // and does not just leave it alone.
    fill.colour = 7;
    dc->GetFrozenShape(0)->GetFillStyle(9, &fill);
    EXPECT_EQ(fill.colour, 0u);
    dc->GetFrozenShape(0)->GetLineStyle(99, &style);
    EXPECT_EQ(style.width, 0.0f);
    EXPECT_EQ(style.colour, 0u);
}

TEST_F(Drawing, ClearLeavesOldNodesUntilTheNextUpdateAndAStyleAfterClearDraws) {
    dc->SetLineStyle(1, 0xFF000000, false, 0, 0, 0, 3);
    dc->LineTo(10, 0);
    dc->UpdateRenderData();
    dc->LineTo(10, 10);
    dc->UpdateRenderData();
    ASSERT_EQ(Container()->GetChildCount(), 2u);
    dc->Clear();
    EXPECT_EQ(Container()->GetChildCount(), 2u);
    EXPECT_EQ(dc->GetPen(), Render::PointF(0, 0));
    // The same style as before Clear, on purpose: if Clear left the old style as the current one,
    // this call would count as a repeat and the line would be walked with l0 instead of l1.
    dc->SetLineStyle(1, 0xFF000000, false, 0, 0, 0, 3);
    dc->LineTo(5, 5);
    dc->UpdateRenderData();
    ASSERT_EQ(Container()->GetChildCount(), 1u);
    EXPECT_EQ(WalkShape(dc->GetFrozenShape(0)), (Lines{"new 0,0 f0/0 l1", "L 5,5", "end"}));
    dc->Clear();
    // Nothing was drawn after this Clear, yet the update must still remove the old node.
    dc->UpdateRenderData();
    EXPECT_EQ(Container()->GetChildCount(), 0u);
}

TEST_F(Drawing, FrozenNodesCarryAProviderOverTheirShape) {
    dc->LineTo(40, 20);
    dc->UpdateRenderData();
    ASSERT_EQ(Container()->GetChildCount(), 1u);
    auto* node = static_cast<Render::TreeShape*>(Container()->GetChild(0));
    // The cast is valid because the fixture's factory made the provider.
    auto* provider = static_cast<DrawingProvider*>(node->GetReadOnlyData()->GetProvider());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->shape.Get(), dc->GetFrozenShape(0));
    EXPECT_TRUE(dc->IsDirty()); // the next update finds an empty shape and only clears the flag
    dc->UpdateRenderData();
    EXPECT_FALSE(dc->IsDirty());
    // Still 1 after two updates: the second found nothing drawn and made neither a node nor a
    // provider.
    EXPECT_EQ(factory.creates, 1);
}

TEST_F(Drawing, BoundsAreTheUnionOfTheNodesAndHitTestsAskTheFirstNodeHoldingThePoint) {
    Render::RectF bounds(-1, -1, -1, -1);
    dc->GetBounds(&bounds);
    EXPECT_EQ(bounds.x1, -1.0f); // nothing drawn: untouched
    dc->MoveTo(10, 20);
    dc->LineTo(30, 40);
    dc->UpdateRenderData();
    dc->MoveTo(-5, 25);
    // Bounds take in the control point, not just the curve. At its middle the curve reaches y =
    // 25/4 + 100/2 + 25/4 = 62.5, but the expected bottom edge is 100.
    dc->CurveTo(0, 100, 5, 25);
    // Called without an update, and the path just drawn must still count. The union of
    // (10,20)-(30,40) and (-5,25)-(5,100) is (-5,20)-(30,100).
    dc->GetBounds(&bounds);
    EXPECT_EQ(bounds, Render::RectF(-5, 20, 30, 100));

    EXPECT_TRUE(dc->HitTest(Render::PointF(20, 30), false, nullptr));
    EXPECT_FALSE(dc->HitTest(Render::PointF(200, 30), false, nullptr));
    factory.fillEdge = 15;
    // With the shape flag set, the point must lie in a node's bounds and also pass the factory's
    // fill test: 12 is below 15 and hits, 20 lies in the same bounds but misses.
    EXPECT_TRUE(dc->HitTest(Render::PointF(12, 30), true, nullptr));
    EXPECT_EQ(factory.lastTested, dc->GetFrozenShape(0));
    EXPECT_FALSE(dc->HitTest(Render::PointF(20, 30), true, nullptr));
}

TEST_F(Drawing, BoundsFallBackToTheDrawnPointsWithoutAMeshFactory) {
    // SetFactory returns the factory it replaces, here the fixture's fake, which is put back at
    // the end of the test.
    Render::ShapeMeshProvider::Factory* saved = Render::ShapeMeshProvider::SetFactory(nullptr);
    dc->MoveTo(10, 20);
    dc->LineTo(-30, 40);
    Render::RectF bounds;
    dc->GetBounds(&bounds);
    EXPECT_EQ(bounds, Render::RectF(-30, 20, 10, 40));
    EXPECT_FALSE(dc->HitTest(Render::PointF(0, 30), true, nullptr)); // no fill test without the mesh side
    Render::ShapeMeshProvider::SetFactory(saved);
}

TEST_F(Drawing, BitmapFillModesMatrixAndImage) {
    struct Case {
        int32_t type;
        uint16_t mode;
    };
    // Types 64 to 67 each have a mode of their own; 12 lies outside that range and gets mode 0, as
    // 66 does.
    const Case cases[] = {{64, 0x100}, {65, 0x101}, {66, 0}, {67, 1}, {12, 0}};
    auto* image = new FakeImage(16, 16);
    Ptr<ImageResource> resource = AdoptRef(new ImageResource(image, ImageResource::kUsageBitmap));
    // The resource holds its own reference, so the test gives up the one from new. The raw pointer
    // stays valid for the comparisons below as long as the resource lives.
    image->Release();
    for (const Case& c : cases) {
        dc->BeginBitmapFill(c.type, resource.Get(), Render::Matrix2x4::FromAffine(2, 0, 5, 0, 4, -10));
        ShapeFillStyle style;
        dc->GetShape()->GetFillStyle(dc->GetFill0Index(), &style);
        ASSERT_TRUE(style.fill) << c.type;
        EXPECT_EQ(style.fill->fillMode, c.mode) << c.type;
        EXPECT_EQ(style.fill->image.Get(), image); // a decoded image is used as it is
        // Inverse of the matrix in twips: scale 1/40, 1/80; translation -100/40, 200/80.
        DrawingExpectNear(style.fill->matrix,
                          Render::Matrix2x4::FromAffine(1 / 40.0f, 0, -2.5f, 0, 1 / 80.0f, 2.5f));
    }
    dc->BeginBitmapFill(64, resource.Get(), Render::Matrix2x4::FromAffine(0, 0, 3, 0, 0, 4)); // singular
    ShapeFillStyle style;
    dc->GetShape()->GetFillStyle(dc->GetFill0Index(), &style);
    // A matrix with zero scale has no inverse, so only the negated translation in twips remains:
    // -3 * 20 is -60 and -4 * 20 is -80.
    EXPECT_EQ(style.fill->matrix, Render::Matrix2x4::Translation(-60, -80));
}

TEST_F(Drawing, BitmapFillOfASourceImageNeedsTheImageCreator) {
    // Declared before the resource, so it is destroyed after it. The resource refers to this stack
    // object.
    DrawingSourceImage source;
    Ptr<ImageResource> resource = AdoptRef(new ImageResource(&source, ImageResource::kUsageBitmap));
    dc->BeginBitmapFill(66, resource.Get(), Render::Matrix2x4());
    ShapeFillStyle style;
    dc->GetShape()->GetFillStyle(dc->GetFill0Index(), &style);
    ASSERT_TRUE(style.fill);
    // Without a creator the fill entry is still made, but it has no image, and one warning is
    // logged.
    EXPECT_FALSE(style.fill->image);
    auto messages = log.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kLogTypeWarning);
    EXPECT_NE(messages[0].text.find("ImageCreator is null in BeginBitmapFill"), std::string::npos);

    Ptr<FakeImageCreator> creator = AdoptRef(new FakeImageCreator);
    Ptr<DrawingContext> withCreator = AdoptRef(new DrawingContext(&context, creator.Get(), &log));
    withCreator->BeginBitmapFill(66, resource.Get(), Render::Matrix2x4());
    withCreator->GetShape()->GetFillStyle(withCreator->GetFill0Index(), &style);
    ASSERT_TRUE(style.fill && style.fill->image);
    EXPECT_EQ(creator->creates, 1);
    EXPECT_EQ(static_cast<FakeImage*>(style.fill->image.Get())->source, &source);
    // Drops the test's own hold on the fill and its image, then the context, while the creator and
    // the source image still exist.
    style = ShapeFillStyle();
    withCreator = nullptr;
}

TEST_F(Drawing, ComplexFillsAreAttachedToTheirTableEntries) {
    // StartFill opens the fill entry that CreateNewComplexFill then attaches its fill to, so the
    // two are called in this order.
    dc->StartFill();
    ComplexFill* gradient = dc->CreateNewComplexFill();
    ASSERT_NE(gradient, nullptr);
    ShapeFillStyle style;
    dc->GetShape()->GetFillStyle(dc->GetFill0Index(), &style);
    EXPECT_EQ(style.fill.Get(), gradient);
    EXPECT_TRUE(style.fill->matrix.IsIdentity());
    EXPECT_EQ(style.fill->imageIndex, -1);

    dc->SetLineStyle(3, 0xFF000000, false, 0, 0, 0, 3);
    ComplexFill* lineFill = dc->CreateLineComplexFill(); // fresh entry: reused
    EXPECT_EQ(dc->GetShape()->GetLineStyleCount(), 1u);
    dc->LineTo(10, 0);
    // An entry that an edge already uses must keep its fill, or the line drawn earlier would
    // change its look. An unused entry can take the fill in place.
    ComplexFill* second = dc->CreateLineComplexFill(); // used: a new entry
    EXPECT_EQ(dc->GetShape()->GetLineStyleCount(), 2u);
    ShapeLineStyle line;
    dc->GetShape()->GetLineStyle(1, &line);
    EXPECT_EQ(line.fill.Get(), lineFill);
    dc->GetShape()->GetLineStyle(2, &line);
    EXPECT_EQ(line.fill.Get(), second);
}

TEST_F(Drawing, AcquirePathNeedsDrawingAndEndsTheOpenPath) {
    EXPECT_FALSE(dc->AcquirePath(true));
    dc->LineTo(10, 0);
    EXPECT_TRUE(dc->AcquirePath(false));
    // With both flags cleared, the next LineTo must write a new header, but as a plain path and
    // not as a new layer.
    EXPECT_EQ(dc->GetFlags() & (DrawingContext::kFlagPathOpen | DrawingContext::kFlagNewLayer), 0);
    dc->LineTo(20, 0); // continues as a plain path from the pen
    EXPECT_EQ(FreezeAndWalk(), (Lines{"new 0,0 f0/0 l0", "L 10,0", "path 10,0 f0/0 l0", "L 20,0", "end"}));
}

TEST(DrawingShapeRead, AStreamWithoutEndMarkersEndsAtTheLastByte) {
    DrawingShape shape;
    shape.AppendPathHeader(1, 1, 0, 0, 1000, -1000);
    // Takes the delta and then the absolute end point, and the two must agree: 1000 + 5000 is 6000
    // and -1000 + 7 is -993. The walk follows the stream, while the bounds check covers the drawn
    // points.
    shape.AppendLine(5000, 7, 6000, -993);
    EXPECT_EQ(WalkShape(&shape), (Lines{"path 1000,-1000 f1/0 l0", "L 6000,-993", "end"}));
    EXPECT_EQ(shape.GetPointBounds(), Render::RectF(1000, -1000, 6000, -993));
}

} // namespace

// With the mesh side's own factory the drawing's frozen shape gets a real provider, and the
// shape test follows the filled triangle, not its bounds.
TEST_F(Drawing, InstalledMeshFactoryGivesDrawingsProvidersAndPointTests) {
    // Replaces the fixture's fake factory for this test only; TearDown puts back the one saved in
    // SetUp.
    Render::ShapeMeshProviderFactory::Install();
    dc->BeginFill(0xFF0000FF);
    dc->MoveTo(0, 0);
    dc->LineTo(100, 0);
    dc->LineTo(100, 100);
    dc->LineTo(0, 0);
    dc->EndFill();
    dc->UpdateRenderData();
    ASSERT_GT(dc->GetFrozenShapeCount(), 0u);
    ASSERT_GT(Container()->GetChildCount(), 0u);
    auto* node = static_cast<Render::TreeShape*>(Container()->GetChild(0));
    ASSERT_NE(node->GetReadOnlyData()->GetProvider(), nullptr);
    // The triangle covers the points where y is not above x. (90,10) is inside; (10,90) is outside
    // but within the 100 x 100 bounds, so it only hits when the shape flag is off.
    EXPECT_TRUE(dc->HitTest(Render::PointF(90, 10), true, nullptr));
    EXPECT_FALSE(dc->HitTest(Render::PointF(10, 90), true, nullptr));
    EXPECT_TRUE(dc->HitTest(Render::PointF(10, 90), false, nullptr));
}

namespace {

// Sums the area of the triangles a provider writes, in the drawing's units (pixels).
class AreaOutput : public Render::VertexOutput {
public:
    // A single mesh is treated as a list of one fill, so both entry points fill the same arrays.
    bool Begin(uint32_t vc, uint32_t ic, const Render::Matrix2x4& m) override {
        Render::VertexFillRange r;
        r.VertexCount = vc;
        r.IndexCount = ic;
        return BeginFills(&r, 1, m);
    }
    bool BeginFills(const Render::VertexFillRange* fills, uint32_t n, const Render::Matrix2x4& m) override {
        // Vertices arrive as 16-bit integers; this matrix maps them back to the drawing's units,
        // so the area is independent of how the mesh was scaled.
        matrix = m;
        points.assign(n, {});
        indices.assign(n, {});
        for (uint32_t i = 0; i < n; ++i) {
            points[i].resize(fills[i].VertexCount);
            indices[i].resize(fills[i].IndexCount);
        }
        return true;
    }
    void End() override {}
    void SetVertices(uint32_t fill, uint32_t first, const void* data, uint32_t count) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // Each vertex takes 12 bytes and starts with x and y as 16-bit integers; the rest does not
        // matter for the area. memcpy avoids a misaligned read from the byte pointer.
        for (uint32_t i = 0; i < count; ++i, p += 12) {
            int16_t xy[2];
            std::memcpy(xy, p, 4);
            points[fill][first + i] = matrix.Transform(Render::PointF(float(xy[0]), float(xy[1])));
        }
    }
    void SetIndices(uint32_t fill, uint32_t first, const uint16_t* data, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i)
            indices[fill][first + i] = data[i];
    }
    double Area() const {
        double sum = 0.0;
        for (size_t f = 0; f < indices.size(); ++f)
            for (size_t t = 0; t + 2 < indices[f].size(); t += 3) {
                const Render::PointF a = points[f][indices[f][t]], b = points[f][indices[f][t + 1]],
                                     c = points[f][indices[f][t + 2]];
                // Half the cross product of two sides. The absolute value keeps triangles of
                // opposite winding from cancelling out, so overlapping triangles show up as too
                // much area and missing ones as too little.
                sum += std::fabs(0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)));
            }
        return sum;
    }
    Render::Matrix2x4 matrix;
    std::vector<std::vector<Render::PointF>> points;
    std::vector<std::vector<uint16_t>> indices;
};

// Filled area of every fill layer of every frozen shape of the drawing.
double DrawingFilledArea(DrawingContext* dc) {
    // The update freezes what is still being drawn, so a fill without endFill is closed and
    // counted too.
    dc->UpdateRenderData();
    double area = 0.0;
    Render::MeshGenerator gen;
    for (size_t s = 0; s < dc->GetFrozenShapeCount(); ++s) {
        // Built directly on the frozen shape, because the provider from the fixture's fake factory
        // has bounds but no mesh.
        Ptr<Render::ShapeMeshProviderImpl> provider =
            AdoptRef(new Render::ShapeMeshProviderImpl(dc->GetFrozenShape(s), nullptr));
        for (uint32_t layer = 0; layer < provider->GetLayerCount(); ++layer) {
            // A stroke style other than 0 marks a stroke layer. The rectangle drawn after a line
            // still has that line style, and its outline must not add to the filled area.
            if (provider->GetLayerStrokeStyle(layer) != 0)
                continue;
            AreaOutput out;
            EXPECT_TRUE(provider->TessellateLayer(&gen, Render::ToleranceParams(), layer,
                                                 Render::Matrix2x4::Identity, 0.0f, &out, 0));
            area += out.Area();
        }
    }
    return area;
}

void DrawRect(DrawingContext* dc, float x, float y, float w, float h) {
    dc->MoveTo(x, y);
    dc->LineTo(x + w, y);
    dc->LineTo(x + w, y + h);
    dc->LineTo(x, y + h);
    dc->LineTo(x, y);
}

} // namespace

// A fill begun after a stroked path starts a layer of its own in the middle of the path stream:
// it is tessellated whole (50 x 40 pixels), solid or gradient, closed by
// endFill or left open, before or after the line.
TEST_F(Drawing, FillsAfterAStrokedPathAreTessellated) {
    struct Case {
        const char* name;
        bool lineFirst, gradient, endFill;
    };
    const Case cases[] = {
        {"line then solid fill", true, false, true},
        {"solid fill then line", false, false, true},
        {"line then gradient fill, no endFill", true, true, false},
        {"line then gradient fill", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one context. Clear makes the next update drop the earlier nodes, whose
        // area would otherwise be added to this case.
        dc->Clear();
        auto line = [&] {
            dc->SetLineStyle(4.0f, 0xFF0000FF, false, 0, 0, 0, 3.0f);
            dc->MoveTo(0, 0);
            dc->LineTo(100, 0);
        };
        if (c.lineFirst)
            line();
        if (c.gradient) {
            dc->StartFill();
            ComplexFill* fill = dc->CreateNewComplexFill();
            ASSERT_NE(fill, nullptr);
            fill->gradient = AdoptRef(Render::GradientData::Create(nullptr, Render::GradientData::kLinear, 2, false));
        } else {
            dc->BeginFill(0xFFFF0000);
        }
        // Corners (10,10) and (60,50), which gives the expected area of 2000.
        DrawRect(dc.Get(), 10, 10, 50, 40);
        if (c.endFill)
            dc->EndFill();
        if (!c.lineFirst)
            line();
        // The tolerance leaves room for the rounding of vertices to 16-bit positions. A lost
        // triangle would be far outside it, since half of the rectangle is 1000.
        EXPECT_NEAR(DrawingFilledArea(dc.Get()), 50.0 * 40.0, 0.5);
    }
}
