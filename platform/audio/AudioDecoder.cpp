// WAV and MP3 decoding into float frames for the mixer.
#include "platform/audio/AudioDecoder.h"

#include <cstring>
#include <mpg123.h>
#include <mutex>

namespace Rediduduv::Platform {
namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. Each byte
// is widened before its shift, so a top byte of 0x80 or more never reaches a sign bit. The caller
// guarantees four readable bytes.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// No source has more frames than this (about 6 hours at 48 kHz): bounds allocations.
constexpr size_t kMaxFrames = size_t(1) << 30;

} // namespace

bool AudioDecoder::decode(const uint8_t* data, size_t size, AudioDecoded* out) {
    if (!data || size < 4)
        return false;
    // Only the RIFF tag is compared here; decodeWav checks the WAVE tag itself. A RIFF buffer
    // under 12 bytes falls through to the MP3 reader.
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0)
        return decodeWav(data, size, out);
    return decodeMp3(data, size, out);
}

// Fills samples and channels but not the rate, which the decoders set themselves. Other channel
// counts return false with `out` untouched.
bool AudioDecoder::downmix(const float* in, size_t frames, int channels, AudioDecoded* out) {
    if (channels == 1 || channels == 2) {
        out->samples.assign(in, in + frames * size_t(channels));
        out->channels = channels;
        return true;
    }
    if (channels != 6)
        return false;
    // 5.1 in the usual order FL FR C LFE SL SR; the LFE is left out of a stereo mix.
    constexpr float kSide = 0.70710678f;
    out->samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const float* f = in + i * 6;
        // Nothing is clamped here: with FL, C and SL all at 1.0 the left sample is about 2.41. The
        // mixer limits its sum at the end of each block.
        out->samples[i * 2] = f[0] + kSide * (f[2] + f[4]);
        out->samples[i * 2 + 1] = f[1] + kSide * (f[2] + f[5]);
    }
    out->channels = 2;
    return true;
}

bool AudioDecoder::decodeWav(const uint8_t* data, size_t size, AudioDecoded* out) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* pcm = nullptr;
    size_t pcmSize = 0;
    size_t pos = 12;
    // Walks the chunks, each an 8-byte header and a body, until the data chunk. The format chunk
    // must come before it, or channels is still 0 below and the file is refused.
    while (pos + 8 <= size) {
        const uint8_t* chunk = data + pos;
        const size_t chunkSize = le32(chunk + 4);
        const size_t avail = size - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || chunkSize > avail)
                return false;
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            bits = le16(chunk + 22);
            // The extensible format keeps its real code in the sub-format GUID, at offset 24 of
            // the body, so the body must hold all 40 bytes before it is read.
            if (format == 0xFFFE) {
                if (chunkSize < 40)
                    return false;
                format = le16(chunk + 8 + 24); // the sub-format GUID's first two bytes
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            pcm = chunk + 8;
            pcmSize = chunkSize > avail ? avail : chunkSize; // a truncated data chunk plays what is there
            break;
        }
        if (chunkSize > avail)
            return false;
        // Chunk bodies are padded to an even length: a 5-byte body moves pos by 8 + 5 + 1 = 14.
        pos += 8 + chunkSize + (chunkSize & 1);
    }
    if (!pcm || (channels != 1 && channels != 2 && channels != 6) || rate < 1000 || rate > 384000)
        return false;
    const bool isFloat = format == 3;
    if (!(format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !(isFloat && bits == 32))
        return false;
    const size_t bytes = size_t(bits / 8);
    // Division drops a trailing partial frame: 10 bytes of 16-bit stereo give 2 frames. With no
    // whole frame the result is true with empty samples, which makeSound refuses.
    const size_t frames = pcmSize / (bytes * size_t(channels));
    if (frames > kMaxFrames)
        return false;
    std::vector<float> all(frames * size_t(channels));
    const uint8_t* p = pcm;
    for (float& s : all) {
        switch (bits) {
        case 8:
            // 8-bit WAV samples are unsigned around 128: 0 becomes -1.0, 128 becomes 0 and 255
            // about 0.992.
            s = (float(p[0]) - 128.0f) / 128.0f;
            break;
        case 16:
            s = float(int16_t(le16(p))) / 32768.0f;
            break;
        case 24:
            // The three bytes go into the top of a 32-bit word, and the shift back down spreads
            // the sign: FF FF FF becomes FFFFFF00, then -1.
            s = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) /
                8388608.0f;
            break;
        default:
            if (isFloat) {
                uint32_t u = le32(p);
                std::memcpy(&s, &u, 4);
            } else {
                s = float(double(int32_t(le32(p))) / 2147483648.0);
            }
        }
        p += bytes;
    }
    out->rate = int(rate);
    return downmix(all.data(), frames, channels, out);
}

bool AudioDecoder::decodeMp3(const uint8_t* data, size_t size, AudioDecoded* out) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h)
        return false;
    // The callers skip the decoder delay themselves, so the decoder keeps it.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Every output format is cleared, then only 32-bit float is allowed at the library's own
    // rates. The loop below relies on this when it counts the decoded bytes as floats.
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    bool ok = mpg123_open_feed(h) == MPG123_OK;
    std::vector<float> pcm;
    long rate = 0;
    int channels = 0, enc = 0;
    if (ok) {
        unsigned char buf[16384];
        size_t done = 0;
        // The whole input is fed in this first call. Later calls pass no input and only drain what
        // the decoder holds, one buffer at a time.
        int r = mpg123_decode(h, data, size, buf, sizeof buf, &done);
        for (;;) {
            // Rate and channels are known only from this result. If it never comes, rate stays 0
            // and the check after the loop refuses the data.
            if (r == MPG123_NEW_FORMAT) {
                mpg123_getformat(h, &rate, &channels, &enc);
            } else if (r == MPG123_ERR) {
                ok = false;
                break;
            }
            if (done) {
                const size_t n = done / sizeof(float);
                const size_t old = pcm.size();
                // Counted in samples, so the limit is doubled for stereo. Failures leave by break,
                // not return, so the handle is still deleted below.
                if (old + n > kMaxFrames * 2) {
                    ok = false;
                    break;
                }
                pcm.resize(old + n);
                std::memcpy(pcm.data() + old, buf, n * sizeof(float));
            }
            // Feeding has no end-of-file signal, so a request for more input is the normal end of
            // a complete buffer.
            if (r == MPG123_NEED_MORE || r == MPG123_DONE)
                break;
            r = mpg123_decode(h, nullptr, 0, buf, sizeof buf, &done);
        }
    }
    mpg123_delete(h);
    if (!ok || rate <= 0 || (channels != 1 && channels != 2) || pcm.empty())
        return false;
    out->rate = int(rate);
    return downmix(pcm.data(), pcm.size() / size_t(channels), channels, out);
}

} // namespace Rediduduv::Platform
