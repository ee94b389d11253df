/*
 * Exercises the file classes against real files in a temporary folder and against plain memory.
 * Disk tests write or read the raw bytes through the standard library as well, so an error in the
 * file classes cannot hide itself by cancelling out. Buffering is observed by placing a recording
 * wrapper between the buffer and the file below it. Seeks take an origin of 0 for the start, 1 for
 * the current position and 2 for the end. Failed reads, writes and seeks on a closed disk file
 * give -1, while reaching the end gives a short count or 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/file/BufferedFile.h"
#include "kernel/file/CRuntimeFile.h"
#include "kernel/file/MemoryFile.h"
#include "kernel/ref/Ptr.h"
#include "kernel/file/SystemFile.h"

using namespace Rediduduv;
namespace fs = std::filesystem;

namespace {

// Records what passes to the wrapped file, to see what the buffering layer asks of it.
class CountingFile : public DelegatingFile {
public:
    explicit CountingFile(File* file) : DelegatingFile(file) {}
    std::vector<int32_t> reads;
    std::vector<int32_t> writes;
    // Records the size asked for, before the call goes on, so a read cut short by the end of the
    // file still shows its full request.
    int32_t ReadBytes(void* destination, int32_t count) override {
        reads.push_back(count);
        return DelegatingFile::ReadBytes(destination, count);
    }
    int32_t WriteBytes(const void* bytes, int32_t count) override {
        writes.push_back(count);
        return DelegatingFile::WriteBytes(bytes, count);
    }
};

// Multiplying by 131 alone would repeat every 256 bytes, and a read that is off by a whole block
// would go unnoticed. Adding i >> 8 changes each block: byte 0 is 0, byte 256 is 1.
std::vector<uint8_t> FileTestPattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t((i * 131 + (i >> 8)) & 0xFF);
    return bytes;
}

class FileTest : public testing::Test {
protected:
    void SetUp() override {
        // Counts the fixtures of this process, so tests that run one after another get different
        // folders even if the fixture's address is reused.
        static std::atomic<int> serial{0};
        dir_ = fs::temp_directory_path() /
               ("rd_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                std::to_string(serial++) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        // Leftovers under the same name are cleared first, because several tests depend on files
        // not existing yet.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error-code overloads keep cleanup from throwing, for example when there is no
        // locked.bin whose permissions could be restored.
        std::error_code ec;
        fs::permissions(dir_ / "locked.bin", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    void WriteRaw(const std::string& name, const std::vector<uint8_t>& bytes) {
        // Lets a name contain folders, as in "Data/Sub Dir/Movie.swf".
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> ReadRaw(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        // A file that cannot be opened gives an empty vector, so callers compare size or content
        // to notice it.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

} // namespace

TEST(CRuntimeFile, OpenFlagsChooseTheStreamMode) {
    struct Case {
        int32_t flags;
        const char* mode;
    };
    // Bit 4 selects "w" and wins over bit 8, which selects "a": 14 contains both and gives "wb".
    // In these two modes bit 1 adds the "+". Without either bit, bit 2 gives "r+b", because a C
    // stream opened with "wb" would empty an existing file. The bit 0x20 has no effect on the
    // mode.
    for (Case c : {Case{1, "rb"}, Case{0x21, "rb"}, Case{2, "r+b"}, Case{3, "r+b"}, Case{0x22, "r+b"},
                   Case{14, "wb"}, Case{15, "w+b"}, Case{4, "wb"}, Case{8, "ab"}, Case{11, "a+b"}}) {
        EXPECT_STREQ(CRuntimeFile::ModeForFlags(c.flags), c.mode) << c.flags;
    }
}

TEST_F(FileTest, MissingPathGivesAClosedFileThatFails) {
    SystemFile file;
    EXPECT_FALSE(file.Open(PathOf("missing.bin").c_str()));
    EXPECT_FALSE(file.IsOpen());
    // The reason has to remain readable although the object holds no open file.
    EXPECT_EQ(file.LastError(), File::Error_FileNotFound);
    char byte;
    EXPECT_EQ(file.ReadBytes(&byte, 1), -1);
    EXPECT_EQ(file.WriteBytes(&byte, 1), -1);
    EXPECT_EQ(file.SeekTo(0, 0), -1);
    // Length reports 0 here, unlike the calls above that report -1.
    EXPECT_EQ(file.Length(), 0);
    EXPECT_FALSE(file.Close());
}

TEST_F(FileTest, DeniedAccessIsReportedAsSuch) {
    // Failures no privilege gets past: a folder where a file is expected, a path under a file.
    fs::create_directory(dir_ / "folder.bin");
    WriteRaw("plain.bin", {1, 2, 3});
    struct Case {
        const char* name;
        int32_t flags;
        int32_t error;
    };
    // On some systems the C library opens a folder for reading without complaint and fails only at
    // the first read, so the expected error must come from the open itself. A path that runs
    // through a plain file counts as not found, even when creation is requested.
    for (Case c :
         {Case{"folder.bin", File::Open_Read, File::Error_AccessDenied},
          Case{"folder.bin", File::Open_Read | File::Open_Buffered, File::Error_AccessDenied},
          Case{"folder.bin", File::Open_Write | File::Open_Truncate | File::Open_Create,
               File::Error_AccessDenied},
          Case{"plain.bin/inner.bin", File::Open_Read, File::Error_FileNotFound},
          Case{"plain.bin/inner.bin", File::Open_Write | File::Open_Create, File::Error_FileNotFound}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
        SystemFile file(PathOf(c.name).c_str(), c.flags);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.LastError(), c.error);
        char byte = 0;
        EXPECT_EQ(file.ReadBytes(&byte, 1), -1);
    }
    // Some of these opens asked to create or truncate, and a failed one must leave what is on disk
    // untouched.
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.bin"));
    EXPECT_EQ(fs::file_size(dir_ / "plain.bin"), 3u);
}

TEST_F(FileTest, WritesAndReadsBackInEveryOpenForm) {
    const std::vector<uint8_t> data = FileTestPattern(30000);
    for (int32_t buffered : {0, int32_t(File::Open_Buffered)}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        std::string path = PathOf("data" + std::to_string(buffered) + ".bin");
        {
            SystemFile out(path.c_str(),
                           File::Open_Write | File::Open_Truncate | File::Open_Create | buffered);
            ASSERT_TRUE(out.IsOpen());
            EXPECT_TRUE(out.IsWritable());
            // Small, exact-fit and large writes, crossing the buffer in every way.
            size_t at = 0;
            // The buffer holds 8184 bytes. The first two pieces add up to 4096, the third passes
            // the buffer's end at 8193, 8184 matches its size exactly, and 13622 is larger than
            // it. Together they make 30000.
            for (size_t piece : {10u, 4086u, 4097u, 8184u, 1u, 13622u}) {
                ASSERT_EQ(out.WriteBytes(data.data() + at, int32_t(piece)), int32_t(piece));
                at += piece;
            }
            ASSERT_EQ(at, data.size());
            EXPECT_EQ(out.Position(), 30000);
            // Length must count bytes that are still waiting in the buffer, since nothing has been
            // flushed explicitly.
            EXPECT_EQ(out.Length(), 30000);
            EXPECT_TRUE(out.Close());
        }
        // Opened for writing without truncation, so the 30000 bytes are kept and can be patched
        // below.
        SystemFile in(path.c_str(), File::Open_Read | File::Open_Write | buffered);
        ASSERT_TRUE(in.IsOpen());
        EXPECT_EQ(in.Length(), 30000);
        std::vector<uint8_t> back(data.size());
        size_t at = 0;
        for (size_t piece : {100u, 5000u, 9000u, 15900u}) {
            ASSERT_EQ(in.ReadBytes(back.data() + at, int32_t(piece)), int32_t(piece));
            at += piece;
        }
        EXPECT_EQ(back, data);
        // Back into the middle, overwrite, and read on after the change of direction.
        EXPECT_EQ(in.SeekTo(1000, 0), 1000);
        const uint8_t patch[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        // A C stream needs a seek or flush between a write and a following read. The caller does
        // neither here, so the file class has to take care of it.
        EXPECT_EQ(in.WriteBytes(patch, 4), 4);
        uint8_t next[4];
        EXPECT_EQ(in.ReadBytes(next, 4), 4);
        // The patch covers bytes 1000 to 1003, so reading resumes at 1004 and ends at 1008.
        EXPECT_EQ(memcmp(next, data.data() + 1004, 4), 0);
        EXPECT_EQ(in.Position(), 1008);
        EXPECT_EQ(in.BytesLeft(), 30000 - 1008);
        // Closing comes before the raw check, because in the buffered form the patch may not have
        // reached the disk until then.
        EXPECT_TRUE(in.Close());
        std::vector<uint8_t> onDisk = ReadRaw("data" + std::to_string(buffered) + ".bin");
        ASSERT_EQ(onDisk.size(), data.size());
        EXPECT_EQ(memcmp(onDisk.data() + 1000, patch, 4), 0);
    }
}

TEST_F(FileTest, EndOfFileIsAShortReadNotAnError) {
    WriteRaw("short.bin", {1, 2, 3, 4, 5});
    for (int32_t flags : {int32_t(File::Open_Read), int32_t(File::Open_Read | File::Open_Buffered)}) {
        SystemFile file(PathOf("short.bin").c_str(), flags);
        ASSERT_TRUE(file.IsOpen());
        uint8_t buffer[16];
        // Asking for 16 of 5 bytes gives 5, and the next read gives 0. A caller can loop until 0
        // and treat only -1 as failure.
        EXPECT_EQ(file.ReadBytes(buffer, 16), 5);
        EXPECT_EQ(file.LastError(), 0);
        EXPECT_EQ(file.ReadBytes(buffer, 16), 0);
        EXPECT_EQ(file.LastError(), 0);
        EXPECT_EQ(file.BytesLeft(), 0);
    }
}

TEST_F(FileTest, BufferedReadsFillTheBufferOnceAndSeekInsideIt) {
    const std::vector<uint8_t> data = FileTestPattern(20000);
    WriteRaw("window.bin", data);
    Ptr<CRuntimeFile> disk = AdoptRef(new CRuntimeFile(PathOf("window.bin").c_str(), File::Open_Read));
    ASSERT_TRUE(disk->IsOpen());
    // The recorder sits below the buffer, so its lists show the requests the buffer passes on, not
    // those made by the test.
    Ptr<CountingFile> counting = AdoptRef(new CountingFile(disk));
    Ptr<BufferedFile> file = AdoptRef(new BufferedFile(counting));

    uint8_t small[100];
    EXPECT_EQ(file->ReadBytes(small, 100), 100);
    // A request for 100 bytes fetches a full buffer of 8184.
    EXPECT_EQ(counting->reads, std::vector<int32_t>({8184}));
    EXPECT_EQ(file->Position(), 100);
    EXPECT_EQ(file->SeekTo(50, 0), 50);
    EXPECT_EQ(file->SeekTo(8000, 0), 8000);
    // Relative seeks count from the logical position, not from where the wrapped file stands after
    // filling the buffer: 8000 - 7990 = 10.
    EXPECT_EQ(file->SeekTo(-7990, 1), 10);
    EXPECT_EQ(file->ReadBytes(small, 10), 10);
    EXPECT_EQ(memcmp(small, data.data() + 10, 10), 0);
    EXPECT_EQ(counting->reads.size(), 1u); // all inside the window

    // From the window's end a large read goes straight to the wrapped file.
    EXPECT_EQ(file->SeekTo(8184, 0), 8184);
    std::vector<uint8_t> big(10000);
    EXPECT_EQ(file->ReadBytes(big.data(), 10000), 10000);
    EXPECT_EQ(memcmp(big.data(), data.data() + 8184, 10000), 0);
    EXPECT_EQ(counting->reads, std::vector<int32_t>({8184, 10000}));
    EXPECT_EQ(file->Position(), 18184);
    EXPECT_EQ(file->BytesLeft(), 20000 - 18184);
    // For disk files an offset from the end is negative to go back: 20000 - 5 = 19995.
    EXPECT_EQ(file->SeekTo(-5, 2), 19995);
    EXPECT_EQ(file->ReadBytes(small, 100), 5);
    EXPECT_EQ(memcmp(small, data.data() + 19995, 5), 0);
    // A rejected seek leaves the position where the last read ended.
    EXPECT_EQ(file->SeekTo(-1, 0), -1);
    EXPECT_EQ(file->Position(), 20000);
}

TEST_F(FileTest, BufferedWritesCountBeforeTheyAreFlushed) {
    Ptr<CRuntimeFile> disk = AdoptRef(new CRuntimeFile(PathOf("new.bin").c_str(), 14));
    ASSERT_TRUE(disk->IsOpen());
    Ptr<CountingFile> counting = AdoptRef(new CountingFile(disk));
    Ptr<BufferedFile> file = AdoptRef(new BufferedFile(counting));
    EXPECT_EQ(file->WriteBytes("0123456789", 10), 10);
    // Ten bytes fit in the buffer, so the wrapped file has seen nothing yet, while Length and
    // Position already include them.
    EXPECT_TRUE(counting->writes.empty());
    EXPECT_EQ(file->Length(), 10);
    EXPECT_EQ(file->Position(), 10);
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(counting->writes, std::vector<int32_t>({10}));
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(ReadRaw("new.bin").size(), 10u);
}

TEST_F(FileTest, CopyFromMovesSixteenKilobyteChunks) {
    const std::vector<uint8_t> data = FileTestPattern(40000);
    MemoryFile source0("source", data.data(), int32_t(data.size()));
    Ptr<CountingFile> source = AdoptRef(new CountingFile(&source0));
    SystemFile target(PathOf("copy.bin").c_str(), 14);
    ASSERT_TRUE(target.IsOpen());
    EXPECT_EQ(target.CopyFrom(source, 40000), 40000);
    // 16384 + 16384 leaves 7232 of the 40000, and the last request is trimmed to that, so the copy
    // never takes more from the source than it was asked for.
    EXPECT_EQ(source->reads, std::vector<int32_t>({16384, 16384, 7232}));
    EXPECT_EQ(target.CopyFrom(source, 100), 0); // the source is exhausted
    target.Close();
    EXPECT_EQ(ReadRaw("copy.bin"), data);
    // The wrapper points at source0, which lives on the stack, so it is released while that object
    // still exists.
    source = nullptr;
}

TEST_F(FileTest, SeeksPastFourGigabytesInASparseFile) {
    // 5 * 2^30 + 123 = 5368709243, beyond what 32 bits can hold, signed or unsigned.
    const int64_t far = (int64_t(5) << 30) + 123;
    for (int32_t buffered : {0, int32_t(File::Open_Buffered)}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        std::string name = "sparse" + std::to_string(buffered) + ".bin";
        // The name is new in this folder, so truncating has to create the file even without the
        // create flag.
        SystemFile file(PathOf(name).c_str(),
                        File::Open_Read | File::Open_Write | File::Open_Truncate | buffered);
        ASSERT_TRUE(file.IsOpen());
        // Seeking far past the end is allowed. The write that follows leaves a gap, which file
        // systems with sparse files do not store.
        ASSERT_EQ(file.SeekTo64(far, 0), far);
        EXPECT_EQ(file.WriteBytes("end", 3), 3);
        EXPECT_EQ(file.Position64(), far + 3);
        EXPECT_EQ(file.Position(), -1); // does not fit the 32-bit form
        EXPECT_EQ(file.Length64(), far + 3);
        EXPECT_EQ(file.SeekTo64(-3, 2), far);
        char back[8] = {};
        EXPECT_EQ(file.ReadBytes(back, 8), 3);
        EXPECT_STREQ(back, "end");
        EXPECT_EQ(file.SeekTo64(far - 10, 0), far - 10);
        EXPECT_EQ(file.Skip(7), 7);
        // far - 10 + 7 is far - 3, and the file ends at far + 3, so 6 bytes remain. The result is
        // small enough for the 32-bit form although the position is not.
        EXPECT_EQ(file.BytesLeft(), 6);
        EXPECT_TRUE(file.Close());
        FileStat stat;
        ASSERT_TRUE(SystemFile::GetFileStat(&stat, PathOf(name).c_str()));
        EXPECT_EQ(stat.fileSize, far + 3);
        EXPECT_GT(stat.modifyTime, 0);
        // Removed at once, so that two files of this length do not exist side by side where gaps
        // take up real space.
        fs::remove(dir_ / name);
    }
}

TEST_F(FileTest, WindowsStyleNamesFindTheirFiles) {
    WriteRaw("Data/Sub Dir/Movie.swf", {'F', 'W', 'S'});
    std::string root = dir_.string();
    struct Case {
        std::string path;
        bool found;
    };
    // Backslashes, differing case and "." or ".." parts must all lead to the same file. The two
    // failing rows show that every part has to match completely: neither an extra character nor a
    // shortened folder name is accepted.
    const Case cases[] = {
        {root + "/Data/Sub Dir/Movie.swf", true},
        {root + "\\Data\\Sub Dir\\Movie.swf", true},
        {root + "/data/sub dir/movie.SWF", true},
        {root + "\\DATA\\SUB DIR\\MOVIE.SWF", true},
        {root + "/Data/./Sub Dir/../Sub Dir/movie.swf", true},
        {root + "/Data/Sub Dir/Movie.swf2", false},
        {root + "/Dat/Sub Dir/Movie.swf", false},
    };
    for (const Case& c : cases) {
        SystemFile file(c.path.c_str());
        EXPECT_EQ(file.IsOpen(), c.found) << c.path;
        if (c.found) {
            char bytes[3];
            EXPECT_EQ(file.ReadBytes(bytes, 3), 3);
            EXPECT_EQ(memcmp(bytes, "FWS", 3), 0);
            EXPECT_STREQ(file.Path(), c.path.c_str()); // the name as given
        } else {
            EXPECT_EQ(file.LastError(), File::Error_FileNotFound);
        }
    }
    // A new file lands in the existing directories whatever case the path uses.
    SystemFile created((root + "\\data\\SUB DIR\\Save.dat").c_str(), 14);
    ASSERT_TRUE(created.IsOpen());
    EXPECT_EQ(created.WriteBytes("x", 1), 1);
    created.Close();
    // Checked with the exact spelling, so on a case-sensitive file system this proves that no
    // second "data" folder was made. The new file itself keeps the case it was given.
    EXPECT_TRUE(fs::exists(dir_ / "Data" / "Sub Dir" / "Save.dat"));
    FileStat stat;
    EXPECT_TRUE(SystemFile::GetFileStat(&stat, (root + "\\DATA\\sub dir\\save.DAT").c_str()));
    EXPECT_EQ(stat.fileSize, 1);
    EXPECT_FALSE(SystemFile::GetFileStat(&stat, (root + "/nothing").c_str()));
}

TEST(MemoryFile, ReadsSeeksAndResizesWithinTheData) {
    const char data[] = "0123456789";
    MemoryFile file("name", data, 10);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.IsWritable());
    EXPECT_STREQ(file.Path(), "name");
    EXPECT_EQ(file.SeekTo(4, 2), 6); // a positive offset counts back from the end
    char out[100];
    EXPECT_EQ(file.ReadBytes(out, 100), 4);
    EXPECT_EQ(memcmp(out, "6789", 4), 0);
    EXPECT_EQ(file.ReadBytes(out, 100), 0);

    struct Seek {
        int32_t offset, origin, result, positionAfter;
    };
    file.SeekTo(5, 0);
    // Rows run in order, each starting where the last one left the position. From 5, offsets -6
    // and 6 would reach -1 and 11, so both fail and leave 5. Position 10, just past the last byte,
    // is valid. With the unknown origin 7 the position stays at 0.
    for (Seek s : {Seek{-1, 0, -1, 5}, Seek{11, 0, -1, 5}, Seek{-6, 1, -1, 5}, Seek{6, 1, -1, 5},
                   Seek{-1, 2, -1, 5}, Seek{11, 2, -1, 5}, Seek{3, 1, 8, 8}, Seek{10, 0, 10, 10},
                   Seek{0, 2, 10, 10}, Seek{10, 2, 0, 0}, Seek{2, 7, 0, 0}}) {
        EXPECT_EQ(file.SeekTo(s.offset, s.origin), s.result) << s.offset << "," << s.origin;
        EXPECT_EQ(file.Position(), s.positionAfter);
    }

    // Skip returns the distance actually moved and stops at the ends: 3 forward, then only 3 back
    // when 5 are asked for, then 10 of 50.
    EXPECT_EQ(file.Skip(3), 3);
    EXPECT_EQ(file.Skip(-5), -3);
    EXPECT_EQ(file.Skip(50), 10);
    EXPECT_EQ(file.BytesLeft(), 0);

    EXPECT_FALSE(file.Resize(11)); // never past the caller's block
    EXPECT_TRUE(file.Resize(4));
    EXPECT_EQ(file.Length(), 4);
    // Shrinking pulls the position back from 10 to the new end.
    EXPECT_EQ(file.Position(), 4);
    EXPECT_TRUE(file.Resize(10));
    // An open read-only memory file answers a write with 0 bytes, not with -1.
    EXPECT_EQ(file.WriteBytes("x", 1), 0);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Close());
}

TEST(MemoryFile, ValidOnlyWithNameDataAndSize) {
    const char data[] = "abc";
    struct Case {
        const char* name;
        const void* data;
        int32_t size;
        bool open;
    };
    for (Case c : {Case{"n", data, 3, true}, Case{"", data, 3, false}, Case{"n", nullptr, 3, false},
                   Case{"n", data, 0, false}, Case{"n", data, -4, false}}) {
        MemoryFile file(c.name, c.data, c.size);
        EXPECT_EQ(file.IsOpen(), c.open);
        char out[8];
        // The limits are upper bounds because a closed file may report -1. The point is that a
        // null block or a size of 0 or -4 never yields bytes.
        EXPECT_LE(file.ReadBytes(out, 8), c.data && c.size > 0 ? 3 : 0);
        EXPECT_GE(file.Length(), 0);
    }
}
