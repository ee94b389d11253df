// The player's life: creation, settings, start, stop, the two periodic operations and the end
// of a playback.
#include "movie/engine/player/VadMvEasyPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "movie/engine/VadMvLibrary.h"
#include "movie/engine/base/VadCs.h"
#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"
#include "movie/engine/container/VadUtf.h"
#include "movie/engine/container/VadZuf.h"
#include "movie/engine/player/VadMvEasyFileReaderMem.h"

namespace Rediduduv {

namespace {

std::atomic<int32_t> gLivePlayers{0};
// Sound outputs and work buffers are made for each playback and released at its end.
constexpr int32_t kReleaseMode = 1;
char gBanner[96];

// AllDecoded still counts as playing, because the last pictures and sounds may be going out after
// the decoder has finished. For -1, GetStatus answers with the status recorded last.
int32_t PublicOf(int32_t engineState) {
    switch (engineState) {
    case kVadMvPlyStop:
        return kVadMvEasyStop;
    case kVadMvPlyHeaderDecoding:
        return kVadMvEasyHeaderDecoding;
    case kVadMvPlyHeaderDecoded:
        return kVadMvEasyHeaderDecoded;
    case kVadMvPlyPreparing:
        return kVadMvEasyPreparing;
    case kVadMvPlyReady:
        return kVadMvEasyReady;
    case kVadMvPlyPlaying:
    case kVadMvPlyAllDecoded:
        return kVadMvEasyPlaying;
    case kVadMvPlyPlayEnd:
        return kVadMvEasyPlayEnd;
    default:
        return -1; // kept: a stop is on its way
    }
}

} // namespace

// Builds the object, its lock, the engine and the memory reader in that order, each step running
// only if the one before it worked. The memory reader alone therefore tells whether everything was
// made, and Destroy accepts a player that is only partly built.
VadMvEasyPlayer* VadMvEasyPlayer::Create(VadMemAllocator* allocator, VadMvFileReaderInterface* reader,
                                         VadMvTimerInterface* timer, VadMvSoundOutputInterface* mainOutput,
                                         int32_t* error) {
    std::snprintf(gBanner, sizeof gBanner, "\n%s\n",
                  "VAD Movie/PCx64 Ver.4.06.00 Build:Jun  1 2016 13:19:19");
    vadmveasy::ClearError(error);
    if (!VadMv::IsInitialized()) {
        vadErr_Notify(kVadErrLevelError,
                      "E09031802M: Need to call VadMv::Initialize() before VadMvEasyPlayer::Create().", 0, 0);
        vadmveasy::FailError(error);
        return nullptr;
    }
    auto* p = new (allocator, "VadMvEasyPlayer", 4) VadMvEasyPlayer();
    if (!p) {
        vadmveasy::FailError(error);
        return nullptr;
    }
    p->allocator_ = allocator;
    p->callerReader_ = reader;
    p->timer_ = timer;
    p->outputs_[0] = mainOutput;
    // Counted before the steps that can fail, because Destroy, which cleans up after them, takes
    // the count back.
    ++gLivePlayers;
    p->lockWork_ = allocator->Allocate(kVadCsWorkSize, "VadMvEasyPlayer: VadCsWork", 8);
    if (p->lockWork_)
        p->lock_ = vadCs_Create(p->lockWork_, kVadCsWorkSize);
    if (p->lock_)
        p->engine_ = vadMvPly_Create(allocator, nullptr);
    if (p->engine_) {
        vadMvPly_SetAudioOutputBufferSamples(p->engine_, 8000);
        p->memoryReader_ = VadMvEasyFileReaderMem::Create(allocator);
    }
    if (!p->memoryReader_) {
        p->Destroy(nullptr);
        vadmveasy::FailError(error);
        return nullptr;
    }
    if (mainOutput)
        vadMvPly_SetPcmFloat(p->engine_, mainOutput->Uses16BitPcm() ? 0 : 1);
    // Needs the engine, as several of the defaults are set on it directly.
    p->SettingsReset();
    return p;
}

void VadMvEasyPlayer::Destroy(int32_t* error) {
    vadmveasy::ClearError(error);
    // The flag is taken and not given back, so an ExecuteDecode that arrives later finds it set
    // and leaves the engine alone.
    if (decodeBusy_.exchange(1)) {
        vadErr_Notify(
            kVadErrLevelError,
            "E11021601M:VadMvEasyPlayer::Destroy is called during a call of VadMvEasyPlayer::ExecuteDecode.",
            0, 0);
        // The decode step runs on and would use what is freed here: wait for it to end.
        while (decodeBusy_.exchange(1))
            std::this_thread::yield();
    }
    if (memoryReader_)
        memoryReader_->Destroy();
    memoryReader_ = nullptr;
    if (engine_) {
        // The engine goes under the lock that decoding holds, and the lock itself is destroyed
        // after it. The allocator is still needed for the lock's memory, so the object comes last.
        vadCs_Enter(lock_);
        vadMvPly_Destroy(engine_);
        vadCs_Leave(lock_);
        engine_ = nullptr;
    }
    if (subtitleBuffer_)
        allocator_->Free(subtitleBuffer_);
    subtitleBuffer_ = nullptr;
    if (lock_)
        vadCs_Destroy(lock_);
    if (lockWork_)
        allocator_->Free(lockWork_);
    --gLivePlayers;
    delete this;
}

void VadMvEasyPlayer::SettingsReset() {
    timerType_ = kVadMvClockTimer;
    lastStatus_ = kVadMvEasyStop;
    framePools_ = 1;
    loop_ = 0;
    pause_ = 0;
    playbackTime_ = {0, 1};
    // A negative size means the range is not known yet, and EndOfData cannot report the end of a
    // file while it is.
    rangeSize_ = -1;
    dataSource_ = 0;
    inputKind_ = 0;
    fileStep_ = 0;
    open_ = closeRequested_ = readBusy_ = 0;
    endSignalled_ = outputsStopped_ = 0;
    std::memset(path_, 0, sizeof path_);
    startOffset_ = 0;
    requestedSize_ = -1;
    mainTrack_ = kVadMvAutomaticTrack;
    slotTrack_[1] = slotTrack_[2] = -1;
    for (auto& a : attached_)
        a = -1;
    voiceTrack_ = attachedVoice_ = -1;
    subtitleChannel_ = -1;
    bufferingTime_ = 0.0f;
    seekFrame_ = 0;
    seekOffset_ = 0;
    cueCallback_ = nullptr;
    cueUser_ = nullptr;
    dataRequest_ = nullptr;
    dataRequestUser_ = nullptr;
    restart_ = nullptr;
    restartUser_ = nullptr;
    frameTiming_ = &VadMvEasyPlayer::DefaultFrameTiming;
    frameTimingUser_ = nullptr;
    timing_ = VadMvFrameTiming{};
    vadMvFrameInfo_Clear(&frame_);
    vadMvPly_SetReloadThresholdTime(engine_, 0.8f);
    engine_->picturesBeforeReady = -1; // the pool's size (the setter takes counts only)
    vadMvPly_SetMainAudioTrack(engine_, kVadMvAutomaticTrack);
    // The callback and the data source are already cleared here, so this call leaves dataSet_ as
    // it was.
    PerPlayReset();
}

// Clears what belongs to a single playback and keeps the settings, such as the path, the loop flag
// and the seek frame. It runs from Stop, from SettingsReset and at the end of a movie that was
// decoded to its end.
void VadMvEasyPlayer::PerPlayReset() {
    holdAfterHeader_ = holdAfterReady_ = 0;
    startPending_ = 0;
    loopCount_ = 0;
    filePhase_ = 0;
    // With a callback installed the data counts as used up, so that StartSteps asks for it again
    // at the next start.
    if (dataRequest_)
        dataSet_ = 0;
    else if (dataSource_ != 0 && inputKind_ != 0)
        dataSet_ = 1; // the same movie can be started again
    mainChannels_ = outputChannels_ = 0;
    lastTimer_ = stallBase_ = lastSound_ = {0, 1};
    stallBase_.count = 0;
    watchedClock_ = -1.0;
    clockMovedAt_ = 0.0;
    stats_ = VadMvFrameStatistics{};
}

// The flag makes UpdateBody wind the playback down instead of advancing it, and GetStatus shows
// the error until EndOfPlayback or Stop clears the flag.
void VadMvEasyPlayer::Report(const char* text, intptr_t parameter) {
    playerError_ = 1;
    StopOutputs();
    vadErr_Notify(kVadErrLevelError, text, parameter, 0);
}

// --- movie data ---

void VadMvEasyPlayer::SetFile(const char* path, int32_t* error) {
    SetFileRange(path, 0, -1, error);
}

// Records the choice without opening anything; the file work begins with the updates after a
// start. A refused call leaves the earlier movie data in place.
void VadMvEasyPlayer::SetFileRange(const char* path, int64_t offset, int64_t size, int32_t* error) {
    vadmveasy::ClearError(error);
    if (!callerReader_) {
        vadErr_Notify(kVadErrLevelError,
                      "E09031801M:VadMvFileReaderInterface object must be set in Create() to play from file",
                      0, 0);
        vadmveasy::FailError(error);
        return;
    }
    // A cut path could name another file.
    const size_t length = path ? std::strlen(path) : 0;
    if (!path || length >= sizeof path_ || offset < 0) {
        char text[sizeof path_ + 40];
        std::snprintf(text, sizeof text, "E07020601M: File Open Error - %.*s", 255, path ? path : "");
        vadErr_Notify(kVadErrLevelError, text, 0, 0);
        vadmveasy::FailError(error);
        return;
    }
    dataSource_ = 1;
    inputKind_ = 1;
    std::memset(path_, 0, sizeof path_);
    std::memcpy(path_, path, length);
    startOffset_ = offset;
    requestedSize_ = size;
    dataSet_ = 1;
}

namespace {

// The "filesize" of a block's leading "VAID" table; 0 when the block does not begin with one or the
// table gives none.
uint64_t VaidFileSize(VadMemAllocator* allocator, const uint8_t* block, uint32_t size) {
    ZuzChunkHeader header{};
    // A block shorter than a chunk header fails to parse and ends here too, so small blocks need
    // no check of their own.
    if (!ZuzChunk_ParseHeader(block, size, &header) || header.signature != kZuzVaid)
        return 0;
    uint32_t length = 0;
    const uint8_t* payload = ZuzChunk_GetPayload(block, size, &length);
    if (!payload)
        return 0;
    // The table takes a signed length, so the unsigned one is capped to keep it from turning
    // negative.
    VadUtfTable* table =
        VadUtfTable_OpenHeaderTable(allocator, payload, int32_t(std::min<uint32_t>(length, INT32_MAX)));
    if (!table)
        return 0;
    const int32_t column = VadUtfTable_FindColumn(table, "filesize");
    const uint64_t value = column < 0 ? 0 : VadUtfTable_GetInt64ByIndex(table, 0, column);
    VadUtfTable_Close(table);
    return value;
}

} // namespace

// Turns the block into a path for the memory reader, so that it is played through the file steps.
// The path holds just the address, so the block must stay in place for as long as the movie may be
// played.
void VadMvEasyPlayer::SetMemoryFile(const void* data, uint32_t size, int32_t* error) {
    vadmveasy::ClearError(error);
    const auto* block = static_cast<const uint8_t*>(data);
    if (!block || size == 0) {
        vadErr_Notify(kVadErrLevelError, "E10112201M: Movie data was not set yet.", 0, 0);
        vadmveasy::FailError(error);
        return;
    }
    const uint64_t fileSize = VaidFileSize(allocator_, block, size);
    // The stated size can shorten the block but not lengthen it: 1000 bytes with a stated 900 are
    // read as 900, while a stated 1200 leaves 1000. Reads thus stay inside what the caller gave.
    if (fileSize > 0 && fileSize < size)
        size = uint32_t(fileSize);
    char path[VadMvEasyFileReaderMem::kPathLength + 1];
    VadMvEasyFileReaderMem::MakePath(block, size, path, sizeof path);
    dataSource_ = 2;
    inputKind_ = 1;
    std::memset(path_, 0, sizeof path_);
    // Copies the 29 characters without their terminator, which the cleared buffer already
    // provides.
    std::memcpy(path_, path, VadMvEasyFileReaderMem::kPathLength);
    startOffset_ = 0;
    requestedSize_ = -1;
    memoryBlock_ = nullptr;
    memoryBlockSize_ = 0;
    dataSet_ = 1;
}

void VadMvEasyPlayer::SetMemoryBlock(const void* data, uint32_t size, int32_t* error) {
    vadmveasy::ClearError(error);
    if (!data || size == 0) {
        vadErr_Notify(kVadErrLevelError, "E10112201M: Movie data was not set yet.", 0, 0);
        vadmveasy::FailError(error);
        return;
    }
    // Kind 2 skips the path and the reader: StartSteps hands the pointer and size straight to the
    // engine.
    dataSource_ = 2;
    inputKind_ = 2;
    memoryBlock_ = static_cast<const uint8_t*>(data);
    memoryBlockSize_ = size;
    dataSet_ = 1;
}

// A memory block has ended when the engine has none of it left. A file has ended when the read
// position, counted from the start of its range, reaches the range size; a range of 0 bytes is
// therefore at its end at once.
bool VadMvEasyPlayer::EndOfData() const {
    if (inputKind_ == 2)
        return vadMvPly_GetMemoryDataSize(engine_) == 0;
    return rangeSize_ >= 0 && readPosition_ >= rangeSize_;
}

void VadMvEasyPlayer::SetDataRequestCallback(DataRequestCallback callback, void* user, int32_t* error) {
    vadmveasy::ClearError(error);
    dataRequest_ = callback;
    dataRequestUser_ = user;
}

void VadMvEasyPlayer::SetRestartCallback(RestartCallback callback, void* user, int32_t* error) {
    vadmveasy::ClearError(error);
    restart_ = callback;
    restartUser_ = user;
}

// --- playback control ---

bool VadMvEasyPlayer::StartSteps() {
    endSignalled_ = outputsStopped_ = startPending_ = 0;
    playbackTime_ = {0, 1};
    subtitle_ = VadMvEasySubtitle{};
    // The callback is expected to call one of the functions that set movie data, which raise
    // dataSet_; the flag is tested again afterwards, and a callback that sets nothing ends in an
    // error.
    if (!dataSet_ && dataRequest_)
        dataRequest_(this, dataRequestUser_);
    if (!dataSet_) {
        Report("E09031805M: Movie data was not set.");
        return false;
    }
    if (inputKind_ == 2) {
        // The engine takes the block whole; no file steps.
        dataSet_ = 0;
        if (!vadMvPly_StartWithMemory(engine_, memoryBlock_, memoryBlockSize_))
            return false;
        RecordStatus();
        return true;
    }
    // Nothing is opened here. The marks tell the file steps of the following updates that there is
    // a file to deal with.
    filePhase_ = 1;
    fileStep_ = 1;
    if (!vadMvPly_Start(engine_))
        return false;
    RecordStatus();
    return true;
}

void VadMvEasyPlayer::DecodeHeader(int32_t* error) {
    vadmveasy::ClearError(error);
    // Raised before the start, so that an update cannot find the header decoded without the hold
    // and go on to prepare the movie. A failed start takes it back.
    holdAfterHeader_ = 1;
    if (!StartSteps()) {
        holdAfterHeader_ = 0;
        vadmveasy::FailError(error);
    }
}

void VadMvEasyPlayer::Start(int32_t* error) {
    vadmveasy::ClearError(error);
    // The movie is already started and waiting at its header or at ready, so dropping the holds is
    // enough: the next update moves the engine on. Running StartSteps again would start it a
    // second time.
    if (holdAfterHeader_ || holdAfterReady_) {
        holdAfterHeader_ = holdAfterReady_ = 0;
        RecordStatus();
        return;
    }
    if (!StartSteps())
        vadmveasy::FailError(error);
}

void VadMvEasyPlayer::Stop(int32_t* error) {
    vadmveasy::ClearError(error);
    const int32_t state = vadMvPly_GetStatus(engine_);
    // The error is dropped here only if the engine is at rest. Otherwise it stays, GetStatus below
    // reports the error state, which is not stop, and so the outputs and the engine are stopped;
    // the updates then finish the playback and clear the flag.
    if (playerError_ && (state == kVadMvPlyStop || state == kVadMvPlyPlayEnd))
        playerError_ = 0;
    if (GetStatus(nullptr) != kVadMvEasyStop) {
        StopOutputs();
        vadMvPly_Stop(engine_);
    }
    PerPlayReset();
}

// The timer and the outputs are switched together, so that neither clock runs on while the other
// stands still. The flag lasts until EndOfPlayback or SettingsReset clears it.
void VadMvEasyPlayer::Pause(int32_t on, int32_t* error) {
    vadmveasy::ClearError(error);
    pause_ = on;
    if (timer_)
        timer_->Pause(on);
    for (VadMvSoundOutputInterface* o : outputs_)
        if (o)
            o->Pause(on);
}

int32_t VadMvEasyPlayer::GetStatus(int32_t* error) const {
    vadmveasy::ClearError(error);
    if (playerError_)
        return kVadMvEasyError;
    // While a stop is on its way the engine's state has no public counterpart, so callers keep
    // seeing the last recorded one.
    const int32_t s = PublicOf(vadMvPly_GetStatus(engine_));
    return s < 0 ? lastStatus_.load() : s;
}

void VadMvEasyPlayer::RecordStatus() {
    const int32_t s = PublicOf(vadMvPly_GetStatus(engine_));
    if (s >= 0)
        lastStatus_ = s;
}

int32_t VadMvEasyPlayer::GetMovieInfo(VadMvStreamingParameters* out, int32_t* error) {
    vadmveasy::ClearError(error);
    if (!out)
        return 0;
    const int32_t state = vadMvPly_GetStatus(engine_);
    // The last comparison relies on the order of the engine's states: a stop request and
    // everything numbered after it count as having no movie. The result is cleared so that the
    // caller does not use old values.
    if (state == kVadMvPlyStop || state == kVadMvPlyHeaderDecoding || state >= kVadMvPlyStopRequested ||
        vadMvPly_HasError(engine_)) {
        std::memset(static_cast<void*>(out), 0, sizeof *out);
        return 0;
    }
    vadMvPly_GetMovieInfo(engine_, out);
    // Without a setting the default is one second for each live player, so three players ask for
    // 3.0 seconds each.
    out->bufferingTime = bufferingTime_ > 0.0f ? bufferingTime_ : 1.0f * float(gLivePlayers.load());
    out->video.numFramePools = framePools_;
    // Without a main output no main sound can be played, whatever tracks the movie has.
    if (!outputs_[0])
        out->mainAudioTrack = -1;
    return 1;
}

void VadMvEasyPlayer::GetInputBufferInfo(VadMvInputReport* out, int32_t* error) {
    vadmveasy::ClearError(error);
    if (out)
        *out = vadMvPly_GetInputReport(engine_);
}

// --- settings ---

void VadMvEasyPlayer::SetMasterTimerType(int32_t type, int32_t* error) {
    vadmveasy::ClearError(error);
    timerType_ = type;
    vadMvPly_SetEqualFrameRates(engine_, type != kVadMvClockNone ? 1 : 0);
}

void VadMvEasyPlayer::SetNumberOfFramePools(int32_t n, int32_t* error) {
    vadmveasy::ClearError(error);
    framePools_ = n;
}

void VadMvEasyPlayer::SetBufferingTime(float seconds, int32_t* error) {
    vadmveasy::ClearError(error);
    bufferingTime_ = seconds;
}

void VadMvEasyPlayer::SetReloadThresholdTime(float seconds, int32_t* error) {
    vadmveasy::ClearError(error);
    vadMvPly_SetReloadThresholdTime(engine_, seconds);
}

void VadMvEasyPlayer::SetLoop(int32_t on, int32_t* error) {
    vadmveasy::ClearError(error);
    loop_ = on;
}

void VadMvEasyPlayer::SetSeekFrame(int32_t frame, int32_t* error) {
    SetSeekPosition(frame, 0, error);
}

// Just stored: SeekSetUp reads both values once the header is decoded, so a later change waits for
// the next playback. It sets them back to 0 when the frame cannot be reached.
void VadMvEasyPlayer::SetSeekPosition(int32_t frame, int64_t byteOffset, int32_t* error) {
    vadmveasy::ClearError(error);
    seekFrame_ = frame;
    seekOffset_ = byteOffset;
}

// --- the periodic operations ---

void VadMvEasyPlayer::Update(int32_t* error) {
    vadmveasy::ClearError(error);
    // A call made while another is running, from a second thread or from a callback inside the
    // update, returns at once and does nothing.
    if (updateBusy_.exchange(1))
        return;
    UpdateBody(error);
    updateBusy_ = 0;
}

void VadMvEasyPlayer::UpdateBody(int32_t* error) {
    // Errors are looked for first, because Report sets the flag that sends this same call into the
    // winding-down branch below.
    if (!playerError_) {
        if (vadMvPly_HasError(engine_))
            Report("E09031001M: Decoder core error.");
        // Outputs without a track are not asked, and the loop ends at the first error, so one
        // failure is reported once.
        for (int32_t s = 0; s < 3 && !playerError_; ++s)
            if (outputs_[s] && attached_[s] >= 0 && outputs_[s]->GetStatus() == kVadMvSoundError)
                Report("E09031002M: Sound Output module error.");
    }
    // The engine is no longer advanced here. The read under way is still completed, and once the
    // engine is stopped or all decoded, the file is closed and the outputs are waited for. Each
    // return leaves the rest to a later update, until EndOfPlayback clears the error.
    if (playerError_) {
        ReadCompletionStep();
        const int32_t state = vadMvPly_GetStatus(engine_);
        if (state != kVadMvPlyAllDecoded && state != kVadMvPlyStopped)
            return;
        if (!CloseRequestStep())
            return;
        CloseStep();
        if (OutputWait())
            EndOfPlayback(state);
        return;
    }
    OpenStep();
    CueStep();
    if (!StatusStep(vadMvPly_GetStatus(engine_))) {
        vadmveasy::FailError(error);
        return;
    }
    ReadCompletionStep();
    LoopStep();
    vadMvPly_Update(engine_);
    ReadRequestStep();
    EndOfDataStep();
    CloseStep();
    // Header decoding belongs to the update, not to ExecuteDecode, and comes after the read steps.
    if (vadMvPly_GetStatus(engine_) == kVadMvPlyHeaderDecoding)
        vadMvPly_DecodeHeader(engine_);
    RecordStatus();
}

// Moves the engine on from the states in which it waits for the player. It returns false only if
// the outputs could not be made; the engine then stays where it is and the update is cut short.
bool VadMvEasyPlayer::StatusStep(int32_t state) {
    switch (state) {
    case kVadMvPlyHeaderDecoded:
        // A read lent from the header's buffer lands there before the buffer is handed on.
        if (holdAfterHeader_ || readBusy_)
            return true;
        if (kReleaseMode || !workReady_) {
            if (!MakeOutputs())
                return false;
        }
        // The seek needs the analysed header, and the engine must know its target before it leaves
        // this state to prepare.
        SeekSetUp();
        vadMvPly_AdvanceStatus(engine_);
        return true;
    case kVadMvPlyReady:
        if (holdAfterReady_)
            return true;
        startPending_ = 1;
        vadMvPly_AdvanceStatus(engine_);
        return true;
    case kVadMvPlyPlaying: {
        FrameTick();
        // While the first movie plays, the track reported by the engine is taken over. For a later
        // movie number the track already in use is kept and just the other parameters are
        // refreshed.
        const int32_t main = params_.mainAudioTrack;
        vadMvPly_GetMovieInfo(engine_, &params_);
        if (engine_->lastMovieNumber.load() != 0)
            params_.mainAudioTrack = main;
        return true;
    }
    case kVadMvPlyAllDecoded:
        // Once the outputs are being stopped the picture is no longer waited for, so a clock that
        // has stopped cannot hold the playback here.
        if (!outputsStopped_) {
            const int32_t mode = MasterMode();
            if (mode == kVadMvClockTimer || (mode == kVadMvClockAudio && timer_)) {
                // The last picture stays until its frame time has passed. A stream that states no
                // rate (denominator 0) shows its pictures at time 0 and has a rate x 1000 of 1 only
                // as a stand-in: its last picture has no time to wait for, or a play of 12
                // pictures would hold for hours.
                const float rate = frame_.frameRateDenominator != 0 ? float(frame_.frameRate1000) : 0.0f;
                // Milliseconds at which the picture ends: frame 59 at a frameRate1000 of 30000
                // gives 60 / 30000 x 1000000 = 2000. The clock is brought to the same scale, so
                // 96000 counts at a unit of 48000 are 2000 as well.
                const float end =
                    rate > 0.0f ? float(frame_.frameNumber + 1) / rate * 1000.0f * 1000.0f : 0.0f;
                uint64_t count = 0, unit = 1;
                GetTime(&count, &unit, nullptr);
                const float now = unit ? float(count) * 1000.0f / float(unit) : 0.0f;
                if (end > now)
                    return true;
            }
        }
        [[fallthrough]];
    case kVadMvPlyStopped:
        StopOutputs();
        // Closing the file and draining the outputs may take several updates. Returning without
        // advancing the engine brings the next update back to this case.
        if (!CloseRequestStep() || !OutputWait())
            return true;
        EndOfPlayback(state);
        return true;
    default:
        return true;
    }
}

void VadMvEasyPlayer::EndOfPlayback(int32_t state) {
    // The outputs must not be released during a decode step. The engine has not been advanced yet,
    // so the next update tries again.
    if (decodeBusy_.exchange(1)) {
        lastResult_ = 20;
        return;
    }
    outputsStopped_ = 0;
    if (kReleaseMode)
        ReleaseOutputs();
    // After a stop this is skipped, since Stop has done it already.
    if (state == kVadMvPlyAllDecoded)
        PerPlayReset();
    pause_ = 0;
    vadMvPly_AdvanceStatus(engine_);
    playerError_ = 0;
    lastResult_ = 0;
    RecordStatus();
    // The state is recorded and the error cleared before this call, so the callback sees the
    // finished playback and can start the next one. The decode flag is still held, so decoding
    // waits until it returns.
    if (restart_)
        restart_(this, restartUser_);
    decodeBusy_ = 0;
}

int32_t VadMvEasyPlayer::ExecuteDecode(int32_t* error) {
    vadmveasy::ClearError(error);
    const int32_t status = GetStatus(nullptr);
    // Worked out before the flag is tried, so a call that finds decoding busy still tells its
    // caller whether a playback is under way.
    const int32_t result = status != kVadMvEasyStop && status != kVadMvEasyPlayEnd ? 1 : 0;
    if (decodeBusy_.exchange(1))
        return result;
    vadCs_Enter(lock_);
    vadMvPly_Execute(engine_);
    vadMvPly_ExecuteVideoDecode(engine_);
    vadCs_Leave(lock_);
    decodeBusy_ = 0;
    return result;
}

// --- seeking ---

void VadMvEasyPlayer::SeekSetUp() {
    const HeaderInfo& info = engine_->analysed;
    // Without seek metadata there are no byte offsets to look up. For codecs 70 to 73 the engine
    // gets the wanted frame as its own key frame; for others the movie plays from the start.
    if (!info.videoCount || info.video.metadataCount <= 0) {
        if (info.video.codec >= 70 && info.video.codec <= 73)
            vadMvPly_SetSeekFrame(engine_, seekFrame_, seekFrame_, seekFrame_);
        else
            seekFrame_ = 0;
        return;
    }
    // With 300 frames in total, 299 is the last one that can be sought; 300 falls back to the
    // start.
    if ((seekOffset_ <= 0 && seekFrame_ <= 0) || seekFrame_ >= info.video.totalFrames) {
        seekFrame_ = 0;
        seekOffset_ = 0;
        return;
    }
    VadMvHeaderState* header = &engine_->header;
    uint64_t videoOffset = 0, alphaOffset = 0;
    uint32_t videoKey = 0, alphaKey = 0;
    if (!vadMvPly_FindSeekFrame(header, header->videoSeek.payload, header->videoSeek.size,
                                uint32_t(seekFrame_), &videoOffset, &videoKey)) {
        // No usable index: play from the start.
        seekFrame_ = 0;
        seekOffset_ = 0;
        return;
    }
    uint64_t offset = videoOffset;
    if (header->alphaSeek.payload &&
        vadMvPly_FindSeekFrame(header, header->alphaSeek.payload, header->alphaSeek.size,
                               uint32_t(seekFrame_), &alphaOffset, &alphaKey)) {
        // Both streams are read from one position, so the earlier offset wins. With video at 5000
        // and alpha at 4000, reading starts at 4000, and the video key frame is looked up again
        // from that offset, so that both key numbers match the bytes that will arrive.
        offset = std::min(videoOffset, alphaOffset);
        uint64_t found = 0;
        if (videoOffset < alphaOffset)
            vadMvPly_ReadSeekTable(header, header->alphaSeek.payload, header->alphaSeek.size, videoOffset,
                                   &found, &alphaKey);
        else if (alphaOffset < videoOffset)
            vadMvPly_ReadSeekTable(header, header->videoSeek.payload, header->videoSeek.size, alphaOffset,
                                   &found, &videoKey);
    }
    // The engine drops what was read with the header when it seeks, so the reader always starts
    // again at the key frame's bytes, also for the first key frame.
    if (reader_) {
        // The reader counts from the start of the file, readPosition_ from the start of the movie.
        // With a startOffset_ of 2048 and a key frame at 5000, the reader goes to 7048 and
        // readPosition_ becomes 5000, which EndOfData compares with the range size.
        reader_->Seek(int64_t(offset) + startOffset_, kVadMvSeekStart);
        readPosition_ = int64_t(offset);
    }
    // The wanted frame is passed along with the key frames, as reading begins at the earlier
    // point. The alpha key stays 0 when there is no alpha index.
    vadMvPly_SetSeekFrame(engine_, seekFrame_, int32_t(videoKey), int32_t(alphaKey));
}

} // namespace Rediduduv
