// The player's sound outputs (main track with its centre voice, audio slots 1 and 2), the PCM
// callbacks the outputs pull through, and the playback clock.
#include <algorithm>
#include <cstring>

#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"
#include "movie/engine/player/VadMvEasyAudioClock.h"
#include "movie/engine/player/VadMvEasyPlayer.h"

namespace Rediduduv {

namespace {

// Sizes the mapping array in MainPcm; both PCM callbacks hand back silence when an output passes
// more buffers than this.
constexpr uint32_t kMaxBuffers = 8;

// False for the three states up to the decoded header; every other state passes, the ended ones
// included. Both PCM callbacks test it before they ask the engine for samples.
bool HoldsAudio(int32_t engineState) {
    return engineState != kVadMvPlyStop && engineState != kVadMvPlyHeaderDecoding &&
           engineState != kVadMvPlyHeaderDecoded;
}

// A null entry is skipped, so an output may leave a channel out. The size is in samples per
// buffer: 512 samples clear 2048 bytes of float or 1024 bytes of 16-bit data.
template <typename T> void ClearBuffers(T** buffers, uint32_t n, uint32_t count) {
    for (uint32_t c = 0; c < n; ++c)
        if (buffers[c])
            std::memset(buffers[c], 0, size_t(count) * sizeof(T));
}

// The two overloads let the callback templates pick the engine's 16-bit or float reader from the
// buffer type alone.
uint32_t ReadPcm(VadMvPly* h, int32_t slot, uint32_t channels, int16_t* const* buffers, uint32_t count) {
    return vadMvPly_GetPcm16(h, slot, channels, buffers, count);
}

uint32_t ReadPcm(VadMvPly* h, int32_t slot, uint32_t channels, float* const* buffers, uint32_t count) {
    return vadMvPly_GetPcmFloat(h, slot, channels, buffers, count);
}

// Only the two specialisations have a body, so using a callback with another sample type fails at
// link time instead of reporting a wrong text.
template <typename T> const char* NullBuffersText();
template <> const char* NullBuffersText<float>() {
    return "E090040802M: Cannot write sound data into the app's sound buffer.";
}
template <> const char* NullBuffersText<int16_t>() {
    return "E090040801M: Cannot write sound data into the app's sound buffer.";
}

} // namespace

// Sets up what one playback needs, in dependency order: movie parameters, subtitle buffer, engine
// work buffer, then the main output, centre voice and slots 1 and 2. Each failure reports and
// returns false with workReady_ not set here; whatever was made by then stays recorded in the
// members that ReleaseOutputs checks.
bool VadMvEasyPlayer::MakeOutputs() {
    VadMvStreamingParameters p{};
    GetMovieInfo(&p, nullptr);
    // Stored before the playable test and before p is changed, so params_ keeps the movie's own
    // subtitle channel. The outputs' start, MasterMode and GetTime read it later.
    params_ = p;
    if (!p.playable) {
        Report("E08020501M: This movie is not playable on this platform.");
        return false;
    }
    // The caller's choice goes only into the local copy, which is what the engine receives when it
    // allocates its work buffer.
    p.subtitleChannel = subtitleChannel_;
    if (p.maxSubtitleSize > 0 && !subtitleBuffer_) {
        subtitleBuffer_ =
            static_cast<uint8_t*>(allocator_->Allocate(p.maxSubtitleSize, "VadMvEasy: SubtitleBuffer", 4));
        if (!subtitleBuffer_) {
            Report("E07020101M: Failed allocate subtitle buffer.");
            return false;
        }
        subtitleBufferSize_ = uint32_t(p.maxSubtitleSize);
    }
    if (!vadMvPly_AllocateWorkBuffer(engine_, allocator_, &p)) {
        Report("E07020201M: Failed vadMvPly_AllocateWorkBuffer().");
        return false;
    }
    // A movie without a usable main track, or a player without a main output, plays silently and
    // is no failure. The return also skips the voice and slots 1 and 2, so those outputs are never
    // created without a main one.
    const int32_t main = p.mainAudioTrack;
    if (main < 0 || main >= kVadMvAudioTracks || !outputs_[0]) {
        workReady_ = 1;
        return true;
    }
    // The track and the output may differ in channel count. Both numbers are kept because MainPcm
    // needs them to find the buffer for each track channel.
    mainChannels_ = p.audio[main].numChannels;
    outputChannels_ = vadMvEasy_OutputChannels(mainChannels_);
    attached_[0] = main;
    VadMvSoundOutputInterface* out = outputs_[0];
    // A damaged header's rate of 0 would give the audio clock a unit of 0: it would never start.
    if (p.audio[main].samplingRate <= 0) {
        Report("E2026121502M: The main audio track has no sampling rate.");
        return false;
    }
    if (!out->Create(allocator_, uint32_t(outputChannels_), uint32_t(p.audio[main].samplingRate))) {
        Report("E07020102M: Failed create SoundOutput.");
        return false;
    }
    // The output's sample format decides which instantiation it pulls through. The last argument
    // is the slot, the same number OutputWait uses when it clears the callbacks.
    if (out->Uses16BitPcm())
        out->Set16BitPcmCallback(&VadMvEasyPlayer::MainPcm<int16_t>, this, 0);
    else
        out->SetFloatPcmCallback(&VadMvEasyPlayer::MainPcm<float>, this, 0);

    // The voice must be a mono track other than the main one, and the main track needs at least
    // five channels. Otherwise it is left out without an error. It takes engine slot 1.
    if (voiceTrack_ >= 0 && voiceTrack_ < kVadMvAudioTracks && voiceTrack_ != main &&
        p.audio[voiceTrack_].numChannels == 1 && mainChannels_ > 4) {
        if (!vadMvPly_AttachAudioTrack(engine_, allocator_, voiceTrack_, 1)) {
            Report("E07020202M: Failed attach Center Voice.");
            return false;
        }
        attachedVoice_ = voiceTrack_;
    }
    // A slot with no output, a track out of range or without channels, or the main track itself is
    // passed over quietly; only a failure on a usable track ends the set-up.
    for (int32_t s = 1; s <= 2; ++s) {
        VadMvSoundOutputInterface* o = outputs_[s];
        const int32_t t = slotTrack_[s];
        if (!o || t < 0 || t >= kVadMvAudioTracks || p.audio[t].numChannels <= 0 || t == main)
            continue;
        if (p.audio[t].samplingRate <= 0) {
            Report("E2026121503M: An audio track of a sub output has no sampling rate.");
            return false;
        }
        if (!vadMvPly_AttachAudioTrack(engine_, allocator_, t, s)) {
            Report("E08012401M: Failed attach SubAudio handle.");
            return false;
        }
        attached_[s] = t;
        if (!o->Create(allocator_, uint32_t(p.audio[t].numChannels), uint32_t(p.audio[t].samplingRate))) {
            Report("E08012402M: Failed create SoundOutput.");
            return false;
        }
        if (o->Uses16BitPcm())
            o->Set16BitPcmCallback(s == 1 ? &VadMvEasyPlayer::SlotPcm<int16_t, 1> : &VadMvEasyPlayer::SlotPcm<int16_t, 2>,
                                   this, s);
        else
            o->SetFloatPcmCallback(s == 1 ? &VadMvEasyPlayer::SlotPcm<float, 1> : &VadMvEasyPlayer::SlotPcm<float, 2>,
                                   this, s);
    }
    workReady_ = 1;
    return true;
}

// Undoes MakeOutputs. The outputs are destroyed first, because their callbacks pull from the
// engine tracks and work buffer released after them. Members return to their unset values, so a
// repeated call finds no output or track left to release.
void VadMvEasyPlayer::ReleaseOutputs() {
    if (subtitleBuffer_)
        allocator_->Free(subtitleBuffer_);
    subtitleBuffer_ = nullptr;
    subtitleBufferSize_ = 0;
    subtitle_ = VadMvEasySubtitle{};
    // This must run before attached_ is reset below, since attached_ is what tells a created
    // output from one merely handed in.
    for (int32_t s = 0; s < 3; ++s)
        if (outputs_[s] && attached_[s] >= 0)
            outputs_[s]->Destroy();
    for (int32_t s = 1; s <= 2; ++s) {
        // The centre voice sits in engine slot 1 without setting attached_[1], so it needs its own
        // test here.
        if (attached_[s] >= 0 || (s == 1 && attachedVoice_ >= 0))
            vadMvPly_DetachAudioTrack(engine_, s);
        attached_[s] = -1;
    }
    attachedVoice_ = -1;
    vadMvPly_FreeWorkBuffer(engine_);
    attached_[0] = -1;
    mainChannels_ = outputChannels_ = 0;
    workReady_ = 0;
}

// Called at each clock update. A start requested during a pause stays pending and happens at the
// first update after the pause ends; clearing the flag keeps it from happening twice.
void VadMvEasyPlayer::StartOutputsIfPending() {
    if (!startPending_ || pause_)
        return;
    if (timer_)
        timer_->Start();
    if (params_.numAudioStreams > 0)
        for (int32_t s = 0; s < 3; ++s)
            if (outputs_[s] && attached_[s] >= 0)
                outputs_[s]->Start();
    startPending_ = 0;
}

// Only asks for the stop; OutputWait later polls until each output has stopped and then removes
// its callbacks. The flag makes repeated calls harmless, freezes the playback time and keeps the
// file steps from opening a next file.
void VadMvEasyPlayer::StopOutputs() {
    if (outputsStopped_)
        return;
    outputsStopped_ = 1;
    if (timer_)
        timer_->Stop();
    for (int32_t s = 0; s < 3; ++s)
        if (outputs_[s] && attached_[s] >= 0)
            outputs_[s]->Stop();
}

// --- audio settings ---

void VadMvEasyPlayer::SetAudioTrack(int32_t track, int32_t* error) {
    if (error)
        *error = 0;
    // Without a main output the choice is dropped, with the error still 0.
    if (!outputs_[0])
        return;
    mainTrack_ = track;
    vadMvPly_SetMainAudioTrack(engine_, track);
}

void VadMvEasyPlayer::SetVoiceTrack(int32_t track, int32_t* error) {
    if (error)
        *error = 0;
    // Stored unchecked; MakeOutputs tests the range and channel count and takes the track up at
    // the next set-up.
    voiceTrack_ = track;
}

void VadMvEasyPlayer::Attach(int32_t slot, VadMvSoundOutputInterface* output, int32_t* error) {
    if (error)
        *error = 0;
    // Allowed only before the engine's audio is set up or after the play has ended, because
    // MakeOutputs reads the outputs once and creates them from that.
    const int32_t state = vadMvPly_GetStatus(engine_);
    if (state != kVadMvPlyStop && state != kVadMvPlyHeaderDecoding && state != kVadMvPlyHeaderDecoded &&
        state != kVadMvPlyPlayEnd) {
        Report("E08012501M: Invalid movie handle state to attach a audio interface.");
        if (error)
            *error = -1;
        return;
    }
    // A null output passes this test and empties the slot.
    if (output && output == outputs_[0]) {
        Report("E08012502M: Cannot attach the same audio interface for main audio track.");
        if (error)
            *error = -1;
        return;
    }
    outputs_[slot] = output;
}

void VadMvEasyPlayer::AttachSubAudioInterface(VadMvSoundOutputInterface* output, int32_t* error) {
    Attach(1, output, error);
}

void VadMvEasyPlayer::AttachExtraAudioInterface(VadMvSoundOutputInterface* output, int32_t* error) {
    Attach(2, output, error);
}

void VadMvEasyPlayer::DetachSubAudioInterface(int32_t* error) {
    if (error)
        *error = 0;
    outputs_[1] = nullptr;
}

void VadMvEasyPlayer::DetachExtraAudioInterface(int32_t* error) {
    if (error)
        *error = 0;
    outputs_[2] = nullptr;
}

void VadMvEasyPlayer::SetSubAudioTrack(int32_t track, int32_t* error) {
    if (error)
        *error = 0;
    // Takes effect when MakeOutputs next runs, which also does the range check; -1 leaves the slot
    // unused.
    slotTrack_[1] = track;
}

void VadMvEasyPlayer::SetExtraAudioTrack(int32_t track, int32_t* error) {
    if (error)
        *error = 0;
    slotTrack_[2] = track;
}

// --- PCM callbacks (on the outputs' threads) ---

template <typename T> uint32_t VadMvEasyPlayer::MainPcm(void* user, uint32_t n, T** buffers, uint32_t count) {
    auto* p = static_cast<VadMvEasyPlayer*>(user);
    if (!buffers) {
        vadErr_Notify(kVadErrLevelError, NullBuffersText<T>(), 0, 0);
        return 0;
    }
    // Cleared before any other test, so each early return below and any short read leaves silence
    // in the rest of the buffers.
    ClearBuffers(buffers, n, count);
    // The mapping knows eight buffers at most.
    if (!p || n > kMaxBuffers || !p->outputs_[0] || p->attached_[0] < 0)
        return 0;
    VadMvPly* h = p->engine_;
    if (!HoldsAudio(vadMvPly_GetStatus(h)))
        return 0;
    // Bounds the loop below, which writes one entry of mapped for each track channel.
    const int32_t trackChannels = p->mainChannels_;
    if (trackChannels <= 0 || trackChannels > int32_t(kMaxBuffers))
        return 0;
    T* mapped[kMaxBuffers] = {};
    // Builds the list of caller buffers in track channel order, so the engine writes straight into
    // them with no copy in between.
    for (int32_t c = 0; c < trackChannels; ++c) {
        const int32_t b = vadMvEasy_MainBufferOf(c, trackChannels, p->outputChannels_, int32_t(n));
        if (b < 0 || !buffers[b])
            return 0; // too few buffers for the track
        mapped[c] = buffers[b];
    }
    const bool voice = p->attachedVoice_ >= 0;
    const bool mainEnded = vadMvPly_IsAudioTrackEnded(h, 0) != 0;
    const bool voiceEnded = voice && vadMvPly_IsAudioTrackEnded(h, 1) != 0;
    uint32_t available = vadMvPly_GetNumSamples(h, 0, uint32_t(trackChannels));
    // While both tracks run, the smaller amount counts, which keeps voice and main in step: 1024
    // main samples and 512 voice samples give 512 of each. An ended voice no longer holds the main
    // track back, and after the main track ends the voice alone sets the amount.
    if (voice) {
        const uint32_t v = vadMvPly_GetNumSamples(h, 1, 1);
        if (mainEnded || (!voiceEnded && v < available))
            available = v;
    }
    if (available == 0)
        return 0;
    count = std::min(count, available);
    uint32_t read = 0;
    if (!mainEnded)
        read = ReadPcm(h, 0, uint32_t(trackChannels), mapped, count);
    if (voice && !voiceEnded && n > uint32_t(kVadMvVoiceBuffer) && buffers[kVadMvVoiceBuffer])
        ReadPcm(h, 1, 1, &buffers[kVadMvVoiceBuffer], count);
    return read;
}

// The slot is a template argument because the user pointer carries only the player; each slot thus
// has its own function. Channels are not remapped as in MainPcm: track channel c goes into buffer
// c, so the output must pass at least as many buffers as the track has channels.
template <typename T, int32_t Slot>
uint32_t VadMvEasyPlayer::SlotPcm(void* user, uint32_t n, T** buffers, uint32_t count) {
    auto* p = static_cast<VadMvEasyPlayer*>(user);
    if (!buffers)
        return 0;
    ClearBuffers(buffers, n, count);
    if (!p || n > kMaxBuffers || !p->outputs_[Slot] || p->attached_[Slot] < 0)
        return 0;
    VadMvPly* h = p->engine_;
    if (!HoldsAudio(vadMvPly_GetStatus(h)))
        return 0;
    const int32_t track = p->attached_[Slot];
    const uint32_t channels = uint32_t(h->audioParams.tracks[track].numChannels);
    if (channels == 0 || channels > n)
        return 0;
    for (uint32_t c = 0; c < channels; ++c)
        if (!buffers[c])
            return 0;
    const uint32_t available = vadMvPly_GetNumSamples(h, Slot, channels);
    if (available == 0)
        return 0;
    return ReadPcm(h, Slot, channels, buffers, std::min(count, available));
}

// --- the clock ---

int32_t VadMvEasyPlayer::MasterMode() const {
    // Turns the requested timer type into a clock that can really run. The last two tests must
    // stay in this order, so that audio falls back to the timer and the timer to none: an audio
    // request with neither main output nor timer ends as none.
    int32_t mode;
    if (timerType_ == kVadMvClockNone) {
        mode = kVadMvClockNone;
    } else if (timerType_ == kVadMvClockAudio) {
        const int32_t status = GetStatus(nullptr);
        // In these two states the header is not yet decoded, so the audio streams cannot be judged
        // and the request stands. Later the movie must have audio and an attached main track.
        mode = status == kVadMvEasyStop || status == kVadMvEasyHeaderDecoding ||
                       (params_.numAudioStreams > 0 && attached_[0] >= 0 && outputs_[0])
                   ? kVadMvClockAudio
                   : kVadMvClockTimer;
    } else {
        mode = timer_ ? kVadMvClockTimer : kVadMvClockNone;
    }
    // AudioClock uses the main output without a null test and relies on this one.
    if (mode == kVadMvClockAudio && !outputs_[0])
        mode = kVadMvClockTimer;
    if (mode == kVadMvClockTimer && !timer_)
        mode = kVadMvClockNone;
    return mode;
}

// Starts pending outputs first, then takes the time from the chosen clock. After a stop, an end or
// an error the last time stays as it was.
void VadMvEasyPlayer::UpdatePlaybackTime(int32_t* error) {
    if (error)
        *error = 0;
    StartOutputsIfPending();
    const int32_t status = GetStatus(nullptr);
    if (status == kVadMvEasyStop || status == kVadMvEasyPlayEnd || status == kVadMvEasyError || outputsStopped_)
        return;
    uint64_t t = 0, u = 1;
    if (timer_)
        timer_->GetTime(&t, &u);
    switch (MasterMode()) {
    case kVadMvClockTimer: playbackTime_ = {t, u}; break;
    case kVadMvClockAudio:
        AudioClock(t, u);
        WatchAudioClock(t, u);
        break;
    default: playbackTime_ = {0, 1}; break;
    }
    // Written last, so that AudioClock still sees the previous update's timer value when a stall
    // begins.
    lastTimer_ = {t, u};
}

void VadMvEasyPlayer::WatchAudioClock(uint64_t t, uint64_t u) {
    if (!u || GetStatus(nullptr) != kVadMvEasyPlaying)
        return;
    const double now = double(t) / double(u);
    // A unit of 0 gives -1, the initial value of watchedClock_, so a clock without a time does not
    // count as moving, while a first time of 0 does.
    const double clock =
        playbackTime_.unit ? double(playbackTime_.count) / double(playbackTime_.unit) : -1.0;
    // A timer that went backwards also restarts the wait, as the old mark would no longer measure
    // anything. With the clock last moving at timer second 10, the report comes at second 13.
    // Without a timer the time stays 0 and the wait never runs out.
    if (clock > watchedClock_ || now < clockMovedAt_) {
        watchedClock_ = clock;
        clockMovedAt_ = now;
        return;
    }
    if (now - clockMovedAt_ >= kAudioClockStallSeconds)
        Report("E2026121504M: The audio clock stopped advancing.");
}

void VadMvEasyPlayer::AudioClock(uint64_t t, uint64_t) {
    VadMvSoundOutputInterface* out = outputs_[0];
    if (out->GetStatus() == kVadMvSoundStopped) {
        playbackTime_ = lastSound_;
        return;
    }
    uint64_t s = 0, v = 1;
    out->GetTime(&s, &v);
    if (v == 0) {
        // No time from the output yet: the clock has not started.
        playbackTime_ = lastSound_;
        return;
    }
    const int32_t state = vadMvPly_GetStatus(engine_);
    // The sound has run dry when all is decoded or the main track has no data while playing. The
    // output may still be playing out what it took, so a reading beyond the last one cancels the
    // stall.
    bool stalled = state == kVadMvPlyAllDecoded ||
                   (state == kVadMvPlyPlaying && !vadMvPlyAmng_HasData(engine_->audio, 0));
    const float last = lastSound_.unit ? float(lastSound_.count) / float(lastSound_.unit) : 0.0f;
    if (stalled && float(s) / float(v) > last)
        stalled = false;
    uint64_t extra = 0;
    if (stalled && timer_) {
        // A count of 0 means no base is set; it is then taken from the previous update. The
        // timer's progress since then is converted to the output's unit: base 5000 at 1000 per
        // second, timer now 5500 and v 48000 give 24000 extra, so s of 96000 becomes 120000, or
        // 2.5 seconds.
        if (stallBase_.count == 0)
            stallBase_ = lastTimer_;
        if (stallBase_.unit && t > stallBase_.count)
            extra = uint64_t(double(t - stallBase_.count) / double(stallBase_.unit) * double(v));
    }
    playbackTime_ = {s + extra, v};
    // Kept without the extra, so the next stall test compares one output reading with another.
    lastSound_ = {s, v};
}

void VadMvEasyPlayer::GetTime(uint64_t* count, uint64_t* unit, int32_t* error) const {
    if (error)
        *error = 0;
    uint64_t c = playbackTime_.count;
    const uint64_t u = playbackTime_.unit;
    // The seek offset is added only to the value handed out and only while playing; playbackTime_
    // itself stays as the clock gave it.
    if (GetStatus(nullptr) == kVadMvEasyPlaying && seekFrame_ > 0)
        c += vadMvEasy_SeekTimeOffset(seekFrame_, params_.video.framerate, u, MasterMode());
    if (count)
        *count = c;
    if (unit)
        *unit = u;
}

} // namespace Rediduduv
