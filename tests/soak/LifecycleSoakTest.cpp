// The lifecycle soak: seeded programs over the display-object lifecycle, each loaded and played
// through the real loader, script support and movie, frame by frame with the render tree
// captured, then torn down with the movie. A seed fails when the program reports a broken
// invariant, stops before its end, or (under the sanitizer build) touches memory it must not.
//
// The fixed seeds run in every build; RD_SOAK_SECONDS=<n> or RD_SOAK_SEEDS=<n> (from
// RD_SOAK_FIRST_SEED, default 1000) runs fresh seeds for as long as asked, RD_SOAK_LIST=1 prints
// each program before it runs. A seed that ever failed joins kRegressionSeeds with what it found.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "soak/LifecycleSoak.h"
#include "support/script/WrittenMoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

struct RegressionSeed {
    uint64_t seed;
    const char* found;
};

// Seeds that once failed, with what they found; they stay in the fixed set.
const RegressionSeed kRegressionSeeds[] = {
    // A sprite chain let go of at its top: a level's script object, dying in the free queue,
    // was counted again through its glue's weak handle, and the queue ran into live objects.
    {7, "a dying script object counted again through a weak handle"},
    {60, "a dying script object counted again through a weak handle"},
    // A mask taken off after the container it was set under had left every list: the movie's
    // record held that container's last reference and dropped it before the reinsertion.
    {28, "the reinsertion of a mask's node into a freed container"},
    // A container masked by an object that holds it: the hit test went round for ever.
    {131, "a hit test through a mask that holds its maskee, without end"},
};

// Seeds 1 to this run in every build beside the regression seeds.
constexpr uint64_t kFixedSeedCount = 48;

// Runs one seed; answers whether it passed, with the failure reported.
bool RunSeed(uint64_t seed) {
    const SoakProgram program = WriteSoakProgram(seed);
    // RD_SOAK_LIST=1 prints the program first: a seed that brings the process down still shows it.
    if (const char* list = std::getenv("RD_SOAK_LIST"); list && *list == '1')
        for (const std::string& line : program.listing)
            std::fprintf(stderr, "  %s\n", line.c_str());
    WrittenMoviePlayer player;
    // Two frames past the program's last: timers and queued events of the end run too.
    const WrittenMovieRun run = player.Play(program.movie, program.frames + 2);
    bool ended = false;
    std::vector<std::string> violations;
    for (const std::string& line : run.traces) {
        if (line.rfind("VIOLATION ", 0) == 0)
            violations.push_back(line);
        else if (line == "END")
            ended = true;
    }
    if (ended && violations.empty())
        return true;
    std::string listing;
    for (const std::string& line : program.listing)
        listing += "  " + line + "\n";
    ADD_FAILURE() << "soak seed " << seed << (ended ? "" : ": the program did not reach its end")
                  << "\nviolations: " << violations.size() << "\nlog:\n"
                  << run.log << "program:\n"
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
        if (std::find(seeds.begin(), seeds.end(), seed) == seeds.end())
            seeds.push_back(seed);
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Fixed, SoakSeed, ::testing::ValuesIn(FixedSeeds()),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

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
