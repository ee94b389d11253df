// MovieImpl focus: focus groups and the focus-change protocol with the objects and the script
// root, keyboard navigation (Tab order and the directional arrow search), tab-order lists and
// the focus rectangles drawn over the movie.
#include <cmath>

#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

namespace {

constexpr int32_t kFocusTextFieldType = 4;
constexpr uint32_t kFocusKeyTab = 9;
// The four arrow codes are consecutive, and NavigateFocus relies on that: it rejects any key other
// than Tab that lies below Left or above Down.
constexpr uint32_t kFocusKeyLeft = 37;
constexpr uint32_t kFocusKeyUp = 38;
constexpr uint32_t kFocusKeyRight = 39;
constexpr uint32_t kFocusKeyDown = 40;
constexpr float kFocusRowTolerance = 20.0f;  // twips
constexpr float kFocusMinOverlap = 40.0f;    // twips an in-line candidate shares across
constexpr float kFocusRectThickness = 20.0f; // one pixel

// Reads a two-bit option at the given shift, with 3 standing for -1: flags 0x01000000 at shift 24
// give 1, and 0x03000000 give -1.
int32_t FocusOptionOf(uint32_t flags, uint32_t shift) {
    uint32_t v = (flags >> shift) & 3u;
    return v == 3 ? -1 : int32_t(v);
}

// Compares without locking, so a dying object (count already 0) still matches.
bool FocusRefIs(const WeakRef<InteractiveObject>& ref, const InteractiveObject* object) {
    WeakProxy* proxy = ref.GetProxy();
    WeakRefTarget* target = proxy ? proxy->GetTarget() : nullptr;
    // The cast to the base comes first so that both sides compare the same subobject address. A
    // null object matches a reference that has no proxy or whose target is gone.
    return object ? target == static_cast<const WeakRefTarget*>(object) : target == nullptr;
}

// The object's focus rectangle in stage twips.
Render::RectF FocusStageRect(InteractiveObject* object) {
    Render::Matrix2x4 world;
    object->GetWorldMatrix(&world);
    return world.EncloseTransform(object->GetFocusRect());
}

// Tops, bottoms or centres within the tolerance are enough. Boxes of equal height with tops at 0,
// 15 and 30 show why this does not chain: the first two share a row and so do the last two, but
// the first and third do not.
bool FocusSameRow(const Render::RectF& a, const Render::RectF& b) {
    return std::fabs(a.y1 - b.y1) <= kFocusRowTolerance || std::fabs(a.y2 - b.y2) <= kFocusRowTolerance ||
           std::fabs((a.y1 + a.y2) * 0.5f - (b.y1 + b.y2) * 0.5f) <= kFocusRowTolerance;
}

bool FocusReadsBefore(const Render::RectF& a, const Render::RectF& b) {
    if (FocusSameRow(a, b))
        return (a.x1 + a.x2) * 0.5f < (b.x1 + b.x2) * 0.5f;
    return (a.y1 + a.y2) * 0.5f < (b.y1 + b.y2) * 0.5f;
}

// Holds a bare pointer, so an entry is valid only while the tab list it was gathered from still
// owns the object.
struct FocusSortEntry {
    InteractiveObject* object;
    Render::RectF rect;
    int32_t tabIndex;
};

// Guarded insertion sort: the reading order is not a strict weak order (row tolerance is not
// transitive), which the standard sorts may not survive.
template <class Before> void FocusInsertionSort(Array<FocusSortEntry>& entries, Before before) {
    // An entry moves left only while it is strictly before its neighbour, so equal entries keep
    // their gathered order. The loop ends for any comparison, because j only falls and stops at 0.
    for (size_t i = 1; i < entries.GetSize(); ++i) {
        FocusSortEntry e = entries[i];
        size_t j = i;
        while (j > 0 && before(e, entries[j - 1])) {
            entries[j] = entries[j - 1];
            --j;
        }
        entries[j] = e;
    }
}

// Halves away from zero.
double FocusRound(double v) {
    return std::round(v);
}

} // namespace

// The four bars lie inside b. For b from (0, 0) to (200, 100) the top bar covers y 0 to 20, the
// bottom bar y 80 to 100, and the side bars fill only y 20 to 80 between them.
void FocusGroup::BuildRectShape(ShapePathBuilder* shape, const Render::RectF& b, uint32_t colour) {
    const float t = kFocusRectThickness;
    shape->BeginShape();
    uint32_t fill = shape->AddFillStyle(colour);
    // The side bars stop at the top and bottom bars: paths of one fill that overlap cancel out,
    // which left the four corner pixels empty.
    const float quads[4][8] = {
        {b.x1, b.y1, b.x2, b.y1, b.x2, b.y1 + t, b.x1, b.y1 + t},                 // top
        {b.x2, b.y1 + t, b.x2, b.y2 - t, b.x2 - t, b.y2 - t, b.x2 - t, b.y1 + t}, // right
        {b.x2, b.y2, b.x1, b.y2, b.x1, b.y2 - t, b.x2, b.y2 - t},                 // bottom
        {b.x1, b.y2 - t, b.x1, b.y1 + t, b.x1 + t, b.y1 + t, b.x1 + t, b.y2 - t}, // left
    };
    for (const auto& q : quads) {
        shape->BeginPath(fill, 0, 0);
        shape->MoveTo(q[0], q[1]);
        shape->LineTo(q[2], q[3]);
        shape->LineTo(q[4], q[5]);
        shape->LineTo(q[6], q[7]);
        shape->LineTo(q[0], q[1]);
        shape->EndPath();
    }
    shape->EndShape();
}

// ---- Groups ----------------------------------------------------------------------------------

void MovieImpl::SyncFocusGroupCount() const {
    // The mapping setter predates the count: any group a controller names counts as existing.
    for (uint8_t group : controllerFocusGroups_)
        if (group < FocusGroup::kMaxGroups && uint32_t(group) + 1 > focusGroupCount_)
            focusGroupCount_ = uint32_t(group) + 1;
}

// The count is brought up to date on reading, which is why a const method may change it. It only
// grows here: with a count of 1, a controller mapped to group 2 raises it to 3, and remapping that
// controller later does not lower it.
uint32_t MovieImpl::GetFocusGroupCount() const {
    SyncFocusGroupCount();
    return focusGroupCount_;
}

// Bit c stands for controller c, so controllers 0 and 3 in one group give 0x0009. A group that no
// controller uses gives 0.
uint16_t MovieImpl::GetControllerMaskByFocusGroup(uint32_t group) const {
    uint16_t mask = 0;
    for (uint32_t c = 0; c < 16; ++c)
        if (controllerFocusGroups_[c] == group)
            mask = uint16_t(mask | (1u << c));
    return mask;
}

// Never returns null: a controller whose group number is out of range shares group 0.
FocusGroup* MovieImpl::GetFocusGroupOf(uint32_t controller) {
    SyncFocusGroupCount();
    uint8_t group = GetControllerFocusGroup(controller);
    return &focusGroups_[group < FocusGroup::kMaxGroups ? group : 0];
}

Ptr<InteractiveObject> MovieImpl::GetFocusedObject(uint32_t controller) {
    return GetFocusGroupOf(controller)->focused.Lock();
}

bool MovieImpl::IsFocused(InteractiveObject* object) const {
    // Null has to leave here, because FocusRefIs would match it against any group that has no
    // focus.
    if (!object)
        return false;
    uint32_t count = GetFocusGroupCount();
    for (uint32_t i = 0; i < count; ++i)
        if (FocusRefIs(focusGroups_[i].focused, object))
            return true;
    return false;
}

bool MovieImpl::IsFocusRectShown(uint32_t controller) const {
    uint8_t group = GetControllerFocusGroup(controller);
    return group < FocusGroup::kMaxGroups && focusGroups_[group].rectShown != 0;
}

// ---- Focus changes ---------------------------------------------------------------------------

void MovieImpl::SetFocusLowLevel(InteractiveObject* object, uint32_t controller, uint32_t mode) {
    FocusGroup* g = GetFocusGroupOf(controller);
    Ptr<InteractiveObject> current = g->focused.Lock();
    // Keeps the new object alive through the handlers below, which may drop the last other
    // reference to it.
    Ptr<InteractiveObject> keep(object);
    if (object == current)
        return;
    focusRectsDirty_ = true;
    // This player creates script-3 movies only; a movie without script root behaves as one.
    const bool script2 = GetAVMVersion() == 1;
    // Here the group's focus is written before either OnFocus call, so both handlers already see
    // the new state. In the other mode it is written between the two calls.
    if (!script2) {
        if (!object || object->IsTabable(mode)) {
            g->focused = object;
        } else {
            // An object that cannot take focus in this mode clears the focus instead of leaving
            // the old one, and the handlers below are then told that the new object is null.
            g->focused.Clear();
            object = nullptr;
        }
    }
    // An object without a parent has already left the display tree and gets no loss event.
    if (current && current->GetParent())
        current->OnFocus(false, object, controller, mode);
    if (script2)
        g->focused = object;
    if (object)
        object->OnFocus(true, current.Get(), controller, mode);
    if (MovieInputRoot* root = GetInputRoot())
        root->OnFocusSet(current.Get(), object, controller);
}

// The old object may refuse through OnFocusLost, and then nothing moves. Otherwise the focus is
// set first and OnFocusGained follows, the reverse of the order in RequestFocusChange. The result
// is false when the object already has the focus or the change was refused.
bool MovieImpl::SetFocus(InteractiveObject* object, uint32_t controller, uint32_t mode) {
    Ptr<InteractiveObject> current = GetFocusGroupOf(controller)->focused.Lock();
    if (object == current)
        return false;
    focusRectsDirty_ = true;
    if (current && current->GetParent() && !current->OnFocusLost(object, controller, mode))
        return false;
    Ptr<InteractiveObject> keep(object);
    SetFocusLowLevel(object, controller, mode);
    if (object)
        object->OnFocusGained(controller, mode);
    return true;
}

// The asking form of a focus change. The input root may forbid it or substitute another object,
// then the old object may refuse, and only after that is the new object told and the focus
// written. False means that the focus was left as it was.
bool MovieImpl::RequestFocusChange(InteractiveObject* object, InteractiveObject* clicked, uint32_t controller,
                                   uint32_t mode, FocusMoveRequest* request) {
    Ptr<InteractiveObject> current = GetFocusGroupOf(controller)->focused.Lock();
    if (object == current)
        return false;
    focusRectsDirty_ = true;
    MovieInputRoot* root = GetInputRoot();
    if (root && !root->IsFocusChangeAllowed(current.Get(), object, controller, mode, request))
        return false;
    // The root's IME side keeps the focus on its field while the IME movie is clicked.
    if (root) {
        object = root->ChooseFocus(current.Get(), object, clicked, controller);
        if (object == current)
            return false;
    }
    // An object that cannot take focus turns the request into one that clears the focus; it does
    // not cancel it.
    if (object && !object->IsTabable(mode))
        object = nullptr;
    if (current && current->GetParent() && !current->OnFocusLost(object, controller, mode))
        return false;
    Ptr<InteractiveObject> keep(object);
    if (object)
        object->OnFocusGained(controller, mode);
    // A true result means the root has set the focus itself, so the low-level path runs only
    // without a root or when the root declines.
    if (!root || !root->SetFocus(object, controller, mode))
        SetFocusLowLevel(object, controller, mode);
    return true;
}

void MovieImpl::SetFocusTo(InteractiveObject* object, uint32_t controller, uint32_t mode) {
    FocusGroup* g = GetFocusGroupOf(controller);
    // Script's focus on an object outside the tab order (a plain sprite) frames nothing.
    uint8_t shown =
        (object && (object->GetObjectType() == kFocusTextFieldType || !object->IsTabEnabled())) ? 0 : 1;
    // A null object arrives here with shown at 1. That frames nothing, since UpdateFocusIndicators
    // skips a group that has no focused object.
    if (g->rectShown != shown) {
        g->rectShown = shown;
        focusRectsDirty_ = true;
    }
    // No arrow key has code 0, so the next arrow press starts a new run with a fresh reference
    // rectangle.
    g->lastNavKey = 0;
    if (!SetFocus(object, controller, mode) || !g->rectShown)
        return;
    // The walk starts at the object itself, and one invisible link in its parent chain is enough
    // to hide the rectangle.
    for (DisplayObjectBase* o = object; o; o = o->GetParent()) {
        if (!o->GetVisible()) {
            g->rectShown = 0;
            focusRectsDirty_ = true;
            break;
        }
    }
}

// This is still a normal focus change, so the focused object can refuse it through OnFocusLost and
// keep the focus.
void MovieImpl::ResetFocusForController(uint32_t controller) {
    SetFocus(nullptr, controller, kFocusByScript);
}

void MovieImpl::SetModalClip(DisplayObject* object, uint32_t controller) {
    FocusGroup* g = GetFocusGroupOf(controller);
    // The group keeps a handle, which is resolved at each use. When it is null or resolves to
    // nothing, BuildTabList goes back to walking the levels.
    g->modalClip = object ? object->GetHandle() : nullptr;
    // A list built for the former area would keep steering Tab there until the advance ends.
    g->ClearTabList();
}

Ptr<DisplayObjectBase> MovieImpl::GetModalClip(uint32_t controller) {
    FocusGroup* g = GetFocusGroupOf(controller);
    return g->modalClip ? g->modalClip->ResolveObject(&objectLink_) : nullptr;
}

void MovieImpl::HideFocusRect(uint32_t controller) {
    FocusGroup* g = GetFocusGroupOf(controller);
    // The focus itself stays where it is, yet the focused object is asked through OnFocusLost as
    // if it were leaving, and a refusal keeps the rectangle on.
    if (g->rectShown) {
        Ptr<InteractiveObject> current = g->focused.Lock();
        if (current && current->GetParent() && !current->OnFocusLost(nullptr, controller, kFocusByKeyboard))
            return;
    }
    g->rectShown = 0;
    focusRectsDirty_ = true;
}

void MovieImpl::OnFocusedObjectRemoved(InteractiveObject* object) {
    if (!object)
        return;
    const uint32_t count = GetFocusGroupCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (!FocusRefIs(focusGroups_[i].focused, object))
            continue;
        // Handlers run only while there is a render root and the movie is not restarting;
        // otherwise the reference is just cleared below.
        if (renderRoot_ && !(flags2_ & kFlag2Restarting)) {
            uint16_t mask = GetControllerMaskByFocusGroup(i);
            // Controllers of one group share its focus. Once the first pass has cleared it,
            // SetFocusLowLevel finds null equal to null for the others and returns without sending
            // events again.
            for (uint32_t c = 0; c < 16 && c < controllerCount_; ++c) {
                if (!(mask & (1u << c)))
                    continue;
                focusRectsDirty_ = true;
                Ptr<InteractiveObject> current = GetFocusGroupOf(c)->focused.Lock();
                if (!current || !current->GetParent() || current->OnFocusLost(nullptr, c, kFocusByKeyboard))
                    SetFocusLowLevel(nullptr, c, kFocusByKeyboard);
            }
        }
        // Clears the reference even when OnFocusLost refused or no handler ran, so the group does
        // not keep naming an object that is being removed.
        focusGroups_[i].focused.Clear();
    }
}

// Walks up from each group's focused object. The subtree's own root counts as inside, so removing
// the focused object itself also drops the focus.
void MovieImpl::DropFocusWithin(DisplayObjectBase* subtree) {
    if (!subtree)
        return;
    const uint32_t count = GetFocusGroupCount();
    for (uint32_t i = 0; i < count; ++i) {
        Ptr<InteractiveObject> focused = focusGroups_[i].focused.Lock();
        if (!focused)
            continue;
        for (DisplayObjectBase* p = focused.Get(); p; p = p->GetParent()) {
            if (p == subtree) {
                OnFocusedObjectRemoved(focused.Get());
                break;
            }
        }
    }
}

// Drops only the navigation state: modal area, tab list and arrow run. The focused object and its
// rectangle setting stay.
void MovieImpl::ResetFocusGroups() {
    const uint32_t count = GetFocusGroupCount();
    for (uint32_t i = 0; i < count; ++i) {
        focusGroups_[i].modalClip = nullptr;
        focusGroups_[i].ClearTabList();
        focusGroups_[i].lastNavKey = 0;
    }
}

// ---- Keyboard navigation -----------------------------------------------------------------------

void MovieImpl::BuildTabList(FocusGroup* group, bool includeAll) {
    if (!group)
        return;
    // A list of all objects also serves a request for tab-enabled ones, because NavigateFocus
    // filters entries again. The reverse does not hold, so a restricted list is rebuilt when all
    // objects are wanted.
    if (includeAll && (group->tabListState & FocusGroup::kTabListBuilt) &&
        !(group->tabListState & FocusGroup::kTabListAll))
        group->ClearTabList();
    if (group->tabListState & FocusGroup::kTabListBuilt)
        return;
    group->tabList.Clear();
    TabListBuilder builder(&group->tabList, includeAll);
    Ptr<DisplayObjectBase> modal = group->modalClip ? group->modalClip->ResolveObject(&objectLink_) : nullptr;
    if (modal) {
        modal->ForwardTabListBuild(&builder);
    } else {
        for (size_t i = levels_.GetSize(); i-- > 0;) {
            // Gathering from one level may shorten the array, so the index is checked again before
            // it is used.
            if (i >= levels_.GetSize())
                continue;
            Ptr<DisplayObjContainer> level = levels_[i].sprite;
            if (level->IsContainer())
                level->ForwardTabListBuild(&builder);
        }
    }

    Array<FocusSortEntry> entries;
    // If either reservation fails, the list stays in the order it was gathered and still counts as
    // built, so navigation works with an unsorted list.
    if (entries.Reserve(group->tabList.GetSize())) {
        for (const Ptr<InteractiveObject>& o : group->tabList)
            if (o)
                entries.PushBack({o.Get(), FocusStageRect(o.Get()), o->GetTabIndex()});
        // Once the builder reports a tab index, the index alone decides and position is ignored.
        // Entries with equal indexes keep their gathered order.
        if (builder.HasTabIndex())
            FocusInsertionSort(entries, [](const FocusSortEntry& a, const FocusSortEntry& b) {
                return a.tabIndex < b.tabIndex;
            });
        else
            FocusInsertionSort(entries, [](const FocusSortEntry& a, const FocusSortEntry& b) {
                return FocusReadsBefore(a.rect, b.rect);
            });
        Array<Ptr<InteractiveObject>> sorted;
        if (sorted.Reserve(entries.GetSize())) {
            for (const FocusSortEntry& e : entries)
                sorted.PushBack(Ptr<InteractiveObject>(e.object));
            // The sorted array already holds its own references, so the objects survive when the
            // old list goes.
            group->tabList.Swap(sorted);
        }
    }
    group->tabListState =
        includeAll ? (FocusGroup::kTabListBuilt | FocusGroup::kTabListAll) : FocusGroup::kTabListBuilt;
}

// Copies the group's arrow-run state into the request, so navigation changes only the request
// until ApplyFocusMove writes it back. The caller must set includeAll beforehand, as it decides
// which list is built.
void MovieImpl::PrepareFocusMove(const DisplayEvent& keyEvent, uint8_t modifiers, FocusMoveRequest* request,
                                 FocusGroup* group) {
    FocusGroup* g = group ? group : GetFocusGroupOf(keyEvent.controllerIndex);
    request->group = g;
    request->lastNavKey = g->lastNavKey;
    request->referenceRect = g->referenceRect;
    request->controller = keyEvent.controllerIndex;
    request->keyCode = keyEvent.keyCode;
    request->modifiers = modifiers;
    BuildTabList(g, request->includeAll != 0);
    Ptr<InteractiveObject> focused = g->focused.Lock();
    // Stays -1 when nothing is focused or the focused object is not in the list. Tab then enters
    // at the first entry, and backward Tab at the last.
    request->tabIndex = -1;
    for (size_t i = 0; focused && i < g->tabList.GetSize(); ++i) {
        if (g->tabList[i] == focused) {
            request->tabIndex = int32_t(i);
            break;
        }
    }
    request->candidate = focused;
    request->prepared = 1;
}

// Works out the target only: it leaves the result in tabIndex and candidate, and ApplyFocusMove
// makes the change.
void MovieImpl::NavigateFocus(const DisplayEvent& keyEvent, uint8_t modifiers, FocusMoveRequest* request) {
    if (!request || keyEvent.id != DisplayEvent::kKeyDown)
        return;
    const uint32_t k = keyEvent.keyCode;
    if (k != kFocusKeyTab) {
        if (k < kFocusKeyLeft || k > kFocusKeyDown)
            return;
        // Arrows navigate only while the focus rectangle is showing, unless the request forces
        // them. Tab has no such condition.
        if (!IsFocusRectShown(keyEvent.controllerIndex) && !request->arrowKeysForced)
            return;
    }
    if (!request->prepared)
        PrepareFocusMove(keyEvent, modifiers, request);
    request->keyCode = k;
    request->modifiers = modifiers;
    FocusGroup* g = request->group;
    const int32_t count = int32_t(g->tabList.GetSize());
    const bool includeAll = request->includeAll != 0;
    auto eligible = [&](InteractiveObject* o) {
        return o && (includeAll || o->IsTabEnabled()) && o->IsFocusAllowed(&objectLink_, request->controller);
    };

    if (k == kFocusKeyTab) {
        int32_t e = request->tabIndex;
        request->tabIndex = -1;
        const bool back = (modifiers & 0x01) != 0;
        // Taking count steps brings the walk back to its starting entry last. With three entries
        // and the focus on 2, Tab tries 0, 1, then 2, so a lone eligible object finds itself. If
        // none is eligible, tabIndex stays -1 and ApplyFocusMove does nothing.
        for (int32_t step = 0; step < count; ++step) {
            e = back ? (e - 1 < 0 ? count - 1 : e - 1) : (e + 1 >= count ? 0 : e + 1);
            if (eligible(g->tabList[e].Get())) {
                request->tabIndex = e;
                break;
            }
        }
    } else {
        InteractiveObject* current = request->candidate.Get();
        if (!current)
            return;
        if (!current->IsFocusRectEnabled() && FocusOptionOf(flags_, 24) != 1 && !request->arrowKeysForced)
            return;
        Render::RectF r = FocusStageRect(current);
        // Repeating one arrow keeps the cross extent from the start of the run. Going Down from a
        // box spanning x 0 to 400 to one spanning 300 to 400, the next Down still searches across
        // 0 to 400, so a narrow stop does not pull the path sideways. A different key starts over
        // from the current box.
        if (k != request->lastNavKey) {
            request->referenceRect = r;
            request->lastNavKey = k;
        } else if (k == kFocusKeyUp || k == kFocusKeyDown) {
            r.x1 = request->referenceRect.x1;
            r.x2 = request->referenceRect.x2;
        } else {
            r.y1 = request->referenceRect.y1;
            r.y2 = request->referenceRect.y2;
        }
        ChooseDirectionalEntry(request, g, k, r);
    }
    request->candidate =
        request->tabIndex >= 0 && request->tabIndex < count ? g->tabList[request->tabIndex] : nullptr;
}

// Picks the best entry in the direction of travel in two tiers. Entries in line with r beat all
// others and compete by gap, then by sideways offset; without any, the smallest combined distance
// wins. If nothing qualifies, tabIndex is left unchanged.
void MovieImpl::ChooseDirectionalEntry(FocusMoveRequest* request, FocusGroup* g, uint32_t key,
                                       const Render::RectF& r) {
    const int32_t count = int32_t(g->tabList.GetSize());
    if (count == 0)
        return;
    const bool horizontal = key == kFocusKeyLeft || key == kFocusKeyRight;
    const bool forward = key == kFocusKeyRight || key == kFocusKeyDown;
    // Along: the axis of travel; across: the other one.
    const float rA1 = horizontal ? r.x1 : r.y1, rA2 = horizontal ? r.x2 : r.y2;
    const float rC1 = horizontal ? r.y1 : r.x1, rC2 = horizontal ? r.y2 : r.x2;
    const float lead = forward ? rA2 : rA1;
    const float rCentre = (rC1 + rC2) * 0.5f;
    const bool includeAll = request->includeAll != 0;

    const int32_t start = request->tabIndex;
    // A focused entry is the starting point and is not visited itself. Without one, the walk
    // covers the whole list from the first entry going forward, or from the last going backward.
    const int32_t visits = start >= 0 ? count - 1 : count;
    const int32_t step = forward ? 1 : -1;
    int32_t chosen = -1;
    bool inLine = false;
    // Before anything is chosen the remembered values lie out of reach of every competitor.
    double chosenGap = 2147483648.0 * 0.05, chosenOffset = 2147483648.0 * 0.05;
    int32_t e = start >= 0 ? start : (forward ? -1 : count);
    for (int32_t n = 0; n < visits; ++n) {
        // The added count keeps the remainder from going negative: from 0 backward in a list of 5,
        // -1 becomes 4.
        e = ((e + step) % count + count) % count;
        InteractiveObject* o = g->tabList[e].Get();
        if (!o || !(includeAll || o->IsTabEnabled()) || !o->IsFocusAllowed(&objectLink_, request->controller))
            continue;
        const Render::RectF q = FocusStageRect(o);
        const float qA1 = horizontal ? q.x1 : q.y1, qA2 = horizontal ? q.x2 : q.y2;
        const float qC1 = horizontal ? q.y1 : q.x1, qC2 = horizontal ? q.y2 : q.x2;
        // Being in line takes a real overlap, not a touch. Against a span of 0 to 400, a box at
        // 350 to 700 shares 50 twips and passes, while one at 370 to 700 shares 30 and fails.
        const bool overlaps =
            qC2 >= rC1 && rC2 >= qC1 && std::min(rC2, qC2) - std::max(rC1, qC1) >= kFocusMinOverlap;
        const bool reachesPast = forward ? qA2 >= rA2 + 1.0f : qA1 <= rA1 - 1.0f;
        const bool entryInLine = overlaps && reachesPast;
        if (inLine && !entryInLine)
            continue;

        // The candidate's near edge, clamped to the leading edge so that overlapping boxes have no
        // gap. Going Right with lead 400, a box from 500 to 900 gives m 500 and a gap of 5 pixels;
        // one starting at 300 gives gap 0.
        const float m = forward ? std::max(lead, qA1) : std::min(lead, qA2);
        const double gap = std::floor(double(m - lead) * 0.05);
        const double offset = std::floor(double((qC1 + qC2) * 0.5f - rCentre) * 0.05);
        // The first in-line entry replaces any earlier choice, however near that was, and from
        // then on entries out of line are skipped.
        if (!inLine && entryInLine) {
            inLine = true;
            chosen = e;
            chosenGap = gap;
            chosenOffset = offset;
            continue;
        }
        if (qC1 > qC2)
            continue;
        const bool reaches = forward ? qA2 >= m : qA1 <= m;
        const double reach = forward ? double(qA2 - m) : double(m - qA1);
        // The candidate must extend more than 3 whole pixels past m after rounding: 70 twips is
        // 3.5, rounds to 4 and passes, while 60 gives 3 and is dropped.
        if (!reaches || FocusRound(reach * 0.05) <= 3.0)
            continue;
        if ((forward && gap < 0) || (!forward && gap > 0))
            continue;
        // The comparisons are strict, so on a tie the entry visited first stays. Out of line, gap
        // 5 with offset 0 scores 25 and beats gap 3 with offset 6, which scores 45.
        bool replace;
        if (inLine)
            replace = std::fabs(chosenGap) > std::fabs(gap) ||
                      (std::fabs(chosenGap) == std::fabs(gap) && std::fabs(chosenOffset) > std::fabs(offset));
        else
            replace = chosenGap * chosenGap + chosenOffset * chosenOffset > gap * gap + offset * offset;
        if (replace) {
            chosen = e;
            chosenGap = gap;
            chosenOffset = offset;
        }
    }
    if (chosen >= 0)
        request->tabIndex = chosen;
}

void MovieImpl::ApplyFocusMove(FocusMoveRequest* request) {
    if (!request || !request->prepared || !request->group)
        return;
    FocusGroup* g = request->group;
    // The list may have been cleared since the request was prepared, for instance by SetModalClip,
    // so the index is checked against the list as it is now.
    if (!(g->tabListState & FocusGroup::kTabListBuilt) || request->tabIndex < 0 ||
        request->tabIndex >= int32_t(g->tabList.GetSize()))
        return;
    Ptr<InteractiveObject> q = g->tabList[request->tabIndex];
    if (!q)
        return;
    if (!FocusRefIs(g->focused, q.Get())) {
        // The arrow run is stored before the change is requested, so a handler that calls
        // SetFocusTo can still reset the key afterwards.
        g->lastNavKey = request->lastNavKey;
        g->referenceRect = request->referenceRect;
        RequestFocusChange(q.Get(), nullptr, request->controller, kFocusByKeyboard, request);
    } else if (MovieInputRoot* root = request->keyCode == kFocusKeyTab ? GetInputRoot() : nullptr) {
        // Tab came round to the focused object: script is still asked, nothing changes. (An
        // arrow that finds nothing in its direction asks nothing.)
        root->IsFocusChangeAllowed(q.Get(), q.Get(), request->controller, kFocusByKeyboard, request);
    }
    // Also reached when Tab came round to the same object, so a rectangle that had been hidden
    // appears again.
    uint8_t shown = q->GetObjectType() == kFocusTextFieldType ? 0 : 1;
    if (g->rectShown != shown) {
        g->rectShown = shown;
        focusRectsDirty_ = true;
    }
}

// ---- Focus rectangles --------------------------------------------------------------------------

void MovieImpl::UpdateFocusIndicators() {
    if (!rootMovie_)
        return;
    Render::TreeContainer* container = nullptr;
    if (renderContext_ && renderRoot_) {
        if (!focusRectContainer_) {
            // The container is created once and inserted after the root's existing children, which
            // places the rectangles above them. If the insertion fails it is dropped, and a later
            // update tries again.
            focusRectContainer_ = AdoptRef(renderContext_->CreateContainerNode());
            if (focusRectContainer_ &&
                !renderRoot_->Insert(renderRoot_->GetChildCount(), focusRectContainer_.Get()))
                focusRectContainer_ = nullptr;
        } else if (focusRectContainer_->GetChildCount() > 0) {
            focusRectContainer_->Remove(0, focusRectContainer_->GetChildCount());
        }
        container = focusRectContainer_.Get();
    }

    bool retry = false;
    const uint32_t count = GetFocusGroupCount();
    // Runs over every possible group, not just those in use, so that stale nodes and drawn marks
    // are cleared everywhere.
    for (uint32_t i = 0; i < FocusGroup::kMaxGroups; ++i) {
        FocusGroup& g = focusGroups_[i];
        g.rectNode = nullptr;
        g.drawn = false;
        if (i >= count || !g.rectShown)
            continue;
        Ptr<InteractiveObject> o = g.focused.Lock();
        if (!o || !o->IsFocusRectEnabled())
            continue;
        Render::RectF f = o->GetFocusRect();
        // Only a rectangle empty in both directions counts as nothing; one with width but no
        // height is still framed.
        if (f.x1 == f.x2 && f.y1 == f.y2) {
            // Nothing to frame yet; the other groups still get theirs and a later advance retries.
            retry = true;
            continue;
        }
        Render::Matrix2x4 world;
        o->GetWorldMatrix(&world);
        Render::RectF b = world.EncloseTransform(f);
        // Each group's frame grows by a pixel per index, so frames around one object nest instead
        // of covering each other: group 2 is 40 twips larger on each side.
        const float d = kFocusRectThickness * float(i);
        b = Render::RectF(b.x1 - d, b.y1 - d, b.x2 + d, b.y2 + d);
        const uint32_t colour = FocusGroup::RectColour(i);
        g.drawnRect = b;
        g.drawnColour = colour;
        g.drawn = true;
        // The drawn rectangle and colour are recorded before this point, so they are kept even
        // when there is no render tree to draw into.
        if (!container)
            continue;
        Ptr<ShapePathBuilder> shape = AdoptRef(new (heap_) ShapePathBuilder());
        if (!shape)
            continue;
        FocusGroup::BuildRectShape(shape.Get(), b, colour);
        Ptr<Render::ShapeMeshProvider> provider =
            AdoptRef(Render::ShapeMeshProvider::Create(heap_, shape.Get(), nullptr));
        Ptr<Render::TreeShape> node = AdoptRef(renderContext_->CreateShapeNode());
        if (!node)
            continue;
        if (provider)
            node->SetShape(provider.Get());
        if (container->AddChild(node.Get()))
            g.rectNode = node;
    }
    focusRectsDirty_ = retry;
}

// Advance calls this ahead of its final capture, so rectangles changed during the advance are in
// that capture.
void MovieImpl::FinishFocusAdvance() {
    if (focusRectsDirty_)
        UpdateFocusIndicators();
    // Tab lists last no longer than one advance. They hold references and an order based on
    // positions, and both may be out of date by the next key.
    for (FocusGroup& group : focusGroups_)
        group.ClearTabList();
}

} // namespace RIr
} // namespace Rediduduv
