/*
 * Drives one movie stream by polling: open or play asks the engine for the header, and each update
 * then moves state_ on according to the engine's status. The usual course is opening, header
 * known, started, playing once a picture has been uploaded, and then an end state. A seek or
 * audio-track change stops the engine and leaves it to update to start it again at startFrame_.
 * Pictures follow a handshake: requestFrame raises frameRequested_ and clears frameDelivered_, the
 * upload calls frameCopied, and update turns the published number into currentFrame_. A stop or
 * restart counts as finished only when the decode manager reports the player idle.
 */
#include "media/video/VideoPlayer.h"

#include <cstring>

#include "kernel/Timer.h"
#include "kernel/log/Log.h"
#include "kernel/thread/Thread.h"
#include "media/video/VideoAllocator.h"
#include "media/video/VideoDecodeManager.h"
#include "media/video/VideoFileReader.h"
#include "media/video/VideoSoundOutput.h"
#include "media/video/VideoState.h"
#include "media/video/VideoTextureImage.h"
#include "media/video/VideoTimer.h"
#include "movie/engine/player/VadMvEasyPlayer.h"
#include "render/image/ImageBase.h"

namespace Rediduduv {
namespace Media {

namespace {

constexpr int32_t kMasterTimer = 1;
// A synchronous player's decode runs a frame: enough to refill its frame pools and sound.
constexpr uint32_t kSynchronousDecodeRuns = 8;

// Inclusive at both ends and dependent on the numeric order of State: kHeaderKnown to kPlaying
// covers 2, 3 and 4. Renumbering the enum would change which operations each state accepts.
bool InStates(int32_t state, int32_t first, int32_t last) {
    return state >= first && state <= last;
}

} // namespace

VideoPlayer::VideoPlayer(Heap* heap) : heap_(heap) {
    // A null allocator is not reported here; create tests for it and fails.
    allocator_ = VideoAllocator::create(heap);
}

// The order matters. The decode manager has to be done with the player before the engine is
// destroyed, and the engine has to go before the timer, sound outputs, reader and allocator it was
// created with.
VideoPlayer::~VideoPlayer() {
    int32_t* e = VideoState::engineError();
    if (engine_) {
        stopAndWait();
        if (subSound_)
            engine_->DetachSubAudioInterface(e);
        if (extraSound_)
            engine_->DetachExtraAudioInterface(e);
        engine_->Destroy(e);
        engine_ = nullptr;
    }
    timerHolder_.Clear();
    mainSound_.Clear();
    subSound_.Clear();
    extraSound_.Clear();
    reader_.Clear();
    if (allocator_)
        VideoAllocator::destroy(allocator_);
    log_.Clear();
    decodeManager_.Clear();
}

bool VideoPlayer::create(VideoState* state, RIr::FileOpenerBase* opener, Log* log) {
    log_ = log;
    if (state && state->soundSystem()) {
        Ptr<VideoSoundOutput>* outputs[3] = {&mainSound_, &subSound_, &extraSound_};
        // A sound that cannot be made leaves its output null: the engine is then created without a
        // main output, and a missing sub or extra output is simply not attached.
        for (Ptr<VideoSoundOutput>* output : outputs) {
            Ptr<VideoSound> sound = AdoptRef(state->soundSystem()->createSound());
            if (sound)
                *output = AdoptRef(heap_ ? new (heap_) VideoSoundOutput(sound.Get())
                                         : new VideoSoundOutput(sound.Get()));
        }
    }
    if (state && !state->isSynchronous()) {
        decodeManager_ = state->decoderThread();
        // Without a reader thread reader_ stays null, and the check further down turns that into a
        // failed create.
        if (VideoReaderThread* readers = state->readerThread(opener))
            reader_ = AdoptRef(readers->createReader());
    } else {
        decodeManager_ = AdoptRef(new VideoDecodeManager);
        if (state)
            decodeManager_->setRunsPerStep(kSynchronousDecodeRuns);
        Ptr<VideoFileReaderOwner> owner = AdoptRef(new VideoFileReaderOwner(heap_, opener));
        reader_ = AdoptRef(owner->createReader());
    }
    // The engine is given this holder once, at creation. play can therefore exchange the timer
    // inside it without making a new engine.
    timerHolder_ = AdoptRef(new VideoTimerInterface(AdoptRef(new VideoTimer).Get()));
    // Set ahead of the checks, so a create that fails also leaves the player in kStopped, with
    // engine_ null.
    state_ = kStopped;
    if (!allocator_ || !reader_ || !decodeManager_) {
        Log::LogError(log ? log : GetGlobalLog(),
                      "VideoPlayer: the movie player's services could not be made\n");
        return false;
    }
    int32_t* e = VideoState::engineError();
    engine_ = VadMvEasyPlayer::Create(allocator_, reader_.Get(), timerHolder_.Get(), mainSound_.Get(), e);
    if (!engine_) {
        Log::LogError(log ? log : GetGlobalLog(), "VideoPlayer: the movie player could not be made\n");
        return false;
    }
    engine_->SetMasterTimerType(kMasterTimer, e);
    return true;
}

void VideoPlayer::setDecodeManager(VideoDecodeManager* manager) {
    decodeManager_ = manager;
}

uint64_t VideoPlayer::now() const {
    return uint64_t(clock_ ? clock_(clockUser_) : Timer::MicrosecondsNow());
}

// Install the clock before open or play. openTime_ comes from whichever clock is current, and a
// change before the header arrives would make the time-out subtract readings of two different
// clocks.
void VideoPlayer::setMicrosecondClock(MicrosecondClock clock, void* user) {
    clock_ = clock;
    clockUser_ = user;
}

// Shared by open and play. loop_, paused_ and openTimeout_ are not touched, so those settings
// carry over to the next movie.
void VideoPlayer::resetForOpen() {
    stopReason_ = kEnded;
    startFrame_ = 0;
    currentFrame_ = 0;
    state_ = kOpening;
    frameRequested_.store(false);
    subtitleChannel_ = -1;
    // With the stream and frame counts cleared, getCurrentFrame answers 0 and seek does nothing
    // until the new header has been read.
    movieInfo_ = VadMvStreamingParameters{};
    // frameInfo belongs to the upload; the number it publishes is what the main thread reads.
    shownFrame_.store(-1);
}

void VideoPlayer::open(const char* path) {
    if (!engine_) {
        // Fails at the next update.
        resetForOpen();
        return;
    }
    int32_t* e = VideoState::engineError();
    // The previous stream must have come to rest before its callback, cue list and file are
    // replaced.
    stopAndWait();
    // getInfo installs the callback again once it has read the new movie's cue table.
    engine_->SetCuePointCallback(nullptr, nullptr, e);
    pendingCuePoints_.clear();
    resetForOpen();
    engine_->SetFile(path, e);
    engine_->DecodeHeader(e);
    decodeManager_->addPlayer(this);
    if (subSound_)
        engine_->AttachSubAudioInterface(subSound_.Get(), e);
    if (extraSound_)
        engine_->AttachExtraAudioInterface(extraSound_.Get(), e);
    // Taken after stopAndWait, so time spent ending the previous stream does not count towards the
    // header time-out.
    openTime_ = now();
}

// Works in two ways. From kOpening to kStopping the current file is decoded again from its header,
// as in open but without SetFile. In the other states only the timer is exchanged, and nothing
// starts.
void VideoPlayer::play(VideoTimerBase* timer) {
    if (!engine_)
        return;
    int32_t* e = VideoState::engineError();
    if (InStates(state_, kOpening, kStopping)) {
        stopAndWait();
        engine_->SetCuePointCallback(nullptr, nullptr, e);
        pendingCuePoints_.clear();
        resetForOpen();
        timerHolder_->setTimer(timer ? timer : AdoptRef(new VideoTimer).Get());
        engine_->SetMasterTimerType(kMasterTimer, e);
        engine_->DecodeHeader(e);
        decodeManager_->addPlayer(this);
        openTime_ = now();
        return;
    }
    // A null timer keeps the one already held; a new stopwatch is made only when the holder has
    // none.
    if (timer && timer != timerHolder_->timer()) {
        timerHolder_->setTimer(timer);
        engine_->SetMasterTimerType(kMasterTimer, e);
    } else if (!timer && !timerHolder_->timer()) {
        timerHolder_->setTimer(AdoptRef(new VideoTimer).Get());
        engine_->SetMasterTimerType(kMasterTimer, e);
    }
}

// Does not enter the final state itself. kStopping holds while the decode manager finishes, and
// update later copies the reason into state_.
void VideoPlayer::fail(int32_t reason) {
    state_ = kStopping;
    stopReason_ = reason;
    decodeManager_->stopPlayer(this);
}

// Called by update for as long as the state is kOpening. The time-out and the error status are
// looked at only while GetMovieInfo still has no answer, so a header that arrives late but before
// this check is accepted.
void VideoPlayer::decodeHeader() {
    int32_t* e = VideoState::engineError();
    engine_->Update(e);
    decodeManager_->decodeStep(this);
    if (engine_->GetMovieInfo(&movieInfo_, e)) {
        // Refusing a movie without video here means that kHeaderKnown implies at least one video
        // stream.
        if (!movieInfo_.playable || movieInfo_.numVideoStreams == 0) {
            fail(kHeaderFailed);
            return;
        }
        videoWidth_ = movieInfo_.video.width;
        videoHeight_ = movieInfo_.video.height;
        hasAlpha_ = movieInfo_.numAlphaStreams > 0;
        state_ = kHeaderKnown;
        return;
    }
    // An openTimeout_ of 0 waits without limit. With 5,000,000 the open fails at the first update
    // more than five seconds after openTime_.
    if (openTimeout_ > 0 && now() - openTime_ > openTimeout_) {
        state_ = kStopping;
        // A time-out ends as kFailed, while a bad header or an engine error during opening ends as
        // kHeaderFailed.
        stopReason_ = kFailed;
        decodeManager_->stopPlayer(this);
        if (log_)
            Log::LogError(log_.Get(), "Decode ZUZ header timeout. Video file could be broken.\n");
        return;
    }
    if (engine_->GetStatus(e) == kVadMvEasyError)
        fail(kHeaderFailed);
}

// Does nothing in state 0 or in the end states 7 to 10, so a finished player stays as it is until
// an open, or a seek from kEnded, moves it back into the active range.
void VideoPlayer::update() {
    if (!InStates(state_, kOpening, kStopping))
        return;
    if (!engine_) {
        // Only an open reaches here without an engine.
        state_ = kHeaderFailed;
        return;
    }
    if (state_ == kOpening) {
        decodeHeader();
        return;
    }
    // Without a decoder thread a stop only ends through decode steps, and none is asked for.
    if (state_ == kStopping)
        decodeManager_->decodeStep(this);
    int32_t* e = VideoState::engineError();
    engine_->UpdatePlaybackTime(e);
    engine_->Update(e);
    const int32_t status = engine_->GetStatus(e);
    const uint32_t total = uint32_t(movieInfo_.video.totalFrames);
    if (status == kVadMvEasyStop || status == kVadMvEasyPlayEnd) {
        // The engine may report its stop while the manager is still busy with the player; the
        // state change then waits for a later update.
        if (!decodeManager_->isIdle(this))
            return;
        if (state_ == kStopping) {
            state_ = stopReason_;
        } else if (state_ == kRestarting && startFrame_ < total) {
            // The new run begins unpaused whatever paused_ says. The stored wish is applied again
            // further down, when the state turns to kPlaying.
            engine_->Pause(0, e);
            engine_->SetSeekFrame(int32_t(startFrame_), e);
            engine_->SetLoop(loop_, e);
            engine_->SetSubtitleChannel(subtitleChannel_, e);
            engine_->Start(e);
            decodeManager_->addPlayer(this);
            state_ = kStarted;
        } else {
            // Reached by playing to the end. A movie that reports 0 frames also comes here after
            // an audio-track change, because a startFrame_ of 0 is not below a total of 0.
            state_ = kEnded;
        }
        return;
    }
    if (status == kVadMvEasyError) {
        // kHeaderFailed survives as the more precise reason. Any other reason, even that of a
        // requested stop, is replaced by kFailed.
        if (stopReason_ != kHeaderFailed)
            stopReason_ = kFailed;
        state_ = kStopping;
        decodeManager_->stopPlayer(this);
        if (decodeManager_->isIdle(this)) {
            state_ = stopReason_;
            return;
        }
    }
    if (frameDelivered_.load(std::memory_order_acquire)) {
        // A delivered picture turns kStarted into kPlaying. Only then does paused_ reach the
        // engine and the timer learn at which frame the movie began.
        if (state_ == kStarted) {
            currentFrame_ = startFrame_;
            engine_->Pause(paused_.load(), e);
            state_ = kPlaying;
            if (VideoTimerBase* timer = timerHolder_->timer())
                timer->firstFrameShown(int32_t(startFrame_));
        }
        // A value of -1 means that no number has been published since the open, and currentFrame_
        // keeps what it had.
        const int32_t shown = shownFrame_.load(std::memory_order_acquire);
        if (shown >= 0)
            currentFrame_ = uint32_t(shown);
    }
    // One request pays for one decode step. Lowering the flag also makes isFrameReady false again,
    // so a caller has to ask isFrameReady before it calls update.
    if (frameRequested_.load()) {
        decodeManager_->decodeStep(this);
        frameRequested_.store(false);
    }
}

// Seek frame, subtitle channel and loop are handed over before Start, so values chosen earlier
// apply from the first picture. The player is not listed with the decode manager here: open and
// play have done so already, and seek does it itself.
void VideoPlayer::start() {
    if (state_ != kHeaderKnown || !engine_)
        return;
    int32_t* e = VideoState::engineError();
    engine_->SetSeekFrame(int32_t(startFrame_), e);
    engine_->SetSubtitleChannel(subtitleChannel_, e);
    engine_->SetLoop(loop_, e);
    engine_->Start(e);
    state_ = kStarted;
}

void VideoPlayer::seek(uint32_t frame) {
    const int32_t total = movieInfo_.video.totalFrames;
    // A movie that reports no frames has nowhere to seek to.
    if (!engine_ || total <= 0)
        return;
    if (InStates(state_, kHeaderKnown, kPlaying)) {
        // Wraps instead of clamping: with 300 frames, a seek to 310 starts at 10 and a seek to 300
        // starts at 0.
        startFrame_ = frame % uint32_t(total);
        state_ = kRestarting;
        // Only the stop is requested here; update restarts the engine once it has stopped and the
        // decoder is idle. From kHeaderKnown this begins playback without a call to start. While
        // the state is kRestarting, further seeks are ignored.
        engine_->Stop(VideoState::engineError());
    } else if (state_ == kEnded) {
        startFrame_ = frame % uint32_t(total);
        // start accepts no state but kHeaderKnown, so the ended player passes through it.
        state_ = kHeaderKnown;
        start();
        // Listed only once started: a decoder thread that stepped the ended engine first would
        // drop the player for good.
        decodeManager_->addPlayer(this);
    }
}

// A running movie is restarted at the frame it has reached, by the same route as seek. In
// kHeaderKnown nothing is running yet, so the track is passed on and the state stays ready for
// start.
void VideoPlayer::setAudioTrack(int32_t track) {
    if (!engine_ || !InStates(state_, kHeaderKnown, kPlaying))
        return;
    int32_t* e = VideoState::engineError();
    engine_->SetAudioTrack(track, e);
    const int32_t total = movieInfo_.video.totalFrames;
    startFrame_ = total > 0 ? currentFrame_ % uint32_t(total) : 0;
    if (state_ != kHeaderKnown) {
        state_ = kRestarting;
        engine_->Stop(e);
    }
}

// Only asks for the stop: the state reads kStopping until update finds the engine stopped and the
// decoder idle, and then becomes kStopped, or kFailed if the engine reports an error meanwhile.
void VideoPlayer::stop() {
    if (!engine_ || !InStates(state_, kOpening, kRestarting))
        return;
    state_ = kStopping;
    stopReason_ = kStopped;
    engine_->Stop(VideoState::engineError());
}

void VideoPlayer::pause(bool paused) {
    // Until the first upload the pause waits, so the first picture still shows.
    if (clearTexture_.load()) {
        pendingPause_.store(paused);
        return;
    }
    if (!engine_ || !InStates(state_, kHeaderKnown, kRestarting))
        return;
    // Stored as well as passed on, because update hands this value to the engine again after every
    // start or restart.
    paused_.store(paused ? 1 : 0);
    engine_->Pause(paused ? 1 : 0, VideoState::engineError());
}

void VideoPlayer::frameCopied() {
    // The number goes out before the flag, so an update that sees frameDelivered_ set also sees
    // this number or a newer one.
    shownFrame_.store(frameInfo_.frameNumber, std::memory_order_release);
    frameDelivered_.store(true, std::memory_order_release);
    // The exchange takes the wish once: a pause requested before the first upload takes effect
    // after this picture and is not repeated by later ones.
    if (pendingPause_.exchange(false)) {
        engine_->Pause(1, nullptr);
        paused_.store(1);
    }
}

// Blocks the calling thread until the decode manager is idle. The loop runs update instead of
// merely sleeping, because a manager without a thread comes to rest only through the decode steps
// update asks for.
void VideoPlayer::stopAndWait() {
    if (!engine_ || !InStates(state_, kOpening, kStopping))
        return;
    // Held in stopping (reason kept) so the updates below cannot restart the engine.
    state_ = kStopping;
    decodeManager_->stopPlayer(this);
    while (!decodeManager_->isIdle(this)) {
        update();
        ThreadSleep(1);
    }
    // update may already have settled the final state. If the manager was idle from the outset,
    // the loop never ran and the reason is copied here.
    if (state_ == kStopping)
        state_ = stopReason_;
}

void VideoPlayer::setSubtitleChannel(int32_t channel) {
    if (!engine_ || !InStates(state_, kHeaderKnown, kPlaying) || channel >= movieInfo_.numSubtitleChannels)
        return;
    if (channel == subtitleChannel_)
        return;
    // Every negative channel is stored as -1, so -5 following -1 counts as no change and does not
    // reach the engine.
    if (channel < 0) {
        if (subtitleChannel_ == -1)
            return;
        channel = -1;
    }
    subtitleChannel_ = channel;
    engine_->SetSubtitleChannel(channel, VideoState::engineError());
}

uint32_t VideoPlayer::getCurrentFrame() const {
    // A stream that played to its end stays at the picture it reached: a script that reads the
    // time in its stop handler reads how far it played. One stopped goes back to the start.
    if (state_ == kStopped || movieInfo_.numVideoStreams == 0)
        return 0;
    const int32_t total = movieInfo_.video.totalFrames;
    // Keeps the answer below the total: at 300 frames, a currentFrame_ of 300 reads as 0.
    return total > 0 ? currentFrame_ % uint32_t(total) : 0;
}

VideoTextureImage* VideoPlayer::createTextureImage(Render::TextureManager* manager) {
    if (!manager || !InStates(state_, kHeaderKnown, kRestarting))
        return nullptr;
    // The first upload to a new image clears it instead of copying a picture. Until that upload
    // takes the flag, pause only records its wish.
    clearTexture_.store(true);
    return VideoTextureImage::create(heap_, manager, this);
}

void VideoPlayer::requestFrame(Render::ImageBase* image, uint8_t* subtitle, uint32_t size) {
    if (!engine_ || !image || !InStates(state_, kHeaderKnown, kStopping))
        return;
    frameRequested_.store(true);
    // Lowered before the image is asked to update, since the render thread may deliver at any time
    // afterwards and its flag must not be wiped out.
    frameDelivered_.store(false);
    image->Update();
    // Subtitles are fetched while the movie plays unpaused or restarts; otherwise the caller's
    // buffer is left untouched.
    if (subtitle && size > 0 && movieInfo_.numSubtitleChannels > 0 && subtitleChannel_ >= 0 &&
        ((state_ == kPlaying && !paused_.load()) || state_ == kRestarting))
        engine_->GetSubtitle(subtitle, size, VideoState::engineError());
}

bool VideoPlayer::getInfo(VideoInfo* info) {
    if (!info || !engine_ || !InStates(state_, kHeaderKnown, kRestarting))
        return false;
    info->width = movieInfo_.video.width;
    info->height = movieInfo_.video.height;
    info->frameRate = uint32_t(movieInfo_.video.framerate);
    info->firstTrackSamplingRate =
        movieInfo_.numAudioStreams > 0 ? uint32_t(movieInfo_.audio[0].samplingRate) : 0;
    info->totalFrames = uint32_t(movieInfo_.video.totalFrames);
    info->subtitleChannels = movieInfo_.numSubtitleChannels;
    info->maxSubtitleSize = movieInfo_.maxSubtitleSize;
    // Both lists are filled only when they arrive empty, so one VideoInfo can be passed repeatedly
    // without collecting duplicates.
    if (info->audioTracks.empty()) {
        for (uint32_t t = 0; t < uint32_t(kVadMvAudioTracks); ++t) {
            // Silent slots are skipped but t stays the engine's track number: if only slots 0 and
            // 2 have channels, the list holds tracks 0 and 2.
            const VadMvStreamingAudio& a = movieInfo_.audio[t];
            if (a.numChannels != 0)
                info->audioTracks.push_back(
                    {t, uint32_t(a.samplingRate), uint32_t(a.numChannels), uint32_t(a.totalSamples)});
        }
    }
    int32_t* e = VideoState::engineError();
    if (info->cuePoints.empty()) {
        const VadMvCuePointTable* table = engine_->GetCuePointInfo(e);
        if (table && table->count > 0 && table->entries) {
            for (uint32_t i = 0; i < table->count; ++i) {
                VideoCuePoint cue;
                convertCuePoint(table->entries[i], &cue);
                info->cuePoints.push_back(std::move(cue));
            }
            // The callback is installed on this path alone. Cue points passed during playback are
            // therefore collected only after a getInfo with an empty cuePoints list, on a movie
            // that has cues.
            engine_->SetCuePointCallback(&VideoPlayer::CueCallback, this, e);
        }
    }
    return true;
}

void VideoPlayer::convertCuePoint(const VadMvCuePoint& entry, VideoCuePoint* out) {
    // The name is taken by its size, so it needs no terminator; a null name becomes an empty
    // string.
    out->name.assign(entry.name ? reinterpret_cast<const char*>(entry.name) : "",
                     entry.name ? entry.nameSize : 0);
    out->type = entry.cueType == 0 ? 1 : 0;
    out->time = int32_t(uint32_t(entry.time));
    out->parameters.clear();
    if (!entry.parameter)
        return;
    const std::string_view text(reinterpret_cast<const char*>(entry.parameter), entry.parameterSize);
    // Splits at commas, then at the first equals sign: "a=1,b=2" gives a with 1 and b with 2, and
    // "a=b=c" gives a with "b=c". A piece without an equals sign is stored with an empty value and
    // ends the list, so "a=1,b,c=3" yields only a and b.
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        const std::string_view piece =
            text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        const size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            out->parameters.push_back({std::string(piece), std::string()});
            return;
        }
        out->parameters.push_back(
            {std::string(piece.substr(0, equals)), std::string(piece.substr(equals + 1))});
        if (comma == std::string_view::npos)
            return;
        // After a trailing comma this equals the text's length, which substr still accepts; the
        // empty last piece becomes an entry with empty key and value.
        at = comma + 1;
    }
}

// user is the player that getInfo registered. The entry is converted to owned strings at once, so
// the waiting list does not point into the engine's data.
void VideoPlayer::CueCallback(VadMvEasyPlayer*, VadMvCuePoint* cue, void* user) {
    if (!cue)
        return;
    VideoCuePoint converted;
    convertCuePoint(*cue, &converted);
    static_cast<VideoPlayer*>(user)->pendingCuePoints_.push_back(std::move(converted));
}

// Replaces the caller's list instead of appending to it. With nothing pending the list is not
// touched, so a caller that reuses one must empty it itself.
void VideoPlayer::takeCuePoints(std::vector<VideoCuePoint>* out) {
    if (!out || pendingCuePoints_.empty())
        return;
    *out = pendingCuePoints_;
    pendingCuePoints_.clear();
}

// This and the two setters that follow work only between header and start. Unlike setAudioTrack
// they do not restart the engine, and a call in another state is dropped, not remembered.
void VideoPlayer::setSubAudioTrack(int32_t track) {
    if (engine_ && state_ == kHeaderKnown && subSound_)
        engine_->SetSubAudioTrack(track, VideoState::engineError());
}

void VideoPlayer::setExtraAudioTrack(int32_t track) {
    if (engine_ && state_ == kHeaderKnown && extraSound_)
        engine_->SetExtraAudioTrack(track, VideoState::engineError());
}

void VideoPlayer::setVoiceTrack(int32_t track) {
    if (engine_ && state_ == kHeaderKnown)
        engine_->SetVoiceTrack(track, VideoState::engineError());
}

// The wish is kept in every state, because start and the restart in update pass loop_ on.
void VideoPlayer::setLoop(bool loop) {
    loop_ = loop;
    if (engine_ && InStates(state_, kHeaderKnown, kPlaying))
        engine_->SetLoop(loop ? 1 : 0, VideoState::engineError());
}

// The three buffering setters keep no copy of their value, so a call made while there is no engine
// is lost.
void VideoPlayer::setBufferTime(float seconds) {
    if (engine_)
        engine_->SetBufferingTime(seconds, VideoState::engineError());
}

void VideoPlayer::setNumberOfFramePools(int32_t count) {
    if (engine_)
        engine_->SetNumberOfFramePools(count, VideoState::engineError());
}

void VideoPlayer::setReloadThresholdTime(float seconds) {
    if (engine_)
        engine_->SetReloadThresholdTime(seconds, VideoState::engineError());
}

// Without an engine nothing is written to out, so the caller should preset it.
void VideoPlayer::getBufferInfo(uint32_t out[3]) {
    if (!engine_)
        return;
    VadMvInputReport report{};
    engine_->GetInputBufferInfo(&report, VideoState::engineError());
    out[0] = report.bufferSize;
    out[1] = report.dataHeld;
    out[2] = report.reloadThreshold;
}

void VideoPlayer::setOpenTimeout(float seconds) {
    // Converts to microseconds: 2.5 becomes 2,500,000. Zero and negative values turn the time-out
    // off.
    openTimeout_ = seconds > 0.0f ? uint64_t(seconds * 1000000.0f) : 0;
}

RIr::SoundChannel* VideoPlayer::getSoundChannel(int32_t kind) {
    VideoSoundOutput* output = kind == 0   ? mainSound_.Get()
                               : kind == 1 ? subSound_.Get()
                               : kind == 2 ? extraSound_.Get()
                                           : nullptr;
    return output ? output->getChannel() : nullptr;
}

void VideoPlayer::setChannelOption(int32_t value) {
    // The renderer's channels take no option: the value has nowhere to go.
    (void)value;
}

} // namespace Media
} // namespace Rediduduv
