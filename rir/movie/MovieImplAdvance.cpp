// MovieImpl advance: turning elapsed time into frame steps with catch-up, firing script timers,
// advancing media objects, and capturing the render tree for the render thread.
#include <cmath>

#include "kernel/Timer.h"
#include "kernel/log/Log.h"
#include "kernel/thread/QuitPoll.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeNode.h"
#include "render/context/tree/TreeRoot.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/font/FontManager.h"
#include "rir/movie/MovieImpl.h"
#include "rir/sound/AudioState.h"
#include "rir/sound/SoundRenderer.h"
#include "rir/state/ActionControl.h"
#include "rir/state/LogState.h"

namespace Rediduduv {
namespace RIr {

namespace {

// The ten states of one advance, fetched in one call.
constexpr int32_t kMovieAdvanceStateTypes[10] = {kStateUserEventHandler,
                                                 kStateFSCommandHandler,
                                                 kStateExternalInterface,
                                                 kStateActionControl,
                                                 kStateLog,
                                                 kStateFontLib,
                                                 kStateFontMap,
                                                 kStateFontProvider,
                                                 kStateTranslator,
                                                 kStateAudio};

// Seconds to microseconds for the movie clock; the argument is finite and not negative.
uint64_t MovieAdvanceToMicroseconds(double seconds) {
    double us = seconds * 1000000.0;
    return us >= 1.8e19 ? UINT64_MAX : uint64_t(us);
}

// The inverse of an affine 3D matrix; false (out untouched) when it is singular.
bool MovieAdvanceInvert3D(Render::Matrix3x4* out, const Render::Matrix3x4& m) {
    const float(*a)[4] = m.M;
    float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (det == 0.0f || !std::isfinite(det))
        return false;
    float r = 1.0f / det;
    Render::Matrix3x4 inv(Render::Matrix3x4::NoInitTag{});
    inv.M[0][0] = c00 * r;
    inv.M[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * r;
    inv.M[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * r;
    inv.M[1][0] = c01 * r;
    inv.M[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * r;
    inv.M[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * r;
    inv.M[2][0] = c02 * r;
    inv.M[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * r;
    inv.M[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * r;
    for (int i = 0; i < 3; ++i)
        inv.M[i][3] = -(inv.M[i][0] * a[0][3] + inv.M[i][1] * a[1][3] + inv.M[i][2] * a[2][3]);
    *out = inv;
    return true;
}

// The product of the node matrices from node up to the root (root excluded; the node nearest the
// root applies last), whether one of them is 3D, and how many nodes were walked.
struct MovieAdvanceChain {
    Render::Matrix3x4 matrix;
    bool is3D = false;
    int32_t length = 0;
};

MovieAdvanceChain MovieAdvanceChainProduct(Render::TreeNode* node, const Render::TreeNode* root) {
    MovieAdvanceChain chain;
    // A cycle cannot form in the tree; the bound only guards against a corrupted one.
    for (int32_t guard = 0; node && node != root && guard < 100000; node = node->GetParent(), ++guard) {
        const Render::NodeData* data = node->GetReadOnlyData();
        chain.matrix.Append(data->matrix);
        chain.is3D = chain.is3D || data->Is3D();
        ++chain.length;
    }
    return chain;
}

} // namespace

void MovieImpl::UpdateIndirectTransforms() {
    Render::TreeNode* root = renderRoot_;
    for (size_t i = 0; i < indirectTransforms_.GetSize(); ++i) {
        IndirectTransformEntry& entry = indirectTransforms_[i];
        DisplayObjectBase* object = entry.object.Get();
        Render::TreeNode* node = object ? object->PeekRenderNode() : nullptr;
        const IndirectTransformData* own = object ? object->GetIndirectTransformData() : nullptr;
        if (!node || !own)
            continue;
        // Every entry is recomputed; the node is written only when its matrix really changes, so
        // an unchanged tree records no change and the capture stays quiet.
        MovieAdvanceChain logical = MovieAdvanceChainProduct(entry.parentNode.Get(), root);
        MovieAdvanceChain actual = MovieAdvanceChainProduct(node->GetParent(), root);
        entry.chainLength = logical.length;
        const Render::NodeData* data = node->GetReadOnlyData();
        if (own->is3D || logical.is3D || actual.is3D) {
            Render::Matrix3x4 inverse;
            if (!MovieAdvanceInvert3D(&inverse, actual.matrix))
                continue;
            Render::Matrix3x4 result = inverse;
            result.Prepend(logical.matrix);
            result.Prepend(own->matrix);
            if (!result.IsFinite() || (data->Is3D() && data->matrix == result))
                continue;
            node->SetMatrix3D(result);
        } else {
            Render::Matrix2x4 result = actual.matrix.ToMatrix2x4().GetInverse();
            result.Prepend(logical.matrix.ToMatrix2x4());
            result.Prepend(own->matrix.ToMatrix2x4());
            if (!result.IsFinite() || (!data->Is3D() && data->GetMatrix() == result))
                continue;
            if (data->Is3D())
                node->ClearMatrix3D();
            node->SetMatrix(result);
        }
    }
}

void MovieImpl::FetchStates(uint32_t* fontChangeMask) {
    State* states[10] = {};
    if (stateSet_)
        stateSet_->GetStates(states, kMovieAdvanceStateTypes, 10);
    userEventHandler_.Adopt(states[0]);
    fsCommandHandler_.Adopt(states[1]);
    externalInterface_.Adopt(states[2]);
    Ptr<State> actionControl = AdoptRef(states[3]);
    Ptr<State> logState = AdoptRef(states[4]);
    Ptr<State> fontLib = AdoptRef(states[5]);
    Ptr<State> fontMap = AdoptRef(states[6]);
    Ptr<State> fontProvider = AdoptRef(states[7]);
    Ptr<State> translator = AdoptRef(states[8]);
    audioState_.Adopt(states[9]);

    if (logState) {
        Log* log = static_cast<LogState*>(logState.Get())->GetLog();
        cachedLog_ = log ? log : GetGlobalLog();
    } else {
        cachedLog_ = nullptr;
    }
    *fontChangeMask = fontStates_ ? fontStates_->SetStates(fontLib, fontMap, fontProvider, translator) : 0;

    flags_ |= kFlagAdvancing;
    flags_ &= ~kFlagActionCopied;
    if (actionControl) {
        uint32_t bits = static_cast<ActionControl*>(actionControl.Get())->GetActionFlags();
        if (bits & ActionControl::kVerboseAction)
            flags_ |= kFlagVerboseAction;
        if (bits & ActionControl::kActionErrorsSuppressed)
            flags_ |= kFlagActionErrorsSuppressed;
        if (bits & ActionControl::kOption2)
            flags_ |= kFlagActionOption2;
        if (bits & ActionControl::kOption3)
            flags_ |= kFlagActionOption3;
        if (bits & ActionControl::kOption4)
            flags_ |= kFlagActionOption4;
    }
}

void MovieImpl::ReleaseAdvanceStates() {
    audioState_.Clear();
}

float MovieImpl::AdvanceTimers(float timeToNext) {
    if (intervalTimers_.IsEmpty())
        return timeToNext;
    uint64_t earliest = MovieAdvanceToMicroseconds(double(frameTime_));
    bool anyInactive = false;
    for (size_t i = 0; i < intervalTimers_.GetSize(); ++i) {
        // Held across the call: a timer's script may clear the movie's timers.
        Ptr<IntervalTimer> timer = intervalTimers_[i];
        if (!timer || !timer->IsActive()) {
            anyInactive = true;
            continue;
        }
        timer->Invoke(this, frameTime_);
        uint64_t wait = timer->GetNextInvokeTime() - movieClockUs_;
        if (wait < earliest)
            earliest = wait;
    }
    if (anyInactive) {
        size_t kept = 0;
        for (size_t i = 0; i < intervalTimers_.GetSize(); ++i) {
            Ptr<IntervalTimer> timer = intervalTimers_[i];
            if (!timer)
                continue;
            if (!timer->IsActive()) {
                timer->Clear();
                continue;
            }
            if (kept != i)
                intervalTimers_[kept] = timer;
            ++kept;
        }
        while (intervalTimers_.GetSize() > kept)
            intervalTimers_.PopBack();
        if (intervalTimers_.IsEmpty())
            intervalTimers_.Clear();
    }
    return float(double(earliest) / 1000000.0);
}

float MovieImpl::AdvanceMediaObjects(float timeToNext) {
    if (mediaObjects_.GetSize() == 0)
        return timeToNext;
    // A counted copy: an advance may register or close other objects (a script callback
    // playing or closing another stream) without disturbing the walk.
    Array<Ptr<MediaObject>> walk(mediaObjects_);
    for (size_t i = 0; i < walk.GetSize(); ++i) {
        MediaObject* object = walk[i].Get();
        object->Advance();
        if (object->IsActive()) {
            float t = object->GetTimeToNextUpdate();
            if (t < timeToNext)
                timeToNext = t;
        } else {
            object->Stop();
            RemoveMediaObject(object);
        }
    }
    return timeToNext;
}

float MovieImpl::Advance(float deltaSeconds, int32_t frameCatchUpCount, bool capture) {
    if (flags_ & kFlagPaused) {
        if (capture)
            Capture(true);
        return kPausedAdvanceResult;
    }
    if (!rootMovie_) {
        if (capture)
            Capture(true);
        return mainDef_ ? FrameTimeForRate(mainDef_->GetFrameRate()) : 0.0f;
    }

    // The frame's script runs on one time: past the time-out, the running script ends and the
    // script after it starts the time again.
    QuitPoll::ScriptTimeScope scriptTime;
    ReleaseExpiredHeldResources();
    flags_ |= kFlagStatesFetched;
    uint32_t fontChangeMask = 0;
    FetchStates(&fontChangeMask);

    for (LoadedDefEntry* entry = GetFirstLoadedDef(); entry; entry = GetNextLoadedDef(entry)) {
        if (entry->flag || !entry->def)
            continue;
        entry->framesLoaded = entry->def->GetLoadingFrame();
        entry->bytesLoaded = entry->def->GetBytesLoaded();
    }

    if (mainDef_ && mainDef_->GetLoadingFrame() == 0) {
        flags_ &= ~kFlagAdvancing;
        ReleaseAdvanceStates();
        return 0.0f;
    }

    if ((fontChangeMask & 0xFF) || (flags2_ & kFlag2FontsChanged)) {
        // The next request searches again.
        for (LoadedDefEntry* entry = GetFirstLoadedDef(); entry; entry = GetNextLoadedDef(entry))
            if (entry->fontManager)
                entry->fontManager->CleanCache();
    }
    if (fontChangeMask || (flags2_ & kFlag2FontsChanged)) {
        for (size_t i = 0; i < levels_.GetSize(); ++i) {
            Ptr<DisplayObjContainer> level = levels_[i].sprite;
            level->SetFontChangeFlags(fontChangeMask);
        }
    }

    if (!IsRootFrameLoaded()) {
        if (capture)
            Capture(true);
        flags_ &= ~kFlagAdvancing;
        ReleaseAdvanceStates();
        return 0.0f;
    }

    if (flags_ & kFlagFirstFramePending) {
        flags_ &= ~kFlagFirstFramePending;
        for (size_t i = levels_.GetSize(); i-- > 0;) {
            if (i >= levels_.GetSize())
                continue;
            Ptr<DisplayObjContainer> level = levels_[i].sprite;
            level->ExecuteFirstFrame();
        }
        if (scriptRoot_)
            scriptRoot_->FlushActions();
        ProcessUnloadQueue();
        ProcessLoadQueue();
    }

    // A negative or non-finite delta counts as no time.
    if (!(deltaSeconds > 0.0f) || !std::isfinite(deltaSeconds))
        deltaSeconds = 0.0f;
    movieClockUs_ += MovieAdvanceToMicroseconds(double(deltaSeconds));
    accumulatedTime_ += deltaSeconds;
    const int64_t processStart = Timer::CounterNow();

    float timeToNext = frameTime_;
    timeToNext = AdvanceTimers(timeToNext);
    timeToNext = AdvanceMediaObjects(timeToNext);
    if (AudioState* audio = AudioState::FromState(audioState_.Get()))
        if (SoundRenderer* sound = audio->GetRenderer()) {
            float soundWait = sound->Update();
            if (soundWait < timeToNext)
                timeToNext = soundWait;
        }
    ProcessInput();

    bool frameStepped = false;
    if (accumulatedTime_ >= frameTime_) {
        if (scriptRoot_)
            scriptRoot_->FlushActions();
        // A streaming sound that fell behind asks for frames to be caught up; the request is
        // used once, and never narrows an unlimited count.
        if (soundCatchUpCount_ > 0 && frameCatchUpCount >= 0 && soundCatchUpCount_ > frameCatchUpCount)
            frameCatchUpCount = soundCatchUpCount_;
        soundCatchUpCount_ = 0;
        const bool catchUp = frameCatchUpCount != 0;
        int32_t remaining = frameCatchUpCount;
        for (;;) {
            if (catchUp) {
                float next = accumulatedTime_ - frameTime_;
                // A huge backlog loses precision: stop counting down a time that no longer
                // shrinks, so a bad delta cannot keep the loop going.
                accumulatedTime_ = next < accumulatedTime_ ? next : std::fmod(accumulatedTime_, frameTime_);
            } else {
                accumulatedTime_ = std::fmod(accumulatedTime_, frameTime_);
            }
            float position = accumulatedTime_ < frameTime_ ? accumulatedTime_ / frameTime_ : 0.0f;
            AdvanceAllObjects(true, position);
            timeToNext = AdvanceMediaObjects(timeToNext);
            if (scriptRoot_)
                scriptRoot_->FlushActions();
            ProcessUnloadQueue();
            ProcessLoadQueue();
            int32_t before = remaining--;
            if (before == 0 || accumulatedTime_ < frameTime_)
                break;
        }
        flags_ |= kFlagDisplayChanged;
        frameStepped = true;
    } else {
        AdvanceAllObjects(false, accumulatedTime_ / frameTime_);
        accumulatedTime_ = std::fmod(accumulatedTime_, frameTime_);
        if (scriptRoot_)
            scriptRoot_->FlushActions();
        ProcessUnloadQueue();
        ProcessLoadQueue();
    }

    if (scriptRoot_)
        scriptRoot_->AdvanceFrame(frameStepped);
    UpdateDrawingContexts();
    FinishFocusAdvance();

    flags_ &= ~kFlagAdvancing;
    int64_t frequency = Timer::CounterFrequency();
    if (frequency > 0)
        timeToNext -= float(double(Timer::CounterNow() - processStart) / double(frequency));
    if (!(timeToNext > 0.0f))
        timeToNext = 0.0f;

    if (capture)
        Capture(true);

    float untilFrame = frameTime_ - accumulatedTime_;
    ReleaseAdvanceStates();
    return timeToNext < untilFrame ? timeToNext : untilFrame;
}

bool MovieImpl::IsRootFrameLoaded() const {
    // Only sprites load frames; any other root is complete as it is.
    return rootMovie_ && (!rootMovie_->IsSprite() || rootMovie_->GetLoadingFrame() > 0);
}

void MovieImpl::AdvancePlayListObject(InteractiveObject* object, bool nextFrame, float framePosition) {
    if (object->HasFlag(DisplayObjectBase::kFlagMarkedForRemoval) ||
        object->HasInteractiveFlag(InteractiveObject::kNoAdvanceLocal |
                                   InteractiveObject::kNoAdvanceInherited))
        return;
    // Between frames only objects that keep animating (continue-animation flag) advance.
    if (nextFrame || object->GetContinueAnimationFlag())
        object->AdvanceFrame(nextFrame, framePosition);
}

void MovieImpl::AdvanceAllObjects(bool nextFrame, float framePosition) {
    if (nextFrame && scriptRoot_)
        scriptRoot_->BroadcastEnterFrame();

    // The successor is read before each visit and held, so a visit that removes it (or the
    // visited object) cannot leave the walk on a freed object; a removed successor has lost its
    // links, so the walk then continues from the visited object when that one is still listed.
    if (!(flags_ & kFlagPlayListRebuild)) {
        Ptr<InteractiveObject> object = optimizedPlayListHead_;
        while (object) {
            Ptr<InteractiveObject> next = object->GetOptimizedNext();
            if (!object->HasFlag(DisplayObjectBase::kFlagUnloadDelivered) &&
                object->HasInteractiveFlag(InteractiveObject::kInOptimizedList)) {
                if (object->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList))
                    object->RemoveFromOptimizedPlayList();
                else
                    AdvancePlayListObject(object, nextFrame, framePosition);
            }
            if (next && !next->IsInOptimizedPlayListForPhase(&objectLink_) &&
                object->IsInOptimizedPlayListForPhase(&objectLink_))
                next = object->GetOptimizedNext();
            object = next;
        }
    } else {
        // The old list's links may name objects gone since the request: start from nothing.
        optimizedPlayListHead_ = nullptr;
        flags_ &= ~kFlagPlayListRebuild;
        flags2_ ^= kFlag2PlayListPhase;
        Ptr<InteractiveObject> object = playListHead_;
        while (object) {
            Ptr<InteractiveObject> next = object->GetPlayNext();
            if (!object->IsInOptimizedPlayListForPhase(&objectLink_)) {
                // Old-phase membership: its phase differs, so only its own mark and links go.
                if (object->HasInteractiveFlag(InteractiveObject::kInOptimizedList))
                    object->RemoveFromOptimizedPlayList();
                object->SetInteractiveFlags(
                    (flags2_ & kFlag2PlayListPhase) ? uint32_t(InteractiveObject::kPhaseBit) : 0u,
                    InteractiveObject::kPhaseBit | InteractiveObject::kLeaveOptimizedList);
            }
            if (!object->HasFlag(DisplayObjectBase::kFlagMarkedForRemoval) &&
                !object->HasInteractiveFlag(InteractiveObject::kNoAdvanceLocal |
                                            InteractiveObject::kNoAdvanceInherited)) {
                if (!object->IsInOptimizedPlayListForPhase(&objectLink_) &&
                    object->CheckAdvanceStatus(false) == 1)
                    object->AddToOptimizedPlayList();
                if (object->IsInOptimizedPlayListForPhase(&objectLink_))
                    AdvancePlayListObject(object, nextFrame, framePosition);
            }
            if (next && !next->IsInPlayList() && object->IsInPlayList())
                next = object->GetPlayNext();
            object = next;
        }
    }
    flags2_ &= ~kFlag2FontsChanged;
}

void MovieImpl::AddToUnloadQueue(DisplayObjectBase* object) {
    if (!object)
        return;
    for (const Ptr<DisplayObjectBase>& queued : unloadList_)
        if (queued == object)
            return;
    if (!unloadList_.PushBack(Ptr<DisplayObjectBase>(object)))
        Log::LogError(GetLog(), "MovieImpl: out of memory queueing an unload");
}

void MovieImpl::ProcessUnloadQueue() {
    // Objects queued by the unload handlers wait for the next call.
    Array<Ptr<DisplayObjectBase>> list;
    list.Swap(unloadList_);
    for (size_t i = 0; i < list.GetSize(); ++i) {
        Ptr<DisplayObjectBase> object = std::move(list[i]);
        object->OnEventUnload();
        DisplayObjectBase* parent = object->GetParent();
        if (parent && parent->IsInteractive())
            static_cast<InteractiveObject*>(parent)->RemoveDisplayObject(object);
    }
}

void MovieImpl::ClearPlayList() {
    // With the rebuild pending, leaving objects touch only their own optimized links.
    flags_ |= kFlagPlayListRebuild;
    while (InteractiveObject* head = playListHead_) {
        head->RemoveFromPlayLists();
        // A head that would not leave must not hold the loop.
        if (playListHead_ == head)
            playListHead_ = head->GetPlayNext();
    }
    optimizedPlayListHead_ = nullptr;
}

void MovieImpl::ClearDisplayObjectLists() {
    ClearPlayList();
    // Swapped out first: releases may call back into the movie while these go.
    {
        Array<Ptr<DisplayObjectBase>> topmost;
        topmost.Swap(topmostObjects_);
    }
    {
        Array<IndirectTransformEntry> indirect;
        indirect.Swap(indirectTransforms_);
    }
    {
        Array<Ptr<DisplayObjectBase>> unload;
        unload.Swap(unloadList_);
    }
    for (InteractiveDragInfo& drag : drags_)
        drag = InteractiveDragInfo();
}

void MovieImpl::Capture(bool onlyWhenChanged) {
    if (!renderContext_)
        return;
    if (!onlyWhenChanged || renderContext_->HasChanges() || !heldResources_.IsEmpty()) {
        UpdateIndirectTransforms();
        if (renderContext_->HasChanges())
            flags_ |= kFlagDirty;
        SuspendGarbageCollection(true);
        renderContext_->Capture();
        SuspendGarbageCollection(false);
        captureCountdown_ = 1;
    } else if (captureCountdown_ > 0) {
        SuspendGarbageCollection(true);
        renderContext_->Capture();
        SuspendGarbageCollection(false);
        --captureCountdown_;
    }
}

int32_t MovieImpl::AddIntervalTimer(IntervalTimer* timer) {
    if (!timer)
        return 0;
    int32_t id = ++lastTimerId_;
    timer->SetId(id);
    intervalTimers_.PushBack(Ptr<IntervalTimer>(timer));
    return id;
}

void MovieImpl::ClearIntervalTimer(int32_t id) {
    for (const Ptr<IntervalTimer>& timer : intervalTimers_)
        if (timer && timer->GetId() == id) {
            timer->Clear();
            return;
        }
}

void MovieImpl::ClearIntervalTimersOf(const void* object) {
    for (Ptr<IntervalTimer>& timer : intervalTimers_)
        if (timer && timer->IsBoundTo(this, object))
            timer = nullptr;
}

void MovieImpl::AddMediaObject(MediaObject* object) {
    if (!object)
        return;
    for (const Ptr<MediaObject>& held : mediaObjects_)
        if (held == object)
            return;
    mediaObjects_.PushBack(Ptr<MediaObject>(object));
}

void MovieImpl::RemoveMediaObject(MediaObject* object) {
    for (size_t i = 0; i < mediaObjects_.GetSize(); ++i)
        if (mediaObjects_[i] == object) {
            mediaObjects_.RemoveAt(i);
            return;
        }
}

void MovieImpl::HoldResource(Resource* resource) {
    if (!resource || !renderContext_)
        return;
    uint64_t snapshot = renderContext_->GetCurrentSnapshotId();
    for (HeldResource& held : heldResources_)
        if (held.resource == resource) {
            held.snapshot = snapshot;
            return;
        }
    heldResources_.PushBack(HeldResource{snapshot, Ptr<Resource>(resource)});
}

void MovieImpl::ReleaseExpiredHeldResources() {
    if (heldResources_.IsEmpty() || !renderContext_)
        return;
    uint64_t released = renderContext_->GetDisplayedSnapshotId();
    size_t kept = 0;
    for (size_t i = 0; i < heldResources_.GetSize(); ++i) {
        if (heldResources_[i].snapshot < released)
            continue;
        if (kept != i)
            heldResources_[kept] = heldResources_[i];
        ++kept;
    }
    while (heldResources_.GetSize() > kept)
        heldResources_.PopBack();
}

} // namespace RIr
} // namespace Rediduduv
