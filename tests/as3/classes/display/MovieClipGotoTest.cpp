// MovieClip gotos on a written movie of two scenes, frame labels and a labelled 10-frame clip,
// driven by the byte code of the corpus program timeline_goto: numbers clamped by the player,
// labels and number-like texts checked against scenes (ArgumentError 2108, 2109), Scene and
// FrameLabel records, scene steps and a frame script running before the goto returns. The
// expected lines are written by hand beside the program (timeline.txt).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "as3/vm/root/AS3MovieRoot.h"
#include "as3/vm/root/AS3Support.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/script/CorpusAbcBlock.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterTimeline.h"
#include "support/RecordingLog.h"
#include "support/script/WrittenProgramMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Scene "A" holds frames 1-10 and "B" frames 11-12 of the main timeline, labelled "two" (2),
// "nine" (9), "b1" (11), "b2" (12); the 10-frame clip 1, placed as "clip", has "c3" on frame 3.
std::vector<uint8_t> BuildLabelledMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    MovieWriter clip;
    for (int f = 0; f < 10; ++f) {
        if (f == 2)
            clip.FrameLabel("c3");
        clip.ShowFrame();
    }
    clip.End();

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DefineSceneAndFrameLabelData({{0, "A"}, {10, "B"}},
                                      {{1, "two"}, {8, "nine"}, {10, "b1"}, {11, "b2"}});
    tags.DefineSprite(1, 10, clip);
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{0, rootClass}});
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 1;
    place.name = "clip";
    WritePlaceObject2(tags, place);
    const char* labels[12] = {nullptr, "two",   nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, "nine",  nullptr, "b1",    "b2"};
    for (const char* label : labels) {
        if (label)
            tags.FrameLabel(label);
        tags.ShowFrame();
    }
    tags.End();

    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 12;
    return BuildMovieFile(options, tags);
}

using MovieClipGotoTest = WrittenProgramMovieTest;

TEST_F(MovieClipGotoTest, GotosLabelsAndScenesOfAWrittenTimeline) {
    ASSERT_TRUE(Play("timeline_goto.swf", BuildLabelledMovie, 3));

    std::ifstream in(RD_MOVIE_EXPECTED_DIR "/timeline_goto/timeline.txt");
    std::stringstream expected;
    expected << in.rdbuf();
    ASSERT_FALSE(expected.str().empty());
    EXPECT_EQ(TraceText(*log_), expected.str()) << AllText(*log_);
}

} // namespace
