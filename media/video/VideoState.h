// VideoState: the loader state (type 33) shared by every video of the process. It starts the
// movie engine for the first state and stops it with the last, owns the video heap, the reader
// thread and the sound system players share, and reads DefineVideoStream tags.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "media/video/VideoFileReader.h"
#include "media/video/VideoSoundSystem.h"
#include "rir/load/tags/MediaTagLoaders.h"
#include "rir/state/State.h"

namespace Rediduduv {

class Heap;

namespace RIr {
class SoundRenderer;
}

namespace Media {

class VideoState final : public RIr::State, public RIr::VideoTagSupport {
public:
    static constexpr int32_t kStateType = RIr::kStateVideo;
    static constexpr int32_t kEngineHandles = 8;

    // initializeEngine: this state counts as an engine user.
    VideoState(int32_t decodePriority, bool initializeEngine);
    ~VideoState() override;

    static VideoState* FromState(RIr::State* state) {
        return state && state->GetStateType() == kStateType ? static_cast<VideoState*>(state) : nullptr;
    }

    // A renderer that plays video sound by itself (capability bit 1) gets no sound system.
    void setSoundRenderer(RIr::SoundRenderer* renderer);
    void setReadNotifier(VideoReadNotifier* notifier);
    // Forwards to the reader thread; nothing without one.
    void setReadingEnabled(bool enabled);
    void DefineVideoStream(RIr::LoadProcess* process, const RIr::TagInfo* info) override;

    Heap* getHeap() const { return heap_; }
    VideoSoundSystem* soundSystem() const { return soundSystem_.Get(); }
    VideoReaderThread* readerThread() const { return reader_.Get(); }
    int32_t decodePriority() const { return decodePriority_; }

    // Live states that started the engine (the engine runs while it is above 0).
    static int32_t engineUsers();

private:
    Heap* heap_ = nullptr;
    Ptr<VideoReaderThread> reader_;
    Ptr<VideoSoundSystem> soundSystem_;
    Ptr<VideoReadNotifier> readNotifier_;
    int32_t decodePriority_;
    bool engineUser_;
};

} // namespace Media
} // namespace Rediduduv
