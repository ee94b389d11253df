// The maths that places a movie's frame in its viewport: the visible frame rectangle, view
// offsets and scales, the stage matrix (movie twips to window pixels), the zoom that fits a stage
// rectangle into a screen rectangle, and the 3D camera of the stage. Pure functions, any thread.
#pragma once

#include <cstdint>

#include "render/math/Matrix2x4.h"
#include "render/math/Matrix3x4.h"
#include "render/math/Matrix4x4.h"
#include "render/math/Types2D.h"
#include "rir/movie/Viewport.h"

namespace Rediduduv {
namespace RIr {

// The nine results of fitting the frame into the viewport, and the stage matrix made from them.
struct StageTransform {
    Render::RectF visibleFrameRect; // movie twips
    float viewOffsetX = 0.0f;       // pixels
    float viewOffsetY = 0.0f;
    float viewScaleX = 1.0f; // movie twips per viewport twip
    float viewScaleY = 1.0f;
    float pixelScale = 1.0f;
    Render::Matrix2x4 stageMatrix;

    // Compares the nine results (the stage matrix follows from them).
    bool SameResults(const StageTransform& o) const {
        return visibleFrameRect == o.visibleFrameRect && viewOffsetX == o.viewOffsetX &&
               viewOffsetY == o.viewOffsetY && viewScaleX == o.viewScaleX && viewScaleY == o.viewScaleY &&
               pixelScale == o.pixelScale;
    }
};

// Fits frameRect (twips) into viewport under scaleMode and alignment. Without a movie definition
// (frameRect null) the scales and pixel scale are 1, the offsets 0 and the visible rectangle is
// kept from out. Zero-sized viewports give scales of 0, never a division fault. Returns true when
// one of the nine results changed. The stage matrix is recomputed in every case.
bool ComputeStageTransform(StageTransform* out, const Viewport& viewport, const Render::RectF* frameRect,
                           uint32_t scaleMode, uint32_t alignment);

// Visible rectangle (twips) to viewport pixels; the viewport's left and top are not part of it.
// An axis whose visible extent is 0 (or not finite) keeps scale 1 so the matrix stays finite.
Render::Matrix2x4 ComputeStageMatrix(const Render::RectF& visibleFrameRect, const Viewport& viewport);

// Whether a viewport change must be reported to the script root.
bool ViewportChangeNeedsNotify(const Viewport& before, const Viewport& after, uint32_t scaleMode,
                               bool visibleRectChanged);

// FitRectangleInView flags.
enum FitRectangleFlags : uint32_t {
    kFitNoShrink = 1,   // keep the scale even when the target is bigger than the screen rectangle
    kFitZoomIn = 2,     // grow a small target to about half the screen rectangle's area
    kFitAlignStart = 4, // shift to align starts rather than centres
};

// The stage matrix that zooms stage so that target (stage pixels) fits screen (window pixels).
// False (out untouched) when screen already encloses target or when target has no area.
bool FitRectangleInView(Render::Matrix2x4* out, const Render::Matrix2x4& stage, const Render::RectF& screen,
                        const Render::RectF& target, uint32_t flags);

// A view matrix with rows right = normalize(up x direction), up' = direction x right and
// direction, each translated by -(row . eye). view is left untouched for a degenerate basis.
void MakeLookAt(Render::Matrix3x4* view, const float eye[3], const float direction[3], const float up[3]);

// The stage camera over visibleRect (twips) centred on (centerX, centerY): view and/or
// projection (either may be null). fov in degrees (<= 0 orthographic); focalLength 0 derives
// the distance from the rectangle's width. rightHanded picks +z viewing with y up.
void MakeViewAndProjection(Render::Matrix3x4* view, Render::Matrix4x4* projection,
                           const Render::RectF& visibleRect, float centerX, float centerY, float fov,
                           float focalLength, bool rightHanded);

} // namespace RIr
} // namespace Rediduduv
