// The filter, drawable-image and blend-layer programs drawn straight through the device into a
// 16x16 target (copy blend state, so the target holds exactly what a program outputs), against
// CPU references written from docs/filters.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "render/d3d11/ShaderManager.h"
#include "render/d3d11/ShaderSource.h"
#include "render/d3d11/StateTables.h"
#include "tests/render/d3d11/D3D1xTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x;
namespace Gpu = Rediduduv::Platform::Gpu;

namespace {

// Side of the target and of most of the source images. Pixel centres of the target then fall on
// texel centres of a 16-wide texture, so a read without an offset returns a texel unmixed. Several
// tests carry numbers worked out for 16, so a new size means reworking them too.
constexpr int kSize = 16;

using Rgba = std::array<float, 4>; // 0..1

// Row-major floats starting with the top row, transparent black until written. Mismatches pairs
// this order with the read-back by plain index. at() does no bounds check, so callers clamp or
// stay inside.
struct RefImage {
    int w = 0, h = 0;
    std::vector<Rgba> px;
    RefImage(int w, int h) : w(w), h(h), px(size_t(w * h), Rgba{0, 0, 0, 0}) {}
    Rgba& at(int x, int y) { return px[size_t(y * w + x)]; }
    const Rgba& at(int x, int y) const { return px[size_t(y * w + x)]; }
    // What the 8-bit texture holds.
    void Quantise() {
        // The references must start from the bytes the GPU samples, or a blur would add up errors
        // the texture never had. For example 0.25 becomes 64/255, about 0.251.
        for (Rgba& p : px)
            for (float& c : p)
                c = std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f) / 255.0f;
    }
};

// No clamping here: sums may pass 1 until Pack or the caller cuts them, and the palette test
// depends on seeing the overflow.
Rgba Add(Rgba a, Rgba b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}
Rgba Scale(Rgba a, float k) {
    return {a[0] * k, a[1] * k, a[2] * k, a[3] * k};
}
// Alpha stays as it is and scales only the colour: white at half alpha becomes 0.5 in all four
// channels.
Rgba Premultiplied(Rgba c) {
    return {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
}

// The sampler's clamp addressing: point, or linear between texel centres.
Rgba SamplePoint(const RefImage& img, float u, float v) {
    // A coordinate of exactly 1 on a 16-wide image gives index 16, which the clamp brings back to
    // 15; negative coordinates read the first texel.
    int x = std::clamp(int(std::floor(u * img.w)), 0, img.w - 1);
    int y = std::clamp(int(std::floor(v * img.h)), 0, img.h - 1);
    return img.at(x, y);
}
Rgba SampleLinear(const RefImage& img, float u, float v) {
    // Texel i has its centre at (i + 0.5) / w, hence the half-texel shift. With w = 16, u = 0.5/16
    // gives x = 0 and texel 0 alone, while u = 1/16 gives x = 0.5 and an even mix of texels 0 and
    // 1.
    float x = u * img.w - 0.5f, y = v * img.h - 0.5f;
    float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
    auto texel = [&](int xi, int yi) {
        // Each neighbour is clamped on its own, so beyond the outermost centres both reads hit the
        // same edge texel and its colour simply continues.
        return img.at(std::clamp(xi, 0, img.w - 1), std::clamp(yi, 0, img.h - 1));
    };
    int xi = int(x0), yi = int(y0);
    Rgba top = Add(Scale(texel(xi, yi), 1 - fx), Scale(texel(xi + 1, yi), fx));
    Rgba bottom = Add(Scale(texel(xi, yi + 1), 1 - fx), Scale(texel(xi + 1, yi + 1), fx));
    return Add(Scale(top, 1 - fy), Scale(bottom, fy));
}

// The box of the docs: floor(2r + 1) taps per axis at offsets k - r, weighted by w; a line
// along texscale when one of its components is zero.
Rgba BoxBlur(const RefImage& img, float u, float v, const float fsize[4], const float texscale[2]) {
    // In the line form the i loop walks along texscale in whichever axis is not zero, and fsize[0]
    // is the radius for both directions. fsize[1] is ignored, so a vertical pass still puts its
    // radius in the first slot.
    bool line = texscale[0] == 0 || texscale[1] == 0;
    float six = line ? texscale[0] : texscale[0], siy = line ? texscale[1] : 0;
    float sjy = line ? 0 : texscale[1];
    // A negative radius counts as zero, leaving a single tap. The line form also forces ry to 0,
    // which makes the j loop run once.
    float rx = std::max(fsize[0], 0.0f), ry = line ? 0 : std::max(fsize[1], 0.0f);
    // Radius 1 gives 3 taps at -1, 0, 1. Radius 1.5 gives 4 taps at -1.5, -0.5, 0.5, 1.5, which
    // lie midway between texels, so each linear read averages two of them. A radius of 1e-12
    // leaves one tap at practically no offset.
    int nx = int(std::floor(2 * rx + 1)), ny = int(std::floor(2 * ry + 1));
    Rgba sum{0, 0, 0, 0};
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            sum = Add(sum, SampleLinear(img, u + (i - rx) * six, v + (i - rx) * siy + (j - ry) * sjy));
    // The weight has to be one over the number of taps for the result to be a mean; callers work
    // it out. fsize[2], the strength, is not applied here but by the tests that need it.
    return Scale(sum, fsize[3]);
}

// Every pixel of the target by a per-pixel formula of its texture coordinate.
RefImage Reference(const std::function<Rgba(int x, int y, float u, float v)>& f) {
    // u and v are taken at pixel centres, as the rasteriser interpolates them over the quad that
    // Draw lays on the target: pixel 0 gets 0.5/16 = 0.03125. Tests that change the texture
    // coordinates must scale u and v themselves.
    RefImage out(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            out.at(x, y) = f(x, y, (x + 0.5f) / kSize, (y + 0.5f) / kSize);
    return out;
}

// Red ends up in the top byte and alpha in the lowest, so opaque red is 0xff0000ff. The read-back
// words and the literals in the tests use the same layout.
uint32_t Pack(Rgba c) {
    uint32_t out = 0;
    for (float v : c)
        out = out << 8 | uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    return out;
}

// A premultiplied test object: an opaque 6x6 square at (5, 5) with a half-covered rim on its
// right and bottom sides, in a colour of its own.
RefImage Object() {
    RefImage img(kSize, kSize);
    for (int y = 5; y < 12; ++y)
        for (int x = 5; x < 12; ++x) {
            // The loops run over 5 to 11, so column 11 and row 11 form the half-covered rim around
            // the 6x6 opaque part.
            float a = (x == 11 || y == 11) ? 0.5f : 1.0f;
            // Red climbs from 0.2 to 0.5 across the columns and blue falls from 0.9 to 0.3 down
            // the rows, so a source read at the wrong place or with its axes swapped changes the
            // colour.
            img.at(x, y) = Premultiplied({0.2f + 0.05f * float(x - 5), 0.6f, 0.9f - 0.1f * float(y - 5), a});
        }
    img.Quantise();
    return img;
}

// A busy pattern with varied alpha.
RefImage Pattern(int w = kSize, int h = kSize, uint32_t seed = 7) {
    RefImage img(w, h);
    // A fixed seed makes the image the same on each run, and different seeds keep two images in
    // one test from being alike.
    uint32_t s = seed;
    auto next = [&] {
        // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits. The
        // value comes from the top byte because the low bits of such a generator repeat after
        // short periods.
        s = s * 1664525u + 1013904223u;
        return float((s >> 24) & 0xff) / 255.0f;
    };
    for (Rgba& p : img.px) {
        float a = next();
        // Braced initialisers are evaluated left to right, so the draws for red, green and blue
        // come in a fixed order. Multiplying by the alpha drawn before them keeps each colour at
        // or below alpha, as premultiplied pixels require.
        p = {next() * a, next() * a, next() * a, a};
    }
    img.Quantise();
    return img;
}

// Holds one render target that each Draw call clears and reuses. A test uploads its RefImages,
// draws with a program code, builds the expected image with Reference and compares the two through
// Mismatches.
class D3D1xFilterProgramsTest : public Testing::D3D1xDeviceFixture {
protected:
    void SetUp() override {
        // Has to come first: the texture manager and the objects created below are built from the
        // device and the immediate context.
        StartDevice();
        textures.Adopt(new D3D1x::TextureManager(device.Get(), immediate.Get()));
        Gpu::Texture2DDesc desc;
        desc.width = desc.height = kSize;
        desc.format = Gpu::Format::R8G8B8A8Unorm;
        desc.bindFlags = Gpu::kBindRenderTarget | Gpu::kBindShaderResource;
        ASSERT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, square.Put())));
        ASSERT_TRUE(Gpu::Succeeded(device->CreateRenderTargetView(square.Get(), nullptr, squareView.Put())));
        ASSERT_TRUE(Gpu::Succeeded(device->CreateBlendState(MakeBlendStateDesc(16), copyBlend.Put())));
        // A failed ASSERT in SetUp keeps the test body from running, so tests can count on at
        // least this shader version. Draw uses the same version to look up the vertex program.
        ASSERT_GE(hal->GetShaderManager().GetShaderVersion(), 2u);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when the manager may not exist yet, hence the
        // check. The manager is reset before the base fixture takes down its own part.
        if (textures)
            textures->Reset();
        D3D1xDeviceFixture::TearDown();
    }

    Ptr<D3D1x::Texture> Upload(const RefImage& img) {
        // Tightly packed bytes in the order red, green, blue, alpha, row by row. The rounding is
        // that of Quantise, so a quantised image reaches the texture without further change.
        std::vector<uint8_t> bytes;
        for (const Rgba& p : img.px)
            for (float c : p)
                bytes.push_back(uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)));
        Ptr<D3D1x::Texture> texture;
        texture.Adopt(static_cast<D3D1x::Texture*>(
            textures->CreateTexture(ImageFormat_RGBA8, 1, ImageSize{uint32_t(img.w), uint32_t(img.h)},
                                    Render::TextureManager::kUsageRefill, nullptr)));
        // ASSERT only works in functions returning void, so the failure is recorded with EXPECT
        // and an empty pointer handed back.
        EXPECT_TRUE(texture);
        if (!texture)
            return texture;
        TextureUpdateDesc update;
        update.source.width = uint32_t(img.w);
        update.source.height = uint32_t(img.h);
        // Four bytes per texel and no padding between rows, matching how the bytes were pushed
        // above.
        update.source.pitch = uint32_t(img.w) * 4;
        update.source.dataSize = uint32_t(bytes.size());
        update.source.data = bytes.data();
        update.x2 = uint32_t(img.w);
        update.y2 = uint32_t(img.h);
        EXPECT_TRUE(texture->UpdateRects(&update, 1, 0));
        return texture;
    }

    ShaderInterface& Interface() { return hal->GetShaderInterface(); }

    // Binds the program, lets `setup` set its uniforms and textures, draws the unit quad over
    // the whole target (texture coordinates = the unit square in both sets) and reads back.
    std::vector<uint32_t> Draw(uint32_t code, const std::function<void()>& setup) {
        // The description of the vertex program decides two things below: which vertex format the
        // quad needs and how many texgen rows are to be sent.
        const VertexShaderDesc* vd = ShaderComboTable::GetVertexShaderDesc(
            int32_t(code), int32_t(hal->GetShaderManager().GetShaderVersion()));
        EXPECT_NE(vd, nullptr) << std::hex << code;
        if (!vd)
            return {};
        // A location of zero or more means the program takes its vertex uniforms from the batched
        // array. Its vertices then need the batch format, which has room for the index; otherwise
        // the single format is enough.
        bool batched = vd->Uniforms[Uniform_vfuniforms].Location >= 0;
        const VertexFormat *single = nullptr, *batch = nullptr, *instanced = nullptr;
        hal->GetShaderManager().MapVertexFormatForFill(5, &VertexFormat::DefaultFill, &single, &batch,
                                                       &instanced);
        const VertexFormat* format = batched ? batch : single;
        EXPECT_NE(format, nullptr);
        if (!format)
            return {};
        // Positions lead every format; the batch index (0) sits in the zeroed rest.
        const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
        std::vector<uint8_t> vertices(format->Size * 6, 0);
        // Only the two position floats are written, at the start of each vertex. Stepping by the
        // format's own size lets the same loop serve both formats.
        for (int i = 0; i < 6; ++i)
            std::memcpy(&vertices[size_t(i) * format->Size], corners[i], sizeof(corners[i]));
        Gpu::BufferDesc bd;
        bd.byteWidth = uint32_t(vertices.size());
        bd.bindFlags = Gpu::kBindVertexBuffer;
        Gpu::SubresourceData init{vertices.data(), 0, 0};
        Gpu::Ref<Gpu::Buffer> buffer;
        EXPECT_TRUE(Gpu::Succeeded(device->CreateBuffer(bd, &init, buffer.Put())));

        Gpu::RenderTargetView* views[1] = {squareView.Get()};
        immediate->OMSetRenderTargets(1, views, nullptr);
        Gpu::Viewport vp{0, 0, float(kSize), float(kSize), 0, 1};
        immediate->RSSetViewports(1, &vp);
        immediate->OMSetBlendState(copyBlend.Get(), nullptr, 0xffffffff);
        // A pixel the quad fails to cover keeps this grey and shows up as a mismatch. Clearing to
        // transparent black would hide it wherever the expected pixel is zero.
        const float clear[4] = {0.3f, 0.3f, 0.3f, 0.3f};
        immediate->ClearRenderTargetView(squareView.Get(), clear);

        // The order from here on is program, default uniforms, the test's setup, Finish, vertex
        // buffer, draw. The uniforms are for the program chosen here, and Finish has to follow the
        // last of them.
        EXPECT_TRUE(Interface().SetStaticShader(code, format)) << std::hex << code;
        // Two rows of four: x becomes 2x - 1 and y becomes 1 - 2y. Corner (0, 0) lands at (-1, 1),
        // the top left of clip space, so row 0 of the target shows v near 0, as in Reference.
        const float mvp[8] = {2, 0, 0, -1, 0, -2, 0, 1};
        // Two rows for each texture coordinate set, both the identity, so u = x and v = y of the
        // unit square.
        const float texgen[16] = {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
        EXPECT_TRUE(Interface().SetUniform(Uniform_mvp, mvp, 8));
        // The batch table counts texgen in rows of four floats and the plain table in floats,
        // hence the division on one side only. One coordinate set takes 2 rows or 8 floats, two
        // sets take 4 rows, which is all the array above holds.
        int rows = batched ? vd->BatchUniforms[Uniform_texgen].Size : vd->Uniforms[Uniform_texgen].Size / 4;
        EXPECT_TRUE(Interface().SetUniform(Uniform_texgen, texgen, uint32_t(rows) * 4));
        // Runs after the defaults so that a test can replace them; the displacement test sends its
        // own texgen this way.
        setup();
        Interface().Finish();
        uint32_t stride = format->Size, offset = 0;
        Gpu::Buffer* buffers[1] = {buffer.Get()};
        immediate->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        immediate->Draw(6, 0);
        return ReadPixels(square.Get());
    }

    // The element count comes from the list itself. Callers pad to whole rows of four floats, so a
    // two-component value such as texscale is followed by two zeros.
    void Set(UniformId id, std::initializer_list<float> values) {
        std::vector<float> v(values);
        EXPECT_TRUE(Interface().SetUniform(id, v.data(), uint32_t(v.size()))) << "uniform " << id;
    }
    // The tests pass address 1 throughout, and the references assume clamped reads to go with it.
    // Filter 1 is used wherever a reference reads between texels through SampleLinear; with filter
    // 0 the references take single texels.
    void Bind(UniformId id, D3D1x::Texture* texture, uint8_t address, uint8_t filter) {
        EXPECT_TRUE(Interface().SetTexture(id, texture, D3D1x::Texture::FillMode{address, filter}))
            << "texture " << id;
    }

    // Counts the pixels off by more than tolerance, reporting the first few.
    static int Mismatches(const std::vector<uint32_t>& got, const RefImage& want, const char* what,
                          int tolerance = 1) {
        int bad = 0;
        // Also catches the empty vector that Draw returns when it gives up early. Returning 1
        // rather than 0 makes the caller's own check fail too.
        if (got.size() != want.px.size()) {
            ADD_FAILURE() << what << ": no read-back";
            return 1;
        }
        for (size_t i = 0; i < got.size(); ++i) {
            uint32_t w = Pack(want.px[i]);
            if (!Testing::D3D1xNear(got[i], w, tolerance)) {
                // The count goes on after the fourth report, so the log stays short while the
                // returned number is complete.
                if (++bad <= 4)
                    ADD_FAILURE() << what << " at (" << i % kSize << ", " << i / kSize << "): got "
                                  << std::hex << got[i] << " want " << w;
            }
        }
        return bad;
    }

    Ptr<D3D1x::TextureManager> textures;
    Gpu::Ref<Gpu::Texture2D> square;
    Gpu::Ref<Gpu::RenderTargetView> squareView;
    Gpu::Ref<Gpu::BlendState> copyBlend;
};

TEST_F(D3D1xFilterProgramsTest, BlurPassesAreBoxConvolutions) {
    RefImage src = Pattern();
    Ptr<D3D1x::Texture> tex = Upload(src);
    // fsize holds the x radius, the y radius, the strength and the weight of one tap; texscale is
    // the step between taps in texture coordinates.
    struct Case {
        const char* what;
        uint32_t code;
        float fsize[4];
        float texscale[2];
    };
    const float t = 1.0f / kSize;
    // Each weight is one over the taps its radii give: 1.5 x 0.5 makes 4 x 2 = 8 taps, and 1e-12 x
    // 2 makes 1 x 5. The separable cases zero one texscale component and so take the line form of
    // BoxBlur.
    const Case cases[] = {
        {"2-D box radius 1 x 1", 0x2a0000, {1, 1, 1, 1.0f / 9}, {t, t}},
        {"2-D box radius 1.5 x 0.5 (even widths)", 0x2a0000, {1.5f, 0.5f, 1, 1.0f / 8}, {t, t}},
        {"last box pass: vertical only", 0x2a0001, {1e-12f, 2, 1, 1.0f / 5}, {t, t}},
        {"separable horizontal radius 2", 0x280000, {2, 0, 1, 1.0f / 5}, {t, 0}},
        {"separable vertical radius 1.5", 0x280001, {1.5f, 0, 1, 1.0f / 4}, {0, t}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got = Draw(c.code, [&] {
            Bind(Uniform_tex, tex.Get(), 1, 1);
            Set(Uniform_fsize, {c.fsize[0], c.fsize[1], c.fsize[2], c.fsize[3]});
            Set(Uniform_texscale, {c.texscale[0], c.texscale[1], 0, 0});
        });
        RefImage want =
            Reference([&](int, int, float u, float v) { return BoxBlur(src, u, v, c.fsize, c.texscale); });
        EXPECT_EQ(Mismatches(got, want, c.what), 0) << c.what;
    }
    // An integer radius is the plain box of texels, edges clamped.
    RefImage direct = Reference([&](int x, int y, float, float) {
        // Built from whole texels without BoxBlur or SampleLinear, so an error shared by those
        // helpers and the program would still show here.
        Rgba sum{0, 0, 0, 0};
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                sum = Add(sum, src.at(std::clamp(x + i, 0, kSize - 1), std::clamp(y + j, 0, kSize - 1)));
        return Scale(sum, 1.0f / 9);
    });
    std::vector<uint32_t> got = Draw(0x2a0000, [&] {
        Bind(Uniform_tex, tex.Get(), 1, 1);
        Set(Uniform_fsize, {1, 1, 1, 1.0f / 9});
        Set(Uniform_texscale, {t, t, 0, 0});
    });
    EXPECT_EQ(Mismatches(got, direct, "direct 3x3 box"), 0);
}

// The composite of docs/filters.md, by the program's variant bits.
Rgba Composite(uint32_t code, Rgba sh, Rgba src) {
    // Either of the bits 0x800 and 0x1000 selects the inner form, in which the effect is confined
    // to the source's own coverage.
    bool inner = (code & 0x1800) != 0;
    // Both bits together give the effect alone, not cut by the source. This has to be tested
    // first, because the checks below look at 0x2000 and 0x400 one at a time.
    if ((code & 0x2400) == 0x2400)
        return sh;
    // The source itself is left out but still cuts the effect: inner keeps what lies inside its
    // alpha, otherwise what lies outside. Under an opaque source pixel the outer form gives zero.
    if (code & 0x2000)
        return Scale(sh, inner ? src[3] : 1 - src[3]);
    // The effect lies over the source but is limited by the source's alpha, so nothing spills past
    // the object's edge.
    if (inner)
        return Add(Scale(sh, src[3]), Scale(src, 1 - sh[3]));
    // The effect over the source, the reverse of the default order below, where an opaque source
    // pixel hides the effect completely.
    if (code & 0x400)
        return Add(sh, Scale(src, 1 - sh[3]));
    return Add(src, Scale(sh, 1 - src[3]));
}

// Colours are straight and get premultiplied in the reference. fsize[2] is the strength that
// multiplies the blurred alpha, after which the product is cut to 0..1.
struct FinalPassSetup {
    // In pixels, added to the coordinate that is read. A negative value therefore reads further
    // left or up, which moves the visible effect right or down.
    float offset[2];
    float fsize[4];
    Rgba scolor, scolor2;
    bool vertical = false; // the last pass of a separable plan: texscale (0, 1 / height)
};

TEST_F(D3D1xFilterProgramsTest, ShadowAndGlowPassesWithTheirVariants) {
    RefImage object = Object();
    Ptr<D3D1x::Texture> tex = Upload(object);
    const float t = 1.0f / kSize;
    // Shadow cast 3 right and 2 down: the offset uniform holds the negated pixel offset.
    const FinalPassSetup sharp{{-3, -2}, {1e-12f, 1e-12f, 1, 1}, {0.1f, 0.2f, 0.9f, 0.8f}, {}};
    const FinalPassSetup soft{{2, 0}, {1, 1, 0.5f, 1.0f / 9}, {1, 0.5f, 0, 1}, {}};
    // The offset still moves along x when the separable plan zeroes texscale.x.
    const FinalPassSetup separable{{-2, 1}, {1.5f, 0, 2, 1.0f / 4}, {0, 1, 0, 1}, {}, true};
    const uint32_t codes[] = {0x300000, 0x300001, 0x300400, 0x300800, 0x302000, 0x302400, 0x302800};
    for (const FinalPassSetup* p : {&sharp, &soft, &separable}) {
        // A zero x step makes BoxBlur take its line form down the column. The offset must go on
        // using t, since multiplying it by this zero would lose the horizontal move.
        const float pts[2] = {p->vertical ? 0 : t, t};
        for (uint32_t code : codes) {
            std::vector<uint32_t> got = Draw(code, [&] {
                Bind(Uniform_tex, tex.Get(), 1, 1);
                Bind(Uniform_srctex, tex.Get(), 1, 1);
                Set(Uniform_fsize, {p->fsize[0], p->fsize[1], p->fsize[2], p->fsize[3]});
                Set(Uniform_texscale, {pts[0], pts[1], 0, 0});
                Set(Uniform_offset, {p->offset[0], p->offset[1], 0, 0});
                Set(Uniform_srctexscale, {1, 1, 0, 0});
                Set(Uniform_scolor, {p->scolor[0], p->scolor[1], p->scolor[2], p->scolor[3]});
            });
            RefImage want = Reference([&](int, int, float u, float v) {
                // Only the blurred alpha is used; the object's own colours have no part in the
                // shadow.
                float a = BoxBlur(object, u + p->offset[0] * t, v + p->offset[1] * t, p->fsize, pts)[3];
                bool inner = (code & 0x1800) != 0;
                // The inversion for inner effects comes before the strength. With a blurred alpha
                // of 0.25 and strength 0.5 the outer form gives 0.125 and the inner one 0.375; the
                // other order would give a different result.
                float k = std::clamp((inner ? 1 - a : a) * p->fsize[2], 0.0f, 1.0f);
                return Composite(code, Scale(Premultiplied(p->scolor), k), SamplePoint(object, u, v));
            });
            char what[64];
            std::snprintf(what, sizeof(what), "%s %x",
                          p == &sharp  ? "sharp"
                          : p == &soft ? "soft"
                                       : "separable",
                          code);
            EXPECT_EQ(Mismatches(got, want, what), 0) << what;
        }
    }
    // Spot checks of the sharp shadow: behind the object it shows only where the object is not.
    std::vector<uint32_t> behind = Draw(0x300000, [&] {
        Bind(Uniform_tex, tex.Get(), 1, 1);
        Bind(Uniform_srctex, tex.Get(), 1, 1);
        Set(Uniform_fsize, {1e-12f, 1e-12f, 1, 1});
        Set(Uniform_texscale, {t, t, 0, 0});
        Set(Uniform_offset, {-3, -2, 0, 0});
        Set(Uniform_srctexscale, {1, 1, 0, 0});
        Set(Uniform_scolor, {0, 0, 1, 1});
    });
    // Draw may return an empty vector, and the fixed indices below would then read out of bounds.
    ASSERT_EQ(behind.size(), size_t(kSize * kSize));
    EXPECT_EQ(behind[12 * kSize + 13], 0x0000ffffu);         // shadow of (10, 10) at (13, 12)
    EXPECT_EQ(behind[2 * kSize + 2], 0u);                    // nothing far from both
    EXPECT_EQ(behind[6 * kSize + 6], Pack(object.at(6, 6))); // the object itself on top
}

TEST_F(D3D1xFilterProgramsTest, BevelPassesWithTheirVariants) {
    RefImage object = Object();
    Ptr<D3D1x::Texture> tex = Upload(object);
    const float t = 1.0f / kSize, ts[2] = {t, t};
    // The strength of 0.75 and the two different colours keep the sides of the bevel apart: scolor
    // is a translucent black, scolor2 an opaque pale yellow.
    const FinalPassSetup p{{-2, -1}, {1, 1, 0.75f, 1.0f / 9}, {0, 0, 0, 0.8f}, {1, 1, 0.5f, 1}};
    for (uint32_t code : {0x350000u, 0x350400u, 0x351000u, 0x352000u, 0x352400u, 0x353000u}) {
        std::vector<uint32_t> got = Draw(code, [&] {
            Bind(Uniform_tex, tex.Get(), 1, 1);
            Bind(Uniform_srctex, tex.Get(), 1, 1);
            Set(Uniform_fsize, {p.fsize[0], p.fsize[1], p.fsize[2], p.fsize[3]});
            Set(Uniform_texscale, {t, t, 0, 0});
            Set(Uniform_offset, {p.offset[0], p.offset[1], 0, 0});
            Set(Uniform_srctexscale, {1, 1, 0, 0});
            Set(Uniform_scolor, {p.scolor[0], p.scolor[1], p.scolor[2], p.scolor[3]});
            Set(Uniform_scolor2, {p.scolor2[0], p.scolor2[1], p.scolor2[2], p.scolor2[3]});
        });
        RefImage want = Reference([&](int, int, float u, float v) {
            // The same blur is read at the offset and at its negative. Where the two agree, as
            // deep inside or far outside the object, the bevel adds nothing.
            float as = BoxBlur(object, u + p.offset[0] * t, v + p.offset[1] * t, p.fsize, ts)[3];
            float ah = BoxBlur(object, u - p.offset[0] * t, v - p.offset[1] * t, p.fsize, ts)[3];
            // At most one of the two terms is above zero, since the differences have opposite
            // signs and the clamp removes the negative one. For as = 1 and ah = 1/3 scolor gets
            // 0.667 * 0.75 = 0.5 and scolor2 nothing.
            Rgba sh = Add(Scale(Premultiplied(p.scolor), std::clamp((as - ah) * p.fsize[2], 0.0f, 1.0f)),
                          Scale(Premultiplied(p.scolor2), std::clamp((ah - as) * p.fsize[2], 0.0f, 1.0f)));
            return Composite(code, sh, SamplePoint(object, u, v));
        });
        char what[32];
        std::snprintf(what, sizeof(what), "bevel %x", code);
        EXPECT_EQ(Mismatches(got, want, what), 0) << what;
    }
}

TEST_F(D3D1xFilterProgramsTest, GradientGlowAndBevelLookUpTheGradient) {
    RefImage object = Object();
    Ptr<D3D1x::Texture> tex = Upload(object);
    // Straight colours: red rising, blue falling, alpha a triangle peaking in the middle.
    RefImage gradient(256, 1);
    for (int i = 0; i < 256; ++i)
        gradient.at(i, 0) = {i / 255.0f, 0.25f, 1 - i / 255.0f, 1 - std::fabs(i - 127.5f) / 127.5f};
    gradient.Quantise();
    Ptr<D3D1x::Texture> grad = Upload(gradient);
    // Picks the nearest of the 256 entries, so 0.5 selects entry 128. The entries are straight
    // colours and are premultiplied only after the lookup.
    auto look = [&](float tpos) { return Premultiplied(gradient.at(int(tpos * 255 + 0.5f), 0)); };
    const float t = 1.0f / kSize, ts[2] = {t, t};
    const float fsize[4] = {1, 1, 1.5f, 1.0f / 9};
    const float offset[2] = {-2, -2};
    const uint32_t codes[] = {0x308000, 0x308400, 0x309000, 0x30a000, 0x30b000,
                              0x344000, 0x344400, 0x345000, 0x346000, 0x347000};
    for (uint32_t code : codes) {
        // The mask drops the composite bits and keeps the program family: 0x347000 and 0x345000
        // both reduce to 0x344000, while 0x308400 reduces to 0x308000.
        bool bevel = (code & 0xffc000) == 0x344000;
        std::vector<uint32_t> got = Draw(code, [&] {
            Bind(Uniform_tex, tex.Get(), 1, 1);
            Bind(Uniform_srctex, tex.Get(), 1, 1);
            Bind(Uniform_gradtex, grad.Get(), 1, 1);
            Set(Uniform_fsize, {fsize[0], fsize[1], fsize[2], fsize[3]});
            Set(Uniform_texscale, {t, t, 0, 0});
            Set(Uniform_offset, {offset[0], offset[1], 0, 0});
            Set(Uniform_srctexscale, {1, 1, 0, 0});
        });
        RefImage want = Reference([&](int, int, float u, float v) {
            float pos;
            if (bevel) {
                float as = BoxBlur(object, u + offset[0] * t, v + offset[1] * t, fsize, ts)[3];
                float ah = BoxBlur(object, u - offset[0] * t, v - offset[1] * t, fsize, ts)[3];
                // Equal blurs land in the middle of the gradient, not at its start, so flat areas
                // also get a colour. A difference ah - as of 0.5 at strength 1.5 gives 0.5 + 0.375
                // = 0.875.
                pos = std::clamp(0.5f + 0.5f * (ah - as) * fsize[2], 0.0f, 1.0f);
            } else {
                float a = BoxBlur(object, u + offset[0] * t, v + offset[1] * t, fsize, ts)[3];
                // The strength moves the position along the gradient rather than scaling the
                // colour, which is why the lookup result goes into Composite unscaled.
                pos = std::clamp(((code & 0x1800) ? 1 - a : a) * fsize[2], 0.0f, 1.0f);
            }
            return Composite(code, look(pos), SamplePoint(object, u, v));
        });
        char what[32];
        std::snprintf(what, sizeof(what), "gradient %x", code);
        // The position rounds to one of 256 entries: allow a neighbour's worth near a step.
        EXPECT_LE(Mismatches(got, want, what, 3), 0) << what;
    }
}

TEST_F(D3D1xFilterProgramsTest, ColourMatrixOnKnownColours) {
    RefImage src(kSize, kSize);
    const Rgba straight[4] = {{1, 0, 0, 1}, {0.2f, 0.4f, 0.6f, 1}, {1, 1, 1, 0.5f}, {0, 0, 0, 0}};
    // Blocks of 4x4 pixels step through the four colours along the diagonals. Pixel 0 is therefore
    // the red and pixel 4 the second colour, which the spot checks further down count on.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            src.at(x, y) = Premultiplied(straight[(x / 4 + y / 4) % 4]);
    src.Quantise();
    Ptr<D3D1x::Texture> tex = Upload(src);
    // Swap red and blue, halve green, alpha kept; adds in 0..1: +0.2 red (51 of 255), not 0.2/255.
    const float m[16] = {0, 0, 1, 0, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    const float add[4] = {0.2f, 0, 0, 0};
    for (uint32_t code : {0x200000u, 0x200001u}) {
        std::vector<uint32_t> got = Draw(code, [&] {
            Bind(Uniform_tex, tex.Get(), 1, 1);
            EXPECT_TRUE(Interface().SetUniform(Uniform_cxmul, m, 16));
            Set(Uniform_cxadd, {add[0], add[1], add[2], add[3]});
        });
        RefImage want = Reference([&](int x, int y, float, float) {
            Rgba c = src.at(x, y);
            // The matrix works on straight colours, so alpha is divided out first. Fully
            // transparent pixels skip the division and stay zero; the red add then still vanishes,
            // because the result is premultiplied by an alpha of 0.
            if (c[3] > 0)
                c = {c[0] / c[3], c[1] / c[3], c[2] / c[3], c[3]};
            Rgba r;
            // Row k of the matrix gives output channel k from the four inputs. Row 0 is {0, 0, 1,
            // 0}, so red comes from blue. The clamp precedes the premultiplication, otherwise a
            // colour could exceed its alpha.
            for (int k = 0; k < 4; ++k)
                r[k] = std::clamp(m[k * 4] * c[0] + m[k * 4 + 1] * c[1] + m[k * 4 + 2] * c[2] +
                                      m[k * 4 + 3] * c[3] + add[k],
                                  0.0f, 1.0f);
            return Premultiplied(r);
        });
        EXPECT_EQ(Mismatches(got, want, "colour matrix"), 0) << std::hex << code;
        ASSERT_EQ(got.size(), size_t(kSize * kSize));
        EXPECT_TRUE(Testing::D3D1xNear(got[0], 0x3300ffffu))
            << std::hex << got[0]; // red became blue, +51 red
        // The second colour (0.2, 0.4, 0.6): red is 0.6 + 0.2 = 0.8 (0xcc), green 0.4 * 0.5 = 0.2
        // (0x33), blue 0.2 (0x33).
        EXPECT_TRUE(Testing::D3D1xNear(got[4], 0xcc3333ffu)) << std::hex << got[4];
    }
}

TEST_F(D3D1xFilterProgramsTest, ColourTransformOfStraightPixels) {
    RefImage src = Pattern(kSize, kSize, 29);
    Ptr<D3D1x::Texture> tex = Upload(src);
    const Rgba mul{0.5f, 2, 1, 0.75f}, add{0.25f, -0.1f, 0, 0.1f};
    std::vector<uint32_t> got = Draw(0x13, [&] {
        Bind(Uniform_tex, tex.Get(), 1, 0);
        // Here cxmul is four multipliers, one per channel, not the sixteen matrix values the
        // 0x200000 programs take under the same uniform.
        Set(Uniform_cxmul, {mul[0], mul[1], mul[2], mul[3]});
        Set(Uniform_cxadd, {add[0], add[1], add[2], add[3]});
    });
    RefImage want = Reference([&](int x, int y, float, float) {
        // The stored values are transformed as they are, with no division by alpha before and no
        // multiplication after, unlike the colour matrix.
        Rgba c = src.at(x, y);
        // The cut to 0..1 matters for green, where 0.6 * 2 - 0.1 = 1.1 becomes 1 and 0.04 * 2 -
        // 0.1 becomes 0.
        for (int k = 0; k < 4; ++k)
            c[k] = std::clamp(c[k] * mul[k] + add[k], 0.0f, 1.0f);
        return c;
    });
    EXPECT_EQ(Mismatches(got, want, "colour transform"), 0);
}

// The colour transform's adds are in 0..1 already: the uniforms add them once, unscaled.
TEST_F(D3D1xFilterProgramsTest, ColourMatrixUniformsAddTheTransformOnce) {
    // Sixteen matrix values followed by the four adds: the identity with 0.1 added to red.
    float values[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.1f, 0, 0, 0};
    const Cxform cx(0.5f, 1, 1, 1, 0.2f, 0, 0.4f, 0);
    float cxmul[16], cxadd[4];
    MakeColorMatrixUniforms(values, cx, cxmul, cxadd);
    EXPECT_FLOAT_EQ(cxmul[0], 0.5f);
    EXPECT_FLOAT_EQ(cxmul[5], 1);
    // The transform acts on the matrix's output, so the filter's own add passes through the red
    // multiplier: 0.1 * 0.5 + 0.2 = 0.25.
    EXPECT_FLOAT_EQ(cxadd[0], 0.2f + 0.1f * 0.5f);
    EXPECT_FLOAT_EQ(cxadd[2], 0.4f);
    // Half alpha scales each row and the adds by it.
    MakeColorMatrixUniforms(values, Cxform(1, 1, 1, 0.5f, 0.2f, 0, 0, 0), cxmul, cxadd);
    EXPECT_FLOAT_EQ(cxmul[0], 0.5f);
    EXPECT_FLOAT_EQ(cxmul[15], 0.5f);
    EXPECT_FLOAT_EQ(cxadd[0], (0.2f + 0.1f * 0.5f) * 0.5f);

    RefImage src(kSize, kSize);
    for (Rgba& p : src.px)
        p = {0.4f, 0.4f, 0.4f, 1};
    src.Quantise();
    Ptr<D3D1x::Texture> tex = Upload(src);
    // Computed again because the half-alpha call above overwrote both arrays.
    MakeColorMatrixUniforms(values, cx, cxmul, cxadd);
    std::vector<uint32_t> got = Draw(0x200000, [&] {
        Bind(Uniform_tex, tex.Get(), 1, 1);
        EXPECT_TRUE(Interface().SetUniform(Uniform_cxmul, cxmul, 16));
        EXPECT_TRUE(Interface().SetUniform(Uniform_cxadd, cxadd, 4));
    });
    ASSERT_FALSE(got.empty());
    // Red 0.4 * 0.5 + 0.25 = 0.45 (115), green 0.4 (102), blue 0.4 + 0.4 = 0.8 (204).
    EXPECT_TRUE(Testing::D3D1xNear(got[0], 0x7366ccffu)) << std::hex << got[0];
}

// The displacement map of docs/filters.md: the map read at mp = vTc0 * mapScale.xy -
// mapScale.zw, the move (k - 128) / 256 * scale.xy, and the edge rule against the used
// rectangle [lo, hi) of the source (the texture coordinates of the quad's corners); reads stay
// half a texel inside it.
struct DisplacementCase {
    const char* what;
    uint32_t code;
    float boundX; // 0x380000: 1 wraps, 0 clamps
    // Weights that pick the map channel driving each axis: {1, 0, 0, 0} takes red, {0, 0, 0, 1}
    // alpha.
    Rgba compx, compy;
    float extent; // the used part of the source texture, from the texgen scale
};

Rgba DisplacementReference(const DisplacementCase& c, const RefImage& src, const RefImage& map,
                           const float mapScale[4], const float scale[4], Rgba bound, float u, float v) {
    float mpx = u * mapScale[0] - mapScale[2], mpy = v * mapScale[1] - mapScale[3];
    float du = 0, dv = 0;
    // Outside the map the move stays zero and the pixel reads its own place. The range is half
    // open, so a position of exactly 1 is already outside.
    if (mpx >= 0 && mpy >= 0 && mpx < 1 && mpy < 1) {
        // A position running from 0 to 1 across the map is turned into a coordinate of the map's
        // texture by scale.zw.
        Rgba m = SamplePoint(map, mpx * scale[2], mpy * scale[3]);
        float kx = 0, ky = 0;
        for (int i = 0; i < 4; ++i) {
            kx += m[i] * c.compx[i];
            ky += m[i] * c.compy[i];
        }
        // Multiplying by 255 and rounding recovers the map's byte. 128 means no move, 0 moves by
        // -0.5 of the scale, and 255 by 127/256, about 0.496, so the range is not quite symmetric.
        du = (std::floor(kx * 255 + 0.5f) - 128) / 256 * scale[0];
        dv = (std::floor(ky * 255 + 0.5f) - 128) / 256 * scale[1];
    }
    // Half a texel is taken from the width and serves both axes, which holds for the square
    // sources used here.
    const float hi = c.extent, half = 0.5f / float(src.w);
    float su = u + du, sv = v + dv;
    bool outside = su < 0 || sv < 0 || su >= hi || sv >= hi;
    if (c.code == 0x380100 && outside)
        return Premultiplied(bound);
    // Both axes go back to the unmoved position even if only one of them left the rectangle.
    if (c.code == 0x380200 && outside) {
        su = u;
        sv = v;
    }
    // Subtracting whole multiples of the used extent wraps from either side: with hi = 0.75, 0.9
    // becomes 0.15 and -0.1 becomes 0.65. Without the flag the coordinate goes on to the clamp
    // below.
    if (c.code == 0x380000 && c.boundX > 0.5f) {
        su = su - hi * std::floor(su / hi);
        sv = sv - hi * std::floor(sv / hi);
    }
    // Stopping half a texel short of hi puts the last read exactly on a texel centre. With hi =
    // 0.75 on 16 texels that is 11.5/16, texel 11 alone, so texel 12 gets no weight.
    return SampleLinear(src, std::clamp(su, half, hi - half), std::clamp(sv, half, hi - half));
}

TEST_F(D3D1xFilterProgramsTest, DisplacementMapModesAtTheEdgesOfTheUsedRectangle) {
    // A 16 x 16 source whose texels from 12 on are a loud margin no read may reach when only
    // 12 x 12 are in use.
    RefImage src = Pattern();
    // The references go on reading src, which has no margin, while the program samples the copy
    // with one. A read that strays past texel 11 then differs from the reference.
    RefImage withMargin = src;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (x >= 12 || y >= 12)
                withMargin.at(x, y) = {1, 0, 1, 1};
    Ptr<D3D1x::Texture> tex = Upload(src), marginTex = Upload(withMargin);
    // Map channels: red and blue by column, green and alpha by row, from 0 to 255: moves of up
    // to half the scale both ways, far past every edge.
    RefImage map(kSize, kSize);
    // A step of 17 spreads the 16 columns or rows over the whole byte, 15 * 17 being 255.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            map.at(x, y) = {float(x * 17) / 255, float(y * 17) / 255, float(255 - x * 17) / 255,
                            float(255 - y * 13) / 255};
    map.Quantise();
    Ptr<D3D1x::Texture> mapTex = Upload(map);
    const Rgba bound{0.5f, 1, 0.25f, 0.5f};
    const Rgba red{1, 0, 0, 0}, green{0, 1, 0, 0}, blue{0, 0, 1, 0}, alpha{0, 0, 0, 1};
    const DisplacementCase cases[] = {
        {"clamp, red x green y", 0x380000, 0, red, green, 1},
        {"wrap, blue x alpha y", 0x380000, 1, blue, alpha, 1},
        {"colour, green x red y", 0x380100, 0, green, red, 1},
        {"ignore, alpha x blue y", 0x380200, 0, alpha, blue, 1},
        {"clamp inside a used rectangle", 0x380000, 0, red, green, 0.75f},
        {"wrap inside a used rectangle", 0x380000, 1, red, alpha, 0.75f},
        {"colour inside a used rectangle", 0x380100, 0, blue, green, 0.75f},
        {"ignore inside a used rectangle", 0x380200, 0, green, blue, 0.75f},
    };
    for (const DisplacementCase& c : cases) {
        const float e = c.extent;
        // The map covers the used part; a move of up to 8 texels each way.
        const float mapScale[4] = {1 / e, 1 / e, 0, 0}, scale[4] = {1, 0.75f, 1, 1};
        std::vector<uint32_t> got = Draw(c.code, [&] {
            // Replaces the default texgen so that the quad covers only the used part. At e = 0.75
            // the 16 pixels span 12 texels and many reads fall between texels; the reference
            // scales u and v by the same e.
            Set(Uniform_texgen, {e, 0, 0, 0, 0, e, 0, 0});
            Bind(Uniform_tex, (e < 1 ? marginTex : tex).Get(), 1, 1);
            Bind(Uniform_maptex, mapTex.Get(), 1, 0);
            Set(Uniform_compx, {c.compx[0], c.compx[1], c.compx[2], c.compx[3]});
            Set(Uniform_compy, {c.compy[0], c.compy[1], c.compy[2], c.compy[3]});
            Set(Uniform_mapScale, {mapScale[0], mapScale[1], mapScale[2], mapScale[3]});
            Set(Uniform_scale, {scale[0], scale[1], scale[2], scale[3]});
            // One uniform serves two purposes: the colour mode reads it as a straight colour,
            // which the reference premultiplies, and for the other codes the test sends the wrap
            // flag in its first component.
            if (c.code == 0x380100)
                Set(Uniform_boundColor, {bound[0], bound[1], bound[2], bound[3]});
            else
                Set(Uniform_boundColor, {c.boundX, 0, 0, 0});
        });
        RefImage want = Reference([&](int, int, float u, float v) {
            return DisplacementReference(c, src, map, mapScale, scale, bound, u * e, v * e);
        });
        // Linear reads between texels carry the sampler's own rounding.
        EXPECT_EQ(Mismatches(got, want, c.what, 2), 0) << c.what;
        // Nothing of the margin shows.
        for (uint32_t p : got)
            EXPECT_FALSE(p == 0xff00ffffu) << c.what;
    }
}

// A map point and a map of its own size in a larger texture ((u, v) of the uniforms).
TEST_F(D3D1xFilterProgramsTest, DisplacementMapPointAndSmallerMap) {
    RefImage src = Pattern();
    Ptr<D3D1x::Texture> tex = Upload(src);
    // A 5 x 3 map whose texture is 16 x 16: red 255 (move right) inside it, junk beyond.
    RefImage map(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            map.at(x, y) = x < 5 && y < 3 ? Rgba{1, 0.5f, 0, 1} : Rgba{0, 0, 0, 1};
    // Needed for more than matching bytes: the green of 0.5 is 127.5 of 255 and rounds to 128, the
    // value that means no move in y.
    map.Quantise();
    Ptr<D3D1x::Texture> mapTex = Upload(map);
    // The map's pixels are the source's pixels, placed at (4, 6).
    const float mapScale[4] = {16.0f / 5, 16.0f / 3, 4.0f / 5, 6.0f / 3};
    const float scale[4] = {8.0f / 16, 8.0f / 16, 4.0f / 16, 2.0f / 16};
    std::vector<uint32_t> got = Draw(0x380200, [&] {
        Bind(Uniform_tex, tex.Get(), 1, 1);
        Bind(Uniform_maptex, mapTex.Get(), 1, 0);
        Set(Uniform_compx, {1, 0, 0, 0});
        Set(Uniform_compy, {0, 1, 0, 0});
        Set(Uniform_mapScale, {mapScale[0], mapScale[1], mapScale[2], mapScale[3]});
        Set(Uniform_scale, {scale[0], scale[1], scale[2], scale[3]});
    });
    // Independently: inside the 5 x 3 block at (4, 6) the pixel comes from 127 / 256 * 8 = 3.97
    // texels to the right (the y move is (128 - 128) = 0); elsewhere it stays.
    RefImage want = Reference([&](int x, int y, float u, float v) {
        // The covered block is written out as pixel ranges, without DisplacementReference, so the
        // formula for the map position is tested against plain geometry.
        if (x >= 4 && x < 9 && y >= 6 && y < 9) {
            float su = u + 127.0f / 256 * 8 / 16;
            return su >= 1 ? src.at(x, y) : SampleLinear(src, su, v);
        }
        return src.at(x, y);
    });
    EXPECT_EQ(Mismatches(got, want, "map point", 2), 0);
}

TEST_F(D3D1xFilterProgramsTest, CopyPixelsWithAndWithoutAlphaSource) {
    RefImage src = Pattern(kSize, kSize, 3);
    RefImage alpha = Pattern(kSize, kSize, 11);
    Ptr<D3D1x::Texture> tex = Upload(src);
    Ptr<D3D1x::Texture> alphaTex = Upload(alpha);
    const Rgba mul{0.5f, 1, 0.25f, 1}, add{0.1f, 0, 0.5f, 0};
    for (uint32_t code : {0x400000u, 0x400020u, 0x400040u, 0x400080u, 0x4000a0u, 0x4000c0u}) {
        std::vector<uint32_t> got = Draw(code, [&] {
            Bind(Uniform_tex, tex.Get(), 1, 0);
            // Each variant is given only the uniforms and textures it uses. The mask 0x60 covers
            // two bits because the multiply-only and the multiply-and-add variants both take
            // cxmul.
            if (code & 0x80)
                Bind(Uniform_alphatex, alphaTex.Get(), 1, 0);
            if (code & 0x60)
                Set(Uniform_cxmul, {mul[0], mul[1], mul[2], mul[3]});
            if (code & 0x40)
                Set(Uniform_cxadd, {add[0], add[1], add[2], add[3]});
        });
        RefImage want = Reference([&](int x, int y, float, float) {
            Rgba c = src.at(x, y);
            for (int k = 0; k < 4; ++k) {
                // Only the variant with an add needs the clamp, since the multipliers here do not
                // exceed 1.
                if (code & 0x40)
                    c[k] = std::clamp(c[k] * mul[k] + add[k], 0.0f, 1.0f);
                else if (code & 0x20)
                    c[k] = c[k] * mul[k];
            }
            // Only the alpha channel is scaled by the second texture; the colours stay as they
            // are, so the output need not be premultiplied.
            if (code & 0x80)
                c[3] *= alpha.at(x, y)[3];
            return c;
        });
        char what[32];
        std::snprintf(what, sizeof(what), "copy %x", code);
        EXPECT_EQ(Mismatches(got, want, what), 0) << what;
    }
}

TEST_F(D3D1xFilterProgramsTest, MergeAndCopyChannelMatrices) {
    RefImage a = Pattern(kSize, kSize, 5), b = Pattern(kSize, kSize, 9);
    Ptr<D3D1x::Texture> at = Upload(a), bt = Upload(b);
    struct Case {
        const char* what;
        // Row-major, one row per output channel: m0 weighs the image bound as srctex and m1 the
        // one bound as tex. In the copy case the 1 at index 13 is row 3, column 1, so alpha is
        // taken from b's green.
        float m0[16], m1[16];
    };
    // Merge with multipliers (r 64, g 128, b 192, a 256) of 256; copy of b's green into a's alpha.
    const Case cases[] = {
        {"merge",
         {0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.75f, 0, 0, 0, 0, 1},
         {0.75f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0}},
        {"copy channel green to alpha",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got = Draw(0x480000, [&] {
            Bind(Uniform_srctex, at.Get(), 1, 0);
            Bind(Uniform_tex, bt.Get(), 1, 0);
            EXPECT_TRUE(Interface().SetUniform(Uniform_cxmul, c.m0, 16));
            EXPECT_TRUE(Interface().SetUniform(Uniform_cxmul1, c.m1, 16));
        });
        RefImage want = Reference([&](int x, int y, float, float) {
            Rgba r;
            for (int k = 0; k < 4; ++k) {
                // The two products are summed before the clamp, and the stored values go in
                // without dividing out alpha. In the merge case red is 0.25 of a plus 0.75 of b.
                float v = 0;
                for (int j = 0; j < 4; ++j)
                    v += c.m0[k * 4 + j] * a.at(x, y)[j] + c.m1[k * 4 + j] * b.at(x, y)[j];
                r[k] = std::clamp(v, 0.0f, 1.0f);
            }
            return r;
        });
        EXPECT_EQ(Mismatches(got, want, c.what), 0) << c.what;
    }
}

TEST_F(D3D1xFilterProgramsTest, CompareGivesWrappedDifferences) {
    struct Case {
        uint32_t a, b, expected; // 0xRRGGBBAA
    };
    const Case cases[] = {
        {0xff0000ffu, 0x00ff00ffu, 0xff0100ffu}, // red - green wraps green to 0x01
        {0x336699ffu, 0x112233ffu, 0x224466ffu},
        {0x336699ffu, 0x336699ffu, 0x000000ffu}, // equal: opaque black
        {0x33669980u, 0x33669940u, 0xffffff40u}, // only alpha differs: white, alpha difference
        {0x33669940u, 0x33669980u, 0xffffffc0u}, // ... wrapped
        {0x10101020u, 0x20101080u, 0xf00000ffu}, // colour differs: opaque, alpha ignored
    };
    RefImage a(kSize, kSize), b(kSize, kSize);
    // The inverse of Pack. Dividing by 255 lets Upload's rounding give back exactly the same
    // bytes.
    auto unpack = [](uint32_t v) {
        return Rgba{float(v >> 24) / 255, float((v >> 16) & 0xff) / 255, float((v >> 8) & 0xff) / 255,
                    float(v & 0xff) / 255};
    };
    // The cases repeat over the image, so the first pixels of row 0 hold them in their listed
    // order and got[i] answers case i.
    for (int i = 0; i < kSize * kSize; ++i) {
        a.px[size_t(i)] = unpack(cases[i % std::size(cases)].a);
        b.px[size_t(i)] = unpack(cases[i % std::size(cases)].b);
    }
    Ptr<D3D1x::Texture> at = Upload(a), bt = Upload(b);
    std::vector<uint32_t> got = Draw(0x500000, [&] {
        Bind(Uniform_srctex, at.Get(), 1, 0);
        Bind(Uniform_tex, bt.Get(), 1, 0);
    });
    ASSERT_EQ(got.size(), size_t(kSize * kSize));
    // Compared exactly, because a wrapped difference has no near miss: one step below 0x00 is
    // 0xff.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i], cases[i].expected) << i << ": " << std::hex << got[i];
}

TEST_F(D3D1xFilterProgramsTest, PaletteMapSumsTheFourRows) {
    RefImage src = Pattern(kSize, kSize, 13);
    Ptr<D3D1x::Texture> tex = Upload(src);
    // Rows as the HAL builds them: row c is channel c's table; identity entries are i in
    // channel c. Red row: inverted red plus a green contribution; blue row identity; green row
    // to alpha; alpha row: a little red (carrying into alpha when summed).
    RefImage palette(256, 4);
    for (int i = 0; i < 256; ++i) {
        float f = i / 255.0f;
        palette.at(i, 0) = {1 - f, 0.25f, 0, 0};
        palette.at(i, 1) = {0, 0, 0, f};
        palette.at(i, 2) = {0, 0, f, 0};
        palette.at(i, 3) = {f, 0, 0, 0};
    }
    palette.Quantise();
    Ptr<D3D1x::Texture> pal = Upload(palette);
    std::vector<uint32_t> got = Draw(0x580000, [&] {
        Bind(Uniform_srctex, pal.Get(), 1, 0);
        Bind(Uniform_tex, tex.Get(), 1, 0);
    });
    RefImage want = Reference([&](int x, int y, float, float) {
        Rgba sum{0, 0, 0, 0};
        // Each channel's byte picks a column in that channel's row, and the four entries are added
        // without a clamp so that the overflow is left for the carries.
        for (int c = 0; c < 4; ++c)
            sum = Add(sum, palette.at(int(std::lround(src.at(x, y)[c] * 255)), c));
        // The rows' entries add as 32-bit words: carries run blue, green, red, alpha.
        float bytes[4];
        // The carries need whole byte values, so the sums leave the 0..1 range here. Each step
        // must use the neighbour that has already received its own carry. With a source red of 0
        // and alpha of 100, red sums to 255 + 100 = 355, leaving 99 and a carry of 1 into alpha.
        for (int c = 0; c < 4; ++c)
            bytes[c] = std::round(sum[size_t(c)] * 255);
        bytes[1] += std::floor(bytes[2] / 256);
        bytes[0] += std::floor(bytes[1] / 256);
        bytes[3] += std::floor(bytes[0] / 256);
        // The remainder drops what went on to the next channel; a carry out of alpha is lost, as
        // in a 32-bit addition.
        for (int c = 0; c < 4; ++c)
            sum[size_t(c)] = std::fmod(bytes[c], 256.0f) / 255;
        return sum;
    });
    EXPECT_EQ(Mismatches(got, want, "palette map", 0), 0);
}

TEST_F(D3D1xFilterProgramsTest, BlendLayerCompositors) {
    RefImage layer = Pattern(kSize, kSize, 17), dest = Pattern(kSize, kSize, 19),
             alpha = Pattern(kSize, kSize, 23);
    Ptr<D3D1x::Texture> lt = Upload(layer), dt = Upload(dest), at = Upload(alpha);
    auto straight = [](Rgba c) {
        // The blend functions need straight colours. A transparent pixel has none, so it becomes
        // zero instead of dividing by zero.
        return c[3] > 0 ? Rgba{c[0] / c[3], c[1] / c[3], c[2] / c[3], c[3]} : Rgba{0, 0, 0, 0};
    };
    struct Case {
        const char* what;
        uint32_t code;
        float (*blend)(float s, float d);
    };
    // Hard light and overlay share both formulas and differ in whether the layer or the
    // destination picks one. For s = 0.25 and d = 0.8 hard light gives 0.4 and overlay 0.7, so
    // swapped textures would show.
    const Case cases[] = {
        {"lighten", 0x600000, [](float s, float d) { return std::max(s, d); }},
        {"darken", 0x600010, [](float s, float d) { return std::min(s, d); }},
        {"difference", 0x600002, [](float s, float d) { return std::fabs(s - d); }},
        {"hard light", 0x600004,
         [](float s, float d) { return s < 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d); }},
        {"overlay", 0x600008,
         [](float s, float d) { return d < 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d); }},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got = Draw(c.code, [&] {
            Bind(Uniform_srctex, lt.Get(), 1, 0);
            Bind(Uniform_dsttex, dt.Get(), 1, 0);
            Bind(Uniform_alphatex, at.Get(), 1, 0);
        });
        // The layer's share only, cut by the alpha target: the HAL draws it back with
        // (ONE, INV_SRC_ALPHA), so the blender adds the destination's own share.
        RefImage want = Reference([&](int x, int y, float, float) {
            Rgba s = layer.at(x, y), d = dest.at(x, y), s3 = straight(s), d3 = straight(d);
            Rgba r;
            // The blended colour counts where both images cover, and the layer's own colour where
            // the destination does not. s[k] is already premultiplied and needs no further factor
            // of s[3]. Over a transparent destination the result is the layer unchanged.
            for (int k = 0; k < 3; ++k)
                r[k] = c.blend(s3[k], d3[k]) * s[3] * d[3] + s[k] * (1 - d[3]);
            r[3] = s[3];
            // The alpha target scales all four channels, which keeps the result premultiplied for
            // the blend described above.
            return Scale(r, alpha.at(x, y)[3]);
        });
        EXPECT_EQ(Mismatches(got, want, c.what), 0) << c.what;
    }
    std::vector<uint32_t> got = Draw(0x600001, [&] {
        Bind(Uniform_srctex, lt.Get(), 1, 0);
        Bind(Uniform_dsttex, dt.Get(), 1, 0);
        Bind(Uniform_alphatex, at.Get(), 1, 0);
    });
    RefImage want =
        Reference([&](int x, int y, float, float) { return Scale(layer.at(x, y), alpha.at(x, y)[3]); });
    EXPECT_EQ(Mismatches(got, want, "layer through its alpha"), 0);
}

} // namespace
