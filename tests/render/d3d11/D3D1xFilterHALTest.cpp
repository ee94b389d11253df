// The HAL's filter side: the pass plan of each filter with its final-pass variants, the blur
// uniforms of each pass and which filter sets a device level supports.
#include <gtest/gtest.h>

#include "platform/gpu/Gpu.h"
#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "render/d3d11/HAL.h"
#include "render/d3d11/ProfilerHAL.h"
#include "render/primitives/BundlePrimitives.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
namespace Gpu = Rediduduv::Platform::Gpu;
using DHAL = D3D1x::HAL;

namespace {

// Checks the choices the HAL makes before it draws a filter, mostly without a device. One test
// runs a table of filters through PlanFilter and compares pass counts and shader type numbers. The
// next feeds hand-made plans to FilterBlurUniforms and compares radii, strength, tap weight and
// texel step for each pass. The last creates a real device per feature level, starts a HAL on it
// and asks which filter sets it accepts. Params supplies blur settings to the first two tests, and
// PrimitiveOf builds the filter sets for the last.
FilterParams Params(int32_t mode, uint32_t quality, float blurPixels) {
    FilterParams p;
    p.mode = mode;
    p.passes = quality;
    // Blur sizes are stored in twips, 20 to a pixel: 4 pixels become 80, and 80 x 80 gives the
    // 6400 at which a blur still stays a box.
    p.blurX = p.blurY = blurPixels * 20.0f;
    return p;
}

TEST(D3D1xFilterPlan, PassCountsAndTypes) {
    struct Case {
        int32_t type, mode;
        uint32_t quality;
        float blur; // pixels
        // fill ends up in the lowest bit of both types, so a row with fill 1 expects odd numbers
        // such as 0x280001.
        uint32_t fill, passes, blurType, finalType;
    };
    // Each quality step costs one box pass or two separable ones: 8 pixels at quality 3 give 3 x 2
    // = 6 passes. Quality 0 still leaves a box one pass but a separable blur none.
    const Case cases[] = {
        // 4 x 4 pixels (6400 twips squared) stays a box; 8 x 8 splits into x and y passes.
        {kFilterBlur, 0, 2, 4, 0, 2, 0x2A0000, 0x2A0000},
        {kFilterBlur, 0, 2, 8, 0, 4, 0x280000, 0x280000},
        {kFilterBlur, 0, 1, 8, 1, 2, 0x280001, 0x280001},
        {kFilterBlur, 0, 0, 2, 0, 1, 0x2A0000, 0x2A0000},
        {kFilterBlur, 0, 0, 8, 0, 0, 0x280000, 0x280000},
        // A small shadow of quality 1: one pass, the final one.
        {kFilterShadow, 1, 1, 2, 0, 1, 0x2A0000, 0x300000},
        {kFilterShadow, 1 | 0x10, 3, 8, 0, 6, 0x280000, 0x302000},        // knockout
        {kFilterShadow, 1 | 0x40, 1, 2, 0, 1, 0x2A0000, 0x302400},        // hide object
        {kFilterShadow, 1 | 0x20, 1, 2, 1, 1, 0x2A0001, 0x300801},        // inner
        {kFilterShadow, 1 | 0x20 | 0x10, 1, 2, 0, 1, 0x2A0000, 0x302800}, // inner knockout
        {kFilterGlow, 2 | 0x20, 1, 2, 0, 1, 0x2A0000, 0x300800},
        {kFilterGlow, 2 | 0x40, 1, 2, 0, 1, 0x2A0000, 0x302000}, // hide-object is no "on top" for glow
        {kFilterBevel, 3, 1, 2, 0, 1, 0x2A0000, 0x350000},
        {kFilterBevel, 3 | 0x80, 1, 2, 0, 1, 0x2A0000, 0x350400},
        {kFilterBevel, 3 | 0x20, 1, 2, 0, 1, 0x2A0000, 0x351000},
        {kFilterGradientGlow, 4 | 0x20, 1, 2, 0, 1, 0x2A0000, 0x309000},
        {kFilterGradientBevel, 5 | 0x20 | 0x10, 1, 2, 0, 1, 0x2A0000, 0x347000},
    };
    for (const Case& c : cases) {
        FilterParams p = Params(c.mode, c.quality, c.blur);
        Ptr<Filter> f;
        if (c.type == kFilterBevel)
            f.Adopt(new BevelFilter(p, 0, 0));
        else if (c.type == kFilterShadow)
            f.Adopt(new ShadowFilter(p, 0, 0));
        else if (c.type == kFilterGradientGlow || c.type == kFilterGradientBevel)
            f.Adopt(new GradientFilter(c.type, p, 0, 0));
        else if (c.type == kFilterGlow)
            f.Adopt(new GlowFilter(p));
        else
            f.Adopt(new BlurFilter(p));
        DHAL::FilterPlan plan = DHAL::PlanFilter(f.Get(), c.fill);
        SCOPED_TRACE(testing::Message() << std::hex << c.type << " mode " << c.mode << " q " << c.quality);
        EXPECT_EQ(plan.Passes, c.passes);
        // An empty plan has no pass to look up, and c.passes - 1 would wrap round to the largest
        // uint32_t.
        if (c.passes == 0)
            continue;
        // In a plan of one pass, pass 0 is already the final one, so it has the final type;
        // BlurType still reports the blur that was chosen.
        EXPECT_EQ(plan.TypeOf(0), c.passes > 1 ? c.blurType : c.finalType);
        EXPECT_EQ(plan.TypeOf(c.passes - 1), c.finalType);
        EXPECT_EQ(plan.BlurType, c.blurType);
    }

    Ptr<Filter> matrix;
    matrix.Adopt(new ColorMatrixFilter());
    DHAL::FilterPlan plan = DHAL::PlanFilter(matrix.Get(), 1);
    EXPECT_EQ(plan.Passes, 1u);
    EXPECT_EQ(plan.FinalType, 0x200001u);
    // A null filter is valid input and gives an empty plan.
    EXPECT_EQ(DHAL::PlanFilter(nullptr, 0).Passes, 0u);
}

TEST(D3D1xFilterPlan, BlurUniformsPerPass) {
    // 8 pixels: radius 3.5 per axis; blur scale 2 x 1; a 64 x 32 texture.
    FilterParams p = Params(1, 1, 8);
    p.strength = 2.5f;
    // The fields are the pass count, the blur type, the final type and whether the axes are
    // blurred separately.
    DHAL::FilterPlan separable{2, 0x280000, 0x300000, true};
    float fsize[4], ts[2];
    DHAL::FilterBlurUniforms(p, separable, 0, 2, 1, 64, 32, fsize, ts);
    // Pass 0 runs along x: radius 3.5 times scale 2 is 7, so 2 x 7 + 1 = 15 taps weigh 1/15 each.
    // The unused radius is a tiny 1e-12 rather than zero, and only x has a texel step.
    EXPECT_FLOAT_EQ(fsize[0], 7.0f);
    EXPECT_FLOAT_EQ(fsize[1], 1e-12f);
    EXPECT_FLOAT_EQ(fsize[2], 1.0f);
    EXPECT_FLOAT_EQ(fsize[3], 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(ts[0], 1.0f / 64);
    EXPECT_EQ(ts[1], 0.0f);
    DHAL::FilterBlurUniforms(p, separable, 1, 2, 1, 64, 32, fsize, ts);
    // Pass 1 runs along y, yet its radius is also in the first slot: 3.5 x 1 gives 8 taps. The
    // strength of 2.5 appears only here, in the last pass, so it is applied once.
    EXPECT_FLOAT_EQ(fsize[0], 3.5f);
    EXPECT_FLOAT_EQ(fsize[2], 2.5f);
    EXPECT_FLOAT_EQ(fsize[3], 1.0f / 8.0f);
    EXPECT_EQ(ts[0], 0.0f);
    EXPECT_FLOAT_EQ(ts[1], 1.0f / 32);

    // Box plan of two passes: a full box, then the y axis alone.
    DHAL::FilterPlan box{2, 0x2A0000, 0x2A0000, false};
    p = Params(0, 2, 4); // radius 1.5
    DHAL::FilterBlurUniforms(p, box, 0, 1, 1, 16, 16, fsize, ts);
    EXPECT_FLOAT_EQ(fsize[0], 1.5f);
    EXPECT_FLOAT_EQ(fsize[1], 1.5f);
    // Radius 1.5 means 4 taps per axis, so 4 x 4 = 16 share the weight.
    EXPECT_FLOAT_EQ(fsize[3], 1.0f / 16.0f);
    DHAL::FilterBlurUniforms(p, box, 1, 1, 1, 16, 16, fsize, ts);
    EXPECT_FLOAT_EQ(fsize[0], 1e-12f);
    EXPECT_FLOAT_EQ(fsize[1], 1.5f);
    // With x reduced to a single tap, 1 x 4 taps remain. Unlike a separable pass, the box keeps
    // its texel step on both axes.
    EXPECT_FLOAT_EQ(fsize[3], 1.0f / 4.0f);
    EXPECT_FLOAT_EQ(ts[0], 1.0f / 16);

    // Quality 0: no radius, one tap.
    p = Params(0, 0, 8);
    DHAL::FilterPlan one{1, 0x2A0000, 0x2A0000, false};
    DHAL::FilterBlurUniforms(p, one, 0, 1, 1, 16, 16, fsize, ts);
    EXPECT_FLOAT_EQ(fsize[0], 1e-12f);
    EXPECT_FLOAT_EQ(fsize[3], 1.0f);
}

// Takes over the caller's reference to each filter, so filters can be passed straight from new.
// The release comes after AddFilter, when the set holds the filter; a null entry is not allowed.
Ptr<FilterPrimitive> PrimitiveOf(std::initializer_list<Filter*> filters) {
    Ptr<FilterSet> set;
    set.Adopt(new FilterSet());
    for (Filter* f : filters) {
        set->AddFilter(f);
        f->Release();
    }
    Ptr<FilterPrimitive> primitive;
    primitive.Adopt(new FilterPrimitive(set.Get()));
    return primitive;
}

TEST(D3D1xFilterSupport, FollowsTheShaderVersionAndTheConfiguration) {
    struct Case {
        Gpu::FeatureLevel level;
        uint32_t config;
        bool matrices, blur;
    };
    // Level 9_3 accepts colour matrices but refuses a set containing a blur, level 10_0 accepts
    // both, and kConfigNoFilters refuses even matrices on level 11_0.
    const Case cases[] = {{Gpu::FeatureLevel::Level9_3, 0, true, false},
                          {Gpu::FeatureLevel::Level10_0, 0, true, true},
                          {Gpu::FeatureLevel::Level11_0, Render::HAL::kConfigNoFilters, false, false}};
    for (const Case& c : cases) {
        Gpu::Ref<Gpu::Device> device;
        Gpu::Ref<Gpu::DeviceContext> context;
        // Only one level is offered, so the device cannot fall back to another and test the wrong
        // row.
        ASSERT_TRUE(Gpu::Succeeded(Gpu::CreateDevice(nullptr, Gpu::DriverType::Hardware, 0, &c.level, 1,
                                                     device.Put(), nullptr, context.Put())));
        // A new HAL for each row starts with the logged flag clear. Declared after the device and
        // context, it is also destroyed before them.
        Ptr<D3D1x::ProfilerHAL> hal;
        hal.Adopt(new D3D1x::ProfilerHAL());
        D3D1x::D3D11InitParams params;
        params.RenderQueueSize = 0x100;
        params.Device = device.Get();
        params.ConfigFlags = c.config | DHAL::kConfigLazyShaders;
        ASSERT_TRUE(hal->InitHAL(params));
        Ptr<FilterPrimitive> matrices = PrimitiveOf({new ColorMatrixFilter(), new ColorMatrixFilter()});
        Ptr<FilterPrimitive> withBlur = PrimitiveOf({new ColorMatrixFilter(), new BlurFilter()});
        // The matrix set must be checked first: the flag is read between the two calls to show
        // that this check logs nothing, whether accepted or refused by configuration.
        EXPECT_EQ(hal->CheckFilterSupport(matrices.Get(), 0), c.matrices);
        EXPECT_FALSE(hal->IsFilterSupportLogged());
        EXPECT_EQ(hal->CheckFilterSupport(withBlur.Get(), 0), c.blur);
        // Only a refusal caused by the device level is logged; filters turned off by configuration
        // are refused silently.
        EXPECT_EQ(hal->IsFilterSupportLogged(), !c.blur && c.config == 0);
        hal->ShutdownHAL();
    }
}

} // namespace
