// VideoState: the loader state (type 33) shared by every video of the process. It starts the
// movie engine for the first state and stops it with the last, owns the video heap, the reader
// thread and the sound system players share, and reads DefineVideoStream tags.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "media/video/VideoCharacterFactory.h"
#include "media/video/VideoDecodeManager.h"
#include "media/video/VideoFileReader.h"
#include "media/video/VideoSoundSystem.h"
#include "rir/load/tags/MediaTagLoaders.h"
#include "text/state/State.h"

namespace Rediduduv {

class Heap;

namespace RIr {
class FileOpenerBase;
class SoundRenderer;
} // namespace RIr

namespace Render {
class TextureManager;
}

class Log;

namespace Media {

class VideoPlayer;
class VideoTimerBase;

class VideoState final : public RIr::State, public RIr::VideoTagSupport {
public:
    static constexpr int32_t kStateType = RIr::kStateVideo;
    static constexpr int32_t kEngineHandles = 8;

    // initializeEngine: this state counts as an engine user. The state keeps factory.
    VideoState(int32_t decodePriority, bool initializeEngine, VideoCharacterFactory* factory = nullptr);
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
    // The shared threads' owners, made on first use; null when they cannot be made.
    VideoReaderThread* readerThread(RIr::FileOpenerBase* opener);
    VideoDecoderThread* decoderThread();
    VideoDecoderThread* currentDecoderThread() const { return decoder_.Get(); }
    VideoCharacterFactory* getCharacterFactory() const { return characterFactory_.Get(); }
    // Forwards to the decoder thread; false without one.
    bool isBuffering();

    // A new player over the shared threads and sound (one reference), or null when memory runs
    // out; a player whose engine could not be made is returned and fails its open.
    VideoPlayer* createPlayer(RIr::FileOpenerBase* opener, Log* log);

    // Headless runs only (the host sets none of these). Synchronous: new players read and decode
    // on the caller's thread, so what a frame shows does not hang on thread timing.
    void setSynchronous(bool on) { synchronous_ = on; }
    bool isSynchronous() const { return synchronous_; }
    // The texture manager stream images use (else the image creator's).
    void setTextureManager(Render::TextureManager* manager) { textureManager_ = manager; }
    Render::TextureManager* getTextureManager() const { return textureManager_; }
    // The counter streams play by, in counts of frequency per second (else each player's own
    // stopwatch on the performance counter).
    using ClockFunction = int64_t (*)(void* user);
    void setPlayerClock(ClockFunction now, ClockFunction frequency, void* user) {
        clockNow_ = now;
        clockFrequency_ = frequency;
        clockUser_ = user;
    }
    // A new stopwatch on that counter (one reference); null without one.
    VideoTimerBase* createPlayerTimer() const;

    // The error cell the main thread's engine calls share; nothing reads it.
    static int32_t* engineError();
    int32_t decodePriority() const { return decodePriority_; }

    // Live states that started the engine (the engine runs while it is above 0).
    static int32_t engineUsers();

private:
    Heap* heap_ = nullptr;
    Ptr<VideoReaderThread> reader_;
    Ptr<VideoDecoderThread> decoder_;
    Ptr<VideoCharacterFactory> characterFactory_;
    Ptr<VideoSoundSystem> soundSystem_;
    Ptr<VideoReadNotifier> readNotifier_;
    int32_t decodePriority_;
    bool engineUser_;
    bool synchronous_ = false;
    Render::TextureManager* textureManager_ = nullptr;
    ClockFunction clockNow_ = nullptr;
    ClockFunction clockFrequency_ = nullptr;
    void* clockUser_ = nullptr;
};

} // namespace Media
} // namespace Rediduduv
