// VideoDecodeManager: the list of movie players that still decode. The plain manager decodes on
// the caller's thread when a player steps; VideoDecoderThread decodes every listed player in turn
// on one shared worker thread, which ends when its list empties and starts again with the next
// player. Players are listed from their open (or restart) until the engine has nothing left.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/Mutex.h"
#include "movie/engine/VadMvPly.h"

namespace Rediduduv {

class Heap;
class Thread;

namespace Media {

class VideoPlayer;

// The plain manager runs on the main thread only.
class VideoDecodeManager : public RefCountBaseNTS<VideoDecodeManager, kStatVideo> {
public:
    VideoDecodeManager() = default;
    ~VideoDecodeManager() override = default;

    // Appends the player (no duplicate check).
    virtual void addPlayer(VideoPlayer* player);
    // Stops a listed player's engine and steps it.
    virtual void stopPlayer(VideoPlayer* player);
    // True when the player has nothing left to decode (runs a step first).
    virtual bool isIdle(VideoPlayer* player);
    // Decodes a listed player once; a player with nothing left is dropped. True while it decodes.
    virtual bool decodeStep(VideoPlayer* player);
    // Each listed player's input buffer record, in list order.
    void getBufferStats(std::vector<VadMvInputReport>* out);
    // True when a listed player's input holds no more than its reload threshold.
    bool isBuffering();
    // Pauses or resumes every listed player; players paused before keep their pause.
    void pauseAll(bool pause);

    bool isListed(VideoPlayer* player);
    size_t playerCount();
    // Engine decode runs each step of the plain manager makes (1 by default): a synchronous
    // player gets in one step what a decoder thread would have done between two frames.
    void setRunsPerStep(uint32_t runs) { runsPerStep_ = runs ? runs : 1; }

protected:
    // The lock that guards the list; none for the plain manager.
    virtual Mutex* listLock() { return nullptr; }

    std::vector<VideoPlayer*> players_;

private:
    std::vector<VideoPlayer*> alreadyPaused_;
    bool allPaused_ = false;
    uint32_t runsPerStep_ = 1;
};

// Players are added and stopped on the main thread; the worker runs the decode steps. lock_
// guards players_ and running_; the decode steps run outside it.
class VideoDecoderThread final : public VideoDecodeManager {
public:
    static constexpr size_t kStackSize = 0x10000;

    VideoDecoderThread(Heap* heap, int32_t priority);
    // Waits for a worker that is still ending.
    ~VideoDecoderThread() override;

    // Lists the player once and starts the worker when none runs. A worker that cannot start
    // is logged and the player is stopped and not listed, so nothing waits for it.
    void addPlayer(VideoPlayer* player) override;
    // Stops a listed player's engine; the worker drops it when its decoding has ended.
    void stopPlayer(VideoPlayer* player) override;
    bool isIdle(VideoPlayer* player) override;
    // Decoding belongs to the worker.
    bool decodeStep(VideoPlayer* player) override;

    bool threadRunning();

protected:
    Mutex* listLock() override { return &lock_; }

private:
    static int32_t ThreadMain(Thread* thread, void* user);
    void run();

    Heap* heap_;
    int32_t priority_;
    Mutex lock_{true};
    Ptr<Thread> thread_;
    bool running_ = false;
};

} // namespace Media
} // namespace Rediduduv
