/*
 * Covers the general behaviour of display objects: defaults, names and handles, unloading,
 * visibility, colour, blending, caching, masks, scroll windows and node wrapping. Setters write to
 * a render node that is created on demand, and the render side sees the change only after a
 * capture, so the tests go through Shown or CaptureAndShow before reading render data. Masks and
 * scroll windows also touch the fake movie, whose lists of indirect transforms, mask sizes and
 * topmost objects show the bookkeeping. Peek functions are used where a test must not create the
 * node or handle it is asking about.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/string/String.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeContainer.h"
#include "rir/display/DisplayObject.h"
#include "support/fakes/FakeDisplayObjectMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Render::Matrix2x4;
using Rediduduv::Render::PointF;
using Rediduduv::Render::RectF;
using Rediduduv::Test::FakeDisplayObject;
using Rediduduv::Test::FakeDisplayObjectMovie;

namespace {

struct DisplayObjectBasics : ::testing::Test {
    FakeDisplayObjectMovie movie;

    // AdoptRef takes over the reference the new object starts with, so the count is 1 until
    // something else, such as a maskee, holds it too. The reference count checks below rely on
    // that.
    Ptr<FakeDisplayObject> Make(DisplayObjectBase* parent = nullptr, RectF bounds = RectF(0, 0, 100, 100)) {
        return AdoptRef(new FakeDisplayObject(&movie, parent, bounds));
    }
    // The data the render side sees after the next capture.
    const Render::NodeData* Shown(DisplayObjectBase* o) {
        // The object must already have a render node, because PeekRenderNode answers null until
        // something has made one. Fetch the data again after each change instead of keeping the
        // old pointer.
        movie.CaptureAndShow();
        return o->PeekRenderNode()->GetRenderData();
    }
};

// Stands in for the script side of a parent object and answers a fixed path, so that path joining
// can be tested without a script engine. It appends to the string it is given and does not clear
// it.
class PathScript : public DisplayObjectScriptInterface {
public:
    void GetAbsolutePath(String* out) const override { *out += "_level0.holder"; }
};

} // namespace

TEST_F(DisplayObjectBasics, NewObjectHasPlacementDefaults) {
    Ptr<FakeDisplayObject> o = Make();
    EXPECT_EQ(o->GetDepth(), -1);
    EXPECT_EQ(o->GetCreateFrame(), 0);
    EXPECT_EQ(o->GetFlags(), 0x4100);
    EXPECT_EQ(o->GetDisplayFlags(), 10);
    // Node and handle are made on first need; Peek shows that construction alone makes neither.
    EXPECT_EQ(o->PeekRenderNode(), nullptr);
    EXPECT_EQ(o->PeekHandle(), nullptr);
    EXPECT_EQ(o->GetObjectType(), 1);
    EXPECT_TRUE(o->AcceptsTimelineMoves());
    // The qualified call bypasses the fake's override and reaches the base class, which has no
    // mouse position to give and answers NaN.
    EXPECT_TRUE(std::isnan(Make()->DisplayObjectBase::GetMouseX()));
}

TEST_F(DisplayObjectBasics, FirstNameLookupMakesOneInstanceName) {
    // The counter is raised before it is used, so 6 leads to instance7. Later lookups, including
    // the placement name, reuse that name and leave the counter at 7.
    movie.instanceCounter = 6;
    Ptr<FakeDisplayObject> o = Make();
    EXPECT_STREQ(o->GetName().ToCStr(), "instance7");
    EXPECT_STREQ(o->GetName().ToCStr(), "instance7");
    EXPECT_STREQ(o->GetPlacementName().ToCStr(), "instance7");
    EXPECT_EQ(movie.instanceCounter, 7u);
    EXPECT_EQ(o->GetHandle()->GetObject(), o.Get());
    EXPECT_TRUE(o->GetHandle()->GetPath().IsEmpty()); // script 3 movies keep no path
}

TEST_F(DisplayObjectBasics, HandleAfterUnloadIsEmpty) {
    Ptr<FakeDisplayObject> o = Make();
    o->OnEventUnload();
    // An unloaded object still answers a handle, so callers need no null check on it, but the
    // handle leads to no object and carries no names.
    DisplayObjectHandle* h = o->GetHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetObject(), nullptr);
    EXPECT_TRUE(h->GetName().IsEmpty());
    EXPECT_TRUE(h->GetPath().IsEmpty());
    EXPECT_TRUE(h->GetPlacementName().IsEmpty());
}

TEST_F(DisplayObjectBasics, UnloadEventIsDeliveredOnce) {
    Ptr<FakeDisplayObject> o = Make();
    o->GetHandle();
    o->OnEventUnload();
    EXPECT_TRUE(o->HasFlag(DisplayObjectBase::kFlagUnloaded));
    EXPECT_TRUE(o->HasFlag(DisplayObjectBase::kFlagUnloadDelivered));
    EXPECT_EQ(o->PeekHandle()->GetObject(), nullptr);
    // Clearing this flag lets the second call set it again; the separate delivered flag is what
    // holds the event back, so the list still has one entry.
    o->ClearFlags(DisplayObjectBase::kFlagUnloaded);
    o->OnEventUnload();
    EXPECT_TRUE(o->HasFlag(DisplayObjectBase::kFlagUnloaded));
    ASSERT_EQ(o->events.size(), 1u);
    EXPECT_EQ(o->events[0], uint32_t(DisplayEvent::kUnload));
}

TEST_F(DisplayObjectBasics, HandleOutlivesObjectAndResolvesByPath) {
    Ptr<FakeDisplayObject> o = Make();
    // This Ptr takes a reference of its own, which keeps the handle alive once the object is
    // destroyed.
    Ptr<DisplayObjectHandle> handle(o->GetHandle());
    o = nullptr;
    EXPECT_EQ(handle->GetObject(), nullptr);
    // With its object gone, the handle asks the movie to look the path up. The fake records the
    // request and finds nothing.
    EXPECT_EQ(handle->ResolveObject(&movie), nullptr);
    ASSERT_EQ(movie.resolvedPaths.size(), 1u);
    EXPECT_EQ(movie.resolvedPaths[0], "");
}

TEST_F(DisplayObjectBasics, ScriptTwoPathsJoinParentPathAndName) {
    movie.avmVersion = 1;
    Ptr<FakeDisplayObject> parent = Make();
    // Declared after the parent, so it is destroyed first; that is why the parent's pointer to it
    // is cleared at the end of the test.
    PathScript script;
    parent->SetScriptInterfaceOffset(&script);
    Ptr<FakeDisplayObject> child = Make(parent);
    child->SetName(movie.GetStringPool()->CreateStringRef("clip"));
    EXPECT_STREQ(child->GetHandle()->GetPath().ToCStr(), "_level0.holder.clip");
    // Renaming rebuilds the path in the existing handle, not just the name.
    child->SetName(movie.GetStringPool()->CreateStringRef("other"));
    EXPECT_STREQ(child->GetHandle()->GetPath().ToCStr(), "_level0.holder.other");
    // Giving a name also clears the flag that marks the object as having none.
    EXPECT_EQ(child->GetDisplayFlags() & DisplayObject::kDisplayNoName, 0);
    parent->SetScriptInterfaceOffset(nullptr);
}

TEST_F(DisplayObjectBasics, PlacementNameSetsBothNames) {
    Ptr<FakeDisplayObject> o = Make();
    // Placement fills the ordinary name too, so the lookup does not generate an instance name.
    o->SetPlacementName(movie.GetStringPool()->CreateStringRef("placed"));
    EXPECT_STREQ(o->GetName().ToCStr(), "placed");
    EXPECT_STREQ(o->GetPlacementName().ToCStr(), "placed");
}

TEST_F(DisplayObjectBasics, ActionOptionsComeFromTheInteractiveAncestorsMovie) {
    Ptr<FakeDisplayObject> root = Make();
    Ptr<FakeDisplayObject> child = Make(root);
    EXPECT_FALSE(child->IsVerboseAction()); // no interactive ancestor
    // The options are looked up through the nearest interactive ancestor, so the same child
    // answers differently once the root carries this flag.
    root->SetFlags(DisplayObjectBase::kFlagInteractive);
    movie.flags = 0x4 | 0x40;
    EXPECT_TRUE(child->IsVerboseAction());
    // Error reporting works the other way round from verbosity: a set bit turns it off, so
    // clearing the flags turns it on.
    EXPECT_FALSE(child->ReportsActionErrors());
    movie.flags = 0;
    EXPECT_TRUE(child->ReportsActionErrors());
}

TEST_F(DisplayObjectBasics, VisibilityReachesTheNode) {
    Ptr<FakeDisplayObject> shown = Make();
    shown->SetVisible(true);
    EXPECT_EQ(shown->PeekRenderNode(), nullptr); // no node made for the default

    Ptr<FakeDisplayObject> hidden = Make();
    hidden->SetVisible(false);
    ASSERT_NE(hidden->PeekRenderNode(), nullptr);
    EXPECT_FALSE(Shown(hidden)->IsVisible());
    // Showing the object again has to write to the node, which by now exists and says hidden; the
    // shortcut for the default holds only while there is no node.
    hidden->SetVisible(true);
    EXPECT_TRUE(Shown(hidden)->IsVisible());
}

TEST_F(DisplayObjectBasics, BlendModesOneAndZeroLeaveNoState) {
    // Modes 0 and 1 both mean no blend state on the node, and GetBlendMode, which reads the node,
    // answers 0 for both. The stored mode still tells them apart.
    struct Case {
        uint8_t mode;
        int32_t nodeState; // 0: none
    } cases[] = {{0, 0}, {1, 0}, {3, 3}, {14, 14}};
    for (const Case& c : cases) {
        Ptr<FakeDisplayObject> o = Make();
        o->SetBlendMode(c.mode);
        const Render::NodeData* data = Shown(o);
        const Render::NodeState* s = data->GetState(Render::kStateBlendMode);
        EXPECT_EQ(s ? Render::StateValueToInt(s->value) : 0, c.nodeState) << int(c.mode);
        EXPECT_EQ(o->GetBlendMode(), uint8_t(c.nodeState)) << int(c.mode);
        EXPECT_EQ(o->GetStoredBlendMode(), c.mode);
    }
}

TEST_F(DisplayObjectBasics, AlphaAndColourTransform) {
    Ptr<FakeDisplayObject> o = Make();
    EXPECT_DOUBLE_EQ(o->GetAlpha(), 100.0);
    // NaN is refused before a node is made or the timeline is switched off.
    o->SetAlpha(std::nan(""));
    EXPECT_EQ(o->PeekRenderNode(), nullptr);
    EXPECT_TRUE(o->AcceptsTimelineMoves());

    o->SetCxform(Render::Cxform(0.5f, 1, 1, 1, 0.25f, 0, 0, 0));
    o->SetAlpha(50);
    EXPECT_FALSE(o->AcceptsTimelineMoves());
    const Render::Cxform& shown = Shown(o)->cxform;
    // Alpha is the fourth multiplier, and 50% turns it from 1 into 0.5. The red factor and the red
    // offset set before it must survive.
    EXPECT_EQ(shown, Render::Cxform(0.5f, 1, 1, 0.5f, 0.25f, 0, 0, 0));
    EXPECT_DOUBLE_EQ(o->GetAlpha(), 50.0);
}

TEST_F(DisplayObjectBasics, MatrixReachesTheNode) {
    Ptr<FakeDisplayObject> o = Make();
    Matrix2x4 m = Matrix2x4::FromAffine(2, 0, 40, 0, 3, 60);
    o->SetMatrix(m);
    EXPECT_EQ(Shown(o)->GetMatrix(), m);
    EXPECT_EQ(o->GetMatrix(), m);
}

TEST_F(DisplayObjectBasics, CacheAsBitmapTogglesTheFilterState) {
    Ptr<FakeDisplayObject> o = Make();
    EXPECT_FALSE(o->GetCacheAsBitmap());
    ASSERT_NE(o->PeekRenderNode(), nullptr); // the getter makes the node
    // Switching off what was never on must not create an empty filter set.
    o->SetCacheAsBitmap(false);
    EXPECT_EQ(o->GetFilters(), nullptr);
    o->SetCacheAsBitmap(true);
    EXPECT_TRUE(o->GetCacheAsBitmap());
    // Caching is carried by the filter state even though the object has no filters, so the state
    // has to go again when caching ends.
    EXPECT_NE(Shown(o)->GetState(Render::kStateFilters), nullptr);
    o->SetCacheAsBitmap(false);
    EXPECT_FALSE(o->GetCacheAsBitmap());
    EXPECT_EQ(Shown(o)->GetState(Render::kStateFilters), nullptr);
}

TEST_F(DisplayObjectBasics, ScriptMaskLeavesItsContainerAndComesBack) {
    Ptr<FakeDisplayObject> parent = Make();
    parent->MakeContainer();
    Ptr<FakeDisplayObject> maskee = Make();
    Ptr<FakeDisplayObject> mask = Make();
    parent->AddChild(maskee);
    parent->AddChild(mask);

    maskee->SetMask(mask, true);
    EXPECT_EQ(maskee->GetMask(), mask.Get());
    EXPECT_TRUE(mask->IsUsedAsMask());
    EXPECT_EQ(mask->GetMaskee(), maskee.Get());
    EXPECT_TRUE(mask->HasIndirectTransform());
    // A mask is drawn through its maskee, so its node leaves the container, which drops from two
    // children to one. The movie's indirect list remembers the container so that the node can be
    // put back later.
    EXPECT_EQ(parent->NodeAsContainer()->GetChildCount(), 1u);
    EXPECT_TRUE(Shown(maskee)->HasMask());
    EXPECT_TRUE(mask->PeekRenderNode()->GetRenderData()->IsMask());
    ASSERT_EQ(movie.indirect.size(), 1u);
    EXPECT_EQ(movie.indirect[0].container, parent.Get());

    // Removing the mask undoes each step: the marks on the mask, the movie's entry, the place in
    // the container and the state on the maskee's node.
    maskee->SetMask(nullptr, true);
    EXPECT_EQ(maskee->GetMask(), nullptr);
    EXPECT_FALSE(mask->IsUsedAsMask());
    EXPECT_FALSE(mask->HasIndirectTransform());
    EXPECT_TRUE(movie.indirect.empty());
    EXPECT_EQ(parent->NodeAsContainer()->GetChildCount(), 2u);
    EXPECT_FALSE(Shown(maskee)->HasMask());
}

TEST_F(DisplayObjectBasics, MaskKeepsItsOwnMatrixUnderIndirectTransform) {
    Ptr<FakeDisplayObject> parent = Make();
    parent->MakeContainer();
    Ptr<FakeDisplayObject> maskee = Make();
    Ptr<FakeDisplayObject> mask = Make();
    parent->AddChild(maskee);
    parent->AddChild(mask);
    mask->SetMatrix(Matrix2x4::Translation(5, 6));
    maskee->SetMask(mask, true);
    // Moved while acting as a mask, outside its container. The getter has to answer the object's
    // own matrix, and that matrix has to be on the node once the mask is released.
    mask->SetMatrix(Matrix2x4::Translation(7, 8));
    EXPECT_EQ(mask->GetMatrix(), Matrix2x4::Translation(7, 8));
    maskee->SetMask(nullptr, true);
    EXPECT_EQ(Shown(mask)->GetMatrix(), Matrix2x4::Translation(7, 8));
}

TEST_F(DisplayObjectBasics, AncestorAsMaskIsRefused) {
    Ptr<FakeDisplayObject> parent = Make();
    parent->MakeContainer();
    Ptr<FakeDisplayObject> child = Make();
    parent->AddChild(child);
    // The parent's node contains the child's, so using it as the child's mask would make the tree
    // refer to itself. The request is turned down before either object changes.
    child->SetMask(parent, true);
    EXPECT_EQ(child->GetMask(), nullptr);
    EXPECT_FALSE(parent->IsUsedAsMask());
    EXPECT_FALSE(Shown(child)->HasMask());
}

TEST_F(DisplayObjectBasics, MaskMovesFromItsPreviousMaskee) {
    Ptr<FakeDisplayObject> a = Make();
    Ptr<FakeDisplayObject> b = Make();
    Ptr<FakeDisplayObject> mask = Make();
    a->SetMask(mask, true);
    b->SetMask(mask, true);
    EXPECT_EQ(a->GetMask(), nullptr);
    EXPECT_EQ(b->GetMask(), mask.Get());
    EXPECT_EQ(mask->GetMaskee(), b.Get());
    // One reference from the local Ptr and one from b. A count of 3 would mean that the first
    // maskee had not let go.
    EXPECT_EQ(mask->GetRefCount(), 2);
    b->SetMask(nullptr, true);
    EXPECT_EQ(mask->GetRefCount(), 1);
}

TEST_F(DisplayObjectBasics, ScrollWindowOffsetsTheContentAndMasksIt) {
    Ptr<FakeDisplayObject> o = Make();
    RectF window(100, 50, 300, 250);
    o->SetScrollRect(&window);
    const Render::NodeData* data = Shown(o);
    // The window's corner (100, 50) is brought to the object's origin by shifting the content the
    // other way.
    EXPECT_EQ(data->GetMatrix(), Matrix2x4::Translation(-100, -50));
    EXPECT_TRUE(data->HasMask());
    const ScrollRectInfo* info = o->GetScrollRect();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->maskNode.Get(), nullptr);
    // The mask rectangle moves with the shifted content, so it is offset by (100, 50) to cancel
    // that and stay at the origin. Its size is the window's, 300 - 100 by 250 - 50.
    EXPECT_EQ(info->maskNode->GetRenderData()->GetMatrix(), Matrix2x4::Translation(100, 50));
    ASSERT_EQ(movie.maskSizes.size(), 1u);
    EXPECT_EQ(movie.maskSizes[0], PointF(200, 200));
    // The getter answers the object's own matrix; the scroll shift is kept out of it.
    EXPECT_EQ(o->GetMatrix(), Matrix2x4::Identity);

    // Script moves keep the window's offset.
    o->SetMatrix(Matrix2x4::FromAffine(2, 0, 10, 0, 2, 20));
    // The shift is applied inside the object's matrix and so is scaled by it: 10 - 2 * 100 = -190
    // and 20 - 2 * 50 = -80.
    EXPECT_EQ(Shown(o)->GetMatrix(), Matrix2x4::FromAffine(2, 0, 10 - 200, 0, 2, 20 - 100));

    o->SetScrollRect(nullptr);
    data = Shown(o);
    EXPECT_EQ(data->GetMatrix(), Matrix2x4::FromAffine(2, 0, 10, 0, 2, 20));
    EXPECT_FALSE(data->HasMask());
}

// Both clip: the object's node takes the window's rectangle as its mask and the rectangle takes
// the script mask, in either order of setting; without the window the script mask is the node's.
TEST_F(DisplayObjectBasics, ScrollWindowAndScriptMaskClipTogether) {
    // Answers the node used as a mask by the given node, or null when the node is null or has no
    // mask state.
    auto maskOf = [](Render::TreeNode* n) -> Render::TreeNode* {
        const Render::NodeState* s = n ? n->GetState(Render::kStateMask) : nullptr;
        return s ? static_cast<Render::TreeNode*>(s->value) : nullptr;
    };
    // Each setter has to find what the other has already put on the node, so both orders are run
    // and must end in the same chain.
    for (bool maskFirst : {true, false}) {
        Ptr<FakeDisplayObject> o = Make();
        Ptr<FakeDisplayObject> mask = Make();
        RectF window(0, 0, 10, 10);
        if (maskFirst)
            o->SetMask(mask, true);
        o->SetScrollRect(&window);
        if (!maskFirst)
            o->SetMask(mask, true);
        EXPECT_EQ(o->GetMask(), mask.Get()) << maskFirst;
        const ScrollRectInfo* info = o->GetScrollRect();
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->maskNode.Get(), nullptr);
        EXPECT_EQ(maskOf(o->GetRenderNode()), info->maskNode.Get()) << maskFirst;
        EXPECT_EQ(maskOf(info->maskNode.Get()), mask->GetRenderNode()) << maskFirst;

        // The rectangle in the middle of the chain goes away, so the script mask has to be handed
        // back to the object's node or clipping would be lost.
        o->SetScrollRect(nullptr);
        EXPECT_EQ(o->GetScrollRect(), nullptr);
        EXPECT_EQ(maskOf(o->GetRenderNode()), mask->GetRenderNode()) << maskFirst;
        o->SetMask(nullptr, true);
        EXPECT_EQ(maskOf(o->GetRenderNode()), nullptr) << maskFirst;
        EXPECT_EQ(o->GetMask(), nullptr) << maskFirst;
    }
}

TEST_F(DisplayObjectBasics, ScrollWindowHitsUpToItsEdges) {
    Ptr<FakeDisplayObject> o = Make();
    RectF window(100, 50, 300, 250);
    o->SetScrollRect(&window);
    struct Case {
        // Points are relative to the window's corner and its size is 200 by 200, so 200 is the
        // last value inside and both edges count as hits.
        PointF point;
        bool hit;
    } cases[] = {{{0, 0}, true},
                 {{200, 200}, true},
                 {{200.5f, 10}, false},
                 {{10, 200.5f}, false},
                 {{-0.5f, 3}, false}};
    for (const Case& c : cases) {
        PointF local;
        EXPECT_EQ(o->TransformPointToLocalWithScrollRect(&local, c.point, 1, nullptr), c.hit)
            << c.point.x << "," << c.point.y;
        // The local point is filled in for misses as well, with the scroll offset added: (200.5,
        // 10) becomes (300.5, 60).
        EXPECT_FLOAT_EQ(local.x, c.point.x + 100);
        EXPECT_FLOAT_EQ(local.y, c.point.y + 50);
    }
}

TEST_F(DisplayObjectBasics, WrapMovesPlacementToTheWrapper) {
    Ptr<FakeDisplayObject> parent = Make();
    parent->MakeContainer();
    Ptr<FakeDisplayObject> o = Make();
    parent->AddChild(o);
    // Taken before wrapping, because afterwards the object answers the wrapper as its node. The
    // old node stays alive as the wrapper's child.
    Render::TreeNode* inner = o->GetRenderNode();
    o->SetMatrix(Matrix2x4::Translation(30, 40));
    o->SetCxform(Render::Cxform(0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0));
    o->SetBlendMode(3);
    o->SetVisible(false);

    Render::TreeNode* wrapper = o->WrapRenderNode();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(o->PeekRenderNode(), wrapper);
    movie.CaptureAndShow();
    // The wrapper takes over the inner node's slot in the parent, which keeps the drawing order.
    EXPECT_EQ(parent->NodeAsContainer()->GetChild(0), wrapper);
    const Render::NodeData* w = wrapper->GetRenderData();
    const Render::NodeData* n = inner->GetRenderData();
    EXPECT_EQ(w->GetMatrix(), Matrix2x4::Translation(30, 40));
    // Placement must sit on one of the two nodes only. Left on both, the translation would count
    // twice, as (60, 80), and the colour factors would drop from 0.5 to 0.25.
    EXPECT_EQ(n->GetMatrix(), Matrix2x4::Identity);
    EXPECT_EQ(w->cxform, Render::Cxform(0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0));
    EXPECT_TRUE(n->cxform.IsIdentity());
    EXPECT_FALSE(w->IsVisible());
    EXPECT_TRUE(n->IsVisible());
    EXPECT_NE(w->GetState(Render::kStateBlendMode), nullptr);
    EXPECT_EQ(n->GetState(Render::kStateBlendMode), nullptr);
    EXPECT_EQ(static_cast<Render::TreeContainer*>(wrapper)->GetChild(0), inner);
}

TEST_F(DisplayObjectBasics, RendererExtensionsForwardToTheNode) {
    Ptr<FakeDisplayObject> o = Make();
    // Before anything is set, the getters answer plain defaults: false and an empty string.
    EXPECT_FALSE(o->IsBatchingDisabled());
    EXPECT_STREQ(o->GetRendererString(), "");
    o->SetBatchingDisabled(true);
    o->SetInvertedMask(true);
    o->SetRendererString(String("glow"));
    o->SetRendererFloat(2.5f);
    EXPECT_TRUE(o->IsBatchingDisabled());
    EXPECT_TRUE(o->GetInvertedMask());
    EXPECT_STREQ(o->GetRendererString(), "glow");
    EXPECT_FLOAT_EQ(o->GetRendererFloat(), 2.5f);
    // The inverted mask setting travels as a node flag, so it shows in the render data after a
    // capture.
    EXPECT_TRUE(Shown(o)->flags & Render::kNodeInvertedMask);
}

TEST_F(DisplayObjectBasics, DestroyedMaskeeReleasesItsMask) {
    Ptr<FakeDisplayObject> mask = Make();
    {
        Ptr<FakeDisplayObject> o = Make();
        o->SetMask(mask, true);
        EXPECT_EQ(mask->GetRefCount(), 2);
    }
    EXPECT_EQ(mask->GetRefCount(), 1);
    EXPECT_FALSE(mask->IsUsedAsMask());
    EXPECT_FALSE(mask->HasIndirectTransform());
    EXPECT_TRUE(movie.indirect.empty());
}

TEST_F(DisplayObjectBasics, UnloadLeavesTheTopmostLevel) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetTopmostLevel(true);
    ASSERT_EQ(movie.topmost.size(), 1u);
    // Unloading takes the object off the movie's topmost list, which would otherwise go on naming
    // an unloaded object.
    o->OnEventUnload();
    EXPECT_TRUE(movie.topmost.empty());
}
