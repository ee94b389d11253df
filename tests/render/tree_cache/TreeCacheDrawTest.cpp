// Captured render trees drawn through DrawRoot into a recording device half: masks, blend modes
// and filters bracket what they cover, culled nodes draw nothing, and unchanged trees re-use
// their cache nodes and bundles.
#include <gtest/gtest.h>

#include "kernel/string/String.h"

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "render/d3d11/RenderTarget.h"
#include "render/image/texture/Texture.h"
#include "render/primitives/Bundle.h"
#include "render/primitives/BundlePrimitives.h"
#include "render/primitives/ComplexMesh.h"
#include "render/primitives/Mesh.h"
#include "render/tree_cache/TreeCacheEffect.h"
#include "render/tree_cache/TreeCacheEffectChain.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "render/tree_cache/TreeCacheShapeLayer.h"
#include "support/render/FakeQuadMeshProvider.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

class NamedQuadProvider : public Test::FakeQuadMeshProvider {
public:
    explicit NamedQuadProvider(std::string n) : name(std::move(n)) {}
    RectF GetIdentityBounds() override { return RectF(0, 0, 200, 200); }
    uint32_t GetFillCount(uint32_t, uint32_t) override { return fills; }
    bool GetFillData(FillDescription*, uint32_t, uint32_t, uint32_t) override { return true; }
    std::string name;
    uint32_t fills = 1;
};

// Records, in order, what reaches the device half: range pushes and pops and the shapes each
// drawn primitive holds.
class DrawSequenceHAL : public Test::RecordingHAL {
public:
    void PushMask_BeginSubmit(MaskPrimitive* p) override {
        sequence.push_back("PushMask");
        maskLayers.push_back(p ? p->Layer : 0xFFu);
        HAL::PushMask_BeginSubmit(p);
    }
    void EndMaskSubmit() override {
        sequence.push_back("EndMaskSubmit");
        HAL::EndMaskSubmit();
    }
    void PopMask() override {
        sequence.push_back("PopMask");
        HAL::PopMask();
    }
    void PushBlendMode(BlendPrimitive* p) override {
        sequence.push_back("PushBlend" + std::to_string(p->BlendMode));
        HAL::PushBlendMode(p);
    }
    void PopBlendMode() override {
        sequence.push_back("PopBlend");
        HAL::PopBlendMode();
    }
    void PushFilters(FilterPrimitive* p) override {
        sequence.push_back("PushFilters");
        HAL::PushFilters(p);
    }
    void PopFilters() override {
        sequence.push_back("PopFilters");
        HAL::PopFilters();
    }
    void DrawProcessedPrimitive(Primitive* primitive, MeshRun* first, MeshRun* stop) override {
        std::string s = "Draw";
        for (uint32_t i = 0; i < primitive->GetMeshCount(); ++i) {
            Mesh* m = primitive->GetMesh(i);
            auto* p = m ? dynamic_cast<NamedQuadProvider*>(m->GetProvider()) : nullptr;
            s.append(" ").append(p ? p->name : std::string("?"));
            if (p && !primitive->GetMatrixHandle(i).IsNull())
                drawnCxform[p->name] = primitive->GetMatrixHandle(i).GetCxform();
        }
        // A primitive emits once per stretch of prepared runs: one line per primitive.
        if (sequence.empty() || sequence.back() != s || lastPrimitive != primitive)
            sequence.push_back(s);
        lastPrimitive = primitive;
        (void)first, (void)stop;
    }

    void PushUserData(const void* data) override {
        sequence.push_back("PushUserData");
        HAL::PushUserData(data);
    }
    void PopUserData() override {
        sequence.push_back("PopUserData");
        HAL::PopUserData();
    }
    void DrawProcessedComplexMeshes(ComplexMesh* mesh, const HALEntryRange& entries) override {
        auto* p =
            mesh ? dynamic_cast<NamedQuadProvider*>(static_cast<MeshBase*>(mesh)->GetProvider()) : nullptr;
        sequence.push_back("Complex " + (p ? p->name : std::string("?")) + " x" +
                           std::to_string(entries.Count));
    }

    std::vector<std::string> sequence;
    std::vector<uint32_t> maskLayers;          // each pushed mask's layer bits
    std::map<std::string, Cxform> drawnCxform; // by shape name, as last drawn
    Primitive* lastPrimitive = nullptr;
};

struct TreeCacheDrawFixture : ::testing::Test {
    std::deque<NamedQuadProvider> providers; // outlive the meshes
    DrawSequenceHAL hal;
    Context context{nullptr};
    TreeRoot* root = context.CreateRootNode();
    DisplayHandle* handle = nullptr;

    TreeCacheDrawFixture() {
        Viewport vp;
        vp.BufferWidth = vp.Width = 1000;
        vp.BufferHeight = vp.Height = 1000;
        root->SetViewport(vp);
        handle = DisplayHandle::Create(root);
        HALInitParams params;
        EXPECT_TRUE(hal.InitHAL(params));
    }
    ~TreeCacheDrawFixture() override {
        handle->Release();
        root->Release();
        context.ShutdownRendering(false);
    }

    std::vector<std::string> Frame() {
        hal.sequence.clear();
        hal.maskLayers.clear();
        hal.lastPrimitive = nullptr;
        context.Capture();
        EXPECT_TRUE(hal.BeginFrame());
        EXPECT_TRUE(hal.BeginScene());
        handle->NextCapture(&hal);
        hal.DrawRoot(root);
        EXPECT_TRUE(hal.EndScene());
        hal.EndFrame();
        return hal.sequence;
    }
    TreeContainer* AddContainer(TreeContainer* parent, float x = 0, float y = 0) {
        TreeContainer* c = context.CreateContainerNode();
        c->SetMatrix(Matrix2x4(1, 0, 0, x, 0, 1, 0, y));
        parent->AddChild(c);
        c->Release(); // the tree holds it
        return c;
    }
    // A 200-twip shape at (x, y); with a parent the tree holds it, else the caller's reference.
    TreeShape* AddShape(TreeContainer* parent, const std::string& name, float x = 0, float y = 0,
                        NamedQuadProvider* shared = nullptr) {
        NamedQuadProvider& provider = shared ? *shared : providers.emplace_back(name);
        TreeShape* s = context.CreateShapeNode();
        s->SetShape(&provider);
        s->SetMatrix(Matrix2x4(1, 0, 0, x, 0, 1, 0, y));
        if (parent) {
            parent->AddChild(s);
            s->Release();
        }
        return s;
    }
    static TreeCacheNode* Cache(TreeNode* n) {
        return n->HasLiveRenderObject() ? n->GetRenderObject() : nullptr;
    }
};

using Sequence = std::vector<std::string>;

TEST_F(TreeCacheDrawFixture, NestedMasksBlendModesAndFiltersBracketTheirContent) {
    TreeContainer* a = AddContainer(root);
    TreeShape* maskA = AddShape(nullptr, "maskA");
    a->SetMask(maskA);
    AddShape(a, "s1");
    TreeContainer* b = AddContainer(a, 400);
    b->SetBlendMode(3);
    TreeShape* maskB = AddShape(nullptr, "maskB"); // in b's space
    b->SetMask(maskB);
    AddShape(b, "s2");
    TreeContainer* c = AddContainer(root, 100, 400);
    Ptr<FilterSet> filters;
    filters.Adopt(new FilterSet());
    Ptr<Filter> blur;
    blur.Adopt(new BlurFilter());
    filters->AddFilter(blur.Get());
    c->SetFilters(filters.Get());
    AddShape(c, "s3");

    Sequence expected = {"PushMask", "Draw maskA", "EndMaskSubmit", "Draw s1", "PushBlend3",
                         "PushMask", "Draw maskB", "EndMaskSubmit", "Draw s2", "PopMask",
                         "PopBlend", "PopMask",    "PushFilters",   "Draw s3", "PopFilters"};
    EXPECT_EQ(Frame(), expected);
    // Nothing changed: the same sequence again.
    EXPECT_EQ(Frame(), expected);
    // The filter layer is sized in pixels from c's content as the accumulated matrices place it:
    // they end in the viewport's pixels (a movie's root carries its stage matrix, twips to
    // pixels; this root has none, so 200 units at (100, 400) are 200 pixels there). The mask area
    // covers the mask and the content with 160 twips to spare.
    const Matrix2x4& layer =
        Cache(c)->GetEffects()->Find(TreeCacheEffect::kFilters)->GetEntryMatrixHandle().GetMatrix();
    RectF blurred(0, 0, 200, 200);
    filters->ExpandBounds(blurred);
    EXPECT_EQ(layer.M[0][3], std::floor(100 + blurred.x1));
    EXPECT_EQ(layer.M[1][3], std::floor(400 + blurred.y1));
    EXPECT_EQ(layer.M[0][0], std::ceil(blurred.x2) - std::floor(blurred.x1));
    const Matrix2x4& area =
        Cache(a)->GetEffects()->Find(TreeCacheEffect::kMask)->GetEntryMatrixHandle().GetMatrix();
    EXPECT_EQ(area.M[0][3], -160.0f);
    EXPECT_EQ(area.M[0][0], 600.0f + 320.0f); // s1 and b's content reach x = 600

    // Removing the inner mask and the blend mode leaves the plain content.
    b->SetMask(nullptr);
    b->SetBlendMode(1);
    Sequence plain = {"PushMask", "Draw maskA",  "EndMaskSubmit", "Draw s1 s2",
                      "PopMask",  "PushFilters", "Draw s3",       "PopFilters"};
    Sequence got = Frame();
    EXPECT_EQ(got, plain);

    maskA->Release();
    maskB->Release();
}

// How a mask is drawn: through the stencil without edge anti-aliasing, through a layer by its
// coverage with it, and by its alpha when both the mask and what it masks are cached as bitmaps.
TEST_F(TreeCacheDrawFixture, MasksAskForALayerByEdgeAntiAliasingAndCaching) {
    TreeContainer* a = AddContainer(root);
    TreeShape* mask = AddShape(nullptr, "mask");
    a->SetMask(mask);
    AddShape(a, "s1");
    auto cached = [] {
        Ptr<FilterSet> set;
        set.Adopt(new FilterSet());
        set->SetCacheAsBitmap(true);
        return set;
    };
    struct Case {
        const char* what;
        uint32_t edgeAA;
        bool maskeeCached, maskCached;
        uint32_t layer;
    };
    const Case cases[] = {
        {"aliased", kNodeEdgeAAOff, false, false, 0},
        {"anti-aliased", kNodeEdgeAAOn, false, false, MaskPrimitive::kLayerCoverage},
        {"anti-aliased, only the maskee cached", kNodeEdgeAAOn, true, false, MaskPrimitive::kLayerCoverage},
        {"aliased, only the mask cached", kNodeEdgeAAOff, false, true, 0},
        {"aliased, both cached", kNodeEdgeAAOff, true, true, MaskPrimitive::kLayerAlpha},
        {"anti-aliased, both cached", kNodeEdgeAAOn, true, true, MaskPrimitive::kLayerAlpha},
    };
    for (const Case& c : cases) {
        root->SetEdgeAAMode(c.edgeAA);
        a->SetFilters(c.maskeeCached ? cached().Get() : nullptr);
        mask->SetFilters(c.maskCached ? cached().Get() : nullptr);
        Frame();
        EXPECT_EQ(hal.maskLayers, std::vector<uint32_t>{c.layer}) << c.what;
    }
    mask->Release();
}

// A rectangle mask (a scroll window's) asks for the rectangle kind where it would take a coverage
// layer, and its area is the rectangle itself (the unit square onto its 200-unit bounds where the
// mask and the maskee place it), not the padded union of mask and content.
TEST_F(TreeCacheDrawFixture, RectangleMasksArePlacedExactly) {
    TreeContainer* a = AddContainer(root, 30, 40);
    TreeShape* mask = AddShape(nullptr, "mask", 10, 20);
    mask->SetRectangleMask(true);
    a->SetMask(mask);
    AddShape(a, "s1", 100, 0);
    struct Case {
        const char* what;
        uint32_t edgeAA;
        uint32_t layer;
    };
    const Case cases[] = {
        {"anti-aliased", kNodeEdgeAAOn, MaskPrimitive::kLayerCoverage | MaskPrimitive::kLayerRectangle},
        {"aliased", kNodeEdgeAAOff, 0},
    };
    for (const Case& c : cases) {
        root->SetEdgeAAMode(c.edgeAA);
        Frame();
        EXPECT_EQ(hal.maskLayers, std::vector<uint32_t>{c.layer}) << c.what;
        const Matrix2x4& area =
            Cache(a)->GetEffects()->Find(TreeCacheEffect::kMask)->GetEntryMatrixHandle().GetMatrix();
        EXPECT_EQ(area, Matrix2x4(200, 0, 0, 40, 0, 200, 0, 60)) << c.what;
    }
    mask->Release();
}

// Without the mark the same rectangle is placed over mask and content with room to spare.
TEST_F(TreeCacheDrawFixture, UnmarkedMasksCoverTheirContentToo) {
    TreeContainer* a = AddContainer(root, 30, 40);
    TreeShape* mask = AddShape(nullptr, "mask", 10, 20);
    a->SetMask(mask);
    AddShape(a, "s1", 100, 0);
    root->SetEdgeAAMode(kNodeEdgeAAOn);
    Frame();
    EXPECT_EQ(hal.maskLayers, std::vector<uint32_t>{MaskPrimitive::kLayerCoverage});
    const Matrix2x4& area =
        Cache(a)->GetEffects()->Find(TreeCacheEffect::kMask)->GetEntryMatrixHandle().GetMatrix();
    EXPECT_EQ(area.M[0][3], 30.0f + 10.0f - 160.0f);
    EXPECT_EQ(area.M[0][0], 300.0f - 10.0f + 320.0f);
    mask->Release();
}

// A mask is drawn with its own colour transform over the one its maskee is drawn under: an
// alpha mask (both cached) clips by the transformed alpha.
TEST_F(TreeCacheDrawFixture, MaskIsDrawnWithItsOwnColourTransform) {
    TreeContainer* a = AddContainer(root);
    TreeShape* mask = AddShape(nullptr, "mask");
    a->SetMask(mask);
    AddShape(a, "s1");
    for (TreeNode* n : {static_cast<TreeNode*>(a), static_cast<TreeNode*>(mask)}) {
        Ptr<FilterSet> set;
        set.Adopt(new FilterSet());
        set->SetCacheAsBitmap(true);
        n->SetFilters(set.Get());
    }
    const Cxform own(1, 1, 1, 0.25f, 0, 0, 0, 0.25f); // alpha x 0.25 + 0.25
    const Cxform above(1, 1, 1, 0.5f, 0, 0, 0, 0);
    a->GetWritableData(kChangeCxform)->cxform = above;
    mask->GetWritableData(kChangeCxform)->cxform = own;
    Frame();
    ASSERT_EQ(hal.maskLayers, std::vector<uint32_t>{MaskPrimitive::kLayerAlpha});
    ASSERT_EQ(hal.drawnCxform.count("mask"), 1u);
    const Cxform& got = hal.drawnCxform["mask"];
    // Alpha a becomes (0.25 a + 0.25) x 0.5: multiplier 0.125, offset 0.125; colours untouched.
    EXPECT_FLOAT_EQ(got.M[Cxform::kMul][Cxform::kA], 0.125f);
    EXPECT_FLOAT_EQ(got.M[Cxform::kAdd][Cxform::kA], 0.125f);
    EXPECT_FLOAT_EQ(got.M[Cxform::kMul][Cxform::kR], 1.0f);
    EXPECT_FLOAT_EQ(got.M[Cxform::kAdd][Cxform::kR], 0.0f);
    mask->Release();
}

// A filter layer's kept result stays while nothing under the layer changes and goes when its
// content moves or is hidden, when the layer itself moves, or when a child is added to it.
TEST_F(TreeCacheDrawFixture, KeptFilterResultGoesWhenTheLayersContentChanges) {
    TreeContainer* c = AddContainer(root, 100, 400);
    Ptr<FilterSet> filters;
    filters.Adopt(new FilterSet());
    Ptr<Filter> blur;
    blur.Adopt(new BlurFilter());
    filters->AddFilter(blur.Get());
    c->SetFilters(filters.Get());
    TreeShape* inside = AddShape(c, "inside");
    TreeShape* outside = AddShape(root, "outside", 600, 0);
    Frame();
    const BundleEntry& start = Cache(c)->GetEffects()->Find(TreeCacheEffect::kFilters)->GetStartEntry();
    ASSERT_NE(start.GetBundle(), nullptr);
    FilterPrimitive* primitive = static_cast<FilterBundle*>(start.GetBundle())->GetPrimitive();
    Ptr<RenderTarget> kept = AdoptRef(new RenderTarget(RenderTarget::kTemporary, nullptr, 8, 8));
    const auto keep = [&] {
        RenderTarget* raw = kept.Get();
        primitive->SetTargets(2, &raw, 1);
        primitive->SetCacheStamp(Texture::GetContentGeneration(), hal.GetDisplayViewMatrix());
    };
    const struct {
        const char* what;
        std::function<void()> change;
        bool dropped;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a shape outside the layer moves", [&] { outside->SetMatrix(Matrix2x4(1, 0, 0, 620, 0, 1, 0, 0)); },
         false},
        {"the shape inside moves", [&] { inside->SetMatrix(Matrix2x4(1, 0, 0, 10, 0, 1, 0, 0)); }, true},
        {"the shape inside is hidden", [&] { inside->SetVisible(false); }, true},
        {"the layer moves", [&] { c->SetMatrix(Matrix2x4(1, 0, 0, 150, 0, 1, 0, 400)); }, true},
        {"a child is added", [&] { AddShape(c, "added", 50, 50); }, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        keep();
        k.change();
        Frame();
        EXPECT_EQ(primitive->GetState() == 0, k.dropped);
        EXPECT_EQ(kept->GetCacheOwner() == nullptr, k.dropped);
    }
}

TEST_F(TreeCacheDrawFixture, InvisibleAndOffScreenNodesDrawNothing) {
    // The viewport is 1000 pixels, 20000 twips, wide.
    AddShape(root, "on");
    TreeShape* hidden = AddShape(root, "hidden", 400);
    hidden->SetVisible(false);
    TreeShape* away = AddShape(root, "away", 30000);
    TreeContainer* far = AddContainer(root, 0, 25000);
    AddShape(far, "under");
    EXPECT_EQ(Frame(), (Sequence{"Draw on"}));
    EXPECT_TRUE(Cache(away)->IsCulled());
    EXPECT_TRUE(Cache(far)->IsCulled());

    hidden->SetVisible(true);
    away->SetMatrix(Matrix2x4(1, 0, 0, 800, 0, 1, 0, 0));
    far->SetMatrix(Matrix2x4(1, 0, 0, 1200, 0, 1, 0, 0));
    // Side by side with equal fills: one primitive draws them all.
    EXPECT_EQ(Frame(), (Sequence{"Draw on hidden away under"}));
    EXPECT_FALSE(Cache(away)->IsCulled());

    // Inside a 3D subtree nothing is culled by its 2D bounds.
    TreeContainer* in3D = AddContainer(root, 0, 8000);
    in3D->SetMatrix3D(Matrix3x4(1, 0, 0, 0, 0, 1, 0, 8000, 0, 0, 1, 0));
    TreeShape* beyond = AddShape(in3D, "beyond", 30000);
    Frame();
    EXPECT_FALSE(Cache(beyond)->IsCulled());
}

TEST_F(TreeCacheDrawFixture, UnchangedTreeReusesCacheNodesAndBundles) {
    TreeContainer* a = AddContainer(root);
    TreeShape* s1 = AddShape(a, "s1");
    TreeShape* s2 = AddShape(a, "s2", 400);
    TreeShape* mask = AddShape(nullptr, "mask");
    a->SetMask(mask);
    Frame();
    TreeCacheNode* ac = Cache(a);
    auto* l1 = dynamic_cast<TreeCacheShapeLayer*>(Cache(s1));
    auto* l2 = dynamic_cast<TreeCacheShapeLayer*>(Cache(s2));
    ASSERT_TRUE(ac && l1 && l2);
    Bundle* b1 = l1->GetDrawEntry().GetBundle();
    ASSERT_NE(b1, nullptr);
    Mesh* m1 = l1->GetCurrentMesh();
    ASSERT_NE(ac->GetEffects(), nullptr);
    const BundleEntry* maskStart = &ac->GetEffects()->Find(TreeCacheEffect::kMask)->GetStartEntry();
    Bundle* maskBundle = maskStart->GetBundle();
    ASSERT_NE(maskBundle, nullptr);

    Sequence first = Frame();
    EXPECT_EQ(Cache(a), ac);
    EXPECT_EQ(Cache(s1), l1);
    EXPECT_EQ(l1->GetDrawEntry().GetBundle(), b1);
    EXPECT_EQ(l1->GetCurrentMesh(), m1);
    EXPECT_EQ(maskStart->GetBundle(), maskBundle);
    EXPECT_FALSE(static_cast<TreeCacheRoot*>(Cache(root))->HasPendingUpdates());

    // Moving one shape within the scale tolerance keeps every node, bundle and mesh.
    s2->SetMatrix(Matrix2x4(1, 0, 0, 500, 0, 1, 0, 0));
    EXPECT_EQ(Frame(), first);
    EXPECT_EQ(Cache(s2), l2);
    EXPECT_EQ(l1->GetDrawEntry().GetBundle(), b1);
    EXPECT_EQ(l1->GetCurrentMesh(), m1);
    EXPECT_EQ(maskStart->GetBundle(), maskBundle);
    // The mask area follows the content: the mask primitive's handle covers the moved shape.
    auto* maskPrimitive = static_cast<MaskBundle*>(maskBundle)->GetPrimitive();
    ASSERT_EQ(maskPrimitive->GetHandleCount(), 1u);
    const Matrix2x4& area = maskPrimitive->GetHandle(0).GetMatrix();
    EXPECT_LE(area.M[0][3], -160.0f);
    EXPECT_GE(area.M[0][3] + area.M[0][0], 700.0f + 160.0f);
    mask->Release();
}

TEST_F(TreeCacheDrawFixture, MultiFillLayersDrawThroughComplexMeshBundles) {
    NamedQuadProvider& multi = providers.emplace_back("multi");
    multi.fills = 3;
    AddShape(root, "", 0, 0, &multi);
    AddShape(root, "", 400, 0, &multi); // same key: one mesh drawn for both entries
    NamedQuadProvider& other = providers.emplace_back("other");
    other.fills = 2;
    AddShape(root, "", 800, 0, &other);
    EXPECT_EQ(Frame(), (Sequence{"Complex multi x2", "Complex other x1"}));
    EXPECT_EQ(Frame(), (Sequence{"Complex multi x2", "Complex other x1"}));
}

TEST_F(TreeCacheDrawFixture, UserDataAndInvertedMasksBracketTheirContent) {
    TreeContainer* a = AddContainer(root);
    a->SetRendererString(String("tag"));
    AddShape(a, "s1");
    TreeContainer* b = AddContainer(root, 0, 4000);
    TreeShape* hole = AddShape(nullptr, "hole");
    b->SetMask(hole);
    b->SetInvertedMask(true);
    AddShape(b, "s2");
    EXPECT_EQ(Frame(), (Sequence{"PushUserData", "Draw s1", "PopUserData", "PushMask", "Draw hole",
                                 "EndMaskSubmit", "Draw s2", "PopMask"}));
    auto* maskStart = &Cache(b)->GetEffects()->Find(TreeCacheEffect::kMask)->GetStartEntry();
    ASSERT_NE(maskStart->GetBundle(), nullptr);
    EXPECT_EQ(static_cast<MaskBundle*>(maskStart->GetBundle())->GetPrimitive()->Inverted, 1);
    hole->Release();
}

} // namespace
