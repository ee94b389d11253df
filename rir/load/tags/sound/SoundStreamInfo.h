// SoundStreamInfo: a timeline's streaming sound: the SoundStreamHead description, the frames its
// blocks were loaded in and the streamed data; Update keeps the sprite's stream channel in step
// with the frame shown. SoundStreamTimeline is the timeline that holds one.
#pragma once

#include <cstdint>

#include "kernel/thread/Lock.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "rir/load/tags/sound/SoundInfo.h"

namespace Rediduduv {
namespace RIr {

class SoundPlayMovie;
class Sprite;

// The head fields are written by the loading thread before the record is set on its timeline and
// are read-only afterwards. The frames and the sound info grow with every block while a player
// may already read them (the root timeline plays while it loads): the lock guards them.
class SoundStreamInfo : public RefCountBase<SoundStreamInfo, kStatSound> {
public:
    SoundStreamInfo() = default;
    ~SoundStreamInfo() override = default;

    int32_t playbackRate = 0;
    int32_t playback16Bit = 0;
    int32_t playbackStereo = 0;
    int32_t format = 0;
    int32_t streamRate = 0;
    int32_t stream16Bit = 0;
    int32_t streamStereo = 0;
    int32_t sampleCount = 0;
    int32_t latencySeek = 0;

    // Loading thread: the first block makes the data and sets the start frame; each block moves
    // the end frame.
    void SetFrames(uint32_t startFrame, uint32_t endFrame);
    void SetEndFrame(uint32_t endFrame);
    void SetSoundInfo(SoundInfo* info);
    // Any thread: a consistent copy (info with a reference).
    void GetState(uint32_t* startFrame, uint32_t* endFrame, Ptr<SoundInfo>* info) const;
    // Loading thread (the only writer).
    SoundInfo* PeekSoundInfo() const { return info_.Get(); }

    // Game thread, once per advanced frame of the timeline: starts, stops or resynchronises the
    // sprite's stream channel. False only when a channel could not be started.
    bool Update(SoundPlayMovie* movie, uint32_t frame, Sprite* sprite);

private:
    mutable Lock lock_;
    uint32_t startFrame_ = 0;
    uint32_t endFrame_ = 0;
    Ptr<SoundInfo> info_;
};

// A timeline that can hold stream information: sprite definitions, the movie's root timeline.
class SoundStreamTimeline {
public:
    virtual ~SoundStreamTimeline() = default;
    // No reference added.
    virtual SoundStreamInfo* GetSoundStreamInfo() const = 0;
    // Replaces the record (the old one is released).
    virtual void SetSoundStreamInfo(SoundStreamInfo* info) = 0;
    // The index of the frame being loaded.
    virtual uint32_t GetStreamLoadingFrame() const = 0;
};

} // namespace RIr
} // namespace Rediduduv
