// Focus in a playing movie: controller-to-group mapping, focus changes with their vetoes, Tab
// order and wrap, the directional arrow search, the focus rectangle's shown state, removal of a
// focused object and the focus rectangles drawn per group.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/context/tree/TreeContainer.h"
#include "render/tess/ShapePathBuilder.h"
#include "rir/movie/MovieImpl.h"
#include "support/fakes/FakeInputObjects.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

struct Focus : ::testing::Test {
    void Press(uint32_t keyCode, uint8_t modifiers = 0, uint8_t controller = 0) {
        MovieHostEvent e;
        e.type = MovieHostEvent::kKeyDown;
        e.keyCode = keyCode;
        e.modifiers = modifiers;
        e.controller = controller;
        t.movie->HandleEvent(e);
        e.type = MovieHostEvent::kKeyUp;
        t.movie->HandleEvent(e);
        t.movie->ProcessInput();
    }
    InteractiveObject* Focused(uint32_t controller = 0) {
        return t.movie->GetFocusedObject(controller).Get();
    }

    FakeInputMovie t;
};

} // namespace

TEST_F(Focus, ControllersMapToGroupsAndTheGroupCountOnlyGrows) {
    EXPECT_EQ(t.movie->GetFocusGroupCount(), 1u);
    t.movie->SetControllerFocusGroup(3, 5);
    EXPECT_EQ(t.movie->GetFocusGroupCount(), 6u);
    EXPECT_EQ(t.movie->GetControllerFocusGroup(3), 5);
    t.movie->SetControllerFocusGroup(16, 0); // refused
    EXPECT_EQ(t.movie->GetControllerFocusGroup(16), 0);
    t.movie->SetControllerFocusGroup(3, 0);
    EXPECT_EQ(t.movie->GetFocusGroupCount(), 6u);
    t.movie->SetControllerFocusGroup(4, 2);
    EXPECT_EQ(t.movie->GetControllerMaskByFocusGroup(2), 0x10);
    EXPECT_EQ(t.movie->GetControllerMaskByFocusGroup(0), 0xFFEF);
}

TEST_F(Focus, SetFocusNotifiesBothObjectsAndHonoursVetoes) {
    Ptr<FakeInputObject> a = t.Add(1, 0, 0, 10, 10);
    Ptr<FakeInputObject> b = t.Add(2, 20, 0, 30, 10);
    EXPECT_TRUE(t.movie->SetFocus(a, 0, kFocusByScript));
    EXPECT_FALSE(t.movie->SetFocus(a, 0, kFocusByScript)); // already there
    EXPECT_TRUE(t.movie->IsFocused(a));
    EXPECT_EQ(a->log, std::vector<std::string>{"gained 0 3"});
    ASSERT_FALSE(t.root->focusSets.empty());
    EXPECT_EQ(t.root->focusSets.back().object, a.Get());

    // The focused object may keep the focus.
    a->allowLoseFocus = false;
    EXPECT_FALSE(t.movie->SetFocus(b, 0, kFocusByScript));
    EXPECT_EQ(Focused(), a.Get());
    a->allowLoseFocus = true;
    EXPECT_TRUE(t.movie->SetFocus(b, 0, kFocusByScript));
    EXPECT_EQ(a->log.back(), "lost 0 3");

    // An object that refuses this kind of move is not focused.
    a->tabable = false;
    t.movie->SetFocusLowLevel(a, 0, kFocusByKeyboard);
    EXPECT_EQ(Focused(), nullptr);

    t.movie->SetFocus(b, 0, kFocusByScript);
    t.movie->ResetFocusForController(0);
    EXPECT_EQ(Focused(), nullptr);
}

TEST_F(Focus, TabWalksTheReadingOrderWithWrapAndShiftTabGoesBack) {
    // Added out of reading order; c is on a's row (tops within 20 twips), d below.
    Ptr<FakeInputObject> d = t.Add(4, 0, 100, 10, 110);
    Ptr<FakeInputObject> c = t.Add(3, 50, 0.5f, 60, 10);
    Ptr<FakeInputObject> a = t.Add(1, 0, 0, 10, 10);
    Ptr<FakeInputObject> skip = t.Add(5, 30, 0, 40, 10);
    skip->tabEnabled = false;

    Press(9, 0x01); // Shift+Tab with nothing focused: the last entry
    EXPECT_EQ(Focused(), d.Get());
    EXPECT_TRUE(t.movie->IsFocusRectShown(0));
    Press(9); // wraps to the first
    EXPECT_EQ(Focused(), a.Get());
    EXPECT_EQ(a->log.back(), "gained 0 2");
    Press(9);
    EXPECT_EQ(Focused(), c.Get());
    Press(9, 0x01);
    EXPECT_EQ(Focused(), a.Get());
}

TEST_F(Focus, EveryTabOfOneInputPassMovesTheFocus) {
    Ptr<FakeInputObject> a = t.Add(1, 0, 0, 10, 10);
    Ptr<FakeInputObject> b = t.Add(2, 0, 100, 10, 110);
    Ptr<FakeInputObject> c = t.Add(3, 0, 200, 10, 210);
    MovieHostEvent e;
    e.keyCode = 9;
    for (int i = 0; i < 3; ++i) {
        e.type = MovieHostEvent::kKeyDown;
        t.movie->HandleEvent(e);
        e.type = MovieHostEvent::kKeyUp;
        t.movie->HandleEvent(e);
    }
    t.movie->ProcessInput();
    // Three steps from nothing: a, b, c; each object heard its own change.
    EXPECT_EQ(Focused(), c.Get());
    EXPECT_EQ(a->log, (std::vector<std::string>{"gained 0 2", "lost 0 2"}));
    EXPECT_EQ(b->log, (std::vector<std::string>{"gained 0 2", "lost 0 2"}));
}

TEST_F(Focus, TabIndicesOrderTheListWhenAnyObjectHasOne) {
    Ptr<FakeInputObject> a = t.Add(1, 0, 0, 10, 10);
    Ptr<FakeInputObject> b = t.Add(2, 20, 0, 30, 10);
    Ptr<FakeInputObject> c = t.Add(3, 40, 0, 50, 10);
    a->SetTabIndex(3);
    b->SetTabIndex(2);
    c->SetTabIndex(1);
    std::vector<InteractiveObject*> order;
    for (int i = 0; i < 3; ++i) {
        Press(9);
        order.push_back(Focused());
    }
    EXPECT_EQ(order, (std::vector<InteractiveObject*>{c.Get(), b.Get(), a.Get()}));
}

TEST_F(Focus, ArrowsNeedAShownRectangleAndPickTheNearestInLine) {
    // Focused at (0..50, 0..50) px. Right of it: near (gap 10 px, centred 20 px lower), far
    // (gap 5 px... but only 39 twips of vertical overlap, so not in line), and farther in line.
    Ptr<FakeInputObject> start = t.Add(1, 0, 0, 50, 50);
    Ptr<FakeInputObject> nearer = t.Add(2, 60, 20, 110, 70);
    Ptr<FakeInputObject> sliver = t.Add(3, 55, 48.05f, 100, 98); // overlaps 39 twips
    Ptr<FakeInputObject> farther = t.Add(4, 200, 0, 250, 50);
    Ptr<FakeInputObject> below = t.Add(5, 0, 80, 50, 130);

    t.movie->SetFocusTo(start, 0, kFocusByScript);
    t.movie->HideFocusRect(0);
    Press(39); // no rectangle shown: arrows do nothing
    EXPECT_EQ(Focused(), start.Get());

    t.movie->SetFocusTo(start, 0, kFocusByScript);
    ASSERT_TRUE(t.movie->IsFocusRectShown(0));
    Press(39);
    EXPECT_EQ(Focused(), nearer.Get());
    // Going left from there the sliver is in line and nearer than start.
    Press(37);
    EXPECT_EQ(Focused(), sliver.Get());
    t.movie->SetFocusTo(start, 0, kFocusByScript);
    Press(40);
    EXPECT_EQ(Focused(), below.Get());
    Press(38);
    EXPECT_EQ(Focused(), start.Get());

    // Equal gaps: the smaller centre offset wins.
    Ptr<FakeInputObject> level = t.Add(6, 60, -10, 110, 40);
    Press(39);
    EXPECT_EQ(Focused(), level.Get());
    (void)farther;
}

TEST_F(Focus, ArrowsNeedTheObjectsFocusRectUnlessTheOptionForcesThem) {
    Ptr<FakeInputObject> start = t.Add(1, 0, 0, 50, 50);
    Ptr<FakeInputObject> right = t.Add(2, 60, 0, 110, 50);
    start->focusRectEnabled = false;
    t.movie->SetFocusTo(start, 0, kFocusByScript);
    Press(39);
    EXPECT_EQ(Focused(), start.Get());
    t.movie->SetFlags(1u << 24, 3u << 24); // arrow keys always enabled
    Press(39);
    EXPECT_EQ(Focused(), right.Get());
    // Keyboard navigation switched off.
    t.movie->SetFlags(1u << 30, 3u << 30);
    Press(37);
    EXPECT_EQ(Focused(), right.Get());
}

TEST_F(Focus, KeyboardFocusOnATextFieldHidesTheRectangle) {
    Ptr<FakeInputObject> button = t.Add(1, 0, 0, 50, 50);
    Ptr<FakeInputObject> text = t.Add(2, 60, 0, 110, 50);
    text->objectType = 4;
    Press(9);
    EXPECT_EQ(Focused(), button.Get());
    EXPECT_TRUE(t.movie->IsFocusRectShown(0));
    Press(9);
    EXPECT_EQ(Focused(), text.Get());
    EXPECT_FALSE(t.movie->IsFocusRectShown(0));
    // A click hides it as well; an invisible parent chain keeps it hidden on script focus.
    t.movie->SetFocusTo(button, 0, kFocusByScript);
    EXPECT_TRUE(t.movie->IsFocusRectShown(0));
    button->SetVisible(false);
    t.movie->SetFocusTo(text, 0, kFocusByScript);
    t.movie->SetFocusTo(button, 0, kFocusByScript);
    EXPECT_FALSE(t.movie->IsFocusRectShown(0));
}

TEST_F(Focus, RemovingAFocusedObjectClearsOnlyItsGroupsControllers) {
    t.movie->SetControllerCount(4);
    t.movie->SetControllerFocusGroup(2, 1);
    Ptr<FakeInputObject> a = t.Add(1, 0, 0, 10, 10);
    Ptr<FakeInputObject> b = t.Add(2, 20, 0, 30, 10);
    a->SetFocusGroupMask(0xFFFF);
    t.movie->SetFocus(a, 0, kFocusByScript);
    t.movie->SetFocus(b, 2, kFocusByScript);
    t.root->focusSets.clear();
    t.movie->OnFocusedObjectRemoved(b);
    EXPECT_EQ(Focused(2), nullptr);
    EXPECT_EQ(Focused(0), a.Get());
    ASSERT_EQ(t.root->focusSets.size(), 1u);
    EXPECT_EQ(t.root->focusSets[0].controller, 2u);
    EXPECT_EQ(t.root->focusSets[0].object, nullptr);
}

TEST_F(Focus, RectanglesNestPerGroupAndAPointRectangleStopsOnlyItsGroup) {
    t.movie->SetControllerFocusGroup(1, 1);
    t.movie->SetControllerFocusGroup(2, 2);
    Ptr<FakeInputObject> a = t.Add(1, 10, 10, 50, 30);
    for (uint32_t c = 0; c < 3; ++c)
        t.movie->SetFocusTo(a, c, kFocusByScript);
    ASSERT_TRUE(t.movie->AreFocusRectsDirty());
    t.movie->FinishFocusAdvance();
    EXPECT_FALSE(t.movie->AreFocusRectsDirty());
    for (uint32_t c = 0; c < 3; ++c) {
        const FocusGroup* g = t.movie->GetFocusGroupOf(c);
        ASSERT_TRUE(g->drawn) << c;
        float d = 20.0f * float(c);
        EXPECT_EQ(g->drawnRect, Render::RectF(200 - d, 200 - d, 1000 + d, 600 + d));
    }
    EXPECT_EQ(t.movie->GetFocusGroupOf(0)->drawnColour, 0xFFFFFF00u);
    EXPECT_EQ(t.movie->GetFocusGroupOf(1)->drawnColour, FocusGroup::RectColour(1));
    ASSERT_NE(t.movie->GetFocusRectContainer(), nullptr);
    EXPECT_EQ(t.movie->GetFocusRectContainer()->GetChildCount(), 3u);

    // Group 0's object now frames a single point: groups 1 and 2 still get their rectangles,
    // and the update is retried.
    Ptr<FakeInputObject> dot = t.Add(2, 60, 60, 70, 70);
    Render::RectF point(1300, 1300, 1300, 1300);
    dot->focusRect = &point;
    t.movie->SetFocusTo(dot, 0, kFocusByScript);
    t.movie->FinishFocusAdvance();
    EXPECT_FALSE(t.movie->GetFocusGroupOf(0)->drawn);
    EXPECT_TRUE(t.movie->GetFocusGroupOf(1)->drawn);
    EXPECT_TRUE(t.movie->GetFocusGroupOf(2)->drawn);
    EXPECT_TRUE(t.movie->AreFocusRectsDirty());
    EXPECT_EQ(t.movie->GetFocusRectContainer()->GetChildCount(), 2u);
}

TEST(FocusRectShape, FourOnePixelBarsInOneSolidFill) {
    ShapePathBuilder shape;
    FocusGroup::BuildRectShape(&shape, Render::RectF(0, 0, 200, 100), 0xFFFFFF00u);
    ASSERT_EQ(shape.GetFillStyleCount(), 1u);
    ShapePathCursor cursor;
    float point[2];
    uint32_t styles[3];
    std::vector<std::pair<float, float>> starts;
    float edge[6];
    std::vector<Render::RectF> bars;
    int paths = 0;
    while (shape.NextPath(&cursor, point, styles) != ShapeData::kPathEnd) {
        ++paths;
        EXPECT_EQ(styles[0], 1u);
        EXPECT_EQ(styles[1], 0u);
        EXPECT_EQ(styles[2], 0u);
        starts.emplace_back(point[0], point[1]);
        Render::RectF box(point[0], point[1], point[0], point[1]);
        int edges = 0;
        while (shape.NextEdge(&cursor, edge) != ShapeData::kEdgeEnd) {
            ++edges;
            box = Render::RectF(std::min(box.x1, edge[0]), std::min(box.y1, edge[1]), std::max(box.x2, edge[0]),
                                std::max(box.y2, edge[1]));
        }
        EXPECT_EQ(edges, 4);
        bars.push_back(box);
    }
    EXPECT_EQ(paths, 4);
    EXPECT_EQ(starts, (std::vector<std::pair<float, float>>{{0, 0}, {200, 20}, {200, 100}, {0, 80}}));
    // The bars cover the one-pixel frame once: overlapping paths of one fill would cancel out at
    // the corners.
    ASSERT_EQ(bars.size(), 4u);
    float area = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
        area += (bars[i].x2 - bars[i].x1) * (bars[i].y2 - bars[i].y1);
        for (size_t j = i + 1; j < bars.size(); ++j) {
            const float w = std::min(bars[i].x2, bars[j].x2) - std::max(bars[i].x1, bars[j].x1);
            const float h = std::min(bars[i].y2, bars[j].y2) - std::max(bars[i].y1, bars[j].y1);
            EXPECT_FALSE(w > 0 && h > 0) << "bars " << i << " and " << j << " overlap";
        }
    }
    EXPECT_EQ(area, 200.0f * 100.0f - 160.0f * 60.0f);
}
