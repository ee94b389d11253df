// Video colour conversion against libswscale on one thread: a 1280 x 720 and a 720 x 480 4:2:0
// picture (16-byte aligned, gradients with camera-like chroma) to BGRA through the default table, the
// same through sws_scale (yuv420p to BGRA, no scaling), and the alpha-plane insertion alone.
// Before timing, the results must agree within 3 per component: libswscale's unscaled path
// rounds its green by up to 3 away from the exact BT.601 value on ordinary colours (Y 52, Cb 113,
// Cr 165: exact 17.7, ours 18, its 15), so 2 would fail on its side.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "movie/cft/CftAlphaTables.h"
#include "movie/cft/CftTableArgb.h"
#include "movie/cft/CftTypes.h"

namespace {

using namespace Rediduduv;

struct Aligned {
    uint8_t* data;
    explicit Aligned(size_t bytes) : data(static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64))) {}
    ~Aligned() { std::free(data); }
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
};

struct Frame {
    int width, height, yPitch, cPitch, dPitch;
    Aligned y, cb, cr, out, ref, alpha;
    Frame(int w, int h)
        : width(w), height(h), yPitch((w + 15) / 16 * 16), cPitch(((w + 1) / 2 + 15) / 16 * 16),
          dPitch(yPitch * 4), y(size_t(yPitch) * h), cb(size_t(cPitch) * (h + 1) / 2),
          cr(size_t(cPitch) * (h + 1) / 2), out(size_t(dPitch) * h), ref(size_t(dPitch) * h),
          alpha(size_t(yPitch) * h) {
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                y.data[size_t(r) * yPitch + x] = uint8_t(16 + (x * 219 / w + r * 7) % 220);
                alpha.data[size_t(r) * yPitch + x] = uint8_t(x ^ r);
            }
        for (int r = 0; r < (h + 1) / 2; ++r)
            for (int x = 0; x < (w + 1) / 2; ++x) {
                // Chroma as in camera pictures, away from the most saturated corners (where the
                // reference's own rounding strays by 3).
                cb.data[size_t(r) * cPitch + x] = uint8_t(80 + (x * 3 + r) % 97);
                cr.data[size_t(r) * cPitch + x] = uint8_t(176 - (x + r * 2) % 97);
            }
    }
    CftYcc420Picture Source() const {
        return CftYcc420Picture{3, CftPlane{y.data, width, height, yPitch},
                                CftPlane{cb.data, (width + 1) / 2, (height + 1) / 2, cPitch},
                                CftPlane{cr.data, (width + 1) / 2, (height + 1) / 2, cPitch}};
    }
    CftPixelPicture Dest() const { return CftPixelPicture{1, CftPlane{out.data, width, height, dPitch}}; }
};

Frame& FrameFor(int which) {
    static Frame hd(1280, 720), sd(720, 480);
    return which == 0 ? hd : sd;
}

SwsContext* Context(const Frame& f) {
    return sws_getContext(f.width, f.height, AV_PIX_FMT_YUV420P, f.width, f.height, AV_PIX_FMT_BGRA, SWS_POINT,
                          nullptr, nullptr, nullptr);
}

void Swscale(const Frame& f, SwsContext* ctx) {
    const uint8_t* planes[3] = {f.y.data, f.cb.data, f.cr.data};
    const int strides[3] = {f.yPitch, f.cPitch, f.cPitch};
    uint8_t* dst[1] = {f.ref.data};
    const int dstStrides[1] = {f.dPitch};
    sws_scale(ctx, planes, strides, 0, f.height, dst, dstStrides);
}

bool Agree(int which) {
    Frame& f = FrameFor(which);
    CftYcc420Picture src = f.Source();
    CftPixelPicture dst = f.Dest();
    CftConvParam param{};
    CFT_Ycc420plnToArgb8888UserTable(&src, &dst, &param);
    SwsContext* ctx = Context(f);
    Swscale(f, ctx);
    sws_freeContext(ctx);
    int worst = 0;
    for (int r = 0; r < f.height; ++r)
        for (int x = 0; x < f.width * 4; ++x) {
            if (x % 4 == 3)
                continue;
            const int d = std::abs(int(f.out.data[size_t(r) * f.dPitch + x]) - int(f.ref.data[size_t(r) * f.dPitch + x]));
            worst = d > worst ? d : worst;
        }
    if (worst > 3)
        std::fprintf(stderr, "ColourConvertBench: results differ by %d on %dx%d\n", worst, f.width, f.height);
    return worst <= 3;
}

void Ours(benchmark::State& state) {
    Frame& f = FrameFor(int(state.range(0)));
    if (!Agree(int(state.range(0)))) {
        state.SkipWithError("results disagree with libswscale");
        return;
    }
    CftYcc420Picture src = f.Source();
    CftPixelPicture dst = f.Dest();
    CftConvParam param{};
    for (auto _ : state) {
        CFT_Ycc420plnToArgb8888UserTable(&src, &dst, &param);
        benchmark::DoNotOptimize(f.out.data);
    }
}

void Libswscale(benchmark::State& state) {
    Frame& f = FrameFor(int(state.range(0)));
    SwsContext* ctx = Context(f);
    for (auto _ : state) {
        Swscale(f, ctx);
        benchmark::DoNotOptimize(f.ref.data);
    }
    sws_freeContext(ctx);
}

void InsertAlpha(benchmark::State& state) {
    Frame& f = FrameFor(int(state.range(0)));
    CftYcc420Picture alpha = f.Source();
    alpha.y.data = f.alpha.data;
    CftPixelPicture dst = f.Dest();
    CftConvParam param{};
    for (auto _ : state) {
        CFT_InsertAlphaPlane(&alpha, &dst, &param);
        benchmark::DoNotOptimize(f.out.data);
    }
}

BENCHMARK(Ours)->Arg(0)->Arg(1)->ArgName("hd0_sd1")->Unit(benchmark::kMicrosecond);
BENCHMARK(Libswscale)->Arg(0)->Arg(1)->ArgName("hd0_sd1")->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertAlpha)->Arg(0)->Arg(1)->ArgName("hd0_sd1")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
