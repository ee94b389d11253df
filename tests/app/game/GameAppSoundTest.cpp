// A movie's sounds through the real game application, its audio system and sound renderer, with
// the mixer rendered offline in step with the frames: an event sound started by StartSound on
// frame 2 and a clip's timeline stream from frame 3 on are heard where the frames put them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game/GameApp.h"
#include "app/game/GameLog.h"
#include "bridge/audio/MixerAudioSystem.h"
#include "platform/audio/AudioMixer.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterSounds.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

constexpr int kFps = 25;
constexpr uint32_t kFramesPerAdvance = 48000 / kFps; // output frames per movie frame
constexpr uint32_t kBlock = 44100 / kFps;            // stream frames per block
constexpr uint32_t kStreamBlocks = 28;               // frames 3 to 30
constexpr double kPi = 3.14159265358979323846;

std::vector<uint8_t> Pcm16(uint32_t frames, uint32_t offset, double freq, double amplitude) {
    std::vector<uint8_t> out(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t v =
            int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * kPi * freq * double(offset + i) / 44100)));
        out[i * 2] = uint8_t(v & 0xFF);
        out[i * 2 + 1] = uint8_t((v >> 8) & 0xFF);
    }
    return out;
}

// The stream's block k is a 1 kHz sine of amplitude StreamAmplitude(k), so the level heard tells
// which block plays.
double StreamAmplitude(uint32_t k) {
    return 0.02 * double(k + 1);
}

std::vector<uint8_t> BuildSoundMovie() {
    SoundFormatSpec pcm; // little-endian 16-bit mono at 44,100 Hz
    MovieWriter clip;
    SoundStreamHead(clip, pcm, uint16_t(kBlock));
    for (uint32_t k = 0; k < kStreamBlocks; ++k) {
        SoundStreamBlock(clip, Pcm16(kBlock, k * kBlock, 1000.0, StreamAmplitude(k)));
        clip.ShowFrame();
    }
    clip.End();

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0, 0, 0);
    // 0.1 s of a 500 Hz sine at 0.8.
    DefineSound(tags, 1, pcm, 4410, Pcm16(4410, 0, 500.0, 0.8));
    tags.DefineSprite(2, uint16_t(kStreamBlocks), clip);
    tags.ShowFrame();                     // frame 1
    StartSound(tags, 1, SoundInfoSpec()); // frame 2
    tags.ShowFrame();
    PlaceSpec place; // frame 3: the clip and its stream
    place.depth = 1;
    place.characterId = 2;
    WritePlaceObject2(tags, place);
    tags.ShowFrame();
    for (int f = 4; f <= 40; ++f)
        tags.ShowFrame();
    tags.End();
    MovieHeaderOptions options;
    options.frameRate = uint16_t(kFps << 8);
    options.frameCount = 40;
    return BuildMovieFile(options, tags);
}

// Advances by exactly one frame a call and renders that frame's audio offline after it.
class SoundAppProbe : public GameApp {
public:
    explicit SoundAppProbe(int frames) : framesLeft_(frames) {}
    bool Advance(float dt) override {
        (void)dt;
        Platform::AudioMixer* mixer = audioSystem_ ? audioSystem_->getMixer() : nullptr;
        if (mixer && !offline_) {
            // From here the test drives the mixer: no device or null-output thread renders.
            mixer->stopOutput();
            offline_ = true;
        }
        const bool go = RaReroriAppBase::Advance(1.0f / kFps);
        RIr::MovieImpl* movie = GetMainMovie();
        movieFrames.push_back(movie ? movie->GetCurrentFrame() : 0);
        offsets.push_back(audio.size() / 2);
        if (mixer) {
            std::vector<float> out(size_t(kFramesPerAdvance) * 2);
            mixer->render(kFramesPerAdvance, out.data());
            audio.insert(audio.end(), out.begin(), out.end());
        }
        if (--framesLeft_ == 0)
            Shutdown();
        return go;
    }
    std::vector<uint32_t> movieFrames;
    std::vector<size_t> offsets;
    std::vector<float> audio; // interleaved stereo

private:
    int framesLeft_;
    bool offline_ = false;
};

double Rms(const std::vector<float>& out, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(out[i * 2]) * double(out[i * 2]);
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

} // namespace

TEST(GameAppSound, EventAndStreamSoundsPlayInStepWithTheFrames) {
    const std::string path = "game_app_sound_test.swf";
    {
        const std::vector<uint8_t> bytes = BuildSoundMovie();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    SoundAppProbe app(34);
    GameLog::getInstance().setEnabled(true);
    testing::internal::CaptureStdout();
    std::vector<const char*> argv = {"host",      "-quor.config", "logging=true",
                                     "-launchTo", path.c_str(),   "-st"};
    const int result = app.AppMain(int(argv.size()), argv.data());
    const std::string log = testing::internal::GetCapturedStdout();
    std::remove(path.c_str());
    ASSERT_EQ(result, Platform::AppBase::kResultOk) << log;
    EXPECT_NE(log.find("[App] Sound renderer started.\n"), std::string::npos) << log;
    ASSERT_GE(app.movieFrames.size(), 32u);

    // One frame per advance: frame index n after advance n (frame 1 is index 0).
    size_t frame2 = 0;
    while (frame2 < app.movieFrames.size() && app.movieFrames[frame2] != 1)
        ++frame2;
    ASSERT_LT(frame2, app.movieFrames.size());
    for (size_t i = frame2; i < frame2 + 28; ++i)
        ASSERT_EQ(app.movieFrames[i], app.movieFrames[frame2] + (i - frame2)) << i;

    // The event sound: silence before frame 2's advance, its sine from that advance's audio on,
    // within one mix block.
    const size_t start = app.offsets[frame2];
    EXPECT_EQ(Rms(app.audio, 0, start), 0.0);
    size_t first = start;
    while (first < app.audio.size() / 2 && app.audio[first * 2] == 0.0f)
        ++first;
    EXPECT_LT(first - start, 256u);
    // 0.8 at centre pan (and the audio system's +5 dB head gain).
    const double headGain = std::pow(10.0, 5.0 / 20.0);
    EXPECT_NEAR(Rms(app.audio, start + 480, start + 3840), 0.8 / std::sqrt(2.0) * std::sqrt(0.5) * headGain,
                0.02);

    // The stream: after the event has ended, the block heard in each frame's audio is the block
    // of that frame (frame 3 plays block 0), within the audio state's sync tolerance of 0.1 s.
    const size_t frame3 = frame2 + 1;
    int checked = 0;
    for (size_t i = frame3 + 6; i < frame3 + kStreamBlocks - 1; ++i) {
        const double level = Rms(app.audio, app.offsets[i], app.offsets[i] + kFramesPerAdvance);
        const double block = level / (std::sqrt(0.5) * std::sqrt(0.5) * headGain) / 0.02 - 1.0;
        const double expected = double(i - frame3);
        EXPECT_NEAR(block, expected, 0.1 * kFps) << "advance " << i;
        ++checked;
    }
    EXPECT_GE(checked, 20);
}
