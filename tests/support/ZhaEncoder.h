// A ZHA encoder for tests (the system only decodes ZHA). Every band whose scale factor is at
// least 1 is coded at resolution 15 (12-bit codes, noise level 0), scale factors are written with
// w = 6, and the spectra come from the exact inverse of the decoder's window-and-overlap step:
// each pair out[i], out[127 - i] of a block's output is a 2x2 system with determinant -1 in the
// second half of this block's and the first half of the previous block's transform values, and
// the DCT-IV is its own inverse. The stream starts with 128 silent samples (the mute header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Rediduduv::VadTest {

struct ZhaLoop {
    int32_t startBlock = 0, endBlock = 0;
    uint16_t startDelay = 0, endPadding = 0;
};

struct ZhaStreamBytes {
    std::vector<uint8_t> header;
    std::vector<std::vector<uint8_t>> frames;
    uint32_t muteHeader = 0, muteFooter = 0;
};

// Writes bits most significant first.
class ZhaBitWriter {
public:
    explicit ZhaBitWriter(size_t bytes) : bytes_(bytes, 0) {}
    void Put(uint32_t value, uint32_t bits);
    size_t bitCount() const { return cursor_; }
    // Sets the last two bytes so that the CRC over all of them is 0.
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> bytes_;
    size_t cursor_ = 0;
};

class ZhaEncoder {
public:
    // blockSize 0: the largest frame the decoder's plug-in holds for this channel count.
    ZhaEncoder(uint32_t samplingRate, uint32_t channels, uint32_t blockSize = 0);

    // The header for this many frames: version 0x0200, a "comp" chunk (128 bands, no stereo or
    // high-frequency bands), an optional loop chunk, padded to 96 bytes, CRC last.
    std::vector<uint8_t> Header(int32_t blockCount, uint16_t muteHeader, uint16_t muteFooter,
                                const ZhaLoop* loop = nullptr) const;
    // One frame from scale factors (per channel, 128) and quantised values at resolution 15
    // (per channel, 8 blocks x 128, within -2047..2047); noise level 0, boundary 0.
    std::vector<uint8_t> Frame(const std::vector<std::vector<uint8_t>>& scales,
                               const std::vector<std::vector<int32_t>>& values) const;
    // Samples in -1..1, one vector per channel, all of the same length.
    ZhaStreamBytes Encode(const std::vector<std::vector<float>>& channels,
                          const ZhaLoop* loop = nullptr) const;

    uint32_t blockSize() const { return blockSize_; }
    // The decoder's dequantisation step of a resolution-15 band with scale factor s.
    static double Step(uint32_t s);

private:
    uint32_t rate_, channels_, blockSize_;
};

// The 128-point DCT-IV with scale 1/8, worked in double from its definition.
void NaiveDct4(const double* in, double* out);

} // namespace Rediduduv::VadTest
