// Colour conversion: the library frame (names, flags, modes, built tables), the table-driven
// 32-bit converter against an independent per-pixel computation over a table of sizes and
// pitches (member chosen, guard bytes untouched), every (Y, Cb, Cr) through the SIMD and one-pixel
// members, the built-in tables against their formulas, alpha insertion, palettes, table
// builders, the fixed-point family in four byte orders and the 16-bit converters with dither.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "movie/cft/CftAlphaTables.h"
#include "movie/cft/CftFixed.h"
#include "movie/cft/CftLibrary.h"
#include "movie/cft/CftRgb16.h"
#include "movie/cft/CftTableArgb.h"
#include "movie/cft/CftTestPicture.h"

namespace Rediduduv {
namespace {

using CftTest::Dest;
using CftTest::Source;

// The first call of everything in a fresh process: the default name, probes, the RGB565
// converter before any initialisation.
TEST(CftFrame, FreshProcessStartsWithTheDefaultsAndBuildsTablesOnFirstUse) {
    // The threadsafe style runs the test program again for the child instead of only forking it. A
    // plain fork would inherit the function name, mode and tables left by tests that ran earlier
    // in this process, and the defaults checked below would no longer be there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The checks are gathered in one flag and reported through the exit code, because an EXPECT
    // that fails inside the child does not mark the parent's test as failed. The chain of && also
    // stops calling further checks once one has failed. The empty pattern accepts whatever the
    // child prints.
    EXPECT_EXIT(
        {
            bool ok = std::strcmp(CFT_GetCurrentFunctionName(),
                                  "This CFT function doesn't support the function to get own name") == 0;
            ok = ok && CFT_GetVersionText() == nullptr;
#if defined(__x86_64__)
            ok = ok && CFT_IsSse2Available() == 1 && CFT_IsSseAvailable() == 1 && CFT_IsMmxAvailable() == 1;
#endif
            Source s(8, 2);
            s.Fill(235, 128, 128);
            Dest d(8, 2, 2);
            CftYcc420Picture src = s.Picture();
            CftPixelPicture dst = d.Picture();
            ok = ok && CFT_Ycc420plnToRgb565(&src, &dst, nullptr) == 1;
            uint16_t px;
            std::memcpy(&px, d.Pixel(7, 1), 2);
            ok =
                ok && px == 0xFFFF && std::strcmp(CFT_GetCurrentFunctionName(), "CFT_Ycc420plnToRgb565") == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Checks the library's stored state and then a few table entries by number, so an error in a table
// shows up here before it appears as wrong pixels in the converter tests.
TEST(CftFrame, ModesBannerAndTables) {
    EXPECT_EQ(CFT_SetOneSampleMode(5), 5);
    EXPECT_EQ(CFT_GetOneSampleMode(), 5);
    // The mode stays set between calls, so it is put back to 0; otherwise the tests that follow in
    // the same process would run with 5.
    CFT_SetOneSampleMode(0);
    CFT_Initialize();
    EXPECT_STREQ(CFT_GetVersionText(), "\nVAD CFT/PCx64 Ver.2.31 Build:Jun  1 2016 13:19:06\n");
    EXPECT_EQ(CFT_ReservedZero(), 0);
    const CftFixedTables& f = CftGetFixedTables();
    // Fixed-point luma has 20 fractional bits (1048576 is 1 << 20). The added 256 shifts the
    // result so that moderately negative colours still give a positive clip index, and the extra
    // 0.5 turns the truncating shift into rounding. Y 16 is black, so only the 256.5 remains.
    EXPECT_EQ(f.y[16], int32_t(256.5 * 1048576));
    EXPECT_EQ(f.y[235], int32_t((1.164 * 219 + 256.5) * 1048576));
    // Black and white through the clip table; the blue index at its extremes.
    EXPECT_EQ(f.y[16] >> 20, 256);
    // 1.164 * 219 + 256.5 is 511.416, which shifts down to 511. With the 256 offset taken off,
    // that is 255, full white.
    EXPECT_EQ((f.y[235]) >> 20, 511);
    // Lowest blue: 256.5 - 18.624 for Y 0 and -258.176 for Cb 0 add up to about -20.3, and the
    // arithmetic shift rounds down to -21. The offset of 256 does not cover this, so the clip has
    // to accept a negative index.
    EXPECT_EQ((f.y[0] + f.cbToBlue[0]) >> 20, -21);
    EXPECT_EQ(CftClip(f, f.y[0] + f.cbToBlue[0]), 0u);
    // Highest blue: about 534.70 for Y 255 plus 256.16 for Cb 255 is 790.85, so index 790. The
    // clip therefore needs a range well beyond 511, and it must still give 255 there.
    EXPECT_EQ((f.y[255] + f.cbToBlue[255]) >> 20, 790);
    EXPECT_EQ(CftClip(f, f.y[255] + f.cbToBlue[255]), 255u);
    const CftPairTables& p = CftGetPairTables();
    EXPECT_EQ(p.blue[16][128], 0);
    EXPECT_EQ(p.blue[235][128], 255);
    // Green depends on three samples, so it takes two lookups: the chroma pair gives an index, and
    // luma with that index gives the value. The value is already shifted to its place in the
    // pixel, hence 255 << 8 on the next line.
    EXPECT_EQ(p.greenIndex[128][128], 308);
    EXPECT_EQ(p.green[235][308], 255 << 8);
    EXPECT_EQ(CftPairArgb(p, 235, 128, 128), 0xFFFFFFFFu);
    EXPECT_EQ(CftPairArgb(p, 16, 128, 128), 0xFF000000u);
}

// The built-in tables against their formulas, evaluated here in double precision.
TEST(CftTables, BuiltInTablesFollowTheirFormulas) {
    // std::round takes halves away from zero for either sign. A cast of v + 0.5 would give other
    // values for the negative chroma terms.
    auto r = [](double v) { return int(std::round(v)); };
    const CftConvTable& d = CftGetDefaultTable();
    const CftConvTable& s = CftGetSecondTable();
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const int c = i - 128;
        for (int k = 0; k < 3; ++k) {
            // Entries have 6 fractional bits, so 64 stands for one colour level. The 32 is half a
            // level, and it is added in the luma rows only: a pixel sums one luma, one Cb and one
            // Cr row, so the rounding enters once. For Y 235 this is 16320 + 32 = 16352, and 16352
            // >> 6 is 255.
            EXPECT_EQ(d.entry[i][k], r(64 * 1.16438 * (i - 16)) + 32);
            EXPECT_EQ(s.entry[i][k], 64 * i + 32);
        }
        // Column 3 is alpha: 16320 is 255 * 64, opaque. The chroma rows hold 0 in this column, so
        // alpha follows from luma alone.
        EXPECT_EQ(d.entry[i][3], 16320);
        EXPECT_EQ(s.entry[i][3], 16320);
        // First index 0 is the Cb rows (from entry 256), 1 the Cr rows (from entry 512); the
        // columns are blue, green, red and alpha. Cb has no share in red and Cr none in blue,
        // which is why those places are 0.
        const int dc[2][4] = {{r(64 * 2.01723 * c), r(-64 * 0.39176 * c), 0, 0},
                              {0, r(-64 * 0.81297 * c), r(64 * 1.59603 * c), 0}};
        const int sc[2][4] = {{r(64 * 1.772 * c), r(-64 * 0.344 * c), 0, 0},
                              {0, r(-64 * 0.714 * c), r(64 * 1.402 * c), 0}};
        for (int part = 0; part < 2; ++part) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(d.entry[256 + 256 * part + i][k], dc[part][k]);
                EXPECT_EQ(s.entry[256 + 256 * part + i][k], sc[part][k]);
            }
        }
    }
    // Rows given as examples.
    EXPECT_EQ(std::vector<int16_t>(d.entry[235], d.entry[235] + 4),
              (std::vector<int16_t>{16352, 16352, 16352, 16320}));
    // Cb 240 is 112 above neutral: 64 * 2.01723 * 112 is 14459.5, rounded to 14460.
    EXPECT_EQ(std::vector<int16_t>(d.entry[256 + 240], d.entry[256 + 240] + 4),
              (std::vector<int16_t>{14460, -2808, 0, 0}));
    EXPECT_EQ(std::vector<int16_t>(d.entry[512 + 240], d.entry[512 + 240] + 4),
              (std::vector<int16_t>{0, -5827, 11440, 0}));
}

// Converts a uniform 2 x 2 picture and returns the bytes of its first pixel.
std::vector<uint8_t> Uniform(uint8_t y, uint8_t cb, uint8_t cr, int32_t bpp,
                             const std::function<void(CftYcc420Picture*, CftPixelPicture*)>& convert) {
    // The picture made here is 8 x 2, a single row pair. All its samples are alike, so pixel 0,0
    // can speak for the rest.
    Source s(8, 2);
    s.Fill(y, cb, cr);
    Dest d(8, 2, bpp);
    CftYcc420Picture src = s.Picture();
    CftPixelPicture dst = d.Picture();
    convert(&src, &dst);
    return std::vector<uint8_t>(d.Pixel(0, 0), d.Pixel(0, 0) + bpp);
}

TEST(CftGolden, PixelsOfEveryConverterFamily) {
    CFT_Initialize();
    // An empty parameter block leaves the table null. The user-table converter then falls back to
    // the default table, which the "default" cases below rely on.
    CftConvParam param{};
    auto user = [&](CftYcc420Picture* s, CftPixelPicture* d) {
        CFT_Ycc420plnToArgb8888UserTable(s, d, &param);
    };
    auto second = [&](CftYcc420Picture* s, CftPixelPicture* d) {
        CFT_Ycc420plnToArgb8888Table2(s, d, &param);
    };
    auto fixed = [&](CftYcc420Picture* s, CftPixelPicture* d) { CFT_Ycc420plnToArgb8888Fixed(s, d, &param); };
    auto bgra = [&](CftYcc420Picture* s, CftPixelPicture* d) {
        CFT_Ycc420plnToArgb8888FixedBgra(s, d, &param);
    };
    auto argb = [&](CftYcc420Picture* s, CftPixelPicture* d) {
        CFT_Ycc420plnToArgb8888FixedArgb(s, d, &param);
    };
    auto abgr = [&](CftYcc420Picture* s, CftPixelPicture* d) {
        CFT_Ycc420plnToArgb8888FixedAbgr(s, d, &param);
    };
    auto rgb555 = [](CftYcc420Picture* s, CftPixelPicture* d) { CFT_Ycc420plnToRgb555(s, d, nullptr); };
    auto rgb565 = [](CftYcc420Picture* s, CftPixelPicture* d) { CFT_Ycc420plnToRgb565(s, d, nullptr); };
    struct Case {
        const char* what;
        uint8_t y, cb, cr;
        int32_t bpp;
        std::function<void(CftYcc420Picture*, CftPixelPicture*)> convert;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"default black", 16, 128, 128, 4, user, {0, 0, 0, 255}},
        {"default white", 235, 128, 128, 4, user, {255, 255, 255, 255}},
        {"default red", 81, 90, 240, 4, user, {0, 0, 254, 255}},
        {"default blue past 16 bits", 255, 255, 128, 4, user, {255, 255, 200, 255}},
        {"second black", 16, 128, 128, 4, second, {16, 16, 16, 255}},
        {"second white", 235, 128, 128, 4, second, {235, 235, 235, 255}},
        {"second red", 81, 90, 240, 4, second, {14, 14, 238, 255}},
        {"fixed white", 235, 128, 128, 4, fixed, {255, 255, 255, 255}},
        {"fixed black", 16, 128, 128, 4, fixed, {0, 0, 0, 255}},
        {"fixed ARGB black", 16, 128, 128, 4, argb, {255, 0, 0, 0}},
        {"fixed BGRA white", 235, 128, 128, 4, bgra, {255, 255, 255, 255}},
        {"fixed ABGR black", 16, 128, 128, 4, abgr, {255, 0, 0, 0}},
        {"RGB555 white", 235, 128, 128, 2, rgb555, {0xFF, 0x7F}},
        {"RGB555 black", 16, 128, 128, 2, rgb555, {0, 0}},
        {"RGB565 white", 235, 128, 128, 2, rgb565, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> got = Uniform(c.y, c.cb, c.cr, c.bpp, c.convert);
        // Only the blue byte is compared in this case. Its sum is 17842 for Y 255 plus 16396 for
        // Cb 255, that is 34238, more than a signed 16-bit value can hold. A converter that
        // wrapped would see a negative number and clip to 0 instead of 255.
        if (std::string(c.what) == "default blue past 16 bits")
            EXPECT_EQ(got[0], 255);
        else
            EXPECT_EQ(got, c.bytes);
    }
    // The fixed family's byte orders on a coloured pixel: the same components, moved.
    std::vector<uint8_t> rgba = Uniform(81, 90, 240, 4, fixed), b = Uniform(81, 90, 240, 4, bgra),
                         a = Uniform(81, 90, 240, 4, argb), ab = Uniform(81, 90, 240, 4, abgr);
    // The fixed converter's own order is red, green, blue, alpha. A reddish pixel is used because
    // black or white would hide a swap of the colour bytes.
    EXPECT_EQ(b, (std::vector<uint8_t>{rgba[2], rgba[1], rgba[0], 255}));
    EXPECT_EQ(a, (std::vector<uint8_t>{255, rgba[0], rgba[1], rgba[2]}));
    EXPECT_EQ(ab, (std::vector<uint8_t>{255, rgba[2], rgba[1], rgba[0]}));
}

// Byte k of the table-driven pixel, computed here from the table.
uint8_t TableByte(const CftConvTable& t, uint8_t y, uint8_t cb, uint8_t cr, int k) {
    // The three 16-bit entries are widened before adding, since their sum can pass 32767. Example
    // for red with Y 81, Cb 90, Cr 240: 4876 + 0 + 11440 = 16316, and >> 6 gives 254, the "default
    // red" of the golden cases. The shift rounds down and the clamp comes after it.
    int32_t v = (int32_t(t.entry[y][k]) + t.entry[256 + cb][k] + t.entry[512 + cr][k]) >> 6;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Covers both the choice of member and the pixels. In these cases the SSE member is chosen for
// widths 32 and 48 with no offset and pitches of 128, 132 and -192. A start moved by 4 bytes, a
// pitch of 127, or a width that is not a multiple of 16 goes to the C member.
TEST(CftTableArgb, SizesPitchesAndMembers) {
    struct Case {
        int32_t width, height, pitch;
        size_t offset;
        const char* member;
    };
    const Case cases[] = {
        {3, 3, 0, 0, "cft_c_Ycc420plnToArgb8888UserTable"},
        {20, 8, 0, 0, "cft_c_Ycc420plnToArgb8888UserTable"},
        {32, 8, 128, 0, "cft_sse_Ycc420plnToArgb8888UserTable"},
        {32, 8, 127, 0, "cft_c_Ycc420plnToArgb8888UserTable"},
        {32, 8, 132, 0, "cft_sse_Ycc420plnToArgb8888UserTable"},
        {32, 8, 128, 4, "cft_c_Ycc420plnToArgb8888UserTable"},
        {40, 8, 0, 0, "cft_c_Ycc420plnToArgb8888UserTable"},
        {17, 7, 0, 0, "cft_c_Ycc420plnToArgb8888UserTable"},
        {1, 1, 0, 0, "cft_c_Ycc420plnToArgb8888UserTable"},
        {48, 12, -192, 0, "cft_sse_Ycc420plnToArgb8888UserTable"},
        {15, 5, -64, 0, "cft_c_Ycc420plnToArgb8888UserTable"},
    };
    for (const CftConvTable* table : {&CftGetDefaultTable(), &CftGetSecondTable()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pitch " +
                         std::to_string(c.pitch));
            Source s(c.width, c.height);
            s.Scribble(uint32_t(c.width * 31 + c.height));
            Dest d(c.width, c.height, 4, c.pitch, c.offset);
            // The marker has to be written before the conversion, since PaddingIntact below looks
            // for it in the bytes between and around the rows.
            d.Mark();
            CftYcc420Picture src = s.Picture();
            CftPixelPicture dst = d.Picture();
            CftConvParam param{};
            param.table = table;
            CFT_Ycc420plnToArgb8888UserTable(&src, &dst, &param);
            // The public function only chooses. The current name afterwards is that of the member
            // that did the work, which makes the choice visible to the test.
            EXPECT_STREQ(CFT_GetCurrentFunctionName(), c.member);
            // A pitch shorter than a row makes rows overlap: only the member choice is checked.
            if (std::abs(c.pitch ? c.pitch : d.pitch) < c.width * 4)
                continue;
            // Stops after the first wrong pixel, so a bad table entry reports at most four bytes
            // and not the whole picture.
            bool same = true;
            for (int32_t row = 0; row < c.height && same; ++row) {
                for (int32_t x = 0; x < c.width && same; ++x) {
                    for (int k = 0; k < 4; ++k) {
                        // A chroma sample serves a 2 x 2 block. With odd sizes the last column and
                        // row still need one: width 17 reads chroma column 8 for pixel 16. This
                        // converter handles an odd last row too, so all rows are compared.
                        uint8_t want =
                            TableByte(*table, s.Y(x, row), s.Cb(x / 2, row / 2), s.Cr(x / 2, row / 2), k);
                        if (d.Pixel(x, row)[k] != want) {
                            ADD_FAILURE() << "pixel " << x << "," << row << " byte " << k;
                            same = false;
                        }
                    }
                }
            }
            EXPECT_TRUE(d.PaddingIntact());
            EXPECT_TRUE(s.GuardsIntact());
        }
    }
}

TEST(CftTableArgb, AlphaFromTheTableAndFieldSplit) {
    // A copy, because the built-in table is shared with the other tests and must keep its alpha
    // column.
    CftConvTable clear = CftGetDefaultTable();
    for (auto& e : clear.entry)
        e[3] = 0;
    CftConvParam param{};
    param.table = &clear;
    EXPECT_EQ(Uniform(235, 128, 128, 4,
                      [&](CftYcc420Picture* s, CftPixelPicture* d) {
                          CFT_Ycc420plnToArgb8888UserTable(s, d, &param);
                      })[3],
              0);
    // Each source row's luma tells where it landed.
    for (int32_t height : {8, 5}) {
        SCOPED_TRACE(height);
        Source s(16, height);
        s.Fill(0, 128, 128);
        // Neutral chroma adds nothing to blue, and luma rises by 20 a row (16, 36, up to 156), so
        // the blue byte identifies the source row.
        for (int32_t row = 0; row < height; ++row)
            std::memset(&s.Y(0, row), 16 + 20 * row, 16);
        Dest d(16, height, 4);
        d.Mark();
        CftYcc420Picture src = s.Picture();
        CftPixelPicture dst = d.Picture();
        CftConvParam none{};
        CFT_Ycc420plnToArgb8888UserTableFieldSplit(&src, &dst, &none);
        // Even source rows fill the upper part, which takes the extra row when the height is odd;
        // odd rows follow below. For height 5, rows 0, 2, 4 land on 0, 1, 2 and rows 1, 3 land on
        // 3, 4.
        const int32_t top = (height + 1) / 2;
        for (int32_t row = 0; row < height; ++row) {
            const int32_t landed = row % 2 == 0 ? row / 2 : top + row / 2;
            EXPECT_EQ(d.Pixel(5, landed)[0],
                      TableByte(CftGetDefaultTable(), uint8_t(16 + 20 * row), 128, 128, 0))
                << "source row " << row;
        }
        EXPECT_TRUE(d.PaddingIntact());
    }
}

// A picture holding every (Y, Cb, Cr) once: each 2 x 2 block one chroma pair, its four luma
// samples four consecutive values. The SIMD members give the one-pixel member's bytes.
TEST(CftTableArgb, EveryTripleGivesTheSameBytesThroughEveryMember) {
    // 1024 x 4096 blocks are 2^22, exactly 65536 chroma pairs times 64 groups of four luma values.
    // A change to either side would leave triples out or repeat them.
    const int32_t width = 2048, height = 8192;
    Source s(width, height);
    for (int32_t by = 0; by < height / 2; ++by) {
        for (int32_t bx = 0; bx < width / 2; ++bx) {
            const uint32_t b = uint32_t(by) * (width / 2) + uint32_t(bx);
            // The low 16 bits of the block number select the chroma pair and the 6 bits above
            // select the luma group. Block 65537 has Cb 0, Cr 1 and luma 4 to 7.
            const uint32_t pairIndex = b & 0xFFFF, lumaBase = (b >> 16) * 4;
            s.Cb(bx, by) = uint8_t(pairIndex >> 8);
            s.Cr(bx, by) = uint8_t(pairIndex);
            s.Y(2 * bx, 2 * by) = uint8_t(lumaBase);
            s.Y(2 * bx + 1, 2 * by) = uint8_t(lumaBase + 1);
            s.Y(2 * bx, 2 * by + 1) = uint8_t(lumaBase + 2);
            s.Y(2 * bx + 1, 2 * by + 1) = uint8_t(lumaBase + 3);
        }
    }
    CftYcc420Picture src = s.Picture();
    for (const CftConvTable* table : {&CftGetDefaultTable(), &CftGetSecondTable()}) {
        // Each destination holds 64 MiB of pixels. Declaring them inside the loop releases the
        // three before the next table's are made.
        Dest one(width, height, 4), sse(width, height, 4), mmx(width, height, 4);
        const ptrdiff_t pitch = one.pitch;
        // Builds the job by hand and so passes by the public function's choice of member: each of
        // the three is run on the same picture.
        auto job = [&](Dest& d) {
            return CftArgbJob{src.y.data,  src.y.pitch,  src.cb.data,   src.cb.pitch,
                              src.cr.data, src.cr.pitch, d.buffer.data, width,
                              height,      table,        pitch,         2 * pitch};
        };
        cft_c_Ycc420plnToArgb8888UserTable(job(one));
        cft_sse_Ycc420plnToArgb8888UserTable(job(sse));
        cft_mmx_Ycc420plnToArgb8888UserTable(job(mmx));
        // The whole buffers are compared, so the three destinations must also start with equal
        // bytes wherever a member does not write.
        EXPECT_EQ(std::memcmp(one.buffer.data, sse.buffer.data, one.buffer.size), 0);
        EXPECT_EQ(std::memcmp(one.buffer.data, mmx.buffer.data, one.buffer.size), 0);
        // The one-pixel member itself against the table, on a sample of the triples.
        for (int32_t i = 0; i < 4096; ++i) {
            // Both steps are odd and the sides are powers of two, so the 4096 samples fall on 4096
            // different rows and spread over the columns.
            const int32_t x = (i * 977) % width, row = (i * 7919) % height;
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(one.Pixel(x, row)[k],
                          TableByte(*table, s.Y(x, row), s.Cb(x / 2, row / 2), s.Cr(x / 2, row / 2), k));
        }
    }
}

TEST(CftAlphaTables, InsertionPalettesAndBuilders) {
    // Alpha into a 2 x 2 picture of 44 33 22 11 pixels, plain, into byte 0, and through a table.
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        Dest d(2, 2, 4, 8);
        for (int32_t i = 0; i < 4; ++i)
            std::memcpy(d.Pixel(i % 2, i / 2), "\x44\x33\x22\x11", 4);
        Source alpha(2, 2, 2, 2);
        const uint8_t samples[4] = {0, 128, 255, 7};
        for (int32_t i = 0; i < 4; ++i)
            alpha.Y(i % 2, i / 2) = samples[i];
        CftYcc420Picture a = alpha.Picture();
        CftPixelPicture dst = d.Picture();
        uint8_t opaque[256];
        std::memset(opaque, 255, 256);
        CftConvParam param{};
        // The table field has no fixed type: here it is a 256-byte alpha map, elsewhere a
        // CftConvTable or a CftFixedUserTable. The function called decides how to read it, so the
        // compiler does not catch a wrong pairing.
        param.table = form == 2 ? opaque : nullptr;
        if (form == 1)
            EXPECT_EQ(CFT_InsertAlphaPlaneFirstByte(&a, &dst, &param), 2);
        else
            CFT_InsertAlphaPlane(&a, &dst, &param);
        for (int32_t i = 0; i < 4; ++i) {
            const uint8_t* p = d.Pixel(i % 2, i / 2);
            const uint8_t want = form == 2 ? 255 : samples[i];
            EXPECT_EQ(p[form == 1 ? 0 : 3], want);
            EXPECT_EQ(p[1], 0x33);
            EXPECT_EQ(p[2], 0x22);
            EXPECT_EQ(p[form == 1 ? 3 : 0], form == 1 ? 0x11 : 0x44);
        }
    }
    // Palettes.
    const int32_t palette[256] = {int32_t(0x12345678), int32_t(0x0000FFFF)};
    uint8_t samples[2] = {0, 1};
    CftPlane plane{samples, 2, 1, 2};
    uint16_t out16[2];
    uint32_t out32[2];
    // Pitches are in bytes: two pixels take 4 bytes here and 8 in the 32-bit picture below.
    CftPixelPicture d16{1, CftPlane{reinterpret_cast<uint8_t*>(out16), 2, 1, 4}};
    CftPixelPicture d32{1, CftPlane{reinterpret_cast<uint8_t*>(out32), 2, 1, 8}};
    EXPECT_EQ(CFT_MapPlaneTo16(&plane, &d16, palette), 2);
    EXPECT_EQ(CFT_MapPlaneTo32(&plane, &d32, palette), 2);
    // The 16-bit mapping keeps the low half of the palette entry, 0x12345678 giving 0x5678; the
    // 32-bit one keeps all of it.
    EXPECT_EQ(out16[0], 0x5678);
    EXPECT_EQ(out16[1], 0xFFFF);
    EXPECT_EQ(out32[0], 0x12345678u);
    EXPECT_EQ(out32[1], 0x0000FFFFu);
    int dummy = 3;
    EXPECT_EQ(CFT_PassTable(nullptr, nullptr, &dummy), &dummy);

    // Luminance key, both modes, and the alpha byte it yields.
    auto alphaOf = [](const CftConvTable& t, uint8_t y) { return TableByte(t, y, 128, 128, 3); };
    CftConvTable key;
    // Mode 1 makes dark luma opaque and bright luma clear; mode 0 does the reverse. The two limits
    // themselves already have the end values.
    CFT_MakeLumaKeyTable(1, 16, 235, &key);
    EXPECT_EQ(alphaOf(key, 10), 255);
    EXPECT_EQ(alphaOf(key, 240), 0);
    EXPECT_EQ(alphaOf(key, 16), 255);
    EXPECT_EQ(alphaOf(key, 235), 0);
    CFT_MakeLumaKeyTable(0, 16, 235, &key);
    EXPECT_EQ(alphaOf(key, 10), 0);
    EXPECT_EQ(alphaOf(key, 240), 255);
    // Between the limits alpha is a ramp: (125 - 16) * 255 / 219 is 126.9, cut to 126 before it is
    // scaled by 64.
    EXPECT_EQ(key.entry[125][3], 126 * 64);
    EXPECT_EQ(alphaOf(key, 125), 126);
    // Equal limits leave no ramp to divide over, so the table becomes a step: 100 is still clear
    // and 101 is opaque.
    CFT_MakeLumaKeyTable(0, 100, 100, &key);
    EXPECT_EQ(key.entry[100][3], 0);
    EXPECT_EQ(key.entry[101][3], 16320);

    CftConvTable band;
    CFT_MakeBandTableA(&band, 255, 255, 255);
    for (int y : {0, 8})
        EXPECT_EQ(alphaOf(band, uint8_t(y)), 3);
    for (int y : {9, 133, 134, 255})
        EXPECT_EQ(alphaOf(band, uint8_t(y)), 255);
    EXPECT_EQ(band.entry[16][0], 0);
    // Luma 126 is 110 above black, and 110 * 2.318 is 255: this table stretches 16 to 126 over the
    // full output range.
    EXPECT_EQ(band.entry[126][0], int16_t(int32_t(64 * 110 * 2.3181818181818183 + 0.5)));
    CFT_MakeBandTableB(&band, 1, 2, 3);
    EXPECT_EQ(band.entry[47][3], 1);
    // The second and third arguments come back multiplied by 64, in the tables' 6 fractional bits:
    // 2 as 128 and 3 as 192.
    EXPECT_EQ(band.entry[48][3], 128);
    EXPECT_EQ(band.entry[130][3], 192);
    EXPECT_EQ(band.entry[63][0], -1160);

    // The curve table: the inverse matrix's red row reads about (64, -0.158, 87.40).
    CftConvTable curve;
    CFT_MakeCurveTable(&curve);
    EXPECT_NEAR(curve.entry[255][2], 64 * 246, 1);
    EXPECT_EQ(curve.entry[255][3], 16320);
    // The coefficient is known only approximately, so 40 is allowed; that is still less than one
    // output level of 64.
    EXPECT_NEAR(curve.entry[512 + 255][2], 87.40 * (254.846 - 128), 40);
    uint64_t adjust[1024];
    CFT_MakeYcc422AdjustTable(adjust);
    EXPECT_EQ(adjust[0] >> 48, adjust[1] >> 32);
    // Entry 0 uses only its top 16 bits. Neutral chroma 128 passes through unchanged, placed from
    // bit 40 in the entries after 512 and from bit 56 in those after 768.
    EXPECT_EQ(adjust[0] & 0xFFFFFFFFFFFFull, 0u);
    EXPECT_EQ(adjust[512 + 128] >> 40, 128u);
    EXPECT_EQ(adjust[768 + 128] >> 56, 128u);
}

TEST(CftFixed, RowPairsTailsAndUserAlpha) {
    // Height 5: two pairs, row 4 untouched; width 13 converts every pixel of a row.
    Source s(13, 5);
    s.Scribble(5);
    Dest d(13, 5, 4);
    d.Mark();
    CftYcc420Picture src = s.Picture();
    CftPixelPicture dst = d.Picture();
    CftConvParam param{};
    // The result is the number of row pairs converted. The fixed family works on pairs only, so
    // the odd last row keeps its marker, unlike in the table-driven converter.
    EXPECT_EQ(CFT_Ycc420plnToArgb8888FixedBgra(&src, &dst, &param), 2);
    const CftFixedTables& f = CftGetFixedTables();
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t x = 0; x < 13; ++x) {
            const uint8_t y = s.Y(x, row), cb = s.Cb(x / 2, row / 2), cr = s.Cr(x / 2, row / 2);
            const double luma = 1.164 * (y - 16);
            auto comp = [&](double v) { return v < 0 ? 0 : (v > 255 ? 255 : int(v + 0.5)); };
            // The fixed-point result, from the formulas, within the truncation of its terms.
            EXPECT_NEAR(d.Pixel(x, row)[2], comp(luma + 1.596 * (cr - 128)), 1);
            EXPECT_NEAR(d.Pixel(x, row)[0], comp(luma + 2.017 * (cb - 128)), 1);
            // Green is compared exactly because it is rebuilt from the library's own tables. The
            // chroma tables hold amounts to subtract, and three truncated terms would make a
            // floating-point comparison looser.
            EXPECT_EQ(d.Pixel(x, row)[1], CftClip(f, f.y[y] - (f.cbToGreen[cb] + f.crToGreen[cr])));
            EXPECT_EQ(d.Pixel(x, row)[3], 255);
        }
    }
    for (int32_t x = 0; x < 13; ++x)
        EXPECT_EQ(d.Pixel(x, 4)[0], 0x5A);
    EXPECT_TRUE(d.PaddingIntact());

    // A user table with the library's terms, clear below Y 32.
    CftFixedUserTable user;
    // All five colour tables are copied, so the user table differs from the library's in nothing
    // but alpha.
    std::memcpy(user.y, f.y, sizeof user.y);
    std::memcpy(user.crToRed, f.crToRed, sizeof user.crToRed);
    std::memcpy(user.cbToGreen, f.cbToGreen, sizeof user.cbToGreen);
    std::memcpy(user.crToGreen, f.crToGreen, sizeof user.crToGreen);
    std::memcpy(user.cbToBlue, f.cbToBlue, sizeof user.cbToBlue);
    for (int i = 0; i < 256; ++i)
        user.alpha[i] = i < 32 ? 0 : 255;
    param.table = &user;
    Dest u(13, 5, 4);
    CftPixelPicture udst = u.Picture();
    CFT_Ycc420plnToArgb8888Fixed(&src, &udst, &param);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t x = 0; x < 13; ++x)
            EXPECT_EQ(u.Pixel(x, row)[3], s.Y(x, row) < 32 ? 0 : 255);
}

TEST(CftRgb16, PackTablesDitherAndWidths) {
    struct Case {
        int value;
        int plain;
        int dither[4];
    };
    const Case cases[] = {
        {7, 0, {1, 1, 1, 1}}, {12, 1, {1, 2, 2, 1}}, {255, 31, {31, 31, 31, 31}}, {0, 0, {0, 0, 0, 0}}};
    // A pack table is three runs of 256: below 0, the values 0 to 255, and above 255. The
    // component is added to 256 to index it, so out-of-range sums clip without a branch.
    int32_t table[768];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CFT_MakePackTable(table, 5, 0);
        EXPECT_EQ(table[256 + c.value], c.plain);
        for (int phase = 0; phase < 4; ++phase) {
            // Dither adds one step when the dropped low bits exceed the phase's threshold. 12 is 1
            // with 4 left over, so it becomes 2 in phases 1 and 2 only. 255 has to stay 31, as 32
            // would spill into the neighbouring colour field.
            CFT_MakeDitherPackTable(table, 5, 0, phase);
            EXPECT_EQ(table[256 + c.value], c.dither[phase]) << phase;
        }
    }
    // Thresholds of 6-bit components: 2, 0, 1, 3 (a value with low bits 1 rounds up at phase 1 only).
    for (int phase = 0; phase < 4; ++phase) {
        CFT_MakeDitherPackTable(table, 6, 5, phase);
        EXPECT_EQ(table[256 + 1] >> 5, phase == 1 ? 1 : 0) << phase;
        // Low bits 3 exceed the thresholds 2, 0 and 1 but not 3, so only phase 3 keeps the lower
        // value.
        EXPECT_EQ(table[256 + 3] >> 5, phase == 3 ? 0 : 1) << phase;
        EXPECT_EQ(table[0], 0);
        EXPECT_EQ(table[767], 63 << 5);
    }
    // Widths 12 and 13 and height 7: every pixel of the three pairs, nothing else.
    for (int32_t width : {12, 13}) {
        SCOPED_TRACE(width);
        Source s(width, 7);
        // White gives the same pixel in all dither phases, so one expected value, 0x7FFF, serves
        // for all positions.
        s.Fill(235, 128, 128);
        Dest d(width, 7, 2);
        d.Mark();
        CftYcc420Picture src = s.Picture();
        CftPixelPicture dst = d.Picture();
        // Height 7 makes three pairs; row 6 is left as marked, which is checked after the loop.
        EXPECT_EQ(CFT_Ycc420plnToRgb555WithDither(&src, &dst, nullptr), 3);
        for (int32_t row = 0; row < 6; ++row)
            for (int32_t x = 0; x < width; ++x) {
                uint16_t px;
                std::memcpy(&px, d.Pixel(x, row), 2);
                EXPECT_EQ(px, 0x7FFF) << x << "," << row;
            }
        EXPECT_EQ(d.Pixel(0, 6)[0], 0x5A);
        EXPECT_TRUE(d.PaddingIntact());
    }
}

// Four threads converting at once give what one gives.
TEST(CftThreads, ConcurrentConversionsAgree) {
    Source s(64, 32);
    s.Scribble(11);
    CftYcc420Picture src = s.Picture();
    // Each run has its own destinations and picture descriptors. The threads share only the
    // source, which is read, and whatever state the library keeps.
    auto run = [&src](std::vector<uint8_t>& out) {
        Dest argb(64, 32, 4), rgb(64, 32, 2), fixed(64, 32, 4);
        CftPixelPicture a = argb.Picture(), r = rgb.Picture(), f = fixed.Picture();
        CftConvParam param{};
        for (int i = 0; i < 20; ++i) {
            CFT_Ycc420plnToArgb8888UserTable(&src, &a, &param);
            CFT_Ycc420plnToRgb565WithDither(&src, &r, nullptr);
            CFT_Ycc420plnToArgb8888Fixed(&src, &f, &param);
        }
        out.assign(argb.buffer.data, argb.buffer.data + argb.buffer.size);
        out.insert(out.end(), rgb.buffer.data, rgb.buffer.data + rgb.buffer.size);
        out.insert(out.end(), fixed.buffer.data, fixed.buffer.data + fixed.buffer.size);
    };
    std::vector<uint8_t> one;
    // The reference result is made alone, before a thread exists.
    run(one);
    // A fixed array, so the references the threads hold to its elements stay valid while they
    // write. The results are read only after the joins.
    std::vector<uint8_t> results[4];
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&run, &r] { run(r); });
    for (auto& t : threads)
        t.join();
    for (auto& r : results)
        EXPECT_EQ(r, one);
}

} // namespace
} // namespace Rediduduv
