// SoundStreamDecoder: the record as a file for the mixer's stream reader, and reads and seeks
// of the decoded PCM.
#include "media/sound/SoundStreamDecoder.h"

#include <cmath>

#include "kernel/thread/Atomic.h"
#include "media/sound/MixerSoundRenderer.h"

namespace Rediduduv {
namespace Media {

using Platform::AudioSampleFormat;
using Platform::AudioStream;
using Platform::AudioStreamCodec;

// Decodes a streamed sound record to PCM by presenting its bytes to the mixer's stream reader as a
// file. Open picks the codec from the record's flags and installs callbacks that work through
// ReadFile and SeekFile on a shared cursor_. After that Read pulls decoded PCM and Seek moves
// within it; without an open stream they answer 0 and false. Detach closes the stream and cuts the
// link to the renderer.
SoundStreamDecoder::SoundStreamDecoder(MixerSoundRenderer* renderer, RIr::SoundDataStreamed* data)
    : renderer_(renderer), data_(data) {
    if (renderer)
        renderer->LinkObject(this);
}

SoundStreamDecoder::~SoundStreamDecoder() {
    // Closed explicitly while the other members are alive, because the close callback comes back
    // into this object and uses data_ and cursor_.
    stream_.reset();
    if (renderer_)
        renderer_->UnlinkObject(this);
}

uint32_t SoundStreamDecoder::ReadFile(void* buffer, uint32_t size) {
    if (!data_)
        return 0;
    const uint32_t n = data_->ReadBytes(cursor_, buffer, size);
    // Advances by what was delivered, so after a short read the next one carries on from there and
    // picks up bytes appended since.
    cursor_ += n;
    return n;
}

// With 1,000 bytes present, 999 is accepted and 1,000 refused. Position 0 is accepted even for an
// empty record, and a refusal leaves the cursor where it was.
bool SoundStreamDecoder::SeekFile(uint64_t position) {
    // Inside the data appended so far (or the start): the end itself is not a byte to read.
    if (!data_ || (position != 0 && position >= data_->GetDataSize()))
        return false;
    cursor_ = uint32_t(position);
    return true;
}

bool SoundStreamDecoder::Open() {
    if (!data_ || !renderer_)
        return false;
    const uint32_t flags = data_->GetFlags();
    const int channels = (flags & RIr::kSoundDataStereo) ? 2 : 1;
    const int rate = int(data_->GetRate());
    AudioStreamCodec codec;
    // Formats other than plain PCM and MP3 are refused before any stream is made.
    switch (flags & 0x700) {
    case RIr::kSoundDataPlain:
        codec = AudioStreamCodec::Pcm;
        break;
    case RIr::kSoundDataMP3:
        codec = AudioStreamCodec::Mp3;
        break;
    default:
        return false;
    }
    Platform::AudioFileCallbacks callbacks;
    // The callbacks capture this object, so the stream must not outlive it. Open reports a fixed
    // size, not the record's current one, since the data can still grow.
    callbacks.open = [this](const std::string&, uint64_t* size, void** handle) {
        SeekFile(0);
        *size = 0x0FFFFFFF;
        *handle = this;
        return true;
    };
    callbacks.close = [this](void*) { SeekFile(0); };
    // Answers true even for 0 bytes; only the count tells the reader that the data has run short.
    callbacks.read = [this](void*, void* buffer, uint32_t size, uint32_t* read) {
        *read = ReadFile(buffer, size);
        return true;
    };
    callbacks.seek = [this](void*, uint64_t position) { return SeekFile(position); };
    stream_ = AudioStream::open("", callbacks, codec,
                                (flags & 0x7) == RIr::kSoundData16Bit ? AudioSampleFormat::Pcm16
                                                                      : AudioSampleFormat::Pcm8,
                                channels, rate);
    return stream_ != nullptr;
}

// The values describe the decoded stream, not the record. Only 16 and 32 bits are accepted, the
// two widths a MixerStreamingSample handles. Without a stream the outputs are left unset.
bool SoundStreamDecoder::GetFormat(int* channels, float* frequency, bool* isFloat) const {
    if (!stream_)
        return false;
    int bits = 0;
    stream_->getFormat(&bits, channels);
    stream_->getDefaults(frequency);
    *isFloat = bits == 32;
    return bits == 16 || bits == 32;
}

// The count starts at 0, so a missing stream looks the same to the caller as one with nothing to
// give yet.
uint32_t SoundStreamDecoder::Read(uint8_t* buffer, uint32_t byteCount) {
    uint32_t read = 0;
    if (stream_)
        stream_->readData(buffer, byteCount, &read);
    return read;
}

bool SoundStreamDecoder::Seek(float seconds) {
    // Checked before the conversions below, which have no defined result for NaN or infinity.
    if (!stream_ || !data_ || !std::isfinite(seconds) || seconds < 0.0f)
        return false;
    float frequency = 0.0f;
    stream_->getDefaults(&frequency);
    // The record's seek samples are added so that time 0 falls on the first real sample: 2 s at
    // 44,100 Hz with 1,105 seek samples goes to 89,305.
    return stream_->seekData(uint32_t(data_->GetSeekSamples()) + uint32_t(int64_t(frequency * seconds)));
}

void SoundStreamDecoder::Detach() {
    bool held = false;
    for (;;) {
        // Takes a reference only while the count is above 0. At 0 the destructor is already due,
        // and closing the stream is left to it.
        const int32_t count = AtomicLoad(&refCount_);
        if (count <= 0)
            break;
        if (AtomicCompareExchange(&refCount_, count, count + 1)) {
            held = true;
            break;
        }
    }
    MixerSoundRenderer* r = renderer_;
    // Cleared before Release, which may run the destructor; that then finds no renderer and does
    // not unlink a second time.
    renderer_ = nullptr;
    if (held)
        stream_.reset();
    if (r)
        r->UnlinkObject(this);
    if (held)
        Release();
}

} // namespace Media
} // namespace Rediduduv
