// A 1280 x 720 filter layer with a blur of 16 x 16 pixels at quality 3, a drop shadow and a glow
// (8 x 8 pixels, quality 1), drawn uncached every frame through the Direct3D 11 HAL on Mesa's
// llvmpipe (LP_NUM_THREADS=2 unless set), against a CPU reference of the same three filters
// written for this bench from docs/filters.md (running-sum boxes, one thread). Each HAL frame
// ends with a one-pixel read-back, so the device has finished it. The closing table gives ms
// per frame of both and their ratio (HAL / CPU). The CPU reference is built optimised whatever
// the build type (bench/CMakeLists.txt).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "render/d3d11/HAL.h"
#include "render/d3d11/ProfilerHAL.h"
#include "render/primitives/BundlePrimitives.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/tess/mesh/MeshProvider.h"

namespace {

using namespace Rediduduv;
using namespace Rediduduv::Render;
namespace Gpu = Rediduduv::Platform::Gpu;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kRects = 40;

// Edges are in whole pixels, with x2 and y2 exclusive in the CPU fill. They are int16_t because
// the mesh provider copies them straight into vertex positions.
struct BenchRect {
    int16_t x1, y1, x2, y2;
    uint32_t argb;
};

// The seed is fixed, so the HAL scene and the CPU reference get the same rectangles. Positions
// keep a margin of 40 pixels: with w = 239, x is at most 40 + 960 = 1000 and the right edge 1239.
// Blur, shadow and glow together spread less than that, so the clamped picture edges don't affect
// the result.
std::vector<BenchRect> Scene() {
    std::vector<BenchRect> rects;
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < kRects; ++i) {
        int16_t w = int16_t(40 + next() % 200), h = int16_t(30 + next() % 150);
        int16_t x = int16_t(40 + next() % (kWidth - 80 - w)), y = int16_t(40 + next() % (kHeight - 80 - h));
        // The generator yields 24 bits, so the OR with 0xFF000000 makes the colour opaque and lets
        // the reference store it without premultiplying.
        rects.push_back({x, y, int16_t(x + w), int16_t(y + h), 0xFF000000u | next()});
    }
    return rects;
}

// Hands the HAL one rectangle as a mesh of two triangles. Reference counting does nothing here:
// HalScene::providers owns the object, which must outlive the mesh that holds its raw pointer.
class FilterBenchRectProvider : public MeshProvider {
public:
    explicit FilterBenchRectProvider(BenchRect r) : r_(r) {}
    void AddRef() override {}
    void Release() override {}
    RectF GetIdentityBounds() override { return RectF(); }
    bool GetMeshData(Render::HAL*, MeshBase*, VertexOutput* output, uint32_t) override {
        uint8_t vertices[4 * 12];
        // A vertex is 12 bytes: two int16_t coordinates, then eight bytes that stay 0xFF.
        std::memset(vertices, 0xFF, sizeof(vertices));
        for (uint32_t k = 0; k < 4; ++k) {
            // Bit 0 of k picks the x edge and bit 1 the y edge, so the corners run top left, top
            // right, bottom left, bottom right. The two triangles below share the diagonal between
            // corners 1 and 2.
            int16_t xy[2] = {k & 1 ? r_.x2 : r_.x1, k & 2 ? r_.y2 : r_.y1};
            std::memcpy(&vertices[k * 12], xy, 4);
        }
        const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
        if (!output->Begin(4, 6, Matrix2x4::Identity))
            return false;
        output->SetVertices(0, 0, vertices, 4);
        output->SetIndices(0, 0, indices, 6);
        output->End();
        return true;
    }

private:
    BenchRect r_;
};

// Blur sizes are stored in twentieths of a pixel, so 16 pixels become 320. Radius and Behind undo
// this with the factor 0.05.
FilterParams Params(int32_t mode, uint32_t quality, float pixels) {
    FilterParams p;
    p.mode = mode;
    p.passes = quality;
    p.blurX = p.blurY = pixels * 20.0f;
    return p;
}

// The three filters, as the HAL and the reference read them.
const FilterParams kBlur = Params(kFilterBlur, 3, 16);
FilterParams ShadowParams() {
    FilterParams p = Params(kFilterShadow, 1, 8);
    p.offsetX = p.offsetY = 4 * 20.0f;
    p.color = 0xB0000000u;
    return p;
}
FilterParams GlowParams() {
    FilterParams p = Params(kFilterGlow, 1, 8);
    // Strength 2 doubles the blurred alpha before it is clamped, so the glow is at full colour
    // wherever that alpha is about one half or more.
    p.strength = 2.0f;
    p.color = 0xFFFFD040u;
    return p;
}

struct HalScene {
    Gpu::Ref<Gpu::Device> device;
    Gpu::Ref<Gpu::DeviceContext> immediate;
    Gpu::Ref<Gpu::Texture2D> target, depth, readback;
    Gpu::Ref<Gpu::RenderTargetView> rtv;
    Gpu::Ref<Gpu::DepthStencilView> dsv;
    Ptr<D3D1x::ProfilerHAL> hal;
    std::vector<std::unique_ptr<FilterBenchRectProvider>> providers;
    std::vector<Ptr<PrimitiveFill>> fills;
    std::vector<Ptr<Mesh>> meshes;
    std::vector<Ptr<Primitive>> primitives;
    Ptr<FilterPrimitive> filters;

    // Builds the device, the targets, the HAL and the filtered layer; false when the device or the
    // HAL can't be set up. The steps depend on their order: the HAL needs the device, and the
    // primitives and filter matrix need the HAL's matrix pool.
    bool Start() {
        if (Gpu::Failed(Gpu::CreateDevice(nullptr, Gpu::DriverType::Hardware, 0, nullptr, 0, device.Put(),
                                          nullptr, immediate.Put())))
            return false;
        Gpu::Texture2DDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = Gpu::Format::R8G8B8A8Unorm;
        desc.bindFlags = Gpu::kBindRenderTarget;
        device->CreateTexture2D(desc, nullptr, target.Put());
        device->CreateRenderTargetView(target.Get(), nullptr, rtv.Put());
        desc.format = Gpu::Format::D24UnormS8Uint;
        desc.bindFlags = Gpu::kBindDepthStencil;
        device->CreateTexture2D(desc, nullptr, depth.Put());
        device->CreateDepthStencilView(depth.Get(), nullptr, dsv.Put());
        // The same descriptor is reused for the read-back texture, so the fields set for the
        // earlier textures must be changed back. A staging texture can't be bound to the pipeline,
        // hence bindFlags 0.
        desc.width = desc.height = 1;
        desc.format = Gpu::Format::R8G8B8A8Unorm;
        desc.bindFlags = 0;
        desc.usage = Gpu::Usage::Staging;
        desc.cpuAccessFlags = Gpu::kCpuAccessRead;
        device->CreateTexture2D(desc, nullptr, readback.Put());
        Gpu::RenderTargetView* views[1] = {rtv.Get()};
        // InitHAL below is given the device alone; the target reaches the drawing by being bound
        // on the immediate context.
        immediate->OMSetRenderTargets(1, views, dsv.Get());
        hal.Adopt(new D3D1x::ProfilerHAL());
        D3D1x::D3D11InitParams params;
        params.RenderQueueSize = 0x100;
        params.ConfigFlags = D3D1x::HAL::kConfigLazyShaders;
        params.Device = device.Get();
        if (!hal->InitHAL(params))
            return false;
        for (const BenchRect& r : Scene()) {
            Ptr<PrimitiveFill> fill = AdoptRef(
                new PrimitiveFill(PrimitiveFillData(FillSolid, r.argb, &VertexFormat::DefaultFill), nullptr));
            fills.push_back(fill);
            // The provider is stored before the mesh takes its address. It sits behind a
            // unique_ptr, so the address stays valid when the vector grows.
            providers.push_back(std::make_unique<FilterBenchRectProvider>(r));
            Ptr<Mesh> mesh = AdoptRef(
                new Mesh(providers.back().get(), Matrix2x4::Identity, 0.0f, uint32_t(meshes.size())));
            meshes.push_back(mesh);
            Ptr<Primitive> p = AdoptRef(new Primitive(fill.Get()));
            p->Insert(hal.Get(), 0, mesh.Get(), hal->GetMatrixPool()->CreateMatrix(Matrix2x4::Identity));
            primitives.push_back(p);
        }
        // The order blur, shadow, glow must match CpuScene::Frame, because a later filter works on
        // the result of the earlier ones.
        Ptr<FilterSet> set = AdoptRef(new FilterSet(new BlurFilter(kBlur)));
        Ptr<Filter> shadow = AdoptRef<Filter>(new ShadowFilter(ShadowParams(), 0, 0));
        // Assigns the complete parameters after construction, so the filter holds exactly the
        // values the reference reads from ShadowParams, whatever the constructor made of its other
        // arguments.
        static_cast<ShadowFilter*>(shadow.Get())->params = ShadowParams();
        Ptr<Filter> glow = AdoptRef<Filter>(new GlowFilter(GlowParams()));
        set->AddFilter(shadow.Get());
        set->AddFilter(glow.Get());
        filters = AdoptRef(new FilterPrimitive(set.Get()));
        // The matrix scales x by 1280 and y by 720, so a unit square covers the whole target.
        filters->InsertHandle(0, hal->GetMatrixPool()->CreateMatrix(
                                     Matrix2x4::FromAffine(float(kWidth), 0, 0, 0, float(kHeight), 0)));
        return true;
    }
    // Primitives go before the meshes they use, and both are released while the HAL is still
    // running; only then is it shut down and dropped.
    void Stop() {
        filters.Clear();
        primitives.clear();
        meshes.clear();
        if (hal)
            hal->ShutdownHAL();
        hal.Clear();
    }
    // One frame of the layer, its filters run afresh (the cache cleared first).
    void Frame() {
        hal->BeginFrame();
        Viewport vp;
        vp.BufferWidth = vp.Width = kWidth;
        vp.BufferHeight = vp.Height = kHeight;
        hal->BeginDisplay(Color(0xFF203040u), vp, false, Matrix2x4::Identity);
        filters->SetTargets(0, nullptr, 0);
        hal->PushFilters(filters.Get());
        for (Ptr<Primitive>& p : primitives)
            hal->PushRenderQueueItem(RenderQueueItem{p.Get(), p.Get()});
        // Draws the queued rectangles while the filters are still pushed, so they belong to the
        // layer that PopFilters ends.
        hal->FlushRenderQueue();
        hal->PopFilters();
        hal->EndDisplay();
        hal->EndFrame();
        Gpu::Box box{0, 0, 0, 1, 1, 1};
        immediate->CopySubresourceRegion(readback.Get(), 0, 0, 0, 0, target.Get(), 0, &box);
        Gpu::MappedSubresource m;
        // Map is called without a no-wait flag, so it blocks until the copy is done, and the copy
        // was issued after the frame's draws. Without it the timing would cover little more than
        // submission.
        if (immediate->Map(readback.Get(), 0, Gpu::MapType::Read, 0, &m) == Gpu::Result::Ok) {
            benchmark::DoNotOptimize(*static_cast<const uint8_t*>(m.data));
            immediate->Unmap(readback.Get(), 0);
        }
    }
};

// ---- The CPU reference: premultiplied 8-bit RGBA, docs/filters.md's arithmetic ----

struct Picture {
    int w = kWidth, h = kHeight;
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 0);
};

// One box pass along x (dx 1) or y of radius r (a half-integer radius weighs its two end taps
// by one half, as the linear sampler does), edges clamped, over `channels` channels from
// `first`: a running sum per row or column.
void BoxPass(const Picture& in, Picture& out, bool alongX, float r, int first, int channels) {
    // For r = 7.5, whole is 7 and reach 8: 15 full taps and two halves weigh 16, which is also
    // floor(2 * 7.5 + 1). For r = 0 the single tap copies the value.
    const int whole = int(std::floor(r)), n = alongX ? in.w : in.h, lines = alongX ? in.h : in.w;
    const bool half = r - float(whole) >= 0.5f;
    const int reach = half ? whole + 1 : whole;
    const float taps = std::floor(2 * r + 1);
    const float inv = 1.0f / taps;
    // Holds the line with reach + 1 clamped samples on either side, so sample i is at index i +
    // reach + 1 and the sliding window needs no bounds checks, even in the step after the last
    // pixel.
    std::vector<float> line(size_t(n + 2 * reach + 2));
    for (int l = 0; l < lines; ++l) {
        for (int c = first; c < first + channels; ++c) {
            auto at = [&](int i) {
                i = std::clamp(i, 0, n - 1);
                const int x = alongX ? i : l, y = alongX ? l : i;
                return float(in.px[(size_t(y) * in.w + x) * 4 + c]);
            };
            for (int i = -reach - 1; i <= n + reach; ++i)
                line[size_t(i + reach + 1)] = at(i);
            // Window [i - whole, i + whole] fully, the two next taps by half when r ends in .5.
            float sum = 0;
            for (int k = -whole; k <= whole; ++k)
                sum += line[size_t(k + reach + 1)];
            for (int i = 0; i < n; ++i) {
                float v = sum;
                if (half)
                    v += 0.5f *
                         (line[size_t(i - whole - 1 + reach + 1)] + line[size_t(i + whole + 1 + reach + 1)]);
                const int x = alongX ? i : l, y = alongX ? l : i;
                out.px[(size_t(y) * out.w + x) * 4 + c] = uint8_t(std::min(255.0f, v * inv + 0.5f));
                // Slides the window by one: the sample entering on the right is added, the one
                // leaving on the left taken off. The samples are whole numbers up to 255, so the
                // float sum stays exact and doesn't drift along the line.
                sum += line[size_t(i + whole + 1 + reach + 1)] - line[size_t(i - whole + reach + 1)];
            }
        }
    }
}

// Turns a blur size into a box radius: 320 gives 16 pixels and (16 - 1) / 2 = 7.5, 160 gives 3.5.
// Sizes below two pixels give 0, which leaves the picture unchanged.
float Radius(float blurTwips) {
    return (std::max(1.0f, std::floor(blurTwips * 0.05f)) - 1.0f) * 0.5f;
}

// The effect of a shadow or glow behind the object: E = colour x clamp(A x strength), A the
// object's blurred alpha moved by the offset; result O + E (1 - O.a).
void Behind(Picture& pic, const Picture& blurred, const FilterParams& p) {
    const int ox = int(std::lround(p.offsetX * 0.05f)), oy = int(std::lround(p.offsetY * 0.05f));
    const float ca = float(p.color >> 24) / 255.0f;
    const float col[4] = {float((p.color >> 16) & 0xFF) * ca, float((p.color >> 8) & 0xFF) * ca,
                          float(p.color & 0xFF) * ca, 255.0f * ca};
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            // Reading from x - ox moves the effect right and down for positive offsets: 80
            // twentieths shift it by 4 pixels. Samples from outside the picture count as empty.
            const int sx = x - ox, sy = y - oy;
            const float a = sx >= 0 && sy >= 0 && sx < pic.w && sy < pic.h
                                ? float(blurred.px[(size_t(sy) * pic.w + sx) * 4 + 3]) / 255.0f
                                : 0.0f;
            const float k = std::min(1.0f, a * p.strength);
            uint8_t* o = &pic.px[(size_t(y) * pic.w + x) * 4];
            // Taken once before the channel loop, which overwrites o[3]. An opaque pixel has keep
            // 0 and stays as it is; on an empty pixel, blurred alpha 64 with the glow's strength 2
            // gives k of about 0.5 and a result alpha of 128.
            const float keep = 1.0f - float(o[3]) / 255.0f;
            for (int c = 0; c < 4; ++c)
                o[c] = uint8_t(std::min(255.0f, float(o[c]) + col[c] * k * keep + 0.5f));
        }
}

struct CpuScene {
    // `content` is painted once and then only read; `work` carries the frame's result from filter
    // to filter, and `tmp` takes the output of the x passes.
    Picture content, work, tmp;
    CpuScene() {
        for (const BenchRect& r : Scene())
            for (int y = r.y1; y < r.y2; ++y)
                for (int x = r.x1; x < r.x2; ++x) {
                    // Rectangles are painted in scene order, so a later one covers an earlier one.
                    // The bytes are stored as R, G, B, A.
                    uint8_t* o = &content.px[(size_t(y) * kWidth + x) * 4];
                    o[0] = uint8_t(r.argb >> 16);
                    o[1] = uint8_t(r.argb >> 8);
                    o[2] = uint8_t(r.argb);
                    o[3] = 255;
                }
    }
    void Frame() {
        // Starts from the unfiltered picture again; otherwise the effects would pile up from frame
        // to frame.
        work = content;
        // Blur: x and y passes, three times.
        const float r = Radius(kBlur.blurX);
        for (uint32_t q = 0; q < kBlur.passes; ++q) {
            // The x pass goes to `tmp` and the y pass back to `work`, so the result is in `work`
            // after any number of rounds.
            BoxPass(work, tmp, true, r, 0, 4);
            BoxPass(tmp, work, false, r, 0, 4);
        }
        // Shadow, then glow: the alpha blurred once along each axis.
        for (const FilterParams& p : {ShadowParams(), GlowParams()}) {
            const float rs = Radius(p.blurX);
            BoxPass(work, tmp, true, rs, 3, 1);
            // The copy only provides a picture of the right size: its alpha is overwritten by the
            // y pass, and Behind doesn't read its colours.
            Picture blurred = tmp;
            BoxPass(tmp, blurred, false, rs, 3, 1);
            Behind(work, blurred, p);
        }
        benchmark::DoNotOptimize(work.px.data());
    }
};

// Mean wall time per frame, left by the two benchmarks for main. A repeated run overwrites the
// earlier figure, and 0 means that benchmark produced none.
double gHalMs = 0, gCpuMs = 0;

void FilterLayerHAL(benchmark::State& state) {
    HalScene scene;
    if (!scene.Start()) {
        state.SkipWithError("no device");
        return;
    }
    // Two untimed frames let work done on first use, such as building shaders and meshes, happen
    // before the clock starts.
    scene.Frame();
    scene.Frame();
    int64_t frames = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.Frame();
        ++frames;
    }
    // Read before Stop so that the shutdown isn't counted. The max guards the division when no
    // frame ran.
    gHalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
             double(std::max<int64_t>(frames, 1));
    scene.Stop();
}
BENCHMARK(FilterLayerHAL)->Unit(benchmark::kMillisecond);

void FilterLayerCPU(benchmark::State& state) {
    CpuScene scene;
    int64_t frames = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.Frame();
        ++frames;
    }
    gCpuMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
             double(std::max<int64_t>(frames, 1));
}
BENCHMARK(FilterLayerCPU)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before the benchmarks create a device, as the software rasteriser takes its thread
    // count from the environment. The final 0 keeps a value the user has already set.
    setenv("LP_NUM_THREADS", "2", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The ratio needs both figures, so nothing is printed when a filter on the command line leaves
    // one benchmark out or no device was found.
    if (gHalMs > 0 && gCpuMs > 0)
        std::printf("\nfilter layer 1280x720 (blur 16x16 q3, drop shadow, glow): HAL %.2f ms, CPU %.2f ms, "
                    "ratio HAL / CPU %.2f\n",
                    gHalMs, gCpuMs, gHalMs / gCpuMs);
    benchmark::Shutdown();
    return 0;
}
