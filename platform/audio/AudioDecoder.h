// Decoding of sound files into the mixer's float frames: WAV (PCM 8/16/24/32-bit and float;
// 1, 2 or 6 channels) by our own reader, MP3 through mpg123 with its gapless trimming off.
// Input is untrusted: every read is bounded by the buffer; failure is a false result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Rediduduv::Platform {

struct AudioDecoded {
    std::vector<float> samples; // interleaved, 1 or 2 channels
    int channels = 0;
    int rate = 0;
};

class AudioDecoder {
public:
    // Picks the format by the first bytes ("RIFF"/"WAVE", else MP3).
    static bool decode(const uint8_t* data, size_t size, AudioDecoded* out);
    static bool decodeWav(const uint8_t* data, size_t size, AudioDecoded* out);
    static bool decodeMp3(const uint8_t* data, size_t size, AudioDecoded* out);
    // Interleaved frames of `channels` (1, 2 or 6) down to mono (kept) or stereo.
    static bool downmix(const float* in, size_t frames, int channels, AudioDecoded* out);
};

} // namespace Rediduduv::Platform
