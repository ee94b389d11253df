// InteractiveObject: the display object that takes input and is advanced by its movie. It adds the
// interactive flags, the links of the movie's two play lists, focus groups and rectangles, the
// hook, mouse dragging and the operations containers, buttons and sprites override.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/math/Types2D.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/InteractiveObjectMovie.h"

namespace Rediduduv {
namespace RIr {

class MovieDefImpl;
class Resource;

// The record of a top-most mouse search.
struct TopMostResult {
    DisplayObjectBase* object = nullptr;     // found object, null when none
    Render::PointF localPoint;               // the hit point in the answering object's space
    const DisplayObjectBase* skip = nullptr; // the dragged object
    uint32_t controller = 0;
};

// Game thread only; no locks. Play-list links are plain pointers the movie's advance walks.
class InteractiveObject : public DisplayObject {
public:
    enum InteractiveFlags : uint32_t {
        kNoAdvanceLocal = 0x4,
        kNoAdvanceInherited = 0x8,
        kEnabled = 0x10,
        kTabEnabledValue = 0x20,
        kTabEnabledSet = 0x40,
        kFocusRectValue = 0x80,
        kFocusRectSet = 0x100,
        kHandCursorValue = 0x200,
        kHandCursorSet = 0x400,
        kHitTestDisabled = 0x800,
        kMouseDisabled = 0x1000,
        kMouseChildrenDisabled = 0x2000,
        kTrackAsMenu = 0x4000,
        kTabChildrenDisabled = 0x8000,
        kFontChangeMask = 0xF0000,
        kInOptimizedList = 0x200000,
        kLeaveOptimizedList = 0x400000,
        kPhaseBit = 0x800000
    };
    static constexpr uint32_t kFontChangeShift = 16;
    static constexpr int32_t kPlayStateStopped = 1;

    using HookFunction = intptr_t (*)(void* userData, intptr_t a, intptr_t b, intptr_t c);

    InteractiveObject(MovieDefImpl* resourceDef, InteractiveObjectMovie* movie, DisplayObjectBase* parent,
                      int32_t id);
    ~InteractiveObject() override;

    InteractiveObjectMovie* GetInteractiveMovie() const {
        return static_cast<InteractiveObjectMovie*>(movie_);
    }

    // Base operations overridden.
    Render::TreeNode* CreateRenderNode(Render::Context* context) override;
    void SetBlendMode(uint8_t mode) override;
    MovieDefImpl* GetResourceMovieDef() const override;
    Render::TreeContainer* GetChildrenRenderContainer() override;
    bool OnUnloading() override { return true; }
    bool OnEventUnload() override;
    // Keeps the low 4 bits of flags in bits 16-19.
    void SetFontChangeFlags(uint32_t flags) override;
    uint32_t GetFontChangeFlags() const override {
        return (interactiveFlags_ & kFontChangeMask) >> kFontChangeShift;
    }
    intptr_t CallHook(intptr_t a, intptr_t b, intptr_t c) override;

    // Operations added, in table order.
    virtual bool IsFocusAllowed(InteractiveObjectMovie* movie, uint32_t controller);
    virtual bool IsFocusAllowedUncached(InteractiveObjectMovie* movie, uint32_t controller) const;
    virtual bool IsTabEnabled() const;
    virtual bool IsFocusRectEnabled() const;
    virtual bool IsTabable(uint32_t how) const;
    virtual int32_t OnFocus(bool gained, InteractiveObject* other, uint32_t controller, uint32_t how);
    virtual void OnFocusGained(uint32_t controller, uint32_t how) {
        (void)controller;
        (void)how;
    }
    // how: the focus mode of the change (mouse, keyboard, script or host).
    virtual bool OnFocusLost(InteractiveObject* other, uint32_t controller, uint32_t how) {
        (void)other;
        (void)controller;
        (void)how;
        return true;
    }
    virtual Render::RectF GetFocusRect() const { return GetBounds(Render::Matrix2x4::Identity); }
    virtual void CopyPhysicalProperties(DisplayObjectBase* source);
    virtual void SetPause(bool pause) { (void)pause; }
    virtual bool OnKeyEvent(const DisplayEvent& event, uint8_t* handledFlags);
    virtual bool OnCharEvent(uint32_t wideChar, uint32_t controller) {
        (void)wideChar;
        (void)controller;
        return false;
    }
    virtual bool OnMouseWheel(int32_t delta) {
        (void)delta;
        return false;
    }
    virtual bool PropagateMouseEvent(const DisplayEvent& event) { return OnEvent(event); }
    virtual bool OnButtonEvent(const DisplayEvent& event) { return OnEvent(event); }
    virtual bool PropagateKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) {
        return OnKeyEvent(event, handledFlags);
    }
    virtual void SetHook(HookFunction function, void* userData) {
        hook_ = function;
        hookUserData_ = userData;
    }
    // -1 take out of the optimized list, 0 keep, 1 put in.
    virtual int32_t CheckAdvanceStatus(bool inList) {
        (void)inList;
        return 0;
    }
    // Copies this object's bit (kNoAdvanceLocal or kNoAdvanceInherited) onto the interactive
    // objects under it (NoAdvanceChild), each one's play-list membership updated after those under
    // it; other objects and what is under them are left alone. A stack of its own, not a call per
    // level.
    void PropagateNoAdvance(uint32_t flag);
    // What that propagation reaches directly under this object: a sprite's list, a button's states.
    virtual size_t NoAdvanceChildCount() const { return 0; }
    virtual DisplayObjectBase* NoAdvanceChild(size_t index) const {
        (void)index;
        return nullptr;
    }
    virtual void SetFocusGroupMask(uint16_t mask) { focusGroupMask_ = mask; }
    virtual uint32_t GetCurrentFrame() const { return 0; }
    virtual bool FindFrameLabel(const char* label, uint32_t* frame) const {
        (void)label;
        (void)frame;
        return false;
    }
    virtual intptr_t ReservedQuery() const { return 0; }
    virtual void GotoFrame(uint32_t frame) { (void)frame; }
    virtual uint32_t GetLoadingFrame() const { return 0; }
    virtual void ExecuteFirstFrame() {}
    virtual bool HasLooped() const { return false; }
    virtual void SetPlayState(int32_t state) { (void)state; }
    virtual int32_t GetPlayState() const { return kPlayStateStopped; }
    virtual int32_t GetCursorType() const;
    // The removed child's index; -1 when it was not a child.
    virtual int32_t RemoveDisplayObject(DisplayObjectBase* child) {
        (void)child;
        return -1;
    }
    virtual void StopActiveSounds() {}
    virtual void StopActiveSoundsByResource(Resource* resource) { (void)resource; }
    virtual void StopAllSounds() {}

    // Play lists. An object already in the play list keeps its place: the insertions refuse it,
    // as linking it a second time would close the list into a cycle.
    void AddToPlayList();
    // Links right after other; at the head when other is not in the play list itself.
    void AddToPlayListAfter(InteractiveObject* other);
    bool IsInPlayList() const;
    // A placed object joins right behind its parent when the parent is in the play list, else at
    // the head; an object already in the list keeps its place.
    void JoinPlayListBehindParent();
    void AddToOptimizedPlayList();
    void RemoveFromOptimizedPlayList();
    bool IsInOptimizedPlayListForPhase(const InteractiveObjectMovie* movie) const;
    void RemoveFromPlayLists();
    // After a change that may affect advancing: asks CheckAdvanceStatus whether this object,
    // listed or not in the optimized play list, should change: -1 marks it to leave at the next
    // rebuild, 1 links it, 0 leaves it.
    void UpdateOptimizedPlayList();
    InteractiveObject* GetPlayNext() const { return playNext_; }
    InteractiveObject* GetPlayPrev() const { return playPrev_; }
    InteractiveObject* GetOptimizedNext() const { return optNext_; }
    InteractiveObject* GetOptimizedPrev() const { return optPrev_; }
    // Both lists of movie walked from their heads: every link mirrored by its neighbour (so no
    // object twice and no cycle), every optimized member in the play list and of the current
    // phase. The optimized list is not walked while its rebuild is pending (its links may name
    // objects gone since). Debug builds check the links around each change (a walk of the whole
    // lists at every change made adding or removing n objects cost n squared).
    static bool ArePlayListsWellFormed(const InteractiveObjectMovie* movie);

    // Focus and dragging.
    // The own mask, else the parent's (stored on first query); 0 without either.
    uint16_t GetFocusGroupMask();
    uint16_t PeekFocusGroupMask() const { return focusGroupMask_; }
    // Follows the mouse of controller when its drag record names this object.
    void DoMouseDrag(uint32_t controller);

    // Fields.
    uint32_t GetInteractiveFlags() const { return interactiveFlags_; }
    bool HasInteractiveFlag(uint32_t flag) const { return (interactiveFlags_ & flag) != 0; }
    void SetInteractiveFlags(uint32_t set, uint32_t clear = 0) {
        interactiveFlags_ = (interactiveFlags_ & ~clear) | set;
    }
    // -1 until set (script's tabIndex); only positive indexes order a tab list.
    int32_t GetTabIndex() const { return tabIndex_; }
    void SetTabIndex(int32_t index) { tabIndex_ = index; }
    uint8_t GetRollOverCount() const { return rollOverCount_; }
    void SetRollOverCount(uint8_t count) { rollOverCount_ = count; }

protected:
    // Refusal rule shared by the play-list insertions.
    bool MayJoinPlayList() const;
    uint16_t InheritedFocusGroupMask() const;

    InteractiveObject* playPrev_ = nullptr;
    InteractiveObject* playNext_ = nullptr;
    InteractiveObject* optNext_ = nullptr;
    InteractiveObject* optPrev_ = nullptr;
    Ptr<MovieDefImpl> resourceDef_;
    uint32_t interactiveFlags_ = kEnabled;
    int32_t tabIndex_ = -1;
    uint16_t focusGroupMask_ = 0;
    uint8_t rollOverCount_ = 0;
    HookFunction hook_ = nullptr;
    void* hookUserData_ = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
