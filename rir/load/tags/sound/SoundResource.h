// SoundResource: the library resource of a sound: its sound info, its key (empty for sounds
// defined in the movie) and the count of instances playing it, which the no-multiple rule reads
// and which lets the cached renderer sample go once nothing plays.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/resource/Resource.h"
#include "render/resource/ResourceKey.h"
#include "rir/load/tags/sound/SoundInfo.h"

namespace Rediduduv {
namespace RIr {

// Counted across threads like every resource; the playing count is game thread only.
class SoundResource : public Resource {
public:
    static constexpr int32_t kUseSound = 4;

    SoundResource() = default;
    SoundResource(SoundInfo* info, const ResourceKey& key) : info_(info), key_(key) {}
    ~SoundResource() override = default;

    ResourceKey GetResourceKey() const override { return key_; }
    uint32_t GetResourceTypeCode() const override { return kResourceTypeSound | uint32_t(kUseSound); }
    SoundInfo* GetSoundInfo() const { return info_.Get(); }

    int32_t GetPlayingCount() const { return playingCount_; }
    void AddPlayingInstance() { ++playingCount_; }
    // Below one the sound data hears that nothing plays it any more.
    void RemovePlayingInstance() {
        if (--playingCount_ < 1)
            OnNoInstancePlaying();
    }

protected:
    // Drops the cached renderer sample.
    virtual void OnNoInstancePlaying() {
        if (info_)
            info_->ReleaseSample();
    }

private:
    Ptr<SoundInfo> info_;
    ResourceKey key_;
    int32_t playingCount_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
