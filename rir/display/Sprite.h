// Sprite: a movie clip, the display-object container that plays a timeline. It keeps the play
// state and current frame, executes each frame's tags, jumps to frames and labels, decides whether
// the movie must advance it, and carries its drawing, sound record and hit-area sprite.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObjContainer.h"

namespace Rediduduv {
namespace RIr {

class DisplayObjectHandle;
class FrameTimeline;
class Sprite;
class SpriteDrawing;
class SpriteMovie;
class SoundChannel;
class SoundResource;
class SpriteSoundObject;
class SpriteSoundRecord;
class SpriteSounds;

// The script side of a sprite (the script support embeds it in its sprites). The defaults are
// those of a sprite without script: nothing steps the timeline.
class SpriteScriptInterface : public DisplayObjectScriptInterface {
public:
    // The per-frame step; script sprites call Sprite::StepTimeline from it.
    virtual void AdvanceFrame(bool nextFrame, float framePosition) {
        (void)nextFrame;
        (void)framePosition;
    }
    // Runs the one-time initialisation tags of frame (once per frame per sprite).
    virtual void ExecuteInitActionFrameTags(uint32_t frame) { (void)frame; }
    // The current frame changed to frame (before its tags run).
    virtual void OnFrameEntered(uint32_t frame) { (void)frame; }
    // The frame's tags ran: queue the frame script, clear the first-frame-pending flag.
    virtual void OnFrameTagsExecuted(uint32_t frame) { (void)frame; }
    virtual void OnFirstFrameExecuted() {}
    // Whether script needs the sprite advanced while it is stopped and silent.
    virtual bool NeedsAdvance() const { return false; }
    // The timeline's place operation: creates the child with its script class.
    virtual DisplayObjectBase* AddDisplayObject(const PlaceObjectInfo& place, const ASString& name) {
        (void)place;
        (void)name;
        return nullptr;
    }
    virtual void OnHitAreaChanged(Sprite* hitArea) { (void)hitArea; }
    virtual void OnDisplayListCleared() {}
    // Unloading; childrenGone is the display list's answer. Answers whether unloading is complete.
    virtual bool OnUnloading(bool childrenGone) { return childrenGone; }
    // Whether script takes button events itself (they then do not bubble).
    virtual bool TakesButtonEvents() const { return false; }
};

// Game thread only; no locks.
class Sprite : public DisplayObjContainer {
public:
    enum PlayState : int32_t { kPlaying = 0, kStopped = 1 };
    enum SpriteFlags : uint8_t {
        kSpriteHasLooped = 0x02,
        kSpriteFirstFrameExecuted = 0x08,
        kSpriteDefinitionIsSprite = 0x40
    };
    // Priority timeline tags run with.
    static constexpr int32_t kTagPriority = 4;
    // Movie flag bits 28-29: 1 when keyboard focus changes send no roll events.
    static constexpr uint32_t kFocusRollOptionShift = 28;
    // Bit of the key operations' handled byte: a character event was handled.
    static constexpr uint8_t kKeyCharHandled = 0x01;

    // def: the timeline (a sprite definition or a movie's root timeline), held with a reference.
    Sprite(FrameTimeline* def, MovieDefImpl* bindingDef, InteractiveObjectMovie* movie,
           DisplayObjContainer* parent, int32_t id, bool isLoadedRoot = false);
    ~Sprite() override;

    // The script side; registered as the object's script interface too (null: none).
    void SetSpriteScript(SpriteScriptInterface* script);
    SpriteScriptInterface* GetSpriteScript() const { return script_; }
    SpriteMovie* GetSpriteMovie() const { return spriteMovie_; }
    FrameTimeline* GetDefinition() const { return def_.Get(); }

    // Display object operations.
    void SetVisible(bool visible) override;
    void ClearDisplayList() override;
    // The container's search, then TopMostLeave.
    int32_t GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) final;
    // The drawing, when no child was hit.
    int32_t TopMostLeave(const Render::PointF& point, TopMostResult* result, int32_t code) override;
    CharacterDef* GetCharacterDef() const override;
    bool RootMovieSpriteStep(DisplayObjContainer*& root) const override;
    Render::TreeContainer* GetChildrenRenderContainer() override;
    void Restart() override;
    void AdvanceFrame(bool nextFrame, float framePosition) override;
    bool OnEvent(const DisplayEvent& event) override;
    // BeginUnloading, the list's UnloadAll, FinishUnloading.
    bool OnUnloading() final;
    // A sprite's own parts of its unload, around its children's (UnloadAll runs them for sprites
    // in its list without a call per level): false from BeginUnloading leaves the unload pending
    // and the children untouched; FinishUnloading takes the list's answer and gives the unload's.
    virtual bool BeginUnloading() { return true; }
    bool FinishUnloading(bool childrenGone) {
        return script_ ? script_->OnUnloading(childrenGone) : childrenGone;
    }
    // StartEventUnload, the children's unload, FinishEventUnload.
    bool OnEventUnload() override;
    bool StartEventUnload() override;
    bool FinishEventUnload() override;
    int32_t GetObjectType() const override { return kTypeSprite; }
    DrawingContext* GetDrawingContext() override;

    // Interactive object operations.
    bool IsTabable(uint32_t how) const override;
    void OnFocusGained(uint32_t controller, uint32_t how) override;
    bool OnFocusLost(InteractiveObject* other, uint32_t controller, uint32_t how) override;
    Render::RectF GetFocusRect() const override;
    void CopyPhysicalProperties(DisplayObjectBase* source) override;
    void SetPause(bool pause) override;
    bool OnKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) override;
    bool OnButtonEvent(const DisplayEvent& event) override;
    int32_t CheckAdvanceStatus(bool inList) override;
    size_t NoAdvanceChildCount() const override;
    DisplayObjectBase* NoAdvanceChild(size_t index) const override;
    uint32_t GetCurrentFrame() const override { return currentFrame_; }
    bool FindFrameLabel(const char* label, uint32_t* frame) const override;
    void GotoFrame(uint32_t frame) override;
    uint32_t GetLoadingFrame() const override;
    void ExecuteFirstFrame() override;
    bool HasLooped() const override { return (spriteFlags_ & kSpriteHasLooped) != 0; }
    void SetPlayState(int32_t state) override;
    int32_t GetPlayState() const override;
    void StopActiveSounds() override;
    void StopActiveSoundsByResource(Resource* resource) override;
    void StopAllSounds() override;

    // Container operations.
    DisplayObjectBase* AddDisplayObject(const PlaceObjectInfo& place, const ASString& name) override;
    void ExecuteDefinitionTags(CharacterDef* def) override;
    DisplayObjContainer* GetHitArea() const override;
    DisplayObjContainer* GetHitAreaOwner() const override { return hitAreaOwner_; }
    void ReplaceDisplayObject(const PlaceObjectInfo& place, const ASString& name,
                              DisplayObjectBase** out) override;

    // Sprite operations.
    void SetName(const ASString& name);
    // False (and a warning) for an unknown label.
    bool GotoLabeledFrame(const char* label, int32_t offset);
    void IncrementFrameAndCheckForLoop();
    void ExecuteFrameTags(uint32_t frame);
    void ExecuteFrame0AndMarkPending();
    // Null, or this sprite, clears the hit area.
    void SetHitArea(Sprite* hitArea);
    Sprite* GetHitAreaSprite() const;
    void SetRootOfLoadedMovie(bool isRoot);
    // The frame step a script side performs on advance: increment when playing, run the new
    // frame, drop children still marked when back at frame 0. Answers whether the frame changed.
    bool StepTimeline(bool nextFrame);
    // The timeline's sounds on a frame step: sounds that ended are dropped and the streaming
    // sound follows the frame now shown. Script sides call it after StepTimeline.
    void AdvanceTimelineSounds(bool nextFrame);
    // Whether object holds the focus of controller's focus group.
    bool IsFocusedBy(const InteractiveObject* object, uint32_t controller) const;

    uint8_t GetSpriteFlags() const { return spriteFlags_; }
    SpriteSoundRecord* GetSoundRecord() const { return soundRecord_; }
    // Takes ownership; replaces (and deletes) a previous record.
    void SetSoundRecord(SpriteSoundRecord* record);
    SpriteDrawing* PeekDrawing() const { return drawing_; }

    // Sounds (SpriteSounds.cpp). The record is made by the first operation that needs it.
    SpriteSounds* GetSpriteSounds(bool create);
    const SpriteSounds* PeekSpriteSounds() const;
    // A new channel keeps a stopped sprite advancing until it ends (the play-list rule).
    void AddActiveSound(SoundChannel* channel, SpriteSoundObject* soundObject, SoundResource* resource);
    // The timeline's streaming channel (null: none; the old one stops).
    void SetStreamSound(SoundChannel* channel);
    // Percent values, stored and applied to the channels of this sprite and its sprite children.
    void SetSoundTransform(int32_t volume, int32_t second, int32_t third);
    void SetSoundPan(int32_t pan);
    // 100 and 0 without a record.
    int32_t GetSoundVolume() const;
    int32_t GetSoundPan() const;
    // Fractions: this sprite's value times those of its sprite ancestors. Without a record a
    // sprite counts 100 for volume and the second and third values and 0 for pan.
    float GetEffectiveVolume() const;
    float GetEffectiveSecondValue() const;
    float GetEffectiveThirdValue() const;
    float GetEffectivePan() const;
    // Push the effective values to the playing channels, then to the sprite children's.
    void ApplyVolume();
    void ApplyPan();

protected:
    // The drawing counts as the children do: with its line widths for the bounds, without them
    // for the rectangle bounds; a scroll rectangle clips and shifts the whole.
    Render::RectF FinishBounds(const Render::RectF& children, const Render::Matrix2x4& m,
                               bool rectOnly) const override;
    bool PointTestEnter(const Render::PointF& point, uint8_t flags) const override;
    // The drawing, when no child holds the point.
    bool PointTestLeave(const Render::PointF& point, uint8_t flags) const override;
    bool HasActiveSounds() const;
    void StopStreamSound();
    void UpdateStreamSound(bool nextFrame);
    void DestroySoundRecord();
    // The drawing test rule of top-most searches for this sprite.
    bool DrawingIsMouseTarget(const TopMostResult* result) const;
    bool ScriptActsAsButton() const { return script_ && script_->ActsAsButton(); }
    void ApplyInitTags(uint32_t frame);
    // Replays frames first..last: a snapshot when the movie makes one, else the tags directly.
    void ReplayFrames(uint32_t first, uint32_t last, bool backward, uint32_t newFrame);
    uint8_t GetFocusRollOption() const;
    // Wraps the sprite's node and puts the drawing's container first in it; undone on release.
    void AttachDrawingNode();
    void DetachDrawingNode();

    Ptr<FrameTimeline> def_;
    int32_t playState_ = kPlaying;
    uint32_t currentFrame_ = 0;
    SpriteSoundRecord* soundRecord_ = nullptr;
    SpriteDrawing* drawing_ = nullptr;
    DisplayObjectHandle* hitArea_ = nullptr; // counted
    Sprite* hitAreaOwner_ = nullptr;
    uint8_t spriteFlags_ = 0;
    SpriteScriptInterface* script_ = nullptr;
    SpriteMovie* spriteMovie_ = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
