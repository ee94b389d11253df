// Banks and events by offline rendering: manifests and WAVs written by the test, markers, beats,
// fade-out stops, running out, parameters, VCAs and the checks on untrusted manifests.
#include "platform/audio/AudioStudio.h"
#include "platform/audio/AudioMixer.h"
#include "support/writer/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace Rediduduv::Platform;

namespace {

class AudioStudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/audio-studio-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::vector<double> tone(48000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5 * std::sin(2 * 3.14159265358979 * 440.0 * double(i) / 48000.0);
        writeFile(dir_ + "/tone.wav", makeWav(tone, 1, 48000, 16, false));
        writeFile(dir_ + "/test.bank", std::string(R"({
            "vcas": ["music"],
            "events": {
                "song": {"clips": [{"file": "tone.wav", "startMs": 0, "loop": true}], "lengthMs": 1000,
                         "fadeOutMs": 200, "vcas": ["music"],
                         "markers": [{"name": "second", "ms": 250}, {"name": "first", "ms": 100}],
                         "tempo": {"bpm": 120, "upper": 4, "lower": 4},
                         "parameters": [{"name": "level", "min": 0, "max": 10, "default": 10,
                                         "volume": [[0, 0], [10, 1]]}]},
                "short": {"clips": [{"file": "tone.wav"}], "lengthMs": 300},
                "held": {"clips": [{"file": "tone.wav", "loop": true}], "lengthMs": 1000, "sustainMs": 200}
            }})"));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::vector<float> render(uint32_t frames) {
        std::vector<float> out(size_t(frames) * 2);
        mixer_.render(frames, out.data());
        return out;
    }
    static double rms(const std::vector<float>& out) {
        double sum = 0;
        for (size_t i = 0; i < out.size(); i += 2)
            sum += double(out[i]) * out[i];
        return std::sqrt(sum / double(out.size() / 2));
    }
    AudioEventId loaded(const char* path) {
        AudioBankId bank = 0;
        EXPECT_TRUE(studio_.loadBankFile(dir_ + "/test.bank", &bank));
        return studio_.createInstance(path);
    }

    std::string dir_;
    AudioMixer mixer_;
    AudioStudio studio_{mixer_};
};

struct Seen {
    uint32_t type;
    AudioEventCallbackData data;
};

} // namespace

TEST_F(AudioStudioTest, MarkersAndBeatsArriveInOrderWithTheirPositions) {
    AudioEventId e = loaded("event:/song");
    ASSERT_NE(e, 0u);
    std::vector<Seen> seen;
    studio_.setCallback(
        e,
        [&](AudioEventId, uint32_t type, const AudioEventCallbackData& d, void*) {
            seen.push_back({type, d});
        },
        kAudioEventMarker | kAudioEventBeat | kAudioEventStopped, nullptr);
    studio_.start(e);
    render(48000 * 1200 / 1000); // 1.2 s: the timeline runs out at 1 s
    std::vector<std::string> markers;
    std::vector<std::tuple<int, int, int>> beats;
    for (const Seen& s : seen) {
        if (s.type == kAudioEventMarker)
            markers.push_back(s.data.markerName + "@" + std::to_string(s.data.position));
        if (s.type == kAudioEventBeat) {
            beats.push_back({s.data.bar, s.data.beat, s.data.position});
            EXPECT_EQ(s.data.tempo, 120.0f);
            EXPECT_EQ(s.data.upper, 4);
            EXPECT_EQ(s.data.lower, 4);
        }
    }
    EXPECT_EQ(markers, (std::vector<std::string>{"first@100", "second@250"}));
    EXPECT_EQ(beats, (std::vector<std::tuple<int, int, int>>{{1, 1, 0}, {1, 2, 500}}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().type, kAudioEventStopped);
    AudioPlaybackState state;
    studio_.getPlaybackState(e, &state);
    EXPECT_EQ(state, AudioPlaybackState::Stopped);
}

TEST_F(AudioStudioTest, FadeOutStopPassesThroughStopping) {
    AudioEventId e = loaded("event:/song");
    int stops = 0;
    studio_.setCallback(
        e,
        [&](AudioEventId, uint32_t type, const AudioEventCallbackData&, void*) {
            stops += type == kAudioEventStopped;
        },
        kAudioEventStopped, nullptr);
    studio_.start(e);
    render(4800);
    const double full = rms(render(4800));
    EXPECT_GT(full, 0.1);
    studio_.stop(e, true);
    AudioPlaybackState state;
    studio_.getPlaybackState(e, &state);
    EXPECT_EQ(state, AudioPlaybackState::Stopping);
    const double fading = rms(render(4800)); // the first 100 ms of 200
    EXPECT_LT(fading, full);
    EXPECT_GT(fading, full * 0.5);
    EXPECT_EQ(stops, 0);
    render(4800 + 512);
    studio_.getPlaybackState(e, &state);
    EXPECT_EQ(state, AudioPlaybackState::Stopped);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(rms(render(4800)), 0.0);
}

TEST_F(AudioStudioTest, SustainHoldsTheTimelineUntilStop) {
    AudioEventId e = loaded("event:/held");
    studio_.start(e);
    render(48000);
    AudioPlaybackState state;
    studio_.getPlaybackState(e, &state);
    EXPECT_EQ(state, AudioPlaybackState::Sustaining);
    int32_t ms = 0;
    studio_.getTimelinePosition(e, &ms);
    EXPECT_EQ(ms, 200);
    studio_.stop(e, false);
    studio_.getPlaybackState(e, &state);
    EXPECT_EQ(state, AudioPlaybackState::Stopped);
}

TEST_F(AudioStudioTest, VcaParameterAndVolumeScaleTheEvent) {
    AudioEventId e = loaded("event:/song");
    studio_.start(e);
    render(512);
    const double full = rms(render(4800));
    float v = 0;
    EXPECT_TRUE(studio_.setVCAVolume("vca:/music", 0.5f));
    EXPECT_TRUE(studio_.getVCAVolume("vca:/music", &v));
    EXPECT_EQ(v, 0.5f);
    EXPECT_NEAR(rms(render(4800)), full * 0.5, full * 0.01);
    studio_.setVCAVolume("vca:/music", 1.0f);
    EXPECT_TRUE(studio_.setParameterValue(e, "level", 25.0f));
    EXPECT_TRUE(studio_.getParameterValue(e, "level", &v));
    EXPECT_EQ(v, 10.0f); // clamped to the range
    EXPECT_TRUE(studio_.setParameterValue(e, "level", 2.5f));
    EXPECT_NEAR(rms(render(4800)), full * 0.25, full * 0.01); // the curve's gain at 2.5
    EXPECT_FALSE(studio_.setParameterValue(e, "nothing", 1.0f));
    studio_.setParameterValue(e, "level", 10.0f);
    studio_.setVolume(e, 0.5f);
    EXPECT_TRUE(studio_.getVolume(e, &v));
    EXPECT_EQ(v, 0.5f);
    EXPECT_NEAR(rms(render(4800)), full * 0.5, full * 0.01);
    EXPECT_FALSE(studio_.getVCAVolume("vca:/none", &v));
}

TEST_F(AudioStudioTest, EventThatRunsOutStopsByItself) {
    AudioEventId e = loaded("event:/short");
    int stops = 0;
    studio_.setCallback(
        e,
        [&](AudioEventId, uint32_t type, const AudioEventCallbackData&, void*) {
            stops += type == kAudioEventStopped;
        },
        kAudioEventStopped, nullptr);
    studio_.start(e);
    render(48000 * 290 / 1000);
    EXPECT_EQ(stops, 0);
    render(4800);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(studio_.release(e));
    EXPECT_FALSE(studio_.start(e));
}

TEST_F(AudioStudioTest, UntrustedManifestsFailTheLoad) {
    const std::vector<std::string> bad = {
        "not json",
        "[1, 2]",
        R"({"events": {"x": {"clips": [{"file": "missing.wav"}]}}})",
        R"({"events": {"x": {"clips": [{"file": "../tone.wav"}]}}})",
        R"({"events": {"x": {"clips": [{"file": "/etc/passwd"}]}}})",
        R"({"events": {"x": {"clips": [{"file": "test.bank"}]}}})", // not a sound
        R"({"events": {"x": {"lengthMs": -5}}})",
        R"({"events": {"x": {"lengthMs": "long"}}})",
        R"({"events": {"x": {"markers": [{"name": "m"}]}}})",
        R"({"events": {"x": {"tempo": {"bpm": 0}}}})",
        R"({"events": {"x": {"parameters": [{"name": "p", "min": 5, "max": 1}]}}})",
        R"({"events": {"x": {"parameters": [{"name": "p", "volume": [[1, 1], [0, 1]]}]}}})",
        R"({"vcas": [7]})",
    };
    for (const std::string& text : bad) {
        writeFile(dir_ + "/bad.bank", text);
        AudioBankId bank = 0;
        EXPECT_FALSE(studio_.loadBankFile(dir_ + "/bad.bank", &bank)) << text;
    }
    EXPECT_FALSE(studio_.hasEvent("event:/x"));
    AudioBankId bank = 0;
    EXPECT_FALSE(studio_.loadBankFile(dir_ + "/none.bank", &bank));
    // A manifest of 16 MiB is read whole; a byte more is refused.
    const size_t limit = size_t(16) << 20;
    writeFile(dir_ + "/large.bank", "{\"vcas\": [\"big\"]}" + std::string(limit - 17, ' '));
    EXPECT_TRUE(studio_.loadBankFile(dir_ + "/large.bank", &bank));
    writeFile(dir_ + "/larger.bank", "{\"vcas\": [\"bog\"]}" + std::string(limit - 16, ' '));
    EXPECT_FALSE(studio_.loadBankFile(dir_ + "/larger.bank", &bank));
    EXPECT_EQ(studio_.createInstance("event:/song"), 0u);
}
