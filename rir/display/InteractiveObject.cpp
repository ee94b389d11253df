// InteractiveObject: play lists, focus groups and rectangles, the hook, dragging and unloading of
// the objects that take input.

#include "rir/display/InteractiveObject.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "rir/display/Sprite.h"
#include "rir/load/bind/MovieDefImpl.h"

namespace Rediduduv {
namespace RIr {

InteractiveObject::InteractiveObject(MovieDefImpl* resourceDef, InteractiveObjectMovie* movie,
                                     DisplayObjectBase* parent, int32_t id)
    : DisplayObject(movie, parent, id), resourceDef_(resourceDef) {
    SetFlags(kFlagInteractive);
}

// List neighbours and the movie's list heads point at this object directly, so the links must be
// closed before its memory goes.
InteractiveObject::~InteractiveObject() {
    RemoveFromPlayLists();
}

Render::TreeNode* InteractiveObject::CreateRenderNode(Render::Context* context) {
    return context ? context->CreateContainerNode() : nullptr;
}

void InteractiveObject::SetBlendMode(uint8_t mode) {
    DisplayObjectBase::SetBlendMode(mode);
}

MovieDefImpl* InteractiveObject::GetResourceMovieDef() const {
    return resourceDef_.Get();
}

Render::TreeContainer* InteractiveObject::GetChildrenRenderContainer() {
    // Interactive objects always make container nodes.
    return static_cast<Render::TreeContainer*>(GetRenderNode());
}

bool InteractiveObject::OnEventUnload() {
    // Set first: MayJoinPlayList refuses an object with this flag, so nothing triggered by the
    // calls below can link it into a list again.
    SetFlags(kFlagUnloaded);
    RemoveFromPlayLists();
    if (InteractiveObjectMovie* movie = GetInteractiveMovie()) {
        movie->ClearDragStatesOf(this);
        movie->OnFocusedObjectRemoved(this);
    }
    return DisplayObject::OnEventUnload();
}

// Replaces the whole four-bit field. Bits of flags above the low four are dropped, and the other
// interactive flags stay as they were.
void InteractiveObject::SetFontChangeFlags(uint32_t flags) {
    interactiveFlags_ = (interactiveFlags_ & ~kFontChangeMask) | ((flags & 0xF) << kFontChangeShift);
}

// Without a hook the answer is 0, which a caller cannot tell from a hook that returned 0.
intptr_t InteractiveObject::CallHook(intptr_t a, intptr_t b, intptr_t c) {
    return hook_ ? hook_(hookUserData_, a, b, c) : 0;
}

// ---- Focus ----

uint16_t InteractiveObject::InheritedFocusGroupMask() const {
    // A mask of 0 stands for "not set", so the walk passes such ancestors, as it does
    // non-interactive ones, until it meets a non-zero mask.
    for (const DisplayObjectBase* p = GetParent(); p; p = p->GetParent()) {
        if (!p->IsInteractive())
            continue;
        uint16_t mask = static_cast<const InteractiveObject*>(p)->focusGroupMask_;
        if (mask)
            return mask;
    }
    return 0;
}

uint16_t InteractiveObject::GetFocusGroupMask() {
    if (focusGroupMask_)
        return focusGroupMask_;
    // Lazily inherited: up the interactive parents to the first with a mask (or past the last
    // interactive one, to the inherited answer), then every object on the way keeps it. Two walks
    // up rather than a call per level.
    InteractiveObject* last = this;
    // Example: this object and its parent A have no mask, and A's parent B has 0x2. last moves to
    // A, then to B, and stops; the copying loop below then gives 0x2 to this object and to A.
    for (;;) {
        DisplayObjectBase* p = last->GetParent();
        if (last->focusGroupMask_ || !p || !p->IsInteractive())
            break;
        last = static_cast<InteractiveObject*>(p);
    }
    const uint16_t mask = last->focusGroupMask_ ? last->focusGroupMask_ : last->InheritedFocusGroupMask();
    // last is left out: it either owns the mask already or stays at 0. An object that received a
    // copy answers from its own field on the next call, without looking at its ancestors.
    for (InteractiveObject* o = this; o != last; o = static_cast<InteractiveObject*>(o->GetParent()))
        o->focusGroupMask_ = mask;
    return mask;
}

bool InteractiveObject::IsFocusAllowed(InteractiveObjectMovie* movie, uint32_t controller) {
    // Key events may carry "no controller" (0xFF): there is no focus group to read for it.
    if (!movie || controller >= InteractiveObjectMovie::kMaxControllers)
        return false;
    uint32_t group = movie->GetFocusGroupIndex(controller);
    // The mask has 16 bits, so a larger group index is refused before the shift. Group 3 is
    // allowed when bit 3 (0x0008) is set.
    return group < 16 && (GetFocusGroupMask() >> group & 1) != 0;
}

// Gives the same answer as IsFocusAllowed but changes no object: an inherited mask is looked up on
// each call and stored nowhere.
bool InteractiveObject::IsFocusAllowedUncached(InteractiveObjectMovie* movie, uint32_t controller) const {
    if (!movie || controller >= InteractiveObjectMovie::kMaxControllers)
        return false;
    uint32_t group = movie->GetFocusGroupIndex(controller);
    uint16_t mask = focusGroupMask_ ? focusGroupMask_ : InheritedFocusGroupMask();
    return group < 16 && (mask >> group & 1) != 0;
}

// Without a script interface the answer is false, whereas IsTabable answers true for the same
// object.
bool InteractiveObject::IsTabEnabled() const {
    DisplayObjectScriptInterface* script = GetScriptInterface();
    return script && script->IsTabEnabled();
}

bool InteractiveObject::IsFocusRectEnabled() const {
    // Two bits encode three states: both set means on, one alone means off, and both clear means
    // that the object has no setting of its own.
    if (interactiveFlags_ & (kFocusRectSet | kFocusRectValue))
        return (interactiveFlags_ & (kFocusRectSet | kFocusRectValue)) == (kFocusRectSet | kFocusRectValue);
    // Unset: the setting of the movie's root sprite, unless that is this object.
    const DisplayObjContainer* root = GetRootMovieSprite();
    // The root itself, or an object without one, defaults to true. This also keeps the root from
    // asking itself endlessly.
    if (!root || static_cast<const DisplayObjectBase*>(root) == this)
        return true;
    return static_cast<const InteractiveObject*>(root)->IsFocusRectEnabled();
}

bool InteractiveObject::IsTabable(uint32_t how) const {
    DisplayObjectScriptInterface* script = GetScriptInterface();
    return script ? script->IsTabable(how) : true;
}

int32_t InteractiveObject::OnFocus(bool gained, InteractiveObject* other, uint32_t controller, uint32_t how) {
    DisplayObjectScriptInterface* script = GetScriptInterface();
    return script ? script->OnFocus(gained, other, controller, how) : 0;
}

void InteractiveObject::CopyPhysicalProperties(DisplayObjectBase* source) {
    if (!source)
        return;
    // A source without geometry data leaves this object's own in place. The script interface is
    // called either way, after the geometry has been set.
    if (const GeomData* geom = source->PeekGeomData())
        SetGeomData(*geom);
    if (DisplayObjectScriptInterface* script = GetScriptInterface())
        script->CopyPhysicalProperties(source);
}

bool InteractiveObject::OnKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) {
    (void)handledFlags;
    return OnEvent(event);
}

int32_t InteractiveObject::GetCursorType() const {
    DisplayObjectScriptInterface* script = GetScriptInterface();
    return script ? script->GetCursorType() : 0;
}

// ---- Play lists ----

bool InteractiveObject::MayJoinPlayList() const {
    // Gate for AddToPlayList, AddToPlayListAfter and AddToOptimizedPlayList. A depth of -1 still
    // passes, -2 does not.
    return !HasFlag(kFlagUnloadDelivered) && !HasFlag(kFlagUnloaded) && GetDepth() >= -1;
}

bool InteractiveObject::ArePlayListsWellFormed(const InteractiveObjectMovie* movie) {
    if (!movie)
        return true;
    // With every link mirrored and the head's previous link null, a cycle cannot close: each
    // walk ends at the first broken mirror at the latest.
    InteractiveObject* head = movie->GetPlayListHead();
    if (head && head->playPrev_)
        return false;
    for (InteractiveObject* o = head; o; o = o->playNext_) {
        if (o->playNext_ && o->playNext_->playPrev_ != o)
            return false;
    }
    // While a rebuild is pending, RemoveFromOptimizedPlayList leaves the neighbours' links alone,
    // so checking them now could report breaks that do not matter.
    if (movie->IsOptimizedPlayListRebuildPending())
        return true;
    head = movie->GetOptimizedPlayListHead();
    if (head && head->optPrev_)
        return false;
    for (InteractiveObject* o = head; o; o = o->optNext_) {
        // The optimized list has to be a subset of the play list with every member in the current
        // phase. Whether the two lists agree in order is not checked.
        if (!o->IsInOptimizedPlayListForPhase(movie) || !o->IsInPlayList())
            return false;
        if (o->optNext_ && o->optNext_->optPrev_ != o)
            return false;
    }
    return true;
}

// Links at the head, so the object added last comes first. It does nothing when the object is
// already listed, which keeps the existing links intact.
void InteractiveObject::AddToPlayList() {
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    if (!movie || !MayJoinPlayList() || IsInPlayList())
        return;
    InteractiveObject* head = movie->GetPlayListHead();
    playPrev_ = nullptr;
    playNext_ = head;
    if (head)
        head->playPrev_ = this;
    movie->SetPlayListHead(this);
    // The links around the change only: a whole-list check here made every change cost the list.
    assert(!playPrev_ && (!playNext_ || playNext_->playPrev_ == this));
}

// Inserting directly behind the parent puts a later child ahead of an earlier one: children A,
// then B, of P give P, B, A. With no listed interactive parent the object goes to the head
// instead.
void InteractiveObject::JoinPlayListBehindParent() {
    if (IsInPlayList())
        return;
    DisplayObjectBase* parent = GetParent();
    if (parent && parent->IsInteractive() && static_cast<InteractiveObject*>(parent)->IsInPlayList())
        AddToPlayListAfter(static_cast<InteractiveObject*>(parent));
    else
        AddToPlayList();
}

void InteractiveObject::AddToPlayListAfter(InteractiveObject* other) {
    if (!other || other == this || !MayJoinPlayList() || IsInPlayList())
        return;
    // Linked behind an object outside the list it would form a second list the movie never sees.
    if (!other->IsInPlayList()) {
        AddToPlayList();
        return;
    }
    // The object gets a predecessor, so the movie's head does not change. playNext_ ends up null
    // when other was the tail.
    playPrev_ = other;
    playNext_ = other->playNext_;
    if (playNext_)
        playNext_->playPrev_ = this;
    other->playNext_ = this;
    assert(playPrev_->playNext_ == this && (!playNext_ || playNext_->playPrev_ == this));
}

bool InteractiveObject::IsInPlayList() const {
    if (playPrev_ || playNext_)
        return true;
    // The sole object of a list has null links on both sides, so only being the movie's head tells
    // it from an unlisted one.
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    return movie && movie->GetPlayListHead() == this;
}

// The kInOptimizedList flag alone is not enough: a phase bit that differs from the movie's marks
// membership left over from another phase, whose links must not be followed.
bool InteractiveObject::IsInOptimizedPlayListForPhase(const InteractiveObjectMovie* movie) const {
    return HasInteractiveFlag(kInOptimizedList) && movie &&
           HasInteractiveFlag(kPhaseBit) == movie->GetPlayListPhase();
}

void InteractiveObject::AddToOptimizedPlayList() {
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    // An object already listed only has its pending departure cancelled. During a pending rebuild
    // nothing is linked either, since the links are not kept up until it is done.
    if (HasInteractiveFlag(kInOptimizedList) || (movie && movie->IsOptimizedPlayListRebuildPending())) {
        interactiveFlags_ &= ~kLeaveOptimizedList;
        return;
    }
    if (!movie || !MayJoinPlayList() || !IsInPlayList())
        return;
    // Behind the nearest earlier play-list object that already joined in this phase, or ahead of
    // the nearest later one: the two are neighbours in the optimized list, which keeps the play
    // list's order. Both ways go a step each in turn and the nearer answers, so objects joining
    // from the last up (a chain of sprites each placing the next) take a step each, as objects
    // joining from the first down do.
    InteractiveObject* after = playPrev_;
    // Example: the play list is A, B, C, D and only A is in the optimized list. For D, after goes
    // from C over B to A, so D links behind A. If B joins next, it meets A at once and lands
    // between A and D.
    InteractiveObject* ahead = playNext_;
    InteractiveObject* behind = nullptr;
    for (;;) {
        // The earlier side is tested first and wins a tie. Either side leads to the same place,
        // because no optimized member lies between the two.
        if (after && after->IsInOptimizedPlayListForPhase(movie))
            break;
        if (ahead && ahead->IsInOptimizedPlayListForPhase(movie)) {
            behind = ahead;
            after = nullptr;
            break;
        }
        if (!after && !ahead)
            break;
        after = after ? after->playPrev_ : nullptr;
        ahead = ahead ? ahead->playNext_ : nullptr;
    }
    if (behind) {
        optNext_ = behind;
        optPrev_ = behind->optPrev_;
        // No previous link means that behind was the head, so the movie's head has to move to this
        // object.
        if (optPrev_)
            optPrev_->optNext_ = this;
        else
            movie->SetOptimizedPlayListHead(this);
        behind->optPrev_ = this;
    } else if (after) {
        optPrev_ = after;
        optNext_ = after->optNext_;
        if (optNext_)
            optNext_->optPrev_ = this;
        after->optNext_ = this;
    } else {
        // Both directions ran out without meeting a member of this phase, so the object goes to
        // the head.
        InteractiveObject* head = movie->GetOptimizedPlayListHead();
        optPrev_ = nullptr;
        optNext_ = head;
        if (head)
            head->optPrev_ = this;
        movie->SetOptimizedPlayListHead(this);
    }
    interactiveFlags_ |= kInOptimizedList;
    // The stamp has to match the movie's phase; otherwise IsInOptimizedPlayListForPhase would deny
    // the membership and later joiners would pass this object over.
    if (movie->GetPlayListPhase())
        interactiveFlags_ |= kPhaseBit;
    else
        interactiveFlags_ &= ~kPhaseBit;
    interactiveFlags_ &= ~kLeaveOptimizedList;
    assert((optPrev_ ? optPrev_->optNext_ == this : movie->GetOptimizedPlayListHead() == this) &&
           (!optNext_ || optNext_->optPrev_ == this));
}

void InteractiveObject::RemoveFromOptimizedPlayList() {
    if (!HasInteractiveFlag(kInOptimizedList))
        return;
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    // Neighbours are touched only while the links belong to the current list. With a rebuild
    // pending or in another phase, a neighbour may have left without being unlinked here, or be
    // gone, so only this object's own state is cleared.
    if (movie && !movie->IsOptimizedPlayListRebuildPending() &&
        HasInteractiveFlag(kPhaseBit) == movie->GetPlayListPhase()) {
        if (optPrev_)
            optPrev_->optNext_ = optNext_;
        else if (movie->GetOptimizedPlayListHead() == this)
            movie->SetOptimizedPlayListHead(optNext_);
        if (optNext_)
            optNext_->optPrev_ = optPrev_;
        assert((!optPrev_ || optPrev_->optNext_ == optNext_) &&
               (!optNext_ || optNext_->optPrev_ == optPrev_));
    }
    interactiveFlags_ &= ~(kInOptimizedList | kLeaveOptimizedList);
    optPrev_ = nullptr;
    optNext_ = nullptr;
}

// Leaving the optimized list first keeps it a subset of the play list, as ArePlayListsWellFormed
// demands. A repeated call changes nothing: the links are null by then and the head is no longer
// this object.
void InteractiveObject::RemoveFromPlayLists() {
    RemoveFromOptimizedPlayList();
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    if (playPrev_)
        playPrev_->playNext_ = playNext_;
    else if (movie && movie->GetPlayListHead() == this)
        movie->SetPlayListHead(playNext_);
    if (playNext_)
        playNext_->playPrev_ = playPrev_;
    assert((!playPrev_ || playPrev_->playNext_ == playNext_) &&
           (!playNext_ || playNext_->playPrev_ == playPrev_));
    // Cleared last, because the two neighbours were joined through these links. Once they are
    // null, IsInPlayList answers false.
    playPrev_ = nullptr;
    playNext_ = nullptr;
}

void InteractiveObject::UpdateOptimizedPlayList() {
    // An object marked to leave counts as not listed, so a positive status can bring it to
    // AddToOptimizedPlayList, which takes the mark off again.
    const bool listed = HasInteractiveFlag(kInOptimizedList) && !HasInteractiveFlag(kLeaveOptimizedList);
    const int32_t status = CheckAdvanceStatus(listed);
    // A negative status only marks the object and leaves its links in place, so a walk over the
    // optimized list does not lose its way here. Zero changes nothing.
    if (status < 0)
        interactiveFlags_ |= kLeaveOptimizedList;
    else if (status > 0)
        AddToOptimizedPlayList();
}

// ---- Dragging ----

void InteractiveObject::DoMouseDrag(uint32_t controller) {
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    // Per-mouse state exists for the first six mice only.
    if (!movie || controller >= InteractiveObjectMovie::kMaxControllers)
        return;
    InteractiveDragInfo drag;
    // Only the object that is this controller's current drag target follows its mouse.
    if (!movie->GetDragInfo(controller, &drag) || drag.target != this)
        return;
    Render::PointF mouse = movie->GetMousePosition(controller);
    Render::PointF p = mouse;
    // The position set below is relative to the parent, so the mouse is first brought into the
    // parent's space. Without a parent it is used as it is.
    if (DisplayObjectBase* parent = GetParent()) {
        Render::Matrix2x4 world;
        parent->GetWorldMatrix(&world);
        p = world.TransformByInverse(mouse);
    }
    float x = p.x + drag.offsetX;
    float y = p.y + drag.offsetY;
    if (drag.constrain) {
        // The limits apply after the offset, so they bound the object's position and not the
        // mouse. With x1 = 0 and x2 = 2000, an x of 2500 becomes 2000 and SetX receives 100. If x1
        // exceeds x2, x1 wins.
        x = std::max(drag.constraint.x1, std::min(x, drag.constraint.x2));
        y = std::max(drag.constraint.y1, std::min(y, drag.constraint.y2));
    }
    SetAcceptTimelineMoves(false);
    SetX(double(x) * 0.05);
    SetY(double(y) * 0.05);
}

// Copies the state of flag, set or clear, from each object to its interactive children, level by
// level. An object is updated after its children: for P with A (whose child is A1) and B, the
// updates run A1, A, B. P itself gets no update here.
void InteractiveObject::PropagateNoAdvance(uint32_t flag) {
    if (NoAdvanceChildCount() == 0)
        return;
    struct Frame {
        InteractiveObject* object;
        size_t next;
    };
    // Kept between walks; a walk started from inside one works above its frames.
    static thread_local std::vector<Frame> stack;
    const size_t base = stack.size();
    stack.push_back(Frame{this, 0});
    while (stack.size() > base) {
        // Copied out of the frame, because push_back and nested walks can move the vector's
        // storage and leave a reference to the frame dangling.
        InteractiveObject* object = stack.back().object;
        const size_t index = stack.back().next;
        // The count is read again on each step, so a child list that has become shorter is not
        // indexed past its end.
        if (index >= object->NoAdvanceChildCount()) {
            stack.pop_back();
            if (stack.size() > base)
                object->UpdateOptimizedPlayList();
            continue;
        }
        // Advanced before the child is pushed; afterwards back() would be the child's frame.
        ++stack.back().next;
        DisplayObjectBase* child = object->NoAdvanceChild(index);
        if (!child || !child->IsInteractive())
            continue;
        // The parent received its own state before its frame was pushed, so the starting object's
        // setting, on or off, travels down through the levels. A non-interactive child was skipped
        // above together with everything below it.
        const bool set = object->HasInteractiveFlag(flag);
        auto* io = static_cast<InteractiveObject*>(child);
        io->SetInteractiveFlags(set ? flag : 0u, set ? 0u : flag);
        stack.push_back(Frame{io, 0});
    }
}

} // namespace RIr
} // namespace Rediduduv
