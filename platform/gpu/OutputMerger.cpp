// Depth, stencil and blend arithmetic of the output merger. Colours are blended in float
// and stored with round-to-nearest into 8-bit channels; depth is compared in the storage
// precision of the depth format.
#include "platform/gpu/OutputMerger.h"

#include <algorithm>
#include <cstring>

namespace Rediduduv::Platform::Gpu {

namespace {

// Applies depth, stencil and blend rules to spans of pixels directly in memory. Configure reduces
// the state descriptions to a few flags, which the span methods read. TestDepthStencil clears
// `live` entries for failing pixels; CommitDepthStencil then does the stencil pass operations and
// depth writes for what is left, and WriteColor blends the same survivors. The public methods turn
// x and y into a pixel pointer and pick a template instance by format, so the pixel loops carry no
// format switch. MergerDepth hides how each depth format packs its values.
inline bool MergerCompare(Comparison f, uint32_t a, uint32_t b) {
    switch (f) {
    case Comparison::Never:
        return false;
    case Comparison::Less:
        return a < b;
    case Comparison::Equal:
        return a == b;
    case Comparison::LessEqual:
        return a <= b;
    case Comparison::Greater:
        return a > b;
    case Comparison::NotEqual:
        return a != b;
    case Comparison::GreaterEqual:
        return a >= b;
    case Comparison::Always:
        return true;
    }
    return true;
}

// Follows IEEE ordering: with a NaN on either side, only NotEqual and Always pass, and negative
// zero equals zero.
inline bool MergerCompareFloat(Comparison f, float a, float b) {
    switch (f) {
    case Comparison::Never:
        return false;
    case Comparison::Less:
        return a < b;
    case Comparison::Equal:
        return a == b;
    case Comparison::LessEqual:
        return a <= b;
    case Comparison::Greater:
        return a > b;
    case Comparison::NotEqual:
        return a != b;
    case Comparison::GreaterEqual:
        return a >= b;
    case Comparison::Always:
        return true;
    }
    return true;
}

// The saturating operations stop at 255 and 0, while Incr and Decr wrap through the cast: 255
// becomes 0 and 0 becomes 255. The callers apply the write mask to the result.
inline uint8_t MergerStencilOp(StencilOp op, uint8_t s, uint8_t ref) {
    switch (op) {
    case StencilOp::Keep:
        return s;
    case StencilOp::Zero:
        return 0;
    case StencilOp::Replace:
        return ref;
    case StencilOp::IncrSat:
        return s == 255 ? 255 : uint8_t(s + 1);
    case StencilOp::DecrSat:
        return s == 0 ? 0 : uint8_t(s - 1);
    case StencilOp::Invert:
        return uint8_t(~s);
    case StencilOp::Incr:
        return uint8_t(s + 1);
    case StencilOp::Decr:
        return uint8_t(s - 1);
    }
    return s;
}

// Saturates (NaN reads as 0) and rounds to nearest, without branches.
inline uint8_t MergerToUnorm8(float v) {
    // A NaN fails the comparison and so takes the 0 branch; std::max(v, 0.0f) would hand the NaN
    // on to the integer cast.
    float c = v > 0.0f ? v : 0.0f;
    c = c < 1.0f ? c : 1.0f;
    // Adding 0.5 before the truncating cast does the rounding: 0.5 becomes 127.5 + 0.5 = 128, and
    // 1.0 becomes 255.5, cut to 255.
    return static_cast<uint8_t>(static_cast<int32_t>(c * 255.0f + 0.5f));
}

// A NaN fails the first comparison and gives 0, which keeps NaNs in the source colour out of the
// blend arithmetic.
inline float MergerSaturate(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Factor for colour channel c (0..2) or alpha (c == 3).
inline float MergerFactor(Blend f, int c, const float* s, const float* d, const float* k) {
    switch (f) {
    case Blend::Zero:
        return 0.0f;
    case Blend::One:
        return 1.0f;
    // For c == 3 the colour factors index the alpha entry, so SrcColor and SrcAlpha give the same
    // value there.
    case Blend::SrcColor:
        return s[c];
    case Blend::InvSrcColor:
        return 1.0f - s[c];
    case Blend::SrcAlpha:
        return s[3];
    case Blend::InvSrcAlpha:
        return 1.0f - s[3];
    case Blend::DestAlpha:
        return d[3];
    case Blend::InvDestAlpha:
        return 1.0f - d[3];
    case Blend::DestColor:
        return d[c];
    case Blend::InvDestColor:
        return 1.0f - d[c];
    case Blend::SrcAlphaSat:
        // Limits source alpha to the room left in the destination: alpha 0.75 over destination
        // alpha 0.5 gives min(0.75, 0.5) = 0.5 for the colour channels.
        return c == 3 ? 1.0f : std::min(s[3], 1.0f - d[3]);
    case Blend::BlendFactor:
        return k[c];
    case Blend::InvBlendFactor:
        return 1.0f - k[c];
    }
    return 0.0f;
}

inline float MergerApply(BlendOp op, float s, float fs, float d, float fd) {
    switch (op) {
    case BlendOp::Add:
        return s * fs + d * fd;
    case BlendOp::Subtract:
        return s * fs - d * fd;
    case BlendOp::RevSubtract:
        return d * fd - s * fs;
    case BlendOp::Min:
        // Min and Max compare the bare values; the factors play no part.
        return std::min(s, d);
    case BlendOp::Max:
        return std::max(s, d);
    }
    return s;
}

// Depth storage access per format.
template <FormatClass C> struct MergerDepth;

// Depth sits in the low 24 bits of a 32-bit word and stencil in the byte above, which is p[3] on a
// little-endian host.
template <> struct MergerDepth<FormatClass::D24S8> {
    static constexpr uint32_t kStride = 4;
    static constexpr bool kStencil = true;
    // In double: 16777215.5 is not a float and would round past 24 bits.
    static uint32_t Quantize(float z) { return static_cast<uint32_t>(double(z) * 16777215.0 + 0.5); }
    static uint32_t Depth(const uint8_t* p) {
        uint32_t v;
        // memcpy reads the word without assuming that the byte pointer is aligned for it.
        std::memcpy(&v, p, 4);
        return v & 0xFFFFFFu;
    }
    static void SetDepth(uint8_t* p, uint32_t d) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        // `d` must fit in 24 bits, since a higher bit would be ORed into the stencil. Quantize
        // keeps to this for z in [0, 1]: 1.0 gives 16777215, which is 0xFFFFFF.
        v = (v & 0xFF000000u) | d;
        std::memcpy(p, &v, 4);
    }
    static uint8_t Stencil(const uint8_t* p) { return p[3]; }
    static void SetStencil(uint8_t* p, uint8_t s) { p[3] = s; }
    static bool Compare(Comparison f, uint32_t a, uint32_t b) { return MergerCompare(f, a, b); }
};

// kStencil is false, so the span loops skip their stencil branches; the stub accessors are there
// to let the shared templates compile.
template <> struct MergerDepth<FormatClass::D16> {
    static constexpr uint32_t kStride = 2;
    static constexpr bool kStencil = false;
    static uint32_t Quantize(float z) { return static_cast<uint32_t>(double(z) * 65535.0 + 0.5); }
    static uint32_t Depth(const uint8_t* p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static void SetDepth(uint8_t* p, uint32_t d) {
        uint16_t v = static_cast<uint16_t>(d);
        std::memcpy(p, &v, 2);
    }
    static uint8_t Stencil(const uint8_t*) { return 0; }
    static void SetStencil(uint8_t*, uint8_t) {}
    static bool Compare(Comparison f, uint32_t a, uint32_t b) { return MergerCompare(f, a, b); }
};

// Float depths travel as their bit patterns; the comparison reinterprets them.
inline float MergerBitsToFloat(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

template <> struct MergerDepth<FormatClass::D32F> {
    static constexpr uint32_t kStride = 4;
    static constexpr bool kStencil = false;
    // Neither rounds nor clamps: the stored value is exactly the incoming float.
    static uint32_t Quantize(float z) {
        uint32_t v;
        std::memcpy(&v, &z, 4);
        return v;
    }
    static uint32_t Depth(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void SetDepth(uint8_t* p, uint32_t d) { std::memcpy(p, &d, 4); }
    static uint8_t Stencil(const uint8_t*) { return 0; }
    static void SetStencil(uint8_t*, uint8_t) {}
    // Comparing the patterns as integers would place negative zero above 1.0 and give NaNs an
    // order, so both sides go back to float first.
    static bool Compare(Comparison f, uint32_t a, uint32_t b) {
        return MergerCompareFloat(f, MergerBitsToFloat(a), MergerBitsToFloat(b));
    }
};

// Takes eight bytes per pixel: the float depth in the first four and stencil in byte 4. Bytes 5 to
// 7 are neither read nor written.
template <> struct MergerDepth<FormatClass::D32FS8> {
    static constexpr uint32_t kStride = 8;
    static constexpr bool kStencil = true;
    static uint32_t Quantize(float z) { return MergerDepth<FormatClass::D32F>::Quantize(z); }
    static uint32_t Depth(const uint8_t* p) { return MergerDepth<FormatClass::D32F>::Depth(p); }
    // Stencil lies outside these four bytes, so no read and merge is needed as in D24S8.
    static void SetDepth(uint8_t* p, uint32_t d) { std::memcpy(p, &d, 4); }
    static uint8_t Stencil(const uint8_t* p) { return p[4]; }
    static void SetStencil(uint8_t* p, uint8_t s) { p[4] = s; }
    static bool Compare(Comparison f, uint32_t a, uint32_t b) {
        return MergerDepth<FormatClass::D32F>::Compare(f, a, b);
    }
};

} // namespace

void OutputMerger::Configure(const BlendDesc* blend, const float blendFactor[4],
                             const DepthStencilDesc* depthStencil, uint32_t stencilRef,
                             const MergerTarget& color, const MergerTarget& depth) {
    color_ = color;
    depth_ = depth;
    DepthStencilDesc ds = depthStencil ? *depthStencil : DepthStencilDesc{};
    bool haveDepth = depth_.data != nullptr;
    // Formats without stencil bits ignore stencilEnable, because stencil_ depends on this flag.
    bool haveStencil = haveDepth && (depth_.cls == FormatClass::D24S8 || depth_.cls == FormatClass::D32FS8);
    // Always passes whatever is stored, so the test is dropped and the old depth is not read.
    // depthWrite_ is worked out on its own and may still be set.
    depthTest_ = haveDepth && ds.depthEnable && ds.depthFunc != Comparison::Always;
    depthWrite_ = haveDepth && ds.depthEnable && ds.depthWriteMask == DepthWriteMask::All;
    depthFunc_ = ds.depthFunc;
    stencil_ = haveStencil && ds.stencilEnable;
    // Only the low 8 bits are kept: 0x1FF becomes 0xFF.
    stencilRef_ = static_cast<uint8_t>(stencilRef);
    readMask_ = ds.stencilReadMask;
    stencilWriteMask_ = ds.stencilWriteMask;
    faces_[0] = ds.frontFace;
    faces_[1] = ds.backFace;

    // Only entry 0 counts, as the merger has a single colour target.
    RenderTargetBlendDesc rt = blend ? blend->renderTarget[0] : RenderTargetBlendDesc{};
    blend_ = rt.blendEnable;
    writeMask_ = rt.renderTargetWriteMask & kColorWriteAll;
    srcColor_ = rt.srcBlend;
    dstColor_ = rt.destBlend;
    srcAlpha_ = rt.srcBlendAlpha;
    dstAlpha_ = rt.destBlendAlpha;
    opColor_ = rt.blendOp;
    opAlpha_ = rt.blendOpAlpha;
    for (int i = 0; i < 4; ++i)
        factor_[i] = blendFactor ? blendFactor[i] : 1.0f;
    // Marks the states that the short loop in BlendSpan can compute: colour * k + destination * (1
    // - alpha), with k either alpha or 1. A partial write mask is ruled out because that loop
    // stores all four channels.
    sourceOver_ = blend_ && writeMask_ == kColorWriteAll && opColor_ == BlendOp::Add &&
                  opAlpha_ == BlendOp::Add && dstColor_ == Blend::InvSrcAlpha &&
                  dstAlpha_ == Blend::InvSrcAlpha && srcAlpha_ == Blend::One &&
                  (srcColor_ == Blend::SrcAlpha || srcColor_ == Blend::One);
    // Has meaning only while sourceOver_ is set; it follows srcColor_ even with blending off.
    premultiplied_ = srcColor_ == Blend::One;
}

// Runs the stencil test before the depth test and clears `live[i]` at the first failure. Pixels
// that pass keep their stored depth and stencil for now; CommitSpan updates them later.
template <FormatClass C>
void OutputMerger::TestSpan(uint8_t* row, uint32_t count, const float* z, bool front, uint8_t* live) {
    using D = MergerDepth<C>;
    const DepthStencilOpDesc& face = faces_[front ? 0 : 1];
    // Both sides of the comparison are masked: with reference 0x1F and read mask 0x0F, a stored
    // 0x2F passes Equal. The stencil operations get the unmasked reference.
    const uint8_t ref = stencilRef_ & readMask_;
    for (uint32_t i = 0; i < count; ++i) {
        if (!live[i])
            continue;
        uint8_t* p = row + i * D::kStride;
        if (D::kStencil && stencil_) {
            uint8_t s = D::Stencil(p);
            if (!MergerCompare(face.stencilFunc, ref, s & readMask_)) {
                uint8_t n = MergerStencilOp(face.stencilFailOp, s, stencilRef_);
                // Bits outside the write mask keep their stored value: s = 0xA5, n = 0x3C and mask
                // 0x0F give 0xA0 | 0x0C = 0xAC.
                D::SetStencil(p, uint8_t((s & ~stencilWriteMask_) | (n & stencilWriteMask_)));
                live[i] = 0;
                // Leaves before the depth test, so a pixel never gets both the fail and the
                // depth-fail operation.
                continue;
            }
        }
        // The incoming depth is quantized the same way as in CommitSpan, so drawing the same depth
        // again matches the stored value under Equal or LessEqual.
        if (depthTest_ && !D::Compare(depthFunc_, D::Quantize(z[i]), D::Depth(p))) {
            if (D::kStencil && stencil_) {
                uint8_t s = D::Stencil(p);
                uint8_t n = MergerStencilOp(face.stencilDepthFailOp, s, stencilRef_);
                D::SetStencil(p, uint8_t((s & ~stencilWriteMask_) | (n & stencilWriteMask_)));
            }
            live[i] = 0;
        }
    }
}

// Repeats no test, so `live` must already have been through TestSpan. Stencil is read from memory
// again, which is still the tested value because TestSpan changes it only for pixels it rejects.
template <FormatClass C>
void OutputMerger::CommitSpan(uint8_t* row, uint32_t count, const float* z, bool front, const uint8_t* live) {
    using D = MergerDepth<C>;
    const DepthStencilOpDesc& face = faces_[front ? 0 : 1];
    for (uint32_t i = 0; i < count; ++i) {
        if (!live[i])
            continue;
        uint8_t* p = row + i * D::kStride;
        if (D::kStencil && stencil_) {
            uint8_t s = D::Stencil(p);
            uint8_t n = MergerStencilOp(face.stencilPassOp, s, stencilRef_);
            D::SetStencil(p, uint8_t((s & ~stencilWriteMask_) | (n & stencilWriteMask_)));
        }
        if (depthWrite_)
            D::SetDepth(p, D::Quantize(z[i]));
    }
}

void OutputMerger::TestDepthStencil(int32_t x, int32_t y, uint32_t count, const float* z, bool front,
                                    uint8_t* live) {
    // With both tests off nothing can fail and `live` stays as given. This also covers a null
    // depth target, for which Configure leaves both flags false, so no row is computed from null.
    if (!depthTest_ && !stencil_)
        return;
    uint8_t* row = depth_.data + size_t(y) * depth_.rowPitch;
    switch (depth_.cls) {
    case FormatClass::D24S8:
        // The factor on x is the pixel size and must equal kStride of the same format, here and in
        // the other cases.
        TestSpan<FormatClass::D24S8>(row + x * 4, count, z, front, live);
        break;
    case FormatClass::D16:
        TestSpan<FormatClass::D16>(row + x * 2, count, z, front, live);
        break;
    case FormatClass::D32F:
        TestSpan<FormatClass::D32F>(row + x * 4, count, z, front, live);
        break;
    case FormatClass::D32FS8:
        TestSpan<FormatClass::D32FS8>(row + x * 8, count, z, front, live);
        break;
    default:
        break;
    }
}

void OutputMerger::CommitDepthStencil(int32_t x, int32_t y, uint32_t count, const float* z, bool front,
                                      const uint8_t* live) {
    // Stencil alone is reason to go on, since a pass operation can change it with depth writes
    // off.
    if (!depthWrite_ && !stencil_)
        return;
    uint8_t* row = depth_.data + size_t(y) * depth_.rowPitch;
    switch (depth_.cls) {
    case FormatClass::D24S8:
        CommitSpan<FormatClass::D24S8>(row + x * 4, count, z, front, live);
        break;
    case FormatClass::D16:
        CommitSpan<FormatClass::D16>(row + x * 2, count, z, front, live);
        break;
    case FormatClass::D32F:
        CommitSpan<FormatClass::D32F>(row + x * 4, count, z, front, live);
        break;
    case FormatClass::D32FS8:
        CommitSpan<FormatClass::D32FS8>(row + x * 8, count, z, front, live);
        break;
    default:
        break;
    }
}

template <FormatClass C>
void OutputMerger::BlendSpan(uint8_t* row, uint32_t count, const float* rgba, const uint8_t* live) {
    // Byte positions of R, G, B, A in a pixel.
    constexpr int kR = C == FormatClass::Rgba8 ? 0 : 2;
    constexpr int kB = C == FormatClass::Rgba8 ? 2 : 0;
    constexpr bool kHasAlpha = C != FormatClass::Bgrx8;
    // Drops alpha for Bgrx8, so byte 3 is left as it is. The mask then differs from
    // kColorWriteAll, which sends that format past the plain overwrite loop.
    const uint8_t mask = kHasAlpha ? writeMask_ : uint8_t(writeMask_ & ~kColorWriteAlpha);
    if (!blend_ && mask == kColorWriteAll) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!live[i])
                continue;
            uint8_t* p = row + i * 4;
            const float* s = rgba + i * 4;
            p[kR] = MergerToUnorm8(s[0]);
            p[1] = MergerToUnorm8(s[1]);
            p[kB] = MergerToUnorm8(s[2]);
            p[3] = MergerToUnorm8(s[3]);
        }
        return;
    }
    if (sourceOver_ && kHasAlpha) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!live[i])
                continue;
            uint8_t* p = row + i * 4;
            const float* c = rgba + i * 4;
            float sa = MergerSaturate(c[3]);
            float k = premultiplied_ ? 1.0f : sa;
            // Folds in the 1/255 scale so destination bytes can be used directly: straight white
            // at alpha 0.5 over a byte of 51 gives 0.5 + 0.1 = 0.6, stored as 153.
            float ia = (1.0f - sa) * (1.0f / 255.0f);
            p[kR] = MergerToUnorm8(MergerSaturate(c[0]) * k + p[kR] * ia);
            p[1] = MergerToUnorm8(MergerSaturate(c[1]) * k + p[1] * ia);
            p[kB] = MergerToUnorm8(MergerSaturate(c[2]) * k + p[kB] * ia);
            // Source alpha is added unscaled even for straight colour, because sourceOver_
            // requires srcAlpha_ to be One.
            p[3] = MergerToUnorm8(sa + p[3] * ia);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!live[i])
            continue;
        uint8_t* p = row + i * 4;
        // The source is clamped before blending, not just on the way out, so factors taken from it
        // stay within [0, 1].
        float s[4] = {MergerSaturate(rgba[i * 4]), MergerSaturate(rgba[i * 4 + 1]),
                      MergerSaturate(rgba[i * 4 + 2]), MergerSaturate(rgba[i * 4 + 3])};
        float out[4];
        if (blend_) {
            // A format without alpha blends as if the destination were opaque: DestAlpha gives 1
            // and InvDestAlpha 0.
            float d[4] = {p[kR] * (1.0f / 255.0f), p[1] * (1.0f / 255.0f), p[kB] * (1.0f / 255.0f),
                          kHasAlpha ? p[3] * (1.0f / 255.0f) : 1.0f};
            for (int c = 0; c < 3; ++c)
                out[c] = MergerApply(opColor_, s[c], MergerFactor(srcColor_, c, s, d, factor_), d[c],
                                     MergerFactor(dstColor_, c, s, d, factor_));
            out[3] = MergerApply(opAlpha_, s[3], MergerFactor(srcAlpha_, 3, s, d, factor_), d[3],
                                 MergerFactor(dstAlpha_, 3, s, d, factor_));
        } else {
            std::memcpy(out, s, sizeof(out));
        }
        // Results may leave [0, 1], and the conversion clamps them: a Subtract giving 0.2 - 0.5 =
        // -0.3 stores 0.
        if (mask & kColorWriteRed)
            p[kR] = MergerToUnorm8(out[0]);
        if (mask & kColorWriteGreen)
            p[1] = MergerToUnorm8(out[1]);
        if (mask & kColorWriteBlue)
            p[kB] = MergerToUnorm8(out[2]);
        if (mask & kColorWriteAlpha)
            p[3] = MergerToUnorm8(out[3]);
    }
}

void OutputMerger::WriteColor(int32_t x, int32_t y, uint32_t count, const float* rgba, const uint8_t* live) {
    // Also keeps a null colour target from reaching the pointer arithmetic below.
    if (!WritesColor())
        return;
    // The fixed 4 holds because each format handled below takes four bytes per pixel.
    uint8_t* row = color_.data + size_t(y) * color_.rowPitch + size_t(x) * 4;
    switch (color_.cls) {
    case FormatClass::Rgba8:
        BlendSpan<FormatClass::Rgba8>(row, count, rgba, live);
        break;
    case FormatClass::Bgra8:
        BlendSpan<FormatClass::Bgra8>(row, count, rgba, live);
        break;
    case FormatClass::Bgrx8:
        BlendSpan<FormatClass::Bgrx8>(row, count, rgba, live);
        break;
    default:
        break;
    }
}

} // namespace Rediduduv::Platform::Gpu
