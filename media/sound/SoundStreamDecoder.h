// SoundStreamDecoder: the PCMSource of a timeline stream. It decodes a SoundDataStreamed that may
// still be growing (PCM or MP3) through the mixer's stream reader, whose file callbacks read the
// record at the decoder's own cursor. Read on the thread that runs the refill pass; the record's
// lock serialises it with the loader's appends.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/ref/Ptr.h"
#include "media/sound/SoundObjectLink.h"
#include "platform/audio/AudioStream.h"
#include "rir/sound/PCMSource.h"
#include "rir/load/tags/sound/SoundData.h"

namespace Rediduduv {
namespace Media {

class MixerSoundRenderer;

class SoundStreamDecoder final : public RIr::PCMSource, public SoundObjectLink {
public:
    // Links itself into the renderer's list and holds a reference on the record.
    SoundStreamDecoder(MixerSoundRenderer* renderer, RIr::SoundDataStreamed* data);
    ~SoundStreamDecoder() override;

    // Opens the mixer stream over the record; false for a coding other than PCM and MP3.
    bool Open();
    // The decoded format: channels, rate and whether samples are float.
    bool GetFormat(int* channels, float* frequency, bool* isFloat) const;

    uint32_t Read(uint8_t* buffer, uint32_t byteCount) override;
    // Seeks the stream to the record's seek samples plus the frames of seconds.
    bool Seek(float seconds) override;
    void Detach() override;

    // The file as the callbacks see it: a read cursor over the record's bytes.
    uint32_t ReadFile(void* buffer, uint32_t size);
    bool SeekFile(uint64_t position);

private:
    MixerSoundRenderer* renderer_;
    Ptr<RIr::SoundDataStreamed> data_;
    std::unique_ptr<Platform::AudioStream> stream_;
    uint32_t cursor_ = 0;
};

} // namespace Media
} // namespace Rediduduv
