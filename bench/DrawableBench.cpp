// Drawable images: 1,000 copyPixels of 32 x 32 and 64 x 64 sprites into a 1280 x 720 image per
// frame, run at once and recorded then flushed; 10^6 setPixel32 and getPixel32.
#include <benchmark/benchmark.h>

#include "kernel/ref/Ptr.h"
#include "render/context/ThreadCommandQueue.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/drawable/DrawableImageQueue.h"
#include "render/image/texture/MemoryTextureManager.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// The render thread is the caller's: a flush runs at once.
class CallerQueue : public ThreadCommandQueue {
public:
    explicit CallerQueue(TextureManager* manager) : manager_(manager) {}
    void PushThreadCommand(ThreadCommand* command) override { command->Execute(); }
    void GetRenderInterfaces(RenderInterfaces* out) override {
        *out = RenderInterfaces();
        out->textureManager = manager_;
    }

private:
    TextureManager* manager_;
};

struct Scene {
    MemoryTextureManager manager;
    CallerQueue queue{&manager};
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));
    Ptr<DrawableImage> target = Make(1280, 720, 0xFF000000);
    int32_t side;
    Ptr<DrawableImage> sprite;
    explicit Scene(int32_t spriteSide = 32)
        : side(spriteSide), sprite(Make(uint32_t(side), uint32_t(side), 0x80FF8040)) {}
    ~Scene() { context->Shutdown(true); }
    Ptr<DrawableImage> Make(uint32_t w, uint32_t h, uint32_t fill) {
        Ptr<DrawableImage> image =
            AdoptRef(DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{w, h}, true, fill));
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
