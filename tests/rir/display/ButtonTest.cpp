// Buttons: the mouse-state machine (push and menu buttons), the record shown for each state,
// hit testing through the hit-test record, keys on a focused button, unloading and removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rir/display/Button.h"
#include "rir/display/ButtonMovie.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "support/fakes/FakeInteractiveMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

using Ev = DisplayEvent;

// A movie whose factory makes shape stand-ins with bounds chosen per character id.
class ButtonTestMovie : public FakeInteractiveMovie, public ButtonMovie {
public:
    uint32_t GetFlags() const override { return flags; }
    DisplayObjectBase* CreateCharacterInstance(const CharacterCreateInfo&, DisplayObjContainer*,
                                               int32_t id) override {
        Render::RectF bounds =
            id >= 0 && size_t(id) < boundsById.size() ? boundsById[size_t(id)] : Render::RectF(0, 0, 10, 10);
        FakeListChild* child = new FakeListChild(this, nullptr, id, bounds);
        made.push_back(child);
        return child;
    }
    bool GetMouseButtons(uint32_t mouse, uint32_t* current, uint32_t* previous) const override {
        if (mouse >= kMaxControllers)
            return false;
        *current = currentButtons;
        *previous = previousButtons;
        return true;
    }
    InteractiveObject* GetFocusedObject(uint32_t) const override { return focused; }
    bool IsFocusRectShown(uint32_t) const override { return focusRectShown; }
    void AdvanceByZero() override { trace->push_back("advance"); }
    void PlayButtonSound(ButtonSoundDef*, Button*, int32_t transition) override {
        trace->push_back("sound " + std::to_string(transition));
    }

    uint32_t flags = 0;
    std::vector<Render::RectF> boundsById;
    std::vector<FakeListChild*> made;
    uint32_t currentButtons = 0;
    uint32_t previousButtons = 0;
    InteractiveObject* focused = nullptr;
    bool focusRectShown = false;
    std::vector<std::string> ownTrace;
    std::vector<std::string>* trace = &ownTrace;
};

class RecordingButtonScript : public DisplayObjectScriptInterface {
public:
    bool OnButtonEvent(const DisplayEvent& event) override {
        trace->push_back("event " + std::to_string(event.id));
        return true;
    }
    void OnMouseStateChange(uint32_t state) override { states.push_back(state); }

    std::vector<uint32_t> states;
    std::vector<std::string> ownTrace;
    std::vector<std::string>* trace = &ownTrace;
};

// A shape stand-in that counts how often its bounds are asked.
class BoundsCountingSquare : public FakeListChild {
public:
    using FakeListChild::FakeListChild;
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override {
        ++boundsCalls;
        return FakeListChild::GetBounds(m);
    }
    mutable int boundsCalls = 0;
};

// A shape stand-in that writes its restarts into a trace.
class RestartTracingChild : public FakeListChild {
public:
    RestartTracingChild(FakeInteractiveMovie* movie, int32_t id, std::vector<std::string>* trace)
        : FakeListChild(movie, nullptr, id, Render::RectF(0, 0, 10, 10)), trace_(trace) {}
    void Restart() override { trace_->push_back("restart " + std::to_string(GetId())); }

private:
    std::vector<std::string>* trace_;
};

ButtonRecord MakeRecord(uint32_t id, uint8_t states, uint16_t depth, float tx = 0, float ty = 0) {
    ButtonRecord r;
    r.characterId = id;
    r.states = states;
    r.depth = depth;
    r.matrix = Render::Matrix2x4::Translation(tx, ty);
    return r;
}

class ButtonTest : public ::testing::Test {
protected:
    ButtonTest() {
        // Character 1 up, 2 over, 3 down, 4 hit test (50x50 moved by 10,10).
        movie.boundsById = {Render::RectF(), Render::RectF(0, 0, 100, 100), Render::RectF(0, 0, 200, 200),
                            Render::RectF(0, 0, 300, 300), Render::RectF(0, 0, 50, 50)};
        movie.trace = &trace;
        script.trace = &trace;
    }

    Ptr<Button> Make(bool withHitRecord = true) {
        def = AdoptRef(new ButtonDef);
        def->InsertRecord(MakeRecord(1, ButtonRecord::kUp, 1));
        def->InsertRecord(MakeRecord(2, ButtonRecord::kOver, 2));
        def->InsertRecord(MakeRecord(3, ButtonRecord::kDown, 3));
        if (withHitRecord)
            def->InsertRecord(MakeRecord(4, ButtonRecord::kHitTest, 4, 10, 10));
        Ptr<Button> b = AdoptRef(new Button(def.Get(), nullptr, &movie, nullptr, 7));
        b->SetScriptInterfaceOffset(&script);
        EXPECT_TRUE(b->BuildStateRecords());
        return b;
    }

    static bool Send(Button* b, uint32_t id, uint8_t rollOverCount = 0, uint32_t keyCode = 0) {
        Ev e;
        e.id = id;
        e.rollOverCount = rollOverCount;
        e.keyCode = keyCode;
        e.controllerIndex = 0;
        return b->OnButtonEvent(e);
    }

    ButtonTestMovie movie;
    RecordingButtonScript script;
    std::vector<std::string> trace;
    Ptr<ButtonDef> def;
};

TEST_F(ButtonTest, MouseStateTransitions) {
    struct Case {
        bool menu;
        int32_t from;
        uint32_t current;
        uint32_t previous;
        uint32_t event;
        uint8_t rollOverCount;
        int32_t to;
        bool reachesScript;
    };
    const int32_t up = Button::kMouseUp, over = Button::kMouseOver, down = Button::kMouseDown;
    const Case cases[] = {
        {false, up, 0, 0, Ev::kRollOver, 0, over, true},
        {false, up, 1, 0, Ev::kRollOver, 0, up, false}, // pressed elsewhere: ignored
        {false, up, 0, 1, Ev::kRollOver, 0, over, true},
        {true, up, 0, 1, Ev::kRollOver, 0, down, true},
        {true, up, 1, 0, Ev::kRollOver, 0, up, false},
        {false, over, 0, 0, Ev::kPress, 0, down, true},
        {false, over, 0, 0, Ev::kMouseDown, 0, down, true},
        {false, up, 0, 0, Ev::kDragOver, 0, down, true},
        {false, down, 0, 0, Ev::kReleaseOutside, 0, up, true},
        {false, over, 0, 0, Ev::kRollOut, 0, up, true},
        {false, down, 0, 0, Ev::kRelease, 0, over, true},
        {false, down, 0, 0, Ev::kMouseUp, 0, over, true},
        {false, down, 0, 0, Ev::kDragOut, 0, over, true},
        {true, down, 0, 0, Ev::kDragOut, 0, up, true},
        {false, over, 0, 0, Ev::kRollOut, 1, over, true}, // a second mouse changes nothing
        {false, down, 0, 0, Ev::kKeyPress, 0, down, true},
    };
    const uint32_t reach[] = {Ev::kRollOut, Ev::kPress, Ev::kRelease}; // up, down, over
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "menu " << c.menu << " from " << c.from << " event " << c.event);
        Ptr<Button> b = Make();
        b->SetInteractiveFlags(c.menu ? uint32_t(InteractiveObject::kTrackAsMenu) : 0u,
                               c.menu ? 0u : uint32_t(InteractiveObject::kTrackAsMenu));
        Send(b.Get(), reach[c.from]);
        ASSERT_EQ(b->GetMouseState(), c.from);
        movie.currentButtons = c.current;
        movie.previousButtons = c.previous;
        script.states.clear();
        trace.clear();
        const bool answer = Send(b.Get(), c.event, c.rollOverCount);
        EXPECT_EQ(b->GetMouseState(), c.to);
        EXPECT_EQ(answer, c.reachesScript);
        EXPECT_EQ(trace.size(), c.reachesScript ? 1u : 0u);
        EXPECT_EQ(script.states.size(), c.reachesScript && c.rollOverCount == 0 ? 1u : 0u);
        b->Restart();
        EXPECT_EQ(b->GetMouseState(), Button::kMouseUp);
    }
}

TEST_F(ButtonTest, ShowsTheRecordOfTheCurrentStateOnly) {
    Ptr<Button> b = Make();
    Render::TreeContainer* node = b->GetChildrenRenderContainer();
    ASSERT_NE(node, nullptr);
    const struct {
        uint32_t event;
        int32_t record;
    } steps[] = {{Ev::kRollOver, Button::kRecordOver},
                 {Ev::kPress, Button::kRecordDown},
                 {Ev::kRelease, Button::kRecordOver},
                 {Ev::kRollOut, Button::kRecordUp}};
    EXPECT_EQ(b->GetShownRecord(), Button::kRecordUp);
    for (const auto& s : steps) {
        Send(b.Get(), s.event);
        EXPECT_EQ(b->GetShownRecord(), s.record);
        ASSERT_EQ(node->GetChildCount(), 1u);
        EXPECT_EQ(node->GetChild(0), b->GetStateRecord(s.record).container.Get());
    }
    // Bounds follow the shown record.
    Send(b.Get(), Ev::kPress);
    EXPECT_EQ(b->GetBounds(Render::Matrix2x4::Identity).x2, 300.0f);

    // A disabled button keeps what it shows; the script side is not told.
    b->SetInteractiveFlags(0, InteractiveObject::kEnabled);
    script.states.clear();
    Send(b.Get(), Ev::kRelease);
    EXPECT_EQ(b->GetMouseState(), Button::kMouseOver);
    EXPECT_EQ(b->GetShownRecord(), Button::kRecordDown);
    EXPECT_TRUE(script.states.empty());
}

TEST_F(ButtonTest, AStateGivenLaterShowsWhenItIsTheCurrentOne) {
    // A button made empty (as script makes one), then given its states one by one.
    def = AdoptRef(new ButtonDef);
    Ptr<Button> b = AdoptRef(new Button(def.Get(), nullptr, &movie, nullptr, 7));
    b->SetScriptInterfaceOffset(&script);
    EXPECT_FALSE(b->BuildStateRecords());
    EXPECT_EQ(b->GetShownRecord(), -1);
    Ptr<DisplayObjectBase> shapes[3];
    for (int i = 0; i < 3; ++i)
        shapes[i] = AdoptRef(movie.CreateCharacterInstance(CharacterCreateInfo(), nullptr, i + 1));
    const struct {
        int32_t record;
        DisplayObjectBase* object;
        int32_t shown;
    } steps[] = {
        {Button::kRecordOver, shapes[1].Get(), -1}, // not the current state: nothing shown yet
        {Button::kRecordUp, shapes[0].Get(), Button::kRecordUp},
        {Button::kRecordUp, shapes[2].Get(), Button::kRecordUp}, // replaced in place
        {Button::kRecordUp, nullptr, Button::kRecordUp},         // cleared: an empty state shows
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(b->SetStateObject(s.record, s.object));
        EXPECT_EQ(b->GetShownRecord(), s.shown) << s.record;
        EXPECT_EQ(b->GetStateRecord(s.record).characters.GetSize(), s.object ? 1u : 0u);
    }
    Send(b.Get(), Ev::kRollOver);
    EXPECT_EQ(b->GetShownRecord(), Button::kRecordOver);
    EXPECT_EQ(b->GetBounds(Render::Matrix2x4::Identity).x2, 200.0f);
}

TEST_F(ButtonTest, HitTestsThroughTheHitRecord) {
    Ptr<Button> b = Make();
    b->SetFocusGroupMask(0xFFFF);
    // Up record covers 0..100; the hit record 10..60.
    const struct {
        float x, y;
        uint8_t flags;
        bool hit;
    } points[] = {{30, 30, 1, true}, {5, 5, 1, false},     {80, 80, 1, false},
                  {80, 80, 0, true}, {150, 150, 0, false}, {150, 150, 1, false}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y << " flags " << int(p.flags));
        EXPECT_EQ(b->PointTestLocal(Render::PointF(p.x, p.y), p.flags), p.hit);
    }

    TopMostResult result;
    EXPECT_EQ(b->GetTopMostMouseEntity(Render::PointF(30, 30), &result), DisplayObjectBase::kTopMostFound);
    EXPECT_EQ(result.object, b.Get());
    EXPECT_EQ(b->GetTopMostMouseEntity(Render::PointF(80, 80), &result), DisplayObjectBase::kTopMostNoChild);
    EXPECT_EQ(result.object, nullptr);
    result.skip = b.Get();
    EXPECT_EQ(b->GetTopMostMouseEntity(Render::PointF(30, 30), &result), DisplayObjectBase::kTopMostNone);
    result.skip = nullptr;
    b->SetVisible(false);
    EXPECT_EQ(b->GetTopMostMouseEntity(Render::PointF(30, 30), &result), DisplayObjectBase::kTopMostNone);
    EXPECT_FALSE(b->PointTestLocal(Render::PointF(30, 30), 3));
    b->SetVisible(true);

    b->SetInteractiveFlags(InteractiveObject::kHitTestDisabled);
    EXPECT_FALSE(b->PointTestLocal(Render::PointF(30, 30), 1));
    // Nor does the mouse search find it.
    EXPECT_EQ(b->GetTopMostMouseEntity(Render::PointF(30, 30), &result), DisplayObjectBase::kTopMostNone);
}

TEST_F(ButtonTest, RemovedInteractiveChildLeavesANullEntryThatHitTestsSkip) {
    Ptr<Button> b = Make();
    b->SetFocusGroupMask(0xFFFF);
    Ptr<FakeInteractive> child = AdoptRef(new FakeInteractive(&movie, nullptr, 9));
    ASSERT_TRUE(b->AddStateCharacter(Button::kRecordHitTest, child.Get(), nullptr));
    EXPECT_EQ(child->GetParent(), b.Get());
    EXPECT_EQ(b->RemoveDisplayObject(child.Get()), 1);
    EXPECT_TRUE(child->IsUnloaded());
    EXPECT_EQ(child->GetParent(), nullptr);
    const ButtonStateRecord& hit = b->GetStateRecord(Button::kRecordHitTest);
    ASSERT_EQ(hit.characters.GetSize(), 2u);
    EXPECT_EQ(hit.characters[1].object.Get(), nullptr);
    EXPECT_EQ(hit.container->GetChildCount(), 1u);
    TopMostResult result;
    EXPECT_EQ(b->GetTopMostMouseEntity(Render::PointF(30, 30), &result), DisplayObjectBase::kTopMostFound);
    EXPECT_FALSE(b->PointTestLocal(Render::PointF(5, 5), 1));
    EXPECT_EQ(b->GetFocusRect().x1, 10.0f);
    EXPECT_EQ(b->RemoveDisplayObject(child.Get()), -1);
}

TEST_F(ButtonTest, FocusRectFallsBackToTheDownRecord) {
    Ptr<Button> b = Make(false);
    Render::RectF r = b->GetFocusRect();
    EXPECT_EQ(r.x2, 300.0f);
    Ptr<Button> withHit = Make(true);
    r = withHit->GetFocusRect();
    EXPECT_EQ(r.x1, 10.0f);
    EXPECT_EQ(r.x2, 60.0f);
}

TEST_F(ButtonTest, EnterOnAFocusedButtonPressesAdvancesAndReleases) {
    Ptr<Button> b = Make();
    movie.focused = b.Get();
    movie.focusRectShown = true;
    Ev key;
    key.id = Ev::kKeyDown;
    key.keyCode = 32;
    key.controllerIndex = 0;
    uint8_t handled = 0;
    EXPECT_TRUE(b->OnKeyEvent(key, &handled));
    const std::vector<std::string> expected = {"event " + std::to_string(Ev::kKeyPress),
                                               "event " + std::to_string(Ev::kPress), "advance",
                                               "event " + std::to_string(Ev::kRelease)};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(handled, Button::kKeyCharHandled);
    EXPECT_EQ(b->GetMouseState(), Button::kMouseOver);

    // Its own focus rectangle switched off: only the key-press event.
    trace.clear();
    b->SetInteractiveFlags(InteractiveObject::kFocusRectSet, InteractiveObject::kFocusRectValue);
    handled = 0;
    b->OnKeyEvent(key, &handled);
    EXPECT_EQ(trace, std::vector<std::string>{"event " + std::to_string(Ev::kKeyPress)});

    // Not focused: nothing beyond the key press either.
    trace.clear();
    b->SetInteractiveFlags(InteractiveObject::kFocusRectSet | InteractiveObject::kFocusRectValue);
    movie.focused = nullptr;
    b->OnKeyEvent(key, &handled); // char already handled: no key-press event
    EXPECT_TRUE(trace.empty());
}

TEST_F(ButtonTest, KeyboardRollsStopBeforeScriptWithFocusOptionOne) {
    Ptr<Button> b = Make();
    movie.flags = 1u << 28;
    EXPECT_FALSE(Send(b.Get(), Ev::kRollOver, 0, 9));
    EXPECT_EQ(b->GetMouseState(), Button::kMouseOver); // the state still changes
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(Send(b.Get(), Ev::kRollOut)); // a mouse roll carries no key code
    movie.flags = 3u << 28;
    EXPECT_TRUE(Send(b.Get(), Ev::kRollOver, 0, 9));
}

TEST_F(ButtonTest, UnloadEmptiesRecordsAndIgnoresLaterEvents) {
    Ptr<Button> b = Make();
    Render::TreeContainer* node = b->GetChildrenRenderContainer();
    FakeListChild* up = movie.made[0];
    Ptr<FakeListChild> keep(up);
    b->OnEventUnload();
    EXPECT_TRUE(b->IsUnloaded());
    EXPECT_EQ(node->GetChildCount(), 0u);
    for (int32_t i = 0; i < Button::kRecordCount; ++i)
        EXPECT_EQ(b->GetStateRecord(i).characters.GetSize(), 0u);
    EXPECT_EQ(up->GetParent(), nullptr);
    trace.clear();
    EXPECT_FALSE(Send(b.Get(), Ev::kPress));
    EXPECT_EQ(b->GetMouseState(), Button::kMouseUp);
    EXPECT_TRUE(trace.empty());
}

TEST_F(ButtonTest, TheShownRecordsBoundsStillDecideWhereTheyCanDiffer) {
    // A button whose up state is a 10x10 square and whose hit-test state, another object, a
    // 100x100 one: the point test keeps to the up state's bounds. The same square as both states
    // but flattened (scale 0, bounds a single point the button's bounds leave out) takes nothing
    // away from (0, 0), where the bounds' empty rectangle lies.
    def = AdoptRef(new ButtonDef);
    Ptr<FakeListChild> small = AdoptRef(new FakeListChild(&movie, nullptr, 1, Render::RectF(0, 0, 10, 10)));
    Ptr<FakeListChild> large = AdoptRef(new FakeListChild(&movie, nullptr, 2, Render::RectF(0, 0, 100, 100)));
    Ptr<Button> apart = AdoptRef(new Button(def.Get(), nullptr, &movie, nullptr, 7));
    ASSERT_TRUE(apart->SetStateObject(Button::kRecordUp, small.Get()));
    ASSERT_TRUE(apart->SetStateObject(Button::kRecordHitTest, large.Get()));
    Ptr<FakeListChild> flat = AdoptRef(new FakeListChild(&movie, nullptr, 3, Render::RectF(0, 0, 10, 10)));
    flat->SetMatrix(Render::Matrix2x4::Scaling(0, 0));
    Ptr<Button> flattened = AdoptRef(new Button(def.Get(), nullptr, &movie, nullptr, 8));
    ASSERT_TRUE(flattened->SetStateObject(Button::kRecordUp, flat.Get()));
    ASSERT_TRUE(flattened->SetStateObject(Button::kRecordHitTest, flat.Get()));
    const struct {
        Button* button;
        float x, y;
        uint8_t flags;
        bool hit;
    } cases[] = {{apart.Get(), 5, 5, 1, true},      {apart.Get(), 50, 50, 1, false},
                 {apart.Get(), 50, 50, 0, false},   {apart.Get(), 5, 5, 0, true},
                 {flattened.Get(), 5, 5, 1, false}, {flattened.Get(), 5, 5, 0, false},
                 {flattened.Get(), 0, 0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.button->GetId() << " at " << c.x << "," << c.y << " flags " << int(c.flags));
        EXPECT_EQ(c.button->PointTestLocal(Render::PointF(c.x, c.y), c.flags), c.hit);
    }
}

TEST_F(ButtonTest, WalksOfAChainOfAHundredThousandLevelsThroughButtons) {
    // A container, a button, the container that is both its up and its hit-test state (2 to the
    // right), a button in that, and so on: 100,001 levels, a 10x10 square in the deepest.
    constexpr int kButtons = 50000;
    constexpr float kStep = 2.0f;
    def = AdoptRef(new ButtonDef);
    Ptr<DisplayObjContainer> top = AdoptRef(new DisplayObjContainer(nullptr, &movie, nullptr, 1));
    DisplayObjContainer* deepest = top;
    Button* first = nullptr;
    for (int i = 0; i < kButtons; ++i) {
        Ptr<Button> b = AdoptRef(new Button(def.Get(), nullptr, &movie, deepest, 7));
        PlaceObjectInfo place;
        place.depth = 1;
        deepest->GetDisplayList().AddDisplayObject(deepest, place, b, false);
        Ptr<DisplayObjContainer> state = AdoptRef(new DisplayObjContainer(nullptr, &movie, nullptr, 1));
        state->SetMatrix(Render::Matrix2x4::Translation(kStep, 0));
        ASSERT_TRUE(b->SetStateObject(Button::kRecordUp, state.Get()));
        ASSERT_TRUE(b->SetStateObject(Button::kRecordHitTest, state.Get()));
        if (!first)
            first = b.Get();
        deepest = state.Get();
    }
    Ptr<BoundsCountingSquare> square =
        AdoptRef(new BoundsCountingSquare(&movie, deepest, 5, Render::RectF(0, 0, 10, 10)));
    PlaceObjectInfo place;
    place.depth = 1;
    deepest->GetDisplayList().AddDisplayObject(deepest, place, square, false);
    const float offset = kStep * kButtons;
    const Render::RectF expected(offset, 0, offset + 10, 10);
    EXPECT_EQ(top->GetBounds(Render::Matrix2x4::Identity), expected);
    EXPECT_EQ(first->GetBounds(Render::Matrix2x4::Identity), expected);

    // Each test walks the chain once, the square's bounds asked once at most (the top's own
    // bounds test), not once a level.
    const struct {
        const DisplayObjectBase* from;
        float x, y;
        uint8_t flags;
        bool hit;
    } points[] = {{top.Get(), offset + 5, 5, 1, true},   {top.Get(), offset - 5, 5, 1, false},
                  {top.Get(), offset + 5, 15, 3, false}, {first, offset + 5, 5, 3, true},
                  {first, offset + 15, 5, 1, false},     {first, offset + 5, 5, 0, true}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y << " flags " << int(p.flags));
        square->boundsCalls = 0;
        EXPECT_EQ(p.from->PointTestLocal(Render::PointF(p.x, p.y), p.flags), p.hit);
        EXPECT_LE(square->boundsCalls, 1);
    }

    // The mouse's search: the first button is the answer, its states searched once.
    first->SetFocusGroupMask(0xFFFF);
    TopMostResult result;
    square->boundsCalls = 0;
    EXPECT_EQ(first->GetTopMostMouseEntity(Render::PointF(offset + 5, 5), &result),
              DisplayObjectBase::kTopMostFound);
    EXPECT_EQ(result.object, first);
    EXPECT_LE(square->boundsCalls, 1);
    EXPECT_EQ(first->GetTopMostMouseEntity(Render::PointF(offset + 50, 5), &result),
              DisplayObjectBase::kTopMostNoChild);

    // Flags passed down reach the deepest container through every button.
    top->SetFontChangeFlags(5);
    EXPECT_EQ(deepest->GetFontChangeFlags(), 5u);
    EXPECT_EQ(first->GetFontChangeFlags(), 5u);
    top->SetFlags(DisplayObjectBase::kFlagScale9);
    top->PropagateScale9Flag();
    EXPECT_TRUE(deepest->HasFlag(DisplayObjectBase::kFlagScale9));
    EXPECT_TRUE(square->HasFlag(DisplayObjectBase::kFlagScale9));
    top->ClearFlags(DisplayObjectBase::kFlagScale9);
    first->PropagateScale9Flag();
    EXPECT_TRUE(square->HasFlag(DisplayObjectBase::kFlagScale9)); // the first button still has it
    top->PropagateScale9Flag();
    EXPECT_FALSE(square->HasFlag(DisplayObjectBase::kFlagScale9));

    // The release: everything goes with the top, no call per level.
    Ptr<DisplayObjectBase> watch(deepest);
    square = nullptr;
    top = nullptr;
    EXPECT_EQ(watch->GetRefCount(), 1);
}

TEST_F(ButtonTest, AButtonsUnloadReachesTheStatesOfButtonsInItsStates) {
    // Button, its state button, that one's state button, ... (each the only state of the one
    // before, built from the bottom), a shape at the bottom: the outermost unload unloads every
    // level and lets go of every parent link.
    constexpr int kLevels = 100000;
    def = AdoptRef(new ButtonDef);
    Ptr<FakeListChild> shape = AdoptRef(new FakeListChild(&movie, nullptr, 5, Render::RectF(0, 0, 10, 10)));
    std::vector<Ptr<Button>> chain;
    DisplayObjectBase* below = shape.Get();
    for (int i = 0; i < kLevels; ++i) {
        Ptr<Button> b = AdoptRef(new Button(def.Get(), nullptr, &movie, nullptr, 7));
        ASSERT_TRUE(b->SetStateObject(Button::kRecordUp, below));
        chain.push_back(b);
        below = b.Get();
    }
    Button* top = chain.back().Get();
    EXPECT_EQ(top->GetBounds(Render::Matrix2x4::Identity), Render::RectF(0, 0, 10, 10));
    EXPECT_TRUE(top->PointTestLocal(Render::PointF(5, 5), 0));
    top->OnEventUnload();
    for (const Ptr<Button>& b : chain) {
        ASSERT_TRUE(b->IsUnloaded());
        ASSERT_EQ(b->GetStateRecord(Button::kRecordUp).characters.GetSize(), 0u);
        if (b.Get() != top) {
            ASSERT_EQ(b->GetParent(), nullptr);
        }
    }
    EXPECT_EQ(shape->GetParent(), nullptr);
}

TEST_F(ButtonTest, ARestartReachesTheStatesOfButtonsInStatesInOrder) {
    // A: up B (a button), over 1; B: up 2, down 3, hit test B's own 4. A restart goes through a
    // button's records in order (up, over, down, hit test), into a state button where it meets
    // it: 2, 3, 4, then 1.
    def = AdoptRef(new ButtonDef);
    auto leaf = [this](int32_t id) { return AdoptRef(new RestartTracingChild(&movie, id, &trace)); };
    Ptr<Button> a = AdoptRef(new Button(def.Get(), nullptr, &movie, nullptr, 7));
    Ptr<Button> b = AdoptRef(new Button(def.Get(), nullptr, &movie, nullptr, 8));
    ASSERT_TRUE(b->SetStateObject(Button::kRecordUp, leaf(2).Get()));
    ASSERT_TRUE(b->SetStateObject(Button::kRecordDown, leaf(3).Get()));
    ASSERT_TRUE(b->SetStateObject(Button::kRecordHitTest, leaf(4).Get()));
    ASSERT_TRUE(a->SetStateObject(Button::kRecordUp, b.Get()));
    ASSERT_TRUE(a->SetStateObject(Button::kRecordOver, leaf(1).Get()));
    Send(a.Get(), Ev::kRollOver);
    Send(b.Get(), Ev::kPress);
    ASSERT_NE(a->GetMouseState(), Button::kMouseUp);
    ASSERT_NE(b->GetMouseState(), Button::kMouseUp);
    trace.clear();
    a->Restart();
    EXPECT_EQ(trace, (std::vector<std::string>{"restart 2", "restart 3", "restart 4", "restart 1"}));
    EXPECT_EQ(a->GetMouseState(), Button::kMouseUp);
    EXPECT_EQ(b->GetMouseState(), Button::kMouseUp);
}

TEST_F(ButtonTest, AChainOfAHundredThousandButtonsEachTheStateOfTheNext) {
    // Button k's up state is button k-1, button 0's a 10x10 square; only the state records
    // hold the buttons (the test keeps the top and a few watches). Restart, bounds, removal with
    // its unload in the middle of the chain, and the release of the whole chain: no call per
    // level for any of them.
    constexpr int kLevels = 100000;
    def = AdoptRef(new ButtonDef);
    Ptr<FakeListChild> square = AdoptRef(new FakeListChild(&movie, nullptr, 5, Render::RectF(0, 0, 10, 10)));
    Ptr<Button> top;
    Ptr<Button> middle;
    Ptr<Button> belowMiddle;
    Ptr<Button> bottom;
    DisplayObjectBase* below = square.Get();
    for (int i = 0; i < kLevels; ++i) {
        Ptr<Button> b = AdoptRef(new Button(def.Get(), nullptr, &movie, nullptr, 7));
        ASSERT_TRUE(b->SetStateObject(Button::kRecordUp, below));
        Send(b.Get(), Ev::kRollOver); // the over record is empty: the state still moves
        if (i == 0)
            bottom = b;
        if (i == kLevels / 2 - 1)
            belowMiddle = b;
        if (i == kLevels / 2)
            middle = b;
        below = b.Get();
        top = b;
    }
    ASSERT_EQ(bottom->GetMouseState(), Button::kMouseOver);
    ASSERT_EQ(top->GetMouseState(), Button::kMouseOver);

    top->Restart();
    EXPECT_EQ(square->restarts, 1);
    EXPECT_EQ(bottom->GetMouseState(), Button::kMouseUp);
    EXPECT_EQ(middle->GetMouseState(), Button::kMouseUp);
    EXPECT_EQ(top->GetMouseState(), Button::kMouseUp);
    EXPECT_EQ(top->GetBounds(Render::Matrix2x4::Identity), Render::RectF(0, 0, 10, 10));

    // The middle button takes its state button out: that half of the chain unloads, the parent
    // links under it let go, the square's included.
    EXPECT_EQ(middle->RemoveDisplayObject(belowMiddle.Get()), 0);
    EXPECT_TRUE(belowMiddle->IsUnloaded());
    EXPECT_TRUE(bottom->IsUnloaded());
    EXPECT_EQ(belowMiddle->GetParent(), nullptr);
    EXPECT_EQ(bottom->GetStateRecord(Button::kRecordUp).characters.GetSize(), 0u);
    EXPECT_EQ(square->GetParent(), nullptr);
    EXPECT_FALSE(middle->IsUnloaded());
    EXPECT_EQ(top->GetBounds(Render::Matrix2x4::Identity), Render::RectF());

    // The release: the upper half goes with the top, the lower half with its own watch.
    Ptr<DisplayObjectBase> watchMiddle(middle.Get());
    middle = nullptr;
    top = nullptr;
    EXPECT_EQ(watchMiddle->GetRefCount(), 1);
    belowMiddle = nullptr;
    EXPECT_EQ(bottom->GetRefCount(), 1);
}

TEST_F(ButtonTest, AChainOfButtonsEachTheHitTestStateOfTheNextTestsPointsAtDepth) {
    // Up and hit-test state the button below (2 to the right), a 10x10 square at the bottom:
    // the point tests, the mouse's search and the release go through 100,000 buttons.
    constexpr int kLevels = 100000;
    constexpr float kStep = 2.0f;
    def = AdoptRef(new ButtonDef);
    Ptr<FakeListChild> square = AdoptRef(new FakeListChild(&movie, nullptr, 5, Render::RectF(0, 0, 10, 10)));
    Ptr<Button> top;
    DisplayObjectBase* below = square.Get();
    for (int i = 0; i < kLevels; ++i) {
        Ptr<Button> b = AdoptRef(new Button(def.Get(), nullptr, &movie, nullptr, 7));
        below->SetMatrix(Render::Matrix2x4::Translation(kStep, 0));
        ASSERT_TRUE(b->SetStateObject(Button::kRecordUp, below));
        ASSERT_TRUE(b->SetStateObject(Button::kRecordHitTest, below));
        below = b.Get();
        top = b;
    }
    const float offset = kStep * kLevels;
    EXPECT_EQ(top->GetBounds(Render::Matrix2x4::Identity), Render::RectF(offset, 0, offset + 10, 10));
    EXPECT_TRUE(top->PointTestLocal(Render::PointF(offset + 5, 5), 1));
    EXPECT_FALSE(top->PointTestLocal(Render::PointF(offset - 5, 5), 1));
    EXPECT_TRUE(top->PointTestLocal(Render::PointF(offset + 5, 5), 0));
    top->SetFocusGroupMask(0xFFFF);
    TopMostResult result;
    EXPECT_EQ(top->GetTopMostMouseEntity(Render::PointF(offset + 5, 5), &result), DisplayObjectBase::kTopMostFound);
    EXPECT_EQ(result.object, top.Get());
    EXPECT_EQ(top->GetTopMostMouseEntity(Render::PointF(offset + 15, 5), &result),
              DisplayObjectBase::kTopMostNoChild);
    top = nullptr;
    EXPECT_EQ(square->GetRefCount(), 1);
    EXPECT_EQ(square->GetParent(), nullptr);
}

} // namespace
