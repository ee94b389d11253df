// Scale9Grid: the region matrices map each region of the bounds' parallelogram in the world so
// that the margins keep their grid-space widths along the world edges.

#include "render/image/Scale9Grid.h"

#include <algorithm>
#include <cmath>

#include "render/tree_cache/Scale9KeyRecord.h"

namespace Rediduduv {
namespace Render {

Scale9Grid::Scale9Grid(const RectF& rect, const Matrix2x4& viewMatrix, const Matrix2x4& shapeMatrix,
                       const RectF& bounds)
    : rect_(rect), viewMatrix_(viewMatrix), shapeMatrix_(shapeMatrix), bounds_(bounds) {
    Setup(nullptr);
}

Scale9Grid::Scale9Grid(const Scale9KeyRecord& record, const Matrix2x4& extra)
    : rect_(record.Grid), viewMatrix_(record.NodeMatrix), shapeMatrix_(record.Accumulated),
      bounds_(record.Bounds) {
    Setup(&extra);
}

void Scale9Grid::Setup(const Matrix2x4* extra) {
    inverseMatrix_.SetInverse(viewMatrix_);
    Matrix2x4 shapeInverse;
    shapeInverse.SetInverse(shapeMatrix_);
    inverseMatrix_.Append(shapeInverse);
    if (extra)
        inverseMatrix_.Append(*extra);
    ComputeRegions();
}

void Scale9Grid::ComputeRegions() {
    const float sx1 = rect_.x1, sy1 = rect_.y1, sx2 = rect_.x2, sy2 = rect_.y2;
    float bx1 = bounds_.x1, by1 = bounds_.y1, bx2 = bounds_.x2, by2 = bounds_.y2;
    // Every margin at least 0.9 wide.
    if (bx1 >= sx1)
        bx1 = sx1 - 0.9f;
    if (by1 >= sy1)
        by1 = sy1 - 0.9f;
    if (sx2 >= bx2)
        bx2 = sx2 + 0.9f;
    if (sy2 >= by2)
        by2 = sy2 + 0.9f;

    const PointF o = viewMatrix_.Transform(PointF(bx1, by1));
    const PointF tEnd = viewMatrix_.Transform(PointF(bx2, by1));
    const PointF sEnd = viewMatrix_.Transform(PointF(bx1, by2));
    const PointF t(tEnd.x - o.x, tEnd.y - o.y), s(sEnd.x - o.x, sEnd.y - o.y);
    float w = std::sqrt(t.x * t.x + t.y * t.y);
    float h = std::sqrt(s.x * s.x + s.y * s.y);
    if (w == 0.0f)
        w = 0.001f;
    if (h == 0.0f)
        h = 0.001f;

    float fl = (sx1 - bx1) / w, fr = (bx2 - sx2) / w, ft = (sy1 - by1) / h, fb = (by2 - sy2) / h;
    // Margins wider than the content share it, leaving the centre a sliver.
    if (fl + fr > 1.0f) {
        float d = fl + fr + 0.05f;
        fl /= d;
        fr /= d;
    }
    if (ft + fb > 1.0f) {
        float d = ft + fb + 0.05f;
        ft /= d;
        fb /= d;
    }
    const float xs[4] = {bx1, sx1, sx2, bx2};
    const float ys[4] = {by1, sy1, sy2, by2};
    const float us[4] = {0.0f, fl, 1.0f - fr, 1.0f};
    const float hs[4] = {0.0f, ft, 1.0f - fb, 1.0f};
    auto world = [&](float u, float v) { return PointF(o.x + u * t.x + v * s.x, o.y + u * t.y + v * s.y); };
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            const PointF from[3] = {PointF(xs[c], ys[r]), PointF(xs[c + 1], ys[r]),
                                    PointF(xs[c + 1], ys[r + 1])};
            const PointF to[3] = {world(us[c], hs[r]), world(us[c + 1], hs[r]), world(us[c + 1], hs[r + 1])};
            regionMatrices_[3 * r + c].SetParallelogramToParallelogram(from, to);
        }
    }
    innerRect_ = rect_;
}

uint32_t Scale9Grid::GetRegionCode(float x, float y) const {
    uint32_t code = 0;
    if (y < innerRect_.y1)
        code |= 8;
    if (y > innerRect_.y2)
        code |= 2;
    if (x < innerRect_.x1)
        code |= 4;
    if (x > innerRect_.x2)
        code |= 1;
    return code;
}

uint32_t Scale9Grid::GetRegionOfCode(uint32_t code) {
    switch (code) {
    case 0:
        return 4;
    case 1:
        return 5;
    case 2:
        return 7;
    case 3:
        return 8;
    case 4:
        return 3;
    case 6:
        return 6;
    case 8:
        return 1;
    case 9:
        return 2;
    case 12:
        return 0;
    default:
        return 0;
    }
}

uint32_t Scale9Grid::TransformPoint(float x, float y, PointF* out) const {
    PointF q = shapeMatrix_.Transform(PointF(x, y));
    uint32_t code = GetRegionCode(q.x, q.y);
    PointF r = regionMatrices_[GetRegionOfCode(code)].Transform(q);
    if (out)
        *out = inverseMatrix_.Transform(r);
    return code;
}

RectF Scale9Grid::TransformBounds(const RectF& rect) const {
    PointF p[4];
    TransformPoint(rect.x1, rect.y1, &p[0]);
    TransformPoint(rect.x2, rect.y1, &p[1]);
    TransformPoint(rect.x2, rect.y2, &p[2]);
    TransformPoint(rect.x1, rect.y2, &p[3]);
    RectF out(p[0].x, p[0].y, p[0].x, p[0].y);
    for (const PointF& q : p) {
        out.x1 = std::min(out.x1, q.x);
        out.y1 = std::min(out.y1, q.y);
        out.x2 = std::max(out.x2, q.x);
        out.y2 = std::max(out.y2, q.y);
    }
    return out;
}

float Scale9Grid::GetAverageScale() const {
    float sum = 0.0f;
    for (const Matrix2x4& m : regionMatrices_) {
        float dx = (m.M[0][0] + m.M[0][1]) * 0.70710677f, dy = (m.M[1][0] + m.M[1][1]) * 0.70710677f;
        sum += std::sqrt(dx * dx + dy * dy);
    }
    return sum / float(kRegionCount);
}

float Scale9Grid::GetAverageXScale() const {
    float sum = 0.0f;
    for (uint32_t i : {0u, 1u, 2u}) {
        const Matrix2x4& m = regionMatrices_[i];
        sum += std::sqrt(m.M[0][0] * m.M[0][0] + m.M[1][0] * m.M[1][0]);
    }
    return sum / 3.0f;
}

float Scale9Grid::GetAverageYScale() const {
    float sum = 0.0f;
    for (uint32_t i : {0u, 3u, 6u}) {
        const Matrix2x4& m = regionMatrices_[i];
        sum += std::sqrt(m.M[0][1] * m.M[0][1] + m.M[1][1] * m.M[1][1]);
    }
    return sum / 3.0f;
}

} // namespace Render
} // namespace Rediduduv
