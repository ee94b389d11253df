// Bounds computed at capture and carried up through nested containers.
#include <gtest/gtest.h>

#include <vector>

#include "render/context/RenderContext.h"
#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "support/render/FakeMeshProvider.h"
#include "support/render/RecordingRenderNotifier.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::FakeMeshProvider;
using Rediduduv::Test::RecordingRenderNotifier;

namespace {

// Builds small render trees, captures them and checks the rectangles each node ends up with, both
// in its own space and in its parent's. The fixture makes nodes, keeps a reference to each and
// turns a capture into an id by which the recording notifier can be asked what changed. Each test
// builds a tree, captures, reads the data back, and in several cases edits the tree and captures
// again. Expected values are in the units of the two fixed shapes, 100 x 100 and 350 x 20.
Matrix2x4 Move(float x, float y) {
    return Matrix2x4::Translation(x, y);
}

void ExpectRect(const RectF& r, float x1, float y1, float x2, float y2, const char* what) {
    EXPECT_FLOAT_EQ(r.x1, x1) << what;
    EXPECT_FLOAT_EQ(r.y1, y1) << what;
    EXPECT_FLOAT_EQ(r.x2, x2) << what;
    EXPECT_FLOAT_EQ(r.y2, y2) << what;
}

struct BoundsFixture : ::testing::Test {
    // The providers outlive the context, whose data versions hold them.
    FakeMeshProvider square{RectF(0, 0, 100, 100)};
    FakeMeshProvider wide{RectF(-50, 0, 300, 20)};
    RecordingRenderNotifier notify;
    Context context{nullptr};
    std::vector<TreeNode*> held;

    // Runs before the members are destroyed, so the nodes are released while the context that made
    // them still exists.
    ~BoundsFixture() override {
        for (TreeNode* node : held)
            node->Release();
    }

    // Keeps the creation reference for the destructor to drop, so a test may read a node through
    // its raw pointer at any point. A node passed here must not be released by the test as well.
    template <class T> T* Hold(T* node) {
        held.push_back(node);
        return node;
    }
    TreeContainer* Container(TreeContainer* parent, const Matrix2x4& m) {
        TreeContainer* c = Hold(context.CreateContainerNode());
        c->SetMatrix(m);
        parent->AddChild(c);
        return c;
    }
    TreeShape* Shape(TreeContainer* parent, MeshProvider* provider, const Matrix2x4& m) {
        TreeShape* s = Hold(context.CreateShapeNode());
        s->SetShape(provider);
        s->SetMatrix(m);
        parent->AddChild(s);
        return s;
    }
    // Captures and at once displays the result, so the render-side data matches the read-only data
    // and the notifier has the changes filed under the returned id.
    uint64_t Capture() {
        int64_t id = context.Capture();
        context.DisplayAllCaptures(&notify, 0);
        return uint64_t(id);
    }
};

} // namespace

TEST_F(BoundsFixture, PropagateThroughNestedContainers) {
    TreeRoot* root = Hold(context.CreateRootNode());
    TreeContainer* outer = Container(root, Move(10, 0));
    TreeContainer* inner = Container(outer, Move(0, 5));
    TreeShape* a = Shape(inner, &square, Move(0, 0));
    Shape(outer, &wide, Move(0, 200));
    Capture();

    ExpectRect(a->GetReadOnlyData()->parentBounds, 0, 0, 100, 100, "shape");
    ExpectRect(inner->GetReadOnlyData()->bounds, 0, 0, 100, 100, "inner");
    ExpectRect(inner->GetReadOnlyData()->parentBounds, 0, 5, 100, 105, "inner in outer");
    // Union of inner, (0, 5) to (100, 105), and the wide shape moved down by 200, (-50, 200) to
    // (300, 220). Root then sees it shifted right by 10.
    ExpectRect(outer->GetReadOnlyData()->bounds, -50, 5, 300, 220, "outer");
    ExpectRect(root->GetReadOnlyData()->bounds, -40, 5, 310, 220, "root");
    ExpectRect(root->GetRenderData()->bounds, -40, 5, 310, 220, "root as shown");

    // A change deep down reaches the root in the same capture.
    a->SetMatrix(Move(0, 400));
    uint64_t id = Capture();
    // The square now spans y 405 to 505, so the top edge falls back to the wide shape's 200.
    // Bounds must be able to shrink as well as grow.
    ExpectRect(root->GetReadOnlyData()->bounds, -40, 200, 310, 505, "root after the move");
    // Neither container was edited itself; the bit comes only from the shape below.
    EXPECT_EQ(notify.BitsOf(inner, id) & kChangeBounds, uint32_t(kChangeBounds));
    EXPECT_EQ(notify.BitsOf(root, id) & kChangeBounds, uint32_t(kChangeBounds));

    // Nothing changed: no bounds recorded.
    a->SetMatrix(Move(0, 400));
    id = Capture();
    EXPECT_EQ(notify.BitsOf(inner, id), 0u);
    EXPECT_EQ(notify.BitsOf(root, id), 0u);
}

TEST_F(BoundsFixture, InvisibleAndEmptyChildrenDoNotCount) {
    TreeRoot* root = Hold(context.CreateRootNode());
    TreeShape* big = Shape(root, &wide, Move(0, 0));
    Shape(root, &square, Move(0, 0));
    Hold(context.CreateShapeNode()); // no provider, not in the tree
    TreeShape* empty = Hold(context.CreateShapeNode());
    root->AddChild(empty);
    Capture();
    ExpectRect(root->GetReadOnlyData()->bounds, -50, 0, 300, 100, "both");

    // The hidden shape stays in the tree, yet its -50 to 300 extent must leave the root's bounds.
    big->SetVisible(false);
    Capture();
    ExpectRect(root->GetReadOnlyData()->bounds, 0, 0, 100, 100, "without the hidden one");
    ExpectRect(empty->GetReadOnlyData()->bounds, 0, 0, 0, 0, "no provider");
}

TEST_F(BoundsFixture, FiltersWidenBoundsAndKeepTheUnexpandedOnes) {
    TreeRoot* root = Hold(context.CreateRootNode());
    TreeContainer* box = Container(root, Move(0, 0));
    Shape(box, &square, Move(0, 0));
    Shape(box, &square, Move(100, 100));
    FilterParams params; // blur 100 x 100 twips, one pass
    auto* blur = new BlurFilter(params);
    auto* filters = new FilterSet(blur);
    blur->Release();
    box->SetFilters(filters);
    filters->Release();
    Capture();

    // The two squares cover 0 to 200; a 100-wide blur reaches 50 past each side, giving -50 to
    // 250.
    ExpectRect(box->GetReadOnlyData()->bounds, -50, -50, 250, 250, "widened by the blur");
    const NodeState* unexpanded = box->GetState(kStateUnexpandedBounds);
    ASSERT_NE(unexpanded, nullptr);
    ExpectRect(FromStateValue<UnexpandedBoundsState>(unexpanded->value)->rect, 0, 0, 200, 200, "unexpanded");

    // Dropping the filters must also drop the saved unexpanded rectangle, not just restore the
    // bounds.
    box->SetFilters(nullptr);
    Capture();
    ExpectRect(box->GetReadOnlyData()->bounds, 0, 0, 200, 200, "no filters");
    EXPECT_EQ(box->GetState(kStateUnexpandedBounds), nullptr);
}

TEST_F(BoundsFixture, TreesDeeperThanTheInlineBuckets) {
    TreeRoot* root = Hold(context.CreateRootNode());
    TreeContainer* parent = Container(root, Move(1, 0));
    for (int depth = 0; depth < 70; ++depth)
        parent = Container(parent, Move(1, 0));
    Shape(parent, &square, Move(0, 0));
    Capture();
    // One container plus the 70 from the loop each shift by 1, so the square starts at x = 71.
    ExpectRect(root->GetReadOnlyData()->bounds, 71, 0, 171, 100, "seventy levels down");
}

TEST_F(BoundsFixture, A3DNodeCarriesItsBoundsThroughItsFullMatrix) {
    TreeRoot* root = Hold(context.CreateRootNode());
    TreeContainer* box = Container(root, Move(0, 0));
    Shape(box, &square, Move(0, 0));
    box->SetMatrix3D(Matrix3x4(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 30)); // a quarter turn, pushed back in z
    Capture();
    // The matrix maps (x, y) to (-y, x), so x runs from -100 to 0 and y from 0 to 100. The z
    // offset of 30 leaves the flat rectangle alone.
    ExpectRect(box->GetReadOnlyData()->parentBounds, -100, 0, 0, 100, "turned");
    ExpectRect(root->GetReadOnlyData()->bounds, -100, 0, 0, 100, "root");
}
