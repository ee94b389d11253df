// MovieView: viewport application, stage-matrix use for screen conversions and input, and the
// simple view settings of a playing movie.
#include "rir/movie/MovieView.h"

#include <algorithm>
#include <cmath>

#include "render/context/tree/TreeRoot.h"

namespace Rediduduv {
namespace RIr {

// Works only when the record differs or a recomputation was forced; forceNext_ starts true, so the
// first call always gets through. On the early return every flag in the result is still false.
MovieViewUpdate MovieView::SetViewport(const Viewport& viewport, const Render::RectF* frameRect) {
    MovieViewUpdate update;
    if (!forceNext_ && viewport.SameBytes(viewport_))
        return update;
    forceNext_ = false;
    update.applied = true;
    // The old viewport and visible rectangle are copied before anything is overwritten:
    // ComputeStageTransform writes transform_ in place, and the notify test below needs both
    // states.
    const Viewport before = viewport_;
    const Render::RectF visibleBefore = transform_.visibleFrameRect;
    viewport_ = viewport;
    update.transformChanged =
        ComputeStageTransform(&transform_, viewport_, frameRect, scaleMode_, alignment_);
    update.notifyScript = ViewportChangeNeedsNotify(before, viewport_, scaleMode_,
                                                    visibleBefore != transform_.visibleFrameRect);
    const Render::RectF& r = transform_.visibleFrameRect;
    // Levels are left alone while the visible rectangle has neither width nor height; one that is
    // flat along a single axis still updates them.
    update.updateLevels = update.transformChanged && !(r.x1 == r.x2 && r.y1 == r.y2);
    return update;
}

Render::RectF MovieView::GetVisibleFrameRect() const {
    const Render::RectF& r = transform_.visibleFrameRect;
    return Render::RectF(r.x1 * 0.05f, r.y1 * 0.05f, r.x2 * 0.05f, r.y2 * 0.05f);
}

const Render::Matrix2x4& MovieView::ApplyViewMatrix() {
    transform_.stageMatrix = ComputeStageMatrix(transform_.visibleFrameRect, viewport_);
    return transform_.stageMatrix;
}

bool MovieView::FitRectangleInView(const Render::RectF& screen, const Render::RectF& target, uint32_t flags) {
    // Starts from a freshly built matrix, not from the stored one, so repeated zooms do not
    // compound. When the fit returns false the stored matrix stays as it was, an earlier zoom
    // included.
    Render::Matrix2x4 stage = ComputeStageMatrix(transform_.visibleFrameRect, viewport_);
    return RIr::FitRectangleInView(&transform_.stageMatrix, stage, screen, target, flags);
}

void MovieView::ApplyToRoot(Render::TreeRoot* root) const {
    if (!root)
        return;
    root->SetViewport(viewport_.ToRenderViewport());
    root->SetBackgroundColor(backgroundColor_);
    ApplyMatrixToRoot(root);
}

void MovieView::ApplyMatrixToRoot(Render::TreeRoot* root) const {
    // A non-finite matrix is skipped, which leaves the root with the matrix it already had.
    if (root && transform_.stageMatrix.IsFinite())
        root->SetMatrix(transform_.stageMatrix);
}

Render::PointF MovieView::ScreenToStage(float x, float y) const {
    // Solved in double and rounded to the whole twip input positions are kept in: the inverse in
    // single precision leaves residue (at one pixel per 20 twips, pixel 45 came back as 899.9999
    // twips, and whatever truncated it later landed a twip short).
    const Render::Matrix2x4& m = transform_.stageMatrix;
    const double a = m.M[0][0], b = m.M[0][1], c = m.M[1][0], d = m.M[1][1];
    // The translation comes off first, then the 2x2 part is solved by Cramer's rule. With a scale
    // of 0.05 and no translation, pixel 45 gives 0.05 * 45 / 0.0025 = 900 twips.
    double px = double(x) - m.M[0][3];
    double py = double(y) - m.M[1][3];
    const double det = a * d - b * c;
    // A singular matrix only gives its translation back, as its float inverse does.
    if (det != 0.0) {
        const double sx = (d * px - b * py) / det;
        const double sy = (a * py - c * px) / det;
        px = sx;
        py = sy;
    }
    return Render::PointF(float(std::round(px)), float(std::round(py)));
}

Render::PointF MovieView::TranslateToScreenPoint(const Render::PointF& stagePixels,
                                                 const Render::Matrix2x4& rootMatrix,
                                                 const Render::Matrix2x4* extra) const {
    // The order of the appends matters: the stage matrix takes twips to window pixels, so it has
    // to come last, after the optional extra matrix.
    Render::Matrix2x4 m = rootMatrix;
    if (extra)
        m.Append(*extra);
    m.Append(transform_.stageMatrix);
    return m.Transform(stagePixels * 20.0f);
}

Render::RectF MovieView::TranslateToScreenRect(const Render::RectF& stagePixels,
                                               const Render::Matrix2x4& rootMatrix,
                                               const Render::Matrix2x4* extra) const {
    Render::Matrix2x4 m = rootMatrix;
    if (extra)
        m.Append(*extra);
    m.Append(transform_.stageMatrix);
    Render::RectF twips(stagePixels.x1 * 20.0f, stagePixels.y1 * 20.0f, stagePixels.x2 * 20.0f,
                        stagePixels.y2 * 20.0f);
    return m.EncloseTransform(twips);
}

Render::PointF MovieView::TranslateLocalToScreen(const Render::PointF& local, const Render::Matrix2x4& world,
                                                 const Render::Matrix2x4* extra) const {
    Render::Matrix2x4 m = world;
    if (extra)
        m.Append(*extra);
    m.Append(transform_.stageMatrix);
    // Only the point is multiplied by 20. Translations in world and extra are used as they stand,
    // so they must already be in twips.
    return m.Transform(local * 20.0f);
}

Render::PointF MovieView::GetNormalizedViewCoords(const Render::PointF& twips) const {
    const Render::RectF& r = transform_.visibleFrameRect;
    float w = r.Width(), h = r.Height();
    // For a rectangle from 0 to 1000, x = 750 gives 0.75 * 2 - 1 = 0.5. The y formula is mirrored,
    // so the top edge gives 1 and the bottom edge -1. An axis without extent gives 0, the centre.
    float nx = w != 0.0f ? (twips.x - r.x1) / w * 2.0f - 1.0f : 0.0f;
    float ny = h != 0.0f ? 1.0f - (twips.y - r.y1) / h * 2.0f : 0.0f;
    return Render::PointF(nx, ny);
}

void MovieView::SetSafeRect(const int32_t rect[4]) {
    std::copy(rect, rect + 4, safeRect_);
}

void MovieView::GetSafeRect(int32_t rect[4]) const {
    std::copy(safeRect_, safeRect_ + 4, rect);
}

void MovieView::SetBackgroundAlpha(float alpha) {
    // An alpha of 0.5 becomes 127.5 and is truncated to 127. The negated comparison is what sends
    // NaN to 0.
    float scaled = alpha * 255.0f;
    // NaN and out-of-range values would make the conversion undefined.
    uint32_t a = !(scaled > 0.0f) ? 0u : scaled >= 255.0f ? 255u : uint32_t(scaled);
    backgroundColor_ = (backgroundColor_ & 0x00FFFFFFu) | (a << 24);
}

bool MovieView::SetPause(bool paused, uint64_t nowMs, uint64_t* movieStartMs) {
    // A second pause request returns here before pauseStartMs_ is touched, so the span is still
    // measured from the first one.
    if (paused == paused_)
        return false;
    paused_ = paused;
    if (paused) {
        // Paused at 1000 and resumed at 4000, a start time of 200 moves to 3200, so the movie's
        // elapsed time is 800 on both sides of the pause. The resume branch requires nowMs >=
        // pauseStartMs_ because the unsigned difference would otherwise wrap to a huge value; the
        // state still switches when the start time is not moved.
        pauseStartMs_ = nowMs;
    } else if (movieStartMs && nowMs >= pauseStartMs_) {
        *movieStartMs += nowMs - pauseStartMs_;
    }
    return true;
}

} // namespace RIr
} // namespace Rediduduv
