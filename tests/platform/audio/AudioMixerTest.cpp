// The mixer by offline rendering: levels, frequency, timing on the DSP clock, loops, pan,
// volume, pause, mute, clamping, user sounds, callback streams and WAV decoding.
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioDecoder.h"
#include "support/writer/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <vector>

using namespace Rediduduv::Platform;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sample i is taken at time i / rate, so the wave starts at phase 0 and `frames` counts samples of
// a single channel.
std::vector<double> sine(double freq, double amplitude, int rate, int frames) {
    std::vector<double> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = amplitude * std::sin(2 * kPi * freq * i / rate);
    return s;
}

// A constant level makes the mixer's gains readable straight from the output, and marks exactly
// which frames are audible. The 32-bit float format stores the value without integer rounding, and
// at 48000 Hz the tests see one output frame for each source frame.
AudioSoundPtr constantSound(AudioMixer& mixer, double value, int frames) {
    auto wav = makeWav(std::vector<double>(size_t(frames), value), 1, 48000, 32, true);
    return mixer.createSoundFromMemory(wav.data(), wav.size());
}

// The output is interleaved stereo, so frame f has its left sample at 2f and its right sample at
// 2f + 1.
std::vector<float> render(AudioMixer& mixer, uint32_t frames) {
    std::vector<float> out(size_t(frames) * 2);
    mixer.render(frames, out.data());
    return out;
}

// Steps over one channel of the interleaved output, starting at frame `from`. At least one frame
// must remain, since the sum is divided by their number.
double rms(const std::vector<float>& out, int channel, size_t from = 0) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from * 2 + size_t(channel); i < out.size(); i += 2, ++n)
        sum += double(out[i]) * out[i];
    return std::sqrt(sum / double(n));
}

// Frames [first, last] where the left output is not silent; (-1, -1) when all silent.
std::pair<long, long> audibleSpan(const std::vector<float>& out) {
    long first = -1, last = -1;
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (out[i * 2] != 0.0f) {
            // `first` is set once while `last` moves with each audible frame, so silence between
            // the two goes unnoticed.
            if (first < 0)
                first = long(i);
            last = long(i);
        }
    return {first, last};
}

// 5 dB as an amplitude factor, about 1.778.
const double kHeadGain = std::pow(10.0, 5.0 / 20.0);
// The gain a centred mono sound gets in each output channel, about 0.707, so that the two channels
// together keep its power.
const double kCentre = std::sqrt(0.5);

} // namespace

TEST(AudioMixer, ResampledSineKeepsLevelAndFrequency) {
    AudioMixer mixer;
    ASSERT_TRUE(mixer.setFaderGainDb(mixer.masterGroup(), 5.0f));
    // Two seconds of source for one second of output, so the sound cannot run out during the
    // measurement.
    auto wav = makeWav(sine(1000.0, 0.5, 44100, 44100 * 2), 1, 44100, 16, false);
    auto sound = mixer.createSoundFromMemory(wav.data(), wav.size());
    ASSERT_TRUE(sound);
    ASSERT_NE(mixer.playSound(sound, 0, false), 0u);
    auto out = render(mixer, 48000);
    // A sine's RMS is its amplitude over the square root of 2: 0.3536 * 0.7071 * 1.778 gives about
    // 0.445. The peak is about 0.63, so clamping does not disturb the result.
    const double expected = 0.5 / std::sqrt(2.0) * kCentre * kHeadGain;
    EXPECT_NEAR(rms(out, 0), expected, expected * 0.01);
    EXPECT_NEAR(rms(out, 1), expected, expected * 0.01);
    // Counts sign changes on the left channel. A sine changes sign twice per cycle, so one second
    // at 1000 Hz gives about 2000, halved below to get the frequency.
    int crossings = 0;
    for (size_t i = 1; i < out.size() / 2; ++i)
        crossings += (out[(i - 1) * 2] < 0) != (out[i * 2] < 0);
    EXPECT_NEAR(crossings / 2.0, 1000.0, 1.0);
}

TEST(AudioMixer, DelayStartsAndStopsOnExactFrames) {
    AudioMixer mixer;
    render(mixer, 1000); // the clock is not at 0
    auto sound = constantSound(mixer, 0.25, 48000);
    // Started paused so that the delay is in place before a frame of the sound is mixed.
    AudioControlId ch = mixer.playSound(sound, 0, true);
    uint64_t clock = 0, parent = 0;
    ASSERT_TRUE(mixer.getDSPClock(ch, &clock, &parent));
    EXPECT_EQ(parent, 1000u);
    // Start and end are absolute times on the parent clock, here 1333 and 2110. The render below
    // begins at 1000, so the sound covers output frames 333 to 1109: the end frame itself is
    // already silent.
    ASSERT_TRUE(mixer.setDelay(ch, parent + 333, parent + 333 + 777, true));
    mixer.setPaused(ch, false);
    auto out = render(mixer, 2000);
    auto [first, last] = audibleSpan(out);
    EXPECT_EQ(first, 333);
    EXPECT_EQ(last, 333 + 777 - 1);
    // Starts as true so that the check fails unless the call writes false. The source has 48000
    // frames, so it is the delay's end that stopped the channel, not the end of the data.
    bool playing = true;
    mixer.isPlaying(ch, &playing);
    EXPECT_FALSE(playing);
}

TEST(AudioMixer, LoopCountAndDelayGiveExactPasses) {
    struct Case {
        int loopCount;
        bool delay;
        long frames;
    };
    // A loop count of n plays n + 1 passes; a delay end cuts it to the passes asked for.
    for (Case c : {Case{2, false, 300}, Case{3, true, 300}, Case{0, false, 100}}) {
        // A new mixer for each case puts the clock back at 0, which the absolute end time of 300
        // relies on.
        AudioMixer mixer;
        auto sound = constantSound(mixer, 0.25, 100);
        AudioControlId ch = mixer.playSound(sound, 0, true);
        mixer.setLoopMode(ch, true);
        // With the 100-frame sound, a count of 2 gives 300 frames and a count of 0 gives 100. A
        // count of 3 would give 400, but the delay cuts it at 300.
        mixer.setLoopCount(ch, c.loopCount);
        if (c.delay)
            mixer.setDelay(ch, 0, 300, true);
        mixer.setPaused(ch, false);
        auto out = render(mixer, 1000);
        auto [first, last] = audibleSpan(out);
        EXPECT_EQ(first, 0) << c.loopCount;
        EXPECT_EQ(last + 1, c.frames) << c.loopCount;
    }
}

TEST(AudioMixer, PanVolumePauseAndMute) {
    AudioMixer mixer;
    auto wav = makeWav(sine(440.0, 0.5, 48000, 48000), 1, 48000, 16, false);
    auto sound = mixer.createSoundFromMemory(wav.data(), wav.size());
    AudioControlId ch = mixer.playSound(sound, 0, false);
    // 4800 frames hold exactly 44 cycles of 440 Hz, so successive renders have the same RMS
    // wherever in the wave they begin, and later levels can be compared with this one.
    const double base = rms(render(mixer, 4800), 0);
    EXPECT_NEAR(base, 0.5 / std::sqrt(2.0) * kCentre, 0.005);

    mixer.setPan(ch, 1.0f);
    auto right = render(mixer, 4800);
    EXPECT_EQ(rms(right, 0), 0.0);
    EXPECT_NEAR(rms(right, 1), 0.5 / std::sqrt(2.0), 0.005);
    float m00 = 0, m10 = 0;
    ASSERT_TRUE(mixer.getMixMatrix(ch, &m00, &m10));
    // The expression reduces to m10 squared minus m00 squared, which recovers the pan from the two
    // gains: 0 and 1 give 1, while equal gains at the centre would give 0.
    EXPECT_FLOAT_EQ(((1 - 2 * m00 * m00) + (2 * m10 * m10 - 1)) * 0.5f, 1.0f);
    mixer.setPan(ch, 0.0f);

    mixer.setVolume(ch, 0.5f);
    EXPECT_NEAR(rms(render(mixer, 4800), 0), base * 0.5, base * 0.005);
    mixer.setVolume(ch, 1.0f);

    uint32_t before = 0, after = 0;
    mixer.setPaused(ch, true);
    // The position is taken after pausing and compared after a render, so a pause must stop the
    // cursor as well as the sound.
    mixer.getPosition(ch, &before, AudioTimeUnit::PcmFrames);
    auto paused = render(mixer, 4800);
    mixer.getPosition(ch, &after, AudioTimeUnit::PcmFrames);
    EXPECT_EQ(before, after);
    EXPECT_EQ(rms(paused, 0), 0.0);
    mixer.setPaused(ch, false);

    mixer.setMute(mixer.masterGroup(), true);
    EXPECT_EQ(rms(render(mixer, 4800), 0), 0.0);
    mixer.getPosition(ch, &after, AudioTimeUnit::PcmFrames);
    EXPECT_EQ(after, before + 4800); // muted audio keeps time
    mixer.setMute(mixer.masterGroup(), false);
    // Pausing the group silences its channel without ending it, so the channel still counts below.
    mixer.setPaused(mixer.masterGroup(), true);
    EXPECT_EQ(rms(render(mixer, 480), 0), 0.0);
    EXPECT_EQ(mixer.getChannelCount(mixer.masterGroup()), 1);
}

TEST(AudioMixer, OutputIsClampedNotWrapped) {
    AudioMixer mixer;
    mixer.setFaderGainDb(mixer.masterGroup(), 5.0f);
    // Each of the three sounds reaches 1.0 * 0.707 * 1.778, about 1.26, so their sum of about 3.77
    // is far above full scale and must come out as exactly 1.
    auto sound = constantSound(mixer, 1.0, 1000);
    for (int i = 0; i < 3; ++i)
        mixer.playSound(sound, 0, false);
    auto out = render(mixer, 500);
    for (float v : out)
        ASSERT_EQ(v, 1.0f);
    // The three positive sounds have 500 frames left and keep playing. Six negative ones are
    // needed to outweigh them: the sum is -3 * 1.26, about -3.77, which must clamp to -1.
    auto low = constantSound(mixer, -1.0, 1000);
    mixer.playSound(low, 0, false);
    mixer.playSound(low, 0, false);
    mixer.playSound(low, 0, false);
    mixer.playSound(low, 0, false);
    mixer.playSound(low, 0, false);
    mixer.playSound(low, 0, false);
    out = render(mixer, 100);
    for (float v : out)
        ASSERT_EQ(v, -1.0f);
}

TEST(AudioMixer, UserSoundPlaysWhatWasWrittenAheadOfTheCursor) {
    AudioMixer mixer;
    // One channel at 48000 Hz with 1000 frames, which is 4000 bytes of float samples.
    auto sound = mixer.createUserSound(1, 48000, 1000);
    ASSERT_TRUE(sound);
    AudioControlId ch = mixer.playSound(sound, 0, false);
    render(mixer, 200); // silence so far
    uint32_t cursor = 0;
    mixer.getPosition(ch, &cursor, AudioTimeUnit::PcmFrames);
    EXPECT_EQ(cursor, 200u);
    // Write a ramp into frames 900..1099 (wrapping at 1000) ahead of the cursor.
    void *p1, *p2;
    uint32_t l1, l2;
    // Offsets and lengths are in bytes. The range starts at 3600 and is 800 long, so the first
    // part holds the 400 bytes up to the end of the buffer and the second part the 400 bytes from
    // its start.
    ASSERT_TRUE(sound->lock(900 * 4, 200 * 4, &p1, &l1, &p2, &l2));
    EXPECT_EQ(l1, 400u);
    EXPECT_EQ(l2, 400u);
    for (uint32_t i = 0; i < 100; ++i) {
        static_cast<float*>(p1)[i] = float(i) / 1000.0f;
        static_cast<float*>(p2)[i] = float(100 + i) / 1000.0f;
    }
    sound->unlock();
    auto out = render(mixer, 1000); // frames 200..1199 of the loop
    // Output frame 700 is buffer frame 900, and from output frame 800 on the second part is heard
    // after the wrap. The ramp must cross that seam without a gap or a repeat.
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_NEAR(out[(700 + i) * 2], float(i) / 1000.0f * kCentre, 1e-6) << i;
    // Buffer frame 899, the last one before the written range, is still silent.
    EXPECT_EQ(out[699 * 2], 0.0f);
    // Byte 4000 is already past the last valid offset, so the lock is refused rather than wrapped.
    EXPECT_FALSE(sound->lock(4000, 4, &p1, &l1, &p2, &l2));
}

TEST(AudioMixer, StreamThroughFileCallbacksEqualsMemory) {
    AudioMixer mixer;
    // The 5000 samples are taken as interleaved stereo, which makes 2500 frames.
    auto wav = makeWav(sine(300.0, 0.7, 22050, 5000), 2, 22050, 24, false);
    struct File {
        const std::vector<uint8_t>* bytes;
        size_t pos = 0;
    } file{&wav};
    AudioFileCallbacks cb;
    cb.open = [&](const std::string&, uint64_t* size, void** handle) {
        *size = wav.size();
        *handle = &file;
        return true;
    };
    cb.close = [](void*) {};
    cb.read = [](void* h, void* buffer, uint32_t size, uint32_t* read) {
        auto* f = static_cast<File*>(h);
        // A stereo frame of 24-bit samples has 6 bytes, so reads of at most 333 bytes can stop in
        // the middle of a frame and the reader has to keep asking. At the end of the data this
        // gives 0 bytes and still returns true.
        const size_t n = std::min<size_t>({size, 333, f->bytes->size() - f->pos}); // short reads
        std::memcpy(buffer, f->bytes->data() + f->pos, n);
        f->pos += n;
        *read = uint32_t(n);
        return true;
    };
    auto streamed = mixer.createSoundFromCallbacks("x.wav", cb);
    auto memory = mixer.createSoundFromMemory(wav.data(), wav.size());
    ASSERT_TRUE(streamed && memory);
    ASSERT_EQ(streamed->frames(), 2500u);
    std::vector<float> a(5000), b(5000);
    uint32_t ra = 0, rb = 0;
    // Lengths are in bytes: 2500 frames of two floats make 20000.
    ASSERT_TRUE(streamed->readData(a.data(), 20000, &ra));
    ASSERT_TRUE(memory->readData(b.data(), 20000, &rb));
    EXPECT_EQ(ra, 20000u);
    EXPECT_EQ(a, b);
    // Integer division drops the fraction, so 113.4 ms is reported as 113.
    EXPECT_EQ(streamed->getLength(AudioTimeUnit::Ms), 2500u * 1000 / 22050);
}

TEST(AudioDecoder, WavFormatsDecodeToTheirValues) {
    struct Case {
        int bits;
        bool isFloat;
        int channels;
        double tolerance;
    };
    // Each channel holds one constant value, so a swapped or misplaced channel shows up as a wrong
    // number. For six channels the order is FL, FR, C, LFE, SL, SR.
    const std::vector<double> values = {0.0, 0.5, -0.5, 0.25, -0.75, 0.125};
    for (Case c : {Case{8, false, 1, 1.0 / 64}, Case{16, false, 2, 1e-4}, Case{24, false, 1, 1e-6},
                   Case{32, false, 2, 1e-7}, Case{32, true, 1, 0}, Case{16, false, 6, 1e-4}}) {
        // One frame per channel count, repeated.
        std::vector<double> samples;
        for (int f = 0; f < 10; ++f)
            for (int ch = 0; ch < c.channels; ++ch)
                samples.push_back(values[size_t(ch) % values.size()]);
        auto wav = makeWav(samples, c.channels, 32000, c.bits, c.isFloat);
        AudioDecoded d;
        ASSERT_TRUE(AudioDecoder::decode(wav.data(), wav.size(), &d)) << c.bits << "/" << c.channels;
        EXPECT_EQ(d.rate, 32000);
        // More than two channels are folded down to stereo, so ten frames give 10 samples for mono
        // and 20 for the stereo and six-channel cases.
        ASSERT_EQ(d.samples.size(), size_t(10 * std::min(c.channels, 2)));
        if (c.channels == 6) {
            // FL + (C + SL) / sqrt 2, FR + (C + SR) / sqrt 2; the LFE is left out.
            EXPECT_NEAR(d.samples[0], 0.0 + kCentre * (-0.5 + -0.75), 1e-3);
            // Worked out, the left sample is 0.7071 * -1.25, about -0.884, and the right one 0.5 -
            // 0.7071 * 0.375, about 0.235.
            EXPECT_NEAR(d.samples[1], 0.5 + kCentre * (-0.5 + 0.125), 1e-3);
        } else {
            // Only the first frame is compared. For 8 bits the expected value is scaled by
            // 127/128, so 0.5 should come back as about 0.496.
            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_NEAR(d.samples[size_t(ch)], values[size_t(ch)] * (c.bits == 8 ? 127.0 / 128 : 1.0),
                            c.tolerance + 1e-6)
                    << c.bits;
        }
    }
}

TEST(AudioDecoder, RejectsBrokenFiles) {
    // The header cases below each damage a single field of this valid file, so a refusal can be
    // put down to that field.
    auto good = makeWav({0.1, 0.2}, 1, 8000, 16, false);
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({});
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 20)); // cut in the fmt chunk
    auto hugeChunk = good;
    hugeChunk[16] = 0xFF; // fmt chunk size beyond the file
    hugeChunk[17] = 0xFF;
    bad.push_back(hugeChunk);
    auto threeChannels = good;
    // Low byte of the channel count in the standard 44-byte header.
    threeChannels[22] = 3;
    bad.push_back(threeChannels);
    auto twelveBits = good;
    // Low byte of the bits per sample.
    twelveBits[34] = 12;
    bad.push_back(twelveBits);
    bad.push_back(std::vector<uint8_t>(4096, 0x55)); // neither WAV nor MP3
    for (const auto& b : bad) {
        AudioDecoded d;
        EXPECT_FALSE(AudioDecoder::decode(b.data(), b.size(), &d)) << b.size();
    }
    AudioMixer mixer;
    // A path that cannot be opened gives an empty sound pointer.
    EXPECT_FALSE(mixer.createSound("/nonexistent/file.wav"));
}

TEST(AudioMixer, CallbacksReportSyncPointsAndEndOnTheMixingThread) {
    AudioMixer mixer;
    auto sound = constantSound(mixer, 0.25, 4800);
    int a = -1, b = -1;
    ASSERT_TRUE(sound->addSyncPoint(1000, AudioTimeUnit::PcmFrames, "a", &a));
    ASSERT_TRUE(sound->addSyncPoint(50, AudioTimeUnit::Ms, "b", &b)); // frame 2400
    // A point beyond the 4800 frames of the sound is refused, so it must not appear among the
    // events below.
    EXPECT_FALSE(sound->addSyncPoint(9999, AudioTimeUnit::PcmFrames, "past", nullptr));
    AudioControlId ch = mixer.playSound(sound, 0, false);
    std::vector<std::pair<AudioCallbackType, int>> seen;
    std::vector<uint64_t> clocks;
    int marker = 7;
    // Setting the callback after playSound loses nothing, because time only moves when render is
    // called.
    mixer.setCallback(
        ch,
        [&](AudioControlId id, AudioCallbackType type, int index, void* user) {
            EXPECT_EQ(id, ch);
            EXPECT_EQ(user, &marker);
            seen.push_back({type, index});
            // The callback runs without the mixer's lock: calling back in must not deadlock.
            clocks.push_back(mixer.dspClock());
        },
        &marker);
    render(mixer, 6000);
    // 6000 frames run past the sound's 4800, so the end is reported too. Sync points carry the
    // index that addSyncPoint handed out, while the end carries -1.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(AudioCallbackType::SyncPoint, a));
    EXPECT_EQ(seen[1], std::make_pair(AudioCallbackType::SyncPoint, b));
    EXPECT_EQ(seen[2], std::make_pair(AudioCallbackType::End, -1));
    // Reported after the block that crossed them.
    EXPECT_EQ(clocks[0], 1024u);
    // The clock has moved on to a block boundary by then: 1024 is the first multiple of 512 past
    // frame 1000, and 2560 the first past frame 2400.
    EXPECT_EQ(clocks[1], 2560u);
}

TEST(AudioMixer, DeviceOutputAdvancesTime) {
    // The last argument 0 keeps a driver that is already set in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    AudioMixer mixer;
    auto sound = constantSound(mixer, 0.25, 2400);
    std::promise<void> ended;
    // Paused until the callback is in place and the output runs, so the end of this short sound
    // cannot be missed.
    AudioControlId ch = mixer.playSound(sound, 0, true);
    mixer.setCallback(
        ch,
        [&](AudioControlId, AudioCallbackType type, int, void*) {
            if (type == AudioCallbackType::End)
                ended.set_value();
        },
        nullptr);
    ASSERT_TRUE(mixer.startOutput());
    mixer.setPaused(ch, false);
    // The bound only guards against a hang; the sound ends after 50 ms of output.
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_GE(mixer.dspClock(), 2400u);
    // The callback refers to `ended`, which is destroyed before the mixer, so output stops while
    // both still exist.
    mixer.stopOutput();
}

// No device behind SDL's ALSA driver (a PCM name ALSA does not know, on any machine): the output
// renders into nothing, and what the sound library says about it is kept in the failure's text
// instead of reaching the standard error. A second start catches again.
TEST(AudioMixer, AMissingDeviceIsOneTextNotTerminalLines) {
    const char* oldDriver = getenv("SDL_AUDIODRIVER");
    // Copied because the setenv calls below may invalidate the pointer from getenv. After that,
    // the pointer only tells whether the variable was set.
    const std::string driver = oldDriver ? oldDriver : "";
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "rd_no_such_pcm", 1);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        AudioMixer mixer;
        // The capture must begin before startOutput, which is where the sound library would print.
        testing::internal::CaptureStderr();
        // A missing device does not make the start fail. That the output has no device behind it
        // shows in outputIsDevice and the failure text.
        EXPECT_TRUE(mixer.startOutput());
        const std::string terminal = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(mixer.outputIsDevice());
        EXPECT_EQ(terminal, "");
        // Read before stopOutput, which clears the text.
        const std::string failure = mixer.outputFailure();
        // SDL's error, then what ALSA said first (its wording is the library's).
        EXPECT_EQ(failure.rfind("ALSA: ", 0), 0u) << failure;
        // The separator shows that the library's own message was added after SDL's error.
        EXPECT_NE(failure.find("; "), std::string::npos) << failure;
        mixer.stopOutput();
        EXPECT_EQ(mixer.outputFailure(), "");
    }
    // The environment is shared by the whole process, so both variables are put back for the tests
    // that run later, and a driver that was not set is removed again.
    unsetenv("AUDIODEV");
    if (oldDriver)
        setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}
