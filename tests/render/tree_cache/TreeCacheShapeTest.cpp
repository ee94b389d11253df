// Shape nodes mirrored in the tree cache: layer leaves and layered shape nodes, their meshes and
// fills drawn through bundles as primitives, and render lists merged by the 8-entry rule.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "render/primitives/Bundle.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/tess/mesh/MeshKey.h"
#include "render/tess/mesh/MeshKeyManager.h"
#include "render/tess/mesh/MeshKeySet.h"
#include "render/tree_cache/Scale9KeyRecord.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "render/tree_cache/TreeCacheShape.h"
#include "render/tree_cache/TreeCacheShapeLayer.h"
#include "support/render/FakeQuadMeshProvider.h"
#include "support/render/MeshTestHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Quads with bounds, a layer count and one fill per layer: vertex colours, or a solid colour.
class LayeredQuadProvider : public Test::FakeQuadMeshProvider {
public:
    // A colour of 0 means no solid fill, so a solid colour of value 0 cannot be asked for. A layer
    // count of 0 is allowed and used by one test.
    explicit LayeredQuadProvider(uint32_t layers = 1, uint32_t color = 0) : layers_(layers), color_(color) {}
    // The bounds decide which shapes count as overlapping: neighbours placed 300 or 400 apart
    // leave a gap, while shapes at the same x cover each other.
    RectF GetIdentityBounds() override { return RectF(0, 0, 200, 200); }
    uint32_t GetLayerCount() override { return layers_; }
    uint32_t GetFillCount(uint32_t, uint32_t) override { return fills; }
    // Without a colour the description is left as the caller passed it, and the result is still
    // true.
    bool GetFillData(FillDescription* out, uint32_t, uint32_t, uint32_t) override {
        if (color_) {
            out->Kind = FillDescription::kSolid;
            out->Color = color_;
        }
        return true;
    }
    // The same style is reported for all layers. A test sets it to 1 before the first frame to
    // turn the layer into a stroke.
    uint32_t GetLayerStrokeStyle(uint32_t) override { return strokeStyle; }
    uint32_t GetStrokeStyleFlags(uint32_t) override { return strokeFlags; }
    uint32_t fills = 1;
    uint32_t strokeStyle = 0;
    uint32_t strokeFlags = 0;

private:
    uint32_t layers_;
    uint32_t color_;
};

// Members are destroyed in reverse order of declaration, so the context goes first, then the HAL,
// and the providers last. Moving a declaration changes that order, and root also needs the context
// to be built before it.
struct TreeCacheShapeFixture : ::testing::Test {
    // Outlive the meshes, which the context's shutdown releases.
    std::deque<LayeredQuadProvider> providers;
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
    // This body runs before any member is destroyed, so the context shuts its rendering down while
    // the HAL and the providers still exist. The handle and the root are given back first.
    ~TreeCacheShapeFixture() override {
        handle->Release();
        root->Release();
        context.ShutdownRendering(false);
    }

    // A deque does not move its elements when one is added at the end, so references and pointers
    // handed out earlier stay valid.
    LayeredQuadProvider& NewProvider(uint32_t layers = 1, uint32_t color = 0) {
        return providers.emplace_back(layers, color);
    }
    // Carries the edits made so far over to the render side: capture the tree, move the handle on
    // to that capture, then draw the root. Node changes show in the cache only after this has run,
    // so the tests call it between an edit and a check.
    void Frame() {
        context.Capture();
        handle->NextCapture(&hal);
        hal.DrawRoot(root);
    }
    // Matrix2x4 takes two rows of four values, with the translation last in each row, so x ends up
    // in M[0][3].
    TreeContainer* AddContainer(TreeContainer* parent, float x = 0) {
        TreeContainer* c = context.CreateContainerNode();
        c->SetMatrix(Matrix2x4(1, 0, 0, x, 0, 1, 0, 0));
        parent->AddChild(c);
        // The parent's reference keeps the node from here on, so the returned pointer is good only
        // while the node stays in the tree.
        c->Release();
        return c;
    }
    // A shape at (x, 0) in twips.
    TreeShape* AddShape(TreeContainer* parent, MeshProvider* provider, float x = 0) {
        // Follows the same ownership as AddContainer: the creation reference is dropped once the
        // parent has the node.
        TreeShape* s = context.CreateShapeNode();
        s->SetShape(provider);
        s->SetMatrix(Matrix2x4(1, 0, 0, x, 0, 1, 0, 0));
        parent->AddChild(s);
        s->Release();
        return s;
    }
    // Gives null for a node that has no live cache node. Fetch it again after a change of
    // provider, since the cache may then use another node type.
    static TreeCacheNode* Cache(TreeNode* n) {
        return n->HasLiveRenderObject() ? n->GetRenderObject() : nullptr;
    }
    // Collects a new list on each call and reads the root's cache node without a check, so a frame
    // must have been drawn before.
    TreeCacheRenderList RootList() {
        TreeCacheRenderList l;
        Cache(root)->GetRenderList(&hal, &l, 0);
        return l;
    }
    static std::vector<BundleEntry*> Entries(const TreeCacheRenderList& l) {
        std::vector<BundleEntry*> out;
        // The walk ends at Last and not at a null pNext, so it never runs on past the end of this
        // list.
        for (BundleEntry* e = l.entries.First; e; e = e == l.entries.Last ? nullptr : e->pNext)
            out.push_back(e);
        return out;
    }
    // The cast is unchecked and holds only while the bundles in these lists are primitive bundles.
    // An entry without a bundle gives null.
    static Primitive* PrimitiveOf(BundleEntry* e) {
        return e && e->pBundle ? static_cast<PrimitiveBundle*>(e->pBundle)->GetPrimitive() : nullptr;
    }
};

} // namespace

TEST_F(TreeCacheShapeFixture, OneLayerShapesDrawAsOnePrimitiveOfMeshRuns) {
    LayeredQuadProvider& provider = NewProvider(1);
    TreeContainer* c = AddContainer(root);
    std::vector<TreeShape*> shapes;
    // Shapes 200 wide at x 0, 400 and 800 do not overlap, so merging them cannot change what
    // covers what.
    for (int i = 0; i < 3; ++i)
        shapes.push_back(AddShape(c, &provider, float(i) * 400));
    Frame();

    for (TreeShape* s : shapes) {
        auto* layer = dynamic_cast<TreeCacheShapeLayer*>(Cache(s));
        ASSERT_NE(layer, nullptr);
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
        // Matrices and meshes share one index in the primitive, in the order in which the shapes
        // were added.
        EXPECT_EQ(primitive->GetMatrixHandle(i).GetMatrix().M[0][3], float(i) * 400);
    }
    hal.Frame(primitive);
    ASSERT_FALSE(hal.drawn.empty());
    // How the meshes are split into runs is left open: instanced and batched runs add their count,
    // any other run adds 1, and the sum must be 3.
    uint32_t meshesDrawn = 0;
    for (const auto& run : hal.drawn)
        meshesDrawn += run.kind == RunInstanced ? run.count : (run.kind == RunBatch ? run.count : 1);
    EXPECT_EQ(meshesDrawn, 3u);
    // One provider, one layer, one scale: the three share one mesh key and tessellate once.
    EXPECT_EQ(primitive->GetMesh(0), primitive->GetMesh(2));
    EXPECT_EQ(provider.generated, 1);
}

// Thirty copies of one shape in a container: one primitive whose one instanced run draws them
// all. Moving a third of them changes only their matrices: the run stays prepared with its
// cache item, the mesh is not made again, and the next frame draws the same single run.
TEST_F(TreeCacheShapeFixture, MovedShapesChangeOnlyTheirMatricesInAnInstancedRun) {
    // The limit of 64 is above the 30 copies, so one instanced run has room for all of them.
    hal.maxInstanced = 64;
    LayeredQuadProvider& provider = NewProvider(1);
    TreeContainer* c = AddContainer(root);
    std::vector<TreeShape*> shapes;
    for (int i = 0; i < 30; ++i)
        shapes.push_back(AddShape(c, &provider, float(i) * 300));
    Frame();
    std::vector<BundleEntry*> entries = Entries(RootList());
    ASSERT_EQ(entries.size(), 1u);
    Primitive* primitive = PrimitiveOf(entries[0]);
    ASSERT_NE(primitive, nullptr);
    hal.Frame(primitive);
    ASSERT_EQ(hal.drawn.size(), 1u);
    EXPECT_EQ(hal.drawn[0].kind, uint32_t(RunInstanced));
    EXPECT_EQ(hal.drawn[0].count, 30u);
    // The item, the mesh and the generated count are kept from the first frame, to show that the
    // move below replaces none of them.
    MeshCacheItem* item = primitive->GetFirstRun()->pCacheItem;
    ASSERT_NE(item, nullptr);
    Mesh* mesh = primitive->GetMesh(0);
    const int generated = provider.generated;

    // Moves shapes 0, 3, 6 and so on up to 27, ten in all. A moved shape spans 50 to 250 from its
    // old place, which still ends before its neighbour at 300, so no new overlap arises.
    for (int i = 0; i < 30; i += 3)
        shapes[size_t(i)]->SetMatrix(Matrix2x4(1, 0, 0, float(i) * 300 + 50, 0, 1, 0, 70));
    Frame();
    entries = Entries(RootList());
    ASSERT_EQ(entries.size(), 1u);
    // The same primitive must survive, as the run and the item compared below belong to it.
    ASSERT_EQ(PrimitiveOf(entries[0]), primitive);
    ASSERT_NE(primitive->GetFirstRun(), nullptr);
    EXPECT_EQ(primitive->GetFirstRun()->Kind, uint32_t(RunInstanced));
    EXPECT_EQ(primitive->GetFirstRun()->pCacheItem, item);
    for (uint32_t i = 0; i < 30; ++i)
        EXPECT_EQ(primitive->GetMesh(i), mesh) << i;
    EXPECT_EQ(provider.generated, generated);
    // Shape 3 has moved to 3 * 300 + 50 = 950 with y 70, while shape 4 was not touched and stays
    // at 4 * 300 = 1200.
    EXPECT_EQ(primitive->GetMatrixHandle(3).GetMatrix().M[0][3], 950.0f);
    EXPECT_EQ(primitive->GetMatrixHandle(3).GetMatrix().M[1][3], 70.0f);
    EXPECT_EQ(primitive->GetMatrixHandle(4).GetMatrix().M[0][3], 1200.0f);
    hal.Frame(primitive);
    ASSERT_EQ(hal.drawn.size(), 1u);
    EXPECT_EQ(hal.drawn[0].count, 30u);
    EXPECT_EQ(hal.drawn[0].item, item);
}

// Exactly one layer makes the node itself a leaf. Other counts, 0 included, give a shape node with
// one child per layer.
TEST_F(TreeCacheShapeFixture, LayerCountChoosesTheCacheNode) {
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
            for (TreeCacheNode* l = shape->GetFirstChild(); l; l = l->GetNext(), ++i) {
                auto* layer = static_cast<TreeCacheShapeLayer*>(l);
                EXPECT_EQ(layer->GetLayer(), i);
                EXPECT_EQ(layer->GetDepth(), shape->GetDepth() + 1);
                EXPECT_EQ(layer->GetRoot(), Cache(root));
                // The tree holds only the one TreeShape, so the layers below its cache node have
                // no entry of their own, though they still know the provider.
                EXPECT_EQ(layer->GetEntry(), nullptr);
                EXPECT_EQ(layer->GetProvider(), &provider);
            }
        }
        // Taking the shape out lets the next case start with an empty root, and shows that the
        // render list empties with it.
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
    // Mesh order is draw order, so layer 0 must come first for the upper layers to cover it.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(primitive->GetMesh(i)->GetLayer(), i);
    hal.Frame(primitive);
    // Layers have separate meshes even with one provider: three layers, three tessellations.
    EXPECT_EQ(provider.generated, 3);
}

TEST_F(TreeCacheShapeFixture, ComplexLayersGetComplexMeshKeys) {
    LayeredQuadProvider& provider = NewProvider(1);
    // Set before the first frame, so the layer sees two fills when its sort key is chosen.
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
        std::vector<LayeredQuadProvider*> fills;
        // Adding 1 keeps the colours distinct and the alpha bits keep them nonzero, so all of
        // these providers give solid fills.
        for (uint32_t i = 0; i < n; ++i)
            fills.push_back(&NewProvider(1, 0xFF000000u | (i + 1)));
        TreeContainer* group = AddContainer(root);
        for (int side = 0; side < 2; ++side) {
            // With nine shapes the first side ends at 8 * 400 + 200 = 3400, well short of 5000, so
            // overlap never keeps the two sides apart.
            TreeContainer* c = AddContainer(group, float(side) * 5000);
            for (uint32_t i = 0; i < n; ++i)
                AddShape(c, fills[i], float(i) * 400);
        }
        Frame();
        std::vector<BundleEntry*> entries = Entries(RootList());
        // Eight entries on a side merge pairwise by fill, giving 8 entries of 2 meshes. With nine
        // the lists are only joined, giving 9 + 9 = 18 entries of 1 mesh.
        if (n == 8) {
            ASSERT_EQ(entries.size(), 8u);
            for (BundleEntry* e : entries)
                EXPECT_EQ(PrimitiveOf(e)->GetMeshCount(), 2u);
        } else {
            ASSERT_EQ(entries.size(), 18u);
            for (BundleEntry* e : entries)
                EXPECT_EQ(PrimitiveOf(e)->GetMeshCount(), 1u);
        }
        // The group holds both sides, so removing this one child clears the root for the next
        // length.
        root->Remove(0, 1);
        Frame();
    }
}

TEST_F(TreeCacheShapeFixture, OverlappingListsMergeOnlyAsEqualSingles) {
    LayeredQuadProvider& red = NewProvider(1, 0xFFFF0000u);
    LayeredQuadProvider& blue = NewProvider(1, 0xFF0000FFu);
    TreeContainer* c = AddContainer(root);
    // red, blue, red all on the same spot: merging the second red into the first would draw it
    // below the blue one.
    AddShape(c, &red);
    AddShape(c, &blue);
    AddShape(c, &red);
    Frame();
    // Three entries and not two, although the first and third shapes share a provider and a fill.
    EXPECT_EQ(Entries(RootList()).size(), 3u);
}

TEST_F(TreeCacheShapeFixture, RemovedAndDestroyedShapesLeaveTheirPrimitive) {
    LayeredQuadProvider& provider = NewProvider(1);
    TreeContainer* c = AddContainer(root);
    for (int i = 0; i < 4; ++i)
        AddShape(c, &provider, float(i) * 400);
    Frame();
    ASSERT_EQ(PrimitiveOf(Entries(RootList())[0])->GetMeshCount(), 4u);
    // Starts at index 1 and takes two, which leaves the shapes at x 0 and 1200.
    c->Remove(1, 2); // the entries die with the next captures
    Frame();
    Frame();
    std::vector<BundleEntry*> entries = Entries(RootList());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(PrimitiveOf(entries[0])->GetMeshCount(), 2u);
    // A shape added after the removal joins the primitive that is left: 2 + 1 = 3 meshes.
    AddShape(c, &provider, 5000);
    Frame();
    entries = Entries(RootList());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(PrimitiveOf(entries[0])->GetMeshCount(), 3u);
}

TEST_F(TreeCacheShapeFixture, MeshIsKeptWithinTheScaleToleranceAndRemadeBeyondIt) {
    LayeredQuadProvider& provider = NewProvider(1);
    TreeShape* s = AddShape(root, &provider);
    Frame();
    auto* layer = static_cast<TreeCacheShapeLayer*>(Cache(s));
    // Kept only to compare addresses; it is not read after the scale changes.
    Mesh* first = layer->GetCurrentMesh();
    ASSERT_NE(first, nullptr);
    // Going from scale 1 to 1.2 keeps the mesh, stretched by its matrix, while 3 is too far from
    // the scale it was made for.
    s->SetMatrix(Matrix2x4(1.2f, 0, 0, 0, 0, 1.2f, 0, 0));
    Frame();
    EXPECT_EQ(layer->GetCurrentMesh(), first);
    s->SetMatrix(Matrix2x4(3, 0, 0, 0, 0, 3, 0, 0));
    Frame();
    Mesh* second = layer->GetCurrentMesh();
    EXPECT_NE(second, first);
    // The primitive draws the new mesh.
    EXPECT_EQ(PrimitiveOf(Entries(RootList())[0])->GetMesh(0), second);
}

TEST_F(TreeCacheShapeFixture, TwoNodesOfOneShapeShareAMeshKey) {
    LayeredQuadProvider& provider = NewProvider(1);
    TreeShape* a = AddShape(root, &provider);
    TreeShape* b = AddShape(root, &provider, 5000);
    b->SetMatrix(Matrix2x4(1.1f, 0, 0, 5000, 0, 1.1f, 0, 0)); // within the tolerance
    Frame();
    auto* la = static_cast<TreeCacheShapeLayer*>(Cache(a));
    auto* lb = static_cast<TreeCacheShapeLayer*>(Cache(b));
    ASSERT_NE(la->GetMeshKey(), nullptr);
    EXPECT_EQ(la->GetMeshKey(), lb->GetMeshKey());
    EXPECT_EQ(la->GetCurrentMesh(), lb->GetCurrentMesh());
    // One reference per layer: the shared key counts 2 here and drops to 1 below, when b moves to
    // another key.
    EXPECT_EQ(la->GetMeshKey()->GetRefCount(), 2);

    // Scaled beyond the tolerance, b takes a key of its own in the same key set.
    b->SetMatrix(Matrix2x4(3, 0, 0, 5000, 0, 3, 0, 0));
    Frame();
    EXPECT_NE(la->GetMeshKey(), lb->GetMeshKey());
    EXPECT_EQ(la->GetMeshKey()->GetKeySet(), lb->GetMeshKey()->GetKeySet());
    // The set is found by provider, so both scales of the one shape sit in it as two keys.
    EXPECT_EQ(hal.GetMeshKeyManager()->FindSet(&provider)->GetKeyCount(), 2u);
    EXPECT_EQ(la->GetMeshKey()->GetRefCount(), 1);

    // Gone shapes give their keys back; the emptied set goes too.
    root->Remove(0, 2);
    Frame();
    // The fixture's destructor calls this again, so ShutdownRendering has to bear a second call.
    context.ShutdownRendering(false);
    EXPECT_EQ(hal.GetMeshKeyManager()->GetSetCount(), 0u);
}

// A movie's unload removes its shapes' nodes and drops its providers: by the next frames no key
// set, key or mesh may still hold a provider (which reads the unloaded movie's shape data).
TEST_F(TreeCacheShapeFixture, UnloadedShapesLeaveNoKeySetHoldingTheirProvider) {
    // The two movies differ in layer count, so a key count of 2 can only come from the unloaded
    // provider's set.
    LayeredQuadProvider& kept = NewProvider(1);
    LayeredQuadProvider& unloaded = NewProvider(2);
    TreeContainer* movie = AddContainer(root);
    AddShape(root, &kept);
    for (int i = 0; i < 3; ++i)
        AddShape(movie, &unloaded, float(i) * 3000); // one key per layer, shared by the three
    Frame();
    ASSERT_NE(hal.GetMeshKeyManager()->FindSet(&unloaded), nullptr);
    EXPECT_EQ(hal.GetMeshKeyManager()->FindSet(&unloaded)->GetKeyCount(), 2u);
    // Shows that the provider is held while its shapes are drawn; without this the check for 0 at
    // the end would prove nothing.
    EXPECT_GT(unloaded.GetRefCount(), 0);

    root->Remove(0, 1); // the movie's container (added first) and its shapes
    Frame();
    Frame();
    EXPECT_EQ(hal.GetMeshKeyManager()->FindSet(&unloaded), nullptr);
    // The node data of the last captures the render side may still read hold the provider a
    // little longer; a few frames on, nothing does.
    for (int i = 0; i < 3 && unloaded.GetRefCount() != 0; ++i)
        Frame();
    // The deque owns the provider, so it can still be read here when the count has reached 0.
    EXPECT_EQ(unloaded.GetRefCount(), 0) << "something still holds the unloaded movie's provider";
    EXPECT_EQ(hal.GetMeshKeyManager()->GetSetCount(), 1u); // the shape still shown keeps its set
    EXPECT_NE(hal.GetMeshKeyManager()->FindSet(&kept), nullptr);
}

TEST_F(TreeCacheShapeFixture, ReplacedOrMissingProviderIsFollowed) {
    LayeredQuadProvider& one = NewProvider(1);
    LayeredQuadProvider& three = NewProvider(3);
    TreeShape* s = context.CreateShapeNode(); // no provider yet: nothing to draw
    root->AddChild(s);
    s->Release();
    Frame();
    // Without a provider there is not exactly one layer, so the node is the shape type and not a
    // leaf.
    ASSERT_NE(dynamic_cast<TreeCacheShape*>(Cache(s)), nullptr);
    EXPECT_EQ(RootList().GetSize(), 0u);

    s->SetShape(&one);
    Frame();
    // A new provider can change the type of the cache node, so it is looked up afresh after each
    // change and older pointers are not used again.
    auto* layer = dynamic_cast<TreeCacheShapeLayer*>(Cache(s));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetProvider(), &one);
    ASSERT_EQ(Entries(RootList()).size(), 1u);
    EXPECT_EQ(PrimitiveOf(Entries(RootList())[0])->GetMesh(0)->GetProvider(), &one);

    s->SetShape(&three);
    Frame();
    auto* shape = dynamic_cast<TreeCacheShape*>(Cache(s));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetChildCount(), 3u);
    ASSERT_EQ(Entries(RootList()).size(), 1u);
    EXPECT_EQ(PrimitiveOf(Entries(RootList())[0])->GetMeshCount(), 3u);

    // Clearing the provider empties the list but leaves the node in the tree, so a later SetShape
    // brings it back as a leaf.
    s->SetShape(nullptr);
    Frame();
    EXPECT_EQ(RootList().GetSize(), 0u);
    s->SetShape(&one);
    Frame();
    ASSERT_NE(dynamic_cast<TreeCacheShapeLayer*>(Cache(s)), nullptr);
    EXPECT_EQ(Entries(RootList()).size(), 1u);
}

// Negative input is not the mirror of positive: 0.2 goes to 0 but -0.2 goes to -1. Whole numbers
// such as 3 stay as they are.
TEST(TreeCacheShapeLayer, HintedStrokeTranslationRoundsHalvesAwayFromZero) {
    struct Case {
        float in, out;
    } cases[] = {{10.5f, 11}, {0.2f, 0}, {-0.2f, -1}, {-1.5f, -2}, {3.0f, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(TreeCacheShapeLayer::RoundHintedTranslation(c.in), c.out) << c.in;
}

// The no-scale style drops kStrokeScales from the key, while pixel hinting changes the kind and
// keeps that flag. Only the hinted kind alters the matrix.
TEST_F(TreeCacheShapeFixture, StrokeLayersKeyByTheirStyleAndHintedOnesSnapTranslation) {
    struct Case {
        uint32_t styleFlags;
        uint32_t keyKind;
    } cases[] = {{0, MeshKey::kKindStroke | MeshKey::kStrokeScales},
                 {MeshProvider::kStrokeNoVScale, MeshKey::kKindStroke},
                 {MeshProvider::kStrokePixelHinting, MeshKey::kKindHintedStroke | MeshKey::kStrokeScales}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styleFlags);
        LayeredQuadProvider& provider = NewProvider(1);
        provider.strokeStyle = 1;
        provider.strokeFlags = c.styleFlags;
        TreeShape* s = AddShape(root, &provider);
        Frame();
        // Moved after a first frame, so the snapping is checked on an update of a layer that
        // already exists.
        s->SetMatrix(Matrix2x4(1, 0, 0, 10.5f, 0, 1, 0, -0.2f));
        Frame();
        auto* layer = static_cast<TreeCacheShapeLayer*>(Cache(s));
        ASSERT_NE(layer->GetMeshKey(), nullptr);
        // Only the low eight flag bits are compared, and they must match exactly, with kEdgeAA
        // present in all three cases.
        EXPECT_EQ(layer->GetMeshKey()->GetFlags() & 0xFF, c.keyKind | MeshKey::kEdgeAA);
        const Matrix2x4& m = layer->GetMatrixHandle().GetMatrix();
        bool hinted = (c.keyKind & MeshKey::kKindMask) == MeshKey::kKindHintedStroke;
        // The hinted stroke moves from (10.5, -0.2) to (11, -1); the others keep the exact
        // translation.
        EXPECT_EQ(m.M[0][3], hinted ? 11.0f : 10.5f);
        EXPECT_EQ(m.M[1][3], hinted ? -1.0f : -0.2f);
        root->Remove(0, 1);
        Frame();
    }
}

TEST_F(TreeCacheShapeFixture, EdgeOnLayerIn3DGetsAUniformScaleKey) {
    LayeredQuadProvider& provider = NewProvider(1);
    TreeContainer* c = AddContainer(root);
    // Turned 90 degrees about the y axis: seen edge-on, the projected x axis collapses.
    c->SetMatrix3D(Matrix3x4(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0));
    TreeShape* s = AddShape(c, &provider);
    Frame();
    // The small move makes the second frame update the layer under the turned parent.
    s->SetMatrix(Matrix2x4(1, 0, 0, 5, 0, 1, 0, 0));
    Frame();
    auto* layer = static_cast<TreeCacheShapeLayer*>(Cache(s));
    ASSERT_NE(layer->GetMeshKey(), nullptr);
    const float* v = layer->GetMeshKey()->GetValues();
    EXPECT_FALSE(layer->GetMeshKey()->GetFlags() & MeshKey::kNoScaleKey);
    // The collapsed x axis gives no usable width, yet the key still carries a scale, the same for
    // both axes, and v[2] stays 0.
    EXPECT_FLOAT_EQ(v[0], v[1]); // uniform scale
    EXPECT_FLOAT_EQ(v[2], 0.0f);
}

TEST_F(TreeCacheShapeFixture, LayersUnderAScale9GridGetScale9Keys) {
    LayeredQuadProvider& provider = NewProvider(1);
    TreeContainer* grid = AddContainer(root);
    // The grid lies inside the provider's 0 to 200 bounds, leaving a border of 50 on all sides.
    grid->SetScale9Grid(RectF(50, 50, 150, 150));
    grid->SetMatrix(Matrix2x4(2, 0, 0, 0, 0, 1, 0, 0));
    TreeShape* a = AddShape(grid, &provider);
    TreeShape* b = AddShape(grid, &provider, 300);
    // Uses the same provider outside the grid, which shows that the scale-9 key comes from the
    // node above and not from the shape.
    TreeShape* plain = AddShape(root, &provider, 5000);
    Frame();
    auto* la = static_cast<TreeCacheShapeLayer*>(Cache(a));
    auto* lb = static_cast<TreeCacheShapeLayer*>(Cache(b));
    auto* lp = static_cast<TreeCacheShapeLayer*>(Cache(plain));
    ASSERT_TRUE(la->GetMeshKey() && lb->GetMeshKey() && lp->GetMeshKey());
    // The mask keeps the bits compared here and leaves out higher ones such as edge flags.
    EXPECT_EQ(la->GetMeshKey()->GetFlags() & 0x1F, MeshKey::kKindFill | MeshKey::kScale9);
    EXPECT_FALSE(lp->GetMeshKey()->GetFlags() & MeshKey::kScale9);
    // Placed elsewhere in the grid, b maps differently: a key of its own.
    EXPECT_NE(la->GetMeshKey(), lb->GetMeshKey());
    // The scale-9 mesh carries the grid and the node matrix it was made with; the plain shape's
    // mesh has no attachment.
    auto* record = dynamic_cast<Scale9KeyRecord*>(la->GetCurrentMesh()->GetAttachment());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Grid, RectF(50, 50, 150, 150));
    EXPECT_EQ(record->NodeMatrix.M[0][0], 2.0f);
    EXPECT_EQ(la->GetMeshKey()->GetValues()[14], 2.0f); // the grid node's x scale
    EXPECT_EQ(lp->GetCurrentMesh()->GetAttachment(), nullptr);
}
