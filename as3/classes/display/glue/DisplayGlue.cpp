// Script glue of display objects, and the display kinds of script-3 movies that carry it.
#include "as3/classes/display/glue/DisplayGlue.h"

#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/AS3Bitmap.h"
#include "as3/classes/display/glue/ActionQueue.h"
#include "as3/classes/toplevel/array/SortCore.h"
#include "as3/vm/machine/RunningDomain.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/ScriptClass.h"
#include "kernel/log/Log.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeShape.h"
#include "render/math/Matrix2x4.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"
#include "rir/load/tags/shape/MorphCharacterDef.h"
#include "rir/load/tags/shape/ShapeBaseCharacterDef.h"
#include "rir/load/tags/shape/ShapeCharacterDef.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {
// Passed by address to each LogMessage call in these classes, so it has to be an object with
// storage rather than a bare literal.
const uint32_t kGlueLogType = 0x31000;
} // namespace

// Glue ---------------------------------------------------------------------------------------------

AS3DisplayObj::AS3DisplayObj(RIr::DisplayObjectBase* owner, MovieRootServices* root, Kind kind)
    : owner_(owner), root_(root), kind_(kind) {
    // Without a root the glue is inert: it is not linked and gets no domain, and
    // CreateObjectNoConstruct, RunConstructor and QueueFrameScript all return false for it.
    if (!root_)
        return;
    root_->LinkGlue(this);
    // Starts with the domain of the code running now. For a timeline child AddDisplayObject
    // replaces it with the parent's domain before the class is looked up.
    if (root_->Init())
        domain_ = RunningCodeDomain(*root_->GetVM());
}

// Detach may already have run by now. A second run finds root_, held_ and pending_ null and does
// nothing more.
AS3DisplayObj::~AS3DisplayObj() {
    Detach();
}

// Cuts the ties between player object, script object and movie root. The order matters: the script
// object loses its way back to this glue first, the root is told while root_ is still set, and the
// script object's hold on the player object goes last.
void AS3DisplayObj::Detach() {
    // A dying object (its count reached zero; its destruction waits) still loses its link to this
    // glue, but is never counted again.
    if (AS3Object* linked = pending_ ? static_cast<AS3Object*>(pending_->target) : held_.Get())
        linked->SetHostUserData(nullptr, nullptr);
    // Keeps the script object alive past the release of held_ below, because the final step still
    // has to reach it.
    GCPtr<AS3Object> object(GetScriptObject());
    frameScripts_.Clear();
    DropPending();
    held_ = nullptr;
    // Both calls need root_, and RemoveFromBroadcasts needs the owner, so they come before the
    // fields are cleared.
    if (root_) {
        root_->RemoveFromBroadcasts(owner_);
        root_->UnlinkGlue(this);
    }
    // Cleared before the last step, which can destroy the owner and this glue with it. The
    // destructor then calls Detach again, and that nested call must find nothing left to undo.
    // After the last step no member may be touched.
    root_ = nullptr;
    domain_ = nullptr;
    // Last: the script object's hold may be the player object's last reference, and this glue
    // lives inside the player object. The player object must not outlive its movie in a script
    // object that the collector frees later.
    if (auto* display = DisplayObjectInstance::FromObject(object.Get()))
        display->BindDisplayObject(nullptr);
}

// A cast across to AS3GlueOwner, so a null object and a player object that carries no glue both
// give null. Callers use this to walk from an object to its parent's glue.
AS3DisplayObj* AS3DisplayObj::FromDisplayObject(RIr::DisplayObjectBase* object) {
    auto* owner = dynamic_cast<AS3GlueOwner*>(object);
    return owner ? owner->GetGlue() : nullptr;
}

// Reads back what Attach stored with SetHostUserData. The dynamic cast gives null when the object
// has no user data or belongs to another kind of host.
AS3DisplayObj* AS3DisplayObj::FromScriptObject(AS3Object* object) {
    return object ? dynamic_cast<AS3DisplayObj*>(object->GetHostUserData()) : nullptr;
}

// The script object is reached in one of two ways: held_ counts it, while pending_ is a weak proxy
// used after the object has left the timeline. The pending way can yield null once the object has
// died, so callers have to test the result even if pending_ is set.
AS3Object* AS3DisplayObj::GetScriptObject() const {
    if (pending_)
        return static_cast<AS3Object*>(pending_->Get());
    return held_.Get();
}

// Gives back the glue's reference to the proxy itself. The script object's own count is not
// changed here.
void AS3DisplayObj::DropPending() {
    if (pending_) {
        pending_->Release();
        pending_ = nullptr;
    }
}

// Makes object the counted script object, replacing a weak link left from before, and stores this
// glue in it so that FromScriptObject can find the way back.
void AS3DisplayObj::Attach(AS3Object* object) {
    DropPending();
    held_ = object;
    // A failure is logged and not undone: held_ keeps the object.
    if (!object->SetHostUserData(this, this))
        Log::LogMessage(owner_->GetLog(), &kGlueLogType,
                        "Display object glue: out of memory linking its object");
    // Listeners it took before it had its display object count from now on.
    if (EventDispatcher::HearsListChangeFromBelow(object))
        OnHearsListChange();
}

// Turns a weak link back into a counted one when the object is loaded again. It does nothing if
// the link is already counted.
void AS3DisplayObj::TakeStrongRef() {
    if (!pending_)
        return;
    AS3Object* object = GetScriptObject();
    // The count is taken before the proxy is dropped. If the object died while pending, this
    // stores null and the glue ends up with no script object.
    held_ = object;
    DropPending();
}

// The reverse of TakeStrongRef: the glue stops keeping the script object alive but can still find
// it while script holds it.
void AS3DisplayObj::ReleaseToPending() {
    if (!held_ || pending_)
        return;
    WeakProxy* proxy = held_->GetWeakProxy();
    if (!proxy)
        return; // no weak handle: the object stays counted rather than unguarded
    // Set before held_ is cleared. If that release ends the object, OnScriptObjectDestroyed then
    // meets a proxy it can drop, and at no moment is a living object without a link from its glue.
    pending_ = proxy;
    // This may be the last reference: the object's death clears the proxy's target.
    held_ = nullptr;
}

// Undoes what BindTimelineChild did on the parent and then weakens the hold on the script object.
// It runs while the owner still has its parent and name, since both are read here. With no script
// object, root or VM it leaves everything as it is.
void AS3DisplayObj::OnRemovedFromTimeline() {
    AS3Object* object = GetScriptObject();
    if (!object || !root_ || !root_->GetVM())
        return;
    AS3DisplayObj* parentGlue = FromDisplayObject(owner_->GetParent());
    AS3Object* parentObject = parentGlue ? parentGlue->GetScriptObject() : nullptr;
    if (parentObject && owner_->IsDisplayObject()) {
        auto* display = static_cast<RIr::DisplayObject*>(owner_);
        const bool named = !(display->GetDisplayFlags() & RIr::DisplayObject::kDisplayNoName);
        const RIr::ASString name = display->GetName();
        // Only while the parent's property still names this child ("@x" names attribute x).
        AS3Value current;
        // For a child named "door" the parent's property "door" is set to null only if it still
        // holds this very object. If script has stored something else there, that value stays. An
        // error while reading or writing marks the parent, not this child.
        if (named && !name.IsEmpty()) {
            if (!root_->GetNamedProperty(parentObject, name.ToCStr(), current))
                parentGlue->SetFlag(kFlagScriptError);
            else if (current.IsObject() && current.AsObject() == object) {
                AS3Value none;
                none.SetNull();
                if (!root_->SetNamedProperty(parentObject, name.ToCStr(), none))
                    parentGlue->SetFlag(kFlagScriptError);
            }
        }
    }
    // Reached whether or not a property was cleared, so a child without a name is released as
    // well.
    ReleaseToPending();
}

// Tells the unload hooks whether to wait. True means an event has been queued and the caller must
// stop unloading for now; false means it goes ahead at once. The wait is for script that listens
// for "removed" or "removedFromStage" on this object.
bool AS3DisplayObj::DeferUnload() {
    // Asked again while the wait is on, it answers the same and queues no second event.
    if (HasFlag(kFlagUnloadDeferred))
        return true;
    if (HasFlag(kFlagLeaving) || !root_ || !root_->GetActionQueue() || !root_->GetVM())
        return false;
    // Children leaving with their parent go with it.
    RIr::DisplayObjectBase* parent = owner_->GetParent();
    AS3DisplayObj* parentGlue = FromDisplayObject(parent);
    // An object without a parent, or whose parent is itself going, is not held back.
    if (!parent || parent->IsUnloaded() || (parentGlue && parentGlue->HasFlag(kFlagLeaving)))
        return false;
    EventDispatcher* d = EventDispatcher::FromObject(GetScriptObject());
    StringManager& strings = root_->GetVM()->GetStringManager();
    // Without a listener for either event there is nobody to wait for, so the unload is not
    // delayed.
    if (!d || (!d->HasListenersOfType(strings.CreateFromCString("removed"), false) &&
               !d->HasListenersOfType(strings.CreateFromCString("removedFromStage"), false)))
        return false;
    RIr::DisplayEvent event;
    event.id = kEventDeferredUnload;
    event.controllerIndex = RIr::DisplayEvent::kNoController;
    // The flag is set only after the event is in the queue. If queueing fails the unload proceeds
    // at once instead of waiting for an event that will not come.
    if (!QueueEvent(event, 2))
        return false;
    SetFlag(kFlagUnloadDeferred);
    // Recorded now because the queued event is handled later, when the object's place may have
    // changed.
    if (IsOnStage())
        SetFlag(kFlagOnStageAtUnload);
    return true;
}

// Sends the removal events once per departure. Both the early unload hook and the final unload
// call it, and kFlagLeaving turns the second call into a no-op.
void AS3DisplayObj::OnLeavingDisplayList() {
    // Children cleared with an unloading parent left with it: only the object taken off gets
    // "removed"; it and its descendants get "removedFromStage" once.
    if (HasFlag(kFlagLeaving))
        return;
    // Set before the parent test and before dispatching. A child skipped below still carries the
    // flag, so its own children see a leaving parent and stay silent too, and a listener that
    // causes this call again is stopped above.
    SetFlag(kFlagLeaving);
    RIr::DisplayObjectBase* parent = owner_->GetParent();
    AS3DisplayObj* parentGlue = FromDisplayObject(parent);
    if (parent && (parent->IsUnloaded() || (parentGlue && parentGlue->HasFlag(kFlagLeaving))))
        return;
    DispatchRemoved(true);
}

void AS3DisplayObj::OnScriptObjectDestroyed(void* host, AS3Object* object) {
    (void)host;
    // The proxy may have lost its target already when this is called, so an empty target counts as
    // a match as well as the object itself.
    if (pending_ && (pending_->target == object || !pending_->target))
        DropPending();
    // A counted hold on a dying object is one a collection freed as garbage (a container's
    // children are its referents there): forget it without a release.
    if (object && held_.Get() == object)
        *held_.GetSlot() = nullptr;
}

const char* AS3DisplayObj::GetDefaultClassName() const {
    // Indexed by Kind, so the entries must stay in the order of that enum. With these eleven
    // names, a kind of 11 or more falls back to entry 0.
    static const char* const kNames[] = {"flash.display.DisplayObject",
                                         "flash.display.Bitmap",
                                         "flash.display.Shape",
                                         "flash.text.StaticText",
                                         "flash.display.InteractiveObject",
                                         "flash.display.SimpleButton",
                                         "flash.text.TextField",
                                         "flash.display.Loader",
                                         "flash.display.Stage",
                                         "flash.display.Sprite",
                                         "flash.display.MovieClip"};
    // A morph shape shares the shape glue but has its own class.
    if (kind_ == kKindShape && owner_ && dynamic_cast<RIr::MorphCharacterDef*>(owner_->GetCharacterDef()))
        return "flash.display.MorphShape";
    return kind_ < sizeof(kNames) / sizeof(kNames[0]) ? kNames[kind_] : kNames[0];
}

// The first name given wins, and null is ignored. It has to be set before the script object is
// made, because GetClassName is read at that point.
void AS3DisplayObj::SetClassNameOverride(const char* name) {
    if (hasClassOverride_ || !name)
        return;
    classOverride_ = String(name);
    hasClassOverride_ = true;
}

// Picks the class name in order: the fixed kinds, then the override, then the name the movie
// exports for this character id, then the default of the kind. It needs root_, which
// CreateObjectNoConstruct tests before calling.
RIr::ASString AS3DisplayObj::GetClassName() const {
    StringManager& strings = root_->GetContext()->GetStrings();
    // These kinds have one class each, whatever the movie binds.
    if (kind_ == kKindBitmap || kind_ == kKindLoader || kind_ == kKindStaticText)
        return strings.CreateFromCString(GetDefaultClassName());
    if (hasClassOverride_)
        return strings.CreateCopyFromCString(classOverride_.ToCStr());
    // The stage skips the export look-up and goes straight to its default name.
    if (kind_ != kKindStage) {
        RIr::MovieDefImpl* def = owner_->GetResourceMovieDef();
        String exported;
        if (def && def->GetExportNameById(owner_->GetId(), &exported) && !exported.IsEmpty())
            return strings.CreateCopyFromCString(exported.ToCStr());
    }
    return strings.CreateFromCString(GetDefaultClassName());
}

// Makes and links the script object but does not run its constructor, so AddDisplayObject can
// first bind the child to its parent's property. It returns false if an object exists already.
// Where the class or the instance cannot be had, the error is reported and cleared and the glue is
// marked with kFlagScriptError.
bool AS3DisplayObj::CreateObjectNoConstruct() {
    if (HasScriptObject() || !root_ || !root_->Init())
        return false;
    VM* vm = root_->GetVM();
    const RIr::ASString name = GetClassName();
    ClassTraits* traits = root_->FindClassByName(name, domain_);
    InstanceTraits* instanceTraits = traits ? traits->GetInstanceTraits() : nullptr;
    if (!instanceTraits) {
        // A look-up that ran the class's script and raised failed because of that error: it is
        // logged first, so the line below cannot be taken for the cause.
        const bool raised = root_->ReportAndClearException();
        Log::LogMessage(owner_->GetLog(), &kGlueLogType, "No class '%s' for a display object", name.ToCStr());
        // Raised and cleared at once: the script error is reported in the usual way, yet no
        // exception stays pending for the code that was placing the object.
        if (!raised) {
            vm->ThrowError(ErrorClass::kReferenceError, 1065, {name});
            root_->ReportAndClearException();
        }
        SetFlag(kFlagScriptError);
        return false;
    }
    AS3Value instance;
    if (!instanceTraits->MakeInstance(instance) || !instance.IsObject()) {
        root_->ReportAndClearException();
        SetFlag(kFlagScriptError);
        return false;
    }
    auto* object = static_cast<AS3Object*>(instance.AsObject());
    // A script class's slots get their declared values, as with new.
    if (auto* scriptTraits = dynamic_cast<ScriptInstanceTraits*>(instanceTraits)) {
        if (!scriptTraits->InitializeSlots(object)) {
            root_->ReportAndClearException();
            SetFlag(kFlagScriptError);
            return false;
        }
        object->InitHook(0);
    }
    Attach(object);
    // The script object holds its player object counted: script may keep it off every list.
    if (auto* display = DisplayObjectInstance::FromObject(object))
        display->BindDisplayObject(owner_);
    return true;
}

// True means just one thing: constructor frames were pushed and are left for the caller to run,
// which happens only with runNow false. False covers the rest: nothing to run, an error, or a
// constructor that has already finished.
bool AS3DisplayObj::RunConstructor(bool runNow) {
    AS3Object* object = GetScriptObject();
    if (!object || !root_)
        return false;
    auto* traits = dynamic_cast<InstanceTraits*>(object->GetTraits());
    if (!traits)
        return false;
    // The object is held for the run: the constructor may drop the glue's reference.
    GCPtr<AS3Object> hold(object);
    // Tells later whether the constructor pushed frames. With depth 2 before the call and 3 after
    // it, there is one frame to run, and RunPushedFrames(2) runs it. If the depth is still 2, the
    // constructor is already done.
    const uint32_t depth = root_->GetFrameDepth();
    traits->RunConstructor(object, 0, nullptr);
    VM* vm = root_->GetVM();
    Interpreter* interp = root_->GetInterpreter();
    // An exception may be pending in the VM or in the interpreter, so both are asked. There may be
    // no interpreter.
    auto pending = [&] { return vm->IsExceptionPending() || (interp && interp->IsExceptionPending()); };
    if (pending()) {
        root_->ReportAndClearException();
        SetFlag(kFlagScriptError);
        return false;
    }
    if (root_->GetFrameDepth() <= depth)
        return false;
    if (!runNow)
        return true;
    if (!root_->RunPushedFrames(depth)) {
        root_->ReportAndClearException();
        SetFlag(kFlagScriptError);
    }
    return false;
}

// Both steps in one, for callers with nothing to do between them. The result is RunConstructor's:
// true if frames are left to run.
bool AS3DisplayObj::CreateObject(bool runNow) {
    if (HasScriptObject() || !CreateObjectNoConstruct())
        return false;
    return RunConstructor(runNow);
}

// Keeps at most one entry for a frame: a later function replaces the earlier one, and null or
// undefined removes it. Values are stored unchecked, and whether one can be called is decided in
// QueueFrameScript.
void AS3DisplayObj::SetFrameScript(uint32_t frame, const AS3Value& function) {
    for (size_t i = 0; i < frameScripts_.GetSize(); ++i) {
        if (frameScripts_[i].frame != frame)
            continue;
        if (function.IsNullOrUndefined())
            frameScripts_.RemoveAt(i);
        else
            frameScripts_[i].function = function;
        // Leaves right after the change, so the loop does not go on over an array from which an
        // entry was just removed.
        return;
    }
    // Clearing a frame that had no script adds nothing.
    if (!function.IsNullOrUndefined())
        frameScripts_.PushBack(FrameScript{frame, function});
}

// Says that something is stored for the frame, not that it can be called. For a stored number this
// returns true while QueueFrameScript returns false.
bool AS3DisplayObj::HasFrameScript(uint32_t frame) const {
    for (const FrameScript& script : frameScripts_)
        if (script.frame == frame)
            return true;
    return false;
}

namespace {

// A function, a closure or a non-null object; the call itself raises for an object that is not a
// function.
bool IsFrameScriptCallable(const AS3Value& value) {
    return IsCallableValueKind(value) || (value.GetKind() == AS3Value::kObject && !value.IsNull());
}

} // namespace

// Puts the frame's script into the action queue instead of calling it. True means an entry was
// really queued. The search can end at the first match because SetFrameScript keeps one entry per
// frame.
bool AS3DisplayObj::QueueFrameScript(uint32_t frame) {
    if (!root_ || !root_->GetActionQueue() || !HasScriptObject())
        return false;
    for (const FrameScript& script : frameScripts_) {
        if (script.frame != frame)
            continue;
        if (!IsFrameScriptCallable(script.function))
            return false; // a stored number, string or boolean counts as no script
        ActionEntry* entry = root_->GetActionQueue()->InsertAction(3);
        if (!entry)
            return false;
        entry->target = owner_;
        entry->SetFunction(script.function);
        return true;
    }
    return false;
}

// Shape ------------------------------------------------------------------------------------------------

AS3Shape::AS3Shape(RIr::CharacterDef* def, RIr::MovieDefImpl* bindingDef, RIr::DisplayObjectMovie* movie,
                   RIr::DisplayObjectBase* parent, int32_t id, MovieRootServices* root)
    : DisplayObject(movie, parent, id), def_(def), bindingDef_(bindingDef),
      glue_(this, root, AS3DisplayObj::kKindShape) {
    SetScriptInterfaceOffset(&glue_);
}

AS3Shape::~AS3Shape() = default;

// Being loaded makes the glue count its script object again, which OnEventUnload had reduced to a
// weak link.
bool AS3Shape::OnEventLoad() {
    const bool result = DisplayObject::OnEventLoad();
    glue_.TakeStrongRef();
    return result;
}

// False tells the caller that the unload has to wait. In that case no removal event is sent yet.
bool AS3Shape::OnUnloading() {
    if (glue_.DeferUnload())
        return false;
    glue_.OnLeavingDisplayList();
    return DisplayObject::OnUnloading();
}

// Covers an unload that did not pass through OnUnloading; after one that did, the first call does
// nothing. Both calls read the parent, so they go ahead of the base class's unload.
bool AS3Shape::OnEventUnload() {
    glue_.OnLeavingDisplayList();
    glue_.OnRemovedFromTimeline();
    return DisplayObject::OnEventUnload();
}

RIr::CharacterDef* AS3Shape::GetCharacterDef() const {
    return def_.Get();
}

RIr::MovieDefImpl* AS3Shape::GetResourceMovieDef() const {
    return bindingDef_.Get();
}

// A shape with no definition takes its bounds from what script has drawn. If nothing was drawn the
// result is an empty rectangle, not the transform of one.
Render::RectF AS3Shape::GetBounds(const Render::Matrix2x4& m) const {
    if (!def_) {
        Render::RectF drawn;
        if (!drawing_ || !drawing_->GetDrawingBounds(&drawn))
            return Render::RectF();
        return m.EncloseTransform(drawn);
    }
    return m.EncloseTransform(def_->GetBounds());
}

Render::RectF AS3Shape::GetRectBounds(const Render::Matrix2x4& m) const {
    if (!def_) {
        Render::RectF drawn;
        if (!drawing_ || !drawing_->GetDrawingRectBounds(&drawn))
            return Render::RectF();
        return m.EncloseTransform(drawn);
    }
    Render::RectF edges = def_->GetRectBounds();
    // A definition that reports an empty rectangle here falls back to its full bounds.
    return m.EncloseTransform(edges.IsEmpty() ? def_->GetBounds() : edges);
}

bool AS3Shape::PointTestLocal(const Render::PointF& point, uint8_t flags) const {
    // Only bit 0 of flags is used. The cast is needed because the drawing's hit test takes a
    // non-const object.
    if (!def_)
        return drawing_ && drawing_->HitTest(point, (flags & 1) != 0, const_cast<AS3Shape*>(this));
    return def_->DefPointTestLocal(point, (flags & 1) != 0);
}

// A shape is not reported as the hit object itself: the result is the sprite ancestor that
// receives the mouse in its place. Without such an ancestor the shape counts as not hit, even if
// the point lies on it.
int32_t AS3Shape::GetTopMostMouseEntity(const Render::PointF& point, RIr::TopMostResult* result) {
    if (!result || !GetVisible())
        return kTopMostNone;
    RIr::InteractiveObject* ancestor = nullptr;
    if (def_)
        ancestor = HitTestFindSpriteAncestor(def_.Get(), point, true, result->skip);
    else if (!IsClipLayer() && PointTestLocal(GetMatrix().TransformByInverse(point), 1))
        ancestor = FindSpriteAncestorForHit(true, result->skip);
    if (!ancestor)
        return kTopMostNone;
    result->object = ancestor;
    result->localPoint = GetMatrix().TransformByInverse(point);
    return kTopMostNoChild;
}

// Only a shape without a definition can be drawn on, and its drawing is made at the first request.
// Null means the shape has a definition, there is no movie, or the drawing could not be made.
RIr::DrawingContext* AS3Shape::GetDrawingContext() {
    if (def_)
        return nullptr;
    if (!drawing_) {
        MovieRootServices* root = glue_.GetMovieRoot();
        RIr::MovieImpl* movie = root ? root->GetMovie() : nullptr;
        if (!movie)
            return nullptr;
        // The movie's list keeps its own reference; this one is the shape's.
        drawing_ = AdoptRef(movie->CreateDrawingContext());
        if (!drawing_)
            return nullptr;
        // The render node and the drawing can come in either order. If the node exists already,
        // the new drawing is put into it here; otherwise CreateRenderNode does it.
        if (drawingHolder_ && drawing_->GetDrawingContainer())
            drawingHolder_->Insert(0, drawing_->GetDrawingContainer());
    }
    return drawing_.Get();
}

Render::TreeNode* AS3Shape::CreateRenderNode(Render::Context* context) {
    if (!context)
        return nullptr;
    if (!def_) {
        Render::TreeContainer* holder = context->CreateContainerNode();
        if (!holder)
            return nullptr;
        // Remembered even when there is no drawing yet, so that GetDrawingContext can insert one
        // later.
        drawingHolder_ = holder;
        if (drawing_ && drawing_->GetDrawingContainer())
            holder->Insert(0, drawing_->GetDrawingContainer());
        return holder;
    }
    return RIr::ShapeBaseCharacterDef::CreateRenderNode(def_.Get(), context, GetResourceMovieDef());
}

// Static text -------------------------------------------------------------------------------------------

AS3StaticText::AS3StaticText(RIr::StaticTextDef* def, RIr::MovieDefImpl* bindingDef,
                             RIr::DisplayObjectMovie* movie, RIr::DisplayObjectBase* parent, int32_t id,
                             MovieRootServices* root)
    : StaticTextCharacter(def, bindingDef, movie, parent, id),
      glue_(this, root, AS3DisplayObj::kKindStaticText) {
    SetScriptInterfaceOffset(&glue_);
}

AS3StaticText::~AS3StaticText() = default;

bool AS3StaticText::OnEventLoad() {
    const bool result = StaticTextCharacter::OnEventLoad();
    // The same life cycle as AS3Shape: counted from load on, weak again after unload.
    glue_.TakeStrongRef();
    return result;
}

bool AS3StaticText::OnUnloading() {
    // While the unload waits for queued script, neither the removal events nor the base class's
    // step may run.
    if (glue_.DeferUnload())
        return false;
    glue_.OnLeavingDisplayList();
    return StaticTextCharacter::OnUnloading();
}

bool AS3StaticText::OnEventUnload() {
    // Does nothing if OnUnloading got this far already. The weakening comes second because it may
    // release the script object that the removal events are sent to.
    glue_.OnLeavingDisplayList();
    glue_.OnRemovedFromTimeline();
    return StaticTextCharacter::OnEventUnload();
}

// Sprite -----------------------------------------------------------------------------------------------

AS3Sprite::AS3Sprite(RIr::FrameTimeline* def, RIr::MovieDefImpl* bindingDef,
                     RIr::InteractiveObjectMovie* movie, RIr::DisplayObjContainer* parent, int32_t id,
                     bool isLoadedRoot, MovieRootServices* root, AS3DisplayObj::Kind kind)
    : Sprite(def, bindingDef, movie, parent, id, isLoadedRoot), glue_(this, root, kind) {
    SetSpriteScript(this);
}

AS3Sprite::~AS3Sprite() {
    // Cleared while this part of the object still exists, so the base destructor cannot call back
    // into it.
    SetSpriteScript(nullptr);
}

// The script object is counted only after the base class's load step and after the sprite has
// joined the play list.
bool AS3Sprite::OnEventLoad() {
    const bool result = Sprite::OnEventLoad();
    JoinPlayListBehindParent();
    glue_.TakeStrongRef();
    return result;
}

// The sprite's form of the check in AS3Shape::OnUnloading: false postpones the unload.
bool AS3Sprite::BeginUnloading() {
    if (glue_.DeferUnload())
        return false;
    // Before its children unload: they leave with it.
    glue_.OnLeavingDisplayList();
    return true;
}

// Sends the removal events if BeginUnloading did not, then clears the parent's property and
// weakens the hold before the base class unloads.
bool AS3Sprite::StartEventUnload() {
    glue_.OnLeavingDisplayList();
    glue_.OnRemovedFromTimeline();
    return Sprite::StartEventUnload();
}

// Plays the first frame once, whichever caller arrives first: FinishConstruction, or
// AddDisplayObject after a constructor that ended early.
void AS3Sprite::InitializeOnce() {
    if (glue_.HasFlag(AS3DisplayObj::kFlagStartDone))
        return;
    // Set before the frame runs, so a call made from within that frame returns at once.
    glue_.SetFlag(AS3DisplayObj::kFlagStartDone);
    SetFlags(kFlagScriptObjectConstructed);
    Sprite::ExecuteFirstFrame();
}

// The movie's root clip starts through ExecuteOwnFirstFrame; other sprites go through
// InitializeOnce.
void AS3Sprite::FinishConstruction() {
    MovieRootServices* root = glue_.GetMovieRoot();
    if (root && root->GetRootClip() == this)
        ExecuteOwnFirstFrame();
    else
        InitializeOnce();
}

void AS3Sprite::AdvanceFrame(bool nextFrame, float framePosition) {
    (void)framePosition;
    // The timeline moves first, then its sounds follow the frame it has reached.
    StepTimeline(nextFrame);
    AdvanceTimelineSounds(nextFrame);
}

void AS3Sprite::ExecuteInitActionFrameTags(uint32_t frame) {
    glue_.RunFrameTags(frame);
}

void AS3Sprite::OnFrameTagsExecuted(uint32_t frame) {
    (void)frame;
    if (IsInPlayList())
        AddToOptimizedPlayList();
    // The first frame's tags are no longer outstanding. The frame's script does not run here, it
    // is only marked as pending.
    ClearFlags(kFlagFirstFramePending);
    glue_.SetFlag(AS3DisplayObj::kFlagFrameScriptPending);
}

namespace {

// The child at the placement's depth is the one the placement names again (same character, name
// and creation frame): a frame played a second time moves it instead of making another.
bool AS3SpriteReuses(RIr::DisplayObjectBase* child, const RIr::PlaceObjectInfo& place,
                     const RIr::ASString& name, int32_t frame) {
    // A child must match in character and in creation frame. One made on frame 5 is taken again
    // when frame 5 replays, but the same character made on frame 8 is not.
    if (child->GetDepth() < -1 || child->GetId() != int32_t(place.characterId) ||
        child->GetCreateFrame() != frame)
        return false;
    // The name is compared only for interactive display objects; for other children the match
    // above is enough.
    if (!child->IsInteractive() || !child->IsDisplayObject())
        return true;
    auto* display = static_cast<RIr::DisplayObject*>(child);
    const bool unnamed = (display->GetDisplayFlags() & RIr::DisplayObject::kDisplayNoName) != 0;
    // A placement without a name matches only a child that was given none.
    if (name.IsEmpty())
        return unnamed;
    return !unnamed && display->GetName() == name;
}

// Binds child's script object to the parent's property of its instance name; a failure marks
// the parent.
void BindTimelineChild(AS3DisplayObj& parent, AS3DisplayObj* child, const RIr::ASString& name) {
    // Without a parent object, a child object or a name there is nothing to bind, and that is not
    // an error.
    AS3Object* parentObject = parent.GetScriptObject();
    MovieRootServices* root = parent.GetMovieRoot();
    if (!parentObject || !root || !child || !child->GetScriptObject() || name.IsEmpty())
        return;
    AS3Value value;
    value.SetObject(child->GetScriptObject());
    if (!root->SetNamedProperty(parentObject, name.ToCStr(), value))
        parent.SetFlag(AS3DisplayObj::kFlagScriptError);
}

} // namespace

// Carries out one placement: finds the character, reuses or skips a child already at that depth,
// or else creates one, lists it, and gives it its script object. Null means that no new child was
// made, which includes the case where an existing one was moved.
RIr::DisplayObjectBase* AS3Sprite::AddDisplayObject(const RIr::PlaceObjectInfo& place,
                                                    const RIr::ASString& name) {
    RIr::MovieDefImpl* def = GetResourceMovieDef();
    RIr::CharacterCreateInfo info;
    if (def)
        info = def->GetCharacterCreateInfo(int32_t(place.characterId));
    RIr::InteractiveObjectMovie* movie = GetInteractiveMovie();
    MovieRootServices* root = glue_.GetMovieRoot();
    // A placement by class name: the symbol the movie exports under it.
    if (!info.characterDef && place.className && root && root->GetMovie()) {
        Ptr<RIr::Resource> found;
        if (root->GetMovie()->FindExportedResource(def, place.className, &found)) {
            if (auto* character = dynamic_cast<RIr::CharacterDef*>(found.Get())) {
                info.characterDef = character;
                info.bindDef = def;
            } else if (RIr::ImageResource::IsImageResource(found.Get())) {
                info.resource = found.Get();
                info.bindDef = def;
            }
        }
    }
    // A bitmap symbol has no character definition: the movie root makes its player bitmap.
    const bool bitmap = !info.characterDef && RIr::ImageResource::IsImageResource(info.resource) && root;
    if (bitmap && !info.bindDef)
        info.bindDef = def;
    if ((!info.characterDef && !bitmap) || !movie) {
        Log::LogMessage(GetLog(), &kGlueLogType, "Sprite::AddDisplayObject(): unknown cid = %d\n",
                        int(place.characterId & 0xFFFF));
        return nullptr;
    }
    // Serves twice: it is compared with the creation frame of a child already there, and stamped
    // on a new one so that a later replay can recognise it.
    const int32_t frame = int32_t(GetCurrentFrame());
    if (RIr::DisplayObjectBase* present = displayList_.GetAtDepth(place.depth)) {
        // Done before the test below, so a child flagged to continue its animation goes back under
        // timeline control and passes it.
        if (!present->AcceptsTimelineMoves() && present->GetContinueAnimationFlag())
            present->SetAcceptTimelineMoves(true);
        // Script took the child over: the timeline leaves it alone.
        if (!present->HasFlag(kFlagMarkedForRemoval) && !present->AcceptsTimelineMoves())
            return nullptr;
        if (AS3SpriteReuses(present, place, name, frame)) {
            // Keeps the child alive through the move, as it is still used afterwards.
            Ptr<RIr::DisplayObjectBase> hold(present);
            displayList_.MoveDisplayObject(this, place);
            // What the placement leaves out goes back to its default.
            if (!(place.flags & RIr::PlaceObjectInfo::kHasBlendMode) && present->GetStoredBlendMode() != 0)
                present->SetBlendMode(0);
            if (!(place.flags & RIr::PlaceObjectInfo::kHasCxform) &&
                !(present->GetCxform() == Render::Cxform()))
                present->SetCxform(Render::Cxform());
            // Bound again because the parent's property may have been changed or cleared since the
            // child was first placed.
            BindTimelineChild(glue_, AS3DisplayObj::FromDisplayObject(present), name);
            return nullptr;
        }
    }
    // Both factories hand over a reference, which AdoptRef takes without adding another.
    Ptr<RIr::DisplayObjectBase> object =
        AdoptRef(bitmap ? root->CreateCharacter(movie, info, this, int32_t(place.characterId))
                        : movie->CreateCharacterInstance(info, this, int32_t(place.characterId)));
    if (!object)
        return nullptr;
    if (!name.IsEmpty() && object->IsDisplayObject())
        static_cast<RIr::DisplayObject*>(object.Get())->SetName(name);
    object->SetCreateFrame(frame);
    AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(object.Get());
    // Must come before CreateObjectNoConstruct, which chooses the class by this name.
    if (glue && place.className)
        glue->SetClassNameOverride(place.className);
    // Listed before the script object exists, so the constructor runs with the child already in
    // its place.
    displayList_.AddDisplayObject(this, place, object.Get(), true);

    if (glue) {
        // The child's class is looked up in the parent's domain rather than in that of the code
        // that happened to be running.
        glue->SetAppDomain(glue_.GetAppDomain());
        if (glue->CreateObjectNoConstruct()) {
            // The named child is a property of its parent's object before its constructor runs.
            BindTimelineChild(glue_, glue, name);
            // Run to its end here, because the bitmap data, the added event and the first frame
            // below come after the constructor.
            glue->RunConstructor(true);
            if (auto* shown = dynamic_cast<AS3Bitmap*>(object.Get()))
                shown->GiveScriptBitmapData();
        }
        // Also reached when no script object could be made; the failure was already reported.
        glue->DispatchAdded(false);
        // Sprite's constructor placed its first frame; this is for one whose constructor ended
        // before reaching it.
        if (auto* sprite = dynamic_cast<AS3Sprite*>(object.Get()))
            sprite->InitializeOnce();
    }
    if (!name.IsEmpty() && object->IsInteractive()) {
        movie->OnNamedInteractiveChildAdded(static_cast<RIr::InteractiveObject*>(object.Get()));
        // A sprite placed under the name "hitArea" becomes this sprite's hit area without any
        // script.
        if (object->IsSprite() && std::strcmp(name.ToCStr(), "hitArea") == 0)
            SetHitArea(static_cast<RIr::Sprite*>(object.Get()));
    }
    // The pointer returned is not counted: the local reference ends with this return.
    return object.Get();
}

// Stage ------------------------------------------------------------------------------------------------

AS3Stage::AS3Stage(RIr::MovieDefImpl* def, RIr::InteractiveObjectMovie* movie, MovieRootServices* root)
    : DisplayObjContainer(def, movie, nullptr, 0), glue_(this, root, AS3DisplayObj::kKindStage) {
    SetScriptInterfaceOffset(&glue_);
    // As a level's clip: every focus group; what is added to the stage inherits it.
    DisplayObjContainer::SetFocusGroupMask(0xFFFF);
}

AS3Stage::~AS3Stage() = default;

void AS3Stage::OnInsertionAsLevel(int32_t level) {
    // Only level 0 gets the frame-action runner, and it is created before the base class's
    // insertion step.
    if (MovieRootServices* root = glue_.GetMovieRoot(); root && level == 0)
        root->CreateFrameActionRunner();
    DisplayObjContainer::OnInsertionAsLevel(level);
}

// The stage has no frames of its own to play, so its first frame is the set-up of the root movie.
void AS3Stage::ExecuteFirstFrame() {
    if (MovieRootServices* root = glue_.GetMovieRoot())
        root->RunRootMovieSetUp();
}

void AS3Stage::ClearDisplayList() {
    // Holds the root clip while the stage's list is cleared, so its own list can be emptied
    // afterwards and rootClip_ dropped last.
    Ptr<AS3Sprite> clip = rootClip_;
    DisplayObjContainer::ClearDisplayList();
    if (clip) {
        clip->ClearDisplayList();
        rootClip_ = nullptr;
    }
}

int32_t AS3Stage::GetTopMostMouseEntity(const Render::PointF& point, RIr::TopMostResult* result) {
    const int32_t found = DisplayObjContainer::GetTopMostMouseEntity(point, result);
    // The stage itself is not a mouse target. A hit that names it is turned into no hit, while a
    // hit on something below it passes through unchanged.
    if (found != kTopMostFound || !result || result->object != this)
        return found;
    result->object = nullptr;
    return kTopMostNone;
}

// Offers this stage as the root only when it has no parent. The cast is needed because the result
// is handed out as non-const.
bool AS3Stage::RootMovieSpriteStep(RIr::DisplayObjContainer*& root) const {
    if (GetParent())
        return false;
    root = const_cast<AS3Stage*>(this);
    return true;
}

// Timeline questions put to the stage are answered by the root clip. Without one the frame is 0
// and no label is found.
uint32_t AS3Stage::GetCurrentFrame() const {
    return rootClip_ ? rootClip_->GetCurrentFrame() : 0;
}

bool AS3Stage::FindFrameLabel(const char* label, uint32_t* frame) const {
    return rootClip_ && rootClip_->FindFrameLabel(label, frame);
}

void AS3Stage::GotoFrame(uint32_t frame) {
    // The local reference keeps the clip alive through the jump even if rootClip_ is cleared
    // meanwhile.
    if (Ptr<AS3Sprite> clip = rootClip_)
        clip->GotoFrame(frame);
}

void AS3Stage::StopActiveSounds() {
    if (rootClip_)
        rootClip_->StopActiveSounds();
}

// Frame-action runner -----------------------------------------------------------------------------------

AS3FrameActionRunner::AS3FrameActionRunner(RIr::MovieDefImpl* def, RIr::InteractiveObjectMovie* movie,
                                           MovieRootServices* root)
    : InteractiveObject(def, movie, nullptr, 0), root_(root) {}

// Uses its per-frame call to let the movie root run the frame actions. It has no timeline of its
// own to move, and without a root it does nothing.
void AS3FrameActionRunner::AdvanceFrame(bool nextFrame, float framePosition) {
    (void)framePosition;
    if (root_)
        root_->RunFrameActions(nextFrame);
}

} // namespace AS3
} // namespace Rediduduv
