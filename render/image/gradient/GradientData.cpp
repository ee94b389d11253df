// GradientData: creation with its stop block in the gradient's own heap.
#include "render/image/gradient/GradientData.h"

#include <cmath>
#include <cstring>

#include "kernel/heap/Memory.h"
#include "render/math/Color.h"

namespace Rediduduv {
namespace Render {

// Keeps a gradient's colour stops in a block of their own, compares, hashes and blends gradients,
// and bakes stops into a 256-entry colour ramp. Create allocates the block before the object, the
// constructor takes it over, SetStopCount swaps it for another and the destructor frees it.
// BlendFrom sizes its own block through SetStopCount and then overwrites the stops and focal
// point. BuildGradientRamp needs no GradientData: it walks bare stops in array order, so they
// should be sorted by ascending ratio.
GradientData* GradientData::Create(Heap* heap, int32_t type, uint16_t stopCount, int32_t interpolation,
                                   int32_t spread) {
    GradientStop* stops = nullptr;
    if (stopCount > 0) {
        size_t size = sizeof(GradientStop) * stopCount;
        stops = static_cast<GradientStop*>(heap ? Memory::AllocInHeap(heap, size, kStatRenderer)
                                                : Memory::Alloc(size, kStatRenderer));
        if (!stops)
            return nullptr;
        for (uint32_t i = 0; i < stopCount; ++i)
            stops[i] = GradientStop();
    }
    GradientData* gradient = heap ? new (heap) GradientData(type, stopCount, interpolation, spread, stops)
                                  : new GradientData(type, stopCount, interpolation, spread, stops);
    // The object never took over the block in this case, so it has to be freed here or it would
    // leak.
    if (!gradient)
        Memory::Free(stops);
    return gradient;
}

GradientData::GradientData(int32_t type, uint16_t stopCount, int32_t interpolation, int32_t spread,
                           GradientStop* stops)
    : type_(type), interpolation_(interpolation), spread_(spread), stopCount_(stopCount), stops_(stops) {}

GradientData::~GradientData() {
    Memory::Free(stops_);
}

bool GradientData::operator==(const GradientData& other) const {
    // Interpolation is compared through IsLinearRGB, so two different values that are both not
    // linear RGB count as equal. The focal points must match exactly, without a tolerance.
    if (type_ != other.type_ || stopCount_ != other.stopCount_ || focalPoint_ != other.focalPoint_ ||
        IsLinearRGB() != other.IsLinearRGB())
        return false;
    for (uint32_t i = 0; i < stopCount_; ++i) {
        if (stops_[i].ratio != other.stops_[i].ratio || stops_[i].colour != other.stops_[i].colour)
            return false;
    }
    return true;
}

bool GradientData::IsOpaque() const {
    if (stopCount_ == 0)
        return false;
    for (uint32_t i = 0; i < stopCount_; ++i)
        if ((stops_[i].colour >> 24) != 0xFF)
            return false;
    // A gradient that is its own morph target has been checked above and is not walked again.
    if (const GradientData* end = morphTarget_.Get(); end && end != this) {
        if (end->stopCount_ == 0)
            return false;
        for (uint32_t i = 0; i < end->stopCount_; ++i)
            if ((end->stops_[i].colour >> 24) != 0xFF)
                return false;
    }
    return true;
}

bool GradientData::SetStopCount(uint16_t count, bool global) {
    if (count == stopCount_)
        return true;
    // The new block is filled before the old one is freed, so a failed allocation leaves the stops
    // and the count as they were. Pointers and references from GetStops or GetStop are dead after
    // a successful change of count; a count of 0 leaves stops_ null.
    GradientStop* block = nullptr;
    if (count > 0) {
        size_t size = sizeof(GradientStop) * count;
        block = static_cast<GradientStop*>(global ? Memory::Alloc(size, kStatRenderer)
                                                  : Memory::AllocNear(this, size, kStatRenderer));
        if (!block)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            block[i] = i < stopCount_ ? stops_[i] : GradientStop();
    }
    Memory::Free(stops_);
    stops_ = block;
    stopCount_ = count;
    return true;
}

uint64_t GradientData::GetHash(float morphRatio) const {
    uint64_t hash = uint64_t(int64_t(type_));
    for (uint32_t i = 0; i < stopCount_; ++i) {
        uint32_t colour = stops_[i].colour;
        // XOR makes the result independent of the order of the stops, and neither focal point nor
        // interpolation enters it. Equal hashes therefore don't prove equal gradients; operator==
        // has to decide.
        hash ^= uint64_t(colour >> 16) ^ stops_[i].ratio ^ colour;
    }
    if (morphTarget_) {
        uint32_t bits;
        // The ratio counts by its exact bit pattern, so two ratios that differ in the last bit
        // usually hash differently.
        memcpy(&bits, &morphRatio, sizeof(bits));
        hash ^= uint64_t(bits >> 16) ^ (bits & 0xFFFF);
    }
    return hash;
}

uint32_t GradientData::GetRadialImageSize() const {
    if (stopCount_ <= 1)
        return 64;
    float slope = 0.0f;
    for (uint32_t i = 1; i < stopCount_; ++i) {
        // Stops that share a ratio or run backwards have no usable distance; skipping them avoids
        // a division by zero or a negative slope.
        int32_t dr = int32_t(stops_[i].ratio) - int32_t(stops_[i - 1].ratio);
        if (dr <= 0)
            continue;
        // The steepest change of one channel, alpha included, sets the slope. Black to white over
        // ratios 0 to 255 gives 255 / 255 = 1.
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            int32_t a = int32_t((stops_[i - 1].colour >> shift) & 0xFF),
                    b = int32_t((stops_[i].colour >> shift) & 0xFF);
            float s = float(a > b ? a - b : b - a) / float(dr);
            if (s > slope)
                slope = s;
        }
    }
    if (slope == 0.0f)
        return 64;
    if (IsLinearRGB())
        slope *= 1.5f;
    // Colours crowd together on the near side of an off-centre focal point: at 0.9 the slope is
    // divided by 0.11, about nine times steeper. The 1.01 keeps the divisor above zero at a focal
    // point of exactly 1.
    if (type_ == kFocalRadial && std::fabs(focalPoint_) > 0.5f)
        slope /= 1.01f - std::fabs(focalPoint_);
    static const uint32_t kSizes[18] = {16,  32,  32,  64,  64,  64,  64,  128, 128,
                                        128, 128, 128, 128, 256, 256, 256, 256, 256};
    // Slope 1 gives sqrt(1.18 * 5) = 2.4, index 2 and a side of 32; slope 10 gives 7.1, index 7
    // and 128. From 17 up the last entry is used, so the index stays inside the table.
    float v = std::sqrt((std::fmax(slope, 0.0f) + 0.18f) * 5.0f);
    uint32_t index = v >= 17.0f ? 17u : uint32_t(v);
    return kSizes[index];
}

bool GradientData::BlendFrom(const GradientData& start, const GradientData& end, float t) {
    type_ = start.type_;
    if (!SetStopCount(start.stopCount_, true))
        return false;
    for (uint32_t i = 0; i < stopCount_; ++i) {
        const GradientStop& a = start.stops_[i];
        // When end has fewer stops, the surplus stops of start keep their own ratio and colour.
        const GradientStop& b = i < end.stopCount_ ? end.stops_[i] : a;
        // The fraction is cut off, not rounded: 100 toward 200 at t = 0.25 gives 125.
        stops_[i].ratio = uint8_t(int32_t((float(b.ratio) - float(a.ratio)) * t + float(a.ratio)));
        stops_[i].colour = LerpColor32(a.colour, b.colour, t);
    }
    focalPoint_ = (end.focalPoint_ - start.focalPoint_) * t + start.focalPoint_;
    return true;
}

namespace {

// Stop colour 0xAARRGGBB to the ramp's memory order R, G, B, A.
inline uint32_t GradientRampEntry(uint32_t argb) {
    // Writing bytes and copying them into the word gives the same memory order on any endianness:
    // 0x80112233 becomes 11 22 33 80.
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF, a = argb >> 24;
    uint8_t bytes[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
    uint32_t out;
    memcpy(&out, bytes, 4);
    return out;
}

inline uint32_t GradientRampFromChannels(const int32_t c[4]) {
    uint8_t bytes[4] = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    uint32_t out;
    memcpy(&out, bytes, 4);
    return out;
}

} // namespace

void BuildGradientRamp(uint32_t* out, const GradientStop* stops, uint32_t count, float gamma) {
    static const GradientStop kBlack{0, 0xFF000000u};
    if (count == 0 || !stops) {
        stops = &kBlack;
        count = 1;
    }
    const GradientStop& first = stops[0];
    uint32_t firstEntry = GradientRampEntry(first.colour);
    if (count == 1) {
        for (uint32_t i = 0; i < 256; ++i)
            out[i] = firstEntry;
        return;
    }
    for (uint32_t i = 0; i < first.ratio; ++i)
        out[i] = firstEntry;
    bool linear = gamma == 1.0f;
    int32_t pos = first.ratio;
    for (uint32_t s = 1; s < count; ++s) {
        const GradientStop& a = stops[s - 1];
        const GradientStop& b = stops[s];
        // A ratio below the current position yields an empty segment instead of moving back over
        // entries already written. Ratios end at 255, so the segments write entry 254 at most and
        // entry 255 is left to the last colour.
        int32_t end = b.ratio > pos ? b.ratio : pos;
        int32_t n = end - pos;
        // Over the segment's length: entry end - 1 stops one step short of b, whose colour
        // starts the next segment (the reference's ramps; n - 1 ran every segment ahead).
        int32_t u = n < 1 ? 1 : n;
        // Channels in ramp order: red, green, blue, alpha.
        int32_t ca[4] = {int32_t((a.colour >> 16) & 0xFF), int32_t((a.colour >> 8) & 0xFF),
                         int32_t(a.colour & 0xFF), int32_t(a.colour >> 24)};
        int32_t cb[4] = {int32_t((b.colour >> 16) & 0xFF), int32_t((b.colour >> 8) & 0xFF),
                         int32_t(b.colour & 0xFF), int32_t(b.colour >> 24)};
        int64_t la[3], lb[3];
        if (!linear) {
            for (int c = 0; c < 3; ++c) {
                // Colour channels are raised to gamma and held as 0 to 65535, which keeps dark
                // steps apart that 8 bits would merge. Alpha is left out because it is
                // interpolated as stored.
                la[c] = int64_t(std::floor(std::pow(ca[c] / 255.0, double(gamma)) * 65535.0 + 0.5));
                lb[c] = int64_t(std::floor(std::pow(cb[c] / 255.0, double(gamma)) * 65535.0 + 0.5));
            }
        }
        for (int32_t k = 0; k < n; ++k) {
            int32_t c[4];
            for (int ch = 0; ch < 4; ++ch) {
                if (linear || ch == 3) {
                    // Truncating toward zero.
                    c[ch] = ca[ch] + int32_t((int64_t(k) * 257 * (cb[ch] - ca[ch])) / (257 * int64_t(u)));
                } else {
                    // Halfway from black to white at gamma 2.17, l is 32767, which converts back
                    // to 185, where plain interpolation of the stored values would give 127.
                    int64_t l = la[ch] + (int64_t(k) * (lb[ch] - la[ch])) / u;
                    l %= 65536;
                    if (l < 0)
                        l += 65536;
                    c[ch] =
                        int32_t(std::floor(std::pow(double(l) / 65535.0, 1.0 / double(gamma)) * 255.0 + 0.5));
                }
            }
            out[pos + k] = GradientRampFromChannels(c);
        }
        pos = end;
    }
    uint32_t lastEntry = GradientRampEntry(stops[count - 1].colour);
    // Holds the last colour from its ratio to the end; at least entry 255 is written here.
    for (int32_t i = pos; i < 256; ++i)
        out[i] = lastEntry;
}

} // namespace Render
} // namespace Rediduduv
