// The playback library's start and end, its codec registry and the decode-thread settings.
#include <gtest/gtest.h>

#include <vector>

#include "movie/engine/ReportRecorder.h"
#include "movie/engine/VadMvLibrary.h"
#include "movie/engine/codecs/VadAdec.h"
#include "movie/engine/codecs/VadVdec.h"

namespace Rediduduv {
namespace {

// Fixture for tests that may return with the library still started; the clean-up also runs when a
// failed ASSERT leaves a body early.
class VadMvLibraryTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Starts are counted, so each open Initialize needs its own Finalize. The loop copes with
        // whatever number a test left open, including none.
        while (VadMv::IsInitialized())
            VadMv::Finalize(nullptr);
        // Comes after the library has ended, so that a work block set by one test, such as the
        // local vector in the handle work test, is not what the next test starts from.
        vadVmpv_SetupHandleWork(1, nullptr, 0);
    }
};

TEST_F(VadMvLibraryTest, InitialisingRegistersTheMpegCodecOnceAcrossRestarts) {
    // Preset to something other than 0, so the check below proves that Initialize wrote its
    // result.
    int32_t error = 5;
    VadMv::Initialize(&error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(VadMv::IsInitialized());
    EXPECT_TRUE(vadMvPly_IsLibraryInitialized());
    EXPECT_EQ(VadMv::GetMaxHandles(), 16);
    EXPECT_EQ(vadMvPly_GetCodecCount(), 1);
    EXPECT_EQ(vadMvPly_FindVideoCodec(1), vadVmpv_GetInterface());
    EXPECT_EQ(vadMvPly_FindVideoCodec(0), vadVmpv_GetInterface()); // id 0 reads as 1
    EXPECT_EQ(vadMvPly_FindAlphaCodec(1), vadVmpv_GetAlphaInterface());
    EXPECT_EQ(vadMvPly_FindVideoCodec(2), nullptr);
    EXPECT_NE(vadMvPly_GetLibraryLock(), nullptr);
    EXPECT_EQ(vadVmpv_GetLibraryUses(), 2); // once for each of its tables

    // A second user shares the library; the last one ends it and empties the registry.
    VadMv::Initialize(&error);
    EXPECT_EQ(vadMvPly_GetCodecCount(), 1);
    // With two starts open, this call only drops one use; the registry and the codec library stay
    // until the second Finalize.
    VadMv::Finalize(&error);
    EXPECT_TRUE(vadMvPly_IsLibraryInitialized());
    VadMv::Finalize(&error);
    EXPECT_FALSE(VadMv::IsInitialized());
    EXPECT_FALSE(vadMvPly_IsLibraryInitialized());
    EXPECT_EQ(vadMvPly_GetCodecCount(), 0);
    EXPECT_EQ(vadVmpv_GetLibraryUses(), 0);

    // The restart must fill the emptied registry again, which a registration done once per process
    // would not do.
    VadMv::Initialize(&error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(vadMvPly_GetCodecCount(), 1);
}

TEST_F(VadMvLibraryTest, TheAudioFrameworkLivesFromTheFirstStartToTheLastEnd) {
    // The count is compared with its value at entry, so uses held from outside this test do not
    // matter.
    const int32_t before = vadAdec_GetLibraryUses();
    VadMv::Initialize(nullptr);
    EXPECT_EQ(vadAdec_GetLibraryUses(), before + 1);
    ASSERT_NE(vadAdec_GetBanner(), nullptr);
    EXPECT_STREQ(vadAdec_GetBanner(), "\nvadAdec/PCx64 Ver.2.02 Build:Jun  1 2016 13:19:17\n");
    // Further users share the one start.
    VadMv::Initialize(nullptr);
    // The lower-level start joins the uses already open and is closed before them. The audio
    // framework keeps its single use through all of this, until the last Finalize brings it back
    // to the starting count.
    vadMvPly_InitializeLibrary();
    EXPECT_EQ(vadAdec_GetLibraryUses(), before + 1);
    vadMvPly_FinalizeLibrary();
    VadMv::Finalize(nullptr);
    EXPECT_EQ(vadAdec_GetLibraryUses(), before + 1);
    VadMv::Finalize(nullptr);
    EXPECT_FALSE(vadMvPly_IsLibraryInitialized());
    EXPECT_EQ(vadAdec_GetLibraryUses(), before);
    // A restart starts it again.
    VadMv::Initialize(nullptr);
    EXPECT_EQ(vadAdec_GetLibraryUses(), before + 1);
}

TEST_F(VadMvLibraryTest, TheHandleWorkIsSetBeforeTheLibraryStarts) {
    EXPECT_EQ(VadMv::CalcHandleWorkSize(8), 532612);
    std::vector<uint8_t> work(size_t(VadMv::CalcHandleWorkSize(2)));
    VadTest::ReportRecorder reports;
    int32_t error = 0;
    // One byte below the calculated size is refused; the exact size in the next call is enough.
    VadMv::SetupMovieHandleWork(2, work.data(), int32_t(work.size()) - 1, &error);
    EXPECT_EQ(error, -1);
    VadMv::SetupMovieHandleWork(2, work.data(), int32_t(work.size()), &error);
    EXPECT_EQ(error, 0);
    VadMv::Initialize(&error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(VadMv::GetMaxHandles(), 2);
    // The same arguments that were accepted above are refused now. Initialize alone is enough for
    // that, as no handle is created here.
    VadMv::SetupMovieHandleWork(2, work.data(), int32_t(work.size()), &error);
    EXPECT_EQ(error, -1);
    ASSERT_EQ(reports.texts.size(), 2u);
    EXPECT_EQ(reports.texts[0], "E08102802M : SetupMovieHandleWork(): worksize is short.");
    EXPECT_EQ(reports.texts[1], "E08102801M : SetupMovieHandleWork() was called after handle creation.");
}

TEST_F(VadMvLibraryTest, TheRegistryReplacesByIdAndRefusesAnEleventhId) {
    VadMv::Initialize(nullptr);
    // Outlives the test: the library's end calls every registered table.
    static const VadVdecInterface other{};
    const VadMvCodecEntry replacement{1, &other, nullptr};
    // Id 1 is already taken by the MPEG tables, so the entry is overwritten in place and the count
    // stays at 1.
    EXPECT_TRUE(vadMvPly_RegisterCodec(&replacement));
    EXPECT_EQ(vadMvPly_GetCodecCount(), 1);
    EXPECT_EQ(vadMvPly_FindVideoCodec(0), &other);
    // Starts at 2 because id 1 holds a slot already; the loop therefore ends with the table
    // exactly full.
    for (int32_t id = 2; id <= kVadMvCodecSlots; ++id) {
        const VadMvCodecEntry e{id, &other, nullptr};
        EXPECT_TRUE(vadMvPly_RegisterCodec(&e));
    }
    EXPECT_EQ(vadMvPly_GetCodecCount(), kVadMvCodecSlots);
    VadTest::ReportRecorder reports;
    const VadMvCodecEntry eleventh{kVadMvCodecSlots + 1, &other, nullptr};
    EXPECT_FALSE(vadMvPly_RegisterCodec(&eleventh));
    EXPECT_EQ(vadMvPly_GetCodecCount(), kVadMvCodecSlots);
    EXPECT_EQ(vadMvPly_FindVideoCodec(kVadMvCodecSlots + 1), nullptr);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "E2026121302M:The codec table is full.");
    // The MPEG tables back under id 1, so the library's end finalises the adapter it started.
    const VadMvCodecEntry mpeg{1, vadVmpv_GetInterface(), vadVmpv_GetAlphaInterface()};
    EXPECT_TRUE(vadMvPly_RegisterCodec(&mpeg));
}

TEST_F(VadMvLibraryTest, DecodeThreadSettingsDefaultAndExplicit) {
    // The defaults are checked before the loop below overwrites them. TearDown does not restore
    // them, so a test that sets them earlier in the same process would upset these checks.
    const VadMvDecodeThreadSettings& defaults = VadMv_GetDecodeThreadSettings();
    EXPECT_EQ(defaults.count, 7);
    EXPECT_EQ(defaults.processorMask, -1);
    EXPECT_EQ(defaults.affinities[0], 0x5a5a5a5au);
    EXPECT_EQ(defaults.priorities[7], 0x5a5a5a5a);
    // The mask is the OR of the affinities: three give 1|2|4 = 7, seven give 0x7F. A count of 9 is
    // stored as 8, yet the eighth affinity, 128, does not enter the mask.
    const struct {
        int32_t count, stored, mask;
    } cases[] = {{3, 3, 0b111}, {7, 7, 0x7F}, {9, 8, 0x7F}, {0, 0, 0}};
    for (const auto& c : cases) {
        const uint64_t affinities[8] = {1, 2, 4, 8, 16, 32, 64, 128};
        const int32_t priorities[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
        VadMv::SetDecodeThreadParameters(c.count, affinities, priorities);
        const VadMvDecodeThreadSettings& s = VadMv_GetDecodeThreadSettings();
        EXPECT_EQ(s.count, c.stored) << c.count;
        EXPECT_EQ(s.processorMask, c.mask) << c.count;
        EXPECT_EQ(s.explicitlySet, 1);
        // With a count of 0 there is no last entry, and the index would be -1.
        if (c.stored) {
            EXPECT_EQ(s.affinities[c.stored - 1], affinities[c.stored - 1]);
        }
    }
}

} // namespace
} // namespace Rediduduv
