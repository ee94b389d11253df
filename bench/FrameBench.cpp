// A frame of 500 shapes at 1280x720 through the Direct3D 11 HAL: half gradient-filled, a quarter
// stroked (outlines of four thin rectangles), 20 with bitmaps, the rest solid, each shape its
// own mesh at its own matrix. "FirstFrame" builds everything (meshes into the mesh cache,
// textures, shader programs on first use) in a fresh HAL; "SteadyFrame" draws the same frame
// again, the meshes already cached. "SteadyFrameSubmit" times the same frame without waiting
// for the device (the HAL's share); the rest of SteadyFrame is the device's. Each waiting frame
// ends with a one-pixel read-back. The meshes are made by hand: movie shapes get theirs from
// the shape mesh provider, so tessellation is not part of these figures.
// "SpriteHost/N/I/T" plays the sprite scene (bench/SpriteScene.h; I = 1 interleaves the kinds,
// I = 2 adds a still glowing container of 50 shapes, I = 3 moves only 20 of the shapes)
// through the host's real path (movie file, advance, capture, render thread, HAL, device; a
// window under Xvfb when DISPLAY is set) in a child process with LP_NUM_THREADS=T, timing 100
// frames after 30; "SpriteCairo/N/I" draws the same frames with cairo's image back end on one
// thread. The closing table gives draw calls per frame, frame ms and the ratio to cairo; run
// with --benchmark_filter=Sprite --benchmark_repetitions=5 under xvfb-run for the figures in the
// notes. RD_SPRITE_SHOT=path keeps a screenshot, RD_SPRITE_CALLS=1 lists one frame's device calls.
// "SpriteLong" times 600 frames and gives their p50 and p99 (RD_SPRITE_FRAMES=path lists every
// frame's times, page faults, switches and system time, bench/sprite_frames.py sums it up;
// RD_SPRITE_PROBE=1 or memory runs a speed probe beside the frames, RD_SPRITE_PRETOUCH=MB fills the
// render thread's heap before the first frame; RD_SPRITE_THREADS=1 each thread's processor time a
// frame); RD_SPRITE_MOVIE=path only writes the 1,000-shape movie.
// RD_SPRITE_PIXELS=1 adds the driver's counts a frame (pixels shaded, blended and cleared,
// triangles; thousands): its queries wait for every frame, so time apart from them.
// RD_SPRITE_KIND=k draws every instance as kind k (bench/SpriteScene.h lists the kinds).
// RD_SPRITE_BAND=1 anti-aliases every edge with the band of triangles, strokes too (fills always
// take the band); RD_SPRITE_RAMPS=1 draws every edge anti-aliased run with the full edge program
// (ramps and band), not the band-edge one where its meshes carry no ramps.
// RD_SPRITE_ALARM=seconds gives
// the child longer than 300 s (under an instruction counter). Run the other benchmarks with
// LP_NUM_THREADS=2 on Mesa's software rasteriser (the program sets it when it is unset).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fstream>
#include <iterator>

#include "SpriteScene.h"
#include "app/game/GameApp.h"
#include "app/render/FxRenderThread.h"
#include "platform/gpu/CallLog.h"

#include "platform/gpu/Gpu.h"
#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeText.h"
#include "render/d3d11/HAL.h"
#include "render/d3d11/ProfilerHAL.h"
#include "render/glyph/GlyphCacheParams.h"
#include "render/image/ImageFormat.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/tess/mesh/MeshProvider.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/font/FontManager.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "support/LoadTestHarness.h"
#include "text/layout/DocView.h"

namespace {

using namespace Rediduduv;
using namespace Rediduduv::Render;
namespace Gpu = Rediduduv::Platform::Gpu;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr uint32_t kShapes = 500;

struct BenchRect {
    int16_t x1, y1, x2, y2;
};

class BenchRectProvider : public MeshProvider {
public:
    explicit BenchRectProvider(std::vector<BenchRect> rects) : rects_(std::move(rects)) {}
    void AddRef() override {}
    void Release() override {}
    RectF GetIdentityBounds() override { return RectF(); }
    bool GetMeshData(Render::HAL*, MeshBase*, VertexOutput* output, uint32_t) override {
        const uint32_t vc = uint32_t(rects_.size()) * 4, ic = uint32_t(rects_.size()) * 6;
        std::vector<uint8_t> vertices(size_t(vc) * 12, 0xFF);
        std::vector<uint16_t> indices(ic);
        for (uint32_t q = 0; q < rects_.size(); ++q) {
            for (uint32_t k = 0; k < 4; ++k) {
                int16_t xy[2] = {k & 1 ? rects_[q].x2 : rects_[q].x1, k & 2 ? rects_[q].y2 : rects_[q].y1};
                std::memcpy(&vertices[(q * 4 + k) * 12], xy, 4);
            }
            const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
            for (uint32_t k = 0; k < 6; ++k)
                indices[q * 6 + k] = uint16_t(q * 4 + quad[k]);
        }
        if (!output->Begin(vc, ic, Matrix2x4::Identity))
            return false;
        output->SetVertices(0, 0, vertices.data(), vc);
        output->SetIndices(0, 0, indices.data(), ic);
        output->End();
        return true;
    }

private:
    std::vector<BenchRect> rects_;
};

struct FrameScene {
    Gpu::Ref<Gpu::Device> device;
    Gpu::Ref<Gpu::DeviceContext> immediate;
    Gpu::Ref<Gpu::Texture2D> target, depth;
    Gpu::Ref<Gpu::RenderTargetView> rtv;
    Gpu::Ref<Gpu::DepthStencilView> dsv;
    Gpu::Ref<Gpu::Texture2D> readback;
    Ptr<D3D1x::ProfilerHAL> hal;
    std::vector<std::unique_ptr<BenchRectProvider>> providers;
    std::vector<Ptr<Render::Texture>> textures;
    std::vector<Ptr<PrimitiveFill>> fills;
    std::vector<Ptr<Mesh>> meshes;
    std::vector<Ptr<Primitive>> primitives;

    // shapes: the 500 shapes of the scene; without them only the device and the HAL.
    bool Start(bool shapes = true) {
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
        desc.width = desc.height = 1;
        desc.format = Gpu::Format::R8G8B8A8Unorm;
        desc.bindFlags = 0;
        desc.usage = Gpu::Usage::Staging;
        desc.cpuAccessFlags = Gpu::kCpuAccessRead;
        device->CreateTexture2D(desc, nullptr, readback.Put());
        Gpu::RenderTargetView* views[1] = {rtv.Get()};
        immediate->OMSetRenderTargets(1, views, dsv.Get());
        hal.Adopt(new D3D1x::ProfilerHAL());
        D3D1x::D3D11InitParams params;
        params.RenderQueueSize = 0x100;
        params.ConfigFlags = D3D1x::HAL::kConfigLazyShaders;
        params.Device = device.Get();
        if (!hal->InitHAL(params))
            return false;
        if (shapes)
            Build();
        return true;
    }
    void Stop() {
        primitives.clear();
        meshes.clear();
        if (hal)
            hal->ShutdownHAL();
        hal.Clear();
    }

    Ptr<Render::Texture> MakeTexture(uint32_t w, uint32_t h, uint32_t seed) {
        Ptr<Render::Texture> t = AdoptRef(hal->GetTextureManager()->CreateTexture(
            ImageFormat_RGBA8, 1, ImageSize{w, h}, Render::TextureManager::kUsageRefill, nullptr));
        std::vector<uint8_t> bytes(size_t(w) * h * 4);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t((i % 4 == 3) ? 255 : (i * seed) >> 3);
        TextureUpdateDesc update;
        update.source.width = w;
        update.source.height = h;
        update.source.pitch = w * 4;
        update.source.dataSize = bytes.size();
        update.source.data = bytes.data();
        update.x2 = int32_t(w);
        update.y2 = int32_t(h);
        t->UpdateRects(&update, 1, 0);
        textures.push_back(t);
        return t;
    }

    void Build() {
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        std::vector<Ptr<Render::Texture>> gradients, bitmaps;
        for (uint32_t i = 0; i < 8; ++i)
            gradients.push_back(MakeTexture(256, 1, i + 3));
        for (uint32_t i = 0; i < 20; ++i)
            bitmaps.push_back(MakeTexture(64, 64, i + 7));
        for (uint32_t s = 0; s < kShapes; ++s) {
            int16_t w = int16_t(40 + next() % 120), h = int16_t(30 + next() % 90);
            float x = float(next() % (kWidth - uint32_t(w))), y = float(next() % (kHeight - uint32_t(h)));
            PrimitiveFillData data(FillSolid, 0xFF000000u | next(), &VertexFormat::DefaultFill);
            std::vector<BenchRect> rects{{0, 0, w, h}};
            Matrix2x4 texMatrix = Matrix2x4::Scaling(1.0f / float(w), 1.0f / float(h));
            if (s % 2 == 0) {
                data = PrimitiveFillData(FillTexture, 0, &VertexFormat::DefaultFill);
                data.Textures[0] = gradients[s / 2 % gradients.size()];
                data.Modes[0] = FillMode{1, 1};
            } else if (s % 4 == 1) {
                rects = {{0, 0, w, 2},
                         {0, int16_t(h - 2), w, h},
                         {0, 2, 2, int16_t(h - 2)},
                         {int16_t(w - 2), 2, w, int16_t(h - 2)}};
            } else if (s % 4 == 3 && s / 4 < 20) {
                data = PrimitiveFillData(FillTexture, 0, &VertexFormat::DefaultFill);
                data.Textures[0] = bitmaps[s / 4];
                data.Modes[0] = FillMode{0, 1};
            }
            Ptr<PrimitiveFill> fill = AdoptRef(new PrimitiveFill(data, nullptr));
            fills.push_back(fill);
            providers.push_back(std::make_unique<BenchRectProvider>(rects));
            Ptr<Mesh> mesh = AdoptRef(new Mesh(providers.back().get(), Matrix2x4::Identity, 0.0f, s));
            meshes.push_back(mesh);
            Ptr<Primitive> p = AdoptRef(new Primitive(fill.Get()));
            MatrixHandle handle = hal->GetMatrixPool()->CreateMatrix(Matrix2x4::Translation(x, y));
            handle.SetElement(texMatrix, 0);
            p->Insert(hal.Get(), 0, mesh.Get(), handle);
            primitives.push_back(p);
        }
    }

    // One frame; with wait, reads a pixel back so that the device has finished it.
    void Frame(bool wait) {
        hal->BeginFrame();
        Viewport vp;
        vp.BufferWidth = vp.Width = int32_t(kWidth);
        vp.BufferHeight = vp.Height = int32_t(kHeight);
        hal->BeginDisplay(Color(0xFF203040u), vp, false, Matrix2x4::Identity);
        for (Ptr<Primitive>& p : primitives)
            hal->PushRenderQueueItem(RenderQueueItem{p.Get(), p.Get()});
        hal->EndDisplay();
        hal->EndFrame();
        if (wait) {
            Gpu::Box box{0, 0, 0, 1, 1, 1};
            immediate->CopySubresourceRegion(readback.Get(), 0, 0, 0, 0, target.Get(), 0, &box);
            Gpu::MappedSubresource m;
            if (immediate->Map(readback.Get(), 0, Gpu::MapType::Read, 0, &m) == Gpu::Result::Ok) {
                benchmark::DoNotOptimize(*static_cast<const uint8_t*>(m.data));
                immediate->Unmap(readback.Get(), 0);
            }
        }
    }
};

void FirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<FrameScene>();
        if (!scene->Start()) {
            state.SkipWithError("no device");
            return;
        }
        state.ResumeTiming();
        scene->Frame(true);
        state.PauseTiming();
        scene->Stop();
        scene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void SteadyFrame(benchmark::State& state) {
    FrameScene scene;
    if (!scene.Start()) {
        state.SkipWithError("no device");
        return;
    }
    scene.Frame(true);
    scene.Frame(true);
    for (auto _ : state)
        scene.Frame(true);
    scene.Stop();
}
BENCHMARK(SteadyFrame)->Unit(benchmark::kMillisecond);

void SteadyFrameSubmit(benchmark::State& state) {
    FrameScene scene;
    if (!scene.Start()) {
        state.SkipWithError("no device");
        return;
    }
    scene.Frame(true);
    scene.Frame(true);
    for (auto _ : state) {
        scene.Frame(false);
        state.PauseTiming();
        scene.Frame(true); // drains the device between timed submissions
        state.ResumeTiming();
    }
    scene.Stop();
}
BENCHMARK(SteadyFrameSubmit)->Unit(benchmark::kMillisecond);

// ---- The text scene: 60 dynamic fields, through the glyph cache or the vector path ----

// 60 fields of 30 characters at 12 to 20 pixels (DejaVu Sans as the fonts corpus movie embeds
// it), every field given new text each frame, on a 1280x720 target. Timed per frame: the new
// texts, their layout, the capture, the tree cache's update and the draw, waiting for the
// device. "TextFrame/0" draws the glyphs from the glyph cache; "TextFrame/1" switches raster
// glyphs off (no cache textures), so every text is one tessellated vector shape.
struct TextScene {
    static constexpr uint32_t kFields = 60, kChars = 30;

    FrameScene device;
    Rediduduv::Test::LoadHarness harness;
    Ptr<RIr::MovieDefImpl> def;
    Ptr<RIr::MovieBindProcess> bind;
    Ptr<RIr::FontManager> manager;
    std::unique_ptr<Context> context;
    TreeRoot* root = nullptr;
    DisplayHandle* handle = nullptr;
    std::vector<Ptr<DocView>> views;
    std::vector<TreeText*> texts;
    uint32_t frame = 0;

    bool Start(bool vectorPath) {
        if (!device.Start(false))
            return false;
        GlyphCacheParams params = device.hal->GetGlyphCacheParams();
        params.CacheTextureCount = vectorPath ? 0 : 1;
        device.hal->SetGlyphCacheParams(params);
        RIr::InstallAllTagLoaders();
        RIr::InstallFontSupport();
        harness.AddState(MakePtr<RIr::ZlibSupport>().Get());
        std::ifstream in(FRAME_BENCH_FONTS_MOVIE, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty() || !harness.Begin(bytes, 0, "movies/fonts.swf"))
            return false;
        def = AdoptRef(new RIr::MovieDefImpl(harness.def.Get(), harness.states->GetBindStates(), nullptr, 0,
                                             nullptr, nullptr, false, 0));
        bind = AdoptRef(new RIr::MovieBindProcess(harness.states.Get(), def.Get(), nullptr));
        harness.process->SetBindProcess(bind.Get());
        harness.process->Execute();
        manager = AdoptRef(new RIr::FontManager(nullptr, def.Get(), nullptr));

        context = std::make_unique<Context>(nullptr);
        root = context->CreateRootNode();
        Viewport vp;
        vp.BufferWidth = vp.Width = int32_t(kWidth);
        vp.BufferHeight = vp.Height = int32_t(kHeight);
        root->SetViewport(vp);
        root->SetBackgroundColor(0xFFFFFFFFu);
        handle = DisplayHandle::Create(root);
        for (uint32_t i = 0; i < kFields; ++i) {
            Ptr<DocView> view = AdoptRef(new DocView(nullptr, manager.Get(), nullptr));
            TextFormat tf;
            tf.SetFontList("DejaVu Sans", -1);
            tf.SetFontSize(float(12 + i % 9));
            tf.SetColor(0xFF000000u | (i * 0x10305u));
            view->GetDocument()->SetDefaultTextFormat(tf);
            view->SetViewRect(RectF(0, 0, 320 * 20, 48 * 20), DocView::kViewRectStore);
            TreeText* text = TreeText::Create(context.get());
            text->SetMatrix(
                Matrix2x4(1 / 20.0f, 0, 0, float(i % 4 * 320), 0, 1 / 20.0f, 0, float(i / 4 * 48)));
            text->SetDocView(view.Get());
            root->AddChild(text);
            views.push_back(view);
            texts.push_back(text);
        }
        return true;
    }

    void Frame() {
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        uint32_t seed = 777u + frame++ * 7919u;
        std::u16string line(kChars, u' ');
        for (uint32_t i = 0; i < kFields; ++i) {
            for (char16_t& c : line) {
                seed = seed * 1664525u + 1013904223u;
                c = char16_t(kLetters[(seed >> 8) % (sizeof(kLetters) - 1)]);
            }
            views[i]->SetText(line.c_str(), -1);
            texts[i]->NotifyLayoutChanged();
        }
        context->Capture();
        D3D1x::HAL* hal = device.hal.Get();
        hal->BeginFrame();
        hal->BeginScene();
        handle->NextCapture(hal);
        hal->DrawRoot(root);
        hal->EndScene();
        hal->EndFrame();
        Gpu::Box box{0, 0, 0, 1, 1, 1};
        device.immediate->CopySubresourceRegion(device.readback.Get(), 0, 0, 0, 0, device.target.Get(), 0,
                                                &box);
        Gpu::MappedSubresource m;
        if (device.immediate->Map(device.readback.Get(), 0, Gpu::MapType::Read, 0, &m) == Gpu::Result::Ok) {
            benchmark::DoNotOptimize(*static_cast<const uint8_t*>(m.data));
            device.immediate->Unmap(device.readback.Get(), 0);
        }
    }

    // The ink of the last frame: the sum over the pixels of what the red channel lost to white,
    // in millions; both paths draw about the same.
    double Ink() {
        Gpu::Texture2DDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = Gpu::Format::R8G8B8A8Unorm;
        desc.usage = Gpu::Usage::Staging;
        desc.cpuAccessFlags = Gpu::kCpuAccessRead;
        Gpu::Ref<Gpu::Texture2D> copy;
        device.device->CreateTexture2D(desc, nullptr, copy.Put());
        if (!copy)
            return 0.0;
        device.immediate->CopyResource(copy.Get(), device.target.Get());
        Gpu::MappedSubresource m;
        if (device.immediate->Map(copy.Get(), 0, Gpu::MapType::Read, 0, &m) != Gpu::Result::Ok)
            return 0.0;
        double ink = 0.0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(m.data) + size_t(y) * m.rowPitch;
            for (uint32_t x = 0; x < kWidth; ++x)
                ink += 255 - row[x * 4];
        }
        device.immediate->Unmap(copy.Get(), 0);
        return ink / 1e6;
    }

    void Stop() {
        for (TreeText* t : texts)
            t->Release();
        texts.clear();
        if (handle)
            handle->Release();
        if (root)
            root->Release();
        if (context)
            context->ShutdownRendering(false);
        context.reset();
        views.clear();
        device.Stop();
    }
};

void TextFrame(benchmark::State& state) {
    TextScene scene;
    if (!scene.Start(state.range(0) != 0)) {
        state.SkipWithError("no device or no fonts movie");
        scene.Stop();
        return;
    }
    scene.Frame();
    scene.Frame();
    for (auto _ : state)
        scene.Frame();
    state.counters["ink"] = scene.Ink();
    scene.Stop();
}
BENCHMARK(TextFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- The sprite scene: host against cairo ----

double Median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct SpriteFigures {
    double frameMs = 0;                      // median interval between frame starts on the render thread
    double renderMs = 0;                     // median time inside one frame on the render thread
    double draws = 0;                        // median draw calls per frame
    double cpuMs = 0;                        // processor time of the whole process (every thread) per frame
    double filterHits = 0, filterMisses = 0; // kept filter results drawn again / drawn anew, per frame
    double p50Ms = 0, p99Ms = 0, maxMs = 0;  // percentiles of the intervals between frame starts
    double renderCpuMs = 0;                  // the render thread's own processor time per frame
    // With RD_SPRITE_PIXELS=1 (the driver's counts wait for each frame): per frame, in thousands.
    double shadedK = 0, blendedK = 0, clearedK = 0, trianglesK = 0;
    // What the host asked of the device, means per frame (Gpu::DeviceCounts, in its order).
    double counts[Gpu::DeviceCounts::kCount] = {};
};

double CpuMilliseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Processor time (ms) of each thread of this process by name, summed over threads of one name.
std::map<std::string, double> ThreadProcessorTimes() {
    std::map<std::string, double> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return out;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int k = 3; k <= 15 && rest >> field; ++k) {
            if (k == 14)
                utime = std::strtoull(field.c_str(), nullptr, 10);
            else if (k == 15)
                stime = std::strtoull(field.c_str(), nullptr, 10);
        }
        out[line.substr(open + 1, close - open - 1)] += double(utime + stime) * tick;
    }
    closedir(dir);
    return out;
}

// Per-frame work and waits of the host's threads in four groups (render thread, game thread,
// raster threads, every other thread), from the kernel's own counts: processor time, time spent
// runnable but waiting for a processor and how often a thread was put on one (schedstat); page
// faults, minor and major, and user and system time (stat, in clock ticks: whole ticks are
// charged to whichever thread was running, so compare them over many frames); switches away,
// voluntary (the thread blocked) and involuntary (preempted), and moves to another processor
// (sched). Counts, not intervals: a long frame whose threads did no more work, faulted no more
// and woke no more often than the others waited for a processor or ran slower.
class ThreadGroupCounters {
public:
    static constexpr int kGroups = 4;
    struct Sample {
        double runMs[kGroups] = {}, waitMs[kGroups] = {};
        uint64_t slices[kGroups] = {};
        uint64_t minorFaults[kGroups] = {}, majorFaults[kGroups] = {};
        uint64_t userTicks[kGroups] = {}, systemTicks[kGroups] = {};
        uint64_t voluntary[kGroups] = {}, involuntary[kGroups] = {}, migrations[kGroups] = {};
        uint64_t processors[kGroups] = {}; // the processors the group's threads last ran on, a bit each
    };
    ThreadGroupCounters() = default;
    ThreadGroupCounters(const ThreadGroupCounters&) = delete;
    ThreadGroupCounters& operator=(const ThreadGroupCounters&) = delete;
    ~ThreadGroupCounters() {
        for (const Thread& t : threads_) {
            close(t.schedstat);
            close(t.stat);
            close(t.sched);
        }
    }
    void Open() {
        DIR* dir = opendir("/proc/self/task");
        if (!dir)
            return;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string base = std::string("/proc/self/task/") + e->d_name;
            std::ifstream in(base + "/comm");
            std::string name;
            std::getline(in, name);
            const int group = name.rfind("Rediduduv Rende", 0) == 0   ? 0
                              : name.rfind("bench_FrameBenc", 0) == 0 ? 1
                              : name.rfind("llvmpipe-", 0) == 0       ? 2
                                                                      : 3;
            Thread t{group, open((base + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC),
                     open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC),
                     open((base + "/sched").c_str(), O_RDONLY | O_CLOEXEC)};
            if (t.schedstat >= 0 && t.stat >= 0)
                threads_.push_back(t);
            else {
                close(t.schedstat);
                close(t.stat);
                close(t.sched);
            }
        }
        closedir(dir);
    }
    bool IsOpen() const { return !threads_.empty(); }
    // Totals so far (not per frame).
    Sample Read() const {
        Sample s;
        char buf[4096];
        for (const Thread& t : threads_) {
            const int g = t.group;
            if (ReadFile(t.schedstat, buf, sizeof(buf))) {
                unsigned long long run = 0, wait = 0, slices = 0;
                if (std::sscanf(buf, "%llu %llu %llu", &run, &wait, &slices) == 3) {
                    s.runMs[g] += double(run) / 1e6;
                    s.waitMs[g] += double(wait) / 1e6;
                    s.slices[g] += slices;
                }
            }
            // stat: the name may hold spaces; the fields after it start with the state (field 3).
            if (ReadFile(t.stat, buf, sizeof(buf))) {
                if (const char* rest = std::strrchr(buf, ')')) {
                    unsigned long long minflt = 0, majflt = 0, utime = 0, stime = 0;
                    int processor = -1;
                    // Fields 3-15, then 16-38 skipped, then 39: the processor it last ran on.
                    const int got =
                        std::sscanf(rest + 2,
                                    "%*c %*d %*d %*d %*d %*d %*u %llu %*u %llu %*u %llu %llu"
                                    " %*d %*d %*d %*d %*d %*d %*u %*u %*d %*u %*u %*u %*u %*u %*u %*u"
                                    " %*u %*u %*u %*u %*u %*u %*d %d",
                                    &minflt, &majflt, &utime, &stime, &processor);
                    if (got >= 4) {
                        s.minorFaults[g] += minflt;
                        s.majorFaults[g] += majflt;
                        s.userTicks[g] += utime;
                        s.systemTicks[g] += stime;
                    }
                    if (got == 5 && processor >= 0 && processor < 64)
                        s.processors[g] |= uint64_t(1) << processor;
                }
            }
            if (t.sched >= 0 && ReadFile(t.sched, buf, sizeof(buf))) {
                s.migrations[g] += SchedField(buf, "se.nr_migrations");
                s.voluntary[g] += SchedField(buf, "nr_voluntary_switches");
                s.involuntary[g] += SchedField(buf, "nr_involuntary_switches");
            }
        }
        return s;
    }

private:
    struct Thread {
        int group, schedstat, stat, sched;
    };
    static bool ReadFile(int fd, char* buf, size_t size) {
        const ssize_t n = pread(fd, buf, size - 1, 0);
        if (n <= 0)
            return false;
        buf[n] = 0;
        return true;
    }
    // "name   :   value" at a line's start.
    static uint64_t SchedField(const char* text, const char* name) {
        const size_t length = std::strlen(name);
        for (const char* line = text; *line;) {
            if (std::strncmp(line, name, length) == 0 && (line[length] == ' ' || line[length] == ':')) {
                const char* colon = std::strchr(line, ':');
                return colon ? std::strtoull(colon + 1, nullptr, 10) : 0;
            }
            const char* end = std::strchr(line, '\n');
            if (!end)
                break;
            line = end + 1;
        }
        return 0;
    }
    std::vector<Thread> threads_;
};

// The whole machine's processor ticks so far (/proc/stat's first line, every processor): busy
// (user, nice, system, interrupts), idle (with waits for input and output) and stolen by the
// hypervisor. Less the process's own ticks, busy is what other processes ran.
struct MachineTicks {
    uint64_t busy = 0, idle = 0, steal = 0;
    static MachineTicks Read() {
        MachineTicks t;
        char buf[256];
        const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return t;
        const ssize_t n = read(fd, buf, sizeof(buf) - 1);
        close(fd);
        if (n <= 0)
            return t;
        buf[n] = 0;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                           steal = 0;
        if (std::sscanf(buf, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                        &iowait, &irq, &softirq, &steal) == 8) {
            t.busy = user + nice + system + irq + softirq;
            t.idle = idle + iowait;
            t.steal = steal;
        }
        return t;
    }
};

// RD_SPRITE_PROBE=1: a thread of the child runs one fixed piece of integer arithmetic (eight
// independent chains, no memory) over and over and counts the chains and its own processor time
// (RD_SPRITE_PROBE=memory: a chain of loads through a ring larger than a core's cache). Chains per
// millisecond of its processor time in a frame is how fast a processor (or the caches and memory) answered
// then: where the frame's threads ran the same instructions longer and the probe slowed down too, the machine
// under them was slower, not the frame's work heavier.
struct SpeedProbe {
    std::atomic<uint64_t> chains{0}, cpuNs{0};
    static SpeedProbe& Get() {
        static SpeedProbe probe;
        return probe;
    }
    // memory: each chain follows 20,000 pointers through a 32 MB ring in random order instead (how
    // fast the caches and memory answered).
    static void Start(bool memory) {
        std::thread([memory] {
            pthread_setname_np(pthread_self(), "rd-speed-probe"); // not one of the counted groups
            SpeedProbe& p = Get();
            constexpr size_t kLines = (32u << 20) / 64;
            std::vector<uint32_t> ring;
            if (memory) {
                std::vector<uint32_t> order(kLines);
                for (uint32_t i = 0; i < kLines; ++i)
                    order[i] = i;
                uint64_t seed = 12345;
                for (size_t i = kLines - 1; i > 0; --i) {
                    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                    std::swap(order[i], order[(seed >> 33) % (i + 1)]);
                }
                ring.assign(kLines * 16, 0); // one 64-byte line per entry
                for (size_t i = 0; i < kLines; ++i)
                    ring[size_t(order[i]) * 16] = order[(i + 1) % kLines] * 16;
            }
            uint64_t x = 1, lanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            uint32_t at = 0;
            for (;;) {
                if (memory)
                    for (int i = 0; i < 20000; ++i)
                        at = ring[at];
                else
                    for (int i = 0; i < 20000;
                         ++i) // eight chains at once: the core's throughput, not one latency
                        for (uint64_t& v : lanes)
                            v = v * 6364136223846793005ull + 1442695040888963407ull;
                x += lanes[0] ^ lanes[7];
                benchmark::DoNotOptimize(x);
                benchmark::DoNotOptimize(at);
                timespec t{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                p.cpuNs.store(uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec),
                              std::memory_order_relaxed);
                p.chains.fetch_add(1, std::memory_order_relaxed);
            }
        }).detach();
    }
};

// The render thread with a note of each frame's start, length and draw calls.
class CountingRenderThread : public FxRenderThread {
public:
    using FxRenderThread::FxRenderThread;
    void DrawFrame() override {
        auto* hal = dynamic_cast<D3D1x::HAL*>(GetHAL());
        uint64_t before = hal ? hal->GetDrawCallCount() : 0;
        int64_t start = NowMicroseconds();
        Gpu::CallLog calls;
        bool logging = starts.size() == 40 && std::getenv("RD_SPRITE_CALLS");
        if (logging)
            Gpu::CallLog::Install(&calls);
        // RD_SPRITE_PRETOUCH=MB: before the first frame, fills and frees that much in 64 KB blocks on
        // this thread, so that its heap's pages are in memory before the driver's blocks land on them.
        if (starts.empty())
            if (const char* mb = std::getenv("RD_SPRITE_PRETOUCH"))
                PreTouch(size_t(std::strtoul(mb, nullptr, 10)) << 20);
        // RD_SPRITE_DEPTH=always or never: the depth order taken wherever it can be, or nowhere
        // (by default where it takes fewer draws than the painter's order).
        if (starts.empty() && hal)
            if (const char* depth = std::getenv("RD_SPRITE_DEPTH"))
                hal->SetDepthOrder(std::strcmp(depth, "always") == 0  ? D3D1x::HAL::kDepthOrderAlways
                                   : std::strcmp(depth, "never") == 0 ? D3D1x::HAL::kDepthOrderNever
                                                                      : D3D1x::HAL::kDepthOrderWhereFewerDraws);
        if (starts.empty() && hal && std::getenv("RD_SPRITE_RAMPS"))
            hal->SetBandEdgePrograms(false);
        // RD_SPRITE_DRAWS=1: each draw timed alone, by class (PrintDrawTimes).
        if (starts.empty() && hal && std::getenv("RD_SPRITE_DRAWS")) {
            hal->SetDrawTiming(true);
            if (!hal->IsDrawTiming())
                std::fprintf(stderr, "draw timing is not available on this context\n");
        }
        Gpu::Device* device = hal ? hal->GetDevice() : nullptr;
        if (device && !countingPixels && std::getenv("RD_SPRITE_PIXELS")) {
            device->SetPixelCounting(true);
            countingPixels = true;
        }
        FxRenderThread::DrawFrame();
        Render::HALStats stats;
        if (hal)
            hal->GetStats(&stats, true);
        Gpu::PixelCounts counts = countingPixels ? device->TakePixelCounts() : Gpu::PixelCounts{};
        const Gpu::DeviceCounts asked = GetLastFrameCounts();
        if (hal && hal->IsDrawTiming()) {
            double idle = 0;
            Array<D3D1x::HAL::DrawClassTime> times = hal->TakeDrawTimes(&idle);
            if (starts.size() >= threadsFrom && starts.size() < threadsTo) {
                for (const D3D1x::HAL::DrawClassTime& t : times) {
                    D3D1x::HAL::DrawClassTime& sum = drawTimes[{t.ShaderType, t.Blend}];
                    sum.ShaderType = t.ShaderType;
                    sum.Blend = t.Blend;
                    sum.Draws += t.Draws;
                    sum.Instances += t.Instances;
                    sum.Triangles += t.Triangles;
                    sum.Shaded += t.Shaded;
                    sum.Blended += t.Blended;
                    sum.Ms += t.Ms;
                }
                idleWaitMs += idle;
                ++timedFrames;
            }
        }
        if (logging) {
            Gpu::CallLog::Install(nullptr);
            for (const std::string& c : calls.Calls())
                std::fprintf(stderr, "call %s\n", c.c_str());
        }
        // RD_SPRITE_THREADS=1: each thread's processor time over the measured frames.
        if ((starts.size() == threadsFrom || starts.size() == threadsTo) && std::getenv("RD_SPRITE_THREADS"))
            (starts.size() == threadsFrom ? threadsAtFrom : threadsAtTo) = ThreadProcessorTimes();
        if (starts.size() < kMaxFrames) {
            if (starts.size() + 1 == threadsFrom && std::getenv("RD_SPRITE_FRAMES"))
                groups.Open();
            groupSamples.push_back(groups.IsOpen() ? groups.Read() : ThreadGroupCounters::Sample{});
            rusage self{}, thread{};
            getrusage(RUSAGE_SELF, &self);
            getrusage(RUSAGE_THREAD, &thread);
            faults.push_back(uint64_t(self.ru_minflt + self.ru_majflt));
            threadFaults.push_back(uint64_t(thread.ru_minflt + thread.ru_majflt));
            threadSystemMs.push_back(double(thread.ru_stime.tv_sec) * 1000.0 +
                                     thread.ru_stime.tv_usec / 1000.0);
            updates.push_back(gameUpdates.load(std::memory_order_relaxed));
            machine.push_back(groups.IsOpen() ? MachineTicks::Read() : MachineTicks{});
            probe.emplace_back(SpeedProbe::Get().chains.load(std::memory_order_relaxed),
                               SpeedProbe::Get().cpuNs.load(std::memory_order_relaxed));
            cpu.push_back(CpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID));
            threadCpu.push_back(CpuMilliseconds(CLOCK_THREAD_CPUTIME_ID));
            starts.push_back(start);
            lengths.push_back(NowMicroseconds() - start);
            draws.push_back(hal ? hal->GetDrawCallCount() - before : 0);
            hits.push_back(stats.FilterCacheHits);
            misses.push_back(stats.FilterCacheMisses);
            pixels.push_back(counts);
            deviceCounts.push_back(asked);
        }
    }
    static void PreTouch(size_t bytes) {
        constexpr size_t kBlock = 64 * 1024;
        std::vector<void*> blocks;
        for (size_t done = 0; done < bytes; done += kBlock)
            if (void* b = std::malloc(kBlock)) {
                std::memset(b, 0, kBlock);
                blocks.push_back(b);
            }
        for (void* b : blocks)
            std::free(b);
    }
    bool countingPixels = false;
    ThreadGroupCounters groups;
    std::vector<ThreadGroupCounters::Sample> groupSamples; // totals at each frame's end
    size_t threadsFrom = 0, threadsTo = 0;
    std::map<std::string, double> threadsAtFrom, threadsAtTo;
    std::vector<Gpu::PixelCounts> pixels;
    std::vector<Gpu::DeviceCounts> deviceCounts;
    std::map<std::pair<uint32_t, bool>, D3D1x::HAL::DrawClassTime> drawTimes; // measured frames
    double idleWaitMs = 0;                                                   // summed frame means
    uint32_t timedFrames = 0;
    static constexpr size_t kMaxFrames = 4096;
    std::vector<int64_t> starts, lengths;
    std::vector<double> cpu;                    // process processor time at each frame's end
    std::vector<double> threadCpu;              // the render thread's processor time at each frame's end
    std::vector<uint64_t> faults, threadFaults; // page faults so far: the process, the render thread
    std::vector<double> threadSystemMs;         // the render thread's system time so far
    std::vector<uint64_t> updates;              // the game thread's updates so far, at each frame's end
    std::atomic<uint64_t> gameUpdates{0};       // counted by the game thread
    std::vector<MachineTicks> machine;          // the machine's ticks so far, from the measured frames on
    std::vector<std::pair<uint64_t, uint64_t>> probe; // SpeedProbe's chains and processor ns so far
    std::vector<uint64_t> draws;
    std::vector<uint32_t> hits, misses;
};

class SpriteApp : public GameApp {
public:
    SpriteApp(uint32_t warm, uint32_t measured) : warm_(warm), measured_(measured) {}
    Platform::RenderThread* CreateRenderThread(uint32_t mode) override {
        thread_ = new CountingRenderThread(mode);
        thread_->threadsFrom = warm_;
        thread_->threadsTo = warm_ + measured_;
        return thread_;
    }
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        if (thread_)
            thread_->gameUpdates.fetch_add(1, std::memory_order_relaxed);
        // RD_SPRITE_SHOT=path keeps a screenshot of a frame of the scene, to look at.
        if (!shot_ && thread_ && thread_->GetFramesDrawn() >= warm_ && std::getenv("RD_SPRITE_SHOT"))
            shot_ = GetRenderThread()->TakeScreenshot(String("shot"));
        if (thread_ && thread_->GetFramesDrawn() >= warm_ + measured_ + 1 && !done_) {
            done_ = true;
            Shutdown();
        }
    }
    // RD_SPRITE_FRAMES=path: one line a frame (frame, interval to the next start, time inside the
    // frame, render thread and process processor time, the render thread's system time, page
    // faults of the render thread and of the process, the game thread's updates so far; from the
    // measured frames on, per thread group (ThreadGroupCounters): processor time, wait for a
    // processor, times put on one, minor and major faults, user and system ticks, voluntary and
    // involuntary switches, moves to another processor, the processors its threads were last on (a
    // bit each, at the frame's end); the machine's busy, idle and stolen
    // ticks (MachineTicks); SpeedProbe's chains and processor time; the driver's counts with
    // RD_SPRITE_PIXELS=1), to see what the long frames have in common. Read after AppMain has
    // returned.
    void WriteFrames(const char* path) const {
        FILE* f = thread_ ? std::fopen(path, "w") : nullptr;
        if (!f)
            return;
        std::fprintf(
            f, "frame\tinterval_ms\tinside_ms\trender_cpu_ms\trender_sys_ms\tcpu_ms\trender_faults\tfaults"
               "\tupdates");
        static const char* const kGroupNames[] = {"render", "game", "raster", "other"};
        static_assert(std::size(kGroupNames) == ThreadGroupCounters::kGroups);
        for (const char* g : kGroupNames)
            std::fprintf(
                f,
                "\t%s_run_ms\t%s_wait_ms\t%s_slices\t%s_minflt\t%s_majflt\t%s_user_ticks\t%s_sys_ticks"
                "\t%s_vcsw\t%s_ivcsw\t%s_migrations\t%s_processors",
                g, g, g, g, g, g, g, g, g, g, g);
        std::fprintf(f, "\tmachine_busy_ticks\tmachine_idle_ticks\tmachine_steal_ticks\tprobe_chains\tprobe_"
                        "cpu_ms\tshaded\tblended\ttriangles\n");
        using ull = unsigned long long;
        for (size_t i = 1; i + 1 < thread_->starts.size(); ++i) {
            std::fprintf(f, "%zu\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%llu\t%llu\t%llu", i,
                         (thread_->starts[i + 1] - thread_->starts[i]) / 1000.0, thread_->lengths[i] / 1000.0,
                         thread_->threadCpu[i] - thread_->threadCpu[i - 1],
                         thread_->threadSystemMs[i] - thread_->threadSystemMs[i - 1],
                         thread_->cpu[i] - thread_->cpu[i - 1],
                         ull(thread_->threadFaults[i] - thread_->threadFaults[i - 1]),
                         ull(thread_->faults[i] - thread_->faults[i - 1]), ull(thread_->updates[i]));
            const ThreadGroupCounters::Sample &a = thread_->groupSamples[i - 1],
                                              &b = thread_->groupSamples[i];
            for (int g = 0; g < ThreadGroupCounters::kGroups; ++g)
                std::fprintf(f, "\t%.3f\t%.3f\t%llu\t%llu\t%llu\t%llu\t%llu\t%llu\t%llu\t%llu\t%llu",
                             b.runMs[g] - a.runMs[g], b.waitMs[g] - a.waitMs[g],
                             ull(b.slices[g] - a.slices[g]), ull(b.minorFaults[g] - a.minorFaults[g]),
                             ull(b.majorFaults[g] - a.majorFaults[g]), ull(b.userTicks[g] - a.userTicks[g]),
                             ull(b.systemTicks[g] - a.systemTicks[g]), ull(b.voluntary[g] - a.voluntary[g]),
                             ull(b.involuntary[g] - a.involuntary[g]), ull(b.migrations[g] - a.migrations[g]),
                             ull(b.processors[g]));
            const MachineTicks &ma = thread_->machine[i - 1], &mb = thread_->machine[i];
            std::fprintf(f, "\t%llu\t%llu\t%llu", ull(mb.busy - ma.busy), ull(mb.idle - ma.idle),
                         ull(mb.steal - ma.steal));
            std::fprintf(f, "\t%llu\t%.3f", ull(thread_->probe[i].first - thread_->probe[i - 1].first),
                         double(thread_->probe[i].second - thread_->probe[i - 1].second) / 1e6);
            const Gpu::PixelCounts& px = thread_->pixels[i];
            std::fprintf(f, "\t%llu\t%llu\t%llu\n", ull(px.shaded), ull(px.blended), ull(px.triangles));
        }
        std::fclose(f);
    }
    void PrintThreadTimes() const {
        if (!thread_ || thread_->threadsAtTo.empty())
            return;
        for (const auto& [name, ms] : thread_->threadsAtTo) {
            auto from = thread_->threadsAtFrom.find(name);
            const double before = from == thread_->threadsAtFrom.end() ? 0.0 : from->second;
            std::fprintf(stderr, "thread %-20s %8.2f ms a frame\n", name.c_str(), (ms - before) / measured_);
        }
    }
    // With RD_SPRITE_DRAWS=1: per frame of the measured ones, each class of draw (the fragment
    // program's shader type, blended or not): draws, instances, triangles, the pixels shaded and
    // blended in thousands (with RD_SPRITE_PIXELS=1) and the time its draws took alone, between
    // waits for the device (less the empty wait measured around them).
    void PrintDrawTimes() const {
        if (!thread_ || thread_->timedFrames == 0)
            return;
        const double frames = thread_->timedFrames, idle = thread_->idleWaitMs / frames;
        std::fprintf(
            stderr,
            "draw class (shader type, blend)  draws  instances  triangles  shaded_k  blended_k  ms (an "
            "empty wait: %.3f ms)\n",
            idle);
        double total = 0, shaded = 0, blended = 0;
        for (const auto& [key, t] : thread_->drawTimes) {
            const double ms = (t.Ms - idle * t.Draws) / frames;
            total += ms;
            shaded += double(t.Shaded) / 1000 / frames;
            blended += double(t.Blended) / 1000 / frames;
            // Band-edge programs are marked "band".
            const bool band = (t.ShaderType & D3D1x::HAL::kDrawClassBandEdges) != 0;
            std::fprintf(stderr, "draws 0x%06x %-12s %8.1f %10.1f %10.1f %9.1f %10.1f %8.3f\n",
                         t.ShaderType & ~D3D1x::HAL::kDrawClassBandEdges,
                         band ? (t.Blend ? "blend band" : "opaque band") : (t.Blend ? "blend" : "opaque"),
                         t.Draws / frames, double(t.Instances) / frames, double(t.Triangles) / frames,
                         double(t.Shaded) / 1000 / frames, double(t.Blended) / 1000 / frames, ms);
        }
        std::fprintf(stderr, "draws total %39.1f %10.1f %8.3f ms a frame\n", shaded, blended, total);
    }
    // Read after AppMain has returned (the render thread has stopped).
    SpriteFigures Figures() const {
        SpriteFigures out;
        if (!thread_ || thread_->starts.size() < warm_ + measured_ + 1)
            return out;
        std::vector<double> intervals, lengths, draws;
        for (size_t i = warm_; i < warm_ + measured_; ++i) {
            out.filterHits += double(thread_->hits[i + 1]) / measured_;
            out.filterMisses += double(thread_->misses[i + 1]) / measured_;
            const Gpu::PixelCounts& px = thread_->pixels[i];
            out.shadedK += double(px.shaded) / 1000 / measured_;
            out.blendedK += double(px.blended) / 1000 / measured_;
            out.clearedK += double(px.cleared) / 1000 / measured_;
            out.trianglesK += double(px.triangles) / 1000 / measured_;
            const auto values = thread_->deviceCounts[i].Values();
            for (size_t k = 0; k < values.size(); ++k)
                out.counts[k] += double(values[k]) / measured_;
            intervals.push_back((thread_->starts[i + 1] - thread_->starts[i]) / 1000.0);
            lengths.push_back(thread_->lengths[i] / 1000.0);
            draws.push_back(double(thread_->draws[i]));
        }
        out.frameMs = Median(intervals);
        std::sort(intervals.begin(), intervals.end());
        out.p50Ms = intervals[intervals.size() / 2];
        out.p99Ms =
            intervals[std::min(intervals.size() - 1, size_t(0.99 * double(intervals.size() - 1) + 0.5))];
        out.maxMs = intervals.back();
        out.renderCpuMs = (thread_->threadCpu[warm_ + measured_] - thread_->threadCpu[warm_]) / measured_;
        out.renderMs = Median(lengths);
        out.draws = Median(draws);
        out.cpuMs = (thread_->cpu[warm_ + measured_] - thread_->cpu[warm_]) / measured_;
        return out;
    }

private:
    uint32_t warm_, measured_;
    CountingRenderThread* thread_ = nullptr; // owned by the application
    bool done_ = false;
    bool shot_ = false;
};

// Plays the scene in a child process (the host's singletons live once per process) and reads
// its figures back through a pipe; false when the child failed.
bool RunSpriteHost(const Bench::SpriteScene& scene, int rasterThreads, SpriteFigures* out,
                   uint32_t measured = 100) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(fds[0]);
        // RD_SPRITE_ALARM=seconds lets a run under an instruction counter take longer.
        const char* alarmSeconds = std::getenv("RD_SPRITE_ALARM");
        alarm(alarmSeconds ? unsigned(std::strtoul(alarmSeconds, nullptr, 10)) : 300u);
        setenv("LP_NUM_THREADS", std::to_string(rasterThreads).c_str(), 1);
        // Every edge with the band, to compare in one binary (see the opening comment).
        if (std::getenv("RD_SPRITE_BAND"))
            ShapeMeshProviderImpl::SetDistanceCoverage(0);
        if (const char* probe = std::getenv("RD_SPRITE_PROBE"))
            SpeedProbe::Start(std::strcmp(probe, "memory") == 0);
        char dir[] = "/tmp/rd-spritebench-XXXXXX";
        if (!mkdtemp(dir) || chdir(dir) != 0)
            _exit(2);
        std::vector<uint8_t> movie = scene.BuildMovie();
        FILE* f = std::fopen("KeloLoader.swf", "wb");
        if (!f || std::fwrite(movie.data(), 1, movie.size(), f) != movie.size() || std::fclose(f) != 0)
            _exit(3);
        // Unpaced: "VSync" makes the game loop run without a frame timer.
        const char* argv[] = {"host", "-sy"};
        SpriteApp app(30, measured);
        int result = app.AppMain(2, argv);
        SpriteFigures figures = app.Figures();
        if (const char* frames = std::getenv("RD_SPRITE_FRAMES"))
            app.WriteFrames(frames);
        app.PrintThreadTimes();
        app.PrintDrawTimes();
        if (const char* keep = std::getenv("RD_SPRITE_SHOT")) {
            std::string cp = std::string("cp shot.png '") + keep + "'";
            (void)std::system(cp.c_str());
        }
        std::string rm = std::string("rm -rf '") + dir + "'";
        (void)std::system(rm.c_str());
        bool ok = result == Platform::AppBase::kResultOk && figures.frameMs > 0;
        if (!ok || write(fds[1], &figures, sizeof(figures)) != ssize_t(sizeof(figures)))
            _exit(4);
        _exit(0);
    }
    close(fds[1]);
    SpriteFigures figures;
    ssize_t got = read(fds[0], &figures, sizeof(figures));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != ssize_t(sizeof(figures)) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    *out = figures;
    return true;
}

struct SpriteCase {
    std::map<int64_t, std::vector<double>> hostMs, renderMs, draws, cpuMs, hits; // by raster threads
    std::vector<double> cairoMs, cairoCpuMs;
    std::vector<std::vector<double>> deviceCounts; // per run of 2 raster threads (SpriteFigures::counts)
};
std::map<std::pair<int64_t, int64_t>, SpriteCase>& SpriteCases() {
    static std::map<std::pair<int64_t, int64_t>, SpriteCase> cases;
    return cases;
}

Bench::SpriteScene MakeSpriteScene(int64_t count, int64_t layout) {
    auto variant = layout == 2   ? Bench::SpriteScene::kFiltered
                   : layout == 3 ? Bench::SpriteScene::kMostlyStill
                                 : Bench::SpriteScene::kMoving;
    return Bench::SpriteScene(uint32_t(count), layout == 1, variant);
}

// Args: shape count, layout (0 kinds in runs, 1 interleaved, 2 filtered, 3 mostly still).
void SpriteCairo(benchmark::State& state) {
    Bench::SpriteScene scene = MakeSpriteScene(state.range(0), state.range(1));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Bench::SpriteScene::kWidth,
                                                          Bench::SpriteScene::kHeight);
    cairo_t* cr = cairo_create(surface);
    for (int f = 0; f < Bench::SpriteScene::kFrames; ++f)
        scene.DrawCairo(cr, f);
    std::vector<double> ms, cpu;
    int f = 0;
    for (auto _ : state) {
        int64_t start = NowMicroseconds();
        double cpuStart = CpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        scene.DrawCairo(cr, f);
        cairo_surface_flush(surface);
        ms.push_back((NowMicroseconds() - start) / 1000.0);
        cpu.push_back(CpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
        f = (f + 1) % Bench::SpriteScene::kFrames;
    }
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    double median = Median(ms);
    state.counters["frame_ms"] = median;
    SpriteCase& c = SpriteCases()[{state.range(0), state.range(1)}];
    c.cairoMs.push_back(median);
    c.cairoCpuMs.push_back(Median(cpu));
}
BENCHMARK(SpriteCairo)
    ->Args({200, 0})
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Args({1000, 3})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Args: shape count, layout (as SpriteCairo's), raster threads (LP_NUM_THREADS of the child).
void SpriteHost(benchmark::State& state) {
    Bench::SpriteScene scene = MakeSpriteScene(state.range(0), state.range(1));
    for (auto _ : state) {
        SpriteFigures figures;
        if (!RunSpriteHost(scene, int(state.range(2)), &figures)) {
            state.SkipWithError("the host did not play the scene");
            return;
        }
        state.SetIterationTime(figures.frameMs / 1000.0);
        state.counters["frame_ms"] = figures.frameMs;
        state.counters["render_ms"] = figures.renderMs;
        state.counters["draws"] = figures.draws;
        state.counters["cpu_ms"] = figures.cpuMs;
        state.counters["render_cpu_ms"] = figures.renderCpuMs;
        state.counters["filter_hits"] = figures.filterHits;
        state.counters["filter_misses"] = figures.filterMisses;
        // What the host asked of the device a frame (the table below names them all).
        for (size_t k = 0; k < Gpu::DeviceCounts::kCount; ++k)
            if (figures.counts[k] > 0)
                state.counters[Gpu::DeviceCounts::kNames[k]] = figures.counts[k];
        if (std::getenv("RD_SPRITE_PIXELS")) {
            state.counters["shaded_k"] = figures.shadedK;
            state.counters["blended_k"] = figures.blendedK;
            state.counters["cleared_k"] = figures.clearedK;
            state.counters["triangles_k"] = figures.trianglesK;
        }
        SpriteCase& c = SpriteCases()[{state.range(0), state.range(1)}];
        c.hostMs[state.range(2)].push_back(figures.frameMs);
        c.renderMs[state.range(2)].push_back(figures.renderMs);
        c.draws[state.range(2)].push_back(figures.draws);
        c.cpuMs[state.range(2)].push_back(figures.cpuMs);
        c.hits[state.range(2)].push_back(figures.filterHits);
        if (state.range(2) == 2)
            c.deviceCounts.push_back(std::vector<double>(std::begin(figures.counts), std::end(figures.counts)));
    }
}
// 600 frames after 30 of the moving scene: whether frames even out over a long run (p50, p99 and
// the longest interval between frame starts) and the render thread's own processor time.
// Args: shape count, layout, raster threads.
void SpriteLong(benchmark::State& state) {
    Bench::SpriteScene scene = MakeSpriteScene(state.range(0), state.range(1));
    for (auto _ : state) {
        SpriteFigures figures;
        if (!RunSpriteHost(scene, int(state.range(2)), &figures, 600)) {
            state.SkipWithError("the host did not play the scene");
            return;
        }
        state.SetIterationTime(figures.frameMs / 1000.0);
        state.counters["p50_ms"] = figures.p50Ms;
        state.counters["p99_ms"] = figures.p99Ms;
        state.counters["max_ms"] = figures.maxMs;
        state.counters["cpu_ms"] = figures.cpuMs;
        state.counters["render_cpu_ms"] = figures.renderCpuMs;
        double load[1] = {0};
        state.counters["load"] = getloadavg(load, 1) == 1 ? load[0] : -1;
    }
}
BENCHMARK(SpriteLong)->Args({1000, 0, 2})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK(SpriteHost)
    ->Args({0, 0, 2})
    ->Args({8, 0, 2})
    ->Args({200, 0, 2})
    ->Args({1000, 0, 2})
    ->Args({2000, 0, 2})
    ->Args({1000, 1, 2})
    ->Args({1000, 2, 2})
    ->Args({1000, 3, 2})
    ->Args({200, 0, 8})
    ->Args({1000, 0, 8})
    ->Args({2000, 0, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Medians over the runs (--benchmark_repetitions=N runs each case N times). Wall times suffer
// from other work on the machine; processor times (the host's whole process, cairo's thread)
// much less.
void PrintSpriteTable() {
    if (SpriteCases().empty())
        return;
    std::printf(
        "\nsprite scene, 1280x720, medians over the runs; T2/T8: LP_NUM_THREADS; ratio = host / cairo\n");
    std::printf("%-18s %4s %6s | %8s %8s %8s | %8s %8s | %6s %6s | %8s %8s %6s %6s | %6s\n", "shapes", "runs",
                "draws", "T2 ms", "render", "T2 cpu", "cairo ms", "cpu", "ratio", "cpu", "T8 ms", "T8 cpu",
                "ratio", "cpu", "hits");
    for (auto& [key, c] : SpriteCases()) {
        if (c.hostMs.empty())
            continue;
        static const char* const kLayouts[] = {"", " interleaved", " filtered", " mostly still"};
        std::string name =
            std::to_string(key.first) + (key.second >= 0 && key.second < 4 ? kLayouts[key.second] : "");
        auto median = [](std::map<int64_t, std::vector<double>>& m, int64_t threads) {
            auto it = m.find(threads);
            return it == m.end() ? 0.0 : Median(it->second);
        };
        auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
        double cairo = Median(c.cairoMs), cairoCpu = Median(c.cairoCpuMs);
        double t2 = median(c.hostMs, 2), t8 = median(c.hostMs, 8), cpu2 = median(c.cpuMs, 2);
        double cpu8 = median(c.cpuMs, 8);
        double draws = c.draws.count(2) ? median(c.draws, 2) : Median(c.draws.begin()->second);
        std::printf("%-18s %4zu %6.0f | %8.2f %8.2f %8.2f | %8.2f %8.2f | %6.2f %6.2f | %8.2f %8.2f %6.2f "
                    "%6.2f | %6.2f\n",
                    name.c_str(), c.hostMs.begin()->second.size(), draws, t2, median(c.renderMs, 2), cpu2,
                    cairo, cairoCpu, ratio(t2, cairo), ratio(cpu2, cairoCpu), t8, cpu8, ratio(t8, cairo),
                    ratio(cpu8, cairoCpu), median(c.hits, 2));
    }
    // What the host asked of the device a frame (medians over the runs of 2 raster threads).
    static const size_t kShown[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 13, 15, 16};
    static const char* const kHeads[] = {"draws",    "instances", "triangles", "passes", "clears",
                                         "z clears", "programs",  "states",    "textures", "buffers",
                                         "uploads",  "tex ups",   "copies",    "presents"};
    static_assert(std::size(kShown) == std::size(kHeads));
    std::printf("\nwhat the host asks of the device a frame (medians over the T2 runs)\n%-18s", "shapes");
    for (const char* head : kHeads)
        std::printf(" %9s", head);
    std::printf("\n");
    for (auto& [key, c] : SpriteCases()) {
        if (c.deviceCounts.empty())
            continue;
        static const char* const kLayouts[] = {"", " interleaved", " filtered", " mostly still"};
        std::string name =
            std::to_string(key.first) + (key.second >= 0 && key.second < 4 ? kLayouts[key.second] : "");
        std::printf("%-18s", name.c_str());
        for (size_t k : kShown) {
            std::vector<double> runs;
            for (const std::vector<double>& run : c.deviceCounts)
                runs.push_back(run[k]);
            std::printf(" %9.1f", Median(runs));
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    // The first benchmarks' device (and anything else that asks) runs on two raster threads.
    setenv("LP_NUM_THREADS", "2", 0);
    // RD_SPRITE_MOVIE=path writes the 1,000-shape moving scene's movie there and ends, to play it
    // in the host itself (`./run.sh FOLDER` with the file as FOLDER/KeloLoader.swf).
    if (const char* path = std::getenv("RD_SPRITE_MOVIE")) {
        std::vector<uint8_t> movie = Bench::SpriteScene(1000).BuildMovie();
        FILE* f = std::fopen(path, "wb");
        bool ok = f && std::fwrite(movie.data(), 1, movie.size(), f) == movie.size();
        ok = (f && std::fclose(f) == 0) && ok;
        return ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintSpriteTable();
    benchmark::Shutdown();
    return 0;
}
