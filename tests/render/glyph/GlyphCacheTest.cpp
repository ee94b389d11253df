// The glyph cache over a HAL with memory textures: size classes, the update method chosen from
// the texture manager's bits, coverage written to the texture by each method, staging flushes,
// the failure reasons (a failed upload frees its rectangle), lost textures, font links released
// from another thread, parameter changes and the warnings given once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "kernel/thread/Thread.h"
#include "render/glyph/GlyphCache.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/tess/ShapePathBuilder.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeFont.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using RIr::ShapeData;
using RIr::ShapePathBuilder;

namespace {

class CapsTextureManager : public MemoryTextureManager {
public:
    uint32_t GetTextureFormatSupport(uint32_t format) const override {
        return format == ImageFormat_A8 ? caps : MemoryTextureManager::GetTextureFormatSupport(format);
    }
    MappingRecord* MapTexture(Texture* texture, uint32_t firstLevel, uint32_t levelCount) override {
        return failMaps ? nullptr : MemoryTextureManager::MapTexture(texture, firstLevel, levelCount);
    }
    using TextureManager::MapTexture;
    uint32_t caps = 0x1B2;
    bool failMaps = false;
};

class CacheHAL : public Test::RecordingHAL {
public:
    CacheHAL() { textures.Adopt(new CapsTextureManager); }
    TextureManager* GetTextureManager() override { return textures.Get(); }
    Ptr<CapsTextureManager> textures;
};

class GlobalLogCapture {
public:
    GlobalLogCapture() : saved_(GetGlobalLog()) {
        log.Adopt(new Test::RecordingLog);
        SetGlobalLog(log.Get());
    }
    ~GlobalLogCapture() { SetGlobalLog(saved_); }
    int Count(const std::string& text) const {
        int n = 0;
        for (const auto& m : log->GetMessages())
            n += m.text.find(text) != std::string::npos;
        return n;
    }
    Ptr<Test::RecordingLog> log;

private:
    Log* saved_;
};

// A box glyph in font units (1024 to the em, y down): x from 0 to 512, y from -800 to 0.
Ptr<ShapePathBuilder> BoxOutline(float x1 = 0, float y1 = -800, float x2 = 512, float y2 = 0) {
    Ptr<ShapePathBuilder> shape = AdoptRef(new ShapePathBuilder);
    shape->BeginShape();
    const uint32_t fill = shape->AddFillStyle(0xFFFFFFFF);
    shape->BeginPath(0, fill, 0);
    shape->MoveTo(x1, y1);
    shape->LineTo(x2, y1);
    shape->LineTo(x2, y2);
    shape->LineTo(x1, y2);
    shape->LineTo(x1, y1);
    shape->EndPath();
    shape->EndShape();
    return shape;
}

GlyphRun BoxRun(const ShapeData* outline) {
    GlyphRun run;
    run.outline = outline;
    run.unitsPerEm = 1024;
    run.glyphTop = -800;
    run.glyphBottom = 0;
    return run;
}

RasterGlyphKey KeyFor(const FontLink* font, uint16_t glyph, float px) {
    RasterGlyphKey key;
    key.font = font;
    key.glyph = glyph;
    key.size = uint16_t(px * 16);
    return key;
}

struct CacheFixture {
    explicit CacheFixture(GlyphCacheParams params = GlyphCacheParams(), uint32_t caps = 0x1B2) {
        hal.textures->caps = caps;
        hal.SetGlyphCacheParams(params);
        EXPECT_TRUE(hal.InitHAL(HALInitParams()));
        cache = AdoptRef(new GlyphCache);
        cache->Initialize(&hal, hal.GetPrimitiveFillManager());
    }
    ~CacheFixture() {
        cache->ReleaseAll();
        cache.Clear();
        hal.ShutdownHAL();
    }
    // Texel (x, y) of cache texture i after the pending updates reached it.
    uint8_t Texel(uint32_t i, uint32_t x, uint32_t y) {
        auto* texture = static_cast<MemoryTexture*>(cache->GetTexture(i));
        ImagePlane* plane = texture ? texture->GetStoragePlane(0, 0) : nullptr;
        return plane && plane->data ? plane->data[y * plane->pitch + x] : 0;
    }

    CacheHAL hal;
    Ptr<GlyphCache> cache;
};

const FontLink* FakeLink(uintptr_t n) {
    return reinterpret_cast<const FontLink*>(0x1000 * n);
}

} // namespace

TEST(GlyphCache, SizeClassesAndRasterSizes) {
    GlyphCache cache;
    struct Class {
        uint32_t size, cls;
    };
    for (Class c : {Class{0, 0}, Class{1, 2}, Class{2, 2}, Class{9, 12}, Class{13, 16}, Class{41, 45},
                    Class{109, 128}, Class{222, 222}, Class{223, 256}, Class{255, 256}, Class{300, 255}})
        EXPECT_EQ(cache.GetSizeClass(c.size), c.cls) << c.size;

    struct Snap {
        float size;
        uint16_t flags;
        bool bitmap;
        float expected;
    };
    // Without a bitmap the size grows by a quarter (rounded up) to its class; the result is
    // limited to 48 - 2 x 2 = 44 while it fits, else returned unchanged.
    for (Snap s : {Snap{12.0f, 0, false, 16.0f}, Snap{10.6f, 0, false, 16.0f}, Snap{3.0f, 0, false, 4.0f},
                   Snap{30.0f, 0, false, 40.0f}, Snap{33.0f, 0, false, 45.0f}, Snap{29.0f, 0, false, 40.0f},
                   Snap{40.0f, 0, false, 50.0f}, Snap{12.3f, 1, false, 12.25f}, Snap{12.4f, 1, false, 12.5f},
                   Snap{30.0f, 0, true, 30.0f}, Snap{60.0f, 0, true, 60.0f}}) {
        RasterGlyphKey key;
        key.flags = s.flags;
        EXPECT_FLOAT_EQ(cache.SnapRasterSize(key, s.size, s.bitmap), s.expected) << s.size << " " << s.flags;
    }
    // A larger factor keeps sizes up to twice the limit in the raster range, clamped to it.
    GlyphCacheParams wide;
    wide.RasterSizeFactor = 2.0f;
    GlyphCache wideCache;
    wideCache.SetParams(wide);
    EXPECT_FLOAT_EQ(wideCache.SnapRasterSize(RasterGlyphKey(), 40.0f, false), 44.0f);
    EXPECT_FLOAT_EQ(wideCache.SnapRasterSize(RasterGlyphKey(), 80.0f, false), 108.0f);
    EXPECT_FLOAT_EQ(cache.SnapLayerSize(13.7f, nullptr), 16.0f);
    EXPECT_FLOAT_EQ(cache.SnapLayerSize(100.0f, nullptr), 44.0f);
    GlyphBitmap bitmap;
    bitmap.nominalSize = 11.0f;
    EXPECT_FLOAT_EQ(cache.SnapLayerSize(30.0f, &bitmap), 11.0f);
}

TEST(GlyphCache, UpdateMethodFollowsTheFormatBitsAndEachWritesTheCoverage) {
    struct Case {
        uint32_t caps;
        uint32_t method;
    };
    Ptr<ShapePathBuilder> box = BoxOutline();
    const GlyphRun run = BoxRun(box.Get());
    for (Case c : {Case{0x1B2, GlyphCache::kUpdateMapped}, Case{0x130, GlyphCache::kUpdateStaged},
                   Case{0x110, GlyphCache::kUpdateMemoryImage}}) {
        CacheFixture f(GlyphCacheParams(), c.caps);
        GlyphCache& cache = *f.cache;
        ASSERT_EQ(cache.GetUpdateMethod(), c.method);
        ASSERT_EQ(cache.GetTextureCount(), 1u);
        ASSERT_NE(cache.GetTexture(0), nullptr);
        // 16 px: the box is 8 px wide and 12.5 px high, from y = -12.5 to 0.
        const RasterGlyphKey key = KeyFor(FakeLink(1), 7, 16.0f);
        GlyphRect* rect = cache.GetRasterGlyph(run, nullptr, key);
        ASSERT_NE(rect, nullptr) << c.caps;
        EXPECT_EQ(cache.GetLastFailure(), 0u);
        EXPECT_EQ(rect->originX, -2 * 16);
        EXPECT_EQ(rect->originY, (-13 - 2) * 16);
        EXPECT_EQ(f.hal.GetRenderQueueHooks()->Bits & GlyphCache::kHookBit, GlyphCache::kHookBit);
        cache.FlushTextures();
        EXPECT_EQ(f.hal.GetRenderQueueHooks()->Bits & GlyphCache::kHookBit, 0u);
        // Texel (x, y) of the glyph's pixel grid lies at rect + (x - originX, y - originY).
        const int ox = rect->x - rect->originX / 16, oy = rect->y - rect->originY / 16;
        for (int y = -16; y < 4; ++y)
            for (int x = -2; x < 10; ++x) {
                const double cover =
                    std::max(0.0, std::min(1.0, std::min(double(y + 1), 0.0) - std::max(double(y), -12.5))) *
                    (x >= 0 && x < 8 ? 1.0 : 0.0);
                if (x + ox < rect->x || y + oy < rect->y || x + ox >= rect->x + rect->w ||
                    y + oy >= rect->y + rect->h) {
                    EXPECT_EQ(cover, 0.0) << x << "," << y;
                    continue;
                }
                EXPECT_NEAR(f.Texel(0, uint32_t(x + ox), uint32_t(y + oy)), cover * 255, 2)
                    << "caps " << c.caps << " at " << x << "," << y;
            }
        EXPECT_EQ(cache.FindRasterGlyph(nullptr, key), rect);
        EXPECT_EQ(cache.GetImagesMade(), 1u);
    }
}

TEST(GlyphCache, FailureReasons) {
    Ptr<ShapePathBuilder> box = BoxOutline();
    {
        GlyphCacheParams p;
        p.CacheTextureCount = 0;
        CacheFixture f(p);
        EXPECT_EQ(f.cache->GetRasterGlyph(BoxRun(box.Get()), nullptr, KeyFor(FakeLink(1), 1, 12)), nullptr);
        EXPECT_EQ(f.cache->GetLastFailure(), uint32_t(GlyphCache::kFailureNoTextures));
        EXPECT_EQ(f.cache->GetFill(4, 0), nullptr);
    }
    CacheFixture f;
    GlyphRun noOutline = BoxRun(nullptr);
    EXPECT_EQ(f.cache->GetRasterGlyph(noOutline, nullptr, KeyFor(FakeLink(1), 1, 12)), nullptr);
    EXPECT_EQ(f.cache->GetLastFailure(), uint32_t(GlyphCache::kFailureNoOutline));
    // The glyph's extent plus padding must stay under the band height: 43 px high passes
    // (43 + 4 < 48), 44 px does not.
    GlyphRun tall = BoxRun(box.Get());
    tall.glyphTop = -1024;
    EXPECT_NE(f.cache->GetRasterGlyph(tall, nullptr, KeyFor(FakeLink(1), 2, 43)), nullptr);
    EXPECT_EQ(f.cache->GetRasterGlyph(tall, nullptr, KeyFor(FakeLink(1), 3, 44)), nullptr);
    EXPECT_EQ(f.cache->GetLastFailure(), uint32_t(GlyphCache::kFailureTooLarge));
    // A space: a 1 x 1 rectangle of no coverage.
    Ptr<ShapePathBuilder> empty = AdoptRef(new ShapePathBuilder);
    empty->BeginShape();
    empty->EndShape();
    GlyphRun space = BoxRun(empty.Get());
    space.glyphTop = space.glyphBottom = 0;
    GlyphRect* r = f.cache->GetRasterGlyph(space, nullptr, KeyFor(FakeLink(1), 32, 12));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->originX, 0);
    EXPECT_EQ(r->originY, 0);
}

TEST(GlyphCache, TextureCountsAndSizes) {
    GlyphCacheParams p;
    p.CacheTextureCount = 40;
    p.CacheTextureWidth = 100;
    p.CacheTextureHeight = 64;
    CacheFixture f(p);
    EXPECT_EQ(f.cache->GetTextureCount(), 32u);
    EXPECT_EQ(f.cache->GetTextureWidth(), 128u);
    EXPECT_EQ(f.cache->GetTextureHeight(), 64u);
    for (uint32_t i = 0; i < 32; ++i) {
        ASSERT_NE(f.cache->GetTexture(i), nullptr) << i;
        EXPECT_EQ(f.cache->GetTexture(i)->GetSize().width, 128u);
        PrimitiveFill* fill = f.cache->GetFill(4, i);
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->GetType(), uint32_t(FillUVTextureColour));
        EXPECT_EQ(fill->GetTexture(0), f.cache->GetTexture(i));
    }
    // The packer works in the 100 columns asked for: two 50-wide glyphs fill a band.
    GlyphQueue& q = f.cache->GetQueue();
    ASSERT_NE(q.AllocGlyph(KeyFor(FakeLink(1), 1, 1), 50, 40), nullptr);
    GlyphRect* second = q.AllocGlyph(KeyFor(FakeLink(1), 2, 1), 50, 40);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->x, 50);
    EXPECT_EQ(q.GetBand(0)->freeWidth, 0);
}

TEST(GlyphCache, FillsByKind) {
    CacheFixture f;
    GlyphCache& c = *f.cache;
    struct Case {
        uint32_t kind;
        uint32_t type; // 0: no fill
    };
    for (Case k : {Case{0, FillVertexColourFactor}, Case{1, FillVertexColourFactor},
                   Case{2, FillUVTextureColour}, Case{3, FillUVTextureColour}, Case{4, FillUVTextureColour},
                   Case{5, 0}, Case{6, 0}, Case{7, 0}, Case{8, FillVertexColourFactor}, Case{11, FillMask},
                   Case{13, FillVertexColourFactor}, Case{14, 0}}) {
        PrimitiveFill* fill = c.GetFill(k.kind, 0);
        EXPECT_EQ(fill ? fill->GetType() : 0u, k.type) << k.kind;
    }
}

TEST(GlyphCache, StagingFlushesAtTheFiveHundredThirteenthRow) {
    GlyphCacheParams p;
    p.CacheTextureHeight = 1024;
    CacheFixture f(p, 0x130);
    GlyphCache& c = *f.cache;
    ASSERT_EQ(c.GetUpdateMethod(), uint32_t(GlyphCache::kUpdateStaged));
    auto* texture = static_cast<MemoryTexture*>(c.GetTexture(0));
    std::vector<uint8_t> pixels(256 * 32);
    // Sixteen 256 x 32 images fill the 256 x 512 staging image, one per row.
    for (uint16_t i = 0; i <= 16; ++i) {
        std::fill(pixels.begin(), pixels.end(), uint8_t(i + 1));
        GlyphRect* r = c.GetQueue().AllocGlyph(KeyFor(FakeLink(1), i, 1), 256, 32);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(c.UpdateTexture(r, pixels.data(), 256));
        if (i < 16) {
            EXPECT_EQ(c.GetStagingY(), 32u * i);
            EXPECT_EQ(texture->rectUpdateCount, 0u);
        }
    }
    // The seventeenth needed rows 513 to 544: the first sixteen went up in one update and it
    // starts the staging image again at (0, 0).
    EXPECT_EQ(texture->rectUpdateCount, 1u);
    EXPECT_EQ(c.GetStagedCount(), 1u);
    EXPECT_EQ(c.GetStagingX(), 256u);
    EXPECT_EQ(c.GetStagingY(), 0u);
    c.FlushTextures();
    EXPECT_EQ(texture->rectUpdateCount, 2u);
    EXPECT_EQ(c.GetStagedCount(), 0u);
    for (uint16_t i = 0; i <= 16; ++i) {
        GlyphRect* r = c.FindRasterGlyph(nullptr, KeyFor(FakeLink(1), i, 1));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(f.Texel(0, r->x + 3, r->y + 5), i + 1) << i;
    }
}

TEST(GlyphCache, AnUploadThatCannotBeMadeFreesTheRectangle) {
    Ptr<ShapePathBuilder> box = BoxOutline();
    const GlyphRun run = BoxRun(box.Get());
    struct Case {
        const char* name;
        uint32_t caps;
        int32_t stagingWidth;
        bool failMaps;
    };
    // A glyph image wider than the staging image, and a texture that cannot be mapped.
    for (Case k : {Case{"staged", 0x130, 8, false}, Case{"mapped", 0x1B2, 256, true}}) {
        GlyphCacheParams p;
        p.StagingWidth = k.stagingWidth;
        CacheFixture f(p, k.caps);
        f.hal.textures->failMaps = k.failMaps;
        const RasterGlyphKey key = KeyFor(FakeLink(1), 7, 16.0f);
        EXPECT_EQ(f.cache->GetRasterGlyph(run, nullptr, key), nullptr) << k.name;
        EXPECT_EQ(f.cache->GetLastFailure(), uint32_t(GlyphCache::kFailureFull)) << k.name;
        EXPECT_EQ(f.cache->FindRasterGlyph(nullptr, key), nullptr) << k.name;
        EXPECT_EQ(f.cache->GetQueue().GetGlyphCount(), 0u) << k.name;
        // Once uploads work again the glyph is made normally.
        f.hal.textures->failMaps = false;
        if (!k.failMaps) {
            p.StagingWidth = 256;
            f.cache->SetParams(p);
        }
        EXPECT_NE(f.cache->GetRasterGlyph(run, nullptr, key), nullptr) << k.name;
    }
}

TEST(GlyphCache, CapacityWarningIsWrittenOnce) {
    GlobalLogCapture capture;
    Ptr<ShapePathBuilder> box = BoxOutline();
    const GlyphRun run = BoxRun(box.Get());
    GlyphCacheParams p;
    p.CacheTextureWidth = 64;
    p.CacheTextureHeight = 64;
    CacheFixture f(p);
    TextMeshBuilder text(f.cache.Get());
    text.BeginBuild(); // the text holds every slot it draws from
    int made = 0;
    for (uint16_t g = 0; g < 40; ++g)
        made += f.cache->GetRasterGlyph(run, &text, KeyFor(FakeLink(1), g, 16.0f)) != nullptr;
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 40);
    EXPECT_EQ(f.cache->GetLastFailure(), uint32_t(GlyphCache::kFailureFull));
    EXPECT_EQ(capture.Count("Increase raster glyph cache capacity"), 1);
    // The text is done with its slots: they can be reclaimed now.
    text.EndBuild(nullptr);
    EXPECT_NE(f.cache->GetRasterGlyph(run, &text, KeyFor(FakeLink(1), 100, 16.0f)), nullptr);
    EXPECT_GE(text.GetReleaseCount(), 1u);
}

TEST(GlyphCache, TooBigBitmapIsClippedWithAWarningOnce) {
    GlobalLogCapture capture;
    CacheFixture f;
    std::vector<uint8_t> pixels(10 * 60, 200);
    GlyphBitmap bitmap;
    bitmap.pixels = pixels.data();
    bitmap.pitch = 10;
    bitmap.width = 10;
    bitmap.height = 60;
    bitmap.originY = 50;
    GlyphRun run = BoxRun(nullptr);
    run.bitmap = &bitmap;
    for (uint16_t g = 0; g < 2; ++g) {
        GlyphRect* r = f.cache->GetRasterGlyph(run, nullptr, KeyFor(FakeLink(1), g, 40));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->h, 48);
        EXPECT_EQ(r->originY, -(50 + 2) * 16);
    }
    EXPECT_EQ(capture.Count("Raster glyph is too big"), 1);
    // With an outline to fall back on, the tall bitmap is refused instead.
    Ptr<ShapePathBuilder> box = BoxOutline();
    run.outline = box.Get();
    EXPECT_EQ(f.cache->GetRasterGlyph(run, nullptr, KeyFor(FakeLink(1), 9, 40)), nullptr);
    EXPECT_EQ(f.cache->GetLastFailure(), uint32_t(GlyphCache::kFailureTooLarge));
}

TEST(GlyphCache, LostTextureDropsItsGlyphsAndIsMadeAgain) {
    Ptr<ShapePathBuilder> box = BoxOutline();
    const GlyphRun run = BoxRun(box.Get());
    CacheFixture f;
    const RasterGlyphKey key = KeyFor(FakeLink(1), 7, 16.0f);
    ASSERT_NE(f.cache->GetRasterGlyph(run, nullptr, key), nullptr);
    f.cache->FlushTextures();
    Ptr<Texture> lost = f.cache->GetTexture(0);
    lost->LoseTextureData();
    EXPECT_FALSE(f.cache->GetTextureRecord(0).valid);
    EXPECT_EQ(f.cache->FindRasterGlyph(nullptr, key), nullptr);
    EXPECT_EQ(f.cache->GetFill(4, 0), nullptr);
    GlyphRect* again = f.cache->GetRasterGlyph(run, nullptr, key);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(f.cache->GetTextureRecord(0).valid);
    EXPECT_NE(f.cache->GetTexture(0), lost.Get());
    EXPECT_NE(f.cache->GetFill(4, 0), nullptr);
    f.cache->FlushTextures();
    const int ox = again->x - again->originX / 16, oy = again->y - again->originY / 16;
    EXPECT_EQ(f.Texel(0, uint32_t(ox + 3), uint32_t(oy - 5)), 255);
}

TEST(GlyphCache, FontReleasedOnAnotherThreadLeavesAtTheNextFrame) {
    Ptr<ShapePathBuilder> box = BoxOutline();
    const GlyphRun run = BoxRun(box.Get());
    CacheFixture f;
    auto* font = new Rediduduv::Test::BoxFont("Box");
    FontLink* link = f.cache->GetFontLink(font);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(f.cache->GetFontLink(font), link);
    auto* other = new Rediduduv::Test::BoxFont("Other");
    FontLink* otherLink = f.cache->GetFontLink(other);
    ASSERT_NE(otherLink, nullptr);
    // Slots are cleared whole: the other font's glyph is made too wide to share the first's.
    ASSERT_NE(f.cache->GetRasterGlyph(run, nullptr, KeyFor(link, 1, 16)), nullptr);
    ASSERT_NE(f.cache->GetRasterGlyph(run, nullptr, KeyFor(otherLink, 1, 40)), nullptr);
    std::thread advance([font] { font->Release(); });
    advance.join();
    // Still there: the render thread may be drawing with it until the frame ends.
    EXPECT_NE(f.cache->FindRasterGlyph(nullptr, KeyFor(link, 1, 16)), nullptr);
    f.cache->OnBeginFrame();
    EXPECT_EQ(f.cache->GetQueue().GetGlyphCount(), 1u);
    EXPECT_NE(f.cache->FindRasterGlyph(nullptr, KeyFor(otherLink, 1, 40)), nullptr);
    other->Release();
    f.cache->OnBeginFrame();
    EXPECT_EQ(f.cache->GetQueue().GetGlyphCount(), 0u);
}

TEST(GlyphCache, FontOutlivingTheCacheReleasesItsLinkSafely) {
    auto* font = new Rediduduv::Test::BoxFont("Box");
    {
        CacheFixture f;
        ASSERT_NE(f.cache->GetFontLink(font), nullptr);
    }
    font->Release(); // the link set outlives the cache while fonts hold it
}

TEST(GlyphCache, SetParamsRebuildsEvenWhenUnchanged) {
    Ptr<ShapePathBuilder> box = BoxOutline();
    CacheFixture f;
    const RasterGlyphKey key = KeyFor(FakeLink(1), 7, 16.0f);
    ASSERT_NE(f.cache->GetRasterGlyph(BoxRun(box.Get()), nullptr, key), nullptr);
    Ptr<Texture> before = f.cache->GetTexture(0);
    EXPECT_TRUE(f.cache->SetParams(f.cache->GetParams()));
    EXPECT_EQ(f.cache->FindRasterGlyph(nullptr, key), nullptr);
    EXPECT_NE(f.cache->GetTexture(0), nullptr);
    EXPECT_NE(f.cache->GetTexture(0), before.Get());
    // Values given to the HAL reach the cache at the next frame.
    GlyphCacheParams p;
    p.CacheTextureCount = 2;
    f.hal.SetGlyphCacheParams(p);
    EXPECT_EQ(f.cache->GetTextureCount(), 1u);
    f.cache->OnBeginFrame();
    EXPECT_EQ(f.cache->GetTextureCount(), 2u);
    EXPECT_EQ(f.cache->GetParams().CacheTextureCount, 2);
    EXPECT_NE(f.cache->GetTexture(1), nullptr);
}

TEST(GlyphCache, EffectGlyphIsBlurredWiderThanThePlainOne) {
    Ptr<ShapePathBuilder> box = BoxOutline();
    const GlyphRun run = BoxRun(box.Get());
    CacheFixture f;
    GlyphRect* plain = f.cache->GetRasterGlyph(run, nullptr, KeyFor(FakeLink(1), 7, 16.0f));
    ASSERT_NE(plain, nullptr);
    const uint16_t pw = plain->w, ph = plain->h;
    RasterGlyphKey key = KeyFor(FakeLink(1), 7, 16.0f);
    key.blurX = key.blurY = 4 * 16;
    GlyphRect* blurred = f.cache->GetRasterGlyphWithEffect(run, nullptr, key, 16.0f);
    ASSERT_NE(blurred, nullptr);
    EXPECT_GE(blurred->w, pw + 8);
    EXPECT_GE(blurred->h, ph + 8);
    f.cache->FlushTextures();
    // The blur spreads coverage beyond the box's edge and lowers it at the corner.
    const int ox = blurred->x - blurred->originX / 16, oy = blurred->y - blurred->originY / 16;
    EXPECT_GT(f.Texel(0, uint32_t(ox - 2), uint32_t(oy - 6)), 0);
    EXPECT_GT(f.Texel(0, uint32_t(ox + 4), uint32_t(oy - 6)), f.Texel(0, uint32_t(ox), uint32_t(oy - 1)));
    // Knockout keeps only what lies outside the glyph.
    key.flags = GlyphCache::kKeyKnockout;
    key.glyph = 8;
    GlyphRect* knocked = f.cache->GetRasterGlyphWithEffect(run, nullptr, key, 16.0f);
    ASSERT_NE(knocked, nullptr);
    f.cache->FlushTextures();
    const int kx = knocked->x - knocked->originX / 16, ky = knocked->y - knocked->originY / 16;
    EXPECT_LT(f.Texel(0, uint32_t(kx + 4), uint32_t(ky - 6)), 8);
    EXPECT_GT(f.Texel(0, uint32_t(kx - 2), uint32_t(ky - 6)), 0);
}

TEST(GlyphCache, GridFittingSnapsTheBoxToPixelRowsWhenAskedAndAllowed) {
    // At 12 px the box from 10 units below the baseline to 800 above covers rows -10 to 0 in part:
    // 0.117 of the row below the baseline and 0.375 of the top row. Fitted, the bottom snaps to
    // the baseline and the top (the cap height) up to the next pixel line.
    Ptr<ShapePathBuilder> box = BoxOutline(0, -800, 512, 10);
    struct Case {
        bool flag, autoHinting, heights, fitted;
    };
    for (Case c : {Case{true, true, true, true}, Case{false, true, true, false},
                   Case{true, false, true, false}, Case{true, true, false, false}}) {
        GlyphCacheParams p;
        p.AutoHinting = c.autoHinting;
        CacheFixture f(p);
        GlyphRun run = BoxRun(box.Get());
        run.glyphBottom = 10;
        if (c.heights) {
            run.lowerCaseTop = 500;
            run.upperCaseTop = 800;
        }
        RasterGlyphKey key = KeyFor(FakeLink(1), 1, 12.0f);
        if (c.flag)
            key.flags = GlyphCache::kKeyGridFit;
        GlyphRect* r = f.cache->GetRasterGlyph(run, nullptr, key);
        ASSERT_NE(r, nullptr);
        f.cache->FlushTextures();
        const int ox = r->x - r->originX / 16, oy = r->y - r->originY / 16;
        auto at = [&](int x, int y) -> int {
            if (x + ox < r->x || y + oy < r->y || x + ox >= r->x + r->w || y + oy >= r->y + r->h)
                return 0;
            return f.Texel(0, uint32_t(x + ox), uint32_t(y + oy));
        };
        if (c.fitted) {
            EXPECT_EQ(at(3, 0), 0);
            EXPECT_EQ(at(3, -10), 255);
        } else {
            EXPECT_NEAR(at(3, 0), 0.117 * 255, 4);
            EXPECT_NEAR(at(3, -10), 0.375 * 255, 4);
        }
        EXPECT_EQ(at(3, -5), 255);
    }
}

TEST(GlyphCache, TextDrawnThisFrameKeepsItsGlyphsWhileOthersAreReclaimed) {
    Ptr<ShapePathBuilder> box = BoxOutline();
    const GlyphRun run = BoxRun(box.Get());
    for (bool drawn : {true, false}) {
        GlyphCacheParams p;
        p.CacheTextureWidth = 64;
        p.CacheTextureHeight = 64;
        CacheFixture f(p);
        TextMeshBuilder text(f.cache.Get());
        text.BeginBuild();
        for (uint16_t g = 0; g < 3; ++g)
            ASSERT_NE(f.cache->GetRasterGlyph(run, &text, KeyFor(FakeLink(1), g, 16.0f)), nullptr);
        text.EndBuild(nullptr); // built: its slots are free to go unless it is drawn
        if (drawn)
            text.Pin();
        // Other glyphs churn through the little texture many times over.
        for (uint16_t g = 100; g < 160; ++g)
            ASSERT_NE(f.cache->GetRasterGlyph(run, nullptr, KeyFor(FakeLink(2), g, 16.0f)), nullptr) << g;
        EXPECT_EQ(f.cache->FindRasterGlyph(nullptr, KeyFor(FakeLink(1), 0, 16.0f)) != nullptr, drawn);
        EXPECT_EQ(f.cache->FindRasterGlyph(nullptr, KeyFor(FakeLink(2), 100, 16.0f)), nullptr);
        EXPECT_EQ((text.GetFlags() & TextMeshBuilder::kFlagPinned) != 0, drawn);
        EXPECT_EQ(text.GetReleaseCount(), drawn ? 0u : 1u);
    }
}

TEST(GlyphCache, TexturesWaitForFirstUseOnTheRenderThreadWhenStartedElsewhere) {
    CacheHAL hal;
    hal.textures->SetRenderThreadId(GetCurrentThreadId() + 1); // some other thread draws
    ASSERT_TRUE(hal.InitHAL(HALInitParams()));
    Ptr<GlyphCache> cache = AdoptRef(new GlyphCache);
    cache->Initialize(&hal, hal.GetPrimitiveFillManager());
    EXPECT_FALSE(cache->AreTexturesCreated());
    cache->OnBeginFrame();
    EXPECT_FALSE(cache->AreTexturesCreated());
    auto* font = new Rediduduv::Test::BoxFont("Box");
    EXPECT_EQ(cache->GetFontLink(font), nullptr);
    // Frames alone make none (they would add device work to every frame of a text-less movie);
    // the first glyph asked for on the render thread does.
    hal.textures->SetRenderThreadId(GetCurrentThreadId());
    cache->OnBeginFrame();
    EXPECT_FALSE(cache->AreTexturesCreated());
    EXPECT_NE(cache->GetFontLink(font), nullptr);
    EXPECT_TRUE(cache->AreTexturesCreated());
    EXPECT_NE(cache->GetTexture(0), nullptr);
    font->Release();
    cache->ReleaseAll();
    cache.Clear();
    hal.ShutdownHAL();
}
