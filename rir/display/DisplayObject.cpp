// DisplayObject: handle and names, load and unload events, script masks and the scroll window
// (the matrix overrides that add the window's offset).
#include "rir/display/DisplayObject.h"

#include <cstdio>

#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeNode.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Objects without a movie still answer names; they share one pool made on first need.
ASStringPool* DisplayObjectFallbackPool() {
    // The pool is never deleted, so strings taken from it stay usable until the process ends.
    static ASStringPool* pool = new ASStringPool(GetGlobalHeap());
    return pool;
}

// The shared pool also steps in for a movie that has no pool of its own, so callers need not test
// the result for null.
ASStringPool* DisplayObjectPoolOf(const DisplayObjectMovie* movie) {
    ASStringPool* pool = movie ? movie->GetStringPool() : nullptr;
    return pool ? pool : DisplayObjectFallbackPool();
}

} // namespace

// Handle.

DisplayObjectHandle::DisplayObjectHandle(const ASString& name, DisplayObjectBase* parent,
                                         DisplayObject* object)
    : object_(object), name_(name), path_(name.GetPool()->GetEmptyString()), placementName_(name) {
    // The movie comes from the object, not from the parent, so a handle made without an object
    // gets the empty path even when a parent is given.
    path_ = BuildPath(name, parent, object ? object->GetMovieImpl() : nullptr);
}

// With a parent path of "a.b" and the name "c" the result is "a.b.c"; without a parent it is the
// bare name. A null movie gives the empty string, like a movie of another AVM version.
ASString DisplayObjectHandle::BuildPath(const ASString& name, DisplayObjectBase* parent,
                                        DisplayObjectMovie* movie) {
    ASStringPool* pool = name.GetPool();
    if (!movie || movie->GetAVMVersion() != 1)
        return pool->GetEmptyString();
    String path;
    if (parent) {
        parent->GetAbsolutePath(&path);
        path += ".";
    }
    path += name.ToCStr();
    return pool->CreateFromString(path);
}

DisplayObjectBase* DisplayObjectHandle::ResolveObject(DisplayObjectMovie* movie) const {
    // The path is consulted only once the pointer has been cleared, so a live object is found even
    // if its path no longer matches.
    if (object_)
        return object_;
    return ResolveInMovie(movie, 0);
}

DisplayObjectBase* DisplayObjectHandle::ResolveInMovie(DisplayObjectMovie* movie, uint32_t flags) const {
    return movie ? movie->ResolvePath(path_, flags) : nullptr;
}

// Object.

DisplayObject::DisplayObject(DisplayObjectMovie* movie, DisplayObjectBase* parent, int32_t id)
    : DisplayObjectBase(movie, parent, id) {
    SetFlags(kFlagDisplayObject);
}

DisplayObject::~DisplayObject() {
    // The window goes first so that MaskHolderNode(), used by DetachMask below, answers the
    // object's own node and not the window's rectangle.
    ClearScrollRect();
    if (!IsUsedAsMask()) {
        // maskLink_ has two meanings, told apart by the used-as-mask flag. Here it is our own
        // mask, on which we hold a reference that DetachMask gives back.
        if (maskLink_) {
            // Only a clip layer's mask goes back into its parent's render container.
            bool reinsert = clipDepth_ != 0;
            DetachMask(reinsert);
        }
    } else if (DisplayObject* maskee = maskLink_) {
        // The maskee holds no reference here (it would have kept us alive): unlink by hand.
        maskee->maskLink_ = nullptr;
        if (maskee->renderNode_)
            maskee->renderNode_->SetMask(nullptr);
        maskLink_ = nullptr;
        displayFlags_ = uint16_t(displayFlags_ & ~kDisplayUsedAsMask);
        RemoveIndirectTransform(true);
    }
    if (handle_) {
        // Scripts may still hold the handle after our reference goes, so its pointer must be
        // cleared first. From then on they resolve the object by path.
        handle_->ClearObject();
        handle_->Release();
        handle_ = nullptr;
    }
}

ASString DisplayObject::MakeInstanceName() {
    char text[32];
    // Without a movie the number is 0 each time, so such objects share the name "instance0". The
    // largest 32-bit number makes 18 characters, which fits the buffer.
    uint32_t n = movie_ ? movie_->MakeInstanceName() : 0;
    std::snprintf(text, sizeof(text), "instance%u", n);
    return DisplayObjectPoolOf(movie_)->CreateStringRef(text);
}

DisplayObjectHandle* DisplayObject::GetHandle() {
    if (handle_)
        return handle_;
    Heap* heap = movie_ ? movie_->GetHeap() : nullptr;
    DisplayObjectHandle* handle;
    // Once the unload has been delivered, a first request gets a handle with no object, name or
    // path, so scripts cannot reach the dying object through it and no instance number is used up.
    if (HasFlag(kFlagUnloadDelivered)) {
        ASString empty = DisplayObjectPoolOf(movie_)->GetEmptyString();
        handle = heap ? new (heap) DisplayObjectHandle(empty, nullptr, nullptr)
                      : new DisplayObjectHandle(empty, nullptr, nullptr);
    } else {
        ASString name = MakeInstanceName();
        handle = heap ? new (heap) DisplayObjectHandle(name, parent_, this)
                      : new DisplayObjectHandle(name, parent_, this);
    }
    if (!handle) {
        Log::LogError(GetLog(), "DisplayObject: cannot allocate a handle\n");
        return nullptr;
    }
    // Stored only on success, so after a failed allocation the next call tries again.
    handle_ = handle;
    return handle_;
}

ASString DisplayObject::GetName() {
    if (DisplayObjectHandle* handle = GetHandle())
        return handle->GetName();
    return DisplayObjectPoolOf(movie_)->GetEmptyString();
}

ASString DisplayObject::GetPlacementName() {
    if (DisplayObjectHandle* handle = GetHandle())
        return handle->GetPlacementName();
    return GetName();
}

// Renames the existing handle in place, so scripts that hold it see the new name. The placement
// name is then left alone, while a handle made here takes the name for both. An empty name does
// not set the no-name flag again.
void DisplayObject::SetName(const ASString& name) {
    if (!name.IsEmpty())
        displayFlags_ = uint16_t(displayFlags_ & ~kDisplayNoName);
    if (handle_) {
        handle_->SetName(name);
        if (movie_ && movie_->GetAVMVersion() == 1)
            handle_->SetPath(DisplayObjectHandle::BuildPath(name, parent_, movie_));
        return;
    }
    // Made directly and not through GetHandle(), which would draw a number from the movie's
    // counter for a name that is replaced at once.
    DisplayObjectHandle* handle = new (RdNear, this) DisplayObjectHandle(name, parent_, this);
    if (!handle) {
        Log::LogError(GetLog(), "DisplayObject: cannot allocate a handle\n");
        return;
    }
    handle_ = handle;
}

void DisplayObject::SetPlacementName(const ASString& name) {
    // SetName runs first because it makes a missing handle with this name. On an existing handle
    // it leaves the placement name as it was, hence the separate call below.
    SetName(name);
    if (DisplayObjectHandle* handle = GetHandle())
        handle->SetPlacementName(name);
}

// Events.

bool DisplayObject::OnEvent(const DisplayEvent& event) {
    return scriptInterface_ ? scriptInterface_->OnEvent(event) : false;
}

bool DisplayObject::OnEventLoad() {
    // Set before the script is called, so the script's load handler already finds the object
    // marked as loaded.
    SetFlags(kFlagLoaded);
    return scriptInterface_ ? scriptInterface_->OnLoad() : false;
}

bool DisplayObject::OnEventUnload() {
    DisplayObjectBase::OnEventUnload();
    // Cleared before the script's unload handler runs, so a handle resolved inside that handler
    // already goes by path. The handle itself stays until the destructor releases it.
    if (handle_)
        handle_->ClearObject();
    return scriptInterface_ ? scriptInterface_->OnUnload() : false;
}

// Timeline ownership.

void DisplayObject::SetAcceptTimelineMoves(bool accept) {
    EnsureGeomData();
    if (accept)
        displayFlags_ |= kDisplayAcceptsTimelineMoves;
    else
        displayFlags_ = uint16_t(displayFlags_ & ~kDisplayAcceptsTimelineMoves);
}

// Matrices with the scroll window.

Render::Matrix2x4 DisplayObject::GetMatrix() const {
    // The node holds the matrix shifted by the window's corner. Callers get the one they set, so
    // reading a matrix and setting it again does not add the offset twice.
    if (scrollRect_)
        return scrollRect_->savedMatrix.ToMatrix2x4();
    return DisplayObjectBase::GetMatrix();
}

// Keeps m as the saved matrix and gives the node m with a translation by (-left, -top) applied
// first. The window's corner then lands where the local origin would be without a window.
void DisplayObject::SetMatrix(const Render::Matrix2x4& m) {
    if (!scrollRect_) {
        DisplayObjectBase::SetMatrix(m);
        return;
    }
    scrollRect_->savedMatrix = Render::Matrix3x4(m);
    // Tells SetScrollRect to put the matrix back through the 2D setter when the window changes or
    // goes.
    scrollRect_->savedIs3D = 0;
    float left = float(scrollRect_->left), top = float(scrollRect_->top);
    Render::Matrix2x4 shifted = m;
    // With a scale of 2, a translation of 100 and left = 10 this gives 100 - 2 * 10 = 80; local x
    // = 10 then maps to 2 * 10 + 80 = 100, the translation that was asked for.
    shifted.M[0][3] = m.M[0][3] - m.M[0][0] * left - m.M[0][1] * top;
    shifted.M[1][3] = m.M[1][3] - m.M[1][0] * left - m.M[1][1] * top;
    DisplayObjectBase::SetMatrix(shifted);
    // The rectangle is made from a width and a height only, so it has to be moved to the window's
    // corner in the object's own space.
    if (scrollRect_->maskNode)
        scrollRect_->maskNode->SetMatrix(Render::Matrix2x4::Translation(left, top));
}

Render::Matrix3x4 DisplayObject::GetMatrix3D() const {
    if (scrollRect_)
        return scrollRect_->savedMatrix;
    return DisplayObjectBase::GetMatrix3D();
}

void DisplayObject::SetMatrix3D(const Render::Matrix3x4& m) {
    if (!scrollRect_) {
        DisplayObjectBase::SetMatrix3D(m);
        return;
    }
    // When SetScrollRect calls this, m is the saved matrix itself, so nothing may change
    // savedMatrix before the shift below has read m.
    scrollRect_->savedMatrix = m;
    scrollRect_->savedIs3D = 1;
    float left = float(scrollRect_->left), top = float(scrollRect_->top);
    Render::Matrix3x4 shifted = m;
    // The third row is shifted too: under a rotation, moving along x or y also changes the depth.
    // The window has no z offset, so the third column plays no part.
    for (int i = 0; i < 3; ++i)
        shifted.M[i][3] = m.M[i][3] - m.M[i][0] * left - m.M[i][1] * top;
    DisplayObjectBase::SetMatrix3D(shifted);
    if (scrollRect_->maskNode)
        scrollRect_->maskNode->SetMatrix(Render::Matrix2x4::Translation(left, top));
}

// Scale-9 grid.

void DisplayObject::SetScale9GridAndPropagate(const Render::RectF& grid) {
    Render::RectF current;
    // Read before the base setter stores the new grid, since the comparison needs the old one.
    GetScale9Grid(&current);
    const bool changed =
        current.x1 != grid.x1 || current.y1 != grid.y1 || current.x2 != grid.x2 || current.y2 != grid.y2;
    DisplayObjectBase::SetScale9Grid(grid);
    if (!grid.IsEmpty())
        SetFlags(kFlagScale9);
    else
        ClearFlags(kFlagScale9);
    // The flag is brought up to date even for an equal grid, but the children are told only of a
    // real change, and only after the flag is right.
    if (changed)
        PropagateScale9Flag();
}

void DisplayObject::GetScale9Grid(Render::RectF* out) {
    *out = Render::RectF();
    Render::TreeNode* node = GetRenderNode();
    if (!node)
        return;
    if (const Render::NodeState* s = node->GetState(Render::kStateScale9Grid))
        *out = Render::FromStateValue<Render::Scale9GridState>(s->value)->rect;
}

// Masks.

// Drops the object's own mask: the mask's back link and flag go, the node loses its mask and
// the mask's node returns from its indirect transform.
void DisplayObject::DetachMask(bool reinsert) {
    // For an object that is itself a mask the link points at its maskee. That one is not counted
    // and must not be released here.
    DisplayObject* old = IsUsedAsMask() ? nullptr : maskLink_;
    if (!old)
        return;
    old->displayFlags_ = uint16_t(old->displayFlags_ & ~kDisplayUsedAsMask);
    old->maskLink_ = nullptr;
    if (Render::TreeNode* holder = MaskHolderNode())
        holder->SetMask(nullptr);
    old->RemoveIndirectTransform(reinsert);
    maskLink_ = nullptr;
    // Last, because this may destroy the old mask. Its flag and link are already cleared, so its
    // destructor finds nothing left to unlink.
    old->Release();
}

void DisplayObject::SetMask(DisplayObject* mask, bool reinsert) {
    // These two references keep the node and the new mask alive through the detaching below.
    // Setting the current mask again, for instance, first gives up the count that the link held.
    Ptr<Render::TreeNode> node(GetRenderNode());
    Ptr<DisplayObject> keepMask(mask);
    ResetClipLayer();
    if (mask)
        mask->ResetClipLayer();
    // An object cannot have a mask and be one at the same time. If it is a mask now, its maskee
    // drops it, which clears our link and flag through DetachMask.
    if (!IsUsedAsMask())
        DetachMask(reinsert);
    else if (DisplayObject* maskee = maskLink_)
        maskee->SetMask(nullptr, true);
    // A mask serves one object at a time, so it is taken from its former maskee first.
    if (mask && mask->IsUsedAsMask() && mask->maskLink_ && mask->maskLink_ != this)
        mask->maskLink_->SetMask(nullptr, true);
    // Without a node the old links are already undone, but no new mask is attached.
    if (!node)
        return;

    Render::TreeNode* maskNode = mask ? mask->SetIndirectTransform(node) : nullptr;
    MaskHolderNode()->SetMask(maskNode);
    displayFlags_ = uint16_t(displayFlags_ & ~kDisplayUsedAsMask);
    if (maskNode) {
        maskLink_ = mask;
        // This count is given back by DetachMask. The link back from the mask is uncounted, as two
        // counted links would keep both objects alive for good.
        mask->AddRef();
        mask->SetMaskee(this);
    } else {
        maskLink_ = nullptr;
        // A refused mask leaves the object unmasked and the mask where it was.
        if (mask)
            mask->RemoveIndirectTransform(true);
    }
}

void DisplayObject::SetMaskee(DisplayObject* maskee) {
    // The single link field cannot hold a mask and a maskee together, so a mask of our own is
    // dropped before the field is reused.
    if (!IsUsedAsMask() && maskLink_)
        SetMask(nullptr, true);
    maskLink_ = maskee;
    if (maskee)
        displayFlags_ |= kDisplayUsedAsMask;
    else
        displayFlags_ = uint16_t(displayFlags_ & ~kDisplayUsedAsMask);
}

// Scroll window.

void DisplayObject::ClearScrollRect() {
    // Frees only the record. The node keeps its shifted matrix, so SetScrollRect puts the saved
    // one back before it calls this.
    delete scrollRect_;
    scrollRect_ = nullptr;
}

Render::TreeNode* DisplayObject::MaskHolderNode() const {
    // A window has no rectangle node when there is no movie to make one; the object's own node
    // then carries the mask.
    if (scrollRect_ && scrollRect_->maskNode)
        return scrollRect_->maskNode.Get();
    return renderNode_.Get();
}

void DisplayObject::SetScrollRect(const Render::RectF* rect) {
    // A mask of the object's own clips together with the window: it moves onto the window's
    // rectangle, which the object's node takes as its mask.
    if (rect && HasIndirectTransform())
        return;
    Render::TreeNode* node = GetRenderNode();
    if (!node)
        return;
    DisplayObject* own = GetMask();
    // Only the render nodes are rearranged here; the link between the two objects stays. The
    // reference keeps the mask's node alive while it hangs on no other node.
    Ptr<Render::TreeNode> ownNode(own ? own->PeekRenderNode() : nullptr);
    if (ownNode)
        MaskHolderNode()->SetMask(nullptr);
    if (scrollRect_) {
        node->SetMask(nullptr);
        ScrollRectInfo* old = scrollRect_;
        scrollRect_ = nullptr; // the base setters must not add the old offset
        if (old->savedIs3D)
            DisplayObjectBase::SetMatrix3D(old->savedMatrix);
        else {
            node->ClearMatrix3D();
            DisplayObjectBase::SetMatrix(old->savedMatrix.ToMatrix2x4());
        }
        // The record is reused with its saved matrix, so moving a window from left = 10 to left =
        // 30 shifts the original matrix by 30 and not an already shifted one.
        scrollRect_ = old;
    }
    // The saved matrix is back on the node by now, so the record can go. The object's own mask
    // returns from the rectangle to the node.
    if (!rect) {
        ClearScrollRect();
        if (ownNode)
            node->SetMask(ownNode);
        return;
    }
    if (node->GetReadOnlyData()->HasMask())
        node->SetMask(nullptr);
    if (!scrollRect_) {
        scrollRect_ = new (RdNear, this) ScrollRectInfo();
        if (!scrollRect_) {
            Log::LogError(GetLog(), "DisplayObject: cannot allocate the scroll window\n");
            return;
        }
        // For a first window the node's matrix is still unshifted, so it is the one to save.
        const Render::NodeData* data = node->GetReadOnlyData();
        scrollRect_->savedMatrix = data->matrix;
        scrollRect_->savedIs3D = data->Is3D() ? 1 : 0;
    }
    scrollRect_->left = rect->x1;
    scrollRect_->top = rect->y1;
    scrollRect_->right = rect->x2;
    scrollRect_->bottom = rect->y2;
    scrollRect_->maskNode.Clear();
    if (movie_) {
        Render::TreeNode* maskNode =
            movie_->CreateRectangleMaskNode(float(scrollRect_->Width()), float(scrollRect_->Height()));
        scrollRect_->maskNode.Adopt(maskNode);
    }
    // Goes through the overrides while scrollRect_ is set, so they apply the new offset and place
    // the new rectangle. The corner and maskNode must therefore be filled in before this.
    if (scrollRect_->savedIs3D)
        SetMatrix3D(scrollRect_->savedMatrix);
    else
        SetMatrix(scrollRect_->savedMatrix.ToMatrix2x4());
    if (scrollRect_->maskNode)
        node->SetMask(scrollRect_->maskNode);
    if (ownNode)
        MaskHolderNode()->SetMask(ownNode);
}

// Hit testing.

InteractiveObject* DisplayObject::HitTestFindSpriteAncestor(const CharacterDef* shape,
                                                            const Render::PointF& point, bool anySprite,
                                                            const DisplayObjectBase* skip) const {
    if (!shape || !GetVisible() || IsClipLayer())
        return nullptr;
    // The point is in the parent's space, so the inverse of the object's matrix takes it to the
    // shape's own space.
    if (!shape->DefPointTestLocal(GetMatrix().TransformByInverse(point), true))
        return nullptr;
    return FindSpriteAncestorForHit(anySprite, skip);
}

InteractiveObject* DisplayObject::FindSpriteAncestorForHit(bool anySprite,
                                                           const DisplayObjectBase* skip) const {
    // The walk ends at the first parent that is not a sprite, even if sprites follow above it. The
    // skipped sprite is only passed over and the search goes on with its parent.
    for (DisplayObjectBase* p = parent_; p && p->IsSprite(); p = p->GetParent()) {
        auto* sprite = static_cast<DisplayObjContainer*>(p);
        if (sprite == skip)
            continue;
        const DisplayObjectScriptInterface* script = sprite->GetScriptInterface();
        bool qualifies = anySprite || (script && script->ActsAsButton());
        if (!qualifies) {
            const DisplayObjContainer* owner = sprite->GetHitAreaOwner();
            const DisplayObjectScriptInterface* ownerScript = owner ? owner->GetScriptInterface() : nullptr;
            qualifies = ownerScript && ownerScript->ActsAsButton();
        }
        if (qualifies)
            return sprite;
    }
    return nullptr;
}

// The result says whether the point lies in the window, edges included; out is written either way.
// Bit 0 of flags asks for the object's own matrix only.
bool DisplayObject::TransformPointToLocalWithScrollRect(Render::PointF* out, const Render::PointF& stagePoint,
                                                        uint32_t flags, const Render::Matrix2x4* m) {
    TransformPointToLocal(out, stagePoint, (flags & 1) != 0, m);
    if (!scrollRect_)
        return true;
    Render::PointF p = *out;
    // With left = 100, a width of 200 and p.x = 50, out gets 150 and the point is inside; p.x =
    // 250 gives 350 and false.
    out->x = float(p.x + scrollRect_->left);
    out->y = float(p.y + scrollRect_->top);
    return !(p.x < 0.0f || p.y < 0.0f || p.x > scrollRect_->Width() || p.y > scrollRect_->Height());
}

Render::RectF DisplayObject::ClipToScrollRect(Render::RectF r, const Render::Matrix2x4& m) const {
    if (const ScrollRectInfo* scroll = GetScrollRect()) {
        const Render::RectF window(float(scroll->left), float(scroll->top), float(scroll->right),
                                   float(scroll->bottom));
        if (!r.Intersect(m.EncloseTransform(window)))
            r.SetEmpty();
        // Under the identity, bounds from 0 to 500 and a window from 100 to 300 leave 100 to 300,
        // which becomes 0 to 200 here.
        r.x1 -= float(scroll->left);
        r.x2 -= float(scroll->left);
        r.y1 -= float(scroll->top);
        r.y2 -= float(scroll->top);
    }
    return r;
}

} // namespace RIr
} // namespace Rediduduv
