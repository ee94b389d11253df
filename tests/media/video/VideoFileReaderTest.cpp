// The engine's file readers over the real file opener: the synchronous reader, the queued reader
// on the shared reader thread (its start and stop with the readers, dropped requests, reads while
// reading is disabled) and the statuses both answer.
#include "media/video/VideoFileReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernel/file/File.h"
#include "rir/load/stream/FileOpener.h"

using namespace Rediduduv;
using namespace Rediduduv::Media;

namespace {

// Removes the test's file when the test is done with it.
struct TempFile {
    std::string path;
    ~TempFile() { std::remove(path.c_str()); }
};

// A file of n bytes whose byte i is (i * 7 + 3) & 0xFF.
std::string WriteFile(const std::string& name, size_t n) {
    const std::string path = ::testing::TempDir() + "video-reader-" + std::to_string(getpid()) + "-" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (size_t i = 0; i < n; ++i)
        std::fputc(int((i * 7 + 3) & 0xFF), f);
    std::fclose(f);
    return path;
}

bool BytesMatch(const std::vector<uint8_t>& got, size_t from, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (got[i] != uint8_t(((from + i) * 7 + 3) & 0xFF))
            return false;
    return true;
}

// The real opener; an open of a path holding "gate" waits until the test opens the gate, and
// every opened path is recorded.
class GatedOpener : public RIr::FileOpener {
public:
    File* OpenFile(const char* path, int32_t flags, int32_t mode) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            opened.push_back(path);
            if (std::string(path).find("gate") != std::string::npos) {
                waiting = true;
                changed.notify_all();
                changed.wait(lock, [this] { return open; });
            }
        }
        return RIr::FileOpener::OpenFile(path, flags, mode);
    }
    void WaitUntilBlocked() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return waiting; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    std::vector<std::string> Opened() {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool open = false;
    std::vector<std::string> opened;
};

struct Rig {
    explicit Rig(bool threaded) {
        opener = new GatedOpener;
        if (threaded)
            owner = AdoptRef<VideoReaderOwner>(new VideoReaderThread(nullptr, opener));
        else
            owner = AdoptRef<VideoReaderOwner>(new VideoFileReaderOwner(nullptr, opener));
        opener->Release();
    }
    // Every queued operation has run once this returns.
    void Settle() { owner->setReadingEnabled(owner->readingEnabled()); }
    Ptr<VideoReaderOwner> owner;
    GatedOpener* opener;
};

} // namespace

TEST(VideoFileReader, BothReadersAnswerTheSameStatusesAndBytes) {
    const TempFile pathFile{WriteFile("plain", 1000)};
    const std::string& path = pathFile.path;
    const std::string missing = ::testing::TempDir() + "video-reader-none/missing.zuz";
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "queued" : "synchronous");
        Rig rig(threaded);
        Ptr<VideoFileReaderBase> reader = AdoptRef(rig.owner->createReader());
        ASSERT_TRUE(reader);
        std::vector<uint8_t> buf(600);

        // A missing file fails all three statuses.
        reader->Open(missing.c_str());
        rig.Settle();
        EXPECT_EQ(reader->GetOpenStatus(), kVadMvIoFailed);
        EXPECT_EQ(reader->GetReadStatus(), kVadMvIoFailed);
        EXPECT_EQ(reader->GetCloseStatus(), kVadMvIoFailed);
        EXPECT_EQ(reader->GetFileSize(), -1);

        reader->Open(path.c_str());
        rig.Settle();
        EXPECT_EQ(reader->GetOpenStatus(), kVadMvIoDone);
        EXPECT_EQ(reader->GetFileSize(), 1000);

        // Step: seek (offset, origin) or -, read count -> size, first byte offset, status.
        const struct {
            int64_t offset;
            int32_t origin; // -1: no seek
            int64_t seekResult;
            int64_t count;
            int64_t size;
            size_t from;
        } steps[] = {
            {0, -1, 0, 300, 300, 0},
            {0, -1, 0, 300, 300, 300},
            {-100, kVadMvSeekCurrent, 500, 200, 200, 500}, // relative to where the last read ended
            {-50, kVadMvSeekEnd, 950, 600, 50, 950},       // clipped at the end
            {0, -1, 0, 10, 0, 1000},                       // at the end: nothing, not an error
            {10, kVadMvSeekStart, 10, 20, 20, 10},
        };
        for (const auto& s : steps) {
            if (s.origin >= 0) {
                EXPECT_EQ(reader->Seek(s.offset, s.origin), s.seekResult);
            }
            reader->Read(buf.data(), s.count);
            rig.Settle();
            EXPECT_EQ(reader->GetReadStatus(), kVadMvIoDone) << s.from;
            EXPECT_EQ(reader->GetReadSize(), s.size) << s.from;
            EXPECT_TRUE(BytesMatch(buf, s.from, size_t(s.size))) << s.from;
        }
        // Origin 1 counts from the last completed read, not from a seek still pending.
        reader->Seek(0, kVadMvSeekStart);
        EXPECT_EQ(reader->Seek(5, kVadMvSeekCurrent), 35);

        reader->Close();
        rig.Settle();
        EXPECT_EQ(reader->GetCloseStatus(), kVadMvIoDone);
        // A read after the close fails.
        reader->Read(buf.data(), 10);
        rig.Settle();
        EXPECT_EQ(reader->GetReadStatus(), kVadMvIoFailed);
    }
}

TEST(VideoFileReader, ReaderThreadLivesWhileReadersDo) {
    Rig rig(true);
    auto* thread = static_cast<VideoReaderThread*>(rig.owner.Get());
    EXPECT_FALSE(thread->threadRunning());
    VideoFileReaderBase* a = rig.owner->createReader();
    VideoFileReaderBase* b = rig.owner->createReader();
    EXPECT_TRUE(thread->threadRunning());
    EXPECT_EQ(rig.owner->readerCount(), 2u);
    a->Release();
    EXPECT_TRUE(thread->threadRunning());
    b->Release();
    EXPECT_FALSE(thread->threadRunning());
    EXPECT_EQ(rig.owner->readerCount(), 0u);
    // A fresh reader starts a fresh thread that serves it.
    const TempFile pathFile{WriteFile("again", 64)};
    const std::string& path = pathFile.path;
    Ptr<VideoFileReaderBase> c = AdoptRef(rig.owner->createReader());
    EXPECT_TRUE(thread->threadRunning());
    c->Open(path.c_str());
    rig.Settle();
    EXPECT_EQ(c->GetOpenStatus(), kVadMvIoDone);
    EXPECT_EQ(c->GetFileSize(), 64);
}

TEST(VideoFileReader, ReleasingAReaderDropsItsQueuedRequests) {
    const TempFile gateFile{WriteFile("gate", 32)};
    const std::string& gate = gateFile.path;
    const TempFile otherFile{WriteFile("other", 32)};
    const std::string& other = otherFile.path;
    Rig rig(true);
    Ptr<VideoFileReaderBase> busy = AdoptRef(rig.owner->createReader());
    VideoFileReaderBase* dropped = rig.owner->createReader();
    busy->Open(gate.c_str());
    rig.opener->WaitUntilBlocked(); // the thread is inside the first open
    dropped->Open(other.c_str());
    EXPECT_EQ(dropped->GetOpenStatus(), kVadMvIoBusy);
    dropped->Release();
    rig.opener->Open();
    rig.Settle();
    EXPECT_EQ(busy->GetOpenStatus(), kVadMvIoDone);
    EXPECT_EQ(rig.opener->Opened(), std::vector<std::string>{gate});
}

TEST(VideoFileReader, DisablingReadingCompletesQueuedReadsWithNothing) {
    const TempFile gateFile{WriteFile("gate2", 32)};
    const std::string& gate = gateFile.path;
    const TempFile pathFile{WriteFile("disabled", 4000)};
    const std::string& path = pathFile.path;
    Rig rig(true);
    Ptr<VideoFileReaderBase> reader = AdoptRef(rig.owner->createReader());
    Ptr<VideoFileReaderBase> blocker = AdoptRef(rig.owner->createReader());
    reader->Open(path.c_str());
    rig.Settle();
    ASSERT_EQ(reader->GetOpenStatus(), kVadMvIoDone);
    std::vector<uint8_t> buf(1000, 0xEE);
    blocker->Open(gate.c_str());
    rig.opener->WaitUntilBlocked();
    reader->Read(buf.data(), 1000); // queued behind the blocked open
    std::thread disabler([&] { rig.owner->setReadingEnabled(false); });
    while (rig.owner->readingEnabled())
        std::this_thread::yield();
    EXPECT_EQ(reader->GetReadStatus(), kVadMvIoBusy);
    rig.opener->Open();
    disabler.join(); // returns only once the read has run
    EXPECT_EQ(reader->GetReadStatus(), kVadMvIoDone);
    EXPECT_EQ(reader->GetReadSize(), 0);
    EXPECT_EQ(buf[0], 0xEE);
    // Enabled again, the same read delivers.
    rig.owner->setReadingEnabled(true);
    reader->Read(buf.data(), 1000);
    rig.Settle();
    EXPECT_EQ(reader->GetReadSize(), 1000);
    EXPECT_TRUE(BytesMatch(buf, 0, 1000));
}

TEST(VideoFileReader, SettlingNeverStallsUnderRandomLoads) {
    const TempFile pathFile{WriteFile("random", 1 << 16)};
    const std::string& path = pathFile.path;
    Rig rig(true);
    std::vector<Ptr<VideoFileReaderBase>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(AdoptRef(rig.owner->createReader()));
        readers.back()->Open(path.c_str());
    }
    rig.Settle();
    std::mt19937 random(1234);
    std::vector<uint8_t> buf(3 * 4096);
    for (int round = 0; round < 300; ++round) {
        const bool enabled = random() % 4 != 0;
        for (int i = 0; i < 3; ++i) {
            if (random() % 2) {
                readers[size_t(i)]->Seek(int64_t(random() % 60000), kVadMvSeekStart);
                readers[size_t(i)]->Read(buf.data() + i * 4096, int64_t(random() % 4096));
            }
        }
        if (random() % 3 == 0)
            std::this_thread::yield();
        rig.owner->setReadingEnabled(enabled);
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(readers[size_t(i)]->GetReadStatus(), kVadMvIoBusy) << round;
    }
}
