// SpriteLevel: lets a sprite play as one of its movie's levels. The movie holds levels through
// MovieImplLevel; this adapter keeps the sprite alive and forwards each call to it.
#pragma once

#include "kernel/ref/Ptr.h"
#include "rir/display/Sprite.h"
#include "rir/movie/MovieImplLevel.h"

namespace Rediduduv {
namespace RIr {

// Game thread only.
class SpriteLevel : public MovieImplLevel {
public:
    explicit SpriteLevel(Sprite* sprite) : sprite_(sprite) {}

    Sprite* GetSprite() const { return sprite_.Get(); }

    MovieDef* GetResourceMovieDef() const override;
    Render::TreeNode* GetRenderNode() const override { return sprite_->GetRenderNode(); }
    void OnInsertionAsLevel(int32_t level) override { sprite_->OnInsertionAsLevel(level); }
    uint32_t GetCurrentFrame() const override { return sprite_->GetCurrentFrame(); }
    bool HasLooped() const override { return sprite_->HasLooped(); }
    void GotoFrame(uint32_t frame) override { sprite_->GotoFrame(frame); }
    PlayState GetPlayState() const override { return PlayState(sprite_->GetPlayState()); }
    void SetPlayState(PlayState state) override { sprite_->SetPlayState(state); }
    bool GetVisible() const override { return sprite_->GetVisible(); }
    void SetVisible(bool visible) override { sprite_->SetVisible(visible); }
    bool IsFrameLoaded() const override { return sprite_->GetLoadingFrame() > 0; }
    void OnEventUnload() override { sprite_->OnEventUnload(); }
    void ClearDisplayList() override { sprite_->ClearDisplayList(); }
    void ExecuteFirstFrame() override { sprite_->ExecuteFirstFrame(); }
    void SetFontChangeFlags(uint32_t mask) override { sprite_->SetFontChangeFlags(mask); }
    void StopActiveSounds() override { sprite_->StopActiveSounds(); }

private:
    Ptr<Sprite> sprite_;
};

} // namespace RIr
} // namespace Rediduduv
