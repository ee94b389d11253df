// The frame cycle of a written three-frame movie driven by the corpus program frame_cycle: the
// order of enterFrame, frameConstructed, frame scripts and exitFrame, timeline children added and
// removed (a deferred removal at level 2), and a goto from a frame script whose frame phase runs
// later in the same level-3 pass. The expected lines are written by hand from docs/frame-cycle.md
// beside the program (cycle.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

void PlaceClip(MovieWriter& tags, uint16_t depth, const char* name) {
    PlaceSpec place;
    place.depth = depth;
    place.characterId = 1;
    place.name = name;
    WritePlaceObject2(tags, place);
}

// Frame 1 places clip "a" at depth 1, frame 2 clip "b" at depth 2, frame 3 removes "b"; the clip
// symbol has three empty frames.
std::vector<uint8_t> BuildCycleMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    MovieWriter clip;
    for (int f = 0; f < 3; ++f)
        clip.ShowFrame();
    clip.End();

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DefineSprite(1, 3, clip);
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{0, rootClass}});
    PlaceClip(tags, 1, "a");
    tags.ShowFrame();
    PlaceClip(tags, 2, "b");
    tags.ShowFrame();
    WriteRemoveObject2(tags, 2);
    tags.ShowFrame();
    tags.End();

    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 3;
    return BuildMovieFile(options, tags);
}

using FrameCycleMovieTest = WrittenProgramMovieTest;

// The first advance runs the root set-up and frame 2, the next two frames 3 and 1.
TEST_F(FrameCycleMovieTest, FrameEventsScriptsChildrenAndGotoKeepTheirOrder) {
    ASSERT_TRUE(Play("frame_cycle.swf", BuildCycleMovie, 3));

    std::ifstream in(RD_MOVIE_EXPECTED_DIR "/frame_cycle/cycle.txt");
    std::stringstream expected;
    expected << in.rdbuf();
    ASSERT_FALSE(expected.str().empty());
    EXPECT_EQ(TraceText(*log_), expected.str()) << AllText(*log_);
}

} // namespace
