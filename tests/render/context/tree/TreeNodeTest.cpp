/*
 * Checks the child array on its own and then the tree nodes built on top of it. The array tests
 * use made-up pointers, since they look only at order, count and storage form. The node tests edit
 * a tree through a Context, then capture and display it, and read the result from the recording
 * notifier or from the render data, which keeps the shown version until the next display. Nodes
 * are counted: a new node carries one reference for the test, its parent or masked node adds
 * another, and destroyed nodes are reported after a later capture is displayed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/context/RenderContext.h"
#include "render/context/tree/ChildArray.h"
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

// Distinct non-null child pointers for the child array tests (never dereferenced).
TreeNode* FakeChild(int i) {
    // Addresses are 16 bytes apart, so child 5 is 0x1050: distinct, not null for indexes from 0
    // up, and aligned like real objects.
    return reinterpret_cast<TreeNode*>(uintptr_t(0x1000 + 0x10 * i));
}

// Reads through GetAt, so a comparison covers count and order in the inline form as well as in the
// block form.
std::vector<TreeNode*> Children(const ChildArray& a) {
    std::vector<TreeNode*> out;
    for (size_t i = 0; i < a.GetCount(); ++i)
        out.push_back(a.GetAt(i));
    return out;
}

std::vector<TreeNode*> Fakes(std::initializer_list<int> ids) {
    std::vector<TreeNode*> out;
    for (int i : ids)
        out.push_back(FakeChild(i));
    return out;
}

Matrix2x4 Translation(float x, float y) {
    return Matrix2x4::Translation(x, y);
}

// Keeps a context and a notifier that displays it on the test thread.
struct TreeFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the notifier declared first outlives the context
    // that displays to it.
    RecordingRenderNotifier notify;
    Context context{nullptr};

    // Captures and lets the render side take it; the captured id.
    uint64_t CaptureAndShow() {
        // The id is returned unsigned because the notifier looks up recorded change bits by that
        // type.
        int64_t id = context.Capture();
        context.DisplayAllCaptures(&notify, 0);
        return uint64_t(id);
    }
};

} // namespace

// Up to two children sit inline in the array object, and a third moves them all to an allocated
// block.
TEST(ChildArray, GrowsFromInlineToABlockAndBack) {
    ChildArray a;
    EXPECT_EQ(a.GetCount(), 0u);
    ASSERT_TRUE(a.Insert(0, FakeChild(1)));
    ASSERT_TRUE(a.Insert(0, FakeChild(0)));
    EXPECT_FALSE(a.IsBlock());
    EXPECT_EQ(Children(a), Fakes({0, 1}));

    ASSERT_TRUE(a.Insert(1, FakeChild(5)));
    EXPECT_TRUE(a.IsBlock());
    EXPECT_EQ(a.GetCapacity(), 6u) << "the third child makes a block of six";
    EXPECT_EQ(Children(a), Fakes({0, 5, 1}));

    // An index equal to the count appends, so with three children 3 would be accepted and 4 is the
    // first refused. The refused calls must leave the array as it was.
    EXPECT_FALSE(a.Insert(4, FakeChild(9))) << "index past the end";
    EXPECT_FALSE(a.Insert(0, nullptr));
    EXPECT_FALSE(a.Remove(2, 2)) << "range past the end";
    EXPECT_EQ(a.GetCount(), 3u);

    ASSERT_TRUE(a.Remove(0, 2));
    EXPECT_FALSE(a.IsBlock()) << "one child left goes back inline";
    EXPECT_EQ(Children(a), Fakes({1}));
    // Removing zero children succeeds and changes nothing, which is why the next line still finds
    // one to remove.
    ASSERT_TRUE(a.Remove(0, 0));
    ASSERT_TRUE(a.Remove(0, 1));
    EXPECT_EQ(a.GetCount(), 0u);
}

TEST(ChildArray, GrowsByHalfAndShrinksLargeBlocks) {
    ChildArray a;
    std::vector<size_t> capacities;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(a.Insert(a.GetCount(), FakeChild(i)));
        // Notes a capacity only when it changes, and only in block form, which leaves one entry
        // per allocation.
        if (a.IsBlock() && (capacities.empty() || capacities.back() != a.GetCapacity()))
            capacities.push_back(a.GetCapacity());
    }
    // A full block is replaced when one more child arrives: the third, seventh, eleventh and
    // nineteenth child bring 6, 10, 18 and 30 slots.
    EXPECT_EQ(capacities, (std::vector<size_t>{6, 10, 18, 30}));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(a.GetAt(i), FakeChild(i));

    // 30 slots for 10 children: the block is made smaller.
    ASSERT_TRUE(a.Remove(5, 10));
    // The new block is cut to the ten children left, with no slot to spare.
    EXPECT_EQ(a.GetCapacity(), 10u);
    EXPECT_EQ(Children(a), Fakes({0, 1, 2, 3, 4, 15, 16, 17, 18, 19}));
}

// ShareCopy lets two arrays use one block. Whichever array is changed must first get a block of
// its own, or the edit would show up in the other.
TEST(ChildArray, SharedBlockIsCopiedBeforeEitherSideChanges) {
    ChildArray a;
    for (int i = 0; i < 4; ++i)
        a.Insert(a.GetCount(), FakeChild(i));
    ChildArray copy;
    copy.ShareCopy(a);
    EXPECT_EQ(copy.GetCapacity(), 0u) << "a shared block records no capacity";

    ASSERT_TRUE(copy.Insert(4, FakeChild(4)));
    EXPECT_EQ(Children(a), Fakes({0, 1, 2, 3}));
    EXPECT_EQ(Children(copy), Fakes({0, 1, 2, 3, 4}));

    ChildArray second;
    second.ShareCopy(a);
    std::vector<TreeNode*> removed;
    // The callback is called for each removed child in order and gets the last argument passed
    // through. The lambda captures nothing, so it can be handed over as a plain function with the
    // vector as its data.
    ASSERT_TRUE(second.Remove(
        1, 2, [](TreeNode* c, void* out) { static_cast<std::vector<TreeNode*>*>(out)->push_back(c); },
        &removed));
    EXPECT_EQ(removed, Fakes({1, 2}));
    EXPECT_EQ(Children(second), Fakes({0, 3}));
    // The removal closed the gap in the second array only; the first still reads the block it
    // shared.
    EXPECT_EQ(Children(a), Fakes({0, 1, 2, 3}));
}

// A loop in the parent links would keep walks up the tree from ending, so an insert that would
// make one is refused before anything changes.
TEST_F(TreeFixture, InsertingANodeUnderItsOwnDescendantIsRefused) {
    TreeRoot* root = context.CreateRootNode();
    TreeContainer* a = context.CreateContainerNode();
    TreeContainer* b = context.CreateContainerNode();
    ASSERT_TRUE(root->AddChild(a));
    ASSERT_TRUE(a->AddChild(b));

    // The three calls try the direct parent, an ancestor further up and the node itself.
    EXPECT_FALSE(b->AddChild(a));
    EXPECT_FALSE(b->AddChild(root));
    EXPECT_FALSE(a->AddChild(a));
    EXPECT_EQ(b->GetChildCount(), 0u);
    EXPECT_EQ(a->GetChildCount(), 1u);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_EQ(root->GetParent(), nullptr);
    // A refused insert must not leave a reference behind: a has the test's and root's, and root
    // has the test's only.
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_EQ(root->GetRefCount(), 1u);

    // The same goes for masks, whose parent link points at the masked node.
    b->SetMask(a);
    // The outcome is read from the state: a refused mask leaves none behind.
    EXPECT_EQ(b->GetState(kStateMask), nullptr);
    EXPECT_EQ(a->GetParent(), root);

    // Bounds propagation still ends.
    CaptureAndShow();
    b->Release();
    a->Release();
    root->Release();
}

TEST_F(TreeFixture, ChainsBuiltEitherWayTakeAFewLoopCheckStepsALevel) {
    // A chain of n containers built downwards (each fresh container under the deepest) and one
    // built upwards (the chain so far under a fresh top), each level with a mask that holds a
    // child of its own. A fresh node has no parent and nothing under it, so either walk of the
    // loop check ends after a step or two: a few steps a level, not one per level above.
    constexpr int kLevels = 30000;
    // Returns the mask with one reference for the caller; the child inside is held by the mask
    // alone.
    auto maskWithAChild = [this] {
        TreeContainer* mask = context.CreateContainerNode();
        TreeContainer* inside = context.CreateContainerNode();
        EXPECT_TRUE(mask->AddChild(inside));
        inside->Release();
        return mask;
    };
    TreeRoot* root = context.CreateRootNode();
    // The step counter runs on across calls, so each part of the test works with differences from
    // an earlier reading.
    const uint64_t before = TreeNode::GetAboveWalkSteps();
    TreeContainer* deepest = nullptr;
    for (int i = 0; i < kLevels; ++i) {
        TreeContainer* next = context.CreateContainerNode();
        ASSERT_TRUE(deepest ? deepest->AddChild(next) : root->AddChild(next));
        // The parent now holds the node, so the plain pointer stays valid as deepest in the next
        // round.
        next->Release();
        TreeContainer* mask = maskWithAChild();
        next->SetMask(mask);
        mask->Release();
        deepest = next;
    }
    const uint64_t downwards = TreeNode::GetAboveWalkSteps() - before;
    // Allows 240000 steps for 30000 levels. Walking past each level above would take about 30000 *
    // 30000 / 2, or 450 million.
    EXPECT_LE(downwards, uint64_t(8) * kLevels);

    TreeContainer* top = context.CreateContainerNode();
    TreeContainer* bottom = top;
    for (int i = 0; i < kLevels; ++i) {
        TreeContainer* above = context.CreateContainerNode();
        ASSERT_TRUE(above->AddChild(top));
        // Gives up the test's reference to the old top once the new one holds it, so the test ends
        // up holding only the last top.
        top->Release();
        TreeContainer* mask = maskWithAChild();
        above->SetMask(mask);
        mask->Release();
        top = above;
    }
    const uint64_t upwards = TreeNode::GetAboveWalkSteps() - before - downwards;
    EXPECT_LE(upwards, uint64_t(8) * kLevels);

    // A tree with children staged at the bottom of the deep chain (a button's state container
    // with its content): the walk down through it is the short one.
    TreeContainer* state = maskWithAChild();
    const uint64_t beforeStage = TreeNode::GetAboveWalkSteps();
    ASSERT_TRUE(deepest->AddChild(state));
    // Walking up from the deepest level would take tens of thousands of steps, so a result of at
    // most 4 shows that the check went down through the small tree instead.
    EXPECT_LE(TreeNode::GetAboveWalkSteps() - beforeStage, 4u);
    EXPECT_EQ(state->GetParent(), deepest);
    state->Release();

    // Loops are still refused, whichever walk answers: the top of a chain under its bottom, a
    // node under itself, an ancestor as a mask, a node under its own mask or in its mask's tree.
    TreeNode* firstLevel = root->GetChild(0);
    EXPECT_FALSE(deepest->AddChild(firstLevel));
    EXPECT_FALSE(state->AddChild(root));
    EXPECT_FALSE(bottom->AddChild(top));
    EXPECT_FALSE(deepest->AddChild(deepest));
    // Remembered so that the refused mask below can be shown to leave the earlier mask in place.
    auto* deepestMask = static_cast<TreeContainer*>(deepest->GetState(kStateMask)->value);
    deepest->SetMask(firstLevel);
    EXPECT_EQ(deepest->GetState(kStateMask)->value, static_cast<void*>(deepestMask));
    EXPECT_FALSE(deepestMask->AddChild(deepest));
    // Here the loop would run through a mask link: from the mask's child up to the mask, then to
    // the masked node and on to the first level.
    EXPECT_FALSE(static_cast<TreeContainer*>(deepestMask->GetChild(0))->AddChild(firstLevel));
    EXPECT_EQ(firstLevel->GetParent(), root);
    EXPECT_EQ(deepest->GetChildCount(), 1u);
    EXPECT_EQ(deepestMask->GetChildCount(), 1u);
    EXPECT_EQ(bottom->GetChildCount(), 0u);
    EXPECT_EQ(top->GetParent(), nullptr);

    // Not a loop: the whole upward chain under the deepest level of the other.
    ASSERT_TRUE(deepest->AddChild(top));
    EXPECT_EQ(top->GetParent(), deepest);

    CaptureAndShow();
    top->Release();
    root->Release();
    CaptureAndShow();
    // Each level has a container, a mask and the mask's child, and there are two chains, which
    // makes six per level. The other four are the root, the first node of the upward chain, and
    // the staged container with its child.
    EXPECT_EQ(notify.Destroyed().size(), size_t(6) * kLevels + 4);
}

// A container holds one reference per child, and dropping its last reference to a child destroys
// that child with everything below it.
TEST_F(TreeFixture, ContainerKeepsAndReleasesItsChildren) {
    TreeRoot* root = context.CreateRootNode();
    TreeContainer* a = context.CreateContainerNode();
    TreeContainer* b = context.CreateContainerNode();
    TreeContainer* grandchild = context.CreateContainerNode();
    root->AddChild(a);
    root->Insert(0, b);
    b->AddChild(grandchild);
    grandchild->Release();
    EXPECT_EQ(root->GetChild(0), b);
    EXPECT_EQ(root->GetChild(1), a);
    // The range starts inside the two children but runs past the end, so nothing at all is
    // removed, not even the child at index 1.
    EXPECT_FALSE(root->Remove(1, 2));
    EXPECT_EQ(root->GetChildCount(), 2u);

    b->Release();
    ASSERT_TRUE(root->Remove(0, 1)); // drops b's last reference and, with it, the grandchild
    EXPECT_EQ(root->GetChildCount(), 1u);
    uint64_t id = CaptureAndShow();
    std::vector<TreeNode*> destroyed = notify.Destroyed();
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(notify.BitsOf(root, id) & kChangeChildrenRemoved, uint32_t(kChangeChildrenRemoved));

    // The root's last reference takes the whole tree.
    a->Release();
    root->Release();
    CaptureAndShow();
    // The notifier's list keeps growing: b and its grandchild from before, and now a and the root.
    EXPECT_EQ(notify.Destroyed().size(), 4u);
}

TEST_F(TreeFixture, InsertingIntoASharedChildBlockLeavesTheShownVersionAlone) {
    TreeRoot* root = context.CreateRootNode();
    std::vector<TreeContainer*> kids;
    for (int i = 0; i < 4; ++i) {
        kids.push_back(context.CreateContainerNode());
        root->AddChild(kids.back());
    }
    // After the display, the shown version and the one being edited start from the same four
    // children.
    CaptureAndShow();
    TreeContainer* extra = context.CreateContainerNode();
    root->Insert(2, extra);
    EXPECT_EQ(root->GetChildCount(), 5u);
    EXPECT_EQ(root->GetChild(2), extra);
    // The render data must not move until the next capture is displayed, even though the node
    // already reports five children.
    EXPECT_EQ(root->GetRenderData()->GetChildCount(), 4u);
    EXPECT_EQ(root->GetRenderData()->GetChild(2), kids[2]);
    CaptureAndShow();
    EXPECT_EQ(root->GetRenderData()->GetChild(2), extra);

    extra->Release();
    for (TreeContainer* k : kids)
        k->Release();
    root->Release();
}

TEST_F(TreeFixture, SetVisibleRecordsOnlyARealChangeAndListsTheParent) {
    TreeRoot* root = context.CreateRootNode();
    TreeContainer* node = context.CreateContainerNode();
    root->AddChild(node);
    CaptureAndShow();

    // Nodes start out visible, so this sets the value they already have.
    node->SetVisible(true);
    EXPECT_FALSE(context.HasChanges());
    node->SetVisible(false);
    // A visibility change puts the parent on the propagate list, not the node itself.
    EXPECT_FALSE(node->IsOnPropagateList());
    EXPECT_TRUE(root->IsOnPropagateList());
    uint64_t id = CaptureAndShow();
    // Compares the full set of bits, so any other change recorded along with visibility would
    // fail.
    EXPECT_EQ(notify.BitsOf(node, id), uint32_t(kChangeVisible));
    EXPECT_FALSE(node->GetRenderData()->IsVisible());

    node->Release();
    root->Release();
}

// When a node first becomes 3D, its ancestors are told that they have a 3D descendant; the walk up
// stops at an ancestor that is 3D already.
TEST_F(TreeFixture, SetMatrix3DMarksAncestorsUpToTheFirst3DOne) {
    TreeRoot* root = context.CreateRootNode();
    TreeContainer* grandparent = context.CreateContainerNode();
    TreeContainer* parent = context.CreateContainerNode();
    TreeContainer* child = context.CreateContainerNode();
    root->AddChild(grandparent);
    grandparent->AddChild(parent);
    parent->AddChild(child);
    // Setting any 3D matrix, even a default one, makes the node 3D, and this is where the walk
    // from the child has to stop.
    grandparent->SetMatrix3D(Matrix3x4());
    CaptureAndShow();

    child->SetMatrix3D(Matrix3x4(1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7));
    uint64_t id = CaptureAndShow();
    // Bit 0x1 marks a new matrix and 0x2000 the switch to 3D; the child and its parent get both,
    // the grandparent neither.
    EXPECT_EQ(notify.BitsOf(child, id) & 0x2001u, 0x2001u);
    EXPECT_EQ(notify.BitsOf(parent, id) & 0x2001u, 0x2001u);
    EXPECT_EQ(notify.BitsOf(grandparent, id) & 0x2001u, 0u);
    EXPECT_TRUE(parent->GetReadOnlyData()->flags & kNodeHas3DDescendant);
    EXPECT_FALSE(grandparent->GetReadOnlyData()->flags & kNodeHas3DDescendant);
    EXPECT_TRUE(child->GetReadOnlyData()->Is3D());
    EXPECT_FLOAT_EQ(child->GetRenderData()->matrix.M[2][3], 7.0f);

    child->SetMatrix3D(Matrix3x4());
    id = CaptureAndShow();
    EXPECT_EQ(notify.BitsOf(child, id) & 0x2001u, 0x1u) << "already 3D: matrix bit only";
    // The child was 3D before this call, so there is no switch to pass on and the parent stays
    // unmarked.
    EXPECT_EQ(notify.BitsOf(parent, id) & 0x2001u, 0u);

    child->ClearMatrix3D();
    EXPECT_FALSE(child->GetReadOnlyData()->Is3D());

    child->Release();
    parent->Release();
    grandparent->Release();
    root->Release();
}

// A mask relation has two ends: the node holds a reference to its mask, and the mask has the node
// as its parent and as its mask owner state. Both ends have to be set and cleared together.
TEST_F(TreeFixture, RemovingAMaskReleasesItAndClearsTheRelation) {
    TreeRoot* root = context.CreateRootNode();
    TreeContainer* node = context.CreateContainerNode();
    TreeContainer* mask = context.CreateContainerNode();
    root->AddChild(node);
    node->SetMask(mask);
    EXPECT_EQ(mask->GetParent(), node);
    EXPECT_TRUE(mask->GetReadOnlyData()->IsMask());
    EXPECT_TRUE(node->GetReadOnlyData()->HasMask());
    EXPECT_EQ(mask->GetState(kStateMaskOwner)->value, node);
    mask->Release(); // the masked node holds the last reference
    CaptureAndShow();
    EXPECT_TRUE(notify.Destroyed().empty());

    node->SetMask(nullptr);
    EXPECT_FALSE(node->GetReadOnlyData()->HasMask());
    // The mask loses its last reference above, but the notifier hears of it only when the next
    // capture is displayed.
    uint64_t id = CaptureAndShow();
    ASSERT_EQ(notify.Destroyed().size(), 1u);
    EXPECT_EQ(notify.Destroyed()[0], mask);
    EXPECT_NE(notify.BitsOf(node, id) & kChangeMask, 0u);

    node->Release();
    root->Release();
}

// The mask outlives its node here, so the dying node has to clear the mask's parent link, flag and
// owner state, which would otherwise point at a destroyed node.
TEST_F(TreeFixture, DestroyingAMaskedNodeFreesTheMaskRelation) {
    TreeRoot* root = context.CreateRootNode();
    TreeContainer* node = context.CreateContainerNode();
    TreeContainer* mask = context.CreateContainerNode();
    root->AddChild(node);
    node->SetMask(mask);
    node->Release();
    root->Remove(0, 1); // node dies; the mask survives through the test's reference
    EXPECT_EQ(mask->GetParent(), nullptr);
    EXPECT_FALSE(mask->GetReadOnlyData()->IsMask());
    EXPECT_EQ(mask->GetState(kStateMaskOwner), nullptr);
    EXPECT_EQ(mask->GetRefCount(), 1u);
    mask->Release();
    root->Release();
}

// Cloning a root gives an ordinary container that can sit anywhere in a tree. Matrix, colour
// transform and states are carried over, and children and mask are cloned rather than shared.
TEST_F(TreeFixture, CloneOfARootIsAContainerWithStatesMaskAndChildren) {
    TreeRoot* root = context.CreateRootNode();
    Viewport viewport;
    viewport.BufferWidth = 640;
    viewport.Width = 640;
    root->SetViewport(viewport);
    root->SetMatrix(Translation(3, 4));
    root->SetBlendMode(5);
    TreeContainer* child = context.CreateContainerNode();
    TreeContainer* mask = context.CreateContainerNode();
    root->AddChild(child);
    root->SetMask(mask);
    // The argument names the change to record, and the returned data belongs to the version being
    // edited.
    root->GetWritableData(kChangeCxform)->cxform = Cxform(0.5f, 1, 1, 1, 0, 0, 0, 0);

    // The clone goes into a second context, so each node under it has to belong there too and
    // cannot point back into the first.
    Context other(nullptr);
    TreeNode* clone = root->Clone(&other);
    ASSERT_NE(clone, nullptr);
    const NodeData* data = clone->GetReadOnlyData();
    EXPECT_EQ(data->kind, kNodeContainer);
    EXPECT_EQ(data->GetMatrix(), Translation(3, 4));
    EXPECT_FLOAT_EQ(data->cxform.M[0][0], 0.5f);
    EXPECT_EQ(StateValueToInt(clone->GetState(kStateBlendMode)->value), 5);
    auto* container = static_cast<TreeContainer*>(clone);
    ASSERT_EQ(container->GetChildCount(), 1u);
    EXPECT_NE(container->GetChild(0), child);
    EXPECT_EQ(container->GetChild(0)->GetContext(), &other);
    const NodeState* cloneMask = clone->GetState(kStateMask);
    ASSERT_NE(cloneMask, nullptr);
    EXPECT_NE(cloneMask->value, mask);
    // The mask's parent link must lead to the clone, not to the original root.
    EXPECT_EQ(static_cast<TreeNode*>(cloneMask->value)->GetParent(), clone);

    clone->Release();
    child->Release();
    mask->Release();
    root->Release();
}

// A 2D matrix has only two rows. Copying it onto a 3D node replaces those two and leaves the
// third, so the node stays 3D and keeps its depth of 42.
TEST_F(TreeFixture, CopyStatesFrom2DOnto3DCopiesTwoRows) {
    TreeContainer* flat = context.CreateContainerNode();
    TreeContainer* deep = context.CreateContainerNode();
    flat->SetMatrix(Translation(8, 9));
    flat->SetBlendMode(3);
    flat->SetScale9Grid(RectF(0, 0, 5, 5));
    flat->SetVisible(false);
    deep->SetMatrix3D(Matrix3x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 42));

    deep->CopyStatesFrom(flat);
    const NodeData* data = deep->GetReadOnlyData();
    EXPECT_TRUE(data->Is3D());
    EXPECT_FLOAT_EQ(data->matrix.M[0][3], 8.0f);
    EXPECT_FLOAT_EQ(data->matrix.M[1][3], 9.0f);
    EXPECT_FLOAT_EQ(data->matrix.M[2][3], 42.0f);
    EXPECT_FALSE(data->IsVisible());
    EXPECT_EQ(StateValueToInt(deep->GetState(kStateBlendMode)->value), 3);
    EXPECT_NE(deep->GetState(kStateScale9Grid), nullptr);

    flat->Release();
    deep->Release();
}

// Each data version of a shape holds its own reference to the mesh provider, so an old provider is
// let go only when the last version that names it has gone.
TEST_F(TreeFixture, ShapeNodeHoldsItsProviderPerVersion) {
    // The providers live on the stack and start with a count of 0, so the counts below are exactly
    // what the node versions hold.
    FakeMeshProvider first(RectF(0, 0, 10, 10));
    FakeMeshProvider second(RectF(0, 0, 20, 20));
    TreeRoot* root = context.CreateRootNode();
    TreeShape* shape = context.CreateShapeNode();
    root->AddChild(shape);
    shape->SetShape(&first);
    EXPECT_EQ(first.GetRefCount(), 1);
    CaptureAndShow();
    shape->SetShape(&second);
    EXPECT_EQ(first.GetRefCount(), 1) << "the shown version keeps the old provider";
    EXPECT_EQ(second.GetRefCount(), 1);
    CaptureAndShow();
    CaptureAndShow();
    context.Capture(); // releases the snapshot that replaced the first provider's version
    EXPECT_EQ(first.GetRefCount(), 0);
    EXPECT_EQ(shape->GetRenderData()->GetProvider(), &second);

    shape->Release();
    root->Release();
    // The fixture's context outlives these local providers, so the captures that release the last
    // versions must run before the test body ends.
    CaptureAndShow();
    CaptureAndShow();
    context.Capture();
    EXPECT_EQ(second.GetRefCount(), 0);
}
