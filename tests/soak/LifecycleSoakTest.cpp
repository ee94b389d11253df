// The lifecycle soak: seeded programs over the display-object lifecycle, each loaded and played
// through the real loader, script support and movie, frame by frame with the render tree
// captured, then torn down with the movie. A seed fails when the program reports a broken
// invariant, stops before its end, or (under the sanitizer build) touches memory it must not.
//
// The fixed seeds run in every build; RD_SOAK_SECONDS=<n> or RD_SOAK_SEEDS=<n> (from
// RD_SOAK_FIRST_SEED, default 1000) runs fresh seeds for as long as asked. A seed that ever failed
// joins kRegressionSeeds with what it found.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "soak/LifecycleSoak.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

struct RegressionSeed {
    uint64_t seed;
    const char* found;
};

// Seeds that once failed, with what they found; they stay in the fixed set.
const RegressionSeed kRegressionSeeds[] = {
    {0, ""},
};

// Fresh seeds every build runs beside the regression seeds.
constexpr uint64_t kFixedSeedCount = 24;

struct SoakOutcome {
    bool ended = false;
    std::vector<std::string> violations;
    std::string log;
};

class SoakPlayer {
public:
    SoakPlayer() {
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        char pattern[] = "/tmp/rd_soak_XXXXXX";
        if (mkdtemp(pattern))
            dir_ = pattern;
    }
    ~SoakPlayer() {
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        if (!dir_.empty()) {
            std::remove((dir_ + "/soak.swf").c_str());
            rmdir(dir_.c_str());
        }
    }

    // Loads the program's movie, plays its frames (and two more) with captures, then lets the
    // movie go.
    SoakOutcome Play(const SoakProgram& program) {
        SoakOutcome outcome;
        const std::string path = dir_ + "/soak.swf";
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(program.movie.data()), std::streamsize(program.movie.size()));
        }
        Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
        {
            Ptr<RIr::Loader> loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
            loader->SetLog(log.Get());
            loader->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
            loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
            Ptr<RIr::MovieDefImpl> def = loader->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
            if (!def) {
                outcome.log = "the movie did not load";
                return outcome;
            }
            def->WaitForLoadFinish(false);
            Ptr<RIr::MovieImpl> movie = AdoptRef(def->CreateInstance(RIr::MemoryParams(), false, nullptr, nullptr));
            if (!movie) {
                outcome.log = "no movie instance";
                return outcome;
            }
            for (uint32_t i = 0; i < program.frames + 2; ++i) {
                movie->Advance(1.0f / def->GetFrameRate(), 0, true);
                movie->Capture(false);
            }
        }
        for (const RecordingLog::Message& m : log->GetMessages()) {
            outcome.log += m.text + "\n";
            if (m.type != AS3::MovieRoot::kLogTrace)
                continue;
            if (m.text.rfind("VIOLATION ", 0) == 0)
                outcome.violations.push_back(m.text);
            else if (m.text.rfind("END", 0) == 0)
                outcome.ended = true;
        }
        return outcome;
    }

private:
    std::string dir_;
    std::vector<RIr::TagLoader> saved_;
};

// Runs one seed; answers whether it passed, with the failure reported.
bool RunSeed(uint64_t seed) {
    const SoakProgram program = WriteSoakProgram(seed);
    SoakPlayer player;
    const SoakOutcome outcome = player.Play(program);
    if (outcome.ended && outcome.violations.empty())
        return true;
    std::string listing;
    for (const std::string& line : program.listing)
        listing += "  " + line + "\n";
    ADD_FAILURE() << "soak seed " << seed << (outcome.ended ? "" : ": the program did not reach its end")
                  << "\nviolations: " << outcome.violations.size() << "\nlog:\n"
                  << outcome.log << "program:\n"
                  << listing;
    return false;
}

class SoakSeed : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SoakSeed, KeepsTheDisplayListWhole) {
    RunSeed(GetParam());
}

std::vector<uint64_t> FixedSeeds() {
    std::vector<uint64_t> seeds;
    for (const RegressionSeed& r : kRegressionSeeds)
        seeds.push_back(r.seed);
    for (uint64_t seed = 1; seed <= kFixedSeedCount; ++seed)
        seeds.push_back(seed);
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Fixed, SoakSeed, ::testing::ValuesIn(FixedSeeds()));

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// As long as asked: RD_SOAK_SECONDS of fresh seeds, or RD_SOAK_SEEDS of them; two fresh seeds
// when neither is set.
TEST(LifecycleSoak, FreshSeedsForAsLongAsAsked) {
    const uint64_t first = EnvNumber("RD_SOAK_FIRST_SEED", 1000);
    const uint64_t seconds = EnvNumber("RD_SOAK_SECONDS", 0);
    const uint64_t count = EnvNumber("RD_SOAK_SEEDS", seconds ? UINT64_MAX : 2);
    const auto start = std::chrono::steady_clock::now();
    uint64_t ran = 0, failed = 0;
    for (uint64_t seed = first; ran < count; ++seed, ++ran) {
        if (seconds && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds))
            break;
        // Named before it runs: a seed that brings the process down is still known.
        std::fprintf(stderr, "soak: seed %llu\n", (unsigned long long)seed);
        if (!RunSeed(seed))
            ++failed;
    }
    std::printf("soak: %llu seeds from %llu, %llu failed\n", (unsigned long long)ran, (unsigned long long)first,
                (unsigned long long)failed);
}

} // namespace
