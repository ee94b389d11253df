/*
 * Converts script values into the units of a BlurFilterBase record and writes them into it in
 * place. Distance and angle are stored on the record and the twip offsets are derived from both,
 * so each of those two setters recomputes the offsets and they can be called in either order.
 * Colour and alpha share one ARGB word, and each setter keeps the other's bits.
 */
#include "render/context/filter/FilterSettings.h"

#include <cmath>
#include <cstring>

namespace Rediduduv::Render {

namespace {

constexpr double kPi = 3.141592653589793;

// The distance is already in twips, so unlike in the filter constructor there is no factor of 20.
void RecomputeOffsets(BlurFilterBase* r) {
    r->params.offsetX = std::cos(r->angle) * r->distance;
    r->params.offsetY = std::sin(r->angle) * r->distance;
}

// Exact and case-sensitive; the length is compared first, so text needs no terminator.
bool TextIs(const char* text, size_t length, const char* word) {
    const size_t n = strlen(word);
    return text && length == n && memcmp(text, word, n) == 0;
}

} // namespace

uint8_t FilterAlphaByte(double alpha) {
    // Written as a negated test so that NaN, which fails each comparison, also gives 0.
    if (!(alpha > 0.0))
        return 0;
    if (alpha >= 1.0)
        return 255;
    // Truncates: 0.5 gives 127.
    return uint8_t(alpha * 255.0);
}

void SetFilterBlur(BlurFilterBase* r, bool vertical, double pixels) {
    const double clamped = pixels < 0.0 ? 0.0 : pixels; // NaN stays NaN
    (vertical ? r->params.blurY : r->params.blurX) = float(clamped) * 20.0f;
}

void SetFilterQuality(BlurFilterBase* r, uint32_t passes) {
    r->params.passes = passes >= 15 ? 15 : passes;
}

void SetFilterStrength(BlurFilterBase* r, double strength) {
    r->params.strength = float(strength);
}

void SetFilterDistance(BlurFilterBase* r, double pixels) {
    r->distance = float(pixels) * 20.0f;
    RecomputeOffsets(r);
}

void SetFilterAngle(BlurFilterBase* r, double degrees, bool bevel) {
    // A bevel at 45 degrees is stored as 225 degrees, about 3.927 radians.
    r->angle = float(double(float(bevel ? degrees + 180.0 : degrees)) * kPi / 180.0);
    RecomputeOffsets(r);
}

void SetFilterAlpha(BlurFilterBase* r, bool highlight, double alpha) {
    uint32_t& c = highlight ? r->params.color2 : r->params.color;
    c = (c & 0xFFFFFF) | uint32_t(FilterAlphaByte(alpha)) << 24;
}

void SetFilterColor(BlurFilterBase* r, bool highlight, uint32_t rgb) {
    uint32_t& c = highlight ? r->params.color2 : r->params.color;
    c = (c & 0xFF000000u) | (rgb & 0xFFFFFF);
}

void SetFilterModeBit(BlurFilterBase* r, int32_t bit, bool on) {
    r->params.mode = on ? (r->params.mode | bit) : (r->params.mode & ~bit);
}

void SetFilterType(BlurFilterBase* r, bool isNull, const char* text, size_t length) {
    FilterParams& p = r->params;
    // Both flags are cleared first because "outer" is stored as the absence of both.
    p.mode &= ~(kFilterModeInner | kFilterModeOnTop);
    if (!isNull && TextIs(text, length, "inner"))
        p.mode |= kFilterModeInner;
    else if (isNull || !TextIs(text, length, "outer"))
        p.mode |= kFilterModeOnTop;
}

} // namespace Rediduduv::Render
