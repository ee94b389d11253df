// Sprite timeline: the per-frame step, frame execution, gotos (snapshot replay of skipped
// frames), labels, restart and the play state.

#include <cstddef>

#include "kernel/log/Log.h"
#include "rir/display/DisplayNesting.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteMovie.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/tags/sound/SoundStreamInfo.h"
#include "rir/movie/MovieImpl.h"
#include "rir/sound/SoundPlayback.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Moves a sprite through its frames and runs the tags of the frame it lands on. StepTimeline goes
// on by one frame, while GotoFrame jumps and hands the frames in between to ReplayFrames. Both
// settle currentFrame_ first and then call ExecuteFrameTags, which runs the tags through this
// helper and afterwards reports to the script. Loops, backward gotos and Restart mark display list
// entries before the new tags run and remove the marked ones after them. Frame numbers start at 0
// and are held below GetLoadingFrame once anything is loaded.
void SpriteTimelineRunTags(FrameTimeline* def, uint32_t frame, DisplayObjectBase* target) {
    const FrameTagList tags = def->GetFrameTags(frame);
    if (!tags.tags)
        return;
    for (uint32_t i = 0; i < tags.count; ++i) {
        if (FrameTag* tag = tags.tags[i])
            tag->ExecuteWithPriority(target);
    }
}

} // namespace

void Sprite::AdvanceFrame(bool nextFrame, float framePosition) {
    if (HasInteractiveFlag(kNoAdvanceLocal | kNoAdvanceInherited) || IsUnloaded() || GetDepth() < -1)
        return;
    // Sound callbacks and script run below and may drop the last outside reference; this one keeps
    // the members valid up to the final call.
    Ptr<Sprite> hold(this);
    if (nextFrame && soundRecord_ && soundRecord_->AdvanceSounds())
        UpdateOptimizedPlayList(); // a stopped sprite whose last sound ended leaves the play list
    if (script_)
        script_->AdvanceFrame(nextFrame, framePosition);
    UpdateStreamSound(nextFrame);
}

// The sound half of AdvanceFrame: it does not call the script and does not test the no-advance
// flags or the depth.
void Sprite::AdvanceTimelineSounds(bool nextFrame) {
    if (nextFrame && soundRecord_ && soundRecord_->AdvanceSounds())
        UpdateOptimizedPlayList();
    UpdateStreamSound(nextFrame);
}

void Sprite::UpdateStreamSound(bool nextFrame) {
    // The timeline's streaming sound follows the frame now shown.
    if (nextFrame && !IsUnloaded()) {
        // The cast gives null for a missing definition and for one that cannot carry a stream, so
        // both simply have nothing to update.
        if (auto* stream = dynamic_cast<SoundStreamTimeline*>(def_.Get())) {
            if (SoundStreamInfo* info = stream->GetSoundStreamInfo()) {
                SoundPlayMovieRef movie(this);
                info->Update(movie.Get(), currentFrame_, this);
            }
        }
    }
}

bool Sprite::StepTimeline(bool nextFrame) {
    if (!nextFrame || IsUnloaded() || GetDepth() < -1)
        return false;
    Ptr<Sprite> hold(this);
    const uint32_t before = currentFrame_;
    if (GetPlayState() == kPlaying)
        IncrementFrameAndCheckForLoop();
    // A one-frame sprite goes from 0 to 1 and back to 0 inside the increment, so it counts as
    // unchanged and its tags do not run again.
    const bool changed = currentFrame_ != before;
    if (changed) {
        // The script hears of the new frame before its tags run; ExecuteFrameTags tells it again
        // once they are done.
        if (script_)
            script_->OnFrameEntered(currentFrame_);
        ExecuteFrameTags(currentFrame_);
        if (IsInPlayList())
            AddToOptimizedPlayList();
    }
    // A loop marked the old entries before frame 0 ran, so they can go only now, after its tags.
    if (currentFrame_ == 0)
        displayList_.RemoveMarked(this);
    return changed;
}

// Raises the frame and then corrects it. With 10 frames of which 4 are loaded, 3 becomes 4 and is
// put back to 3; with all 10 loaded, 9 becomes 10 and wraps to 0.
void Sprite::IncrementFrameAndCheckForLoop() {
    ++currentFrame_;
    const uint32_t loaded = GetLoadingFrame();
    const uint32_t total = def_ ? def_->GetFrameCount() : 0;
    if (loaded < total && currentFrame_ >= loaded) {
        // Still loading: hold on the last loaded frame.
        currentFrame_ = loaded ? loaded - 1 : 0;
        return;
    }
    if (currentFrame_ >= total) {
        spriteFlags_ |= kSpriteHasLooped;
        currentFrame_ = 0;
        // Only a sprite with several frames really loops. One with a single frame or no definition
        // is stopped instead, which also ends its stream sound.
        if (total > 1)
            displayList_.MarkForRemovalAfterFrame(this, 0);
        else
            SetPlayState(kStopped);
    }
}

void Sprite::ExecuteFrameTags(uint32_t frame) {
    // Frame 0 may run before the script object exists; later frames may not.
    if (!HasFlag(kFlagScriptObjectConstructed) && frame != 0)
        return;
    Ptr<Sprite> hold(this);
    if (!def_ || frame >= GetLoadingFrame())
        return;
    DisplayNesting::FrameRun run;
    auto tags = [this, frame] {
        SpriteTimelineRunTags(def_.Get(), frame, this);
        if (script_)
            script_->OnFrameTagsExecuted(frame);
    };
    // False means the nesting was too deep to run the frame: neither the tags nor the script
    // report happened.
    if (!DisplayNesting::RunFrame(tags))
        Log::LogError(GetLog(),
                      "Sprite: frame %u of object %d not run: %u frames run inside each other and no stack "
                      "could be had for more",
                      unsigned(frame), int(GetId()), unsigned(DisplayNesting::GetFramesRunning()));
}

void Sprite::ApplyInitTags(uint32_t frame) {
    if (script_)
        script_->ExecuteInitActionFrameTags(frame);
}

// Both ends are inclusive. The caller guarantees a definition, first <= last, and last below the
// loaded frame count.
void Sprite::ReplayFrames(uint32_t first, uint32_t last, bool backward, uint32_t newFrame) {
    SpriteTimelineSnapshot* snapshot =
        spriteMovie_ ? spriteMovie_->CreateTimelineSnapshot(this, backward) : nullptr;
    if (snapshot) {
        snapshot->Build(def_.Get(), first, last);
        if (!backward) {
            for (uint32_t f = first; f <= last; ++f)
                ApplyInitTags(f);
        }
        // Set before Apply, so that the sprite already stands on the target frame while the
        // snapshot changes its children.
        currentFrame_ = newFrame;
        snapshot->Apply(this);
        delete snapshot;
        return;
    }
    // No snapshot service: run the skipped frames' tags directly, each as its own frame so that
    // the children they place carry the right creation frame.
    for (uint32_t f = first; f <= last; ++f) {
        if (!backward)
            ApplyInitTags(f);
        currentFrame_ = f;
        SpriteTimelineRunTags(def_.Get(), f, this);
    }
    currentFrame_ = newFrame;
}

void Sprite::GotoFrame(uint32_t frame) {
    if (!HasFlag(kFlagScriptObjectConstructed) || IsUnloaded() || GetDepth() < -1 || !def_)
        return;
    Ptr<Sprite> hold(this);
    // Signed 64-bit, because last is -1 when no frame is loaded. With 5 frames loaded, a goto to
    // 20 lands on 4; with none loaded it lands on 0.
    int64_t target = int64_t(frame);
    const int64_t last = int64_t(GetLoadingFrame()) - 1;
    if (target > last)
        target = last;
    if (target < 0)
        target = 0;
    const uint32_t t = uint32_t(target);
    // Runs even when the target is the current frame.
    StopStreamSound();
    if (t < currentFrame_) {
        // Going back to 5 passes 4 here, replays 0 to 4 and then runs frame 5 on its own.
        displayList_.MarkForRemovalAfterFrame(this, t > 0 ? int32_t(t) - 1 : 0);
        if (t >= 1)
            ReplayFrames(0, t - 1, true, t);
        else
            currentFrame_ = 0;
        ApplyInitTags(t);
        ExecuteFrameTags(t);
        displayList_.RemoveMarked(this);
    } else if (t > currentFrame_) {
        // From 2 to 6 the frames 3, 4 and 5 are replayed; from 2 to 3 nothing is skipped, so the
        // frame is just set.
        if (t > 1 && t > currentFrame_ + 1)
            ReplayFrames(currentFrame_ + 1, t - 1, false, t);
        else
            currentFrame_ = t;
        ApplyInitTags(t);
        ExecuteFrameTags(t);
    }
    // A goto always leaves the sprite stopped; callers that mean "go and play" set playing after.
    playState_ = kStopped;
}

bool Sprite::GotoLabeledFrame(const char* label, int32_t offset) {
    uint32_t frame = 0;
    if (label && def_ && def_->FindLabeledFrame(label, &frame, false)) {
        // The 64-bit sum cannot wrap: frame 3 with offset -5 gives -2, which becomes 0. GotoFrame
        // then applies the upper limit of loaded frames.
        const int64_t target = int64_t(frame) + offset;
        GotoFrame(target < 0 ? 0u : target > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(target));
        return true;
    }
    if (Log* log = GetLog()) {
        static const uint32_t kType = kLogTypeWarning;
        Log::LogMessage(log, &kType, "MovieImpl::GotoLabeledFrame('%s') unknown label", label ? label : "");
    }
    return false;
}

bool Sprite::FindFrameLabel(const char* label, uint32_t* frame) const {
    return label && frame && def_ && def_->FindLabeledFrame(label, frame, false);
}

// Follows the order of a backward goto to frame 0, but also works when frame 0 is current and
// leaves the sprite playing.
void Sprite::Restart() {
    Ptr<Sprite> hold(this);
    displayList_.MarkForRemovalAfterFrame(this, 0);
    playState_ = kPlaying;
    currentFrame_ = 0;
    SetRollOverCount(0);
    spriteFlags_ &= uint8_t(~kSpriteHasLooped);
    ApplyInitTags(0);
    ExecuteFrameTags(0);
    displayList_.RemoveMarked(this);
}

void Sprite::ExecuteFirstFrame() {
    if (spriteFlags_ & kSpriteFirstFrameExecuted)
        return;
    // Set before the tags run, so a nested call made by them returns at once.
    spriteFlags_ |= kSpriteFirstFrameExecuted;
    ApplyInitTags(0);
    ExecuteFrameTags(0);
    if (script_)
        script_->OnFirstFrameExecuted();
}

void Sprite::ExecuteFrame0AndMarkPending() {
    ExecuteFrameTags(0);
    SetFlags(kFlagFirstFramePending);
}

void Sprite::SetPlayState(int32_t state) {
    playState_ = state;
    if (!IsUnloaded() && GetDepth() >= -1 && !HasFlag(kFlagUnloadDelivered))
        UpdateOptimizedPlayList();
    if (state == kStopped)
        StopStreamSound();
}

// Until the script object is constructed the stored state is hidden, so StepTimeline does not move
// the sprite.
int32_t Sprite::GetPlayState() const {
    return HasFlag(kFlagScriptObjectConstructed) ? playState_ : int32_t(kStopped);
}

uint32_t Sprite::GetLoadingFrame() const {
    const uint32_t total = def_ ? def_->GetFrameCount() : 0;
    // An imported definition, or a sprite without an entry, counts as fully loaded; otherwise the
    // loaded count is capped at the total.
    if (loadedDefEntry_ && loadedDefEntry_->flag != kLoadedDefImported)
        return loadedDefEntry_->framesLoaded < total ? loadedDefEntry_->framesLoaded : total;
    return total;
}

} // namespace RIr
} // namespace Rediduduv
