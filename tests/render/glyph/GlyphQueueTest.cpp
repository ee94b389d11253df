// The glyph queue's packing and reclaiming: band geometry, exact-width slots, guillotine splits
// against the smallest request, least-recently-used eviction, fenced and used slots, the open
// list, font and texture clean-up and the merging of empty neighbours.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/ref/Ptr.h"
#include "render/context/RenderSync.h"
#include "render/glyph/GlyphQueue.h"
#include "support/render/LaggedRenderSync.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

struct RecordingNotifier : GlyphQueueNotifier {
    void ReleaseTextMesh(TextMeshBuilder* textMesh) override { released.push_back(textMesh); }
    void PinUsedTextMeshes() override { ++pins; }
    bool UnpinRetiredTextMeshes() override {
        ++unpins;
        return false;
    }
    std::vector<TextMeshBuilder*> released;
    int pins = 0;
    int unpins = 0;
};

const FontLink* FontAt(uintptr_t n) {
    return reinterpret_cast<const FontLink*>(0x1000 * n);
}

RasterGlyphKey Key(uint16_t glyph, uintptr_t font = 1) {
    RasterGlyphKey k;
    k.font = FontAt(font);
    k.glyph = glyph;
    k.size = 16 * 12;
    return k;
}

TextMeshBuilder* MeshAt(uintptr_t n) {
    return reinterpret_cast<TextMeshBuilder*>(0x100 * n);
}

// A sync whose fences stay pending for a long time and whose waits can be made to fail.
class ControlledSync : public Test::LaggedRenderSync {
public:
    ControlledSync() : LaggedRenderSync(1000) {}
    bool WaitFence(uint32_t type, uint64_t apiId, FrameRecord* frame) override {
        if (!waitsComplete) {
            ++waits;
            return false;
        }
        return LaggedRenderSync::WaitFence(type, apiId, frame);
    }
    bool waitsComplete = true;
};

class SyncHAL : public Test::RecordingHAL {
public:
    SyncHAL() {
        sync.Adopt(new ControlledSync);
        sync->SetHAL(this);
    }
    ~SyncHAL() override { sync->SetHAL(nullptr); }
    RenderSync* GetRenderSync() override { return sync.Get(); }
    Ptr<ControlledSync> sync;
};

// An issued fence of the open frame, one reference for the caller.
FenceHandle* IssuedFence(ControlledSync* sync) {
    FenceHandle* handle = nullptr;
    RenderSync::GetPendingFence(sync, &handle);
    sync->IssuePendingFence(RenderSync::kFenceEndScene);
    return handle;
}

} // namespace

TEST(GlyphQueue, DefaultTextureHasTwentyOneBandsTheLastSixtyFourHigh) {
    GlyphQueue q;
    RecordingNotifier n;
    q.Init(&n, 0, 1, 1024, 1024, 48, true);
    ASSERT_EQ(q.GetBandCapacity(), 21u);
    // A request as wide as the texture takes a whole band; the 22nd finds no band and nothing
    // is old enough to give way while every glyph is held.
    std::vector<GlyphRect*> rects;
    for (uint16_t i = 0; i < 21; ++i) {
        GlyphRect* r = q.AllocGlyph(Key(i), 1024, 40);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->x, 0);
        EXPECT_EQ(r->y, i * 48);
        r->slot->useCount = 1;
        rects.push_back(r);
    }
    const GlyphBand* last = q.GetBand(20);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->y, 960);
    EXPECT_EQ(last->height, 64);
    EXPECT_EQ(q.GetBand(19)->height, 48);
    EXPECT_EQ(q.AllocGlyph(Key(99), 1024, 40), nullptr);
    EXPECT_EQ(n.pins, 1);
    EXPECT_EQ(n.unpins, 1);
}

TEST(GlyphQueue, SecondTextureBandsFollowTheFirst) {
    GlyphQueue q;
    q.Init(nullptr, 3, 2, 64, 100, 48, true);
    ASSERT_EQ(q.GetBandCapacity(), 4u); // 100 / 48 = 2 bands a texture
    for (uint16_t i = 0; i < 4; ++i) {
        GlyphRect* r = q.AllocGlyph(Key(i), 64, 30);
        ASSERT_NE(r, nullptr);
        r->slot->useCount = 1;
    }
    EXPECT_EQ(q.GetBand(1)->textureIndex, 3);
    EXPECT_EQ(q.GetBand(1)->height, 52);
    EXPECT_EQ(q.GetBand(2)->textureIndex, 4);
    EXPECT_EQ(q.GetBand(2)->y, 0);
    EXPECT_EQ(q.GetBand(3)->y, 48);
}

TEST(GlyphQueue, ExactWidthTakesTheRestOfTheBandAndWiderOpensTheNext) {
    GlyphQueue q;
    q.Init(nullptr, 0, 1, 100, 96, 48, true);
    GlyphRect* a = q.AllocGlyph(Key(1), 40, 46);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->slot->w, 40);
    EXPECT_EQ(q.GetBand(0)->freeWidth, 60);
    GlyphRect* b = q.AllocGlyph(Key(2), 60, 46);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->x, 40);
    EXPECT_EQ(b->slot->w, 60);
    EXPECT_EQ(q.GetBand(0)->freeWidth, 0);
    EXPECT_EQ(q.GetBandCount(), 1u);
    GlyphRect* c = q.AllocGlyph(Key(3), 61, 46);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(q.GetBandCount(), 2u);
    EXPECT_EQ(c->y, 48);
    // A leftover narrower than the request joins the slot rather than stranding.
    EXPECT_EQ(c->slot->w, 100);
}

TEST(GlyphQueue, LeftoversNarrowerThanTheSmallestRequestAreNotSplitOff) {
    struct Case {
        uint32_t height;
        bool strip;
    };
    // After 4 x 4 requests the smallest side is 4: a 3-texel strip below stays in the glyph,
    // a 4-texel one becomes a free rectangle.
    for (Case c : {Case{45, false}, Case{44, true}}) {
        GlyphQueue q;
        q.Init(nullptr, 0, 1, 14, 48, 48, true);
        ASSERT_NE(q.AllocGlyph(Key(1), 4, 4), nullptr);
        EXPECT_EQ(q.GetMin(), 4u);
        GlyphRect* r = q.AllocGlyph(Key(2), 10, c.height);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->x, 4);
        EXPECT_EQ(r->first != nullptr, c.strip) << c.height;
        if (c.strip) {
            EXPECT_EQ(r->first->y, c.height);
            EXPECT_EQ(r->first->h, 48 - c.height);
            EXPECT_EQ(r->first->w, 10);
        }
        EXPECT_EQ(r->second, nullptr);
    }
}

TEST(GlyphQueue, GuillotineSplitsPackAColumnOfGlyphs) {
    GlyphQueue q;
    q.Init(nullptr, 0, 1, 256, 48, 48, true);
    // Twelve 12 x 12 glyphs: slots are cut to the glyph width and stacked four high.
    std::vector<GlyphRect*> rects;
    for (uint16_t i = 0; i < 12; ++i) {
        GlyphRect* r = q.AllocGlyph(Key(i), 12, 12);
        ASSERT_NE(r, nullptr);
        rects.push_back(r);
    }
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const GlyphRect* a = rects[i];
            const GlyphRect* b = rects[j];
            const bool apart =
                a->x + a->w <= b->x || b->x + b->w <= a->x || a->y + a->h <= b->y || b->y + b->h <= a->y;
            EXPECT_TRUE(apart) << i << " overlaps " << j;
        }
    uint32_t maxX = 0;
    for (GlyphRect* r : rects)
        maxX = std::max<uint32_t>(maxX, r->x + r->w);
    EXPECT_EQ(maxX, 36u); // three columns of four
    for (uint16_t i = 0; i < 12; ++i)
        EXPECT_EQ(q.Find(Key(i)), rects[i]);
}

TEST(GlyphQueue, EvictsTheLeastRecentlyUsedSlot) {
    GlyphQueue q;
    RecordingNotifier n;
    q.Init(&n, 0, 1, 40, 48, 48, true);
    for (uint16_t i = 0; i < 4; ++i)
        ASSERT_NE(q.AllocGlyph(Key(i), 10, 46), nullptr);
    ASSERT_NE(q.Find(Key(0)), nullptr); // glyph 0 is now the most recent
    GlyphRect* r = q.AllocGlyph(Key(9), 10, 46);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 10);
    EXPECT_EQ(q.Find(Key(1)), nullptr);
    EXPECT_NE(q.Find(Key(0)), nullptr);
    EXPECT_NE(q.Find(Key(2)), nullptr);
    EXPECT_EQ(q.Find(Key(9)), r);
}

TEST(GlyphQueue, NarrowOldSlotsMergeForAWiderGlyph) {
    GlyphQueue q;
    q.Init(nullptr, 0, 1, 40, 48, 48, true);
    for (uint16_t i = 0; i < 4; ++i)
        ASSERT_NE(q.AllocGlyph(Key(i), 10, 46), nullptr);
    GlyphRect* r = q.AllocGlyph(Key(9), 20, 46);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 0);
    EXPECT_GE(r->w, 20);
    EXPECT_EQ(q.Find(Key(0)), nullptr);
    EXPECT_EQ(q.Find(Key(1)), nullptr);
    EXPECT_NE(q.Find(Key(2)), nullptr);
    EXPECT_NE(q.Find(Key(3)), nullptr);
    EXPECT_EQ(q.GetSlotCount(), 3u);
}

TEST(GlyphQueue, UsedSlotsAreNeverReclaimedAndTheirMeshesNotReleased) {
    GlyphQueue q;
    RecordingNotifier n;
    q.Init(&n, 0, 1, 20, 48, 48, true);
    GlyphRect* a = q.AllocGlyph(Key(1), 10, 46);
    GlyphRect* b = q.AllocGlyph(Key(2), 10, 46);
    ASSERT_TRUE(a && b);
    GlyphSlotUser* user = q.AddSlotUser(a, MeshAt(1));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(q.AddSlotUser(a, MeshAt(1)), nullptr); // already the latest user
    ++a->slot->useCount;
    ASSERT_NE(q.AddSlotUser(b, MeshAt(2)), nullptr);
    // Glyph 1 is the oldest but held; glyph 2's slot gives way and its mesh is told.
    GlyphRect* c = q.AllocGlyph(Key(3), 10, 46);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->x, 10);
    EXPECT_NE(q.Find(Key(1)), nullptr);
    ASSERT_EQ(n.released.size(), 1u);
    EXPECT_EQ(n.released[0], MeshAt(2));
    // The mesh finishes: the count drops, and the slot can go.
    q.SetSlotFence(a->slot, nullptr);
    EXPECT_EQ(a->slot->useCount, 0u);
    q.RemoveSlotUser(user);
    // Glyph 3 is now the oldest (glyph 1 was just looked up); the next request takes glyph 1.
    ASSERT_NE(q.AllocGlyph(Key(4), 10, 46), nullptr);
    ASSERT_NE(q.AllocGlyph(Key(5), 10, 46), nullptr);
    EXPECT_EQ(q.Find(Key(1)), nullptr);
    EXPECT_EQ(q.Find(Key(3)), nullptr);
}

TEST(GlyphQueue, PendingFencesAreSkippedOrWaitedFor) {
    struct Case {
        bool waitForFences;
        bool waitCompletes;
        bool placed;
    };
    for (Case c : {Case{false, true, false}, Case{true, true, true}, Case{true, false, false}}) {
        SyncHAL hal;
        ControlledSync* sync = hal.sync.Get();
        sync->BeginFrame();
        GlyphQueue q;
        q.Init(nullptr, 0, 1, 10, 48, 48, c.waitForFences);
        GlyphRect* a = q.AllocGlyph(Key(1), 10, 46);
        ASSERT_NE(a, nullptr);
        FenceHandle* fence = IssuedFence(sync);
        ASSERT_NE(fence, nullptr);
        ASSERT_TRUE(fence->GetFence()->IsPending(RenderSync::kFenceAfterDraw));
        ++a->slot->useCount; // the text mesh drew from it, then finished with the frame's fence
        q.SetSlotFence(a->slot, fence);
        EXPECT_EQ(a->slot->fence, fence);
        EXPECT_EQ(a->slot->useCount, 0u);
        sync->waitsComplete = c.waitCompletes;
        const int waitsBefore = sync->waits;
        GlyphRect* b = q.AllocGlyph(Key(2), 10, 46);
        EXPECT_EQ(b != nullptr, c.placed) << c.waitForFences << c.waitCompletes;
        EXPECT_EQ(q.Find(Key(1)) == nullptr, c.placed);
        EXPECT_EQ(sync->waits > waitsBefore, c.waitForFences);
        FenceHandle::Release(fence);
        q.Clear();
    }
}

TEST(GlyphQueue, SlotLeavesTheOpenListAfterSeventeenFailures) {
    GlyphQueue q;
    q.Init(nullptr, 0, 1, 32, 48, 48, true);
    GlyphRect* a = q.AllocGlyph(Key(1), 32, 40);
    ASSERT_NE(a, nullptr);
    GlyphSlot* slot = a->slot;
    ++slot->useCount; // held, so nothing can be reclaimed
    for (uint16_t i = 0; i < 16; ++i)
        EXPECT_EQ(q.AllocGlyph(Key(100 + i), 32, 20), nullptr);
    EXPECT_EQ(slot->failures, 16);
    EXPECT_EQ(q.GetOpenHead(), slot);
    EXPECT_EQ(q.AllocGlyph(Key(200), 32, 20), nullptr);
    EXPECT_TRUE(slot->closed);
    EXPECT_EQ(q.GetOpenHead(), nullptr);
    EXPECT_EQ(q.AllocGlyph(Key(201), 32, 20), nullptr);
    EXPECT_EQ(slot->failures, 17); // not tried again
    // Clearing reopens it.
    q.CleanUpTexture(0);
    EXPECT_FALSE(slot->closed);
    EXPECT_EQ(slot->failures, 0);
    EXPECT_NE(q.AllocGlyph(Key(202), 32, 20), nullptr);
}

TEST(GlyphQueue, CleanUpFontClearsOnlyThatFontsSlotsAndMergeJoinsThem) {
    GlyphQueue q;
    RecordingNotifier n;
    q.Init(&n, 0, 1, 40, 48, 48, true);
    ASSERT_NE(q.AllocGlyph(Key(1, 1), 10, 46), nullptr);
    ASSERT_NE(q.AllocGlyph(Key(1, 2), 10, 46), nullptr);
    GlyphRect* c = q.AllocGlyph(Key(2, 1), 10, 46);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(q.AllocGlyph(Key(2, 2), 10, 46), nullptr);
    ASSERT_NE(q.AddSlotUser(c, MeshAt(7)), nullptr);
    q.CleanUpFont(FontAt(1));
    EXPECT_EQ(q.Find(Key(1, 1)), nullptr);
    EXPECT_EQ(q.Find(Key(2, 1)), nullptr);
    EXPECT_NE(q.Find(Key(1, 2)), nullptr);
    EXPECT_NE(q.Find(Key(2, 2)), nullptr);
    EXPECT_EQ(n.released, std::vector<TextMeshBuilder*>{MeshAt(7)});
    EXPECT_EQ(q.GetGlyphCount(), 2u);
    EXPECT_EQ(q.GetSlotCount(), 4u);
    // Font 2 goes too: all four slots are empty, and neighbours join into one.
    q.CleanUpFont(FontAt(2));
    q.MergeEmptySlots();
    EXPECT_EQ(q.GetSlotCount(), 1u);
    GlyphRect* wide = q.AllocGlyph(Key(3), 40, 46);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->x, 0);
}

TEST(GlyphQueue, ClearKeepsTheSmallestRequest) {
    GlyphQueue q;
    RecordingNotifier n;
    q.Init(&n, 0, 1, 64, 48, 48, true);
    GlyphRect* r = q.AllocGlyph(Key(1), 3, 5);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(q.AddSlotUser(r, MeshAt(3)), nullptr);
    q.Clear();
    EXPECT_EQ(q.GetMin(), 3u);
    EXPECT_EQ(q.GetSlotCount(), 0u);
    EXPECT_EQ(q.GetGlyphCount(), 0u);
    EXPECT_EQ(n.released, std::vector<TextMeshBuilder*>{MeshAt(3)});
    q.Init(&n, 0, 1, 64, 48, 48, true);
    EXPECT_EQ(q.GetMin(), 3u);
    EXPECT_NE(q.AllocGlyph(Key(1), 3, 5), nullptr);
}

TEST(GlyphQueue, FreedRectangleLosesItsKeyAndIsReused) {
    GlyphQueue q;
    q.Init(nullptr, 0, 1, 64, 48, 48, true);
    GlyphRect* r = q.AllocGlyph(Key(1), 10, 10);
    ASSERT_NE(r, nullptr);
    q.FreeRect(r);
    EXPECT_EQ(q.Find(Key(1)), nullptr);
    EXPECT_EQ(q.AllocGlyph(Key(2), 10, 10), r);
}
