// FrameTimeline: the timeline operations shared by the movie data (the root timeline) and the
// sprite definitions: frames with their tag lists, labels, and the loading progress.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/string/String.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/load/tags/place/FrameTag.h"

namespace Rediduduv {
namespace RIr {

// Readable from any thread while the timeline loads; implementations lock until it is done.
class FrameTimeline : public CharacterDef {
public:
    // SWF version of the file; -1 until the header is known.
    virtual int32_t GetVersion() const = 0;
    virtual uint32_t GetFrameCount() const = 0;
    // The tags of a frame; empty for a frame not loaded (or past the frame count).
    virtual FrameTagList GetFrameTags(uint32_t frame) const = 0;
    // False when frame is at or past the init-action frames.
    virtual bool GetInitActionTags(FrameTagList* out, uint32_t frame) const = 0;
    // The 0-based frame of a label; with allowNumbers a numeric text is a 1-based frame number.
    virtual bool FindLabeledFrame(const char* label, uint32_t* frame, bool allowNumbers) const = 0;
    // The label in effect at frame (the one on the greatest frame not above it) and its frame.
    virtual bool GetFrameLabel(uint32_t frame, String* label, uint32_t* labelFrame) const = 0;
    // Appends every label of exactly that frame to out; out, or null when there was none.
    virtual Array<String>* GetFrameLabels(uint32_t frame, Array<String>* out) const = 0;
    // Frames loaded so far.
    virtual uint32_t GetLoadingFrame() const = 0;
    virtual uint32_t GetSwfFlags() const = 0;
};

} // namespace RIr
} // namespace Rediduduv
