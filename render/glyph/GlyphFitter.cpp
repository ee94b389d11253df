// Grid fitting: edge rows are marked from turning points and flat runs, snap pairs move them to
// pixel lines, and a piecewise-linear row table carries every point along.
#include "render/glyph/GlyphFitter.h"

#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/glyph/Rasterizer.h"

namespace Rediduduv {
namespace Render {

namespace {

// Points come from font files: anything beyond int16 (or not a number) is clamped.
int16_t ToUnit(float v) {
    // NaN has to be caught first: it fails both range tests below, and converting it to an integer
    // is undefined.
    if (std::isnan(v))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32767.0f)
        return -32767;
    // The conversion drops the fraction toward zero, so 3.7 becomes 3 and -3.7 becomes -3. The
    // clamps above keep the value within int16.
    return int16_t(int32_t(v));
}

// Rounds v down to a multiple of step; the bias (a multiple of step) keeps negative rows
// rounding the same way as positive ones.
inline int32_t FloorToStep(int32_t v, int32_t step, int32_t bias) {
    // Integer division truncates toward zero, so v + bias must not be negative. With step 16 and
    // bias 1024, v = 37 gives 1061 / 16 = 66, then 1056 - 1024 = 32; v = -5 gives 1019 / 16 = 63,
    // then 1008 - 1024 = -16.
    return (v + bias) / step * step - bias;
}

// These are bits, not states: one row can carry both marks.
constexpr uint8_t kBottom = 1;
constexpr uint8_t kTop = 2;

} // namespace

GlyphFitter::GlyphFitter(Heap* heap)
    : arena_(heap, 8192), points_(&arena_), contours_(&arena_), rowFlags_(&arena_), pairs_(&arena_),
      vTable_(&arena_) {
    // The bounds have no initial values in the class, so this call supplies them.
    Clear();
}

GlyphFitter::~GlyphFitter() = default;

// Prepares for the next glyph. The arrays let go of their storage before the arena releases it,
// and the resolution is kept.
void GlyphFitter::Clear() {
    points_.Reset();
    contours_.Reset();
    rowFlags_.Reset();
    pairs_.Reset();
    vTable_.Reset();
    arena_.Release();
    // The bounds start inside out, so the first point measured replaces them, and a glyph with no
    // usable contour keeps minY_ above maxY_, which Fit tests.
    minX_ = minY_ = 32767;
    maxX_ = maxY_ = -32767;
    orientation_ = 1;
    unitsPerPixelX_ = 1;
    stepY_ = 1;
    startX_ = startY_ = lastX_ = lastY_ = 0.0f;
    failed_ = false;
}

void GlyphFitter::AppendPoint(float x, float y) {
    // A failure sticks until Clear, so callers can send a whole outline and Fit checks once.
    if (!points_.Push(FitPoint{ToUnit(x), ToUnit(y)}))
        failed_ = true;
}

void GlyphFitter::MoveTo(float x, float y) {
    // The contour is recorded before its point, while the size of points_ is still the index that
    // point will get.
    if (!contours_.Push(FitContour{points_.Size(), 1})) {
        failed_ = true;
        return;
    }
    AppendPoint(x, y);
    startX_ = lastX_ = x;
    startY_ = lastY_ = y;
}

void GlyphFitter::LineTo(float x, float y) {
    if (contours_.Empty()) {
        MoveTo(x, y);
        return;
    }
    FitPoint p{ToUnit(x), ToUnit(y)};
    const FitPoint& last = points_.Back();
    // Points are compared after conversion to units, so a short line that collapses to nothing
    // adds no point. MarkEdges compares neighbouring points and relies on them being distinct.
    if (p.x != last.x || p.y != last.y) {
        if (points_.Push(p))
            ++contours_.Back().count;
        else
            failed_ = true;
    }
    // The unrounded position is kept even when no point was added, since ClosePath compares it
    // with the unrounded start.
    lastX_ = x;
    lastY_ = y;
}

void GlyphFitter::ClosePath() {
    if (lastX_ != startX_ || lastY_ != startY_)
        LineTo(startX_, startY_);
}

// An explicitly closed contour ends on a copy of its first point. Removing it matters because
// MarkEdges wraps from the last point to the first and would otherwise see a zero-length edge. The
// point stays in points_; the contour just stops short of it.
void GlyphFitter::DropClosingPoints() {
    for (uint32_t c = 0; c < contours_.Size(); ++c) {
        FitContour& k = contours_[c];
        if (k.count <= 2)
            continue;
        const FitPoint& a = points_[k.first];
        const FitPoint& b = points_[k.first + k.count - 1];
        if (a.x == b.x && a.y == b.y)
            --k.count;
    }
}

void GlyphFitter::ComputeBounds() {
    for (uint32_t c = 0; c < contours_.Size(); ++c) {
        const FitContour& k = contours_[c];
        if (k.count <= 2)
            continue;
        int16_t x1 = minX_, y1 = minY_, x2 = maxX_, y2 = maxY_;
        int64_t area = 0;
        const FitPoint* prev = &points_[k.first + k.count - 1];
        for (uint32_t i = 0; i < k.count; ++i) {
            const FitPoint& p = points_[k.first + i];
            x1 = std::min(x1, p.x);
            y1 = std::min(y1, p.y);
            x2 = std::max(x2, p.x);
            y2 = std::max(y2, p.y);
            // Sums twice the signed area. The clockwise square (0,0), (0,10), (10,10), (10,0) with
            // y up gives -200, hence orientation 1. The products need 64 bits because their sum
            // can exceed int32.
            area += int64_t(p.y) * prev->x - int64_t(p.x) * prev->y;
            prev = &p;
        }
        // A contour that widens the bounds also sets the orientation. A hole lies inside its outer
        // contour, so whichever of the two comes first, the outer one decides.
        if (x1 != minX_ || y1 != minY_ || x2 != maxX_ || y2 != maxY_) {
            minX_ = x1;
            minY_ = y1;
            maxX_ = x2;
            maxY_ = y2;
            orientation_ = area <= 0 ? 1 : 2;
        }
    }
}

void GlyphFitter::MarkEdges() {
    // One flag byte per unit row, with row minY_ at index 0.
    uint32_t rows = uint32_t(maxY_ - minY_ + 1);
    if (!rowFlags_.Resize(rows)) {
        failed_ = true;
        return;
    }
    // Walking the outline's way round, top edges go one way and bottom edges the other.
    uint8_t rightward = orientation_ == 1 ? kTop : kBottom;
    uint8_t leftward = orientation_ == 1 ? kBottom : kTop;
    for (uint32_t c = 0; c < contours_.Size(); ++c) {
        const FitContour& k = contours_[c];
        if (k.count <= 2)
            continue;
        // The lowest row counts as an edge whatever its shape, so the foot of the glyph is a
        // candidate for snapping.
        rowFlags_[0] = kBottom | kTop;
        for (uint32_t i = 0; i < k.count; ++i) {
            const FitPoint& a = points_[k.first + (i + k.count - 1) % k.count];
            const FitPoint& b = points_[k.first + i];
            const FitPoint& n = points_[k.first + (i + 1) % k.count];
            // The outline is still rising or falling through b, so there is no horizontal edge
            // here.
            if ((a.y < b.y && b.y < n.y) || (a.y > b.y && b.y > n.y))
                continue;
            uint8_t& f = rowFlags_[uint32_t(b.y - minY_)];
            bool right = a.x <= b.x && b.x <= n.x;
            bool left = a.x >= b.x && b.x >= n.x;
            if (right)
                f |= rightward;
            if (left)
                f |= leftward;
            // Here x turns back at b, but a flat edge led into it, so that edge's direction
            // decides. A flat edge leaving b is judged at its far end.
            if (!right && !left && a.y == b.y) {
                if (a.x < b.x)
                    f |= rightward;
                else if (a.x > b.x)
                    f |= leftward;
            }
        }
    }
}

void GlyphFitter::BuildSnapTable(int32_t step, int32_t end, int32_t xHeight, int32_t capHeight) {
    const int32_t res = resSnapped_;
    // The grid line above each height: a height already on a line moves one step up.
    const int32_t xs = step + xHeight - ((res + step + xHeight) % step);
    // With step 16 and capHeight 700 this is 716 - 12 = 704.
    const int32_t cs = step + capHeight - ((res + step + capHeight) % step);
    int32_t l = -32767;
    // This far pair and its twin at 4 * res map to themselves, giving the rows outside the
    // outermost edges something to interpolate against.
    pairs_.Push(SnapPair{-4 * res, -4 * res});
    for (int32_t i = minY_; i <= maxY_; ++i) {
        uint8_t f = rowFlags_[uint32_t(i - minY_)];
        if (i <= end) {
            // In the lower part the first edge wins: a bottom edge within step + 1 rows of the
            // last accepted one is ignored.
            if ((f & kBottom) && i > l + step + 1) {
                // Rounds to the nearest line with a slight upward lean: at step 16, row 6 goes to
                // 0 and row 7 to 16.
                int32_t target = FloorToStep(i + step / 2 + 1, step, res);
                if (pairs_.Back().to != target)
                    pairs_.Push(SnapPair{i, target});
                // The row counts for spacing even when it shared the previous target and added no
                // pair.
                l = i;
            }
            continue;
        }
        if (!(f & kTop))
            continue;
        int32_t target;
        // Rows up to one step above the height share its line, so round tops align with flat ones.
        // With step 16 and capHeight 700, row 710 goes to 704, where the general rule below would
        // give 720. Cap height is tested first and wins an overlap.
        if (capHeight != 0 && i >= capHeight && i < capHeight + step + 1)
            target = cs;
        else if (capHeight != 0 && i >= xHeight && i < xHeight + step + 1)
            target = xs;
        else
            target = FloorToStep(i + step, step, res);
        // Edges closer than a pixel, or targets not a pixel apart: the upper one wins.
        if (pairs_.Size() > 1 && (i <= l + step + 1 || pairs_.Back().to + step >= target))
            pairs_.PopBack();
        pairs_.Push(SnapPair{i, target});
        l = i;
    }
    if (!pairs_.Push(SnapPair{4 * res, 4 * res})) {
        failed_ = true;
        return;
    }
    uint32_t rows = uint32_t(maxY_ - minY_ + 1);
    if (!vTable_.Resize(rows)) {
        failed_ = true;
        return;
    }
    uint32_t k = 0;
    for (int32_t i = minY_; i <= maxY_; ++i) {
        // Moves to the next span once its starting row is reached, and stops while pairs_[k + 1]
        // still exists.
        if (i >= pairs_[k + 1].from && k + 2 < pairs_.Size())
            ++k;
        const SnapPair& p0 = pairs_[k];
        const SnapPair& p1 = pairs_[k + 1];
        // Interpolates between two pairs, so an edge row lands exactly on its target. Between 0 to
        // 0 and 100 to 112, row 50 maps to 56. The result is stored relative to minY_, which MapY
        // adds back.
        int64_t v = int64_t(p1.to - p0.to) * (i - p0.from) / (p1.from - p0.from) + p0.to - minY_;
        vTable_[uint32_t(i - minY_)] = int16_t(std::clamp<int64_t>(v, -32767, 32767));
    }
}

void GlyphFitter::Fit(int32_t verticalPixels, int32_t horizontalPixels, int32_t xHeight, int32_t capHeight) {
    unitsPerPixelX_ = horizontalPixels ? std::max(1, res_ / horizontalPixels) : 1;
    stepY_ = verticalPixels ? std::max(1, res_ / verticalPixels) : 1;
    // The resolution cut to a whole number of steps, as FloorToStep needs of its bias: 1024 units
    // at 20 pixels give step 51 and 1020.
    resSnapped_ = stepY_ * (res_ / stepY_);
    if (verticalPixels == 0 && horizontalPixels == 0)
        return;
    // Closing copies must go before bounds and edges are computed, and the bounds before the row
    // arrays can be sized.
    DropClosingPoints();
    ComputeBounds();
    if (verticalPixels != 0 && minY_ < maxY_ && !failed_) {
        MarkEdges();
        if (!failed_)
            BuildSnapTable(stepY_, minY_ + (maxY_ - minY_) / 3, xHeight, capHeight);
    }
    if (failed_) {
        // Out of memory part-way: the outline passes unfitted rather than half-mapped.
        Log::LogMessageById(&kLogTypeError, "GlyphFitter: out of memory; the glyph is not fitted");
        // With an empty table MapY returns y unchanged.
        vTable_.Reset();
    }
}

void GlyphFitter::EmitTo(Rasterizer& r, float xFactor) const {
    const float inv = 1.0f / float(stepY_);
    for (uint32_t c = 0; c < contours_.Size(); ++c) {
        const FitContour& k = contours_[c];
        if (k.count <= 2)
            continue;
        for (uint32_t i = 0; i < k.count; ++i) {
            const FitPoint& p = points_[k.first + i];
            float x = float(p.x) * xFactor * inv;
            // Font rows grow upward and raster rows downward, hence the minus. Snap targets are
            // multiples of stepY_, so after the division fitted edges fall on whole pixels.
            float y = -float(MapY(p.y)) * inv;
            if (i == 0)
                r.MoveTo(x, y);
            else
                r.LineTo(x, y);
        }
        r.ClosePath();
    }
}

} // namespace Render
} // namespace Rediduduv
