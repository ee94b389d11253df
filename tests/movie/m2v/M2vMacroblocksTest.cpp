// Macroblocks ffmpeg does not write, written bit by bit: field pictures of both parities with the
// second field predicting from the first, dual prime, 16x8 in field and frame pictures, field DCT
// placement, skipped macroblocks in I pictures, a P macroblock without the forward flag, B with
// both directions, address escapes and increments. Each decoded area is checked against a
// prediction computed here from the reference planes as the video syntax defines it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "movie/engine/base/SjLib.h"
#include "movie/m2v/M2vContext.h"
#include "support/MpegBitWriter.h"

using namespace Rediduduv;
using Rediduduv::Test::MpegBitWriter;

namespace {

constexpr int kWidth = 176, kHeight = 144;

// A frame of 176x144 with room for five field macroblock rows per field (160 lines).
struct Frame {
    static constexpr int kLumaPitch = 256, kChromaPitch = 128, kRows = 160;
    std::unique_ptr<uint8_t, void (*)(void*)> memory{
        static_cast<uint8_t*>(std::aligned_alloc(128, size_t(kLumaPitch + kChromaPitch) * kRows)), &std::free};
    explicit Frame(uint32_t seed) {
        std::mt19937 random(seed);
        for (size_t i = 0; i < Bytes(); ++i)
            memory.get()[i] = seed ? uint8_t(random()) : 0x5A;
    }
    static size_t Bytes() { return size_t(kLumaPitch + kChromaPitch) * kRows; }
    uint8_t* Y() const { return memory.get(); }
    uint8_t* Cb() const { return Y() + size_t(kLumaPitch) * kRows; }
    uint8_t* Cr() const { return Cb() + size_t(kChromaPitch) * kRows / 2; }
    MpvPlanes Planes() const { return MpvPlanes{Cb(), Cr(), Y(), kChromaPitch, kLumaPitch}; }
    std::vector<uint8_t> Copy() const { return std::vector<uint8_t>(Y(), Y() + Bytes()); }
};

// The same layout over a copy, for the expected samples.
struct Layout {
    uint8_t* base;
    uint8_t* Plane(int p) const {
        return p == 0 ? base : p == 1 ? base + size_t(Frame::kLumaPitch) * Frame::kRows
                                      : base + size_t(Frame::kLumaPitch) * Frame::kRows +
                                            size_t(Frame::kChromaPitch) * Frame::kRows / 2;
    }
    static int Pitch(int p) { return p == 0 ? Frame::kLumaPitch : Frame::kChromaPitch; }
};

// One predicted sample with half-sample interpolation: integer part by the floor of v / 2,
// halves averaged with rounding up.
int HalfSample(const uint8_t* base, int pitch, int x, int y, int vx, int vy) {
    const int ix = x + (vx >> 1), iy = y + (vy >> 1);
    auto at = [&](int c, int r) { return int(base[r * pitch + c]); };
    if ((vx & 1) && (vy & 1))
        return (at(ix, iy) + at(ix + 1, iy) + at(ix, iy + 1) + at(ix + 1, iy + 1) + 2) >> 2;
    if (vx & 1)
        return (at(ix, iy) + at(ix + 1, iy) + 1) >> 1;
    if (vy & 1)
        return (at(ix, iy) + at(ix, iy + 1) + 1) >> 1;
    return at(ix, iy);
}

// A luma block of w x h at (x, y) and its chroma, from reference field (0 top, 1 bottom, -1 the
// frame) into output field (the same), vector in half samples; average mixes with what is there.
// Chroma takes the vector halved toward zero.
void Predict(const Layout& out, int outField, const Layout& ref, int refField, int x, int y, int w, int h, int vx,
             int vy, bool average) {
    for (int p = 0; p < 3; ++p) {
        const int pitch = Layout::Pitch(p);
        const int step = refField < 0 ? pitch : 2 * pitch, outStep = outField < 0 ? pitch : 2 * pitch;
        const uint8_t* r = ref.Plane(p) + (refField > 0 ? pitch : 0);
        uint8_t* o = out.Plane(p) + (outField > 0 ? pitch : 0);
        const int div = p == 0 ? 1 : 2;
        const int cvx = p == 0 ? vx : vx / 2, cvy = p == 0 ? vy : vy / 2;
        for (int j = 0; j < h / div; ++j)
            for (int i = 0; i < w / div; ++i) {
                const int v = HalfSample(r, step, x / div + i, y / div + j, cvx, cvy);
                uint8_t& d = o[(y / div + j) * outStep + x / div + i];
                d = uint8_t(average ? (v + d + 1) >> 1 : v);
            }
    }
}

std::string MotionCode(int v) {
    static const char* codes[] = {"1", "01", "001", "0001", "000011", "0000101", "0000100", "0000011"};
    const int a = std::abs(v);
    return std::string(codes[a]) + (v == 0 ? "" : v > 0 ? "0" : "1");
}

// Vectors of f_code 1: motion codes are the vector deltas.
std::string Vector(int dx, int dy) {
    return MotionCode(dx) + " " + MotionCode(dy);
}

struct M2vStream : MpegBitWriter {
    void Headers(bool progressive, int height = kHeight) {
        StartCode(0xB3);
        Put(kWidth, 12);
        Put(uint32_t(height), 12);
        Put(1, 4);
        Put(3, 4);
        Put(1000, 18);
        Put(1, 1);
        Put(112, 10);
        Put(0, 3);
        StartCode(0xB5);
        Put(1, 4);
        Put(0x48, 8);
        Put(progressive ? 1 : 0, 1);
        Put(1, 2); // 4:2:0
        Put(0, 4);
        Put(0, 12);
        Put(1, 1);
        Put(0, 8);
        Put(0, 1);
        Put(0, 7);
    }
    // structure 1 top field, 2 bottom field, 3 frame.
    void Picture(int type, int structure, int framePredFrameDct = 0, int topFieldFirst = 1) {
        StartCode(0x00);
        Put(0, 10);
        Put(uint32_t(type), 3);
        Put(0xFFFF, 16);
        if (type == 2 || type == 3)
            Put(0b0111, 4);
        if (type == 3)
            Put(0b0111, 4);
        Put(0, 1);
        StartCode(0xB5);
        Put(8, 4);
        Put(0x1111, 16); // every f_code 1
        Put(0, 2);       // intra_dc_precision 8 bits
        Put(uint32_t(structure), 2);
        Put(uint32_t(topFieldFirst), 1);
        Put(uint32_t(framePredFrameDct), 1);
        Put(0, 1); // concealment_motion_vectors
        Put(0, 1); // q_scale_type
        Put(0, 1); // intra_vlc_format
        Put(0, 1); // alternate_scan
        Put(0, 1); // repeat_first_field
        Put(structure == 3 ? 1 : 0, 1);
        Put(structure == 3 ? 1 : 0, 1); // progressive_frame
        Put(0, 1);
    }
    // A slice of macroblock row `row` (from 0): quantiser_scale_code 8, then the macroblocks.
    void Slice(int row, const std::string& macroblocks) {
        StartCode(uint8_t(row + 1));
        Put(8, 5);
        Put(0, 1);
        Bits(macroblocks);
    }
};

struct M2vMacroblocks : ::testing::Test {
    std::vector<uint8_t> work = std::vector<uint8_t>(16 * 8192 + 128);
    M2vContext* h = nullptr;
    void SetUp() override {
        ASSERT_EQ(M2V_Init(16, work.data(), int32_t(work.size())), 0);
        h = M2V_Create(nullptr);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override { M2V_Init(8, nullptr, 0); }

    // Every picture of the stream into `out`, from forward and backward references; the error
    // counts of each picture. These pictures hold one slice: the start code after it is not a
    // slice's, and the picture left incomplete counts one error.
    std::vector<int32_t> Decode(const std::vector<uint8_t>& bytes, const Frame& out, const Frame* forward,
                                const Frame* backward) {
        std::vector<int32_t> errors;
        SjObject* sj = SJMEM_Create(bytes.data(), int32_t(bytes.size()));
        for (int guard = 0; guard < 8; ++guard) {
            const int32_t before = h->d.pictureHeaderCount;
            if (M2V_DecodeHeaders(h, sj) != 0 || h->d.pictureHeaderCount == before)
                break;
            MpvFrame frame{};
            frame.destination = out.Planes();
            if (forward)
                frame.forward = forward->Planes();
            frame.backward = backward ? backward->Planes() : out.Planes();
            EXPECT_EQ(M2V_DecodePicture(h, sj, &frame), 0);
            errors.push_back(frame.errorIncrease);
        }
        sj->ops->destroy(sj);
        return errors;
    }
};

void ExpectSame(const std::vector<uint8_t>& want, const Frame& got) {
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got.Y()[i] && differ++ == 0)
            first = i;
    EXPECT_EQ(differ, 0u) << "first difference at byte " << first;
}

} // namespace

TEST_F(M2vMacroblocks, FieldPicturesWithTheSecondFieldPredictingFromTheFirst) {
    // Top field: a field vector from the forward frame's bottom field, two skipped macroblocks
    // (zero vector, same parity) and one from its top field. Bottom field: one macroblock from the
    // top field just decoded (the opposite parity of the same frame), one from the forward
    // frame's bottom field with the vector carried over.
    M2vStream s;
    s.Headers(false);
    s.Picture(2, 1);
    s.Slice(2, "010 001 01 1" + Vector(3, 2) + " 010 001 01 0" + Vector(-2, -3));
    s.Picture(2, 2);
    s.Slice(2, "010 001 01 0" + Vector(1, 1) + " 1 001 01 1" + Vector(0, 0));
    const Frame ref(1), out(0);
    std::vector<uint8_t> want = out.Copy();
    const Layout w{want.data()}, r{ref.Y()};
    const int y = 32; // field macroblock row 2
    Predict(w, 0, r, 1, 32, y, 16, 16, 3, 2, false);
    Predict(w, 0, r, 0, 48, y, 16, 16, 0, 0, false);
    Predict(w, 0, r, 0, 64, y, 16, 16, 0, 0, false);
    Predict(w, 0, r, 0, 80, y, 16, 16, -2, -3, false);
    Predict(w, 1, w, 0, 32, y, 16, 16, 1, 1, false);
    Predict(w, 1, r, 1, 48, y, 16, 16, 1, 1, false);
    EXPECT_EQ(Decode(s.Finish(), out, &ref, nullptr), (std::vector<int32_t>{1, 1}));
    ExpectSame(want, out);
}

TEST_F(M2vMacroblocks, DualPrimeAndSixteenByEightPredictions) {
    struct Case {
        const char* name;
        int structure; // of the picture holding the macroblock
        std::string bits;
    };
    // Dual prime: vector (4, 2), dmvector (1, -1). 16x8: vectors (2, 1) then (-1, 3) from the
    // predictors of their own halves.
    const std::string dual = "010 001 11 " + MotionCode(4) + " 10 " + MotionCode(2) + " 11";
    const std::string sixteen = "010 001 10 1" + Vector(2, 1) + " 0" + Vector(-1, 3);
    for (const Case& c : {Case{"dual prime, top field", 1, dual}, Case{"dual prime, bottom field", 2, dual},
                          Case{"16x8, top field", 1, sixteen}, Case{"16x8, bottom field", 2, sixteen}}) {
        SCOPED_TRACE(c.name);
        M2vContext* fresh = M2V_Create(nullptr);
        ASSERT_NE(fresh, nullptr);
        M2V_Destroy(h);
        h = fresh;
        M2vStream s;
        s.Headers(false);
        s.Picture(2, c.structure);
        s.Slice(1, c.bits);
        const Frame ref(7), out(0);
        std::vector<uint8_t> want = out.Copy();
        const Layout w{want.data()}, r{ref.Y()};
        const int parity = c.structure == 2 ? 1 : 0;
        if (c.bits == dual) {
            // Same parity with the vector; the other parity with the vector scaled by the field
            // distance (1/2, rounded away from zero), dmvector added and the half-line offset.
            auto scaled = [](int v) { return (v + (v > 0 ? 1 : 0)) >> 1; };
            const int e = parity == 0 ? -1 : 1;
            Predict(w, parity, r, parity, 32, 16, 16, 16, 4, 2, false);
            Predict(w, parity, r, 1 - parity, 32, 16, 16, 16, scaled(4) + 1, scaled(2) - 1 + e, true);
        } else {
            Predict(w, parity, r, 1, 32, 16, 16, 8, 2, 1, false);
            Predict(w, parity, r, 0, 32, 24, 16, 8, -1, 3, false);
        }
        EXPECT_EQ(Decode(s.Finish(), out, &ref, nullptr), (std::vector<int32_t>{1}));
        ExpectSame(want, out);
    }
}

TEST_F(M2vMacroblocks, FramePictureDualPrimeAndTheSixteenByEightThatHasNoPlaceThere) {
    // Dual prime in a frame picture, top field first: one field vector for both fields, each field
    // averaged with the other parity's prediction, scaled 1/2 from the nearer field and 3/2 from
    // the farther one.
    {
        M2vStream s;
        s.Headers(false);
        s.Picture(2, 3);
        s.Slice(1, "010 001 11 " + MotionCode(4) + " 0 " + MotionCode(2) + " 10");
        const Frame ref(3), out(0);
        std::vector<uint8_t> want = out.Copy();
        const Layout w{want.data()}, r{ref.Y()};
        auto round = [](int v, int m) { return (v * m + (v * m > 0 ? 1 : 0)) >> 1; };
        // The field vector is (4, 2) in field lines at (x, y / 2); dmvector (0, 1).
        Predict(w, 0, r, 0, 32, 8, 16, 8, 4, 2, false);
        Predict(w, 0, r, 1, 32, 8, 16, 8, round(4, 1), round(2, 1) + 1 - 1, true);
        Predict(w, 1, r, 1, 32, 8, 16, 8, 4, 2, false);
        Predict(w, 1, r, 0, 32, 8, 16, 8, round(4, 3), round(2, 3) + 1 + 1, true);
        EXPECT_EQ(Decode(s.Finish(), out, &ref, nullptr), (std::vector<int32_t>{1}));
        ExpectSame(want, out);
    }
    // A field picture's 16x8 type carries into a frame picture whose frame_motion_type is 0: one
    // recoverable error (which ends the picture before its missing rest is counted) and the area
    // as it was.
    {
        M2vStream s;
        s.Headers(false);
        s.Picture(2, 1);
        s.Slice(1, "010 001 10 0" + Vector(0, 0) + " 0" + Vector(0, 0));
        s.Picture(2, 2);
        s.Slice(1, "010 001 10 1" + Vector(0, 0) + " 1" + Vector(0, 0));
        s.Picture(2, 3);
        s.Slice(1, "010 001 00 0" + Vector(0, 0) + " 0" + Vector(0, 0));
        const Frame ref(5), fields(0), framePicture(0);
        const std::vector<uint8_t> untouched = framePicture.Copy();
        SjObject* sj = SJMEM_Create(s.Finish().data(), int32_t(s.Finish().size()));
        std::vector<int32_t> errors;
        for (int picture = 0; picture < 3; ++picture) {
            ASSERT_EQ(M2V_DecodeHeaders(h, sj), 0);
            MpvFrame frame{};
            frame.destination = picture < 2 ? fields.Planes() : framePicture.Planes();
            frame.forward = ref.Planes();
            frame.backward = frame.destination;
            M2V_DecodePicture(h, sj, &frame);
            errors.push_back(frame.errorIncrease);
        }
        sj->ops->destroy(sj);
        EXPECT_EQ(errors, (std::vector<int32_t>{1, 1, 1}));
        ExpectSame(untouched, framePicture);
    }
}

TEST_F(M2vMacroblocks, FieldDctPlacementAndSkippedMacroblocksOfAnIntraPicture) {
    // Intra macroblocks of DC-only blocks: Y0 144, Y1 144, Y2 112, Y3 112, chroma 128. The first
    // with frame DCT, the second (two skipped between) with field DCT.
    const std::string blocks = "1110 10000 10  100 10  11110 011111 10  100 10  00 10  00 10";
    M2vStream s;
    s.Headers(false);
    s.Picture(1, 3);
    s.Slice(1, "1 1 0 " + blocks + " 010 1 1 " + blocks);
    const Frame out(0);
    std::vector<uint8_t> want = out.Copy();
    for (int line = 0; line < 16; ++line) {
        uint8_t* frameDct = want.data() + (16 + line) * Frame::kLumaPitch;
        std::memset(frameDct, line < 8 ? 144 : 112, 16);
        uint8_t* fieldDct = want.data() + (16 + line) * Frame::kLumaPitch + 48;
        std::memset(fieldDct, line % 2 == 0 ? 144 : 112, 16);
    }
    const Layout w{want.data()};
    for (int p = 1; p < 3; ++p)
        for (int line = 0; line < 8; ++line)
            for (int x : {0, 24})
                std::memset(w.Plane(p) + (8 + line) * Frame::kChromaPitch + x, 128, 8);
    EXPECT_EQ(Decode(s.Finish(), out, nullptr, nullptr), (std::vector<int32_t>{1}));
    ExpectSame(want, out);
}

TEST_F(M2vMacroblocks, PWithoutForwardFlagAndBWithBothDirections) {
    // P: one macroblock coded without motion compensation and with no coded block: the forward
    // frame at vector 0. B: forward (1, -2) stored, backward (-3, 1) averaged in.
    {
        M2vStream s;
        s.Headers(true);
        s.Picture(2, 3, 0);
        s.Slice(1, "010 01 0 000000001");
        const Frame ref(11), out(0);
        std::vector<uint8_t> want = out.Copy();
        const Layout w{want.data()}, r{ref.Y()};
        Predict(w, -1, r, -1, 32, 16, 16, 16, 0, 0, false);
        EXPECT_EQ(Decode(s.Finish(), out, &ref, nullptr), (std::vector<int32_t>{1}));
        ExpectSame(want, out);
    }
    {
        M2vStream s;
        s.Headers(true);
        s.Picture(3, 3, 0);
        s.Slice(1, "010 10 10" + Vector(1, -2) + Vector(-3, 1));
        const Frame forward(12), backward(13), out(0);
        std::vector<uint8_t> want = out.Copy();
        const Layout w{want.data()}, f{forward.Y()}, b{backward.Y()};
        Predict(w, -1, f, -1, 32, 16, 16, 16, 1, -2, false);
        Predict(w, -1, b, -1, 32, 16, 16, 16, -3, 1, true);
        EXPECT_EQ(Decode(s.Finish(), out, &forward, &backward), (std::vector<int32_t>{1}));
        ExpectSame(want, out);
    }
}

TEST_F(M2vMacroblocks, AddressIncrementsEscapesAndRows) {
    struct Case {
        const char* name;
        std::string bits;
        std::vector<int> predicted; // macroblock addresses given the zero-vector prediction
        int32_t errors;
    };
    // P macroblocks "001" with zero vectors, frame pictures, 11 macroblocks a row.
    const std::string mb = "001 10 1 1";
    const Case cases[] = {
        {"increments 1 and 3: two skipped between", "1 " + mb + " 1 " + mb + " 010 " + mb, {11, 12, 13, 14, 15}, 1},
        {"two escapes and 1: 67 on", "00000001000 00000001000 1 " + mb, {10 + 67}, 1},
        {"an increment into the next row ends the slice", "1 " + mb + " 0000 1010 " + mb, {11}, 1},
        {"the first increment is not held to the slice's row", "0000 0110 " + mb, {25}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M2vStream s;
        s.Headers(true);
        s.Picture(2, 3, 0);
        s.Slice(1, c.bits);
        const Frame ref(21), out(0);
        std::vector<uint8_t> want = out.Copy();
        const Layout w{want.data()}, r{ref.Y()};
        for (int a : c.predicted)
            Predict(w, -1, r, -1, 16 * (a % 11), 16 * (a / 11), 16, 16, 0, 0, false);
        EXPECT_EQ(Decode(s.Finish(), out, &ref, nullptr), (std::vector<int32_t>{c.errors}));
        ExpectSame(want, out);
    }
}

TEST_F(M2vMacroblocks, VectorReconstructionByFCodeResidualAndFieldHalving) {
    struct Case {
        int fCode, code, residual, predictor, fieldOfFrame;
        int vector, stored;
    };
    const Case cases[] = {
        {1, 3, 0, 2, 0, 5, 5},     // f_code 1: the code is the delta
        {3, 0, 0, 7, 0, 7, 7},     // code 0: no change
        {3, -2, 1, 0, 0, -6, -6},  // ((2 - 1) x 4 + 1 + 1), negated
        {3, 2, 3, 0, 0, 8, 8},     // (1 x 4 + 3 + 1)
        {1, 1, 0, 7, 1, 4, 8},     // a frame picture's field vector: predictor 7 predicts 3, stored doubled
        {1, 15, 0, 10, 0, -7, -7}, // 25 wraps to -7 in [-16, 15]
        {1, -15, 0, -10, 0, 7, 7}, // -25 wraps to 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "f_code " << c.fCode << " code " << c.code << " residual " << c.residual
                                        << " predictor " << c.predictor);
        h->d.hp.fCode[0][1] = c.fCode;
        h->d.hp.motionCode[0][0][1] = c.code;
        h->d.hp.motionResidual[0][0][1] = c.residual;
        h->d.hp.pictureStructure = 3;
        h->d.mvFormat = c.fieldOfFrame;
        h->d.pmv[0][0][1] = c.predictor;
        M2V_ReconstructVectorComponent(h, 0, 0, 1);
        EXPECT_EQ(h->d.vectors[0][0][1], c.vector);
        EXPECT_EQ(h->d.pmv[0][0][1], c.stored);
    }
}

TEST_F(M2vMacroblocks, SkippedMacroblocksOfBKeepTheVectorsAndARowMayHoldSeveralSlices) {
    // B: a forward macroblock of vector (2, 2), two skipped that repeat it, and one more whose
    // zero delta keeps it.
    {
        M2vStream s;
        s.Headers(true);
        s.Picture(3, 3, 0);
        s.Slice(1, "010 0010 10" + Vector(2, 2) + " 010 0010 10" + Vector(0, 0));
        const Frame forward(41), backward(42), out(0);
        std::vector<uint8_t> want = out.Copy();
        const Layout w{want.data()}, f{forward.Y()};
        for (int x : {32, 48, 64, 80})
            Predict(w, -1, f, -1, x, 16, 16, 16, 2, 2, false);
        EXPECT_EQ(Decode(s.Finish(), out, &forward, &backward), (std::vector<int32_t>{1}));
        ExpectSame(want, out);
    }
    // Two slices of row 1 and one of row 2: each slice starts its address anew from its row.
    {
        const std::string mb = "001 10" + Vector(1, 1);
        M2vStream s;
        s.Headers(true);
        s.Picture(2, 3, 0);
        s.Slice(1, "1 " + mb + " 1 " + mb);
        s.Slice(1, "0000 111 " + mb);
        s.Slice(2, "1 " + mb);
        const Frame ref(43), out(0);
        std::vector<uint8_t> want = out.Copy();
        const Layout w{want.data()}, r{ref.Y()};
        Predict(w, -1, r, -1, 0, 16, 16, 16, 1, 1, false);
        Predict(w, -1, r, -1, 16, 16, 16, 16, 2, 2, false);
        Predict(w, -1, r, -1, 112, 16, 16, 16, 1, 1, false);
        Predict(w, -1, r, -1, 0, 32, 16, 16, 1, 1, false);
        EXPECT_EQ(Decode(s.Finish(), out, &ref, nullptr), (std::vector<int32_t>{1}));
        ExpectSame(want, out);
        EXPECT_EQ(h->frame.slicesDecoded, 3);
    }
}

TEST_F(M2vMacroblocks, SlicesOfPicturesTallerThan2800LinesCarryAPositionExtension) {
    // The same slice start code 1: at 2800 lines row 0; at 2801 the extension 001 makes it row 128.
    const int32_t lumaPitch = 256, chromaPitch = 128, rows = 2816;
    std::unique_ptr<uint8_t, void (*)(void*)> memory(
        static_cast<uint8_t*>(std::aligned_alloc(128, size_t(lumaPitch + chromaPitch) * rows)), &std::free);
    std::memset(memory.get(), 0x40, size_t(lumaPitch + chromaPitch) * rows);
    uint8_t* y = memory.get();
    uint8_t* cb = y + size_t(lumaPitch) * rows;
    const MpvPlanes planes{cb, cb + size_t(chromaPitch) * rows / 2, y, chromaPitch, lumaPitch};
    for (int height : {2800, 2801}) {
        SCOPED_TRACE(height);
        M2vStream s;
        s.Headers(true, height);
        s.Picture(2, 3, 0);
        s.StartCode(0x01);
        if (height > 2800)
            s.Put(1, 3);
        s.Put(8, 5);
        s.Put(0, 1);
        s.Bits("1 001 10 1 1");
        const std::vector<uint8_t> bytes = s.Finish();
        SjObject* sj = SJMEM_Create(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(M2V_DecodeHeaders(h, sj), 0);
        MpvFrame frame{};
        frame.destination = frame.forward = frame.backward = planes;
        M2V_DecodePicture(h, sj, &frame);
        sj->ops->destroy(sj);
        EXPECT_EQ(h->d.macroblockRow, height > 2800 ? 128 : 0) << "the macroblock decoded";
        EXPECT_EQ(h->d.macroblockColumn, 0);
        EXPECT_EQ(h->d.hp.quantiserScaleCode, 8);
        EXPECT_EQ(frame.errorIncrease, 1) << "the rest of the picture is missing";
    }
}
