// The script glue of the display objects of a script-3 movie: each display object carries one
// AS3DisplayObj that links it to its script object (counted while the object is on a display
// list, weak while it waits off every list), picks the object's class, makes and constructs the
// instance and queues its frame scripts. The display kinds of the character factory embed it.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/DrawingContext.h"
#include "rir/display/Sprite.h"
#include "rir/string/ASString.h"
#include "rir/text/StaticTextCharacter.h"

namespace Rediduduv {
namespace RIr {
class CharacterDef;
class MovieDefImpl;
} // namespace RIr

namespace AS3 {

class MovieRootServices;
class VMAppDomain;

class AS3DisplayObj final : public HostUserData,
                            public EventDisplayNode,
                            public RIr::DisplayObjectScriptInterface {
public:
    // The eleven kinds, in the order of their interfaces: kinds from kKindInteractive on are
    // interactive, from kKindLoader on containers, from kKindSprite on sprites.
    enum Kind : uint8_t {
        kKindPlain,
        kKindBitmap,
        kKindShape,
        kKindStaticText,
        kKindInteractive,
        kKindButton,
        kKindTextField,
        kKindLoader,
        kKindStage,
        kKindSprite,
        kKindMovieClip
    };
    enum Flags : uint8_t {
        kFlagOnStageAtUnload = 0x01,
        kFlagTookPartInFrame = 0x02,
        // The object's script construction failed (reported once).
        kFlagScriptError = 0x04,
        // The timeline moved to a new frame whose script has not been queued yet.
        kFlagFrameScriptPending = 0x08,
        // The one-time start of a sprite (for the root clip: the movie's set-up) ran.
        kFlagStartDone = 0x10,
        // The object is leaving its display list: its removal events went out (or its ancestor's did).
        kFlagLeaving = 0x20,
        // InteractiveObject.doubleClickEnabled.
        kFlagDoubleClickEnabled = 0x40,
        // The unload waits for the queued removal events (0x1000010).
        kFlagUnloadDeferred = 0x80,
    };

    // Makes sure the root has its machine; the domain is the machine's current one.
    AS3DisplayObj(RIr::DisplayObjectBase* owner, MovieRootServices* root, Kind kind);
    ~AS3DisplayObj() override;
    AS3DisplayObj(const AS3DisplayObj&) = delete;
    AS3DisplayObj& operator=(const AS3DisplayObj&) = delete;

    // The glue of a display object made by the script support; null for any other object.
    static AS3DisplayObj* FromDisplayObject(RIr::DisplayObjectBase* object);
    // The glue whose script object this is; null when the object stands for no display object.
    static AS3DisplayObj* FromScriptObject(AS3Object* object);

    RIr::DisplayObjectBase* GetDisplayObject() const { return owner_; }
    MovieRootServices* GetMovieRoot() const { return root_; }
    Kind GetKind() const { return kind_; }
    void SetDisplayObject(RIr::DisplayObjectBase* owner) { owner_ = owner; }

    // The sub-interfaces: this glue when its kind has the interface, else null.
    AS3DisplayObj* AsInteractive() const {
        return kind_ >= kKindInteractive ? const_cast<AS3DisplayObj*>(this) : nullptr;
    }
    AS3DisplayObj* AsSprite() const {
        return kind_ >= kKindSprite ? const_cast<AS3DisplayObj*>(this) : nullptr;
    }
    AS3DisplayObj* AsButton() const {
        return kind_ == kKindButton ? const_cast<AS3DisplayObj*>(this) : nullptr;
    }
    AS3DisplayObj* AsTextField() const {
        return kind_ == kKindTextField ? const_cast<AS3DisplayObj*>(this) : nullptr;
    }
    AS3DisplayObj* AsContainer() const {
        return kind_ >= kKindLoader ? const_cast<AS3DisplayObj*>(this) : nullptr;
    }
    bool IsStage() const { return kind_ == kKindStage; }
    // Sprites: the root clip of a movie (the main movie's or a loaded one).
    bool IsMovieRootClip() const;

    // Appends the object's path (".a.b": the parent's path, ".", the instance name) to out and
    // answers out's text; nothing is appended for an object without a parent.
    const char* AppendPath(String& out) const;
    // The script object of the parent's interactive glue; null without one.
    AS3Object* GetParentASObject() const;
    // Interactive kinds: the glue of the parent's root movie sprite when the parent belongs to a
    // script-3 movie (has glue of its own); else null.
    AS3DisplayObj* GetRootMovieGlue() const;
    // Appends the display objects under point (this object's own space, twips) to out, each
    // container's children from the topmost down; answers whether anything was added.
    bool CollectObjectsUnderPoint(Array<Ptr<RIr::DisplayObjectBase>>* out, const Render::PointF& point,
                                  bool testShape);
    // Takes child out of this object's display list (containers) or state lists (buttons);
    // false when it was not there or the kind holds no children.
    bool RemoveChild(RIr::DisplayObjectBase* child);
    // The play-list entry after which child (joining this container's play-list run) goes; null
    // for the head of the play list.
    RIr::InteractiveObject* PlayListPosition(RIr::DisplayObjectBase* child) const;
    // Sprites: runs the frame's one-time tags the first time the frame is reached.
    void RunFrameTags(uint32_t frame);
    // Tab order: whether the object may be in a tab list. Invisible objects never are; script's
    // tabEnabled decides when it was set (sprites: unless an ancestor turned tabChildren off);
    // else a positive tab index, a sprite's button mode, a text field's own tab-ability.
    bool IsTabEnabled() const override;
    // What tabEnabled reads before script sets it: a sprite's button mode, an editable field,
    // any button.
    bool IsTabEnabledByDefault() const;
    // Containers: appends the tab candidates among the descendants in display order. The first
    // positive tab index switches the list to tab-index mode (only such objects are kept).
    bool ForwardTabListBuild(RIr::TabListBuilder* builder) override;
    // The walk below this container.
    bool ForwardTabChildren(RIr::TabListBuilder* builder);
    // Interactive kinds with a script object: "focusIn" (gained) or "focusOut" as a bubbling,
    // not cancelable FocusEvent with the other object's script object as related object.
    int32_t OnFocus(bool gained, RIr::DisplayObjectBase* other, uint32_t controller, uint32_t how) override;
    // Sprites: the sprite's button mode (set through Sprite.buttonMode).
    bool IsButtonMode() const { return (spriteFlags_ & kSpriteButtonMode) != 0; }
    void SetButtonMode(bool on) {
        spriteFlags_ =
            on ? uint8_t(spriteFlags_ | kSpriteButtonMode) : uint8_t(spriteFlags_ & ~kSpriteButtonMode);
    }

    // The pending object when there is one (null once it died, though its destruction may still
    // wait), else the counted one; null when neither.
    AS3Object* GetScriptObject() const override;
    bool HasScriptObject() const { return GetScriptObject() != nullptr; }
    bool IsHeld() const { return held_.Get() != nullptr; }
    bool IsPending() const { return pending_ != nullptr; }
    // The current object becomes the counted reference (the object joined a display list).
    void TakeStrongRef();
    // The current object stays reachable only weakly (the object left every display list).
    void ReleaseToPending();

    const char* GetDefaultClassName() const;
    // The override, else the class the movie binds to the character (the main timeline's class
    // for the root clip), else the kind's default class.
    RIr::ASString GetClassName() const;
    // Set once; later calls keep the first name.
    void SetClassNameOverride(const char* name);
    void SetAppDomain(VMAppDomain* domain) { domain_ = domain; }
    VMAppDomain* GetAppDomain() const { return domain_; }

    // Makes the instance without running its constructor: false when one exists already, the
    // machine is missing, or the class is unknown (ReferenceError 1065, reported).
    bool CreateObjectNoConstruct();
    // Runs the constructor. With runNow the constructor's frames run at once; otherwise the
    // answer tells whether a frame was left for the caller's interpreter loop.
    bool RunConstructor(bool runNow);
    // Both steps, when there is no script object yet.
    bool CreateObject(bool runNow);

    // Frame scripts (addFrameScript): frames count from 0; an undefined or null function removes.
    void SetFrameScript(uint32_t frame, const AS3Value& function);
    bool HasFrameScript(uint32_t frame) const;
    // Queues the frame's script at level 3 when there is one; answers whether it did.
    bool QueueFrameScript(uint32_t frame);

    uint8_t GetFlags() const { return flags_; }
    bool HasFlag(uint8_t flag) const { return (flags_ & flag) != 0; }
    void SetFlag(uint8_t flag) { flags_ |= flag; }
    void ClearFlag(uint8_t flag) { flags_ &= uint8_t(~flag); }

    // The object left its parent's display list: a named child that its parent's object still
    // names under its instance name is unbound (the property becomes null), and the hold on the
    // script object becomes weak.
    void OnRemovedFromTimeline();
    // The core is about to unload the object: when its script object listens for "removed" or
    // "removedFromStage", the unload waits for a queued 0x1000010 (level 2) that sends them and
    // then completes it; answers whether it was deferred.
    bool DeferUnload();
    // The core unloads the object (called before its children go, and again at the unload):
    // "removed" and "removedFromStage" once, unless its parent is leaving with it.
    void OnLeavingDisplayList();

    // The root is going: let go of the script objects and stop using the root.
    void Detach();

    // EventDisplayNode: the parent chain runs through the parents' glue; a listener's exception
    // marks the object; broadcast lists are the root's.
    EventDisplayNode* GetDisplayParent() const override;
    void SetScriptAborted() override { SetFlag(kFlagScriptError); }
    void RegisterForBroadcast(uint32_t eventCode) override;
    void RemoveFromBroadcast(uint32_t eventCode) override;
    void InvalidatePlayList() override;
    bool GetWorldMatrix(Render::Matrix2x4* out) const override;
    // The answer is remembered along the chain as IsOnStage's is (the display object's ancestor
    // memo): a chain staged a level at a time asks no walk per level.
    EventDisplayNode* GetListChangeAncestor() const override;
    void OnHearsListChange() override { owner_->ForgetChainMemos(); }

    // The glue of the object's display parent; null at the top.
    AS3DisplayObj* GetParentGlue() const;
    // The object, or its topmost ancestor, is the stage.
    bool IsOnStage() const;
    // Runs a queued player event on the object: load, initialize (the parent's property),
    // construct, added, the deferred removal, and the broadcasts (enterFrame, frameConstructed and
    // exitFrame to the object's own listeners; activate, deactivate, render and resize as player
    // events).
    void ExecuteEvent(const RIr::DisplayEvent& event);
    // The core's event operation: queues the frame and stage events at their levels, dispatches
    // input at once (buttons and sprites in button mode first move to their state frames);
    // false for an event the kind does not take.
    bool OnEvent(const RIr::DisplayEvent& event) override;
    void GetAbsolutePath(String* out) const override {
        if (out)
            AppendPath(*out);
    }
    // Containers: the top-most mouse target among the children (point in this object's space);
    // a child that takes no mouse input, or all children when mouseChildren is off, hand the
    // hit to this container; a shape's hit names its sprite ancestor.
    int32_t FindTopMostChild(const Render::PointF& localPoint, RIr::TopMostResult* result,
                             const uint8_t* clipVisibility) override;
    // Input of this object to its script object at once, with the display chain; true when the
    // default was not prevented (and without a script object).
    bool DispatchInputEvent(const RIr::DisplayEvent& event);
    // gamePadAnalogChange with the stick's values.
    bool DispatchGamePadEvent(uint32_t keyCode, uint8_t controller, float x, float y);
    bool IsDoubleClickEnabled() const { return HasFlag(kFlagDoubleClickEnabled); }
    void SetDoubleClickEnabled(bool on) {
        if (on)
            SetFlag(kFlagDoubleClickEnabled);
        else
            ClearFlag(kFlagDoubleClickEnabled);
    }
    // The partner of mouseOver and mouseOut, as the root recorded it for the mouse.
    AS3Object* GetMouseRelatedObject(uint32_t mouse) const override;
    // The over counter of mouseOver and mouseOut.
    uint8_t GetOverCount() const { return overCount_; }
    void SetOverCount(uint8_t count) { overCount_ = count; }
    // The object joined a display list: the counted hold, "added" through the three phases and,
    // on the stage, "addedToStage" to the object and (recursive) its descendants.
    void DispatchAdded(bool recursive);
    // The object leaves its display list: "removed", then "removedFromStage" as above.
    void DispatchRemoved(bool recursive);
    // A fresh non-bubbling event of type from the script object of this glue and (recursive) of
    // every descendant that has one, parents first.
    void DispatchToSubtree(const char* type, bool recursive);
    // The event of type to this object alone.
    void DispatchToOne(const char* type);

    // Reports the counted hold to a collector visit (a container reports its children's).
    void VisitHeld(GCCollector* collector, GCVisitor visitor) { held_.Visit(collector, visitor); }

    // HostUserData: the script object dies; a weak hold must not keep pointing at it.
    void OnScriptObjectDestroyed(void* host, AS3Object* object) override;

    // Player event codes the glue routes beside the core's own.
    static constexpr uint32_t kEventInitialize = 0x200;
    static constexpr uint32_t kEventConstruct = 0x40000;
    static constexpr uint32_t kEventMouseOver = 0x100000A;
    static constexpr uint32_t kEventMouseOut = 0x100000B;
    static constexpr uint32_t kEventClick = 0x100000C;
    static constexpr uint32_t kEventDoubleClick = 0x100000D;
    static constexpr uint32_t kEventMouseWheel = 0x100000E;
    static constexpr uint32_t kEventAdded = 0x100000F;
    static constexpr uint32_t kEventDeferredUnload = 0x1000010;
    static constexpr uint32_t kEventGamePadAnalog = 0x1000023;

private:
    friend class MovieRoot;
    friend class MovieRootServices;

    bool QueueEvent(const RIr::DisplayEvent& event, uint32_t level);
    bool OnPlainEvent(const RIr::DisplayEvent& event);
    bool OnInteractiveEvent(const RIr::DisplayEvent& event);
    void MoveToButtonFrame(const RIr::DisplayEvent& event);
    // The instance joins its parent's property named after it (initialize).
    void BindToParentProperty();
    void Attach(AS3Object* object);
    void DropPending();

    RIr::DisplayObjectBase* owner_;
    MovieRootServices* root_;
    GCPtr<AS3Object> held_;
    // The weak hold: the collector clears the proxy's target when the object dies.
    WeakProxy* pending_ = nullptr;
    String classOverride_;
    bool hasClassOverride_ = false;
    VMAppDomain* domain_ = nullptr;
    Kind kind_;
    uint8_t flags_ = 0;
    struct FrameScript {
        uint32_t frame;
        AS3Value function;
    };
    Array<FrameScript> frameScripts_;
    // Sprites: one bit per frame whose one-time tags have run.
    Array<uint8_t> frameTagsRun_;
    enum SpriteFlags : uint8_t { kSpriteButtonMode = 0x01, kSpriteAdvanced = 0x02 };
    uint8_t spriteFlags_ = 0;
    uint8_t overCount_ = 0;
    AS3DisplayObj* prevGlue_ = nullptr;
    AS3DisplayObj* nextGlue_ = nullptr;
};

// The glue look-ups and the container operations of the script display list (the display
// classes call these; the list work stays here, next to the glue).
class DisplayGlue {
public:
    // The interactive glue of object; null for null, glue-less and non-interactive objects.
    static AS3DisplayObj* GetDisplayObjectGlue(RIr::DisplayObjectBase* object);
    // The container glue of object; null for non-containers.
    static AS3DisplayObj* GetDisplayContainerGlue(RIr::DisplayObjectBase* object);
    static bool IsOnStage(RIr::DisplayObjectBase* object);
    // Puts object into the play list after the entry parentGlue names for it, or at the head.
    static void AddToPlayList(AS3DisplayObj* parentGlue, RIr::InteractiveObject* object);
    // Inserts child into container at index (clamped to the child count). A child already in the
    // container only moves; a child of another container leaves that list first (no events: the
    // caller sends them). The child stops following its old timeline depth (depth -1).
    static bool AddChildAt(AS3DisplayObj* container, RIr::DisplayObjectBase* child, size_t index);
    // Moves a child of container to index (clamped to the last index).
    static bool SetChildIndex(AS3DisplayObj* container, RIr::DisplayObjectBase* child, size_t index);
    static bool SwapChildren(AS3DisplayObj* container, RIr::DisplayObjectBase* a, RIr::DisplayObjectBase* b);
    // False when an index is outside the list or the list refuses; both children then stop
    // following the timeline.
    static bool SwapChildrenAt(AS3DisplayObj* container, size_t a, size_t b);
    // True while the glue has no script object yet, else whether the object listens to any of
    // the button-type mouse events.
    static bool HasMouseListeners(AS3DisplayObj* glue);
};

// Display objects that carry glue answer it through this interface.
class AS3GlueOwner {
public:
    virtual ~AS3GlueOwner() = default;
    virtual AS3DisplayObj* GetGlue() = 0;
};

// A shape, morph or image shape of a script-3 movie: draws its definition's mesh. A shape made
// by script has no definition and shows what its Graphics draws.
class AS3Shape final : public RIr::DisplayObject, public AS3GlueOwner {
public:
    AS3Shape(RIr::CharacterDef* def, RIr::MovieDefImpl* bindingDef, RIr::DisplayObjectMovie* movie,
             RIr::DisplayObjectBase* parent, int32_t id, MovieRootServices* root);
    ~AS3Shape() override;

    AS3DisplayObj* GetGlue() override { return &glue_; }
    bool OnEventLoad() override;
    bool OnUnloading() override;
    bool OnEventUnload() override;
    RIr::CharacterDef* GetCharacterDef() const override;
    RIr::MovieDefImpl* GetResourceMovieDef() const override;
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override;
    // The edges' bounds, without line widths.
    Render::RectF GetRectBounds(const Render::Matrix2x4& m) const override;
    bool PointTestLocal(const Render::PointF& point, uint8_t flags) const override;
    // A hit names the nearest sprite ancestor that takes the mouse (code 3: not a target itself).
    int32_t GetTopMostMouseEntity(const Render::PointF& point, RIr::TopMostResult* result) override;
    Render::TreeNode* CreateRenderNode(Render::Context* context) override;
    // Script-made shapes only: the drawing, made on first use; null for a shape with a definition.
    RIr::DrawingContext* GetDrawingContext() override;

private:
    Ptr<RIr::CharacterDef> def_;
    Ptr<RIr::MovieDefImpl> bindingDef_;
    Ptr<RIr::DrawingContext> drawing_;
    // Script-made shapes: the container that holds the drawing's node.
    Ptr<Render::TreeContainer> drawingHolder_;
    AS3DisplayObj glue_;
};

// A static text on the timeline, with the glue of its script StaticText object.
class AS3StaticText final : public RIr::StaticTextCharacter, public AS3GlueOwner {
public:
    AS3StaticText(RIr::StaticTextDef* def, RIr::MovieDefImpl* bindingDef, RIr::DisplayObjectMovie* movie,
                  RIr::DisplayObjectBase* parent, int32_t id, MovieRootServices* root);
    ~AS3StaticText() override;

    AS3DisplayObj* GetGlue() override { return &glue_; }
    bool OnEventLoad() override;
    bool OnUnloading() override;
    bool OnEventUnload() override;

private:
    AS3DisplayObj glue_;
};

// A timeline sprite (movie clip) or a script-made sprite: steps its timeline each advance, marks
// frames whose script is due, and places its timeline children with their script objects.
class AS3Sprite final : public RIr::Sprite, private RIr::SpriteScriptInterface, public AS3GlueOwner {
public:
    AS3Sprite(RIr::FrameTimeline* def, RIr::MovieDefImpl* bindingDef, RIr::InteractiveObjectMovie* movie,
              RIr::DisplayObjContainer* parent, int32_t id, bool isLoadedRoot, MovieRootServices* root,
              AS3DisplayObj::Kind kind);
    ~AS3Sprite() override;

    AS3DisplayObj* GetGlue() override { return &glue_; }
    bool OnEventLoad() override;
    // A deferred unload leaves the children untouched; otherwise the script side leaves first.
    bool BeginUnloading() override;
    // The script side leaves first, before the children unload.
    bool StartEventUnload() override;
    // The plain first-frame execution (frame 0 tags), without the set-up.
    void ExecuteOwnFirstFrame() { Sprite::ExecuteFirstFrame(); }
    // Joins the play list behind its parent (or at the head) once, and shows its first frame.
    void InitializeOnce();
    // The native part of the script constructor: the first frame runs once, before the script
    // constructor's body goes on (the root clip's as its plain first frame).
    void FinishConstruction();

private:
    void AdvanceFrame(bool nextFrame, float framePosition) override;
    void OnFrameTagsExecuted(uint32_t frame) override;
    void ExecuteInitActionFrameTags(uint32_t frame) override;
    bool OnEvent(const RIr::DisplayEvent& event) override { return glue_.OnEvent(event); }
    int32_t FindTopMostChild(const Render::PointF& localPoint, RIr::TopMostResult* result,
                             const uint8_t* clipVisibility) override {
        return glue_.FindTopMostChild(localPoint, result, clipVisibility);
    }
    void GetAbsolutePath(String* out) const override { glue_.GetAbsolutePath(out); }
    // In button mode the sprite behaves as a button (focus rolls, hit-area targets).
    bool ActsAsButton() const override { return glue_.IsButtonMode(); }
    bool IsTabEnabled() const override { return glue_.IsTabEnabled(); }
    bool ForwardTabListBuild(RIr::TabListBuilder* builder) override {
        return glue_.ForwardTabListBuild(builder);
    }
    int32_t OnFocus(bool gained, RIr::DisplayObjectBase* other, uint32_t controller, uint32_t how) override {
        return glue_.OnFocus(gained, other, controller, how);
    }
    RIr::DisplayObjectBase* AddDisplayObject(const RIr::PlaceObjectInfo& place,
                                             const RIr::ASString& name) override;

    AS3DisplayObj glue_;
    bool initialized_ = false;
};

// The stage: level 0 of the movie, the container whose first child is the root clip; its glue
// holds the Stage script object.
class AS3Stage final : public RIr::DisplayObjContainer, public AS3GlueOwner {
public:
    AS3Stage(RIr::MovieDefImpl* def, RIr::InteractiveObjectMovie* movie, MovieRootServices* root);
    ~AS3Stage() override;

    AS3DisplayObj* GetGlue() override { return &glue_; }
    RIr::CharacterDef* GetCharacterDef() const override { return nullptr; }

    void SetRootClip(AS3Sprite* clip) {
        rootClip_ = clip;
        RIr::DisplayObjectBase::InvalidateChainMemos();
    }
    AS3Sprite* GetRootClip() const { return rootClip_.Get(); }
    // Nesting depths count from the root clip, as they did before the stage held it.
    bool CountsAsNestingLevel() const override { return false; }
    // As level 0: the movie's frame-action runner joins the play list first.
    void OnInsertionAsLevel(int32_t level) override;
    // The core's first frame of level 0: the root movie's set-up.
    void ExecuteFirstFrame() override;
    // The children go, and the root clip's own list with it; the clip is forgotten.
    void ClearDisplayList() override;
    // The root movie's container of everything under the stage: the stage itself at the top.
    bool RootMovieSpriteStep(RIr::DisplayObjContainer*& root) const override;
    // A hit the children hand up to the stage names no object: the point is over nothing.
    int32_t GetTopMostMouseEntity(const Render::PointF& point, RIr::TopMostResult* result) override;
    // The timeline operations are the root clip's.
    uint32_t GetCurrentFrame() const override;
    bool FindFrameLabel(const char* label, uint32_t* frame) const override;
    void GotoFrame(uint32_t frame) override;
    void StopActiveSounds() override;
    // Stage.setOrientation's string, kept as given (empty until set).
    const String& GetOrientation() const { return orientation_; }
    void SetOrientation(const char* text) { orientation_ = String(text ? text : ""); }

private:
    AS3DisplayObj glue_;
    Ptr<AS3Sprite> rootClip_;
    String orientation_;
};

// Runs the movie root's frame actions from its place at the end of the play list.
class AS3FrameActionRunner final : public RIr::InteractiveObject {
public:
    AS3FrameActionRunner(RIr::MovieDefImpl* def, RIr::InteractiveObjectMovie* movie, MovieRootServices* root);

    void AdvanceFrame(bool nextFrame, float framePosition) override;
    // Always advanced: it stays in the optimized play list.
    int32_t CheckAdvanceStatus(bool inList) override {
        (void)inList;
        return 1;
    }
    RIr::CharacterDef* GetCharacterDef() const override { return nullptr; }
    // Draws nothing.
    Render::TreeNode* CreateRenderNode(Render::Context* context) override {
        (void)context;
        return nullptr;
    }

    bool HasScriptError() const { return scriptError_; }
    void SetScriptError() { scriptError_ = true; }

private:
    MovieRootServices* root_;
    bool scriptError_ = false;
};

} // namespace AS3
} // namespace Rediduduv
