// AsyncSoundLoader: the process-wide loader that opens script sounds on a worker thread and hands
// the results, and the plays asked for meanwhile, back on the game thread once per frame.
// SoundLoadListener is the requester's side. The media side installs the implementation.
#pragma once

#include <cstdint>

#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

// A requester (a script Sound). The loader holds no reference: a requester cancels its entries
// before it goes, and the cancel waits for a load of it in progress.
class SoundLoadListener {
public:
    virtual ~SoundLoadListener() = default;
    // Worker thread: make the sample (the renderer's CreateSampleFromFile) and keep it.
    virtual void LoadSound(const String& url, bool streaming) = 0;
    // Game thread: the load has finished; the requester reports a sample or the failure.
    virtual void OnLoadFinished() = 0;
    // Game thread: start the loaded sample.
    virtual void PlayLoaded(int32_t startMs, int32_t loops) = 0;
};

class AsyncSoundLoader {
public:
    virtual ~AsyncSoundLoader() = default;
    // Game thread.
    virtual void QueueLoad(SoundLoadListener* requester, const String& url, bool streaming) = 0;
    virtual void QueuePlay(SoundLoadListener* requester, int32_t startMs, int32_t loops) = 0;
    // Removes every queued load, unreported finish and play of the requester.
    virtual void CancelRequests(SoundLoadListener* requester) = 0;

    // The installed loader (null before the media side installs one). Any thread.
    static AsyncSoundLoader* GetInstance();
    static void SetInstance(AsyncSoundLoader* loader);
};

} // namespace RIr
} // namespace Rediduduv
