// A stream decoded as it is read, over file callbacks: PCM converted to 16-bit, MP3 through
// mpg123's feed interface so that data appended later is decoded when it arrives.
#include "platform/audio/AudioStream.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Rediduduv::Platform {
namespace {
// Turns data reached through the caller's callbacks into 16-bit PCM on demand. The factory checks
// the declaration, opens the handle and, for MP3, sets up the decoder before handing the object
// out; a read then takes the PCM or the MP3 path, and both write into the caller's buffer. The
// object keeps no end-of-data flag, so a read that came up short can be repeated once more data
// exists. Seeking is plain arithmetic for PCM, while MP3 rebuilds the decoder and decodes forward.
constexpr uint32_t kInputChunk = 8192;
} // namespace

AudioStream::AudioStream(AudioFileCallbacks callbacks, AudioStreamCodec codec, AudioSampleFormat pcmFormat,
                         int channels, int rate)
    : callbacks_(std::move(callbacks)), codec_(codec), pcmFormat_(pcmFormat), channels_(channels),
      rate_(rate), input_(kInputChunk) {}

AudioStream::~AudioStream() {
    if (mp3_)
        mpg123_delete(mp3_);
    // open() builds the object before it calls the open callback, so a failed open gets here with
    // nothing to close.
    if (opened_ && callbacks_.close)
        callbacks_.close(handle_);
}

std::unique_ptr<AudioStream> AudioStream::open(const std::string& name, const AudioFileCallbacks& callbacks,
                                               AudioStreamCodec codec, AudioSampleFormat pcmFormat,
                                               int channels, int rate) {
    if (!callbacks.open || !callbacks.read || (channels != 1 && channels != 2) || rate < 1000 ||
        rate > 384000)
        return nullptr;
    if (codec == AudioStreamCodec::Pcm && pcmFormat != AudioSampleFormat::Pcm8 &&
        pcmFormat != AudioSampleFormat::Pcm16)
        return nullptr;
    std::unique_ptr<AudioStream> s(new AudioStream(callbacks, codec, pcmFormat, channels, rate));
    uint64_t size = 0;
    if (!callbacks.open(name, &size, &s->handle_))
        return nullptr;
    // Set before the decoder starts, so that a failure there still closes the handle in the
    // destructor.
    s->opened_ = true;
    if (codec == AudioStreamCodec::Mp3 && !s->startMp3())
        return nullptr;
    return s;
}

bool AudioStream::startMp3() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    // seekData() comes back here to start over, so an older decoder is dropped first.
    if (mp3_)
        mpg123_delete(mp3_);
    int err = 0;
    mp3_ = mpg123_new(nullptr, &err);
    if (!mp3_)
        return false;
    // The callers skip the decoder delay themselves, so the decoder keeps it.
    mpg123_param(mp3_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(mp3_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // With all formats cleared and one allowed, the decoder must deliver the declared rate,
    // channel count and 16-bit samples or report an error.
    mpg123_format_none(mp3_);
    if (mpg123_format(mp3_, rate_, channels_ == 2 ? MPG123_STEREO : MPG123_MONO, MPG123_ENC_SIGNED_16) !=
            MPG123_OK ||
        mpg123_open_feed(mp3_) != MPG123_OK) {
        mpg123_delete(mp3_);
        mp3_ = nullptr;
        return false;
    }
    return true;
}

void AudioStream::getFormat(int* bitsPerSample, int* channelCount) const {
    if (bitsPerSample)
        *bitsPerSample = 16;
    if (channelCount)
        *channelCount = channels_;
}

void AudioStream::getDefaults(float* frequency) const {
    if (frequency)
        *frequency = float(rate_);
}

uint32_t AudioStream::readPcm(uint8_t* out, uint32_t length) {
    if (pcmFormat_ == AudioSampleFormat::Pcm16) {
        uint32_t got = 0;
        if (!callbacks_.read(handle_, out, length, &got))
            return 0;
        return std::min(got, length);
    }
    // Unsigned 8-bit samples become signed 16-bit ones: one input byte per two output bytes.
    uint32_t done = 0;
    // Only whole samples are written: a length of 5 yields at most 4 bytes.
    while (done + 2 <= length) {
        const uint32_t want = std::min<uint32_t>((length - done) / 2, uint32_t(input_.size()));
        uint32_t got = 0;
        if (!callbacks_.read(handle_, input_.data(), want, &got) || got == 0)
            break;
        got = std::min(got, want);
        for (uint32_t i = 0; i < got; ++i) {
            // Centres the byte and scales it: 0 gives -32768, 128 gives 0 and 255 gives 32512.
            const int16_t v = int16_t((int(input_[i]) - 128) * 256);
            std::memcpy(out + done + i * 2, &v, 2);
        }
        done += got * 2;
    }
    return done;
}

uint32_t AudioStream::readMp3(uint8_t* out, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
        size_t n = 0;
        const int r = mpg123_read(mp3_, out + done, length - done, &n);
        // Counted before the status is looked at, because a call that wants more input may still
        // have delivered bytes.
        done += uint32_t(n);
        if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && n > 0))
            continue;
        if (r != MPG123_NEED_MORE)
            break;
        uint32_t got = 0;
        // No input now ends the call with what was decoded; the decoder keeps its state, so the
        // next call can go on from here.
        if (!callbacks_.read(handle_, input_.data(), uint32_t(input_.size()), &got) || got == 0)
            break;
        if (mpg123_feed(mp3_, input_.data(), std::min<size_t>(got, input_.size())) != MPG123_OK)
            break;
    }
    return done;
}

bool AudioStream::readData(void* buffer, uint32_t length, uint32_t* read) {
    uint32_t n = 0;
    if (buffer && length)
        n = codec_ == AudioStreamCodec::Pcm ? readPcm(static_cast<uint8_t*>(buffer), length)
                                            : readMp3(static_cast<uint8_t*>(buffer), length);
    if (read)
        *read = n;
    return true;
}

bool AudioStream::seekData(uint32_t frame) {
    if (!callbacks_.seek)
        return false;
    if (codec_ == AudioStreamCodec::Pcm) {
        // Frame 100 of 16-bit stereo lies at byte 100 * 2 * 2 = 400.
        const uint64_t bytes =
            uint64_t(frame) * uint64_t(channels_) * (pcmFormat_ == AudioSampleFormat::Pcm16 ? 2 : 1);
        return callbacks_.seek(handle_, bytes);
    }
    // MP3 frames depend on what came before: decode again from the start and drop what lies
    // before the frame.
    if (!callbacks_.seek(handle_, 0) || !startMp3())
        return false;
    const uint32_t frameBytes = uint32_t(channels_) * 2;
    uint64_t skip = uint64_t(frame) * frameBytes;
    uint8_t scratch[8192];
    // Stereo frame 3000 is 12000 bytes in: 8192 are dropped, then 3808. Running dry returns false
    // and leaves the stream where the data ended, not at its former position.
    while (skip > 0) {
        const uint32_t want = uint32_t(std::min<uint64_t>(skip, sizeof scratch));
        const uint32_t got = readMp3(scratch, want);
        if (got == 0)
            return false;
        skip -= got;
    }
    return true;
}

} // namespace Rediduduv::Platform
