// Filter kinds: effect tests, clones, transform rules and the bounds margins.
#include "render/context/filter/Filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

namespace {

// The ones sit at indices 0, 5, 10 and 15, the diagonal of the 4x4 multipliers; the last four
// entries are the additive terms, all zero.
const float kFilterIdentityMatrix[ColorMatrixFilter::kValueCount] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                                                     1, 0, 0, 0, 0, 1, 0, 0, 0, 0};

// Looks at the top byte alone: 0x00FFFFFF counts as unset, 0x01000000 as set.
inline bool FilterAlphaSet(uint32_t argb) {
    return (argb >> 24) != 0;
}

// Offsets have a direction for these: rotation changes the result.
inline bool FilterHasDirection(int32_t type) {
    return type == kFilterShadow || type == kFilterBevel || type == kFilterGradientGlow ||
           type == kFilterGradientBevel;
}

} // namespace

// A file row is four multipliers and then its additive term, while values keeps the additive terms
// together at the end. So file value 4 goes to index 16, and file value 5, the first of the second
// row, goes to index 4.
const uint8_t ColorMatrixFilter::kFileOrder[kValueCount] = {0, 1, 2,  3,  16, 4,  5,  6,  7,  17,
                                                            8, 9, 10, 11, 18, 12, 13, 14, 15, 19};

// With no heap given, the clone goes where this filter lives, which needs this filter to be
// heap-allocated itself.
Heap* Filter::CloneHeap(Heap* heap) const {
    return heap ? heap : Memory::HeapOfAddress(this);
}

// The margin comes from the parameters alone, whether or not HasEffect is true. Types without a
// branch here, such as the colour matrix and the cache-as-bitmap marker, leave rect as it is.
// Example for a plain blur: blurX 100 and one pass give (100 - 20) * 0.5 = 40 twips on the left
// and on the right, before the final rounding.
void Filter::ExpandBounds(RectF& rect) const {
    const int32_t type = GetType();
    // The cast relies on types 0 to 5 being contiguous and all built on BlurFilterBase; a new type
    // numbered inside this range must derive from it too.
    if (type >= kFilterBlur && type <= kFilterGradientBevel) {
        const auto* f = static_cast<const BlurFilterBase*>(this);
        const FilterParams& p = f->params;
        const float sides = (type == kFilterBevel || type == kFilterGradientBevel) ? 2.0f : 1.0f;
        const float passes = float(p.passes);
        // A blur of 20 twips or less adds nothing; it must not eat into the object's own bounds.
        const float mx = std::max(0.0f, (p.blurX - 20.0f) * 0.5f * sides * passes);
        const float my = std::max(0.0f, (p.blurY - 20.0f) * 0.5f * sides * passes);
        rect.x1 -= mx;
        rect.x2 += mx;
        rect.y1 -= my;
        rect.y2 += my;
        // The offset widens just the side it points to. A default bevel has offsetX of about 56.57
        // twips; doubled and rounded up, that moves x2 by 114 and leaves x1 alone. A zero offset
        // takes the else branch and adds nothing.
        if (FilterHasDirection(type)) {
            const float tx = std::ceil(std::fabs(p.offsetX) * sides);
            const float ty = std::ceil(std::fabs(p.offsetY) * sides);
            if (p.offsetX > 0.0f)
                rect.x2 += tx;
            else
                rect.x1 -= tx;
            if (p.offsetY > 0.0f)
                rect.y2 += ty;
            else
                rect.y1 -= ty;
        }
        // Ten more twips on each side, then outward to whole twips, so rounding cannot cut into
        // the margin: 3.5 becomes -6.5 and then -7.
        rect.x1 = std::floor(rect.x1 - 10.0f);
        rect.y1 = std::floor(rect.y1 - 10.0f);
        rect.x2 = std::ceil(rect.x2 + 10.0f);
        rect.y2 = std::ceil(rect.y2 + 10.0f);
    } else if (type == kFilterDisplacementMap) {
        const auto* f = static_cast<const DisplacementMapFilter*>(this);
        // Half the scale, turned from pixels into twips: a scaleX of 10 adds 100. The absolute
        // value keeps a negative scale from shrinking the rectangle.
        rect.x2 += std::fabs(f->scaleX * 0.5f) * 20.0f;
        rect.y2 += std::fabs(f->scaleY * 0.5f) * 20.0f;
    }
}

// Any offsets in the params passed in are overwritten, so angle and distance decide them. 4 pixels
// at angle 0 give offsetX 80 and offsetY 0.
BlurFilterBase::BlurFilterBase(int32_t type, const FilterParams& params, float angle, float distancePixels)
    : Filter(type), params(params), distance(distancePixels * 20.0f), angle(angle) {
    // The parameter hides the member of the same name, so this-> is needed to reach the stored
    // copy.
    this->params.offsetX = std::cos(angle) * distancePixels * 20.0f;
    this->params.offsetY = std::sin(angle) * distancePixels * 20.0f;
}

// A blur needs more than 20 twips on at least one axis, the same limit below which ExpandBounds
// adds no margin, and at least one pass. The coloured kinds depend on alpha, and the gradient
// kinds just on having a gradient.
bool BlurFilterBase::HasEffect() const {
    switch (GetType()) {
    case kFilterBlur:
        return (params.blurX > 20.0f || params.blurY > 20.0f) && params.passes != 0;
    case kFilterShadow:
    case kFilterGlow:
        return FilterAlphaSet(params.color);
    case kFilterBevel:
        return FilterAlphaSet(params.color) || FilterAlphaSet(params.color2);
    case kFilterGradientGlow:
    case kFilterGradientBevel:
        return bool(params.gradient);
    default:
        return false;
    }
}

// Translation does not matter to these kinds. Rotation matters only where the offset has a
// direction, because the offset would have to point elsewhere relative to the object.
bool BlurFilterBase::KeepsCacheUnderTransform(bool, bool rotated, bool scaled) const {
    if (FilterHasDirection(GetType()))
        return !rotated && !scaled;
    return !scaled;
}

Filter* BlurFilter::Clone(Heap* heap) const {
    // Passing params alone is enough here: neither HasEffect nor ExpandBounds reads distance or
    // angle.
    return new (CloneHeap(heap)) BlurFilter(params);
}

Filter* GlowFilter::Clone(Heap* heap) const {
    return new (CloneHeap(heap)) GlowFilter(params);
}

// The directed kinds are built again from angle and distance, so the offsets are recomputed.
Filter* ShadowFilter::Clone(Heap* heap) const {
    // The constructor takes pixels and multiplies by 20, so the stored twips are divided first: 80
    // becomes 4 and is stored as 80 again.
    return new (CloneHeap(heap)) ShadowFilter(params, angle, distance / 20.0f);
}

Filter* BevelFilter::Clone(Heap* heap) const {
    return new (CloneHeap(heap)) BevelFilter(params, angle, distance / 20.0f);
}

// The gradient image is not copied: the render side makes it again on demand.
Filter* GradientFilter::Clone(Heap* heap) const {
    // One class serves both gradient types, so the type must be passed on. The copied params share
    // the gradient itself through an added reference.
    return new (CloneHeap(heap)) GradientFilter(GetType(), params, angle, distance / 20.0f);
}

namespace {

constexpr float kBevelDefaultAngle = 0.7853982f; // 45 degrees as a float
// Stored as 80 twips, which at the default angle gives offsets of about 56.57 twips on both axes.
constexpr float kBevelDefaultDistancePixels = 4.0f;

// The offsets stay 0 here because the BlurFilterBase constructor fills them in from angle and
// distance.
FilterParams BevelDefaultParams(float blurXPixels, float blurYPixels, uint32_t passes) {
    FilterParams p;
    p.mode = kFilterBevel | kFilterModeInner | kFilterModeOnTop;
    p.passes = passes;
    p.blurX = blurXPixels * 20.0f;
    p.blurY = blurYPixels * 20.0f;
    p.strength = 1.0f;
    p.color = 0xFF000000u;
    p.color2 = 0xFFFFFFFFu;
    return p;
}

} // namespace

BevelFilter::BevelFilter(float blurXPixels, float blurYPixels, uint32_t passes)
    : BlurFilterBase(kFilterBevel, BevelDefaultParams(blurXPixels, blurYPixels, passes), kBevelDefaultAngle,
                     kBevelDefaultDistancePixels) {}

// The mode is the bare type with no flags. The gradient stays empty here; the constructor that
// receives one sets it after the base is built.
FilterParams GradientFilter::ScriptParams(int32_t type, float blurXPixels, float blurYPixels,
                                          uint32_t passes) {
    FilterParams p;
    p.mode = type;
    p.passes = passes;
    p.blurX = blurXPixels * 20.0f;
    p.blurY = blurYPixels * 20.0f;
    p.strength = 1.0f;
    return p;
}

ColorMatrixFilter::ColorMatrixFilter() : Filter(kFilterColorMatrix) {
    std::memcpy(values, kFilterIdentityMatrix, sizeof(values));
}

// Compares bytes, not numbers: a -0.0 where the identity has 0 makes the matrix count as changed,
// and HasEffect is then true.
bool ColorMatrixFilter::IsIdentity() const {
    return std::memcmp(values, kFilterIdentityMatrix, sizeof(values)) == 0;
}

bool ColorMatrixFilter::HasEffect() const {
    return !IsIdentity();
}

bool ColorMatrixFilter::KeepsCacheUnderTransform(bool, bool, bool scaled) const {
    return !scaled;
}

Filter* ColorMatrixFilter::Clone(Heap* heap) const {
    auto* f = new (CloneHeap(heap)) ColorMatrixFilter();
    if (f)
        std::memcpy(f->values, values, sizeof(values));
    return f;
}

bool DisplacementMapFilter::KeepsCacheUnderTransform(bool, bool, bool scaled) const {
    return !scaled;
}

// Built empty and then filled field by field, so a field added to the class must be copied here as
// well. The map image is shared through an added reference, not duplicated.
Filter* DisplacementMapFilter::Clone(Heap* heap) const {
    auto* f = new (CloneHeap(heap)) DisplacementMapFilter();
    if (!f)
        return nullptr;
    f->mapImage = mapImage;
    f->mapPointX = mapPointX;
    f->mapPointY = mapPointY;
    f->componentX = componentX;
    f->componentY = componentY;
    f->mode = mode;
    f->scaleX = scaleX;
    f->scaleY = scaleY;
    f->fillColor = fillColor;
    return f;
}

bool CacheAsBitmapFilter::KeepsCacheUnderTransform(bool, bool, bool scaled) const {
    return !scaled;
}

Filter* CacheAsBitmapFilter::Clone(Heap* heap) const {
    return new (CloneHeap(heap)) CacheAsBitmapFilter();
}

} // namespace Render
} // namespace Rediduduv
