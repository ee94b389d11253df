// Sound tag builders for test movies (DefineSound, StartSound, SoundStreamHead, SoundStreamBlock)
// and an ADPCM encoder of our own that writes the SWF ADPCM bit stream.
#pragma once

#include <cstdint>
#include <vector>

#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterButtons.h"

namespace Rediduduv {
namespace Test {

struct SoundFormatSpec {
    uint8_t format = 3;   // 0 raw, 1 ADPCM, 2 MP3, 3 little-endian raw
    uint8_t rateCode = 3; // 5512, 11025, 22050, 44100
    bool sixteenBit = true;
    bool stereo = false;
};

// The SWF ADPCM stream of samples (channels interleaved) with codeBits (2 to 5) per code, the
// code size in its first two bits. decoded (when given) receives what a decoder must give back.
std::vector<uint8_t> EncodeAdpcm(const std::vector<int16_t>& samples, bool stereo, uint32_t codeBits,
                                 std::vector<int16_t>* decoded = nullptr);

// DefineSound: the format byte, the sample count, SeekSamples for MP3, then data as given.
MovieWriter& DefineSound(MovieWriter& w, uint16_t id, const SoundFormatSpec& format, uint32_t sampleCount,
                         const std::vector<uint8_t>& data, uint16_t seekSamples = 0);
MovieWriter& StartSound(MovieWriter& w, uint16_t id, const SoundInfoSpec& info);
// SoundStreamHead (code 18) or SoundStreamHead2 (45); the playback fields copy the stream's.
MovieWriter& SoundStreamHead(MovieWriter& w, const SoundFormatSpec& stream, uint16_t samplesPerBlock,
                             uint16_t latencySeek = 0, uint16_t code = 18);
MovieWriter& SoundStreamBlock(MovieWriter& w, const std::vector<uint8_t>& body);

} // namespace Test
} // namespace Rediduduv
