/*
 * Checks the per-node state set, the node setters that fill it, and the blend mode flag table. The
 * set tests drive NodeStateSet directly and read reference counts after each step, while the
 * NodeStates tests go through a Context, where a setter writes to the node's current version and
 * Capture followed by DisplayAllCaptures makes that version the shown one. Two kinds of ownership
 * run through the file: state objects are counted once per data version, and node references once
 * per node. The tests release their own references by hand, so the expected counts include them.
 */
#include <gtest/gtest.h>

#include "kernel/string/String.h"
#include "render/context/RenderContext.h"
#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStateSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "support/render/RecordingRenderNotifier.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::RecordingRenderNotifier;

namespace {

// A counted state object with a reference of its own, so that tests read the set's share.
struct HeldGrid {
    // The object starts with the one reference that belongs to this holder, so SetShare subtracts
    // 1 and gives 0 when no set holds the object.
    Scale9GridState* object = new Scale9GridState(RectF(0, 0, 1, 1));
    ~HeldGrid() { object->Release(); }
    void* Value() const { return ToStateValue(object); }
    int SetShare() const { return object->GetRefCount() - 1; }
};

// Set takes this type descriptor, while Get, GetValue and Remove take the plain kind number.
const NodeStateType* Kind(uint32_t kind) {
    return GetNodeStateType(kind);
}

} // namespace

TEST(NodeStateSet, MovesBetweenInlineAndBlockForms) {
    NodeStateSet set;
    HeldGrid grid, bounds;
    EXPECT_TRUE(set.IsEmpty());

    ASSERT_TRUE(set.Set(Kind(kStateScale9Grid), grid.Value()));
    EXPECT_EQ(set.GetCount(), 1u);
    EXPECT_EQ(grid.SetShare(), 1);

    // A blend mode is an integer packed into the value itself, so it has no count to check, unlike
    // the two grids around it.
    ASSERT_TRUE(set.Set(Kind(kStateBlendMode), ToStateValue(3)));
    ASSERT_TRUE(set.Set(Kind(kStateUnexpandedBounds), bounds.Value()));
    EXPECT_EQ(set.GetCount(), 3u);
    EXPECT_EQ(grid.SetShare(), 1) << "moving into a block keeps one reference per value";
    EXPECT_EQ(StateValueToInt(set.GetValue(kStateBlendMode)), 3);

    // Replacing a value in place releases the old one.
    ASSERT_TRUE(set.Set(Kind(kStateBlendMode), ToStateValue(7)));
    EXPECT_EQ(set.GetCount(), 3u);
    EXPECT_EQ(StateValueToInt(set.GetValue(kStateBlendMode)), 7);

    // Going from three values to two keeps the block; the next removal leaves one value, which
    // must move inline without gaining or losing a reference.
    EXPECT_TRUE(set.Remove(kStateUnexpandedBounds));
    EXPECT_EQ(bounds.SetShare(), 0);
    EXPECT_EQ(set.GetCount(), 2u);
    EXPECT_TRUE(set.Remove(kStateBlendMode));
    EXPECT_EQ(set.GetCount(), 1u) << "one of two left: back inline";
    EXPECT_EQ(set.GetValue(kStateScale9Grid), grid.Value());
    EXPECT_EQ(grid.SetShare(), 1);

    // Removing a kind that the set does not hold reports false and leaves the remaining value
    // alone.
    EXPECT_FALSE(set.Remove(kStateFilters));
    EXPECT_TRUE(set.Remove(kStateScale9Grid));
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(grid.SetShare(), 0);
    EXPECT_EQ(set.Get(kStateKindCount), nullptr) << "an unregistered kind is never found";
}

TEST(NodeStateSet, CopiesHoldObjectReferencesAndNotNodeReferences) {
    Context context(nullptr);
    TreeContainer* node = context.CreateContainerNode();
    HeldGrid grid;
    {
        NodeStateSet set;
        ASSERT_TRUE(set.Set(Kind(kStateScale9Grid), grid.Value()));
        ASSERT_TRUE(set.Set(Kind(kStateTopmostOriginalParent), node));
        // One reference is the test's own and one was taken by Set.
        EXPECT_EQ(node->GetRefCount(), 2u);

        NodeStateSet copy;
        ASSERT_TRUE(copy.CopyFrom(set));
        EXPECT_EQ(grid.SetShare(), 2) << "each data version holds its object";
        EXPECT_EQ(node->GetRefCount(), 2u) << "a node reference belongs to the node, not the version";

        // Clear drops the copy's object reference only; releasing the node here as well would take
        // away the reference that the first set still accounts for.
        copy.Clear();
        EXPECT_EQ(grid.SetShare(), 1);
        EXPECT_EQ(node->GetRefCount(), 2u);

        // A dying node drops its node references; its versions later drop their objects.
        set.ReleaseNodeParts();
        EXPECT_EQ(node->GetRefCount(), 1u);
        EXPECT_EQ(grid.SetShare(), 1);
        // Clear comes after ReleaseNodeParts because it gives back objects but not node
        // references.
        set.Clear();
        EXPECT_EQ(grid.SetShare(), 0);
    }
    node->Release();
}

TEST(NodeStateSet, RemovingANodeStateFromABlockReleasesItWhole) {
    Context context(nullptr);
    TreeContainer* node = context.CreateContainerNode();
    HeldGrid grid, other;
    NodeStateSet set;
    ASSERT_TRUE(set.Set(Kind(kStateScale9Grid), grid.Value()));
    ASSERT_TRUE(set.Set(Kind(kStateTopmostOriginalParent), node));
    ASSERT_TRUE(set.Set(Kind(kStateUnexpandedBounds), other.Value()));
    EXPECT_EQ(node->GetRefCount(), 2u);
    // Unlike Clear, Remove gives back the node reference too, and the values on either side of it
    // in the block keep theirs.
    EXPECT_TRUE(set.Remove(kStateTopmostOriginalParent));
    EXPECT_EQ(node->GetRefCount(), 1u);
    EXPECT_EQ(grid.SetShare(), 1);
    EXPECT_EQ(other.SetShare(), 1);
    set.Clear();
    node->Release();
}

TEST(NodeStates, SettersStoreNewObjectsAndLeaveOlderVersionsAlone) {
    RecordingRenderNotifier notify;
    Context context(nullptr);
    TreeRoot* root = context.CreateRootNode();
    TreeContainer* node = context.CreateContainerNode();
    root->AddChild(node);
    node->SetRendererString(String("first"));
    node->SetRendererFloat(2.5f);
    context.Capture();
    // Once displayed, this version is what GetRenderData returns, while the node's own getters
    // read the version being edited.
    context.DisplayAllCaptures(&notify, 0);

    // The batching flag, string and float share one RendererUserData object, so each setter must
    // build a new object that carries over the members it does not change.
    node->DisableBatching(true);
    node->SetRendererString(String("second"));
    EXPECT_STREQ(node->GetRendererString(), "second");
    EXPECT_FLOAT_EQ(node->GetRendererFloat(), 2.5f) << "other members carry over";
    EXPECT_TRUE(node->IsBatchingDisabled());

    // The displayed version still shares the first object, unchanged.
    const NodeState* shown = node->GetRenderData()->GetState(kStateRendererUserData);
    ASSERT_NE(shown, nullptr);
    auto* shownData = FromStateValue<RendererUserData>(shown->value);
    EXPECT_STREQ(shownData->string.ToCStr(), "first");
    EXPECT_EQ(shownData->batchingDisabled, 0);
    EXPECT_EQ(shownData->members, uint32_t(RendererUserData::kHasString | RendererUserData::kHasFloat));

    node->Release();
    root->Release();
}

TEST(NodeStates, SettersWithUnchangedOrEmptyValues) {
    Context context(nullptr);
    TreeContainer* node = context.CreateContainerNode();
    // Capturing takes up the changes made by creating the node, so HasChanges starts out false for
    // the checks below.
    context.Capture();
    EXPECT_FALSE(context.HasChanges());

    // Nothing recorded for values that change nothing.
    node->SetFilters(nullptr);
    FilterSet* empty = new FilterSet();
    node->SetFilters(empty);
    node->SetVisible(true);
    node->SetEdgeAAMode(0);
    EXPECT_FALSE(context.HasChanges());

    node->SetScale9Grid(RectF(0, 0, 10, 10));
    EXPECT_NE(node->GetState(kStateScale9Grid), nullptr);
    // The left edge 10 lies beyond the right edge 0, which makes the grid inverted.
    node->SetScale9Grid(RectF(10, 0, 0, 10));
    EXPECT_EQ(node->GetState(kStateScale9Grid), nullptr) << "an inverted grid removes the state";

    node->SetBlendMode(3);
    EXPECT_EQ(StateValueToInt(node->GetState(kStateBlendMode)->value), 3);
    // Mode 0 is stored as the absence of the state, not as a state with value 0.
    node->SetBlendMode(0);
    EXPECT_EQ(node->GetState(kStateBlendMode), nullptr);

    // Filters: the node keeps a deep copy; an empty set removes it.
    FilterSet* filters = new FilterSet(new BlurFilter());
    filters->GetFilter(0)->Release(); // the set holds the only reference now
    node->SetFilters(filters);
    const NodeState* state = node->GetState(kStateFilters);
    ASSERT_NE(state, nullptr);
    // Both the set and the filter inside it must be different objects, or later edits to the
    // caller's set would reach the node.
    EXPECT_NE(FromStateValue<FilterSet>(state->value), filters);
    EXPECT_NE(FromStateValue<FilterSet>(state->value)->GetFilter(0), filters->GetFilter(0));
    EXPECT_TRUE(node->GetReadOnlyData()->flags & kNodeHasFilters);
    // The flag in the node data has to follow the state: both go when an empty set is given.
    node->SetFilters(empty);
    EXPECT_EQ(node->GetState(kStateFilters), nullptr);
    EXPECT_FALSE(node->GetReadOnlyData()->flags & kNodeHasFilters);

    filters->Release();
    empty->Release();
    node->Release();
}

TEST(NodeStates, BlendModeStateFlags) {
    // Each row has 0x6000; modes 2, 5, 6, 7, 13 and 14 add the lowest bit, and the out-of-range
    // mode -1 gets the plain value.
    const struct {
        int32_t mode;
        uint32_t flags;
    } cases[] = {{0, 0x6000}, {1, 0x6000}, {2, 0x6001},  {3, 0x6000},  {5, 0x6001},  {6, 0x6001},
                 {7, 0x6001}, {8, 0x6000}, {13, 0x6001}, {14, 0x6001}, {15, 0x6000}, {-1, 0x6000}};
    for (const auto& c : cases)
        EXPECT_EQ(GetBlendModeStateFlags(c.mode), c.flags) << "mode " << c.mode;
}
