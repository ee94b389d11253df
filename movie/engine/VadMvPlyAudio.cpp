/*
 * Sorts the audio chunks of one movie stream by channel, has a decoder per slot turn them into
 * PCM, and hands that PCM out on request. All slots share one input joint; Execute looks at the
 * chunk at its front, then drops it, passes it to the header callback or lets the decoder of its
 * channel take it. Each decoder writes one ring per channel, and the pulls empty those rings while
 * the engine is ready or playing. A manager is created first, then its tracks, then Start connects
 * the demultiplexer; after SetInputEnd, further Execute calls let the decoders drain.
 */
#include "movie/engine/VadMvPlyAudio.h"

#include <algorithm>
#include <cstring>

#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"
#include "movie/engine/container/VadZuf.h"

namespace Rediduduv {

namespace {

constexpr uint32_t kChunksPerStream = 64;
// Decoder feeds per track in one Execute call. A round ends once every track has had 2, or as soon
// as one has had 3, so a stream that fills the front of the input cannot hold the decoder thread.
constexpr uint32_t kDispatchLimit = 2;

// Gives 64 entries per stream, with the count capped at kVadMvAudioStreams: 3 streams make 192,
// while null parameters or zero streams still make 64. The size calculation and the creation both
// use it, so the two agree.
uint32_t InputEntries(const VadMvAudioParameters* params) {
    const uint32_t streams = params ? params->numAudioStreams : 0;
    return kChunksPerStream * (streams ? std::min<uint32_t>(streams, kVadMvAudioStreams) : 1);
}

VadMvPlyAdec* Track(VadMvPlyAmng* m, int32_t slot) {
    return m && slot >= 0 && slot < kVadMvAudioSlots ? m->slots[slot] : nullptr;
}

// When two slots decode the same channel, the lower slot is found and the other gets no feeds. The
// manager must not be null.
VadMvPlyAdec* TrackOfChannel(VadMvPlyAmng* m, uint32_t channel) {
    for (VadMvPlyAdec* t : m->slots)
        if (t && t->channel == channel)
            return t;
    return nullptr;
}

// Also takes a half-built track: the handle is cleared on allocation, so rings that were not
// created yet are null and skipped.
void FreeTrack(VadMemAllocator* allocator, VadMvPlyAdec* t) {
    for (VadSj*& ring : t->rings) {
        if (ring)
            VadSj_Destroy(ring);
        ring = nullptr;
    }
    vadAdec_Destroy(t->adec);
    allocator->Free(t);
}

// Channels can be filled unevenly, so the shortest ring decides: 4096 and 4000 bytes of 2-byte
// samples give 2000 samples, not 2048. Zero channels give 0 instead of the start value. `channels`
// must not exceed the track's own count, as the rings beyond it are null.
uint32_t FewestSamples(VadMvPlyAdec* t, uint32_t channels) {
    uint32_t fewest = 0xFFFFFFFFu;
    for (uint32_t c = 0; c < channels; ++c)
        fewest = std::min(fewest, VadSj_GetTotalSize(t->rings[c], 1) / t->sampleSize);
    return channels ? fewest : 0;
}

// The whole-sample copy shared by both pulls: pieces from each data line into the buffers, each
// piece going back to the free line once copied.
uint32_t Pull(VadMvPlyAmng* m, const VadMvPlyAudioHandle* engine, int32_t slot, uint32_t channels,
              uint8_t* const* buffers, uint32_t maxSamples, VadMvPcmInfo* info, uint32_t sampleSize) {
    // Filled in before any check, so a refused pull still reports zero samples.
    if (info)
        *info = {channels, 0, m && m->slots[0] ? m->slots[0]->samplingRate : 0};
    VadMvPlyAdec* t = Track(m, slot);
    if (!t)
        return 0;
    if (channels > t->channels) {
        vadErr_Notify(kVadErrLevelError, "E05063028M:Requested audio channel number is too many.", channels,
                      0);
        return 0;
    }
    // 4 and 5 are kVadMvPlyReady and kVadMvPlyPlaying; in any other state nothing is taken and the
    // PCM stays queued.
    if (!engine || engine->StopRequested() || (engine->State() != 4 && engine->State() != 5))
        return 0;
    // A ring of the other sample kind could not be read sample by sample.
    if (t->sampleSize != sampleSize || !buffers)
        return 0;
    // Fixing one count for all channels up front keeps them in step, since each ring then loses
    // the same number of samples.
    const uint32_t samples = std::min(maxSamples, FewestSamples(t, channels));
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t* out = buffers[c];
        uint32_t left = samples * sampleSize;
        // A ring may hand out less than asked for, such as up to its wrap point, so the copy goes
        // on until the count is met.
        while (left > 0) {
            VadSjChunk piece;
            VadSj_GetChunk(t->rings[c], 1, left, &piece);
            if (piece.size == 0)
                break;
            // A null buffer for a channel discards its samples; they must still leave the ring, or
            // that channel would lag behind the others.
            if (out) {
                std::memcpy(out, piece.data, piece.size);
                out += piece.size;
            }
            left -= piece.size;
            VadSj_PutChunk(t->rings[c], 0, &piece);
        }
    }
    if (info)
        info->samples = samples;
    return samples;
}

// Below the seek target: chunk time / time unit < frame x 1000 / frame rate (x 1000).
bool BeforeSeekTarget(const VadAdecChunk& c, const VadMvPlyAudioHandle* engine) {
    // Cross-multiplied in 128 bits, so neither rounding nor overflow shifts the limit. Frame 60 at
    // rate 30000 is 2 seconds: with time unit 48000, chunk time 95999 is below the target, while
    // 96000 is equal to it and is kept.
    const unsigned __int128 left = (unsigned __int128)c.chunkTime * engine->FrameRate();
    const unsigned __int128 right = (unsigned __int128)engine->SeekFrame() * 1000u * c.timeUnit;
    return left < right;
}

} // namespace

int32_t vadMvPlyAmng_CalcWorkSize(const VadMvAudioParameters* params) {
    const VadSjConfig config{1};
    return VadSjUni_CalcWorkSize(0, int32_t(InputEntries(params)), &config) + 98;
}

// Must follow CreateTrack: the same codec choice, and one ring per channel with the same size and
// extra. A change in one place needs the same change in the other.
int32_t vadMvPlyAdec_CalcWorkSize(const VadMvAudioTrackInfo* track, uint32_t sampleSize) {
    if (!track)
        return 0;
    const VadSjConfig config{1};
    VadAdecConfig adec{track->codec == 4 ? kVadAdecCodecZha : kVadAdecCodecZdx, track->samplingRate,
                       track->numChannels, sampleSize == 4 ? 1u : 0u, nullptr};
    int32_t size = 156 + vadAdec_CalcWorkSize(&adec);
    for (uint32_t c = 0; c < track->numChannels; ++c)
        size += VadSjRbf_CalcWorkSize(track->outputBufferSamples * sampleSize,
                                      kVadMvRingExtraSamples * sampleSize, 4, &config);
    return size;
}

VadMvPlyAmng* vadMvPlyAmng_Create(const VadMvPlyAudioHandle*, VadMemAllocator* allocator,
                                  const VadMvAudioParameters* params) {
    if (!allocator)
        return nullptr;
    auto* m = static_cast<VadMvPlyAmng*>(
        allocator->Allocate(int32_t(sizeof(VadMvPlyAmng)), "VadMvPly: VadMvPlyAmngObj", 4));
    if (!m) {
        vadErr_Notify(kVadErrLevelError, "E07090701M:Can't allocate VadMvPlyAmng handle", 64, 0);
        return nullptr;
    }
    std::memset(m, 0, sizeof *m);
    m->allocator = allocator;
    m->dispatchLimit = kDispatchLimit;
    m->input = VadSjUni_Create(allocator, 0, int32_t(InputEntries(params)));
    if (!m->input) {
        vadErr_NotifyMessage(kVadErrLevelError, "E05063016M:Can't create SJ for input audio.");
        allocator->Free(m);
        return nullptr;
    }
    return m;
}

void vadMvPlyAmng_Destroy(VadMvPlyAmng* m) {
    if (!m)
        return;
    // Tracks go before the input joint because their decoders were given that joint as input.
    for (int32_t s = 0; s < kVadMvAudioSlots; ++s)
        vadMvPlyAmng_DestroyTrack(m, s);
    VadSj_Destroy(m->input);
    m->allocator->Free(m);
}

// Returns 1 on success, 0 otherwise. The slot must be empty and `channel` must index a track of
// the parameters; a track with no channels is refused without an error message. The slot is filled
// only once decoder and rings all exist, so a failure leaves the manager unchanged.
int32_t vadMvPlyAmng_CreateTrack(VadMvPlyAmng* m, const VadMvPlyAudioHandle* engine,
                                 VadMemAllocator* allocator, const VadMvAudioParameters* params,
                                 uint32_t channel, int32_t slot) {
    if (!m || !allocator || !params || channel >= kVadMvAudioStreams || slot < 0 ||
        slot >= kVadMvAudioSlots || m->slots[slot])
        return 0;
    const VadMvAudioTrackInfo& info = params->tracks[channel];
    if (info.numChannels == 0)
        return 0;
    // The decoders and the track hold eight channels; a larger count from the file is refused.
    if (info.numChannels > kVadAdecMaxChannels) {
        vadErr_NotifyMessage(kVadErrLevelError, "E05063014M:Can't create Audio decoder.");
        return 0;
    }
    auto* t = static_cast<VadMvPlyAdec*>(
        allocator->Allocate(int32_t(sizeof(VadMvPlyAdec)), "VadMvPly: VadMvPlyAdecObj", 4));
    if (!t) {
        vadErr_Notify(kVadErrLevelError, "E07090702M:Can't allocate VadMvPlyAdec handle.", 8, 0);
        return 0;
    }
    std::memset(t, 0, sizeof *t);
    t->signature = kZuzAudio;
    t->channel = channel;
    t->channels = info.numChannels;
    t->samplingRate = info.samplingRate;
    t->ringSamples = info.outputBufferSamples;
    t->input = m->input;
    // The sample kind is fixed here for the life of the track, so float output must be chosen
    // before the track is created; later a pull of the other kind returns 0.
    t->sampleSize = engine && engine->FloatOutput() ? 4 : 2;
    VadAdecConfig config{info.codec == 4 ? kVadAdecCodecZha : kVadAdecCodecZdx, info.samplingRate,
                         info.numChannels, t->sampleSize == 4 ? 1u : 0u, nullptr};
    t->adec = vadAdec_Create(allocator, &config);
    if (!t->adec) {
        vadErr_NotifyMessage(kVadErrLevelError, "E05063014M:Can't create Audio decoder.");
        allocator->Free(t);
        return 0;
    }
    vadAdec_SetInput(t->adec, m->input);
    for (uint32_t c = 0; c < t->channels; ++c) {
        t->ringBytes[c] = (t->ringSamples + kVadMvRingExtraSamples) * t->sampleSize;
        // A ring length of zero is treated like a failed creation and ends in the error path
        // below.
        t->rings[c] = t->ringSamples
                          ? VadSjRbf_Create(allocator, t->ringSamples * t->sampleSize,
                                            kVadMvRingExtraSamples * t->sampleSize, 4, "VadMvPlyAdecPcm")
                          : nullptr;
        if (!t->rings[c]) {
            vadErr_NotifyMessage(kVadErrLevelError, "E05063018M:Can't create SJ for output audio.");
            FreeTrack(allocator, t);
            return 0;
        }
        vadAdec_SetOutput(t->adec, int32_t(c), t->rings[c]);
    }
    m->slots[slot] = t;
    ++m->trackCount;
    return 1;
}

void vadMvPlyAmng_DestroyTrack(VadMvPlyAmng* m, int32_t slot) {
    VadMvPlyAdec* t = Track(m, slot);
    if (!t)
        return;
    FreeTrack(m->allocator, t);
    m->slots[slot] = nullptr;
    --m->trackCount;
}

void vadMvPlyAmng_SetHeaderCallback(VadMvPlyAmng* m, VadMvAudioHeaderCallback callback, void* user) {
    if (m) {
        m->headerCallback = callback;
        m->headerUser = user;
    }
}

void vadMvPlyAmng_SetRawDataHook(VadMvPlyAmng* m, int32_t slot, VadAdecRawHook hook, void* user) {
    if (VadMvPlyAdec* t = Track(m, slot))
        vadAdec_SetRawDataHook(t->adec, hook, user);
}

void vadMvPlyAmng_Start(VadMvPlyAmng* m, const VadMvPlyAudioHandle* engine, VadZufDmx* dmx,
                        int32_t dmxOutput) {
    if (!m)
        return;
    // One demultiplexer output serves all tracks, and Execute separates them by channel. The
    // signature is read from slot 0, so without a track there no output is connected.
    if (dmx && m->slots[0])
        VadZufDmx_SetOutput(dmx, dmxOutput, m->input, m->slots[0]->signature, -1);
    m->seekReached = 0;
    for (VadMvPlyAdec* t : m->slots) {
        if (!t)
            continue;
        t->inputEnded = 0;
        if (!t->input)
            vadErr_NotifyMessage(kVadErrLevelError, "E05063023M:Don't have input SJ for Audio decoder.");
        vadAdec_Start(t->adec);
        VadAdecParams params{};
        // For a start at a seek target the decoder is given the stream parameters from the
        // engine's analysed header, after it has been started. If the engine has none for the
        // channel, the decoder is left as it is.
        if (engine && engine->StartsAtSeekTarget() && engine->AudioHeader(t->channel, &params))
            vadAdec_SetParams(t->adec, &params);
    }
}

void vadMvPlyAmng_Stop(VadMvPlyAmng* m) {
    if (!m)
        return;
    for (VadMvPlyAdec* t : m->slots)
        if (t)
            vadAdec_Stop(t->adec);
}

void vadMvPlyAmng_Reset(VadMvPlyAmng* m) {
    if (!m)
        return;
    VadSj_Reset(m->input);
    for (VadMvPlyAdec* t : m->slots)
        if (t)
            for (uint32_t c = 0; c < t->channels; ++c)
                VadSj_Reset(t->rings[c]);
}

// Marks both the track and its decoder: Execute reads the track's flag to keep running decoders
// once the input is empty.
void vadMvPlyAmng_SetInputEnd(VadMvPlyAmng* m) {
    if (!m)
        return;
    for (VadMvPlyAdec* t : m->slots) {
        if (t) {
            t->inputEnded = 1;
            vadAdec_SetInputEnd(t->adec);
        }
    }
}

// Runs one round over the shared input. Chunks are handled strictly in order, so whatever stays at
// the front holds back all channels behind it.
void vadMvPlyAmng_Execute(VadMvPlyAmng* m, const VadMvPlyAudioHandle* engine) {
    if (!m)
        return;
    for (VadMvPlyAdec* t : m->slots)
        if (t)
            t->feeds = 0;
    for (;;) {
        VadAdecChunk c;
        const int32_t taken = vadAdec_TakeChunk(m->input, &c);
        if (taken == kVadAdecChunkNone)
            break;
        if (taken == kVadAdecChunkBroken) {
            vadAdec_ReleaseChunk(m->input, &c);
            continue;
        }
        if (c.dataType == kZuzHeader) {
            // Any answer but 1 means the header cannot be accepted yet. The chunk goes back to the
            // front and the round ends, so the same header is offered again on the next call and
            // no later data overtakes it. With no callback set, headers are dropped.
            if (m->headerCallback &&
                m->headerCallback(m->headerUser, c.first.data, c.first.size, c.channel) != 1) {
                vadAdec_UngetChunk(m->input, &c);
                break;
            }
            vadAdec_ReleaseChunk(m->input, &c);
            continue;
        }
        if (c.dataType == kZuzSectionEnd) {
            if (VadMvPlyAdec* t = TrackOfChannel(m, c.channel))
                t->hasData = 0;
            vadAdec_ReleaseChunk(m->input, &c);
            continue;
        }
        if (c.dataType != kZuzStreamData) {
            vadAdec_ReleaseChunk(m->input, &c);
            continue;
        }
        // Once one chunk reaches the target the check stays off for all channels until the next
        // Start.
        if (engine && engine->StartsAtSeekTarget() && !m->seekReached) {
            if (BeforeSeekTarget(c, engine)) {
                vadAdec_ReleaseChunk(m->input, &c);
                continue;
            }
            m->seekReached = 1;
        }
        VadMvPlyAdec* t = TrackOfChannel(m, c.channel);
        if (!t) {
            vadAdec_ReleaseChunk(m->input, &c);
            continue;
        }
        t->hasData = 1;
        // The chunk was taken only to read its type and channel; it goes back so that the decoder
        // can take it from the same input itself.
        vadAdec_UngetChunk(m->input, &c);
        if (vadAdec_GetStatus(t->adec) == kVadAdecError)
            vadErr_NotifyMessage(kVadErrLevelError, "Status of Adec is ERROR.");
        else
            vadAdec_Execute(t->adec);
        // Counted even when the decoder did not run. The chunk is then still at the front and
        // comes round again, and the count is what ends the loop.
        ++t->feeds;
        bool every = true, one = false;
        for (VadMvPlyAdec* k : m->slots) {
            if (!k)
                continue;
            every = every && k->feeds >= m->dispatchLimit;
            one = one || k->feeds > m->dispatchLimit;
        }
        if (every || one)
            break;
    }
    // No chunk is left to trigger the decoders now, so they are run directly to put out what they
    // still hold and reach the drained state that IsTrackFinished waits for.
    if (VadSj_GetTotalSize(m->input, 1) == 0)
        for (VadMvPlyAdec* t : m->slots)
            if (t && t->inputEnded)
                vadAdec_Execute(t->adec);
}

int32_t vadMvPlyAmng_IsPrepared(VadMvPlyAmng* m, const VadMvPlyAudioHandle* engine) {
    if (!m)
        return 0;
    for (VadMvPlyAdec* t : m->slots) {
        if (!t)
            continue;
        if (vadAdec_GetStatus(t->adec) < kVadAdecDecoding)
            return 0;
        // Eight sixtieths of a second, measured on the first channel: at 48000 Hz and 2 bytes, 800
        // x 8 x 2 = 12800 bytes. The ring must be able to hold this much, or the track is not
        // prepared until the input ends. The ended input waives the amount, so a very short track
        // can still start.
        const uint32_t needed = (t->samplingRate / 60) * 8 * t->sampleSize;
        if (VadSj_GetTotalSize(t->rings[0], 1) < needed && !(engine && engine->InputEnded()))
            return 0;
    }
    return 1;
}

int32_t vadMvPlyAmng_IsTrackFinished(VadMvPlyAmng* m, int32_t slot) {
    VadMvPlyAdec* t = Track(m, slot);
    return t && vadAdec_GetStatus(t->adec) == kVadAdecDrained && VadSj_GetTotalSize(t->rings[0], 1) == 0 ? 1
                                                                                                         : 0;
}

// Empty slots are passed over, so a manager without tracks counts as finished, while a null
// manager does not.
int32_t vadMvPlyAmng_IsFinished(VadMvPlyAmng* m) {
    if (!m)
        return 0;
    for (int32_t s = 0; s < kVadMvAudioSlots; ++s)
        if (m->slots[s] && !vadMvPlyAmng_IsTrackFinished(m, s))
            return 0;
    return 1;
}

int32_t vadMvPlyAmng_HasData(VadMvPlyAmng* m, int32_t slot) {
    VadMvPlyAdec* t = Track(m, slot);
    // True from a channel's first stream data until its section end, and after that for as long as
    // decoded PCM is waiting in the first ring.
    return t && (t->hasData || VadSj_GetTotalSize(t->rings[0], 1) > 0) ? 1 : 0;
}

VadSj* vadMvPlyAmng_GetInput(VadMvPlyAmng* m) {
    return m ? m->input : nullptr;
}

// Unlike the pulls, this does not look at the engine's state, so it can report samples that a pull
// would not hand out yet.
uint32_t vadMvPlyAmng_GetNumSamples(VadMvPlyAmng* m, int32_t slot, uint32_t channels) {
    VadMvPlyAdec* t = Track(m, slot);
    if (!t)
        return 0;
    if (channels > t->channels) {
        vadErr_Notify(kVadErrLevelError, "E05063038M:Requested audio channel number is too many", channels,
                      0);
        return 0;
    }
    return FewestSamples(t, channels);
}

uint32_t vadMvPlyAmng_GetPcm16(VadMvPlyAmng* m, const VadMvPlyAudioHandle* engine, int32_t slot,
                               uint32_t channels, int16_t* const* buffers, uint32_t maxSamples,
                               VadMvPcmInfo* info) {
    return Pull(m, engine, slot, channels, reinterpret_cast<uint8_t* const*>(buffers), maxSamples, info, 2);
}

uint32_t vadMvPlyAmng_GetPcmFloat(VadMvPlyAmng* m, const VadMvPlyAudioHandle* engine, int32_t slot,
                                  uint32_t channels, float* const* buffers, uint32_t maxSamples,
                                  VadMvPcmInfo* info) {
    return Pull(m, engine, slot, channels, reinterpret_cast<uint8_t* const*>(buffers), maxSamples, info, 4);
}

} // namespace Rediduduv
