// A movie loaded with a Loader makes an image of a bitmap class it exports (a PNG file in a
// DefineBitsJPEG2 tag): played through the game application, the corpus movie loadimage loads
// loadimagechild, whose script finds the image among its own movie's exports, not the loading
// movie's.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/game/CorpusMovieRun.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

class QuitAfter : public GameApp {
public:
    explicit QuitAfter(int frames) : left_(frames) {}
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        if (--left_ == 0)
            Shutdown();
    }

private:
    int left_;
};

} // namespace

TEST(LoadedMovieImage, BitmapClassOfTheLoadedMovieTakesItsOwnImage) {
    QuitAfter app(20);
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "loadimage", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    EXPECT_NE(log.find(CorpusExpected("loadimagechild")), std::string::npos) << log;
    EXPECT_EQ(log.find("Error #2015"), std::string::npos) << log;
}

// Drawings script still holds when their movie goes (a shape, an image drawn from it and a text
// field of a loaded movie that is unloaded; a shape of the main movie, kept to the end): the
// movies' render contexts go first, and the drawings released after them must reach nothing
// freed (the ASan build of this test is the check).
TEST(HeldDrawing, DrawingsHeldByScriptOutliveTheirMoviesRendering) {
    QuitAfter app(14);
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "helddrawing", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    EXPECT_NE(log.find(CorpusExpected("helddrawing")), std::string::npos) << log;
}
