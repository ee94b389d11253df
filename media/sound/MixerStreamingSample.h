// MixerStreamingSample: a sound produced while it plays (a timeline stream still loading, a
// video's audio). A looping mixer user sound of 1.5 s is refilled from a PCMSource a little ahead
// of the play cursor, through a staging buffer made once per start. Fill runs under the playing
// channel's lock, on the thread that runs the refill pass.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "media/sound/MixerSoundSample.h"
#include "rir/sound/PCMSource.h"

namespace Rediduduv {
namespace Media {

class MixerStreamingChannel;

class MixerStreamingSample final : public MixerSoundSample {
public:
    // Holds a reference on the source; the sizes follow from the format.
    MixerStreamingSample(MixerSoundRenderer* renderer, RIr::PCMSource* source, int32_t channels,
                         int32_t sampleRate, bool isFloat);
    ~MixerStreamingSample() override;

    // Makes the looping user sound; without it the sample is not valid.
    void OpenBuffer();
    RIr::SoundChannel* Start(bool paused) override;

    // Copies what the source gives (at most the staging size) to the write position, zero-padded
    // to the staging size; answers the bytes the source gave.
    uint32_t Fill();
    // Zeroes the whole buffer, so the mixer loops silence rather than old sound.
    void FillSilence();
    // Microseconds of playback that `bytes` of source PCM hold.
    uint64_t Duration(uint64_t bytes) const;

    RIr::PCMSource* GetSource() const { return source_.Get(); }
    uint32_t GetBufferSize() const { return bufferSize_; }
    uint32_t GetStagingSize() const { return stagingSize_; }
    uint32_t GetWritePos() const { return writePos_; }
    void SetWritePos(uint32_t pos) { writePos_ = pos; }
    uint32_t GetTotalBytes() const { return totalBytes_; }
    void ResetTotalBytes() { totalBytes_ = 0; }

private:
    Ptr<RIr::PCMSource> source_;
    int32_t channels_;
    int32_t sampleRate_;
    int32_t bitsPerSample_;
    std::vector<uint8_t> staging_;
    uint32_t stagingSize_ = 0;
    uint32_t bufferSize_ = 0;
    uint32_t writePos_ = 0;
    uint32_t totalBytes_ = 0;
};

} // namespace Media
} // namespace Rediduduv
