// A Loader given damaged movies: the corpus movie loadchild, uncompressed, with one to four bytes
// changed (in the header, a tag's header, the script block or another tag's body) is loaded by
// loadfuzz. Whatever the damage, the load ends with exactly one outcome: "ioError", or "init"
// then "complete", each once, and no later frame delivers it again. A short seeded slice runs
// by default; RD_LOADER_FUZZ_CASES sets a longer run (the stress label).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/VM.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/TaskManagerState.h"
#include "support/RecordingLog.h"
#include "support/SavedTagLoaders.h"
#include "support/script/CorpusAbcBlock.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// Where a changed byte lies.
enum FuzzOffsetClass { kFuzzHeader, kFuzzTagHeader, kFuzzScriptBlock, kFuzzOtherBody, kFuzzClassCount };

struct FuzzSeed {
    std::vector<uint8_t> file; // uncompressed, "FWS"
    std::vector<size_t> offsets[kFuzzClassCount];
};

// loadchild as an uncompressed file, with its byte offsets sorted by class.
FuzzSeed MakeFuzzSeed() {
    FuzzSeed seed;
    const std::string path = std::string(RD_MOVIE_CORPUS_DIR) + "/loadchild.swf";
    const std::vector<uint8_t> body = CorpusMovieBody(path);
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, 8);
    if (body.empty() || !in)
        return seed;
    const uint32_t length = uint32_t(body.size() + 8);
    seed.file = {'F',
                 'W',
                 'S',
                 uint8_t(head[3]),
                 uint8_t(length),
                 uint8_t(length >> 8),
                 uint8_t(length >> 16),
                 uint8_t(length >> 24)};
    seed.file.insert(seed.file.end(), body.begin(), body.end());
    const size_t tagsAt = 8 + ((5 + 4 * (body[0] >> 3)) + 7) / 8 + 4;
    for (size_t i = 0; i < tagsAt && i < seed.file.size(); ++i)
        seed.offsets[kFuzzHeader].push_back(i);
    size_t p = tagsAt;
    while (p + 2 <= seed.file.size()) {
        const uint32_t header = seed.file[p] | seed.file[p + 1] << 8;
        size_t headerLength = 2;
        uint32_t length = header & 63;
        if (length == 63 && p + 6 <= seed.file.size()) {
            length = seed.file[p + 2] | seed.file[p + 3] << 8 | seed.file[p + 4] << 16 |
                     uint32_t(seed.file[p + 5]) << 24;
            headerLength = 6;
        }
        for (size_t i = 0; i < headerLength; ++i)
            seed.offsets[kFuzzTagHeader].push_back(p + i);
        p += headerLength;
        const FuzzOffsetClass kind = (header >> 6) == 82 ? kFuzzScriptBlock : kFuzzOtherBody;
        for (size_t i = 0; i < length && p + i < seed.file.size(); ++i)
            seed.offsets[kind].push_back(p + i);
        p += length;
    }
    return seed;
}

constexpr int kFrameCap = 200000;

struct LoadOutcome {
    int init = 0, complete = 0, ioError = 0;
    int failureLines = 0; // "Failed loading URL" log lines
};

class LoaderFuzzTest : public ::testing::Test {
protected:
    void SetUp() override {
        RIr::InstallAllTagLoaders();
        char pattern[] = "/tmp/rd_loader_fuzz_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::copy_file(std::string(RD_MOVIE_CORPUS_DIR) + "/loadfuzz.swf",
                                   dir_ + "/loadfuzz.swf");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Plays loadfuzz over target until its load has an outcome, then a further number of frames.
    LoadOutcome Load(const std::vector<uint8_t>& target, std::string* lines) {
        {
            std::ofstream out(dir_ + "/target.swf", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(target.data()), std::streamsize(target.size()));
        }
        Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
        Ptr<RIr::Loader> loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader->SetLog(log.Get());
        loader->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
        loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        Ptr<RIr::TaskManagerState> tasks = AdoptRef(new RIr::TaskManagerState);
        loader->SetState(RIr::kStateTaskManager, tasks.Get());
        LoadOutcome outcome;
        Ptr<RIr::MovieDefImpl> def =
            loader->CreateMovie((dir_ + "/loadfuzz.swf").c_str(), RIr::kLoadWaitCompletion);
        if (!def)
            return outcome;
        def->WaitForLoadFinish(false);
        Ptr<RIr::MovieImpl> movie = AdoptRef(def->CreateInstance(false));
        if (!movie)
            return outcome;
        auto* root = static_cast<AS3::MovieRoot*>(movie->GetScriptRoot());
        if (root && root->GetVM())
            root->GetVM()->SetScriptFileRoots(String(dir_.c_str()), String());
        // The load runs on a task thread: frames pass until it has an outcome, then ten more.
        // The cap only ends a load that never has one (a failure either way).
        int after = -1;
        for (int frame = 0; after < 10 && frame < kFrameCap; ++frame) {
            movie->Advance(frame == 0 ? 0.0f : movie->GetFrameTime(), 0, true);
            outcome = LoadOutcome();
            for (const RecordingLog::Message& m : log->GetMessages()) {
                if (m.type == AS3::MovieRoot::kLogTrace) {
                    outcome.init += m.text == "init\n";
                    outcome.complete += m.text == "complete\n";
                    outcome.ioError += m.text == "ioError\n";
                } else if (m.text.find("Failed loading URL") != std::string::npos) {
                    ++outcome.failureLines;
                }
            }
            if (after >= 0 || outcome.complete > 0 || outcome.ioError > 0)
                ++after;
            else
                std::this_thread::yield();
            // A load delivered over and over fills the log: stop early, the counts show it.
            if (outcome.init + outcome.ioError > 50)
                break;
        }
        if (lines)
            for (const RecordingLog::Message& m : log->GetMessages())
                *lines += m.text + "\n";
        movie.Clear();
        def.Clear();
        return outcome;
    }

    // Runs `cases` mutated copies of the seed (seeded), failing on any that is not one outcome.
    void Fuzz(uint32_t seedValue, int cases) {
        const FuzzSeed seed = MakeFuzzSeed();
        ASSERT_FALSE(seed.file.empty());
        for (const std::vector<size_t>& offsets : seed.offsets)
            ASSERT_FALSE(offsets.empty());
        std::mt19937 random(seedValue);
        for (int i = 0; i < cases; ++i) {
            std::vector<uint8_t> file = seed.file;
            const int changes = 1 + int(random() % 4);
            std::string what;
            for (int c = 0; c < changes; ++c) {
                const std::vector<size_t>& offsets = seed.offsets[random() % kFuzzClassCount];
                const size_t at = offsets[random() % offsets.size()];
                const uint8_t value = uint8_t(random());
                file[at] = file[at] == value ? uint8_t(value ^ 0x80) : value;
                what += " " + std::to_string(at) + "=" + std::to_string(file[at]);
            }
            std::string lines;
            const LoadOutcome o = Load(file, &lines);
            const bool failed = o.ioError == 1 && o.init == 0 && o.complete == 0 && o.failureLines <= 1;
            const bool loaded = o.ioError == 0 && o.init == 1 && o.complete == 1 && o.failureLines == 0;
            ASSERT_TRUE(failed || loaded)
                << "case " << i << " changes" << what << ": init " << o.init << ", complete " << o.complete
                << ", ioError " << o.ioError << ", failure lines " << o.failureLines << "\n"
                << lines;
        }
    }

    std::string dir_;
    SavedTagLoaders savedLoaders_;
};

TEST_F(LoaderFuzzTest, TheUndamagedSeedLoadsOnce) {
    const FuzzSeed seed = MakeFuzzSeed();
    ASSERT_FALSE(seed.file.empty());
    std::string lines;
    const LoadOutcome o = Load(seed.file, &lines);
    EXPECT_EQ(o.init, 1) << lines;
    EXPECT_EQ(o.complete, 1) << lines;
    EXPECT_EQ(o.ioError, 0) << lines;
}

// A script block that cannot be read fails the load once, with one log line.
TEST_F(LoaderFuzzTest, AMovieWhoseScriptBlockFailsIsAnIOErrorOnce) {
    FuzzSeed seed = MakeFuzzSeed();
    ASSERT_FALSE(seed.offsets[kFuzzScriptBlock].empty());
    // The block's first bytes after its flags and name: the byte code's version words.
    size_t at = seed.offsets[kFuzzScriptBlock][4];
    while (seed.file[at] != 0)
        ++at;
    for (size_t i = 1; i <= 4; ++i)
        seed.file[at + i] = 0xFF;
    std::string lines;
    const LoadOutcome o = Load(seed.file, &lines);
    EXPECT_EQ(o.ioError, 1) << lines;
    EXPECT_EQ(o.init, 0) << lines;
    EXPECT_EQ(o.complete, 0) << lines;
    EXPECT_EQ(o.failureLines, 1) << lines;
}

TEST_F(LoaderFuzzTest, MutatedMoviesEndWithOneOutcome) {
    int cases = 24;
    if (const char* text = std::getenv("RD_LOADER_FUZZ_CASES"))
        cases = std::atoi(text);
    Fuzz(154, cases);
}

} // namespace
