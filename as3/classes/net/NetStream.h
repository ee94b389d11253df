// flash.net.NetStream: a script's video stream. The stream bridge of the video layer does the
// playing; this class keeps the script-side copies of its settings, the three client callbacks,
// and turns what the bridge reports into "netStatus" events and callback calls. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"
#include "kernel/ref/Ptr.h"
#include "media/video/NetStreamBridge.h"
#include "media/video/VideoTextureImage.h"
#include "media/video/VideoTimer.h"

namespace Rediduduv {
namespace AS3 {

class NetStream;

// The bridge's listener of one NetStream. The NetStream cuts the link before it goes, so a
// report after that reaches nothing.
class NetStreamScriptListener final : public Media::NetStreamListener {
public:
    explicit NetStreamScriptListener(NetStream* owner) : owner_(owner) {}
    void onStatus(const char* code, const char* level) override;
    void onMetaData(const Media::VideoInfo& info) override;
    void onCuePoint(const Media::VideoCuePoint& cue) override;
    void onSubtitle(const char* text) override;
    void releaseOwner() { owner_ = nullptr; }

private:
    NetStream* owner_;
};

class NetStream : public EventDispatcher {
public:
    enum Callback : uint32_t { kOnMetaData = 0, kOnCuePoint = 1, kOnSubtitle = 2, kCallbackCount = 3 };

    explicit NetStream(InstanceTraits* traits);
    ~NetStream() override;
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    static NetStream* FromValue(const AS3Value& value);

    // The constructor's step: the listener and the bridge; false when memory ran out.
    bool Construct();

    Media::NetStreamBridge* GetBridge() const { return bridge_.Get(); }
    const AS3Value& GetCallback(Callback which) const { return callbacks_[which]; }
    // For each callback name found on client (public names), that function; null or a value
    // that is not an object changes nothing.
    void SetClient(const AS3Value& client);

    // The listener's reports.
    void OnStatus(const char* code, const char* level);
    void OnMetaData(const Media::VideoInfo& info);
    void OnCuePoint(const Media::VideoCuePoint& cue);
    void OnSubtitle(const char* text);

    // Stream name and the movie of the running script.
    void Play(const AS3Value& name);
    void Close(bool destroy);
    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }
    // Volumes (0..1 and up) pushed to the bridge as integer percentages.
    void ApplyVolumes();

    // Script-side copies (the bridge keeps its own).
    float bufferTime = 0.1f;
    float reloadThresholdTime = 0.08f;
    int32_t numberOfFramePools = 2;
    float openTimeout = 5.0f;
    bool loop = false;
    int32_t audioTrack = 0, subAudioTrack = 0, extraAudioTrack = 0, voiceTrack = 0;
    int32_t subtitleTrack = 0;
    double volume = 1.0, subVolume = 0.0, extraVolume = 0.0;

private:
    // Calls a set callback with one argument; an exception it leaves is logged and cleared.
    void CallCallback(Callback which, const AS3Value& argument);

    Ptr<Media::NetStreamBridge> bridge_;
    Ptr<NetStreamScriptListener> listener_;
    bool paused_ = false;
    AS3Value callbacks_[kCallbackCount];
};

extern const NativeClassDesc kNetStreamClassDesc;

} // namespace AS3
} // namespace Rediduduv
