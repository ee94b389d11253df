// MorphPathPair building (edge pairing rules) and the interpolating reads of MorphShapeSource.
#include "render/tess/MorphShape.h"

#include <algorithm>

#include "render/image/gradient/GradientData.h"
#include "render/math/Color.h"

namespace Rediduduv {
namespace Render {

using RIr::ShapeData;
using RIr::ShapePathBuilder;
using RIr::ShapePathCursor;

MorphPathPair::MorphPathPair(ShapeData* endSource) : endSource_(endSource) {}

namespace {

// Called once the pairing loop is over: states 0 and 6 get no closing calls, state 5 only
// EndShape, and any other state has its path ended first.
void MorphFinishView(ShapePathBuilder& view) {
    int32_t s = view.GetState();
    if (s == 0 || s == 6)
        return;
    if (s != 5)
        view.EndPath();
    view.EndShape();
}

// Writes one edge to a view; a line paired with a curve becomes a curve through its midpoint.
void MorphWriteEdge(ShapePathBuilder& view, int32_t kind, int32_t pairKind, const float* c) {
    const float px = view.GetCurrentX(), py = view.GetCurrentY();
    // Takes the higher of the two kinds, which relies on line, quad and cubic being numbered in
    // that order. Build calls this once per view with the kinds swapped, so both views receive the
    // same kind of edge and can later be blended coordinate by coordinate.
    int32_t k = kind > pairKind ? kind : pairKind;
    if (k == ShapeData::kEdgeLine) {
        view.LineTo(c[0], c[1]);
    } else if (k == ShapeData::kEdgeQuad) {
        if (kind == ShapeData::kEdgeLine)
            view.QuadTo((px + c[0]) * 0.5f, (py + c[1]) * 0.5f, c[0], c[1]);
        else
            view.QuadTo(c[0], c[1], c[2], c[3]);
    } else {
        // A cubic against a shorter edge: the shorter one is raised to a cubic on the same curve.
        if (kind == ShapeData::kEdgeLine) {
            // Controls at one and two thirds of the line: from (0,0) to (6,0) they are (2,0) and
            // (4,0).
            view.CubicTo(px + (c[0] - px) / 3.0f, py + (c[1] - py) / 3.0f, px + (c[0] - px) * 2.0f / 3.0f,
                         py + (c[1] - py) * 2.0f / 3.0f, c[0], c[1]);
        } else if (kind == ShapeData::kEdgeQuad) {
            // Each control lies two thirds of the way from an end point to the quad's control:
            // start (0,0), control (3,6) and end (6,0) give (2,4) and (4,4).
            view.CubicTo(px + (c[0] - px) * 2.0f / 3.0f, py + (c[1] - py) * 2.0f / 3.0f,
                         c[2] + (c[0] - c[2]) * 2.0f / 3.0f, c[3] + (c[1] - c[3]) * 2.0f / 3.0f, c[2], c[3]);
        } else {
            view.CubicTo(c[0], c[1], c[2], c[3], c[4], c[5]);
        }
    }
}

} // namespace

// Each start gradient learns its end gradient, so that its image is drawn at the morph ratio;
// a style of the end shape that carries no gradient leaves the start gradient as it is.
void MorphPathPair::LinkGradients(const ShapeData& start) {
    const ShapeData& end = *endSource_;
    auto link = [this](GradientData* from, GradientData* to) {
        if (from && to && !from->Equals(*to)) {
            // A rebuild links the same target again: leave it, the render side may be reading it.
            if (from->GetMorphTarget() != to)
                from->SetMorphTarget(to);
            gradientsDiffer_ = true;
        }
    };
    // Styles are paired by their number, which starts at 1; those beyond the shorter list have no
    // partner and are skipped.
    const uint32_t fills = std::min(start.GetFillStyleCount(), end.GetFillStyleCount());
    for (uint32_t i = 1; i <= fills; ++i) {
        RIr::ShapeFillStyle a, b;
        start.GetFillStyle(i, &a);
        if (!a.fill || !a.fill->gradient)
            continue;
        end.GetFillStyle(i, &b);
        link(a.fill->gradient.Get(), b.fill ? b.fill->gradient.Get() : nullptr);
    }
    const uint32_t lines = std::min(start.GetLineStyleCount(), end.GetLineStyleCount());
    for (uint32_t i = 1; i <= lines; ++i) {
        RIr::ShapeLineStyle a, b;
        start.GetLineStyle(i, &a);
        if (!a.fill || !a.fill->gradient)
            continue;
        end.GetLineStyle(i, &b);
        link(a.fill->gradient.Get(), b.fill ? b.fill->gradient.Get() : nullptr);
    }
}

// Walks both shapes side by side and writes two views with the same sequence of paths and edge
// kinds, which MorphShapeSource needs because it reads both from one cursor position. Returns
// false for a missing shape, with the views cleared, or when a view has failed.
bool MorphPathPair::Build(const ShapeData* start) {
    startView_.Clear();
    endView_.Clear();
    gradientsDiffer_ = false;
    const ShapeData* end = endSource_.Get();
    if (!start || !end)
        return false;
    LinkGradients(*start);
    ShapePathCursor sp, ep;
    sp.position = start->GetPathStart();
    ep.position = end->GetPathStart();
    float spt[2], ept[2];
    uint32_t sst[3], est[3];
    bool first = true;
    for (;;) {
        int32_t sr = start->NextPath(&sp, spt, sst);
        int32_t er = end->NextPath(&ep, ept, est);
        // The shape that runs out of paths first sets the end; further paths of the other one are
        // not in the views.
        if (sr == ShapeData::kPathEnd || er == ShapeData::kPathEnd)
            break;
        if (sr == ShapeData::kPathNewStyles || first) {
            startView_.BeginShape();
            endView_.BeginShape();
            first = false;
        }
        startView_.BeginPath(sst[0], sst[1], sst[2]);
        endView_.BeginPath(sst[0], sst[1], sst[2]);
        startView_.MoveTo(spt[0], spt[1]);
        endView_.MoveTo(ept[0], ept[1]);
        bool done = false;
        for (;;) {
            float sc[6] = {}, ec[6] = {};
            // NextEdge consumes the edge it reads. These copies let the edge of the longer path be
            // put back when the other path has just ended.
            ShapePathCursor sBefore = sp, eBefore = ep;
            int32_t se = start->NextEdge(&sp, sc);
            int32_t ee = end->NextEdge(&ep, ec);
            if (se != ShapeData::kEdgeEnd && ee != ShapeData::kEdgeEnd) {
                MorphWriteEdge(startView_, se, ee, sc);
                MorphWriteEdge(endView_, ee, se, ec);
                continue;
            }
            if (se == ShapeData::kEdgeEnd && ee == ShapeData::kEdgeEnd) {
                startView_.EndPath();
                endView_.EndPath();
                break;
            }
            // One path is out of edges, so the longer one is cut here. With start paths of 2 and 3
            // edges against one end path of 5, the first start path takes end edges 1 and 2, the
            // second takes 3 to 5.
            startView_.EndPath();
            endView_.EndPath();
            if (se == ShapeData::kEdgeEnd) {
                // The start path ended first: its next path pairs with the end path's rest.
                ep = eBefore;
                if (start->NextPath(&sp, spt, sst) == ShapeData::kPathEnd) {
                    done = true;
                    break;
                }
                startView_.BeginPath(sst[0], sst[1], sst[2]);
                endView_.BeginPath(sst[0], sst[1], sst[2]);
                // The end view goes on from the point where it was cut, so its outline has no gap.
                const float ex = endView_.GetCurrentX(), ey = endView_.GetCurrentY();
                startView_.MoveTo(spt[0], spt[1]);
                endView_.MoveTo(ex, ey);
            } else {
                // The mirrored case: the start edge is put back and the rest of the start path
                // keeps its styles, since sst still holds them, while the end shape moves to its
                // next path.
                sp = sBefore;
                if (end->NextPath(&ep, ept, est) == ShapeData::kPathEnd) {
                    done = true;
                    break;
                }
                startView_.BeginPath(sst[0], sst[1], sst[2]);
                endView_.BeginPath(sst[0], sst[1], sst[2]);
                const float sx = startView_.GetCurrentX(), sy = startView_.GetCurrentY();
                startView_.MoveTo(sx, sy);
                endView_.MoveTo(ept[0], ept[1]);
            }
        }
        if (done)
            break;
    }
    MorphFinishView(startView_);
    MorphFinishView(endView_);
    return !startView_.HasFailed() && !endView_.HasFailed();
}

void MorphShapeSource::GetFillStyle(uint32_t index, RIr::ShapeFillStyle* out) const {
    source_->GetFillStyle(index, out);
    // A style with a fill object is returned as the start has it; gradients morph through the
    // targets set by LinkGradients.
    if (!pair_ || ratio_ == 0.0f || !out || out->fill)
        return;
    RIr::ShapeFillStyle end;
    // Preset to the start's colour, so an end shape that writes nothing, as SwfShapeDataNoStyles
    // does, leaves the colour unchanged.
    end.colour = out->colour;
    pair_->GetEndSource()->GetFillStyle(index, &end);
    out->colour = LerpColor32(out->colour, end.colour, ratio_);
}

void MorphShapeSource::GetLineStyle(uint32_t index, RIr::ShapeLineStyle* out) const {
    source_->GetLineStyle(index, out);
    if (!pair_ || ratio_ == 0.0f || !out)
        return;
    RIr::ShapeLineStyle end;
    end.width = out->width;
    end.colour = out->colour;
    pair_->GetEndSource()->GetLineStyle(index, &end);
    // The width is blended for lines with a fill object too: 2 towards 6 at ratio 0.25 gives 3.
    out->width = out->width + (end.width - out->width) * ratio_;
    if (!out->fill)
        out->colour = LerpColor32(out->colour, end.colour, ratio_);
}

int32_t MorphShapeSource::NextPath(ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const {
    if (!pair_)
        return source_->NextPath(cursor, point, styles);
    // Both views are read from the same position, but only the start view moves the caller's
    // cursor.
    ShapePathCursor endPos = *cursor;
    int32_t r = pair_->GetStartView().NextPath(cursor, point, styles);
    if (r != ShapeData::kPathEnd) {
        float ep[2];
        uint32_t es[3];
        if (pair_->GetEndView().NextPath(&endPos, ep, es) != ShapeData::kPathEnd) {
            point[0] += (ep[0] - point[0]) * ratio_;
            point[1] += (ep[1] - point[1]) * ratio_;
        }
    }
    return r;
}

int32_t MorphShapeSource::NextEdge(ShapePathCursor* cursor, float coordinates[6]) const {
    if (!pair_)
        return source_->NextEdge(cursor, coordinates);
    ShapePathCursor endPos = *cursor;
    int32_t r = pair_->GetStartView().NextEdge(cursor, coordinates);
    if (r != ShapeData::kEdgeEnd) {
        float ec[6];
        // The kinds must match, as they decide what the numbers in ec mean; otherwise the start
        // edge is returned unblended.
        if (pair_->GetEndView().NextEdge(&endPos, ec) == r) {
            // ec starts uninitialised, so only the floats that this kind of edge uses may be read.
            const int n = r == ShapeData::kEdgeLine ? 2 : r == ShapeData::kEdgeQuad ? 4 : 6;
            for (int i = 0; i < n; ++i)
                coordinates[i] += (ec[i] - coordinates[i]) * ratio_;
        }
    }
    return r;
}

} // namespace Render
} // namespace Rediduduv
