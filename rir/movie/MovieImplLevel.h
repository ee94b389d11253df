// MovieImplLevel: what the playing movie needs of a sprite that plays as one of its levels (the
// root sprite at level 0 and any further levels). The script support's sprites implement it.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {

namespace Render {
class TreeNode;
}

namespace RIr {

class MovieDef;

// Game thread only.
class MovieImplLevel : public RefCountBaseNTS<MovieImplLevel, kStatMemoryGeneral> {
public:
    enum PlayState : int32_t { kPlaying = 0, kStopped = 1 };

    ~MovieImplLevel() override = default;

    // The definition the sprite plays (not counted).
    virtual MovieDef* GetResourceMovieDef() const = 0;
    // The sprite's render node, which the movie hangs under its render root.
    virtual Render::TreeNode* GetRenderNode() const = 0;
    virtual void OnInsertionAsLevel(int32_t level) = 0;

    virtual uint32_t GetCurrentFrame() const = 0;
    virtual bool HasLooped() const = 0;
    virtual void GotoFrame(uint32_t frame) = 0;
    virtual PlayState GetPlayState() const = 0;
    virtual void SetPlayState(PlayState state) = 0;
    virtual bool GetVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    // Whether the definition has bound the sprite's first frame.
    virtual bool IsFrameLoaded() const = 0;

    virtual void OnEventUnload() = 0;
    virtual void ClearDisplayList() = 0;
    virtual void ExecuteFirstFrame() = 0;
    virtual void SetFontChangeFlags(uint32_t mask) = 0;
    virtual void StopActiveSounds() = 0;
};

} // namespace RIr
} // namespace Rediduduv
