// FrameTag: the records of a frame's tag list, which the timeline executes when it plays the
// frame (placements, removals, background colour, imports, script records), and the list
// record a frame keeps. Records live in the movie data's tag memory and are never freed one
// by one: their destructors run, their memory goes with the movie data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace RIr {

class DisplayObjectBase;
class TimelineSnapshot;

// Built by the loading thread; executed on the game thread once the frame is published.
class FrameTag {
public:
    FrameTag() = default;
    virtual ~FrameTag() = default;
    FrameTag(const FrameTag&) = delete;
    FrameTag& operator=(const FrameTag&) = delete;

    // Applies the tag to the sprite or movie that plays the frame.
    virtual void Execute(DisplayObjectBase* target) { (void)target; }
    virtual void ExecuteWithPriority(DisplayObjectBase* target) { Execute(target); }
    virtual bool IsRemoveTag() const { return false; }
    virtual bool IsActionTag() const { return false; }
    virtual bool IsInitImportActionsTag() const { return false; }
    virtual void AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) {
        (void)snapshot;
        (void)frame;
    }

    // Placement in tag memory: the memory belongs to the movie data.
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete(void*) noexcept {}
};

// The tags of one frame: an array of record pointers in tag memory.
struct FrameTagList {
    FrameTag** tags = nullptr;
    uint32_t count = 0;
};

// Binds one import of the movie when its frame is played (the binding belongs to the bind
// process).
class ImportFrameTag : public FrameTag {
public:
    explicit ImportFrameTag(int32_t importIndex) : importIndex_(importIndex) {}

    bool IsInitImportActionsTag() const override { return true; }
    int32_t GetImportIndex() const { return importIndex_; }

private:
    int32_t importIndex_;
};

} // namespace RIr
} // namespace Rediduduv
