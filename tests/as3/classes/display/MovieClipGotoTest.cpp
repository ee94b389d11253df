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

#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/script/CorpusAbcBlock.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Scene "A" holds frames 1-10 and "B" frames 11-12 of the main timeline, labelled "two" (2),
// "nine" (9), "b1" (11), "b2" (12) in the scene data; frameLabels gives the main timeline's frame
// label tags (12 entries, null for none). The 10-frame clip 1, placed as "clip", has "c3" on frame 3.
std::vector<uint8_t> BuildLabelledMovieWith(const std::vector<uint8_t>& abc, const std::string& rootClass,
                                            const char* const* frameLabels) {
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
    for (int f = 0; f < 12; ++f) {
        if (frameLabels[f])
            tags.FrameLabel(frameLabels[f]);
        tags.ShowFrame();
    }
    tags.End();

    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 12;
    return BuildMovieFile(options, tags);
}

const char* const kSameFrameLabels[12] = {nullptr, "two",   nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, "nine",  nullptr, "b1",    "b2"};
// The frame label tags name other frames than the scene data does, or are missing.
const char* const kOtherFrameLabels[12] = {"b2",    "nine",  nullptr, nullptr, "two",   nullptr,
                                           nullptr, nullptr, nullptr, "b1",    nullptr, nullptr};
const char* const kNoFrameLabels[12] = {};

std::vector<uint8_t> BuildLabelledMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    return BuildLabelledMovieWith(abc, rootClass, kSameFrameLabels);
}

std::string TimelineExpected() {
    std::ifstream in(RD_MOVIE_EXPECTED_DIR "/timeline_goto/timeline.txt");
    std::stringstream expected;
    expected << in.rdbuf();
    return expected.str();
}

using MovieClipGotoTest = WrittenProgramMovieTest;

TEST_F(MovieClipGotoTest, GotosLabelsAndScenesOfAWrittenTimeline) {
    ASSERT_TRUE(Play("timeline_goto.swf", BuildLabelledMovie, 3));
    const std::string expected = TimelineExpected();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(TraceText(*log_), expected) << AllText(*log_);
}

// Where the main timeline has scene data, its labels are the timeline's labels: gotos and the
// current label answer the same whatever the frame label tags say, or without them.
TEST_F(MovieClipGotoTest, SceneDataLabelsStandOverOtherFrameLabelTags) {
    ASSERT_TRUE(Play(
        "timeline_goto.swf",
        [](const std::vector<uint8_t>& abc, const std::string& rootClass) {
            return BuildLabelledMovieWith(abc, rootClass, kOtherFrameLabels);
        },
        3));
    EXPECT_EQ(TraceText(*log_), TimelineExpected()) << AllText(*log_);
}

TEST_F(MovieClipGotoTest, SceneDataLabelsStandWithoutFrameLabelTags) {
    ASSERT_TRUE(Play(
        "timeline_goto.swf",
        [](const std::vector<uint8_t>& abc, const std::string& rootClass) {
            return BuildLabelledMovieWith(abc, rootClass, kNoFrameLabels);
        },
        3));
    EXPECT_EQ(TraceText(*log_), TimelineExpected()) << AllText(*log_);
}

} // namespace
