// Drawable images: 1,000 copyPixels of 32 x 32 and 64 x 64 sprites into a 1280 x 720 image per
// frame, run at once and recorded then flushed (in software, and with the device's HAL: an
// opaque sprite and a translucent one; copies this small run in software on the render side),
// also through narrower vector steps; 10^6 setPixel32 and getPixel32.
#include <benchmark/benchmark.h>

#include "kernel/ref/Ptr.h"
#include "platform/gpu/Gpu.h"
#include "render/context/ThreadCommandQueue.h"
#include "render/d3d11/HAL.h"
#include "render/d3d11/ProfilerHAL.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/drawable/DrawableImageQueue.h"
#include "render/image/drawable/DrawableKernels.h"
#include "render/image/texture/MemoryTextureManager.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

namespace Gpu = Platform::Gpu;

// The render thread is the caller's: a flush runs at once.
class CallerQueue : public ThreadCommandQueue {
public:
    CallerQueue(TextureManager* manager, HAL* hal) : manager_(manager), hal_(hal) {}
    void PushThreadCommand(ThreadCommand* command) override { command->Execute(); }
    void GetRenderInterfaces(RenderInterfaces* out) override {
        *out = RenderInterfaces();
        out->textureManager = manager_;
        out->hal = hal_;
    }

private:
    TextureManager* manager_;
    HAL* hal_;
};

// The headless device and its HAL.
struct Device {
    Gpu::Ref<Gpu::Device> device;
    Gpu::Ref<Gpu::DeviceContext> immediate;
    Ptr<D3D1x::ProfilerHAL> hal;
    Device() {
        if (Gpu::Failed(Gpu::CreateDevice(nullptr, Gpu::DriverType::Hardware, 0, nullptr, 0, device.Put(), nullptr,
                                          immediate.Put())))
            return;
        hal.Adopt(new D3D1x::ProfilerHAL());
        D3D1x::D3D11InitParams params;
        params.RenderQueueSize = 0x100;
        params.ConfigFlags = D3D1x::HAL::kConfigLazyShaders;
        params.Device = device.Get();
        if (!hal->InitHAL(params))
            hal = nullptr;
    }
    ~Device() {
        if (hal)
            hal->ShutdownHAL();
    }
};

struct Scene {
    MemoryTextureManager manager;
    HAL* hal;
    CallerQueue queue;
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));
    Ptr<DrawableImage> target = Make(1280, 720, 0xFF000000);
    int32_t side;
    Ptr<DrawableImage> sprite;
    // hal null: software only; opaqueSprite: an opaque sprite image.
    explicit Scene(int32_t spriteSide = 32, HAL* device = nullptr, bool opaqueSprite = false)
        : hal(device), queue(device ? device->GetTextureManager() : &manager, device), side(spriteSide),
          sprite(Make(uint32_t(side), uint32_t(side), 0x80FF8040, !opaqueSprite)) {}
    ~Scene() { context->Shutdown(true); }
    Ptr<DrawableImage> Make(uint32_t w, uint32_t h, uint32_t fill, bool transparent = true) {
        Ptr<DrawableImage> image =
            AdoptRef(DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{w, h}, transparent, fill));
        // Two reads: the first runs the fill, the second leaves the image mapped for reading.
        image->GetPixel32(0, 0);
        image->GetPixel32(0, 0);
        return image;
    }
    void Frame() {
        for (int32_t i = 0; i < 1000; ++i)
            target->CopyPixels(sprite.Get(), {0, 0, side, side},
                               {(i * 37) % (1280 - side), (i * 53) % (720 - side)}, nullptr, nullptr, true);
    }
};

void BM_CopyPixelsImmediate(benchmark::State& state) {
    Scene scene(int32_t(state.range(0)));
    for (auto _ : state) {
        scene.Frame();
        benchmark::DoNotOptimize(scene.target->GetPixel32(1, 1));
    }
}
BENCHMARK(BM_CopyPixelsImmediate)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The same through narrower vector steps: range(1) the limit in bits (256, 128; 0 a pixel at a time).
void BM_CopyPixelsImmediateNarrow(benchmark::State& state) {
    Scene scene(int32_t(state.range(0)));
    uint32_t previous = DrawableKernels::SetVectorLimit(uint32_t(state.range(1)));
    for (auto _ : state) {
        scene.Frame();
        benchmark::DoNotOptimize(scene.target->GetPixel32(1, 1));
    }
    DrawableKernels::SetVectorLimit(previous);
}
BENCHMARK(BM_CopyPixelsImmediateNarrow)
    ->Args({64, 256})
    ->Args({64, 128})
    ->Args({64, 0})
    ->Unit(benchmark::kMillisecond);

void BM_CopyPixelsRecorded(benchmark::State& state) {
    Scene scene(int32_t(state.range(0)));
    for (auto _ : state) {
        // A write that leaves the sprite unmapped after the flush makes every copy wait in the queue.
        scene.sprite->SetPixel32(0, 0, 0x80FF8040);
        scene.target->FillRect({0, 0, 1, 1}, 0xFF000000);
        scene.context->GetQueue()->FlushCommands();
        scene.Frame();
        scene.context->GetQueue()->FlushCommands();
    }
}
BENCHMARK(BM_CopyPixelsRecorded)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// Recorded with the device's HAL; range(1): 1 for an opaque sprite, 0 for the translucent one.
void BM_CopyPixelsRecordedDevice(benchmark::State& state) {
    Device device;
    if (!device.hal) {
        state.SkipWithError("no device");
        return;
    }
    {
        Scene scene(int32_t(state.range(0)), device.hal.Get(), state.range(1) != 0);
        for (auto _ : state) {
            scene.sprite->SetPixel32(0, 0, 0x80FF8040);
            scene.target->FillRect({0, 0, 1, 1}, 0xFF000000);
            scene.context->GetQueue()->FlushCommands();
            scene.Frame();
            scene.context->GetQueue()->FlushCommands();
        }
    }
}
BENCHMARK(BM_CopyPixelsRecordedDevice)->Args({32, 1})->Args({64, 1})->Args({32, 0})->Args({64, 0})
    ->Unit(benchmark::kMillisecond);

void BM_SetPixel32(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000000; ++i)
            scene.target->SetPixel32(i % 1280, (i / 1280) % 720, uint32_t(i) | 0xFF000000u);
    }
}
BENCHMARK(BM_SetPixel32)->Unit(benchmark::kMillisecond);

void BM_GetPixel32(benchmark::State& state) {
    Scene scene;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000000; ++i)
            sum += scene.target->GetPixel32(i % 1280, (i / 1280) % 720);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetPixel32)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
