// InteractiveObjectMovie: what interactive objects, containers and display lists need of their
// playing movie beyond DisplayObjectMovie: the two play lists, focus groups, drag records, the
// bookkeeping of nodes under an indirect transform and held definitions. The movie implements it.
#pragma once

#include <cstdint>

#include "render/math/Types2D.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace RIr {

class DisplayObjContainer;
class InteractiveObject;
class Resource;
struct CharacterCreateInfo;

// The part of a mouse's drag record that moving the dragged object reads.
struct InteractiveDragInfo {
    DisplayObjectBase* target = nullptr;
    bool constrain = false;
    Render::RectF constraint; // twips, parent space
    float offsetX = 0.0f;     // twips
    float offsetY = 0.0f;
};

// Game thread only.
class InteractiveObjectMovie : public DisplayObjectMovie {
public:
    // Mice and controllers the movie keeps state for; larger indices name none.
    static constexpr uint32_t kMaxControllers = 6;

    // Heads of the play list and the optimized play list (not counted).
    virtual InteractiveObject* GetPlayListHead() const = 0;
    virtual void SetPlayListHead(InteractiveObject* head) = 0;
    virtual InteractiveObject* GetOptimizedPlayListHead() const = 0;
    virtual void SetOptimizedPlayListHead(InteractiveObject* head) = 0;
    // Movie flag 0x80000: the optimized play list is rebuilt before the next walk.
    virtual bool IsOptimizedPlayListRebuildPending() const = 0;
    // The phase bit that flips while the movie walks the optimized play list.
    virtual bool GetPlayListPhase() const = 0;

    // The focus group of a controller; only asked for controllers below kMaxControllers.
    virtual uint8_t GetFocusGroupIndex(uint32_t controller) const = 0;
    // The drag record of a mouse below kMaxControllers; false when it cannot be read.
    virtual bool GetDragInfo(uint32_t mouse, InteractiveDragInfo* out) const = 0;
    // Every drag record naming the object forgets it.
    virtual void ClearDragStatesOf(DisplayObjectBase* object) = 0;
    virtual void OnFocusedObjectRemoved(InteractiveObject* object) = 0;

    // A child under an indirect transform now belongs to container (null: to no container).
    virtual void ReplaceIndirectTransformNode(DisplayObjectBase* object, DisplayObjectBase* container) = 0;
    // Keeps a definition alive until the render side has finished the current snapshot.
    virtual void HoldResource(Resource* resource) = 0;

    // The script support's character factory: a new object for a character, one reference for
    // the caller; null when it cannot be made.
    virtual DisplayObjectBase* CreateCharacterInstance(const CharacterCreateInfo& info,
                                                       DisplayObjContainer* parent, int32_t id) = 0;
    // Tells the script root that a named interactive child appeared in a container.
    virtual void OnNamedInteractiveChildAdded(InteractiveObject* child) = 0;
};

} // namespace RIr
} // namespace Rediduduv
