// The older stream joint library: a memory block read as a stream and ungot, the ring with its
// mirrored extra area and put callback, the identifier texts for null and retired objects, the
// default error callbacks, the bounded pool and the work-area and ring-size checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "movie/engine/ReportRecorder.h"
#include "movie/engine/base/SjLib.h"

namespace Rediduduv {
namespace {

struct SjLibrary {
    SjLibrary() {
        SJMEM_Init();
        SJRBF_Init();
    }
    ~SjLibrary() {
        SJRBF_Finish();
        SJMEM_Finish();
    }
};

// The data count runs 100, 40, 0, 40, 45 and back to 100 as chunks are taken, ungot and the joint
// is reset.
TEST(SjMem, ReadsTheBlockOnceAndTakesBackTheLastChunk) {
    SjLibrary library;
    VadTest::ReportRecorder reports;
    uint8_t block[100];
    SjObject* sj = SJMEM_Create(block, sizeof block);
    ASSERT_NE(sj, nullptr);
    EXPECT_EQ(0, std::memcmp(sj->ops->getUuid(sj), kSjMemUuid, 16));
    const uint8_t uuid[16] = {0x41, 0xee, 0x9e, 0xdd, 0x79, 0x16, 0xd2, 0x11,
                              0x93, 0x6c, 0x00, 0x60, 0x08, 0x94, 0x48, 0xbc};
    EXPECT_EQ(0, std::memcmp(kSjMemUuid, uuid, 16));
    VadSjChunk c;
    sj->ops->getChunk(sj, 0, 10, &c);
    EXPECT_EQ(c.size, 0u);
    sj->ops->getChunk(sj, 1, 60, &c);
    EXPECT_EQ(c.data, block);
    EXPECT_EQ(c.size, 60u);
    // The start value of -1 shows that a refused request still writes the available amount, here
    // 100 - 60 = 40.
    int32_t available = -1;
    EXPECT_EQ(sj->ops->isGetChunk(sj, 1, 50, &available), 0);
    EXPECT_EQ(available, 40);
    EXPECT_EQ(sj->ops->isGetChunk(sj, 1, 40, &available), 1);
    VadSjChunk rest;
    // A request beyond the end is cut to what remains, so 1000 becomes 40.
    sj->ops->getChunk(sj, 1, 1000, &rest);
    EXPECT_EQ(rest.data, block + 60);
    EXPECT_EQ(rest.size, 40u);
    // Read to the end: an empty chunk.
    VadSjChunk none;
    sj->ops->getChunk(sj, 1, 10, &none);
    EXPECT_EQ(none.size, 0u);
    EXPECT_EQ(sj->ops->getNumData(sj, 1), 0);
    // The last chunk goes back quietly; a chunk that does not end at the read point is an error.
    sj->ops->ungetChunk(sj, 1, &rest);
    EXPECT_EQ(sj->ops->getNumData(sj, 1), 40);
    EXPECT_TRUE(reports.texts.empty());
    VadSjChunk wrong{block + 3, 5};
    // The read point is at 60 but this chunk ends at 8. The mismatch is reported, yet the count
    // still grows by the chunk's 5 bytes, from 40 to 45.
    sj->ops->ungetChunk(sj, 1, &wrong);
    // Puts to the data line are ignored; other lines are errors and empty the chunk.
    sj->ops->putChunk(sj, 1, &c);
    EXPECT_EQ(sj->ops->getNumData(sj, 1), 45);
    sj->ops->putChunk(sj, 2, &c);
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"SJMEM Error", "SJMEM Error"}));
    // Reset puts the read point back at the start of the block, whatever the earlier ungets did to
    // the count.
    sj->ops->reset(sj);
    EXPECT_EQ(sj->ops->getNumData(sj, 1), 100);
    sj->ops->destroy(sj);
}

TEST(SjMem, NullAndRetiredObjectsReportTheirOperationsIdentifiers) {
    SjLibrary library;
    VadTest::ReportRecorder reports;
    uint8_t block[4];
    SjObject* sj = SJMEM_Create(block, sizeof block);
    ASSERT_NE(sj, nullptr);
    // The table is saved while the object is live, so the calls after destroy do not have to read
    // it through the retired object.
    const SjOps* ops = sj->ops;
    ops->destroy(sj);
    VadSjChunk c{block, 1};
    int32_t available;
    ops->getChunk(sj, 1, 1, &c);
    ops->putChunk(sj, 1, &c);
    ops->ungetChunk(sj, 1, &c);
    ops->getNumData(sj, 1);
    ops->isGetChunk(sj, 1, 1, &available);
    ops->reset(sj);
    ops->getUuid(sj);
    ops->entryErrFunc(sj, nullptr, nullptr);
    ops->destroy(sj);
    SJMEM_GetBufPtr(sj);
    SJMEM_GetBufSize(sj);
    ops->getChunk(nullptr, 1, 1, &c);
    ops->destroy(nullptr);
    // The expected texts follow the order of the calls above. The same operation has different
    // identifiers for the two cases: getChunk gives 242 for a retired object and 241 for null.
    const std::string invalid = " : Specified handle is invalid.", null = " : NULL pointer is passed.";
    EXPECT_EQ(reports.texts, (std::vector<std::string>{
                                 "E2004090242" + invalid, "E2004090244" + invalid, "E2004090246" + invalid,
                                 "E2004090240" + invalid, "E2004090248" + invalid, "E2004090238" + invalid,
                                 "E2004090234" + invalid, "E2004090236" + invalid, "E2004090232" + invalid,
                                 "E2004090250" + invalid, "E2004090252" + invalid, "E2004090241" + null,
                                 "E2004090231" + null}));
}

// A full pool refuses the next object, and a freed slot is handed out again at the same address.
// The pointer stored at index 17 is therefore valid once more, and the last loop destroys each
// object exactly once.
TEST(SjMem, ThePoolHoldsOneHundredTwentyEightObjects) {
    SjLibrary library;
    uint8_t block[1];
    std::vector<SjObject*> objects;
    for (int i = 0; i < kSjMemPoolSize; ++i) {
        objects.push_back(SJMEM_Create(block, 1));
        ASSERT_NE(objects.back(), nullptr) << i;
    }
    EXPECT_EQ(SJMEM_Create(block, 1), nullptr);
    objects[17]->ops->destroy(objects[17]);
    EXPECT_EQ(SJMEM_Create(block, 1), objects[17]);
    for (SjObject* sj : objects)
        sj->ops->destroy(sj);
}

// The callback gets its log through the user pointer, so the log has to outlive the puts that
// reach it.
struct PutLog {
    std::vector<uint32_t> sizes;
    static void Record(void* user, VadSjChunk* chunk) {
        static_cast<PutLog*>(user)->sizes.push_back(chunk->size);
    }
};

TEST(SjRbf, TheRingMirrorsItsStartAndCallsBackBeforeEveryDataPut) {
    SjLibrary library;
    VadTest::ReportRecorder reports;
    // The spare byte leaves a full work area at work + 1, and the alignment makes that address
    // certainly odd.
    alignas(8) uint8_t work[kSjRbfWorkSize + 1];
    // A 115-byte area is too short; 116 bytes at an odd address still hold the object.
    EXPECT_EQ(SJRBF_Create(work, kSjRbfWorkSize - 1), nullptr);
    EXPECT_EQ(SJRBF_Create(nullptr, kSjRbfWorkSize), nullptr);
    SjObject* sj = SJRBF_Create(work + 1, kSjRbfWorkSize);
    ASSERT_NE(sj, nullptr);
    EXPECT_EQ(0, std::memcmp(sj->ops->getUuid(sj), kSjRbfUuid, 16));
    const uint8_t uuid[16] = {0x81, 0x9e, 0x9a, 0x3b, 0xbb, 0x0d, 0xd2, 0x11,
                              0xa6, 0xbf, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(kSjRbfUuid, uuid, 16));
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"E2005120202 : Work area size is too short.",
                                                       "E2005120201 : NULL pointer is passed."}));
    reports.texts.clear();

    // The 64 extra bytes lie directly behind the 1024 of the ring, so a chunk can run past the
    // ring's end without a break.
    static uint8_t buffer[1024 + 64];
    SJRBF_SetBuffer(sj, buffer, 1024, 64);
    PutLog log;
    SJRBF_EntryPutFunc(sj, 1, PutLog::Record, &log);
    EXPECT_EQ(sj->ops->getNumData(sj, 0), 1024);
    VadSjChunk c;
    // Passing 1000 bytes through both lines empties the ring again but moves both positions to
    // 1000, close to the end.
    sj->ops->getChunk(sj, 0, 1000, &c);
    sj->ops->putChunk(sj, 1, &c);
    sj->ops->getChunk(sj, 1, 1000, &c);
    sj->ops->putChunk(sj, 0, &c);
    int32_t available;
    // All 1024 bytes are free, but one piece can hold only the 24 left before the end plus the 64
    // extra, which is 88.
    EXPECT_EQ(sj->ops->isGetChunk(sj, 0, 200, &available), 0);
    EXPECT_EQ(available, 88);
    sj->ops->getChunk(sj, 0, 200, &c);
    ASSERT_EQ(c.size, 88u);
    for (uint32_t i = 0; i < c.size; ++i)
        c.data[i] = uint8_t(i + 1);
    sj->ops->putChunk(sj, 1, &c);
    // Bytes from index 24 of the chunk landed in the extra area, and the put copied them to the
    // ring's start. So buffer[0] holds the value written at index 24, which is 25.
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(buffer[i], uint8_t(24 + i + 1)) << i;
    EXPECT_EQ(log.sizes, (std::vector<uint32_t>{1000, 88}));
    // The flow counters add up and do not wrap with the ring: 1000 + 88 = 1088, more than its
    // size.
    EXPECT_EQ(SJRBF_GetFlowCount(sj, 0, 0), 1088);
    EXPECT_EQ(SJRBF_GetFlowCount(sj, 1, 1), 1088);
    // An unget that does not match the position is an error and changes only the got-counter.
    VadSjChunk d;
    // The huge request is cut to the 88 bytes waiting, which come as one piece although they cross
    // the ring's end.
    sj->ops->getChunk(sj, 1, 0x7FFFFFFF, &d);
    EXPECT_EQ(d.size, 88u);
    VadSjChunk early{buffer + 10, 20};
    // The read position is 1088 modulo 1024, or 64, while this chunk ends at 30.
    sj->ops->ungetChunk(sj, 1, &early);
    EXPECT_EQ(sj->ops->getNumData(sj, 1), 0);
    EXPECT_EQ(SJRBF_GetFlowCount(sj, 1, 0), 1088 - 20);
    // This chunk ends at 1000 + 88, which wraps to 64 and matches the read position, so all 88
    // bytes are readable again.
    sj->ops->ungetChunk(sj, 1, &d);
    EXPECT_EQ(sj->ops->getNumData(sj, 1), 88);
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"SJRBF Parameter Error"}));
    sj->ops->getNumData(sj, 2);
    SJRBF_EntryPutFunc(sj, 0, PutLog::Record, &log);
    EXPECT_EQ(reports.texts.size(), 3u);
    EXPECT_EQ(SJRBF_GetBufPtr(sj), buffer);
    EXPECT_EQ(SJRBF_GetBufSize(sj), 1024);
    EXPECT_EQ(SJRBF_GetXtrSize(sj), 64);
    const SjOps* ops = sj->ops;
    ops->destroy(sj);
    reports.texts.clear();
    ops->getChunk(sj, 0, 1, &c);
    SJRBF_GetFlowCount(sj, 0, 0);
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"E2004090212 : Specified handle is invalid.",
                                                       "E2004090230 : Specified handle is invalid."}));
}

// The refused buffer is not stored, and the object remains usable enough to report later calls and
// be destroyed.
TEST(SjRbf, ARingWithoutSizeIsRefusedNotDividedBy) {
    SjLibrary library;
    VadTest::ReportRecorder reports;
    alignas(8) uint8_t work[kSjRbfWorkSize];
    SjObject* sj = SJRBF_Create(work, sizeof work);
    ASSERT_NE(sj, nullptr);
    uint8_t buffer[16];
    SJRBF_SetBuffer(sj, buffer, 0, 16);
    EXPECT_EQ(SJRBF_GetBufPtr(sj), nullptr);
    // The preset size of 4 shows that the failing getChunk empties the chunk instead of leaving it
    // untouched.
    VadSjChunk c{buffer, 4};
    sj->ops->getChunk(sj, 1, 4, &c);
    EXPECT_EQ(c.size, 0u);
    VadSjChunk back{buffer, 4};
    sj->ops->ungetChunk(sj, 0, &back);
    // The three reports come from SetBuffer, getChunk and ungetChunk, in that order.
    EXPECT_EQ(reports.texts,
              (std::vector<std::string>{"SJRBF Parameter Error", "E2004090219 : Illegal buffer size.",
                                        "E2004090220 : Illegal buffer size."}));
    sj->ops->destroy(sj);
}

} // namespace
} // namespace Rediduduv
