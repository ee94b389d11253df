// DisplayObjContainer: the interactive object that owns a display list of children. It places,
// replaces, moves and removes children by depth, passes mouse and key events down, hit-tests
// through its children with clip layers and masks, and propagates settings to its children.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "rir/display/DisplayList.h"
#include "rir/display/InteractiveObject.h"

namespace Rediduduv {
namespace RIr {

class CharacterDef;
class StaticTextSnapshotData;
struct LoadedDefEntry;

// One node of the tree of child names that BuildNameTree makes (for debugging tools). Its name
// and child array live in the heap the node was allocated from.
struct DisplayNameNode : RefCountBase<DisplayNameNode, kDisplayObjectStatId> {
    // Takes apart the nodes only this one holds one after the other, not a call per level.
    ~DisplayNameNode();
    String name{String::kNearHeap};
    ArrayNear<Ptr<DisplayNameNode>, kDisplayObjectStatId> children;
};

// Game thread only; no locks.
class DisplayObjContainer : public InteractiveObject {
public:
    // One byte per child: 1 visible through its clip layer, 0 masked away.
    using ClipVisibility = Array<uint8_t>;

    DisplayObjContainer(MovieDefImpl* resourceDef, InteractiveObjectMovie* movie, DisplayObjectBase* parent,
                        int32_t id);
    // Unloads and releases every child before the interactive object goes.
    ~DisplayObjContainer() override;

    // Base operations overridden.
    void UpdateViewAndProjection() override;
    bool Is3D() const override;
    void SetScale9Grid(const Render::RectF& grid) override;
    void PropagateScale9Flag() override;
    void ClearDisplayList() override;
    // The children's bounds, then FinishBounds, for every container of the tree on a stack in
    // heap memory: no call per nesting level.
    Render::RectF GetBounds(const Render::Matrix2x4& m) const final;
    Render::RectF GetRectBounds(const Render::Matrix2x4& m) const final;
    // Flag of PointTestLocal, set on the calls to children: an ancestor has already tested its
    // whole subtree's bounds, so the children skip that test (which would make a test quadratic
    // in the nesting depth) and only test what they hold.
    static constexpr uint8_t kPointTestInsideBounds = 0x80;
    // PointTestEnter, the children from the top, then PointTestLeave, for every container of
    // the tree on a stack in heap memory: no call per nesting level.
    bool PointTestLocal(const Render::PointF& point, uint8_t flags) const final;
    // The bounds of top's tree under m, every container of it and every button (its shown
    // record's characters, or record's when top is a button) on one stack in heap memory: no call
    // per nesting level. Each container's children's bounds then its FinishBounds; a button's
    // characters' as Button::GetBounds takes them (record < 0 for a container).
    static Render::RectF TreeBounds(const DisplayObjectBase* top, int32_t record, const Render::Matrix2x4& m,
                                    bool rectOnly);
    // The point test of top's tree (a container or a button): PointTestEnter, the children from
    // the top, then PointTestLeave for every container, and Button::PointTestEnter then its
    // hit-test record's characters for every button, on a stack in heap memory.
    static bool PointTestTree(const DisplayObjectBase* top, const Render::PointF& point, uint8_t flags);
    // The font change flags and the scale-9 flag passed down from top (a container or a button)
    // as each class passes them to its children, every container and button of the tree on a
    // stack in heap memory.
    static void SetTreeFontChangeFlags(InteractiveObject* top, uint32_t flags);
    static void PropagateTreeScale9Flag(InteractiveObject* top);
    // TopMostEnter, then the script side's search of the children.
    int32_t GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) override;
    // The top-most search's own parts, for a search that walks containers on a stack of its own
    // (result not null): whether the children are searched at all, with the point in the
    // container's space and the children's clip visibility; then, given the children's answer,
    // the container's (a sprite's drawing).
    bool TopMostEnter(const Render::PointF& point, TopMostResult* result, Render::PointF* local,
                      ClipVisibility* clip);
    virtual int32_t TopMostLeave(const Render::PointF& point, TopMostResult* result, int32_t code) {
        (void)point;
        (void)result;
        return code;
    }
    CharacterDef* GetCharacterDef() const override { return nullptr; }
    bool RemoveChildFromRenderTree(DisplayObjectBase* child) override;
    bool ReinsertChildIntoRenderTree(DisplayObjectBase* child) override;

    // The unload event in two parts around the children's, for a container whose unload clears
    // its list (a sprite's): StartEventUnload answers whether it does, then the list's Clear
    // unloads the children, then FinishEventUnload ends the unload. Clear walks a tree of such
    // containers on a stack of its own: no call per level. By default the container unloads
    // in one part (OnEventUnload) and its children stay.
    virtual bool StartEventUnload() { return false; }
    virtual bool FinishEventUnload() { return false; }

    // Interactive operations overridden.
    void SetFontChangeFlags(uint32_t flags) override;
    bool PropagateMouseEvent(const DisplayEvent& event) override;
    bool PropagateKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) override;
    void SetFocusGroupMask(uint16_t mask) override;
    int32_t RemoveDisplayObject(DisplayObjectBase* child) override;

    // Operations added, in table order.
    // Sprites hand placements to their script side; nothing here.
    virtual DisplayObjectBase* AddDisplayObject(const PlaceObjectInfo& place, const ASString& name) {
        (void)place;
        (void)name;
        return nullptr;
    }
    virtual void ExecuteDefinitionTags(CharacterDef* def) { (void)def; }
    virtual DisplayObjContainer* GetHitArea() const { return nullptr; }
    virtual DisplayObjContainer* GetHitAreaOwner() const { return nullptr; }
    virtual void OnInsertionAsLevel(int32_t level);
    // Replaces the child at the placement's depth by a new object of the placement's character;
    // *out is the new object, or null when it was not inserted.
    virtual void ReplaceDisplayObject(const PlaceObjectInfo& place, const ASString& name,
                                      DisplayObjectBase** out);

    // Children.
    DisplayList& GetDisplayList() { return displayList_; }
    const DisplayList& GetDisplayList() const { return displayList_; }
    size_t GetChildCount() const { return displayList_.GetCount(); }
    DisplayObjectBase* GetChildAt(size_t index) const { return displayList_.GetAt(index); }
    DisplayObjectBase* GetChildAtDepth(int32_t depth);
    // Adds every static-text child, in display-list order, to a text snapshot.
    void FillTextSnapshot(StaticTextSnapshotData* data) const;
    void MoveDisplayObject(const PlaceObjectInfo& place) { displayList_.MoveDisplayObject(this, place); }
    void RemoveDisplayObjectAtDepth(int32_t depth, int32_t id) {
        displayList_.RemoveDisplayObjectAtDepth(this, depth, id);
    }
    // Asks the object's parent container to remove it at its depth.
    static void RemoveSelfFromParent(DisplayObjectBase* object);
    // True for this container, a direct child, or anything a child container contains.
    bool Contains(const DisplayObjectBase* object) const;
    // Leaves out empty when no child is a clip layer.
    void ComputeClipVisibility(ClipVisibility* out, const Render::PointF& point) const;

    // Appends a node per child to node->children (allocated from heap, null: the global heap),
    // named after the child's instance name, "Unnamed" for other objects; containers' children below
    // theirs, in the same order, on a stack of the walk's own.
    // False when a node could not be allocated (the tree stays as far as it got).
    bool BuildNameTree(DisplayNameNode* node, Heap* heap) const;

    LoadedDefEntry* GetLoadedDefEntry() const { return loadedDefEntry_; }
    // The font manager of this container's loaded definition.
    FontManager* OwnFontManager() const override;
    // From object up its parents, the entry of the first container bound to one; null when none.
    static LoadedDefEntry* FindLoadedDefEntry(const DisplayObjectBase* object);

protected:
    // What a container makes of its children's bounds (under m, the container's own matrix):
    // them alone here. Called once per container by the bounds walk; walks nothing itself.
    virtual Render::RectF FinishBounds(const Render::RectF& children, const Render::Matrix2x4& m,
                                       bool rectOnly) const {
        (void)m;
        (void)rectOnly;
        return children;
    }

    // The point test's own parts (point in the container's space, flags as given to
    // PointTestLocal): whether the children are tested at all, and after every child missed,
    // whether the container holds the point itself. Neither walks the children.
    virtual bool PointTestEnter(const Render::PointF& point, uint8_t flags) const;
    virtual bool PointTestLeave(const Render::PointF& point, uint8_t flags) const {
        (void)point;
        (void)flags;
        return false;
    }

    DisplayList displayList_;
    LoadedDefEntry* loadedDefEntry_ = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
