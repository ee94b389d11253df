// Morph shapes: MorphPathPair re-encodes a start and an end shape as two packed streams with the
// same commands, styles and byte positions (only coordinates differ), and MorphShapeSource reads
// the pair as one shape at a given ratio.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/tess/ShapePathBuilder.h"

namespace Rediduduv {
namespace Render {

class MorphPathPair : public RefCountBase<MorphPathPair, kStatRenderer> {
public:
    explicit MorphPathPair(RIr::ShapeData* endSource);
    ~MorphPathPair() override = default;

    // Fills both views from start and the end source; false when memory ran out.
    bool Build(const RIr::ShapeData* start);

    RIr::ShapeData* GetEndSource() const { return endSource_.Get(); }
    // Set by Build when a start gradient differs from its end gradient (which it then morphs to).
    bool GradientsDiffer() const { return gradientsDiffer_; }
    const RIr::ShapePathBuilder& GetStartView() const { return startView_; }
    const RIr::ShapePathBuilder& GetEndView() const { return endView_; }

private:
    void LinkGradients(const RIr::ShapeData& start);

    Ptr<RIr::ShapeData> endSource_;
    bool gradientsDiffer_ = false;
    RIr::ShapePathBuilder startView_;
    RIr::ShapePathBuilder endView_;
};

// A shape read at one morph ratio. Without a pair every operation is the start source's. The end
// view is read at the caller's position: both streams share their layout.
class MorphShapeSource final : public RIr::ShapeData {
public:
    MorphShapeSource(const RIr::ShapeData* source, const MorphPathPair* pair, float ratio)
        : source_(source), pair_(pair), ratio_(ratio) {}

    uint32_t GetFillStyleCount() const override { return source_->GetFillStyleCount(); }
    uint32_t GetLineStyleCount() const override { return source_->GetLineStyleCount(); }
    void GetFillStyle(uint32_t index, RIr::ShapeFillStyle* out) const override;
    void GetLineStyle(uint32_t index, RIr::ShapeLineStyle* out) const override;
    uint32_t GetPathStart() const override { return pair_ ? 0 : source_->GetPathStart(); }
    int32_t NextPath(RIr::ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const override;
    int32_t NextEdge(RIr::ShapePathCursor* cursor, float coordinates[6]) const override;

    float GetRatio() const { return ratio_; }

private:
    const RIr::ShapeData* source_;
    const MorphPathPair* pair_;
    float ratio_;
};

} // namespace Render
} // namespace Rediduduv
