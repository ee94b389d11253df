// Pictures for the colour-conversion tests: 4:2:0 planes and a destination that sit inside
// guard bytes (checked untouched), with chosen alignment and pitch.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "movie/cft/CftTypes.h"

namespace Rediduduv {
namespace CftTest {

// Supplies picture memory that reveals stray writes. Guarded allocates more than asked, fills it
// all with this value and zeroes an aligned stretch in the middle for use. Source builds three
// such buffers for the planes and Dest one for packed pixels, and their Picture methods return
// views pointing into them, so the objects must outlive the views. To check row padding, call Mark
// before the conversion and PaddingIntact after it.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// One buffer with guard bytes on both sides and its data start aligned to 64 plus `offset`.
struct Guarded {
    std::vector<uint8_t> storage;
    uint8_t* data = nullptr;
    size_t size = 0;
    // The extra 128 bytes cover the alignment shift and the offset. If storage starts 16 bytes
    // past a 64-byte boundary, data lands 112 bytes in and 144 guard bytes follow it. An offset of
    // up to 65 keeps at least kGuardBytes behind the data.
    Guarded(size_t bytes, size_t offset = 0) : storage(bytes + 2 * kGuardBytes + 128, kGuard), size(bytes) {
        uintptr_t p = reinterpret_cast<uintptr_t>(storage.data()) + kGuardBytes;
        p = (p + 63) & ~uintptr_t(63);
        data = reinterpret_cast<uint8_t*>(p + offset);
        std::memset(data, 0, bytes);
    }
    // Checks everything outside the data, including the bytes skipped for alignment, not just
    // kGuardBytes on each side.
    bool GuardsIntact() const {
        for (const uint8_t* p = storage.data(); p < data; ++p)
            if (*p != kGuard)
                return false;
        for (const uint8_t* p = data + size; p < storage.data() + storage.size(); ++p)
            if (*p != kGuard)
                return false;
        return true;
    }
};

struct Source {
    // The pitches must stay declared before the buffers, because members are initialised in
    // declaration order and the buffer sizes use them. By default they round up to 16: width 20
    // gives a luma pitch of 32 and a chroma pitch of 16.
    int32_t width, height, yPitch, cPitch;
    Guarded y, cb, cr;
    Source(int32_t w, int32_t h, int32_t yp = 0, int32_t cp = 0)
        : width(w), height(h), yPitch(yp ? yp : (w + 15) / 16 * 16),
          cPitch(cp ? cp : ((w + 1) / 2 + 15) / 16 * 16), y(size_t(yPitch) * h),
          cb(size_t(cPitch) * ((h + 1) / 2)), cr(size_t(cPitch) * ((h + 1) / 2)) {}
    uint8_t& Y(int32_t x, int32_t row) { return y.data[size_t(row) * yPitch + x]; }
    uint8_t& Cb(int32_t k, int32_t row) { return cb.data[size_t(row) * cPitch + k]; }
    uint8_t& Cr(int32_t k, int32_t row) { return cr.data[size_t(row) * cPitch + k]; }
    // Fills whole buffers, so the padding after each row gets the same values as the picture.
    void Fill(uint8_t yv, uint8_t cbv, uint8_t crv) {
        std::memset(y.data, yv, y.size);
        std::memset(cb.data, cbv, cb.size);
        std::memset(cr.data, crv, cr.size);
    }
    // Deterministic varied samples.
    void Scribble(uint32_t seed) {
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is used because the low bits of a generator modulo a power of two
            // repeat after short periods.
            return uint8_t(seed >> 24);
        };
        for (size_t i = 0; i < y.size; ++i)
            y.data[i] = next();
        for (size_t i = 0; i < cb.size; ++i) {
            cb.data[i] = next();
            cr.data[i] = next();
        }
    }
    CftYcc420Picture Picture() {
        CftYcc420Picture p{};
        p.planeCount = 3;
        p.y = CftPlane{y.data, width, height, yPitch};
        p.cb = CftPlane{cb.data, (width + 1) / 2, (height + 1) / 2, cPitch};
        p.cr = CftPlane{cr.data, (width + 1) / 2, (height + 1) / 2, cPitch};
        return p;
    }
    bool GuardsIntact() const { return y.GuardsIntact() && cb.GuardsIntact() && cr.GuardsIntact(); }
};

// A destination of `bytesPerPixel` pixels; a negative pitch stores rows bottom-up.
struct Dest {
    int32_t width, height, pitch, bytesPerPixel;
    Guarded buffer;
    Dest(int32_t w, int32_t h, int32_t bpp, int32_t p = 0, size_t offset = 0)
        : width(w), height(h), pitch(p ? p : (w * bpp + 15) / 16 * 16), bytesPerPixel(bpp),
          buffer(size_t(std::abs(pitch)) * h, offset) {}
    // With a negative pitch row 0 is stored last: for height 8 and pitch -16 it starts at byte
    // 112. Adding the signed pitch then steps to the next row down.
    uint8_t* Row(int32_t row) {
        return pitch >= 0 ? buffer.data + size_t(row) * pitch
                          : buffer.data + size_t(height - 1 - row) * -pitch;
    }
    uint8_t* Pixel(int32_t x, int32_t row) { return Row(row) + size_t(x) * bytesPerPixel; }
    // Every byte marked, so that bytes past the width in each row can be checked untouched.
    void Mark() { std::memset(buffer.data, 0x5A, buffer.size); }
    // Needs Mark first, since a new buffer holds zeros and any padding would fail.
    bool PaddingIntact() {
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* r = Row(row);
            for (int32_t i = width * bytesPerPixel; i < std::abs(pitch); ++i)
                if (r[i] != 0x5A)
                    return false;
        }
        return buffer.GuardsIntact();
    }
    CftPixelPicture Picture() {
        CftPixelPicture p{};
        p.planeCount = 1;
        p.pixels = CftPlane{Row(0), width, height, pitch};
        return p;
    }
};

} // namespace CftTest
} // namespace Rediduduv
