/*
 * Turns 16-bit samples into ZDX bytes, choosing each block against the integer predictor a decoder
 * runs. The constructor derives the two predictor coefficients, Header writes the fixed fields,
 * and Encode emits one 18-byte block per channel for every 32 samples. history_ carries each
 * channel's last two reconstructed samples from block to block and from call to call, so the
 * pieces of a signal must be encoded in playing order. ZdxStream joins all parts for a signal that
 * starts from zero histories.
 */
#include "support/ZdxEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Rediduduv::VadTest {

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x >> 8);
    v[at + 1] = uint8_t(x);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    Put16(v, at, x >> 16);
    Put16(v, at + 2, x);
}

} // namespace

ZdxEncoder::ZdxEncoder(uint32_t samplingRate, uint32_t channelCount, uint16_t cutoff)
    : rate_(samplingRate), channels_(channelCount), cutoff_(cutoff), history_(channelCount, {0, 0}) {
    // The coefficients worked the decoder's way, in single precision.
    const float root2 = std::sqrt(2.0f);
    // A cutoff of 500 at 48000 gives z of about 0.9034, so c1_ is 7400 and c2_ is -3342. Both are
    // fixed point with 12 fraction bits, which the shift in Encode takes off again, and the casts
    // cut towards zero instead of rounding.
    const float x = root2 - std::cos(6.2831855f * float(cutoff) / float(samplingRate));
    const float y = root2 - 1.0f;
    const float z = (x - std::sqrt((x - y) * (x + y))) / y;
    c1_ = int16_t(z * 2.0f * 4096.0f);
    c2_ = int16_t(z * z * -4096.0f);
}

// histories is written as given and not read from history_: after SetHistory the caller must pass
// the same pairs here, or a decoder starts from other samples than the encoder did.
std::vector<uint8_t> ZdxEncoder::Header(uint32_t totalSamples, uint8_t version,
                                        const std::vector<std::pair<int16_t, int16_t>>& histories) const {
    const uint32_t size = version >= 4 ? std::max<uint32_t>(32, 24 + 4 * channels_) : 20;
    std::vector<uint8_t> h(size, 0);
    Put16(h, 0, 0x8000);
    Put16(h, 2, size - 4);
    h[4] = 3;
    h[5] = 18;
    h[6] = 4;
    h[7] = uint8_t(channels_);
    Put32(h, 8, rate_);
    Put32(h, 12, totalSamples);
    Put16(h, 16, cutoff_);
    h[18] = version;
    if (version >= 4) {
        for (uint32_t c = 0; c < channels_ && c < histories.size(); ++c) {
            const size_t at = c < 2 ? 24 + 4 * c : 32 + 4 * (c - 2);
            Put16(h, at, uint16_t(histories[c].first));
            Put16(h, at + 2, uint16_t(histories[c].second));
        }
    }
    return h;
}

std::vector<uint8_t> ZdxEncoder::Encode(const std::vector<std::vector<int16_t>>& channels) {
    const size_t length = channels.empty() ? 0 : channels[0].size();
    const size_t groups = (length + 31) / 32;
    std::vector<uint8_t> out;
    out.reserve(groups * channels_ * 18);
    for (size_t g = 0; g < groups; ++g) {
        for (uint32_t c = 0; c < channels_; ++c) {
            int32_t target[32];
            for (size_t k = 0; k < 32; ++k) {
                const size_t i = g * 32 + k;
                target[k] = i < length ? channels[c][i] : 0;
            }
            // Try scales on a geometric grid and keep the one with the least squared error of
            // the decoder's reconstruction; nibbles are the rounded residual of its prediction.
            int64_t bestError = INT64_MAX;
            int32_t bestScale = 1;
            uint8_t bestNibbles[32] = {};
            std::pair<int32_t, int32_t> bestHistory = history_[c];
            for (int32_t step = 0; step < 56; ++step) {
                // The grid starts 1, 1, 1, 2 and reaches 8192 at step 52; the cap holds the last
                // three steps there.
                const int32_t scale =
                    std::min<int32_t>(8192, int32_t(std::lround(std::pow(2.0, step / 4.0))));
                int32_t h1 = history_[c].first, h2 = history_[c].second;
                int64_t error = 0;
                uint8_t nibbles[32];
                for (size_t k = 0; k < 32; ++k) {
                    const int32_t predicted = (h1 * c1_ + h2 * c2_) >> 12;
                    const double r = double(target[k] - predicted) / scale;
                    const int32_t n = std::clamp<int32_t>(int32_t(std::lround(r)), -8, 7);
                    // With predicted 100, target 130 and scale 8, the residual 3.75 rounds to 4
                    // and s is 132, a squared error of 4. The history takes s and not the target,
                    // because a decoder can only predict from its own output.
                    const int32_t s = std::clamp(predicted + scale * n, -32768, 32767);
                    nibbles[k] = uint8_t(n & 15);
                    error += int64_t(s - target[k]) * (s - target[k]);
                    h2 = h1;
                    h1 = s;
                }
                // Strictly less, so the smallest scale wins a tie: silence on a zero history is
                // coded as scale word 0 with zero nibbles.
                if (error < bestError) {
                    bestError = error;
                    bestScale = scale;
                    std::copy(nibbles, nibbles + 32, bestNibbles);
                    bestHistory = {h1, h2};
                }
            }
            history_[c] = bestHistory;
            const uint32_t word = uint32_t(bestScale - 1);
            out.push_back(uint8_t(word >> 8));
            out.push_back(uint8_t(word));
            for (size_t k = 0; k < 32; k += 2)
                out.push_back(uint8_t(bestNibbles[k] << 4 | bestNibbles[k + 1]));
        }
    }
    return out;
}

std::vector<uint8_t> ZdxStream(const std::vector<std::vector<int16_t>>& channels, uint32_t samplingRate,
                               uint16_t cutoff) {
    ZdxEncoder encoder(samplingRate, uint32_t(channels.size()), cutoff);
    std::vector<uint8_t> s = encoder.Header(uint32_t(channels.empty() ? 0 : channels[0].size()));
    const std::vector<uint8_t> blocks = encoder.Encode(channels);
    s.insert(s.end(), blocks.begin(), blocks.end());
    const std::vector<uint8_t> end = ZdxEncoder::EndMark();
    s.insert(s.end(), end.begin(), end.end());
    return s;
}

} // namespace Rediduduv::VadTest
