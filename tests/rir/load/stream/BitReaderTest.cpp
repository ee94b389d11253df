// BitReader over stored record bytes: field boundaries, the MATRIX and CXFORM records, and
// records cut short by the stored size.
#include <gtest/gtest.h>

#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "rir/load/stream/BitReader.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::CxformRecord;
using Rediduduv::Test::MatrixRecord;
using Rediduduv::Test::MovieWriter;

TEST(BitReader, FieldsEndOnTheByteThatHoldsTheNextBit) {
    MovieWriter w;
    // 3 + 5 + 20 + 32 = 60 bits, so the data fills seven bytes and half of an eighth, whose last
    // four bits are padding.
    w.UBits(0x5, 3).UBits(0x1F, 5).UBits(0xABCDE, 20).UBits(0xFFFFFFFF, 32);
    BitReader r(w.GetBytes().data(), int64_t(w.GetSize()));
    // A field of width 0 gives 0 and moves nothing.
    EXPECT_EQ(r.ReadUBits(0), 0u);
    EXPECT_EQ(r.byteIndex, 0u);
    EXPECT_EQ(r.ReadUBits(3), 5u);
    EXPECT_EQ(r.byteIndex, 0u);
    EXPECT_EQ(r.bitIndex, 3u);
    EXPECT_EQ(r.ReadUBits(5), 0x1Fu); // ends exactly at the byte boundary
    EXPECT_EQ(r.byteIndex, 1u);
    EXPECT_EQ(r.bitIndex, 0u);
    // Starts at byte 1 and takes 2.5 bytes, which leaves the position at byte 3, bit 4.
    EXPECT_EQ(r.ReadUBits(20), 0xABCDEu);
    EXPECT_EQ(r.byteIndex, 3u);
    EXPECT_EQ(r.bitIndex, 4u);
    EXPECT_EQ(r.ReadUBits(32), 0xFFFFFFFFu); // touches five bytes
    EXPECT_EQ(r.byteIndex, 7u);
    EXPECT_EQ(r.bitIndex, 4u);
    EXPECT_FALSE(r.readPastEnd);
    EXPECT_EQ(r.ReadSBits(4), 0); // the padding of the last byte
    EXPECT_FALSE(r.readPastEnd);
    // All 64 stored bits are used up. One more bit gives 0 and sets the flag, and no byte behind
    // the data is read.
    EXPECT_EQ(r.ReadUBits(1), 0u);
    EXPECT_TRUE(r.readPastEnd);
}

TEST(BitReader, ReadsMatricesAfterAligning) {
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = 1.5;
    m.scaleY = 0.75;
    m.hasRotate = true;
    m.rotateSkew0 = -0.5;
    m.rotateSkew1 = 0.125;
    m.translateX = -300;
    m.translateY = 1200;
    MovieWriter w;
    // The single bit in front puts the first matrix off a byte boundary, so the read is right only
    // if it aligns first.
    w.UBits(1, 1).Matrix(m).Matrix(MatrixRecord());
    BitReader r(w.GetBytes().data(), int64_t(w.GetSize()));
    r.ReadUBits(1);
    Render::Matrix2x4 out;
    r.ReadMatrix(&out); // starts at the next byte
    // The second skew goes into the first row and the first skew into the second. The translation
    // stays in the file's units.
    EXPECT_EQ(out, Render::Matrix2x4(1.5f, 0.125f, 0, -300, -0.5f, 0.75f, 0, 1200));
    r.ReadMatrix(&out);
    EXPECT_TRUE(out.IsIdentity());
    EXPECT_FALSE(r.readPastEnd);
}

TEST(BitReader, ReadsColourTransformsWithAndWithoutAlpha) {
    CxformRecord c;
    c.hasMul = true;
    c.hasAdd = true;
    // Multipliers are in 256ths and addends in 255ths: 512 gives 2.0, 64 gives 0.25 and 51 gives
    // 0.2.
    c.mul[0] = 512;
    c.mul[1] = 0;
    c.mul[2] = 128;
    c.mul[3] = 64;
    c.add[0] = -255;
    c.add[1] = 51;
    c.add[2] = 0;
    c.add[3] = 255;
    MovieWriter w;
    w.Cxform(c, false).Cxform(c, true).Cxform(CxformRecord(), true);
    BitReader r(w.GetBytes().data(), int64_t(w.GetSize()));
    Render::Cxform rgb;
    r.ReadCxformRgb(&rgb);
    EXPECT_EQ(rgb.M[Render::Cxform::kMul][0], 2.0f);
    EXPECT_EQ(rgb.M[Render::Cxform::kMul][2], 0.5f);
    EXPECT_EQ(rgb.M[Render::Cxform::kMul][3], 1.0f); // no alpha terms in the record
    EXPECT_FLOAT_EQ(rgb.M[Render::Cxform::kAdd][0], -1.0f);
    EXPECT_FLOAT_EQ(rgb.M[Render::Cxform::kAdd][1], 0.2f);
    EXPECT_EQ(rgb.M[Render::Cxform::kAdd][3], 0.0f);
    Render::Cxform rgba;
    r.ReadCxformRgba(&rgba);
    EXPECT_EQ(rgba.M[Render::Cxform::kMul][3], 0.25f);
    EXPECT_FLOAT_EQ(rgba.M[Render::Cxform::kAdd][3], 1.0f);
    Render::Cxform none;
    r.ReadCxformRgba(&none);
    EXPECT_TRUE(none.IsIdentity());
    EXPECT_FALSE(r.readPastEnd);
}

TEST(BitReader, RecordCutShortReadsZerosInsideTheStoredBytes) {
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = 3.0;
    m.scaleY = 3.0;
    m.translateX = 100;
    m.translateY = 100;
    MovieWriter w;
    w.Matrix(m);
    // Two bytes hold the scale flag, the 5-bit width and 10 more bits. A scale of 3.0 needs 19
    // bits, so the cut falls inside the first value.
    std::vector<uint8_t> stored(w.GetBytes().begin(), w.GetBytes().begin() + 2);
    BitReader r(stored.data(), int64_t(stored.size()));
    Render::Matrix2x4 out;
    r.ReadMatrix(&out);
    EXPECT_TRUE(r.readPastEnd);
    // The translation lies wholly behind the cut and reads as 0, not as the 100 that was written.
    EXPECT_EQ(out.Tx(), 0.0f);
    // Without data the given size must not count: the reader behaves as if it had no bytes.
    BitReader empty(nullptr, 10);
    EXPECT_EQ(empty.ReadUBits(8), 0u);
    EXPECT_TRUE(empty.readPastEnd);
}
