// Helpers for audio framework tests: a stand-in for the engine handle's values, and a feeder
// that puts whole ZUZ audio chunks on the manager's input as the demultiplexer would, taking
// back the space the decoders release. Needs only the movie library.
#pragma once

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "movie/engine/VadMvPlyAudio.h"
#include "movie/engine/container/VadZuf.h"

namespace Rediduduv::VadTest {

struct FakeAudioHandle : VadMvPlyAudioHandle {
    std::atomic<int32_t> state{5};
    std::atomic<bool> stopping{false};
    bool seek = false;
    uint32_t seekFrame = 0;
    uint32_t frameRate = 30000;
    bool inputEnded = false;
    bool floatOutput = false;
    std::map<uint32_t, VadAdecParams> headers;

    int32_t State() const override { return state.load(); }
    bool StopRequested() const override { return stopping.load(); }
    bool StartsAtSeekTarget() const override { return seek; }
    uint32_t SeekFrame() const override { return seekFrame; }
    uint32_t FrameRate() const override { return frameRate; }
    bool InputEnded() const override { return inputEnded; }
    bool FloatOutput() const override { return floatOutput; }
    bool AudioHeader(uint32_t channel, VadAdecParams* out) const override {
        auto it = headers.find(channel);
        if (it == headers.end())
            return false;
        *out = it->second;
        return true;
    }
};

// A ZUZ chunk: 32-byte header (payload offset 24), payload.
inline std::vector<uint8_t> AudioChunk(uint8_t dataType, uint8_t channel, const std::vector<uint8_t>& payload,
                                       uint32_t time = 0, uint32_t timeUnit = 48000) {
    std::vector<uint8_t> c(32, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        c[at] = uint8_t(v >> 24);
        c[at + 1] = uint8_t(v >> 16);
        c[at + 2] = uint8_t(v >> 8);
        c[at + 3] = uint8_t(v);
    };
    put32(0, kZuzAudio);
    put32(4, uint32_t(24 + payload.size()));
    c[9] = 24;
    c[12] = channel;
    c[15] = dataType;
    put32(16, time);
    put32(20, timeUnit);
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
}

struct AudioFeeder {
    VadSj* input;
    std::deque<std::vector<uint8_t>> pending;
    std::deque<std::vector<uint8_t>> live; // chunks on the joint, kept alive
    size_t released = 0;

    explicit AudioFeeder(VadSj* joint) : input(joint) {}
    void Add(std::vector<uint8_t> chunk) { pending.push_back(std::move(chunk)); }
    // Takes back released space, then puts up to n pending chunks on line 1.
    void Feed(size_t n = SIZE_MAX) {
        for (;;) {
            VadSjChunk c;
            VadSj_GetChunk(input, 0, 0xFFFFFFFFu, &c);
            if (c.size == 0)
                break;
            ++released;
        }
        while (n-- > 0 && !pending.empty() && VadSj_CountFreeNodes(input) > 2) {
            live.push_back(std::move(pending.front()));
            pending.pop_front();
            if (live.size() > 256)
                live.pop_front(); // long released: the joint holds at most its node count
            VadSjChunk c{live.back().data(), uint32_t(live.back().size())};
            VadSj_PutChunk(input, 1, &c);
        }
    }
    uint32_t Waiting() { return VadSj_GetTotalSize(input, 1); }
};

} // namespace Rediduduv::VadTest
