/*
 * Drives the engines of listed players until a decode run returns 0, which is what takes a player
 * off the list. In the plain manager a step decodes on the calling thread, so isIdle and
 * stopPlayer also move decoding forward. In VideoDecoderThread, addPlayer starts a worker whose
 * loop does the decoding, and isIdle just looks at the list. The statistics and pause calls are
 * shared by both and reach the list through listLock(), which the worker also takes when it reads
 * or shrinks the list.
 */
#include "media/video/VideoDecodeManager.h"

#include <algorithm>

#include "kernel/log/Log.h"
#include "kernel/thread/Thread.h"
#include "media/video/VideoPlayer.h"
#include "movie/engine/player/VadMvEasyPlayer.h"

namespace Rediduduv {
namespace Media {

namespace {

bool Contains(const std::vector<VideoPlayer*>& list, VideoPlayer* player) {
    return std::find(list.begin(), list.end(), player) != list.end();
}

// Erases the first match only; a player that is not listed is no error.
void Remove(std::vector<VideoPlayer*>* list, VideoPlayer* player) {
    auto it = std::find(list->begin(), list->end(), player);
    if (it != list->end())
        list->erase(it);
}

// The decode side passes no error cell: the main thread's calls write the shared one.
int32_t Decode(VideoPlayer* player) {
    // A player without an engine gives 0, so the callers treat it as finished and drop it.
    return player->engine() ? player->engine()->ExecuteDecode(nullptr) : 0;
}

} // namespace

// ---- the plain manager ----

void VideoDecodeManager::addPlayer(VideoPlayer* player) {
    if (player)
        players_.push_back(player);
}

void VideoDecodeManager::stopPlayer(VideoPlayer* player) {
    // An unlisted player's engine is left alone. For a listed one the step after Stop lets the
    // engine act on the stop and drops the player if nothing is left.
    if (!isListed(player))
        return;
    if (player->engine())
        player->engine()->Stop(nullptr);
    decodeStep(player);
}

bool VideoDecodeManager::isIdle(VideoPlayer* player) {
    return !decodeStep(player);
}

bool VideoDecodeManager::decodeStep(VideoPlayer* player) {
    if (!Contains(players_, player))
        return false;
    // The first run that returns 0 ends the step: with three runs per step and a 0 from the
    // second, the player is dropped and the third run is not made.
    for (uint32_t run = 0; run < runsPerStep_; ++run)
        if (!Decode(player)) {
            Remove(&players_, player);
            return false;
        }
    return true;
}

bool VideoDecodeManager::isListed(VideoPlayer* player) {
    MutexLocker locker(listLock());
    return Contains(players_, player);
}

size_t VideoDecodeManager::playerCount() {
    MutexLocker locker(listLock());
    return players_.size();
}

void VideoDecodeManager::getBufferStats(std::vector<VadMvInputReport>* out) {
    out->clear();
    MutexLocker locker(listLock());
    for (VideoPlayer* player : players_) {
        uint32_t values[3] = {};
        player->getBufferInfo(values);
        out->push_back({values[0], values[1], values[2]});
    }
}

bool VideoDecodeManager::isBuffering() {
    MutexLocker locker(listLock());
    for (VideoPlayer* player : players_) {
        uint32_t values[3] = {};
        player->getBufferInfo(values);
        // Equality counts as buffering: 100 held against a threshold of 100 returns true, 101 does
        // not.
        if (values[1] <= values[2])
            return true;
    }
    return false;
}

void VideoDecodeManager::pauseAll(bool pause) {
    // A repeated pause must not walk the list again. With A playing and B paused, the first pause
    // pauses A and records B, and the resume wakes A and just forgets B. A second walk would
    // record A too, and the resume would then leave it paused.
    if (allPaused_ && pause)
        return;
    MutexLocker locker(listLock());
    for (VideoPlayer* player : players_) {
        if (pause) {
            if (player->isPaused())
                alreadyPaused_.push_back(player);
            else
                player->pause(true);
        } else if (Contains(alreadyPaused_, player)) {
            Remove(&alreadyPaused_, player);
        } else {
            player->pause(false);
        }
    }
    allPaused_ = pause;
}

// ---- the shared decoder thread ----

VideoDecoderThread::VideoDecoderThread(Heap* heap, int32_t priority) : heap_(heap), priority_(priority) {}

VideoDecoderThread::~VideoDecoderThread() {
    // The worker returns only once its list is empty, so this wait lasts until the listed players
    // have finished decoding.
    if (thread_)
        thread_->Wait(-1);
}

bool VideoDecoderThread::threadRunning() {
    MutexLocker locker(&lock_);
    return running_;
}

void VideoDecoderThread::addPlayer(VideoPlayer* player) {
    if (!player)
        return;
    {
        MutexLocker locker(&lock_);
        if (!Contains(players_, player))
            players_.push_back(player);
        // The worker clears running_ under the same lock hold in which it finds the list empty, so
        // a player added here is either seen by its next round or gets a new worker.
        if (running_)
            return;
        running_ = true;
    }
    // A worker that found its list empty has left its loop; let it finish before the next.
    if (thread_)
        thread_->Wait(-1);
    Thread::CreateParams params;
    params.function = &VideoDecoderThread::ThreadMain;
    params.userData = this;
    params.stackSize = kStackSize;
    params.priority = priority_;
    Ptr<Thread> thread = AdoptRef(new Thread(params));
    if (thread && thread->Start()) {
        thread->SetThreadName("Rediduduv Video Decoder");
        thread_ = thread;
        return;
    }
    Log::LogError(GetGlobalLog(), "VideoDecoderThread: the decoder thread could not be started\n");
    {
        MutexLocker locker(&lock_);
        running_ = false;
        Remove(&players_, player);
    }
    if (player->engine())
        player->engine()->Stop(nullptr);
}

void VideoDecoderThread::stopPlayer(VideoPlayer* player) {
    MutexLocker locker(&lock_);
    // Holding the lock keeps the worker from dropping the player between the check and the Stop.
    if (Contains(players_, player) && player->engine())
        player->engine()->Stop(nullptr);
}

bool VideoDecoderThread::isIdle(VideoPlayer* player) {
    MutexLocker locker(&lock_);
    // The worker removes a player after its last decode run has returned, so true also means no
    // run is in progress on it.
    return !Contains(players_, player);
}

bool VideoDecoderThread::decodeStep(VideoPlayer* player) {
    (void)player;
    // False here says nothing about the player's progress; isIdle tells that.
    return false;
}

int32_t VideoDecoderThread::ThreadMain(Thread*, void* user) {
    static_cast<VideoDecoderThread*>(user)->run();
    return 0;
}

void VideoDecoderThread::run() {
    std::vector<VideoPlayer*> copy;
    std::vector<VideoPlayer*> finished;
    for (;;) {
        lock_.Lock();
        if (players_.size() == 1) {
            VideoPlayer* only = players_.front();
            lock_.Unlock();
            const bool decoding = Decode(only) != 0;
            lock_.Lock();
            if (!decoding)
                Remove(&players_, only);
        } else {
            // The round works on a copy because addPlayer may change the list while the lock is
            // free. A player added meanwhile gets its first run in the next round.
            copy = players_;
            lock_.Unlock();
            finished.clear();
            for (VideoPlayer* player : copy)
                if (!Decode(player))
                    finished.push_back(player);
            lock_.Lock();
            for (VideoPlayer* player : finished)
                Remove(&players_, player);
        }
        if (players_.empty()) {
            running_ = false;
            lock_.Unlock();
            return;
        }
        lock_.Unlock();
        ThreadSleep(1);
    }
}

} // namespace Media
} // namespace Rediduduv
