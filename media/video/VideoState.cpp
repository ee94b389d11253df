/*
 * Sets up and tears down what the videos of a process share: the heap, the movie engine, the
 * reader and decoder threads and the sound system. The engine is counted across states in
 * gEngineUsers, so it starts with the first user and ends with the last. The threads are made on
 * demand, normally by createPlayer, and each is then reused by later players.
 */
#include "media/video/VideoState.h"

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "media/video/VideoAllocator.h"
#include "media/video/VideoPlayer.h"
#include "media/video/VideoStreamDef.h"
#include "media/video/VideoTimer.h"
#include "movie/engine/VadMvLibrary.h"
#include "movie/engine/base/VadHeap.h"
#include "rir/sound/SoundRenderer.h"

namespace Rediduduv {
namespace Media {

namespace {

// Process-wide: states live and die on the main thread, so no lock.
int32_t gEngineUsers = 0;
void* gEngineWork = nullptr;
int32_t gEngineError = 0; // the engine's error cell; never read here

constexpr uint32_t kCapsPlaysVideoSound = 2;

} // namespace

int32_t VideoState::engineUsers() {
    return gEngineUsers;
}

int32_t* VideoState::engineError() {
    return &gEngineError;
}

VideoState::VideoState(int32_t decodePriority, bool initializeEngine, VideoCharacterFactory* factory)
    : RIr::State(kStateType), characterFactory_(factory), decodePriority_(decodePriority),
      engineUser_(initializeEngine) {
    if (Heap* global = GetGlobalHeap())
        heap_ = global->CreateHeap("_Video_Heap", VideoHeapDesc(8));
    // The && keeps a state that is no engine user from touching the count. The first user finds 0
    // and starts the engine; a second raises 1 to 2 and skips the block.
    if (engineUser_ && gEngineUsers++ == 0) {
        vadHeap_InitializeLibrary();
        const int32_t size = VadMv::CalcHandleWorkSize(kEngineHandles);
        // The engine works in this memory, so it is freed only after Finalize. A size of 0 or less
        // gives a null work area.
        gEngineWork = size > 0 ? Memory::Alloc(size_t(size), kStatVideo) : nullptr;
        VadMv::SetupMovieHandleWork(kEngineHandles, gEngineWork, size, &gEngineError);
        VadMv::Initialize(&gEngineError);
    }
}

VideoState::~VideoState() {
    // The reader and decoder are made in heap_, so their references must go before the heap does.
    // Left to the member destructors, they would be dropped after this body, when heap_ has
    // already been released.
    soundSystem_.Clear();
    reader_.Clear();
    decoder_.Clear();
    readNotifier_.Clear();
    characterFactory_.Clear();
    if (engineUser_ && --gEngineUsers == 0) {
        VadMv::Finalize(&gEngineError);
        Memory::Free(gEngineWork);
        gEngineWork = nullptr;
        vadHeap_FinalizeLibrary();
    }
    if (heap_)
        heap_->Release();
}

void VideoState::setSoundRenderer(RIr::SoundRenderer* renderer) {
    if (!renderer)
        return;
    uint32_t caps = 0;
    renderer->GetCaps(&caps);
    // Tests a single bit: caps of 6 has it set and returns, caps of 5 does not and gets a sound
    // system. On this return, as for a null renderer, a sound system set earlier stays.
    if (caps & kCapsPlaysVideoSound)
        return;
    soundSystem_ = AdoptRef(new VideoSoundSystem(heap_, renderer));
}

void VideoState::setReadNotifier(VideoReadNotifier* notifier) {
    // Kept even without a reader, because readerThread passes it on when it makes one.
    readNotifier_ = notifier;
    if (reader_)
        reader_->setReadNotifier(notifier);
}

void VideoState::setReadingEnabled(bool enabled) {
    if (reader_)
        reader_->setReadingEnabled(enabled);
}

VideoReaderThread* VideoState::readerThread(RIr::FileOpenerBase* opener) {
    // The opener counts only for the call that makes the reader; later calls get the same reader
    // whatever opener they pass.
    if (!reader_) {
        reader_ = AdoptRef(heap_ ? new (heap_) VideoReaderThread(heap_, opener)
                                 : new VideoReaderThread(heap_, opener));
        if (reader_ && readNotifier_)
            reader_->setReadNotifier(readNotifier_.Get());
    }
    return reader_.Get();
}

VideoDecoderThread* VideoState::decoderThread() {
    if (!decoder_)
        decoder_ = AdoptRef(heap_ ? new (heap_) VideoDecoderThread(heap_, decodePriority_)
                                  : new VideoDecoderThread(heap_, decodePriority_));
    return decoder_.Get();
}

bool VideoState::isBuffering() {
    return decoder_ && decoder_->isBuffering();
}

VideoPlayer* VideoState::createPlayer(RIr::FileOpenerBase* opener, Log* log) {
    // A synchronous state makes neither thread here.
    if (!synchronous_) {
        decoderThread();
        readerThread(opener);
    }
    VideoPlayer* player = heap_ ? new (heap_) VideoPlayer(heap_) : new VideoPlayer(heap_);
    if (player)
        player->create(this, opener, log);
    return player;
}

VideoTimerBase* VideoState::createPlayerTimer() const {
    // Both functions are needed, as counts mean nothing without their rate.
    if (!clockNow_ || !clockFrequency_)
        return nullptr;
    return new VideoTimer(clockNow_, clockFrequency_, clockUser_);
}

void VideoState::DefineVideoStream(RIr::LoadProcess* process, const RIr::TagInfo* info) {
    (void)info;
    LoadVideoStreamTag(process);
}

} // namespace Media
} // namespace Rediduduv
