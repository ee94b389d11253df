// FILTERLIST reading into filter sets, over the load stream and over stored record bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "render/context/filter/FilterSet.h"
#include "render/image/gradient/GradientData.h"
#include "rir/load/stream/BitReader.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/tags/place/FilterList.h"
#include "support/writer/MovieWriterButtons.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// Picks which ReadFilterList overload a test runs: the one over the load stream or the one over
// stored bytes.
enum class Form { Stream, Bits };

// Outcome of one read. The reader's return value is kept apart from the set's own count, so tests
// can check that the two agree.
struct ReadResult {
    Ptr<Render::FilterSet> set;
    int32_t made = 0;
    uint64_t consumed = 0;
};

// Runs the chosen overload over the same bytes and reports both in one shape. The reader lives
// only inside its branch, so the position is taken there; the set outlives it through the returned
// Ptr.
ReadResult ReadList(const std::vector<uint8_t>& bytes, Form form) {
    ReadResult r;
    r.set = AdoptRef(new Render::FilterSet);
    if (form == Form::Stream) {
        RIr::SwfStream stream(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr);
        r.made = RIr::ReadFilterList(&stream, r.set.Get());
        r.consumed = uint64_t(stream.GetPosition());
    } else {
        RIr::BitReader reader(bytes.data(), int64_t(bytes.size()));
        r.made = RIr::ReadFilterList(&reader, r.set.Get());
        // Counts whole bytes, so it matches the stream position as long as the list ends on a byte
        // boundary.
        r.consumed = reader.byteIndex;
    }
    return r;
}

std::vector<uint8_t> ListBytes(const std::vector<FilterRecordSpec>& filters) {
    MovieWriter w;
    WriteFilterList(w, filters);
    return w.GetBytes();
}

// The cast is unchecked: index i must exist and hold a filter built on BlurFilterBase. Tests
// therefore assert the count first, and the colour matrix test uses a cast of its own.
const Render::BlurFilterBase* BlurBase(const ReadResult& r, uint32_t i) {
    return static_cast<const Render::BlurFilterBase*>(r.set->GetFilter(i));
}

class FilterListForms : public ::testing::TestWithParam<Form> {};

} // namespace

TEST_P(FilterListForms, EmptyListMakesNothing) {
    ReadResult r = ReadList(ListBytes({}), GetParam());
    EXPECT_EQ(r.made, 0);
    EXPECT_EQ(r.set->GetFilterCount(), 0u);
    // The count byte is the whole of an empty list.
    EXPECT_EQ(r.consumed, 1u);
}

TEST_P(FilterListForms, FlagsByteGivesModeAndPasses) {
    // The pass count sits in different bits for each filter. Blur keeps it above bit 2: 0x18 >> 3
    // is 3. Shadow takes the low five bits: 0x11 gives 17. Bevel and the gradient filters take
    // only the low four, so the same 0x11 gives a bevel 1 pass, and 0xA2 gives a gradient bevel 2.
    // The upper flag bits select the mode, which is why shadow flags 0xE3 and 0x03 share 3 passes
    // but differ in mode.
    struct Case {
        uint8_t id;
        uint8_t flags;
        int32_t type;
        int32_t mode;
        uint32_t passes;
    } cases[] = {
        {1, 0x18, Render::kFilterBlur, 0x00, 3},
        {0, 0xE3, Render::kFilterShadow, 0x31, 3},
        {0, 0x03, Render::kFilterShadow, 0x41, 3},
        {0, 0x11, Render::kFilterShadow, 0x41, 17}, // bit 4 is part of the shadow's passes
        {2, 0x61, Render::kFilterGlow, 0x12, 1},
        {3, 0x11, Render::kFilterBevel, 0xC3, 1},
        {4, 0x31, Render::kFilterGradientGlow, 0x84, 1},
        {7, 0xA2, Render::kFilterGradientBevel, 0x25, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << int(c.id) << " flags " << int(c.flags));
        FilterRecordSpec f;
        f.id = c.id;
        f.flags = c.flags;
        f.stops = {{0, 0xFF000000}, {255, 0xFFFFFFFF}};
        ReadResult r = ReadList(ListBytes({f}), GetParam());
        // Stops before GetFilter(0) is called on an empty set. A failure here leaves the whole
        // test, so the remaining rows are not run.
        ASSERT_EQ(r.made, 1);
        ASSERT_EQ(r.set->GetFilterCount(), 1u);
        EXPECT_EQ(r.set->GetFilter(0)->GetType(), c.type);
        EXPECT_EQ(BlurBase(r, 0)->params.mode, c.mode);
        EXPECT_EQ(BlurBase(r, 0)->params.passes, c.passes);
    }
}

TEST_P(FilterListForms, DropShadowAndBevelFields) {
    FilterRecordSpec shadow;
    shadow.id = 0;
    shadow.color = 0x80102030;
    shadow.blurX = 5.0;
    shadow.blurY = 2.5;
    shadow.angle = M_PI / 2;
    shadow.distance = 4.0;
    shadow.strength = 1.5;
    FilterRecordSpec bevel;
    bevel.id = 3;
    bevel.color = 0xFF112233;
    bevel.color2 = 0x40445566;
    ReadResult r = ReadList(ListBytes({shadow, bevel}), GetParam());
    ASSERT_EQ(r.made, 2);
    const Render::FilterParams& p = BlurBase(r, 0)->params;
    EXPECT_EQ(p.color, 0x80102030u);
    // Lengths are written in pixels and held at 20 units to the pixel: 5.0 becomes 100 and 2.5
    // becomes 50.
    EXPECT_FLOAT_EQ(p.blurX, 100.0f); // twips
    EXPECT_FLOAT_EQ(p.blurY, 50.0f);
    EXPECT_FLOAT_EQ(p.strength, 1.5f);
    // Angle and distance become an offset: cos(pi/2) * 80 is about 0 and sin(pi/2) * 80 is 80,
    // with 80 being 4 pixels in twips. The tolerance covers the rounding of the angle.
    EXPECT_NEAR(p.offsetX, 0.0f, 0.01f);
    EXPECT_NEAR(p.offsetY, 80.0f, 0.01f);
    // The second record comes out right only if the shadow before it consumed exactly its own
    // length.
    const Render::FilterParams& b = BlurBase(r, 1)->params;
    EXPECT_EQ(b.color, 0xFF112233u);
    EXPECT_EQ(b.color2, 0x40445566u);
}

TEST_P(FilterListForms, GradientFiltersTakeColoursThenRatios) {
    FilterRecordSpec f;
    f.id = 4;
    // The stops differ in both colour and ratio, so a reader that took the pairs interleaved or in
    // the wrong order would give wrong values below.
    f.stops = {{10, 0xFF0000FF}, {200, 0x80FF0000}};
    ReadResult r = ReadList(ListBytes({f}), GetParam());
    ASSERT_EQ(r.made, 1);
    const Render::GradientData* g = BlurBase(r, 0)->params.gradient.Get();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetStopCount(), 2);
    EXPECT_EQ(g->GetType(), Render::GradientData::kLinear);
    EXPECT_EQ(g->GetStop(0).colour, 0xFF0000FFu);
    EXPECT_EQ(g->GetStop(0).ratio, 10);
    EXPECT_EQ(g->GetStop(1).colour, 0x80FF0000u);
    EXPECT_EQ(g->GetStop(1).ratio, 200);
}

TEST_P(FilterListForms, ConvolutionIsSkippedWhole) {
    FilterRecordSpec conv;
    conv.id = 5;
    // The blur is a probe: a skip that is off by even one byte would make the reader take its id
    // from the wrong place.
    FilterRecordSpec blur;
    blur.id = 1;
    blur.flags = 0x10;
    ReadResult r = ReadList(ListBytes({conv, blur}), GetParam());
    // The list count is 2, but the skipped record adds neither to the result nor to the set.
    EXPECT_EQ(r.made, 1);
    ASSERT_EQ(r.set->GetFilterCount(), 1u);
    EXPECT_EQ(r.set->GetFilter(0)->GetType(), Render::kFilterBlur);
    EXPECT_EQ(BlurBase(r, 0)->params.passes, 2u);
    // count, id, 2 + 13 + 36, then the blur's 1 + 9.
    EXPECT_EQ(r.consumed, 1u + 1 + 51 + 10);
}

TEST_P(FilterListForms, ColorMatrixGoesToFilterOrderWithScaledOffsets) {
    FilterRecordSpec f;
    f.id = 6;
    // A ramp of distinct values, so each slot of the filter shows which input it came from. Inputs
    // are rows of five, four factors and an offset. Factor c of row r lands in values[4r + c], and
    // the offset of row r in values[16 + r], divided by 255. Input 18, worth 19, is row 3, factor
    // 3, and ends in values[15].
    for (int i = 0; i < 20; ++i)
        f.colorMatrix[i] = float(i + 1);
    f.colorMatrix[4] = 255.0f;
    ReadResult r = ReadList(ListBytes({f}), GetParam());
    ASSERT_EQ(r.made, 1);
    const auto* m = static_cast<const Render::ColorMatrixFilter*>(r.set->GetFilter(0));
    ASSERT_EQ(m->GetType(), Render::kFilterColorMatrix);
    EXPECT_FLOAT_EQ(m->values[16], 1.0f); // R offset 255
    EXPECT_FLOAT_EQ(m->values[0], 1.0f);
    EXPECT_FLOAT_EQ(m->values[4], 6.0f); // second row starts at the sixth value
    EXPECT_FLOAT_EQ(m->values[17], 10.0f / 255.0f);
    EXPECT_FLOAT_EQ(m->values[15], 19.0f);
}

TEST_P(FilterListForms, UnknownIdMakesNothingAndReadsNextByteAsId) {
    MovieWriter w;
    // Nothing tells the length of an unknown record, so only its id byte is consumed. It still
    // uses up one of the two counts, which leaves one for the blur that follows.
    w.U8(2).U8(9); // count 2: unknown id 9, then a blur
    FilterRecordSpec blur;
    WriteFilterRecord(w, blur);
    ReadResult r = ReadList(w.GetBytes(), GetParam());
    EXPECT_EQ(r.made, 1);
    EXPECT_EQ(r.set->GetFilter(0)->GetType(), Render::kFilterBlur);
}

INSTANTIATE_TEST_SUITE_P(BothForms, FilterListForms, ::testing::Values(Form::Stream, Form::Bits));

TEST(FilterList, RecordCutShortByStoredBytesMakesNoFilter) {
    FilterRecordSpec a, b;
    a.id = 1;
    b.id = 0;
    std::vector<uint8_t> bytes = ListBytes({a, b});
    // The cut falls in the last record, the shadow. The blur before it is complete and stays in
    // the set, while the half-read shadow is neither added nor counted.
    bytes.resize(bytes.size() - 5);
    ReadResult r = ReadList(bytes, Form::Bits);
    EXPECT_EQ(r.made, 1);
    EXPECT_EQ(r.set->GetFilterCount(), 1u);
}

TEST(FilterList, BitReaderFormAlignsFirst) {
    MovieWriter w;
    w.UBits(5, 3);
    FilterRecordSpec blur;
    WriteFilterList(w, {blur});
    RIr::BitReader reader(w.GetBytes().data(), int64_t(w.GetSize()));
    // Leaves the reader inside the first byte. ReadFilterList has to drop the five bits left there
    // before it reads the count, or padding would be taken as part of it.
    reader.ReadUBits(3);
    Ptr<Render::FilterSet> set = AdoptRef(new Render::FilterSet);
    EXPECT_EQ(RIr::ReadFilterList(&reader, set.Get()), 1);
    EXPECT_FALSE(reader.readPastEnd);
}

TEST(FilterList, NullSetStillReportsFilters) {
    FilterRecordSpec blur;
    std::vector<uint8_t> bytes = ListBytes({blur, blur});
    RIr::BitReader reader(bytes.data(), int64_t(bytes.size()));
    // Without a set the records are still parsed and counted, so a caller can step over a list and
    // learn how many filters it held.
    EXPECT_EQ(RIr::ReadFilterList(&reader, nullptr), 2);
}
