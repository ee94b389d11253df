// Library symbols bound to script classes. The corpus program buttonclick makes a Btn (bound
// to a DefineButton2 by SymbolClass) at (100, 100); the mouse, through the application's input,
// moves it through over, down and up (the player button's shown state) and its script object
// hears the events in order, the click at the exact stage point. The program librarysprites
// makes a Kid bound to a sprite symbol and gives another sprite a hit area.
#include <gtest/gtest.h>

#include <string>

#include "as3/classes/display/glue/AS3Button.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "support/fakes/FakeScriptBridge.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterButtons.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using Platform::WindowPoint;

namespace {

// Shape 1: a 40 x 40 pixel square.
void WriteSquare(MovieWriter& tags) {
    ShapeWriter sw(2);
    MovieWriter records;
    sw.BitCounts(records, 1, 0);
    ShapeWriter::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill1 = 1;
    sw.Change(records, start);
    ShapeWriter::Line(records, 800, 0);
    ShapeWriter::Line(records, 0, 800);
    ShapeWriter::Line(records, -800, 0);
    ShapeWriter::Line(records, 0, -800);
    ShapeWriter::EndShape(records);
    tags.Tag(2, ShapeTagBody(2, 1, {FillStyleRecord()}, {}, records, 800));
}

std::vector<uint8_t> FinishMovie(MovieWriter& tags) {
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.xMax = 640 * 20;
    options.yMax = 480 * 20;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

// The square, shape 1; button 2 shows it in all four states; Btn is bound to it.
std::vector<uint8_t> BuildButtonMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    WriteSquare(tags);
    ButtonRecordSpec all;
    all.stateFlags = 0x0F;
    all.characterId = 1;
    all.depth = 1;
    DefineButton2(tags, 2, false, {all});
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{2, "Btn"}, {0, rootClass}});
    return FinishMovie(tags);
}

// The square, shape 1; sprite 3 places it at depth 1; Kid is bound to the sprite.
std::vector<uint8_t> BuildLibrarySpriteMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    WriteSquare(tags);
    MovieWriter body;
    WritePlaceAt(body, 1, 1, 0, 0);
    body.ShowFrame().End();
    tags.DefineSprite(3, 1, body);
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{3, "Kid"}, {0, rootClass}});
    return FinishMovie(tags);
}

class ButtonClickTest : public WrittenProgramMovieTest {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        savedFactory_ = Render::ShapeMeshProvider::SetFactory(nullptr);
        Render::ShapeMeshProviderFactory::Install();
    }
    void TearDown() override {
        WrittenProgramMovieTest::TearDown();
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
    }
    std::string NewTrace() {
        const std::string all = TraceText(*log_);
        std::string fresh = all.substr(traced_);
        traced_ = all.size();
        return fresh;
    }
    RIr::Button* FindButton() {
        auto* root = static_cast<AS3::MovieRoot*>(movie_->GetScriptRoot());
        AS3::AS3Sprite* clip = root ? root->GetRootClip() : nullptr;
        for (size_t i = 0; clip && i < clip->GetChildCount(); ++i)
            if (auto* button = dynamic_cast<RIr::Button*>(clip->GetChildAt(i)))
                return button;
        return nullptr;
    }

    size_t traced_ = 0;
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

} // namespace

TEST_F(ButtonClickTest, MouseMovesTheStatesAndScriptHearsTheEvents) {
    ASSERT_TRUE(Play("buttonclick.swf", BuildButtonMovie, 1));
    // The library symbol's square, not the empty built-in button.
    ASSERT_EQ(NewTrace(), "listening 40 40 true true\n");
    RIr::Button* button = FindButton();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(dynamic_cast<AS3::AS3Button*>(button), nullptr);
    EXPECT_EQ(button->GetShownRecord(), RIr::Button::kRecordUp);

    movie_->SetMouseCursorCount(1);
    FakeBridgeApp app;
    app.UseMainMovie(movie_.Get(), 640, 480);
    app.OnSize(Platform::WindowSize{640, 480});
    app.ForwardFocus(true, 0);
    movie_->SetViewScaleMode(RIr::kViewScaleNoScale);
    movie_->SetViewAlignment(RIr::kViewAlignTopLeft);
    const auto step = [&] { movie_->Advance(movie_->GetFrameTime(), 0, true); };

    const struct {
        const char* name;
        int32_t x, y;
        int down; // -1: no change
        int32_t record;
        const char* trace;
    } cases[] = {
        {"outside", 50, 50, -1, RIr::Button::kRecordUp, ""},
        {"over", 120, 120, -1, RIr::Button::kRecordOver, "rollOver\n"},
        {"press", 120, 120, 1, RIr::Button::kRecordDown, "mouseDown\n"},
        {"release", 120, 120, 0, RIr::Button::kRecordOver, "mouseUp\nclick 120 120 true\n"},
        {"away", 300, 300, -1, RIr::Button::kRecordUp, "rollOut\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.OnMouseMove(0, WindowPoint{c.x, c.y}, 0);
        if (c.down >= 0)
            app.OnMouseButton(0, 0, c.down == 1, WindowPoint{c.x, c.y}, 0);
        step();
        EXPECT_EQ(NewTrace(), c.trace);
        EXPECT_EQ(button->GetShownRecord(), c.record);
    }
}

TEST_F(ButtonClickTest, LibrarySpriteCarriesItsSymbolAndAHitAreaTakesItsClicks) {
    ASSERT_TRUE(Play("librarysprites.swf", BuildLibrarySpriteMovie, 1));
    // The symbol's square is the Kid's child inside its constructor already.
    ASSERT_EQ(NewTrace(), "kid children 1 true\nkid size 40 40\nplain children 0\nhitArea true\nhitArea true\n");

    movie_->SetMouseCursorCount(1);
    FakeBridgeApp app;
    app.UseMainMovie(movie_.Get(), 640, 480);
    app.OnSize(Platform::WindowSize{640, 480});
    app.ForwardFocus(true, 0);
    movie_->SetViewScaleMode(RIr::kViewScaleNoScale);
    movie_->SetViewAlignment(RIr::kViewAlignTopLeft);
    const struct {
        const char* name;
        int32_t x, y;
        const char* trace;
    } cases[] = {
        // Over the Kid, the owner's hit area: the owner is the target (its handler clears it).
        {"hit area", 320, 320, "owner click 320 320\nhitArea true\n"},
        // Without a hit area the Kid takes its own click.
        {"cleared", 320, 320, "kid click true\n"},
        // The owner's drawing still answers for itself.
        {"owner", 120, 120, "owner click 120 120\nhitArea true\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.OnMouseMove(0, WindowPoint{c.x, c.y}, 0);
        app.OnMouseButton(0, 0, true, WindowPoint{c.x, c.y}, 0);
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        app.OnMouseButton(0, 0, false, WindowPoint{c.x, c.y}, 0);
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        EXPECT_EQ(NewTrace(), c.trace);
    }
}
