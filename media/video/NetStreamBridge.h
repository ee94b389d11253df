// NetStreamBridge: the native half of a script NetStream. It owns the stream's video player and
// the texture image that shows it, keeps the settings a script made before a player existed,
// registers with the movie so that each movie advance advances it, and turns what the player
// reports into the script's events: status codes, metadata, cue points and subtitles. It also
// puts the video's sound channels under a sprite's sound transform and makes the attached Video
// objects redraw.
//
// Main thread only (script calls and the movie's advance).
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/WeakRef.h"
#include "media/video/VideoPlayer.h"
#include "media/video/VideoTimer.h"
#include "rir/sound/MediaObject.h"

namespace Rediduduv {

namespace RIr {
class DisplayObjectBase;
class MovieImpl;
class Sprite;
} // namespace RIr

namespace Render {
class TextureManager;
}

namespace Media {

class VideoTextureImage;

// Receives what a stream reports (the script NetStream implements it).
class NetStreamListener : public RefCountBaseNTS<NetStreamListener, kStatVideo> {
public:
    ~NetStreamListener() override = default;
    virtual void onStatus(const char* code, const char* level) = 0;
    virtual void onMetaData(const VideoInfo& info) = 0;
    virtual void onCuePoint(const VideoCuePoint& cue) = 0;
    // The text ends at its first zero byte.
    virtual void onSubtitle(const char* text) = 0;
};

// What the bridge asks of an attached Video display object.
class NetStreamVideo {
public:
    // Fetch the bridge's picture again (the stream's header became known).
    virtual void refreshImage() = 0;

protected:
    ~NetStreamVideo() = default;
};

class NetStreamBridge final : public RIr::MediaObject {
public:
    enum Status : int32_t {
        kStatusPlayStart = 0,
        kStatusPlayStop = 1,
        kStatusSeekNotify = 2,
        kStatusStreamNotFound = 3,
        kStatusSeekInvalidTime = 4,
        kStatusInternalError = 5,
    };
    // The code text of a status number ("NetStream.Unknown" for others) and its level text.
    static const char* statusCode(int32_t status);
    static const char* statusLevel(int32_t status);

    explicit NetStreamBridge(NetStreamListener* listener) : listener_(listener) {}
    ~NetStreamBridge() override;

    // The listener is going: nothing more reaches it.
    void detachListener() { listener_ = nullptr; }

    // Opens name (relative to the movie's folder) on this stream's player, made on first use
    // through the movie's video state; nothing without a video state.
    void open(const char* name, RIr::MovieImpl* movie);
    void seek(float seconds, RIr::MovieImpl* movie);
    // Integer percentages for the main, sub and extra tracks.
    void setVolumes(int32_t main, int32_t sub, int32_t extra);
    // Lets the player go; the position goes back to the start.
    void close();

    // The movie's operations.
    void Advance() override;
    bool IsActive() const override;
    // The movie lets the stream go (it ended or stopped): the player goes, the position reached
    // stays readable until the script plays or closes the stream.
    void Stop() override;
    float GetTimeToNextUpdate() const override { return frameInterval_; }
    void Pause(bool paused) override;

    // The picture and its size, or null without a player or an image. No reference added.
    VideoTextureImage* getImage(int32_t* width, int32_t* height) const;
    // Attached Video objects (weakly held): appended once each.
    void attachVideo(RIr::DisplayObjectBase* video);
    Ptr<RIr::DisplayObjectBase> detachFirstVideo();
    size_t attachedVideoCount() const { return videos_.GetSize(); }

    // Stored here and forwarded to a player when there is one.
    void setLoop(bool loop);
    void setBufferTime(float seconds);
    void setNumberOfFramePools(int32_t count);
    void setReloadThresholdTime(float seconds);
    void setOpenTimeout(float seconds);
    // Forwarded to a player; nothing without one.
    void setAudioTrack(int32_t track);
    void setSubAudioTrack(int32_t track);
    void setExtraAudioTrack(int32_t track);
    void setVoiceTrack(int32_t track);
    void setSubtitleChannel(int32_t channel);
    void stop();
    // The player's picture; without a player the one a stream that ended or stopped reached.
    uint32_t getCurrentFrame() const;

    VideoPlayer* player() const { return player_.Get(); }
    const VideoInfo& info() const { return info_; }
    float frameInterval() const { return frameInterval_; }
    // The clock handed to the player at open (null: the player's own).
    void setTimer(VideoTimerBase* timer) { timer_ = timer; }
    // The texture manager new images use, when the video state names none.
    void setTextureManager(Render::TextureManager* manager) { textureManager_ = manager; }

private:
    void sendStatus(int32_t status);
    void releasePlayer();
    void attachSoundChannels();
    void refreshVideos(bool fetchImage);
    void freeSubtitleBuffers();
    RIr::Sprite* soundSprite() const;

    NetStreamListener* listener_;
    WeakRef<RIr::DisplayObjectBase> movieSprite_, soundSprite_;
    Array<WeakRef<RIr::DisplayObjectBase>> videos_;
    Ptr<VideoPlayer> player_;
    VideoInfo info_;
    Ptr<VideoTimerBase> timer_;
    float frameInterval_ = 1.0f / 12.0f;
    std::vector<VideoCuePoint> cuePoints_;
    std::vector<uint8_t> lastSubtitle_, subtitleBuffer_;
    Render::TextureManager* textureManager_ = nullptr;
    Ptr<VideoTextureImage> image_;
    bool loop_ = false;
    int32_t numberOfFramePools_ = 2;
    float bufferTime_ = 0.0f;
    float reloadThresholdTime_ = 0.8f;
    float openTimeout_ = 5.0f;
    float seekTime_ = 0.0f;
    uint32_t reachedFrame_ = 0;
    bool frameReady_ = false;
    bool seekNotified_ = true;
    bool notFoundSent_ = false;
};

} // namespace Media
} // namespace Rediduduv
