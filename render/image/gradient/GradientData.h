// GradientData: a gradient of a shape fill, a morph fill or a gradient filter: its kind, the
// colour stops, spread and interpolation. Counted across threads; read-only once shared.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"

namespace Rediduduv {

class Heap;

namespace Render {

struct GradientStop {
    uint8_t ratio = 0;
    uint32_t colour = 0; // 0xAARRGGBB
};

// Filled by its creator on one thread, then shared read-only.
class GradientData : public RefCountBase<GradientData, kStatRenderer> {
public:
    enum Type : int32_t { kLinear = 0, kRadial = 1, kFocalRadial = 2 };
    enum Interpolation : int32_t { kInterpolationRGB = 0, kInterpolationLinearRGB = 1 };
    enum Spread : int32_t { kSpreadPad = 0, kSpreadReflect = 1, kSpreadRepeat = 2 };

    // A gradient with stopCount zeroed stops and focal point 0, in heap (the global heap when
    // null); null when memory runs out.
    static GradientData* Create(Heap* heap, int32_t type, uint16_t stopCount, int32_t interpolation,
                                int32_t spread);
    // The morph and filter form: spread pad, interpolation from the linear-RGB flag.
    static GradientData* Create(Heap* heap, int32_t type, uint16_t stopCount, bool linearRGB) {
        return Create(heap, type, stopCount, linearRGB ? kInterpolationLinearRGB : kInterpolationRGB,
                      kSpreadPad);
    }
    ~GradientData() override;

    int32_t GetType() const { return type_; }
    int32_t GetInterpolation() const { return interpolation_; }
    bool IsLinearRGB() const { return interpolation_ == kInterpolationLinearRGB; }
    int32_t GetSpread() const { return spread_; }
    uint16_t GetStopCount() const { return stopCount_; }
    GradientStop* GetStops() { return stops_; }
    const GradientStop* GetStops() const { return stops_; }
    GradientStop& GetStop(uint32_t i) { return stops_[i]; }
    const GradientStop& GetStop(uint32_t i) const { return stops_[i]; }
    float GetFocalPoint() const { return focalPoint_; }
    void SetFocalPoint(float focalPoint) { focalPoint_ = focalPoint; }

    // Same kind, stops, focal point and interpolation (spread and morph target are not compared).
    bool operator==(const GradientData& other) const;
    bool Equals(const GradientData& other) const { return *this == other; }
    // Resizes the stop array (from the global heap when global is set, else the gradient's
    // own); the first stops are kept, new ones are zero. False, nothing changed, without memory.
    bool SetStopCount(uint16_t count, bool global);
    // The hash the gradient image cache files images under; with a morph target the morph
    // ratio counts too.
    uint64_t GetHash(float morphRatio) const;
    // The fill addressing code of the spread: reflect 2, repeat 0, pad (and anything else) 1.
    int32_t GetWrapMode() const { return spread_ == kSpreadReflect ? 2 : spread_ == kSpreadRepeat ? 0 : 1; }
    // A gradient that reflects or repeats: a program spreads its coordinate per pixel over the
    // ramp (radial rings, not a wrapped picture).
    bool SpreadsPerPixel() const { return spread_ == kSpreadReflect || spread_ == kSpreadRepeat; }
    // Side of the square image of a radial or focal gradient: larger when colours change fast.
    uint32_t GetRadialImageSize() const;
    // This gradient becomes start blended toward end at t (stops, focal point; kind of start).
    bool BlendFrom(const GradientData& start, const GradientData& end, float t);

    // Whether every colour it can give is opaque: it has stops and all of them (and all of its
    // morph target's) are opaque.
    bool IsOpaque() const;

    // The end-state gradient of a morph shape, or null.
    GradientData* GetMorphTarget() const { return morphTarget_.Get(); }
    void SetMorphTarget(GradientData* target) { morphTarget_ = target; }

private:
    GradientData(int32_t type, uint16_t stopCount, int32_t interpolation, int32_t spread,
                 GradientStop* stops);

    int32_t type_;
    int32_t interpolation_;
    int32_t spread_;
    uint16_t stopCount_;
    float focalPoint_ = 0.0f;
    GradientStop* stops_;
    Ptr<GradientData> morphTarget_;
};

// The 256-entry colour ramp of stops: entries are RGBA bytes in memory (a code-1 row), gamma
// 1 interpolates the stored colours, another gamma interpolates in that gamma's linear space.
// No stops give opaque black.
void BuildGradientRamp(uint32_t* out, const GradientStop* stops, uint32_t count, float gamma);

} // namespace Render
} // namespace Rediduduv
