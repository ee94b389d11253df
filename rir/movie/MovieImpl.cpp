// MovieImpl: construction and destruction, the levels, the script root link and the small
// operations of the movie's public interface.
#include "rir/movie/MovieImpl.h"

#include <cmath>
#include <new>

#include "kernel/Timer.h"
#include "kernel/log/Log.h"
#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/Sprite.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/movie/ViewStats.h"
#include "rir/state/LogState.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace RIr {

namespace {

// The movie's fallback set: forwards to the loader's set of the level-0 definition, which the
// movie learns only when level 0 is filled (and may change on restart).
class MovieImplDelegateStates : public StateSetImpl {
public:
    // A null target switches the forwarding off: GetState then answers null for whatever type is
    // asked.
    void SetTarget(StateSetImpl* target) { target_ = target; }
    State* GetState(int32_t type) const override { return target_ ? target_->GetState(type) : nullptr; }
    // Without a target the states array is left as the caller passed it, so a caller must put
    // nulls in it first if it reads entries that may go unfilled.
    void GetStates(State** states, const int32_t* types, uint32_t count) const override {
        if (target_)
            target_->GetStates(states, types, count);
    }

private:
    Ptr<StateSetImpl> target_;
};

// The cast is unchecked. It holds because the constructor gives the movie's state set a
// MovieImplDelegateStates as its delegate; putting another kind of set there would make this
// pointer invalid. Null stays null.
MovieImplDelegateStates* MovieImplDelegateOf(StateSetImpl* set) {
    return static_cast<MovieImplDelegateStates*>(set ? set->GetDelegate() : nullptr);
}

} // namespace

// Seconds per frame: a rate of 24 gives about 0.0417. The test is written as !(rate > 0) because a
// comparison with NaN is false, so NaN takes the default together with zero and negative rates.
float MovieImpl::FrameTimeForRate(float frameRate) {
    // A rate a file cannot sensibly hold must not reach the frame arithmetic.
    if (!(frameRate > 0.0f) || !std::isfinite(frameRate))
        return kDefaultFrameTime;
    float frameTime = 1.0f / frameRate;
    // The quotient needs its own check: a tiny positive rate such as 1e-39 passes the test above,
    // but its inverse, 1e39, exceeds the float range and becomes infinity.
    return (frameTime > 0.0f && std::isfinite(frameTime)) ? frameTime : kDefaultFrameTime;
}

// Null when the allocation fails or the render context could not be made. A missing tree root or
// top-most container is merely logged by the constructor and still yields a movie, which is why
// other methods test renderRoot_.
MovieImpl* MovieImpl::Create(Heap* heap, void* renderThreadObject) {
    Heap* where = heap ? heap : GetGlobalHeap();
    MovieImpl* movie = new (where) MovieImpl(where, renderThreadObject);
    if (movie && !movie->renderContext_) {
        movie->Release();
        return nullptr;
    }
    return movie;
}

// Made on the first request and kept for later ones; null when there is no render context. The
// void pointer given to Create must really point to a ThreadCommandQueue, since the cast here
// cannot check it.
Render::DrawableImageContext* MovieImpl::GetDrawableImageContext() {
    if (!drawableImageContext_ && renderContext_) {
        // Registers itself with the movie's context, which tells it of captures and shutdown.
        drawableImageContext_ = AdoptRef(new Render::DrawableImageContext(
            renderContext_, static_cast<Render::ThreadCommandQueue*>(renderThreadObject_)));
    }
    return drawableImageContext_.Get();
}

MovieImpl::MovieImpl(Heap* heap, void* renderThreadObject)
    : heap_(heap), renderThreadObject_(renderThreadObject) {
    // The list is circular with loadedDefs_ itself as the sentinel: it is empty when next points
    // back at the sentinel, which is how the destructor's loop knows it is done.
    loadedDefs_.prev = loadedDefs_.next = &loadedDefs_;

    // The context is built in memory from Memory::Alloc, so it must be ended with an explicit
    // destructor call and Memory::Free, here and in the destructor, and not with delete.
    void* contextMemory = Memory::Alloc(sizeof(Render::Context), Render::kContextStatId);
    if (contextMemory) {
        renderContext_ = new (contextMemory) Render::Context(GetGlobalHeap());
        // An invalid context is torn down at once, so a non-null renderContext_ means one that
        // passed this check. Create relies on that to tell success from failure.
        if (!renderContext_->IsValid()) {
            renderContext_->~Context();
            Memory::Free(contextMemory);
            renderContext_ = nullptr;
        }
    }
    if (renderContext_) {
        renderRoot_ = renderContext_->CreateRootNode();
        if (renderRoot_) {
            displayHandle_.Adopt(Render::DisplayHandle::Create(renderRoot_));
            topmostContainer_ = renderContext_->CreateContainerNode();
            if (topmostContainer_)
                renderRoot_->Insert(renderRoot_->GetChildCount(), topmostContainer_);
        }
        renderContext_->Capture();
    }
    if (!renderContext_ || !renderRoot_ || !topmostContainer_)
        Log::LogError(GetGlobalLog(), "MovieImpl: the render context or its tree root could not be made");

    // kFlagViewportSet is left clear, so level 0 may take its viewport from the size of its
    // definition as long as no viewport has been set.
    flags_ = kFlagDisplayChanged | kFlagFirstFramePending | kFlagMovieFocused;
    frameTime_ = kDefaultFrameTime;
    view_.SetBackgroundColor(0xFF000000u);

    // It starts without a target, so it finds no state until SetLevelMovie fills level 0 and
    // ApplyDelegateFromDef names one.
    Ptr<MovieImplDelegateStates> fallback = AdoptRef(new (heap_) MovieImplDelegateStates());
    stateSet_.Adopt(new (heap_) StateSetImpl(fallback.Get()));
    if (stateSet_)
        fontStates_.Adopt(new (heap_) FontStateSet(stateSet_.Get()));

    stringPool_.Adopt(new (heap_) ASStringPool(heap_));
    if (!stringPool_)
        Log::LogError(GetGlobalLog(), "MovieImpl: the string pool could not be made");

    startTimeMs_ = uint64_t(Timer::MicrosecondsNow() / 1000);
    viewStats_.Adopt(new (heap_) ViewStats());
}

// An object movie that is not a MovieImplObjectLink gives null, as does a null argument.
MovieImpl* MovieImpl::FromObjectMovie(DisplayObjectMovie* movie) {
    auto* link = dynamic_cast<MovieImplObjectLink*>(movie);
    return link ? link->GetMovie() : nullptr;
}

void MovieImpl::Release() const {
    // AtomicExchangeAdd returns the count before the change, so 1 means this call dropped the last
    // reference. With a count of 2 it returns 2, leaves 1 and the movie lives on.
    if (AtomicExchangeAdd(&refCount_, -1) != 1)
        return;
    // Keeps the script root's memory context until the destructor has finished, because the
    // destructor itself drops the script root. It is a local, so it can still be released after
    // delete this, when no member may be touched.
    Ptr<MemoryContext> memory;
    if (scriptRoot_)
        memory.Adopt(scriptRoot_->GetMemoryContext());
    delete this;
}

// Teardown goes from users to what they use: focus data, levels and script content first, then the
// render tree, its context, the loaded definitions and last the states. Moving a step means
// checking what the later ones still read.
MovieImpl::~MovieImpl() {
    // Focus indicators and tab lists hold nodes and objects of the render context: they go first.
    if (focusRectContainer_ && focusRectContainer_->GetChildCount() > 0)
        focusRectContainer_->Remove(0, focusRectContainer_->GetChildCount());
    focusRectContainer_ = nullptr;
    for (FocusGroup& group : focusGroups_) {
        group.rectNode = nullptr;
        group.ClearTabList();
        group.modalClip = nullptr;
        group.focused.Clear();
    }
    DetachDrawingContexts();
    if (imeStyle_) {
        imeStyle_->~IMECandidateListStyle();
        Memory::Free(imeStyle_);
        imeStyle_ = nullptr;
    }
    stageObject_ = nullptr;
    ProcessUnloadQueue();

    ClearIntervalTimers();
    for (const Ptr<MediaObject>& object : mediaObjects_)
        object->Stop();
    mediaObjects_.Clear();
    if (rootMovie_)
        rootMovie_->StopActiveSounds();
    flags_ |= kFlagPlayListRebuild;

    if (rootMovie_ && scriptRoot_)
        scriptRoot_->UnloadRootMovie();
    // The script root empties the levels; whatever is left goes here.
    for (size_t i = levels_.GetSize(); i-- > 0;)
        RemoveLevelNode(levels_[i].sprite);
    {
        // The sprites are released from a local array at the end of the block, so code that runs
        // during their destruction finds levels_ already empty. rootMovie_ is a raw pointer to one
        // of them and is nulled before that happens.
        Array<LevelEntry> levels;
        levels.Swap(levels_);
        rootMovie_ = nullptr;
    }
    // A second pass, for objects queued while the levels were being emptied.
    ProcessUnloadQueue();
    ClearDisplayObjectLists();

    loadQueue_.CancelAll(GetLog());

    // The records hold script values: they go while the script side still exists.
    ClearStickyVariables();
    // Host values that outlive the movie must not reach into it later.
    if (objectInterface_) {
        objectInterface_->OrphanAllValues();
        delete objectInterface_;
        objectInterface_ = nullptr;
    }

    if (scriptRoot_)
        scriptRoot_->ShutdownMovieContent();
    // Both references go before the render context: display objects the script side still holds
    // release their nodes into it.
    scriptRoot_.Clear();
    scriptRootKeep_.Clear();
    ClearDisplayObjectLists();

    displayHandle_.Clear();
    // Both nodes are raw pointers that own the reference from their creation, so they are released
    // by hand, and while the context they belong to still exists.
    if (topmostContainer_)
        topmostContainer_->Release();
    if (renderRoot_)
        renderRoot_->Release();
    topmostContainer_ = nullptr;
    renderRoot_ = nullptr;
    if (renderContext_) {
        // The argument asks for a wait, so the context is not destroyed while rendering with it is
        // still being shut down.
        renderContext_->ShutdownRendering(true);
        renderContext_->~Context();
        Memory::Free(renderContext_);
        renderContext_ = nullptr;
    }
    // After the render context: its snapshots still hold shapes and images that live in the
    // heaps of the loaded movies' definitions.
    heldResources_.Clear();
    registeredFonts_.Clear();
    // Each entry is unlinked from the head before it is destroyed. The prev links are not kept up
    // in this loop, so the sentinel is reset afterwards.
    while (loadedDefs_.next != &loadedDefs_) {
        LoadedDefEntry* entry = loadedDefs_.next;
        loadedDefs_.next = entry->next;
        DestroyLoadedDefEntry(entry);
    }
    loadedDefs_.prev = loadedDefs_.next = &loadedDefs_;

    // The states go this late because GetLog, which the load queue's cancelling uses above, still
    // reads the state set.
    userEventHandler_.Clear();
    fsCommandHandler_.Clear();
    externalInterface_.Clear();
    audioState_.Clear();
    cachedLog_.Clear();
    fontStates_.Clear();
    stateSet_.Clear();
    mainDef_.Clear();
    viewStats_.Clear();
    scriptRootKeep_.Clear();
}

void MovieImpl::AttachScriptRoot(MovieRoot* root) {
    scriptRoot_ = root;
    scriptRootKeep_ = root;
    // Made once: attaching a different root later keeps the first interface. The movie owns it and
    // deletes it in its destructor.
    if (root && !objectInterface_)
        objectInterface_ = root->CreateObjectInterface();
    // Focus options in bits 22-23 and 28-29 start at 1.
    flags_ = (flags_ & ~((3u << 22) | (3u << 28))) | (1u << 22) | (1u << 28);
}

// During an advance the cached log is returned without a lookup, so a log state installed
// meanwhile takes effect afterwards. Otherwise there are three results: null without a log state,
// the global log when the state has none of its own, or the state's log. Callers must expect null.
Log* MovieImpl::GetLog() const {
    if (flags_ & kFlagAdvancing)
        return cachedLog_.Get();
    Ptr<LogState> state = stateSet_ ? AdoptRef(stateSet_->GetLogState()) : Ptr<LogState>();
    Log* log = state ? state->GetLog() : nullptr;
    if (state && !log)
        log = GetGlobalLog();
    cachedLog_ = log;
    return log;
}

void MovieImpl::ApplyDelegateFromDef(MovieDef* def) {
    if (MovieImplDelegateStates* fallback = MovieImplDelegateOf(stateSet_.Get()))
        fallback->SetTarget(def ? def->GetLoaderStateSet() : nullptr);
}

// Keeps levels_ sorted by level with no level twice. With levels 0, 2 and 5 present, level 3 goes
// in at index 2. False means a null sprite, a level already filled or an array that could not
// grow.
bool MovieImpl::SetLevelMovie(int32_t level, DisplayObjContainer* sprite, MovieDef* levelDef) {
    if (!sprite)
        return false;
    size_t index = 0;
    while (index < levels_.GetSize() && levels_[index].level < level)
        ++index;
    if (index < levels_.GetSize() && levels_[index].level == level)
        return false;

    flags_ |= kFlagFirstFramePending;
    if (!levels_.InsertAt(index, LevelEntry{level, Ptr<DisplayObjContainer>(sprite)}))
        return false;
    // Level nodes come before the top-most container, in level order.
    if (renderRoot_ && sprite->GetRenderNode()) {
        // Before the node of the next level that has one, else before the top-most container.
        size_t childCount = renderRoot_->GetChildCount();
        // The value childCount stands for "no place found yet". With root children for level 0,
        // level 5 and the top-most container, a new level 3 finds the node of level 5 at index 1
        // and goes in there. Higher levels without a node are passed over.
        size_t at = childCount;
        for (size_t next = index + 1; next < levels_.GetSize() && at == childCount; ++next) {
            Render::TreeNode* nextNode = levels_[next].sprite->PeekRenderNode();
            for (size_t c = 0; nextNode && c < childCount; ++c)
                if (renderRoot_->GetChild(c) == nextNode) {
                    at = c;
                    break;
                }
        }
        // Reached with at unchanged when no higher level has a node in the tree. Should the
        // top-most container be absent as well, at stays childCount and the node is appended.
        for (size_t c = 0; at == childCount && c < childCount; ++c)
            if (renderRoot_->GetChild(c) == topmostContainer_)
                at = c;
        renderRoot_->Insert(at, sprite->GetRenderNode());
    }
    sprite->OnInsertionAsLevel(level);

    if (level == 0) {
        rootMovie_ = sprite;
        MovieDef* def = levelDef ? levelDef : sprite->GetResourceMovieDef();
        // Must be set before SetViewport below, which takes the frame size from mainDef_.
        mainDef_ = def;
        ApplyDelegateFromDef(def);
        if (def && viewStats_)
            viewStats_->SetMovieName(def->GetFileURL() ? def->GetFileURL() : "");
        if (def) {
            float rate = def->GetFrameRate();
            frameTime_ = FrameTimeForRate(rate);
            // A usable rate can also convert to the default time, so the rate itself is tested
            // again before the warning is given.
            if (frameTime_ == kDefaultFrameTime && !(rate > 0.0f && std::isfinite(rate)))
                Log::LogContentWarning(GetLog(), "MovieImpl: frame rate %g of '%s' is unusable; 12 is used",
                                       double(rate), def->GetFileURL() ? def->GetFileURL() : "");
            // The default shows the movie at its own size: a definition of 550 by 400 gives a 550
            // by 400 buffer with the view at 0, 0 covering it. Fractions of a pixel are cut off.
            if (!(flags_ & kFlagViewportSet)) {
                int32_t w = int32_t(def->GetWidth());
                int32_t h = int32_t(def->GetHeight());
                Viewport viewport(w, h, 0, 0, w, h);
                SetViewport(viewport);
                // The default is not the host's choice: the host's first viewport still counts.
                flags_ &= ~kFlagViewportSet;
            }
        }
    }
    flags_ |= kFlagDisplayChanged;
    return true;
}

// When the level-0 object is not itself a Sprite, the script root is asked for the one that stands
// for the root.
Sprite* MovieImpl::GetRootSprite() const {
    if (auto* sprite = dynamic_cast<Sprite*>(rootMovie_))
        return sprite;
    return rootMovie_ && scriptRoot_ ? scriptRoot_->GetRootSprite() : nullptr;
}

DisplayObjContainer* MovieImpl::GetLevelMovie(int32_t level) const {
    for (const LevelEntry& entry : levels_)
        if (entry.level == level)
            return entry.sprite.Get();
    return nullptr;
}

// The node is looked up because its index shifts as other levels come and go. Nothing happens when
// the sprite has no node or the node is not under the root.
void MovieImpl::RemoveLevelNode(DisplayObjContainer* sprite) {
    Render::TreeNode* node = sprite ? sprite->PeekRenderNode() : nullptr;
    if (!node || !renderRoot_)
        return;
    for (size_t i = 0; i < renderRoot_->GetChildCount(); ++i)
        if (renderRoot_->GetChild(i) == node) {
            renderRoot_->Remove(i, 1);
            return;
        }
}

// Level 0 takes the whole movie down, every other level included, and returns true even when
// nothing was loaded. Another level goes alone, and false means it was not filled.
bool MovieImpl::UnloadLevel(int32_t level) {
    if (level != 0) {
        for (size_t i = 0; i < levels_.GetSize(); ++i) {
            if (levels_[i].level != level)
                continue;
            // This reference keeps the sprite alive through the unload event, the script actions
            // and the removal of its array entry, up to RemoveLevelNode.
            Ptr<DisplayObjContainer> sprite = levels_[i].sprite;
            // The event comes first and the actions are flushed before the display list is
            // cleared, so unload handlers still find the children in place.
            sprite->OnEventUnload();
            if (scriptRoot_)
                scriptRoot_->FlushActions();
            sprite->ClearDisplayList();
            // The callbacks may have changed the array: find the entry again.
            for (size_t j = 0; j < levels_.GetSize(); ++j)
                if (levels_[j].sprite == sprite) {
                    levels_.RemoveAt(j);
                    break;
                }
            flags_ |= kFlagFirstFramePending;
            RemoveLevelNode(sprite);
            return true;
        }
        return false;
    }

    // Dropped first, so that no drag goes on naming an object of the levels about to be unloaded.
    for (InteractiveDragInfo& drag : drags_)
        drag = InteractiveDragInfo();
    ClearIntervalTimers();
    while (!levels_.IsEmpty()) {
        // The highest level goes first and level 0 last. The back entry is read afresh in each
        // round and then searched for by sprite, since the callbacks may have added or removed
        // levels.
        Ptr<DisplayObjContainer> sprite = levels_.Back().sprite;
        sprite->OnEventUnload();
        if (scriptRoot_)
            scriptRoot_->FlushActions();
        sprite->ClearDisplayList();
        for (size_t j = levels_.GetSize(); j-- > 0;)
            if (levels_[j].sprite == sprite) {
                levels_.RemoveAt(j);
                break;
            }
    }
    // Clears the movie's own containers out together with any level nodes left; they are put back
    // below.
    if (renderRoot_ && renderRoot_->GetChildCount() > 0)
        renderRoot_->Remove(0, renderRoot_->GetChildCount());
    rootMovie_ = nullptr;
    frameTime_ = kDefaultFrameTime;
    flags_ |= kFlagFirstFramePending;
    // The movie's own containers stay after the levels: top-most objects, then focus indicators.
    if (renderRoot_ && topmostContainer_)
        renderRoot_->Insert(renderRoot_->GetChildCount(), topmostContainer_);
    if (renderRoot_ && focusRectContainer_)
        renderRoot_->Insert(renderRoot_->GetChildCount(), focusRectContainer_.Get());
    return true;
}

void MovieImpl::ClearIntervalTimers() {
    for (const Ptr<IntervalTimer>& timer : intervalTimers_)
        if (timer)
            timer->Clear();
    intervalTimers_.Clear();
}

void MovieImpl::Restart(bool advanceAfter) {
    if (!rootMovie_)
        return;
    flags2_ |= kFlag2Restarting;
    ProcessUnloadQueue();
    // Held locally so that the definition survives the teardown and can be given to SetRootMovie
    // again.
    Ptr<MovieDef> def = mainDef_;

    // The index is checked again because unloading one level may remove others: the handlers can
    // change the array, and level 0 empties it.
    for (size_t i = levels_.GetSize(); i-- > 0;)
        if (i < levels_.GetSize())
            UnloadLevel(levels_[i].level);
    // Repeated for the case where level 0 was not in the array: the drags, timers, render children
    // and frame time are reset even when no level is left.
    UnloadLevel(0);
    levels_.Clear();

    loadQueue_.CancelAll(GetLog());
    ClearPlayList();

    for (const Ptr<MediaObject>& object : mediaObjects_)
        object->Stop();
    mediaObjects_.Clear();
    if (scriptRoot_)
        scriptRoot_->ShutdownMovieContent();
    {
        // Swapped out so that indirectTransforms_ is already empty while the old entries are being
        // destroyed.
        Array<IndirectTransformEntry> dropped;
        dropped.Swap(indirectTransforms_);
    }
    for (InteractiveDragInfo& drag : drags_)
        drag = InteractiveDragInfo();
    // Mouse and keyboard states and the focus groups start afresh.
    ResetInputStates();
    // The mask is 0x3FFFFF: bits 0 to 21 keep their values and the higher ones are cleared.
    flags_ &= (1u << 22) - 1;
    // Collects what the old content left behind before the new root movie is set up.
    if (scriptRoot_)
        scriptRoot_->ForceCollectGarbage(MovieRoot::kCollectFull);
    flags2_ &= ~kFlag2Restarting;

    if (scriptRoot_ && def)
        scriptRoot_->SetRootMovie(def);
    // UnloadLevel(0) set this to null, so a value here means that SetRootMovie has filled level 0
    // again.
    if (rootMovie_) {
        if (userEventHandler_)
            for (uint32_t mouse = 0; mouse < mouseCount_; ++mouse) {
                SendUserEvent(kUserEventRestartA, mouse);
                SendUserEvent(kUserEventRestartB, mouse);
            }
        // Reset once more, because the new root and the user-event handler have run since
        // ResetInputStates and may have left key state behind.
        for (KeyboardState& keyboard : keyboardStates_)
            keyboard.Reset();
        if (advanceAfter)
            Advance(0.0f, 0, true);
        if (scriptRoot_)
            scriptRoot_->ForceCollectGarbage(MovieRoot::kCollectFull);
    }
}

void MovieImpl::GotoFrame(uint32_t frame) {
    if (rootMovie_)
        rootMovie_->GotoFrame(frame);
}

void MovieImpl::SetPlayState(PlayState state) {
    if (rootMovie_)
        rootMovie_->SetPlayState(state);
}

// Any state of the root movie other than kPlaying is reported as kStopped, and so is having no
// root movie.
MovieImpl::PlayState MovieImpl::GetPlayState() const {
    if (!rootMovie_)
        return kStopped;
    return rootMovie_->GetPlayState() == kPlaying ? kPlaying : kStopped;
}

uint32_t MovieImpl::GetCurrentFrame() const {
    return rootMovie_ ? rootMovie_->GetCurrentFrame() : 0;
}

bool MovieImpl::HasLooped() const {
    return rootMovie_ && rootMovie_->HasLooped();
}

bool MovieImpl::GetVisible() const {
    return rootMovie_ && rootMovie_->GetVisible();
}

void MovieImpl::SetVisible(bool visible) {
    if (rootMovie_)
        rootMovie_->SetVisible(visible);
}

void MovieImpl::ApplyViewToRoot() {
    if (renderRoot_)
        view_.ApplyToRoot(renderRoot_);
}

void MovieImpl::SetViewport(const Viewport& viewport) {
    Render::RectF frameRect;
    const Render::RectF* frame = nullptr;
    if (mainDef_) {
        // The frame is in twips, 20 to the pixel: 550 by 400 pixels become 11000 by 8000. Before
        // level 0 is filled there is no definition and the view gets a null frame.
        frameRect = Render::RectF(0.0f, 0.0f, float(mainDef_->GetWidth()) * 20.0f,
                                  float(mainDef_->GetHeight()) * 20.0f);
        frame = &frameRect;
    }
    MovieViewUpdate update = view_.SetViewport(viewport, frame);
    // Set before the early return, so a viewport that the view does not apply still counts as
    // chosen and level 0 will not replace it.
    flags_ |= kFlagViewportSet;
    if (!update.applied)
        return;
    if (update.notifyScript && scriptRoot_)
        scriptRoot_->OnViewportChanged();
    ApplyViewToRoot();
    flags_ |= kFlagDirty;
    if (update.updateLevels)
        for (size_t i = 0; i < levels_.GetSize(); ++i) {
            // The reference keeps the level alive during the call, and the loop reads the size
            // anew in each round, so a change to the array does not break it.
            Ptr<DisplayObjContainer> level = levels_[i].sprite;
            level->UpdateViewAndProjection();
        }
}

// The handler runs inside this call and may call back into the movie, so the movie must be in a
// consistent state before an event is sent. Without a handler the event is dropped.
void MovieImpl::SendUserEvent(uint32_t type, uint32_t mouseIndex, uint32_t cursor) {
    // Cached by the advance; before the first advance the set is asked.
    Ptr<State> state = userEventHandler_;
    if (!state && stateSet_)
        state.Adopt(stateSet_->GetState(kStateUserEventHandler));
    // The type-4 slot may hold a host state that takes no events.
    auto* handler = dynamic_cast<UserEventHandler*>(state.Get());
    if (!handler)
        return;
    MovieUserEvent event;
    event.type = type;
    event.mouseIndex = mouseIndex;
    event.cursor = cursor;
    handler->HandleEvent(this, event);
}

void MovieImpl::SetViewScaleMode(uint32_t mode) {
    SendUserEvent(MovieView::GetScaleModeUserEvent(mode), 0);
    view_.SetViewScaleMode(mode);
    // A copy, because SetViewport takes a reference and passes it to the very view this viewport
    // comes from. Setting the same viewport again makes the new mode take effect.
    Viewport current = view_.GetViewport();
    SetViewport(current);
}

void MovieImpl::SetViewAlignment(uint32_t alignment) {
    view_.SetViewAlignment(alignment);
    Viewport current = view_.GetViewport();
    SetViewport(current);
}

void MovieImpl::ShutdownRenderContext(bool wait) {
    if (renderContext_)
        renderContext_->ShutdownRendering(wait);
}

// A movie without a render context has nothing to wait for and counts as shut down.
bool MovieImpl::IsRenderContextShutDown() const {
    return !renderContext_ || renderContext_->IsShutdownComplete();
}

// Returns the pause state after the call, not success. When the view reports no change, neither
// the play list nor the media objects are told. The start time is passed by address so that the
// view can adjust it.
bool MovieImpl::SetPause(bool pause) {
    uint64_t nowMs = uint64_t(Timer::MicrosecondsNow() / 1000);
    if (!view_.SetPause(pause, nowMs, &startTimeMs_))
        return IsPaused();
    if (pause)
        flags_ |= kFlagPaused;
    else
        flags_ &= ~kFlagPaused;
    // Successor held before each call: a pause handler may take an object out of the list.
    Ptr<InteractiveObject> object = playListHead_;
    while (object) {
        Ptr<InteractiveObject> next = object->GetPlayNext();
        object->SetPause(pause);
        // With A, B and C in the list, if A's handler removes B, the held successor B is no longer
        // in the list while A still is, so A is asked again and gives C.
        if (next && !next->IsInPlayList() && object->IsInPlayList())
            next = object->GetPlayNext();
        object = next;
    }
    // Iterates over a copy, so a media object that changes mediaObjects_ while being paused does
    // not upset the loop.
    Array<Ptr<MediaObject>> media(mediaObjects_);
    for (const Ptr<MediaObject>& m : media)
        m->Pause(pause);
    return IsPaused();
}

void MovieImpl::SetBackgroundColor(uint32_t argb) {
    if (view_.GetBackgroundColor() == argb)
        return;
    view_.SetBackgroundColor(argb);
    if (renderRoot_)
        renderRoot_->SetBackgroundColor(argb);
}

// The view works the alpha into its packed colour. Comparing the colour before and after leaves
// the render root alone when the result is the same.
void MovieImpl::SetBackgroundAlpha(float alpha) {
    uint32_t before = view_.GetBackgroundColor();
    view_.SetBackgroundAlpha(alpha);
    if (renderRoot_ && view_.GetBackgroundColor() != before)
        renderRoot_->SetBackgroundColor(view_.GetBackgroundColor());
}

// Resetting clears just the movie's own flag. Changes still pending in the render context are not
// touched, so the next call can report dirty again.
bool MovieImpl::GetDirtyFlag(bool reset) {
    bool dirty = (flags_ & kFlagDirty) || (renderContext_ && renderContext_->HasChanges());
    if (reset)
        flags_ &= ~kFlagDirty;
    return dirty;
}

// This and the two methods below do nothing until a script root is attached; a request made
// earlier is not remembered.
void MovieImpl::ForceCollectGarbage(int32_t kind) {
    if (scriptRoot_)
        scriptRoot_->ForceCollectGarbage(kind);
}

void MovieImpl::SuspendGarbageCollection(bool suspend) {
    if (scriptRoot_)
        scriptRoot_->SuspendGarbageCollection(suspend);
}

void MovieImpl::ScheduleGarbageCollection(int32_t kind) {
    if (scriptRoot_)
        scriptRoot_->ScheduleGarbageCollection(kind);
}

void MovieImpl::ForwardToScriptRoot(void* a, void* b) {
    if (scriptRoot_) {
        scriptRoot_->ForwardA(a, b);
        scriptRoot_->ForwardB(a, b);
    }
}

void MovieImpl::SetAutoOrients(bool on) {
    flags_ = on ? (flags_ | kFlagAutoOrients) : (flags_ & ~kFlagAutoOrients);
}

void MovieImpl::SetVerboseAction(bool on) {
    flags_ = on ? (flags_ | kFlagVerboseAction) : (flags_ & ~kFlagVerboseAction);
}

void MovieImpl::SetActionErrorsSuppressed(bool on) {
    flags_ = on ? (flags_ | kFlagActionErrorsSuppressed) : (flags_ & ~kFlagActionErrorsSuppressed);
}

} // namespace RIr
} // namespace Rediduduv
