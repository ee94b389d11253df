// DisplayObjContainer: children by depth, event propagation, hit testing through clip layers and
// masks, bounds, settings passed down to children and insertion as a movie level.

#include "rir/display/DisplayObjContainer.h"

#include "kernel/log/Log.h"
#include "render/context/tree/TreeNode.h"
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
    displayList_.Clear(this);
}

// ---- Base operations ----

void DisplayObjContainer::UpdateViewAndProjection() {
    UpdateOwnViewAndProjection();
    for (size_t i = 0; i < displayList_.GetCount(); ++i)
        displayList_.GetAt(i)->UpdateViewAndProjection();
}

bool DisplayObjContainer::Is3D() const {
    if (DisplayObjectBase::Is3D())
        return true;
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        if (displayList_.GetAt(i)->Is3D())
            return true;
    }
    return false;
}

void DisplayObjContainer::SetScale9Grid(const Render::RectF& grid) {
    SetScale9GridAndPropagate(grid);
}

void DisplayObjContainer::PropagateScale9Flag() {
    bool on = HasFlag(kFlagScale9);
    if (!on) {
        Render::RectF grid;
        GetScale9Grid(&grid);
        on = !grid.IsEmpty();
    }
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        DisplayObjectBase* child = displayList_.GetAt(i);
        if (on)
            child->SetFlags(kFlagScale9);
        else
            child->ClearFlags(kFlagScale9);
        child->PropagateScale9Flag();
    }
}

void DisplayObjContainer::ClearDisplayList() {
    displayList_.Clear(this);
}

Render::RectF DisplayObjContainer::GetBounds(const Render::Matrix2x4& m) const {
    return displayList_.GetBounds(m);
}

Render::RectF DisplayObjContainer::GetRectBounds(const Render::Matrix2x4& m) const {
    return displayList_.GetRectBounds(m);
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

// False when the container has a live mask that misses the point (container space). With pick3D
// (the top-most search) a 3D mask is tested where the movie's pick ray meets its plane.
static bool ContainerMaskAllows(const DisplayObjContainer* self, const Render::PointF& point, uint8_t flags,
                                bool pick3D) {
    DisplayObject* mask = self->GetMask();
    if (!mask || !mask->IsUsedAsMask() || mask->HasFlag(DisplayObjectBase::kFlagUnloadDelivered))
        return true;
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

bool DisplayObjContainer::PointTestLocal(const Render::PointF& point, uint8_t flags) const {
    if (HasInteractiveFlag(kHitTestDisabled))
        return false;
    if (!(flags & kPointTestInsideBounds) && !HasFlag(kFlagScale9) &&
        !GetBounds(Render::Matrix2x4::Identity).Contains(point))
        return false;
    if ((flags & 2) && !GetVisible())
        return false;
    // A mask is a tree of its own: it tests its bounds afresh.
    if (!ContainerMaskAllows(this, point, uint8_t(flags & ~kPointTestInsideBounds), false))
        return false;
    ClipVisibility clip;
    ComputeClipVisibility(&clip, point);
    flags |= kPointTestInsideBounds;
    for (size_t i = displayList_.GetCount(); i-- > 0;) {
        DisplayObjectBase* child = displayList_.GetAt(i);
        if ((flags & 2) && !child->GetVisible())
            continue;
        if (!clip.IsEmpty() && (clip[i] == 0 || child->IsClipLayer()))
            continue;
        if (child->PointTestLocal(child->GetMatrix().TransformByInverse(point), flags))
            return true;
    }
    return false;
}

int32_t DisplayObjContainer::GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) {
    if (!result)
        return kTopMostNone;
    if (HasInteractiveFlag(kHitTestDisabled) || (!GetVisible() && !GetHitAreaOwner()) || IsUsedAsMask() ||
        result->skip == this || !IsFocusAllowed(GetInteractiveMovie(), result->controller))
        return kTopMostNone;
    Render::PointF local;
    if (!TransformPointToLocalWithScrollRect(&local, point, 1, nullptr))
        return kTopMostNone;
    if (!ContainerMaskAllows(this, local, 1, true))
        return kTopMostNone;
    ClipVisibility clip;
    ComputeClipVisibility(&clip, local);
    DisplayObjectScriptInterface* script = GetScriptInterface();
    if (!script)
        return kTopMostNone;
    return script->FindTopMostChild(local, result, clip.IsEmpty() ? nullptr : clip.GetData());
}

// ---- Interactive operations ----

void DisplayObjContainer::SetFontChangeFlags(uint32_t flags) {
    InteractiveObject::SetFontChangeFlags(flags);
    for (size_t i = 0; i < displayList_.GetCount(); ++i)
        displayList_.GetAt(i)->SetFontChangeFlags(flags);
}

bool DisplayObjContainer::PropagateMouseEvent(const DisplayEvent& event) {
    Ptr<DisplayObjectBase> self(this);
    if (event.id == DisplayEvent::kMouseMove)
        DoMouseDrag(event.controllerIndex); // nothing unless this object is being dragged
    if (GetVisible())
        displayList_.PropagateMouseEvent(event);
    DisplayObjectScriptInterface* script = GetScriptInterface();
    return script && script->OnMouseEvent(event);
}

bool DisplayObjContainer::PropagateKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) {
    Ptr<DisplayObjectBase> self(this);
    if (!GetVisible())
        return false;
    displayList_.PropagateKeyEvent(event, handledFlags);
    return OnKeyEvent(event, handledFlags);
}

void DisplayObjContainer::SetFocusGroupMask(uint16_t mask) {
    InteractiveObject::SetFocusGroupMask(mask);
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        DisplayObjectBase* child = displayList_.GetAt(i);
        if (child->IsInteractive())
            static_cast<InteractiveObject*>(child)->SetFocusGroupMask(mask);
    }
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

bool DisplayObjContainer::BuildNameTree(DisplayNameNode* node, Heap* heap) const {
    if (!node)
        return false;
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        DisplayObjectBase* child = displayList_.GetAt(i);
        Ptr<DisplayNameNode> named = AdoptRef(heap ? new (heap) DisplayNameNode() : new DisplayNameNode());
        if (!named) {
            Log::LogError(GetLog(), "DisplayObjContainer: cannot allocate a name tree node\n");
            return false;
        }
        if (child->IsDisplayObject())
            named->name = static_cast<DisplayObject*>(child)->GetName().ToCStr();
        else
            named->name = "Unnamed";
        if (!node->children.PushBack(named))
            return false;
        if (child->IsContainer() && !static_cast<DisplayObjContainer*>(child)->BuildNameTree(named, heap))
            return false;
    }
    return true;
}

FontManager* DisplayObjContainer::GetFontManager() const {
    if (loadedDefEntry_ && loadedDefEntry_->fontManager)
        return loadedDefEntry_->fontManager;
    return DisplayObjectBase::GetFontManager();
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
