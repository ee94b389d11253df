// FakePlaybackClock: a record/playback state in playback mode whose recorded "timer" is a clock
// the test moves, so the movies' getTimer reads the test's time instead of the host's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "rir/movie/MovieHostStates.h"

namespace Rediduduv {
namespace Test {

class FakePlaybackClock : public RIr::RecordPlaybackState {
public:
    explicit FakePlaybackClock(std::function<uint64_t()> clockMs) : clockMs_(std::move(clockMs)) {}

    bool IsPlayback() const override { return true; }
    bool IsRecording() const override { return false; }
    bool GetValue(const char* name, char* out, uint32_t outSize) override {
        if (std::strcmp(name, "timer") != 0 || outSize == 0)
            return false;
        std::snprintf(out, outSize, "%llu", static_cast<unsigned long long>(clockMs_()));
        return true;
    }
    void SetValue(const char*, const char*) override {}

private:
    std::function<uint64_t()> clockMs_;
};

} // namespace Test
} // namespace Rediduduv
