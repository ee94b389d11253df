// What script adds to the stage itself is drawn: the stage's render node follows the root clip's
// in the movie's tree (once, however often it is attached) and holds the added objects' nodes,
// in the order script gives them.
#include <gtest/gtest.h>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "render/context/tree/TreeRoot.h"
#include "rir/movie/MovieImpl.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/script/ScriptCalls.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class StageDrawing : public Rediduduv::Test::BridgeMovieFixture, protected Rediduduv::Test::ScriptCalls {
protected:
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        vm_ = root_->GetVM();
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    }
    void TearDown() override {
        // Script values go before the machine that collects them.
        held_.clear();
        BridgeMovieFixture::TearDown();
    }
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
    const int clipAt = IndexIn(tree, clip->PeekRenderNode());
    ASSERT_GE(clipAt, 0);
    EXPECT_EQ(IndexIn(tree, stage->PeekRenderNode()), clipAt + 1);

    AS3Value first = New("flash.display.Shape");
    AS3Value second = New("flash.display.Shape");
    Call(Stage(), "addChild", {first});
    Call(Stage(), "addChild", {second});
    auto* stageNode = static_cast<Render::TreeContainer*>(stage->PeekRenderNode());
    const int firstAt = IndexIn(stageNode, Player(first)->GetRenderNode());
    const int secondAt = IndexIn(stageNode, Player(second)->GetRenderNode());
    EXPECT_GE(firstAt, 0);
    EXPECT_GT(secondAt, firstAt);

    // Attaching again leaves the tree as it is.
    const size_t count = tree->GetChildCount();
    root_->AttachStageRenderNode(clip);
    EXPECT_EQ(tree->GetChildCount(), count);
    EXPECT_EQ(IndexIn(tree, stage->PeekRenderNode()), clipAt + 1);
}
