// SoundResource: the library resource of a sound. It counts the instances playing it so that its
// sound data can let go of decoded samples once none plays.
#pragma once

#include <cstdint>

#include "rir/Resource.h"

namespace Rediduduv {
namespace RIr {

// Game thread for the playing count.
class SoundResource : public Resource {
public:
    ~SoundResource() override = default;

    int32_t GetPlayingCount() const { return playingCount_; }
    void AddPlayingInstance() { ++playingCount_; }
    // Below one the sound data hears that nothing plays it any more.
    void RemovePlayingInstance() {
        if (--playingCount_ < 1)
            OnNoInstancePlaying();
    }

protected:
    // The media side's notice to the sound data.
    virtual void OnNoInstancePlaying() {}

private:
    int32_t playingCount_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
