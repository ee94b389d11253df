// MP3 decoding through mpg123: a sine encoded here with LAME (test-only) decodes with its
// encoder and decoder delay kept at the front, since the callers skip it themselves.
#include "platform/audio/AudioDecoder.h"

#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <vector>

using namespace Rediduduv::Platform;

TEST(AudioDecoder, Mp3DecodesWithItsDelayPresent) {
    constexpr int kRate = 44100;
    std::vector<short> pcm(kRate);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] =
            short(std::lround(0.5 * 32767 * std::sin(2 * 3.14159265358979 * 1000.0 * double(i) / kRate)));
    lame_global_flags* lame = lame_init();
    ASSERT_NE(lame, nullptr);
    lame_set_in_samplerate(lame, kRate);
    lame_set_out_samplerate(lame, kRate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 128);
    lame_set_bWriteVbrTag(lame, 0); // no header frame that would tell the decoder the delay
    ASSERT_EQ(lame_init_params(lame), 0);
    const int encoderDelay = lame_get_encoder_delay(lame);
    std::vector<unsigned char> mp3(pcm.size() * 2 + 7200);
    int n = lame_encode_buffer(lame, pcm.data(), pcm.data(), int(pcm.size()), mp3.data(), int(mp3.size()));
    ASSERT_GE(n, 0);
    int m = lame_encode_flush(lame, mp3.data() + n, int(mp3.size()) - n);
    ASSERT_GE(m, 0);
    lame_close(lame);
    mp3.resize(size_t(n + m));

    AudioDecoded d;
    ASSERT_TRUE(AudioDecoder::decode(mp3.data(), mp3.size(), &d));
    EXPECT_EQ(d.rate, kRate);
    EXPECT_EQ(d.channels, 1);
    // The encoder's delay plus the decoder's 529 frames come first, and padding to whole frames
    // of 1,152 at the end.
    const size_t delay = size_t(encoderDelay) + 529;
    ASSERT_GE(d.samples.size(), pcm.size() + delay);
    EXPECT_EQ(d.samples.size() % 1152, 0u);
    double lead = 0;
    for (size_t i = 0; i < size_t(encoderDelay); ++i)
        lead = std::max(lead, std::fabs(double(d.samples[i])));
    EXPECT_LT(lead, 0.05);
    // Past the delay the sine lines up with the input sample for sample.
    double err = 0, sum = 0;
    for (size_t i = 2000; i < 40000; ++i) {
        const double want = pcm[i] / 32768.0;
        err += (d.samples[i + delay] - want) * (d.samples[i + delay] - want);
        sum += want * want;
    }
    EXPECT_LT(std::sqrt(err / sum), 0.05);
}
