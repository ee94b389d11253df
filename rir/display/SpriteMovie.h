// SpriteMovie: the optional services a sprite asks of its playing movie beyond
// InteractiveObjectMovie (loaded-definition entries, focus queries, drawing contexts, timeline
// snapshots), and the small interfaces of the drawing and snapshot objects they hand out.
#pragma once

#include <cstdint>

#include "render/math/Types2D.h"

namespace Rediduduv {

namespace Render {
class TreeContainer;
}

namespace RIr {

class DisplayObjectBase;
class DrawingContext;
class FrameTimeline;
class InteractiveObject;
class MovieDefImpl;
class Resource;
class Sprite;
struct LoadedDefEntry;

// What the sprite needs of its drawing context; the drawing API context implements it.
class SpriteDrawing {
public:
    virtual ~SpriteDrawing() = default;
    virtual DrawingContext* GetDrawingContext() = 0;
    // The node holding the drawing's shapes; the sprite keeps it first among its render children.
    virtual Render::TreeContainer* GetDrawingContainer() = 0;
    // False (out untouched) when nothing is drawn.
    virtual bool GetDrawingBounds(Render::RectF* out) = 0;
    // The bounds of the drawn points alone, line widths left out.
    virtual bool GetDrawingRectBounds(Render::RectF* out) { return GetDrawingBounds(out); }
    virtual bool HitTestDrawing(const Render::PointF& point, bool testShape, DisplayObjectBase* owner) = 0;
    // Drops the sprite's hold on the drawing.
    virtual void ReleaseDrawing() = 0;
};

// The sounds a sprite plays; the sprite sound code implements it. Deleted by the sprite.
class SpriteSoundRecord {
public:
    virtual ~SpriteSoundRecord() = default;
    virtual bool HasActiveSounds() const = 0;
    // Once per advanced frame; answers whether a sound finished (the sprite then applies its
    // play-list rule again).
    virtual bool AdvanceSounds() = 0;
    // The timeline's streaming sound becomes none.
    virtual void StopStreamSound() = 0;
    virtual void StopActiveSounds() = 0;
    virtual void StopActiveSoundsByResource(Resource* resource) = 0;
    virtual void StopAllSounds() = 0;
    virtual void SetPause(bool pause) = 0;
};

// A timeline snapshot: records the net effect of a frame range and replays it on a sprite.
class SpriteTimelineSnapshot {
public:
    virtual ~SpriteTimelineSnapshot() = default;
    // Lets every tag of frames first..last (inclusive, in order) record itself.
    virtual void Build(FrameTimeline* def, uint32_t first, uint32_t last) = 0;
    virtual void Apply(Sprite* sprite) = 0;
};

// Game thread only. Every service may be missing: the sprite then does without.
class SpriteMovie {
public:
    virtual ~SpriteMovie() = default;

    // A loaded-definition entry for def (imported: the entry's frame count is not the sprite's).
    virtual LoadedDefEntry* BindLoadedMovieDef(MovieDefImpl* def, bool imported) = 0;
    virtual void ReleaseLoadedMovieDef(LoadedDefEntry* entry) = 0;
    // The object holding the focus of controller's focus group (null when none).
    virtual InteractiveObject* GetFocusedObject(uint32_t controller) const = 0;
    // Whether controller's focus group shows its focus rectangle.
    virtual bool IsFocusRectShown(uint32_t controller) const = 0;
    // A new drawing for owner, null when it cannot be made.
    virtual SpriteDrawing* CreateDrawing(Sprite* owner) = 0;
    // A snapshot in the movie's heap (deleted by the caller), null when it cannot be made.
    virtual SpriteTimelineSnapshot* CreateTimelineSnapshot(Sprite* sprite, bool backward) = 0;
    // The movie's main root sprite (level 0), null when none.
    virtual Sprite* GetMainRootSprite() const = 0;
};

// Loaded-definition entry flag of an imported definition.
constexpr uint8_t kLoadedDefImported = 1;

} // namespace RIr
} // namespace Rediduduv
