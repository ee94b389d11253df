// LoadingTimeline: what the load process fills while it reads a timeline: the movie data's
// root timeline, or the sprite whose DefineSprite body is being read.
#pragma once

#include "rir/load/tags/place/FrameTag.h"

namespace Rediduduv {

class String;

namespace RIr {

class LogState;

// Called only by the loading thread.
class LoadingTimeline {
public:
    virtual ~LoadingTimeline() = default;
    // A label for the frame being loaded; logState receives the implementer's messages.
    virtual void AddFrameLabel(const String& label, LogState* logState) = 0;
    // The tag list of the frame being loaded (in tag memory; the timeline keeps the pointer).
    virtual void AddFrameTags(const FrameTagList& tags, LogState* logState) = 0;
};

} // namespace RIr
} // namespace Rediduduv
