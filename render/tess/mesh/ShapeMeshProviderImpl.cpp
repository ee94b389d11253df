// ShapeMeshProviderImpl: drawing layers and fills, layer tessellation into 16-bit meshes, bounds
// and hit tests, and the factory.
#include "render/tess/mesh/ShapeMeshProviderImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "kernel/log/Log.h"
#include "render/hal/HAL.h"
#include "render/image/Scale9Grid.h"
#include "render/math/Color.h"
#include "render/math/GeometryFlatten.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/primitives/VertexFormat.h"
#include "render/tess/PointTransformer.h"
#include "render/tess/ShapeBounds.h"
#include "render/tess/mesh/MeshGenerator.h"
#include "render/tess/mesh/MeshKey.h"
#include "render/tree_cache/Scale9KeyRecord.h"

namespace Rediduduv {
namespace Render {

using RIr::ShapeData;
using RIr::ShapeFillStyle;
using RIr::ShapeLineStyle;
using RIr::ShapePathCursor;

namespace {

constexpr uint32_t kMaxMeshVertices = 0xFFFF;
// Filled edges from which a layer is drawn through a mesh that takes several ranges.
constexpr uint32_t kLargeLayerEdges = 16384;

// Even pieces a quadratic curve of a layer drawn without edge anti-aliasing is cut into before
// it is flattened.
constexpr uint32_t kAliasedCurvePieces = 8;

// A quadratic curve from the tessellator's last point, cut at even parameter steps into pieces,
// each flattened as usual.
void AddQuadraticPieces(Tessellator& tess, const ToleranceParams& tolerances, uint32_t pieces, float cx,
                        float cy, float ex, float ey) {
    const float x0 = tess.GetLastX(), y0 = tess.GetLastY();
    float a = 0.0f;
    for (uint32_t i = 1; i <= pieces; ++i) {
        const float b = i == pieces ? 1.0f : float(i) / float(pieces);
        // The piece over [a, b]: its control point and end on the whole curve.
        const float w0 = (1 - a) * (1 - b), w1 = (1 - a) * b + a * (1 - b), w2 = a * b;
        const float qx = w0 * x0 + w1 * cx + w2 * ex, qy = w0 * y0 + w1 * cy + w2 * ey;
        const float u = 1 - b;
        const float px = i == pieces ? ex : u * u * x0 + 2 * u * b * cx + b * b * ex;
        const float py = i == pieces ? ey : u * u * y0 + 2 * u * b * cy + b * b * ey;
        FlattenQuadraticCurve(tess, tolerances, qx, qy, px, py);
        a = b;
    }
}

float RoundHalfAway(float v) {
    return v >= 0.0f ? std::floor(v + 0.5f) : std::floor(v - 0.5f);
}

int16_t ToInt16(float v) {
    float r = RoundHalfAway(v);
    if (!(r >= -32768.0f))
        r = -32768.0f;
    if (r > 32767.0f)
        r = 32767.0f;
    return int16_t(r);
}

// Shape vertex: x, y int16, colour, two weight bytes, the second edge ramp, one unused byte.
struct ShapeVertex {
    int16_t x, y;
    uint32_t colour;
    uint8_t weight0, weight1;
    uint8_t edge2; // second edge ramp where coverage comes from distances, else 0
    uint8_t unused;
};
static_assert(sizeof(ShapeVertex) == 12, "12-byte shape vertices");

constexpr uint8_t kWeights[4] = {0, 127, 255, 255};

// The grid record of a mesh drawn under a scale-9 grid of some area, else null.
const Scale9KeyRecord* Scale9Of(const MeshBase* mesh, uint32_t meshFlags) {
    if (!mesh || !(meshFlags & ShapeMeshProviderImpl::kMeshScale9))
        return nullptr;
    const auto* record = static_cast<const Scale9KeyRecord*>(mesh->GetAttachment());
    if (!record || !(record->Grid.x2 > record->Grid.x1 && record->Grid.y2 > record->Grid.y1))
        return nullptr;
    return record;
}

} // namespace

// ---- Construction and layers ----

ShapeMeshProviderImpl::ShapeMeshProviderImpl(ShapeData* source, ShapeData* morphEnd) {
    ResetShape(source, morphEnd);
}

void ShapeMeshProviderImpl::Release() {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void ShapeMeshProviderImpl::ResetShape(ShapeData* source, ShapeData* morphEnd) {
    source_ = source;
    morph_.Clear();
    if (source && morphEnd) {
        Ptr<MorphPathPair> pair = AdoptRef(new (RdNear, this) MorphPathPair(morphEnd));
        if (pair && pair->Build(source))
            morph_ = pair;
        else
            Log::LogMessageById(&kLogTypeError, "Render::ShapeMeshProvider: cannot build the morph paths\n");
    }
    BuildLayers();
}

const ShapeData& ShapeMeshProviderImpl::Reader() const {
    return morph_ ? static_cast<const ShapeData&>(morph_->GetStartView()) : *source_;
}

void ShapeMeshProviderImpl::BuildLayers() {
    layers_.Clear();
    layerFills_.Clear();
    hasStrokeLayers_ = 0;
    bounds_ = RectF();
    if (!source_)
        return;
    const ShapeData& reader = Reader();
    // Path records: 32 on the stack, then the heap.
    PathInfo local[32];
    Array<PathInfo> spill;
    uint32_t count = 0;
    auto record = [&](const PathInfo& info) {
        if (count < 32)
            local[count] = info;
        else {
            if (count == 32)
                for (const PathInfo& p : local)
                    spill.PushBack(p);
            spill.PushBack(info);
        }
        ++count;
    };
    ShapePathCursor cursor;
    cursor.position = reader.GetPathStart();
    uint32_t group = 0;
    float pt[2];
    uint32_t st[3];
    for (;;) {
        const uint32_t head = cursor.position;
        int32_t r = reader.NextPath(&cursor, pt, st);
        if (r == ShapeData::kPathEnd)
            break;
        if (r == ShapeData::kPathNewStyles && count > 0)
            ++group;
        uint32_t edges = 0;
        float e[6];
        while (reader.NextEdge(&cursor, e) != ShapeData::kEdgeEnd)
            ++edges;
        if (edges > 0 && (st[0] | st[1] | st[2]) != 0)
            record(PathInfo{group, head, st[0], st[1], st[2], edges});
    }
    const PathInfo* records = count <= 32 ? local : spill.GetData();
    if (count > 32 && spill.GetSize() != count) {
        Log::LogMessageById(&kLogTypeError,
                            "Render::ShapeMeshProvider: out of memory for the path records\n");
        return;
    }
    for (uint32_t i = 0; i < count;) {
        uint32_t j = i;
        while (j < count && records[j].group == records[i].group)
            ++j;
        AddLayerGroup(records + i, j - i);
        i = j;
    }
    bounds_ = BoundsUnder(Matrix2x4::Identity);
    if (!(bounds_.x2 > bounds_.x1) || !(bounds_.y2 > bounds_.y1))
        bounds_ = RectF();
    // Image kinds matter only under a scale-9 grid; without one every layer draws as usual, so
    // the nine slices stay nine layers and the first one draws the whole image under a grid.
    if (IsNineImageGrid()) {
        layers_[0].kind = 2;
        for (uint32_t i = 1; i < layers_.GetSize(); ++i)
            layers_[i].kind = 3;
    } else {
        for (uint32_t i = 0; i < layers_.GetSize(); ++i)
            if (layers_[i].lineStyle == 0 && IsSingleImagePath(layers_[i]))
                layers_[i].kind = 1;
    }
}

bool ShapeMeshProviderImpl::IsSingleImagePath(const ShapeDrawLayer& layer) const {
    if (morph_ || !source_)
        return false;
    const ShapeData& src = *source_;
    ShapePathCursor cursor;
    cursor.position = layer.startPos;
    float pt[2];
    uint32_t st[3];
    const int32_t r = src.NextPath(&cursor, pt, st);
    if (r != ShapeData::kPathNext && r != ShapeData::kPathNewStyles)
        return false;
    if (st[2] != 0 || (st[0] != 0) == (st[1] != 0))
        return false;
    ShapeFillStyle fs;
    src.GetFillStyle(st[0] ? st[0] : st[1], &fs);
    const RIr::ComplexFill* fill = fs.fill.Get();
    if (!fill || !fill->image || !(fill->fillMode & RIr::ComplexFill::kFillClamp))
        return false;
    if (!(std::fabs(fill->matrix.M[0][0]) <= 1e-6f || std::fabs(fill->matrix.M[1][0]) <= 1e-6f))
        return false;
    src.SkipEdges(&cursor);
    const int32_t next = src.NextPath(&cursor, pt, st);
    return next == ShapeData::kPathEnd || next == ShapeData::kPathNewStyles;
}

bool ShapeMeshProviderImpl::IsNineImageGrid() const {
    if (morph_ || !source_ || layers_.GetSize() != 9)
        return false;
    const ShapeData& src = *source_;
    if (src.GetFillStyleCount() != 9 || src.GetLineStyleCount() != 0)
        return false;
    const Render::Image* image = nullptr;
    for (uint32_t i = 1; i <= 9; ++i) {
        ShapeFillStyle fs;
        src.GetFillStyle(i, &fs);
        if (!fs.fill || !fs.fill->image || (image && fs.fill->image.Get() != image))
            return false;
        image = fs.fill->image.Get();
    }
    return true;
}

RectF ShapeMeshProviderImpl::LayerFillBounds(const ShapeDrawLayer& layer, uint32_t style) const {
    RectF out;
    bool any = false;
    if (!source_)
        return out;
    const ShapeData& src = Reader();
    ShapePathCursor cursor;
    cursor.position = layer.startPos;
    float pt[2];
    uint32_t st[3];
    auto add = [&](float x, float y) {
        if (!any) {
            out = RectF(x, y, x, y);
            any = true;
            return;
        }
        out.x1 = std::min(out.x1, x);
        out.y1 = std::min(out.y1, y);
        out.x2 = std::max(out.x2, x);
        out.y2 = std::max(out.y2, y);
    };
    for (bool first = true;; first = false) {
        const int32_t r = src.NextPath(&cursor, pt, st);
        if (r == ShapeData::kPathEnd || (r == ShapeData::kPathNewStyles && !first))
            break;
        const bool used = style ? (st[0] == style || st[1] == style) : (st[0] | st[1]) != 0;
        if (!used) {
            src.SkipEdges(&cursor);
            continue;
        }
        add(pt[0], pt[1]);
        float e[6];
        for (int32_t k; (k = src.NextEdge(&cursor, e)) != ShapeData::kEdgeEnd;) {
            // Control points bound the curve; image paths are rectangles in practice.
            const int32_t n = k == ShapeData::kEdgeLine ? 1 : k == ShapeData::kEdgeQuad ? 2 : 3;
            for (int32_t i = 0; i < n; ++i)
                add(e[2 * i], e[2 * i + 1]);
        }
    }
    return out;
}

Matrix2x4 ShapeMeshProviderImpl::ImageFillFrame(const ShapeDrawLayer& layer, uint32_t style,
                                                const Scale9Grid& grid) const {
    const RectF b = LayerFillBounds(layer, style);
    if (!(b.x2 > b.x1) || !(b.y2 > b.y1))
        return Matrix2x4::Identity;
    const PointF from[3] = {PointF(b.x1, b.y1), PointF(b.x2, b.y1), PointF(b.x2, b.y2)};
    PointF to[3];
    for (int i = 0; i < 3; ++i)
        grid.TransformPoint(from[i].x, from[i].y, &to[i]);
    Matrix2x4 frame;
    frame.SetParallelogramToParallelogram(from, to);
    return frame;
}

void ShapeMeshProviderImpl::AddLayerGroup(const PathInfo* records, uint32_t count) {
    const ShapeData& src = *source_;
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].fill0 == records[i].fill1)
            continue;
        ShapeDrawLayer layer{records[0].pos, uint32_t(layerFills_.GetSize()), 0, 0, 0, 0};
        for (uint32_t k = 0; k < count; ++k) {
            if (records[k].fill0 == records[k].fill1)
                continue;
            layer.edgeCount += records[k].edges;
            for (uint32_t style : {records[k].fill0, records[k].fill1}) {
                if (style == 0)
                    continue;
                ShapeFillStyle fs;
                src.GetFillStyle(style, &fs);
                uint32_t value = fs.fill ? style : 0;
                bool known = false;
                for (uint32_t f = 0; f < layer.fillCount && !known; ++f)
                    known = layerFills_[layer.firstFill + f] == value;
                if (!known && layerFills_.PushBack(value))
                    ++layer.fillCount;
            }
        }
        layers_.PushBack(layer);
        break;
    }
    // Stroke layers in order of first use.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t line = records[i].line;
        if (line == 0)
            continue;
        bool seen = false;
        for (uint32_t k = 0; k < i && !seen; ++k)
            seen = records[k].line == line;
        if (seen)
            continue;
        layers_.PushBack(ShapeDrawLayer{records[0].pos, 0, 1, line, 0, 0});
        hasStrokeLayers_ = 1;
    }
}

// ---- Layer and fill queries ----

uint32_t ShapeMeshProviderImpl::GetLayerStrokeStyle(uint32_t layer) {
    return layer < layers_.GetSize() ? layers_[layer].lineStyle : 0;
}

uint32_t ShapeMeshProviderImpl::GetStrokeStyleFlags(uint32_t styleIndex) {
    if (!source_ || styleIndex == 0 || styleIndex > source_->GetLineStyleCount())
        return 0;
    ShapeLineStyle style;
    source_->GetLineStyle(styleIndex, &style);
    return style.flags & (kStrokePixelHinting | kStrokeNoVScale | kStrokeNoHScale);
}

bool ShapeMeshProviderImpl::IsLayerLarge(uint32_t layer) {
    // Every edge gives at least one vertex, however coarse the curves become.
    return layer < layers_.GetSize() && layers_[layer].lineStyle == 0 &&
           layers_[layer].edgeCount >= kLargeLayerEdges;
}

uint32_t ShapeMeshProviderImpl::GetFillCount(uint32_t layer, uint32_t) {
    return layer < layers_.GetSize() ? layers_[layer].fillCount : 0;
}

namespace {

// The complex fill of one fill of a layer, or null for vertex colours.
Ptr<RIr::ComplexFill> LayerComplexFill(const ShapeData& src, const ShapeDrawLayer& layer, uint32_t entry) {
    if (layer.lineStyle) {
        ShapeLineStyle ls;
        src.GetLineStyle(layer.lineStyle, &ls);
        return ls.fill;
    }
    if (entry == 0)
        return nullptr;
    ShapeFillStyle fs;
    src.GetFillStyle(entry, &fs);
    return fs.fill;
}

} // namespace

bool ShapeMeshProviderImpl::GetFillData(FillDescription* out, uint32_t layer, uint32_t fillIndex,
                                        uint32_t meshFlags) {
    if (!out || layer >= layers_.GetSize() || !source_)
        return false;
    const ShapeDrawLayer& l = layers_[layer];
    if (fillIndex >= l.fillCount)
        return false;
    *out = FillDescription(FillDescription::kVertexColor);
    out->FillType = (meshFlags & 3) == kMeshEdgeAA ? FillVertexColourFactor : FillVertexColour;
    if (meshFlags & kMeshVertexColours)
        return true;
    Ptr<RIr::ComplexFill> fill =
        LayerComplexFill(*source_, l, l.lineStyle ? 0 : layerFills_[l.firstFill + fillIndex]);
    if (!fill)
        return true;
    if (fill->gradient) {
        *out = FillDescription(fill->gradient.Get(), uint32_t(fill->gradient->GetSpread()));
    } else if (fill->image) {
        FillMode mode;
        mode.Wrap = uint8_t((fill->fillMode & RIr::ComplexFill::kFillClamp) ? 1 : 0);
        mode.Sampling = uint8_t((fill->fillMode & RIr::ComplexFill::kFillSmooth) ? 1 : 0);
        *out = FillDescription(fill->image.Get(), mode);
        // An image layer under a grid carries its texture coordinates in its vertices.
        if (l.kind != 0 && (meshFlags & kMeshScale9)) {
            out->FillType = FillUVTexture;
            out->pFormat = &VertexFormat::UV;
        }
    }
    return true;
}

void ShapeMeshProviderImpl::GetFillMatrix(MeshBase* mesh, Matrix2x4* out, uint32_t layer, uint32_t fillIndex,
                                          uint32_t meshFlags) {
    if (!out)
        return;
    *out = Matrix2x4::Identity;
    if (layer >= layers_.GetSize() || !source_)
        return;
    const ShapeDrawLayer& l = layers_[layer];
    if (fillIndex >= l.fillCount)
        return;
    const uint32_t entry = l.lineStyle ? 0 : layerFills_[l.firstFill + fillIndex];
    Ptr<RIr::ComplexFill> fill = LayerComplexFill(*source_, l, entry);
    if (!fill)
        return;
    Matrix2x4 m = fill->matrix;
    const float ratio = mesh ? mesh->GetMorphRatio() : 0.0f;
    if (morph_ && ratio != 0.0f) {
        Ptr<RIr::ComplexFill> endFill = LayerComplexFill(*morph_->GetEndSource(), l, entry);
        if (endFill) {
            Matrix2x4 a = m.GetInverse(), b = endFill->matrix.GetInverse(), c;
            for (int r = 0; r < 2; ++r)
                for (int k = 0; k < 4; ++k)
                    c.M[r][k] = a.M[r][k] + (b.M[r][k] - a.M[r][k]) * ratio;
            m = c.GetInverse();
        }
    }
    // Under a grid the fill follows the corners of its paths as the grid moves them.
    if (const Scale9KeyRecord* scale9 = Scale9Of(mesh, meshFlags)) {
        Scale9Grid grid(*scale9, Matrix2x4::Identity);
        Matrix2x4 framed = ImageFillFrame(l, entry, grid).GetInverse();
        framed.Append(m);
        m = framed;
    }
    if (fill->image) {
        Matrix2x4 texture;
        fill->image->GetMatrix(&texture);
        m.Append(texture);
        // Image pixels to texture coordinates: the image's rectangle is 0..1.
        const ImageRect rect = fill->image->GetRect();
        const float w = float(rect.x2) - float(rect.x1), h = float(rect.y2) - float(rect.y1);
        if (w > 0.0f && h > 0.0f)
            m.Append(Matrix2x4::Scaling(1.0f / w, 1.0f / h));
    } else if (fill->gradient && fill->gradient->GetType() != GradientData::kLinear) {
        // A radial picture keeps a ring of the outer colour around the swept square: the gradient
        // square maps onto the inner n - 2 pixels, so the ramp ends at the circle's own radius
        // and pad sampling beyond the square finds the outer colour.
        const float n = float(fill->gradient->GetRadialImageSize());
        m.Append(Matrix2x4::FromAffine((n - 2.0f) / n, 0.0f, 1.0f / n, 0.0f, (n - 2.0f) / n, 1.0f / n));
    }
    *out = m;
}

// ---- Bounds and hit tests ----

RectF ShapeMeshProviderImpl::BoundsUnder(const Matrix2x4& matrix) const {
    if (!source_)
        return EmptyBoundsRect();
    if (morph_) {
        MatrixPointTransformer t(matrix);
        RectF a = FilledPathBounds(morph_->GetStartView(), t);
        RectF b = FilledPathBounds(morph_->GetEndView(), t);
        return RectF(std::fmin(a.x1, b.x1), std::fmin(a.y1, b.y1), std::fmax(a.x2, b.x2),
                     std::fmax(a.y2, b.y2));
    }
    return ShapeFillBounds(*source_, matrix);
}

RectF ShapeMeshProviderImpl::StrokedBounds(const Matrix2x4& matrix, float ratio, MeshGenerator* gen,
                                           const ToleranceParams& tolerances) const {
    if (!source_)
        return EmptyBoundsRect();
    MorphShapeSource shape(source_.Get(), morph_.Get(), ratio);
    MatrixPointTransformer t(matrix);
    RectF r = FilledPathBounds(shape, t);
    if (shape.GetLineStyleCount() > 0) {
        if (gen)
            ExactStrokeBounds(shape, t, gen, tolerances, &r);
        else
            ApproxStrokeBounds(shape, t, &r);
    }
    return r;
}

bool ShapeMeshProviderImpl::HitTest(const Matrix2x4& matrix, float x, float y, float ratio,
                                    MeshGenerator* gen, const ToleranceParams& tolerances) const {
    if (!source_)
        return false;
    MorphShapeSource shape(source_.Get(), morph_.Get(), ratio);
    MatrixPointTransformer t(matrix);
    if (Render::HitTestShapeFill(shape, t, x, y))
        return true;
    return gen && shape.GetLineStyleCount() > 0 && HitTestStrokes(shape, t, x, y, gen, tolerances);
}

// ---- Edge coverage ----

namespace {
std::atomic<uint32_t> gDistanceCoverage{ShapeMeshProviderImpl::kDistanceStrokes};
} // namespace

void ShapeMeshProviderImpl::SetDistanceCoverage(uint32_t kinds) {
    gDistanceCoverage.store(kinds, std::memory_order_relaxed);
}

uint32_t ShapeMeshProviderImpl::GetDistanceCoverage() {
    return gDistanceCoverage.load(std::memory_order_relaxed);
}

// ---- Tessellation ----

bool ShapeMeshProviderImpl::GetMeshData(HAL* hal, MeshBase* mesh, VertexOutput* output, uint32_t meshFlags) {
    if (!mesh || !output)
        return false;
    MeshGenerator* gen = hal ? hal->GetMeshGenerator() : nullptr;
    if (!gen)
        gen = MeshGenerator::ForThisThread();
    const ToleranceParams tolerances = hal ? hal->GetToleranceParams() : ToleranceParams();
    const Scale9KeyRecord* scale9 =
        (meshFlags & kMeshScale9) ? static_cast<const Scale9KeyRecord*>(mesh->GetAttachment()) : nullptr;
    return TessellateLayer(gen, tolerances, mesh->GetLayer(), mesh->GetMatrix(), mesh->GetMorphRatio(),
                           output, meshFlags, scale9);
}

bool ShapeMeshProviderImpl::TessellateLayer(MeshGenerator* gen, const ToleranceParams& tolerances,
                                            uint32_t layer, const Matrix2x4& matrix, float ratio,
                                            VertexOutput* output, uint32_t meshFlags,
                                            const Scale9KeyRecord* scale9) {
    if (!gen || !output)
        return false;
    if (layer >= layers_.GetSize() || !source_)
        return EmitEmptyMesh(output);
    // A grid of no area (the tag loader only warns about one) draws as without a grid.
    if (scale9 && !(scale9->Grid.x2 > scale9->Grid.x1 && scale9->Grid.y2 > scale9->Grid.y1))
        scale9 = nullptr;
    const ShapeDrawLayer& l = layers_[layer];
    // A mask's fills are all vertex colours: its image layers tessellate as other fills.
    if (scale9 && l.kind != 0 && !(meshFlags & kMeshVertexColours)) {
        if (l.kind == 3)
            return EmitEmptyImageMesh(output);
        Scale9Grid grid(*scale9, Matrix2x4::Identity);
        return EmitImageLayer(grid, output, l);
    }
    if (l.lineStyle == 0)
        return TessellateFill(gen, tolerances, l, matrix, ratio, output, meshFlags, scale9);
    return TessellateStroke(gen, tolerances, l, matrix, ratio, output, meshFlags, scale9);
}

void ShapeMeshProviderImpl::AddFillPaths(MeshGenerator* gen, const ToleranceParams& tolerances,
                                         const PointTransformer& t, const ShapeDrawLayer& layer, float ratio,
                                         uint32_t curvePieces) {
    Tessellator& tess = gen->tessellator;
    MorphShapeSource shape(source_.Get(), morph_.Get(), ratio);
    const ShapeData& src = morph_ ? static_cast<const ShapeData&>(shape) : *source_;
    ShapePathCursor cursor;
    cursor.position = layer.startPos;
    float pt[2];
    uint32_t st[3];
    bool first = true;
    // Styles with complex fills, looked up once per style.
    uint32_t lastStyle[2] = {0, 0};
    bool lastComplex[2] = {false, false};
    auto isComplex = [&](uint32_t style, int slot) {
        if (style == 0)
            return false;
        if (style != lastStyle[slot]) {
            ShapeFillStyle fs;
            src.GetFillStyle(style, &fs);
            lastStyle[slot] = style;
            lastComplex[slot] = fs.fill.Get() != nullptr;
        }
        return lastComplex[slot];
    };
    for (;;) {
        int32_t r = src.NextPath(&cursor, pt, st);
        if (r == ShapeData::kPathEnd || (r == ShapeData::kPathNewStyles && !first))
            break;
        first = false;
        if (st[0] == st[1]) {
            src.SkipEdges(&cursor);
            continue;
        }
        float e[6];
        int32_t k = src.NextEdge(&cursor, e);
        if (k == ShapeData::kEdgeEnd)
            continue; // a path without edges adds nothing
        float x = pt[0], y = pt[1];
        t.Transform(&x, &y);
        tess.AddVertex(x, y);
        for (; k != ShapeData::kEdgeEnd; k = src.NextEdge(&cursor, e)) {
            t.Transform(&e[0], &e[1]);
            if (k == ShapeData::kEdgeLine) {
                tess.AddVertex(e[0], e[1]);
            } else if (k == ShapeData::kEdgeQuad) {
                t.Transform(&e[2], &e[3]);
                if (curvePieces > 1)
                    AddQuadraticPieces(tess, tolerances, curvePieces, e[0], e[1], e[2], e[3]);
                else
                    FlattenQuadraticCurve(tess, tolerances, e[0], e[1], e[2], e[3]);
            } else {
                t.Transform(&e[2], &e[3]);
                t.Transform(&e[4], &e[5]);
                FlattenCubicCurve(tess, tolerances, e[0], e[1], e[2], e[3], e[4], e[5]);
            }
        }
        tess.FinalizePath(st[0], st[1], isComplex(st[0], 0), isComplex(st[1], 1));
    }
}

bool ShapeMeshProviderImpl::TessellateFill(MeshGenerator* gen, ToleranceParams tolerances,
                                           const ShapeDrawLayer& layer, const Matrix2x4& matrix, float ratio,
                                           VertexOutput* output, uint32_t flags,
                                           const Scale9KeyRecord* scale9) {
    Matrix2x4 frame;
    if (!MeshKey::CanonicalMatrix(matrix, nullptr, &frame))
        return EmitEmptyMesh(output);
    MatrixPointTransformer byMatrix(frame);
    // Under a grid the points land in the frame through the grid's region matrices.
    Ptr<Scale9Grid> grid = scale9 ? AdoptRef(new Scale9Grid(*scale9, frame)) : nullptr;
    std::optional<Scale9PointTransformer> byGrid;
    if (grid)
        byGrid.emplace(*grid, frame);
    const PointTransformer& t = byGrid ? static_cast<const PointTransformer&>(*byGrid) : byMatrix;
    Tessellator& tess = gen->tessellator;
    // Without edge anti-aliasing a pixel is in or out by its centre, so where the chords of a
    // curve run decides pixels: such curves are cut into even pieces first, as the reference does.
    const uint32_t curvePieces = (flags & kMeshEdgeAA) ? 1u : kAliasedCurvePieces;
    for (int attempt = 0; attempt < 4; ++attempt) {
        gen->ClearAll();
        tess.SetFillRule(1);
        tess.SetToleranceParams(tolerances);
        tess.SetEdgeAAWidth((flags & 3) == kMeshEdgeAA ? tolerances.meshScaleThreshold * 0.5f : 0.0f);
        AddFillPaths(gen, tolerances, t, layer, ratio, curvePieces);
        if ((flags & kMeshEdgeAA) && tess.GetPointCount() > 32767) {
            gen->ClearAll();
            tess.SetFillRule(1);
            tess.SetToleranceParams(tolerances);
            tess.SetEdgeAAWidth(0.0f);
            AddFillPaths(gen, tolerances, t, layer, ratio, curvePieces);
            flags &= ~kMeshEdgeAA;
        }
        // The last attempt splits what is still too large into meshes under the 16-bit limit.
        const bool last = attempt == 3;
        tess.Tessellate(last);
        if (last || tess.GetVertexCount() < kMaxMeshVertices) {
            bool ok = EmitMeshes(gen, frame, output, layer, 0, ratio);
            gen->ClearAll();
            return ok;
        }
        tolerances.curveTolerance *= 4.0f;
        flags &= ~kMeshEdgeAA;
    }
    gen->ClearAll();
    return EmitEmptyMesh(output);
}

namespace {

// A stretch: a rotation followed by different scales along x and y (the rows of the matrix are
// perpendicular and of different lengths). Its strokes are stretched with it; a uniform scale, a
// rotation or a skew keeps the uniform width of the diagonal scale, as the reference draws them.
bool IsStretch(const Matrix2x4& m) {
    const float a = m.M[0][0], c = m.M[0][1], b = m.M[1][0], d = m.M[1][1];
    const float sx = std::hypot(a, c), sy = std::hypot(b, d);
    const float big = std::max(sx, sy);
    if (!(big > 0.0f) || !std::isfinite(big))
        return false;
    return std::fabs(sx - sy) > big * 1e-3f && std::fabs(a * b + c * d) <= sx * sy * 1e-3f;
}

} // namespace

bool ShapeMeshProviderImpl::TessellateStroke(MeshGenerator* gen, const ToleranceParams& tolerances,
                                             const ShapeDrawLayer& layer, const Matrix2x4& matrix,
                                             float ratio, VertexOutput* output, uint32_t flags,
                                             const Scale9KeyRecord* scale9) {
    MorphShapeSource shape(source_.Get(), morph_.Get(), ratio);
    const ShapeData& src = morph_ ? static_cast<const ShapeData&>(shape) : *source_;
    ShapeLineStyle style;
    src.GetLineStyle(layer.lineStyle, &style);
    if (style.colour <= 0x00FFFFFFu)
        return EmitEmptyMesh(output);
    const bool hinted = (style.flags & ShapeLineStyle::kPixelHinting) != 0;
    Matrix2x4 frame = matrix;
    if (hinted) {
        frame.M[0][3] = RoundHalfAway(frame.M[0][3]);
        frame.M[1][3] = RoundHalfAway(frame.M[1][3]);
    }
    // Width factor of a stroke scaled in neither direction that is stroked in the shape's frame.
    float unscaledFactor = 1.0f;
    const uint32_t scaleMode = style.flags & 6;
    // A stretch after a rotation (the axes of the shape are not those of the screen).
    const bool rotated = frame.M[0][1] != 0.0f || frame.M[1][0] != 0.0f;
    if (!scale9 && (scaleMode == 0 || (scaleMode == 6 && rotated)) && IsStretch(frame)) {
        // A normal stroke under a stretch is stroked in the shape's own frame (scaled evenly by
        // the larger axis, so curves stay fine) and its outline follows the matrix: a horizontal
        // stretch widens vertical lines only. A stroke scaled in neither direction is stretched
        // the same way after a rotation, keeping its width in pixels along the stretch's shorter
        // axis; along the shape's own axes it keeps its width everywhere.
        const float s =
            std::max(std::hypot(frame.M[0][0], frame.M[1][0]), std::hypot(frame.M[0][1], frame.M[1][1]));
        if (scaleMode == 6) {
            const float shorter =
                std::min(std::hypot(frame.M[0][0], frame.M[0][1]), std::hypot(frame.M[1][0], frame.M[1][1]));
            unscaledFactor = s / shorter;
        }
        frame = Matrix2x4(s, 0.0f, 0.0f, frame.M[0][3], 0.0f, s, 0.0f, frame.M[1][3]);
    }
    MatrixPointTransformer byMatrix(frame);
    Ptr<Scale9Grid> grid = scale9 ? AdoptRef(new Scale9Grid(*scale9, frame)) : nullptr;
    std::optional<Scale9PointTransformer> byGrid;
    if (grid)
        byGrid.emplace(*grid, frame);
    const PointTransformer& t = byGrid ? static_cast<const PointTransformer&>(*byGrid) : byMatrix;
    // A stroke scaled in neither direction keeps its width in pixels: the unit scale turns the
    // style's width (twips for movie shapes) into pixels, whatever the matrix does. Under a
    // scale-9 grid every stroke keeps it, as the grid's margins do.
    const bool unscaled = (style.flags & 6) == 6 || grid;
    float v = style.width * (unscaled ? style.unitScale * unscaledFactor : LineWidthScale(style.flags, t));
    if (!std::isfinite(v) || v < 0.0f)
        v = 0.0f;
    float w = 0.0f;
    if ((flags & 3) == kMeshEdgeAA)
        w = 0.5f;
    else
        v = std::max(std::round(v), 1.0f); // whole pixels as the reference draws them; a hairline one
    float offset = 0.25f;
    if (hinted)
        offset = (v < 1.26f || (int64_t(std::ceil(v - 0.25f)) & 1)) ? 0.5f : 0.0f;

    // The stroke outline goes through the fill tessellator, overlaps covered once. Its band
    // (twice the width given the tessellator) lies outside it: the outline is drawn in by half
    // the band, so that the band's middle falls on the stroke's edge (a pixel centred there is
    // half covered) and the summed coverage across the stroke is its width.
    // A stroke of a pixel or more with round caps and round or bevelled joins takes its coverage
    // from distances where its outline allows; a thinner one keeps the band (its two sides
    // overlap across it), and so do square and flat caps and mitred joins (square corners, whose
    // second edge a triangle with one of them does not see).
    const uint32_t ends = style.flags & (ShapeLineStyle::kStartCapMask | ShapeLineStyle::kEndCapMask);
    const bool byDistance = w > 0.0f && v >= tolerances.meshScaleThreshold && ends == 0 &&
                            (style.flags & ShapeLineStyle::kJoinMask) != ShapeLineStyle::kJoinMiter &&
                            (GetDistanceCoverage() & kDistanceStrokes);
    v -= 2.0f * w * tolerances.meshScaleThreshold;
    if (v < 0.1f) {
        v = 0.1f;
        if (w > 0.0f)
            w -= 0.05f;
    }
    gen->ClearAll();
    Stroker& stroker = gen->stroker;
    ShapeLineStyle strokeStyle = style;
    ToleranceParams strokeTolerances = tolerances;
    Tessellator& tess = gen->tessellator;
    tess.SetFillRule(2);
    tess.SetToleranceParams(tolerances);
    tess.SetEdgeAAWidth(w * tolerances.meshScaleThreshold);
    tess.SetDistanceCoverage(byDistance);

    // Centre lines of the style in this group, joined, dashed, mapped and snapped.
    StrokePathCollector& paths = gen->pathCollector;
    paths.Clear();
    ShapePathCursor cursor;
    cursor.position = layer.startPos;
    {
        float pt[2];
        uint32_t st[3];
        bool first = true;
        for (;;) {
            int32_t r = src.NextPath(&cursor, pt, st);
            if (r == ShapeData::kPathEnd || (r == ShapeData::kPathNewStyles && !first))
                break;
            first = false;
            if (st[2] != layer.lineStyle) {
                src.SkipEdges(&cursor);
                continue;
            }
            paths.AddPoint(pt[0], pt[1]);
            float e[6];
            for (int32_t k = src.NextEdge(&cursor, e); k != ShapeData::kEdgeEnd;
                 k = src.NextEdge(&cursor, e)) {
                if (k == ShapeData::kEdgeLine)
                    paths.AddPoint(e[0], e[1]);
                else if (k == ShapeData::kEdgeQuad)
                    paths.AddQuadratic(e[0], e[1], e[2], e[3]);
                else
                    paths.AddCubic(e[0], e[1], e[2], e[3], e[4], e[5]);
            }
            paths.FinalizePath(0, 0, false, false);
        }
    }
    paths.JoinPaths();
    bool dashed = false;
    if (style.extra) {
        // The mesh side's slot of a line style holds its dash pattern.
        const auto* dash = static_cast<const DashPattern*>(style.extra.Get());
        dashed = paths.FlattenAndDash(*dash, tolerances, t.DiagonalScale());
    }
    paths.TransformPoints(t);
    if (hinted && !dashed)
        paths.SnapToPixels(offset, offset);
    else if (!hinted && offset > 0.0f)
        paths.Translate(offset, offset);

    stroker.Clear();
    SetStrokerStyle(stroker, strokeStyle, v * 0.5f, strokeTolerances);
    for (uint32_t p = 0; p < paths.GetPathCount(); ++p) {
        paths.FeedPath(p, stroker, tolerances);
        stroker.GenerateStroke(tess);
    }
    tess.Tessellate();
    bool ok = EmitMeshes(gen, frame, output, layer, style.colour, ratio);
    gen->ClearAll();
    return ok;
}

bool ShapeMeshProviderImpl::EmitEmptyMesh(VertexOutput* output) {
    if (!output->Begin(1, 3, Matrix2x4::Identity))
        return false;
    ShapeVertex v = {};
    const uint16_t indices[3] = {0, 0, 0};
    output->SetVertices(0, 0, &v, 1);
    output->SetIndices(0, 0, indices, 3);
    output->End();
    return true;
}

bool ShapeMeshProviderImpl::EmitEmptyImageMesh(VertexOutput* output) {
    // In the textured format the layer's fill names.
    if (!output->Begin(1, 3, Matrix2x4::Identity))
        return false;
    const Scale9Mesh::Vertex v = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint16_t indices[3] = {0, 0, 0};
    output->SetVertices(0, 0, &v, 1);
    output->SetIndices(0, 0, indices, 3);
    output->End();
    return true;
}

bool ShapeMeshProviderImpl::EmitImageLayer(const Scale9Grid& grid, VertexOutput* output,
                                           const ShapeDrawLayer& layer) const {
    const RectF rect = layer.kind == 2 ? bounds_ : LayerFillBounds(layer, 0);
    ShapePathCursor cursor;
    cursor.position = layer.startPos;
    float pt[2];
    uint32_t st[3] = {0, 0, 0};
    source_->NextPath(&cursor, pt, st);
    ShapeFillStyle fs;
    source_->GetFillStyle(st[0] ? st[0] : st[1], &fs);
    Scale9Mesh mesh;
    const RIr::ComplexFill* fill = fs.fill.Get();
    Matrix2x4 toImage;
    if (fill && fill->image && rect.x2 > rect.x1 && rect.y2 > rect.y1) {
        // The rectangle's unit square to texture coordinates: through the fill into image pixels,
        // the image's own texture matrix, then the image's rectangle onto 0..1. The texture matrix
        // is taken whole here, so no flip is applied again about the unit square.
        toImage = Matrix2x4::FromAffine(rect.x2 - rect.x1, 0.0f, rect.x1, 0.0f, rect.y2 - rect.y1, rect.y1);
        toImage.Append(fill->matrix);
        Matrix2x4 texture;
        fill->image->GetMatrix(&texture);
        toImage.Append(texture);
        const ImageRect r = fill->image->GetRect();
        const float w = float(r.x2) - float(r.x1), h = float(r.y2) - float(r.y1);
        if (w > 0.0f && h > 0.0f)
            toImage.Append(Matrix2x4::Scaling(1.0f / w, 1.0f / h));
        grid.BuildMesh(&mesh, rect, toImage, Matrix2x4::Identity);
    }
    bool finite = true;
    for (uint32_t i = 0; i < mesh.vertexCount && finite; ++i) {
        const Scale9Mesh::Vertex& v = mesh.vertices[i];
        finite = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u) && std::isfinite(v.v);
    }
    if (mesh.indexCount == 0 || !finite)
        return EmitEmptyImageMesh(output);
    if (!output->Begin(mesh.vertexCount, mesh.indexCount, Matrix2x4::Identity))
        return false;
    output->SetVertices(0, 0, mesh.vertices, mesh.vertexCount);
    output->SetIndices(0, 0, mesh.indices, mesh.indexCount);
    output->End();
    return true;
}

namespace {

// The tessellator's meshes of a layer as fill ranges: 16 on the stack, more on the heap.
class MeshRanges {
public:
    void Add(const VertexFillRange& range, uint32_t mesh) {
        if (count_ < 16) {
            local_[count_] = range;
            localMesh_[count_] = mesh;
        } else {
            if (count_ == 16) {
                for (uint32_t i = 0; i < 16; ++i) {
                    heap_.PushBack(local_[i]);
                    heapMesh_.PushBack(localMesh_[i]);
                }
            }
            heap_.PushBack(range);
            heapMesh_.PushBack(mesh);
        }
        ++count_;
        vertexSum_ += range.VertexCount;
        largest_ = range.VertexCount > largest_ ? range.VertexCount : largest_;
    }
    uint32_t Count() const { return count_; }
    uint64_t VertexSum() const { return vertexSum_; }
    uint32_t Largest() const { return largest_; }
    // False when the heap could not take every range.
    bool Complete() const { return count_ <= 16 || heap_.GetSize() == count_; }
    const VertexFillRange* Ranges() const { return count_ <= 16 ? local_ : heap_.GetData(); }
    const uint32_t* Meshes() const { return count_ <= 16 ? localMesh_ : heapMesh_.GetData(); }

private:
    VertexFillRange local_[16];
    uint32_t localMesh_[16];
    Array<VertexFillRange> heap_;
    Array<uint32_t> heapMesh_;
    uint32_t count_ = 0;
    uint64_t vertexSum_ = 0;
    uint32_t largest_ = 0;
};

// Colours of fill styles at a morph ratio, the last two looked up kept.
class StyleColours {
public:
    StyleColours(const ShapeData* source, const MorphPathPair* morph, float ratio)
        : source_(source), morph_(morph), ratio_(ratio) {}

    // textured: the style is a gradient or bitmap fill, whose alpha the fill (not the vertex
    // colour) gives.
    uint32_t Get(uint32_t style, bool* textured = nullptr) {
        if (textured)
            *textured = false;
        if (style == 0)
            return 0;
        for (int i = 0; i < 2; ++i)
            if (cachedStyle_[i] == style) {
                if (textured)
                    *textured = cachedTextured_[i];
                return cachedColour_[i];
            }
        ShapeFillStyle fs;
        source_->GetFillStyle(style, &fs);
        uint32_t c = fs.colour;
        if (morph_ && ratio_ != 0.0f && !fs.fill) {
            ShapeFillStyle end;
            end.colour = c;
            morph_->GetEndSource()->GetFillStyle(style, &end);
            c = LerpColor32(c, end.colour, ratio_);
        }
        cachedStyle_[1] = cachedStyle_[0];
        cachedColour_[1] = cachedColour_[0];
        cachedTextured_[1] = cachedTextured_[0];
        cachedStyle_[0] = style;
        cachedColour_[0] = c;
        cachedTextured_[0] = fs.fill != nullptr;
        if (textured)
            *textured = cachedTextured_[0];
        return c;
    }

private:
    const ShapeData* source_;
    const MorphPathPair* morph_;
    float ratio_;
    uint32_t cachedStyle_[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t cachedColour_[2] = {0, 0};
    bool cachedTextured_[2] = {false, false};
};

// Writes a mesh's vertices into a fill slot from first on; marks in opaque (when given) those
// with a full edge factor and an opaque colour, and keeps their positions in xy; sets *ramps when
// a vertex has a full second ramp (the edge program's mark of coverage from distances). Answers
// how many were written.
uint32_t WriteMeshVertices(const Tessellator& tess, uint32_t m, VertexOutput* output, uint32_t fillSlot,
                           uint32_t first, bool stroke, uint32_t strokeColour, StyleColours& colours,
                           uint8_t* opaque, int16_t* xy, bool* ramps) {
    TessVertex batch[256];
    uint8_t secondRamp[256];
    ShapeVertex converted[256];
    TessMesh query;
    tess.GetMesh(m, query);
    query.cursor = 0;
    uint32_t written = 0;
    for (;;) {
        const uint32_t got = tess.GetVertices(query, batch, secondRamp, 256);
        if (got == 0)
            break;
        for (uint32_t k = 0; k < got; ++k) {
            const TessVertex& tv = batch[k];
            ShapeVertex& sv = converted[k];
            sv.x = ToInt16(tv.x);
            sv.y = ToInt16(tv.y);
            bool textured = false;
            if (stroke) {
                sv.colour = strokeColour;
            } else if (tv.flags & 0x8000) {
                sv.colour = 0;
            } else if (tv.flags & 0x10) {
                sv.colour = ((colours.Get(tv.style1) | colours.Get(tv.style2)) >> 1) & 0x7F7F7F7F;
            } else {
                sv.colour = colours.Get((tv.flags & 0x20) ? tv.style2 : tv.style1, &textured);
            }
            sv.weight0 = TessFirstFactor(tv);
            sv.weight1 = kWeights[(tv.flags >> 2) & 3];
            sv.edge2 = secondRamp[k];
            sv.unused = 0;
            if (sv.edge2 == 255)
                *ramps = true;
            // A gradient or bitmap corner counts here; whether its texels are opaque is the
            // drawing side's call.
            if (opaque) {
                const size_t at = written + k;
                opaque[at] = sv.weight0 == 255 && (textured || (sv.colour >> 24) == 0xFF);
                xy[at * 2] = sv.x;
                xy[at * 2 + 1] = sv.y;
            }
        }
        output->SetVertices(fillSlot, first + written, converted, got);
        written += got;
    }
    return written;
}

// One range's triangles in order, their indices moved by vertexBase.
void WriteMeshIndices(Tessellator& tess, uint32_t m, uint32_t triangles, VertexOutput* output,
                      uint32_t fillSlot, uint32_t indexBase, uint32_t vertexBase) {
    uint16_t indices[256 * 3];
    for (uint32_t first = 0; first < triangles; first += 256) {
        const uint32_t n = triangles - first < 256 ? triangles - first : 256;
        tess.GetTrianglesI16(m, indices, first, n);
        if (vertexBase)
            for (uint32_t k = 0; k < n * 3; ++k)
                indices[k] = uint16_t(indices[k] + vertexBase);
        output->SetIndices(fillSlot, indexBase + first * 3, indices, n * 3);
    }
}

// A single range's triangles with the opaque ones (every corner marked) first, each kind kept
// in order; their area (in the mesh's units) tells the drawing side what blending them would cost.
void WriteOpaqueFirst(Tessellator& tess, const MeshRanges& ranges, const Array<uint8_t>& opaqueVertex,
                      const Array<int16_t>& vertexXY, VertexOutput* output) {
    uint16_t indices[256 * 3];
    const uint64_t vertexSum = ranges.VertexSum();
    uint32_t written = 0, opaqueIndices = 0;
    double twiceArea = 0;
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t vertexBase = 0;
        for (uint32_t i = 0; i < ranges.Count(); ++i) {
            const uint32_t tc = ranges.Ranges()[i].IndexCount / 3;
            for (uint32_t first = 0; first < tc; first += 256) {
                const uint32_t n = tc - first < 256 ? tc - first : 256;
                tess.GetTrianglesI16(ranges.Meshes()[i], indices, first, n);
                uint32_t kept = 0;
                for (uint32_t t = 0; t < n; ++t) {
                    const uint16_t* tri = indices + t * 3;
                    const uint32_t a = tri[0] + vertexBase, b = tri[1] + vertexBase, c = tri[2] + vertexBase;
                    const bool opaque = a < vertexSum && b < vertexSum && c < vertexSum && opaqueVertex[a] &&
                                        opaqueVertex[b] && opaqueVertex[c];
                    if (opaque != (pass == 0))
                        continue;
                    if (opaque) {
                        const double ax = vertexXY[a * 2], ay = vertexXY[a * 2 + 1];
                        twiceArea += std::fabs((vertexXY[b * 2] - ax) * (vertexXY[c * 2 + 1] - ay) -
                                               (vertexXY[c * 2] - ax) * (vertexXY[b * 2 + 1] - ay));
                    }
                    indices[kept * 3] = uint16_t(a);
                    indices[kept * 3 + 1] = uint16_t(b);
                    indices[kept * 3 + 2] = uint16_t(c);
                    ++kept;
                }
                if (kept)
                    output->SetIndices(0, written, indices, kept * 3);
                written += kept * 3;
            }
            vertexBase += ranges.Ranges()[i].VertexCount;
        }
        if (pass == 0)
            opaqueIndices = written;
    }
    output->SetOpaqueIndexCount(0, opaqueIndices, float(twiceArea * 0.5));
}

// Warns when the sweep drew the layer on rows or left it out.
void LogSweepFallback(const Tessellator& tess, bool stroke, const RectF& bounds) {
    if (tess.DrewOnRows() && tess.GetRowHeight() > 0.0) {
        Log::LogMessageById(
            &kLogTypeWarning,
            "Render_ShapeMeshProvider: the %s of the shape at (%.0f, %.0f)-(%.0f, %.0f) crosses "
            "itself too often for an exact fill; drawn on rows %.2f high\n",
            stroke ? "stroke" : "fill", double(bounds.x1), double(bounds.y1), double(bounds.x2),
            double(bounds.y2), tess.GetRowHeight());
    } else if (tess.DrewOnRows()) {
        Log::LogMessageById(
            &kLogTypeWarning,
            "Render_ShapeMeshProvider: the %s of the shape at (%.0f, %.0f)-(%.0f, %.0f) crosses "
            "itself too often to be drawn; it is left out\n",
            stroke ? "stroke" : "fill", double(bounds.x1), double(bounds.y1), double(bounds.x2),
            double(bounds.y2));
    }
}

// Style index -> fill number of the layer. Style 0 is the tessellator's mesh of every solid
// style (vertex colours): it takes the layer's solid entry, which need not be the first fill.
uint32_t FillNumber(const ShapeData& source, const ShapeDrawLayer& layer, const uint32_t* layerFills,
                    uint32_t style) {
    if (layer.lineStyle != 0)
        return 0;
    uint32_t value = 0;
    if (style != 0) {
        ShapeFillStyle fs;
        source.GetFillStyle(style, &fs);
        value = fs.fill ? style : 0;
    }
    for (uint32_t f = 0; f < layer.fillCount; ++f)
        if (layerFills[layer.firstFill + f] == value)
            return f;
    return 0;
}

} // namespace

bool ShapeMeshProviderImpl::EmitMeshes(MeshGenerator* gen, const Matrix2x4& frame, VertexOutput* output,
                                       const ShapeDrawLayer& layer, uint32_t strokeColour, float ratio) {
    Tessellator& tess = gen->tessellator;
    const bool stroke = layer.lineStyle != 0;
    if (tess.Failed()) {
        Log::LogMessageById(&kLogTypeWarning,
                            "Render_ShapeMeshProvider: the tessellator failed, the layer is not drawn\n");
        return EmitEmptyMesh(output);
    }
    LogSweepFallback(tess, stroke, bounds_);
    if (tess.GetMeshCount() == 0 || tess.GetVertexCount() == 0)
        return EmitEmptyMesh(output);

    tess.Transform(frame.GetInverse());
    Matrix2x4 vertexMatrix;
    tess.StretchTo(vertexMatrix, -32764.0f, -32764.0f, 32764.0f, 32764.0f);

    MeshRanges ranges;
    const uint32_t meshCount = tess.GetMeshCount();
    for (uint32_t m = 0; m < meshCount; ++m) {
        TessMesh info;
        tess.GetMesh(m, info);
        const uint32_t vc = tess.GetMeshVertexCount(m), tc = tess.GetMeshTriCount(m);
        if (vc == 0 || tc == 0)
            continue;
        VertexFillRange range;
        range.VertexCount = vc;
        range.IndexCount = tc * 3;
        range.pFormat = &VertexFormat::DefaultFill;
        range.FillIndex0 = FillNumber(*source_, layer, layerFills_.GetData(), info.style1);
        range.FillIndex1 = FillNumber(*source_, layer, layerFills_.GetData(), info.style2);
        range.MergeFlags = (info.flags & 0x8000) ? 3 : 1;
        ranges.Add(range, m);
    }
    if (ranges.Count() == 0)
        return EmitEmptyMesh(output);
    if (ranges.Largest() > kMaxMeshVertices) {
        Log::LogMessageById(
            &kLogTypeWarning,
            "Render_ShapeMeshProvider: More than 65535 vertices, the shape cannot be displayed\n");
        return EmitEmptyMesh(output);
    }
    if (!ranges.Complete())
        return EmitEmptyMesh(output);
    const uint32_t rangeCount = ranges.Count();
    const uint64_t vertexSum = ranges.VertexSum();

    // A layer of one fill goes out as one range; a complex layer, and a layer of one fill split
    // into meshes under the 16-bit limit, as one range per sub-mesh.
    const bool single = layer.fillCount < 2 && vertexSum <= kMaxMeshVertices;
    bool begun;
    if (single) {
        uint32_t indexSum = 0;
        for (uint32_t i = 0; i < rangeCount; ++i)
            indexSum += ranges.Ranges()[i].IndexCount;
        begun = output->Begin(uint32_t(vertexSum), indexSum, vertexMatrix);
    } else if (layer.fillCount < 2 && !output->TakesSeveralRanges()) {
        // A plain mesh holds one range: the split layer cannot be drawn through it.
        Log::LogMessageById(&kLogTypeWarning,
                            "Render_ShapeMeshProvider: a fill layer of %llu vertices needs several "
                            "meshes, the shape cannot be displayed\n",
                            static_cast<unsigned long long>(vertexSum));
        return EmitEmptyMesh(output);
    } else {
        begun = output->BeginFills(ranges.Ranges(), rangeCount, vertexMatrix);
    }
    if (!begun)
        return false;

    StyleColours colours(source_.Get(), morph_.Get(), ratio);
    // A single range puts its opaque triangles (full edge factor, opaque colour at every corner)
    // first, so that they can be drawn without blending; bands and translucent parts follow.
    // Their area (in the mesh's units) tells the drawing side what blending them would cost.
    Array<uint8_t> opaqueVertex;
    Array<int16_t> vertexXY;
    const bool partition =
        single && opaqueVertex.Resize(vertexSum, uint8_t(0)) && vertexXY.Resize(vertexSum * 2, int16_t(0));
    uint32_t vertexBase = 0, indexBase = 0;
    bool ramps = false;
    for (uint32_t i = 0; i < rangeCount; ++i) {
        const uint32_t m = ranges.Meshes()[i];
        const uint32_t fillSlot = single ? 0 : i;
        WriteMeshVertices(tess, m, output, fillSlot, single ? vertexBase : 0, stroke, strokeColour, colours,
                          partition ? opaqueVertex.GetData() + vertexBase : nullptr,
                          partition ? vertexXY.GetData() + size_t(vertexBase) * 2 : nullptr, &ramps);
        if (!partition)
            WriteMeshIndices(tess, m, ranges.Ranges()[i].IndexCount / 3, output, fillSlot,
                             single ? indexBase : 0, single ? vertexBase : 0);
        vertexBase += ranges.Ranges()[i].VertexCount;
        indexBase += ranges.Ranges()[i].IndexCount;
    }
    if (partition)
        WriteOpaqueFirst(tess, ranges, opaqueVertex, vertexXY, output);
    if (single && !ramps)
        output->SetNoDistanceRamps(0);
    output->End();
    return true;
}

// ---- Factory ----

ShapeMeshProvider* ShapeMeshProviderFactory::Create(Heap* heap, RIr::ShapeData* shape,
                                                    RIr::ShapeData* morphTarget) {
    if (!shape)
        return nullptr;
    auto* provider = heap ? new (heap) ShapeMeshProviderImpl(shape, morphTarget)
                          : new ShapeMeshProviderImpl(shape, morphTarget);
    if (!provider)
        Log::LogMessageById(&kLogTypeError, "Render::ShapeMeshProviderFactory: cannot allocate a provider\n");
    return provider;
}

bool ShapeMeshProviderFactory::HitTestShapeFill(RIr::ShapeData* shape, const Matrix2x4& matrix, float x,
                                                float y) {
    return shape && Render::HitTestShapeFill(*shape, matrix, x, y);
}

ShapeMeshProviderFactory* ShapeMeshProviderFactory::Install() {
    static ShapeMeshProviderFactory factory;
    ShapeMeshProvider::SetFactory(&factory);
    return &factory;
}

} // namespace Render
} // namespace Rediduduv
