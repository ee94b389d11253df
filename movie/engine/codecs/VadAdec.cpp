/*
 * Turns chunks from an input joint into 16-bit or float samples in one output ring per channel.
 * The vadAdec_ calls forward through a plugin table chosen by codec: one decodes groups of blocks,
 * the other passes a chunk at a time to a codec plugin. An execute call takes at most one chunk,
 * which is parsed as a header or decoded depending on the status. Output space is taken before
 * decoding, so a full ring sends the chunk back for a later call. Create a decoder, connect its
 * input and rings, start it, then execute repeatedly.
 */
#include "movie/engine/codecs/VadAdec.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"
#include "movie/engine/codecs/VadZdx.h"
#include "movie/engine/codecs/VadZha.h"
#include "movie/engine/container/VadZuf.h"

namespace Rediduduv {

namespace {

const char kAdecBanner[] = "\nvadAdec/PCx64 Ver.2.02 Build:Jun  1 2016 13:19:17\n";
std::atomic<const char*> adecBanner{nullptr};
std::atomic<int32_t> adecUses{0};

// ---- Output pieces: one per channel, all of `bytes`, or none at all.

bool TakePieces(VadAdecStream* s, uint32_t channels, uint32_t bytes, VadSjChunk* pieces) {
    for (uint32_t c = 0; c < channels; ++c) {
        VadSj* ring = s->outputs[c];
        pieces[c] = {nullptr, 0};
        bool ok = ring && VadSj_GetTotalSize(ring, 0) >= bytes;
        if (ok) {
            // The chunk is one unbroken stretch and can be shorter than asked where the ring
            // wraps, even with enough free space in total. Decoders write through a single pointer
            // per channel, so a short piece is refused.
            VadSj_GetChunk(ring, 0, bytes, &pieces[c]);
            ok = pieces[c].size == bytes;
        }
        // The undo starts at channel c itself, whose short piece must go back too, and runs down
        // to 0. If the second of two rings falls short, both pieces are returned and the rings
        // stay level.
        if (!ok) {
            // Not enough free space, or it wrapped: everything taken in this step goes back.
            for (uint32_t k = c + 1; k-- > 0;)
                if (pieces[k].size)
                    VadSj_UngetChunk(s->outputs[k], 0, &pieces[k]);
            return false;
        }
    }
    return true;
}

void CommitPieces(VadAdecStream* s, uint32_t channels, VadSjChunk* pieces, uint32_t bytes) {
    for (uint32_t c = 0; c < channels; ++c)
        VadSj_CommitFreeChunk(s->outputs[c], &pieces[c], std::min(bytes, pieces[c].size));
}

// The end flag alone is not enough: data still waiting in the joint has to be decoded first.
bool InputDrained(VadAdecStream* s) {
    return s->inputEnded && VadSj_GetTotalSize(s->input, 1) == 0;
}

// The next data chunk for a decoder waiting for its header or decoding: a drained input marks the
// decoder drained, a broken or non-data chunk is given back; false when there is nothing to do.
bool TakeDataChunk(VadAdecStream* s, int32_t* status, VadAdecChunk* c) {
    // Tested ahead of the status, so a stopped or failed decoder also becomes drained once the
    // ended input is empty.
    if (InputDrained(s)) {
        *status = kVadAdecDrained;
        return false;
    }
    if (*status != kVadAdecWaitingHeader && *status != kVadAdecDecoding)
        return false;
    const int32_t taken = vadAdec_TakeChunk(s->input, c);
    if (taken == kVadAdecChunkNone)
        return false;
    if (taken == kVadAdecChunkBroken || c->dataType != kZuzStreamData) {
        // Released rather than ungot, so the next call does not meet the same bytes again.
        vadAdec_ReleaseChunk(s->input, c);
        return false;
    }
    return true;
}

// ---- VadAzdx

struct Azdx {
    VadAdecStream* stream;
    ZdxInfo info;
    ZdxCore core;
    int32_t status;
    // Bytes per output sample: 4 for float, 2 for 16-bit.
    uint32_t sampleSize;
    uint32_t output;
    // The configured count, which also sets how many rings are filled; a header that disagrees is
    // an error.
    uint32_t channels;
};

int32_t AzdxCalcWorkSize(const VadAdecConfig*) {
    return 382;
}

void* AzdxCreate(VadMemAllocator* allocator, const VadAdecConfig* config) {
    if (config->channels < 1 || config->channels > kZdxMaxChannels)
        return nullptr;
    auto* z = static_cast<Azdx*>(allocator->Allocate(int32_t(sizeof(Azdx)), "VadAzdx", 4));
    if (!z)
        return nullptr;
    std::memset(z, 0, sizeof *z);
    z->stream = config->stream;
    z->sampleSize = config->floatOutput ? 4 : 2;
    z->channels = config->channels;
    return z;
}

void AzdxDestroy(void* handle) {
    auto* z = static_cast<Azdx*>(handle);
    if (z)
        z->stream->allocator->Free(z);
}

int32_t AzdxGetStatus(void* handle) {
    return static_cast<Azdx*>(handle)->status;
}
void AzdxStart(void* handle) {
    static_cast<Azdx*>(handle)->status = kVadAdecWaitingHeader;
}
void AzdxStop(void* handle) {
    static_cast<Azdx*>(handle)->status = kVadAdecStopped;
}

// Whole block groups of a payload that may lie in two pieces; the group that straddles them is
// joined in a small buffer. The samples per channel decoded (fewer after an end mark).
int32_t AzdxDecode(Azdx* z, const VadAdecChunk& c, VadSjChunk* pieces, int32_t samples) {
    // A group is one block per channel and the least that `run` will decode. Say the first piece
    // holds 2.5 groups and the second 1.5: two groups come from the first, one is joined from the
    // two halves, and the last comes from the second.
    const uint32_t group = z->core.channels * uint32_t(kZdxBlockBytes);
    int32_t done = 0;
    auto run = [&](const uint8_t* data, uint32_t size, int32_t wanted) {
        if (wanted <= 0 || size < group)
            return 0;
        uint32_t used = 0;
        if (z->sampleSize == 4) {
            float* out[kZdxMaxChannels];
            for (uint32_t k = 0; k < z->core.channels; ++k)
                out[k] = reinterpret_cast<float*>(pieces[k].data) + done;
            return vadZdx_DecodeFloat(&z->core, wanted, data, size, &used, z->core.channels, out, wanted);
        }
        int16_t* out[kZdxMaxChannels];
        for (uint32_t k = 0; k < z->core.channels; ++k)
            out[k] = reinterpret_cast<int16_t*>(pieces[k].data) + done;
        return vadZdx_Decode16(&z->core, wanted, data, size, &used, z->core.channels, out, wanted);
    };
    const uint32_t firstGroups = c.size1 / group;
    int32_t n = run(c.payload1, firstGroups * group, int32_t(firstGroups) * kZdxBlockSamples);
    done += n;
    // Fewer samples than the whole groups should give means the decoder stopped early, and what
    // follows must not be decoded.
    if (n < int32_t(firstGroups) * kZdxBlockSamples || done >= samples || c.size2 == 0)
        return std::min(done, samples);
    uint32_t second = 0;
    const uint32_t rest = c.size1 - firstGroups * group;
    if (rest > 0) {
        uint8_t joined[kZdxMaxChannels * kZdxBlockBytes];
        const uint32_t fromSecond = std::min(group - rest, c.size2);
        std::memcpy(joined, c.payload1 + firstGroups * group, rest);
        std::memcpy(joined + rest, c.payload2, fromSecond);
        n = run(joined, rest + fromSecond, kZdxBlockSamples);
        done += n;
        if (n < kZdxBlockSamples)
            return std::min(done, samples);
        second = fromSecond;
    }
    done += run(c.payload2 + second, c.size2 - second, samples - done);
    return std::min(done, samples);
}

void AzdxExecute(void* handle) {
    auto* z = static_cast<Azdx*>(handle);
    VadAdecStream* s = z->stream;
    VadAdecChunk c;
    if (!TakeDataChunk(s, &z->status, &c))
        return;
    const uint32_t size = c.size1 + c.size2;
    if (z->status == kVadAdecWaitingHeader) {
        // Headers are small: one that straddles the pieces is joined here.
        uint8_t joined[256];
        const uint8_t* header = c.payload1;
        if (c.size2 > 0) {
            const uint32_t n = std::min<uint32_t>(size, sizeof joined);
            for (uint32_t i = 0; i < n; ++i)
                joined[i] = i < c.size1 ? c.payload1[i] : c.payload2[i - c.size1];
            header = joined;
        }
        // The channel count has to match the configured one, because pieces are taken for
        // z->channels while AzdxDecode writes core.channels outputs.
        if (vadZdx_DecodeHeader(header, c.size2 ? std::min<uint32_t>(size, sizeof joined) : size, &z->info) >
                0 &&
            z->info.channels == z->channels) {
            vadZdx_SetUp(&z->core, &z->info);
            z->status = kVadAdecDecoding;
        } else {
            z->status = kVadAdecError;
        }
        z->output = 0;
        vadAdec_ReleaseChunk(s->input, &c);
        return;
    }
    // The first two bytes may lie in different pieces: with size1 at 1, b1 is payload2[0].
    const uint8_t b0 = size > 0 ? (c.size1 ? c.payload1[0] : c.payload2[0]) : 0;
    const uint8_t b1 = size > 1 ? (c.size1 > 1 ? c.payload1[1] : c.payload2[1 - c.size1]) : 0;
    // A payload that opens with 0x80 0x01 is dropped without decoding, and the next data chunk is
    // read as a new header.
    if (size >= 2 && b0 == 0x80 && b1 == 0x01) {
        vadAdec_ReleaseChunk(s->input, &c);
        z->status = kVadAdecWaitingHeader;
        return;
    }
    // The divisions drop a partial group before the multiplication: five blocks for two channels
    // make two groups, so 2 * kZdxBlockSamples per channel.
    const uint32_t samples = size / kZdxBlockBytes / z->channels * kZdxBlockSamples;
    const uint32_t bytes = samples * z->sampleSize;
    if (bytes == 0) {
        vadAdec_ReleaseChunk(s->input, &c);
        return;
    }
    VadSjChunk pieces[kZdxMaxChannels];
    if (!TakePieces(s, z->channels, bytes, pieces)) {
        // Nothing in the decoder has changed yet, so a later call can start over with this chunk
        // once the rings have room.
        vadAdec_UngetChunk(s->input, &c);
        return;
    }
    // Called after the space is secured; earlier, a chunk put back for lack of room would reach
    // the hook again on each retry.
    if (s->rawHook) {
        s->rawHook(s->rawHookUser, c.payload1, c.size1);
        if (c.size2)
            s->rawHook(s->rawHookUser, c.payload2, c.size2);
    }
    uint32_t decoded = uint32_t(AzdxDecode(z, c, pieces, int32_t(samples)));
    // Samples past the header's total are cut: with a total of 1000 and 980 already out, a decode
    // of 32 commits 20. The comparison keeps the unsigned subtraction from wrapping.
    const uint32_t remaining = z->info.totalSamples > z->output ? z->info.totalSamples - z->output : 0;
    decoded = std::min(decoded, remaining);
    z->output += decoded;
    CommitPieces(s, z->channels, pieces, decoded * z->sampleSize);
    vadAdec_ReleaseChunk(s->input, &c);
}

// Starts decoding from given parameters instead of a header chunk. It acts only while a header is
// awaited, so it has to follow a start; in another status it changes nothing.
void AzdxSetParams(void* handle, const VadAdecParams* p) {
    auto* z = static_cast<Azdx*>(handle);
    if (z->status != kVadAdecWaitingHeader || !p)
        return;
    if (p->channels != z->channels) {
        z->status = kVadAdecError;
        return;
    }
    vadZdx_HeaderlessInfo(&z->info, p->channels, p->samplingRate, p->totalSamples);
    vadZdx_SetUp(&z->core, &z->info);
    z->output = 0;
    z->status = kVadAdecDecoding;
}

const VadAdecPlugin kAzdx = {{nullptr, nullptr}, AzdxCalcWorkSize, AzdxCreate, AzdxDestroy,  AzdxGetStatus,
                             AzdxExecute,        AzdxStart,        AzdxStop,   AzdxSetParams};

// ---- VadAplugin

struct Aplugin {
    VadAdecStream* stream;
    ZhaPluginParameters params;
    uint32_t info[17];
    const ZhaCodecPlugin* zha;
    ZhaPluginHandle* handle;
    uint8_t* work;
    int32_t status;
    uint32_t sampleSize;
    uint32_t output;
    uint32_t channels;
    // 0 turns off the end-of-stream test in ApluginExecute.
    uint32_t totalSamples;
    float* scratch; // channels x 1024 floats: decoding before conversion to 16 bits
};

uint32_t ApluginZhaWork(const VadAdecConfig* config) {
    ZhaPluginParameters p{config->floatOutput ? kZhaFormatFloat : kZhaFormat16, config->channels,
                          config->samplingRate, 0};
    uint32_t size = 0;
    return vadZha_GetPlugin()->calcWorkSize(&p, &size) == 0 ? size : 0;
}

int32_t ApluginCalcWorkSize(const VadAdecConfig* config) {
    if (config->codec != kVadAdecCodecZha)
        return 0;
    return int32_t(124 + 8 + ApluginZhaWork(config) + config->channels * kZhaFrameSamples * 4);
}

void* ApluginCreate(VadMemAllocator* allocator, const VadAdecConfig* config) {
    if (config->codec != kVadAdecCodecZha || config->channels < 1 || config->channels > kVadAdecMaxChannels)
        return nullptr;
    auto* a = static_cast<Aplugin*>(allocator->Allocate(int32_t(sizeof(Aplugin)), "VadAplugin", 4));
    if (!a)
        return nullptr;
    std::memset(a, 0, sizeof *a);
    a->stream = config->stream;
    a->zha = vadZha_GetPlugin();
    a->channels = config->channels;
    a->sampleSize = config->floatOutput ? 4 : 2;
    a->params = {config->floatOutput ? kZhaFormatFloat : kZhaFormat16, config->channels, config->samplingRate,
                 0};
    const uint32_t zhaWork = ApluginZhaWork(config);
    const uint32_t scratch = config->channels * kZhaFrameSamples * 4;
    a->work = zhaWork
                  ? static_cast<uint8_t*>(allocator->Allocate(int32_t(zhaWork + scratch), "VadCodecWork", 8))
                  : nullptr;
    // If the codec's create fails, both blocks are freed here, since the caller gets no handle to
    // destroy.
    if (!a->work || a->zha->create(&a->params, a->work, zhaWork, &a->handle) != 0) {
        if (a->work)
            allocator->Free(a->work);
        allocator->Free(a);
        return nullptr;
    }
    a->scratch = reinterpret_cast<float*>(a->work + zhaWork);
    return a;
}

void ApluginDestroy(void* handle) {
    auto* a = static_cast<Aplugin*>(handle);
    if (!a)
        return;
    // The codec's handle was created with `work`, so it is destroyed before that memory is freed.
    a->zha->destroy(a->handle);
    VadMemAllocator* allocator = a->stream->allocator;
    allocator->Free(a->work);
    allocator->Free(a);
}

int32_t ApluginGetStatus(void* handle) {
    return static_cast<Aplugin*>(handle)->status;
}
void ApluginStart(void* handle) {
    static_cast<Aplugin*>(handle)->status = kVadAdecWaitingHeader;
}
void ApluginStop(void* handle) {
    static_cast<Aplugin*>(handle)->status = kVadAdecStopped;
}

// Reset, parse and decode a header: status 2 or 4.
void ApluginHeader(Aplugin* a, const uint8_t* p1, uint32_t s1, const uint8_t* p2, uint32_t s2) {
    a->zha->reset(a->handle);
    a->output = 0;
    // Set ahead of the checks, so the early returns below leave the decoder in error; only an
    // accepted header changes it.
    a->status = kVadAdecError;
    uint8_t joined[1024];
    const uint8_t* bytes = p1;
    uint32_t size = s1;
    if (s2 > 0) {
        size = std::min<uint32_t>(s1 + s2, sizeof joined);
        for (uint32_t i = 0; i < size; ++i)
            joined[i] = i < s1 ? p1[i] : p2[i - s1];
        bytes = joined;
    }
    uint32_t headerSize = 0;
    if (a->zha->parseHeader(bytes, size, nullptr, nullptr, a->info, &headerSize) != 0)
        return;
    float* outputs[kVadAdecMaxChannels];
    for (uint32_t c = 0; c < kVadAdecMaxChannels; ++c)
        outputs[c] = a->scratch + (c < a->channels ? c : 0) * kZhaFrameSamples;
    uint32_t consumed = 0, samples = 0;
    // parseHeader is not given the handle, so decode has to run on the same bytes for the handle
    // to take the header in, which headerAccepted confirms. The outputs point at the scratch, so
    // nothing reaches the rings.
    if (a->zha->decode(a->handle, bytes, size, nullptr, 0, outputs, kZhaFrameSamples, &consumed, &samples) !=
            0 ||
        !a->handle->headerAccepted)
        return;
    a->totalSamples = a->info[3];
    a->status = kVadAdecDecoding;
}

void ApluginExecute(void* handle) {
    auto* a = static_cast<Aplugin*>(handle);
    VadAdecStream* s = a->stream;
    VadAdecChunk c;
    if (!TakeDataChunk(s, &a->status, &c))
        return;
    if (a->status == kVadAdecWaitingHeader) {
        ApluginHeader(a, c.payload1, c.size1, c.payload2, c.size2);
        vadAdec_ReleaseChunk(s->input, &c);
        return;
    }
    // Room for a full frame is taken in each ring before the real count is known; the commit then
    // passes the number of samples decoded.
    const uint32_t bytes = kZhaFrameSamples * a->sampleSize;
    VadSjChunk pieces[kVadAdecMaxChannels];
    if (!TakePieces(s, a->channels, bytes, pieces)) {
        vadAdec_UngetChunk(s->input, &c);
        return;
    }
    // The decoder writes floats: straight into float rings, through the scratch for 16-bit ones.
    float* outputs[kZhaMaxChannels];
    for (uint32_t k = 0; k < kZhaMaxChannels; ++k) {
        const uint32_t ch = k < a->channels ? k : 0;
        outputs[k] = a->sampleSize == 4 ? reinterpret_cast<float*>(pieces[ch].data)
                                        : a->scratch + ch * kZhaFrameSamples;
    }
    uint32_t consumed = 0, samples = 0;
    const int32_t r = a->zha->decode(a->handle, c.payload1, c.size1, c.payload2, c.size2, outputs,
                                     kZhaFrameSamples, &consumed, &samples);
    samples = std::min<uint32_t>(samples, kZhaFrameSamples);
    const uint32_t streamChannels = a->handle->channels;
    for (uint32_t ch = 0; ch < a->channels; ++ch) {
        if (ch >= streamChannels) {
            // A ring beyond the stream's channels stays in step with silence.
            std::memset(pieces[ch].data, 0, samples * a->sampleSize);
        } else if (a->sampleSize == 2) {
            auto* out = reinterpret_cast<int16_t*>(pieces[ch].data);
            const float* in = a->scratch + ch * kZhaFrameSamples;
            for (uint32_t i = 0; i < samples; ++i) {
                // The limits are tested before the conversion, because int16_t can't hold 32768:
                // 1.0 gives 32768 and is held at 32767, -1.0 gives exactly -32768, and 0.5 gives
                // 16384. lrint rounds values in between to a whole number.
                const float v = in[i] * 32768.0f;
                out[i] = int16_t(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : std::lrint(v));
            }
        }
    }
    CommitPieces(s, a->channels, pieces, samples * a->sampleSize);
    vadAdec_ReleaseChunk(s->input, &c);
    // Only -2 is treated as fatal. Another nonzero result leaves the decoder running, and the
    // samples it reported have been committed by now in either case.
    if (r == -2) {
        a->status = kVadAdecError;
        return;
    }
    a->output += samples;
    // A known total ends the stream, and the next data chunk is read as a header. With a total of
    // 1500 and full frames of 1024 samples, output goes to 1024, then 2048, and the status changes
    // after the second.
    if (a->totalSamples > 0 && a->output >= a->totalSamples)
        a->status = kVadAdecWaitingHeader;
}

// Feeds a header supplied by the caller through the same path as one from a chunk. Unlike
// AzdxSetParams it does not look at the status first, and missing parameters put the decoder in
// error.
void ApluginSetParams(void* handle, const VadAdecParams* p) {
    auto* a = static_cast<Aplugin*>(handle);
    if (!p || !p->zhaHeader || p->zhaHeaderSize == 0) {
        a->status = kVadAdecError;
        return;
    }
    ApluginHeader(a, p->zhaHeader, p->zhaHeaderSize, nullptr, 0);
}

const VadAdecPlugin kAplugin = {{nullptr, nullptr}, ApluginCalcWorkSize, ApluginCreate,
                                ApluginDestroy,     ApluginGetStatus,    ApluginExecute,
                                ApluginStart,       ApluginStop,         ApluginSetParams};

} // namespace

const VadAdecPlugin* VadAzdx_GetInterface() {
    return &kAzdx;
}
const VadAdecPlugin* VadAplugin_GetInterface() {
    return &kAplugin;
}

// ---- Chunks

int32_t vadAdec_TakeChunk(VadSj* joint, VadAdecChunk* c) {
    // A cleared chunk has sizes of 0, which lets vadAdec_UngetChunk and vadAdec_ReleaseChunk skip
    // the parts that were not taken.
    std::memset(c, 0, sizeof *c);
    VadSj_GetChunk(joint, 1, 0xFFFFFFFFu, &c->first);
    if (c->first.size == 0)
        return kVadAdecChunkNone;
    ZuzChunkHeader h;
    if (c->first.size < kZuzChunkHeaderSize || !ZuzChunk_ParseHeader(c->first.data, c->first.size, &h))
        return kVadAdecChunkBroken;
    // chunkSize leaves out the first 8 bytes. The sum is made in 64 bits so that a size near the
    // top of the 32-bit range does not wrap to a small number.
    const uint64_t whole = uint64_t(h.chunkSize) + 8;
    // The rest of the chunk is looked for in a second stretch: with 100 bytes in the first and a
    // chunkSize of 192, whole is 200 and 100 more are asked for. If they have not all arrived,
    // everything goes back and a later call can try again.
    if (c->first.size < whole) {
        VadSj_GetChunk(joint, 1, uint32_t(std::min<uint64_t>(whole - c->first.size, 0xFFFFFFFFu)),
                       &c->second);
        if (uint64_t(c->first.size) + c->second.size < whole) {
            if (c->second.size)
                VadSj_UngetChunk(joint, 1, &c->second);
            VadSj_UngetChunk(joint, 1, &c->first);
            std::memset(c, 0, sizeof *c);
            return kVadAdecChunkNone;
        }
    }
    c->dataType = h.dataType;
    c->channel = h.channel;
    c->chunkTime = h.chunkTime;
    c->timeUnit = h.timeUnit;
    // Both ends count from the chunk's start. With whole at 200, payloadOffset 24 and 8 bytes of
    // padding, the payload runs from 32 to 192; if the first stretch holds 100 bytes, size1 is 68
    // and size2 is 92.
    const uint32_t start = 8 + h.payloadOffset;
    const uint32_t end = uint32_t(whole - h.paddingSize);
    // Still a taken chunk, with its type and time set but no payload.
    if (end < start)
        return kVadAdecChunkTaken;
    if (end <= c->first.size) {
        c->payload1 = c->first.data + start;
        c->size1 = end - start;
    } else if (start >= c->first.size) {
        // A payload lying wholly in the second stretch is given as payload1, so users see a single
        // piece.
        c->payload1 = c->second.data + (start - c->first.size);
        c->size1 = end - start;
    } else {
        c->payload1 = c->first.data + start;
        c->size1 = c->first.size - start;
        c->payload2 = c->second.data;
        c->size2 = end - c->first.size;
    }
    return kVadAdecChunkTaken;
}

void vadAdec_UngetChunk(VadSj* joint, VadAdecChunk* c) {
    // Parts go back in the reverse of the order they were taken, so the joint has its data in
    // sequence again.
    if (c->second.size)
        VadSj_UngetChunk(joint, 1, &c->second);
    if (c->first.size)
        VadSj_UngetChunk(joint, 1, &c->first);
}

void vadAdec_ReleaseChunk(VadSj* joint, VadAdecChunk* c) {
    if (c->first.size)
        VadSj_PutChunk(joint, 0, &c->first);
    if (c->second.size)
        VadSj_PutChunk(joint, 0, &c->second);
}

// ---- vadAdec

int32_t vadAdec_InitializeLibrary() {
    adecBanner.store(kAdecBanner);
    adecUses.fetch_add(1);
    return 0;
}
// Nothing to release: the count only tells whether the engine library holds the framework.
void vadAdec_FinalizeLibrary() {
    int32_t uses = adecUses.load();
    // A failed exchange reloads `uses`, and the loop stops at 0, so a surplus call can't take the
    // count below zero.
    while (uses > 0 && !adecUses.compare_exchange_weak(uses, uses - 1)) {
    }
}
int32_t vadAdec_GetLibraryUses() {
    return adecUses.load();
}
const char* vadAdec_GetBanner() {
    return adecBanner.load();
}

namespace {
const VadAdecPlugin* PluginFor(uint32_t codec) {
    // Codec numbers other than kVadAdecCodecZha fall to the block decoder.
    return codec == kVadAdecCodecZha ? &kAplugin : &kAzdx;
}
} // namespace

int32_t vadAdec_CalcWorkSize(const VadAdecConfig* config) {
    if (!config)
        return 0;
    return int32_t(config->channels * 8 + 144) + PluginFor(config->codec)->calcWorkSize(config);
}

VadAdec* vadAdec_Create(VadMemAllocator* allocator, VadAdecConfig* config) {
    if (!allocator || !config || config->channels < 1 || config->channels > kVadAdecMaxChannels)
        return nullptr;
    auto* adec = static_cast<VadAdec*>(allocator->Allocate(int32_t(sizeof(VadAdec)), "VadAdec", 4));
    if (!adec)
        return nullptr;
    std::memset(adec, 0, sizeof *adec);
    adec->iface = PluginFor(config->codec);
    adec->stream.allocator = allocator;
    adec->stream.outputs =
        static_cast<VadSj**>(allocator->Allocate(int32_t(config->channels * 8), "VadAdecSjo", 8));
    if (!adec->stream.outputs) {
        allocator->Free(adec);
        return nullptr;
    }
    // With null pointers TakePieces finds no ring and fails, so no samples are decoded until the
    // rings are connected.
    std::memset(adec->stream.outputs, 0, config->channels * 8);
    // The plugin's create copies this pointer from the config, which is why it is written into the
    // caller's struct. The stream sits inside `adec`, so the decoder must stay at this address as
    // long as the plugin lives.
    config->stream = &adec->stream;
    adec->plugin = adec->iface->create(allocator, config);
    if (!adec->plugin) {
        allocator->Free(adec->stream.outputs);
        allocator->Free(adec);
        return nullptr;
    }
    return adec;
}

void vadAdec_Destroy(VadAdec* adec) {
    if (!adec)
        return;
    VadMemAllocator* allocator = adec->stream.allocator;
    // The plugin goes first: its destroy reaches the allocator through the stream inside `adec`.
    adec->iface->destroy(adec->plugin);
    allocator->Free(adec->stream.outputs);
    allocator->Free(adec);
}

void vadAdec_SetInput(VadAdec* adec, VadSj* input) {
    if (adec)
        adec->stream.input = input;
}
void vadAdec_SetOutput(VadAdec* adec, int32_t channel, VadSj* ring) {
    if (adec && channel >= 0 && channel < kVadAdecMaxChannels)
        adec->stream.outputs[channel] = ring;
}
void vadAdec_SetRawDataHook(VadAdec* adec, VadAdecRawHook hook, void* user) {
    if (adec) {
        adec->stream.rawHook = hook;
        adec->stream.rawHookUser = user;
    }
}
void vadAdec_Start(VadAdec* adec) {
    if (adec) {
        // Left set from an earlier run, the flag would make the first execute on an empty input
        // mark the decoder drained.
        adec->stream.inputEnded = 0;
        adec->iface->start(adec->plugin);
    }
}
void vadAdec_Stop(VadAdec* adec) {
    if (adec)
        adec->iface->stop(adec->plugin);
}
// The status turns to drained only when a later execute finds the input empty.
void vadAdec_SetInputEnd(VadAdec* adec) {
    if (adec)
        adec->stream.inputEnded = 1;
}
int32_t vadAdec_GetStatus(VadAdec* adec) {
    return adec ? adec->iface->getStatus(adec->plugin) : kVadAdecError;
}
void vadAdec_Execute(VadAdec* adec) {
    if (adec && adec->stream.input)
        adec->iface->execute(adec->plugin);
}
void vadAdec_SetParams(VadAdec* adec, const VadAdecParams* params) {
    if (adec)
        adec->iface->setParams(adec->plugin, params);
}

} // namespace Rediduduv
