/*
 * Drives a display object container through a fake movie and checks what reaches its children, its
 * script and its render container. The fixture supplies the movie, one shared log and helpers that
 * place fakes into the display list by depth. Interactive fakes and the recording script write to
 * that log, so one vector shows the order between children and container; list children keep their
 * own event lists. Tests that remove a child or destroy its container first take an extra
 * reference, because they read the child afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/TreeContainer.h"
#include "rir/DisplayObjContainer.h"
#include "support/FakeInteractiveMovie.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Render::Matrix2x4;
using Rediduduv::Render::PointF;
using Rediduduv::Render::RectF;
using Rediduduv::Render::TreeNode;
using Rediduduv::Test::FakeInteractive;
using Rediduduv::Test::FakeInteractiveMovie;
using Rediduduv::Test::FakeListChild;

namespace {

// A clipDepth of 0 places an ordinary child; a nonzero one makes the child a clip layer over the
// depths above it, as in the point test, where depth 1 with clipDepth 5 masks depth 2.
PlaceObjectInfo PlaceAt(int32_t depth, uint16_t clipDepth = 0) {
    PlaceObjectInfo p;
    p.depth = depth;
    p.clipDepth = clipDepth;
    return p;
}

struct ContainerFixture : ::testing::Test {
    FakeInteractiveMovie movie;
    std::vector<std::string> log;

    Ptr<DisplayObjContainer> MakeContainer(DisplayObjectBase* parent = nullptr) {
        return AdoptRef(new DisplayObjContainer(nullptr, &movie, parent, 1));
    }
    // The child's reference held by the parameter ends with this call, so the returned raw pointer
    // is good only while another owner keeps the object alive. Tests that outlive the placement
    // wrap it in a Ptr.
    template <class T> T* Place(DisplayObjContainer* c, Ptr<T> child, int32_t depth, uint16_t clipDepth = 0) {
        c->GetDisplayList().AddDisplayObject(c, PlaceAt(depth, clipDepth), child, false);
        return child;
    }
    FakeInteractive* PlaceInteractive(DisplayObjContainer* c, int32_t depth, int32_t id) {
        FakeInteractive* o = Place(c, AdoptRef(new FakeInteractive(&movie, c, id)), depth);
        o->log = &log;
        return o;
    }
    // Shapes share the same constructor value 5, so tests tell them apart by pointer and depth.
    FakeListChild* PlaceShape(DisplayObjContainer* c, int32_t depth, RectF bounds, uint16_t clipDepth = 0) {
        return Place(c, AdoptRef(new FakeListChild(&movie, c, 5, bounds)), depth, clipDepth);
    }
};

// The script side of a container: records what reaches it.
class RecordingScript : public DisplayObjectScriptInterface {
public:
    // Keeps only a pointer to the vector, which must outlive the script.
    explicit RecordingScript(std::vector<std::string>* log) : log_(log) {}
    bool OnEvent(const DisplayEvent& event) override {
        log_->push_back("own key " + std::to_string(event.id));
        return true;
    }
    bool OnMouseEvent(const DisplayEvent& event) override {
        log_->push_back("own mouse " + std::to_string(event.id));
        return true;
    }

private:
    std::vector<std::string>* log_;
};

} // namespace

TEST_F(ContainerFixture, NewContainerCarriesClassFlags) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    EXPECT_EQ(c->GetFlags(), 0x4380);
    EXPECT_EQ(c->GetObjectType(), 1);
    EXPECT_EQ(c->GetCharacterDef(), nullptr);
    EXPECT_EQ(c->GetChildCount(), 0u);
    // Index 0 is already past the end of an empty container, and the answer is null.
    EXPECT_EQ(c->GetChildAt(0), nullptr);
}

TEST_F(ContainerFixture, LevelInsertionSetsFocusRectanglePlayListAndGroups) {
    Ptr<DisplayObjContainer> level0 = MakeContainer();
    level0->OnInsertionAsLevel(0);
    EXPECT_TRUE(level0->HasInteractiveFlag(0x180));
    EXPECT_EQ(level0->PeekFocusGroupMask(), 0xFFFF);
    EXPECT_TRUE(level0->IsInPlayList());

    // Later levels take their 0x180 bits from level 0, so the movie has to know level 0 before
    // they are inserted.
    movie.level0 = level0;
    level0->SetInteractiveFlags(0x100, 0x80); // focus rectangle disabled at level 0
    Ptr<DisplayObjContainer> level3 = MakeContainer();
    level3->OnInsertionAsLevel(3);
    EXPECT_EQ(level3->GetInteractiveFlags() & 0x180, 0x100u);

    // Only the bits at insertion time count: level 3 came in with 0x100 alone, while level 4 comes
    // in after both bits are set again and gets 0x180.
    level0->SetInteractiveFlags(0x180);
    Ptr<DisplayObjContainer> level4 = MakeContainer();
    level4->OnInsertionAsLevel(4);
    EXPECT_EQ(level4->GetInteractiveFlags() & 0x180, 0x180u);

    // A negative level gets neither bit, although level 0 has both at this point.
    Ptr<DisplayObjContainer> negative = MakeContainer();
    negative->OnInsertionAsLevel(-2);
    EXPECT_EQ(negative->GetInteractiveFlags() & 0x180, 0u);
}

// Children are called in rising depth, then the container's own script. Child 2 is hidden and
// skipped, and the shape at depth 4 writes nothing to the log.
TEST_F(ContainerFixture, KeyEventsGoToVisibleChildrenInOrderThenSelf) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    RecordingScript script(&log);
    c->SetScriptInterfaceOffset(&script);
    PlaceInteractive(c, 1, 1);
    PlaceInteractive(c, 2, 2)->SetVisible(false);
    PlaceInteractive(c, 3, 3);
    PlaceShape(c, 4, RectF(0, 0, 10, 10));
    DisplayEvent key;
    key.id = DisplayEvent::kKeyDown;
    uint8_t handled = 0;
    c->PropagateKeyEvent(key, &handled);
    EXPECT_EQ(log, (std::vector<std::string>{"key 1", "key 3", "own key 64"}));

    log.clear();
    // Hiding the container stops the whole branch: neither its visible children nor its own script
    // hear the key.
    c->SetVisible(false);
    c->PropagateKeyEvent(key, &handled);
    EXPECT_TRUE(log.empty());
    // The script is declared after the container and so is destroyed before it; detaching it keeps
    // the container from holding a dead pointer.
    c->SetScriptInterfaceOffset(nullptr);
}

// The reverse of the key order: depth 3 is on top but hidden, so child 2 hears the event first,
// then child 1, then the script.
TEST_F(ContainerFixture, MouseEventsGoFromTopChildDownThenSelf) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    RecordingScript script(&log);
    c->SetScriptInterfaceOffset(&script);
    PlaceInteractive(c, 1, 1);
    PlaceInteractive(c, 2, 2);
    PlaceInteractive(c, 3, 3)->SetVisible(false);
    DisplayEvent down;
    down.id = DisplayEvent::kMouseDown;
    down.controllerIndex = 0;
    c->PropagateMouseEvent(down);
    EXPECT_EQ(log, (std::vector<std::string>{"mouse 2", "mouse 1", "own mouse 16"}));
    c->SetScriptInterfaceOffset(nullptr);
}

TEST_F(ContainerFixture, MouseMoveDragsTheContainerOnlyForItsMouse) {
    Ptr<DisplayObjContainer> parent = MakeContainer();
    Ptr<DisplayObjContainer> c = MakeContainer(parent);
    // The drag belongs to mouse 1. A move without a controller leaves x at 0, and a move from
    // controller 1 puts the container at the mouse position divided by 20: 200, 400 becomes 10,
    // 20.
    movie.drags[1].target = c;
    movie.mousePositions[1] = PointF(200, 400);
    DisplayEvent move;
    move.id = DisplayEvent::kMouseMove;
    move.controllerIndex = DisplayEvent::kNoController;
    c->PropagateMouseEvent(move);
    EXPECT_DOUBLE_EQ(c->GetX(), 0.0);
    move.controllerIndex = 1;
    c->PropagateMouseEvent(move);
    EXPECT_DOUBLE_EQ(c->GetX(), 10.0);
    EXPECT_DOUBLE_EQ(c->GetY(), 20.0);
}

TEST_F(ContainerFixture, ScriptRemovalSendsNoUnloadEvent) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    PlaceShape(c, 1, RectF(0, 0, 10, 10));
    FakeListChild* b = PlaceShape(c, 2, RectF(0, 0, 10, 10));
    // Keeps the child alive past its removal, so its event list and the second removal can still
    // be checked.
    Ptr<FakeListChild> hold(b);
    EXPECT_EQ(c->RemoveDisplayObject(b), 1);
    EXPECT_TRUE(b->events.empty());
    EXPECT_EQ(c->GetChildCount(), 1u);
    // The child is no longer in the list, so a second removal returns -1 and the other child
    // stays, in the render container too.
    EXPECT_EQ(c->RemoveDisplayObject(b), -1);
    EXPECT_EQ(c->GetChildrenRenderContainer()->GetChildCount(), 1u);
}

// Needs only the child, since the container is found through its parent. Unlike
// RemoveDisplayObject, this path sends the unload event.
TEST_F(ContainerFixture, RemoveSelfFromParentUsesDepthAndId) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    FakeListChild* a = PlaceShape(c, 3, RectF(0, 0, 10, 10));
    Ptr<FakeListChild> hold(a);
    DisplayObjContainer::RemoveSelfFromParent(a);
    EXPECT_EQ(c->GetChildCount(), 0u);
    EXPECT_EQ(a->events, (std::vector<uint32_t>{DisplayEvent::kUnload}));
}

TEST_F(ContainerFixture, ContainsSearchesNestedContainers) {
    Ptr<DisplayObjContainer> top = MakeContainer();
    Ptr<DisplayObjContainer> inner = MakeContainer(top);
    Place(top.Get(), inner, 1);
    FakeListChild* deep = PlaceShape(inner, 1, RectF(0, 0, 1, 1));
    Ptr<FakeListChild> stranger = AdoptRef(new FakeListChild(&movie, nullptr, 9));
    // A container counts as containing itself, but a nested one does not contain its parent.
    EXPECT_TRUE(top->Contains(top));
    EXPECT_TRUE(top->Contains(inner));
    EXPECT_TRUE(top->Contains(deep));
    EXPECT_FALSE(top->Contains(stranger));
    EXPECT_FALSE(inner->Contains(top));
    // The nested container's node sits in the outer node, the shape's in the inner one.
    EXPECT_EQ(top->GetChildrenRenderContainer()->GetChild(0), inner->PeekRenderNode());
    EXPECT_EQ(inner->GetChildrenRenderContainer()->GetChild(0), deep->PeekRenderNode());
}

TEST_F(ContainerFixture, PointTestCountsBoundsEdgesAndRespectsClipLayers) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    PlaceShape(c, 1, RectF(0, 0, 100, 100));
    // The right edge at x = 100 still counts as a hit; 100.5 is outside.
    EXPECT_TRUE(c->PointTestLocal(PointF(100, 50), 0));
    EXPECT_FALSE(c->PointTestLocal(PointF(100.5f, 50), 0));

    // A clip layer over the left half: the masked child is hit only where the layer is.
    Ptr<DisplayObjContainer> clipped = MakeContainer();
    PlaceShape(clipped, 1, RectF(0, 0, 50, 100), 5);
    PlaceShape(clipped, 2, RectF(0, 0, 100, 100));
    EXPECT_TRUE(clipped->PointTestLocal(PointF(20, 20), 1));
    // The point lies inside the masked child (0 to 100) but outside the layer (0 to 50), so the
    // child is not hit.
    EXPECT_FALSE(clipped->PointTestLocal(PointF(80, 20), 1));
    DisplayObjContainer::ClipVisibility vis;
    clipped->ComputeClipVisibility(&vis, PointF(80, 20));
    // There is one entry for each child, the layer included; entry 1 is the masked child, hidden
    // at this point.
    EXPECT_EQ(vis.GetSize(), 2u);
    EXPECT_EQ(vis[1], 0);
    // The clip layer itself is never hit.
    Ptr<DisplayObjContainer> onlyLayer = MakeContainer();
    PlaceShape(onlyLayer, 1, RectF(0, 0, 50, 100), 5);
    EXPECT_FALSE(onlyLayer->PointTestLocal(PointF(20, 20), 1));

    c->SetInteractiveFlags(InteractiveObject::kHitTestDisabled);
    EXPECT_FALSE(c->PointTestLocal(PointF(50, 50), 0));
}

TEST_F(ContainerFixture, PointTestWithVisibleOnlySkipsHiddenChildren) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    PlaceShape(c, 1, RectF(0, 0, 100, 100))->SetVisible(false);
    EXPECT_TRUE(c->PointTestLocal(PointF(10, 10), 1));
    // 3 adds bit 2 to the 1 used above, and that bit makes hidden children miss.
    EXPECT_FALSE(c->PointTestLocal(PointF(10, 10), 3));
}

// Each setting is made after the children are placed, so the setters themselves have to pass the
// value down.
TEST_F(ContainerFixture, SettingsPropagateToChildren) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    FakeInteractive* a = PlaceInteractive(c, 1, 1);
    FakeListChild* shape = PlaceShape(c, 2, RectF(0, 0, 1, 1));
    c->SetFocusGroupMask(0x5);
    EXPECT_EQ(a->PeekFocusGroupMask(), 0x5);
    c->SetFontChangeFlags(0x3);
    EXPECT_EQ(a->GetFontChangeFlags(), 0x3u);

    c->SetScale9Grid(RectF(10, 10, 90, 90));
    EXPECT_TRUE(c->HasFlag(DisplayObjectBase::kFlagScale9));
    EXPECT_TRUE(shape->HasFlag(DisplayObjectBase::kFlagScale9));
    EXPECT_TRUE(a->HasFlag(DisplayObjectBase::kFlagScale9));
    // An empty rectangle means no grid and clears the flag on the container and its children.
    c->SetScale9Grid(RectF());
    EXPECT_FALSE(c->HasFlag(DisplayObjectBase::kFlagScale9));
    EXPECT_FALSE(shape->HasFlag(DisplayObjectBase::kFlagScale9));
}

// The result is one enclosing rectangle, so it also covers the gap between the shapes from y = 10
// to 20.
TEST_F(ContainerFixture, BoundsJoinChildren) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    PlaceShape(c, 1, RectF(0, 0, 10, 10));
    PlaceShape(c, 2, RectF(-5, 20, 5, 40));
    RectF r = c->GetBounds(Matrix2x4::Identity);
    EXPECT_EQ(r.x1, -5);
    EXPECT_EQ(r.y1, 0);
    EXPECT_EQ(r.x2, 10);
    EXPECT_EQ(r.y2, 40);
}

TEST_F(ContainerFixture, ReplaceWithUnknownCharacterLogsAndChangesNothing) {
    Rediduduv::Test::RecordingLog recording;
    movie.log = &recording;
    Ptr<DisplayObjContainer> c = MakeContainer();
    PlaceShape(c, 1, RectF(0, 0, 1, 1));
    PlaceObjectInfo p = PlaceAt(1);
    p.characterId = 0x10000 | 42;
    // Starts as a non-null marker that is never dereferenced, so a null afterwards proves the call
    // wrote the result.
    DisplayObjectBase* out = reinterpret_cast<DisplayObjectBase*>(1);
    c->ReplaceDisplayObject(p, ASString(movie.GetStringPool()->CreateStringFromChars("x", 1)), &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(c->GetChildCount(), 1u);
    std::vector<Rediduduv::Test::RecordingLog::Message> messages = recording.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 0x31000u);
    // The message shows 42, without the 0x10000 bit of the character id.
    EXPECT_EQ(messages[0].text, "DisplayObjContainer::ReplaceDisplayObject() - unknown cid = 42");
    // The recording log is local while the movie lives on in the fixture, so the pointer must not
    // stay behind.
    movie.log = nullptr;
}

TEST_F(ContainerFixture, DestructionUnloadsChildren) {
    Ptr<FakeListChild> keep;
    {
        Ptr<DisplayObjContainer> c = MakeContainer();
        // This second reference lets the child survive its container, so the unload event and the
        // cleared parent can be read after the scope ends.
        keep = PlaceShape(c, 1, RectF(0, 0, 1, 1));
    }
    EXPECT_EQ(keep->events, (std::vector<uint32_t>{DisplayEvent::kUnload}));
    EXPECT_EQ(keep->GetParent(), nullptr);
}
