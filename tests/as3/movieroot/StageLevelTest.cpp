// The stage is level 0 and the root clip "root1" its first child: script sees the clip in the
// stage's list through every list member, the clip's parent and stage are the stage's, and the
// clip can leave the list and come back like any child. The core finds the stage as level 0 and
// the clip as the sprite that plays the main timeline.
#include <gtest/gtest.h>

#include <string>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "rir/display/Sprite.h"
#include "rir/movie/MovieImpl.h"
#include "support/script/PlayedScriptMovieFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class StageLevel : public Rediduduv::Test::PlayedScriptMovieFixture {
protected:
    void SetUp() override {
        PlayedScriptMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(root_->GetRootClip(), nullptr);
    }
    static AS3Value ObjectOf(RIr::DisplayObjectBase* d) {
        AS3DisplayObj* glue = d ? AS3DisplayObj::FromDisplayObject(d) : nullptr;
        return AS3Value(glue ? static_cast<GCObject*>(glue->GetScriptObject()) : nullptr);
    }
    AS3Value Stage() { return ObjectOf(root_->GetStage()); }
    AS3Value Root() { return ObjectOf(root_->GetRootClip()); }
    static const void* Id(const AS3Value& v) { return v.IsObject() ? v.AsObject() : nullptr; }
    static double Num(const AS3Value& v) {
        double d = -1;
        EXPECT_TRUE(v.ToNumber(d));
        return d;
    }
    AS3Value Int(int32_t i) { return AS3Value(i); }
};

} // namespace

// The core's view: level 0 is the stage, its first child the clip that plays the timeline, and
// the clip's render node lies under the stage's.
TEST_F(StageLevel, LevelZeroIsTheStageAndTheRootClipItsFirstChild) {
    AS3Stage* stage = root_->GetStage();
    AS3Sprite* clip = root_->GetRootClip();
    EXPECT_EQ(movie_->GetLevelMovie(0), stage);
    EXPECT_EQ(movie_->GetRootMovie(), stage);
    EXPECT_EQ(movie_->GetRootSprite(), clip);
    EXPECT_EQ(clip->GetParent(), stage);
    EXPECT_EQ(stage->GetParent(), nullptr);
    ASSERT_EQ(stage->GetChildCount(), 1u);
    EXPECT_EQ(stage->GetChildAt(0), clip);
    EXPECT_STREQ(clip->GetName().ToCStr(), "root1");
    EXPECT_EQ(clip->PeekRenderNode()->GetParent(), stage->PeekRenderNode());
}

// Every list member of the stage answers with the clip in it; the clip's own members name the
// stage above it.
TEST_F(StageLevel, TheStagesListMembersSeeTheRootClip) {
    const AS3Value stage = Stage();
    const AS3Value root = Root();
    ASSERT_NE(Id(stage), nullptr);
    ASSERT_NE(Id(root), nullptr);
    struct Case {
        const char* what;
        AS3Value got;
        const void* want;
    };
    const Case cases[] = {
        {"stage.getChildAt(0)", Call(stage, "getChildAt", {Int(0)}), Id(root)},
        {"stage.getChildByName(\"root1\")",
         Call(stage, "getChildByName", {AS3Value(ScriptCalls::Str("root1"))}), Id(root)},
        {"root.parent", Get(root, "parent"), Id(stage)},
        {"root.stage", Get(root, "stage"), Id(stage)},
        {"root.root", Get(root, "root"), Id(root)},
        {"stage.stage", Get(stage, "stage"), Id(stage)},
        {"stage.parent", Get(stage, "parent"), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Id(c.got), c.want) << c.what;
    EXPECT_EQ(Num(Get(stage, "numChildren")), 1.0);
    EXPECT_EQ(Num(Call(stage, "getChildIndex", {root})), 0.0);
    EXPECT_TRUE(Call(stage, "contains", {root}).ToBoolean());
}

// A child script adds goes over the clip; swapping and moving reorder the clip like any child.
TEST_F(StageLevel, TheRootClipTakesPartInTheStagesOrder) {
    const AS3Value stage = Stage();
    const AS3Value root = Root();
    const AS3Value shape = New("flash.display.Shape");
    Call(stage, "addChild", {shape});
    EXPECT_EQ(Num(Get(stage, "numChildren")), 2.0);
    EXPECT_EQ(Num(Call(stage, "getChildIndex", {shape})), 1.0);

    Call(stage, "swapChildren", {root, shape});
    EXPECT_EQ(Num(Call(stage, "getChildIndex", {root})), 1.0);
    EXPECT_EQ(Id(Call(stage, "getChildAt", {Int(0)})), Id(shape));
    Call(stage, "swapChildrenAt", {Int(0), Int(1)});
    EXPECT_EQ(Num(Call(stage, "getChildIndex", {root})), 0.0);
    Call(stage, "setChildIndex", {root, Int(1)});
    EXPECT_EQ(Id(Call(stage, "getChildAt", {Int(1)})), Id(root));
    Call(stage, "removeChild", {shape});
    EXPECT_EQ(Num(Get(stage, "numChildren")), 1.0);
    EXPECT_EQ(Num(Call(stage, "getChildIndex", {root})), 0.0);
}

// Script can take the clip off the stage and put it back: off the list it has no parent and no
// stage, the stage stays level 0 and keeps it as its root clip; back in the list all is as before.
TEST_F(StageLevel, TheRootClipLeavesTheStageAndComesBack) {
    const AS3Value stage = Stage();
    const AS3Value root = Root();
    AS3Sprite* clip = root_->GetRootClip();
    Call(stage, "removeChildAt", {Int(0)});
    EXPECT_EQ(Num(Get(stage, "numChildren")), 0.0);
    EXPECT_TRUE(Get(root, "parent").IsNull());
    EXPECT_TRUE(Get(root, "stage").IsNull());
    EXPECT_EQ(clip->GetParent(), nullptr);
    EXPECT_EQ(root_->GetRootClip(), clip);
    EXPECT_EQ(movie_->GetLevelMovie(0), root_->GetStage());
    // The movie plays on without it.
    movie_->Advance(movie_->GetFrameTime(), 0, true);

    Call(stage, "addChildAt", {root, Int(0)});
    EXPECT_EQ(Id(Get(root, "parent")), Id(stage));
    EXPECT_EQ(Id(Get(root, "stage")), Id(stage));
    EXPECT_EQ(Id(Call(stage, "getChildAt", {Int(0)})), Id(root));
    EXPECT_EQ(clip->PeekRenderNode()->GetParent(), root_->GetStage()->PeekRenderNode());
}

// The host's paths: "_root", "_level0" and "root" name the clip, "stage" the stage; a path
// without a prefix starts at the stage, so "root1" is the clip too.
TEST_F(StageLevel, HostPathsNameTheClipAndTheStage) {
    struct Case {
        const char* path;
        const void* want;
    };
    const Case cases[] = {
        {"_root", Id(Root())}, {"_level0", Id(Root())}, {"root", Id(Root())},
        {"root1", Id(Root())}, {"stage", Id(Stage())},  {"stage.root1", Id(Root())},
    };
    for (const Case& c : cases) {
        AS3Value v;
        EXPECT_TRUE(root_->ResolvePath(v, c.path)) << c.path;
        EXPECT_EQ(Id(v), c.want) << c.path;
    }
}
