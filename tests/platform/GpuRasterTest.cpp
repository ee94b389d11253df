// Triangle drawing through native shaders: fill rule, clipping, viewport, scissor, blending,
// depth and stencil, interpolation, sampling and the draw variants.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/GpuTestSupport.h"

using namespace Rediduduv::Platform::Gpu;
using namespace Rediduduv::Platform::Gpu::Testing;

namespace {
// Draws a few triangles into targets a few pixels wide, reads the pixels back and compares exact
// colour words or a text map with '#' where a pixel differs from the clear colour. A GpuFixture
// made anew for a test or case supplies the device, context, target and basic shaders; the test
// changes the state it is about, then draws and reads. State set on the context stays until it is
// replaced, so within a test the order of state calls, clears and draws matters.
const float kRed[] = {1, 0, 0, 1};
const float kGreen[] = {0, 1, 0, 1};
const float kBlue[] = {0, 0, 1, 1};
// Stored as exactly 64 (0x40); two additive layers give 128 (0x80), so a pixel drawn twice can be
// told from one drawn once, which full red would hide by clamping.
const float kQuarterRed[] = {64.0f / 255.0f, 0, 0, 1};
// Pixel words hold red in the top byte, then green, blue and alpha, so this is opaque black; alpha
// counts in the comparisons too.
constexpr uint32_t kBlack = 0x000000FF;

// Blends colour with the given factors but takes alpha from the source (One and Zero), so opaque
// layers still read back alpha 255. The check is an EXPECT because gtest's ASSERT macros do not
// compile in a function that returns a value.
Ref<BlendState> MakeBlend(Device* device, Blend src, Blend dst, BlendOp op = BlendOp::Add) {
    BlendDesc bd;
    bd.renderTarget[0].blendEnable = true;
    bd.renderTarget[0].srcBlend = src;
    bd.renderTarget[0].destBlend = dst;
    bd.renderTarget[0].blendOp = op;
    bd.renderTarget[0].srcBlendAlpha = Blend::One;
    bd.renderTarget[0].destBlendAlpha = Blend::Zero;
    Ref<BlendState> state;
    EXPECT_EQ(device->CreateBlendState(bd, state.Put()), Result::Ok);
    return state;
}
} // namespace

TEST(GpuRaster, TopLeftRuleKeepsCentresOnTopAndLeftEdgesOnly) {
    GpuFixture f(6, 6);
    f.Clear(0, 0, 0, 1);
    // Top edge y = 0.5 and left edge x = 0.5 run through pixel centres; so does the hypotenuse.
    f.Draw({f.At(0.5f, 0.5f, kRed), f.At(4.5f, 0.5f, kRed), f.At(0.5f, 4.5f, kRed)});
    // The slanted edge is the line x + y = 5. Pixel (3, 0) has its centre at (3.5, 0.5), sum 4,
    // and is in; pixel (4, 0) has (4.5, 0.5), lies on that right-hand edge and is out.
    std::vector<std::string> expected = {"####..", "###...", "##....", "#.....", "......", "......"};
    EXPECT_EQ(GpuCoverage(f.ReadPixels(), 6, kBlack), expected);
}

TEST(GpuRaster, TrianglesSharingAnEdgeCoverEveryPixelOnce) {
    // Both windings, additive blending: a pixel drawn twice would read 128.
    for (bool clockwise : {true, false}) {
        GpuFixture f(6, 6);
        f.Clear(0, 0, 0, 1);
        Ref<BlendState> add = MakeBlend(f.device.Get(), Blend::One, Blend::One);
        f.context->OMSetBlendState(add.Get(), nullptr, 0xFFFFFFFF);
        // The shared diagonal b-c passes through the centres of pixels (3, 1), (2, 2) and (1, 3).
        // The fill rule must give these to one of the two triangles: in neither they would stay
        // black, in both they would read 128.
        ColorVertex a = f.At(0.5f, 0.5f, kQuarterRed), b = f.At(4.5f, 0.5f, kQuarterRed),
                    c = f.At(0.5f, 4.5f, kQuarterRed), d = f.At(4.5f, 4.5f, kQuarterRed);
        if (clockwise)
            f.Draw({a, b, c, b, d, c});
        else
            f.Draw({a, c, b, b, c, d});
        std::vector<uint32_t> pixels = f.ReadPixels();
        for (uint32_t y = 0; y < 6; ++y) {
            for (uint32_t x = 0; x < 6; ++x) {
                // Centres at 4.5 lie on the right or bottom edge and stay out, which leaves
                // columns and rows 0 to 3.
                uint32_t want = (x < 4 && y < 4) ? 0x400000FFu : kBlack;
                EXPECT_EQ(pixels[y * 6 + x], want) << "pixel " << x << "," << y << " clockwise " << clockwise;
            }
        }
    }
}

TEST(GpuRaster, CullModesFollowWindingAndFrontFaceSetting) {
    struct Case {
        CullMode cull;
        bool frontCounterClockwise;
        bool drawnClockwise; // is a clockwise triangle drawn?
    };
    // With frontCounterClockwise false a clockwise triangle is a front face, so culling Back keeps
    // it and culling Front removes it. With the flag set it becomes a back face, and culling Back
    // removes it.
    const Case cases[] = {
        {CullMode::Back, false, true},
        {CullMode::Front, false, false},
        {CullMode::Back, true, false},
        {CullMode::None, false, true},
    };
    for (const Case& c : cases) {
        GpuFixture f(4, 4);
        f.Clear(0, 0, 0, 1);
        RasterizerDesc rd;
        rd.cullMode = c.cull;
        rd.frontCounterClockwise = c.frontCounterClockwise;
        Ref<RasterizerState> rs;
        ASSERT_EQ(f.device->CreateRasterizerState(rd, rs.Put()), Result::Ok);
        f.context->RSSetState(rs.Get());
        f.Draw({f.At(0, 0, kRed), f.At(4, 0, kRed), f.At(0, 4, kRed)}); // clockwise on screen
        bool drawn = f.ReadPixels()[0] != kBlack;
        EXPECT_EQ(drawn, c.drawnClockwise) << "cull " << static_cast<int>(c.cull);
    }
}

TEST(GpuRaster, ViewportAndScissorLimitTheDrawnPixels) {
    GpuFixture f(8, 8);
    f.Clear(0, 0, 0, 1);
    // Clip coordinates -1 to 1 are spread over pixels 2 to 6 in x and y, so the quad fills columns
    // and rows 2 to 5.
    Viewport vp{2, 2, 4, 4, 0, 1};
    f.context->RSSetViewports(1, &vp);
    // A quad over the whole viewport, in clip space.
    ColorVertex tl{-1, 1, 0.5f, 1, 1, 0, 0, 1}, tr{1, 1, 0.5f, 1, 1, 0, 0, 1},
        bl{-1, -1, 0.5f, 1, 1, 0, 0, 1}, br{1, -1, 0.5f, 1, 1, 0, 0, 1};
    f.Draw({tl, tr, bl, tr, br, bl});
    std::vector<std::string> expected = {"........", "........", "..####..", "..####..",
                                         "..####..", "..####..", "........", "........"};
    EXPECT_EQ(GpuCoverage(f.ReadPixels(), 8, kBlack), expected);

    RasterizerDesc rd;
    rd.cullMode = CullMode::None;
    rd.scissorEnable = true;
    Ref<RasterizerState> scissored;
    ASSERT_EQ(f.device->CreateRasterizerState(rd, scissored.Put()), Result::Ok);
    // The red square from the first half would otherwise show up in the second coverage map.
    f.Clear(0, 0, 0, 1);
    Viewport full{0, 0, 8, 8, 0, 1};
    f.context->RSSetViewports(1, &full);
    f.context->RSSetState(scissored.Get());
    // Left 1, top 5, right 3, bottom 8, with right and bottom exclusive: columns 1 and 2 and rows
    // 5 to 7 pass. The viewport now spans the target, so the scissor alone cuts the quad.
    Rect scissor{1, 5, 3, 8};
    f.context->RSSetScissorRects(1, &scissor);
    f.Draw({tl, tr, bl, tr, br, bl});
    expected = {"........", "........", "........", "........",
                "........", ".##.....", ".##.....", ".##....."};
    EXPECT_EQ(GpuCoverage(f.ReadPixels(), 8, kBlack), expected);
}

TEST(GpuRaster, HugeAndNearClippedTrianglesStillCoverCorrectly) {
    GpuFixture f(8, 8);
    Ref<BlendState> add = MakeBlend(f.device.Get(), Blend::One, Blend::One);
    f.context->OMSetBlendState(add.Get(), nullptr, 0xFFFFFFFF);
    f.Clear(0, 0, 0, 1);
    // Far outside the guard band: the clipped pieces must still cover each pixel exactly once.
    float big = 1.0e6f;
    // The two triangles share the diagonal x + y = 0, which touches the target just at its corner.
    // The pixel centres have x + y of at least 1 and belong to the second triangle; if the first
    // spilled over through lost precision, red would read 0x80.
    f.Draw({f.At(-big, -big, kQuarterRed), f.At(big, -big, kQuarterRed), f.At(-big, big, kQuarterRed),
            f.At(big, -big, kQuarterRed), f.At(big, big, kQuarterRed), f.At(-big, big, kQuarterRed)});
    for (uint32_t p : f.ReadPixels())
        EXPECT_EQ(p, 0x400000FFu);

    // A triangle reaching behind the near plane keeps its part in front.
    f.context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    f.Clear(0, 0, 0, 1);
    // Depth falls from 0.5 at the bottom to -1 at the top and reaches 0 at y = -1/3, 5.33 pixels
    // from the top. Row 5 (centre 5.5) has depth about 0.03 and stays; row 4 (centre 4.5) has
    // about -0.16 and is cut. A near plane at -1 would keep row 4, so this also pins the near
    // limit to 0.
    ColorVertex front1{-1, -1, 0.5f, 1, 0, 1, 0, 1}, front2{1, -1, 0.5f, 1, 0, 1, 0, 1},
        behind{0, 1, -1.0f, 1, 0, 1, 0, 1};
    f.Draw({front1, behind, front2});
    std::vector<uint32_t> pixels = f.ReadPixels();
    EXPECT_EQ(pixels[7 * 8 + 4], 0x00FF00FFu); // bottom row, z in range
    EXPECT_EQ(pixels[5 * 8 + 4], 0x00FF00FFu); // still in front
    EXPECT_EQ(pixels[4 * 8 + 4], kBlack);      // behind the near plane
}

TEST(GpuRaster, ColoursInterpolateAcrossTheTriangle) {
    GpuFixture f(16, 16);
    f.Clear(0, 0, 0, 1);
    // The legs are 32 pixels long, twice the target's side, so the triangle covers the whole
    // target and a corner's weight changes by 1/32 per pixel.
    f.Draw({f.At(0, 0, kRed), f.At(32, 0, kGreen), f.At(0, 32, kBlue)});
    std::vector<uint32_t> pixels = f.ReadPixels();
    // Pixel (4, 8): centre (4.5, 8.5) has weights green 4.5/32, blue 8.5/32, red the rest.
    uint32_t p = pixels[8 * 16 + 4];
    auto near = [](uint32_t channel, double expected) {
        return std::abs(double(channel) - expected * 255.0) <= 1.0;
    };
    EXPECT_TRUE(near(p >> 24, 1.0 - 13.0 / 32.0)) << std::hex << p;
    EXPECT_TRUE(near((p >> 16) & 255, 4.5 / 32.0)) << std::hex << p;
    EXPECT_TRUE(near((p >> 8) & 255, 8.5 / 32.0)) << std::hex << p;
}

TEST(GpuRaster, VaryingsArePerspectiveCorrect) {
    GpuFixture f(16, 4);
    f.Clear(0, 0, 0, 1);
    // Left edge at w = 1 with red 0, right edge at w = 3 with red 1; positions scaled by w.
    float w1 = 1.0f, w3 = 3.0f;
    // Multiplying x, y and z by w cancels in the divide: the quad fills the target at depth 0.5,
    // and w affects just how red is interpolated.
    ColorVertex l0{-1 * w1, 1 * w1, 0.5f * w1, w1, 0, 0, 0, 1},
        l1{-1 * w1, -1 * w1, 0.5f * w1, w1, 0, 0, 0, 1};
    ColorVertex r0{1 * w3, 1 * w3, 0.5f * w3, w3, 1, 0, 0, 1}, r1{1 * w3, -1 * w3, 0.5f * w3, w3, 1, 0, 0, 1};
    f.Draw({l0, r0, l1, r0, r1, l1});
    std::vector<uint32_t> pixels = f.ReadPixels();
    for (uint32_t x : {2u, 8u, 13u}) {
        double t = (x + 0.5) / 16.0; // screen-space fraction
        // Red / w and 1 / w run linearly across the screen, and their quotient is the value at the
        // pixel. At x = 8, t is 0.53125 and red is 0.177 / (0.469 + 0.177) = 0.274, about 70 of
        // 255; plain linear interpolation would give about 135.
        double red = (t / w3) / ((1 - t) / w1 + t / w3);
        EXPECT_NEAR(double(pixels[16 + x] >> 24), red * 255.0, 1.0) << "x " << x;
    }
}

TEST(GpuRaster, BlendModesCombineSourceAndDestination) {
    struct Case {
        Blend src, dst;
        BlendOp op;
        // Alpha reads 0x80 in each case, because the alpha factors used below are One and Zero
        // with Add, whatever the colour operation is.
        uint32_t expected;
    };
    // Destination blue (0, 0, 255, 255); source red at alpha 128.
    const Case cases[] = {
        {Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, 0x80007F80u},
        {Blend::One, Blend::One, BlendOp::Add, 0xFF00FF80u},
        {Blend::DestColor, Blend::Zero, BlendOp::Add, 0x00000080u},
        {Blend::One, Blend::One, BlendOp::RevSubtract, 0x0000FF80u},
        {Blend::One, Blend::One, BlendOp::Max, 0xFF00FF80u},
    };
    // SrcAlpha gives red 128 and leaves blue 255 - 128 = 127 (0x7F). DestColor multiplies red by
    // the stored red, 0, giving black. RevSubtract takes the source from the destination, so red
    // clamps at 0 and blue stays 255.
    for (const Case& c : cases) {
        GpuFixture f(2, 2);
        f.Clear(0, 0, 1, 1);
        BlendDesc bd;
        bd.renderTarget[0] = RenderTargetBlendDesc{true,       c.src,       c.dst,        c.op,
                                                   Blend::One, Blend::Zero, BlendOp::Add, kColorWriteAll};
        Ref<BlendState> blend;
        ASSERT_EQ(f.device->CreateBlendState(bd, blend.Put()), Result::Ok);
        f.context->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFF);
        const float src[] = {1, 0, 0, 128.0f / 255.0f};
        f.Draw({f.At(-1, -1, src), f.At(8, -1, src), f.At(-1, 8, src)});
        EXPECT_EQ(f.ReadPixels()[0], c.expected) << std::hex << "case " << c.expected;
    }
}

TEST(GpuRaster, WriteMaskAndNoColourBlendStateKeepChannels) {
    GpuFixture f(2, 2);
    f.Clear(0.0f, 0.0f, 1.0f, 1.0f);
    BlendDesc bd;
    bd.renderTarget[0].renderTargetWriteMask = kColorWriteRed | kColorWriteAlpha;
    Ref<BlendState> mask;
    ASSERT_EQ(f.device->CreateBlendState(bd, mask.Put()), Result::Ok);
    f.context->OMSetBlendState(mask.Get(), nullptr, 0xFFFFFFFF);
    const float white[] = {1, 1, 1, 0.5f};
    f.Draw({f.At(-1, -1, white), f.At(8, -1, white), f.At(-1, 8, white)});
    // Red and alpha come from the source, with 0.5 stored as 0x80. Green staying 0 shows that the
    // mask works, as white would raise it to 255; blue is 255 either way.
    EXPECT_EQ(f.ReadPixels()[0], 0xFF00FF80u);
}

TEST(GpuRaster, DepthTestKeepsTheNearerTriangleWhateverTheOrder) {
    // Both orders must end green: red at 0.75 fails against a stored 0.25, and green at 0.25
    // passes against 0.75. The test sets no depth-stencil state, so it relies on the one already
    // in force to test and write depth.
    for (bool nearFirst : {true, false}) {
        GpuFixture f(4, 4);
        Texture2DDesc dd;
        dd.width = dd.height = 4;
        dd.format = Format::D24UnormS8Uint;
        dd.bindFlags = kBindDepthStencil;
        Ref<Texture2D> depth;
        Ref<DepthStencilView> dsv;
        ASSERT_EQ(f.device->CreateTexture2D(dd, nullptr, depth.Put()), Result::Ok);
        ASSERT_EQ(f.device->CreateDepthStencilView(depth.Get(), nullptr, dsv.Put()), Result::Ok);
        RenderTargetView* views[] = {f.rtv.Get()};
        f.context->OMSetRenderTargets(1, views, dsv.Get());
        f.context->ClearDepthStencilView(dsv.Get(), kClearDepth | kClearStencil, 1.0f, 0);
        f.Clear(0, 0, 0, 1);
        auto tri = [&](const float* colour, float z) {
            f.Draw({f.At(-1, -1, colour, z), f.At(9, -1, colour, z), f.At(-1, 9, colour, z)});
        };
        if (nearFirst) {
            tri(kGreen, 0.25f);
            tri(kRed, 0.75f);
        } else {
            tri(kRed, 0.75f);
            tri(kGreen, 0.25f);
        }
        EXPECT_EQ(f.ReadPixels()[5], 0x00FF00FFu) << "near first " << nearFirst;
    }
}

TEST(GpuRaster, StencilMaskLimitsLaterDrawing) {
    GpuFixture f(4, 4);
    Texture2DDesc dd;
    dd.width = dd.height = 4;
    dd.format = Format::D24UnormS8Uint;
    dd.bindFlags = kBindDepthStencil;
    Ref<Texture2D> depth;
    Ref<DepthStencilView> dsv;
    ASSERT_EQ(f.device->CreateTexture2D(dd, nullptr, depth.Put()), Result::Ok);
    ASSERT_EQ(f.device->CreateDepthStencilView(depth.Get(), nullptr, dsv.Put()), Result::Ok);
    RenderTargetView* views[] = {f.rtv.Get()};
    f.context->OMSetRenderTargets(1, views, dsv.Get());
    f.context->ClearDepthStencilView(dsv.Get(), kClearDepth | kClearStencil, 1.0f, 0);
    f.Clear(0, 0, 0, 1);

    // Write reference 1 into the left half, without colour.
    DepthStencilDesc write;
    write.depthEnable = false;
    write.stencilEnable = true;
    // The operations are for stencil fail, depth fail and pass, then the comparison: Always with
    // Replace stores the reference wherever the triangles land. Both faces get the same, so
    // winding does not matter.
    write.frontFace = write.backFace =
        DepthStencilOpDesc{StencilOp::Keep, StencilOp::Keep, StencilOp::Replace, Comparison::Always};
    DepthStencilDesc test = write;
    // The reference is the left operand: 1 <= 1 passes in the left half and 1 <= 0 fails in the
    // right. With the operands swapped, both halves would pass.
    test.frontFace = test.backFace =
        DepthStencilOpDesc{StencilOp::Keep, StencilOp::Keep, StencilOp::Keep, Comparison::LessEqual};
    Ref<DepthStencilState> writeState, testState;
    ASSERT_EQ(f.device->CreateDepthStencilState(write, writeState.Put()), Result::Ok);
    ASSERT_EQ(f.device->CreateDepthStencilState(test, testState.Put()), Result::Ok);
    BlendDesc noColour;
    noColour.renderTarget[0].renderTargetWriteMask = 0;
    Ref<BlendState> noColourState;
    ASSERT_EQ(f.device->CreateBlendState(noColour, noColourState.Put()), Result::Ok);

    f.context->OMSetDepthStencilState(writeState.Get(), 1);
    f.context->OMSetBlendState(noColourState.Get(), nullptr, 0xFFFFFFFF);
    f.Draw({f.At(0, 0, kRed), f.At(2, 0, kRed), f.At(0, 4, kRed), f.At(2, 0, kRed), f.At(2, 4, kRed),
            f.At(0, 4, kRed)});
    // Draw everywhere where the reference 1 is not above the stored value.
    f.context->OMSetDepthStencilState(testState.Get(), 1);
    f.context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    f.Draw({f.At(-1, -1, kGreen), f.At(9, -1, kGreen), f.At(-1, 9, kGreen)});
    std::vector<std::string> expected = {"##..", "##..", "##..", "##.."};
    EXPECT_EQ(GpuCoverage(f.ReadPixels(), 4, kBlack), expected);
}

TEST(GpuRaster, IndexedStripAndInstancedDrawsAssembleTheSameQuad) {
    GpuFixture f(4, 4);
    std::vector<ColorVertex> quad = {f.At(0, 0, kRed), f.At(4, 0, kRed), f.At(0, 4, kRed), f.At(4, 4, kRed)};
    Ref<Buffer> vertices = f.MakeVertexBuffer(quad);
    f.BindVertices(f.context.Get(), vertices.Get());

    // Indexed list, 16-bit indices, with a base vertex.
    const uint16_t indices[] = {9, 9, 0, 1, 2, 1, 3, 2};
    BufferDesc ib;
    ib.byteWidth = sizeof(indices);
    ib.bindFlags = kBindIndexBuffer;
    SubresourceData init{indices, 0, 0};
    Ref<Buffer> indexBuffer;
    ASSERT_EQ(f.device->CreateBuffer(ib, &init, indexBuffer.Put()), Result::Ok);
    // The offset is in bytes: 4 skips the two leading 9s, which refer to no vertex, and leaves
    // triangles 0, 1, 2 and 1, 3, 2.
    f.context->IASetIndexBuffer(indexBuffer.Get(), Format::R16Uint, 4);
    f.Clear(0, 0, 0, 1);
    f.context->DrawIndexed(6, 0, 0);
    for (uint32_t p : f.ReadPixels())
        EXPECT_EQ(p, 0xFF0000FFu);

    // Strip of the four vertices.
    f.Clear(0, 0, 0, 1);
    f.context->IASetPrimitiveTopology(PrimitiveTopology::TriangleStrip);
    f.context->Draw(4, 0);
    for (uint32_t p : f.ReadPixels())
        EXPECT_EQ(p, 0xFF0000FFu);

    // Indices past the end of the buffer read as 0 instead of faulting.
    f.context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
    // Starting at index 2, four indices remain: 2, 1, 3, 2. The rest read as 0, so the triangles
    // after 2, 1, 3 repeat vertex 0 and have no area. There is no clear in between, so the target
    // must simply stay red.
    f.context->DrawIndexed(600, 2, 0);
    f.context->DrawIndexedInstanced(6, 3, 2, 0, 0);
    for (uint32_t p : f.ReadPixels())
        EXPECT_EQ(p, 0xFF0000FFu);
}

TEST(GpuRaster, PixelProgramsSampleTexturesAndMayDiscard) {
    GpuFixture f(4, 4);
    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Texture2DDesc td;
    td.width = td.height = 2;
    td.format = Format::R8G8B8A8Unorm;
    td.bindFlags = kBindShaderResource;
    td.usage = Usage::Immutable;
    SubresourceData init{texels, 8, 0};
    Ref<Texture2D> texture;
    Ref<ShaderResourceView> srv;
    Ref<SamplerState> point;
    ASSERT_EQ(f.device->CreateTexture2D(td, &init, texture.Put()), Result::Ok);
    ASSERT_EQ(f.device->CreateShaderResourceView(texture.Get(), nullptr, srv.Put()), Result::Ok);
    SamplerDesc sd;
    // Point filtering returns one texel unmixed, so corner pixels match exactly: pixel 0 has u = v
    // = 0.125, in texel (0, 0), and pixel 3 has u = 0.875, in texel (1, 0).
    sd.filter = Filter::MinMagMipPoint;
    ASSERT_EQ(f.device->CreateSamplerState(sd, point.Put()), Result::Ok);
    Ref<PixelShader> textured;
    ASSERT_EQ(GpuTestPixelShader(f.device.Get(), kGpuTestTexturePs, textured.Put()), Result::Ok);
    f.context->PSSetShader(textured.Get());
    ShaderResourceView* views[] = {srv.Get()};
    SamplerState* samplers[] = {point.Get()};
    f.context->PSSetShaderResources(0, 1, views);
    f.context->PSSetSamplers(0, 1, samplers);
    // Texture coordinates travel in the colour's first two components.
    const float uv00[] = {0, 0, 0, 0}, uv10[] = {1, 0, 0, 0}, uv01[] = {0, 1, 0, 0}, uv11[] = {1, 1, 0, 0};
    f.Draw({f.At(0, 0, uv00), f.At(4, 0, uv10), f.At(0, 4, uv01), f.At(4, 0, uv10), f.At(4, 4, uv11),
            f.At(0, 4, uv01)});
    std::vector<uint32_t> pixels = f.ReadPixels();
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    EXPECT_EQ(pixels[3], 0x00FF00FFu);
    EXPECT_EQ(pixels[12], 0x0000FFFFu);
    EXPECT_EQ(pixels[15], 0xFFFFFFFFu);

    Ref<PixelShader> discard;
    ASSERT_EQ(GpuTestPixelShader(f.device.Get(), kGpuTestDiscardOddPs, discard.Put()), Result::Ok);
    f.context->PSSetShader(discard.Get());
    f.Clear(0, 0, 0, 1);
    // The slanted edge x + y = 8 passes beyond the last pixel centre (3.5, 3.5), so the triangle
    // covers the target and gaps in row 0 come from the discard.
    f.Draw({f.At(0, 0, uv00), f.At(8, 0, uv00), f.At(0, 8, uv00)});
    EXPECT_EQ(GpuCoverage(f.ReadPixels(), 4, kBlack)[0], "#.#.");
}

TEST(GpuRaster, DrawsWithMissingStateDoNothing) {
    GpuFixture f(4, 4);
    f.Clear(0, 0, 0, 1);
    std::vector<ColorVertex> tri = {f.At(-1, -1, kRed), f.At(9, -1, kRed), f.At(-1, 9, kRed)};
    Ref<Buffer> vb = f.MakeVertexBuffer(tri);
    f.BindVertices(f.context.Get(), vb.Get());
    f.context->IASetInputLayout(nullptr); // the vertex program needs inputs
    f.context->Draw(3, 0);
    // Each piece is put back before the next is taken away, so a draw lacks one thing at a time:
    // input layout, vertex shader, then viewport.
    f.context->IASetInputLayout(f.layout.Get());
    f.context->VSSetShader(nullptr);
    f.context->Draw(3, 0);
    f.context->VSSetShader(f.vs.Get());
    f.context->RSSetViewports(0, nullptr);
    f.context->Draw(3, 0);
    // One read serves for the three draws: the triangle covers the whole target, so red from a
    // draw that went through would still be there.
    for (uint32_t p : f.ReadPixels())
        EXPECT_EQ(p, kBlack);
}

TEST(GpuRaster, WireframeDrawsEdgesButNotTheInside) {
    GpuFixture f(8, 8);
    f.Clear(0, 0, 0, 1);
    RasterizerDesc rd;
    rd.cullMode = CullMode::None;
    rd.fillMode = FillMode::Wireframe;
    Ref<RasterizerState> wire;
    ASSERT_EQ(f.device->CreateRasterizerState(rd, wire.Put()), Result::Ok);
    f.context->RSSetState(wire.Get());
    f.Draw({f.At(0.5f, 0.5f, kRed), f.At(7.5f, 0.5f, kRed), f.At(0.5f, 7.5f, kRed)});
    // Pixel (2, 2) is two pixels from the top and left edges and about 2.1 from the slanted line x
    // + y = 8. The edge pixels need only differ from black, which leaves their exact colour open.
    std::vector<uint32_t> pixels = f.ReadPixels();
    EXPECT_NE(pixels[0 * 8 + 4], kBlack); // top edge
    EXPECT_NE(pixels[4 * 8 + 0], kBlack); // left edge
    EXPECT_EQ(pixels[2 * 8 + 2], kBlack); // inside
}
