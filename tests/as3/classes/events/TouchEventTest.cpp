// TouchEvent: constructor arguments, the local position and contact size derived once through the
// inverse world matrix (sizes without the translation), clone and toString.
#include <gtest/gtest.h>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/events/TouchEvent.h"
#include "support/script/EventFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;
using Rediduduv::Test::FakeDisplayDispatcherTraits;
using Rediduduv::Test::FakeEventDisplayNode;

namespace {

// Checks how touch events hold positions and sizes: native fields in twips, 20 to a pixel, and
// script values in pixels. The fixture gives the target sprite a world matrix that rotates, scales
// and moves, so a mistake in the inverse or in the handling of the translation changes the
// numbers. One test lets the first read derive the local values from stage position and target;
// the other passes them to the constructor, which marks them valid from the start.
class TouchEventClass : public EventFixture {
public:
    // Failures are recorded with EXPECT because ASSERT cannot be used in a constructor.
    TouchEventClass() {
        EXPECT_TRUE(LoadDisplayClasses(*vm));
        spriteTraits_.Adopt(new FakeDisplayDispatcherTraits(*vm, kSpriteClassDesc));
        // Rotated by 90 degrees, scaled by 2, moved by (100, 20) pixels.
        node_.hasWorld = true;
        // In twips this maps x' = -2y + 2000 and y' = 2x + 400, so the local point (100, 60) lands
        // on (1880, 600), the stage position used below.
        node_.world = Render::Matrix2x4::FromAffine(0, -2, 2000, 2, 0, 400);
        spriteTraits_->Make(&node_, sprite);
    }
    AS3Value NewTouch(std::vector<AS3Value> args) {
        AS3Value out;
        EXPECT_TRUE(ClassObject("TouchEvent")->Construct(out, uint32_t(args.size()), args.data()));
        return out;
    }

    AS3Value sprite;

private:
    FakeEventDisplayNode node_;
    GCPtr<FakeDisplayDispatcherTraits> spriteTraits_;
};

} // namespace

// The stage fields and the target must be set before the first local read, because that read fixes
// the results.
TEST_F(TouchEventClass, LocalValuesAreDerivedOnceAndSizesKeepNoTranslation) {
    AS3Value e = NewTouch({AS3Value(Str("touchBegin"))});
    TouchEvent* t = TouchEvent::FromValue(e);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->HasFlag(Event::kBubbles));
    EXPECT_EQ(Get(e, "pressure").AsNumber(), 1.0);
    // Position: x = (600 - 400) / 2 = 100 twips, or 5 pixels, and y = (2000 - 1880) / 2 = 60
    // twips, or 3 pixels. Sizes skip the translation: 0.5 * 20 = 10 twips gives 0.5, and -0.5 * 40
    // = -20 twips gives -1, so a size can come out negative. stageX is only converted: 1880 / 20 =
    // 94.
    t->stageX = 1880;
    t->stageY = 600;
    t->sizeX = 40;
    t->sizeY = 20;
    t->SetTarget(sprite.AsObject());
    // Inverse of the linear part is ((0, 0.5), (-0.5, 0)).
    EXPECT_NEAR(Get(e, "localX").AsNumber(), 5.0, 1e-5);
    EXPECT_NEAR(Get(e, "localY").AsNumber(), 3.0, 1e-5);
    EXPECT_NEAR(Get(e, "sizeX").AsNumber(), 0.5, 1e-5);
    EXPECT_NEAR(Get(e, "sizeY").AsNumber(), -1.0, 1e-5);
    EXPECT_DOUBLE_EQ(Get(e, "stageX").AsNumber(), 94.0);
    // Derived once: a new target changes nothing.
    t->SetTarget(nullptr);
    EXPECT_NEAR(Get(e, "localX").AsNumber(), 5.0, 1e-5);

    // Without a target there is no matrix to invert, so localX stays 0 whatever stageX holds.
    AS3Value free = NewTouch({AS3Value(Str("touchMove"))});
    TouchEvent::FromValue(free)->stageX = 1000;
    EXPECT_EQ(Get(free, "localX").AsNumber(), 0.0);
}

TEST_F(TouchEventClass, ConstructorCloneAndToString) {
    AS3Value t(true), f(false);
    // The five key flags at the end alternate between true and false, so a shift by one position
    // among them would be noticed.
    AS3Value e = NewTouch({AS3Value(Str("touchTap")), t, f, AS3Value(7.0), t, AS3Value(1.5), AS3Value(2.5),
                           AS3Value(3.0), AS3Value(4.0), AS3Value(0.25), sprite, t, f, t, f, t});
    TouchEvent* te = TouchEvent::FromValue(e);
    EXPECT_TRUE(te->localValid);
    EXPECT_EQ(Get(e, "touchPointID").AsInt(), 7);
    EXPECT_TRUE(Get(e, "isPrimaryTouchPoint").AsBool());
    EXPECT_DOUBLE_EQ(Get(e, "localX").AsNumber(), 1.5);
    EXPECT_DOUBLE_EQ(Get(e, "sizeY").AsNumber(), 4.0);
    EXPECT_EQ(Get(e, "pressure").AsNumber(), 0.25);
    EXPECT_EQ(Get(e, "relatedObject").AsObject(), sprite.AsObject());
    EXPECT_TRUE(Get(e, "ctrlKey").AsBool());
    EXPECT_FALSE(Get(e, "altKey").AsBool());
    EXPECT_TRUE(Get(e, "shiftKey").AsBool());
    EXPECT_FALSE(Get(e, "commandKey").AsBool());
    EXPECT_TRUE(Get(e, "controlKey").AsBool());
    EXPECT_FALSE(Get(e, "isRelatedObjectInaccessible").AsBool());

    AS3Value copyValue;
    ASSERT_TRUE(Invoke(e, "clone", {}, copyValue));
    TouchEvent* c = TouchEvent::FromValue(copyValue);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, te);
    EXPECT_EQ(c->touchPointID, 7);
    // The native fields hold twips: 2.5 * 20 = 50 and 3 * 20 = 60. Pressure is a plain ratio and
    // is not scaled.
    EXPECT_EQ(c->localY, 50.0);
    EXPECT_EQ(c->sizeX, 60.0);
    EXPECT_EQ(c->pressure, 0.25);
    EXPECT_EQ(c->relatedObject.Get(), sprite.AsObject());
    EXPECT_TRUE(c->controlKey);
    EXPECT_TRUE(c->localValid);

    AS3Value r;
    // The event has no target, so the local values print as 0. Pressure is not part of the text.
    ASSERT_TRUE(Invoke(NewTouch({AS3Value(Str("touchEnd"))}), "toString", {}, r));
    EXPECT_EQ(Text(r), "[TouchEvent type=\"touchEnd\" bubbles=false cancelable=false eventPhase=2 touchPointID=0 "
                       "isPrimaryTouchPoint=false localX=0 localY=0 stageX=0 stageY=0 sizeX=0 sizeY=0 "
                       "relatedObject=null ctrlKey=false altKey=false shiftKey=false commandKey=false "
                       "controlKey=false]");
}
