// DisplayList: a container's ordered children, sorted by depth for timeline children, and the
// bookkeeping that keeps the container's render node in step with them (render positions, clip
// groups under masked group nodes). Also the placement record timeline tags and script hand in.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kernel/container/Array.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "render/context/filter/FilterSet.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/string/ASString.h"

namespace Rediduduv {

namespace Render {
class FilterSet;
class TreeContainer;
class TreeNode;
} // namespace Render

namespace RIr {

class DisplayObjContainer;

// The placement of a child by a timeline tag (or by script code).
struct PlaceObjectInfo {
    enum Flags : uint16_t {
        kHasMatrix = 0x0004,
        kHasCxform = 0x0008,
        kHasBlendMode = 0x0080,
        kHasVisibility = 0x0200
    };

    Render::Cxform cxform;
    Render::Matrix2x4 matrix;
    // Counted: a copy of the placement keeps its filters alive (thread-safe count).
    Ptr<const Render::FilterSet> filters;
    // The placement's class name (script movies), or null.
    const char* className = nullptr;
    float ratio = 0.0f;
    int32_t depth = 0;
    uint32_t characterId = 0; // low 16 bits: the tag's character id
    uint16_t clipDepth = 0;
    uint16_t flags = 0;
    uint8_t blendMode = 0;
    uint8_t visible = 1;
};

struct DisplayListEntry {
    static constexpr uint32_t kNoIndex = 0xFFFFFFFF;

    Ptr<DisplayObjectBase> child;
    // Position in the container's render container (or of the clip group holding the node).
    uint32_t renderIndex = kNoIndex;
    // Position inside the clip group; kNoIndex for a direct child of the render container.
    uint32_t clipIndex = kNoIndex;

    bool InRenderTree() const { return renderIndex != kNoIndex; }
    bool InClipGroup() const { return clipIndex != kNoIndex; }
};

} // namespace RIr

// Entries hold only a counted pointer: moving their bytes is a valid move.
template <> struct ArrayRelocatable<RIr::DisplayListEntry> : std::true_type {};

namespace RIr {

// Game thread only; no locks. Render-tree writes are copy-on-write in the movie's context.
class DisplayList {
public:
    static constexpr uint32_t kNoIndex = DisplayListEntry::kNoIndex;
    // RemoveDisplayObjectAtDepth: any id.
    static constexpr int32_t kAnyId = 0x40000;
    // Up to this many entries depth look-ups scan instead of keeping a depth index.
    static constexpr size_t kLinearSearchLimit = 10;

    enum ListFlags : uint8_t {
        kListDepthIndexStale = 0x01,
        // Children without a depth are present: the depth index is maintained.
        kListHasUndepthed = 0x02
    };

    DisplayList() = default;
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;
    // Frees the depth index and releases the remaining entries from the last to the first;
    // the container clears the list (with unload events) before.
    ~DisplayList();

    size_t GetCount() const { return entries_.GetSize(); }
    DisplayObjectBase* GetAt(size_t index) const {
        return index < entries_.GetSize() ? entries_[index].child.Get() : nullptr;
    }
    const DisplayListEntry& GetEntry(size_t index) const { return entries_[index]; }
    uint16_t GetChangeCount() const { return changeCount_; }
    void CountChange() { ++changeCount_; }
    uint8_t GetListFlags() const { return listFlags_; }
    // Script child operations set kListHasUndepthed | kListDepthIndexStale when they add a child.
    void SetListFlags(uint8_t flags) { listFlags_ = uint8_t(listFlags_ | flags); }
    bool HasDepthIndex() const { return depthIndex_ != nullptr; }

    // Look-up.
    int32_t FindIndexOf(const DisplayObjectBase* object) const;
    // The index of the first entry whose depth is at least depth, or the count.
    size_t FindInsertIndex(int32_t depth);
    int32_t GetIndexAtDepth(int32_t depth);
    DisplayObjectBase* GetAtDepth(int32_t depth, bool* marked = nullptr);
    DisplayObjectBase* FindAtDepthWithId(int32_t depth, int32_t id, int32_t* outIndex = nullptr);
    DisplayObjectBase* FindByName(const ASString& name, bool caseSensitive);
    int32_t GetHighestDepth() const;

    // Timeline.
    void AddDisplayObject(DisplayObjContainer* container, const PlaceObjectInfo& place,
                          DisplayObjectBase* object, bool replace);
    void MoveDisplayObject(DisplayObjContainer* container, const PlaceObjectInfo& place);
    void ReplaceDisplayObject(DisplayObjContainer* container, const PlaceObjectInfo& place,
                              DisplayObjectBase* object);
    void RemoveDisplayObjectAtDepth(DisplayObjContainer* container, int32_t depth, int32_t id);
    void MarkForRemovalAfterFrame(DisplayObjContainer* container, int32_t frame);
    void RemoveMarked(DisplayObjContainer* container);

    // Script and general. Indexes past the end are ignored (false where there is an answer).
    void InsertAt(DisplayObjContainer* container, size_t index, DisplayObjectBase* object);
    void RemoveAt(DisplayObjContainer* container, size_t index);
    bool RemoveWithUnload(DisplayObjContainer* container, size_t index);
    bool UnloadAll(DisplayObjContainer* container);
    void Clear(DisplayObjContainer* container);
    bool SwapDepths(DisplayObjContainer* container, int32_t depthA, int32_t depthB, int32_t frame);
    bool SwapEntries(DisplayObjContainer* container, size_t indexA, size_t indexB);

    // Render tree.
    void InsertIntoRenderTree(DisplayObjContainer* container, size_t index);
    void RemoveFromRenderTree(DisplayObjContainer* container, size_t index);
    // After the entry's child was replaced; previousNode is the node of the child it replaced
    // (tells a clip group slot apart from a child that carries a script mask of its own).
    void ReseatRenderNode(DisplayObjContainer* container, size_t index,
                          Render::TreeNode* previousNode = nullptr);
    bool SwapRenderPositions(DisplayObjContainer* container, size_t indexA, size_t indexB);

    // Events.
    void PropagateKeyEvent(const DisplayEvent& event, uint8_t* handledFlags);
    void PropagateMouseEvent(const DisplayEvent& event);

    // Bounds (twips) of the children under m.
    Render::RectF GetBounds(const Render::Matrix2x4& m) const;
    Render::RectF GetRectBounds(const Render::Matrix2x4& m) const;

private:
    // Clear's parts for one list: before the children's unload, a child's removal after its
    // unload, and the end.
    void BeginClear(DisplayObjContainer* container);
    void ClearRemoveChild(DisplayObjContainer* container, const Ptr<DisplayObjectBase>& child);
    void EndClear();

    struct DepthIndexEntry {
        int32_t depth;
        int32_t index;
    };
    struct DepthIndex : ArrayNear<DepthIndexEntry, kDisplayObjectStatId> {
        RD_HEAP_NEW_DELETE(kDisplayObjectStatId)
    };
    using EntryArray = ArrayNear<DisplayListEntry, kContainerStatId>;

    void ClearNameCache() { nameCache_ = nullptr; }
    void MarkDepthIndexStaleIfNeeded() {
        if (listFlags_ & kListHasUndepthed)
            listFlags_ |= kListDepthIndexStale;
    }
    // Removes the entry (dropping its reference) and keeps the array's shrink rule.
    void EraseEntry(size_t index);
    // Steps 3 to 5 of an unload removal for an entry already out of the render tree.
    bool UnloadEntry(size_t index);
    // The rest of that unload once the child's OnUnloading answered done (the entry at index,
    // or wherever handlers moved it): removed (true) or left waiting below the list.
    bool FinishUnloadEntry(size_t index, const Ptr<DisplayObjectBase>& child, bool done);
    // The node holding the entry's node (render container or clip group) and the position in it.
    Render::TreeContainer* GetNodeParent(Render::TreeContainer* renderContainer, const DisplayListEntry& e,
                                         uint32_t* position) const;
    void HoldChildDefinition(DisplayObjContainer* container, DisplayObjectBase* child) const;
    void AddToLaterRenderIndexes(size_t from, int32_t shift);

    EntryArray entries_;
    DepthIndex* depthIndex_ = nullptr;
    const DisplayObjectBase* nameCache_ = nullptr;
    uint16_t changeCount_ = 0;
    uint8_t listFlags_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
