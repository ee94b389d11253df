// A ZDX encoder for tests (the system only decodes ZDX): a version 4 header with the starting
// histories, then block groups whose scale and nibbles are chosen block by block, greedily,
// against the decoder's own integer predictor, then the end mark 80 01.
#pragma once

#include <cstdint>
#include <vector>

namespace Rediduduv::VadTest {

class ZdxEncoder {
public:
    // channels: one sample vector per channel, all of the same length.
    ZdxEncoder(uint32_t samplingRate, uint32_t channelCount, uint16_t cutoff = 500);

    // The header: version 4 (histories at 24...), or 3 (none); data offset = size - 4.
    std::vector<uint8_t> Header(uint32_t totalSamples, uint8_t version = 4,
                                const std::vector<std::pair<int16_t, int16_t>>& histories = {}) const;
    // Block groups for the samples (padded with zeros to a multiple of 32), continuing from the
    // histories the encoder reached so far.
    std::vector<uint8_t> Encode(const std::vector<std::vector<int16_t>>& channels);
    static std::vector<uint8_t> EndMark() { return {0x80, 0x01}; }

    int16_t c1() const { return c1_; }
    int16_t c2() const { return c2_; }
    // The starting histories the next Encode continues from.
    void SetHistory(uint32_t channel, int16_t first, int16_t second) {
        history_.at(channel) = {first, second};
    }

private:
    uint32_t rate_, channels_;
    uint16_t cutoff_;
    int16_t c1_ = 0, c2_ = 0;
    std::vector<std::pair<int32_t, int32_t>> history_;
};

// A whole stream: header, blocks, end mark.
std::vector<uint8_t> ZdxStream(const std::vector<std::vector<int16_t>>& channels, uint32_t samplingRate,
                               uint16_t cutoff = 500);

} // namespace Rediduduv::VadTest
