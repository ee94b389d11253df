// Script objects of display objects dying together: a chain of sprites made by script, the
// lower levels named and held only by their display list, let go of at the top in one release.
// The top's death takes its player sprite; the levels below leave their lists one after the
// other, each script object dying as its list lets go of it, while the next level still looks
// up its parent's script object for the property that names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/script/WrittenMoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// Sprites in registers 1..depth, each the child of the one before and named "l<i>" below the
// top; the lower ones are dropped, then the top; "let go", a collection, "collected".
std::vector<uint8_t> BuildChainMovie(uint32_t depth) {
    return BuildDocConstructorMovie([depth](AbcBuilder& b, AbcCode& c) {
        const uint32_t sprite = b.QName("flash.display", "Sprite"), traceName = b.QName("", "trace");
        const uint32_t addChild = b.QName("", "addChild"), name = b.QName("", "name");
        const uint32_t system = b.QName("flash.system", "System"), gc = b.QName("", "gc");
        for (uint32_t i = 1; i <= depth; ++i) {
            c.FindPropStrict(sprite).ConstructProp(sprite, 0).SetLocal(i);
            if (i > 1) {
                c.GetLocal(i).PushString("l" + std::to_string(i)).SetProperty(name);
                c.GetLocal(i - 1).GetLocal(i).CallPropVoid(addChild, 1);
            }
        }
        for (uint32_t i = depth; i >= 1; --i)
            c.PushNull().SetLocal(i);
        c.FindPropStrict(traceName).PushString("let go").CallPropVoid(traceName, 1);
        c.GetLex(system).CallPropVoid(gc, 0);
        c.FindPropStrict(traceName).PushString("collected").CallPropVoid(traceName, 1).ReturnVoid();
    });
}

TEST(ScriptObjectDeath, AChainLetGoAtItsTopDiesLevelByLevel) {
    for (uint32_t depth : {3u, 10u}) {
        WrittenMoviePlayer player;
        const WrittenMovieRun run = player.Play(BuildChainMovie(depth), 2);
        ASSERT_TRUE(run.loaded) << run.log;
        EXPECT_EQ(run.traces, (std::vector<std::string>{"let go", "collected"})) << depth << " levels\n" << run.log;
    }
}

} // namespace
