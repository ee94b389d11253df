// A stream decoded as it is read: raw PCM (unsigned 8-bit or signed 16-bit) or MP3, pulled through
// file callbacks from data that may still be growing, handed out as signed 16-bit interleaved PCM
// at the declared rate and channel count. Used by one reader thread at a time.
#pragma once

#include "platform/audio/AudioSound.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace Rediduduv::Platform {

enum class AudioStreamCodec { Pcm, Mp3 };

class AudioStream {
public:
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Opens `name` through the callbacks. PCM: `pcmFormat` (Pcm8 or Pcm16) with channels and rate as
    // declared; MP3: decoded to the declared channels and rate. Null on a bad declaration or when
    // the open callback fails.
    static std::unique_ptr<AudioStream> open(const std::string& name, const AudioFileCallbacks& callbacks,
                                             AudioStreamCodec codec, AudioSampleFormat pcmFormat,
                                             int channels, int rate);

    // The output format: 16 bits per sample and the channel count; the rate.
    void getFormat(int* bitsPerSample, int* channelCount) const;
    void getDefaults(float* frequency) const;

    // Decodes up to `length` bytes of output; `read` gets what was written (0 when the data
    // available so far is used up). False only on a decoder error.
    bool readData(void* buffer, uint32_t length, uint32_t* read);
    // Moves to output frame `frame`; false when the data does not reach it yet.
    bool seekData(uint32_t frame);

private:
    AudioStream(AudioFileCallbacks callbacks, AudioStreamCodec codec, AudioSampleFormat pcmFormat,
                int channels, int rate);
    bool startMp3();
    uint32_t readPcm(uint8_t* out, uint32_t length);
    uint32_t readMp3(uint8_t* out, uint32_t length);

    AudioFileCallbacks callbacks_;
    void* handle_ = nullptr;
    bool opened_ = false;
    AudioStreamCodec codec_;
    AudioSampleFormat pcmFormat_;
    int channels_;
    int rate_;
    mpg123_handle_struct* mp3_ = nullptr;
    std::vector<uint8_t> input_; // staging for reads from the file
};

} // namespace Rediduduv::Platform
