// Masks whose objects come and go around them, as script sets them: a mask taken off after the
// container it was set under has left every list and lost its script object, and a mask that
// holds the container it masks, hit-tested.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/script/WrittenMoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// c (a sprite) holds m (a shape); x.mask = m; c is dropped, so only the movie's record of m's
// first container keeps c; x.mask = null takes that record away and puts m back under c.
std::vector<uint8_t> BuildMaskOfADroppedContainer() {
    return BuildDocConstructorMovie([](AbcBuilder& b, AbcCode& c) {
        const uint32_t sprite = b.QName("flash.display", "Sprite"), shape = b.QName("flash.display", "Shape");
        const uint32_t traceName = b.QName("", "trace"), addChild = b.QName("", "addChild");
        const uint32_t mask = b.QName("", "mask"), numChildren = b.QName("", "numChildren");
        const uint32_t system = b.QName("flash.system", "System"), gc = b.QName("", "gc");
        c.FindPropStrict(sprite).ConstructProp(sprite, 0).SetLocal(1); // c
        c.FindPropStrict(shape).ConstructProp(shape, 0).SetLocal(2);   // m
        c.FindPropStrict(sprite).ConstructProp(sprite, 0).SetLocal(3); // x
        c.GetLocal0().GetLocal(3).CallPropVoid(addChild, 1);
        c.GetLocal(1).GetLocal(2).CallPropVoid(addChild, 1);
        c.GetLocal(3).GetLocal(2).SetProperty(mask);
        c.PushNull().SetLocal(1);
        c.GetLex(system).CallPropVoid(gc, 0);
        c.GetLocal(3).PushNull().SetProperty(mask);
        c.FindPropStrict(traceName).PushString("unmasked").CallPropVoid(traceName, 1);
        c.FindPropStrict(traceName).GetLocal(3).GetProperty(numChildren).CallPropVoid(traceName, 1);
        c.ReturnVoid();
    });
}

// a (a sprite with a 20 px square) takes b (another) as its mask and then becomes b's child (a
// mask set on an ancestor is refused, a move into the mask is not): a hit test of a at (5, 5)
// meets a again inside its mask's test, where a is tested without its mask.
std::vector<uint8_t> BuildMaskHoldingItsMaskee() {
    return BuildDocConstructorMovie([](AbcBuilder& b, AbcCode& c) {
        const uint32_t sprite = b.QName("flash.display", "Sprite"), traceName = b.QName("", "trace");
        const uint32_t addChild = b.QName("", "addChild"), mask = b.QName("", "mask");
        const uint32_t graphics = b.QName("", "graphics"), beginFill = b.QName("", "beginFill");
        const uint32_t drawRect = b.QName("", "drawRect"), hitTestPoint = b.QName("", "hitTestPoint");
        for (uint32_t r : {1u, 2u}) {
            c.FindPropStrict(sprite).ConstructProp(sprite, 0).SetLocal(r);
            c.GetLocal(r).GetProperty(graphics).Dup().PushUInt(0xFF00FF00u).CallPropVoid(beginFill, 1);
            c.PushByte(0).PushByte(0).PushByte(20).PushByte(20).CallPropVoid(drawRect, 4);
        }
        c.GetLocal0().GetLocal(2).CallPropVoid(addChild, 1);
        c.GetLocal(1).GetLocal(2).SetProperty(mask);
        c.GetLocal(2).GetLocal(1).CallPropVoid(addChild, 1);
        c.GetLocal(1).PushByte(5).PushByte(5).PushTrue().CallProperty(hitTestPoint, 3).Pop();
        c.FindPropStrict(traceName).PushString("tested").CallPropVoid(traceName, 1);
        c.FindPropStrict(traceName).GetLocal(1).PushByte(50).PushByte(50).PushTrue();
        c.CallProperty(hitTestPoint, 3).CallPropVoid(traceName, 1).ReturnVoid();
    });
}

TEST(MaskLifetime, AMaskTakenOffReturnsToAContainerThatOnlyItsRecordHeld) {
    WrittenMoviePlayer player;
    const WrittenMovieRun run = player.Play(BuildMaskOfADroppedContainer(), 3);
    ASSERT_TRUE(run.loaded) << run.log;
    EXPECT_EQ(run.traces, (std::vector<std::string>{"unmasked", "0"})) << run.log;
}

// The test at (5, 5), inside both squares, ends; (50, 50) is outside both.
TEST(MaskLifetime, AHitTestThroughAMaskThatHoldsItsMaskeeEnds) {
    WrittenMoviePlayer player;
    const WrittenMovieRun run = player.Play(BuildMaskHoldingItsMaskee(), 3);
    ASSERT_TRUE(run.loaded) << run.log;
    EXPECT_EQ(run.traces, (std::vector<std::string>{"tested", "false"})) << run.log;
}

} // namespace
