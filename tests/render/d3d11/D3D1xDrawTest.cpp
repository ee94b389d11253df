// Mesh primitives through the Direct3D 11 HAL into a 64 x 64 target, read back: solid fills to
// the pixel, alpha and colour transforms, textured fills with their matrices, single, batched
// and instanced runs giving the same pixels, solid rectangles, stencil masks nested and
// inverted, and masks drawn into layers (alpha and coverage).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/gpu/CallLog.h"
#include "render/image/ImageFormat.h"
#include "render/math/Cxform.h"
#include "render/primitives/BundlePrimitives.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace {

constexpr uint32_t kBlack = 0x000000FFu;
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0x00FF00FFu;
constexpr uint32_t kBlue = 0x0000FFFFu;

class D3D1xDrawTest : public D3D1xDrawFixture {
protected:
    // Counts of pixels equal to colour inside and outside the rectangle [x1, x2) x [y1, y2).
    void ExpectRect(const std::vector<uint32_t>& px, int x1, int y1, int x2, int y2, uint32_t inside,
                    uint32_t outside, const char* what) {
        int wrongIn = 0, wrongOut = 0;
        for (int y = 0; y < int(kSize); ++y) {
            for (int x = 0; x < int(kSize); ++x) {
                bool in = x >= x1 && x < x2 && y >= y1 && y < y2;
                uint32_t v = px[size_t(y) * kSize + x];
                if (in && v != inside)
                    ++wrongIn;
                if (!in && v != outside)
                    ++wrongOut;
            }
        }
        EXPECT_EQ(wrongIn, 0) << what << " inside";
        EXPECT_EQ(wrongOut, 0) << what << " outside";
    }
};

TEST_F(D3D1xDrawTest, SolidFillCoversExactlyItsPixels) {
    Primitive* p = NewPrimitive(SolidFill(0xFFFF0000u));
    Add(p, RectMesh({{8, 4, 24, 40}}));
    Begin();
    Draw(p);
    End();
    ExpectRect(ReadPixels(), 8, 4, 24, 40, kRed, kBlack, "red rectangle on black");
    EXPECT_EQ(hal->GetDrawCallCount(), 1u); // the primitive; the background was a clear
}

// An opaque background covering the whole target is a clear (no pixel shaded); one covering part
// of it, or a translucent one, is a quad that leaves the rest as it was.
TEST_F(D3D1xDrawTest, OpaqueBackgroundOverTheWholeTargetIsAClear) {
    const struct {
        int32_t left, width;
        uint32_t argb;
        uint64_t draws;
        uint32_t inside, outside;
    } cases[] = {{0, int32_t(kSize), 0xFF00FF00u, 0, kGreen, kGreen},
                 {0, 32, 0xFF00FF00u, 1, kGreen, kRed},
                 {0, int32_t(kSize), 0x8000FF00u, 1, 0x7F8000FFu, 0x7F8000FFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Begin(0xFFFF0000u);
        End();
        ASSERT_TRUE(hal->BeginFrame());
        Viewport vp;
        vp.BufferWidth = vp.BufferHeight = vp.Height = int32_t(kSize);
        vp.Left = c.left;
        vp.Width = c.width;
        const uint64_t before = hal->GetDrawCallCount();
        hal->BeginDisplay(Color(c.argb), vp, false, Matrix2x4::Identity);
        EXPECT_EQ(hal->GetDrawCallCount() - before, c.draws);
        End();
        std::vector<uint32_t> px = ReadPixels();
        EXPECT_TRUE(D3D1xNearColor(px[10 * kSize + 5], c.inside, 1)) << std::hex << px[10 * kSize + 5];
        EXPECT_TRUE(D3D1xNearColor(px[10 * kSize + kSize - 5], c.outside, 1))
            << std::hex << px[10 * kSize + kSize - 5];
    }
}

TEST_F(D3D1xDrawTest, BackgroundAndSolidRectanglesClearThroughTheQuadProgram) {
    Begin(0xFF00FF00u);
    hal->ClearSolidRectangle(HALRect{10, 20, 30, 50}, Color(0xFF0000FFu), false);
    // A copy (not blended) of a transparent colour replaces what was there.
    hal->ClearSolidRectangle(HALRect{0, 0, 4, 4}, Color(0x00000000u), false);
    End();
    std::vector<uint32_t> px = ReadPixels();
    EXPECT_EQ(px[25 * kSize + 15], kBlue);
    EXPECT_EQ(px[25 * kSize + 9], kGreen);
    EXPECT_EQ(px[50 * kSize + 15], kGreen);
    EXPECT_EQ(px[0], 0x00000000u);
    EXPECT_EQ(px[4 * kSize + 4], kGreen);
}

TEST_F(D3D1xDrawTest, AlphaAndColourTransformsBlendOverTheBackground) {
    struct Case {
        const char* what;
        uint32_t fill;
        Cxform cx;
        bool withCx;
        uint32_t expected; // over black
    };
    Cxform half;
    half.M[Cxform::kMul][3] = 0.5f;
    Cxform toRed;
    toRed.M[Cxform::kMul][1] = toRed.M[Cxform::kMul][2] = 0.0f;
    Cxform addBlue;
    addBlue.M[Cxform::kMul][0] = addBlue.M[Cxform::kMul][1] = addBlue.M[Cxform::kMul][2] = 0.0f;
    addBlue.M[Cxform::kAdd][2] = 1.0f;
    const Case cases[] = {
        {"half-transparent fill", 0x80FF0000u, Cxform(), false, 0x800000FFu},
        {"alpha multiplier 0.5", 0, half, true, 0x808080FFu},
        {"multipliers keep red", 0, toRed, true, kRed},
        {"adds make blue", 0, addBlue, true, kBlue},
    };
    for (const Case& c : cases) {
        // Colour transforms apply to vertex colours (white here); solid fills take their colour as it is.
        Primitive* p = NewPrimitive(c.fill ? SolidFill(c.fill) : VertexColourFill());
        Add(p, RectMesh({{0, 0, 32, 32}}), c.withCx ? Handle(Matrix2x4::Identity, &c.cx) : MatrixHandle());
        Begin();
        Draw(p);
        End();
        EXPECT_TRUE(D3D1xNearColor(Pixel(16, 16), c.expected))
            << c.what << ": " << std::hex << Pixel(16, 16) << " want " << c.expected;
        EXPECT_EQ(Pixel(40, 40), kBlack) << c.what;
    }
}

TEST_F(D3D1xDrawTest, ShaderTypesFollowKindFlagsAndBatchKind) {
    struct Case {
        uint32_t kind, flags, batch, expectedType, expectedFlags;
    };
    const Case cases[] = {
        {5, 0, 1, 0x3, 0},
        {5, 0x8, 1, 0x13, 0x8},
        {5, 0x10, 2, 0xD, 0x10},
        {12, 0, 0, 0x88000, 0x8},
        {12, 0xC, 0, 0x88000, 0xC},
        {2, 0x8, 0, 0x80000, 0},
        {5, 0x40, 1, 0x100000, 0x40},
        {5, 0xC, 0, 0x101, 0xC},
        {3, 0x3, 1, 0x401 + 2 + 1 + 0x40, 0x3},
    };
    for (const Case& c : cases) {
        uint32_t f = c.flags;
        EXPECT_EQ(D3D1x::HAL::ShaderTypeForFill(c.kind, &f, c.batch), c.expectedType)
            << c.kind << " " << c.flags;
        EXPECT_EQ(f, c.expectedFlags) << c.kind << " " << c.flags;
    }
    EXPECT_EQ(hal->GetMaximumBatchInstances(nullptr), 1u);
}

// Six copies of one shape moved by their matrices: drawn as one primitive (instanced, as the
// same mesh repeats), as one primitive of six distinct meshes (batched), and as six primitives
// (single draws); every way gives the same pixels.
TEST_F(D3D1xDrawTest, BatchedAndInstancedRunsDrawTheSamePixelsAsSingleDraws) {
    const Matrix2x4 moves[6] = {Matrix2x4::Translation(0, 0),   Matrix2x4::Translation(20, 0),
                                Matrix2x4::Translation(40, 0),  Matrix2x4::Translation(0, 30),
                                Matrix2x4::Translation(20, 30), Matrix2x4::Translation(40, 30)};
    PrimitiveFill* fill = SolidFill(0xFF00FF00u);
    auto render = [&](int way) {
        Begin();
        uint64_t before = hal->GetDrawCallCount();
        if (way == 0) {
            for (const Matrix2x4& m : moves) {
                Primitive* p = NewPrimitive(fill);
                Add(p, RectMesh({{2, 2, 14, 20}}), Handle(m));
                Draw(p);
            }
        } else {
            Primitive* p = NewPrimitive(fill);
            Mesh* shared = way == 1 ? RectMesh({{2, 2, 14, 20}}) : nullptr;
            for (const Matrix2x4& m : moves)
                Add(p, shared ? shared : RectMesh({{2, 2, 14, 20}}), Handle(m));
            Draw(p);
        }
        uint64_t draws = hal->GetDrawCallCount() - before;
        End();
        return std::make_pair(ReadPixels(), draws);
    };
    auto single = render(0);
    auto instanced = render(1);
    auto batched = render(2);
    EXPECT_EQ(single.second, 6u);
    EXPECT_EQ(instanced.second, 1u);
    EXPECT_EQ(batched.second, 1u);
    EXPECT_EQ(single.first[10 * kSize + 8], kGreen);
    EXPECT_EQ(single.first[40 * kSize + 50], kGreen);
    EXPECT_EQ(single.first[25 * kSize + 8], kBlack);
    EXPECT_TRUE(single.first == instanced.first);
    EXPECT_TRUE(single.first == batched.first);
}

// 256 copies of one 2 x 2 square on a 4-pixel grid, ten times a batch, each with its own matrix
// and colour transform (white vertex colours made red on even copies, blue on odd ones): one
// instanced draw takes them all, and every copy lands at its place in its own colour.
TEST_F(D3D1xDrawTest, ManyInstancesDrawInOneCallWithTheirOwnMatricesAndColours) {
    Cxform toRed;
    toRed.M[Cxform::kMul][1] = toRed.M[Cxform::kMul][2] = 0.0f;
    Cxform toBlue;
    toBlue.M[Cxform::kMul][0] = toBlue.M[Cxform::kMul][1] = toBlue.M[Cxform::kMul][2] = 0.0f;
    toBlue.M[Cxform::kAdd][2] = 1.0f;
    constexpr uint32_t kCopies = 256, kPerRow = kSize / 4;
    Primitive* p = NewPrimitive(VertexColourFill());
    Mesh* square = RectMesh({{0, 0, 2, 2}});
    for (uint32_t i = 0; i < kCopies; ++i)
        Add(p, square,
            Handle(Matrix2x4::Translation(float(i % kPerRow * 4), float(i / kPerRow * 4)),
                   i % 2 ? &toBlue : &toRed));
    Begin();
    uint64_t before = hal->GetDrawCallCount();
    Draw(p);
    uint64_t draws = hal->GetDrawCallCount() - before;
    End();
    EXPECT_EQ(draws, 1u);
    std::vector<uint32_t> px = ReadPixels();
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    int wrong = 0;
    for (uint32_t i = 0; i < kCopies; ++i) {
        uint32_t x = i % kPerRow * 4, y = i / kPerRow * 4;
        uint32_t want = i % 2 ? kBlue : kRed;
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t dx = k & 1, dy = k >> 1;
            wrong += !D3D1xNearColor(px[(y + dy) * kSize + x + dx], want);
            wrong += px[(y + 2 + dy) * kSize + x + 2 + dx] != kBlack;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// An instance buffer that the device refuses to make leaves that instanced draw out (never drawn
// with another draw's elements); the next draw makes its buffer and draws.
TEST_F(D3D1xDrawTest, InstancedDrawWithoutItsBufferIsLeftOut) {
    Primitive* p = NewPrimitive(SolidFill(0xFF00FF00u));
    Mesh* square = RectMesh({{0, 0, 8, 8}});
    for (uint32_t i = 0; i < 6; ++i)
        Add(p, square, Handle(Matrix2x4::Translation(float(i) * 10, 0)));
    auto frame = [&](Gpu::CallLog* failing) {
        Gpu::ScopedCallLog scope(failing);
        if (failing)
            failing->FailCall("CreateBuffer", 1);
        Begin();
        uint64_t before = hal->GetDrawCallCount();
        Draw(p);
        uint64_t draws = hal->GetDrawCallCount() - before;
        End();
        return draws;
    };
    EXPECT_EQ(frame(nullptr), 1u); // the mesh's buffers and the first instance buffer are made
    Gpu::CallLog log;
    EXPECT_EQ(frame(&log), 0u);
    EXPECT_EQ(log.Count("CreateBuffer"), 1u);
    EXPECT_EQ(Pixel(4, 4), kBlack);
    EXPECT_EQ(Pixel(54, 4), kBlack);
    EXPECT_EQ(frame(nullptr), 1u);
    EXPECT_EQ(Pixel(4, 4), kGreen);
    EXPECT_EQ(Pixel(54, 4), kGreen);
}

// A 2 x 2 texture (red, green / blue, white) stretched over a 32 x 32 square by the texture
// matrix, point-sampled: each quarter takes one texel.
TEST_F(D3D1xDrawTest, TexturedFillMapsThroughItsTextureMatrix) {
    Ptr<Render::Texture> texture = FourTexelTexture();
    ASSERT_TRUE(texture);
    Primitive* p = NewPrimitive(TextureFill(texture.Get(), FillMode{1, 0}));
    MatrixHandle h = Handle(Matrix2x4::Translation(16, 16));
    // Shape coordinates 0..32 onto texture coordinates 0..1.
    ASSERT_TRUE(h.SetElement(Matrix2x4::Scaling(1.0f / 32, 1.0f / 32), 0));
    Add(p, RectMesh({{0, 0, 32, 32}}), h);
    Begin();
    Draw(p);
    End();
    EXPECT_EQ(Pixel(20, 20), kRed);
    EXPECT_EQ(Pixel(40, 20), kGreen);
    EXPECT_EQ(Pixel(20, 40), kBlue);
    EXPECT_EQ(Pixel(40, 40), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(10, 10), kBlack);
    EXPECT_EQ(Pixel(50, 50), kBlack);
}

class D3D1xMaskTest : public D3D1xDrawTest {
protected:
    Ptr<MaskPrimitive> MaskOver(float x1, float y1, float x2, float y2, bool inverted = false) {
        Ptr<MaskPrimitive> mask = AdoptRef(new MaskPrimitive(inverted));
        mask->InsertHandle(0, Handle(Box(0, 0, float(kSize), float(kSize))));
        masks.push_back(mask);
        Primitive* shape = NewPrimitive(MaskFill());
        Add(shape, RectMesh({{x1, y1, x2, y2}}));
        shapes.push_back(shape);
        return mask;
    }
    void Push(size_t i) {
        hal->PushMask_BeginSubmit(masks[i].Get());
        Draw(shapes[i]);
        hal->EndMaskSubmit();
    }
    void FillAll(uint32_t argb) {
        Primitive* p = NewPrimitive(SolidFill(argb));
        Add(p, RectMesh({{0, 0, float(kSize), float(kSize)}}));
        Draw(p);
    }
    std::vector<Ptr<MaskPrimitive>> masks;
    std::vector<Primitive*> shapes;
};

TEST_F(D3D1xMaskTest, ContentDrawsOnlyInsideTheMask) {
    MaskOver(8, 8, 40, 40);
    Begin();
    Push(0);
    FillAll(0xFFFF0000u);
    hal->PopMask();
    End();
    ExpectRect(ReadPixels(), 8, 8, 40, 40, kRed, kBlack, "masked fill");
}

TEST_F(D3D1xMaskTest, NestedMasksIntersectAndPopBackOut) {
    MaskOver(8, 8, 40, 40);
    MaskOver(24, 24, 56, 56);
    MaskOver(0, 0, 64, 12);
    Begin();
    Push(0);
    Push(1);
    FillAll(0xFFFF0000u); // the intersection 24..40
    Push(2);
    FillAll(0xFF00FF00u); // nothing: rows 0..12 lie outside the intersection
    hal->PopMask();
    hal->PopMask();
    FillAll(0xFF0000FFu); // back to the first mask only, drawn under red
    hal->PopMask();
    End();
    std::vector<uint32_t> px = ReadPixels();
    EXPECT_EQ(px[30 * kSize + 30], kBlue); // blue was drawn last over the whole first mask
    EXPECT_EQ(px[10 * kSize + 10], kBlue);
    EXPECT_EQ(px[45 * kSize + 45], kBlack);
    EXPECT_EQ(px[4 * kSize + 4], kBlack);
    for (uint32_t v : px)
        EXPECT_NE(v, kGreen);
}

TEST_F(D3D1xMaskTest, ThirdLevelInsideTwoLeavesOnlyTheTripleIntersection) {
    MaskOver(0, 0, 48, 48);
    MaskOver(16, 16, 64, 64);
    MaskOver(0, 0, 32, 64);
    Begin();
    Push(0);
    Push(1);
    Push(2);
    FillAll(0xFFFF0000u);
    hal->PopMask();
    hal->PopMask();
    hal->PopMask();
    // After the last pop drawing is unmasked again.
    Primitive* p = NewPrimitive(SolidFill(0xFF0000FFu));
    Add(p, RectMesh({{60, 60, 64, 64}}));
    Draw(p);
    End();
    std::vector<uint32_t> px = ReadPixels();
    for (uint32_t y = 60; y < kSize; ++y) {
        for (uint32_t x = 60; x < kSize; ++x) {
            EXPECT_EQ(px[y * kSize + x], kBlue);
            px[y * kSize + x] = kBlack;
        }
    }
    ExpectRect(px, 16, 16, 32, 48, kRed, kBlack, "triple intersection");
}

TEST_F(D3D1xMaskTest, InvertedMaskDrawsOutsideTheShape) {
    MaskOver(16, 16, 48, 48, true);
    Begin();
    Push(0);
    FillAll(0xFFFF0000u);
    hal->PopMask();
    End();
    ExpectRect(ReadPixels(), 16, 16, 48, 48, kBlack, kRed, "inverted mask");
}

} // namespace

namespace {

// Every blend mode of an opaque colour over an opaque background, where the shape lies; outside
// the shape (also inside the layer's bounds) the background stays. Layer modes go through a temporary target
// and the blend programs, reading a copy of the back buffer.
TEST_F(D3D1xDrawTest, EveryBlendModeOnKnownColours) {
    const int S[3] = {200, 100, 50};
    const int D[3] = {64, 128, 200};
    auto expect = [&](uint32_t mode, int s, int d) -> int {
        switch (mode) {
        case 3:
            return s * d / 255;
        case 4:
            return s + d - s * d / 255;
        case 5:
            return s > d ? s : d;
        case 6:
            return s < d ? s : d;
        case 7:
            return s > d ? s - d : d - s;
        case 8:
            return s + d > 255 ? 255 : s + d;
        case 9:
            return d - s < 0 ? 0 : d - s;
        case 10:
            return 255 - d;
        case 11:
        case 12:
        case 19:
            return d; // alpha and erase without a layer draw nothing
        case 13:
            return d < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255;
        case 14:
            return s < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255;
        default:
            return s; // normal, layer
        }
    };
    for (uint32_t mode = 1; mode <= 14; ++mode) {
        Ptr<BlendPrimitive> blend = AdoptRef(new BlendPrimitive(int32_t(mode)));
        blend->InsertHandle(0, Handle(Box(16, 16, 48, 48)));
        Primitive* p = NewPrimitive(
            SolidFill(0xFF000000u | uint32_t(S[0]) << 16 | uint32_t(S[1]) << 8 | uint32_t(S[2])));
        // The shape leaves a strip of the layer's bounds (x 40..48) empty.
        Add(p, RectMesh({{16, 16, 40, 48}}));
        Begin(0xFF000000u | uint32_t(D[0]) << 16 | uint32_t(D[1]) << 8 | uint32_t(D[2]));
        // A white band through the lower rows of the layer: the blend must read the destination
        // where each pixel lies.
        hal->ClearSolidRectangle(HALRect{0, 40, 64, 64}, Color(0xFFFFFFFFu), false);
        hal->PushBlendMode(blend.Get());
        Draw(p);
        hal->PopBlendMode();
        End();
        uint32_t want = uint32_t(expect(mode, S[0], D[0])) << 24 | uint32_t(expect(mode, S[1], D[1])) << 16 |
                        uint32_t(expect(mode, S[2], D[2])) << 8 | 0xFFu;
        uint32_t background = uint32_t(D[0]) << 24 | uint32_t(D[1]) << 16 | uint32_t(D[2]) << 8 | 0xFFu;
        std::vector<uint32_t> px = ReadPixels();
        EXPECT_TRUE(D3D1xNearColor(px[30 * kSize + 30], want, 2))
            << "mode " << mode << ": " << std::hex << px[30 * kSize + 30] << " want " << want;
        uint32_t wantOnWhite = uint32_t(expect(mode, S[0], 255)) << 24 |
                               uint32_t(expect(mode, S[1], 255)) << 16 |
                               uint32_t(expect(mode, S[2], 255)) << 8 | 0xFFu;
        EXPECT_TRUE(D3D1xNearColor(px[17 * kSize + 16], want, 2)) << "mode " << mode << " corner";
        EXPECT_TRUE(D3D1xNearColor(px[44 * kSize + 30], wantOnWhite, 2))
            << "mode " << mode << " over white: " << std::hex << px[44 * kSize + 30] << " want "
            << wantOnWhite;
        EXPECT_EQ(px[10 * kSize + 10], background) << "mode " << mode;
        EXPECT_TRUE(D3D1xNearColor(px[30 * kSize + 44], background, 1))
            << "mode " << mode << " empty part of the layer: " << std::hex << px[30 * kSize + 44];
        EXPECT_EQ(px[48 * kSize + 30], 0xFFFFFFFFu) << "mode " << mode;
        EXPECT_EQ(hal->GetBlendModeDepth(), 0u);
    }
}

// A "layer" group whose "erase" child cuts a hole through it: the background shows there.
TEST_F(D3D1xDrawTest, EraseInsideALayerCutsThroughIt) {
    Ptr<BlendPrimitive> layer = AdoptRef(new BlendPrimitive(2));
    layer->InsertHandle(0, Handle(Box(8, 8, 56, 56)));
    Ptr<BlendPrimitive> erase = AdoptRef(new BlendPrimitive(12));
    erase->InsertHandle(0, Handle(Box(8, 8, 32, 56)));
    Primitive* red = NewPrimitive(SolidFill(0xFFFF0000u));
    Add(red, RectMesh({{8, 8, 56, 56}}));
    Primitive* hole = NewPrimitive(SolidFill(0xFFFFFFFFu));
    Add(hole, RectMesh({{8, 8, 32, 56}}));
    Begin(0xFF0000FFu);
    hal->PushBlendMode(layer.Get());
    Draw(red);
    hal->PushBlendMode(erase.Get());
    Draw(hole);
    hal->PopBlendMode();
    hal->PopBlendMode();
    End();
    EXPECT_EQ(Pixel(20, 30), kBlue);
    EXPECT_EQ(Pixel(40, 30), kRed);
    EXPECT_EQ(Pixel(4, 4), kBlue);
}

} // namespace

#include "render/primitives/ComplexMesh.h"
#include "render/primitives/MeshCache.h"

namespace {

// A layer of two solid fills, each one rectangle, as one complex mesh.
class TwoRectComplexProvider : public MeshProvider {
public:
    void AddRef() override {}
    void Release() override {}
    RectF GetIdentityBounds() override { return RectF(); }
    uint32_t GetFillCount(uint32_t, uint32_t) override { return 2; }
    bool GetMeshData(Render::HAL*, MeshBase*, VertexOutput* output, uint32_t) override {
        VertexFillRange ranges[2];
        for (uint32_t f = 0; f < 2; ++f) {
            ranges[f].VertexCount = 4;
            ranges[f].IndexCount = 6;
            ranges[f].pFormat = &VertexFormat::DefaultFill;
            ranges[f].FillIndex0 = f;
        }
        if (!output->BeginFills(ranges, 2, Matrix2x4::Identity))
            return false;
        const int16_t rects[2][4] = {{0, 0, 8, 8}, {8, 0, 16, 8}};
        for (uint32_t f = 0; f < 2; ++f) {
            uint8_t v[4 * 12] = {};
            for (uint32_t k = 0; k < 4; ++k) {
                int16_t xy[2] = {k & 1 ? rects[f][2] : rects[f][0], k & 2 ? rects[f][3] : rects[f][1]};
                std::memcpy(&v[k * 12], xy, 4);
            }
            const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
            output->SetVertices(f, 0, v, 4);
            output->SetIndices(f, 0, quad, 6);
        }
        output->End();
        return true;
    }
    bool GetFillData(FillDescription* out, uint32_t, uint32_t fill, uint32_t) override {
        *out = FillDescription(FillDescription::kSolid);
        out->Color = fill == 0 ? 0xFFFF0000u : 0xFF0000FFu;
        out->FillType = FillSolid;
        return true;
    }
    void OnMeshDataDropped(MeshBase*) override {}
};

// One complex mesh drawn at three places: instanced where the device has instancing, one draw
// per fill record either way, each fill in its colour.
TEST_F(D3D1xDrawTest, ComplexMeshesDrawEachFillAtEveryMatrix) {
    TwoRectComplexProvider provider;
    Ptr<ComplexMesh> mesh =
        AdoptRef(new ComplexMesh(&provider, hal->GetPrimitiveFillManager(), Matrix2x4::Identity));
    struct Entry {
        MatrixHandle Handle;
        ComplexMesh* pMesh;
    };
    Entry entries[3] = {{Handle(Matrix2x4::Translation(4, 4)), mesh.Get()},
                        {Handle(Matrix2x4::Translation(4, 24)), mesh.Get()},
                        {Handle(Matrix2x4::Translation(30, 40)), mesh.Get()}};
    Begin();
    ASSERT_TRUE(Render::MeshCache::GenerateComplexMesh(hal->GetMeshCache(), hal.Get(), mesh.Get(), true));
    hal->GetMeshCache()->UnlockBuffers();
    ASSERT_EQ(mesh->GetFillRecordCount(), 2u);
    HALEntryRange range{entries, 3, sizeof(Entry)};
    uint64_t before = hal->GetDrawCallCount();
    hal->DrawProcessedComplexMeshes(mesh.Get(), range);
    uint64_t draws = hal->GetDrawCallCount() - before;
    End();
    EXPECT_EQ(draws, hal->GetShaderManager().GetShaderVersion() > 1 ? 2u : 6u);
    const int at[3][2] = {{4, 4}, {4, 24}, {30, 40}};
    for (const auto& p : at) {
        EXPECT_EQ(Pixel(uint32_t(p[0] + 2), uint32_t(p[1] + 2)), kRed);
        EXPECT_EQ(Pixel(uint32_t(p[0] + 10), uint32_t(p[1] + 6)), kBlue);
        EXPECT_EQ(Pixel(uint32_t(p[0] + 17), uint32_t(p[1] + 2)), kBlack);
    }
}

} // namespace

namespace {

// An anti-aliased edge as the tessellator makes it: a body of full edge factor and a one-pixel
// fringe whose outer vertices have factor 0.
class FringeProvider : public MeshProvider {
public:
    void AddRef() override {}
    void Release() override {}
    RectF GetIdentityBounds() override { return RectF(); }
    bool GetMeshData(Render::HAL*, MeshBase*, VertexOutput* output, uint32_t) override {
        // Body 8..30, fringe 30..31 (edge factor 255 at x 30, 0 at x 31), rows 8..40.
        const int16_t xs[3] = {8, 30, 31};
        uint8_t v[6 * 12] = {};
        for (uint32_t i = 0; i < 6; ++i) {
            int16_t xy[2] = {xs[i % 3], int16_t(i < 3 ? 8 : 40)};
            std::memcpy(&v[i * 12], xy, 4);
            std::memset(&v[i * 12 + 4], 0xFF, 4); // white
            v[i * 12 + 8] = i % 3 == 2 ? 0 : 255; // edge factor
            v[i * 12 + 9] = 0;
        }
        const uint16_t idx[12] = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4};
        if (!output->Begin(6, 12, Matrix2x4::Identity))
            return false;
        output->SetVertices(0, 0, v, 6);
        output->SetIndices(0, 0, idx, 12);
        output->End();
        return true;
    }
};

TEST_F(D3D1xDrawTest, AntiAliasedEdgeCoversAboutHalfAtItsFringe) {
    FringeProvider provider;
    Ptr<PrimitiveFill> fill = AdoptRef(
        new PrimitiveFill(PrimitiveFillData(FillVertexColourFactor, 0, &VertexFormat::DefaultFill), nullptr));
    Primitive* p = NewPrimitive(fill.Get());
    Ptr<Mesh> mesh = AdoptRef(new Mesh(&provider, Matrix2x4::Identity, 0.0f, 0));
    Add(p, mesh.Get());
    Begin();
    Draw(p);
    End();
    primitives.clear();
    EXPECT_EQ(Pixel(20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(29, 20), 0xFFFFFFFFu);
    uint32_t edge = Pixel(30, 20);
    EXPECT_TRUE(D3D1xNearColor(edge, 0x808080FFu, 3)) << std::hex << edge;
    EXPECT_EQ(Pixel(31, 20), kBlack);
}

} // namespace

namespace {

// The same frame (fills, a texture, a mask, a blend layer) recorded on a deferred context and
// run at the scene's end gives the pixels of the immediate context.
TEST_F(D3D1xDrawTest, DeferredContextFramesMatchImmediateOnes) {
    auto frame = [&](bool deferred) {
        StartHAL(deferred);
        primitives.clear();
        Primitive* a = NewPrimitive(SolidFill(0xFFFF0000u));
        Add(a, RectMesh({{4, 4, 40, 40}}));
        Primitive* b = NewPrimitive(VertexColourFill());
        Cxform half;
        half.M[Cxform::kMul][3] = 0.5f;
        Add(b, RectMesh({{20, 20, 60, 60}}), Handle(Matrix2x4::Identity, &half));
        Ptr<MaskPrimitive> mask = AdoptRef(new MaskPrimitive(false));
        mask->InsertHandle(0, Handle(Box(0, 0, 64, 64)));
        Primitive* shape = NewPrimitive(MaskFill());
        Add(shape, RectMesh({{0, 30, 64, 50}}));
        Primitive* c = NewPrimitive(SolidFill(0xFF00FF00u));
        Add(c, RectMesh({{0, 0, 64, 64}}));
        Ptr<BlendPrimitive> blend = AdoptRef(new BlendPrimitive(7));
        blend->InsertHandle(0, Handle(Box(32, 0, 64, 32)));
        Primitive* d = NewPrimitive(SolidFill(0xFFFFFFFFu));
        Add(d, RectMesh({{32, 0, 64, 32}}));
        Begin();
        Draw(a);
        Draw(b);
        hal->PushMask_BeginSubmit(mask.Get());
        Draw(shape);
        hal->EndMaskSubmit();
        Draw(c);
        hal->PopMask();
        hal->PushBlendMode(blend.Get());
        Draw(d);
        hal->PopBlendMode();
        End();
        EXPECT_EQ(hal->IsDeferred(), deferred);
        EXPECT_EQ(hal->GetQueuedCommandListCount(), 0u);
        std::vector<uint32_t> px = ReadPixels();
        primitives.clear();
        meshes.clear();
        return px;
    };
    std::vector<uint32_t> immediatePixels = frame(false);
    std::vector<uint32_t> deferredPixels = frame(true);
    EXPECT_EQ(immediatePixels[10 * kSize + 10], kRed);
    EXPECT_EQ(immediatePixels[40 * kSize + 10], kGreen);
    EXPECT_TRUE(immediatePixels == deferredPixels);
}

} // namespace

namespace {

// Masks drawn into a layer of their own, over white: an alpha mask multiplies the content by its
// own alpha, a coverage mask counts every pixel it draws wholly whatever its fill's alpha or
// colour transform; outside the mask nothing of the content shows, and nested layer masks clip
// to their intersection. Expected colours: red over white at the mask's alpha a, 255 (1 - a).
class D3D1xLayerMaskTest : public D3D1xDrawFixture {
protected:
    void DrawMask(const char* kind, uint32_t argb, const Matrix2x4& area, RectMeshProvider::Rect rect) {
        Primitive* p;
        if (std::string(kind) == "solid") {
            p = NewPrimitive(SolidFill(argb));
            Add(p, RectMesh({rect}));
        } else {
            Cxform cx; // white vertex colours at argb's alpha
            cx.M[Cxform::kMul][3] = float(argb >> 24) / 255.0f;
            p = NewPrimitive(VertexColourFill());
            Add(p, RectMesh({rect}), Handle(Matrix2x4::Identity, &cx));
        }
        Ptr<MaskPrimitive> mask = AdoptRef(new MaskPrimitive(false, layer));
        mask->InsertHandle(0, Handle(area));
        masks.push_back(mask);
        hal->PushMask_BeginSubmit(mask.Get());
        Draw(p);
        hal->EndMaskSubmit();
    }
    uint32_t layer = 0;
    std::vector<Ptr<MaskPrimitive>> masks;
};

TEST_F(D3D1xLayerMaskTest, ContentIsMultipliedByTheMask) {
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    const uint32_t halfGrey = uint32_t(std::lround(255.0 * (1.0 - 128.0 / 255.0)));
    const uint32_t halfRed = 0xFF0000FFu | halfGrey << 16 | halfGrey << 8;
    struct Case {
        const char* what;
        uint32_t layer;
        const char* fill;
        uint32_t maskArgb;
        Matrix2x4 area;
        uint32_t inside;
    };
    const Case cases[] = {
        {"alpha mask at alpha 128", MaskPrimitive::kLayerAlpha, "solid", 0x80000000u, Box(0, 0, 64, 64),
         halfRed},
        {"opaque alpha mask", MaskPrimitive::kLayerAlpha, "solid", 0xFF0000FFu, Box(0, 0, 64, 64), kRed},
        {"alpha mask from a colour transform", MaskPrimitive::kLayerAlpha, "vertex", 0x80000000u,
         Box(0, 0, 64, 64), halfRed},
        {"coverage mask of a half transparent fill", MaskPrimitive::kLayerCoverage, "solid", 0x80000000u,
         Box(0, 0, 64, 64), kRed},
        {"coverage mask under an alpha transform", MaskPrimitive::kLayerCoverage, "vertex", 0x80000000u,
         Box(0, 0, 64, 64), kRed},
        {"coverage mask, layer over the mask's area only", MaskPrimitive::kLayerCoverage, "solid",
         0xFF000000u, Box(16, 16, 48, 48), kRed},
    };
    for (const Case& c : cases) {
        layer = c.layer;
        Begin(kWhite);
        DrawMask(c.fill, c.maskArgb, c.area, {16, 16, 48, 48});
        Primitive* content = NewPrimitive(SolidFill(0xFFFF0000u));
        Add(content, RectMesh({{8, 8, 56, 56}}));
        Draw(content);
        hal->PopMask();
        End();
        std::vector<uint32_t> px = ReadPixels();
        EXPECT_TRUE(D3D1xNearColor(px[32 * kSize + 32], c.inside, 2))
            << c.what << ": " << std::hex << px[32 * kSize + 32] << " want " << c.inside;
        EXPECT_TRUE(D3D1xNearColor(px[17 * kSize + 17], c.inside, 2)) << c.what << ": the mask's corner";
        EXPECT_EQ(px[12 * kSize + 12], kWhite) << c.what << ": content outside the mask";
        EXPECT_EQ(px[32 * kSize + 52], kWhite) << c.what << ": content outside the mask";
        EXPECT_EQ(px[2 * kSize + 2], kWhite) << c.what << ": the mask itself is not drawn";
    }
}

TEST_F(D3D1xLayerMaskTest, NestedMasksClipToTheirIntersection) {
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    for (uint32_t l : {uint32_t(MaskPrimitive::kLayerCoverage), uint32_t(MaskPrimitive::kLayerAlpha)}) {
        layer = l;
        Begin(kWhite);
        DrawMask("solid", 0xFF000000u, Box(8, 8, 40, 40), {8, 8, 40, 40});
        DrawMask("solid", 0xFF000000u, Box(24, 24, 56, 56), {24, 24, 56, 56});
        Primitive* content = NewPrimitive(SolidFill(0xFFFF0000u));
        Add(content, RectMesh({{0, 0, 64, 64}}));
        Draw(content);
        hal->PopMask();
        hal->PopMask();
        // Drawn after both pops: nothing clips it any more.
        Primitive* after = NewPrimitive(SolidFill(0xFF0000FFu));
        Add(after, RectMesh({{0, 60, 4, 64}}));
        Draw(after);
        End();
        std::vector<uint32_t> px = ReadPixels();
        EXPECT_EQ(px[32 * kSize + 32], kRed) << l;
        EXPECT_EQ(px[16 * kSize + 16], kWhite) << l << ": inside the outer mask only";
        EXPECT_EQ(px[48 * kSize + 48], kWhite) << l << ": inside the inner mask only";
        EXPECT_EQ(px[4 * kSize + 60], kWhite) << l;
        EXPECT_EQ(px[62 * kSize + 2], kBlue) << l << ": drawn after the masks";
    }
}

// The mask's layer and its content's layer come from the pool of temporary targets, which hands
// out a buffer somewhat larger than asked for (within 32/27 of the area, sizes in steps of 32): a
// 256 x 224 buffer left from before serves the mask's 224 x 224 layer while the content gets a new
// 224 x 224 one. Each layer is read through its own buffer's size, so the mask still cuts the
// content at its own rectangle.
class D3D1xWideLayerMaskTest : public D3D1xLayerMaskTest {
protected:
    static constexpr uint32_t kWide = 256;
    void SetUp() override {
        D3D1xLayerMaskTest::SetUp();
        if (HasFatalFailure())
            return;
        BindTarget(kWide);
        if (HasFatalFailure())
            return;
        StartHAL(false);
    }
    void BeginWide(uint32_t background) {
        ASSERT_TRUE(hal->BeginFrame());
        Viewport vp;
        vp.BufferWidth = vp.BufferHeight = vp.Width = vp.Height = int32_t(kWide);
        hal->BeginDisplay(Color(background), vp, false, Matrix2x4::Identity);
        ASSERT_TRUE(hal->GetStatus() & Render::HAL::kStatusInDisplay);
    }
};

TEST_F(D3D1xWideLayerMaskTest, MaskAndContentLayersOfDifferentBufferSizes) {
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    for (uint32_t l : {uint32_t(MaskPrimitive::kLayerCoverage), uint32_t(MaskPrimitive::kLayerAlpha)}) {
        layer = l;
        BeginWide(kWhite);
        {
            Ptr<RenderTarget> earlier = AdoptRef(hal->CreateTempRenderTarget(256, 224, true));
            ASSERT_TRUE(earlier);
            ASSERT_EQ(earlier->GetWidth(), 256u);
            earlier->SetStatus(RenderTarget::kAvailable);
        }
        DrawMask("solid", 0xFF000000u, Box(0, 0, 224, 224), {64, 64, 160, 160});
        Primitive* content = NewPrimitive(SolidFill(0xFFFF0000u));
        Add(content, RectMesh({{0, 0, 224, 224}}));
        Draw(content);
        hal->PopMask();
        End();
        std::vector<uint32_t> px = ReadPixels();
        ASSERT_EQ(px.size(), size_t(kWide) * kWide);
        const struct {
            uint32_t x, y, rgba;
            const char* what;
        } probes[] = {
            {112, 112, kRed, "inside"},
            {66, 112, kRed, "inside the left edge"},
            {157, 112, kRed, "inside the right edge"},
            {112, 157, kRed, "inside the bottom edge"},
            {60, 112, kWhite, "left of the mask"},
            {172, 112, kWhite, "right of the mask"},
            {112, 60, kWhite, "above the mask"},
            {112, 172, kWhite, "below the mask"},
        };
        for (const auto& p : probes)
            EXPECT_EQ(px[p.y * kWide + p.x], p.rgba)
                << l << ": " << p.what << std::hex << " " << px[p.y * kWide + p.x];
    }
}

} // namespace

namespace {

// Rectangle masks (a scroll window's): where the rectangle lands axis-aligned on whole pixels the
// scissor rectangle clips and no layer is made; elsewhere the coverage layers do. Expected pixels
// come from the geometry: the content's red where content and clip overlap, white elsewhere.
class D3D1xRectangleMaskTest : public D3D1xDrawTest {
protected:
    // Pushes a rectangle mask placed by area (the unit square onto it); its own shape is a
    // blue rectangle over the area's bounds, which must never show.
    void PushRectangle(const Matrix2x4& area, RectMeshProvider::Rect shape, uint32_t layer,
                       const Matrix2x4& shapePlace = Matrix2x4::Identity) {
        Ptr<MaskPrimitive> mask = AdoptRef(new MaskPrimitive(false, layer));
        mask->InsertHandle(0, Handle(area));
        masks.push_back(mask);
        Primitive* p = NewPrimitive(SolidFill(0xFF0000FFu));
        Add(p, RectMesh({shape}), Handle(shapePlace));
        hal->PushMask_BeginSubmit(mask.Get());
        Draw(p);
        hal->EndMaskSubmit();
    }
    void Fill(RectMeshProvider::Rect r, uint32_t argb) {
        Primitive* p = NewPrimitive(SolidFill(argb));
        Add(p, RectMesh({r}));
        Draw(p);
    }
    HALStats Stats() {
        HALStats s;
        hal->GetStats(&s, true);
        return s;
    }
    std::vector<Ptr<MaskPrimitive>> masks;
    static constexpr uint32_t kWhite = 0xFFFFFFFFu;
    static constexpr uint32_t kRectangle = MaskPrimitive::kLayerCoverage | MaskPrimitive::kLayerRectangle;
};

TEST_F(D3D1xRectangleMaskTest, ClipsLikeTheLayerWithoutMakingTargets) {
    struct Case {
        const char* what;
        Matrix2x4 area;
        RectMeshProvider::Rect shape;
        uint32_t layer;
        bool scissor;
        int x1, y1, x2, y2; // the drawn red, content 8..48 x 4..60 clipped by the area
    };
    // The unit square onto 16..56 x 20..40 with its axes swapped.
    const Matrix2x4 turned = Matrix2x4::FromAffine(0, 40, 16, 20, 0, 20);
    const Case cases[] = {
        {"coverage layer (the reference)",
         Box(16, 20, 56, 40),
         {16, 20, 56, 40},
         MaskPrimitive::kLayerCoverage,
         false,
         16,
         20,
         48,
         40},
        {"rectangle on whole pixels",
         Box(16, 20, 56, 40),
         {16, 20, 56, 40},
         kRectangle,
         true,
         16,
         20,
         48,
         40},
        {"rectangle with its axes swapped", turned, {16, 20, 56, 40}, kRectangle, true, 16, 20, 48, 40},
        {"rectangle wider than the target",
         Box(-10, 0, 90, 30),
         {-10, 0, 90, 30},
         kRectangle,
         true,
         8,
         4,
         48,
         30},
    };
    for (const Case& c : cases) {
        Begin(kWhite);
        Stats();
        PushRectangle(c.area, c.shape, c.layer);
        Fill({8, 4, 48, 60}, 0xFFFF0000u);
        hal->PopMask();
        const HALStats s = Stats();
        End();
        ExpectRect(ReadPixels(), c.x1, c.y1, c.x2, c.y2, kRed, 0xFFFFFFFFu, c.what);
        EXPECT_EQ(s.Masks, 1u) << c.what;
        EXPECT_EQ(s.ScissorMasks, c.scissor ? 1u : 0u) << c.what;
        // The layers bind the mask's target, the display's, the content's and the display's again.
        EXPECT_EQ(s.RenderTargets, c.scissor ? 0u : 4u) << c.what;
    }
}

TEST_F(D3D1xRectangleMaskTest, OffWholePixelsOrTurnedTheLayersClip) {
    struct Case {
        const char* what;
        Matrix2x4 area;
        RectMeshProvider::Rect shape;
        Matrix2x4 shapePlace;
    };
    Matrix2x4 turn;
    turn.AppendRotation(0.5f);
    turn.AppendTranslation(32, 32);
    Matrix2x4 rotated = Box(-12, -12, 12, 12);
    rotated.Append(turn);
    const Case cases[] = {
        {"half-pixel edge", Box(16.5f, 20, 56, 40), {16.5f, 20, 56, 40}, Matrix2x4::Identity},
        {"rotated", rotated, {-12, -12, 12, 12}, turn},
    };
    for (const Case& c : cases) {
        Begin(kWhite);
        Stats();
        PushRectangle(c.area, c.shape, kRectangle, c.shapePlace);
        Fill({0, 0, 64, 64}, 0xFFFF0000u);
        hal->PopMask();
        const HALStats s = Stats();
        End();
        EXPECT_EQ(s.ScissorMasks, 0u) << c.what;
        EXPECT_EQ(s.RenderTargets, 4u) << c.what;
        // The centre of the shape red, far outside it white.
        std::vector<uint32_t> px = ReadPixels();
        const PointF centre = c.area.Transform(PointF(0.5f, 0.5f));
        EXPECT_EQ(px[size_t(centre.y) * kSize + size_t(centre.x)], kRed) << c.what;
        EXPECT_EQ(px[2 * kSize + 2], kWhite) << c.what;
        EXPECT_EQ(px[62 * kSize + 62], kWhite) << c.what;
    }
}

// Nested clips intersect and pop back out; a layer pushed inside a clip draws its own pixels
// unclipped and is clipped when it composites back.
TEST_F(D3D1xRectangleMaskTest, NestedClipsAndLayersInsideThem) {
    Begin(kWhite);
    PushRectangle(Box(8, 8, 40, 40), {8, 8, 40, 40}, kRectangle);
    PushRectangle(Box(24, 16, 64, 56), {24, 16, 64, 56}, kRectangle);
    Fill({0, 0, 64, 64}, 0xFFFF0000u); // 24..40 x 16..40
    hal->PopMask();
    Fill({0, 0, 64, 12}, 0xFF00FF00u); // back to the first clip: 8..64 x 8..12 is inside it
    hal->PopMask();
    End();
    std::vector<uint32_t> px = ReadPixels();
    for (int y = 8; y < 12; ++y) {
        for (int x = 8; x < 40; ++x) {
            EXPECT_EQ(px[size_t(y) * kSize + x], kGreen) << x << "," << y;
            px[size_t(y) * kSize + x] = kWhite;
        }
    }
    ExpectRect(px, 24, 16, 40, 40, kRed, kWhite, "two clips");

    Begin(kWhite);
    PushRectangle(Box(8, 8, 40, 40), {8, 8, 40, 40}, kRectangle);
    PushRectangle(Box(24, 24, 56, 56), {24, 24, 56, 56}, MaskPrimitive::kLayerCoverage);
    Fill({0, 0, 64, 64}, 0xFFFF0000u);
    hal->PopMask();
    hal->PopMask();
    Fill({60, 60, 64, 64}, 0xFF00FF00u); // after the pops nothing clips
    End();
    px = ReadPixels();
    for (int y = 60; y < 64; ++y) {
        for (int x = 60; x < 64; ++x) {
            EXPECT_EQ(px[size_t(y) * kSize + x], kGreen);
            px[size_t(y) * kSize + x] = kWhite;
        }
    }
    ExpectRect(px, 24, 24, 40, 40, kRed, kWhite, "a layer mask inside a clip");
}

} // namespace
