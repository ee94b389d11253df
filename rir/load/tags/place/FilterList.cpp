// FILTERLIST reading: one template over two byte sources (the load's stream, stored record
// bytes), so both forms decode the same way and stop at the end of their data.
#include "rir/load/tags/place/FilterList.h"

#include <cstring>

#include "kernel/heap/Memory.h"
#include "render/context/filter/FilterSet.h"
#include "render/image/gradient/GradientData.h"
#include "rir/load/stream/BitReader.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Byte reads over the stream; past the open tag's end counts as exhausted.
class FilterListStreamSource {
public:
    // The tag's end is captured here, so the source must be built while the tag is open. With no
    // open tag the end is -1 and Exhausted stays false.
    explicit FilterListStreamSource(SwfStream* stream)
        : stream_(stream), end_(stream->GetOpenTagCount() > 0 ? stream->GetTagEndPosition() : -1) {}
    void Begin() {}
    uint8_t U8() { return stream_->ReadU8(); }
    uint16_t U16() { return stream_->ReadU16(); }
    uint32_t U32() { return stream_->ReadU32(); }
    float Float() { return stream_->ReadFloat(); }
    // Adding in 64 bits keeps the sum from overflowing before it is narrowed.
    void Skip(uint32_t n) { stream_->SetPosition(int32_t(int64_t(stream_->GetPosition()) + n)); }
    // Strictly greater, so a list that finishes exactly at the tag's end keeps its last filter.
    bool Exhausted() const { return end_ >= 0 && stream_->GetPosition() > end_; }

private:
    SwfStream* stream_;
    int32_t end_;
};

// Aligned byte reads over stored bytes; nothing is read outside them.
class FilterListBitSource {
public:
    // The reader is borrowed, and its position and past-end flag outlive this source.
    explicit FilterListBitSource(BitReader* reader) : r_(reader) {}
    void Begin() { r_->Align(); }
    uint8_t U8() {
        r_->Align();
        // A negative size means no bound is known and turns the check off. Otherwise a read at the
        // end gives 0 and still advances: with size 4 and index 4 the index becomes 5 and the flag
        // is set.
        if (r_->size >= 0 && r_->byteIndex >= uint64_t(r_->size)) {
            r_->readPastEnd = true;
            ++r_->byteIndex;
            return 0;
        }
        return r_->data[r_->byteIndex++];
    }
    uint16_t U16() {
        // The low byte is read in its own statement because the operands of | have no fixed order.
        // Bytes 0x34, 0x12 give 0x1234.
        uint16_t lo = U8();
        return uint16_t(lo | (U8() << 8));
    }
    uint32_t U32() {
        uint32_t lo = U16();
        return lo | (uint32_t(U16()) << 16);
    }
    float Float() {
        uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    void Skip(uint32_t n) {
        r_->Align();
        r_->byteIndex += n;
        // Landing exactly on the end is allowed; only a skip beyond it marks the data as
        // exhausted.
        if (r_->size >= 0 && r_->byteIndex > uint64_t(r_->size))
            r_->readPastEnd = true;
    }
    bool Exhausted() const { return r_->readPastEnd; }

private:
    BitReader* r_;
};

// New filters and gradients go into the heap that holds the set; without a set they come from the
// global heap.
Heap* FilterListHeap(const void* set) {
    Heap* heap = set ? Memory::HeapOfAddress(set) : nullptr;
    return heap ? heap : GetGlobalHeap();
}

// Packs as 0xAARRGGBB: r 0x11, g 0x22, b 0x33, a 0x44 give 0x44112233.
uint32_t FilterListColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

template <class Source> uint32_t FilterListReadRgba(Source& in) {
    // Separate initialisers run left to right; calling U8 inside the argument list would leave the
    // byte order unspecified.
    uint8_t r = in.U8(), g = in.U8(), b = in.U8(), a = in.U8();
    return FilterListColor(r, g, b, a);
}

// The order of the blocks is the order of the fields in the record, and mask says which are
// present, so a wrong mask shifts every later field. The flags byte at the end is read for every
// mask.
template <class Source>
void FilterListReadParams(Source& in, Render::FilterParams* p, float* angle, float* distance, uint32_t mask,
                          int32_t type, uint32_t passesMask, const Render::FilterSet* set) {
    if (mask & kFilterFieldGradient) {
        uint8_t n = in.U8();
        Render::GradientData* gradient =
            Render::GradientData::Create(FilterListHeap(set), Render::GradientData::kLinear, n, false);
        Render::GradientStop* stops = gradient ? gradient->GetStops() : nullptr;
        // All colours come first and all ratios follow, hence two loops. Both consume their bytes
        // even when no gradient could be made, which keeps the next field in place.
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t colour = FilterListReadRgba(in);
            if (stops)
                stops[i].colour = colour;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t ratio = in.U8();
            if (stops)
                stops[i].ratio = ratio;
        }
        p->gradient.Adopt(gradient);
    }
    if (mask & kFilterFieldColor) {
        p->color = FilterListReadRgba(in);
        // The second colour is looked at only inside the first colour's branch; its bit alone
        // reads nothing.
        if (mask & kFilterFieldSecondColor)
            p->color2 = FilterListReadRgba(in);
    }
    if (mask & kFilterFieldBlur) {
        // Unsigned 16.16 pixels become twips, 20 to the pixel: 0x00048000 is 4.5 and gives 90.
        // Double holds all 32 bits before the final rounding to float.
        p->blurX = float(double(in.U32()) / 65536.0 * 20.0);
        p->blurY = float(double(in.U32()) / 65536.0 * 20.0);
    }
    // FIXED 16.16 is signed: a negative angle or distance keeps its sign.
    float a = 0.0f, d = 0.0f;
    if (mask & kFilterFieldAngleDistance) {
        a = float(double(int32_t(in.U32())) / 65536.0);
        d = float(double(int32_t(in.U32())) / 65536.0);
    }
    // Angle and distance leave through the pointers, not the params, and are set to 0 when the
    // mask lacks them.
    if (angle)
        *angle = a;
    if (distance)
        *distance = d;
    // Strength is 8.8 fixed point: 0x0180 gives 1.5.
    if (mask & kFilterFieldStrength)
        p->strength = float(in.U16()) / 256.0f;

    uint8_t f = in.U8();
    // The blur form keeps its pass count in the top five bits, so 0x18 means 3 passes, and it has
    // no mode flags.
    if (passesMask == kFilterPassesBlurForm) {
        p->passes = f >> 3;
        p->mode = type;
        return;
    }
    int32_t mode = type;
    if (f & 0x80)
        mode |= Render::kFilterModeInner;
    if (f & 0x40)
        mode |= Render::kFilterModeKnockout;
    // This bit is inverted: hiding the object is set when 0x20 is clear.
    if (!(f & 0x20))
        mode |= Render::kFilterModeHideObject;
    // Bit 0x10 is a flag only when passes take four bits; with mask 31 it belongs to the count.
    // For 0xB3, mask 15 gives inner, on top and 3 passes, while mask 31 gives inner and 19 passes.
    if (passesMask == 15 && (f & 0x10))
        mode |= Render::kFilterModeOnTop;
    p->mode = mode;
    p->passes = f & passesMask;
}

constexpr uint32_t kFilterListBlurMask = kFilterFieldBlur;
constexpr uint32_t kFilterListShadowMask =
    kFilterFieldColor | kFilterFieldBlur | kFilterFieldAngleDistance | kFilterFieldStrength;
constexpr uint32_t kFilterListGlowMask = kFilterFieldColor | kFilterFieldBlur | kFilterFieldStrength;
constexpr uint32_t kFilterListBevelMask = kFilterListShadowMask | kFilterFieldSecondColor;
constexpr uint32_t kFilterListGradientMask =
    kFilterFieldGradient | kFilterFieldBlur | kFilterFieldAngleDistance | kFilterFieldStrength;

// One FILTER record after its id; the new filter (one reference) or null.
template <class Source> Render::Filter* FilterListReadFilter(Source& in, uint8_t id, Render::FilterSet* set) {
    Heap* heap = FilterListHeap(set);
    Render::FilterParams params;
    float angle = 0.0f, distance = 0.0f;
    switch (id) {
    case 0:
        FilterListReadParams(in, &params, &angle, &distance, kFilterListShadowMask, Render::kFilterShadow, 31,
                             set);
        return new (heap) Render::ShadowFilter(params, angle, distance);
    case 1:
        FilterListReadParams(in, &params, &angle, &distance, kFilterListBlurMask, Render::kFilterBlur,
                             kFilterPassesBlurForm, set);
        return new (heap) Render::BlurFilter(params);
    case 2:
        FilterListReadParams(in, &params, &angle, &distance, kFilterListGlowMask, Render::kFilterGlow, 31,
                             set);
        return new (heap) Render::GlowFilter(params);
    case 3:
        FilterListReadParams(in, &params, &angle, &distance, kFilterListBevelMask, Render::kFilterBevel, 15,
                             set);
        return new (heap) Render::BevelFilter(params, angle, distance);
    case 4:
    case 7: {
        int32_t type = id == 4 ? Render::kFilterGradientGlow : Render::kFilterGradientBevel;
        FilterListReadParams(in, &params, &angle, &distance, kFilterListGradientMask, type, 15, set);
        return new (heap) Render::GradientFilter(type, params, angle, distance);
    }
    case 5: {
        // No filter is made for this id, but its bytes must be passed over so the next record
        // starts in the right place. A 3 by 3 matrix skips 13 + 36 = 49 bytes after the two size
        // bytes.
        uint32_t x = in.U8();
        uint32_t y = in.U8();
        in.Skip(13 + 4 * x * y);
        return nullptr;
    }
    case 6: {
        // All values are read before the allocation, so the source has moved past the record even
        // if that fails.
        float values[Render::ColorMatrixFilter::kValueCount];
        for (float& v : values)
            v = in.Float();
        Render::ColorMatrixFilter* filter = new (heap) Render::ColorMatrixFilter;
        if (!filter)
            return nullptr;
        for (int i = 0; i < Render::ColorMatrixFilter::kValueCount; ++i)
            filter->values[Render::ColorMatrixFilter::kFileOrder[i]] = values[i];
        // Indices 16 to 19 are in the filter's own order, so scaling must follow the reordering.
        // It brings offsets from a 0 to 255 range to 0 to 1: 51 becomes 0.2.
        for (int i = 16; i < 20; ++i)
            filter->values[i] *= 1.0f / 255.0f;
        return filter;
    }
    default:
        return nullptr;
    }
}

// Returns the number of filters made, which can be below the stored count. With a null set the
// records are still decoded and counted, then dropped.
template <class Source> int32_t FilterListRead(Source& in, Render::FilterSet* set) {
    in.Begin();
    uint32_t count = in.U8();
    int32_t made = 0;
    for (uint32_t i = 0; i < count && !in.Exhausted(); ++i) {
        uint8_t id = in.U8();
        // The Ptr gives up its reference at the end of each round, so a filter lives on only
        // through a reference the set holds.
        Ptr<Render::Filter> filter = AdoptRef(FilterListReadFilter(in, id, set));
        // A record cut off by the end of the data is not made from the zeros after it.
        if (!filter || in.Exhausted())
            continue;
        if (set)
            set->AddFilter(filter.Get());
        ++made;
    }
    return made;
}

} // namespace

int32_t ReadFilterList(SwfStream* stream, Render::FilterSet* set) {
    FilterListStreamSource in(stream);
    return FilterListRead(in, set);
}

int32_t ReadFilterList(BitReader* reader, Render::FilterSet* set) {
    FilterListBitSource in(reader);
    return FilterListRead(in, set);
}

// Cut-off data is not reported: Exhausted is not consulted here, so callers must check the stream
// themselves.
void ReadFilterParams(SwfStream* stream, Render::FilterParams* params, float* angle, float* distance,
                      uint32_t fieldMask, int32_t type, uint32_t passesMask, const Render::FilterSet* set) {
    FilterListStreamSource in(stream);
    FilterListReadParams(in, params, angle, distance, fieldMask, type, passesMask, set);
}

void ReadFilterParams(BitReader* reader, Render::FilterParams* params, float* angle, float* distance,
                      uint32_t fieldMask, int32_t type, uint32_t passesMask, const Render::FilterSet* set) {
    // Begin is not needed, since each byte read aligns the reader first.
    FilterListBitSource in(reader);
    FilterListReadParams(in, params, angle, distance, fieldMask, type, passesMask, set);
}

} // namespace RIr
} // namespace Rediduduv
