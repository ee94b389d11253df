// MixerSoundSample: opening records and files on the mixer, and the sample-exact start.
#include "media/sound/MixerSoundSample.h"

#include <cstring>

#include "kernel/thread/Atomic.h"
#include "media/sound/MixerSoundChannel.h"
#include "media/sound/MixerSoundRenderer.h"
#include "platform/audio/AudioMixer.h"

namespace Rediduduv {
namespace Media {

using Platform::AudioMixer;
using Platform::AudioSampleFormat;
using Platform::AudioTimeUnit;

// Opens a movie sound on the mixer and starts playing instances of it. OpenRecord or OpenFile has
// to fill sound_ before Start can succeed; until then the length and size queries answer 0. Start
// creates the mixer channel paused, gives it its end time and offset, applies the wanted pause
// state and wraps it in a MixerSoundChannel. Construction links the sample into the renderer's
// object list; Detach drops the sound, clears renderer_ and unlinks, after which opening and
// starting both fail.
MixerSoundSample::MixerSoundSample(MixerSoundRenderer* renderer, RIr::SoundDataBase* data)
    : renderer_(renderer), data_(data) {
    if (renderer)
        renderer->LinkObject(this);
}

// The sound goes first, while data_ is still held: members are destroyed after this body, so PCM
// read in place outlives the sound that reads it. After Detach renderer_ is null and there is
// nothing left to unlink.
MixerSoundSample::~MixerSoundSample() {
    ReleaseSound();
    if (MixerSoundRenderer* r = renderer_.load())
        r->UnlinkObject(this);
}

RIr::SoundRenderer* MixerSoundSample::GetRenderer() const {
    return renderer_.load();
}

// The mixer is told before the pointer is dropped, because it needs the sound to find the channels
// playing it. Once the renderer is gone only the reference is dropped. A second call does nothing.
void MixerSoundSample::ReleaseSound() {
    if (!sound_)
        return;
    MixerSoundRenderer* r = renderer_.load();
    if (r && r->GetMixer())
        r->GetMixer()->releaseSound(sound_);
    sound_.reset();
}

bool MixerSoundSample::TryAddRef() {
    for (;;) {
        // The exchange succeeds only if the count is still the one read, so a count that another
        // thread takes to 0 is never raised again; any other change just repeats the loop.
        const int32_t count = AtomicLoad(&refCount_);
        if (count <= 0)
            return false;
        if (AtomicCompareExchange(&refCount_, count, count + 1))
            return true;
    }
}

void MixerSoundSample::Detach() {
    MixerSoundRenderer* r = renderer_.load();
    // The extra reference keeps the object alive through the steps below, even if the last other
    // owner lets go meanwhile.
    const bool held = TryAddRef();
    // Has to come before renderer_ is cleared, since ReleaseSound reaches the mixer through it.
    ReleaseSound();
    renderer_.store(nullptr);
    if (r)
        r->UnlinkObject(this);
    // May destroy the sample, so nothing may touch it afterwards. Without a held reference the
    // count was already 0, and a Release here would be one too many.
    if (held)
        Release();
}

float MixerSoundSample::GetDuration() const {
    return sound_ ? float(sound_->getLength(AudioTimeUnit::Ms)) / 1000.0f : 0.0f;
}

// A record of 22,050 samples at 44,100 Hz gives 500 ms. The record's count is preferred because
// the decoded frames can include samples outside the sound proper, such as decoder delay.
double MixerSoundSample::GetLengthMs() const {
    if (!sound_)
        return 0.0;
    // A record's own sample count and rate where it has them; else the decoded frames.
    if (data_ && data_->GetRate() != 0 && data_->GetSampleCount() != 0)
        return double(data_->GetSampleCount()) * 1000.0 / double(data_->GetRate());
    return sound_->rate() > 0 ? double(sound_->frames()) * 1000.0 / double(sound_->rate()) : 0.0;
}

uint32_t MixerSoundSample::GetBytesTotal() const {
    return sound_ ? uint32_t(sound_->getLength(AudioTimeUnit::RawBytes)) : 0;
}

// Whole milliseconds, rounded down: 1,105 seek samples at 44,100 Hz give 25. Samples without a
// record, or with a rate of 0, answer 0.
uint32_t MixerSoundSample::GetLatencyMs() const {
    if (!data_ || data_->GetRate() == 0)
        return 0;
    return uint32_t(uint32_t(data_->GetSeekSamples()) * 1000u / data_->GetRate());
}

bool MixerSoundSample::OpenFile(const char* path) {
    MixerSoundRenderer* r = renderer_.load();
    if (!r || !r->GetMixer() || !path || !*path)
        return false;
    // Only local files: a URL of another scheme is never fetched.
    const char* name = path;
    if (std::strncmp(name, "file://", 7) == 0)
        name += 7;
    else if (std::strstr(name, "://"))
        return false;
    sound_ = r->GetMixer()->createSound(name);
    return sound_ != nullptr;
}

bool MixerSoundSample::OpenRecord() {
    MixerSoundRenderer* r = renderer_.load();
    AudioMixer* mixer = r ? r->GetMixer() : nullptr;
    if (!mixer || !data_)
        return false;
    const uint32_t flags = data_->GetFlags();
    // Tested before the cast to SoundData further down, because a file record is a different class
    // that carries a name instead of bytes.
    if (flags & RIr::kSoundDataFile) {
        const auto* file = static_cast<const RIr::SoundFileData*>(data_.Get());
        sound_ = mixer->createSound(file->GetFileName().ToCStr());
        return sound_ != nullptr;
    }
    if (flags & RIr::kSoundDataStreamed)
        return false;
    const auto* record = static_cast<const RIr::SoundData*>(data_.Get());
    const uint32_t rate = record->GetRate();
    if (rate == 0 || !record->GetData() || record->GetDataSize() == 0)
        return false;
    // These three bits select the encoding; values other than plain and MP3 are refused. The low
    // three bits, read for plain data, select 16-bit or 8-bit samples.
    switch (flags & 0x700) {
    case RIr::kSoundDataPlain:
        sound_ = mixer->createSoundFromPCM(record->GetData(), record->GetDataSize(),
                                           (flags & 0x7) == RIr::kSoundData16Bit ? AudioSampleFormat::Pcm16
                                                                                 : AudioSampleFormat::Pcm8,
                                           (flags & RIr::kSoundDataStereo) ? 2 : 1, int(rate));
        break;
    case RIr::kSoundDataMP3:
        sound_ = mixer->createSoundFromMp3(record->GetData(), record->GetDataSize());
        break;
    default:
        return false;
    }
    return sound_ != nullptr;
}

RIr::SoundChannel* MixerSoundSample::Start(bool paused) {
    MixerSoundRenderer* r = renderer_.load();
    AudioMixer* mixer = r ? r->GetMixer() : nullptr;
    if (!sound_ || !mixer)
        return nullptr;
    const uint32_t soundFrames = sound_->frames();
    // An offset at or past the end falls back to 0, which also keeps the subtraction below from
    // wrapping. With 10,000 frames, an offset of 1,000 and a count of 12,000, the play length
    // becomes 9,000.
    uint32_t startOffset = data_ ? uint32_t(data_->GetSeekSamples()) : 0;
    uint32_t frames = data_ ? data_->GetSampleCount() : 0;
    if (startOffset >= soundFrames)
        startOffset = 0;
    // A record never plays past what it holds, whatever its sample count says.
    if (frames == 0 || frames > soundFrames - startOffset)
        frames = frames == 0 ? soundFrames : soundFrames - startOffset;
    float frequency = 0.0f;
    sound_->getDefaults(&frequency, nullptr);
    if (frequency <= 0.0f)
        return nullptr;
    // Started paused whatever the caller asked, so that nothing is heard before the end time and
    // offset are in place.
    const Platform::AudioControlId channel = mixer->playSound(sound_, 0, true);
    if (!channel)
        return nullptr;
    uint64_t clock = 0, parentClock = 0;
    mixer->getDSPClock(channel, &clock, &parentClock);
    // The end is counted in output-rate ticks, so the length is converted: 22,050 frames of a
    // 22,050 Hz sound on a 48,000 Hz output last 48,000 ticks.
    bool ok = mixer->setDelay(
        channel, clock, parentClock + uint64_t(uint32_t(float(frames) * r->GetOutputRate() / frequency)),
        true);
    if (startOffset != 0) {
        // The offset is set before the channel may resume. If that fails, the pause call is
        // skipped and the channel is stopped below without having been heard.
        ok = mixer->setPosition(channel, startOffset, AudioTimeUnit::PcmFrames) &&
             mixer->setPaused(channel, paused);
    } else {
        const bool resumed = mixer->setPaused(channel, paused);
        (void)resumed;
    }
    // No channel object exists yet to stop it later, so it has to be ended here.
    if (!ok) {
        mixer->stop(channel);
        return nullptr;
    }
    auto* result = new MixerSoundChannel(r, this, channel);
    if (!result)
        mixer->stop(channel);
    return result;
}

} // namespace Media
} // namespace Rediduduv
