// FocusGroup: the keyboard focus of the controllers mapped to one group of a playing movie: its
// focused object, tab-order list, modal clip, navigation memory and focus rectangle. Also the
// per-advance focus-move request and the builder the script side fills tab lists through.
// Game thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/WeakRef.h"
#include "render/context/tree/TreeShape.h"
#include "render/math/Types2D.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/InteractiveObject.h"

namespace Rediduduv {
namespace RIr {

class ShapePathBuilder;

enum FocusMode : uint32_t { kFocusByMouse = 1, kFocusByKeyboard = 2, kFocusByScript = 3 };

struct FocusGroup {
    enum TabListState : uint8_t { kTabListBuilt = 0x1, kTabListAll = 0x2 };
    static constexpr uint32_t kMaxGroups = 16;

    Ptr<Render::TreeShape> rectNode;
    Array<Ptr<InteractiveObject>> tabList;
    WeakRef<InteractiveObject> focused;
    Ptr<DisplayObjectHandle> modalClip;
    uint32_t lastNavKey = 0;
    Render::RectF referenceRect;
    uint8_t rectShown = 0;
    uint8_t tabListState = 0;
    // What the last rebuild drew for this group (stage twips, ARGB); for checks and tools.
    Render::RectF drawnRect;
    uint32_t drawnColour = 0;
    bool drawn = false;

    void ClearTabList() {
        tabList.Clear();
        tabListState = 0;
    }
    // ((i x 0x1080D0) XOR 0xFFFF00) OR 0xFF000000: group 0 is opaque yellow.
    static uint32_t RectColour(uint32_t group) { return ((group * 0x1080D0u) ^ 0xFFFF00u) | 0xFF000000u; }
    // One solid fill and four closed one-pixel bars along the inside of box (stage twips).
    static void BuildRectShape(ShapePathBuilder* shape, const Render::RectF& box, uint32_t colour);
};

struct FocusMoveRequest {
    FocusGroup* group = nullptr;
    Ptr<InteractiveObject> candidate;
    int32_t tabIndex = -1;
    Render::RectF referenceRect;
    uint32_t lastNavKey = 0;
    uint32_t keyCode = 0;
    uint8_t controller = 0;
    uint8_t modifiers = 0;
    uint8_t arrowKeysForced = 0;
    uint8_t includeAll = 0;
    uint8_t prepared = 0;
};

// Collects the objects of a tab-order list; the script side appends its tab-enabled objects.
class TabListBuilder {
public:
    TabListBuilder(Array<Ptr<InteractiveObject>>* list, bool includeAll)
        : list_(list), includeAll_(includeAll) {}

    bool Add(InteractiveObject* object) { return object && list_->PushBack(Ptr<InteractiveObject>(object)); }
    void NoteTabIndex() { hasTabIndex_ = true; }
    bool IncludesAll() const { return includeAll_; }
    bool HasTabIndex() const { return hasTabIndex_; }
    Array<Ptr<InteractiveObject>>* GetList() const { return list_; }

private:
    Array<Ptr<InteractiveObject>>* list_;
    bool includeAll_;
    bool hasTabIndex_ = false;
};

} // namespace RIr
} // namespace Rediduduv
