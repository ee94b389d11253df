// RemoveRecord: the frame records of the RemoveObject (code 5) and RemoveObject2 (28) tags, which
// take the object at a depth off the display list of the timeline that plays them.
#pragma once

#include <cstdint>

#include "rir/load/tags/place/FrameTag.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;

// Written once by the loading thread, read-only afterwards (lives in tag memory).
class RemoveRecord : public FrameTag {
public:
    bool IsRemoveTag() const override { return true; }
    // Reads the record's fields from the load's current stream; false (logged) when the tag
    // is too short to hold them.
    virtual bool Read(LoadProcess* process) = 0;
    void AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) override;

    uint16_t GetDepth() const { return depth_; }

protected:
    uint16_t depth_ = 0;
};

// RemoveObject: character id and depth.
class RemoveObject final : public RemoveRecord {
public:
    static RemoveObject* Create(LoadProcess* process);

    bool Read(LoadProcess* process) override;
    void Execute(DisplayObjectBase* target) override;
    uint16_t GetCharacterId() const { return characterId_; }

private:
    RemoveObject() = default;

    uint16_t characterId_ = 0;
};

// RemoveObject2: depth only; removes whatever is there.
class RemoveObject2 final : public RemoveRecord {
public:
    static RemoveObject2* Create(LoadProcess* process);

    bool Read(LoadProcess* process) override;
    void Execute(DisplayObjectBase* target) override;

private:
    RemoveObject2() = default;
};

} // namespace RIr
} // namespace Rediduduv
