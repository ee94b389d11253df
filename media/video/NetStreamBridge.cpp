/*
 * Drives one video player from the movie's advances and turns the state it polls into listener
 * calls. open() resolves the address, makes the player on first use and registers the bridge with
 * the movie. Advance() then updates the player, reports its state, passes on cue points and
 * subtitles, requests a picture and makes the attached videos redraw. Playback settings live in
 * members, so they outlast a player and are given to the next one. Listener calls can close the
 * stream, so player_ is tested again after them.
 */
#include "media/video/NetStreamBridge.h"

#include <cstring>
#include <string>

#include "kernel/string/String.h"
#include "media/video/VideoState.h"
#include "media/video/VideoTextureImage.h"
#include "media/video/VideoTimer.h"
#include "render/image/RenderImageCreator.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/display/Sprite.h"
#include "rir/load/LoadStates.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/movie/MovieImpl.h"
#include "rir/sound/SoundChannel.h"
#include "rir/state/ImageCreatorState.h"

namespace Rediduduv {
namespace Media {

namespace {

struct NetStreamStatusRow {
    const char* code;
    bool error;
};

// Indexed by the Status value, so the rows must stay in the order of that enum: status 3 reads
// "NetStream.Play.StreamNotFound" and is an error.
const NetStreamStatusRow kNetStreamStatusRows[] = {
    {"NetStream.Play.Start", false},      {"NetStream.Play.Stop", false},
    {"NetStream.Seek.Notify", false},     {"NetStream.Play.StreamNotFound", true},
    {"NetStream.Seek.InvalidTime", true}, {"NetStream.Play.InternalError", true},
};

constexpr int32_t kNetStreamStatusCount =
    int32_t(sizeof(kNetStreamStatusRows) / sizeof(kNetStreamStatusRows[0]));

// The track's effective level of sprite: main from the volume, sub and extra from the second
// and third values.
float NetStreamTrackLevel(const RIr::Sprite* sprite, int32_t track) {
    // Callers pass tracks 0 to 2; any number other than 0 or 1 takes the third value.
    switch (track) {
    case 0:
        return sprite->GetEffectiveVolume();
    case 1:
        return sprite->GetEffectiveSecondValue();
    default:
        return sprite->GetEffectiveThirdValue();
    }
}

} // namespace

const char* NetStreamBridge::statusCode(int32_t status) {
    return status >= 0 && status < kNetStreamStatusCount ? kNetStreamStatusRows[status].code
                                                         : "NetStream.Unknown";
}

// The range test comes before the table read, so an unknown number such as 6 gives "status" beside
// the code "NetStream.Unknown".
const char* NetStreamBridge::statusLevel(int32_t status) {
    return status >= 0 && status < kNetStreamStatusCount && kNetStreamStatusRows[status].error ? "error"
                                                                                               : "status";
}

NetStreamBridge::~NetStreamBridge() {
    close();
}

void NetStreamBridge::sendStatus(int32_t status) {
    if (listener_)
        listener_->onStatus(statusCode(status), statusLevel(status));
}

// The first open makes, configures and registers the player; a later one reuses the player that is
// still there and only opens the new address on it. When no player can be made, it returns before
// anything is opened or registered.
void NetStreamBridge::open(const char* name, RIr::MovieImpl* movie) {
    if (!name || !movie)
        return;
    Ptr<RIr::LoadStates> states = movie->MakeLoadStates();
    String directory;
    movie->GetMovieDirectory(&directory);
    String url;
    if (states)
        states->BuildURL(&url, RIr::LocationInfo(RIr::LocationInfo::kUseLoad, String(name), directory));
    else
        url = name;

    RIr::DisplayObjectBase* rootObject = movie->GetRootSprite();
    // A guess of 12 pictures per second until the header tells the real rate.
    frameInterval_ = 1.0f / 12.0f;
    // A seek asked for before this open is forgotten; one made afterwards, while the header is
    // still loading, is kept here for Advance().
    seekTime_ = 0.0f;
    reachedFrame_ = 0;
    info_.cuePoints.clear();
    info_.audioTracks.clear();
    // The image is detached while its player still exists. Advance() makes an image only when
    // there is none, so clearing it gives the new stream one of its own.
    if (image_ && player_)
        image_->detach();
    image_.Clear();
    frameReady_ = false;

    if (!player_) {
        Ptr<RIr::State> videoState = AdoptRef(movie->GetState(RIr::kStateVideo));
        VideoState* video = VideoState::FromState(videoState.Get());
        if (!video)
            return;
        // A manager that is already set wins; the video state is asked next and the movie's image
        // creator last.
        if (!textureManager_)
            textureManager_ = video->getTextureManager();
        if (!textureManager_) {
            Ptr<RIr::ImageCreatorState> creator = movie->GetStateAs<RIr::ImageCreatorState>();
            if (creator && creator->GetRenderImageCreator())
                textureManager_ = creator->GetRenderImageCreator()->GetTextureManager();
        }
        Ptr<RIr::FileOpenerBase> opener =
            AdoptRef(static_cast<RIr::FileOpenerBase*>(movie->GetState(RIr::kStateFileOpener)));
        // A clock given through setTimer(), or left from an earlier player, is used again.
        if (!timer_)
            timer_ = AdoptRef(video->createPlayerTimer());
        player_ = AdoptRef(video->createPlayer(opener.Get(), movie->GetLog()));
        if (!player_)
            return;
        player_->play(timer_.Get());
        // Settings made while there was no player take effect here.
        player_->setBufferTime(bufferTime_);
        player_->setNumberOfFramePools(numberOfFramePools_);
        player_->setReloadThresholdTime(reloadThresholdTime_);
        player_->setOpenTimeout(openTimeout_);
        movieSprite_ = rootObject && rootObject->IsSprite() ? rootObject : nullptr;
        // Done only for a new player, so a reused one is not registered a second time.
        movie->AddMediaObject(this);
    }
    player_->open(url.ToCStr());
    player_->setLoop(loop_);
    freeSubtitleBuffers();
    // True means that no seek awaits its answer, so plain playback sends no seek status.
    seekNotified_ = true;
    notFoundSent_ = false;
    // A sound sprite that is still alive is kept; otherwise the movie's root takes its place.
    if (!soundSprite_.Lock())
        soundSprite_ = movie->GetRootSprite();
}

// Gives the held object if it is a player sprite, else its parent if that is one, else null. The
// result carries no reference, so it is for immediate use.
RIr::Sprite* NetStreamBridge::soundSprite() const {
    WeakRef<RIr::DisplayObjectBase> held(soundSprite_);
    Ptr<RIr::DisplayObjectBase> object = held.Lock();
    if (!object)
        return nullptr;
    // Checked casts: a sprite-flagged object need not be a player sprite.
    if (auto* sprite = dynamic_cast<RIr::Sprite*>(object.Get()))
        return sprite;
    return dynamic_cast<RIr::Sprite*>(object->GetParent());
}

// Runs when the header becomes known and after a seek. Each channel gets its level before it joins
// the sprite's active sounds; tracks without a channel are passed over.
void NetStreamBridge::attachSoundChannels() {
    if (!player_)
        return;
    RIr::Sprite* sprite = soundSprite();
    for (int32_t track = 0; track < 3; ++track) {
        RIr::SoundChannel* channel = player_->getSoundChannel(track);
        if (!sprite || !channel)
            continue;
        channel->SetVolume(NetStreamTrackLevel(sprite, track));
        sprite->AddActiveSound(channel, nullptr, nullptr);
    }
}

// With fetchImage the videos take the bridge's picture again; without it they are only marked for
// redrawing. Slots of dead objects are emptied rather than removed, so the indices hold during the
// loop and attachVideo() can refill them.
void NetStreamBridge::refreshVideos(bool fetchImage) {
    for (size_t i = 0; i < videos_.GetSize(); ++i) {
        Ptr<RIr::DisplayObjectBase> video = videos_[i].Lock();
        if (!video) {
            videos_[i].Clear();
            continue;
        }
        if (fetchImage) {
            // A cast across to the interface: attached objects that do not implement it are
            // skipped.
            if (auto* target = dynamic_cast<NetStreamVideo*>(video.Get()))
                target->refreshImage();
            continue;
        }
        // Flipping the visibility there and back marks the object for redrawing.
        const bool visible = video->GetVisible();
        video->SetVisible(!visible);
        video->SetVisible(visible);
    }
}

// Swapping with an empty vector gives the memory back, which clear() would not. Empty is also the
// sign on which Advance() allocates again.
void NetStreamBridge::freeSubtitleBuffers() {
    std::vector<uint8_t>().swap(lastSubtitle_);
    std::vector<uint8_t>().swap(subtitleBuffer_);
}

void NetStreamBridge::Advance() {
    if (!player_)
        return;
    // Held: a listener's callback may close this stream.
    Ptr<NetStreamBridge> self(this);
    // Read before update(), so it describes the player as the previous advance left it.
    frameReady_ = player_->isFrameReady();
    player_->update();
    // Read once: the switch and the cue point test below both work on this value, even if start()
    // or a callback changes the player's state.
    const int32_t state = player_->getState();
    switch (state) {
    case VideoPlayer::kHeaderKnown:
        if (!image_) {
            image_ = AdoptRef(player_->createTextureImage(textureManager_));
            if (image_) {
                player_->getInfo(&info_);
                // The rate counts pictures per thousand seconds: 30000 gives 0.9 * 1000 / 30000 =
                // 0.03 s, a tenth less than the 0.0333 s a picture lasts.
                if (info_.frameRate > 0)
                    frameInterval_ = 0.9f * 1000.0f / float(info_.frameRate);
            }
        }
        // Carries out a seek that came before the header, when the rate needed to turn seconds
        // into a frame was unknown.
        if (seekTime_ > 0.0f)
            player_->seek(uint32_t(float(info_.frameRate) / 1000.0f * seekTime_));
        // Sound and picture are in place before the listener hears of the start.
        attachSoundChannels();
        refreshVideos(true);
        sendStatus(kStatusPlayStart);
        if (listener_)
            listener_->onMetaData(info_);
        // Either callback above may have closed the stream.
        if (player_)
            player_->start();
        break;
    case VideoPlayer::kPlaying:
        // The seek is confirmed once, and only when a picture is ready to show.
        if (!seekNotified_ && frameReady_) {
            seekNotified_ = true;
            sendStatus(kStatusSeekNotify);
        }
        break;
    case VideoPlayer::kEnded:
    case VideoPlayer::kStopped:
        // A seek still unanswered when playback ends is reported as invalid, ahead of the stop
        // status.
        if (!seekNotified_) {
            seekNotified_ = true;
            sendStatus(kStatusSeekInvalidTime);
        }
        sendStatus(kStatusPlayStop);
        break;
    case VideoPlayer::kHeaderFailed:
        // The failed state can be seen on several advances; the flag, reset by open(), lets the
        // status out once.
        if (!notFoundSent_) {
            notFoundSent_ = true;
            sendStatus(kStatusStreamNotFound);
        }
        break;
    case VideoPlayer::kFailed:
        sendStatus(kStatusInternalError);
        break;
    default:
        break;
    }
    if (!player_) // closed by a callback
        return;
    if (state == VideoPlayer::kHeaderKnown || state == VideoPlayer::kPlaying) {
        cuePoints_.clear();
        player_->takeCuePoints(&cuePoints_);
        for (const VideoCuePoint& cue : cuePoints_) {
            // Tested for each cue, since a callback may detach the listener.
            if (!listener_)
                break;
            listener_->onCuePoint(cue);
        }
        if (!player_)
            return;
    }
    const int32_t size = info_.maxSubtitleSize;
    if (listener_ && size > 0) {
        if (subtitleBuffer_.empty())
            subtitleBuffer_.assign(size_t(size), 0);
        if (lastSubtitle_.empty())
            lastSubtitle_.assign(size_t(size), 0);
        player_->requestFrame(image_.Get(), subtitleBuffer_.data(), uint32_t(size));
        // The whole buffer is compared, so only a change is reported. Both buffers start as zeros:
        // a stream that opens without text sends nothing, while a text that later vanishes sends
        // an empty string.
        if (std::memcmp(subtitleBuffer_.data(), lastSubtitle_.data(), size_t(size)) != 0) {
            std::memcpy(lastSubtitle_.data(), subtitleBuffer_.data(), size_t(size));
            // The text ends at the first zero byte inside the buffer.
            const void* end = std::memchr(lastSubtitle_.data(), 0, size_t(size));
            // With no zero byte the text fills the buffer, and the std::string copy supplies the
            // terminator that c_str() needs.
            const size_t length =
                end ? size_t(static_cast<const uint8_t*>(end) - lastSubtitle_.data()) : size_t(size);
            std::string text(reinterpret_cast<const char*>(lastSubtitle_.data()), length);
            listener_->onSubtitle(text.c_str());
        }
    } else {
        // Pictures are requested even when nobody listens or the stream has no subtitles.
        player_->requestFrame(image_.Get(), nullptr, 0);
    }
    refreshVideos(false);
}

bool NetStreamBridge::IsActive() const {
    if (!player_)
        return false;
    const int32_t state = player_->getState();
    // A range test, so it depends on the order of the player's state values.
    return state >= VideoPlayer::kOpening && state <= VideoPlayer::kStopping;
}

void NetStreamBridge::Pause(bool paused) {
    if (player_)
        player_->pause(paused);
}

// The size in the stream's info comes first; the image's own size stands in for a side that is not
// positive.
VideoTextureImage* NetStreamBridge::getImage(int32_t* width, int32_t* height) const {
    if (!player_ || !image_)
        return nullptr;
    if (width)
        *width = info_.width > 0 ? info_.width : int32_t(image_->GetSize().width);
    if (height)
        *height = info_.height > 0 ? info_.height : int32_t(image_->GetSize().height);
    return image_.Get();
}

void NetStreamBridge::attachVideo(RIr::DisplayObjectBase* video) {
    if (!video)
        return;
    // The whole list is searched for the video before a slot is filled, or an earlier empty slot
    // would take a duplicate. The same pass empties the slots of dead objects for the second loop.
    for (size_t i = 0; i < videos_.GetSize(); ++i) {
        Ptr<RIr::DisplayObjectBase> held = videos_[i].Lock();
        if (!held)
            videos_[i].Clear();
        else if (held.Get() == video)
            return;
    }
    // Emptied slots are used again.
    for (size_t i = 0; i < videos_.GetSize(); ++i)
        if (!videos_[i].HasProxy()) {
            videos_[i] = video;
            return;
        }
    videos_.PushBack(WeakRef<RIr::DisplayObjectBase>(video));
}

// Null means an empty list or a first object that has died; in the second case its entry is still
// removed.
Ptr<RIr::DisplayObjectBase> NetStreamBridge::detachFirstVideo() {
    if (videos_.GetSize() == 0)
        return nullptr;
    Ptr<RIr::DisplayObjectBase> first = videos_[0].Lock();
    videos_.RemoveAt(0);
    if (image_ && player_)
        image_->detach();
    image_.Clear();
    return first;
}

// The time is stored even when the player cannot seek yet, and Advance() applies it once the
// header is known. Clearing seekNotified_ makes Advance() answer this seek with a status.
void NetStreamBridge::seek(float seconds, RIr::MovieImpl* movie) {
    seekTime_ = seconds;
    if (!player_)
        return;
    seekNotified_ = false;
    const int32_t state = player_->getState();
    if (state == VideoPlayer::kHeaderKnown || state == VideoPlayer::kPlaying ||
        state == VideoPlayer::kStopping || state == VideoPlayer::kEnded) {
        // Seconds become a frame number, cut down to a whole one: rate 29970 and 10 s give 299.7,
        // so frame 299.
        player_->seek(uint32_t(float(info_.frameRate) / 1000.0f * seekTime_));
        // Registers the ended stream with the movie again so that it is advanced from the new
        // position.
        if (state == VideoPlayer::kEnded && movie)
            movie->AddMediaObject(this);
    }
    attachSoundChannels();
}

void NetStreamBridge::setVolumes(int32_t main, int32_t sub, int32_t extra) {
    RIr::Sprite* sprite = soundSprite();
    if (!sprite || !player_)
        return;
    // The percentages go to the sprite first; the channels then get the effective levels read back
    // from it. Without a player the sprite is left alone too.
    sprite->SetSoundTransform(main, sub, extra);
    for (int32_t track = 0; track < 3; ++track)
        if (RIr::SoundChannel* channel = player_->getSoundChannel(track))
            channel->SetVolume(NetStreamTrackLevel(sprite, track));
}

// Shared by close() and Stop(), which differ in what they do with reachedFrame_. The image is
// detached and dropped before the player it belongs to.
void NetStreamBridge::releasePlayer() {
    if (image_ && player_)
        image_->detach();
    image_.Clear();
    player_.Clear();
    freeSubtitleBuffers();
}

void NetStreamBridge::close() {
    releasePlayer();
    reachedFrame_ = 0;
}

void NetStreamBridge::Stop() {
    // Read while the player exists. A stream let go at frame 240 goes on reporting 240 until
    // open() or close() resets it, and a second Stop() keeps the number.
    const uint32_t reached = getCurrentFrame();
    releasePlayer();
    reachedFrame_ = reached;
}

// open() passes the loop flag on every time, but the four settings below only to a new player; a
// reused one already has them.
void NetStreamBridge::setLoop(bool loop) {
    loop_ = loop;
    if (player_)
        player_->setLoop(loop);
}

void NetStreamBridge::setBufferTime(float seconds) {
    bufferTime_ = seconds;
    if (player_)
        player_->setBufferTime(seconds);
}

void NetStreamBridge::setNumberOfFramePools(int32_t count) {
    numberOfFramePools_ = count;
    if (player_)
        player_->setNumberOfFramePools(count);
}

void NetStreamBridge::setReloadThresholdTime(float seconds) {
    reloadThresholdTime_ = seconds;
    if (player_)
        player_->setReloadThresholdTime(seconds);
}

void NetStreamBridge::setOpenTimeout(float seconds) {
    openTimeout_ = seconds;
    if (player_)
        player_->setOpenTimeout(seconds);
}

// This and the four selections below are not stored, so they must be made again for a new player.
void NetStreamBridge::setAudioTrack(int32_t track) {
    if (player_)
        player_->setAudioTrack(track);
}

void NetStreamBridge::setSubAudioTrack(int32_t track) {
    if (player_)
        player_->setSubAudioTrack(track);
}

void NetStreamBridge::setExtraAudioTrack(int32_t track) {
    if (player_)
        player_->setExtraAudioTrack(track);
}

void NetStreamBridge::setVoiceTrack(int32_t track) {
    if (player_)
        player_->setVoiceTrack(track);
}

void NetStreamBridge::setSubtitleChannel(int32_t channel) {
    if (player_)
        player_->setSubtitleChannel(channel);
}

// Asks the player to stop but keeps it, so Advance() can still report the stop; Stop() is the one
// that lets it go.
void NetStreamBridge::stop() {
    if (player_)
        player_->stop();
}

uint32_t NetStreamBridge::getCurrentFrame() const {
    return player_ ? player_->getCurrentFrame() : reachedFrame_;
}

} // namespace Media
} // namespace Rediduduv
