// The engine handle's creation and destruction, its per-movie work buffers, the movie description
// and the reporters.
#include "movie/engine/VadMvPly.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "movie/engine/base/VadCs.h"
#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"
#include "movie/engine/container/VadZuf.h"
#include "movie/m2v/M2vContext.h"

namespace Rediduduv {

namespace mvply {

constexpr int32_t kLocalHeapSize = 10240;
constexpr uint32_t kHeadInputSize = 10240;

// Puts settings and playback fields back to their starting values and leaves allocations alone. A
// rateOverrideN of 0 makes vadMvPly_AllocateWorkBuffer use the stream's own frame rate.
void ResetParameters(VadMvPly* h) {
    h->bufferingTime = 1.0f;
    h->audioOutputSamples = 16384;
    h->mainTrackSetting = kVadMvAutomaticTrack;
    std::memset(static_cast<void*>(h->records), 0, sizeof h->records);
    h->currentRecord = 1;
    h->concatenations = 0;
    h->rateOverrideN = 0;
    h->rateOverrideD = 1;
    h->vaidSeen = 0;
    h->errorFlag = 0;
    h->seekFrame = h->videoKeyFrame = h->alphaKeyFrame = 0;
    h->videoReached = h->alphaReached = h->audioReached = 0;
    h->report = {};
    h->reloadTime = 0.8f;
    h->picturesBeforeReady = -1;
    h->subtitleCounter = -1;
    h->subtitleChannel = -1;
    h->lastResult = 0;
}

VadSj* LockedUni(VadMemAllocator* allocator, int32_t nodes) {
    const VadSjConfig config{1};
    return VadSjUni_CreateWithConfig(&config, 0, nodes, allocator, 1);
}

} // namespace mvply

// Joins the rate, channel count and length from records[0] with the raw header and its size from
// the header field, using one channel index for both. A channel outside the table or a null out
// answers false and writes nothing.
bool VadMvPly::AudioHeader(uint32_t channel, VadAdecParams* out) const {
    if (channel >= uint32_t(kVadMvAudioTracks) || !out)
        return false;
    const HeaderInfoAudio& a = records[0].info.audio[channel];
    *out = VadAdecParams{uint32_t(a.samplingRate), uint32_t(a.channelCount), uint32_t(a.totalSamples),
                         header.zhaHeader[channel], header.zhaHeaderSize[channel]};
    return true;
}

// A null handle is allowed, for failures where no handle exists: the text still goes out, with 0
// in the handle's place, and no flag is set.
void vadMvPly_Report(VadMvPly* h, const char* text, intptr_t parameter) {
    if (h)
        h->errorFlag = 1;
    vadErr_Notify(kVadErrLevelError, text, parameter, reinterpret_cast<intptr_t>(h));
}

// Notifies at the same level as vadMvPly_Report but leaves errorFlag alone, so the handle is not
// marked as failed.
void vadMvPly_Warn(VadMvPly*, const char* text, intptr_t parameter) {
    vadErr_Notify(kVadErrLevelError, text, parameter, 0);
}

// Marks the handle without any notification; the text is dropped.
void vadMvPly_Flag(VadMvPly* h, const char*) {
    if (h)
        h->errorFlag = 1;
}

// Builds the handle step by step and answers null on a failure, after undoing the steps before it.
// Until the lock exists the undoing is written out by hand; from then on the fail lambda leaves it
// to vadMvPly_Destroy, which copes with members not yet made.
VadMvPly* vadMvPly_Create(VadMemAllocator* allocator, const uint32_t* fixedReadBufferSize) {
    using namespace mvply;
    if (!vadMvPly_IsLibraryInitialized()) {
        vadMvPly_Report(nullptr, "E09031803M:vadMvPly_Create was called without Initialization.", 0);
        return nullptr;
    }
    if (!allocator)
        return nullptr;
    void* memory = allocator->Allocate(int32_t(sizeof(VadMvPly)), "VadMvPly: HnObj", 8);
    if (!memory) {
        vadMvPly_Report(nullptr, "E05063001M:Can't allocate handle object memory.",
                        intptr_t(sizeof(VadMvPly)));
        return nullptr;
    }
    std::memset(memory, 0, sizeof(VadMvPly));
    auto* h = new (memory) VadMvPly();
    // Set before the steps that can fail, because vadMvPly_Destroy reports a handle whose state is
    // neither stop nor play end.
    h->state = kVadMvPlyStop;
    h->allocator = h->headerAllocator = allocator;
    // A null pointer asks for no fixed ring; the read ring is then sized anew for each movie in
    // vadMvPly_AllocateWorkBuffer.
    h->fixedRequested = fixedReadBufferSize ? 1 : 0;
    h->fixedSize = fixedReadBufferSize ? *fixedReadBufferSize : 0;
    const auto fail = [&](const char* text, intptr_t parameter) -> VadMvPly* {
        // The handle is destroyed before the report, which is why the report is given null instead
        // of h.
        vadMvPly_Destroy(h);
        vadMvPly_Report(nullptr, text, parameter);
        return nullptr;
    };

    h->lockWork = allocator->Allocate(kVadCsWorkSize, "VadMvPly: VadCsWork", 8);
    if (!h->lockWork) {
        h->~VadMvPly();
        allocator->Free(h);
        vadMvPly_Report(nullptr, "E08102001M:Can't allocate cs handle memory.", kVadCsWorkSize);
        return nullptr;
    }
    h->lock = vadCs_Create(h->lockWork, kVadCsWorkSize);
    if (!h->lock) {
        // The pointer to the lock's memory is read from h, so this release comes before h is
        // destructed and freed.
        allocator->Free(h->lockWork);
        h->~VadMvPly();
        allocator->Free(h);
        vadMvPly_Report(nullptr, "E05081501M:Can't create CriticalSection for VAD Movie.", 0);
        return nullptr;
    }
    h->localHeapBuffer = allocator->Allocate(kLocalHeapSize, "VadMvPly: LocalHeapBuf", 8);
    if (!h->localHeapBuffer)
        return fail("E05063002M:Can't allocate internal heap memory.", kLocalHeapSize);
    h->localHeap = vadHeap_Create(h->localHeapBuffer, kLocalHeapSize);
    // Unlike the other steps, this one does not end the creation; vadMvPly_Destroy skips a null
    // heap.
    if (!h->localHeap)
        vadMvPly_Warn(h, "E05063005M:Can't create internal heap handle.", 0);
    h->headInput = VadSjRbf_Create(allocator, kHeadInputSize, 0, 64, "VadMvPly: HeadAnalyInput");
    if (!h->headInput)
        return fail("E05063006M:Can't create input SJ for header analyze input.", 0);
    h->dmx = VadZufDmx_Create(allocator, kVadMvPlyOutputs);
    if (!h->dmx)
        return fail("E05063057M:Can't create ZufDemux Handle.", 0);
    h->headOutput = LockedUni(allocator, 64);
    if (!h->headOutput)
        return fail("E05063058M:Can't create output SJ for analyze header output.", 0);
    h->outputCount = 0;
    // Every piece the demultiplexer gives back is a record until the next drain: room for all it
    // can have out (128) beside the block's own.
    h->memoryJoint = LockedUni(allocator, 16 + 128);
    if (!h->memoryJoint)
        return fail("E05070601M:Can't create SJ for memory playback.", 0);
    // The fixed ring is made once and serves every movie of this handle. FreeWorkBuffers leaves it
    // standing, and vadMvPly_Destroy releases it.
    if (h->fixedRequested) {
        h->fixedRing = VadSjRbf_Create(allocator, h->fixedSize, 10240, 64, "VadMvPly: FixedReadBuf");
        if (!h->fixedRing)
            return fail("E13080701M:Can't create SJ for fixed read buffer.", 0);
    }
    // Holds the handle's own copy of the process-wide settings, so a later
    // VadMv::SetDecodeThreadParameters reaches only handles created after it.
    h->threads = static_cast<VadMvDecodeThreadSettings*>(
        allocator->Allocate(int32_t(sizeof(VadMvDecodeThreadSettings)), "VadMvPly: DlgParams", 8));
    if (!h->threads)
        return fail("E13110701M:Can't allocate Delegate Parameters for handle.",
                    intptr_t(sizeof(VadMvDecodeThreadSettings)));
    *h->threads = VadMv_GetDecodeThreadSettings();

    // The header fields set below point at the heap and the output joint made above, so they
    // follow those steps; valid is raised once nothing can fail any more.
    ResetParameters(h);
    h->header.allocator = h->localHeap;
    h->header.headerJoint = h->headOutput;
    h->header.info = &h->analysed;
    h->valid = 1;
    h->floatPcm = 0;
    // Two bytes match floatPcm at 0; vadMvPly_SetPcmFloat changes the pair together.
    h->bytesPerSample = 2;
    return h;
}

// Tears the handle down in any state: a wrong one is reported but does not stop the work. Each
// member is tested on its own because vadMvPly_Create also calls this for a handle that is only
// partly built.
void vadMvPly_Destroy(VadMvPly* h) {
    if (!h)
        return;
    h->valid = 0;
    const int32_t state = h->state;
    if (state != kVadMvPlyStop && state != kVadMvPlyPlayEnd)
        vadMvPly_Report(h, "E05063009M:Don't call vadMvPly_Destroy() at illigal status", state);
    // vadMvPly_FreeWorkBuffer enters the lock, so it needs one to exist and must run before the
    // lock is destroyed below. It also has to come before the fixed ring goes, since the decoders
    // were given that ring's address.
    if (h->lock)
        vadMvPly_FreeWorkBuffer(h);
    // Copied to a local because the last Free comes after the destructor has run.
    VadMemAllocator* a = h->allocator;
    if (h->metaJoint)
        VadSj_Destroy(h->metaJoint);
    if (h->eventTable)
        a->Free(h->eventTable);
    if (h->headOutput)
        VadSj_Destroy(h->headOutput);
    if (h->dmx)
        VadZufDmx_Destroy(h->dmx);
    if (h->headInput)
        VadSj_Destroy(h->headInput);
    if (h->memoryJoint)
        VadSj_Destroy(h->memoryJoint);
    if (h->fixedRing)
        VadSj_Destroy(h->fixedRing);
    // The heap lives inside localHeapBuffer and the lock inside lockWork, so each object is
    // destroyed before its memory is freed.
    if (h->localHeap)
        vadHeap_Destroy(h->localHeap);
    if (h->threads)
        a->Free(h->threads);
    if (h->localHeapBuffer)
        a->Free(h->localHeapBuffer);
    if (h->lock)
        vadCs_Destroy(h->lock);
    if (h->lockWork)
        a->Free(h->lockWork);
    h->~VadMvPly();
    a->Free(h);
}

namespace mvply {

// What the work buffers hold, freed in the reverse order of their making.
void FreeWorkBuffers(VadMvPly* h) {
    if (h->subtitles)
        VadSj_Destroy(h->subtitles);
    h->subtitles = nullptr;
    // The audio handle and both decoders go before the read ring, whose address DecoderParams gave
    // to the decoders.
    vadMvPlyAmng_Destroy(h->audio);
    h->audio = nullptr;
    VadAlphaDec_Destroy(h->alpha);
    h->alpha = nullptr;
    vadVdec_Destroy(h->video);
    h->video = nullptr;
    // The fixed ring is only borrowed here: it is forgotten, not destroyed, so the next movie can
    // use it again.
    if (h->readBuffer && h->readBuffer != h->fixedRing)
        VadSj_Destroy(h->readBuffer);
    h->readBuffer = nullptr;
    h->readBase = nullptr;
    h->readSize = h->readExtra = 0;
    // Clears the handle's copy of the parameters, so new ones may be stored only after this
    // function has run.
    std::memset(static_cast<void*>(&h->params), 0, sizeof h->params);
    h->hasWorkBuffer = 0;
}

// Serves video and alpha alike. It reads h->params and the ring fields, so both must be set before
// the call.
VadVdecCreateParams DecoderParams(const VadMvPly* h, uint32_t width, uint32_t height, uint32_t rateN,
                                  uint32_t rateD) {
    VadVdecCreateParams c{};
    c.maxWidth = width;
    c.maxHeight = height;
    // A negative count becomes 0; converted directly, -1 would ask for 4294967295 pools.
    c.framePoolCount = uint32_t(std::max(h->params.video.numFramePools, 0));
    // When playing from memory there is no ring, and the three buffer fields stay 0.
    if (!h->playsFromMemory) {
        c.readBufferBase = h->readBase;
        c.readBufferSize = h->readSize;
        c.readBufferExtraSize = h->readExtra;
    }
    c.frameRateNumerator = rateN;
    c.frameRateDenominator = rateD;
    return c;
}

} // namespace mvply

// Makes what one movie needs, in this order: read ring, video and alpha decoders, audio handle,
// subtitle joint. It answers 1, or 0 after releasing whatever the attempt had made. The whole call
// runs under the handle's lock.
int32_t vadMvPly_AllocateWorkBuffer(VadMvPly* h, VadMemAllocator* allocator,
                                    const VadMvStreamingParameters* p) {
    using namespace mvply;
    if (!h || !allocator || !p)
        return 0;
    vadCs_Enter(h->lock);
    // Leaves the lock on every return below, after fail has finished its releases.
    struct Leave {
        VadCs* cs;
        ~Leave() { vadCs_Leave(cs); }
    } leave{h->lock};
    // Tested before anything is freed, so a refused call leaves the present buffers untouched.
    const int32_t state = h->state;
    if (state != kVadMvPlyStop && state != kVadMvPlyHeaderDecoded) {
        vadMvPly_Report(h, "E05063010M:Don't call vadMvPly_AllocateWorkBuffer() at illigal status.", state);
        return 0;
    }
    // Releases the buffers of the previous movie. This must precede the copy of *p, because
    // FreeWorkBuffers zeroes params.
    if (h->hasWorkBuffer)
        FreeWorkBuffers(h);
    h->params = *p;
    h->workAllocator = allocator;
    // A failed step releases what this attempt made at once.
    const auto fail = [&] {
        FreeWorkBuffers(h);
        return 0;
    };

    if (!h->playsFromMemory) {
        // A fixed ring keeps its size whatever the movie's parameters would call for; only the
        // other branch computes one.
        if (h->fixedRing) {
            h->readBuffer = h->fixedRing;
            h->readSize = h->fixedSize;
            h->readExtra = 10240;
        } else {
            h->readSize = vadMvPly_CalcReadBufferSize(*p);
            // The MPEG codec reads a picture cut at the ring's end through the extra area.
            h->readExtra = 10240;
            h->readBuffer = VadSjRbf_Create(allocator, h->readSize, h->readExtra, 64, "VadMvPly: ReadBuf");
            if (!h->readBuffer) {
                vadMvPly_Report(h, "E05063012M:Can't create SJ for read buffer.", 0);
                return fail();
            }
        }
        // DecoderParams passes this address to the decoders, so the ring has to exist before they
        // are created.
        h->readBase = VadSjRbf_GetBuffer(h->readBuffer);
    }

    // Alpha is handled inside this branch, so a movie without a video stream gets no alpha decoder
    // either.
    if (p->numVideoStreams) {
        const VadVdecInterface* codec = vadMvPly_FindVideoCodec(p->video.codec);
        if (!codec) {
            vadMvPly_Report(
                h,
                "E11030201M:Not found any avilable codec for the video stream. Attach a codec module "
                "before the Initialize function.",
                p->video.codec);
            return fail();
        }
        h->videoSignature = kZuzVideo;
        h->videoChannel = 0;
        const VadVdecCreateParams vp =
            DecoderParams(h, uint32_t(p->video.width), uint32_t(p->video.height),
                          uint32_t(p->video.framerateN), uint32_t(p->video.framerateD));
        const VadAlphaInterface* alphaCodec = nullptr;
        VadVdecCreateParams ap{};
        // An alpha codec that is not found is not reported here: the size step skips it, and the
        // second test of numAlphaStreams fails the call once the video decoder exists.
        if (p->numAlphaStreams) {
            alphaCodec = vadMvPly_FindAlphaCodec(p->alpha.codec);
            ap = DecoderParams(h, uint32_t(p->alpha.width), uint32_t(p->alpha.height),
                               uint32_t(p->alpha.framerateN), uint32_t(p->alpha.framerateD));
        }
        // The two pool sizes are added in 64 bits below; as int32, 1500000000 twice would overflow
        // and could slip past the test for more than 0.
        int32_t work = 0, pool = 0, alphaPool = 0;
        vadVdec_CalcWorkSize(codec, &vp, &work, &pool);
        if (alphaCodec)
            VadAlphaDec_CalcWorkSize(alphaCodec, &ap, &work, &alphaPool);
        // No codec here asks for pool memory of the engine, and nothing supplies any.
        if (int64_t(pool) + alphaPool > 0) {
            vadMvPly_Report(h, "E12110801M:framepool work buffer is NULL.", 0);
            return fail();
        }
        h->video = vadVdec_Create(codec, allocator, &vp);
        if (!h->video) {
            vadMvPly_Report(h, "E05063013M:Can't create Video decoder.", 0);
            return fail();
        }
        // An override numerator other than 0 wins over the movie's frame rate. It applies to the
        // video decoder alone and does not change the rate in the creation parameters.
        if (h->rateOverrideN)
            vadVdec_SetFrameRate(h->video, h->rateOverrideN, h->rateOverrideD);
        else
            vadVdec_SetFrameRate(h->video, uint32_t(p->video.framerateN), uint32_t(p->video.framerateD));
        if (p->numAlphaStreams) {
            if (!alphaCodec) {
                vadMvPly_Report(
                    h,
                    "E11030701M:Not found any avilable codec for the alpha stream. Attach a codec "
                    "module before the Initialize function",
                    p->alpha.codec);
                return fail();
            }
            h->alphaSignature = kZuzAlpha;
            h->alphaChannel = 0;
            h->alpha = VadAlphaDec_Create(alphaCodec, allocator, &ap);
            if (!h->alpha) {
                vadMvPly_Report(h, "E08082100M:Can't create Alpha decoder.", 0);
                return fail();
            }
        }
        // These are the settings copied when the handle was created, and both decoders receive the
        // same ones.
        const VadMvDecodeThreadSettings& t = *h->threads;
        vadVdec_SetCpuMask(h->video, t.processorMask);
        vadVdec_SetThreadParams(h->video, t.count, t.affinities, t.priorities);
        if (h->alpha) {
            VadAlphaDec_SetCpuMask(h->alpha, t.processorMask);
            VadAlphaDec_SetThreadParams(h->alpha, t.count, t.affinities, t.priorities);
        }
    }

    h->audioParams = {};
    // This count bounds the loop below: a negative one becomes 0 and one above kVadMvAudioStreams
    // is cut to it.
    h->audioParams.numAudioStreams = uint32_t(std::clamp(p->numAudioStreams, 0, kVadMvAudioStreams));
    for (uint32_t i = 0; i < h->audioParams.numAudioStreams; ++i) {
        const VadMvStreamingAudio& a = p->audio[i];
        h->audioParams.tracks[i] = {uint32_t(a.samplingRate), uint32_t(a.numChannels),
                                    uint32_t(a.totalSamples), uint32_t(a.outputBufferSamples),
                                    uint32_t(a.codec)};
    }
    h->audio = vadMvPlyAmng_Create(h, allocator, &h->audioParams);
    if (!h->audio) {
        // The warning leaves errorFlag as it was, though the call still fails and releases
        // everything.
        vadMvPly_Warn(h, "E07090703M:Can't create VadMvPlyAmng handle", 0);
        return fail();
    }
    // A negative main track means that no track is created now, and that is not an error.
    if (p->mainAudioTrack >= 0 &&
        !vadMvPlyAmng_CreateTrack(h->audio, h, allocator, &h->audioParams, uint32_t(p->mainAudioTrack), 0))
        return fail();

    h->subtitles = LockedUni(allocator, 64);
    if (!h->subtitles) {
        vadMvPly_Report(h, "E06102501M:Can't create Sj for subtitle data.", 0);
        return fail();
    }
    // Replaces whatever vadMvPly_SetSubtitleChannel stored, so a choice that differs from the
    // parameters has to be set after this call.
    h->subtitleChannel = p->subtitleChannel;
    // Set last, so it is 1 only when every step succeeded; the next call relies on it to know
    // whether there is something to release.
    h->hasWorkBuffer = 1;
    return 1;
}

// Takes the lock itself, which is why vadMvPly_AllocateWorkBuffer, already holding it, calls
// FreeWorkBuffers directly.
void vadMvPly_FreeWorkBuffer(VadMvPly* h) {
    if (!h)
        return;
    vadCs_Enter(h->lock);
    mvply::FreeWorkBuffers(h);
    vadCs_Leave(h->lock);
}

void vadMvPly_GetMovieInfo(VadMvPly* h, VadMvStreamingParameters* out) {
    if (!out)
        return;
    // Cleared before the handle is looked at, so a null handle, or a state without a description,
    // leaves the caller with zeros instead of old data.
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    if (!h)
        return;
    const int32_t state = h->state;
    // The >= comparison depends on the order of the state constants: the stop request and every
    // state numbered after it count as having no movie to describe.
    if (state == kVadMvPlyStop || state == kVadMvPlyHeaderDecoding || state >= kVadMvPlyStopRequested)
        return;
    // A following movie on screen is described by its own record.
    const uint32_t movie = h->lastMovieNumber.load();
    // Movie 0 is described by the header analysis. Later ones alternate between two records by
    // their lowest bit: movie 3 reads records[1], movie 4 records[0]. The number is loaded once so
    // that the test and the index agree.
    const HeaderInfo& info = movie ? h->records[movie & 1].info : h->analysed;
    const VadMvInfoSettings settings{h->bufferingTime, h->audioOutputSamples, h->mainTrackSetting,
                                     h->subtitleChannel, vadMvPly_IsMpeg2Attached()};
    vadMvPly_DescribeMovie(info, settings, out);
}

// vadMvPly_GetMovieInfo hands this time on when it fills a description, so set it before asking
// for one; parameters already filled in do not change.
void vadMvPly_SetBufferingTime(VadMvPly* h, float seconds) {
    if (h)
        h->bufferingTime = seconds;
}

void vadMvPly_SetAudioOutputBufferSamples(VadMvPly* h, int32_t samples) {
    if (h)
        h->audioOutputSamples = samples;
}

// Stored as a setting for the next description; the track actually created comes from
// mainAudioTrack in the parameters given to vadMvPly_AllocateWorkBuffer.
void vadMvPly_SetMainAudioTrack(VadMvPly* h, int32_t track) {
    if (h)
        h->mainTrackSetting = track;
}

void vadMvPly_SetPicturesBeforeReady(VadMvPly* h, int32_t n) {
    if (!h)
        return;
    if (n < 0)
        vadMvPly_Report(h, "E10120701M:the parameter 'nframes' must be 0 or more.", n);
    h->picturesBeforeReady = n;
}

void vadMvPly_SetSubtitleChannel(VadMvPly* h, int32_t channel) {
    if (h)
        h->subtitleChannel = channel;
}

// Keeps the sample size in step with the format: any value but 0 is stored as 1 with 4 bytes a
// sample, and 0 goes with 2. Both fields must change together, as a buffer of 1024 samples takes
// 4096 bytes in one format and 2048 in the other.
void vadMvPly_SetPcmFloat(VadMvPly* h, int32_t isFloat) {
    if (!h)
        return;
    h->floatPcm = isFloat ? 1 : 0;
    h->bytesPerSample = isFloat ? 4 : 2;
}

// In seconds; ResetParameters starts it at 0.8.
void vadMvPly_SetReloadThresholdTime(VadMvPly* h, float seconds) {
    if (h)
        h->reloadTime = seconds;
}

void vadMvPly_SetEqualFrameRates(VadMvPly* h, int32_t flag) {
    if (h)
        h->equalFrameRates = flag;
}

// Stores the target with a key frame for each of the two streams, since video and alpha may have
// theirs at different frames. Nothing is moved here, and the numbers are kept as given.
void vadMvPly_SetSeekFrame(VadMvPly* h, int32_t seekFrame, int32_t videoKeyFrame, int32_t alphaKeyFrame) {
    if (!h)
        return;
    h->seekFrame = seekFrame;
    h->videoKeyFrame = videoKeyFrame;
    h->alphaKeyFrame = alphaKeyFrame;
}

} // namespace Rediduduv
