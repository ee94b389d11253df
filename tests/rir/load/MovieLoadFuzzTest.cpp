// Thousands of mutated copies of the writer's movies, each loaded to its end: the loader must
// neither crash, nor hang, nor leave the load unfinished, whatever the bytes say.
#include <gtest/gtest.h>

#include <random>

#include "rir/load/LoadProgressHandler.h"

#include "support/LoadTestHarness.h"
#include "support/writer/MovieWriterControlTags.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// Counts the tags a load opens: the work a load does, whatever the machine's speed.
class FuzzTagCounter : public RIr::LoadProgressHandler {
public:
    void OnTag(const RIr::TagProgressInfo&, int32_t) override { ++tags; }
    size_t tags = 0;
};

std::vector<std::vector<uint8_t>> FuzzSeedMovies() {
    std::vector<std::vector<uint8_t>> seeds;
    MovieHeaderOptions options;
    options.frameCount = 3;

    MovieWriter control;
    control.FileAttributes(kFileAttributeAS3).Metadata("<rdf>meta</rdf>").SetBackgroundColor(1, 2, 3);
    control.FrameLabel("one").ExportAssets({{1, "a"}, {2, "b"}}).ShowFrame();
    control.ImportAssets("lib.swf", {{7, "x"}, {8, "y"}}).ImportAssets2("lib2.swf", {{9, "z"}});
    control.DefineSceneAndFrameLabelData({{0, "s1"}, {1, "s2"}}, {{0, "l0"}, {2, "l2"}}).ShowFrame();
    WriteDefineScalingGrid(control, 1, 0, 100, 0, 100);
    WriteSetTabIndex(control, 1, 2);
    control.DefineBinaryData(4, {1, 2, 3}).ShowFrame().End();
    seeds.push_back(BuildMovieFile(options, control));

    MovieWriter sprite;
    sprite.FrameLabel("in").SetBackgroundColor(5, 5, 5).ShowFrame().ShowFrame().End();
    MovieWriter withSprite;
    withSprite.DefineSprite(3, 2, sprite)
        .ShowFrame()
        .DefineSprite(4, 1, sprite)
        .FrameLabel("two")
        .ShowFrame();
    withSprite.TagWithDeclaredLength(77, 12, std::vector<uint8_t>(12, 'q')).ShowFrame().End();
    seeds.push_back(BuildMovieFile(options, withSprite));

    MovieHeaderOptions extended = options;
    extended.signature = MovieSignature::RIX;
    MovieWriter extendedTags;
    extendedTags.ExporterInfo(ExporterInfoRecord{}).FileAttributes(0).ShowFrame().ShowFrame().End();
    seeds.push_back(BuildMovieFile(extended, extendedTags));
    return seeds;
}

} // namespace

TEST(MovieLoadFuzz, MutatedMoviesLoadToAnEnd) {
    TestSpriteLoader sprites;
    const std::vector<std::vector<uint8_t>> seeds = FuzzSeedMovies();
    std::mt19937 random(20240611);
    const int kRounds = 5000;
    int loaded = 0;
    uint64_t totalFrames = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> file = seeds[size_t(round) % seeds.size()];
        int mutations = 1 + int(random() % 6);
        for (int m = 0; m < mutations; ++m) {
            size_t at = random() % file.size();
            switch (random() % 6) {
            case 0: // one byte anywhere
                file[at] = uint8_t(random());
                break;
            case 1: // a bit
                file[at] ^= uint8_t(1u << (random() % 8));
                break;
            case 2: // a long tag length or a count: four bytes of extremes
                for (size_t i = at; i < file.size() && i < at + 4; ++i)
                    file[i] = (random() & 1) ? 0xFF : 0x00;
                break;
            case 3: // truncation
                file.resize(at + 1);
                break;
            case 4: // the header's declared length
                if (file.size() > 8)
                    file[4 + random() % 4] = uint8_t(random());
                break;
            default: // a byte sequence repeated (tags read twice, counts shifted)
                if (at + 8 < file.size())
                    file.insert(file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(at),
                                file.begin() + ptrdiff_t(at + 8));
                break;
            }
        }
        LoadHarness load;
        Ptr<FuzzTagCounter> counter = MakePtr<FuzzTagCounter>();
        load.AddState(counter.Get());
        sprites.sprites.clear();
        if (!load.Load(file))
            continue;
        // Every tag header takes two bytes or more and the loop never reads a byte twice, so
        // a load opens at most one tag per two bytes (and the End read from past the end).
        ASSERT_LE(counter->tags, file.size() / 2 + 1) << "round " << round;
        ++loaded;
        totalFrames += load.Content()->GetLoadedFrames();
        ASSERT_GE(load.Content()->GetLoadState(), RIr::MovieLoadData::kLoadDone) << "round " << round;
        // Whatever was loaded can be read back.
        uint32_t frames = load.Content()->GetLoadedFrames();
        for (uint32_t f = 0; f < frames && f < 70000; ++f)
            load.Content()->GetFrameTags(f);
    }
    // Most mutants keep a readable header, so the tag loop itself was exercised.
    EXPECT_GT(loaded, kRounds / 2);
    EXPECT_GT(totalFrames, uint64_t(loaded));
}
