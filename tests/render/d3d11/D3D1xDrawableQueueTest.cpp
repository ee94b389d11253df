// Drawable-image commands recorded and run through the real device (one image's target bound per
// run of commands) against the same commands run at once by the software kernels, on the same
// 16 x 16 inputs (160 x 160 for copies, which run in software up to 128 x 128 pixels), onto
// transparent and opaque images.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/d3d11/TextureManager.h"
#include "render/image/drawable/DrawableCommands.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/drawable/DrawableImageQueue.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "support/fakes/FakeThreadCommandQueue.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace drawable_queue_test {

// Images use this side unless a case sets its own, as the two copy cases do with 160.
constexpr uint32_t kSide = 16;

// GetPixels hands its pixels to WriteValue one at a time, and Read relies on their order, since
// got and want are compared index by index.
class PixelSink : public DrawablePixelOutput {
public:
    void WriteValue(uint32_t value) override { values.push_back(value); }
    std::vector<uint32_t> values;
};

// One side of the comparison: a context, and the images every case works on.
struct DrawableSide {
    // Declared before context, whose initializer takes its address, so the queue is built first
    // and destroyed last.
    Test::FakeThreadCommandQueue queue;
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));
    // Extra references keep every command recorded on the device side.
    std::vector<Ptr<DrawableImage>> held;

    // A null hal makes this the software side. The overrides are set here, before Make can create
    // an image in the context.
    DrawableSide(Render::HAL* hal, TextureManager* manager) {
        queue.direct = true;
        RenderInterfaces overrides;
        overrides.hal = hal;
        overrides.textureManager = manager;
        context->SetInterfaceOverrides(overrides);
    }
    // References in held go first, while the context is still up, and the context is shut down
    // before the members are destroyed. Callers declare their own image pointers after the
    // DrawableSide, so those are released even earlier.
    ~DrawableSide() {
        held.clear();
        context->Shutdown(true);
    }
    // An image holding pattern (0xAARRGGBB, alpha forced on opaque images).
    Ptr<DrawableImage> Make(bool transparent, uint32_t fill, const std::vector<uint32_t>* pattern,
                            uint32_t side = kSide) {
        // The fill reaches Create and the pattern, if there is one, is then written over it pixel
        // by pixel, row by row from the top. The pattern needs at least side * side entries. A
        // null image from Create is returned as it is.
        Ptr<DrawableImage> image = AdoptRef(
            DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{side, side}, transparent, fill));
        if (image && pattern)
            for (uint32_t i = 0; i < side * side; ++i)
                image->SetPixel32(int32_t(i % side), int32_t(i / side), (*pattern)[i]);
        return image;
    }
    // Reads the whole image, so the result has width * height values; the tests index it as y *
    // side + x.
    std::vector<uint32_t> Read(DrawableImage* image) {
        PixelSink sink;
        const ImageSize size = image->GetSize();
        image->GetPixels(DrawableRect{0, 0, int32_t(size.width), int32_t(size.height)}, &sink);
        return sink.values;
    }
};

// A linear congruential generator, wrapping modulo 2^32, so a seed gives the same image on both
// sides of a comparison. Seed 7 starts with 7 * 1664525 + 1013904223 = 0x3D20BDBA, a pixel of
// alpha 0x3D.
std::vector<uint32_t> Pattern(uint32_t seed, uint32_t side = kSide) {
    std::vector<uint32_t> v(side * side);
    uint32_t s = seed;
    for (uint32_t& c : v) {
        s = s * 1664525u + 1013904223u;
        c = s;
    }
    return v;
}

// The largest difference of the four bytes, not their sum. 0x40AABBCC against 0x40AABDCB differs
// by 0, 0, 2 and 1, which gives 2.
int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Both bytes become int before the subtraction, so a negative difference is kept and its
        // sign is dropped on the next line.
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        worst = std::max(worst, d < 0 ? -d : d);
    }
    return worst;
}

class D3D1xDrawableQueueTest : public D3D1xDrawFixture {};

// What a case does to the destination, given the two sources (transparent and opaque).
using DrawableOp = std::function<void(DrawableImage* dest, DrawableImage* translucent, DrawableImage* opaque)>;

struct DrawableCase {
    const char* name;
    // The loop tests this for one value only: 3 leaves the destination as Create filled it, and
    // drops the check that a target was bound.
    int32_t type;     // command type that must prefer the device
    // Zero asks for identical bytes. The two cases that scale channels by fractions,
    // colorTransform and merge, allow one step of rounding.
    int tolerance;    // per channel
    DrawableOp op;
    uint32_t side = kSide; // of every image of the case
};


// Runs each case twice per kind of destination, first in a software context and then in a device
// context built from the same seeds, and compares the two read-backs. The render-target counter
// shows that the device really drew, since a silent fall back to software would otherwise match
// perfectly.
TEST_F(D3D1xDrawableQueueTest, RecordedCommandsOnTheDeviceEqualTheKernels) {
    // 160 * 160 is 25600 pixels, which leaves room for a clipped copy to stay above the 128 * 128
    // = 16384 that software still takes.
    constexpr uint32_t kCopySide = 160;
    std::vector<uint32_t> tables[4];
    for (uint32_t c = 0; c < 4; ++c) {
        // Entries wrap modulo 2^32 and fill all four bytes, so sums of entries carry between
        // channels. In table 0, entry 1 is 37 * 0x01010101 = 0x25252525, and entry 7 is 259 *
        // 0x01010101, which wraps to 0x04040403.
        tables[c].resize(256);
        for (uint32_t i = 0; i < 256; ++i)
            tables[c][i] = (i * (37 + c * 20) + c * 0x01020304u) * 0x01010101u;
    }
    // The null second entry covers a channel that has no table. The lambdas below capture this
    // array and cxform by reference, so both must outlive cases.
    const uint32_t* paletteTables[4] = {tables[0].data(), nullptr, tables[2].data(), tables[3].data()};
    const float cxform[8] = {0.5f, 1.0f, 0.25f, 0.75f, 0.1f, -0.2f, 0.5f, 0.2f};
    // The rectangles are left, top, right, bottom. "fillRect outside" keeps only columns 0 to 15
    // of rows 12 to 15 of a 16 x 16 image. In copyChannel, 1, 2 and 8 select red, green and alpha.
    // Compare and paletteMap also run with the destination as their own source.
    const DrawableCase cases[] = {
        {"creation fill", 3, 0, [](DrawableImage*, DrawableImage*, DrawableImage*) {}},
        {"fillRect", 11, 0,
         [](DrawableImage* d, DrawableImage*, DrawableImage*) { d->FillRect({2, 3, 11, 9}, 0x40AABBCC); }},
        {"fillRect outside", 11, 0,
         [](DrawableImage* d, DrawableImage*, DrawableImage*) { d->FillRect({-4, 12, 40, 30}, 0x00FF00FF); }},
        // 149 x 150 and 155 x 157 pixels after clipping: past the software bound.
        {"copyPixels opaque", 8, 0,
         [](DrawableImage* d, DrawableImage*, DrawableImage* o) {
             // The source is 150 x 150. Placing it at x = -1 loses one column, and rows 6 to 155
             // fit in 160, so 149 x 150 = 22350 pixels remain.
             d->CopyPixels(o, {0, 10, 150, 160}, {-1, 6}, nullptr, nullptr, false);
         },
         kCopySide},
        {"copyPixels opaque merged", 8, 0,
         [](DrawableImage* d, DrawableImage*, DrawableImage* o) {
             // At x = 5 the last five columns fall outside, and at y = -3 the first three rows do,
             // which leaves 155 x 157 = 24335 pixels.
             d->CopyPixels(o, {0, 0, 160, 160}, {5, -3}, nullptr, nullptr, true);
         },
         kCopySide},
        {"copyChannel green to alpha", 7, 0,
         [](DrawableImage* d, DrawableImage* s, DrawableImage*) { d->CopyChannel(s, {1, 1, 12, 14}, {3, 0}, 2, 8); }},
        {"copyChannel alpha to red", 7, 0,
         [](DrawableImage* d, DrawableImage* s, DrawableImage*) { d->CopyChannel(s, {0, 0, 16, 16}, {0, 0}, 8, 1); }},
        {"colorTransform", 9, 1,
         [&](DrawableImage* d, DrawableImage*, DrawableImage*) { d->ColorTransform({1, 1, 15, 12}, cxform); }},
        {"compare", 10, 0, [](DrawableImage* d, DrawableImage* s, DrawableImage*) { d->Compare(s, d); }},
        {"compare with itself", 10, 0, [](DrawableImage* d, DrawableImage*, DrawableImage*) { d->Compare(d, d); }},
        {"merge", 18, 1,
         [](DrawableImage* d, DrawableImage* s, DrawableImage*) { d->Merge(s, {2, 0, 16, 10}, {0, 4}, 64, 128, 192, 256); }},
        {"paletteMap", 20, 0,
         [&](DrawableImage* d, DrawableImage* s, DrawableImage*) { d->PaletteMap(s, {0, 2, 14, 16}, {2, 0}, paletteTables); }},
        {"paletteMap of itself", 20, 0,
         [&](DrawableImage* d, DrawableImage*, DrawableImage*) { d->PaletteMap(d, {0, 0, 16, 16}, {0, 0}, paletteTables); }},
        {"scroll", 25, 0, [](DrawableImage* d, DrawableImage*, DrawableImage*) { d->Scroll(3, -2); }},
    };

    // Stops here without a device, because the loop below calls through hal.
    ASSERT_TRUE(hal);
    // Shared by the software contexts of all cases, so it is declared outside the loops and
    // outlives them.
    MemoryTextureManager memory;
    for (bool transparent : {true, false}) {
        for (const DrawableCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (transparent ? " transparent" : " opaque"));
            const uint32_t side = c.side;
            // Three different seeds, so that a command reading the wrong image gives wrong pixels.
            const std::vector<uint32_t> destPattern = Pattern(7, side), sourcePattern = Pattern(11, side),
                                        opaquePattern = Pattern(13, side);
            // Software: no device, every command runs at once on the mapped pixels.
            std::vector<uint32_t> want;
            {
                DrawableSide cpu(nullptr, &memory);
                Ptr<DrawableImage> d = cpu.Make(transparent, 0x80112233u, nullptr, side);
                Ptr<DrawableImage> s = cpu.Make(true, 0, &sourcePattern, side);
                Ptr<DrawableImage> o = cpu.Make(false, 0, &opaquePattern, side);
                // The pattern covers the fill colour entirely, so the "creation fill" case skips
                // it; its op does nothing and the fill itself is what gets compared.
                if (c.type != 3)
                    for (uint32_t i = 0; i < side * side; ++i)
                        d->SetPixel32(int32_t(i % side), int32_t(i / side), destPattern[i]);
                // The pixels are dropped here; the device side has a flush at this same point,
                // between the setup and the operation.
                cpu.Read(d.Get());
                c.op(d.Get(), s.Get(), o.Get());
                want = cpu.Read(d.Get());
            }
            // Device: the same commands recorded and run on the render side.
            std::vector<uint32_t> got;
            {
                DrawableSide gpu(hal.Get(), hal->GetTextureManager());
                Ptr<DrawableImage> d = gpu.Make(transparent, 0x80112233u, nullptr, side);
                Ptr<DrawableImage> s = gpu.Make(true, 0, &sourcePattern, side);
                Ptr<DrawableImage> o = gpu.Make(false, 0, &opaquePattern, side);
                gpu.held = {d, s, o};
                if (c.type != 3)
                    for (uint32_t i = 0; i < side * side; ++i)
                        d->SetPixel32(int32_t(i % side), int32_t(i / side), destPattern[i]);
                // Runs the work left from creating and filling the images, so the binds it causes
                // are counted before targetsBefore is taken and not credited to the operation.
                gpu.context->GetQueue()->FlushCommands();
                const uint32_t targetsBefore = [&] {
                    Render::HALStats stats;
                    hal->GetStats(&stats, false);
                    return stats.RenderTargets;
                }();
                c.op(d.Get(), s.Get(), o.Get());
                gpu.context->GetQueue()->FlushCommands();
                // Taken after the flush, which runs the recorded command, and before Read, so
                // nothing the read-back does can raise the count.
                Render::HALStats stats;
                hal->GetStats(&stats, false);
                // The creation fill has already run in the first flush and its op records nothing,
                // so no further bind can be expected.
                if (c.type != 3) {
                    EXPECT_GT(stats.RenderTargets, targetsBefore) << "nothing was drawn on the device";
                }
                got = gpu.Read(d.Get());
            }
            // The loop indexes want by the size of got, so a difference in length must end the
            // test first.
            ASSERT_EQ(got.size(), want.size());
            int bad = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                // The count goes up for every pixel beyond the tolerance, but only the first four
                // are printed; the expectation after the loop shows the total.
                if (ChannelDistance(got[i], want[i]) > c.tolerance && bad++ < 4) {
                    ADD_FAILURE() << "pixel " << i % side << "," << i / side << ": device " << std::hex << got[i]
                                  << ", kernel " << want[i];
                }
            }
            EXPECT_EQ(bad, 0);
        }
    }
}

// Builds commands only to ask for their requirement bits; none is added to the queue, so nothing
// is drawn.
TEST_F(D3D1xDrawableQueueTest, CommandsThatDeviceProgramsCannotMatchStayInSoftware) {
    DrawableSide gpu(hal.Get(), hal->GetTextureManager());
    Ptr<DrawableImage> d = gpu.Make(true, 0, nullptr), s = gpu.Make(true, 0, nullptr), o = gpu.Make(false, 0, nullptr);
    // Smaller than the 16 x 16 images, to give compare two sources of unequal size.
    Ptr<DrawableImage> small =
        AdoptRef(DrawableImage::Create(gpu.context.Get(), ImageFormat_RGBA8, ImageSize{4, 4}, true, 0));
    // Large enough to hold rectangles on both sides of the 128 x 128 bound.
    Ptr<DrawableImage> bigDest = gpu.Make(true, 0, nullptr, 200), bigOpaque = gpu.Make(false, 0, nullptr, 200);
    const DrawablePoint at{0, 0};
    struct Row {
        const char* name;
        uint32_t bits;
        uint32_t want; // (bits & (CPU | PreferGPU))
    };
    // The bound is on the pixels left after clipping: 128 * 128 = 16384 stays in software, while
    // 128 * 129 = 16512 prefers the device. The 200 x 200 copy placed at (72, 72) keeps 200 - 72 =
    // 128 on each axis and so stays in software. Commands that prefer the device still carry the
    // CPU bit.
    const Row rows[] = {
        {"small opaque copy", CopyPixelsCommand(d.Get(), o.Get(), {0, 0, 4, 4}, at, nullptr, at, true).GetRequirements(),
         kCommandCPU},
        {"opaque copy of 128 x 128",
         CopyPixelsCommand(bigDest.Get(), bigOpaque.Get(), {0, 0, 128, 128}, at, nullptr, at, true).GetRequirements(),
         kCommandCPU},
        {"opaque copy of 128 x 129",
         CopyPixelsCommand(bigDest.Get(), bigOpaque.Get(), {0, 0, 128, 129}, at, nullptr, at, true).GetRequirements(),
         kCommandCPU | kCommandPreferGPU},
        {"large copy clipped to 128 x 128",
         CopyPixelsCommand(bigDest.Get(), bigOpaque.Get(), {0, 0, 200, 200}, {72, 72}, nullptr, at, true)
             .GetRequirements(),
         kCommandCPU},
        {"translucent copy", CopyPixelsCommand(d.Get(), s.Get(), {0, 0, 4, 4}, at, nullptr, at, true).GetRequirements(),
         kCommandCPU},
        {"copy through an alpha image",
         CopyPixelsCommand(d.Get(), o.Get(), {0, 0, 4, 4}, at, s.Get(), at, false).GetRequirements(), kCommandCPU},
        {"copy within the image", CopyPixelsCommand(o.Get(), o.Get(), {0, 0, 4, 4}, at, nullptr, at, false).GetRequirements(),
         kCommandCPU},
        {"compare of unequal sizes", CompareCommand(d.Get(), s.Get(), small.Get(), {0, 0, 16, 16}).GetRequirements(),
         kCommandCPU},
        {"threshold", ThresholdCommand(d.Get(), s.Get(), {0, 0, 4, 4}, at, 1, 0, 0, 0xFFFFFFFF, false, nullptr)
                          .GetRequirements(),
         kCommandCPU},
        {"fill", FillCommand(d.Get(), 0).GetRequirements(), kCommandCPU | kCommandPreferGPU},
    };
    // Other requirement bits are masked off, so they may change without failing this test.
    for (const Row& r : rows)
        EXPECT_EQ(r.bits & (kCommandCPU | kCommandPreferGPU), r.want) << r.name;
}

} // namespace drawable_queue_test

namespace drawable_queue_test {

TEST_F(D3D1xDrawableQueueTest, ARunOfCommandsOnOneImageBindsItsTargetOnce) {
    DrawableSide gpu(hal.Get(), hal->GetTextureManager());
    Ptr<DrawableImage> a = gpu.Make(true, 0, nullptr), b = gpu.Make(true, 0, nullptr);
    gpu.held = {a, b};
    // Clears out the work of creating the images, which would otherwise be counted in the first
    // measurement.
    gpu.context->GetQueue()->FlushCommands();
    // Returns how far the bind counter moves while record's commands are recorded and flushed.
    // Recording and flushing must both lie between the two readings.
    auto targetsApplied = [&](const std::function<void()>& record) {
        Render::HALStats before, after;
        hal->GetStats(&before, false);
        record();
        gpu.context->GetQueue()->FlushCommands();
        hal->GetStats(&after, false);
        return after.RenderTargets - before.RenderTargets;
    };
    // The cost of a single run, used as the unit below so that the test does not depend on how
    // many binds one run takes.
    const uint32_t one = targetsApplied([&] { a->FillRect({0, 0, 2, 2}, 0xFF0000FF); });
    // With a unit of zero, the comparisons with 3 * one and 2 * one would pass with nothing drawn.
    ASSERT_GT(one, 0u);
    // Three on a, one on b, three on a (one page): three binds.
    const uint32_t runs = targetsApplied([&] {
        // Row 0 of a becomes green in columns 0 to 2, over part of the 2 x 2 blue square drawn
        // before.
        for (int i = 0; i < 3; ++i)
            a->FillRect({i, 0, i + 1, 1}, 0xFF00FF00);
        // Sits between two groups on a, so the commands form the runs a, b, a. Sorting them by
        // image would give only two.
        b->FillRect({0, 0, 1, 1}, 0xFFFF0000);
        for (int i = 0; i < 3; ++i)
            a->FillRect({i, 1, i + 1, 2}, 0xFF00FF00);
    });
    EXPECT_EQ(runs, 3 * one);
    // A software command between two device commands on one image ends the run.
    const uint32_t split = targetsApplied([&] {
        a->FillRect({0, 0, 1, 1}, 0xFF000000);
        // Starts on a pixel that is still 0 and spreads through the connected area of that value,
        // which includes (8, 8). The green pixels of rows 0 and 1 are a different colour and stop
        // it.
        a->FloodFill(5, 5, 0xFF123456);
        a->FillRect({1, 1, 2, 2}, 0xFF000000);
    });
    EXPECT_EQ(split, 2 * one);
    // The pixels prove order as well as count: (0, 0) has the black drawn before the flood fill,
    // (1, 0) keeps the green of the earlier group, and (8, 8) has the flood colour.
    EXPECT_EQ(a->GetPixel32(0, 0), 0xFF000000u);
    EXPECT_EQ(a->GetPixel32(1, 0), 0xFF00FF00u);
    EXPECT_EQ(a->GetPixel32(8, 8), 0xFF123456u);
    EXPECT_EQ(b->GetPixel32(0, 0), 0xFFFF0000u);
}

} // namespace drawable_queue_test
