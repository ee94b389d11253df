// What the members of Extensions and SystemEx change in a playing movie: the gated switches (the
// no-invisible-advance flag, the drawable-image context's option, the controller count) only
// while the extensions are on; an object's edge anti-aliasing bits on its render node; points of
// the root clip through its world matrix into the movie's mouse search; a mouse's cursor in its
// state and at the host, unless a stage listener prevents it; verbose actions and the background
// alpha.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/TreeNode.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "rir/movie/MouseState.h"
#include "rir/movie/MovieHostStates.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/script/ScriptCalls.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class ExtensionsHostEvents : public RIr::UserEventHandler {
public:
    void HandleEvent(RIr::MovieImpl*, const RIr::MovieUserEvent& e) override {
        events.push_back({e.type, e.mouseIndex, e.cursor});
    }
    std::vector<std::vector<uint32_t>> events;
};

// A listener that prevents the default of what it hears.
void ExtensionsPrevent(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (Event* e = argc > 0 ? Event::FromValue(argv[0]) : nullptr)
        e->PreventDefault();
}
const NativeMethodDesc kExtensionsPreventDesc = {
    ExtensionsPrevent, nullptr, "prevent", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

class ExtensionsState : public Rediduduv::Test::BridgeMovieFixture, protected Rediduduv::Test::ScriptCalls {
protected:
    using ScriptCalls::Str;

    void SetUp() override {
        BridgeMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        vm_ = root_->GetVM();
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        ext_ = ClassObject("rediduduv.rir.Extensions");
        sys_ = ClassObject("rediduduv.rir.SystemEx");
    }
    void TearDown() override {
        held_.clear();
        ext_ = AS3Value();
        sys_ = AS3Value();
        BridgeMovieFixture::TearDown();
    }
    AS3Value RootClip() {
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(root_->GetRootClip());
        return AS3Value(glue ? static_cast<GCObject*>(glue->GetScriptObject()) : nullptr);
    }
    AS3Value Stage() {
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(root_->GetStage());
        return AS3Value(glue ? static_cast<GCObject*>(glue->GetScriptObject()) : nullptr);
    }
    std::string Text(const AS3Value& v) {
        RIr::ASString s = vm_->GetStringManager().GetEmptyString();
        v.AsString(s);
        return s.ToCStr();
    }
    static double Num(AS3Value v) {
        double d = 0.0;
        EXPECT_TRUE(v.ToNumber(d));
        return d;
    }
    // The name of what a query answered, "null" for nothing.
    std::string NameOf(const AS3Value& v) { return v.IsNullOrUndefined() ? "null" : Text(Get(v, "name")); }

    AS3Value ext_;
    AS3Value sys_;
};

} // namespace

TEST_F(ExtensionsState, GatedSwitchesWriteTheMovieOnlyWhileTheExtensionsAreOn) {
    Render::DrawableImageContext* context = movie_->GetDrawableImageContext();
    ASSERT_NE(context, nullptr);
    movie_->SetControllerCount(3);
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        Set(ext_, "enabled", AS3Value(on));
        Set(ext_, "noInvisibleAdvance", AS3Value(true));
        Set(ext_, "disableBlockingBitmapDataAPI", AS3Value(true));
        EXPECT_EQ((movie_->GetFlags() & RIr::MovieImpl::kFlagNoInvisibleAdvance) != 0, on);
        EXPECT_EQ(context->IsNonBlocking(), on);
        EXPECT_EQ(Num(Get(ext_, "numControllers")), on ? 3.0 : 0.0);
    }
    Set(ext_, "noInvisibleAdvance", AS3Value(false));
    Set(ext_, "disableBlockingBitmapDataAPI", AS3Value(false));
    EXPECT_EQ(movie_->GetFlags() & RIr::MovieImpl::kFlagNoInvisibleAdvance, 0u);
    EXPECT_FALSE(context->IsNonBlocking());
}

TEST_F(ExtensionsState, EdgeAntiAliasingIsTheRenderNodesModeBits) {
    AS3Value sprite = New("flash.display.Sprite");
    Render::TreeNode* node =
        DisplayObjectInstance::FromObject(sprite.AsObject())->GetDisplayObject()->GetRenderNode();
    ASSERT_NE(node, nullptr);
    const struct {
        double mode;
        uint32_t bits;
    } cases[] = {{2, Render::kNodeEdgeAAOff}, {3, Render::kNodeEdgeAADisabled},
                 {1, Render::kNodeEdgeAAOn},  {7, 0},
                 {4294967295.0, 0},           {0, 0}};
    for (const auto& c : cases) {
        Call(ext_, "setEdgeAAMode", {sprite, AS3Value(c.mode)});
        EXPECT_EQ(node->GetReadOnlyData()->flags & Render::kNodeEdgeAAMask, c.bits) << c.mode;
    }
    // Bits written by the player read back as the constants.
    node->SetEdgeAAMode(Render::kNodeEdgeAADisabled);
    EXPECT_EQ(Num(Call(ext_, "getEdgeAAMode", {sprite})), 3.0);
}

// Text fields answer the mouse search from their rectangles; the point is level 0's, the stage's.
TEST_F(ExtensionsState, PointsOfLevelZeroGoThroughItsWorldMatrixToTheMouseSearch) {
    AS3Value field = New("flash.text.TextField");
    Set(field, "name", AS3Value(Str("field")));
    Set(field, "width", AS3Value(100.0));
    Set(field, "height", AS3Value(100.0));
    Call(RootClip(), "addChild", {field});
    EXPECT_EQ(NameOf(Call(ext_, "getTopMostEntity", {AS3Value(60.0), AS3Value(50.0)})), "field");
    EXPECT_EQ(NameOf(Call(ext_, "getTopMostEntity", {AS3Value(150.0), AS3Value(50.0)})), "null");
    // The root clip twice as wide: the field covers the stage's first 200 pixels, and the stage's
    // point (150, 50) is not moved by the clip's scale.
    Set(RootClip(), "scaleX", AS3Value(2.0));
    EXPECT_EQ(NameOf(Call(ext_, "getTopMostEntity", {AS3Value(150.0), AS3Value(50.0), AS3Value(false)})),
              "field");
    EXPECT_EQ(NameOf(Call(ext_, "getTopMostEntity", {AS3Value(210.0), AS3Value(50.0)})), "null");

    // A mouse's own position, for the mice the movie has.
    movie_->SetMouseCursorCount(2);
    RIr::MouseState* mouse = movie_->GetMouseStateRecord(1);
    mouse->x = 150 * 20;
    mouse->y = 20 * 20;
    movie_->GetMouseStateRecord(0)->x = 300 * 20;
    EXPECT_EQ(NameOf(Call(ext_, "getMouseTopMostEntity", {AS3Value(true), AS3Value(1.0)})), "field");
    EXPECT_EQ(NameOf(Call(ext_, "getMouseTopMostEntity")), "null");
    mouse = movie_->GetMouseStateRecord(2);
    mouse->x = 150 * 20;
    EXPECT_EQ(NameOf(Call(ext_, "getMouseTopMostEntity", {AS3Value(true), AS3Value(2.0)})), "null");
}

TEST_F(ExtensionsState, CursorTypesReachTheMouseStateAndTheHostUnlessPrevented) {
    Ptr<ExtensionsHostEvents> host = MakePtr<ExtensionsHostEvents>();
    movie_->SetState(RIr::kStateUserEventHandler, host.Get());
    movie_->Advance(movie_->GetFrameTime(), 0, true);
    host->events.clear();

    Call(ext_, "setMouseCursorType", {AS3Value(Str("ibeam")), AS3Value(2.0)});
    EXPECT_EQ(movie_->GetMouseStateRecord(2)->forcedCursor, 2);
    EXPECT_EQ(movie_->GetMouseStateRecord(2)->cursor, 2);
    Call(ext_, "setMouseCursorType", {AS3Value(Str("other"))});
    EXPECT_EQ(movie_->GetMouseStateRecord(0)->forcedCursor, -1);
    EXPECT_EQ(host->events, (std::vector<std::vector<uint32_t>>{{23, 2, 2}, {23, 0, uint32_t(-1)}}));

    // A stage listener that prevents the change keeps it from the host while the extensions are
    // on; the mouse's state changes all the same.
    AS3Value tag;
    ASSERT_TRUE(vm_->GetBuiltinInstanceTraits(VM::kClassObject)->MakeInstance(tag));
    AS3Value listener;
    listener.SetThunkClosure(&kExtensionsPreventDesc, tag.AsObject());
    Call(Stage(), "addEventListener", {AS3Value(Str("mouseCursorChange")), listener});
    host->events.clear();
    Call(ext_, "setMouseCursorType", {AS3Value(Str("hand"))});
    EXPECT_EQ(host->events, (std::vector<std::vector<uint32_t>>{{23, 0, 1}}));
    EXPECT_EQ(Text(Call(ext_, "getMouseCursorType")), "hand");
    host->events.clear();
    Set(ext_, "enabled", AS3Value(true));
    Call(ext_, "setMouseCursorType", {AS3Value(Str("button"))});
    EXPECT_TRUE(host->events.empty());
    EXPECT_EQ(Text(Call(ext_, "getMouseCursorType")), "button");
    Call(Stage(), "removeEventListener", {AS3Value(Str("mouseCursorChange")), listener});
    movie_->SetState(RIr::kStateUserEventHandler, nullptr);
}

TEST_F(ExtensionsState, VerboseActionsAndTheBackgroundAlphaReachTheMovie) {
    Set(sys_, "actionVerbose", AS3Value(true));
    EXPECT_NE(movie_->GetFlags() & RIr::MovieImpl::kFlagVerboseAction, 0u);
    EXPECT_EQ(root_->GetVerboseAction(), 1);
    Set(sys_, "actionVerbose", AS3Value(false));
    EXPECT_EQ(movie_->GetFlags() & RIr::MovieImpl::kFlagVerboseAction, 0u);
    EXPECT_EQ(root_->GetVerboseAction(), 0);

    // The value times 255, truncated: 0.5 gives 127; the colour stays.
    const uint32_t rgb = movie_->GetBackgroundColor() & 0xFFFFFF;
    Call(sys_, "setBackgroundAlpha", {AS3Value(0.5)});
    EXPECT_EQ(movie_->GetBackgroundColor(), (127u << 24) | rgb);
    Call(sys_, "setBackgroundAlpha", {AS3Value(1.0)});
    EXPECT_EQ(movie_->GetBackgroundColor() >> 24, 255u);
    // No script frame runs a native call from the host: no file is running.
    EXPECT_EQ(Text(Call(sys_, "getCodeFileName")), "");
}
