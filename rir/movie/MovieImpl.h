// MovieImpl: a playing movie. It owns the levels (the root sprite at level 0 and further levels),
// its state set, render context and tree root, view, timers, media objects and load queues, and
// holds the script root that runs its script. The game creates it from a definition, advances it
// every frame and finally releases it.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "render/font/FontHandle.h"
#include "render/math/Types2D.h"
#include "rir/KeyboardState.h"
#include "rir/font/FontStateSet.h"
#include "rir/load/data/MovieDef.h"
#include "rir/load/queue/LoadQueue.h"
#include "rir/movie/FocusGroup.h"
#include "rir/movie/InputEventQueue.h"
#include "rir/movie/MouseDragState.h"
#include "rir/movie/MouseState.h"
#include "rir/movie/MovieHostEvent.h"
#include "rir/movie/MovieImplObjectLink.h"
#include "rir/movie/MovieInputRoot.h"
#include "rir/movie/MovieView.h"
#include "rir/movie/Viewport.h"
#include "rir/script/IntervalTimer.h"
#include "rir/script/MovieRoot.h"
#include "rir/script/Value.h"
#include "rir/sound/MediaObject.h"
#include "rir/state/IMEManager.h"
#include "rir/state/StateSet.h"
#include "rir/state/StateSetImpl.h"

namespace Rediduduv {

class File;
class Heap;
class Log;
class StatBag;

namespace Render {
class Context;
class DrawableImageContext;
class Image;
class DisplayHandle;
class TreeContainer;
class TreeRoot;
} // namespace Render

namespace RIr {

class ASStringPool;
class StickyVariable;
class DisplayObjContainer;
class FontManager;
class DrawingContext;
class ImageResource;
class InteractiveObject;
class LoadStates;
class ViewStats;

// One entry per movie definition that the movie's sprites use, with its load progress.
struct LoadedDefEntry {
    LoadedDefEntry* prev = nullptr;
    LoadedDefEntry* next = nullptr;
    uint32_t useCount = 0;
    Ptr<MovieDef> def;
    uint32_t framesLoaded = 0;
    uint32_t bytesLoaded = 0;
    // Chosen by the sprite that made the entry; the advance does not refresh flagged entries.
    uint8_t flag = 0;
    // Counted; made with the entry and released by the movie when the entry goes.
    FontManager* fontManager = nullptr;

    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)
};

// Game thread only. The count is thread-safe (the render thread's draw may hold the last
// reference of a released movie); everything else is touched by the game thread alone.
class MovieImpl : public RefCountImplCore, public StateSet, private LoadQueue::RequestHandler {
    friend class MovieImplObjectLink;

public:
    enum PlayState : int32_t { kPlaying = 0, kStopped = 1 };
    enum Flags : uint32_t {
        kFlagViewportSet = 0x1,
        kFlagAdvancing = 0x2,
        kFlagVerboseAction = 0x4,
        kFlagActionOption2 = 0x8,
        kFlagActionOption3 = 0x10,
        kFlagActionOption4 = 0x20,
        kFlagActionErrorsSuppressed = 0x40,
        kFlagDisplayChanged = 0x80,
        kFlagFirstFramePending = 0x100,
        kFlagStatesFetched = 0x200,
        kFlagDirty = 0x400,
        kFlagNoInvisibleAdvance = 0x800,
        kFlagAutoOrients = 0x4000,
        kFlagBackgroundApplied = 0x20000,
        kFlagMovieFocused = 0x40000,
        kFlagPlayListRebuild = 0x80000,
        kFlagPaused = 0x100000,
        kFlagExitRequested = 0x200000,
        kFlagActionCopied = 0x4 | 0x8 | 0x10 | 0x20 | 0x40,
    };
    enum SecondFlags : uint32_t {
        kFlag2Bit0 = 0x1,
        kFlag2FontsChanged = 0x2,
        kFlag2Restarting = 0x4,
        kFlag2PlayListPhase = 0x8,
    };
    static constexpr float kDefaultFrameTime = 1.0f / 12.0f;
    static constexpr float kPausedAdvanceResult = 0.05f;
    // User events sent per mouse after a restart.
    static constexpr uint32_t kUserEventRestartA = 21;
    static constexpr uint32_t kUserEventRestartB = 23;

    // Made in the movie's own heap (global heap when null); one reference for the caller.
    // renderThreadObject is handed on to the drawable-image context.
    static MovieImpl* Create(Heap* heap, void* renderThreadObject = nullptr);

    void AddRef() const { AtomicExchangeAdd(&refCount_, 1); }
    // The last release keeps the script root's memory context alive across the destruction.
    void Release() const;

    // StateSet: states installed on the movie go to its own set; what it lacks comes from the
    // loader's set of the level-0 definition.
    StateSetImpl* GetImpl() const override { return stateSet_.Get(); }
    FontStateSet* GetFontStateSet() const { return fontStates_.Get(); }

    // Called by the script root once it exists; takes a reference and the host-value bridge.
    void AttachScriptRoot(MovieRoot* root);
    MovieRoot* GetScriptRoot() const { return scriptRoot_.Get(); }

    // What display objects of this movie are made with (their movie link).
    InteractiveObjectMovie* GetObjectMovie() { return &objectLink_; }
    // The movie behind a display object's link; null for a link of another kind.
    static MovieImpl* FromObjectMovie(DisplayObjectMovie* movie);
    ASStringPool* GetStringPool() const { return stringPool_.Get(); }

    // Levels. def is the definition the level plays; null takes the sprite's own.
    bool SetLevelMovie(int32_t level, DisplayObjContainer* sprite, MovieDef* def = nullptr);
    bool UnloadLevel(int32_t level);
    DisplayObjContainer* GetLevelMovie(int32_t level) const;
    DisplayObjContainer* GetRootMovie() const { return rootMovie_; }
    // The sprite playing the main movie's timeline: level 0, or the one a script-3 stage holds.
    Sprite* GetRootSprite() const;
    size_t GetLevelCount() const { return levels_.GetSize(); }
    int32_t GetLevelNumberAt(size_t index) const { return levels_[index].level; }

    // Public interface.
    MovieDef* GetMovieDef() const { return mainDef_.Get(); }
    uint32_t GetCurrentFrame() const;
    bool HasLooped() const;
    void GotoFrame(uint32_t frame);
    bool GotoLabeledFrame(const char* label, int32_t offset);
    void SetPlayState(PlayState state);
    PlayState GetPlayState() const;
    bool IsUsable() const { return true; }
    void SetVisible(bool visible);
    bool GetVisible() const;
    uint64_t GetTimerMs() const;
    void SetViewport(const Viewport& viewport);
    void GetViewport(Viewport* out) const { *out = view_.GetViewport(); }
    void SetViewScaleMode(uint32_t mode);
    uint32_t GetViewScaleMode() const { return view_.GetViewScaleMode(); }
    void SetViewAlignment(uint32_t alignment);
    uint32_t GetViewAlignment() const { return view_.GetViewAlignment(); }
    Render::RectF GetVisibleFrameRect() const { return view_.GetVisibleFrameRect(); }
    void GetSafeRect(int32_t rect[4]) const { view_.GetSafeRect(rect); }
    void SetSafeRect(const int32_t rect[4]) { view_.SetSafeRect(rect); }
    void Restart(bool advanceAfter);
    float Advance(float deltaSeconds, int32_t frameCatchUpCount = 0, bool capture = true);
    void Capture(bool onlyWhenChanged = true);
    Render::DisplayHandle* GetDisplayHandle() const { return displayHandle_.Get(); }
    void ShutdownRenderContext(bool wait);
    bool IsRenderContextShutDown() const;
    // Whether the movie is paused afterwards.
    bool SetPause(bool pause);
    bool IsPaused() const { return (flags_ & kFlagPaused) != 0; }
    // 0xAARRGGBB; pushed to the root render node when it changed.
    void SetBackgroundColor(uint32_t argb);
    void SetBackgroundAlpha(float alpha);
    float GetBackgroundAlpha() const { return float(view_.GetBackgroundColor() >> 24) / 255.0f; }
    uint32_t GetBackgroundColor() const { return view_.GetBackgroundColor(); }
    void* GetUserData() const { return userData_; }
    void SetUserData(void* data) { userData_ = data; }
    // Hands a user event to the host's handler (type 4); nothing without one that takes events.
    void SendUserEvent(uint32_t type, uint32_t mouseIndex, uint32_t cursor = 0);
    bool IsMovieFocused() const { return (flags_ & kFlagMovieFocused) != 0; }
    bool GetDirtyFlag(bool reset);
    uint32_t GetMouseCursorCount() const { return mouseCount_; }
    uint32_t GetControllerCount() const { return controllerCount_; }
    Heap* GetHeap() const { return heap_; }
    void ForceCollectGarbage(int32_t kind);
    void SuspendGarbageCollection(bool suspend);
    void ScheduleGarbageCollection(int32_t kind);
    void ForwardToScriptRoot(void* a, void* b);
    bool IsExitRequested() const { return (flags_ & kFlagExitRequested) != 0; }
    void RequestExit() { flags_ |= kFlagExitRequested; }
    void SetAutoOrients(bool on);
    void SetVerboseAction(bool on);
    void SetActionErrorsSuppressed(bool on);

    // Render settings of the public interface.
    // The root node's edge anti-aliasing mode (node flag bits 0xC).
    void SetRootRenderMode(uint32_t mode);
    uint32_t GetRootRenderMode() const;
    // Passed to the renderers listening on the render context.
    void SetRenderContextParam(uint32_t value);
    // Forces a render-context update at the next capture.
    void InvalidateRenderContext();
    uint32_t GetChangeCounter() const { return changeCounter_; }
    // The profiler totals into bag (nothing without the statistics object).
    void GetStats(StatBag* bag, bool reset);
    ViewStats* GetViewStats() const { return viewStats_.Get(); }
    // The keyboard state of a controller (0-5); null beyond.
    KeyboardState* GetKeyboardState(uint32_t controller) {
        return controller < InteractiveObjectMovie::kMaxControllers ? &keyboardStates_[controller] : nullptr;
    }

    // View: the stage matrix recomputed (undoing a zoom), a zoom fitting target (stage pixels)
    // into screen (window pixels), and stage pixels or an object's local point to window pixels.
    void ApplyViewMatrix();
    void FitRectangleInView(const Render::RectF& screen, const Render::RectF& target, uint32_t flags);
    const Render::Matrix2x4& GetStageMatrix() const { return view_.GetStageMatrix(); }
    Render::PointF TranslateToScreenPoint(const Render::PointF& stagePixels,
                                          const Render::Matrix2x4* extra = nullptr) const;
    Render::RectF TranslateToScreenRect(const Render::RectF& stagePixels,
                                        const Render::Matrix2x4* extra = nullptr) const;
    // False when the path names nothing or the object has no matrix.
    bool TranslateLocalToScreen(const char* path, const Render::PointF& local, Render::PointF* out,
                                const Render::Matrix2x4* extra = nullptr);
    // The stage object the script root keeps for the movie (not counted; the script root clears it
    // before the stage goes). The 3D camera operations work on it; without one they do nothing.
    void SetStageObject(DisplayObjectBase* stage) { stageObject_ = stage; }
    bool GetViewMatrix3D(Render::Matrix3x4* out) const;
    void SetViewMatrix3D(const Render::Matrix3x4& m);
    bool GetProjectionMatrix3D(Render::Matrix4x4* out) const;
    void SetProjectionMatrix3D(const Render::Matrix4x4& m);
    void SetStageViewMatrix3D(const Render::Matrix3x4& m) { SetViewMatrix3D(m); }
    void SetStageProjectionMatrix3D(const Render::Matrix4x4& m) { SetProjectionMatrix3D(m); }

    // The IME candidate-list style the IME extension class keeps on the movie.
    using IMECandidateListStyle = RIr::IMECandidateListStyle;
    // Copies the record into out (all zeros when never set) and answers its mask.
    uint16_t GetIMECandidateListStyle(IMECandidateListStyle* out) const;
    // Replaces the whole record.
    void SetIMECandidateListStyle(const IMECandidateListStyle& style);

    // Device and extension queries of script classes (false, 0 or null without the state).
    bool IsAccelerometerSupported() const;
    bool IsAccelerometerMuted() const;
    bool IsGeolocationSupported() const;
    bool IsGeolocationMuted() const;
    int32_t GetMaxTouchPoints() const;
    uint32_t GetSupportedGestures() const;
    uint32_t GetMultitouchInputMode() const { return multitouchInputMode_; }
    void SetMultitouchInputMode(uint32_t mode) { multitouchInputMode_ = mode; }
    bool CallExtension(const char* extensionId, const char* function, const void* args, uint32_t argCount,
                       void* result);
    void CreateExtensionContext(const char* extensionId, const char* contextType);
    void DisposeExtensionContext(const char* extensionId);
    void* GetExtensionActionScriptData(const char* extensionId);
    const char* GetExtensionDirectory(const char* extensionId);
    bool GetSecondFlagsBit0() const { return (flags2_ & kFlag2Bit0) != 0; }
    uint32_t GetFlags() const { return flags_; }
    uint32_t GetSecondFlags() const { return flags2_; }
    void SetFlags(uint32_t set, uint32_t clear) { flags_ = (flags_ & ~clear) | set; }
    float GetFrameTime() const { return frameTime_; }
    // Frames a streaming sound asks the next frame step to catch up (0 when none).
    int32_t GetSoundCatchUpCount() const { return soundCatchUpCount_; }
    void SetSoundCatchUpCount(int32_t count) { soundCatchUpCount_ = count; }
    float GetAccumulatedTime() const { return accumulatedTime_; }
    uint64_t GetMovieClock() const { return movieClockUs_; }
    Render::Context* GetRenderContext() const { return renderContext_; }
    // The context of the movie's drawable images, made on first use (advance thread) over the
    // render thread's queue (renderThreadObject, a Render::ThreadCommandQueue, or none); null
    // without a render context.
    Render::DrawableImageContext* GetDrawableImageContext();
    Render::TreeRoot* GetRenderRoot() const { return renderRoot_; }
    Render::TreeContainer* GetTopmostContainer() const { return topmostContainer_; }
    Log* GetCachedLog() const { return cachedLog_.Get(); }
    // The external-interface handler state as the last advance found it; null when none.
    State* GetCachedExternalInterface() const { return externalInterface_.Get(); }
    // The log of the movie's log state (the global log when the state holds none; null without
    // a log state). Fetched again on each call outside an advance, kept during one.
    Log* GetLog() const;
    uint32_t MakeInstanceName() { return ++instanceNameCounter_; }

    // Host values and calls: forwarded to the script root.
    uint8_t GetAVMVersion() const { return scriptRoot_ ? scriptRoot_->GetAVMVersion() : 0; }
    void CreateString(Value* out, const char* text);
    void CreateStringW(Value* out, const char16_t* text);
    void CreateObject(Value* out, const char* className = nullptr, const Value* args = nullptr,
                      uint32_t argCount = 0);
    void CreateArray(Value* out);
    void CreateFunction(Value* out, FunctionHandler* handler, void* userData = nullptr);
    bool SetVariable(const char* path, const Value& value,
                     MovieRoot::SetVarType mode = MovieRoot::kSetVarSticky);
    bool Invoke(const char* path, Value* result, const Value* args = nullptr, uint32_t argCount = 0);
    bool FindDisplayObjectByPath(Value* out, const char* path, uint32_t flags = 0);
    Value::ObjectInterface* GetObjectInterface() const { return objectInterface_; }
    bool GetVariable(Value* out, const char* path);
    bool SetVariableArray(MovieRoot::ArrayElementKind kind, const char* path, uint32_t first,
                          const void* elements, uint32_t count,
                          MovieRoot::SetVarType mode = MovieRoot::kSetVarSticky);
    bool SetVariableArraySize(const char* path, uint32_t size,
                              MovieRoot::SetVarType mode = MovieRoot::kSetVarSticky);
    uint32_t GetVariableArraySize(const char* path);
    bool GetVariableArray(MovieRoot::ArrayElementKind kind, const char* path, uint32_t first, void* elements,
                          uint32_t count);
    bool IsAvailable(const char* path);
    bool InvokeFormat(const char* path, Value* result, const char* format, ...);
    bool InvokeArgs(const char* path, Value* result, const char* format, va_list args);
    // The text allocator of the script side; null until the text engine exists.
    void* GetTextAllocator();

    // Remembered host variables (SetVariable), per parent path; the movie owns the records.
    void AddStickyVariable(const ASString& parentPath, StickyVariable* variable);
    StickyVariable* GetStickyVariables(const ASString& parentPath) const;
    // Deletes the path's records (the permanent ones stay when keepPermanent is set).
    void RemoveStickyVariables(const ASString& parentPath, bool keepPermanent);
    void ClearStickyVariables();
    size_t GetStickyPathCount() const { return stickyVariables_.GetSize(); }
    const ASString& GetStickyPath(size_t i) const { return stickyVariables_[i]->path; }

    // Timers, media objects, held resources.
    int32_t AddIntervalTimer(IntervalTimer* timer);
    void ClearIntervalTimer(int32_t id);
    void ClearIntervalTimersOf(const void* object);
    size_t GetIntervalTimerCount() const { return intervalTimers_.GetSize(); }
    // The timer at index i of the list (null where one was dropped).
    IntervalTimer* GetIntervalTimer(size_t i) const { return intervalTimers_[i].Get(); }
    // Registers object once (a reference is taken); removing drops that reference.
    void AddMediaObject(MediaObject* object);
    void RemoveMediaObject(MediaObject* object);
    size_t GetMediaObjectCount() const { return mediaObjects_.GetSize(); }
    void HoldResource(Resource* resource);
    void ReleaseExpiredHeldResources();
    size_t GetHeldResourceCount() const { return heldResources_.GetSize(); }

    // Loading.
    uint32_t AddLoadQueueEntry(LoadQueueEntry* request) { return loadQueue_.AddEntry(request); }
    uint32_t AddLoadQueueHolder(ThreadedLoadHolder* holder) { return loadQueue_.AddHolder(holder); }
    void ProcessLoadQueue();
    LoadQueue& GetLoadQueue() { return loadQueue_; }
    // A load-state set from the main definition's loader and the movie's states; null without.
    Ptr<LoadStates> MakeLoadStates() const;
    // Finds or makes the entry of def shared by sprites asking with the same flag (use count +1).
    LoadedDefEntry* AddLoadedMovieDef(MovieDef* def, uint8_t flag);
    // Use count -1; the entry goes at 0.
    void ReleaseLoadedMovieDef(LoadedDefEntry* entry);
    // Releases the entry's font manager (clearing its cache), then frees the entry.
    static void DestroyLoadedDefEntry(LoadedDefEntry* entry);
    LoadedDefEntry* GetFirstLoadedDef() const {
        return loadedDefs_.next == &loadedDefs_ ? nullptr : loadedDefs_.next;
    }
    LoadedDefEntry* GetNextLoadedDef(const LoadedDefEntry* entry) const {
        return entry->next == &loadedDefs_ ? nullptr : entry->next;
    }
    bool FindExportedResource(MovieDef* def, const char* exportName, Ptr<Resource>* out) const;
    bool GetMovieDirectory(String* out) const;
    bool RegisterFont(MovieDef* def, Font* font);
    void UnregisterFonts(MovieDef* def);
    Font* FindRegisteredFont(const char* name, uint32_t fontFlags, MovieDef** outDef) const;
    // The font manager of a loaded definition (of the newest entry when def is null); borrowed.
    FontManager* FindFontManager(const MovieDef* def) const;
    template <class AddFont> void CollectRegisteredFonts(AddFont&& add) const {
        for (const RegisteredFont& f : registeredFonts_)
            add(f.font.Get());
    }
    size_t GetRegisteredFontCount() const { return registeredFonts_.GetSize(); }
    // The whole file into bytes; false for an empty or short read.
    static bool ReadWholeFile(Array<uint8_t>* bytes, File* file, int32_t* length);
    // The whole file as text, decoded by its byte-order mark; optionally percent-decoded.
    static bool ReadTextFile(String* out, File* file, int32_t* length, bool urlDecode);
    static void DecodeText(String* out, const uint8_t* data, size_t size, bool urlDecode);

    // Advance pieces other parts of the player call.
    void AdvanceAllObjects(bool nextFrame, float framePosition);
    // Queues an object whose removal waits for its unload (a reference is kept until then).
    void AddToUnloadQueue(DisplayObjectBase* object);
    size_t GetUnloadQueueSize() const { return unloadList_.GetSize(); }
    void ProcessUnloadQueue();
    // Unlinks every object of the play list and empties both play lists.
    void ClearPlayList();
    void RequestPlayListRebuild() { flags_ |= kFlagPlayListRebuild; }
    InteractiveObject* GetPlayListHead() const { return playListHead_; }
    InteractiveObject* GetOptimizedPlayListHead() const { return optimizedPlayListHead_; }

    // Display-object services.
    void AddTopmostLevelObject(DisplayObjectBase* object);
    void RemoveTopmostLevelObject(DisplayObjectBase* object);
    size_t GetTopmostObjectCount() const { return topmostObjects_.GetSize(); }
    DisplayObjectBase* GetTopmostObjectAt(size_t index) const { return topmostObjects_[index].Get(); }
    void AddIndirectTransform(DisplayObjectBase* container, Render::TreeNode* originalParent,
                              DisplayObjectBase* object);
    // Forgets the object's record; the container it came from (null when none or absent), counted.
    Ptr<DisplayObjectBase> TakeIndirectTransform(DisplayObjectBase* object);
    void ReplaceIndirectTransformNode(DisplayObjectBase* object, DisplayObjectBase* container);
    size_t GetIndirectTransformCount() const { return indirectTransforms_.GetSize(); }
    // Stage twips of a mouse (input keeps them); mice from kMaxControllers on are ignored.
    void SetMousePosition(uint32_t mouse, const Render::PointF& twips);
    // The drag record of a mouse (input keeps them); false for a mouse out of range.
    bool SetDragInfo(uint32_t mouse, const InteractiveDragInfo& info);
    // The buttons of a mouse (bit 0 is button 1); the earlier state becomes the previous one.
    // False for a mouse out of range.
    bool SetMouseButtons(uint32_t mouse, uint32_t buttons);
    bool SetControllerFocusGroup(uint32_t controller, uint32_t group);
    uint8_t GetControllerFocusGroup(uint32_t controller) const;
    // Not owned; the script support keeps it for the movie's lifetime.
    void SetCharacterFactory(MovieImplCharacterFactory* factory) { characterFactory_ = factory; }
    DisplayObjectBase* CreateCharacterInstance(const CharacterCreateInfo& info, DisplayObjContainer* parent,
                                               int32_t id);

    // A drawing context over the movie's render context, in the movie's heap, at the head of the
    // movie's list (one reference for the caller); null when it cannot be made.
    DrawingContext* CreateDrawingContext();
    // Rebuilds the shapes of every listed drawing context whose drawing changed.
    void UpdateDrawingContexts();
    size_t GetDrawingContextCount() const;

    // Images: an exported image or protocol image as a resource (one reference), or null; and
    // image data wrapped as a one-frame movie definition (one reference), or null; its shape
    // draws the image smoothed when smoothing is set.
    Resource* GetImageResource(MovieDef* def, const char* name);
    MovieDef* CreateImageResource(Render::Image* imageData, uint32_t useFlags, const char* url,
                                  LoadStates* states = nullptr, bool smoothing = true);
    // Seconds per frame for a frame rate; 1/12 for a rate that is 0, negative or not finite.
    static float FrameTimeForRate(float frameRate);

    // ---- Input (MovieImplInput.cpp) ----
    // 0 not handled, 1 focus event handled, 3 queued.
    uint32_t HandleEvent(const MovieHostEvent& event);
    // A mouse's absolute state (window pixels in the viewport, button bits) as queued records.
    void NotifyMouseState(float x, float y, uint32_t buttons, uint32_t mouse);
    // Window pixels and buttons of a mouse below the mouse count; each output may be null.
    void GetMouseState(uint32_t mouse, float* x, float* y, uint32_t* buttons) const;
    // Kind 0 bounds, 1 shapes, 2 top-most mouse entity, 3 shapes of visible objects.
    bool HitTest(float x, float y, int32_t kind, uint32_t controller);
    // The interactive object under a stage-twips point (one reference for the caller) or null.
    Ptr<InteractiveObject> GetTopMostEntity(const Render::PointF& point, uint32_t mouse, bool script3,
                                            const DisplayObjectBase* ignore = nullptr);
    void SetMovieFocused(bool focused);
    // Acts on the queued input; called once per advance.
    void ProcessInput();
    // Both clamp to 6 and answer the stored count.
    uint32_t SetMouseCursorCount(uint32_t count);
    uint32_t SetControllerCount(uint32_t count);
    MouseState* GetMouseStateRecord(uint32_t mouse) {
        return mouse < InteractiveObjectMovie::kMaxControllers ? &mouseStates_[mouse] : nullptr;
    }
    InputEventQueue& GetInputQueue() { return inputQueue_; }
    void SetDragState(const MouseDragState& state);
    bool GetDragState(uint32_t mouse, MouseDragState* out) const;
    bool IsDragging(uint32_t mouse) const;
    void StopDrag(uint32_t mouse);
    // A text field's cursor request; the forced type wins when set.
    void SetMouseCursor(uint32_t mouse, int32_t type);
    // Restart: the six mouse and keyboard states, the focus options, the focus groups.
    void ResetInputStates();

    // ---- Focus (MovieImplFocus.cpp) ----
    uint32_t GetFocusGroupCount() const;
    uint16_t GetControllerMaskByFocusGroup(uint32_t group) const;
    FocusGroup* GetFocusGroupOf(uint32_t controller);
    Ptr<InteractiveObject> GetFocusedObject(uint32_t controller);
    bool IsFocused(InteractiveObject* object) const;
    // Script took subtree off its display list: a focus held by subtree or any object inside it
    // is dropped as when the focused object is removed.
    void DropFocusWithin(DisplayObjectBase* subtree);
    bool IsFocusRectShown(uint32_t controller) const;
    void SetFocusTo(InteractiveObject* object, uint32_t controller, uint32_t mode);
    void ResetFocusForController(uint32_t controller);
    bool SetFocus(InteractiveObject* object, uint32_t controller, uint32_t mode);
    void SetFocusLowLevel(InteractiveObject* object, uint32_t controller, uint32_t mode);
    bool RequestFocusChange(InteractiveObject* object, InteractiveObject* clicked, uint32_t controller,
                            uint32_t mode, FocusMoveRequest* request);
    void SetModalClip(DisplayObject* object, uint32_t controller);
    Ptr<DisplayObjectBase> GetModalClip(uint32_t controller);
    void HideFocusRect(uint32_t controller);
    // Tab and arrow keys of a key-down event; the move is applied by ApplyFocusMove.
    void NavigateFocus(const DisplayEvent& keyEvent, uint8_t modifiers, FocusMoveRequest* request);
    // group: a record of the caller's own (a search that must leave the movie's focus alone), or
    // null for the group of the event's controller.
    void PrepareFocusMove(const DisplayEvent& keyEvent, uint8_t modifiers, FocusMoveRequest* request,
                          FocusGroup* group = nullptr);
    void BuildTabList(FocusGroup* group, bool includeAll);
    void ApplyFocusMove(FocusMoveRequest* request);
    void OnFocusedObjectRemoved(InteractiveObject* object);
    void ResetFocusGroups();
    bool AreFocusRectsDirty() const { return focusRectsDirty_; }
    void UpdateFocusIndicators();
    // The focus part of the end of an advance: rectangles rebuilt when dirty, tab lists dropped.
    void FinishFocusAdvance();
    Render::TreeContainer* GetFocusRectContainer() const { return focusRectContainer_.Get(); }

    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

private:
    struct LevelEntry {
        int32_t level;
        Ptr<DisplayObjContainer> sprite;
    };
    // An object whose node hangs under another node than its logical parent's.
    struct IndirectTransformEntry {
        Ptr<Render::TreeNode> parentNode; // node of the logical parent
        Ptr<DisplayObjectBase> object;
        Ptr<DisplayObjectBase> container; // logical parent container, may be null
        int32_t chainLength = -1;
    };
    struct HeldResource {
        uint64_t snapshot;
        Ptr<Resource> resource;
    };
    struct RegisteredFont {
        Ptr<MovieDef> def;
        Ptr<Font> font;
    };

    explicit MovieImpl(Heap* heap, void* renderThreadObject);
    ~MovieImpl() override;

    void ProcessLoadRequest(LoadQueueEntry* request) override;
    void FetchStates(uint32_t* fontChangeMask);
    void ReleaseAdvanceStates();
    float AdvanceTimers(float timeToNext);
    float AdvanceMediaObjects(float timeToNext);
    void ApplyDelegateFromDef(MovieDef* def);
    void RemoveLevelNode(DisplayObjContainer* sprite);
    bool IsRootFrameLoaded() const;
    void AdvancePlayListObject(InteractiveObject* object, bool nextFrame, float framePosition);
    void ClearDisplayObjectLists();
    void ClearIntervalTimers();
    void ApplyViewToRoot();
    // Node matrices of objects under an indirect transform, from their logical parents (capture).
    void UpdateIndirectTransforms();
    void DetachDrawingContexts();

    // First member, so it is destroyed last: display objects released while the other members
    // go still reach the movie through it.
    MovieImplObjectLink objectLink_{this};
    Heap* heap_;
    void* renderThreadObject_;
    Ptr<MovieRoot> scriptRoot_;
    Value::ObjectInterface* objectInterface_ = nullptr;
    struct StickyPath {
        ASString path;
        StickyVariable* first;
    };
    Array<StickyPath*> stickyVariables_;
    LoadQueue loadQueue_;

    Ptr<MovieDef> mainDef_;
    DisplayObjContainer* rootMovie_ = nullptr;
    Array<LevelEntry> levels_;
    LoadedDefEntry loadedDefs_; // sentinel
    Ptr<StateSetImpl> stateSet_;
    Ptr<FontStateSet> fontStates_;

    Render::Context* renderContext_ = nullptr;
    Ptr<Render::DrawableImageContext> drawableImageContext_;
    Render::TreeRoot* renderRoot_ = nullptr;
    Ptr<Render::DisplayHandle> displayHandle_;
    Render::TreeContainer* topmostContainer_ = nullptr;

    MovieView view_;

    Array<Ptr<MediaObject>> mediaObjects_;
    Ptr<State> userEventHandler_;
    Ptr<State> fsCommandHandler_;
    Ptr<State> externalInterface_;
    mutable Ptr<Log> cachedLog_;
    Ptr<State> audioState_;
    uint64_t movieClockUs_ = 0;
    float accumulatedTime_ = 0.0f;
    float frameTime_ = kDefaultFrameTime;

    uint32_t mouseCount_ = 1;
    uint32_t controllerCount_ = 1;
    void* userData_ = nullptr;
    uint32_t instanceNameCounter_ = 0;

    uint64_t startTimeMs_ = 0;
    Array<Ptr<IntervalTimer>> intervalTimers_;
    int32_t lastTimerId_ = 0;

    uint32_t flags_ = 0;
    uint32_t flags2_ = 0;

    Array<RegisteredFont> registeredFonts_;
    Array<HeldResource> heldResources_;
    Ptr<MovieRoot> scriptRootKeep_;
    uint8_t captureCountdown_ = 0;
    uint32_t changeCounter_ = 0;
    uint32_t multitouchInputMode_ = 0;
    Ptr<ViewStats> viewStats_;
    KeyboardState keyboardStates_[InteractiveObjectMovie::kMaxControllers];
    DisplayObjectBase* stageObject_ = nullptr;
    IMECandidateListStyle* imeStyle_ = nullptr;

    // Display objects' side.
    Ptr<ASStringPool> stringPool_;
    MovieImplCharacterFactory* characterFactory_ = nullptr;
    InteractiveObject* playListHead_ = nullptr;
    InteractiveObject* optimizedPlayListHead_ = nullptr;
    Array<Ptr<DisplayObjectBase>> unloadList_;
    Array<Ptr<DisplayObjectBase>> topmostObjects_;
    Array<IndirectTransformEntry> indirectTransforms_;
    Render::PointF mousePositions_[InteractiveObjectMovie::kMaxControllers];
    InteractiveDragInfo drags_[InteractiveObjectMovie::kMaxControllers];
    uint32_t mouseButtons_[InteractiveObjectMovie::kMaxControllers] = {};
    uint32_t previousMouseButtons_[InteractiveObjectMovie::kMaxControllers] = {};
    uint8_t controllerFocusGroups_[16] = {};
    int32_t soundCatchUpCount_ = 0;
    // Live drawing contexts, newest first; each unlinks itself when it goes.
    DrawingContext* drawingContexts_ = nullptr;
    UnprojectionRecord unprojection_;

    // Input and focus (MovieImplInput.cpp, MovieImplFocus.cpp).
    void ProcessMouseRecord(const InputEventRecord& record, bool script3, FocusMoveRequest* request);
    void ProcessKeyRecord(const InputEventRecord& record, FocusMoveRequest* request);
    void UpdateMouseCursor(uint32_t mouse, InteractiveObject* object);
    MovieInputRoot* GetInputRoot() const;
    Render::PointF WindowToStageTwips(float x, float y) const;
    void StoreNormalizedViewPoint(const Render::PointF& twips);
    void SyncFocusGroupCount() const;
    void ChooseDirectionalEntry(FocusMoveRequest* request, FocusGroup* group, uint32_t key,
                                const Render::RectF& current);
    InputEventQueue inputQueue_;
    MouseState mouseStates_[InteractiveObjectMovie::kMaxControllers];
    MouseDragState dragStates_[InteractiveObjectMovie::kMaxControllers];
    Render::PointF normalizedViewPoint_;
    FocusGroup focusGroups_[FocusGroup::kMaxGroups];
    mutable uint32_t focusGroupCount_ = 1;
    bool focusRectsDirty_ = true;
    Ptr<Render::TreeContainer> focusRectContainer_;
};

} // namespace RIr
} // namespace Rediduduv
