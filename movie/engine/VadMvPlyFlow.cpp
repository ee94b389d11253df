// The engine handle's state machine: input hand-over, header analysis with its metadata, the
// move to the read buffer, preparation, playing, stop and the release of the stream plumbing, and
// a following movie in the same stream.
#include <algorithm>
#include <cstring>

#include "movie/engine/VadMvPly.h"
#include "movie/engine/base/VadCs.h"
#include "movie/engine/base/VadErr.h"
#include "movie/engine/container/VadZuf.h"

namespace Rediduduv {

namespace mvply {

// Holds the handle's lock for one scope. It is entered again on the same thread: Execute holds it
// while the audio manager calls AudioHeader, whose AcceptHeader locks once more, so the lock has
// to allow re-entry. The handle must not be null here, which is why callers test it first.
struct Locked {
    VadCs* cs;
    explicit Locked(VadMvPly* h) : cs(h->lock) { vadCs_Enter(cs); }
    ~Locked() { vadCs_Leave(cs); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// In these states Execute and Update return at once. AllDecoded and Stopped still wait for
// AdvanceStatus, which takes them on to PlayEnd and Stop.
bool Idle(int32_t state) {
    return state == kVadMvPlyStop || state == kVadMvPlyAllDecoded || state == kVadMvPlyPlayEnd ||
           state == kVadMvPlyStopped;
}

// Appends bytes to a joint's data line through its free line; the bytes written.
uint32_t Append(VadSj* to, const uint8_t* data, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        VadSjChunk c;
        VadSj_GetFreeChunk(to, &c);
        if (c.size == 0)
            break;
        const uint32_t k = std::min(c.size, n - done);
        std::memcpy(c.data, data + done, k);
        VadSj_CommitFreeChunk(to, &c, k);
        done += k;
    }
    return done;
}

// Copies every piece of `from`'s data line, in order, to `to`'s data line and frees it; never
// more than `to` has room for (a piece that does not fit is reported and cut).
void MoveDataLine(VadMvPly* h, VadSj* from, VadSj* to, const char* tooLarge) {
    for (;;) {
        VadSjChunk c;
        VadSj_GetChunk(from, 1, 0xFFFFFFFFu, &c);
        if (c.size == 0)
            return;
        const uint32_t room = VadSj_GetTotalSize(to, 0);
        uint32_t n = c.size;
        if (n > room) {
            vadMvPly_Warn(h, tooLarge, intptr_t(c.size));
            n = room;
        }
        Append(to, c.data, n);
        // The piece goes back whole even when only part of it was copied, so the loop ends. With a
        // piece of 5000 bytes and room for 3000, 3000 are kept and 2000 dropped.
        VadSj_PutChunk(from, 0, &c);
    }
}

// A chunk of a joint's data line: one piece, or two when it was cut at a ring's end.
struct Taken {
    VadSjChunk first{}, second{};
    ZuzChunkHeader header{};
    uint32_t whole = 0;
};

// Takes the next chunk off the data line, or answers false and leaves the line as it was when
// nothing is there or the chunk has not fully arrived. After true the caller owes the joint either
// Consume or GiveBack.
bool TakeChunk(VadSj* joint, Taken* t) {
    *t = Taken{};
    VadSj_GetChunk(joint, 1, 0xFFFFFFFFu, &t->first);
    if (t->first.size == 0)
        return false;
    if (!ZuzChunk_ParseHeader(t->first.data, t->first.size, &t->header)) {
        t->whole = t->first.size; // unreadable: consumed as it is
        return true;
    }
    // chunkSize leaves out the first 8 bytes of the chunk. The sum is made in 64 bits because a
    // size close to the 32-bit limit would wrap to a small number. With chunkSize 100 the whole is
    // 108; if the first piece has 60 bytes, 48 more are asked for.
    const uint64_t whole = uint64_t(t->header.chunkSize) + 8;
    if (t->first.size < whole) {
        VadSj_GetChunk(joint, 1, uint32_t(std::min<uint64_t>(whole - t->first.size, UINT32_MAX)), &t->second);
        if (uint64_t(t->first.size) + t->second.size < whole) {
            // The piece taken last goes back first, so that the first one is at the head of the
            // line again and the order of the bytes is kept.
            VadSj_UngetChunk(joint, 1, &t->second);
            VadSj_UngetChunk(joint, 1, &t->first);
            return false;
        }
    }
    t->whole = uint32_t(std::min<uint64_t>(whole, uint64_t(t->first.size) + t->second.size));
    return true;
}

// Hands the pieces to the free line in the order they were taken, which lets the writer use their
// space again. Pointers got from Joined for a single piece end here.
void Consume(VadSj* joint, Taken* t) {
    VadSj_PutChunk(joint, 0, &t->first);
    if (t->second.size)
        VadSj_PutChunk(joint, 0, &t->second);
}

// Undoes TakeChunk, in reverse order for the same reason as there; the next TakeChunk finds the
// same chunk.
void GiveBack(VadSj* joint, Taken* t) {
    if (t->second.size)
        VadSj_UngetChunk(joint, 1, &t->second);
    VadSj_UngetChunk(joint, 1, &t->first);
}

// The chunk's bytes in one run: the first piece, or both joined into `scratch` (cut to its size).
const uint8_t* Joined(const Taken& t, uint8_t* scratch, uint32_t scratchSize, uint32_t* size) {
    if (t.second.size == 0) {
        *size = t.first.size;
        return t.first.data;
    }
    // With a scratch of 4096 bytes and pieces of 4000 and 200, a is 4000, b is 96 and the reported
    // size is 4096. When the first piece alone fills the scratch, b becomes 0.
    const uint32_t a = std::min(t.first.size, scratchSize);
    const uint32_t b = std::min(t.second.size, scratchSize - a);
    std::memcpy(scratch, t.first.data, a);
    std::memcpy(scratch + a, t.second.data, b);
    *size = a + b;
    return scratch;
}

// The joint that new input goes into at this moment. It changes as the header step advances: the
// analysis input first, the metadata joint once headerSubState has left 0, the read buffer after
// the header. The result can be null when a buffer has not been made, so callers test it.
VadSj* InputJoint(const VadMvPly* h) {
    if (h->playsFromMemory)
        return h->memoryJoint;
    if (h->state == kVadMvPlyHeaderDecoding) {
        if (h->fixedRing)
            return h->fixedRing;
        return h->headerSubState == 0 ? h->headInput : h->metaJoint;
    }
    return h->readBuffer;
}

// Tells the decoders that nothing follows what they already have, once per start; StartCommon and
// StartDecoders arm it again by clearing endPassed.
void PassInputEnd(VadMvPly* h) {
    if (h->endPassed)
        return;
    h->endPassed = 1;
    vadMvPlyAmng_SetInputEnd(h->audio);
    vadVdec_SetInputEnd(h->video);
    VadAlphaDec_SetInputEnd(h->alpha);
}

// --- the stall watch ---

// Rounds in a row in which nothing moved while no input could come: then nothing ever will.
constexpr int32_t kStallRounds = 16;

// The input-buffer report as the player reads it: the buffer's size, the data it holds and the
// level at or below which the player reads more.
VadMvInputReport InputReportOf(VadMvPly* h, VadSj* j) {
    VadMvInputReport r{};
    const uint32_t free = VadSj_GetTotalSize(j, 0);
    // A play from memory has no buffer to reload, so only the data held is filled in and the size
    // and level stay 0.
    if (h->playsFromMemory) {
        r.dataHeld = h->memoryChunk.size > free ? h->memoryChunk.size - free : 0;
        return r;
    }
    r.bufferSize = j == h->readBuffer ? h->readSize : VadSj_GetCapacity(j);
    // A lent chunk has left the free line but carries no data yet, so it is counted with the free
    // space. A buffer of 1000 bytes with 300 free and 200 lent holds 500.
    const uint64_t used = uint64_t(free) + (h->lent.data ? h->lent.size : 0);
    r.dataHeld = used < r.bufferSize ? uint32_t(r.bufferSize - used) : 0;
    // The level is the bytes the stream uses up during the reload time. A bitrate of 8000000 gives
    // 1000000 bytes, and a reloadTime of 2 makes that 2000000.
    const float bytes = float(h->params.averageBitrate / 8) * h->reloadTime;
    // The float is bounded before the cast, since converting a value outside the range of uint32_t
    // is undefined.
    uint32_t threshold = bytes <= 0 ? 0u : bytes >= 4.0e9f ? 4000000000u : uint32_t(bytes);
    threshold = std::max(threshold, uint32_t(std::max(h->params.minBufferSize, 0)));
    // A level above the buffer's size could not be exceeded by any fill, so it is cut to that size
    // after the minimum was applied.
    r.reloadThreshold = std::min(threshold, r.bufferSize);
    return r;
}

// No input can come: it has ended, or, with no chunk lent, its buffer has no room or holds more
// than the level at which the player reads.
bool InputBlocked(VadMvPly* h) {
    // A chunk in the caller's hands may still bring data, so input counts as possible whatever the
    // other values say.
    if (h->chunkLent || h->lent.data)
        return false;
    if (h->inputEnded)
        return true;
    VadSj* j = InputJoint(h);
    // A memory play can still be given blocks through PutMemoryBlock, so until its end is
    // announced it does not count as blocked.
    if (!j || h->playsFromMemory)
        return false;
    if (VadSj_GetTotalSize(j, 0) == 0)
        return true;
    const VadMvInputReport r = InputReportOf(h, j);
    // The reload level counts only after the header. While the header is read, only a full joint
    // or the end of input blocks.
    return h->state > kVadMvPlyHeaderDecoding && r.dataHeld > r.reloadThreshold;
}

// A mark of everything that moves while a stream is read: joints, decoders, audio and the caller's
// takings. Equal marks mean nothing moved in between.
uint64_t ProgressMark(VadMvPly* h) {
    uint64_t m = 1469598103934665603ull;
    const auto mix = [&m](uint64_t v) { m = (m ^ v) * 1099511628211ull; };
    // Mixes the byte totals of a joint's lines; a joint that does not exist adds nothing.
    const auto joint = [&mix](VadSj* j, int32_t lines) {
        for (int32_t line = 0; j && line < lines; ++line)
            mix(VadSj_GetTotalSize(j, line));
    };
    mix(uint64_t(h->state.load()));
    mix(h->inputCommitted);
    mix(uint64_t(VadZufDmx_GetStatus(h->dmx)));
    mix(uint64_t(h->headerSubState) << 32 | uint32_t(h->header.headerChunks));
    mix(uint64_t(h->header.metadataChunks) << 32 | h->lastMovieNumber.load());
    // The two reached flags share one number: video adds 1 and alpha adds 2, so both set gives 3.
    mix(uint64_t(h->concatenations) << 32 | uint32_t(h->videoReached.load() + 2 * h->alphaReached.load()));
    joint(h->headInput, 2);
    joint(h->headOutput, 2);
    joint(h->metaJoint, 2);
    joint(h->readBuffer, 2);
    joint(h->memoryJoint, 2);
    joint(h->subtitles, 2);
    if (h->video) {
        joint(vadVdec_GetInputSj(h->video), 3);
        // Status, ready pictures and queued pictures are shifted into separate bit ranges, so that
        // a picture moving from queued to ready changes the mark although their sum stays the
        // same.
        mix(uint64_t(vadVdec_GetStatus(h->video)) << 40 |
            uint64_t(vadVdec_GetNumReadyFrames(h->video)) << 20 |
            uint32_t(vadVdec_GetNumQueuedPictures(h->video)));
    }
    if (h->alpha) {
        joint(VadAlphaDec_GetInputSj(h->alpha), 3);
        mix(uint64_t(VadAlphaDec_GetStatus(h->alpha)) << 40 |
            uint64_t(VadAlphaDec_GetNumReadyFrames(h->alpha)) << 20 |
            uint32_t(VadAlphaDec_GetNumQueuedPictures(h->alpha)));
    }
    if (h->audio) {
        joint(vadMvPlyAmng_GetInput(h->audio), 2);
        for (int32_t slot = 0; slot < kVadMvAudioSlots; ++slot)
            mix(uint64_t(vadMvPlyAmng_GetNumSamples(h->audio, slot, 1)) << 1 |
                uint64_t(vadMvPlyAmng_HasData(h->audio, slot)));
    }
    return m;
}

// While playing, what waits for the caller is the caller's to take, whenever it likes: a picture
// (with its alpha plane when the movie has one), samples, or a picture still held.
bool CallersTurn(VadMvPly* h) {
    if (h->picturesHeld.load() > 0)
        return true;
    VadMvDecodedFrame f{};
    if (h->video && vadVdec_PeekFrame(h->video, &f)) {
        VadMvAlphaFrame a{};
        // Status 3 is finished and 4 is an error; in both no further alpha plane is awaited, so
        // the picture alone counts as waiting. A movie without alpha is treated as 3.
        const int32_t alpha = h->alpha ? VadAlphaDec_GetStatus(h->alpha) : 3;
        if (!h->alpha || alpha == 3 || alpha == 4 || VadAlphaDec_PeekAlphaFrame(h->alpha, &a))
            return true;
    }
    for (int32_t slot = 0; h->audio && slot < kVadMvAudioSlots; ++slot)
        if (vadMvPlyAmng_GetNumSamples(h->audio, slot, 1) > 0)
            return true;
    return false;
}

// One round of the watch (header step or update). A round counts only when the decoder thread
// ran a whole step since the last one (`needsSteps`), so a slow decoder is never taken for a stall.
// After kStallRounds equal rounds with the input blocked, the state can never be left: reported
// with the error flag, which the player turns into a failed play.
void WatchProgress(VadMvPly* h, bool watched, bool needsSteps) {
    const uint64_t mark = ProgressMark(h);
    const uint32_t steps = h->executeSteps.load();
    // A step that was already under way when the mark was taken may finish right after it and
    // prove nothing. With the counter at 10 then, 11 can be that step, while at 12 a whole step
    // has run since. The unsigned difference stays right when the counter wraps.
    const bool stepped = !needsSteps || steps - h->stepsAtMark >= 2;
    // Movement, an unblocked input or an unwatched state starts the count again from a new mark.
    if (!watched || mark != h->progressMark || !InputBlocked(h)) {
        h->progressMark = mark;
        h->stepsAtMark = steps;
        h->idleRounds = 0;
        return;
    }
    // No whole step has run yet, so this round neither counts nor resets the rounds counted so
    // far.
    if (!stepped)
        return;
    h->stepsAtMark = steps;
    // The comparison is for equality, so a stall that goes on is reported at the sixteenth round
    // and not again in the rounds after it.
    if (++h->idleRounds == kStallRounds && !h->errorFlag)
        vadMvPly_Report(h, "E2026121501M:The stream cannot advance: no input can come and nothing decodes.",
                        h->state.load());
}

// A demultiplexer that met a chunk it cannot route. While the header is analysed that is a chunk
// larger than the analysis joint, harmless once the header (and its metadata) were read, so the
// header step asks only while it still waits for them.
void CheckDemuxError(VadMvPly* h) {
    if (VadZufDmx_GetStatus(h->dmx) == kVadZufDmxError)
        vadMvPly_Flag(h, "Status of demux is ERROR.");
}

// The header section is not whole yet: an error when the demultiplexer failed, or when it has
// passed on all of the ended input, so nothing more can come.
void CheckHeaderStall(VadMvPly* h) {
    CheckDemuxError(h);
    const int32_t dmx = VadZufDmx_GetStatus(h->dmx);
    if (dmx == kVadZufDmxInputEnded || dmx == kVadZufDmxFinished)
        vadMvPly_Flag(h, "The input ended inside the header section.");
}

// One round of the demultiplexer. It does not run before the first four bytes were seen to be
// VAID, so foreign data is not routed anywhere. DecodeHeaderStep calls this while the header is
// read, Execute in the states after that.
void DemuxCheck(VadMvPly* h) {
    const int32_t state = h->state;
    if (state >= kVadMvPlyPreparing)
        CheckDemuxError(h);
    if (!h->vaidSeen) {
        if (state != kVadMvPlyHeaderDecoding || h->header.headerChunks != 0)
            return;
        // StartWithMemory copies the start of the block into headInput, so the test reads there in
        // a memory play too.
        VadSj* input = h->playsFromMemory ? h->headInput : h->fixedRing ? h->fixedRing : h->headInput;
        VadSjChunk c;
        // The bytes are only looked at: they are put straight back for the demultiplexer.
        VadSj_GetChunk(input, 1, 4, &c);
        VadSj_UngetChunk(input, 1, &c);
        // Fewer than four bytes in all once the input has ended can never be a movie.
        const bool tooShort = h->inputEnded && VadSj_GetTotalSize(input, 1) < 4;
        if (c.size < 4 && !tooShort)
            return;
        // tooShort is asked first, so memcmp runs only with four bytes in hand.
        if (tooShort || std::memcmp(c.data, "VAID", 4) != 0) {
            // Reported once per start. The function keeps returning here on later rounds, so the
            // demultiplexer stays at rest.
            if (!h->notVaidReported)
                vadMvPly_Report(h, "E07020701M:Input is not VAD Movie data.", 0);
            h->notVaidReported = 1;
            return;
        }
        h->vaidSeen = 1;
    }
    // Between the header and PREPARING the demultiplexer rests. It is still connected to the
    // analysis joints, whose contents AdvanceStatus is about to move or drop.
    if (state == kVadMvPlyHeaderDecoded)
        return;
    VadZufDmx_Update(h->dmx);
    if (h->playsFromMemory) {
        // Nothing refills a memory block: what the demultiplexer gives back is dropped, so that
        // the joint's chunk records do not run out.
        for (;;) {
            VadSjChunk c;
            VadSj_GetChunk(h->memoryJoint, 0, 0xFFFFFFFFu, &c);
            if (c.size == 0)
                break;
        }
    }
    // The finish is passed on only when the demultiplexer feeds the decoders. A finish during
    // header analysis, with dmxRunning 0, does not concern them.
    if (VadZufDmx_GetStatus(h->dmx) == kVadZufDmxFinished && h->dmxRunning)
        PassInputEnd(h);
}

// Connects the demultiplexer for reading a header: one output, headOutput, and nothing discarded.
// StartDecoders later replaces this with an output per stream and turns discarding on.
void ConnectHeaderAnalysis(VadMvPly* h, VadSj* input) {
    VadZufDmx_Reset(h->dmx);
    VadZufDmx_SetInput(h->dmx, input);
    VadZufDmx_SetOutput(h->dmx, 0, h->headOutput, 0, -1);
    h->outputCount = 1;
    VadZufDmx_SetDiscardUnmatched(h->dmx, 0);
    VadZufDmx_Start(h->dmx);
    // The end of input may have been announced before this reset, so it is told to the
    // demultiplexer again.
    if (h->inputEnded)
        VadZufDmx_SetTermination(h->dmx);
}

// Room for the metadata section and whatever the analysis joints already hold, and the event
// table; false (reported) when either cannot be made.
bool PrepareMeta(VadMvPly* h) {
    const HeaderInfo& info = h->analysed;
    int64_t size = int64_t(info.video.metadataSize) + 2048;
    if (info.alphaCount)
        size += info.alpha.metadataSize;
    if (info.cue.present)
        size += info.cue.metadataSize;
    for (int32_t i = 0; i < std::clamp(info.audioCount, 0, kVadMvAudioTracks); ++i)
        size += info.audio[i].metadataSize;
    // Both joints are emptied into the new one below, so it must at least hold what they contain.
    // With video metadata of 3000 bytes and a cue section of 500 the size is 3000 + 2048 + 500 =
    // 5548; if 8000 bytes are already held, it becomes 8000.
    const uint32_t held = VadSj_GetTotalSize(h->headOutput, 1) + VadSj_GetTotalSize(h->headInput, 1);
    size = std::clamp<int64_t>(std::max<int64_t>(size, held), 1, INT32_MAX / 2);
    // A joint from an earlier play, or from an attempt that failed further down, is replaced. The
    // event table is treated the same way.
    if (h->metaJoint)
        VadSj_Destroy(h->metaJoint);
    h->metaJoint = VadSjRbf_Create(h->headerAllocator, uint32_t(size), 0, 64, "VadMvPly: MetaInput");
    if (!h->metaJoint) {
        vadMvPly_Report(h, "E08120201M:Can't create meta SJ.", intptr_t(size));
        return false;
    }
    h->metaSize = uint32_t(size);
    if (h->eventTable)
        h->headerAllocator->Free(h->eventTable);
    h->eventTable = nullptr;
    h->eventCount = 0;
    if (info.cue.present && info.cue.totalPoints > 0) {
        const int64_t bytes = int64_t(info.cue.totalPoints) * int64_t(sizeof(VadMvCuePoint));
        // The product is made in 64 bits and checked before the cast to the allocator's 32-bit
        // size. A table too large leaves the pointer null and ends in the same report as a failed
        // allocation.
        if (bytes <= INT32_MAX)
            h->eventTable = static_cast<VadMvCuePoint*>(
                h->headerAllocator->Allocate(int32_t(bytes), "VadMvPly: EventTable", 8));
        if (!h->eventTable) {
            vadMvPly_Report(h, "E09011601M:Can't allocate EventTable Memory.", intptr_t(bytes));
            return false;
        }
        std::memset(static_cast<void*>(h->eventTable), 0, size_t(bytes));
        h->eventCount = uint32_t(info.cue.totalPoints);
    }
    h->header.cuePoints = h->eventTable;
    h->header.cuePointCapacity = h->eventCount;
    h->header.cuePointCount = 0;
    // headOutput goes first: the demultiplexer has already passed its bytes on, so they come
    // before those still waiting in headInput. Swapping the two moves would mix up the stream.
    MoveDataLine(h, h->headOutput, h->metaJoint,
                 "E08120301M:Illigal data size of analize header against demux data line.");
    MoveDataLine(h, h->headInput, h->metaJoint,
                 "E08120302M:Illigal data size in read buffer data line of analize header.");
    // The tables already read were copied out; the records of their chunks go.
    VadSj_Reset(h->headOutput);
    ConnectHeaderAnalysis(h, h->playsFromMemory ? h->memoryJoint
                             : h->fixedRing     ? h->fixedRing
                                                : h->metaJoint);
    // Runs at once, so that metadata chunks already carried over reach headOutput before the step
    // reads them.
    VadZufDmx_Update(h->dmx);
    return true;
}

void CompleteHeader(VadMvPly* h) {
    h->headerSubState = 3;
    h->state = kVadMvPlyHeaderDecoded;
    h->busy = 0;
}

// Carries the bytes read ahead with the header over to the buffer that playing reads from. As in
// PrepareMeta, the chunks already passed on come before the input not yet demultiplexed.
void MoveToReadBuffer(VadMvPly* h) {
    static const char kTooLarge[] =
        "E2026121401M:The data read with the header does not fit the read buffer.";
    MoveDataLine(h, h->headOutput, h->readBuffer, kTooLarge);
    MoveDataLine(h, h->metaJoint ? h->metaJoint : h->headInput, h->readBuffer, kTooLarge);
}

// Returns the stream side to its idle condition. Both callers first make sure that the decoders
// are done and that no chunk is lent, since the joints are emptied and the record of the loan is
// forgotten here. Seek frame, rate override and error flag go too, so they have to be set again
// for the next play.
void ReleasePlumbing(VadMvPly* h) {
    vadMvPlyAmng_Stop(h->audio);
    VadZufDmx_Reset(h->dmx);
    VadSj_Reset(h->headInput);
    VadSj_Reset(h->memoryJoint);
    if (h->readBuffer)
        VadSj_Reset(h->readBuffer);
    VadSj_Reset(h->headOutput);
    vadMvPlyAmng_Reset(h->audio);
    if (h->subtitles)
        VadSj_Reset(h->subtitles);
    h->lent = {};
    h->lentJoint = nullptr;
    h->chunkLent = 0;
    h->vaidSeen = 0;
    h->outputCount = 0;
    h->dmxRunning = 0;
    h->errorFlag = 0;
    h->seekFrame = h->videoKeyFrame = h->alphaKeyFrame = 0;
    h->videoReached = h->alphaReached = h->audioReached = 0;
    h->header.videoSeek = h->header.alphaSeek = h->header.cueTable = {};
    h->header.cuePoints = nullptr;
    h->header.cuePointCapacity = h->header.cuePointCount = 0;
    h->rateOverrideN = 0;
    h->rateOverrideD = 1;
}

// Gives the joint the next output index; StartDecoders sets the count back to 0 first. At the
// limit the stream is left unconnected and reported.
void AddOutput(VadMvPly* h, VadSj* joint, uint32_t signature, int32_t channel) {
    if (h->outputCount >= kVadMvPlyOutputs) {
        // The demultiplexer has room for eight; a ninth would replace its catch-all.
        vadMvPly_Report(h, "E05063025M:Can't entry output sj to demux more than limit.", h->outputCount);
        return;
    }
    VadZufDmx_SetOutput(h->dmx, h->outputCount++, joint, signature, channel);
}

int32_t VideoHeader(void* user, const VadSjChunk* chunk, int32_t);
int32_t AlphaHeader(void* user, const VadSjChunk* chunk, int32_t);
int32_t AudioHeader(void* user, const uint8_t* data, uint32_t size, uint32_t channel);

void StartDecoders(VadMvPly* h) {
    // The joint was read from the block's start during analysis, so it is loaded again with the
    // part after the header. A block of 10000 bytes with a header of 2048 leaves 7952. skip is
    // capped by the block's size, so the subtraction cannot wrap.
    if (h->playsFromMemory) {
        VadSj_Reset(h->memoryJoint);
        const uint32_t skip = std::min(h->header.headerSize, h->memoryChunk.size);
        VadSjChunk rest{h->memoryChunk.data + skip, h->memoryChunk.size - skip};
        if (rest.size)
            VadSj_PutChunk(h->memoryJoint, 1, &rest);
    }
    VadZufDmx_Reset(h->dmx);
    VadZufDmx_SetInput(h->dmx, h->playsFromMemory ? h->memoryJoint : h->readBuffer);
    h->outputCount = 0;
    VadSj_Reset(h->headOutput);
    // From here on headOutput receives only VAID chunks. During play such a chunk announces a
    // following movie, and CheckFollowingMovie waits for it there.
    AddOutput(h, h->headOutput, kZuzVaid, -1);
    if (h->audio)
        vadMvPlyAmng_SetHeaderCallback(h->audio, AudioHeader, h);
    const int32_t seek = std::max(h->seekFrame, 0);
    if (h->video) {
        vadVdec_SetHeaderCallback(h->video, VideoHeader, h);
        VadSj* in = vadVdec_GetInputSj(h->video);
        if (!in) {
            vadMvPly_Warn(h, "E05063022M:Can't get input SJ of Video decoder.", 0);
        } else {
            VadSj_Reset(in);
            AddOutput(h, in, h->videoSignature, h->videoChannel);
        }
        vadVdec_Start(h->video);
        // A seek is given as the key frame where decoding begins and the distance from it to the
        // target. Target 130 with key frame 120 gives 120 and 10; without a seek both are 0.
        vadVdec_SetStartFrame(h->video, seek ? h->videoKeyFrame : 0, seek ? seek - h->videoKeyFrame : 0);
    }
    h->subtitleCounter = 0;
    if (h->alpha) {
        VadAlphaDec_SetHeaderCallback(h->alpha, AlphaHeader, h);
        VadSj* in = VadAlphaDec_GetInputSj(h->alpha);
        if (!in) {
            vadMvPly_Warn(h, "E08082103M:Can't get input SJ of Alpha decoder.", 0);
        } else {
            VadSj_Reset(in);
            AddOutput(h, in, h->alphaSignature, h->alphaChannel);
        }
        VadAlphaDec_Start(h->alpha);
        VadAlphaDec_SetStartFrame(h->alpha, seek ? h->alphaKeyFrame : 0, seek ? seek - h->alphaKeyFrame : 0);
    }
    if (h->audio) {
        // Every audio channel goes to the manager, which drops the ones no track plays.
        if (h->params.numAudioStreams > 0)
            AddOutput(h, vadMvPlyAmng_GetInput(h->audio), kZuzAudio, -1);
        // The demultiplexer is passed as null because the audio input was already connected to it
        // by AddOutput just above.
        vadMvPlyAmng_Start(h->audio, h, nullptr, 0);
    }
    // All subtitle channels share one queue. FindSubtitle picks the selected channel when reading.
    if (h->subtitles)
        AddOutput(h, h->subtitles, kZuzSubtitle, -1);
    // Chunks that belong to no output are dropped, so a stream nobody plays cannot hold up the
    // others.
    VadZufDmx_SetDiscardUnmatched(h->dmx, 1);
    VadZufDmx_Start(h->dmx);
    // Marks the decoders' connections as made: Prepare then does not start them again, Execute
    // begins to run the audio and DemuxCheck may pass on the end of input.
    h->dmxRunning = 1;
    h->endPassed = 0;
    if (h->inputEnded)
        VadZufDmx_SetTermination(h->dmx);
}

void CheckFollowingMovie(VadMvPly* h);

// Whether a decoder has decoded enough to play; true when it does not exist.
template <class Status, class Ready, class Queued>
bool DecoderReady(VadMvPly* h, VadVdec* d, int32_t reached, Status status, Ready ready, Queued queued) {
    if (!d)
        return true;
    const int32_t s = status(d);
    if (s == 0 || s == 1)
        return false;
    // A negative picturesBeforeReady asks for the whole frame pool to be filled.
    const int32_t n = h->picturesBeforeReady < 0 ? h->params.video.numFramePools : h->picturesBeforeReady;
    // Too few pictures count as not ready only while more are queued. With n at 4, 2 ready and 3
    // queued means wait, but 2 ready and none queued is enough, or a very short movie would not
    // start.
    if (ready(d) < n && queued(d) > 0)
        return false;
    // After a seek the decoder is ready only when Update has thrown away the pictures before the
    // target and set the reached flag. Without calls to Update a seek therefore stays in
    // PREPARING.
    return !(h->seekFrame > 0 && !reached);
}

// Runs once per Execute while PREPARING. The first round connects and starts the decoders, later
// ones wait until video, alpha and audio, as far as they exist, are all ready; only then does the
// state become READY.
void Prepare(VadMvPly* h) {
    if (!h->hasWorkBuffer)
        return;
    if (!h->dmxRunning)
        StartDecoders(h);
    CheckFollowingMovie(h);
    if (!DecoderReady(h, h->video, h->videoReached, vadVdec_GetStatus, vadVdec_GetNumReadyFrames,
                      vadVdec_GetNumQueuedPictures))
        return;
    if (!DecoderReady(h, h->alpha, h->alphaReached, VadAlphaDec_GetStatus, VadAlphaDec_GetNumReadyFrames,
                      VadAlphaDec_GetNumQueuedPictures))
        return;
    if (h->audio && !vadMvPlyAmng_IsPrepared(h->audio, h))
        return;
    h->state = kVadMvPlyReady;
    h->lastResult = kVadMvPlyReached;
}

// Checks whether everything has been decoded and taken. Each test that fails ends the round, and
// for alpha, audio and input lastResult says what is being waited for.
void Play(VadMvPly* h) {
    if (h->video && vadVdec_GetStatus(h->video) != 3)
        return;
    if (h->alpha) {
        VadMvAlphaFrame a{};
        // The video has finished here, so alpha planes still waiting have no picture left to go
        // with. They are released, since planes nobody takes could keep the alpha decoder from
        // finishing.
        while (VadAlphaDec_GetAlphaFrame(h->alpha, &a))
            VadAlphaDec_ReleaseAlphaFrame(h->alpha, &a);
        if (VadAlphaDec_GetStatus(h->alpha) != 3) {
            h->lastResult = kVadMvPlyWaitAlpha;
            return;
        }
    }
    if (h->audio && !vadMvPlyAmng_IsFinished(h->audio)) {
        h->lastResult = kVadMvPlyWaitAudio;
        return;
    }
    // The lent chunk points into a buffer that ReleasePlumbing resets, so the release waits until
    // the caller has given it back.
    if (h->chunkLent) {
        h->lastResult = kVadMvPlyWaitInput;
        return;
    }
    ReleasePlumbing(h);
    h->state = kVadMvPlyAllDecoded;
    h->lastResult = kVadMvPlyReached;
}

// --- the following movie ---

VadMvMovieRecord* Collecting(VadMvPly* h) {
    // Two records are used in turn: one describes the latest complete movie, the other collects
    // the headers of the one after it. The lowest bit of currentRecord selects the collecting one;
    // null means that no VAID table has been read into it yet.
    VadMvMovieRecord* r = &h->records[h->currentRecord & 1];
    return r->collecting ? r : nullptr;
}

void CompleteFollowingMovie(VadMvPly* h) {
    VadMvMovieRecord* r = Collecting(h);
    // The record is complete only when as many stream headers have come as its VAID table
    // announced. They arrive by different paths and in no fixed order, so this is called after
    // each of them.
    if (!r || r->awaitAudio > 0 || r->awaitVideo > 0 || r->awaitSubtitle > 0 || r->awaitAlpha > 0)
        return;
    const VadMvMovieRecord& other = h->records[(h->currentRecord & 1) ^ 1];
    const int32_t main = h->params.mainAudioTrack;
    // Start times are counted in samples of the main audio track, so a following movie with audio
    // needs one to be chosen. Until then the record keeps collecting and the warning is given
    // once.
    if (r->info.audioCount > 0 && main < 0) {
        if (!r->warned)
            vadMvPly_Warn(h, "E15051101M:prepareNextHeaderIfCompleted():track_audio is invalied.", main);
        r->warned = 1;
        return;
    }
    const int32_t mainTrack = std::min(main, kVadMvAudioTracks - 1);
    // Start times add up along the main track. If the movie before began at 480000 and has 240000
    // samples, this one begins at 720000. The cast through uint32_t keeps a count above the signed
    // 32-bit range from being extended as a negative number.
    r->startTime =
        other.startTime + (mainTrack >= 0 ? uint64_t(uint32_t(other.info.audio[mainTrack].totalSamples)) : 0);
    const HeaderInfo &a = r->info, &b = other.info;
    bool same = a.video.width == b.video.width && a.video.height == b.video.height;
    if (h->equalFrameRates)
        same = same && a.video.rateN == b.video.rateN && a.video.rateD == b.video.rateD;
    // Audio layouts are compared only when a main track is played; track count, sampling rate and
    // channel count must then agree.
    if (mainTrack >= 0) {
        same = same && a.audioCount == b.audioCount;
        for (int32_t i = 0; same && i < std::clamp(a.audioCount, 0, kVadMvAudioTracks); ++i)
            same = a.audio[i].samplingRate == b.audio[i].samplingRate &&
                   a.audio[i].channelCount == b.audio[i].channelCount;
    }
    if (!same)
        vadMvPly_Report(h, "E07092101M:Entried movie file can not be concatenated with playing file.", 0);
    r->collecting = 0;
    // Turning the bit makes this record the one that the next following movie is compared with and
    // timed from.
    h->currentRecord ^= 1;
    ++h->concatenations;
}

void CheckFollowingMovie(VadMvPly* h) {
    const int32_t state = h->state;
    // Outside PREPARING to PLAYING, headOutput belongs to header analysis or is being cleared.
    if (state < kVadMvPlyPreparing || state >= kVadMvPlyStopRequested || Idle(state))
        return;
    VadMvMovieRecord* r = &h->records[h->currentRecord & 1];
    // The record may be filled only when it is not that of the movie last reached. At the start
    // currentRecord is 1 and lastMovieNumber 0, so record 1 is free. Once that is complete
    // currentRecord is even, and a third movie's table waits in headOutput until lastMovieNumber
    // becomes odd, since record 0 is in use until then.
    if ((h->currentRecord & 1) != (h->lastMovieNumber.load() & 1) && !r->collecting) {
        Taken t;
        if (TakeChunk(h->headOutput, &t)) {
            if (t.header.signature == kZuzVaid && t.header.dataType == kZuzHeader) {
                uint32_t size = 0;
                const uint8_t* bytes = Joined(t, h->headerScratch, sizeof h->headerScratch, &size);
                uint32_t payloadSize = 0;
                if (const uint8_t* payload = ZuzChunk_GetPayload(bytes, size, &payloadSize)) {
                    vadMvPly_ReadVaidTable(&h->header, &r->info, payload, payloadSize);
                    // These counts go down by one with each stream header that AcceptHeader takes.
                    r->awaitVideo = r->info.videoCount;
                    r->awaitAudio = r->info.audioCount;
                    r->awaitSubtitle = r->info.subtitleCount;
                    r->awaitAlpha = r->info.alphaCount;
                    r->warned = 0;
                    r->collecting = 1;
                }
            }
            // Chunks that are not a VAID header are consumed as well, otherwise they would stand
            // in front of the next table.
            Consume(h->headOutput, &t);
        }
    }
    // Called even when no chunk came: a movie that awaits nothing completes here, and so does one
    // held back for lack of a main audio track.
    CompleteFollowingMovie(h);
}

enum class Kind { Video, Audio, Subtitle, Alpha };

// A stream header of the following movie; 1 when taken (or too short to be one).
int32_t AcceptHeader(VadMvPly* h, const uint8_t* data, uint32_t size, Kind kind, uint32_t channel) {
    if (size < kZuzChunkHeaderSize)
        return 1;
    Locked lock(h);
    VadMvMovieRecord* r = Collecting(h);
    if (!r)
        return 0;
    int32_t* await = kind == Kind::Video      ? &r->awaitVideo
                     : kind == Kind::Audio    ? &r->awaitAudio
                     : kind == Kind::Subtitle ? &r->awaitSubtitle
                                              : &r->awaitAlpha;
    // This kind is already complete, so the header belongs to the movie after the one being
    // collected and waits until the record has changed.
    if (*await <= 0)
        return 0;
    ZuzChunkHeader header;
    const int32_t offset = ZuzChunk_ParseHeader(data, size, &header);
    uint32_t payloadSize = 0;
    const uint8_t* payload = ZuzChunk_GetPayload(data, size, &payloadSize);
    if (!payload && offset > 0 && uint32_t(offset) + 8 < size) {
        // Cut at the ring's end: the table reader checks the part in hand against its own size.
        payload = data + 8 + offset;
        payloadSize = size - 8 - uint32_t(offset);
    }
    if (payload) {
        switch (kind) {
        case Kind::Video:
            vadMvPly_ReadVideoTable(&h->header, &r->info, payload, payloadSize);
            break;
        case Kind::Audio:
            // A channel beyond the table is not stored, but is still counted below, as the VAID
            // table counted it too.
            if (channel < uint32_t(kVadMvAudioTracks))
                vadMvPly_ReadAudioTable(&h->header, &r->info, int32_t(channel), payload, payloadSize);
            break;
        case Kind::Subtitle:
            vadMvPly_ReadSubtitleTable(&h->header, &r->info, payload, payloadSize);
            break;
        case Kind::Alpha:
            vadMvPly_ReadAlphaTable(&h->header, &r->info, payload, payloadSize);
            break;
        }
    }
    // Counted even when no payload could be read. Otherwise the movie would wait for a header that
    // has already gone by.
    --*await;
    CompleteFollowingMovie(h);
    return 1;
}

// The decoder's form of AcceptHeader: only the first piece of the chunk is passed on, and a null
// chunk is answered with 0 so that it stays unclaimed.
int32_t VideoHeader(void* user, const VadSjChunk* chunk, int32_t) {
    return chunk ? AcceptHeader(static_cast<VadMvPly*>(user), chunk->data, chunk->size, Kind::Video, 0) : 0;
}

int32_t AlphaHeader(void* user, const VadSjChunk* chunk, int32_t) {
    return chunk ? AcceptHeader(static_cast<VadMvPly*>(user), chunk->data, chunk->size, Kind::Alpha, 0) : 0;
}

int32_t AudioHeader(void* user, const uint8_t* data, uint32_t size, uint32_t channel) {
    return AcceptHeader(static_cast<VadMvPly*>(user), data, size, Kind::Audio, channel);
}

// --- subtitles ---

// Walks the subtitle queue: headers of a following movie are counted, chunks of other channels
// consumed; true with the head chunk of the selected channel (left queued) in `t`.
bool FindSubtitle(VadMvPly* h, Taken* t) {
    if (!h->subtitles)
        return false;
    for (;;) {
        if (!TakeChunk(h->subtitles, t))
            return false;
        // A subtitle header marks the point in the queue where the next movie's subtitles begin.
        // If AcceptHeader does not want it yet, the walk stops in front of it, so later subtitles
        // are not counted to the wrong movie.
        if (t->header.dataType == kZuzHeader && t->header.signature == kZuzSubtitle) {
            uint32_t size = 0;
            const uint8_t* bytes = Joined(*t, h->subtitleScratch, sizeof h->subtitleScratch, &size);
            if (AcceptHeader(h, bytes, size, Kind::Subtitle, 0) != 1) {
                GiveBack(h->subtitles, t);
                return false;
            }
            // Counts the headers passed since the start, so it is the number of the movie, from 0,
            // to which the subtitles that follow belong.
            ++h->subtitleCounter;
            Consume(h->subtitles, t);
            continue;
        }
        // With no channel selected, subtitleChannel is negative and all subtitle data is consumed.
        if (t->header.dataType == kZuzStreamData && h->subtitleChannel >= 0 &&
            t->header.channel == uint32_t(h->subtitleChannel))
            return true;
        Consume(h->subtitles, t);
    }
}

// The text of a subtitle chunk (after its 20-byte payload header) and its header fields.
bool ReadSubtitle(VadMvPly* h, const Taken& t, VadMvSubtitle* out) {
    uint32_t size = 0;
    const uint8_t* bytes = Joined(t, h->subtitleScratch, sizeof h->subtitleScratch, &size);
    uint32_t payloadSize = 0;
    const uint8_t* p = ZuzChunk_GetPayload(bytes, size, &payloadSize);
    *out = VadMvSubtitle{};
    // The fixed part is five big-endian 32-bit numbers: channel, time unit, time, duration and
    // text size.
    if (!p || payloadSize < 20)
        return false;
    const auto be = [&](int at) {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    };
    out->channel = be(0);
    out->timeUnit = int32_t(be(4));
    out->time = int32_t(be(8));
    out->duration = int32_t(be(12));
    // The text's own size, never past the payload.
    out->size = std::min(be(16), payloadSize - 20);
    // Points into the queue or, for a joined chunk, into subtitleScratch. The text therefore holds
    // only until the chunk is consumed or the scratch is used again; a caller that needs it longer
    // has to copy it.
    out->data = p + 20;
    out->movieCounter = uint32_t(std::max(h->subtitleCounter, 0));
    // Subtitle times count from their own movie's start, so for a following movie the section's
    // start is added, converted to the subtitle's unit. A start of 300000 in units of 30000 is 10
    // seconds, which adds 10000 at a timeUnit of 1000. A unit of 0 is skipped, as it would divide
    // by zero.
    if (out->movieCounter && h->video) {
        uint64_t time = 0, unit = 1;
        vadVdec_GetSectionStartTime(h->video, int32_t(out->movieCounter), &time, &unit);
        if (unit)
            out->time += int64_t(time * uint64_t(std::max<int64_t>(out->timeUnit, 0)) / unit);
    }
    return true;
}

} // namespace mvply

using namespace mvply;

int32_t vadMvPly_GetStatus(const VadMvPly* h) {
    return h ? h->state.load() : kVadMvPlyStop;
}

bool vadMvPly_HasError(const VadMvPly* h) {
    return h && h->errorFlag.load() != 0;
}

namespace mvply {

// The part shared by both ways of starting: checks that the handle is at rest and clears what an
// earlier play left. Answers 0, with a report and nothing changed, when it may not start. The
// callers hold the lock, except for a null handle, which has none.
int32_t StartCommon(VadMvPly* h, const char* nullText, const char* stateText) {
    if (!h) {
        vadMvPly_Report(nullptr, nullText, 0);
        return 0;
    }
    const int32_t state = h->state;
    if (state != kVadMvPlyStop && state != kVadMvPlyPlayEnd) {
        vadMvPly_Report(h, stateText, state);
        return 0;
    }
    // The seek frame is not touched here: it is set before the start and cleared by
    // ReleasePlumbing.
    h->inputEnded = 0;
    h->endPassed = 0;
    h->header.headerChunks = h->header.metadataChunks = 0;
    h->header.unplayable = 0;
    h->header.headerBytes = h->header.headerSize = 0;
    h->header.videoSeek = h->header.alphaSeek = h->header.cueTable = {};
    h->header.cuePoints = nullptr;
    h->header.cuePointCapacity = h->header.cuePointCount = 0;
    std::memset(h->header.zhaHeader, 0, sizeof h->header.zhaHeader);
    std::memset(h->header.zhaHeaderSize, 0, sizeof h->header.zhaHeaderSize);
    std::memset(static_cast<void*>(&h->analysed), 0, sizeof h->analysed);
    h->headerSubState = 0;
    h->vaidSeen = 0;
    h->notVaidReported = 0;
    h->errorFlag = 0;
    h->playsFromMemory = 0;
    h->header.playsFromMemory = 0;
    h->header.readBuffer = nullptr;
    VadSj_Reset(h->headInput);
    VadSj_Reset(h->headOutput);
    std::memset(static_cast<void*>(h->records), 0, sizeof h->records);
    // Record 0 is reserved for the movie being started, so the first following movie is collected
    // in record 1.
    h->currentRecord = 1;
    h->concatenations = 0;
    h->lastMovieNumber = 0;
    h->report = {};
    h->busy = 0;
    h->lent = {};
    h->lentJoint = nullptr;
    h->chunkLent = 0;
    h->dmxRunning = 0;
    h->progressMark = 0;
    h->idleRounds = 0;
    h->picturesHeld = 0;
    return 1;
}

} // namespace mvply

int32_t vadMvPly_Start(VadMvPly* h) {
    if (!h)
        return StartCommon(h, "E05121601M:VadMvPly handle is NULL.", nullptr);
    Locked lock(h);
    if (!StartCommon(
            h, "E05121601M:VadMvPly handle is NULL.",
            "E05121602M:Can't execute start function when VadMvPly handle status is not STOP/PLAYEND."))
        return 0;
    ConnectHeaderAnalysis(h, h->fixedRing ? h->fixedRing : h->headInput);
    h->state = kVadMvPlyHeaderDecoding;
    return 1;
}

int32_t vadMvPly_StartWithMemory(VadMvPly* h, const uint8_t* data, uint32_t size) {
    if (!h)
        return StartCommon(h, "E05121603M:VadMvPly handle is NULL.", nullptr);
    Locked lock(h);
    if (!StartCommon(
            h, "E05121603M:VadMvPly handle is NULL.",
            "E05121604M:Can't execute start function when VadMvPly handle status is not STOP/PLAYEND."))
        return 0;
    if (data && size) {
        // headInput receives as much of the block's start as fits, for the header analysis. The
        // whole block is queued in memoryJoint by reference, so the caller's memory must stay
        // valid and unchanged during the play.
        Append(h->headInput, data, std::min(size, VadSj_GetTotalSize(h->headInput, 0)));
        VadSj_Reset(h->memoryJoint);
        h->memoryChunk = {const_cast<uint8_t*>(data), size};
        // The joint gets its own copy of the descriptor; memoryChunk keeps the full block, from
        // which StartDecoders later works out the part behind the header.
        VadSjChunk whole = h->memoryChunk;
        VadSj_PutChunk(h->memoryJoint, 1, &whole);
    }
    // Set after StartCommon, which clears these flags.
    h->playsFromMemory = 1;
    h->header.playsFromMemory = 1;
    h->header.readBuffer = data;
    ConnectHeaderAnalysis(h, h->headInput);
    h->state = kVadMvPlyHeaderDecoding;
    return 1;
}

// Queues a further block by reference, behind those already there. Does nothing unless the handle
// was started from memory; the block must stay in place until it has been read.
void vadMvPly_PutMemoryBlock(VadMvPly* h, const uint8_t* data, uint32_t size) {
    if (!h || !h->playsFromMemory || !data || !size)
        return;
    Locked lock(h);
    VadSjChunk block{const_cast<uint8_t*>(data), size};
    VadSj_PutChunk(h->memoryJoint, 1, &block);
}

uint32_t vadMvPly_GetMemoryDataSize(VadMvPly* h) {
    if (!h || !h->playsFromMemory)
        return 0;
    Locked lock(h);
    return VadSj_GetTotalSize(h->memoryJoint, 1);
}

// Only asks for the stop when something is running: the decoders are told here, Execute waits for
// them and releases the joints, and AdvanceStatus takes STOPPED to STOP. From STOP or PLAYEND
// there is nothing to wait for.
void vadMvPly_Stop(VadMvPly* h) {
    if (!h)
        return;
    Locked lock(h);
    const int32_t state = h->state;
    if (state == kVadMvPlyStop || state == kVadMvPlyPlayEnd) {
        h->state = kVadMvPlyStop;
        return;
    }
    if (state == kVadMvPlyStopped)
        return;
    h->stopRequested = 1;
    h->state = kVadMvPlyStopRequested;
    vadVdec_Stop(h->video);
    VadAlphaDec_Stop(h->alpha);
}

// Takes the steps that are the player's to decide, one per call; in other states it does nothing.
// The moves in between, to READY, ALLDECODED and STOPPED, are made by Execute.
void vadMvPly_AdvanceStatus(VadMvPly* h) {
    if (!h)
        return;
    Locked lock(h);
    switch (h->state.load()) {
    case kVadMvPlyHeaderDecoded:
        if (!h->hasWorkBuffer) {
            vadMvPly_Report(h, "E05063019M:Can't start movie without work buffer.", 0);
            return;
        }
        // A seek reads the file again from its key frame; nothing of the header's input is kept.
        if (!h->playsFromMemory && !h->fixedRing && h->seekFrame <= 0)
            MoveToReadBuffer(h);
        // These resets must follow MoveToReadBuffer, which still takes its bytes from headOutput.
        // Clearing dmxRunning makes the next Prepare connect and start the decoders.
        VadZufDmx_Reset(h->dmx);
        VadSj_Reset(h->headOutput);
        h->dmxRunning = 0;
        h->busy = 0;
        h->state = kVadMvPlyPreparing;
        return;
    case kVadMvPlyReady:
        h->state = kVadMvPlyPlaying;
        return;
    case kVadMvPlyAllDecoded:
        h->state = kVadMvPlyPlayEnd;
        h->subtitleCounter = -1;
        h->lastResult = 0;
        return;
    case kVadMvPlyStopped:
        h->state = kVadMvPlyStop;
        h->subtitleCounter = -1;
        h->lastResult = 0;
        return;
    default:
        return;
    }
}

namespace mvply {

void DecodeHeaderStep(VadMvPly* h) {
    DemuxCheck(h);
    // Keeps GetInputChunk from lending while the step may replace or empty the input joint.
    h->busy = 1;
    // A chunk still lent points into such a joint, so the step waits for it. busy stays set: no
    // new chunk is lent, PutInputChunk still accepts the old one, and the next step can go on.
    if (h->lent.data)
        return;
    if (h->headerSubState == 0) {
        const int32_t done = vadMvPly_AnalyzeZuzHeader(&h->header);
        if (h->header.unplayable)
            vadMvPly_Flag(h, "The header cannot be played.");
        if (!done)
            CheckHeaderStall(h);
        if (h->errorFlag || !done) {
            h->busy = 0;
            return;
        }
        // The movie being started is the first in the stream, so following ones are timed from 0
        // and compared with it.
        h->records[0].info = h->analysed;
        h->records[0].startTime = 0;
        // Without video metadata there is no section to wait for, so no metadata joint is built.
        if (!h->analysed.videoCount || h->analysed.video.metadataCount <= 0) {
            CompleteHeader(h);
            return;
        }
        h->headerSubState = 1;
    }
    if (h->headerSubState == 1) {
        // The joint and the event table are exchanged under the lock. If that fails headerSubState
        // stays 1; on success the same call goes straight on to reading.
        Locked lock(h);
        if (!PrepareMeta(h)) {
            h->busy = 0;
            return;
        }
        h->headerSubState = 2;
    }
    if (h->headerSubState == 2) {
        if (vadMvPly_ReadMetadataChunk(&h->header) != 1)
            CheckHeaderStall(h);
        else if (!h->errorFlag) {
            // The count was the table's capacity so far; it becomes the number of cue points
            // really read.
            h->eventCount = h->header.cuePointCount;
            CompleteHeader(h);
            return;
        }
    }
    h->busy = 0;
}

} // namespace mvply

void vadMvPly_DecodeHeader(VadMvPly* h) {
    if (!h || h->state != kVadMvPlyHeaderDecoding)
        return;
    DecodeHeaderStep(h);
    // Only this step moves the header analysis on.
    WatchProgress(h, h->state == kVadMvPlyHeaderDecoding, false);
}

// One step of the engine, under the handle's lock: demultiplexer, decoder inputs, then stop
// handling or audio and the work of the state. The state is read once, so a move made during the
// step takes effect in the next one.
void vadMvPly_Execute(VadMvPly* h) {
    if (!h)
        return;
    Locked lock(h);
    const int32_t state = h->state;
    if (Idle(state))
        return;
    // While the header is read, DecodeHeaderStep runs the demultiplexer itself.
    if (state != kVadMvPlyHeaderDecoding)
        DemuxCheck(h);
    if (h->video) {
        vadVdec_ProcessInput(h->video);
        if (vadVdec_GetStatus(h->video) == 4)
            vadMvPly_Flag(h, "The internal status of Vdec is ERROR.");
    }
    if (h->alpha) {
        VadAlphaDec_ProcessInput(h->alpha);
        if (VadAlphaDec_GetStatus(h->alpha) == 4)
            vadMvPly_Flag(h, "The internal status of AlphaDec is ERROR.");
    }
    if (state == kVadMvPlyStopRequested) {
        // A stop is complete only when both decoders report 0 and no input chunk is lent; the
        // joints they use may be reset only then.
        if (h->video && vadVdec_GetStatus(h->video) != 0) {
            h->lastResult = kVadMvPlyWaitVideo;
        } else if (h->alpha && VadAlphaDec_GetStatus(h->alpha) != 0) {
            h->lastResult = kVadMvPlyWaitAlpha;
        } else if (h->chunkLent) {
            h->lastResult = kVadMvPlyWaitInput;
        } else {
            ReleasePlumbing(h);
            h->stopRequested = 0;
            h->state = kVadMvPlyStopped;
            h->lastResult = kVadMvPlyReached;
        }
        return;
    }
    if (h->audio && h->dmxRunning)
        vadMvPlyAmng_Execute(h->audio, h);
    if (state == kVadMvPlyPreparing)
        Prepare(h);
    else if (state == kVadMvPlyPlaying)
        Play(h);
    // Counted at the end, so each count stands for a finished step. WatchProgress relies on this
    // to tell a slow decoder from a stalled one.
    h->executeSteps.fetch_add(1);
}

// Decodes video and alpha under the library's lock, if there is one, and not under the handle's,
// so Execute and Update are not held up for the length of a decode. The result is the video
// decoder's alone.
int32_t vadMvPly_ExecuteVideoDecode(VadMvPly* h) {
    if (!h)
        return 0;
    VadCs* library = vadMvPly_GetLibraryLock();
    if (library)
        vadCs_Enter(library);
    const int32_t n = vadVdec_ExecuteDecode(h->video);
    VadAlphaDec_ExecuteDecode(h->alpha);
    if (library)
        vadCs_Leave(library);
    return n;
}

namespace mvply {

// Takes and releases every picture below the seek frame; true once one at or past it waits.
template <class Frame, class Peek, class Get, class Release>
bool DiscardBeforeSeek(VadMvPly* h, VadVdec* d, Peek peek, Get get, Release release) {
    for (;;) {
        Frame f{};
        // Peeks before taking, so the first picture at or past the target stays queued for the
        // caller. Releasing the earlier ones gives their buffers back, without which decoding
        // could stop short of the target.
        if (!peek(d, &f))
            return false;
        if (f.frameNumber >= uint32_t(h->seekFrame))
            return true;
        if (get(d, &f))
            release(d, &f);
    }
}

void RefreshReport(VadMvPly* h) {
    if (VadSj* j = InputJoint(h))
        h->report = InputReportOf(h, j);
}

} // namespace mvply

// The player's regular round, in the states that are not idle: keeps the subtitle queue moving,
// looks for a following movie, throws away pictures before a seek target, renews the input report
// and runs the stall watch.
void vadMvPly_Update(VadMvPly* h) {
    if (!h)
        return;
    const int32_t state = h->state;
    if (Idle(state))
        return;
    if (state >= kVadMvPlyPreparing && state < kVadMvPlyStopRequested) {
        Taken t;
        // Done for the walk alone: it clears other channels and takes in following headers even
        // when the caller does not ask for subtitles. A subtitle found is put back.
        FindSubtitle(h, &t) ? GiveBack(h->subtitles, &t) : void();
        {
            Locked lock(h);
            CheckFollowingMovie(h);
        }
        if (h->seekFrame > 0) {
            if (h->video && !h->videoReached)
                h->videoReached = DiscardBeforeSeek<VadMvDecodedFrame>(
                    h, h->video, vadVdec_PeekFrame, vadVdec_GetFrame, vadVdec_ReleaseFramePointer);
            if (h->alpha && !h->alphaReached)
                h->alphaReached = DiscardBeforeSeek<VadMvAlphaFrame>(h, h->alpha, VadAlphaDec_PeekAlphaFrame,
                                                                     VadAlphaDec_GetAlphaFrame,
                                                                     VadAlphaDec_ReleaseAlphaFrame);
        }
    }
    if (state > kVadMvPlyHeaderDecoding && state < kVadMvPlyStopRequested)
        RefreshReport(h);
    // Preparing and playing are moved on by the decoder thread; the header step watches itself.
    if (state != kVadMvPlyHeaderDecoding) {
        Locked lock(h);
        // Read again under the lock, because the decoder thread may have changed it since the
        // start of this call.
        const int32_t now = h->state;
        WatchProgress(h, now == kVadMvPlyPreparing || (now == kVadMvPlyPlaying && !CallersTurn(h)), true);
    }
}

// Lends a run of free buffer space for the caller to read the file into, one at a time: until
// PutInputChunk brings it back, further calls give an empty chunk. An empty chunk also means no
// room, a busy header step or a state that takes no input.
void vadMvPly_GetInputChunk(VadMvPly* h, VadSjChunk* out) {
    if (!out)
        return;
    *out = {nullptr, 0};
    if (!h || h->playsFromMemory || h->busy || h->lent.data)
        return;
    const int32_t state = h->state;
    if (state == kVadMvPlyStop || state == kVadMvPlyHeaderDecoded || state == kVadMvPlyAllDecoded ||
        state == kVadMvPlyPlayEnd || state >= kVadMvPlyStopRequested)
        return;
    VadSj* j = InputJoint(h);
    if (!j)
        return;
    VadSj_GetFreeChunk(j, out);
    if (out->size == 0) {
        *out = {nullptr, 0};
        return;
    }
    h->lent = *out;
    h->lentJoint = j;
    h->chunkLent = 1;
}

void vadMvPly_PutInputChunk(VadMvPly* h, const VadSjChunk* chunk, uint32_t n) {
    if (!h || h->playsFromMemory || !chunk || !chunk->data || chunk->size == 0)
        return;
    const int32_t state = h->state;
    // A chunk lent while the header was read still lands after it: the header's buffers are handed
    // on only when PREPARING begins.
    if (state == kVadMvPlyStop || state == kVadMvPlyStopRequested) {
        h->lent = {};
        h->lentJoint = nullptr;
        h->chunkLent = 0;
        return;
    }
    if (!h->lentJoint) {
        vadMvPly_Report(h, "E05063026M:Can't exec vadMvPly_PutInputChunk() before AllocateWorkBuffer.", 0);
        return;
    }
    // Only the chunk exactly as it was lent is accepted; how much of it was filled is told by n.
    // After a refusal the loan stays open.
    if (chunk->data != h->lent.data || chunk->size != h->lent.size) {
        vadMvPly_Report(h, "E05063027M:Chunk is not same to one by vadMvPly_GetInputChunk().", 0);
        return;
    }
    VadSj_CommitFreeChunk(h->lentJoint, chunk, std::min(n, chunk->size));
    // The running total is part of ProgressMark, so arriving input counts as movement.
    h->inputCommitted += std::min(n, chunk->size);
    h->lent = {};
    h->lentJoint = nullptr;
    h->chunkLent = 0;
}

void vadMvPly_SetInputEnd(VadMvPly* h) {
    if (!h)
        return;
    h->inputEnded = 1;
    h->busy = 1;
    VadZufDmx_SetTermination(h->dmx);
}

// The values are those of the last report Update made, not of this moment; a null handle gives
// zeros.
VadMvInputReport vadMvPly_GetInputReport(const VadMvPly* h) {
    return h ? h->report : VadMvInputReport{};
}

void vadMvPly_SkipFrame(VadMvPly* h) {
    if (h)
        vadVdec_SkipFrame(h->video);
}

// Shows the next subtitle of the selected channel without taking it: calling again gives the same
// one until CopySubtitle removes it. The text is not copied, so out points to memory owned by the
// handle.
bool vadMvPly_GetNextSubtitle(VadMvPly* h, VadMvSubtitle* out) {
    if (!h || !out)
        return false;
    Taken t;
    if (!FindSubtitle(h, &t))
        return false;
    const bool read = ReadSubtitle(h, t, out);
    GiveBack(h->subtitles, &t);
    return read;
}

uint32_t vadMvPly_CopySubtitle(VadMvPly* h, uint8_t* destination, uint32_t size) {
    // The whole destination is cleared first. A text of 20 bytes in a buffer of 64 is followed by
    // 44 zeros, while one of 64 or more fills it with no zero at the end.
    if (destination && size)
        std::memset(destination, 0, size);
    if (!h)
        return 0;
    Taken t;
    if (!FindSubtitle(h, &t))
        return 0;
    VadMvSubtitle s;
    uint32_t n = 0;
    if (ReadSubtitle(h, t, &s) && destination) {
        n = std::min(s.size, size);
        std::memcpy(destination, s.data, n);
    }
    // The subtitle is taken off the queue even if it could not be read, was cut or had no
    // destination, so the rest of a longer text cannot be fetched by a second call.
    Consume(h->subtitles, &t);
    return n;
}

} // namespace Rediduduv
