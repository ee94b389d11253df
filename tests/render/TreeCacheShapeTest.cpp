// Shape nodes mirrored in the tree cache: layer leaves and layered shape nodes, their meshes and
// fills drawn through bundles as primitives, and render lists merged by the 8-entry rule.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "render/Bundle.h"
#include "render/DisplayHandle.h"
#include "render/Mesh.h"
#include "render/PrimitiveFill.h"
#include "render/RenderContext.h"
#include "render/TreeCacheRoot.h"
#include "render/TreeCacheShape.h"
#include "render/TreeCacheShapeLayer.h"
#include "render/TreeContainer.h"
#include "render/TreeRoot.h"
#include "render/TreeShape.h"
#include "support/FakeQuadMeshProvider.h"
#include "support/MeshTestHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Quads with bounds, a layer count and one fill per layer: vertex colours, or a solid colour.
class LayeredQuadProvider : public Test::FakeQuadMeshProvider, public MeshLayerSource {
public:
    // A colour of 0 leaves the fill description as the caller passed it, which gives the
    // vertex-colour case; any other value makes a solid fill. Providers with different colours
    // thus give fills that do not merge.
    explicit LayeredQuadProvider(uint32_t layers = 1, uint32_t color = 0) : layers_(layers), color_(color) {}
    RectF GetIdentityBounds() override { return RectF(0, 0, 200, 200); }
    uint32_t GetLayerCount() override { return layers_; }
    // The same count applies to every layer. A test changes `fills` before the first `Frame`,
    // since the cache reads it when the shape is mirrored.
    uint32_t GetFillCount(uint32_t, uint32_t) override { return fills; }
    bool GetFillData(FillDescription* out, uint32_t, uint32_t, uint32_t) override {
        if (color_) {
            out->Kind = FillDescription::kSolid;
            out->Color = color_;
        }
        return true;
    }
    uint32_t fills = 1;

private:
    uint32_t layers_;
    uint32_t color_;
};

struct TreeCacheShapeFixture : ::testing::Test {
    // Outlive the meshes, which the context's shutdown releases.
    std::deque<LayeredQuadProvider> providers;
    // The HAL is declared before the context, so it is still alive while the context and its
    // meshes go away.
    Rediduduv::Test::MeshTestHAL hal{MeshCacheParams(), 1 << 16, 1 << 16};
    Context context{nullptr};
    TreeRoot* root = context.CreateRootNode();
    DisplayHandle* handle = nullptr;

    TreeCacheShapeFixture() {
        Viewport vp;
        vp.BufferWidth = vp.Width = 1000;
        vp.BufferHeight = vp.Height = 1000;
        root->SetViewport(vp);
        handle = DisplayHandle::Create(root);
    }
    // The handle and root references are given back first, then the context shuts down rendering.
    // This happens in the destructor body, while the HAL and the providers that the meshes refer
    // to still exist.
    ~TreeCacheShapeFixture() override {
        handle->Release();
        root->Release();
        context.ShutdownRendering(false);
    }

    // A deque does not move its elements when it grows at the end, so references returned earlier
    // stay valid while tests add more providers. A vector would leave them dangling.
    LayeredQuadProvider& NewProvider(uint32_t layers = 1, uint32_t color = 0) {
        return providers.emplace_back(layers, color);
    }
    // Carries tree changes through to the screen side: the context captures the tree, the handle
    // moves on to that capture, and the HAL draws it. Changes to nodes show up in the cache only
    // after this has run.
    void Frame() {
        context.Capture();
        handle->NextCapture(&hal);
        hal.DrawRoot(root);
    }
    // The parent takes its own reference in `AddChild`, so the creating reference is released at
    // once. The pointer returned is borrowed and is good only while the node stays in the tree.
    TreeContainer* AddContainer(TreeContainer* parent, float x = 0) {
        TreeContainer* c = context.CreateContainerNode();
        c->SetMatrix(Matrix2x4(1, 0, 0, x, 0, 1, 0, 0));
        parent->AddChild(c);
        c->Release();
        return c;
    }
    // A shape at (x, 0) in twips.
    TreeShape* AddShape(TreeContainer* parent, MeshProvider* provider, float x = 0) {
        TreeShape* s = context.CreateShapeNode();
        s->SetShape(provider);
        s->SetMatrix(Matrix2x4(1, 0, 0, x, 0, 1, 0, 0));
        parent->AddChild(s);
        // From here on the container alone keeps the shape alive.
        s->Release();
        return s;
    }
    // Returns the mirrored node, or null if the tree node has not been given a live render object
    // yet, for example before the first `Frame`.
    static TreeCacheNode* Cache(TreeNode* n) {
        return n->HasLiveRenderObject() ? n->GetRenderObject() : nullptr;
    }
    // Asks the cached root for its merged list. `Frame` must have run before, since the root has
    // no cache node until then.
    TreeCacheRenderList RootList() {
        TreeCacheRenderList l;
        Cache(root)->GetRenderList(&hal, &l, 0);
        return l;
    }
    // The list is a stretch of a chain bounded by `First` and `Last`. The walk stops at `Last`
    // instead of relying on its `pNext` being null, and an empty list gives an empty vector.
    static std::vector<BundleEntry*> Entries(const TreeCacheRenderList& l) {
        std::vector<BundleEntry*> out;
        for (BundleEntry* e = l.entries.First; e; e = e == l.entries.Last ? nullptr : e->pNext)
            out.push_back(e);
        return out;
    }
    // The cast is unchecked, so this is only for entries whose bundle is a primitive bundle. An
    // entry that is null or has no bundle gives null.
    static Primitive* PrimitiveOf(BundleEntry* e) {
        return e && e->pBundle ? static_cast<PrimitiveBundle*>(e->pBundle)->GetPrimitive() : nullptr;
    }
};

} // namespace

TEST_F(TreeCacheShapeFixture, OneLayerShapesDrawAsOnePrimitiveOfMeshRuns) {
    // All three shapes use this one provider, so their fills and sort keys are equal.
    LayeredQuadProvider& provider = NewProvider(1);
    TreeContainer* c = AddContainer(root);
    std::vector<TreeShape*> shapes;
    for (int i = 0; i < 3; ++i)
        shapes.push_back(AddShape(c, &provider, float(i) * 400));
    Frame();

    for (TreeShape* s : shapes) {
        auto* layer = dynamic_cast<TreeCacheShapeLayer*>(Cache(s));
        ASSERT_NE(layer, nullptr);
        // A shape with one layer is mirrored by the layer node itself, directly under the
        // container's node, with no shape node between them.
        EXPECT_EQ(layer->GetParent(), Cache(c));
        EXPECT_EQ(layer->GetSortKey().GetType(), uint32_t(SortKeyInterface::kTypeFill));
        EXPECT_FALSE(layer->GetMatrixHandle().IsNull());
    }
    // Equal fills side by side: one entry whose bundle's primitive draws all three meshes.
    std::vector<BundleEntry*> entries = Entries(RootList());
    ASSERT_EQ(entries.size(), 1u);
    Primitive* primitive = PrimitiveOf(entries[0]);
    ASSERT_NE(primitive, nullptr);
    ASSERT_EQ(primitive->GetMeshCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(primitive->GetMesh(i),
                  static_cast<TreeCacheShapeLayer*>(Cache(shapes[i]))->GetCurrentMesh());
        // Each mesh keeps its own matrix inside the shared primitive: x is 0, 400 and 800. The
        // shapes are 200 wide, so none of them overlap.
        EXPECT_EQ(primitive->GetMatrixHandle(i).GetMatrix().M[0][3], float(i) * 400);
    }
    hal.Frame(primitive);
    ASSERT_FALSE(hal.drawn.empty());
    // Instanced and batched runs cover `count` meshes each and other runs cover one. The sum must
    // be 3 however the HAL chose to split the primitive.
    uint32_t meshesDrawn = 0;
    for (const auto& run : hal.drawn)
        meshesDrawn += run.kind == RunInstanced ? run.count : (run.kind == RunBatch ? run.count : 1);
    EXPECT_EQ(meshesDrawn, 3u);
    // Sharing a provider does not share the mesh: each of the three shapes had its own generated.
    EXPECT_EQ(provider.generated, 3);
}

TEST_F(TreeCacheShapeFixture, LayerCountChoosesTheCacheNode) {
    // Only a count of exactly one gives the leaf. No layers at all gives the layered node too,
    // with no children.
    struct Case {
        uint32_t layers;
        bool leaf;
    } cases[] = {{1, true}, {3, false}, {0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.layers);
        LayeredQuadProvider& provider = NewProvider(k.layers);
        TreeShape* s = AddShape(root, &provider);
        Frame();
        TreeCacheNode* n = Cache(s);
        ASSERT_NE(n, nullptr);
        if (k.leaf) {
            EXPECT_NE(dynamic_cast<TreeCacheShapeLayer*>(n), nullptr);
        } else {
            auto* shape = dynamic_cast<TreeCacheShape*>(n);
            ASSERT_NE(shape, nullptr);
            EXPECT_EQ(shape->GetChildCount(), k.layers);
            uint32_t i = 0;
            // The children stand in layer order, so the running index has to match each one's
            // layer number. The child count checked above ensures that the loop visits them all.
            for (TreeCacheNode* l = shape->GetFirstChild(); l; l = l->GetNext(), ++i) {
                auto* layer = static_cast<TreeCacheShapeLayer*>(l);
                EXPECT_EQ(layer->GetLayer(), i);
                EXPECT_EQ(layer->GetDepth(), shape->GetDepth() + 1);
                EXPECT_EQ(layer->GetRoot(), Cache(root));
                EXPECT_EQ(layer->GetEntry(), nullptr);
                EXPECT_EQ(layer->GetProvider(), &provider);
            }
        }
        // Empties the tree before the next case and also shows that the removed shape leaves
        // nothing in the root's list.
        root->Remove(0, 1);
        Frame();
        EXPECT_EQ(RootList().GetSize(), 0u);
    }
}

TEST_F(TreeCacheShapeFixture, LayersOfOneShapeShareAPrimitiveAndDrawEachMesh) {
    LayeredQuadProvider& provider = NewProvider(3);
    AddShape(root, &provider);
    Frame();
    std::vector<BundleEntry*> entries = Entries(RootList());
    ASSERT_EQ(entries.size(), 1u); // overlapping single entries with equal keys still merge
    Primitive* primitive = PrimitiveOf(entries[0]);
    ASSERT_NE(primitive, nullptr);
    ASSERT_EQ(primitive->GetMeshCount(), 3u);
    // Layers overlap, so the meshes must stay in layer order for the upper ones to be drawn over
    // the lower ones.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(primitive->GetMesh(i)->GetLayer(), i);
    hal.Frame(primitive);
    // One mesh is generated for each of the three layers, though they all come from one provider.
    EXPECT_EQ(provider.generated, 3);
}

TEST_F(TreeCacheShapeFixture, ComplexLayersGetComplexMeshKeys) {
    LayeredQuadProvider& provider = NewProvider(1);
    // Set before the shape is added and captured, so the layer's key is made with two fills. One
    // fill would give the plain fill type seen in the first test.
    provider.fills = 2;
    TreeShape* s = AddShape(root, &provider);
    Frame();
    auto* layer = static_cast<TreeCacheShapeLayer*>(Cache(s));
    EXPECT_EQ(layer->GetSortKey().GetType(), uint32_t(SortKeyInterface::kTypeComplexMesh));
    EXPECT_TRUE(layer->IsComplexFill());
}

TEST_F(TreeCacheShapeFixture, SmallListsMergeAndLongListsStayApart) {
    // Two side-by-side containers, each with n shapes of distinct fills in the same order.
    for (uint32_t n : {8u, 9u}) {
        SCOPED_TRACE(n);
        // Each provider has its own colour, from 0xFF000001 upwards, and is used once on each
        // side. Shape `i` on the left can therefore merge with shape `i` on the right and with no
        // other.
        std::vector<LayeredQuadProvider*> fills;
        for (uint32_t i = 0; i < n; ++i)
            fills.push_back(&NewProvider(1, 0xFF000000u | (i + 1)));
        TreeContainer* group = AddContainer(root);
        for (int side = 0; side < 2; ++side) {
            // The second container starts at x = 5000. The longest row ends at 8 * 400 + 200 =
            // 3400, so the two sides never overlap and only the list length decides.
            TreeContainer* c = AddContainer(group, float(side) * 5000);
            for (uint32_t i = 0; i < n; ++i)
                AddShape(c, fills[i], float(i) * 400);
        }
        Frame();
        std::vector<BundleEntry*> entries = Entries(RootList());
        if (n == 8) {
            // Eight entries on each side merge pairwise into eight, each drawing the left and the
            // right mesh.
            ASSERT_EQ(entries.size(), 8u);
            for (BundleEntry* e : entries)
                EXPECT_EQ(PrimitiveOf(e)->GetMeshCount(), 2u);
        } else {
            // With nine entries a side the limit is passed and nothing merges: 2 * 9 = 18 entries
            // of one mesh each.
            ASSERT_EQ(entries.size(), 18u);
            for (BundleEntry* e : entries)
                EXPECT_EQ(PrimitiveOf(e)->GetMeshCount(), 1u);
        }
        // Clears the group away so that the round with nine shapes starts from an empty root.
        root->Remove(0, 1);
        Frame();
    }
}

TEST_F(TreeCacheShapeFixture, OverlappingListsMergeOnlyAsEqualSingles) {
    // Two solid colours give two different keys, and both red shapes below share this one
    // provider.
    LayeredQuadProvider& red = NewProvider(1, 0xFFFF0000u);
    LayeredQuadProvider& blue = NewProvider(1, 0xFF0000FFu);
    TreeContainer* c = AddContainer(root);
    // red, blue, red all on the same spot: merging the second red into the first would draw it
    // below the blue one.
    AddShape(c, &red);
    AddShape(c, &blue);
    AddShape(c, &red);
    Frame();
    // Three entries remain although two keys are equal. This differs from the overlapping layers
    // of one shape, where no other fill lies between the equal ones.
    EXPECT_EQ(Entries(RootList()).size(), 3u);
}

TEST_F(TreeCacheShapeFixture, RemovedAndDestroyedShapesLeaveTheirPrimitive) {
    LayeredQuadProvider& provider = NewProvider(1);
    TreeContainer* c = AddContainer(root);
    for (int i = 0; i < 4; ++i)
        AddShape(c, &provider, float(i) * 400);
    Frame();
    ASSERT_EQ(PrimitiveOf(Entries(RootList())[0])->GetMeshCount(), 4u);
    // Takes out two children starting at index 1, which leaves the shapes at x = 0 and x = 1200.
    c->Remove(1, 2); // the entries die with the next captures
    Frame();
    Frame();
    std::vector<BundleEntry*> entries = Entries(RootList());
    ASSERT_EQ(entries.size(), 1u);
    // The two survivors still share one entry, and the primitive has dropped the meshes of the
    // removed shapes.
    EXPECT_EQ(PrimitiveOf(entries[0])->GetMeshCount(), 2u);
    AddShape(c, &provider, 5000);
    Frame();
    entries = Entries(RootList());
    ASSERT_EQ(entries.size(), 1u);
    // A shape added later joins the existing group, so the mesh count goes from 2 to 3 and no
    // second entry appears.
    EXPECT_EQ(PrimitiveOf(entries[0])->GetMeshCount(), 3u);
}

TEST_F(TreeCacheShapeFixture, MeshIsKeptWithinTheScaleToleranceAndRemadeBeyondIt) {
    LayeredQuadProvider& provider = NewProvider(1);
    TreeShape* s = AddShape(root, &provider);
    Frame();
    auto* layer = static_cast<TreeCacheShapeLayer*>(Cache(s));
    // This borrowed pointer is only compared later and never followed, because the mesh may be
    // gone once it has been replaced.
    Mesh* first = layer->GetCurrentMesh();
    ASSERT_NE(first, nullptr);
    // A scale of 1.2 is close enough to the scale the mesh was made for, so the same mesh is drawn
    // with the new matrix.
    s->SetMatrix(Matrix2x4(1.2f, 0, 0, 0, 0, 1.2f, 0, 0));
    Frame();
    EXPECT_EQ(layer->GetCurrentMesh(), first);
    // A scale of 3 is beyond the tolerance, so the next frame has to generate a new mesh for the
    // same layer node.
    s->SetMatrix(Matrix2x4(3, 0, 0, 0, 0, 3, 0, 0));
    Frame();
    Mesh* second = layer->GetCurrentMesh();
    EXPECT_NE(second, first);
    // The primitive draws the new mesh.
    EXPECT_EQ(PrimitiveOf(Entries(RootList())[0])->GetMesh(0), second);
}
