/*
 * Checks how a display container treats its children: the order in which key and mouse events
 * reach them, point tests and bounds, masks and clip layers, settings passed down, removal, and
 * the walks up to an ancestor. Each test builds a small tree with the fixture's helpers on one
 * fake movie, acts on a container or a leaf, then reads state back or compares the shared text log
 * that children and scripts append to. Objects that must be inspected after removal are held by an
 * extra Ptr first. Script objects declared after the container they serve are detached before the
 * test ends. The last tests build trees up to 100,000 levels deep, to show that walks, memos and
 * release do not depend on recursion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/context/tree/TreeContainer.h"
#include "rir/display/DisplayNesting.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeInteractiveMovie.h"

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

// A clipDepth of 0 gives an ordinary child. Any other value makes the child a clip layer: one at
// depth 1 with clipDepth 5 masks the child at depth 2.
PlaceObjectInfo PlaceAt(int32_t depth, uint16_t clipDepth = 0) {
    PlaceObjectInfo p;
    p.depth = depth;
    p.clipDepth = clipDepth;
    return p;
}

// GoogleTest builds a new fixture for each test, so the log starts empty. The containers and
// children receive the plain address of movie. As a fixture member it outlives the Ptrs declared
// in a test body, so it is still there when their destructors run.
struct ContainerFixture : ::testing::Test {
    FakeInteractiveMovie movie;
    std::vector<std::string> log;

    Ptr<DisplayObjContainer> MakeContainer(DisplayObjectBase* parent = nullptr) {
        return AdoptRef(new DisplayObjContainer(nullptr, &movie, parent, 1));
    }
    // Adds the child to c's display list and answers a plain pointer to it. The Ptr parameter ends
    // with the call, so for a child made in the argument the list's reference is what keeps the
    // pointer valid. A test that removes such a child and then looks at it has to take a Ptr of
    // its own beforehand.
    template <class T> T* Place(DisplayObjContainer* c, Ptr<T> child, int32_t depth, uint16_t clipDepth = 0) {
        c->GetDisplayList().AddDisplayObject(c, PlaceAt(depth, clipDepth), child, false);
        return child;
    }
    FakeInteractive* PlaceInteractive(DisplayObjContainer* c, int32_t depth, int32_t id) {
        FakeInteractive* o = Place(c, AdoptRef(new FakeInteractive(&movie, c, id)), depth);
        // The log is attached only after the child is in the list, so what the log holds comes
        // from the events a test sends later.
        o->log = &log;
        return o;
    }
    // Every shape gets the character id 5, so tests tell shapes apart by pointer, depth or bounds,
    // not by id.
    FakeListChild* PlaceShape(DisplayObjContainer* c, int32_t depth, RectF bounds, uint16_t clipDepth = 0) {
        return Place(c, AdoptRef(new FakeListChild(&movie, c, 5, bounds)), depth, clipDepth);
    }
};

// The script side of a container: records what reaches it.
class RecordingScript : public DisplayObjectScriptInterface {
public:
    explicit RecordingScript(std::vector<std::string>* log) : log_(log) {}
    // The word "own" separates the container's script from its children, whose lines read "key 1"
    // or "mouse 1". The event id is written as a number, so a key-down shows as "own key 64".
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

// Pins the state of a container made without a character definition: the exact flag word, the
// object type, and a null answer, not a failure, for child 0 of an empty list.
TEST_F(ContainerFixture, NewContainerCarriesClassFlags) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    EXPECT_EQ(c->GetFlags(), 0x4380);
    EXPECT_EQ(c->GetObjectType(), 1);
    EXPECT_EQ(c->GetCharacterDef(), nullptr);
    EXPECT_EQ(c->GetChildCount(), 0u);
    EXPECT_EQ(c->GetChildAt(0), nullptr);
}

TEST_F(ContainerFixture, LevelInsertionSetsFocusRectanglePlayListAndGroups) {
    Ptr<DisplayObjContainer> level0 = MakeContainer();
    level0->OnInsertionAsLevel(0);
    // 0x180 is two bits, 0x100 and 0x80, and the cases below tell them apart. Level 0 gets both.
    EXPECT_TRUE(level0->HasInteractiveFlag(0x180));
    EXPECT_EQ(level0->PeekFocusGroupMask(), 0xFFFF);
    EXPECT_TRUE(level0->IsInPlayList());

    // The movie has to know its level 0 before other levels are inserted, since they take their
    // 0x180 bits from it. The first argument of SetInteractiveFlags sets bits and the second
    // clears them, so level 0 is left with 0x100 alone, and level 3 ends up the same.
    movie.level0 = level0;
    level0->SetInteractiveFlags(0x100, 0x80); // focus rectangle disabled at level 0
    Ptr<DisplayObjContainer> level3 = MakeContainer();
    level3->OnInsertionAsLevel(3);
    EXPECT_EQ(level3->GetInteractiveFlags() & 0x180, 0x100u);

    level0->SetInteractiveFlags(0x180);
    Ptr<DisplayObjContainer> level4 = MakeContainer();
    level4->OnInsertionAsLevel(4);
    EXPECT_EQ(level4->GetInteractiveFlags() & 0x180, 0x180u);

    // A negative level takes neither bit, although level 0 has both at this point.
    Ptr<DisplayObjContainer> negative = MakeContainer();
    negative->OnInsertionAsLevel(-2);
    EXPECT_EQ(negative->GetInteractiveFlags() & 0x180, 0u);
}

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
    // Child 2 is hidden and the shape is not interactive, so neither leaves a line. Children 1 and
    // 3 come in list order, and the container's own script answers last.
    EXPECT_EQ(log, (std::vector<std::string>{"key 1", "key 3", "own key 64"}));

    log.clear();
    // Hiding the container stops the whole walk: neither its visible children nor its own script
    // hear the key.
    c->SetVisible(false);
    c->PropagateKeyEvent(key, &handled);
    EXPECT_TRUE(log.empty());
    // The script was declared after the container and is destroyed before it, so the container
    // must let go of the pointer here.
    c->SetScriptInterfaceOffset(nullptr);
}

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
    // Child 3 is topmost but hidden, so the walk starts at 2 and goes down to 1. This is the
    // reverse of the key order, while the container's script still comes last.
    EXPECT_EQ(log, (std::vector<std::string>{"mouse 2", "mouse 1", "own mouse 16"}));
    c->SetScriptInterfaceOffset(nullptr);
}

TEST_F(ContainerFixture, MouseMoveDragsTheContainerOnlyForItsMouse) {
    Ptr<DisplayObjContainer> parent = MakeContainer();
    Ptr<DisplayObjContainer> c = MakeContainer(parent);
    // Drags and mouse positions are kept per mouse index. Only mouse 1 drags this container, so a
    // move that names no controller must leave it at 0.
    movie.drags[1].target = c;
    movie.mousePositions[1] = PointF(200, 400);
    DisplayEvent move;
    move.id = DisplayEvent::kMouseMove;
    move.controllerIndex = DisplayEvent::kNoController;
    c->PropagateMouseEvent(move);
    EXPECT_DOUBLE_EQ(c->GetX(), 0.0);
    move.controllerIndex = 1;
    c->PropagateMouseEvent(move);
    // The mouse position is in twips and GetX answers in pixels, 20 twips each: 200 / 20 = 10, and
    // 400 / 20 = 20 for y.
    EXPECT_DOUBLE_EQ(c->GetX(), 10.0);
    EXPECT_DOUBLE_EQ(c->GetY(), 20.0);
}

TEST_F(ContainerFixture, ScriptRemovalSendsNoUnloadEvent) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    PlaceShape(c, 1, RectF(0, 0, 10, 10));
    FakeListChild* b = PlaceShape(c, 2, RectF(0, 0, 10, 10));
    // Without this reference the removal could free the shape, and the checks on b after it would
    // read freed memory.
    Ptr<FakeListChild> hold(b);
    // The answer is the index the child had, here 1 for the second of two. Once it is out of the
    // list the same call answers -1. The render container loses the node as well, so both counts
    // stay in step.
    EXPECT_EQ(c->RemoveDisplayObject(b), 1);
    EXPECT_TRUE(b->events.empty());
    EXPECT_EQ(c->GetChildCount(), 1u);
    EXPECT_EQ(c->RemoveDisplayObject(b), -1);
    EXPECT_EQ(c->GetChildrenRenderContainer()->GetChildCount(), 1u);
}

TEST_F(ContainerFixture, RemoveSelfFromParentUsesDepthAndId) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    FakeListChild* a = PlaceShape(c, 3, RectF(0, 0, 10, 10));
    Ptr<FakeListChild> hold(a);
    // The container is not passed in; it is found through the child's parent. Unlike
    // RemoveDisplayObject in the test above, this way sends the child one unload event.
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
    // A container counts as containing itself. The search goes downwards only, so the inner
    // container does not contain the top.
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
    // The right edge belongs to the bounds: x = 100 hits a shape that covers 0 to 100, and 100.5
    // misses.
    EXPECT_TRUE(c->PointTestLocal(PointF(100, 50), 0));
    EXPECT_FALSE(c->PointTestLocal(PointF(100.5f, 50), 0));

    // A clip layer over the left half: the masked child is hit only where the layer is.
    Ptr<DisplayObjContainer> clipped = MakeContainer();
    // The layer sits at depth 1 with clip depth 5, so it masks the shape at depth 2. That shape
    // spans 0 to 100, but x = 80 lies outside the layer's 0 to 50 and misses, while x = 20 lies in
    // both.
    PlaceShape(clipped, 1, RectF(0, 0, 50, 100), 5);
    PlaceShape(clipped, 2, RectF(0, 0, 100, 100));
    EXPECT_TRUE(clipped->PointTestLocal(PointF(20, 20), 1));
    EXPECT_FALSE(clipped->PointTestLocal(PointF(80, 20), 1));
    DisplayObjContainer::ClipVisibility vis;
    // There is one entry per child, by list index. Entry 1, the masked shape, is 0 because the
    // point lies outside the layer.
    clipped->ComputeClipVisibility(&vis, PointF(80, 20));
    EXPECT_EQ(vis.GetSize(), 2u);
    EXPECT_EQ(vis[1], 0);
    // The clip layer itself is never hit.
    Ptr<DisplayObjContainer> onlyLayer = MakeContainer();
    PlaceShape(onlyLayer, 1, RectF(0, 0, 50, 100), 5);
    EXPECT_FALSE(onlyLayer->PointTestLocal(PointF(20, 20), 1));

    c->SetInteractiveFlags(InteractiveObject::kHitTestDisabled);
    EXPECT_FALSE(c->PointTestLocal(PointF(50, 50), 0));
}

// A shape that counts how often its bounds are asked for.
class CountingShape : public FakeListChild {
public:
    using FakeListChild::FakeListChild;
    RectF GetBounds(const Matrix2x4& m) const override {
        ++boundsAsked;
        return FakeListChild::GetBounds(m);
    }
    // Mutable because GetBounds is const; a test sets it back to 0 before each query it measures.
    mutable int boundsAsked = 0;
};

// Containers nested 300 deep around one shape: a point test computes the subtree's bounds once,
// not once per level (quadratic in the depth), and still finds the shape and misses beside it.
TEST_F(ContainerFixture, PointTestComputesNestedBoundsOnce) {
    Ptr<DisplayObjContainer> top = MakeContainer();
    DisplayObjContainer* inner = top;
    for (int level = 0; level < 300; ++level)
        inner = Place(inner, AdoptRef(new DisplayObjContainer(nullptr, &movie, inner, 1)), 1);
    CountingShape* shape =
        Place(inner, AdoptRef(new CountingShape(&movie, inner, 5, RectF(0, 0, 10, 10))), 1);
    // The limit is at most one call, not exactly one, so a test that settles the point without the
    // shape's bounds passes too. The miss at x = 15 is measured apart from the hit, since a miss
    // could take another path through the levels.
    for (uint8_t flags : {uint8_t(0), uint8_t(1), uint8_t(3)}) {
        shape->boundsAsked = 0;
        EXPECT_TRUE(top->PointTestLocal(PointF(5, 5), flags)) << int(flags);
        EXPECT_LE(shape->boundsAsked, 1) << int(flags);
        shape->boundsAsked = 0;
        EXPECT_FALSE(top->PointTestLocal(PointF(15, 5), flags)) << int(flags);
        EXPECT_LE(shape->boundsAsked, 1) << int(flags);
    }
}

TEST_F(ContainerFixture, PointTestWithVisibleOnlySkipsHiddenChildren) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    PlaceShape(c, 1, RectF(0, 0, 100, 100))->SetVisible(false);
    // Flags 1 still hits the hidden shape. Flags 3 adds the bit with value 2, which leaves hidden
    // children out.
    EXPECT_TRUE(c->PointTestLocal(PointF(10, 10), 1));
    EXPECT_FALSE(c->PointTestLocal(PointF(10, 10), 3));
}

TEST_F(ContainerFixture, SettingsPropagateToChildren) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    FakeInteractive* a = PlaceInteractive(c, 1, 1);
    FakeListChild* shape = PlaceShape(c, 2, RectF(0, 0, 1, 1));
    c->SetFocusGroupMask(0x5);
    EXPECT_EQ(a->PeekFocusGroupMask(), 0x5);
    c->SetFontChangeFlags(0x3);
    EXPECT_EQ(a->GetFontChangeFlags(), 0x3u);

    // Setting a grid marks the container and its children, the plain shape as well as the
    // interactive one. The empty rectangle further down removes the grid and takes the mark off
    // the container and the shape.
    c->SetScale9Grid(RectF(10, 10, 90, 90));
    EXPECT_TRUE(c->HasFlag(DisplayObjectBase::kFlagScale9));
    EXPECT_TRUE(shape->HasFlag(DisplayObjectBase::kFlagScale9));
    EXPECT_TRUE(a->HasFlag(DisplayObjectBase::kFlagScale9));
    c->SetScale9Grid(RectF());
    EXPECT_FALSE(c->HasFlag(DisplayObjectBase::kFlagScale9));
    EXPECT_FALSE(shape->HasFlag(DisplayObjectBase::kFlagScale9));
}

TEST_F(ContainerFixture, BoundsJoinChildren) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    PlaceShape(c, 1, RectF(0, 0, 10, 10));
    PlaceShape(c, 2, RectF(-5, 20, 5, 40));
    // Each side is the outermost of the two shapes: x1 = min(0, -5), y1 = min(0, 20), x2 = max(10,
    // 5), y2 = max(10, 40).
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
    // No definition is registered under this id. The logged text gives 42, the id without its
    // 0x10000 bit.
    p.characterId = 0x10000 | 42;
    // A non-null start value makes the check meaningful: the call has to write null itself. The
    // pointer is never followed.
    DisplayObjectBase* out = reinterpret_cast<DisplayObjectBase*>(1);
    c->ReplaceDisplayObject(p, ASString(movie.GetStringPool()->CreateStringFromChars("x", 1)), &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(c->GetChildCount(), 1u);
    std::vector<Rediduduv::Test::RecordingLog::Message> messages = recording.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 0x31000u);
    EXPECT_EQ(messages[0].text, "DisplayObjContainer::ReplaceDisplayObject() - unknown cid = 42");
    // The recording log is local to the test and the movie outlives it, so the movie must not keep
    // its address.
    movie.log = nullptr;
}

TEST_F(ContainerFixture, DestructionUnloadsChildren) {
    // Declared outside the block so that the shape survives its container. Its unload event and
    // its cleared parent can then be read after the container is gone.
    Ptr<FakeListChild> keep;
    {
        Ptr<DisplayObjContainer> c = MakeContainer();
        keep = PlaceShape(c, 1, RectF(0, 0, 1, 1));
    }
    EXPECT_EQ(keep->events, (std::vector<uint32_t>{DisplayEvent::kUnload}));
    EXPECT_EQ(keep->GetParent(), nullptr);
}

namespace {

// A container that stands for a sprite: the sprite flag, a settable hit-area owner and
// loaded-definition entry.
class SpriteLikeContainer : public DisplayObjContainer {
public:
    SpriteLikeContainer(FakeInteractiveMovie* movie, DisplayObjectBase* parent)
        : DisplayObjContainer(nullptr, movie, parent, 3) {
        SetFlags(kFlagSprite);
    }
    DisplayObjContainer* GetHitAreaOwner() const override { return hitAreaOwner; }
    void BindEntry(LoadedDefEntry* entry) { loadedDefEntry_ = entry; }

    DisplayObjContainer* hitAreaOwner = nullptr;
};

class MouseScript : public DisplayObjectScriptInterface {
public:
    explicit MouseScript(bool takesMouse) : takesMouse_(takesMouse) {}
    bool ActsAsButton() const override { return takesMouse_; }
    // Answers "found" with no object and without looking at any child. A search that ends in
    // kTopMostFound therefore got as far as the script, and one stopped earlier, by a mask for
    // instance, does not.
    int32_t FindTopMostChild(const PointF& localPoint, TopMostResult* result, const uint8_t*) override {
        result->object = nullptr;
        result->localPoint = localPoint;
        return DisplayObjectBase::kTopMostFound;
    }

private:
    bool takesMouse_;
};

// A shape definition covering a rectangle.
class RectShapeDef : public CharacterDef {
public:
    explicit RectShapeDef(RectF rect) : rect_(rect) {}
    int32_t GetCharacterType() const override { return kCharacterShape; }
    // Tests the rectangle alone and ignores the second argument, so a hit depends only on the
    // point in the shape's own space.
    bool DefPointTestLocal(const PointF& point, bool) const override { return rect_.Contains(point); }

private:
    RectF rect_;
};

// A child that is only a DisplayObjectBase (no handle, no name).
class BareChild : public DisplayObjectBase {
public:
    BareChild(FakeInteractiveMovie* movie, DisplayObjectBase* parent) : DisplayObjectBase(movie, parent, 9) {}
    TreeNode* CreateRenderNode(Render::Context* context) override { return context->CreateContainerNode(); }
    CharacterDef* GetCharacterDef() const override { return nullptr; }
};

// Lists the tree depth first, a parent before its children, with two more spaces per level. It
// calls itself once per level, so it suits small trees; the 100,000-level test below follows its
// name tree with a loop instead.
std::vector<std::string> NameTreeLines(const DisplayNameNode* node, const std::string& indent = "") {
    std::vector<std::string> out;
    for (size_t i = 0; i < node->children.GetSize(); ++i) {
        const DisplayNameNode* child = node->children[i];
        out.push_back(indent + child->name.ToCStr());
        for (const std::string& line : NameTreeLines(child, indent + "  "))
            out.push_back(line);
    }
    return out;
}

} // namespace

TEST_F(ContainerFixture, NameTreeNamesEveryChildAndRecursesIntoContainers) {
    Ptr<DisplayObjContainer> top = MakeContainer();
    FakeInteractive* named = PlaceInteractive(top, 1, 2);
    named->SetName(movie.GetStringPool()->CreateStringRef("hero"));
    Ptr<DisplayObjContainer> inner = AdoptRef(new DisplayObjContainer(nullptr, &movie, top, 3));
    Place(top.Get(), inner, 2);
    static_cast<DisplayObject*>(inner.Get())->SetName(movie.GetStringPool()->CreateStringRef("panel"));
    Place(inner.Get(), AdoptRef(new BareChild(&movie, inner)), 1);
    PlaceShape(inner, 2, RectF(0, 0, 1, 1)); // unnamed until asked: gets an instance name

    Ptr<DisplayNameNode> root = AdoptRef(new DisplayNameNode());
    ASSERT_TRUE(top->BuildNameTree(root, nullptr));
    // The bare child has no name to give and is listed as "Unnamed". The shape receives a
    // generated instance name when the tree asks for it. Both are indented because they sit in
    // "panel".
    EXPECT_EQ(NameTreeLines(root), (std::vector<std::string>{"hero", "panel", "  Unnamed", "  instance1"}));
}

TEST_F(ContainerFixture, LoadedDefinitionEntryIsFoundUpTheParents) {
    Ptr<SpriteLikeContainer> loaded = AdoptRef(new SpriteLikeContainer(&movie, nullptr));
    Ptr<DisplayObjContainer> middle = AdoptRef(new DisplayObjContainer(nullptr, &movie, loaded, 1));
    Place(loaded.Get(), middle, 1);
    FakeListChild* leaf = PlaceShape(middle, 1, RectF(0, 0, 1, 1));
    // No object on the way up has an entry yet, so the walk runs out of parents and answers null.
    EXPECT_EQ(DisplayObjContainer::FindLoadedDefEntry(leaf), nullptr);

    LoadedDefEntry entry;
    loaded->BindEntry(&entry);
    EXPECT_EQ(DisplayObjContainer::FindLoadedDefEntry(leaf), &entry);
    // The search begins with the object itself, so the container that has the entry finds its own.
    // A null start gives null.
    EXPECT_EQ(DisplayObjContainer::FindLoadedDefEntry(loaded), &entry);
    EXPECT_EQ(DisplayObjContainer::FindLoadedDefEntry(nullptr), nullptr);
    // The entry is declared after the container and is destroyed first, so the binding is undone
    // here.
    loaded->BindEntry(nullptr);
}

TEST_F(ContainerFixture, ShapeHitFindsTheNearestSpriteThatTakesTheMouse) {
    // Declared before the containers, so both scripts outlive them and need no detaching at the
    // end.
    MouseScript takesMouse(true), ignoresMouse(false);
    Ptr<SpriteLikeContainer> outer = AdoptRef(new SpriteLikeContainer(&movie, nullptr));
    outer->SetScriptInterfaceOffset(&takesMouse);
    Ptr<SpriteLikeContainer> inner = AdoptRef(new SpriteLikeContainer(&movie, outer));
    Place(outer.Get(), inner, 1);
    inner->SetScriptInterfaceOffset(&ignoresMouse);
    FakeListChild* shape = PlaceShape(inner, 1, RectF(0, 0, 1, 1));
    shape->SetMatrix(Matrix2x4::Translation(100, 0));
    // The hit is decided by this 50x50 definition, not by the 1x1 bounds of the child. The shape
    // is moved by 100, so (110, 10) becomes (10, 10) and hits, while (10, 10) becomes (-90, 10)
    // and misses.
    RectShapeDef def(RectF(0, 0, 50, 50));

    struct Case {
        PointF point;
        bool anySprite;
        const DisplayObjectBase* skip;
        const DisplayObjectBase* expected;
    } cases[] = {
        {PointF(110, 10), false, nullptr, outer}, // inner ignores the mouse
        {PointF(110, 10), true, nullptr, inner},  // any sprite will do
        {PointF(110, 10), true, inner, outer},    // the dragged sprite is skipped
        {PointF(10, 10), true, nullptr, nullptr}, // the point is left of the moved shape
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape->HitTestFindSpriteAncestor(&def, c.point, c.anySprite, c.skip), c.expected)
            << c.point.x;

    // A sprite serving as hit area of a sprite that takes the mouse qualifies.
    Ptr<SpriteLikeContainer> owner = AdoptRef(new SpriteLikeContainer(&movie, nullptr));
    owner->SetScriptInterfaceOffset(&takesMouse);
    // The inner sprite's own script still ignores the mouse; it qualifies only through the owner
    // whose hit area it is. The answer is the inner sprite, not the owner.
    inner->hitAreaOwner = owner;
    EXPECT_EQ(shape->HitTestFindSpriteAncestor(&def, PointF(110, 10), false, nullptr), inner.Get());

    // Invisible shapes and clip layers hit nothing.
    shape->SetVisible(false);
    EXPECT_EQ(shape->HitTestFindSpriteAncestor(&def, PointF(110, 10), true, nullptr), nullptr);
    shape->SetVisible(true);
    shape->SetClipDepth(5);
    EXPECT_EQ(shape->HitTestFindSpriteAncestor(&def, PointF(110, 10), true, nullptr), nullptr);
    shape->SetClipDepth(0);
    // The owner is declared after the inner sprite and is released first, so the plain pointer to
    // it is cleared.
    inner->hitAreaOwner = nullptr;
}

TEST_F(ContainerFixture, TopMostSearchTestsAThreeDMaskWhereThePickRayMeetsIt) {
    MouseScript script(true);
    Ptr<DisplayObjContainer> c = MakeContainer();
    c->SetScriptInterfaceOffset(&script);
    c->SetFocusGroupMask(0xFFFF);
    Ptr<FakeListChild> mask = AdoptRef(new FakeListChild(&movie, nullptr, 7, RectF(0, 0, 100, 100)));
    // With identity projection and view, the ray of pick (x, y) meets the mask plane at
    // (x, y) minus the mask's translation.
    Render::Matrix3x4 shifted;
    // The translation is -50, so the ray meets the mask at pick x + 50. A pick of 0.5 gives 50.5,
    // inside 0 to 100, and a pick of 60 gives 110, outside.
    shifted.M[0][3] = -50.0f;
    mask->SetMatrix3D(shifted);
    c->SetMask(mask, false);
    ASSERT_EQ(c->GetMask(), mask.Get());

    struct Case {
        float pickX;
        int32_t expected;
    } cases[] = {{0.5f, DisplayObjectBase::kTopMostFound}, {60.0f, DisplayObjectBase::kTopMostNone}};
    for (const Case& k : cases) {
        movie.unprojection.pickX = k.pickX;
        movie.unprojection.pickY = 0.5f;
        // Far off in 2D: only the 3D pick decides.
        movie.unprojection.projection.M[0][0] = 5.0f; // stale data from another conversion
        // A new result for each round, so nothing found in the first can carry over into the
        // second.
        TopMostResult result;
        EXPECT_EQ(c->GetTopMostMouseEntity(PointF(5000, 5000), &result), k.expected) << k.pickX;
    }
    c->SetMask(nullptr, false);
}

TEST_F(ContainerFixture, ScaleNineSetupComesFromTheNearestGridOwner) {
    Ptr<DisplayObjContainer> owner = MakeContainer();
    owner->SetMatrix(Matrix2x4::Translation(1000, 0));
    Ptr<DisplayObjContainer> middle = AdoptRef(new DisplayObjContainer(nullptr, &movie, owner, 2));
    Place(owner.Get(), middle, 1);
    middle->SetMatrix(Matrix2x4::Scaling(2, 3));
    FakeListChild* shape = PlaceShape(middle, 1, RectF(0, 0, 100, 100));
    shape->SetMatrix(Matrix2x4::Translation(10, 20));

    Scale9GridSetup setup;
    EXPECT_FALSE(shape->FindScale9GridSetup(&setup)); // no grid anywhere yet

    owner->SetScale9Grid(RectF(10, 10, 90, 90));
    EXPECT_TRUE(shape->HasFlag(DisplayObjectBase::kFlagScale9));
    ASSERT_TRUE(shape->FindScale9GridSetup(&setup));
    EXPECT_EQ(setup.grid, RectF(10, 10, 90, 90));
    EXPECT_EQ(setup.ownerMatrix, Matrix2x4::Translation(1000, 0));
    // The middle container's scale applies after the shape's own translation; the owner's
    // matrix stays out.
    EXPECT_EQ(setup.accumulated, Matrix2x4::FromAffine(2, 0, 20, 0, 3, 60));
    EXPECT_EQ(setup.ownerBounds, owner->GetRectBounds(Matrix2x4::Identity));
}

TEST_F(ContainerFixture, OwnMatrixConversionIgnoresThreeDChildren) {
    Ptr<DisplayObjContainer> c = MakeContainer();
    c->SetMatrix(Matrix2x4::Translation(100, 0));
    FakeListChild* child = PlaceShape(c, 1, RectF(0, 0, 10, 10));
    child->SetMatrix3D(Render::Matrix3x4::Identity);
    // The 3D matrix is on the child, yet the container reports itself as 3D. This check makes sure
    // the conversion below really meets that case.
    ASSERT_TRUE(c->Is3D());
    movie.unprojection.pickX = movie.unprojection.pickY = 0.25f; // a 3D pick would answer this
    PointF out;
    // Only the container's translation of 100 is undone, which takes (150, 20) to (50, 20).
    c->TransformPointToLocal(&out, PointF(150, 20), true, nullptr);
    EXPECT_EQ(out, PointF(50, 20));
}

// A chain far deeper than any cap, each level 20 twips right of its parent, a shape at the
// bottom: every walk answers without a call per level (a call per level overflows the stack
// here), and the chain's release takes none either.
// Moving a small tree forgets the memos under it and keeps everyone else's, so a chain built
// downwards a small tree at a time keeps the memos above; a large tree forgets every memo. Both
// memos (the answer and the ancestor) go together; ForgetChainMemos does the same without a move.
TEST_F(ContainerFixture, ANewParentForgetsTheChainMemosUnderTheMovedTreeOnly) {
    Ptr<DisplayObjContainer> top = MakeContainer();
    DisplayObjContainer* upper = Place(top.Get(), MakeContainer(top), 1);
    upper->WriteChainMemo(true);
    upper->WriteAncestorMemo(top.Get());
    Ptr<DisplayObjContainer> small = MakeContainer();
    DisplayObjContainer* smallChild = Place(small.Get(), MakeContainer(small), 1);
    small->WriteChainMemo(false);
    smallChild->WriteChainMemo(false);
    // Null is a valid remembered ancestor. A false answer from ReadAncestorMemo means that no memo
    // is there, not that the ancestor is null.
    small->WriteAncestorMemo(nullptr);
    smallChild->WriteAncestorMemo(small.Get());
    // The moved tree has two containers, so just their memos go. The new parent keeps its answer
    // and its ancestor, as the reads below show.
    small->SetParent(upper);
    bool answer = false;
    DisplayObjectBase* ancestor = nullptr;
    EXPECT_TRUE(upper->ReadChainMemo(&answer));
    EXPECT_TRUE(answer);
    EXPECT_TRUE(upper->ReadAncestorMemo(&ancestor));
    EXPECT_EQ(ancestor, top.Get());
    EXPECT_FALSE(small->ReadChainMemo(&answer));
    EXPECT_FALSE(smallChild->ReadChainMemo(&answer));
    EXPECT_FALSE(small->ReadAncestorMemo(&ancestor));
    EXPECT_FALSE(smallChild->ReadAncestorMemo(&ancestor));
    // Written again so that its loss can only come from ForgetChainMemos, which is called without
    // a move.
    smallChild->WriteAncestorMemo(small.Get());
    small->ForgetChainMemos();
    EXPECT_FALSE(smallChild->ReadAncestorMemo(&ancestor));
    EXPECT_TRUE(upper->ReadAncestorMemo(&ancestor));

    Ptr<DisplayObjContainer> large = MakeContainer();
    DisplayObjContainer* deepest = large;
    for (int level = 0; level < 100; ++level)
        deepest = Place(deepest, MakeContainer(deepest), 1);
    deepest->WriteChainMemo(false);
    deepest->WriteAncestorMemo(large.Get());
    upper->WriteChainMemo(true);
    // The moved tree now has 101 containers and goes under top, beside upper and not below it. The
    // memos of upper are lost all the same, so code may not count on a memo surviving a move
    // elsewhere in the tree.
    large->SetParent(top);
    EXPECT_FALSE(upper->ReadChainMemo(&answer));
    EXPECT_FALSE(upper->ReadAncestorMemo(&ancestor));
    EXPECT_FALSE(deepest->ReadChainMemo(&answer));
    EXPECT_FALSE(deepest->ReadAncestorMemo(&ancestor));
}

TEST_F(ContainerFixture, WalksOfAChainOfAHundredThousandLevels) {
    constexpr int kLevels = 100000;
    constexpr float kStep = 20.0f;
    Ptr<DisplayObjContainer> top = MakeContainer();
    DisplayObjContainer* deepest = top;
    // Starts at 2 because top is level 1 and stays unmoved. That leaves 99,999 steps of 20, an
    // offset of 1,999,980, which a float holds exactly, so the sums down the chain bring no
    // rounding error.
    for (int level = 2; level <= kLevels; ++level) {
        DisplayObjContainer* next =
            Place(deepest, AdoptRef(new DisplayObjContainer(nullptr, &movie, deepest, 1)), 1);
        next->SetMatrix(Matrix2x4::Translation(kStep, 0));
        deepest = next;
    }
    PlaceShape(deepest, 1, RectF(0, 0, 100, 100));
    PlaceInteractive(deepest, 2, 7);
    const float offset = kStep * float(kLevels - 1);
    const RectF bounds = top->GetBounds(Matrix2x4::Identity);
    EXPECT_FLOAT_EQ(bounds.x1, offset);
    EXPECT_FLOAT_EQ(bounds.x2, offset + 100);
    EXPECT_FLOAT_EQ(bounds.y1, 0);
    EXPECT_FLOAT_EQ(bounds.y2, 100);
    EXPECT_TRUE(top->PointTestLocal(PointF(offset + 50, 50), 1));
    EXPECT_FALSE(top->PointTestLocal(PointF(offset - 50, 50), 1));
    Matrix2x4 world;
    deepest->GetWorldMatrix(&world);
    EXPECT_FLOAT_EQ(world.Transform(PointF(0, 0)).x, offset);
    deepest->GetMatrixToRoot(&world);
    EXPECT_FLOAT_EQ(world.Transform(PointF(0, 0)).x, offset);
    // Events reach the bottom, then each container's own answer comes, from the bottom up.
    DisplayObjContainer* middle = deepest;
    // Takes 50,000 steps up from level 100,000 and stops at level 50,000. The cast holds because
    // every parent in this chain is a container.
    for (int level = kLevels; level > kLevels / 2; --level)
        middle = static_cast<DisplayObjContainer*>(middle->GetParent());
    RecordingScript topScript(&log);
    RecordingScript middleScript(&log);
    top->SetScriptInterfaceOffset(&topScript);
    middle->SetScriptInterfaceOffset(&middleScript);
    DisplayEvent key;
    key.id = DisplayEvent::kKeyDown;
    uint8_t handled = 0;
    top->PropagateKeyEvent(key, &handled);
    // The leaf at the bottom answers first. Of the containers only middle and top have a script,
    // so just two "own" lines follow, however many levels lie between.
    EXPECT_EQ(log, (std::vector<std::string>{"key 7", "own key 64", "own key 64"}));
    log.clear();
    DisplayEvent down;
    down.id = DisplayEvent::kMouseDown;
    top->PropagateMouseEvent(down);
    EXPECT_EQ(log, (std::vector<std::string>{"mouse 7", "own mouse 16", "own mouse 16"}));
    top->SetScriptInterfaceOffset(nullptr);
    middle->SetScriptInterfaceOffset(nullptr);
    // The walks up: the ancestor test, the font manager and the root sprite (none here).
    EXPECT_TRUE(DisplayNesting::IsAncestor(top, deepest));
    EXPECT_FALSE(DisplayNesting::IsAncestor(deepest, top));
    EXPECT_EQ(deepest->GetFontManager(), nullptr);
    EXPECT_EQ(deepest->GetRootMovieSprite(), nullptr);
    // The focus group mask: none up the chain, none inherited; one on the top alone (not passed
    // down) is inherited by the deepest and kept on the way, so a later change at the top does
    // not reach the levels that asked.
    EXPECT_EQ(deepest->GetFocusGroupMask(), 0);
    EXPECT_EQ(middle->PeekFocusGroupMask(), 0);
    // The qualified call goes past the container's override, which would hand the mask to the
    // children, so only top has it.
    top->InteractiveObject::SetFocusGroupMask(5);
    EXPECT_EQ(deepest->GetFocusGroupMask(), 5);
    // PeekFocusGroupMask reads what the object holds and does not search upwards. The 5 found here
    // was stored by the deepest container's lookup on its way up.
    EXPECT_EQ(middle->PeekFocusGroupMask(), 5);
    EXPECT_EQ(static_cast<DisplayObjContainer*>(top->GetChildAt(0))->PeekFocusGroupMask(), 5);
    top->InteractiveObject::SetFocusGroupMask(9);
    // The levels that stored 5 answer from their own copy and no longer look at top, which now
    // holds 9.
    EXPECT_EQ(deepest->GetFocusGroupMask(), 5);
    EXPECT_EQ(top->GetFocusGroupMask(), 9);
    // The name tree: a node per level, each container's under its parent's, then the last
    // level's two leaves; it goes as it came, with no call per level.
    {
        Ptr<DisplayNameNode> names = AdoptRef(new DisplayNameNode());
        ASSERT_TRUE(top->BuildNameTree(names, nullptr));
        int levels = 0;
        const DisplayNameNode* node = names;
        // Goes down while there is exactly one child and stops at the deepest container, which has
        // two leaves. The root node stands for top, so 99,999 steps are counted for 100,000
        // containers.
        while (node->children.GetSize() == 1) {
            node = node->children[0];
            ++levels;
        }
        EXPECT_EQ(levels, kLevels - 1);
        EXPECT_EQ(node->children.GetSize(), 2u);
    }
    // The release: every container goes with the top.
    Ptr<DisplayObjectBase> watch(deepest);
    top = nullptr;
    EXPECT_EQ(watch->GetRefCount(), 1);
    EXPECT_EQ(watch->GetParent(), nullptr);
}
