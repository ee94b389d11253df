// What script adds to the stage itself is drawn: the stage, level 0, has its render node in the
// movie's tree, and its node holds the root clip's first and then the added objects', in the
// order of the stage's list.
#include <gtest/gtest.h>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "render/context/tree/TreeRoot.h"
#include "rir/movie/MovieImpl.h"
#include "support/script/PlayedScriptMovieFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class StageDrawing : public Rediduduv::Test::PlayedScriptMovieFixture {
protected:
    AS3Value Stage() {
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(root_->GetStage());
        return AS3Value(glue ? static_cast<GCObject*>(glue->GetScriptObject()) : nullptr);
    }
    static RIr::DisplayObjectBase* Player(const AS3Value& v) {
        AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(static_cast<AS3Object*>(v.AsObject()));
        return glue ? glue->GetDisplayObject() : nullptr;
    }
    // The index of node among the children of container, -1 when absent.
    template <typename Container>
    static int IndexIn(const Container* container, const Render::TreeNode* node) {
        for (size_t i = 0; container && node && i < container->GetChildCount(); ++i)
            if (container->GetChild(i) == node)
                return int(i);
        return -1;
    }
};

} // namespace

TEST_F(StageDrawing, TheStagesChildrenAreDrawnAboveTheRootClip) {
    Render::TreeRoot* tree = movie_->GetRenderRoot();
    ASSERT_NE(tree, nullptr);
    RIr::DisplayObjectBase* clip = root_->GetRootClip();
    RIr::DisplayObjectBase* stage = root_->GetStage();
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(IndexIn(tree, stage->PeekRenderNode()), 0);
    EXPECT_EQ(IndexIn(tree, clip->PeekRenderNode()), -1);
    auto* stageNode = static_cast<Render::TreeContainer*>(stage->PeekRenderNode());
    ASSERT_NE(stageNode, nullptr);
    EXPECT_EQ(IndexIn(stageNode, clip->PeekRenderNode()), 0);

    AS3Value first = New("flash.display.Shape");
    AS3Value second = New("flash.display.Shape");
    Call(Stage(), "addChild", {first});
    Call(Stage(), "addChild", {second});
    const int firstAt = IndexIn(stageNode, Player(first)->GetRenderNode());
    const int secondAt = IndexIn(stageNode, Player(second)->GetRenderNode());
    EXPECT_EQ(firstAt, 1);
    EXPECT_EQ(secondAt, 2);

    // Moving the clip above them moves its node too.
    Call(Stage(), "setChildIndex",
         {AS3Value(static_cast<GCObject*>(root_->GetRootClip()->GetGlue()->GetScriptObject())),
          AS3Value(int32_t(2))});
    EXPECT_EQ(IndexIn(stageNode, clip->PeekRenderNode()), 2);
    EXPECT_EQ(IndexIn(stageNode, Player(first)->GetRenderNode()), 0);
}
