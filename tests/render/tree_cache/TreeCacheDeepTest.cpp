// Render trees nested tens of thousands of levels deep: captured, mirrored by the tree cache,
// drawn, changed far down, detached and destroyed, with no walk taking a call per level.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/Primitive.h"
#include "render/tree_cache/TreeCacheContainer.h"
#include "support/render/FakeQuadMeshProvider.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

class LeafProvider : public Test::FakeQuadMeshProvider {
public:
    explicit LeafProvider(std::string n) : name(std::move(n)) {}
    RectF GetIdentityBounds() override { return RectF(0, 0, 200, 200); }
    uint32_t GetFillCount(uint32_t, uint32_t) override { return 1; }
    bool GetFillData(FillDescription*, uint32_t, uint32_t, uint32_t) override { return true; }
    std::string name;
};

struct Drawn {
    std::string name;
    float x, y, alpha;
    bool operator==(const Drawn& o) const {
        return name == o.name && x == o.x && y == o.y && alpha == o.alpha;
    }
};

void PrintTo(const Drawn& d, std::ostream* os) {
    *os << d.name << " at (" << d.x << ", " << d.y << ") alpha " << d.alpha;
}

// Records each drawn shape with the translation and alpha multiplier it is drawn with.
class DeepHAL : public Test::RecordingHAL {
public:
    void DrawProcessedPrimitive(Primitive* primitive, MeshRun*, MeshRun*) override {
        for (uint32_t i = 0; i < primitive->GetMeshCount(); ++i) {
            Mesh* m = primitive->GetMesh(i);
            auto* p = m ? dynamic_cast<LeafProvider*>(m->GetProvider()) : nullptr;
            const MatrixHandle& h = primitive->GetMatrixHandle(i);
            if (!p || h.IsNull())
                continue;
            const Matrix2x4& matrix = h.GetMatrix();
            drawn.push_back(
                {p->name, matrix.M[0][3], matrix.M[1][3], h.GetCxform().M[Cxform::kMul][Cxform::kA]});
        }
    }
    std::vector<Drawn> drawn;
};

struct TreeCacheDeepFixture : ::testing::Test {
    std::deque<LeafProvider> providers;
    DeepHAL hal;
    Context context{nullptr};
    TreeRoot* root = context.CreateRootNode();
    DisplayHandle* handle = nullptr;

    TreeCacheDeepFixture() {
        Viewport vp;
        vp.BufferWidth = vp.Width = 1000;
        vp.BufferHeight = vp.Height = 1000;
        root->SetViewport(vp);
        handle = DisplayHandle::Create(root);
        HALInitParams params;
        EXPECT_TRUE(hal.InitHAL(params));
    }
    ~TreeCacheDeepFixture() override {
        handle->Release();
        if (root)
            root->Release();
        context.ShutdownRendering(false);
    }

    std::vector<Drawn> Frame() {
        hal.drawn.clear();
        context.Capture();
        EXPECT_TRUE(hal.BeginFrame());
        EXPECT_TRUE(hal.BeginScene());
        handle->NextCapture(&hal);
        hal.DrawRoot(root);
        EXPECT_TRUE(hal.EndScene());
        hal.EndFrame();
        return hal.drawn;
    }
    TreeShape* MakeShape(const std::string& name, float x, float y) {
        TreeShape* s = context.CreateShapeNode();
        s->SetShape(&providers.emplace_back(name));
        s->SetMatrix(Matrix2x4(1, 0, 0, x, 0, 1, 0, y));
        return s;
    }
    // A chain of `levels` containers, each the only container child of the one before, with a
    // shape at the bottom and one beside each of the levels in `marked`. Built from the top
    // down under parent, or from the bottom up and then attached. Returns the containers, top
    // first; the tree holds them.
    std::vector<TreeContainer*> MakeChain(TreeContainer* parent, size_t levels, bool topDown) {
        // Entries are made in the order the chain is built, as a display list makes them.
        std::vector<TreeContainer*> chain(levels);
        for (size_t k = 0; k < levels; ++k)
            chain[topDown ? k : levels - 1 - k] = context.CreateContainerNode();
        auto link = [&](size_t i) {
            if (i + 1 < levels)
                chain[i]->AddChild(chain[i + 1]);
            else
                chain[i]->AddChild(MakeShape("bottom", 100, 100));
        };
        if (topDown) {
            parent->AddChild(chain[0]);
            for (size_t i = 0; i < levels; ++i)
                link(i);
        } else {
            for (size_t i = levels; i-- > 0;)
                link(i);
            parent->AddChild(chain[0]);
        }
        // Each node is held by its parent alone; the bottom shape was made with one reference.
        TreeContainer* last = chain[levels - 1];
        const auto* lastData = static_cast<const TreeContainerData*>(last->GetReadOnlyData());
        lastData->GetChild(0)->Release();
        for (TreeContainer* c : chain)
            c->Release();
        return chain;
    }
};

// The same scene at every depth: the bottom shape at (100, 100), a change half-way down moves and
// fades it, hiding that level hides it, and detaching or destroying the chain draws nothing.
// The four-level chain is the reference the deep ones are held to.
TEST_F(TreeCacheDeepFixture, ChainsAsDeepAsContentMakesThemDrawChangeAndGo) {
    struct Case {
        size_t levels;
        bool topDown;
    };
    const Case cases[] = {{4, true}, {10000, true}, {10000, false}, {100000, true}, {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + (c.topDown ? " levels, top down" : " levels, bottom up"));
        TreeContainer* top = context.CreateContainerNode();
        root->AddChild(top);
        top->Release();
        std::vector<TreeContainer*> chain = MakeChain(top, c.levels, c.topDown);
        TreeShape* beside = MakeShape("beside", 500, 500);
        top->AddChild(beside);
        beside->Release();

        const std::vector<Drawn> first = {{"bottom", 100, 100, 1}, {"beside", 500, 500, 1}};
        EXPECT_EQ(Frame(), first);
        EXPECT_EQ(Frame(), first); // nothing changed

        TreeContainer* middle = chain[c.levels / 2];
        middle->SetMatrix(Matrix2x4(1, 0, 0, 300, 0, 1, 0, 0));
        Cxform half;
        half.M[Cxform::kMul][Cxform::kA] = 0.5f;
        if (NodeData* data = middle->GetWritableData(kChangeCxform))
            data->cxform = half;
        const std::vector<Drawn> moved = {{"bottom", 400, 100, 0.5f}, {"beside", 500, 500, 1}};
        EXPECT_EQ(Frame(), moved);

        middle->SetVisible(false);
        const std::vector<Drawn> hidden = {{"beside", 500, 500, 1}};
        EXPECT_EQ(Frame(), hidden);
        middle->SetVisible(true);
        EXPECT_EQ(Frame(), moved);

        // The part below the middle leaves, and comes back under the top after the shape beside.
        TreeContainer* lower = chain[c.levels / 2 + 1];
        lower->AddRef();
        middle->Remove(0, 1);
        EXPECT_EQ(Frame(), hidden);
        top->AddChild(lower);
        lower->Release();
        const std::vector<Drawn> back = {{"beside", 500, 500, 1}, {"bottom", 100, 100, 1}};
        EXPECT_EQ(Frame(), back);

        // Removing the top destroys the chain on both sides.
        root->Remove(0, 1);
        EXPECT_TRUE(Frame().empty());
    }
}

// Chains still whole when the display goes away are released with it, whichever end their
// entries were made from.
TEST_F(TreeCacheDeepFixture, DeepChainsAreReleasedWithTheDisplay) {
    MakeChain(root, 100000, true);
    MakeChain(root, 100000, false);
    const std::vector<Drawn> first = {{"bottom", 100, 100, 1}, {"bottom", 100, 100, 1}};
    EXPECT_EQ(Frame(), first);
}

// A copy of a deep subtree (as drawing into a bitmap makes) is whole and draws as its source.
TEST_F(TreeCacheDeepFixture, ADeepSubtreeIsCopiedWhole) {
    TreeContainer* top = context.CreateContainerNode();
    std::vector<TreeContainer*> chain = MakeChain(top, 100000, true);
    chain[50000]->SetMatrix(Matrix2x4(1, 0, 0, 300, 0, 1, 0, 0));
    TreeNode* copy = top->Clone(&context);
    ASSERT_NE(copy, nullptr);
    top->Release(); // the source goes; the copy stands on its own
    size_t containers = 0;
    const TreeNode* n = copy;
    for (; n->GetReadOnlyData()->IsContainer(); ++containers) {
        const auto* data = static_cast<const TreeContainerData*>(n->GetReadOnlyData());
        ASSERT_EQ(data->GetChildCount(), 1u);
        n = data->GetChild(0);
    }
    EXPECT_EQ(containers, 100001u);
    root->AddChild(copy);
    copy->Release();
    const std::vector<Drawn> drawn = {{"bottom", 400, 100, 1}};
    EXPECT_EQ(Frame(), drawn);
}

} // namespace
