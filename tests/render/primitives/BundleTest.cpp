// Sort keys, bundles over primitives and the merging of bundle patterns.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "render/primitives/Bundle.h"
#include "render/primitives/BundlePattern.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/primitives/VertexFormat.h"
#include "support/render/FakeQuadMeshProvider.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// A tree-cache node stand-in: one mesh and a depth.
class FakeEntrySource : public BundleEntrySource {
public:
    explicit FakeEntrySource(MeshProvider* provider, uint32_t depth = 0) : depth(depth) {
        mesh.Adopt(new Mesh(provider, Matrix2x4::Identity));
    }
    Mesh* GetEntryMesh(HAL*) override { return mesh.Get(); }
    const MatrixHandle& GetEntryMatrixHandle() const override { return handle; }
    const MatrixHandle& GetEffectMatrixHandle(uint32_t) const override { return handle; }
    uint32_t GetEntryDepth() const override { return depth; }

    Ptr<Mesh> mesh;
    MatrixHandle handle;
    uint32_t depth;
};

Ptr<PrimitiveFill> MakeFill() {
    return AdoptRef(
        new PrimitiveFill(PrimitiveFillData(FillVertexColour, 0, &VertexFormat::DefaultFill), nullptr));
}

// Links entries into a render list.
void LinkList(const std::vector<BundleEntry*>& list) {
    for (size_t i = 0; i + 1 < list.size(); ++i)
        list[i]->pNext = list[i + 1];
}

} // namespace

TEST(SortKey, ComparesByInterfaceAndData) {
    Ptr<PrimitiveFill> a = MakeFill(), b = MakeFill();
    EXPECT_EQ(SortKey::Fill(a.Get()), SortKey::Fill(a.Get()));
    EXPECT_NE(SortKey::Fill(a.Get()), SortKey::Fill(b.Get()));
    EXPECT_NE(SortKey::Fill(a.Get(), false), SortKey::Fill(a.Get(), true)); // the two fill kinds
    EXPECT_NE(SortKey::Mask(1), SortKey::Mask(2));
    EXPECT_EQ(SortKey::Mask(2, true).GetData(), 0x82u);
    EXPECT_TRUE(SortKey().IsEmpty());
}

TEST(SortKey, CountsItsFill) {
    Ptr<PrimitiveFill> fill = MakeFill();
    int32_t before = fill->GetRefCount();
    {
        SortKey key = SortKey::Fill(fill.Get());
        SortKey copy = key;
        SortKey moved = std::move(copy);
        EXPECT_EQ(fill->GetRefCount(), before + 2);
    }
    EXPECT_EQ(fill->GetRefCount(), before);
}

TEST(SortKey, BlendKeysFollowTheirMode) {
    struct Case {
        uint32_t mode;
        uint32_t startFlags;
        uint64_t endData;
    } cases[] = {{1, 0x3000, 20}, {2, 0x9000, 21}, {5, 0x9000, 21}, {3, 0x3000, 20}, {14, 0x9000, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(SortKey::BlendStart(c.mode).GetFlags(), c.startFlags);
        EXPECT_EQ(SortKey::BlendEnd(c.mode).GetData(), c.endData);
    }
}

TEST(SortKey, RangeTransitions) {
    BundleEntry blendEnd(SortKey::BlendEnd(1), nullptr), maskEnd(SortKey::Mask(1), nullptr);
    BundleEntry filterEnd(SortKey::FilterEnd(), nullptr);
    EXPECT_EQ(SortKey::BlendStart(1).GetTransition(&blendEnd), 2u);
    EXPECT_EQ(SortKey::BlendStart(1).GetTransition(&maskEnd), 0u);
    EXPECT_EQ(SortKey::Mask(0).GetTransition(&maskEnd), 1u);
    EXPECT_EQ(SortKey::Mask(1).GetTransition(&maskEnd), 2u);
    EXPECT_EQ(SortKey::FilterStart(nullptr).GetTransition(&filterEnd), 2u);
}

class BundleFixture : public ::testing::Test {
protected:
    Rediduduv::Test::FakeQuadMeshProvider provider{1};
    Rediduduv::Test::RecordingHAL hal;
};

TEST_F(BundleFixture, EqualFillsInARowShareOnePrimitive) {
    Ptr<PrimitiveFill> fill = MakeFill(), other = MakeFill();
    FakeEntrySource s0(&provider), s1(&provider), s2(&provider);
    BundleEntry e0(SortKey::Fill(fill.Get()), &s0), e1(SortKey::Fill(fill.Get()), &s1);
    BundleEntry e2(SortKey::Fill(other.Get()), &s2);
    e0.pChainNext = &e1; // the tree cache chains equal entries onto the first
    ASSERT_TRUE(e0.Update(&hal, nullptr));
    ASSERT_TRUE(e2.Update(&hal, nullptr));
    ASSERT_NE(e0.GetBundle(), nullptr);
    EXPECT_EQ(e0.GetBundle(), e1.GetBundle());
    EXPECT_NE(e2.GetBundle(), e0.GetBundle());
    auto* bundle = static_cast<PrimitiveBundle*>(e0.GetBundle());
    ASSERT_EQ(bundle->GetPrimitive()->GetMeshCount(), 2u);
    EXPECT_EQ(bundle->GetPrimitive()->GetMesh(1), s1.mesh.Get());
    EXPECT_EQ(static_cast<PrimitiveBundle*>(e2.GetBundle())->GetPrimitive()->GetMeshCount(), 1u);
}

TEST_F(BundleFixture, MovingAnEntryLeavesTheOldPrimitiveFirst) {
    Ptr<PrimitiveFill> fill = MakeFill(), other = MakeFill();
    FakeEntrySource s0(&provider), s1(&provider), s2(&provider);
    BundleEntry e0(SortKey::Fill(fill.Get()), &s0), e1(SortKey::Fill(fill.Get()), &s1);
    BundleEntry e2(SortKey::Fill(other.Get()), &s2);
    e0.pChainNext = &e1;
    e0.Update(&hal, nullptr);
    e2.Update(&hal, nullptr);
    Ptr<Bundle> first(e0.GetBundle()), second(e2.GetBundle());

    // e1 now follows e2's chain instead.
    e0.pChainNext = nullptr;
    e2.pChainNext = &e1;
    second->SetNeedsUpdate();
    e2.Update(&hal, nullptr);
    EXPECT_EQ(e1.GetBundle(), second.Get());
    EXPECT_EQ(static_cast<PrimitiveBundle*>(first.Get())->GetPrimitive()->GetMeshCount(), 1u);
    EXPECT_EQ(first->GetEntryCount(), 1u);
    EXPECT_EQ(static_cast<PrimitiveBundle*>(second.Get())->GetPrimitive()->GetMeshCount(), 2u);

    // A shorter chain trims the bundle's tail.
    e2.pChainNext = nullptr;
    second->SetNeedsUpdate();
    e2.Update(&hal, nullptr);
    EXPECT_EQ(e1.GetBundle(), nullptr);
    EXPECT_EQ(static_cast<PrimitiveBundle*>(second.Get())->GetPrimitive()->GetMeshCount(), 1u);
}

TEST_F(BundleFixture, DestroyedEntryLeavesItsBundle) {
    Ptr<PrimitiveFill> fill = MakeFill();
    FakeEntrySource s0(&provider), s1(&provider);
    BundleEntry e0(SortKey::Fill(fill.Get()), &s0);
    auto e1 = std::make_unique<BundleEntry>(SortKey::Fill(fill.Get()), &s1);
    e0.pChainNext = e1.get();
    e0.Update(&hal, nullptr);
    e0.pChainNext = nullptr;
    e1.reset();
    auto* bundle = static_cast<PrimitiveBundle*>(e0.GetBundle());
    EXPECT_EQ(bundle->GetEntryCount(), 1u);
    EXPECT_EQ(bundle->GetPrimitive()->GetMeshCount(), 1u);
}

TEST_F(BundleFixture, BlendStartForTargetModePreparesATarget) {
    BundleEntry start(SortKey::BlendStart(2), nullptr);
    ASSERT_TRUE(start.Update(&hal, nullptr));
    auto* bundle = static_cast<BlendModeBundle*>(start.GetBundle());
    EXPECT_EQ(bundle->GetPrimitive()->BlendMode, 2);
    EXPECT_EQ(bundle->GetPrimitive()->GetHandleCount(), 1u);
    BundleEntry mask(SortKey::Mask(0, true), nullptr);
    ASSERT_TRUE(mask.Update(&hal, nullptr));
    EXPECT_EQ(static_cast<MaskBundle*>(mask.GetBundle())->GetPrimitive()->Inverted, 1);
}

// Patterns: P and Q are sibling lists; Q's entries chain onto P's equal ones.
class PatternFixture : public ::testing::Test {
protected:
    BundlePattern Make(std::vector<std::unique_ptr<BundleEntry>>& store, const std::vector<SortKey>& keys) {
        size_t from = store.size();
        for (const SortKey& k : keys)
            store.push_back(std::make_unique<BundleEntry>(k, nullptr));
        std::vector<BundleEntry*> list;
        for (size_t i = from; i < store.size(); ++i)
            list.push_back(store[i].get());
        LinkList(list);
        BundlePattern p;
        p.First = list.front();
        p.Last = list.back();
        p.Size = uint32_t(list.size());
        return p;
    }
    std::vector<std::unique_ptr<BundleEntry>> p, q;
};

TEST_F(PatternFixture, EqualListsChainTheirEntries) {
    Ptr<PrimitiveFill> fill = MakeFill();
    std::vector<SortKey> keys = {SortKey::BlendStart(3), SortKey::Fill(fill.Get()), SortKey::BlendEnd(3)};
    BundlePattern a = Make(p, keys), b = Make(q, keys);
    ASSERT_TRUE(a.Merge(b, 0));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(p[i]->pChainNext, q[i].get()) << i;

    a.Split(0);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(p[i]->pChainNext, q[i].get()) << i; // depth 0 entries stay chained
}

TEST_F(PatternFixture, RefusedMergesChangeNothing) {
    Ptr<PrimitiveFill> fill = MakeFill();
    std::vector<SortKey> deep, deepEnds;
    for (int i = 0; i < 7; ++i)
        deep.push_back(SortKey::FilterStart(nullptr));
    std::vector<SortKey> longer = {SortKey::Fill(fill.Get()), SortKey::Fill(fill.Get())};
    std::vector<SortKey> shorter = {SortKey::Fill(fill.Get())};

    BundlePattern a = Make(p, deep), b = Make(q, deep);
    EXPECT_FALSE(a.Merge(b, 0)); // seven nested ranges
    BundlePattern c = Make(p, shorter), d = Make(q, longer);
    EXPECT_FALSE(c.Merge(d, 0)); // the merged pattern is longer
    BundlePattern e = Make(p, {SortKey::Fill(fill.Get()), SortKey::BlendStart(2)});
    BundlePattern f = Make(q, {SortKey::Fill(fill.Get()), SortKey::BlendStart(2)});
    EXPECT_FALSE(e.Merge(f, 0)); // the never-merged blend start stops it half-way
    for (auto& entry : p)
        EXPECT_EQ(entry->pChainNext, nullptr);
}

// A container's list building over several frames: children that are not drawn in a frame are
// not split in it, so links they left from an earlier frame outlive the chains around them.
class PatternFramesFixture : public ::testing::Test {
protected:
    struct DepthSource : BundleEntrySource {
        Mesh* GetEntryMesh(HAL*) override { return nullptr; }
        const MatrixHandle& GetEntryMatrixHandle() const override { return handle; }
        const MatrixHandle& GetEffectMatrixHandle(uint32_t) const override { return handle; }
        uint32_t GetEntryDepth() const override { return 1; } // children of a container at depth 0
        MatrixHandle handle;
    };

    // One build of a container at depth 0 over the children drawn this frame, each a one-entry
    // list, as the tree cache builds it: split each list, then merge it into the pending one.
    // Answers the heads of the merged groups.
    std::vector<BundleEntry*> Build(const std::vector<BundleEntry*>& drawn) {
        std::vector<BundleEntry*> heads;
        BundlePattern pending;
        for (BundleEntry* e : drawn) {
            BundlePattern l;
            l.First = l.Last = e;
            l.Size = 1;
            l.Split(1);
            if (!pending.Size || !pending.Merge(l, 0)) {
                pending = l;
                heads.push_back(e);
            }
        }
        return heads;
    }

    // The chain from head, or an empty list when it runs longer than every entry (it loops).
    std::vector<BundleEntry*> Chain(BundleEntry* head) {
        std::vector<BundleEntry*> chain;
        for (BundleEntry* e = head; e; e = e->pChainNext) {
            if (chain.size() == entries.size())
                return {};
            chain.push_back(e);
        }
        return chain;
    }

    BundleEntry* Make() {
        entries.push_back(std::make_unique<BundleEntry>(SortKey::Fill(fill.Get()), &source));
        return entries.back().get();
    }

    Ptr<PrimitiveFill> fill = MakeFill();
    DepthSource source;
    std::vector<std::unique_ptr<BundleEntry>> entries;
};

TEST_F(PatternFramesFixture, ChildrenShownAgainRebuildOneChainWithoutLoop) {
    BundleEntry* a = Make();
    BundleEntry* c = Make();
    BundleEntry* b = Make();
    // Frame 1: c hidden; frame 2: a hidden; frame 3: all three drawn, in child order.
    EXPECT_EQ(Build({a, b}), std::vector<BundleEntry*>({a}));
    EXPECT_EQ(Chain(a), std::vector<BundleEntry*>({a, b}));
    EXPECT_EQ(Build({c, b}), std::vector<BundleEntry*>({c}));
    EXPECT_EQ(Chain(c), std::vector<BundleEntry*>({c, b}));
    EXPECT_EQ(Build({a, c, b}), std::vector<BundleEntry*>({a}));
    ASSERT_EQ(Chain(a), std::vector<BundleEntry*>({a, c, b}));
    // The next frame walks the same chain again.
    EXPECT_EQ(Build({a, c, b}), std::vector<BundleEntry*>({a}));
    EXPECT_EQ(Chain(a), std::vector<BundleEntry*>({a, c, b}));
}

TEST_F(PatternFramesFixture, LinksLeftByHiddenChildrenNeverJoinTheFrame) {
    // Five children drawn in turns over six frames; each frame's chain holds exactly the drawn
    // entries in child order, once each.
    std::vector<BundleEntry*> e;
    for (int i = 0; i < 5; ++i)
        e.push_back(Make());
    const std::vector<std::vector<int>> frames = {{0, 2, 4},       {1, 2, 3, 4}, {0, 1, 3},
                                                  {0, 1, 2, 3, 4}, {2, 4},       {0, 1, 2, 3, 4}};
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<BundleEntry*> drawn;
        for (int i : frames[f])
            drawn.push_back(e[size_t(i)]);
        ASSERT_EQ(Build(drawn), std::vector<BundleEntry*>({drawn[0]})) << "frame " << f;
        ASSERT_EQ(Chain(drawn[0]), drawn) << "frame " << f;
    }
}
