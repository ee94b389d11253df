// DisplayObjectBase: construction, lifecycle events, movie services and the rendering link
// (node creation, colour transform, visibility, blend, filters, scale-9 grid, indirect transform).
#include "rir/display/DisplayObjectBase.h"

#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "render/context/RenderContext.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeNode.h"
#include "rir/display/DisplayNesting.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {
namespace RIr {

// No render node is made here; the first call that goes through GetRenderNode creates it.
DisplayObjectBase::DisplayObjectBase(DisplayObjectMovie* movie, DisplayObjectBase* parent, int32_t id)
    : MovieRootLink(movie), id_(id), parent_(parent) {}

// Walks from place, itself included, up the parents and compares definitions by pointer. Placing
// sprite definition A under a button that stands inside an instance of A passes the button, then
// meets A and reports a cycle.
DisplayObjectBase::NestingCheck DisplayObjectBase::CheckNesting(const DisplayObjectBase* place,
                                                                const CharacterDef* def) {
    // Only a live sprite or button of def can be an ancestor of its kind.
    if (!def || !def->HasHolders())
        return kNestingFine;
    for (const DisplayObjectBase* ancestor = place; ancestor; ancestor = ancestor->GetParent())
        if (ancestor->GetCharacterDef() == def)
            return kNestingCycle;
    return kNestingFine;
}

// Starts at 1 so that an object's epoch of 0 can mean that it holds no memo.
std::atomic<uint32_t> DisplayObjectBase::chainEpoch_{1};

// One increment outdates the memos of all objects without visiting them. At 0xFFFFFFFF the first
// add wraps to 0, so a second add moves the count on to 1.
void DisplayObjectBase::InvalidateChainMemos() {
    // 0 marks an object without a memo; the count skips it when it wraps.
    if (chainEpoch_.fetch_add(1, std::memory_order_relaxed) + 1 == 0)
        chainEpoch_.fetch_add(1, std::memory_order_relaxed);
}

// Changes only the parent link and the memos that depend on it; child lists and the render tree
// are left to the caller.
void DisplayObjectBase::SetParent(DisplayObjectBase* parent) {
    parent_ = parent;
    ForgetChainMemos();
}

void DisplayObjectBase::ForgetChainMemos() {
    // Forgetting a small tree's memos one by one keeps every other object's: a chain built
    // downwards a button and its state at a time then asks no walk per level of the next add.
    constexpr size_t kForgetOneByOne = 64;
    // When the visit reports false, the shared epoch is raised instead. That costs every object
    // its memo but needs no walk over a large subtree.
    if (!DisplayNesting::VisitSmallSubtree(this, kForgetOneByOne, [](const DisplayObjectBase* o) {
            o->chainMemoEpoch_ = 0;
            o->ancestorMemoEpoch_ = 0;
        }))
        InvalidateChainMemos();
}

// The flags tell whether the movie still lists this object, so RemoveIndirectTransform and
// OnEventUnload, which clear them, spare the movie a second removal here.
DisplayObjectBase::~DisplayObjectBase() {
    // The movie must not keep a dead object in its indirect-transform or top-most lists.
    if (movie_ && HasFlag(kFlagIndirectTransform))
        movie_->TakeIndirectTransform(this);
    if (movie_ && HasFlag(kFlagTopmostLevel))
        movie_->RemoveTopmostLevelObject(this);
    delete geom_;
    delete geom3D_;
    delete indirect_;
    // The script side embedded in the concrete class has been destroyed with it; the node goes
    // with renderNode_, the weak proxy with WeakRefTarget.
}

// Errors are reported unless the movie's 0x40 bit is set. Without a movie the answer is true,
// whereas IsVerboseAction answers false in that case.
bool DisplayObjectBase::ReportsActionErrors() const {
    DisplayObjectMovie* movie = FindMovieOfInteractiveAncestor();
    return !movie || (movie->GetFlags() & 0x40) == 0;
}

// Movie services.

void DisplayObjectBase::GetAbsolutePath(String* out) const {
    if (scriptInterface_)
        scriptInterface_->GetAbsolutePath(out);
}

ASStringPool* DisplayObjectBase::GetStringPool() const {
    return movie_ ? movie_->GetStringPool() : nullptr;
}

// Starts at this object and stops at the nearest interactive one, whose movie is the answer even
// if it is null; ancestors further up are not asked.
DisplayObjectMovie* DisplayObjectBase::FindMovieOfInteractiveAncestor() const {
    for (const DisplayObjectBase* o = this; o; o = o->parent_)
        if (o->IsInteractive())
            return o->movie_;
    return nullptr;
}

// The walk begins at the object's parent, so an object does not count as its own ancestor. A null
// argument gives false.
bool DisplayObjectBase::IsAncestor(const DisplayObjectBase* candidate, const DisplayObjectBase* object) {
    if (!candidate || !object)
        return false;
    for (const DisplayObjectBase* p = object->parent_; p; p = p->parent_)
        if (p == candidate)
            return true;
    return false;
}

Render::Context* DisplayObjectBase::GetRenderContext() const {
    return movie_ ? movie_->GetRenderContext() : nullptr;
}

bool DisplayObjectBase::ForwardTabListBuild(TabListBuilder* builder) {
    return scriptInterface_ ? scriptInterface_->ForwardTabListBuild(builder) : false;
}

// The format receives exactly one int argument, so it must not ask for more. A null format logs
// nothing.
void DisplayObjectBase::LogError(const char* format, int32_t value) const {
    static const uint32_t kType = kLogTypeError;
    if (format)
        Log::LogMessage(GetLog(), &kType, format, int(value));
}

// This version has no definition of its own: it passes the question up the parents and ends in
// null at an object without one.
MovieDefImpl* DisplayObjectBase::GetResourceMovieDef() const {
    return parent_ ? parent_->GetResourceMovieDef() : nullptr;
}

// The nearest manager wins, starting with the object's own, so a manager lower in the tree hides
// those above it.
FontManager* DisplayObjectBase::GetFontManager() const {
    for (const DisplayObjectBase* o = this; o; o = o->parent_)
        if (FontManager* manager = o->OwnFontManager())
            return manager;
    return nullptr;
}

// Each object on the way up takes a step that can update root, and the step that returns true ends
// the walk. If no step does, the result is null whatever root holds by then.
DisplayObjContainer* DisplayObjectBase::GetRootMovieSprite() const {
    DisplayObjContainer* root = nullptr;
    for (const DisplayObjectBase* o = this; o; o = o->parent_)
        if (o->RootMovieSpriteStep(root))
            return root;
    return nullptr;
}

Log* DisplayObjectBase::GetLog() const {
    DisplayObjectMovie* movie = FindMovieOfInteractiveAncestor();
    // Objects outside any interactive ancestor use their own movie's log.
    if (!movie)
        movie = movie_;
    return movie ? movie->GetLog() : nullptr;
}

bool DisplayObjectBase::IsVerboseAction() const {
    DisplayObjectMovie* movie = FindMovieOfInteractiveAncestor();
    return movie && (movie->GetFlags() & 0x4) != 0;
}

// Lifecycle.

bool DisplayObjectBase::OnEventLoad() {
    SetFlags(kFlagLoaded);
    return false;
}

// Safe to repeat in effect: the flag and the top-most removal run on each call, but the unload
// event goes out once, guarded by kFlagUnloadDelivered.
bool DisplayObjectBase::OnEventUnload() {
    SetFlags(kFlagUnloaded);
    if (HasFlag(kFlagTopmostLevel)) {
        DisplayObjectMovie* movie = FindMovieOfInteractiveAncestor();
        // Uses the same fallback as GetLog: an object outside any interactive ancestor turns to
        // its own movie.
        if (!movie)
            movie = movie_;
        if (movie) {
            movie->RemoveTopmostLevelObject(this);
            // Cleared only once a movie has been asked, so the destructor does not ask for the
            // same removal again.
            ClearFlags(kFlagTopmostLevel);
        }
    }
    if (HasFlag(kFlagUnloadDelivered))
        return false;
    DisplayEvent event;
    event.id = DisplayEvent::kUnload;
    OnEvent(event);
    SetFlags(kFlagUnloadDelivered);
    return false;
}

// Rendering link.

Render::TreeNode* DisplayObjectBase::GetRenderNode() {
    // The node is made on first use and kept. Null means that there is no render context or that
    // creation failed; nothing is stored then, so a later call tries again.
    if (renderNode_)
        return renderNode_;
    Render::Context* context = GetRenderContext();
    if (!context)
        return nullptr;
    Render::TreeNode* node = CreateRenderNode(context);
    if (!node)
        return nullptr;
    // Adopt takes over the reference that creation returned, without adding another.
    renderNode_.Adopt(node);
    // A new node has to take the visible flag here, because SetVisible(true) only records the flag
    // while no node exists.
    node->SetVisible(HasFlag(kFlagVisible));
    return node;
}

// Reading does not create a node; an object without one reports the identity transform.
Render::Cxform DisplayObjectBase::GetCxform() const {
    return renderNode_ ? renderNode_->GetReadOnlyData()->cxform : Render::Cxform::Identity;
}

// Creates the node if needed. Without a render context the new transform is dropped, not
// remembered.
void DisplayObjectBase::SetCxform(const Render::Cxform& cxform) {
    Render::TreeNode* node = GetRenderNode();
    if (!node)
        return;
    if (Render::NodeData* data = node->GetWritableData(Render::kChangeCxform))
        data->cxform = cxform;
}

// The alpha multiplier is given as a percentage, so 0.5 reads as 50.0. Without a node the object
// counts as fully opaque.
double DisplayObjectBase::GetAlpha() const {
    return renderNode_
               ? double(renderNode_->GetReadOnlyData()->cxform.M[Render::Cxform::kMul][Render::Cxform::kA]) *
                     100.0
               : 100.0;
}

// The value is not clamped: 150 is stored as a multiplier of 1.5. NaN is ignored before anything
// changes.
void DisplayObjectBase::SetAlpha(double percent) {
    if (std::isnan(percent))
        return;
    // Works on a copy of the whole transform, so that the colour multipliers and the added terms
    // survive the alpha change.
    Render::Cxform cx = GetCxform();
    cx.M[Render::Cxform::kMul][Render::Cxform::kA] = float(percent / 100.0);
    SetCxform(cx);
    // Reached even when SetCxform had no node to write to, so the object stops accepting timeline
    // moves either way.
    SetAcceptTimelineMoves(false);
}

// The node's state decides once a node can be had; blendMode_ answers only without one. A node
// with no blend state reads as 0.
uint8_t DisplayObjectBase::GetBlendMode() {
    Render::TreeNode* node = GetRenderNode();
    if (!node)
        return blendMode_;
    const Render::NodeState* state = node->GetState(Render::kStateBlendMode);
    return state ? uint8_t(Render::StateValueToInt(state->value)) : 0;
}

void DisplayObjectBase::SetBlendMode(uint8_t mode) {
    blendMode_ = mode;
    // Modes 0 and 1 both reach the node as 0, while blendMode_ keeps the number as given.
    if (Render::TreeNode* node = GetRenderNode())
        node->SetBlendMode(mode == 1 ? 0 : mode);
}

// Hiding creates the node if it can, but showing touches only an existing one, since GetRenderNode
// gives a new node the flag anyway.
void DisplayObjectBase::SetVisible(bool visible) {
    if (!visible) {
        ClearFlags(kFlagVisible);
        if (Render::TreeNode* node = GetRenderNode())
            node->SetVisible(false);
    } else {
        SetFlags(kFlagVisible);
        if (renderNode_)
            renderNode_->SetVisible(true);
    }
}

// The returned set belongs to the node's state and is const; to change it, clone it and pass the
// copy to SetFilters, as SetCacheAsBitmap does.
const Render::FilterSet* DisplayObjectBase::GetFilters() {
    Render::TreeNode* node = GetRenderNode();
    if (!node)
        return nullptr;
    const Render::NodeState* state = node->GetState(Render::kStateFilters);
    return state ? Render::FromStateValue<Render::FilterSet>(state->value) : nullptr;
}

void DisplayObjectBase::SetFilters(const Render::FilterSet* filters) {
    if (Render::TreeNode* node = GetRenderNode())
        node->SetFilters(filters);
}

bool DisplayObjectBase::GetCacheAsBitmap() {
    const Render::FilterSet* filters = GetFilters();
    return filters && filters->GetCacheAsBitmap();
}

void DisplayObjectBase::SetCacheAsBitmap(bool on) {
    const Render::FilterSet* filters = GetFilters();
    Ptr<Render::FilterSet> set;
    if (filters) {
        if (filters->GetCacheAsBitmap() == on)
            return;
        // The change is made on a copy because the present set may be in use elsewhere:
        // WrapRenderNode gives one set to two nodes.
        set.Adopt(filters->Clone(false));
    } else {
        // No filter set already means that caching is off, so an empty set is created only to turn
        // it on.
        if (!on)
            return;
        set.Adopt(new Render::FilterSet());
    }
    // On failure the node keeps the filters it had, since the changed copy has not been handed
    // over yet.
    if (!set || !set->SetCacheAsBitmap(on)) {
        Log::LogError(GetLog(), "DisplayObject: cannot change cache-as-bitmap\n");
        return;
    }
    SetFilters(set);
}

void DisplayObjectBase::SetScale9Grid(const Render::RectF& grid) {
    if (Render::TreeNode* node = GetRenderNode())
        node->SetScale9Grid(grid);
}

// Finds the nearest ancestor with a scale-9 grid; the object's own grid is not considered. When
// none is found the result is false and out stays untouched.
bool DisplayObjectBase::FindScale9GridSetup(Scale9GridSetup* out) const {
    if (!out)
        return false;
    // Collects the matrices from this object up to, but not including, the grid's owner. With this
    // object in A without a grid and A in B with one, it holds this object's matrix followed by
    // A's, while ownerMatrix holds B's.
    Render::Matrix2x4 accumulated = GetMatrix();
    for (const DisplayObjectBase* p = parent_; p; p = p->parent_) {
        const Render::TreeNode* node = p->renderNode_;
        const Render::NodeState* state = node ? node->GetState(Render::kStateScale9Grid) : nullptr;
        const Render::RectF grid =
            state ? Render::FromStateValue<Render::Scale9GridState>(state->value)->rect : Render::RectF();
        // An empty rectangle counts as no grid, whether the node is absent, has no grid state or
        // was given an empty one.
        if (grid.IsEmpty()) {
            accumulated.Append(p->GetMatrix());
            continue;
        }
        out->grid = grid;
        out->ownerMatrix = p->GetMatrix();
        out->accumulated = accumulated;
        // The identity matrix yields the bounds in the owner's own space.
        out->ownerBounds = p->GetRectBounds(Render::Matrix2x4::Identity);
        return true;
    }
    return false;
}

void DisplayObjectBase::SetBatchingDisabled(bool disabled) {
    Ptr<Render::TreeNode> node(GetRenderNode());
    if (node)
        node->DisableBatching(disabled);
}

bool DisplayObjectBase::IsBatchingDisabled() const {
    return renderNode_ && renderNode_->IsBatchingDisabled();
}

void DisplayObjectBase::SetInvertedMask(bool inverted) {
    Ptr<Render::TreeNode> node(GetRenderNode());
    if (node)
        node->SetInvertedMask(inverted);
}

bool DisplayObjectBase::GetInvertedMask() const {
    return renderNode_ && renderNode_->IsInvertedMask();
}

void DisplayObjectBase::SetRendererString(const String& text) {
    Ptr<Render::TreeNode> node(GetRenderNode());
    if (node)
        node->SetRendererString(text);
}

// Does not return null: a missing node or a missing string both read as an empty string.
const char* DisplayObjectBase::GetRendererString() const {
    const char* text = renderNode_ ? renderNode_->GetRendererString() : nullptr;
    return text ? text : "";
}

void DisplayObjectBase::SetRendererFloat(float value) {
    Ptr<Render::TreeNode> node(GetRenderNode());
    if (node)
        node->SetRendererFloat(value);
}

float DisplayObjectBase::GetRendererFloat() const {
    return renderNode_ ? renderNode_->GetRendererFloat() : 0.0f;
}

// Indirect transform.

Render::TreeNode* DisplayObjectBase::SetIndirectTransform(Render::TreeNode* stop) {
    // Detaches the node from its container and saves its matrix, so that RemoveIndirectTransform
    // can undo both. Repeated calls just return the node and keep the matrix saved first.
    Ptr<Render::TreeNode> node(GetRenderNode());
    if (!node)
        return nullptr;
    // Refuses when stop is this node or lies below it, since placing the node under stop would
    // then make it its own ancestor.
    for (Render::TreeNode* n = stop; n; n = n->GetParent())
        if (n == node.Get())
            return nullptr;
    if (!indirect_) {
        indirect_ = new (RdNear, this) IndirectTransformData();
        if (!indirect_) {
            Log::LogError(GetLog(), "DisplayObject: cannot allocate an indirect transform\n");
            return nullptr;
        }
    }
    if (!HasFlag(kFlagIndirectTransform)) {
        // Read before the container removes the child, because the removal can take this link
        // away.
        Render::TreeNode* originalParent = node->GetParent();
        node->SetTopmostOriginalParent(originalParent);
        DisplayObjectBase* container = parent_ && parent_->IsContainer() ? parent_ : nullptr;
        if (container)
            container->RemoveChildFromRenderTree(this);
        if (movie_)
            movie_->AddIndirectTransform(container, originalParent, this);
        // Saved together with its 2D or 3D kind, because restoring takes a different path for
        // each.
        const Render::NodeData* data = node->GetReadOnlyData();
        indirect_->matrix = data->matrix;
        indirect_->is3D = data->Is3D() ? 1 : 0;
        SetFlags(kFlagIndirectTransform);
    }
    return node;
}

void DisplayObjectBase::RemoveIndirectTransform(bool reinsert) {
    if (!HasFlag(kFlagIndirectTransform))
        return;
    // Holds the node for the whole undo, through the container's work and the last call on it.
    Ptr<Render::TreeNode> node(renderNode_);
    if (node && indirect_) {
        if (indirect_->is3D) {
            node->SetMatrix3D(indirect_->matrix);
        } else {
            // The 3D matrix is cleared first so that the restored 2D matrix is the one in force.
            node->ClearMatrix3D();
            node->SetMatrix(indirect_->matrix.ToMatrix2x4());
        }
    }
    delete indirect_;
    indirect_ = nullptr;
    ClearFlags(kFlagIndirectTransform);
    // The movie's entry is taken out even when reinsert is false; the flag only decides whether
    // the container gets the child back. The Ptr holds the container while it does so.
    Ptr<DisplayObjectBase> container = movie_ ? movie_->TakeIndirectTransform(this) : nullptr;
    if (reinsert && container)
        container->ReinsertChildIntoRenderTree(this);
    // The recorded parent serves only while the transform is indirect, so it goes last, after the
    // child is back in place.
    if (node)
        node->SetTopmostOriginalParent(nullptr);
}

void DisplayObjectBase::SetTopmostLevel(bool on) {
    if (on)
        SetFlags(kFlagTopmostLevel);
    else
        ClearFlags(kFlagTopmostLevel);
    // The movie is asked on every call: it ignores a repeated add or remove, and a repeated
    // request mends a list that an earlier failed insertion left without the object.
    if (!movie_)
        return;
    if (on)
        movie_->AddTopmostLevelObject(this);
    else
        movie_->RemoveTopmostLevelObject(this);
}

// Takes the child out under its old clip depth and puts it back with depth 0. It is put back only
// if the removal succeeded, so a child that was not in the render tree does not enter it here.
void DisplayObjectBase::ResetClipLayer() {
    if (!clipDepth_)
        return;
    DisplayObjectBase* container = parent_ && parent_->IsContainer() ? parent_ : nullptr;
    bool removed = container && container->RemoveChildFromRenderTree(this);
    clipDepth_ = 0;
    if (removed)
        container->ReinsertChildIntoRenderTree(this);
}

// Puts a new container node between the present node and its parent and moves the placement and
// look onto it. The wrapper then becomes renderNode_. On failure null is returned before anything
// has changed.
Render::TreeNode* DisplayObjectBase::WrapRenderNode() {
    // This reference keeps the inner node alive once its parent and then renderNode_ let go of it.
    Ptr<Render::TreeNode> inner(GetRenderNode());
    Render::Context* context = GetRenderContext();
    if (!inner || !context)
        return nullptr;
    Ptr<Render::TreeContainer> wrapper;
    wrapper.Adopt(context->CreateContainerNode());
    if (!wrapper)
        return nullptr;

    if (Render::TreeNode* parentNode = inner->GetParent()) {
        const Render::NodeState* maskState = parentNode->GetState(Render::kStateMask);
        // A node that serves as its parent's mask is replaced through SetMask, not in the child
        // list.
        if (inner->GetReadOnlyData()->IsMask() && maskState && maskState->value == inner.Get()) {
            parentNode->SetMask(wrapper);
        } else {
            auto* parentContainer = static_cast<Render::TreeContainer*>(parentNode);
            const Render::TreeContainerData* pdata = parentContainer->GetReadOnlyData();
            if (pdata->IsContainer()) {
                for (size_t i = 0; i < pdata->GetChildCount(); ++i) {
                    if (pdata->GetChild(i) == inner.Get()) {
                        // The wrapper takes the same index, which preserves the drawing order
                        // among the siblings.
                        parentContainer->Remove(i, 1);
                        parentContainer->Insert(i, wrapper);
                        break;
                    }
                }
            }
        }
    }

    const Render::NodeData* data = inner->GetReadOnlyData();
    if (data->Is3D()) {
        wrapper->SetMatrix3D(GetMatrix3D());
        if (const Render::NodeState* s = inner->GetState(Render::kStateProjectionMatrix))
            wrapper->SetProjectionMatrix3D(
                Render::FromStateValue<Render::ProjectionMatrixState>(s->value)->matrix);
        if (const Render::NodeState* s = inner->GetState(Render::kStateViewMatrix))
            wrapper->SetViewMatrix3D(Render::FromStateValue<Render::ViewMatrixState>(s->value)->matrix);
        // The inner node is reset to identity so that the matrix, now on the wrapper, is not
        // applied twice.
        inner->SetMatrix3D(Render::Matrix3x4::Identity);
    } else {
        wrapper->SetMatrix(GetMatrix());
        inner->SetMatrix(Render::Matrix2x4::Identity);
    }
    // The wrapper copies the transform before the inner one is reset. Left on both, an alpha of
    // 0.5 would multiply to 0.25.
    if (Render::NodeData* w = wrapper->GetWritableData(Render::kChangeCxform))
        w->cxform = data->cxform;
    if (Render::NodeData* n = inner->GetWritableData(Render::kChangeCxform))
        n->cxform = Render::Cxform::Identity;
    wrapper->SetVisible(HasFlag(kFlagVisible));
    // Only the wrapper carries the visible flag from now on. A hidden inner node would stay
    // hidden, as SetVisible will reach the wrapper alone.
    inner->SetVisible(true);
    if (const Render::NodeState* s = inner->GetState(Render::kStateBlendMode)) {
        wrapper->SetBlendMode(Render::StateValueToInt(s->value));
        inner->SetBlendMode(0);
    }
    if (const Render::NodeState* s = inner->GetState(Render::kStateScale9Grid)) {
        wrapper->SetScale9Grid(Render::FromStateValue<Render::Scale9GridState>(s->value)->rect);
        inner->SetScale9Grid(Render::RectF());
    }
    if (const Render::NodeState* s = inner->GetState(Render::kStateMask)) {
        // Held here because detaching the mask from the inner node may drop the reference that
        // kept it alive.
        Ptr<Render::TreeNode> mask(static_cast<Render::TreeNode*>(s->value));
        inner->SetMask(nullptr);
        wrapper->SetMask(mask);
    }
    // The inner node keeps its own filters; the wrapper gets the same set.
    if (const Render::NodeState* s = inner->GetState(Render::kStateFilters))
        wrapper->SetFilters(Render::FromStateValue<Render::FilterSet>(s->value));

    // Done after the inner node has given up its place under the old parent, so that it does not
    // sit under two parents.
    wrapper->AddChild(inner);
    // From here on the methods that use renderNode_ act on the wrapper; the member takes its own
    // reference, which outlives the local one.
    renderNode_ = wrapper.Get();
    return renderNode_;
}

} // namespace RIr
} // namespace Rediduduv
