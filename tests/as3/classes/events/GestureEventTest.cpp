// Gesture events: the phase names, constructors, local values derived once, the transform
// gesture's offset in the parent's space, clones and toString.
#include <gtest/gtest.h>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/events/GestureEvent.h"
#include "support/script/EventFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;
using Rediduduv::Test::FakeDisplayDispatcherTraits;
using Rediduduv::Test::FakeEventDisplayNode;

namespace {

// These tests check how gesture events turn stage positions into local ones and how their
// arguments and phase names are stored. The fixture places a fake child node under a scaled
// parent, and the sprite built on the child serves as the event target. Positions are kept in
// twentieths of a pixel on the native side and read as pixels by script. Local values are worked
// out on first read and then kept, so a test must set the stage fields and the target before it
// reads them.
class GestureEvents : public EventFixture {
public:
    GestureEvents() {
        EXPECT_TRUE(LoadDisplayClasses(*vm));
        spriteTraits_.Adopt(new FakeDisplayDispatcherTraits(*vm, kSpriteClassDesc));
        // The parent scales by 2; the child sits at (100, 50) pixels in stage space.
        parent_.hasWorld = true;
        // The two world matrices are set independently. The child's holds only a shift, so a test
        // can tell which node's matrix was used: the parent's halves a value on the way back, the
        // child's does not.
        parent_.world = Render::Matrix2x4::Scaling(2, 2);
        child_.hasWorld = true;
        // Translations are in twentieths of a pixel: 2000 / 20 = 100 and 1000 / 20 = 50.
        child_.world = Render::Matrix2x4::Translation(2000, 1000);
        child_.parent = &parent_;
        spriteTraits_->Make(&child_, sprite);
    }
    AS3Value New(const char* cls, std::vector<AS3Value> args) {
        AS3Value out;
        EXPECT_TRUE(ClassObject(cls)->Construct(out, uint32_t(args.size()), args.data()));
        return out;
    }
    void Set(const AS3Value& e, const char* name, const AS3Value& v) {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(static_cast<AS3Object*>(e.AsObject())->SetProperty(Name(name), v));
    }

    AS3Value sprite;

private:
    FakeEventDisplayNode parent_, child_;
    GCPtr<FakeDisplayDispatcherTraits> spriteTraits_;
};

} // namespace

TEST_F(GestureEvents, PhaseNamesAndConstructorArguments) {
    AS3Value e = New("GestureEvent", {AS3Value(Str("gestureTwoFingerTap"))});
    // The phase is "all" when the argument is left out.
    EXPECT_EQ(Text(Get(e, "phase")), "all");
    struct Case {
        const char* set;
        const char* read; // null: the null phase
    };
    // Matching is case-sensitive. "Begin" is tried straight after "begin", so the null it reads
    // shows that an unknown name clears the phase and does not leave the earlier one in place. The
    // empty string acts the same way.
    const Case cases[] = {{"begin", "begin"}, {"Begin", nullptr}, {"update", "update"}, {"end", "end"}, {"", nullptr}};
    for (const Case& c : cases) {
        Set(e, "phase", AS3Value(Str(c.set)));
        AS3Value phase = Get(e, "phase");
        if (c.read)
            EXPECT_EQ(Text(phase), c.read);
        else
            EXPECT_TRUE(phase.IsNull()) << c.set;
    }

    AS3Value t(true), f(false);
    // After the phase come two numbers, then scaleX, scaleY and rotation in the seventh to ninth
    // places. The list ends before the key flags, which therefore read as false.
    AS3Value tg = New("TransformGestureEvent", {AS3Value(Str("gestureZoom")), t, f, AS3Value(Str("update")),
                                                AS3Value(1.0), AS3Value(2.0), AS3Value(1.5), AS3Value(0.5),
                                                AS3Value(30.0), AS3Value(4.0), AS3Value(6.0)});
    EXPECT_EQ(Get(tg, "scaleX").AsNumber(), 1.5);
    EXPECT_EQ(Get(tg, "scaleY").AsNumber(), 0.5);
    EXPECT_EQ(Get(tg, "rotation").AsNumber(), 30.0);
    for (const char* key : {"ctrlKey", "altKey", "shiftKey", "commandKey", "controlKey"})
        EXPECT_FALSE(Get(tg, key).AsBool()) << key;
    AS3Value fresh = New("TransformGestureEvent", {AS3Value(Str("gesturePan"))});
    // Scale defaults to 1 and rotation to 0, so an event built from a type alone describes no
    // change.
    EXPECT_EQ(Get(fresh, "scaleX").AsNumber(), 1.0);
    EXPECT_EQ(Get(fresh, "rotation").AsNumber(), 0.0);

    // The fifth argument is localX, given here as an integer and read back as a number. The
    // seventh is tapLocalX, and tapLocalY, left out, falls back to 0.
    AS3Value pt = New("PressAndTapGestureEvent", {AS3Value(Str("gesturePressAndTap")), t, f, AS3Value(Str("end")),
                                                  AS3Value(3), AS3Value(4.0), AS3Value(5.0)});
    EXPECT_EQ(Get(pt, "localX").AsNumber(), 3.0);
    EXPECT_EQ(Get(pt, "tapLocalX").AsNumber(), 5.0);
    EXPECT_EQ(Get(pt, "tapLocalY").AsNumber(), 0.0);
}

TEST_F(GestureEvents, LocalValuesDeriveOnceAndTheOffsetUsesTheParent) {
    AS3Value e = New("TransformGestureEvent", {AS3Value(Str("gesturePan")), AS3Value(true), AS3Value(false),
                                               AS3Value(Str("begin"))});
    auto* g = dynamic_cast<TransformGestureEvent*>(Ev(e));
    ASSERT_NE(g, nullptr);
    // In pixels these are a stage position of (150, 50) and an offset of (20, -10).
    g->stageX = 3000;
    g->stageY = 1000;
    g->stageOffsetX = 400;
    g->stageOffsetY = -200;
    // The target has to be set before the first read below, because that read needs its matrix and
    // the result is then kept.
    g->SetTarget(sprite.AsObject());
    // Stage (150, 50) pixels in a child at (100, 50): (50, 0).
    EXPECT_DOUBLE_EQ(Get(e, "localX").AsNumber(), 50.0);
    EXPECT_DOUBLE_EQ(Get(e, "localY").AsNumber(), 0.0);
    // The offset (20, -10) pixels through the parent's inverse scale of 2.
    EXPECT_DOUBLE_EQ(Get(e, "offsetX").AsNumber(), 10.0);
    EXPECT_DOUBLE_EQ(Get(e, "offsetY").AsNumber(), -5.0);

    // A clone derives its offset again; its local values come along.
    AS3Value copyValue;
    ASSERT_TRUE(Invoke(e, "clone", {}, copyValue));
    auto* c = dynamic_cast<TransformGestureEvent*>(Ev(copyValue));
    ASSERT_NE(c, nullptr);
    // The raw stage offset is copied but its derived form is marked stale, while the local values
    // stay valid.
    EXPECT_FALSE(c->offsetValid);
    EXPECT_TRUE(c->localValid);
    EXPECT_EQ(c->stageOffsetX, 400.0);
    EXPECT_EQ(c->phaseIndex, 2);
    // This read works the offset out afresh on the clone, which needs the target to have been
    // copied too.
    EXPECT_DOUBLE_EQ(Get(copyValue, "offsetX").AsNumber(), 10.0);

    AS3Value loose = New("GestureEvent", {AS3Value(Str("gestureTwoFingerTap"))});
    // Without a target there is no space to convert into, so localX stays 0 although the stage
    // position is 25 pixels.
    dynamic_cast<GestureEvent*>(Ev(loose))->stageX = 500;
    EXPECT_EQ(Get(loose, "localX").AsNumber(), 0.0);

    AS3Value r;
    ASSERT_TRUE(Invoke(New("GestureEvent", {AS3Value(Str("gestureTwoFingerTap"))}), "toString", {}, r));
    // Unlike the basic event's text, this one has no eventPhase and prints the gesture phase
    // instead, quoted because it is a string.
    EXPECT_EQ(Text(r), "[GestureEvent type=\"gestureTwoFingerTap\" bubbles=false cancelable=false phase=\"all\" "
                       "localX=0 localY=0 stageX=0 stageY=0 ctrlKey=false altKey=false shiftKey=false "
                       "commandKey=false controlKey=false]");
}
