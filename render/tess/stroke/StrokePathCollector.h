// StrokePathCollector: gathers the edges of one line style, chains the pieces that continue each
// other into whole paths (closed ones recognised), optionally flattens and dashes them, and then
// maps, snaps or offsets the points for the stroker or a stroke generator. Arena-backed; one
// thread at a time.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/math/ToleranceParams.h"
#include "render/tess/ArenaAllocator.h"
#include "render/tess/GeometryGenerator.h"

namespace Rediduduv {
namespace Render {

class PointTransformer;

struct PathVertex {
    float x, y;
    float segmentLength; // scratch of the dash step
    uint32_t command;    // 1 on-curve, 2 quadratic point, 3 cubic point
};

struct PathRecord {
    static constexpr uint32_t kCountMask = 0x0FFFFFFF;
    static constexpr uint32_t kClosed = 0x20000000;
    static constexpr uint32_t kUsed = 0x40000000;
    uint32_t firstVertex;
    uint32_t countAndFlags;
    uint32_t Count() const { return countAndFlags & kCountMask; }
    bool IsClosed() const { return (countAndFlags & kClosed) != 0; }
};

// The dash pattern a line style may carry: dash, gap, dash ... lengths and a start offset.
class DashPattern : public RefCountBase<DashPattern, kStatRenderer> {
public:
    static constexpr uint32_t kMaxLengths = 16;
    float lengths[kMaxLengths] = {};
    float offset = 0.0f;
    uint32_t count = 0;

    // Patterns that would never advance (no lengths, a zero or non-finite sum, a negative or
    // non-finite length or offset) are refused: the stroke is drawn undashed.
    bool IsUsable() const;
};

class StrokePathCollector final : public GeometryGenerator {
public:
    explicit StrokePathCollector(ArenaAllocator* arena);
    ~StrokePathCollector() override = default;

    // GeometryGenerator: only the path input means anything here.
    void Clear() override;
    float GetLastX() const override;
    float GetLastY() const override;
    void AddVertex(float x, float y) override;
    void ClosePath() override {}
    void FinalizePath(uint32_t closed, uint32_t, bool, bool) override;
    void Transform(const Matrix2x4&) override {}
    Matrix2x4& StretchTo(Matrix2x4& result, float, float, float, float) override;
    uint32_t GetVertexCount() const override { return 0; }
    uint32_t GetMeshCount() const override { return 0; }
    uint32_t GetMeshVertexCount(uint32_t) const override { return 0; }
    uint32_t GetMeshTriCount(uint32_t) const override { return 0; }
    uint32_t GetMesh(uint32_t, TessMesh&) const override { return 0; }
    uint32_t GetVertices(TessMesh&, TessVertex*, uint32_t) const override { return 0; }
    void GetTrianglesI16(uint32_t, uint16_t*, uint32_t, uint32_t) const override {}

    void AddPoint(float x, float y, uint32_t command = 1);
    void AddQuadratic(float cx, float cy, float x, float y);
    void AddCubic(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void JoinPaths();
    // False (and the paths left as they were) when the pattern is refused.
    bool FlattenAndDash(const DashPattern& pattern, const ToleranceParams& tolerances, float scale);
    void TransformPoints(const PointTransformer& transformer);
    void SnapToPixels(float dx, float dy);
    void Translate(float dx, float dy);

    uint32_t GetInputPathCount() const { return inPaths_.Size(); }
    uint32_t GetPathCount() const { return outPaths_.Size(); }
    const PathRecord& GetPath(uint32_t i) const { return outPaths_[i]; }
    const PathVertex& GetVertex(uint32_t i) const { return outVertices_[i]; }
    uint32_t GetOutVertexCount() const { return outVertices_.Size(); }
    // Feeds collected path p into target: points directly, curves through the flatteners.
    void FeedPath(uint32_t p, GeometryGenerator& target, const ToleranceParams& tolerances) const;
    // Whether memory ran out since the last Clear.
    bool Failed() const { return failed_; }

private:
    struct SortEntry {
        float x, y;
        uint32_t path;
    };
    void AppendOut(const PathVertex& v);
    uint32_t FindNext(float x, float y) const;

    ArenaAllocator* arena_;
    ArenaPagedArray<PathVertex> inVertices_;
    ArenaPagedArray<PathRecord> inPaths_;
    ArenaArray<SortEntry> sort_;
    ArenaPagedArray<PathVertex> outVertices_;
    ArenaPagedArray<PathRecord> outPaths_;
    uint32_t currentStart_ = 0;
    bool failed_ = false;
};

} // namespace Render
} // namespace Rediduduv
