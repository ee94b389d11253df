// DisplayObjContainer: children by depth, event propagation, hit testing through clip layers and
// masks, bounds, settings passed down to children and insertion as a movie level.

#include "rir/display/DisplayObjContainer.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "kernel/log/Log.h"
#include "render/context/tree/TreeNode.h"
#include "rir/display/Button.h"
#include "rir/display/DisplayNesting.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/movie/MovieImpl.h"
#include "rir/text/StaticTextCharacter.h"
#include "rir/text/StaticTextSnapshotData.h"

namespace Rediduduv {
namespace RIr {

DisplayObjContainer::DisplayObjContainer(MovieDefImpl* resourceDef, InteractiveObjectMovie* movie,
                                         DisplayObjectBase* parent, int32_t id)
    : InteractiveObject(resourceDef, movie, parent, id) {
    SetFlags(kFlagContainer);
}

DisplayObjContainer::~DisplayObjContainer() {
    // A child whose last reference is in this list would go within the list's Clear, its own
    // children within its destructor, and so on a call per level: the outermost destructor
    // releases them one after another instead.
    if (displayList_.GetCount() == 0) {
        displayList_.Clear(this);
        return;
    }
    DisplayNesting::Release release;
    for (size_t i = 0; i < displayList_.GetCount(); ++i)
        release.Hold(displayList_.GetAt(i));
    displayList_.Clear(this);
}

// ---- Base operations ----

namespace {

const Button* AsButton(const DisplayObjectBase* object) {
    return object->IsInteractive() && !object->IsContainer() &&
                   object->GetObjectType() == DisplayObjectBase::kTypeButton
               ? static_cast<const Button*>(object)
               : nullptr;
}

// The object at index of a button's state characters, its four records one after another;
// *end when index is past them all. Null for a removed one and for one met before in the
// button's records (one object is often both the up and the hit-test state): a walk that went
// into it again would visit its tree twice, and a chain of such buttons 2^n times.
DisplayObjectBase* ButtonStateChild(const Button* button, size_t index, bool* end) {
    for (int32_t r = 0; r < Button::kRecordCount; ++r) {
        const auto& characters = button->GetStateRecord(r).characters;
        if (index >= characters.GetSize()) {
            index -= characters.GetSize();
            continue;
        }
        DisplayObjectBase* object = characters[index].object.Get();
        for (int32_t q = 0; object && q <= r; ++q) {
            const auto& before = button->GetStateRecord(q).characters;
            const size_t n = q < r ? before.GetSize() : index;
            for (size_t i = 0; i < n; ++i) {
                if (before[i].object.Get() == object)
                    return nullptr;
            }
        }
        return object;
    }
    *end = true;
    return nullptr;
}

// A walk down a container's tree, parents before children and each list in order, on a stack in
// heap memory kept between walks (a walk started within one works above its frames). visit(child)
// does what the child's own call would before its children and answers the container or button
// to go into next (null: none; a button's children are its state characters, record after
// record, removed ones left out); it ends the walk by answering stop.
template <class Visit> bool WalkDown(DisplayObjectBase* top, Visit&& visit) {
    struct Frame {
        DisplayObjectBase* node;
        size_t next;
    };
    static thread_local std::vector<Frame> stack;
    const size_t base = stack.size();
    stack.push_back(Frame{top, 0});
    bool stopped = false;
    while (stack.size() > base) {
        Frame& f = stack.back();
        DisplayObjectBase* child;
        bool end = false;
        if (f.node->IsContainer()) {
            auto* container = static_cast<DisplayObjContainer*>(f.node);
            end = f.next >= container->GetChildCount();
            child = end ? nullptr : container->GetChildAt(f.next++);
        } else {
            child = ButtonStateChild(static_cast<const Button*>(f.node), f.next++, &end);
        }
        if (end) {
            stack.pop_back();
            continue;
        }
        if (!child)
            continue;
        bool stop = false;
        DisplayObjectBase* inner = visit(child, &stop);
        if (stop) {
            stopped = true;
            stack.resize(base);
            break;
        }
        if (inner)
            stack.push_back(Frame{inner, 0});
    }
    return stopped;
}

DisplayObjContainer* AsContainer(DisplayObjectBase* object) {
    return object->IsContainer() ? static_cast<DisplayObjContainer*>(object) : nullptr;
}

} // namespace

void DisplayObjContainer::UpdateViewAndProjection() {
    UpdateOwnViewAndProjection();
    WalkDown(this, [](DisplayObjectBase* child, bool*) {
        DisplayObjContainer* inner = AsContainer(child);
        if (inner)
            inner->UpdateOwnViewAndProjection();
        else
            child->UpdateViewAndProjection();
        return inner;
    });
}

bool DisplayObjContainer::Is3D() const {
    if (DisplayObjectBase::Is3D())
        return true;
    return WalkDown(const_cast<DisplayObjContainer*>(this), [](DisplayObjectBase* child, bool* stop) {
        DisplayObjContainer* inner = AsContainer(child);
        *stop = inner ? inner->DisplayObjectBase::Is3D() : child->Is3D();
        return inner;
    });
}

void DisplayObjContainer::SetScale9Grid(const Render::RectF& grid) {
    SetScale9GridAndPropagate(grid);
}

// Whether a container's or button's children are to carry the scale-9 flag: its own flag or its
// grid.
static bool Scale9FlagForChildren(DisplayObject* object) {
    if (object->HasFlag(DisplayObjectBase::kFlagScale9))
        return true;
    Render::RectF grid;
    object->GetScale9Grid(&grid);
    return !grid.IsEmpty();
}

void DisplayObjContainer::PropagateScale9Flag() {
    PropagateTreeScale9Flag(this);
}

void DisplayObjContainer::PropagateTreeScale9Flag(InteractiveObject* top) {
    // Each container or button passes its own answer on to its children (a button to its
    // interactive state characters only), the containers and buttons among them on this stack
    // (kept between walks) rather than through a call per level.
    struct Frame {
        InteractiveObject* node;
        size_t next;
        bool on;
    };
    static thread_local std::vector<Frame> stack;
    const size_t base = stack.size();
    stack.push_back(Frame{top, 0, Scale9FlagForChildren(top)});
    while (stack.size() > base) {
        Frame& f = stack.back();
        DisplayObjectBase* child;
        bool end = false;
        if (f.node->IsContainer()) {
            const DisplayList& list = static_cast<DisplayObjContainer*>(f.node)->displayList_;
            end = f.next >= list.GetCount();
            child = end ? nullptr : list.GetAt(f.next++);
        } else {
            child = ButtonStateChild(static_cast<const Button*>(f.node), f.next++, &end);
            if (child && !child->IsInteractive())
                continue;
        }
        if (end) {
            stack.pop_back();
            continue;
        }
        if (!child)
            continue;
        if (f.on)
            child->SetFlags(kFlagScale9);
        else
            child->ClearFlags(kFlagScale9);
        if (child->IsContainer() || AsButton(child)) {
            auto* inner = static_cast<InteractiveObject*>(child);
            stack.push_back(Frame{inner, 0, Scale9FlagForChildren(inner)});
        } else {
            child->PropagateScale9Flag();
        }
    }
}

void DisplayObjContainer::ClearDisplayList() {
    displayList_.Clear(this);
}

Render::RectF DisplayObjContainer::GetBounds(const Render::Matrix2x4& m) const {
    return TreeBounds(this, -1, m, false);
}

Render::RectF DisplayObjContainer::GetRectBounds(const Render::Matrix2x4& m) const {
    return TreeBounds(this, -1, m, true);
}

Render::RectF DisplayObjContainer::TreeBounds(const DisplayObjectBase* top, int32_t record,
                                              const Render::Matrix2x4& m, bool rectOnly) {
    struct Frame {
        const DisplayObjectBase* object;
        const ButtonStateRecord* record; // a button's: its characters are the children
        size_t next;
        Render::Matrix2x4 matrix;
        Render::RectF bounds;
        bool any;        // a button's: a character's bounds taken
        bool clipScroll; // a button's: its scroll rectangle clips (as its GetBounds does)
    };
    // One stack per thread, kept between walks. A leaf's bounds may start a walk of their own,
    // which then works above this one's frames: frames are named by index, as that walk may move
    // them.
    static thread_local std::vector<Frame> stack;
    const ButtonStateRecord* topRecord = nullptr;
    if (!top->IsContainer()) {
        if (record < 0 || record >= Button::kRecordCount)
            return Render::RectF();
        topRecord = &static_cast<const Button*>(top)->GetStateRecord(record);
    }
    // A button skips its characters' point-like bounds and takes the first one's as they are.
    const auto add = [](Frame& f, const Render::RectF& b) {
        if (!f.record) {
            f.bounds.Union(b);
        } else if (b.Width() != 0.0f || b.Height() != 0.0f) {
            if (!f.any) {
                f.bounds = b;
                f.any = true;
            } else {
                f.bounds.x1 = std::min(f.bounds.x1, b.x1);
                f.bounds.y1 = std::min(f.bounds.y1, b.y1);
                f.bounds.x2 = std::max(f.bounds.x2, b.x2);
                f.bounds.y2 = std::max(f.bounds.y2, b.y2);
            }
        }
    };
    const size_t base = stack.size();
    stack.push_back(Frame{top, topRecord, 0, m, Render::RectF(), false, false});
    Render::RectF result;
    while (stack.size() > base) {
        Frame& f = stack.back();
        const DisplayObjectBase* child = nullptr;
        if (f.record) {
            const auto& characters = f.record->characters;
            while (!child && f.next < characters.GetSize())
                child = characters[f.next++].object.Get();
        } else {
            const DisplayList& list = static_cast<const DisplayObjContainer*>(f.object)->displayList_;
            if (f.next < list.GetCount())
                child = list.GetAt(f.next++);
        }
        if (child) {
            Render::Matrix2x4 childMatrix;
            childMatrix.SetProduct(child->GetMatrix(), f.matrix);
            if (child->IsContainer()) {
                stack.push_back(Frame{child, nullptr, 0, childMatrix, Render::RectF(), false, false});
            } else if (const Button* button = AsButton(child)) {
                const int32_t shown = Button::MapStateToRecord(button->GetMouseState());
                stack.push_back(Frame{child, &button->GetStateRecord(shown), 0, childMatrix, Render::RectF(),
                                      false, !rectOnly});
            } else {
                const Render::RectF b =
                    rectOnly ? child->GetRectBounds(childMatrix) : child->GetBounds(childMatrix);
                add(stack.back(), b);
            }
            continue;
        }
        const Frame finished = f;
        stack.pop_back();
        Render::RectF done = finished.bounds;
        if (!finished.record)
            done = static_cast<const DisplayObjContainer*>(finished.object)
                       ->FinishBounds(finished.bounds, finished.matrix, rectOnly);
        else if (finished.clipScroll)
            done = static_cast<const Button*>(finished.object)->ClipToScrollRect(done, finished.matrix);
        if (stack.size() > base)
            add(stack.back(), done);
        else
            result = done;
    }
    return result;
}

bool DisplayObjContainer::RemoveChildFromRenderTree(DisplayObjectBase* child) {
    int32_t i = displayList_.FindIndexOf(child);
    if (i < 0)
        return false;
    displayList_.RemoveFromRenderTree(this, size_t(i));
    return true;
}

bool DisplayObjContainer::ReinsertChildIntoRenderTree(DisplayObjectBase* child) {
    int32_t i = displayList_.FindIndexOf(child);
    if (i < 0)
        return false;
    if (!displayList_.GetEntry(size_t(i)).InRenderTree())
        displayList_.InsertIntoRenderTree(this, size_t(i));
    return true;
}

// ---- Hit testing ----

void DisplayObjContainer::ComputeClipVisibility(ClipVisibility* out, const Render::PointF& point) const {
    out->ClearKeepCapacity();
    const size_t count = displayList_.GetCount();
    size_t i = 0;
    while (i < count) {
        DisplayObjectBase* child = displayList_.GetAt(i);
        if (!child->IsClipLayer()) {
            ++i;
            continue;
        }
        if (out->IsEmpty() && !out->Resize(count, uint8_t(1)))
            return; // no memory: every child counts as visible
        Render::PointF local = child->GetMatrix().TransformByInverse(point);
        const uint8_t hit = child->PointTestLocal(local, 1) ? 1 : 0;
        (*out)[i] = hit;
        const int32_t clipDepth = int32_t(child->GetClipDepth());
        size_t j = i + 1;
        for (; j < count; ++j) {
            DisplayObjectBase* next = displayList_.GetAt(j);
            if (next->GetDepth() > clipDepth)
                break;
            (*out)[j] = hit;
        }
        i = j;
    }
}

static bool ContainerMaskTest(const DisplayObjContainer* self, DisplayObject* mask, const Render::PointF& point,
                              uint8_t flags, bool pick3D);

// False when the container has a live mask that misses the point (container space). With pick3D
// (the top-most search) a 3D mask is tested where the movie's pick ray meets its plane. A mask
// may hold the object it masks (or an ancestor of it): met again within its own mask's test, the
// object is tested without that mask, so the walk ends.
static bool ContainerMaskAllows(const DisplayObjContainer* self, const Render::PointF& point, uint8_t flags,
                                bool pick3D) {
    DisplayObject* mask = self->GetMask();
    if (!mask || !mask->IsUsedAsMask() || mask->HasFlag(DisplayObjectBase::kFlagUnloadDelivered))
        return true;
    static thread_local std::vector<const DisplayObjContainer*> testing;
    if (std::find(testing.begin(), testing.end(), self) != testing.end())
        return true;
    testing.push_back(self);
    const bool allowed = ContainerMaskTest(self, mask, point, flags, pick3D);
    testing.pop_back();
    return allowed;
}

static bool ContainerMaskTest(const DisplayObjContainer* self, DisplayObject* mask, const Render::PointF& point,
                              uint8_t flags, bool pick3D) {
    const Render::TreeNode* maskNode = mask->PeekRenderNode();
    if (pick3D && maskNode && maskNode->GetReadOnlyData()->Is3D()) {
        InteractiveObjectMovie* movie = self->GetInteractiveMovie();
        UnprojectionRecord* record = movie ? movie->GetUnprojectionRecord() : nullptr;
        if (record) {
            // The mask's own matrices; without them the inherited ones (the record would
            // otherwise hold whatever the last conversion left there).
            if (!mask->GetProjectionMatrix3D(&record->projection, false) &&
                !mask->GetProjectionMatrix3D(&record->projection, true))
                record->projection = Render::Matrix4x4::Identity;
            if (!mask->GetViewMatrix3D(&record->view, false) && !mask->GetViewMatrix3D(&record->view, true))
                record->view = Render::Matrix3x4::Identity;
            mask->GetWorldMatrix3D(&record->world);
            float r[3] = {point.x, point.y, 0.0f};
            record->Unproject(r);
            return mask->PointTestLocal(Render::PointF(r[0], r[1]), flags);
        }
    }
    Render::Matrix2x4 world, maskWorld;
    self->GetWorldMatrix(&world);
    mask->GetWorldMatrix(&maskWorld);
    Render::PointF p = maskWorld.TransformByInverse(world.Transform(point));
    return mask->PointTestLocal(p, flags);
}

bool DisplayObjContainer::PointTestEnter(const Render::PointF& point, uint8_t flags) const {
    if (HasInteractiveFlag(kHitTestDisabled))
        return false;
    if (!(flags & kPointTestInsideBounds) && !HasFlag(kFlagScale9) &&
        !GetBounds(Render::Matrix2x4::Identity).Contains(point))
        return false;
    if ((flags & 2) && !GetVisible())
        return false;
    // A mask is a tree of its own: it tests its bounds afresh.
    return ContainerMaskAllows(this, point, uint8_t(flags & ~kPointTestInsideBounds), false);
}

bool DisplayObjContainer::PointTestLocal(const Render::PointF& point, uint8_t flags) const {
    return PointTestTree(this, point, flags);
}

bool DisplayObjContainer::PointTestTree(const DisplayObjectBase* start, const Render::PointF& point,
                                        uint8_t flags) {
    struct Frame {
        const DisplayObjContainer* container; // null for a button's frame
        const Button* button;
        Render::PointF point;
        uint8_t flags;
        size_t next; // children left to test (a container's from the top, a button's from its first)
        ClipVisibility clip;
    };
    // One stack per thread whose frames are kept between walks, with their clip arrays' room.
    // A test that starts within a test (a mask's, a clip layer's) works above this one's frames;
    // a deque keeps them where they are while it grows.
    static thread_local std::deque<Frame> stack;
    static thread_local size_t used = 0;
    const size_t base = used;
    const auto push = [](const DisplayObjContainer* container, const Button* button, const Render::PointF& at,
                         uint8_t f, size_t next) -> Frame& {
        if (used == stack.size())
            stack.emplace_back();
        Frame& frame = stack[used++];
        frame.container = container;
        frame.button = button;
        frame.point = at;
        frame.flags = f;
        frame.next = next;
        return frame;
    };
    // Whether the object takes the point at once (a button's bounds alone, a leaf's test); its
    // frame is pushed when its children are to be tested.
    const auto enter = [&push](const DisplayObjectBase* object, const Render::PointF& at, uint8_t f) {
        if (object->IsContainer()) {
            const auto* container = static_cast<const DisplayObjContainer*>(object);
            if (container->PointTestEnter(at, f))
                container->ComputeClipVisibility(
                    &push(container, nullptr, at, f, container->displayList_.GetCount()).clip, at);
            return false;
        }
        if (const Button* button = AsButton(object)) {
            const int32_t step = button->PointTestEnter(at, f);
            if (step == Button::kPointTestStates) {
                const size_t count = button->GetStateRecord(Button::kRecordHitTest).characters.GetSize();
                push(nullptr, button, at, f, count).clip.ClearKeepCapacity();
            }
            return step == Button::kPointTestHit;
        }
        return object->PointTestLocal(at, f);
    };
    if (enter(start, point, flags))
        return true;
    while (used > base) {
        Frame& top = stack[used - 1];
        if (top.next == 0) {
            const DisplayObjContainer* container = top.container;
            const Render::PointF at = top.point;
            const uint8_t f = top.flags;
            --used;
            if (container && container->PointTestLeave(at, f)) {
                used = base;
                return true;
            }
            continue;
        }
        const DisplayObjectBase* child;
        uint8_t childFlags;
        if (top.button) {
            // A button's hit-test characters, first to last, with its own flags.
            const auto& characters = top.button->GetStateRecord(Button::kRecordHitTest).characters;
            child = characters[characters.GetSize() - top.next--].object.Get();
            childFlags = top.flags;
            if (!child)
                continue;
        } else {
            const size_t i = --top.next;
            child = top.container->displayList_.GetAt(i);
            childFlags = uint8_t(top.flags | kPointTestInsideBounds);
            if (!top.clip.IsEmpty() && (top.clip[i] == 0 || child->IsClipLayer()))
                continue;
        }
        if ((childFlags & 2) && !child->GetVisible())
            continue;
        if (enter(child, child->GetMatrix().TransformByInverse(top.point), childFlags)) {
            used = base;
            return true;
        }
    }
    return false;
}

bool DisplayObjContainer::TopMostEnter(const Render::PointF& point, TopMostResult* result,
                                       Render::PointF* local, ClipVisibility* clip) {
    if (HasInteractiveFlag(kHitTestDisabled) || (!GetVisible() && !GetHitAreaOwner()) || IsUsedAsMask() ||
        result->skip == this || !IsFocusAllowed(GetInteractiveMovie(), result->controller))
        return false;
    if (!TransformPointToLocalWithScrollRect(local, point, 1, nullptr))
        return false;
    if (!ContainerMaskAllows(this, *local, 1, true))
        return false;
    ComputeClipVisibility(clip, *local);
    return true;
}

int32_t DisplayObjContainer::GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) {
    if (!result)
        return kTopMostNone;
    Render::PointF local;
    ClipVisibility clip;
    if (!TopMostEnter(point, result, &local, &clip))
        return kTopMostNone;
    DisplayObjectScriptInterface* script = GetScriptInterface();
    if (!script)
        return kTopMostNone;
    return script->FindTopMostChild(local, result, clip.IsEmpty() ? nullptr : clip.GetData());
}

// ---- Interactive operations ----

void DisplayObjContainer::SetFontChangeFlags(uint32_t flags) {
    SetTreeFontChangeFlags(this, flags);
}

void DisplayObjContainer::SetTreeFontChangeFlags(InteractiveObject* top, uint32_t flags) {
    top->InteractiveObject::SetFontChangeFlags(flags);
    WalkDown(top, [flags](DisplayObjectBase* child, bool*) -> DisplayObjectBase* {
        if (child->IsContainer() || AsButton(child)) {
            static_cast<InteractiveObject*>(child)->InteractiveObject::SetFontChangeFlags(flags);
            return child;
        }
        child->SetFontChangeFlags(flags);
        return nullptr;
    });
}

bool DisplayObjContainer::PropagateMouseEvent(const DisplayEvent& event) {
    // Each container: its drag, its visible interactive children from the top, then its own
    // script; the containers among the children on this stack (kept between events; an event
    // sent within one works above its frames) rather than through a call per level.
    struct Frame {
        Ptr<DisplayObjContainer> container;
        size_t next; // children left, from the top
    };
    static thread_local std::vector<Frame> stack;
    const size_t base = stack.size();
    const auto enter = [&event](DisplayObjContainer* container) {
        Ptr<DisplayObjContainer> hold(container);
        if (event.id == DisplayEvent::kMouseMove)
            container->DoMouseDrag(event.controllerIndex); // nothing unless it is being dragged
        const size_t next = container->GetVisible() ? container->displayList_.GetCount() : 0;
        stack.push_back(Frame{std::move(hold), next});
    };
    enter(this);
    bool handled = false;
    while (stack.size() > base) {
        Frame& f = stack.back();
        const DisplayList& list = f.container->displayList_;
        // The list may shrink under us: go on from its new end.
        if (f.next > list.GetCount())
            f.next = list.GetCount();
        if (f.next == 0) {
            Ptr<DisplayObjContainer> done = std::move(f.container);
            stack.pop_back();
            DisplayObjectScriptInterface* script = done->GetScriptInterface();
            const bool answer = script && script->OnMouseEvent(event);
            if (stack.size() == base)
                handled = answer;
            continue;
        }
        DisplayObjectBase* child = list.GetAt(--f.next);
        if (!child || !child->IsInteractive() || !child->GetVisible())
            continue;
        if (child->IsContainer()) {
            enter(static_cast<DisplayObjContainer*>(child));
            continue;
        }
        Ptr<DisplayObjectBase> hold(child);
        static_cast<InteractiveObject*>(child)->PropagateMouseEvent(event);
    }
    return handled;
}

bool DisplayObjContainer::PropagateKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) {
    Ptr<DisplayObjectBase> self(this);
    if (!GetVisible())
        return false;
    // Each visible container: its visible interactive children in order, then its own answer;
    // the containers among the children on this stack as above.
    struct Frame {
        Ptr<DisplayObjContainer> container;
        size_t next;
    };
    static thread_local std::vector<Frame> stack;
    const size_t base = stack.size();
    stack.push_back(Frame{Ptr<DisplayObjContainer>(this), 0});
    bool handled = false;
    while (stack.size() > base) {
        Frame& f = stack.back();
        const DisplayList& list = f.container->displayList_;
        if (f.next >= list.GetCount()) {
            Ptr<DisplayObjContainer> done = std::move(f.container);
            stack.pop_back();
            const bool answer = done->OnKeyEvent(event, handledFlags);
            if (stack.size() == base)
                handled = answer;
            continue;
        }
        DisplayObjectBase* child = list.GetAt(f.next++);
        if (!child || !child->IsInteractive() || !child->GetVisible())
            continue;
        if (child->IsContainer()) {
            stack.push_back(Frame{Ptr<DisplayObjContainer>(static_cast<DisplayObjContainer*>(child)), 0});
            continue;
        }
        Ptr<DisplayObjectBase> hold(child);
        static_cast<InteractiveObject*>(child)->PropagateKeyEvent(event, handledFlags);
    }
    return handled;
}

void DisplayObjContainer::SetFocusGroupMask(uint16_t mask) {
    InteractiveObject::SetFocusGroupMask(mask);
    WalkDown(this, [mask](DisplayObjectBase* child, bool*) -> DisplayObjContainer* {
        if (!child->IsInteractive())
            return nullptr;
        DisplayObjContainer* inner = AsContainer(child);
        if (inner)
            inner->InteractiveObject::SetFocusGroupMask(mask);
        else
            static_cast<InteractiveObject*>(child)->SetFocusGroupMask(mask);
        return inner;
    });
}

int32_t DisplayObjContainer::RemoveDisplayObject(DisplayObjectBase* child) {
    int32_t i = displayList_.FindIndexOf(child);
    if (i >= 0)
        displayList_.RemoveAt(this, size_t(i));
    return i;
}

// ---- Added operations ----

void DisplayObjContainer::OnInsertionAsLevel(int32_t level) {
    if (level == 0) {
        SetInteractiveFlags(kFocusRectValue | kFocusRectSet);
    } else if (level > 0) {
        InteractiveObjectMovie* movie = GetInteractiveMovie();
        DisplayObjectBase* level0 = movie ? movie->GetLevel0Object() : nullptr;
        if (level0 && level0->IsInteractive() &&
            static_cast<InteractiveObject*>(level0)->IsFocusRectEnabled())
            SetInteractiveFlags(kFocusRectValue | kFocusRectSet);
        else
            SetInteractiveFlags(kFocusRectSet, kFocusRectValue);
    }
    if (!IsInPlayList())
        AddToPlayList();
    UpdateOptimizedPlayList();
    SetFocusGroupMask(0xFFFF);
}

void DisplayObjContainer::ReplaceDisplayObject(const PlaceObjectInfo& place, const ASString& name,
                                               DisplayObjectBase** out) {
    if (out)
        *out = nullptr;
    MovieDefImpl* def = GetResourceMovieDef();
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    CharacterCreateInfo info;
    if (def)
        info = def->GetCharacterCreateInfo(int32_t(place.characterId));
    if (!info.characterDef) {
        LogError("DisplayObjContainer::ReplaceDisplayObject() - unknown cid = %d",
                 int32_t(place.characterId & 0xFFFF));
        return;
    }
    DisplayObjectBase* old = displayList_.FindAtDepthWithId(place.depth, int32_t(place.characterId));
    const bool keepVisibility = old && old->GetDepth() >= -1;
    const bool oldVisible = keepVisibility && old->GetVisible();
    if (!movie)
        return;
    Ptr<DisplayObjectBase> object =
        AdoptRef(movie->CreateCharacterInstance(info, this, int32_t(place.characterId)));
    if (!object)
        return;
    if (!name.IsEmpty() && object->IsDisplayObject())
        static_cast<DisplayObject*>(object.Get())->SetName(name);
    displayList_.ReplaceDisplayObject(this, place, object);
    if (!name.IsEmpty() && object->IsInteractive())
        movie->OnNamedInteractiveChildAdded(static_cast<InteractiveObject*>(object.Get()));
    if (keepVisibility)
        object->SetVisible(oldVisible);
    if (out && object->GetRefCount() > 1)
        *out = object.Get();
}

// ---- Children ----

DisplayObjectBase* DisplayObjContainer::GetChildAtDepth(int32_t depth) {
    return displayList_.GetAtDepth(depth);
}

void DisplayObjContainer::RemoveSelfFromParent(DisplayObjectBase* object) {
    DisplayObjectBase* parent = object ? object->GetParent() : nullptr;
    if (parent && parent->IsContainer())
        static_cast<DisplayObjContainer*>(parent)->RemoveDisplayObjectAtDepth(object->GetDepth(),
                                                                              object->GetId());
}

bool DisplayObjContainer::Contains(const DisplayObjectBase* object) const {
    // Up the object's parents rather than down this tree: no call per level. Between the object
    // and this container only containers count, as the lists hold them.
    for (const DisplayObjectBase* o = object; o; o = o->GetParent()) {
        if (o == this)
            return true;
        if (o != object && !o->IsContainer())
            return false;
    }
    return false;
}

DisplayNameNode::~DisplayNameNode() {
    std::vector<Ptr<DisplayNameNode>> pending;
    for (size_t i = 0; i < children.GetSize(); ++i)
        pending.push_back(std::move(children[i]));
    while (!pending.empty()) {
        Ptr<DisplayNameNode> node = std::move(pending.back());
        pending.pop_back();
        if (node && node->GetRefCount() == 1)
            for (size_t i = 0; i < node->children.GetSize(); ++i)
                pending.push_back(std::move(node->children[i]));
    }
}

bool DisplayObjContainer::BuildNameTree(DisplayNameNode* node, Heap* heap) const {
    if (!node)
        return false;
    // Depth first, a container's children right after its own node, as the calls per level went.
    struct Frame {
        const DisplayObjContainer* container;
        DisplayNameNode* node;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{this, node, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const DisplayList& list = top.container->displayList_;
        if (top.next >= list.GetCount()) {
            stack.pop_back();
            continue;
        }
        DisplayObjectBase* child = list.GetAt(top.next++);
        Ptr<DisplayNameNode> named = AdoptRef(heap ? new (heap) DisplayNameNode() : new DisplayNameNode());
        if (!named) {
            Log::LogError(GetLog(), "DisplayObjContainer: cannot allocate a name tree node\n");
            return false;
        }
        if (child->IsDisplayObject())
            named->name = static_cast<DisplayObject*>(child)->GetName().ToCStr();
        else
            named->name = "Unnamed";
        if (!top.node->children.PushBack(named))
            return false;
        if (child->IsContainer())
            stack.push_back(Frame{static_cast<DisplayObjContainer*>(child), named.Get(), 0});
    }
    return true;
}

FontManager* DisplayObjContainer::OwnFontManager() const {
    return loadedDefEntry_ ? loadedDefEntry_->fontManager : nullptr;
}

LoadedDefEntry* DisplayObjContainer::FindLoadedDefEntry(const DisplayObjectBase* object) {
    for (const DisplayObjectBase* o = object; o; o = o->GetParent()) {
        if (!o->IsContainer())
            continue;
        if (LoadedDefEntry* entry = static_cast<const DisplayObjContainer*>(o)->loadedDefEntry_)
            return entry;
    }
    return nullptr;
}

void DisplayObjContainer::FillTextSnapshot(StaticTextSnapshotData* data) const {
    if (!data)
        return;
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        if (auto* text = dynamic_cast<StaticTextCharacter*>(displayList_.GetAt(i)))
            data->Add(text);
    }
}

} // namespace RIr
} // namespace Rediduduv
