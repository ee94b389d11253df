// The plug-in's registration in MPV's table, its handle pool, conditions, error records and
// small operations; MPV handing an MPEG-2 stream to it once registered.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "movie/m2v/M2vContext.h"
#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvPlugin.h"
#include "support/FfmpegStreams.h"

using namespace Rediduduv;

namespace {

struct CodeLog {
    std::vector<uint32_t> seen;
    static void Record(void* self, uint32_t code) { static_cast<CodeLog*>(self)->seen.push_back(code); }
};

// A pool of its own, and MPV's table and the library callback as they were afterwards.
struct M2vLibrary : ::testing::Test {
    CodeLog library;
    std::vector<uint8_t> work;
    void Init(int32_t count, int32_t size) {
        work.assign(size_t(size) + 1, 0);
        // An unaligned start: the pool begins at the next multiple of 128.
        ASSERT_EQ(M2V_Init(count, work.data() + 1, size), 0);
        M2V_SetLibraryErrorCallback(&CodeLog::Record, &library);
    }
    ~M2vLibrary() override {
        M2V_SetLibraryErrorCallback(nullptr, nullptr);
        for (int i = 0; i < 16; ++i)
            M2V_SetCond(nullptr, i, 0);
        MPV_GetPluginTable() = MpvPluginTable{};
        // No pool is left over a work area this test frees.
        M2V_Init(8, nullptr, 0);
    }
};

} // namespace

TEST_F(M2vLibrary, RegistrationFillsEverySlotAndTheFlag) {
    MPV_GetPluginTable() = MpvPluginTable{};
    EXPECT_EQ(MPV_IsPluginRegistered(), 0);
    EXPECT_EQ(vadMvPly_IsMpeg2Attached(), 0);
    vadMvPly_AttachMpeg2Decoder();
    EXPECT_EQ(vadMvPly_IsMpeg2Attached(), 1);
    const MpvPluginTable& t = MPV_GetPluginTable();
    EXPECT_EQ(t.skipToPictureStart, &M2V_SkipToPicture);
    EXPECT_EQ(t.setErrorCallback, &M2V_SetErrorCallback);
    EXPECT_EQ(t.decodeFrm, &M2V_DecodePicture);
    EXPECT_EQ(t.getBitRate, &M2V_GetBitRate);
    EXPECT_EQ(t.canDecodeSequence, &M2V_IsMpeg2Stream);
    EXPECT_EQ(t.setCond, &M2V_SetCond);
    EXPECT_EQ(t.requestStop, &M2V_RequestStop);
    EXPECT_EQ(t.getGopFlags, &M2V_GetGopFlags);
    EXPECT_EQ(t.getUserData, &M2V_GetUserData);
    EXPECT_EQ(t.decodeHeaders, &M2V_DecodeHeaders);
    EXPECT_EQ(t.destroy, &M2V_Destroy);
    EXPECT_EQ(t.create, &M2V_Create);
    EXPECT_EQ(t.getVersionString, &M2V_GetVersionString);
    EXPECT_EQ(t.getErrorInfo, &M2V_GetErrorRecord);
    EXPECT_EQ(t.setUserDataBuffer, &M2V_SetUserDataBuffer);
    EXPECT_EQ(t.finish, &M2V_Finish);
    EXPECT_EQ(t.init, &M2V_Init);
    EXPECT_EQ(t.registered, 1);
    EXPECT_EQ(t.setMacroblockCallback, &M2V_SetMacroblockCallback);
    EXPECT_EQ(t.setUserDataSink, &M2V_SetUserDataSink);
    EXPECT_EQ(t.getPicAtr, &M2V_GetPicAtr);
    EXPECT_EQ(t.getVbvInfo, &M2V_GetVbvParams);
    // The flag sits after the seventeenth slot, as MPV's table lays it out.
    EXPECT_EQ(offsetof(MpvPluginTable, registered), 17 * sizeof(void*));
    // Again: the same values.
    const MpvPluginTable before = t;
    M2V_RegisterPlugin();
    EXPECT_EQ(std::memcmp(&before, &t, sizeof t), 0);
    EXPECT_EQ(std::string(M2V_GetVersionString()), "\nVAD M2V/PCx64 Ver.2.079 Build:Jun  1 2016 13:19:10\n");
}

TEST_F(M2vLibrary, MpvHandsMpegTwoStreamsOverOnlyOnceRegistered) {
    std::string error;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "3", "-c:v", "mpeg2video", "-b:v", "900k",
         "-maxrate", "900k", "-bufsize", "1835k", "-f", "mpeg2video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    std::vector<uint8_t> mpvWork(size_t(17) * 8192 + 127);
    const MpvChunk chunk{stream.data(), int32_t(stream.size())};
    int32_t consumed = 0;
    for (int registered = 0; registered < 2; ++registered) {
        SCOPED_TRACE(registered);
        MPV_GetPluginTable() = MpvPluginTable{};
        if (registered)
            M2V_RegisterPlugin();
        ASSERT_EQ(MPV_Init(16, mpvWork.data()), 0);
        MpvHandle* h = MPV_Create();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->pluginObject != nullptr, registered == 1);
        EXPECT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), registered ? 0 : -1);
        if (registered) {
            // The plug-in's record and values answer MPV's queries.
            EXPECT_EQ(h->picAtr.horizontalSize, 176);
            EXPECT_EQ(h->picAtr.verticalSize, 144);
            EXPECT_EQ(h->picAtr.plugin16, 1) << "chroma_format";
            EXPECT_EQ(h->picAtr.pictureCodingType, 1);
            EXPECT_EQ(h->bitRate, 900000 / 400);
            int32_t bytes = 0, delay = 0, third = 0;
            MPV_GetVbvInfo(h, &bytes, &delay, &third);
            EXPECT_EQ(bytes, 229376) << "vbv_buffer_size 112";
            // MPV's conditions reach the plug-in handle.
            MPV_SetCond(h, 11, 2);
            EXPECT_EQ(h->pluginObject->conditions[11], 2);
            MPV_SetCond(nullptr, 12, 3);
            EXPECT_EQ(h->pluginObject->conditions[12], 3);
            EXPECT_EQ(M2V_GetDefaultCond(12), 3);
            MPV_SetCond(nullptr, 12, 0);
            MPV_RequestStop(h);
            EXPECT_EQ(h->pluginObject->stopFlag, 1);
        }
        MPV_Destroy(h);
        MPV_Finish();
    }
}

TEST_F(M2vLibrary, PoolHandlesAndConditions) {
    // 256 contexts in 0x200080 bytes: 32 handles, the 33rd creation fails.
    Init(256, 0x200080);
    EXPECT_EQ(M2V_GetHandleCount(), 32);
    std::vector<M2vContext*> made;
    while (M2vContext* h = M2V_Create(nullptr))
        made.push_back(h);
    EXPECT_EQ(made.size(), 32u);
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i], M2V_GetContext(int32_t(i) * 8)) << "every eighth context is a handle";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(made[i]) % 128, 0u);
    }
    EXPECT_EQ(reinterpret_cast<uint8_t*>(made[1]) - reinterpret_cast<uint8_t*>(made[0]), 8 * 8192);
    EXPECT_TRUE(library.seen.empty()) << "an exhausted pool reports nothing";
    // Less room lowers the count to what fits: 100 contexts' worth holds 12 handles.
    Init(256, 100 * 8192 + 128);
    EXPECT_EQ(M2V_GetHandleCount(), 12);
    Init(16, 16 * 8192 + 127);
    EXPECT_EQ(M2V_GetHandleCount(), 1);
    // Counts that are no multiple of 8, and work areas below 128 bytes, make no handles.
    std::vector<uint8_t> small(4096);
    library.seen.clear();
    EXPECT_EQ(uint32_t(M2V_Init(12, small.data(), 4096)), kM2vErrInitArguments);
    EXPECT_EQ(M2V_GetHandleCount(), 0);
    EXPECT_EQ(uint32_t(M2V_Init(8, small.data(), 127)), kM2vErrInitArguments);
    EXPECT_EQ(uint32_t(M2V_Init(8, nullptr, 4096)), kM2vErrInitArguments);
    EXPECT_EQ(M2V_Create(nullptr), nullptr);

    Init(16, 2 * 8 * 8192 + 128);
    ASSERT_EQ(M2V_GetHandleCount(), 2);
    // Library defaults reach handles in use and later ones, never free ones.
    M2vContext* a = M2V_Create(reinterpret_cast<void*>(0x1234));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->workerPool, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(a->macroblockInterval, 0x7fffffff);
    EXPECT_EQ(a->d.hp.chromaFormat, 1);
    EXPECT_EQ(a->d.hp.brokenLink, 1);
    EXPECT_EQ(a->d.hp.colourPrimaries, 255);
    EXPECT_EQ(a->picAtr.plugin15, 3);
    M2vContext* free = M2V_GetContext(8);
    EXPECT_EQ(M2V_SetCond(nullptr, 13, 0x55), 0x55);
    EXPECT_EQ(a->conditions[13], 0x55);
    EXPECT_EQ(free->conditions[13], 0) << "free handles take the defaults when created";
    M2vContext* b = M2V_Create(nullptr);
    EXPECT_EQ(b, free);
    EXPECT_EQ(b->conditions[13], 0x55);
    EXPECT_EQ(M2V_SetCond(a, 1, 7), 7);
    EXPECT_EQ(a->conditions[1], 7);
    EXPECT_EQ(b->conditions[1], 0);
    // Indexes outside 0..15: our code, nothing written anywhere.
    CodeLog perHandle;
    EXPECT_EQ(M2V_SetErrorCallback(a, &CodeLog::Record, &perHandle), 0);
    const std::vector<int32_t> before(a->conditions, a->conditions + 16);
    EXPECT_EQ(uint32_t(M2V_SetCond(a, 16, 1)), kM2vErrBadArgument);
    EXPECT_EQ(uint32_t(M2V_SetCond(a, -1, 1)), kM2vErrBadArgument);
    EXPECT_EQ(std::vector<int32_t>(a->conditions, a->conditions + 16), before);
    EXPECT_EQ(perHandle.seen, (std::vector<uint32_t>{kM2vErrBadArgument, kM2vErrBadArgument}));
    library.seen.clear();
    EXPECT_EQ(uint32_t(M2V_SetCond(nullptr, 99, 1)), kM2vErrBadArgument);
    EXPECT_EQ(library.seen, (std::vector<uint32_t>{kM2vErrBadArgument}));
    // The error record: 0 is stored and calls nobody.
    EXPECT_EQ(M2V_ReportError(a, 0), 0);
    MpvErrorRecord record{};
    EXPECT_EQ(M2V_GetErrorRecord(a, &record), 0);
    EXPECT_EQ(record.lastCode, 0);
    EXPECT_EQ(perHandle.seen.size(), 2u);

    // A destroyed handle fails every validation, each with its code, to the library record.
    EXPECT_EQ(M2V_Destroy(b), 0);
    library.seen.clear();
    int32_t v = 0;
    uint8_t atr[128];
    std::vector<uint32_t> want;
    auto expect = [&](int32_t got, uint32_t code) {
        EXPECT_EQ(uint32_t(got), code);
        want.push_back(code);
    };
    expect(M2V_Destroy(b), kM2vErrDestroyBadHandle);
    expect(M2V_SetCond(b, 1, 1), kM2vErrSetCondBadHandle);
    expect(M2V_SetErrorCallback(b, nullptr, nullptr), kM2vErrSetCallbackBadHandle);
    expect(M2V_GetErrorRecord(b, &record), kM2vErrGetErrorRecordBadHandle);
    expect(M2V_DecodePicture(b, nullptr, nullptr), kM2vErrPictureBadHandle);
    expect(M2V_SkipToPicture(b, nullptr), kM2vErrSkipBadHandle);
    expect(M2V_DecodeHeaders(b, nullptr), kM2vErrHeadersBadHandle);
    expect(M2V_GetPicAtr(b, atr), kM2vErrHeadersBadHandle);
    expect(M2V_GetBitRate(b, &v), kM2vErrBitRateBadHandle);
    expect(M2V_GetGopFlags(b, &v, &v), kM2vErrGopFlagsBadHandle);
    expect(M2V_GetVbvParams(b, &v, &v, &v), kM2vErrVbvBadHandle);
    expect(M2V_RequestStop(b), kM2vErrStopBadHandle);
    expect(M2V_Destroy(nullptr), kM2vErrDestroyBadHandle);
    EXPECT_EQ(library.seen, want);
    EXPECT_EQ(uint32_t(M2V_GetLibraryErrorRecord().lastCode), kM2vErrDestroyBadHandle);
    EXPECT_EQ(b->conditions[1], 0) << "nothing else happened";
    // The operations that take the handle on trust refuse null, with our code.
    library.seen.clear();
    EXPECT_EQ(uint32_t(M2V_SetMacroblockCallback(nullptr, 1, nullptr, nullptr)), kM2vErrBadArgument);
    EXPECT_EQ(uint32_t(M2V_SetUserDataSink(nullptr, 0, nullptr, nullptr, nullptr)), kM2vErrBadArgument);
    EXPECT_EQ(uint32_t(M2V_SetUserDataBuffer(nullptr, nullptr, 0)), kM2vErrBadArgument);
    EXPECT_EQ(uint32_t(M2V_GetUserData(nullptr, nullptr, nullptr)), kM2vErrBadArgument);
    EXPECT_EQ(library.seen.size(), 4u);
    // A user-data level outside 0..3 writes no sink.
    const M2vUserDataSink sinksBefore = a->sinks[3];
    EXPECT_EQ(uint32_t(M2V_SetUserDataSink(a, 4, reinterpret_cast<SjObject*>(8), nullptr, nullptr)),
              kM2vErrBadArgument);
    EXPECT_EQ(uint32_t(M2V_SetUserDataSink(a, -1, reinterpret_cast<SjObject*>(8), nullptr, nullptr)),
              kM2vErrBadArgument);
    EXPECT_EQ(a->sinks[3].joint, sinksBefore.joint);
    EXPECT_EQ(M2V_SetMacroblockCallback(a, 5, nullptr, &v), 0);
    EXPECT_EQ(a->macroblockInterval, 5);
    EXPECT_EQ(a->macroblockArgument, &v);
    // Created again: a clean handle with the defaults.
    M2vContext* c = M2V_Create(nullptr);
    EXPECT_EQ(c, b);
    EXPECT_EQ(c->stopFlag, 0);
    EXPECT_EQ(c->conditions[13], 0x55);
}

TEST(M2vStreamProbe, OnlyASequenceHeaderFollowedByASequenceExtension) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t want;
    };
    const Case cases[] = {
        {{0, 0, 1, 0xB3, 1, 2, 3, 0, 0, 1, 0xB5, 0x14}, 1},
        {{9, 9, 0, 0, 1, 0xB3, 1, 0, 0, 1, 0xB5, 0x10, 7}, 1},
        {{0, 0, 1, 0xB3, 1, 2, 3, 0, 0, 1, 0xB8, 0x14}, 0},  // MPEG-1: a GOP follows
        {{0, 0, 1, 0xB3, 1, 2, 3, 0, 0, 1, 0x00, 0x14}, 0},  // a picture follows
        {{0, 0, 1, 0xB3, 1, 2, 3, 0, 0, 1, 0xB5, 0x24}, 0},  // a sequence display extension
        {{0, 0, 1, 0xB3}, 0},                                // ends after the start code
        {{0, 0, 1, 0xB3, 0, 0, 1, 0xB5}, 0},                 // no identifier byte
        {{0, 0, 1, 0xB5, 0x14, 0, 0, 1, 0xB3}, 0},           // no sequence header first
        {{}, 0},
    };
    for (const Case& c : cases) {
        // Each buffer exactly as long as its bytes: nothing past it is read.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[c.bytes.size()]);
        if (!c.bytes.empty())
            std::memcpy(copy.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(M2V_IsMpeg2Stream(copy.get(), int32_t(c.bytes.size())), c.want) << c.bytes.size();
    }
    EXPECT_EQ(M2V_IsMpeg2Stream(nullptr, 8), 0);
}

TEST_F(M2vLibrary, AnMpvHandleWithoutAPluginHandleSetsOnlyItsOwnConditions) {
    MPV_GetPluginTable() = MpvPluginTable{};
    M2V_RegisterPlugin();
    std::vector<uint8_t> mpvWork(size_t(17) * 8192 + 127);
    ASSERT_EQ(MPV_Init(16, mpvWork.data()), 0);
    // Use up the plug-in's pool, then make an MPV handle that gets none.
    std::vector<M2vContext*> taken;
    while (M2vContext* c = M2V_Create(nullptr))
        taken.push_back(c);
    MpvHandle* h = MPV_Create();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->pluginObject, nullptr);
    EXPECT_EQ(MPV_SetCond(h, 12, 3), 0);
    EXPECT_EQ(M2V_GetDefaultCond(12), 0) << "the plug-in's defaults stay";
    EXPECT_EQ(taken.front()->conditions[12], 0) << "and so do its handles";
    MPV_Destroy(h);
    MPV_Finish();
}
