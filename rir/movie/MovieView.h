// MovieView: the view state a playing movie embeds: the host's viewport, scale mode, alignment,
// the stage transform made from them, the safe rectangle, background colour and pause clock.
// Game thread only; the movie does the side effects (script notification, flags, levels).
#pragma once

#include <cstdint>

#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"
#include "rir/movie/StageTransform.h"
#include "rir/movie/Viewport.h"

namespace Rediduduv {
namespace Render {
class TreeRoot;
}

namespace RIr {

// What MovieView::SetViewport did, for the movie to act on.
struct MovieViewUpdate {
    bool applied = false;          // the record differed and was stored (movie flag 0x1)
    bool notifyScript = false;     // MovieRoot::OnViewportChanged
    bool transformChanged = false; // one of the nine results changed
    bool updateLevels = false;     // levels recompute their view and projection
};

class MovieView {
public:
    MovieView() = default;

    // Stores viewport and recomputes the stage transform for frameRect (twips; null without a
    // movie definition). Nothing when the record equals the stored one byte for byte, unless a
    // recomputation was forced.
    MovieViewUpdate SetViewport(const Viewport& viewport, const Render::RectF* frameRect);
    const Viewport& GetViewport() const { return viewport_; }
    // The next SetViewport recomputes even for the same record.
    void ForceNextViewport() { forceNext_ = true; }
    // Mode and alignment are stored and the next SetViewport forced; the movie then applies the
    // current viewport again (and, for a mode, sends its user event first: 25 for no scale, else 24).
    void SetViewScaleMode(uint32_t mode) {
        scaleMode_ = mode;
        forceNext_ = true;
    }
    void SetViewAlignment(uint32_t alignment) {
        alignment_ = alignment;
        forceNext_ = true;
    }
    uint32_t GetViewScaleMode() const { return scaleMode_; }
    uint32_t GetViewAlignment() const { return alignment_; }
    static uint32_t GetScaleModeUserEvent(uint32_t mode) { return mode == kViewScaleNoScale ? 25u : 24u; }

    const StageTransform& GetTransform() const { return transform_; }
    const Render::Matrix2x4& GetStageMatrix() const { return transform_.stageMatrix; }
    // Twips.
    const Render::RectF& GetVisibleFrameRectTwips() const { return transform_.visibleFrameRect; }
    // Pixels (twips x 0.05).
    Render::RectF GetVisibleFrameRect() const;
    float GetPixelScale() const { return transform_.pixelScale; }

    // Recomputes the stage matrix from the visible rectangle (undoing a FitRectangleInView zoom).
    const Render::Matrix2x4& ApplyViewMatrix();
    // Zooms so that target (stage pixels) fits screen (window pixels); true when the stage matrix
    // changed. The matrix starts from the visible rectangle's own.
    bool FitRectangleInView(const Render::RectF& screen, const Render::RectF& target, uint32_t flags);

    // Viewport (first eleven values), the background colour when it differs and the stage matrix
    // (never a non-finite one) onto the movie's root node.
    void ApplyToRoot(Render::TreeRoot* root) const;
    // The stage matrix alone, as ApplyViewMatrix and FitRectangleInView leave it.
    void ApplyMatrixToRoot(Render::TreeRoot* root) const;

    // Window pixels to stage twips through the inverse of the stage matrix, for input: the
    // nearest whole twip.
    Render::PointF ScreenToStage(float x, float y) const;
    // Stage twips to window pixels.
    Render::PointF StageToScreen(const Render::PointF& twips) const {
        return transform_.stageMatrix.Transform(twips);
    }
    // A point in stage pixels (x 20) through rootMatrix, the optional extra matrix, then the stage
    // matrix: window pixels.
    Render::PointF TranslateToScreenPoint(const Render::PointF& stagePixels,
                                          const Render::Matrix2x4& rootMatrix,
                                          const Render::Matrix2x4* extra) const;
    // The bounding box of the rectangle's four corners translated as above.
    Render::RectF TranslateToScreenRect(const Render::RectF& stagePixels, const Render::Matrix2x4& rootMatrix,
                                        const Render::Matrix2x4* extra) const;
    // A point in an object's local space through its world matrix and the stage matrix, with
    // every element x 20 (window pixels).
    Render::PointF TranslateLocalToScreen(const Render::PointF& local, const Render::Matrix2x4& world,
                                          const Render::Matrix2x4* extra) const;
    // Stage twips to -1..1 across the visible rectangle, y pointing up (3D picking).
    Render::PointF GetNormalizedViewCoords(const Render::PointF& twips) const;

    // Safe rectangle, background colour, user data.
    void SetSafeRect(const int32_t rect[4]);
    void GetSafeRect(int32_t rect[4]) const;
    void SetBackgroundColor(uint32_t argb) { backgroundColor_ = argb; }
    // Alpha 0..1 into the top byte (x 255, truncated; clamped to 0..255).
    void SetBackgroundAlpha(float alpha);
    uint32_t GetBackgroundColor() const { return backgroundColor_; }
    void SetUserData(uint64_t value) { userData_ = value; }
    uint64_t GetUserData() const { return userData_; }

    // Pause clock: false (nothing changed) when already in the requested state. Pausing records
    // nowMs; resuming moves *movieStartMs forward by the paused span.
    bool SetPause(bool paused, uint64_t nowMs, uint64_t* movieStartMs);
    bool IsPaused() const { return paused_; }
    uint64_t GetPauseStartMs() const { return pauseStartMs_; }

private:
    Viewport viewport_;
    bool forceNext_ = true; // the first viewport is always applied
    uint32_t scaleMode_ = kViewScaleShowAll;
    uint32_t alignment_ = kViewAlignCenter;
    StageTransform transform_;
    int32_t safeRect_[4] = {0, 0, 0, 0};
    uint32_t backgroundColor_ = 0;
    uint64_t userData_ = 0;
    bool paused_ = false;
    uint64_t pauseStartMs_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
