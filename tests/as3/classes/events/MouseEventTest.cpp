// MouseEvent: construction from 1 to all arguments, the twips-backed members, the stage position
// through a display target's world matrix, clone, toString and the player-side creator.
#include <gtest/gtest.h>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/events/MouseEvent.h"
#include "support/script/EventFixture.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;
using Rediduduv::Test::FakeDisplayDispatcherTraits;
using Rediduduv::Test::FakeEventDisplayNode;
using Rediduduv::Test::RecordingLog;

namespace {

class MouseEventClass : public EventFixture {
public:
    MouseEventClass() {
        EXPECT_TRUE(LoadDisplayClasses(*vm));
        spriteTraits_.Adopt(new FakeDisplayDispatcherTraits(*vm, kSpriteClassDesc));
    }

    // A failed construction is recorded without stopping the test, and the default value is
    // returned.
    AS3Value NewMouse(std::vector<AS3Value> args) {
        AS3Value out;
        EXPECT_TRUE(ClassObject("MouseEvent")->Construct(out, uint32_t(args.size()), args.data()));
        return out;
    }
    // A sprite whose display node reports world as its world matrix.
    AS3Value NewSprite(FakeEventDisplayNode& node, const Render::Matrix2x4& world) {
        // The node is filled in before Make receives its address. The caller owns the node and
        // must keep it alive while the sprite's matrix can still be asked for.
        node.hasWorld = true;
        node.world = world;
        AS3Value out;
        spriteTraits_->Make(&node, out);
        return out;
    }
    double Num(const AS3Value& v) { return v.AsNumber(); }

    // A matrix that rotates by 90 degrees and scales by 2, then moves by (100, 20) pixels.
    static Render::Matrix2x4 Turned() { return Render::Matrix2x4::FromAffine(0, -2, 2000, 2, 0, 400); }

private:
    // Kept for the whole fixture, since every NewSprite call makes its object from these traits.
    GCPtr<FakeDisplayDispatcherTraits> spriteTraits_;
};

} // namespace

TEST_F(MouseEventClass, ConstructorTakesOneToAllArguments) {
    AS3Value dispatcher;
    NewDispatcher(dispatcher);
    AS3Value t(true), f(false);
    struct Case {
        std::vector<AS3Value> args;
        bool bubbles, cancelable;
        double localX, localY;
        bool ctrl, alt, shift, down;
        int32_t delta;
    };
    // After cancelable come localX, localY, relatedObject, ctrl, alt, shift, buttonDown and delta.
    // Delta is converted to an integer by dropping the fraction, so -3.9 becomes -3 and not -4.
    const Case cases[] = {
        {{AS3Value(Str("click"))}, true, false, 0, 0, false, false, false, false, 0},
        {{AS3Value(Str("click")), f}, false, false, 0, 0, false, false, false, false, 0},
        {{AS3Value(Str("click")), f, t}, false, true, 0, 0, false, false, false, false, 0},
        {{AS3Value(Str("click")), t, f, AS3Value(10.3), AS3Value(-4.25)}, true, false, 10.3, -4.25, false, false,
         false, false, 0},
        {{AS3Value(Str("click")), t, f, AS3Value(1.0), AS3Value(2.0), dispatcher, t, f, t, t, AS3Value(-3.9)},
         true, false, 1, 2, true, false, true, true, -3},
        {{AS3Value(Str("click")), t, f, AS3Value(1.0), AS3Value(2.0), AS3Value(), f, t, f, f, AS3Value(7.0)}, true,
         false, 1, 2, false, true, false, false, 7},
    };
    for (const Case& c : cases) {
        AS3Value e = NewMouse(c.args);
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(Get(e, "bubbles").AsBool(), c.bubbles);
        EXPECT_EQ(Get(e, "cancelable").AsBool(), c.cancelable);
        // Stored in twips, read back in pixels.
        EXPECT_DOUBLE_EQ(Num(Get(e, "localX")), c.localX * 20 * 0.05);
        // The expected value repeats the conversion, so it carries the same rounding: -4.25 pixels
        // become -85 twips and read back as -4.25.
        EXPECT_DOUBLE_EQ(Num(Get(e, "localY")), c.localY * 20 * 0.05);
        EXPECT_EQ(Get(e, "ctrlKey").AsBool(), c.ctrl);
        EXPECT_EQ(Get(e, "altKey").AsBool(), c.alt);
        EXPECT_EQ(Get(e, "shiftKey").AsBool(), c.shift);
        EXPECT_EQ(Get(e, "buttonDown").AsBool(), c.down);
        EXPECT_EQ(Get(e, "delta").AsInt(), c.delta);
        // A plain dispatcher is no InteractiveObject.
        EXPECT_TRUE(Get(e, "relatedObject").IsNull());
    }
    AS3Value none;
    EXPECT_FALSE(ClassObject("MouseEvent")->Construct(none, 0, nullptr));
    EXPECT_EQ(TakeError(), 1063);
}

TEST_F(MouseEventClass, SettersShareCtrlAndTouchOnlyBitZeroOfButtons) {
    AS3Value e = NewMouse({AS3Value(Str("mouseDown"))});
    AS3Value r;
    // Each name is set and cleared in turn, so every round starts from a false flag and a true
    // answer under the other names can only come from this round's write.
    for (const char* name : {"controlKey", "commandKey", "ctrlKey"}) {
        ASSERT_TRUE(static_cast<AS3Object*>(e.AsObject())->SetProperty(Name(name), AS3Value(true)));
        for (const char* other : {"controlKey", "commandKey", "ctrlKey"})
            EXPECT_TRUE(Get(e, other).AsBool()) << name << " " << other;
        ASSERT_TRUE(static_cast<AS3Object*>(e.AsObject())->SetProperty(Name(name), AS3Value(false)));
        EXPECT_FALSE(Get(e, "ctrlKey").AsBool()) << name;
    }
    MouseEvent* m = MouseEvent::FromValue(e);
    // 5 is binary 101. Clearing buttonDown must leave 4 and setting it must restore 5, so the
    // state of the other buttons survives a script write.
    m->buttons = 5;
    ASSERT_TRUE(static_cast<AS3Object*>(e.AsObject())->SetProperty(Name("buttonDown"), AS3Value(false)));
    EXPECT_EQ(m->buttons, 4u);
    ASSERT_TRUE(static_cast<AS3Object*>(e.AsObject())->SetProperty(Name("buttonDown"), AS3Value(true)));
    EXPECT_EQ(m->buttons, 5u);
    ASSERT_TRUE(static_cast<AS3Object*>(e.AsObject())->SetProperty(Name("localX"), AS3Value(10.3)));
    // The setter stores twips, so 10.3 pixels become 206 in the native field.
    EXPECT_DOUBLE_EQ(m->localX, 10.3 * 20);
    EXPECT_DOUBLE_EQ(Num(Get(e, "localX")), 10.3 * 20 * 0.05);
}

TEST_F(MouseEventClass, StagePositionFollowsTheTargetsWorldMatrix) {
    AS3Value e = NewMouse({AS3Value(Str("click")), AS3Value(true), AS3Value(false), AS3Value(5.0), AS3Value(3.0)});
    // Without a target there is no matrix to apply, and the answer is 0 even though the local
    // point is (5, 3).
    EXPECT_EQ(Num(Get(e, "stageX")), 0.0);
    EXPECT_EQ(Num(Get(e, "stageY")), 0.0);

    // A plain dispatcher target is no display object.
    AS3Value dispatcher;
    NewDispatcher(dispatcher);
    Ev(e)->SetTarget(dispatcher.AsObject());
    EXPECT_EQ(Num(Get(e, "stageX")), 0.0);

    FakeEventDisplayNode moved, turned;
    // The translation is in twips: 2000 is 100 pixels, so local x 5 becomes 105 and y stays 3.
    AS3Value sprite = NewSprite(moved, Render::Matrix2x4::Translation(2000, 0));
    Ev(e)->SetTarget(sprite.AsObject());
    EXPECT_DOUBLE_EQ(Num(Get(e, "stageX")), 105.0);
    EXPECT_DOUBLE_EQ(Num(Get(e, "stageY")), 3.0);

    // x' = -2 * 60 + 2000 twips, y' = 2 * 100 + 400 twips.
    AS3Value other = NewSprite(turned, Turned());
    // The same event gets a new target and must answer from the new matrix, so the stage position
    // cannot be kept from the earlier reads. 1880 twips are 94 pixels and 600 twips are 30.
    Ev(e)->SetTarget(other.AsObject());
    EXPECT_DOUBLE_EQ(Num(Get(e, "stageX")), 94.0);
    EXPECT_DOUBLE_EQ(Num(Get(e, "stageY")), 30.0);

    // A sprite is an InteractiveObject, so the constructor keeps it as the related object.
    AS3Value related = NewMouse({AS3Value(Str("mouseOver")), AS3Value(true), AS3Value(false), AS3Value(0.0),
                                 AS3Value(0.0), sprite});
    EXPECT_EQ(Get(related, "relatedObject").AsObject(), sprite.AsObject());
}

TEST_F(MouseEventClass, StagePositionIsTheNumberNearestThePixelOfItsTwip) {
    // Twips 5656 and 3 are the pixels 282.8 and 0.15 (twips / 20, worked by hand): neither a
    // single-precision nor a double product with 0.05 reads them back so.
    FakeEventDisplayNode node;
    AS3Value sprite = NewSprite(node, Render::Matrix2x4::Translation(2000, 3));
    // 182.8 pixels are 3656 twips, and the matrix adds 2000 to make 5656. For y, 0 plus 3 gives
    // the twip value 3.
    AS3Value e =
        NewMouse({AS3Value(Str("click")), AS3Value(true), AS3Value(false), AS3Value(182.8), AS3Value(0.0)});
    Ev(e)->SetTarget(sprite.AsObject());
    // Exact comparison is the point here. EXPECT_DOUBLE_EQ accepts neighbouring doubles and would
    // let a slightly wrong product pass.
    EXPECT_EQ(Num(Get(e, "stageX")), 282.8);
    EXPECT_EQ(Num(Get(e, "stageY")), 0.15);
}

TEST_F(MouseEventClass, CloneCopiesEveryFieldAndToStringListsThirteen) {
    AS3Value sprite;
    FakeEventDisplayNode node;
    sprite = NewSprite(node, Render::Matrix2x4());
    AS3Value e = NewMouse({AS3Value(Str("mouseWheel")), AS3Value(false), AS3Value(true), AS3Value(1.5),
                           AS3Value(2.5), sprite, AS3Value(true), AS3Value(true), AS3Value(false), AS3Value(true),
                           AS3Value(-2.0)});
    MouseEvent* m = MouseEvent::FromValue(e);
    // Bits 1 and 2 have no constructor argument, so they are set natively. A clone rebuilt from
    // buttonDown alone would end up with 1 instead of 7.
    m->buttons = 6 | 1;
    // Target and phase are set by hand to stand for an event in the middle of a dispatch; the
    // clone is expected to keep both.
    m->SetTarget(sprite.AsObject());
    m->SetEventPhase(Event::kBubblingPhase);
    AS3Value copyValue;
    ASSERT_TRUE(Invoke(e, "clone", {}, copyValue));
    MouseEvent* c = MouseEvent::FromValue(copyValue);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, m);
    EXPECT_EQ(c->GetTraits(), Cls("MouseEvent")->GetInstanceTraits());
    EXPECT_FALSE(c->HasFlag(Event::kBubbles));
    EXPECT_TRUE(c->HasFlag(Event::kCancelable));
    // Native fields are compared here, so the values are twips: 1.5 pixels are 30 and 2.5 are 50.
    EXPECT_EQ(c->localX, 30.0);
    EXPECT_EQ(c->localY, 50.0);
    EXPECT_EQ(c->relatedObject.Get(), sprite.AsObject());
    EXPECT_TRUE(c->ctrlKey);
    EXPECT_TRUE(c->altKey);
    EXPECT_FALSE(c->shiftKey);
    EXPECT_EQ(c->buttons, 7u);
    EXPECT_EQ(c->delta, -2);
    EXPECT_EQ(c->GetTarget(), sprite.AsObject());
    EXPECT_EQ(c->GetEventPhase(), 3u);

    // A separate event without target or related object gives the plain text: both stage values
    // are 0 and relatedObject prints as null. The button state is not part of the list.
    AS3Value fresh = NewMouse({AS3Value(Str("mouseMove"))});
    AS3Value r;
    ASSERT_TRUE(Invoke(fresh, "toString", {}, r));
    EXPECT_EQ(Text(r), "[MouseEvent type=\"mouseMove\" bubbles=true cancelable=false eventPhase=2 localX=0 "
                       "localY=0 stageX=0 stageY=0 relatedObject=null ctrlKey=false altKey=false "
                       "shiftKey=false delta=0]");
}

TEST_F(MouseEventClass, UnbuiltMembersWarnAndAnswerZero) {
    RecordingLog log;
    // The global log points at an object on this test's stack, so it has to be reset before the
    // function returns. Only non-fatal checks stand in between, because a failing ASSERT would
    // leave early with the pointer still set.
    SetGlobalLog(&log);
    AS3Value e = NewMouse({AS3Value(Str("click"))});
    AS3Value count = Get(e, "clickCount");
    AS3Value r;
    // The call itself succeeds; the member reports its state through the log and raises no script
    // error.
    EXPECT_TRUE(Invoke(e, "updateAfterEvent", {}, r));
    SetGlobalLog(nullptr);
    EXPECT_EQ(count.AsInt(), 0);
    auto messages = log.GetMessages();
    // The count must hold before the two messages are indexed. It also shows that building the
    // event, done with the log already installed, writes nothing.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "The method MouseEvent::clickCountGet() is not implemented\n");
    EXPECT_EQ(messages[1].text, "The method MouseEvent::updateAfterEvent() is not implemented\n");
}

TEST_F(MouseEventClass, PlayerEventsTakeTheirFieldsFromRecordAndMouseState) {
    FakeEventDisplayNode node;
    AS3Value sprite = NewSprite(node, Turned());
    PlayerMouseState mouse;
    // The current and previous buttons differ on purpose, so each row shows which one its event
    // took: the roll, over and out events take the previous 3, the others the current 1.
    mouse.buttons = 1;
    mouse.prevButtons = 3;
    mouse.x = 1880; // the stage point of local (5, 3) pixels under Turned()
    mouse.y = 600;
    struct Case {
        uint32_t code;
        const char* type;
        bool bubbles;
        uint32_t buttons;
    };
    // Only rollOver and rollOut do not bubble; mouseOver and mouseOut, which report the same kind
    // of movement, do.
    const Case cases[] = {
        {8, "mouseMove", true, 1},          {16, "mouseDown", true, 1},         {0x2000, "rollOver", false, 3},
        {0x4000, "rollOut", false, 3},      {0x100000a, "mouseOver", true, 3}, {0x100000b, "mouseOut", true, 3},
        {0x100000c, "click", true, 1},      {0x100000e, "mouseWheel", true, 1},
    };
    for (const Case& c : cases) {
        PlayerEventRecord record;
        record.eventCode = c.code;
        record.modifiers = PlayerEventRecord::kAlt | PlayerEventRecord::kShift;
        // The delta is copied for every event type, so -3 is expected below even from mouseMove
        // and click.
        record.wheelDelta = -3;
        GCPtr<AS3Object> out;
        ASSERT_TRUE(CreateMouseEventObject(out, *vm, record, Str(c.type), static_cast<AS3Object*>(sprite.AsObject()),
                                           mouse));
        auto* m = dynamic_cast<MouseEvent*>(out.Get());
        ASSERT_NE(m, nullptr) << c.type;
        EXPECT_EQ(m->GetTraits(), Cls("MouseEvent")->GetInstanceTraits());
        EXPECT_STREQ(m->GetType().ToCStr(), c.type);
        EXPECT_EQ(m->HasFlag(Event::kBubbles), c.bubbles) << c.type;
        EXPECT_FALSE(m->HasFlag(Event::kCancelable));
        EXPECT_EQ(m->buttons, c.buttons) << c.type;
        EXPECT_TRUE(m->altKey);
        EXPECT_TRUE(m->shiftKey);
        EXPECT_FALSE(m->ctrlKey);
        EXPECT_EQ(m->delta, -3);
        EXPECT_EQ(m->GetTarget(), sprite.AsObject());
        // The creator inverts the target's matrix. From 1880 = -2 * y + 2000 follows y = 60, and
        // from 600 = 2 * x + 400 follows x = 100, both in twips. The tolerance allows for rounding
        // in the inversion.
        EXPECT_NEAR(m->localX, 100.0, 1e-3);
        EXPECT_NEAR(m->localY, 60.0, 1e-3);
    }
    // Without a display target the local position is 0.
    AS3Value dispatcher;
    NewDispatcher(dispatcher);
    PlayerEventRecord record;
    record.eventCode = 8;
    GCPtr<AS3Object> out;
    ASSERT_TRUE(CreateMouseEventObject(out, *vm, record, Str("mouseMove"),
                                       static_cast<AS3Object*>(dispatcher.AsObject()), mouse));
    // The mouse state still holds x = 1880, so the 0 comes from the target having no matrix and
    // not from an empty input.
    EXPECT_EQ(dynamic_cast<MouseEvent*>(out.Get())->localX, 0.0);
}
