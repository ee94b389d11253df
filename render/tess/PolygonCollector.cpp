#include "render/tess/PolygonCollector.h"

#include "kernel/log/Log.h"

namespace Rediduduv {
namespace Render {

void PolygonCollector::Clear() {
    // The arena's owner rewinds or releases it; the arrays only forget their pages.
    points_.Reset();
    polygons_.Reset();
    pathStart_ = 0;
    failed_ = false;
}

float PolygonCollector::GetLastX() const {
    return points_.Empty() ? 0.0f : points_[points_.Size() - 1].x;
}

float PolygonCollector::GetLastY() const {
    return points_.Empty() ? 0.0f : points_[points_.Size() - 1].y;
}

void PolygonCollector::AddVertex(float x, float y) {
    if (!points_.Push(PointF(x, y)) && !failed_) {
        failed_ = true;
        Log::LogMessageById(&kLogTypeError, "PolygonCollector: out of memory");
    }
}

void PolygonCollector::ClosePath() {
    const uint32_t n = points_.Size();
    if (n < pathStart_ + 3)
        return;
    const PointF first = points_[pathStart_];
    if (points_[n - 1] != first)
        AddVertex(first.x, first.y);
}

uint32_t PolygonCollector::Finalize() {
    const uint32_t n = points_.Size() - pathStart_;
    if (n < 3) {
        points_.Shrink(pathStart_);
        return n;
    }
    if (!polygons_.Push(PolygonRecord{pathStart_, n})) {
        // A polygon without its record would be read as part of the next one.
        points_.Shrink(pathStart_);
        if (!failed_)
            Log::LogMessageById(&kLogTypeError, "PolygonCollector: out of memory");
        failed_ = true;
        return pathStart_;
    }
    pathStart_ = points_.Size();
    return pathStart_;
}

Matrix2x4& PolygonCollector::StretchTo(Matrix2x4& result, float, float, float, float) {
    result.SetIdentity();
    return result;
}

} // namespace Render
} // namespace Rediduduv
