// MovieImplObjectLink and the movie's display-object services: top-most objects, indirect
// transforms, mouse and drag records, focus-group map, character creation, mask drawings, drawing
// contexts, timeline snapshots and the sprite and button services.
#include "rir/movie/MovieImplObjectLink.h"

#include <climits>

#include "kernel/log/Log.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/display/Button.h"
#include "rir/display/DisplayNesting.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DrawingContext.h"
#include "rir/display/Sprite.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/tags/place/TimelineSnapshot.h"
#include "rir/load/tags/sprite/ButtonSoundDef.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/movie/MovieImpl.h"
#include "rir/movie/StageTransform.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace RIr {

namespace {

// The object and its ancestors, root first.
void MovieLinkAncestorChain(DisplayObjectBase* object, Array<DisplayObjectBase*>* out) {
    // Capacity is kept because AddTopmostLevelObject refills the same array once for each object
    // it compares.
    out->ClearKeepCapacity();
    for (DisplayObjectBase* p = object; p; p = p->GetParent())
        out->PushBack(p);
    // The walk up collects the object first and the root last, so the array is reversed. Here j is
    // one past the right-hand element: with three entries, 0 and 2 are swapped, then i = 1 and j =
    // 2 end the loop.
    for (size_t i = 0, j = out->GetSize(); i + 1 < j; ++i, --j) {
        DisplayObjectBase* t = (*out)[i];
        (*out)[i] = (*out)[j - 1];
        (*out)[j - 1] = t;
    }
}

// Returns -1 if either pointer is null or the node is not a direct child.
int32_t MovieLinkIndexOfChild(Render::TreeContainer* container, Render::TreeNode* node) {
    if (!container || !node)
        return -1;
    for (size_t i = 0; i < container->GetChildCount(); ++i)
        if (container->GetChild(i) == node)
            return int32_t(i);
    return -1;
}

// A jump's snapshot replayed through the sprite's own display-list operations.
class MovieImplTimelineSnapshot final : public SpriteTimelineSnapshot, private TimelineSnapshotTarget {
public:
    explicit MovieImplTimelineSnapshot(bool backward) : snapshot_(backward) {}

    // A null timeline or a range whose first frame lies after its last builds nothing.
    void Build(FrameTimeline* def, uint32_t first, uint32_t last) override {
        if (def && first <= last)
            snapshot_.Build(def, first, last);
    }
    // The sprite is known only while Execute runs. The callbacks below use sprite_ without a
    // check, so they must be reached only from inside this call.
    void Apply(Sprite* sprite) override {
        if (!sprite)
            return;
        sprite_ = sprite;
        snapshot_.Execute(this);
        sprite_ = nullptr;
    }

    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

private:
    // A record without a name gets the pool's empty string, so the sprite is handed a valid
    // ASString in either case.
    ASString NameOf(const PlaceRecordInfo& info, ASStringPool* pool) const {
        return info.name ? pool->CreateStringRef(info.name) : pool->GetEmptyString();
    }
    void AddDisplayObject(const PlaceRecordInfo& info, int32_t creationFrame, uint32_t flags) override {
        (void)flags;
        ASStringPool* pool = sprite_->GetStringPool();
        if (!pool)
            return;
        // The child belongs to the frame that placed it, not to the frame jumped to.
        if (DisplayObjectBase* placed = sprite_->AddDisplayObject(info.place, NameOf(info, pool)))
            placed->SetCreateFrame(creationFrame);
    }
    void MoveDisplayObject(const PlaceRecordInfo& info) override { sprite_->MoveDisplayObject(info.place); }
    // Like the add, this is skipped when the sprite has no string pool, since no name could be
    // made for the child.
    void ReplaceDisplayObject(const PlaceRecordInfo& info) override {
        ASStringPool* pool = sprite_->GetStringPool();
        if (pool)
            sprite_->ReplaceDisplayObject(info.place, NameOf(info, pool), nullptr);
    }
    void RemoveDisplayObject(int32_t depth, int32_t characterId) override {
        sprite_->RemoveDisplayObjectAtDepth(depth, characterId);
    }

    TimelineSnapshot snapshot_;
    // Not counted; set only for the length of Apply.
    Sprite* sprite_ = nullptr;
};

} // namespace

// ---- Movie services ----

void MovieImpl::AddTopmostLevelObject(DisplayObjectBase* object) {
    // Without the topmost container there is nowhere to hang the node, so the request is dropped
    // without a log entry.
    if (!object || !topmostContainer_)
        return;
    // An object is listed at most once. A second entry would put the same node into the container
    // twice.
    for (const Ptr<DisplayObjectBase>& present : topmostObjects_)
        if (present == object)
            return;

    // Level position of a root: its index among the levels; a root that is no level goes last.
    auto levelRank = [this](DisplayObjectBase* root) -> size_t {
        // The rank is the position in levels_, which need not equal the level number. Two roots
        // that are both no level rank equal, so the newer one goes after the older.
        for (size_t i = 0; i < levels_.GetSize(); ++i)
            if (levels_[i].sprite.Get() == root)
                return i;
        return SIZE_MAX;
    };
    Array<DisplayObjectBase*> newChain;
    Array<DisplayObjectBase*> presentChain;
    MovieLinkAncestorChain(object, &newChain);
    // Finds the first listed object that has to stay above the new one and inserts before it. If
    // there is none, index ends at the list's size and the object goes on top.
    size_t index = 0;
    for (; index < topmostObjects_.GetSize(); ++index) {
        MovieLinkAncestorChain(topmostObjects_[index].Get(), &presentChain);
        // With a common root, the two chains are followed to the first ancestor that differs, and
        // the depths there decide. For root > A > x and root > B > y with A at depth 2 and B at
        // depth 5, k stops at 1, and 2 < 5 places x before y.
        if (newChain[0] == presentChain[0]) {
            size_t k = 0;
            while (k < newChain.GetSize() && k < presentChain.GetSize() && newChain[k] == presentChain[k])
                ++k;
            // One chain inside the other: the new object goes after.
            if (k < newChain.GetSize() && k < presentChain.GetSize() &&
                newChain[k]->GetDepth() < presentChain[k]->GetDepth())
                break;
        } else if (levelRank(newChain[0]) < levelRank(presentChain[0])) {
            break;
        }
    }

    // Done before the list is touched, because it supplies the node to insert and a failure here
    // then needs no undoing.
    Render::TreeNode* node = object->SetIndirectTransform(topmostContainer_);
    if (!node) {
        Log::LogError(GetLog(), "MovieImpl: the object's node cannot be raised above the levels");
        return;
    }
    // If the list cannot grow, the redirection made just above is taken back, so the object is not
    // left raised without being listed.
    if (!topmostObjects_.InsertAt(index, Ptr<DisplayObjectBase>(object))) {
        object->RemoveIndirectTransform(true);
        return;
    }
    // The node goes in at the index used for the list, so the container's children follow the
    // order of topmostObjects_. Code that reorders one must reorder the other.
    topmostContainer_->Insert(index, node);
}

// Does nothing for an object that is not listed.
void MovieImpl::RemoveTopmostLevelObject(DisplayObjectBase* object) {
    for (size_t i = 0; i < topmostObjects_.GetSize(); ++i) {
        if (topmostObjects_[i] != object)
            continue;
        // Kept until the array no longer names it: the release may destroy it.
        Ptr<DisplayObjectBase> keep = topmostObjects_[i];
        // The child is looked up by its node rather than taken to be at i, and a node that has
        // already left the container is simply skipped.
        int32_t at = MovieLinkIndexOfChild(topmostContainer_, object->PeekRenderNode());
        if (at >= 0)
            topmostContainer_->Remove(size_t(at), 1);
        topmostObjects_.RemoveAt(i);
        // Comes after the list entry is gone, so a nested call for the same object would find
        // nothing left to remove.
        object->RemoveIndirectTransform(true);
        return;
    }
}

// Records where the object's node came from and which container it was masked under. No check is
// made for an earlier record of the same object, and the lookups below act on the first one they
// find.
void MovieImpl::AddIndirectTransform(DisplayObjectBase* container, Render::TreeNode* originalParent,
                                     DisplayObjectBase* object) {
    if (!object)
        return;
    IndirectTransformEntry entry;
    entry.parentNode = originalParent;
    entry.object = object;
    entry.container = container;
    if (!indirectTransforms_.PushBack(std::move(entry)))
        Log::LogError(GetLog(), "MovieImpl: out of memory for an indirect transform");
}

// Removes the record and gives its container reference to the caller. Null can mean either that
// there was no record or that the record had no container.
Ptr<DisplayObjectBase> MovieImpl::TakeIndirectTransform(DisplayObjectBase* object) {
    for (size_t i = 0; i < indirectTransforms_.GetSize(); ++i) {
        if (indirectTransforms_[i].object != object)
            continue;
        // The container the object was masked under may since have left every list: the record
        // may hold its last reference, which goes to the caller with it.
        Ptr<DisplayObjectBase> container = std::move(indirectTransforms_[i].container);
        // The rest of the record is moved out as well, so its references are released when this
        // local dies, after RemoveAt has finished. Anything a release sets off then sees the array
        // in a consistent state.
        IndirectTransformEntry dropped = std::move(indirectTransforms_[i]);
        indirectTransforms_.RemoveAt(i);
        return container;
    }
    return nullptr;
}

// Points an existing record at a new container and never creates one. A null container also clears
// the parent node.
void MovieImpl::ReplaceIndirectTransformNode(DisplayObjectBase* object, DisplayObjectBase* container) {
    for (IndirectTransformEntry& entry : indirectTransforms_) {
        if (entry.object != object)
            continue;
        entry.parentNode = container ? container->GetRenderNode() : nullptr;
        entry.container = container;
        // A length counted for the old container no longer applies.
        entry.chainLength = -1;
        return;
    }
}

// An index beyond the supported controllers is ignored silently, unlike the two setters below,
// which report it.
void MovieImpl::SetMousePosition(uint32_t mouse, const Render::PointF& twips) {
    if (mouse < InteractiveObjectMovie::kMaxControllers)
        mousePositions_[mouse] = twips;
}

bool MovieImpl::SetDragInfo(uint32_t mouse, const InteractiveDragInfo& info) {
    if (mouse >= InteractiveObjectMovie::kMaxControllers)
        return false;
    drags_[mouse] = info;
    return true;
}

// Each call shifts the current state into the previous one, even if nothing changed. Going from 0
// to 1 leaves previous at 0; a second call with 1 makes both 1, so the press shows as a change
// only until the next call.
bool MovieImpl::SetMouseButtons(uint32_t mouse, uint32_t buttons) {
    if (mouse >= InteractiveObjectMovie::kMaxControllers)
        return false;
    previousMouseButtons_[mouse] = mouseButtons_[mouse];
    mouseButtons_[mouse] = buttons;
    return true;
}

// Groups run from 0 to 15. The group count only grows here: assigning group 3 raises it to 4, and
// moving that controller back to group 0 leaves it at 4.
bool MovieImpl::SetControllerFocusGroup(uint32_t controller, uint32_t group) {
    if (controller >= sizeof(controllerFocusGroups_) || group >= 16)
        return false;
    controllerFocusGroups_[controller] = uint8_t(group);
    if (group + 1 > focusGroupCount_)
        focusGroupCount_ = group + 1;
    return true;
}

// A controller out of range reads as group 0 instead of failing.
uint8_t MovieImpl::GetControllerFocusGroup(uint32_t controller) const {
    return controller < sizeof(controllerFocusGroups_) ? controllerFocusGroups_[controller] : 0;
}

// Returns null, after logging the reason, whenever the character is refused or cannot be made, so
// callers must be ready for a placement that yields no object. The logged ids are cut to their low
// 16 bits.
DisplayObjectBase* MovieImpl::CreateCharacterInstance(const CharacterCreateInfo& info,
                                                      DisplayObjContainer* parent, int32_t id) {
    if (!info.characterDef) {
        Log::LogError(GetLog(), "MovieImpl: no character to create for id %d", id & 0xFFFF);
        return nullptr;
    }
    // For an object created by script, the check gets null in place of the definition, so only
    // characters that are not created by script are tested against their ancestors' definitions.
    switch (DisplayObjectBase::CheckNesting(parent, info.byScript ? nullptr : info.characterDef)) {
    case DisplayObjectBase::kNestingCycle:
        Log::LogError(GetLog(),
                      "MovieImpl: character %d is already an ancestor of the place it would go; "
                      "placement refused",
                      id & 0xFFFF);
        return nullptr;
    default:
        break;
    }
    // Refuses a placement once frames run so deep inside each other that no stack can be had for
    // another. Creation by script is exempt from this test.
    if (!info.byScript && !DisplayNesting::RoomForAFrame()) {
        Log::LogError(GetLog(),
                      "MovieImpl: character %d would be placed inside %u frames running inside each other "
                      "and no stack could be had for its frames; placement refused",
                      id & 0xFFFF, unsigned(DisplayNesting::GetFramesRunning()));
        return nullptr;
    }
    // A missing factory ends in the same null and log message as a factory that has no class for
    // the type.
    DisplayObjectBase* object =
        characterFactory_ ? characterFactory_->CreateCharacter(&objectLink_, info, parent, id) : nullptr;
    if (!object)
        Log::LogError(GetLog(), "MovieImpl: no display object class for character type %d (id %d)",
                      int(info.characterDef->GetCharacterType()), id & 0xFFFF);
    return object;
}

// The context comes back with two references: the one from its creation, which belongs to the
// caller, and the one the list takes below. Once the caller's side lets go, the count of 1 tells
// UpdateDrawingContexts to drop it.
DrawingContext* MovieImpl::CreateDrawingContext() {
    Ptr<ImageCreatorState> creator = GetStateAs<ImageCreatorState>();
    // No log pointer is kept: the movie's log state may be replaced while the drawing lives.
    DrawingContext* context = new (heap_) DrawingContext(renderContext_, creator.Get(), nullptr);
    if (!context) {
        Log::LogError(GetLog(), "MovieImpl: out of memory for a drawing context");
        return nullptr;
    }
    // The list holds a reference, so its head cannot vanish under it; contexts only the list
    // holds are dropped by the next update.
    context->AddRef();
    // New contexts go in at the head. The old head's back link is set before drawingContexts_
    // moves on to the new one.
    context->nextContext = drawingContexts_;
    context->prevContext = nullptr;
    if (drawingContexts_)
        drawingContexts_->prevContext = context;
    drawingContexts_ = context;
    return context;
}

// Drops the contexts that nobody but the list holds and refreshes the changed ones among the rest.
// An abandoned context is released without rebuilding its render data.
void MovieImpl::UpdateDrawingContexts() {
    DrawingContext* context = drawingContexts_;
    while (context) {
        // Read first, because the release below may destroy the context along with its links.
        DrawingContext* next = context->nextContext;
        if (context->GetRefCount() == 1) {
            // The head pointer belongs to the movie, so it is moved on here before the context it
            // names goes away.
            if (context == drawingContexts_)
                drawingContexts_ = next;
            context->Release(); // unlinks itself
        } else if (context->IsDirty()) {
            context->UpdateRenderData();
        }
        context = next;
    }
}

// Also counts contexts that only the list still holds, until the next update drops them.
size_t MovieImpl::GetDrawingContextCount() const {
    size_t count = 0;
    for (const DrawingContext* c = drawingContexts_; c; c = c->nextContext)
        ++count;
    return count;
}

// Empties the list without ending the contexts that others still reference.
void MovieImpl::DetachDrawingContexts() {
    while (DrawingContext* context = drawingContexts_) {
        drawingContexts_ = context->nextContext;
        if (drawingContexts_)
            drawingContexts_->prevContext = nullptr;
        // A context that lives on must not keep pointers to its former neighbours, which may be
        // destroyed before it. The links are cleared before the release because the context may be
        // gone afterwards.
        context->prevContext = context->nextContext = nullptr;
        context->Release();
    }
}

// ---- The link ----

MovieRoot* MovieImplObjectLink::GetMovieRoot() const {
    // Null while the movie has no script root; the returned pointer is not counted.
    return movie_->scriptRoot_.Get();
}

uint8_t MovieImplObjectLink::GetAVMVersion() const {
    return movie_->GetAVMVersion();
}

Heap* MovieImplObjectLink::GetHeap() const {
    return movie_->heap_;
}

ASStringPool* MovieImplObjectLink::GetStringPool() const {
    return movie_->stringPool_.Get();
}

Render::Context* MovieImplObjectLink::GetRenderContext() const {
    return movie_->renderContext_;
}

uint32_t MovieImplObjectLink::MakeInstanceName() {
    return movie_->MakeInstanceName();
}

Log* MovieImplObjectLink::GetLog() {
    return movie_->GetLog();
}

uint32_t MovieImplObjectLink::GetFlags() const {
    return movie_->flags_;
}

void MovieImplObjectLink::AddIndirectTransform(DisplayObjectBase* container, Render::TreeNode* originalParent,
                                               DisplayObjectBase* object) {
    movie_->AddIndirectTransform(container, originalParent, object);
}

Ptr<DisplayObjectBase> MovieImplObjectLink::TakeIndirectTransform(DisplayObjectBase* object) {
    return movie_->TakeIndirectTransform(object);
}

void MovieImplObjectLink::AddTopmostLevelObject(DisplayObjectBase* object) {
    movie_->AddTopmostLevelObject(object);
}

void MovieImplObjectLink::RemoveTopmostLevelObject(DisplayObjectBase* object) {
    movie_->RemoveTopmostLevelObject(object);
}

// Builds a width by height rectangle with its corner at the origin, wraps it in a mesh provider
// and flags the node as a rectangle mask. Null comes back without a log entry if there is no
// render context, no path builder or no shape node.
Render::TreeNode* MovieImplObjectLink::CreateRectangleMaskNode(float width, float height) {
    Render::Context* context = movie_->renderContext_;
    if (!context)
        return nullptr;
    Ptr<ShapePathBuilder> shape = AdoptRef(new (movie_->heap_) ShapePathBuilder);
    if (!shape)
        return nullptr;
    shape->AddFillStyle(0xFFFFFFFFu);
    shape->BeginPath(1, 0, 0);
    shape->MoveTo(0.0f, 0.0f);
    shape->LineTo(width, 0.0f);
    shape->LineTo(width, height);
    shape->LineTo(0.0f, height);
    // Returns to the starting corner, so the outline is closed explicitly.
    shape->LineTo(0.0f, 0.0f);
    shape->EndPath();
    shape->EndShape();
    Ptr<Render::ShapeMeshProvider> provider;
    // The drawing calls above are not checked one by one; the builder is asked once at the end
    // whether it failed.
    if (!shape->HasFailed())
        provider = AdoptRef(Render::ShapeMeshProvider::Create(movie_->heap_, shape.Get(), nullptr));
    if (!provider) {
        Log::LogError(movie_->GetLog(), "MovieImpl: the rectangle mask drawing could not be made");
        return nullptr;
    }
    Render::TreeShape* node = context->CreateShapeNode();
    if (node) {
        node->SetShape(provider.Get());
        node->SetRectangleMask(true);
    }
    return node;
}

Render::RectF MovieImplObjectLink::GetVisibleFrameRect() const {
    return movie_->view_.GetVisibleFrameRectTwips();
}

// Either output may be null if the caller needs only the other.
void MovieImplObjectLink::GetViewportSize(float* width, float* height) const {
    const Viewport& viewport = movie_->view_.GetViewport();
    if (width)
        *width = float(viewport.Width);
    if (height)
        *height = float(viewport.Height);
}

void MovieImplObjectLink::GetViewTransform(Render::PointF* scale, Render::PointF* offset) const {
    const StageTransform& t = movie_->view_.GetTransform();
    if (scale)
        *scale = Render::PointF(t.viewScaleX, t.viewScaleY);
    if (offset)
        *offset = Render::PointF(t.viewOffsetX, t.viewOffsetY);
}

// An index out of range gives a default-constructed point, which a caller cannot tell from a real
// position.
Render::PointF MovieImplObjectLink::GetMousePosition(uint32_t mouse) const {
    return mouse < kMaxControllers ? movie_->mousePositions_[mouse] : Render::PointF();
}

// Points at the movie's own member, so it must not be used after the movie is gone, and all
// callers share the one record.
UnprojectionRecord* MovieImplObjectLink::GetUnprojectionRecord() {
    return &movie_->unprojection_;
}

void MovieImplObjectLink::MakeViewAndProjection(Render::Matrix3x4* view, Render::Matrix4x4* projection,
                                                const Render::RectF& visibleRect, float centerX,
                                                float centerY, float fieldOfView, float focalLength,
                                                bool rightHanded) {
    // The qualifier picks the free function in the namespace. Without it the name would resolve to
    // this method, which would call itself.
    RIr::MakeViewAndProjection(view, projection, visibleRect, centerX, centerY, fieldOfView, focalLength,
                               rightHanded);
}

DisplayObjectBase* MovieImplObjectLink::GetLevel0Object() const {
    return movie_->rootMovie_;
}

Render::TreeNode* MovieImplObjectLink::GetRootTreeNode() const {
    return movie_->renderRoot_;
}

// Path lookup is left to the script root, so no path resolves without one.
DisplayObjectBase* MovieImplObjectLink::ResolvePath(const ASString& path, uint32_t flags) {
    MovieRoot* root = movie_->scriptRoot_.Get();
    return root ? root->ResolvePath(path, flags) : nullptr;
}

InteractiveObject* MovieImplObjectLink::GetPlayListHead() const {
    return movie_->playListHead_;
}

// Only stores the pointer. The movie takes no reference through it, so the head must be replaced
// before the object it names is destroyed.
void MovieImplObjectLink::SetPlayListHead(InteractiveObject* head) {
    movie_->playListHead_ = head;
}

InteractiveObject* MovieImplObjectLink::GetOptimizedPlayListHead() const {
    return movie_->optimizedPlayListHead_;
}

void MovieImplObjectLink::SetOptimizedPlayListHead(InteractiveObject* head) {
    movie_->optimizedPlayListHead_ = head;
}

bool MovieImplObjectLink::IsOptimizedPlayListRebuildPending() const {
    return (movie_->flags_ & MovieImpl::kFlagPlayListRebuild) != 0;
}

bool MovieImplObjectLink::GetPlayListPhase() const {
    return (movie_->flags2_ & MovieImpl::kFlag2PlayListPhase) != 0;
}

uint8_t MovieImplObjectLink::GetFocusGroupIndex(uint32_t controller) const {
    return movie_->GetControllerFocusGroup(controller);
}

// Hands out a copy, so changing it does not affect the running drag; SetDragInfo on the movie
// stores a new one.
bool MovieImplObjectLink::GetDragInfo(uint32_t mouse, InteractiveDragInfo* out) const {
    if (mouse >= kMaxControllers || !out)
        return false;
    *out = movie_->drags_[mouse];
    return true;
}

// Goes through the records of all the mice, since more than one may be dragging the same object,
// and resets each match to an empty record.
void MovieImplObjectLink::ClearDragStatesOf(DisplayObjectBase* object) {
    for (InteractiveDragInfo& drag : movie_->drags_)
        if (drag.target == object)
            drag = InteractiveDragInfo();
}

void MovieImplObjectLink::OnFocusedObjectRemoved(InteractiveObject* object) {
    movie_->OnFocusedObjectRemoved(object);
}

void MovieImplObjectLink::ReplaceIndirectTransformNode(DisplayObjectBase* object,
                                                       DisplayObjectBase* container) {
    movie_->ReplaceIndirectTransformNode(object, container);
}

void MovieImplObjectLink::HoldResource(Resource* resource) {
    movie_->HoldResource(resource);
}

DisplayObjectBase* MovieImplObjectLink::CreateCharacterInstance(const CharacterCreateInfo& info,
                                                                DisplayObjContainer* parent, int32_t id) {
    return movie_->CreateCharacterInstance(info, parent, id);
}

// Without a script root the notice is dropped; it is not kept for later.
void MovieImplObjectLink::OnNamedInteractiveChildAdded(InteractiveObject* child) {
    if (MovieRoot* root = movie_->scriptRoot_.Get())
        root->OnNamedInteractiveChildAdded(child);
}

// Imported and direct bindings carry different flags, so AddLoadedMovieDef counts them in separate
// entries. A definition bound both ways needs each of its entries released.
LoadedDefEntry* MovieImplObjectLink::BindLoadedMovieDef(MovieDefImpl* def, bool imported) {
    return def ? movie_->AddLoadedMovieDef(def, imported ? kLoadedDefImported : 0) : nullptr;
}

void MovieImplObjectLink::ReleaseLoadedMovieDef(LoadedDefEntry* entry) {
    if (entry)
        movie_->ReleaseLoadedMovieDef(entry);
}

InteractiveObject* MovieImplObjectLink::GetFocusedObject(uint32_t controller) const {
    // The focus group keeps its own reference; callers only compare or use it at once.
    return movie_->GetFocusedObject(controller).Get();
}

bool MovieImplObjectLink::IsFocusRectShown(uint32_t controller) const {
    return movie_->IsFocusRectShown(controller);
}

// The owner is not recorded. The drawing stays alive through the caller's reference, and the
// movie's list lets go of it after that reference ends.
SpriteDrawing* MovieImplObjectLink::CreateDrawing(Sprite* owner) {
    (void)owner;
    return movie_->CreateDrawingContext();
}

// The snapshot starts empty and is the caller's to delete. It is not tied to this sprite: Build
// takes the timeline and Apply names the sprite to change.
SpriteTimelineSnapshot* MovieImplObjectLink::CreateTimelineSnapshot(Sprite* sprite, bool backward) {
    (void)sprite;
    return new (movie_->heap_) MovieImplTimelineSnapshot(backward);
}

Sprite* MovieImplObjectLink::GetMainRootSprite() const {
    // The sprite flag alone does not make the root a Sprite (other containers may carry it).
    return dynamic_cast<Sprite*>(movie_->rootMovie_);
}

// Both outputs are optional, and both are left untouched when the index is out of range. The
// previous value is the state before the last SetMouseButtons call.
bool MovieImplObjectLink::GetMouseButtons(uint32_t mouse, uint32_t* current, uint32_t* previous) const {
    if (mouse >= kMaxControllers)
        return false;
    if (current)
        *current = movie_->mouseButtons_[mouse];
    if (previous)
        *previous = movie_->previousMouseButtons_[mouse];
    return true;
}

// Goes through the movie's ordinary Advance with a zero first argument, so callers must expect
// whatever a normal advance can do to the display list.
void MovieImplObjectLink::AdvanceByZero() {
    movie_->Advance(0.0f, 0, true);
}

// A button without a sound definition is a normal case and plays nothing.
void MovieImplObjectLink::PlayButtonSound(ButtonSoundDef* sound, Button* button, int32_t transition) {
    if (sound)
        sound->Play(button, transition);
}

} // namespace RIr
} // namespace Rediduduv
