// The object under the mouse among nested script sprites: a sprite that refuses the mouse hands
// a hit on its drawing to its parent, one level up, while the parent takes the mouse; the root
// clip takes no such hit, nor does its own drawing below the refusing child, so the press goes
// to the stage. A shape of the root clip's is no hit of the root clip's either; its own drawing
// alone is.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/movie/MovieImpl.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/script/ScriptCalls.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class MousePickMovie : public Rediduduv::Test::BridgeMovieFixture, protected Rediduduv::Test::ScriptCalls {
protected:
    using ScriptCalls::Str;

    void SetUp() override {
        // Drawings need their mesh side for point tests.
        savedFactory_ = Render::ShapeMeshProvider::SetFactory(nullptr);
        Render::ShapeMeshProviderFactory::Install();
        BridgeMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        vm_ = root_->GetVM();
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    }
    void TearDown() override {
        held_.clear();
        BridgeMovieFixture::TearDown();
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
    }
    // A filled rectangle in pixels on target's drawing.
    void Fill(const AS3Value& target, double x, double y, double w, double h) {
        AS3Value graphics = Get(target, "graphics");
        Call(graphics, "beginFill", {AS3Value(0xff0000)});
        Call(graphics, "drawRect", {AS3Value(x), AS3Value(y), AS3Value(w), AS3Value(h)});
        Call(graphics, "endFill");
    }
    // The name of the object under a pixel, "stage" when none is.
    std::string PickAt(double x, double y) {
        Ptr<RIr::InteractiveObject> top =
            movie_->GetTopMostEntity(Render::PointF(float(x * 20), float(y * 20)), 0, true);
        if (!top)
            return "stage";
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(top.Get());
        if (!glue || !glue->GetScriptObject())
            return "no script object";
        AS3Value name = Get(AS3Value(static_cast<GCObject*>(glue->GetScriptObject())), "name");
        RIr::ASString text = vm_->GetStringManager().GetEmptyString();
        name.AsString(text);
        return text.ToCStr();
    }

    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

} // namespace

TEST_F(MousePickMovie, ARefusingSpriteHandsItsHitOneLevelUpButNeverToTheRootClip) {
    AS3DisplayObj* rootGlue = AS3DisplayObj::FromDisplayObject(root_->GetRootClip());
    ASSERT_NE(rootGlue, nullptr);
    AS3Value rootClip(static_cast<GCObject*>(rootGlue->GetScriptObject()));
    // The root clip's drawing lies under everything, with a shape of the root clip's at the
    // right; outer, middle and inner each draw a square of their own side by side, each nested
    // in the one before.
    Fill(rootClip, 0, 0, 400, 100);
    AS3Value shape = New("flash.display.Shape");
    Fill(shape, 400, 0, 100, 100);
    Call(rootClip, "addChild", {shape});
    const char* names[3] = {"outer", "middle", "inner"};
    AS3Value sprites[3];
    for (int i = 0; i < 3; ++i) {
        sprites[i] = New("flash.display.Sprite");
        Set(sprites[i], "name", AS3Value(Str(names[i])));
        Fill(sprites[i], 100.0 * i, 0, 100, 100);
        Call(i == 0 ? rootClip : sprites[i - 1], "addChild", {sprites[i]});
    }

    struct Case {
        bool outerEnabled;
        bool middleEnabled;
        double x;
        const char* picked;
    };
    const Case cases[] = {
        {true, true, 50, "outer"},    {true, true, 150, "middle"},  {true, true, 250, "inner"},
        {true, true, 350, "root1"},   {true, false, 150, "outer"},  {true, false, 250, "inner"},
        {false, true, 50, "stage"},   {false, true, 150, "middle"}, {false, false, 150, "stage"},
        {false, false, 250, "inner"}, {false, false, 350, "root1"}, {false, false, 450, "stage"},
        {true, true, 450, "stage"},
    };
    for (const Case& c : cases) {
        Set(sprites[0], "mouseEnabled", AS3Value(c.outerEnabled));
        Set(sprites[1], "mouseEnabled", AS3Value(c.middleEnabled));
        EXPECT_EQ(PickAt(c.x, 50), c.picked) << c.outerEnabled << c.middleEnabled << " at " << c.x;
    }
}

// A chain of 10,000 script sprites, each the child of the one before, the deepest drawing a
// square: the search walks the chain on a stack of its own and answers as the rules above do at
// any depth.
TEST_F(MousePickMovie, TheDeepestOfAChainTenThousandSpritesDeepTakesTheMouse) {
    AS3DisplayObj* rootGlue = AS3DisplayObj::FromDisplayObject(root_->GetRootClip());
    ASSERT_NE(rootGlue, nullptr);
    AS3Value parent(static_cast<GCObject*>(rootGlue->GetScriptObject()));
    const int levels = 10000;
    std::vector<AS3Value> chain;
    for (int i = 0; i < levels; ++i) {
        AS3Value sprite = New("flash.display.Sprite");
        Set(sprite, "name", AS3Value(Str(("s" + std::to_string(i)).c_str())));
        Call(parent, "addChild", {sprite});
        chain.push_back(sprite);
        parent = sprite;
    }
    Fill(chain.back(), 0, 0, 10, 10);
    const std::string deepest = "s" + std::to_string(levels - 1);
    const std::string aboveDeepest = "s" + std::to_string(levels - 2);
    EXPECT_EQ(PickAt(5, 5), deepest);
    EXPECT_EQ(PickAt(50, 50), "stage");
    // A refusing deepest sprite hands its hit one level up.
    Set(chain.back(), "mouseEnabled", AS3Value(false));
    EXPECT_EQ(PickAt(5, 5), aboveDeepest);
    Set(chain.back(), "mouseEnabled", AS3Value(true));
    // A sprite halfway that keeps the mouse from its children takes the hit itself.
    Set(chain[size_t(levels / 2)], "mouseChildren", AS3Value(false));
    EXPECT_EQ(PickAt(5, 5), "s" + std::to_string(levels / 2));
    Set(chain[size_t(levels / 2)], "mouseChildren", AS3Value(true));
    EXPECT_EQ(PickAt(5, 5), deepest);
}
