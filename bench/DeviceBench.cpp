// The graphics device against cairo image surfaces on the same work at 1280x720: (a) 1,000
// opaque solid triangles of about 2,000 px, (b) the same blended, (c) a full-screen bilinear
// textured quad, blended, (d) 10,000 triangles of about 50 px. Each frame clears, draws and
// reads one pixel back (which waits for the frame). cairo draws without antialiasing.
// Run on Mesa's software rasteriser with LP_NUM_THREADS=2 for the figures in the notes; the
// ratio table (device time / cairo time) follows Google Benchmark's own output.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/shaders/BenchColorPs.glsl.h"
#include "bench/shaders/BenchColorVs.glsl.h"
#include "bench/shaders/BenchTexturePs.glsl.h"
#include "platform/gpu/Gpu.h"

namespace {

using namespace Rediduduv::Platform::Gpu;

// Both the device target and the cairo surface use this size, so each side fills the same number
// of pixels.
constexpr uint32_t kWidth = 1280, kHeight = 720;
// Half the target in each direction, so the quad enlarges the texture twofold and the bilinear
// filter has real work to do.
constexpr uint32_t kTextureWidth = 640, kTextureHeight = 360;

// The layout is shared with the input layout in DeviceScene: x, y, u and v fill the first 16 bytes
// and are read as one four-component POSITION, and the colour follows at offset 16. The stride is
// 20 bytes. Reordering or adding fields means changing those offsets too.
struct BenchVertex {
    float x, y, u, v;
    uint8_t rgba[4];
};

// The colour is not premultiplied here. BM_Device multiplies it by alpha when it builds vertices,
// while BM_Cairo passes it on as it is, because cairo multiplies by itself.
struct BenchTriangle {
    float x[3], y[3];
    uint8_t rgba[4];
};

// Right triangles with legs of `leg` px (area leg^2 / 2), placed and coloured pseudo-randomly.
std::vector<BenchTriangle> BenchTriangles(uint32_t count, float leg, uint8_t alpha, uint32_t seed) {
    std::vector<BenchTriangle> out(count);
    // A linear congruential generator that relies on unsigned wraparound modulo 2^32. The low 8
    // bits are dropped because they repeat with short periods. A given seed yields the same
    // sequence each time, so both renderers get identical triangles.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (BenchTriangle& t : out) {
        // The modulus keeps the whole triangle on the target. For a leg of 63.25 it is 1216
        // across, so x is at most 1215 and the right edge at most 1278.25; downwards y is at most
        // 655 and the bottom edge 718.25.
        float x = float(next() % uint32_t(kWidth - leg)), y = float(next() % uint32_t(kHeight - leg));
        bool flip = next() & 1;
        t.x[0] = x, t.y[0] = y;
        // The flip moves the second corner from the top right to the bottom right. Area and
        // winding stay the same; only the direction of the slanted edge changes.
        t.x[1] = x + leg, t.y[1] = flip ? y + leg : y;
        t.x[2] = x, t.y[2] = y + leg;
        for (int c = 0; c < 3; ++c)
            t.rgba[c] = uint8_t(next());
        t.rgba[3] = alpha;
    }
    return out;
}

std::vector<uint8_t> BenchTexels() {
    std::vector<uint8_t> texels(size_t(kTextureWidth) * kTextureHeight * 4);
    for (uint32_t y = 0; y < kTextureHeight; ++y)
        for (uint32_t x = 0; x < kTextureWidth; ++x) {
            // The casts to uint8_t wrap at 256, so the gradients repeat across the texture: x =
            // 300 becomes 44, which is stored as 44 * 192 / 255 = 33.
            uint8_t* p = &texels[(size_t(y) * kTextureWidth + x) * 4];
            // Premultiplied by the alpha of 0xC0.
            p[0] = uint8_t(uint8_t(x) * 0xC0 / 255), p[1] = uint8_t(uint8_t(y) * 0xC0 / 255),
            p[2] = uint8_t(uint8_t(x ^ y) * 0xC0 / 255), p[3] = 0xC0;
        }
    return texels;
}

// The values serve as the benchmark argument, the index into kCaseNames and the key of the
// reporter's maps, so the names must keep this order and kCaseCount must stay last.
enum BenchCase { kSolid, kBlended, kTexturedQuad, kSmall, kCaseCount };
const char* const kCaseNames[] = {"a 1000 solid tris", "b 1000 blended tris", "c blended bilinear quad",
                                  "d 10000 small tris"};

// Solid and blended share a seed and a leg, so they differ in alpha alone and their times show the
// cost of blending. The areas come from the legs: 63.25^2 / 2 is about 2,000 px and 10^2 / 2 is 50
// px. The textured quad has no triangles here and gets an empty list; its callers draw it
// separately.
std::vector<BenchTriangle> BenchCaseTriangles(BenchCase c) {
    switch (c) {
    case kSolid:
        return BenchTriangles(1000, 63.25f, 255, 1);
    case kBlended:
        return BenchTriangles(1000, 63.25f, 128, 1);
    case kSmall:
        return BenchTriangles(10000, 10.0f, 255, 2);
    default:
        return {};
    }
}

// ---- The device

struct DeviceScene {
    // These objects are created once and shared by the device benchmarks; only the vertex buffers
    // belong to a single run.
    Ref<Device> device;
    Ref<DeviceContext> context;
    Ref<Texture2D> target, staging, texture;
    Ref<RenderTargetView> rtv;
    Ref<ShaderResourceView> srv;
    Ref<VertexShader> vs;
    Ref<PixelShader> colorPs, texturePs;
    Ref<InputLayout> layout;
    Ref<RasterizerState> noCull;
    Ref<BlendState> blend;
    Ref<SamplerState> bilinear;
    // Stays false when the constructor returns early, so callers must test it before using any
    // other member.
    bool ok = false;

    DeviceScene() {
        // The array is used twice: each entry is registered, and the byte code for the shaders is
        // later made from the same entries by index. Keep the order of vertex, colour and texture
        // programs in step with those indices.
        const ShaderProgramSource programs[] = {
            {0xBE4C0001,
             ShaderStage::Vertex,
             1,
             "bench-vs",
             kEmbeddedBenchColorVs,
             2,
             {{"POSITION", 0}, {"COLOR", 0}}},
            {0xBE4C0002, ShaderStage::Pixel, 1, "bench-color-ps", kEmbeddedBenchColorPs, 0, {}},
            {0xBE4C0003, ShaderStage::Pixel, 1, "bench-texture-ps", kEmbeddedBenchTexturePs, 0, {}},
        };
        for (const ShaderProgramSource& p : programs)
            RegisterShaderProgram(p);
        if (Failed(CreateDevice(nullptr, DriverType::Hardware, 0, nullptr, 0, device.Put(), nullptr,
                                context.Put())))
            return;
        // One description is reused for three textures, and each step changes only the fields that
        // differ. The format carries over from the target to the staging texture, which the copy
        // between them depends on.
        Texture2DDesc td;
        td.width = kWidth;
        td.height = kHeight;
        td.format = Format::R8G8B8A8Unorm;
        td.bindFlags = kBindRenderTarget;
        device->CreateTexture2D(td, nullptr, target.Put());
        device->CreateRenderTargetView(target.Get(), nullptr, rtv.Put());
        // One pixel is enough, since ReadPixel copies a single pixel into it.
        td.width = td.height = 1;
        td.usage = Usage::Staging;
        td.bindFlags = 0;
        td.cpuAccessFlags = kCpuAccessRead;
        device->CreateTexture2D(td, nullptr, staging.Put());
        std::vector<uint8_t> texels = BenchTexels();
        td.width = kTextureWidth;
        td.height = kTextureHeight;
        td.usage = Usage::Immutable;
        td.bindFlags = kBindShaderResource;
        td.cpuAccessFlags = 0;
        // The row pitch is 640 * 4 = 2,560 bytes, with no padding between rows, matching how
        // BenchTexels packs them.
        SubresourceData init{texels.data(), kTextureWidth * 4, 0};
        device->CreateTexture2D(td, &init, texture.Put());
        device->CreateShaderResourceView(texture.Get(), nullptr, srv.Put());
        ShaderByteCode vsCode = MakeShaderByteCode(programs[0]), colorCode = MakeShaderByteCode(programs[1]),
                       textureCode = MakeShaderByteCode(programs[2]);
        device->CreateVertexShader(&vsCode, sizeof(vsCode), vs.Put());
        device->CreatePixelShader(&colorCode, sizeof(colorCode), colorPs.Put());
        device->CreatePixelShader(&textureCode, sizeof(textureCode), texturePs.Put());
        // The offsets mirror BenchVertex: 16 bytes of floats, then four colour bytes that the
        // shader receives as values from 0 to 1.
        const InputElementDesc elements[] = {
            {"POSITION", 0, Format::R32G32B32A32Float, 0, 0, InputClassification::PerVertex, 0},
            {"COLOR", 0, Format::R8G8B8A8Unorm, 0, 16, InputClassification::PerVertex, 0},
        };
        device->CreateInputLayout(elements, 2, &vsCode, sizeof(vsCode), layout.Put());
        RasterizerDesc rd;
        // With culling off, the triangles are drawn whichever winding the device counts as
        // front-facing.
        rd.cullMode = CullMode::None;
        device->CreateRasterizerState(rd, noCull.Put());
        BlendDesc bd;
        bd.renderTarget[0].blendEnable = true;
        // Premultiplied colours, as cairo keeps them: both sides do the same "over".
        bd.renderTarget[0].srcBlend = Blend::One;
        // The result is source + destination * (1 - alpha). A premultiplied 100 at alpha 128 over
        // 50 gives 100 + 50 * 127 / 255, about 125.
        bd.renderTarget[0].destBlend = Blend::InvSrcAlpha;
        bd.renderTarget[0].srcBlendAlpha = Blend::One;
        bd.renderTarget[0].destBlendAlpha = Blend::InvSrcAlpha;
        device->CreateBlendState(bd, blend.Put());
        SamplerDesc sd;
        sd.filter = Filter::MinMagLinearMipPoint;
        device->CreateSamplerState(sd, bilinear.Put());
        ok = target && staging && srv && vs && colorPs && texturePs && layout && noCull && blend && bilinear;
    }

    // Uploads the vertices into an immutable buffer at creation, so the list must not be empty and
    // a run with other geometry needs a new buffer. The caller holds the returned reference for as
    // long as it draws.
    Ref<Buffer> Vertices(const std::vector<BenchVertex>& vertices) {
        BufferDesc bd;
        bd.byteWidth = uint32_t(vertices.size() * sizeof(BenchVertex));
        bd.bindFlags = kBindVertexBuffer;
        bd.usage = Usage::Immutable;
        SubresourceData init{vertices.data(), 0, 0};
        Ref<Buffer> buffer;
        device->CreateBuffer(bd, &init, buffer.Put());
        return buffer;
    }

    // Copies the centre pixel to the staging texture and maps that for reading. The map cannot
    // return data before the drawing ahead of it is done, which is what makes a frame's time
    // include its rendering. A failed map yields 0.
    uint32_t ReadPixel() {
        // Right, bottom and back are exclusive, so this box covers just pixel (640, 360).
        Box box{kWidth / 2, kHeight / 2, 0, kWidth / 2 + 1, kHeight / 2 + 1, 1};
        context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, target.Get(), 0, &box);
        MappedSubresource mapped;
        uint32_t pixel = 0;
        if (context->Map(staging.Get(), 0, MapType::Read, 0, &mapped) == Result::Ok) {
            std::memcpy(&pixel, mapped.data, 4);
            context->Unmap(staging.Get(), 0);
        }
        return pixel;
    }
};

// Built on the first call and kept until the process exits. The benchmarks call it ahead of their
// timed loops, so device creation and shader setup are not measured.
DeviceScene& Scene() {
    static DeviceScene scene;
    return scene;
}

void BM_Device(benchmark::State& state) {
    BenchCase c = BenchCase(state.range(0));
    DeviceScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("no graphics device");
        return;
    }
    std::vector<BenchVertex> vertices;
    if (c == kTexturedQuad) {
        const float w = kWidth, h = kHeight;
        const uint8_t white[4] = {255, 255, 255, 255};
        BenchVertex corners[4] = {{0, 0, 0, 0, {}}, {w, 0, 1, 0, {}}, {0, h, 0, 1, {}}, {w, h, 1, 1, {}}};
        for (BenchVertex& v : corners)
            std::memcpy(v.rgba, white, 4);
        // Two triangles that share the diagonal between corners 1 and 2, so the quad is covered
        // without a gap or a pixel blended twice along the seam.
        vertices = {corners[0], corners[1], corners[2], corners[1], corners[3], corners[2]};
    } else {
        for (const BenchTriangle& t : BenchCaseTriangles(c))
            for (int i = 0; i < 3; ++i) {
                BenchVertex v{t.x[i], t.y[i], 0, 0, {}};
                // Premultiplies to suit the blend state: a component of 200 at alpha 128 becomes
                // 100. At alpha 255 the value is unchanged, so the opaque cases pass through the
                // same code.
                for (int k = 0; k < 3; ++k)
                    v.rgba[k] = uint8_t(t.rgba[k] * t.rgba[3] / 255);
                v.rgba[3] = t.rgba[3];
                vertices.push_back(v);
            }
    }
    Ref<Buffer> vb = s.Vertices(vertices);
    DeviceContext* ctx = s.context.Get();
    RenderTargetView* rtvs[] = {s.rtv.Get()};
    // The context is shared with other runs, so each run binds all the state it depends on instead
    // of trusting what was left. Nothing in the timed loop alters these bindings, so once is
    // enough.
    ctx->OMSetRenderTargets(1, rtvs, nullptr);
    Viewport vp{0, 0, float(kWidth), float(kHeight), 0, 1};
    ctx->RSSetViewports(1, &vp);
    ctx->RSSetState(s.noCull.Get());
    ctx->IASetInputLayout(s.layout.Get());
    ctx->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
    uint32_t stride = sizeof(BenchVertex), offset = 0;
    Buffer* vbs[] = {vb.Get()};
    ctx->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    ctx->VSSetShader(s.vs.Get());
    ctx->PSSetShader(c == kTexturedQuad ? s.texturePs.Get() : s.colorPs.Get());
    ShaderResourceView* views[] = {s.srv.Get()};
    SamplerState* samplers[] = {s.bilinear.Get()};
    ctx->PSSetShaderResources(0, 1, views);
    ctx->PSSetSamplers(0, 1, samplers);
    // Only cases b and c blend. A null state selects the default, which overwrites the target.
    ctx->OMSetBlendState(c == kBlended || c == kTexturedQuad ? s.blend.Get() : nullptr, nullptr, 0xFFFFFFFFu);
    const float black[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        ctx->ClearRenderTargetView(s.rtv.Get(), black);
        // The whole case goes out in a single draw call: 3,000 vertices for a and b, 6 for c and
        // 30,000 for d.
        ctx->Draw(uint32_t(vertices.size()), 0);
        // The readback is inside the timed loop on purpose: without it the loop would mostly
        // measure how fast commands are queued.
        benchmark::DoNotOptimize(s.ReadPixel());
    }
}

// Dynamic vertex data: 1,000 draws of one 2,000 px triangle, each written by a Map with
// discard (the first) or no-overwrite (the rest) into one dynamic buffer. Device only; shows
// what the buffer orphaning on each changed draw costs.
void BM_DeviceDynamic(benchmark::State& state) {
    DeviceScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("no graphics device");
        return;
    }
    // The same triangles as case a, so the difference from that case comes from the per-draw
    // mapping and the separate draw calls.
    std::vector<BenchTriangle> triangles = BenchCaseTriangles(kSolid);
    BufferDesc bd;
    // Room for all 1,000 triangles at once, 3 vertices of 20 bytes each, or 60,000 bytes, so every
    // draw in a frame has its own range.
    bd.byteWidth = uint32_t(triangles.size() * 3 * sizeof(BenchVertex));
    bd.bindFlags = kBindVertexBuffer;
    bd.usage = Usage::Dynamic;
    bd.cpuAccessFlags = kCpuAccessWrite;
    Ref<Buffer> vb;
    if (Failed(s.device->CreateBuffer(bd, nullptr, vb.Put()))) {
        state.SkipWithError("no dynamic buffer");
        return;
    }
    DeviceContext* ctx = s.context.Get();
    RenderTargetView* rtvs[] = {s.rtv.Get()};
    ctx->OMSetRenderTargets(1, rtvs, nullptr);
    Viewport vp{0, 0, float(kWidth), float(kHeight), 0, 1};
    ctx->RSSetViewports(1, &vp);
    ctx->RSSetState(s.noCull.Get());
    ctx->IASetInputLayout(s.layout.Get());
    ctx->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
    uint32_t stride = sizeof(BenchVertex), offset = 0;
    Buffer* vbs[] = {vb.Get()};
    ctx->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    ctx->VSSetShader(s.vs.Get());
    ctx->PSSetShader(s.colorPs.Get());
    ctx->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    const float black[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        ctx->ClearRenderTargetView(s.rtv.Get(), black);
        for (uint32_t i = 0; i < triangles.size(); ++i) {
            MappedSubresource mapped;
            // Discard at the start of a frame lets the driver supply new storage while the
            // previous contents may still be in use. No-overwrite then promises that ranges
            // already drawn from are left alone.
            if (ctx->Map(vb.Get(), 0, i == 0 ? MapType::WriteDiscard : MapType::WriteNoOverwrite, 0,
                         &mapped) != Result::Ok)
                break;
            // Each triangle writes only its own three vertices, which keeps the no-overwrite
            // promise: triangle 2 fills vertices 6 to 8, bytes 120 to 179. The draw below starts
            // at the same index.
            BenchVertex* v = static_cast<BenchVertex*>(mapped.data) + i * 3;
            for (int k = 0; k < 3; ++k) {
                v[k] = BenchVertex{triangles[i].x[k], triangles[i].y[k], 0, 0, {}};
                // No premultiplying is needed, since these triangles all have alpha 255.
                std::memcpy(v[k].rgba, triangles[i].rgba, 4);
            }
            // The buffer has to be unmapped before the draw reads from it.
            ctx->Unmap(vb.Get(), 0);
            ctx->Draw(3, i * 3);
        }
        benchmark::DoNotOptimize(s.ReadPixel());
    }
}

// ---- cairo

void BM_Cairo(benchmark::State& state) {
    BenchCase c = BenchCase(state.range(0));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    std::vector<BenchTriangle> triangles = BenchCaseTriangles(c);
    // The texture as a premultiplied image surface.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTextureWidth, kTextureHeight);
    {
        std::vector<uint8_t> texels = BenchTexels();
        // Cairo requires a flush before the pixels are touched directly and a mark_dirty call
        // afterwards, so that it does not work from stale cached contents.
        cairo_surface_flush(image);
        uint8_t* data = cairo_image_surface_get_data(image);
        // Cairo chooses the row stride itself, so rows are addressed through it and not through
        // the width.
        int pitch = cairo_image_surface_get_stride(image);
        for (uint32_t y = 0; y < kTextureHeight; ++y)
            for (uint32_t x = 0; x < kTextureWidth; ++x) {
                const uint8_t* s = &texels[(size_t(y) * kTextureWidth + x) * 4];
                uint32_t a = s[3];
                uint32_t argb =
                    (a << 24) | ((s[0] * a / 255) << 16) | ((s[1] * a / 255) << 8) | (s[2] * a / 255);
                std::memcpy(data + size_t(y) * pitch + x * 4, &argb, 4);
            }
        cairo_surface_mark_dirty(image);
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_matrix_t scale;
    // A pattern matrix maps from the surface to the pattern, the inverse of the enlargement
    // wanted. The factor 0.5 sends surface x = 1280 to texel 640, which stretches the image over
    // the full surface.
    cairo_matrix_init_scale(&scale, double(kTextureWidth) / kWidth, double(kTextureHeight) / kHeight);
    cairo_pattern_set_matrix(pattern, &scale);
    for (auto _ : state) {
        // SOURCE replaces what the last frame left, which makes this paint a clear to opaque
        // black. OVER is then restored for the drawing itself.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        if (c == kTexturedQuad) {
            cairo_set_source(cr, pattern);
            // Paint covers the whole surface, so the full-screen quad needs no path.
            cairo_paint(cr);
        } else {
            for (const BenchTriangle& t : triangles) {
                // Cairo takes plain components from 0 to 1 and premultiplies them itself, so alpha
                // 128 goes in as about 0.502 and the colour is left undivided by it.
                cairo_set_source_rgba(cr, t.rgba[0] / 255.0, t.rgba[1] / 255.0, t.rgba[2] / 255.0,
                                      t.rgba[3] / 255.0);
                cairo_move_to(cr, t.x[0], t.y[0]);
                cairo_line_to(cr, t.x[1], t.y[1]);
                cairo_line_to(cr, t.x[2], t.y[2]);
                cairo_close_path(cr);
                // A fill uses one source colour and clears the path afterwards, so each triangle
                // gets its own fill and the next one starts from an empty path.
                cairo_fill(cr);
            }
        }
        // Finishes pending drawing before the pixels are read directly, as the readback does on
        // the device side.
        cairo_surface_flush(surface);
        uint32_t pixel;
        std::memcpy(&pixel,
                    cairo_image_surface_get_data(surface) +
                        size_t(kHeight / 2) * cairo_image_surface_get_stride(surface) + (kWidth / 2) * 4,
                    4);
        benchmark::DoNotOptimize(pixel);
    }
    // Each call drops the reference taken at creation. Cairo objects are reference counted, so a
    // surface still used by a context or pattern lives until that goes too.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(image);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Wall time per frame, and the CPU time of every thread of the process (the rasteriser's
// workers included), which stays fair when other work shares the machine.
BENCHMARK(BM_Device)
    ->DenseRange(0, kCaseCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Arguments and timing options must match those of BM_Device, since the reporter pairs the two by
// case number and divides their times.
BENCHMARK(BM_Cairo)
    ->DenseRange(0, kCaseCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK(BM_DeviceDynamic)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Google Benchmark's console output, then the device / cairo ratio per case.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Passes the runs on to the console first, then records real and CPU time under the case
    // number. With repetitions, a later run replaces the earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as mean and median would overwrite the measured runs, and a skipped
            // run has no usable time.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.benchmark_name();
            size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            // The parse stops at the first non-digit, so "BM_Device/2/process_time/real_time"
            // gives 2.
            int c = std::atoi(name.c_str() + slash + 1);
            // The slash in the prefix matters: it keeps BM_DeviceDynamic, which has no cairo
            // counterpart, out of the table.
            bool device = name.rfind("BM_Device/", 0) == 0;
            if (!device && name.rfind("BM_Cairo/", 0) != 0)
                continue;
            (device ? device_ : cairo_)[c] = run.GetAdjustedRealTime(); // in the run's unit (ms)
            (device ? deviceCpu_ : cairoCpu_)[c] = run.GetAdjustedCPUTime();
        }
    }
    // Runs after the last benchmark, when both sides have been recorded. A ratio below 1 means the
    // device was faster.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-26s %10s %10s %6s | %10s %10s %6s\n", "case (1280x720)", "device ms", "cairo ms",
                    "ratio", "device cpu", "cairo cpu", "ratio");
        for (int c = 0; c < kCaseCount; ++c) {
            // A filter or a failed run can leave one side without a time; the case is then left
            // out, which also avoids dividing by a missing value.
            if (!device_.count(c) || !cairo_.count(c))
                continue;
            std::printf("%-26s %10.3f %10.3f %6.2f | %10.3f %10.3f %6.2f\n", kCaseNames[c], device_[c],
                        cairo_[c], device_[c] / cairo_[c], deviceCpu_[c], cairoCpu_[c],
                        deviceCpu_[c] / cairoCpu_[c]);
        }
        // If a filter kept the device benchmarks from running, this call is the one that creates
        // the scene.
        if (Scene().ok)
            std::printf("renderer: %s\n", Scene().device->RendererName());
    }

private:
    // Keyed by case number. The first two hold wall time per frame, the others CPU time summed
    // over the threads of the process.
    std::map<int, double> device_, cairo_, deviceCpu_, cairoCpu_;
};

} // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so it must come before the run for filters and
    // repetitions to apply.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The reporter replaces the default console output and is used until this returns, so it has
    // to outlive the call.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
