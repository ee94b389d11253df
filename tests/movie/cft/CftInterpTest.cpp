// The chroma-interpolating family: which chroma rows and weights each mode gives each row (read
// through packed 4:2:2, which writes the chroma samples themselves), horizontal averaging, the
// one-sample redirects, the member chosen, SSE against one-pixel within one step, field output
// from either member, and pictures whose chroma planes end exactly where the picture does.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "movie/cft/CftInterp.h"
#include "movie/cft/CftLibrary.h"
#include "movie/cft/CftTestPicture.h"

namespace Rediduduv {
namespace {

using CftTest::Dest;
using CftTest::Source;

// Runs the chroma-interpolating conversions on small generated pictures and compares the bytes
// they write with hand-worked values, with the library's pair tables or with another converter's
// output. Each case builds a Source and a Dest, takes picture views of them and passes these with
// a parameter block to a converter. Some cases call a cft_c_ or cft_sse_ member directly, while
// others go through a CFT_ entry point and then ask CFT_GetCurrentFunctionName which member ran.
// The one-sample mode persists between calls, so the case that sets it also clears it. Work owns
// the scratch bytes its parameter block points to and must outlive that block.
struct Work {
    std::vector<uint8_t> bytes;
    explicit Work(int32_t width) : bytes(CftInterpWorkBytes(width)) {}
    CftConvParam Param(int32_t field = 0) {
        CftConvParam p{};
        p.work = bytes.data();
        p.fieldOutput = field;
        return p;
    }
};

// Chroma row r holds 10 + 40 r in Cb and 200 - 40 r in Cr across the row.
void StripeChroma(Source& s) {
    // Rounding up gives an odd height its last chroma row: height 5 has 3. Both values fit a byte
    // up to r = 5, where Cb is 210 and Cr is 0, so taller pictures would need a smaller step.
    for (int32_t r = 0; r < (s.height + 1) / 2; ++r) {
        std::memset(&s.Cb(0, r), 10 + 40 * r, size_t(s.cPitch));
        std::memset(&s.Cr(0, r), 200 - 40 * r, size_t(s.cPitch));
    }
}

using Member = void (*)(const CftYcc420Picture*, const CftPixelPicture*, const CftConvParam*);

// The Cb sample the packed output carries in each row.
std::vector<int> PackedCb(Member member, int32_t height, int32_t width = 16) {
    Source s(width, height);
    s.Fill(50, 0, 0);
    StripeChroma(s);
    Dest d(width, height, 2);
    Work w(width);
    CftYcc420Picture src = s.Picture();
    CftPixelPicture dst = d.Picture();
    CftConvParam param = w.Param();
    member(&src, &dst, &param);
    std::vector<int> cb;
    // Packed pixels are stored as Y, Cb, Y, Cr, so byte 1 is the first Cb of the row. One sample
    // stands for the whole row because each stripe is constant across it.
    for (int32_t row = 0; row < height; ++row)
        cb.push_back(d.Row(row)[1]);
    return cb;
}

TEST(CftInterp, ChromaRowsOfEachMode) {
    auto c = [](int r) { return 10 + 40 * r; };
    // Weights are eighths that add up to 8, and the 4 rounds to nearest. With c(0) = 10 and c(2) =
    // 90, mix(5, 0, 3, 2) is (50 + 270 + 4) >> 3 = 40.
    auto mix = [&](int wa, int a, int wb, int b) { return (wa * c(a) + wb * c(b) + 4) >> 3; };
    // Even picture rows draw only on chroma rows 0 and 2, odd ones only on 1 and 3, so the two
    // fields never mix. In numbers the eight rows are 10, 50, 40, 60, 80, 100, 90, 130.
    const std::vector<int> int2smp8 = {
        c(0), c(1), mix(5, 0, 3, 2), mix(7, 1, 1, 3), mix(1, 0, 7, 2), mix(3, 1, 5, 3), c(2), c(3)};
    for (Member m : {cft_c_Ycc420plnToYcc422pix2Int2smp, cft_sse_Ycc420plnToYcc422pix2Int2smp})
        EXPECT_EQ(PackedCb(m, 8), int2smp8);
    // With 3 chroma rows and a single picture row after the first four, rows 2 and 3 are expected
    // unblended, and row 4 takes chroma row 2.
    EXPECT_EQ(PackedCb(cft_c_Ycc420plnToYcc422pix2Int2smp, 5),
              (std::vector<int>{c(0), c(1), c(0), c(1), c(2)}));
    // One sample per row means no blending: each group of four picture rows alternates between its
    // two chroma rows, giving 10, 50, 10, 50 and then 90, 130, 90, 130.
    const std::vector<int> int1smp8 = {c(0), c(1), c(0), c(1), c(2), c(3), c(2), c(3)};
    for (Member m : {cft_c_Ycc420plnToYcc422pix2Int1smp, cft_sse_Ycc420plnToYcc422pix2Int1smp})
        EXPECT_EQ(PackedCb(m, 8), int1smp8);
    // Heights 4k + 2 and 4k + 3: a rule reaching past the picture's chroma rows takes the last.
    EXPECT_EQ(
        PackedCb(cft_c_Ycc420plnToYcc422pix2Int2smp, 6),
        (std::vector<int>{c(0), c(1), mix(5, 0, 3, 2), mix(7, 1, 1, 2), mix(1, 0, 7, 2), mix(3, 1, 5, 2)}));
    // Seven picture rows have 4 chroma rows. Row 6 is expected to take chroma row 3 here, whereas
    // at height 8 the same row takes chroma row 2.
    EXPECT_EQ(PackedCb(cft_c_Ycc420plnToYcc422pix2Int1smp, 7),
              (std::vector<int>{c(0), c(1), c(0), c(1), c(2), c(3), c(3)}));
}

// Chroma planes exactly (h + 1) / 2 rows long, each its own allocation: every member of every
// mode reads only rows that exist (the address checker sees any row past the end).
TEST(CftInterp, ChromaPlanesEndingWithThePictureAreNotOverread) {
    const Member members[] = {cft_c_Ycc420plnToArgb8888Int2smp,   cft_c_Ycc420plnToRgb888Int2smp,
                              cft_c_Ycc420plnToArgb8888Prg,       cft_c_Ycc420plnToRgb888Prg,
                              cft_c_Ycc420plnToYcc422pix2Int2smp, cft_c_Ycc420plnToArgb8888Int1smp,
                              cft_c_Ycc420plnToArgb8888Prg1smp,   cft_c_Ycc420plnToYcc422pix2Int1smp};
    // These heights are 4k + 2 and 4k + 3, where the last group of four picture rows is
    // incomplete. They give 3, 4, 5 and 6 chroma rows, and the blend rules for a full group would
    // reach beyond them.
    for (int32_t height : {6, 7, 10, 11}) {
        for (Member m : members) {
            // An odd width makes the last chroma sample serve one pixel: 9 pixels have 5 samples.
            // The pitches equal the plane widths, so no padding can hide a read past the last row.
            const int32_t width = 9, n = (width + 1) / 2, rows = (height + 1) / 2;
            std::unique_ptr<uint8_t[]> y(new uint8_t[size_t(width) * height]),
                cb(new uint8_t[size_t(n) * rows]), cr(new uint8_t[size_t(n) * rows]);
            std::memset(y.get(), 100, size_t(width) * height);
            std::memset(cb.get(), 90, size_t(n) * rows);
            std::memset(cr.get(), 160, size_t(n) * rows);
            CftYcc420Picture src{
                3, {y.get(), width, height, width}, {cb.get(), n, rows, n}, {cr.get(), n, rows, n}};
            Dest d(width, height, 4);
            CftPixelPicture dst = d.Picture();
            CftConvParam param{};
            m(&src, &dst, &param);
            // This check covers writes outside the destination only. A read past a chroma plane
            // shows up only when the test runs under the address checker.
            EXPECT_TRUE(d.buffer.GuardsIntact());
        }
    }
}

// Pixel 1 lies between two samples and gets their average rounded up, (10 + 21 + 1) >> 1 = 16.
// Pixel 3 has no sample to its right and keeps 21; the next byte in the row is padding set to 0,
// so averaging with it would give 11 and fail.
TEST(CftInterp, HorizontalAveragingAndPackedRows) {
    // Prg: samples 10 and 21 give pixels 10, 16, 21, 21 along a 4-pixel row.
    Source s(4, 2);
    s.Fill(120, 0, 128);
    s.Cb(0, 0) = 10;
    s.Cb(1, 0) = 21;
    Dest d(4, 2, 4);
    CftYcc420Picture src = s.Picture();
    CftPixelPicture dst = d.Picture();
    CftConvParam param{};
    CFT_Ycc420plnToArgb8888Prg(&src, &dst, &param);
    EXPECT_STREQ(CFT_GetCurrentFunctionName(), "cft_c_Ycc420plnToArgb8888Prg");
    const CftPairTables& t = CftGetPairTables();
    const int cbOf[4] = {10, 16, 21, 21};
    for (int x = 0; x < 4; ++x) {
        uint32_t px;
        std::memcpy(&px, d.Pixel(x, 0), 4);
        EXPECT_EQ(px, CftPairArgb(t, 120, uint32_t(cbOf[x]), 128)) << x;
    }
    // Packed 4:2:2 of a 3-pixel row: the odd width repeats the last luma.
    Source p(3, 2);
    p.Y(0, 0) = 1, p.Y(1, 0) = 2, p.Y(2, 0) = 3;
    p.Cb(0, 0) = 100, p.Cr(0, 0) = 200, p.Cb(1, 0) = 110, p.Cr(1, 0) = 210;
    // Three pixels are written as two full pairs, 8 bytes rather than 6. The default pitch of 16
    // leaves room for the extra pixel.
    Dest q(3, 2, 2);
    CftYcc420Picture psrc = p.Picture();
    CftPixelPicture pdst = q.Picture();
    CFT_Ycc420plnToYcc422pix2Int1smp(&psrc, &pdst, &param);
    EXPECT_EQ(std::vector<uint8_t>(q.Row(0), q.Row(0) + 8),
              (std::vector<uint8_t>{1, 100, 2, 200, 3, 110, 3, 210}));
}

TEST(CftInterp, DispatchAndTheOneSampleMode) {
    Source s(32, 8);
    s.Scribble(3);
    CftYcc420Picture src = s.Picture();
    Work w(32);
    CftConvParam param = w.Param();
    Dest a(32, 8, 4), b(32, 8, 4);
    CftPixelPicture da = a.Picture(), db = b.Picture();
    CFT_Ycc420plnToArgb8888Int2smp(&src, &da, &param);
    EXPECT_STREQ(CFT_GetCurrentFunctionName(), "cft_sse_Ycc420plnToArgb8888Int2smp");
    // The mode is library state, not part of the parameter block, so it affects the calls below
    // until it is cleared. It redirects the Argb8888 and packed 4:2:2 two-sample entries and Prg
    // to their one-sample members, but leaves Rgb888Int2smp as it is.
    CFT_SetOneSampleMode(1);
    CFT_Ycc420plnToArgb8888Int2smp(&src, &da, &param);
    EXPECT_STREQ(CFT_GetCurrentFunctionName(), "cft_sse_Ycc420plnToArgb8888Int1smp");
    CFT_Ycc420plnToArgb8888Int1smp(&src, &db, &param);
    // The first call left two-sample output in a, so equality also shows that the redirected call
    // overwrote it with what the one-sample entry writes.
    EXPECT_EQ(std::memcmp(a.buffer.data, b.buffer.data, a.buffer.size), 0);
    Dest r(32, 8, 3);
    CftPixelPicture dr = r.Picture();
    CFT_Ycc420plnToRgb888Int2smp(&src, &dr, &param);
    EXPECT_STREQ(CFT_GetCurrentFunctionName(), "cft_sse_Ycc420plnToRgb888Int2smp");
    CFT_Ycc420plnToArgb8888Prg(&src, &da, &param);
    EXPECT_STREQ(CFT_GetCurrentFunctionName(), "cft_sse_Ycc420plnToArgb8888Prg1smp");
    // The 4:2:2 output goes into the 4-byte picture, whose 128-byte rows are longer than the 64
    // bytes needed. Only the chosen member's name is checked.
    CFT_Ycc420plnToYcc422pix2Int2smp(&src, &da, &param);
    EXPECT_STREQ(CFT_GetCurrentFunctionName(), "cft_sse_Ycc420plnToYcc422pix2Int1smp");
    // Left on, the mode would redirect the narrow call below and carry over into later tests in
    // the same process.
    CFT_SetOneSampleMode(0);
    // A width that is no multiple of 16 runs the one-pixel member.
    Source narrow(20, 8);
    CftYcc420Picture nsrc = narrow.Picture();
    Dest n(20, 8, 4);
    CftPixelPicture dn = n.Picture();
    CFT_Ycc420plnToArgb8888Int2smp(&nsrc, &dn, &param);
    EXPECT_STREQ(CFT_GetCurrentFunctionName(), "cft_c_Ycc420plnToArgb8888Int2smp");
}

// Each entry point's SSE and one-pixel members on one picture: within one step per component
// (exactly equal for packed 4:2:2), with and without field output.
TEST(CftInterp, SimdAndOnePixelMembersAgreeWithinOneStep) {
    struct Pair {
        const char* name;
        Member c, sse;
        int32_t bpp;
        bool fieldable;
    };
    const Pair pairs[] = {
        {"Argb8888Int2smp", cft_c_Ycc420plnToArgb8888Int2smp, cft_sse_Ycc420plnToArgb8888Int2smp, 4, true},
        {"Rgb888Int2smp", cft_c_Ycc420plnToRgb888Int2smp, cft_sse_Ycc420plnToRgb888Int2smp, 3, false},
        {"Argb8888Prg", cft_c_Ycc420plnToArgb8888Prg, cft_sse_Ycc420plnToArgb8888Prg, 4, true},
        {"Rgb888Prg", cft_c_Ycc420plnToRgb888Prg, cft_sse_Ycc420plnToRgb888Prg, 3, false},
        {"Ycc422pix2Int2smp", cft_c_Ycc420plnToYcc422pix2Int2smp, cft_sse_Ycc420plnToYcc422pix2Int2smp, 2,
         false},
        {"Argb8888Int1smp", cft_c_Ycc420plnToArgb8888Int1smp, cft_sse_Ycc420plnToArgb8888Int1smp, 4, false},
        {"Argb8888Prg1smp", cft_c_Ycc420plnToArgb8888Prg1smp, cft_sse_Ycc420plnToArgb8888Prg1smp, 4, false},
        {"Ycc422pix2Int1smp", cft_c_Ycc420plnToYcc422pix2Int1smp, cft_sse_Ycc420plnToYcc422pix2Int1smp, 2,
         false},
    };
    const int32_t width = 64, height = 32;
    Source s(width, height);
    s.Scribble(17);
    CftYcc420Picture src = s.Picture();
    for (const Pair& p : pairs) {
        for (int32_t field : {0, 1}) {
            // Only the two members marked fieldable are run with field output.
            if (field && !p.fieldable)
                continue;
            SCOPED_TRACE(std::string(p.name) + (field ? " field" : ""));
            Work w(width);
            CftConvParam param = w.Param(field);
            Dest one(width, height, p.bpp), sse(width, height, p.bpp);
            // Both buffers start with the same mark, so bytes that neither member writes compare
            // equal and the loop below can cover the whole buffer, including the half that field
            // output leaves alone.
            one.Mark();
            sse.Mark();
            CftPixelPicture d1 = one.Picture(), d2 = sse.Picture();
            p.c(&src, &d1, &param);
            p.sse(&src, &d2, &param);
            int worst = 0;
            for (size_t i = 0; i < one.buffer.size; ++i)
                worst = std::max(worst, std::abs(int(one.buffer.data[i]) - int(sse.buffer.data[i])));
            EXPECT_LE(worst, p.bpp == 2 ? 0 : 1);
            // Field output writes the upper half only.
            if (field) {
                // Row 16 of 32 is the first one below the written half, so its first byte must
                // still hold the mark.
                EXPECT_EQ(one.Row(height / 2)[0], 0x5A);
            }
            // At width 64 each pixel size fills its pitch exactly, so there is no row padding and
            // this comes down to the guard bytes.
            EXPECT_TRUE(one.PaddingIntact());
            EXPECT_TRUE(sse.PaddingIntact());
        }
    }
}

TEST(CftInterp, PlainRgb888WritesExactlyTheWidth) {
    Source s(13, 4);
    s.Scribble(9);
    // Thirteen pixels take 39 bytes of the 48-byte pitch, leaving 9 marked bytes per row that
    // would show a write past the width.
    Dest d(13, 4, 3, 48);
    d.Mark();
    CftYcc420Picture src = s.Picture();
    CftPixelPicture dst = d.Picture();
    CFT_Ycc420plnToRgb888(&src, &dst, nullptr);
    EXPECT_STREQ(CFT_GetCurrentFunctionName(), "CFT_Ycc420plnToRgb888");
    const CftPairTables& t = CftGetPairTables();
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t x = 0; x < 13; ++x) {
            // This conversion does not interpolate: each 2 by 2 group of pixels shares one chroma
            // sample, and pixel 12 uses sample 6, the last of 7.
            const uint32_t px = CftPairArgb(t, s.Y(x, row), s.Cb(x / 2, row / 2), s.Cr(x / 2, row / 2));
            EXPECT_EQ(d.Pixel(x, row)[0], uint8_t(px));
            EXPECT_EQ(d.Pixel(x, row)[2], uint8_t(px >> 16));
        }
    }
    EXPECT_TRUE(d.PaddingIntact());
}

} // namespace
} // namespace Rediduduv
