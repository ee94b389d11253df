/*
 * Tests a read-only file that inflates a zlib stream found inside another file. The stream starts
 * wherever the source stands at construction and may be followed by unrelated bytes. A rig stacks
 * the inflating file on a counting source over a memory file, so tests can tell whether a seek was
 * served from kept output or needed more input. Closing or destroying the inflating file should
 * leave the source right after the stream. Damaged input ends the data instead of failing the
 * reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <zlib.h>

#include "kernel/file/DelegatingFile.h"
#include "kernel/file/MemoryFile.h"
#include "kernel/ref/Ptr.h"
#include "kernel/Random.h"
#include "kernel/file/ZlibFile.h"

using namespace Rediduduv;

namespace {

// Counts the reads that reach the compressed source.
class ZlibTestCountingSource : public DelegatingFile {
public:
    // Counts calls, not bytes, so an unchanged number means the source was not read at all.
    explicit ZlibTestCountingSource(File* file) : DelegatingFile(file) {}
    int reads = 0;
    int32_t ReadBytes(void* destination, int32_t count) override {
        ++reads;
        return DelegatingFile::ReadBytes(destination, count);
    }
};

// 10000 bytes that compress poorly, so the stream spans several 4096-byte input reads, stored
// after a 7-byte prefix and followed by a trailer.
struct ZlibTestStream {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> file; // prefix, compressed stream, trailer
    size_t compressedSize = 0;
    static constexpr size_t kPrefix = 7;
    static constexpr const char* kTrailer = "TRAILER";

    explicit ZlibTestStream(size_t n = 10000) : plain(n) {
        RandomGenerator random(2024);
        // Two bytes of three are random and every third follows the index, which keeps the
        // compressed size close to the plain one. The fixed seed makes the stream the same on each
        // run.
        for (size_t i = 0; i < n; ++i)
            plain[i] = uint8_t(i % 3 ? random.Next() : i);
        // Starts as the worst-case size for the output buffer; compress2 then overwrites it with
        // the number of bytes written.
        uLongf size = compressBound(uLong(n));
        std::vector<uint8_t> compressed(size);
        EXPECT_EQ(compress2(compressed.data(), &size, plain.data(), uLong(n), 6), Z_OK);
        compressedSize = size;
        file.assign(kPrefix, 0xAA);
        file.insert(file.end(), compressed.begin(), compressed.begin() + long(size));
        file.insert(file.end(), kTrailer, kTrailer + 7);
    }
};

struct ZlibTestRig {
    // Must be declared before the memory file: members are built in declaration order, and the
    // memory file points into this stream's bytes.
    ZlibTestStream stream;
    MemoryFile memory;
    Ptr<ZlibTestCountingSource> source;
    Ptr<ZlibFile> zlib;

    ZlibTestRig() : memory("movie.swf", stream.file.data(), int32_t(stream.file.size())) {
        source = AdoptRef(new ZlibTestCountingSource(&memory));
        // Has to happen before the inflating file is built, because it takes the source's current
        // position as the start of the stream and would otherwise meet the prefix.
        source->SeekTo(int32_t(ZlibTestStream::kPrefix), 0);
        zlib = AdoptRef(new ZlibFile(source));
    }
    ~ZlibTestRig() {
        // The inflating file goes first, since it still moves its source when it is released.
        zlib = nullptr;
        source = nullptr;
    }
    // The parameter at only selects the expected bytes. The caller must already have the file at
    // that position, which makes this a check of the position too.
    bool ReadMatches(int32_t at, int32_t n) {
        std::vector<uint8_t> out(size_t(n) + 1);
        return zlib->ReadBytes(out.data(), n) == n &&
               memcmp(out.data(), stream.plain.data() + at, size_t(n)) == 0;
    }
};

} // namespace

TEST(ZlibFile, ReadsTheInflatedStreamInPieces) {
    ZlibTestRig rig;
    ASSERT_TRUE(rig.zlib->IsOpen());
    EXPECT_STREQ(rig.zlib->Path(), "movie.swf");
    // More than two 4096-byte blocks of input, so the reads below have to refill the input in the
    // middle of the stream.
    ASSERT_GT(rig.stream.compressedSize, 8192u);
    for (int32_t at = 0; at < 10000; at += 1000)
        ASSERT_TRUE(rig.ReadMatches(at, 1000)) << at;
    uint8_t more[16];
    EXPECT_EQ(rig.zlib->ReadBytes(more, 16), 0);
    EXPECT_EQ(rig.zlib->Position(), 10000);
    EXPECT_EQ(rig.zlib->LastError(), 0);
    EXPECT_FALSE(rig.zlib->IsWritable());
    EXPECT_EQ(rig.zlib->WriteBytes(more, 16), 0);
}

TEST(ZlibFile, ShortBackwardSeeksComeFromTheHistory) {
    ZlibTestRig rig;
    for (int32_t at = 0; at < 10000; at += 1000)
        ASSERT_TRUE(rig.ReadMatches(at, 1000));
    // Taken at the end of the data, so any later increase comes from the seeks.
    int readsBefore = rig.source->reads;
    EXPECT_EQ(rig.zlib->SeekTo(9000, 0), 9000);
    EXPECT_TRUE(rig.ReadMatches(9000, 1000));
    // Reading part of the history continues right after it, not at the end of the inflated data.
    EXPECT_EQ(rig.zlib->SeekTo(6000, 0), 6000);
    EXPECT_TRUE(rig.ReadMatches(6000, 10));
    EXPECT_TRUE(rig.ReadMatches(6010, 10));
    EXPECT_EQ(rig.zlib->Position(), 6020);
    EXPECT_EQ(rig.source->reads, readsBefore);

    // Further back restarts the inflation from the stream's start.
    EXPECT_EQ(rig.zlib->SeekTo(1000, 0), 1000);
    // 9000 bytes back is more than the kept output covers, so the compressed bytes are read again
    // from the start.
    EXPECT_GT(rig.source->reads, readsBefore);
    EXPECT_TRUE(rig.ReadMatches(1000, 3000));
    // Relative to 4000, where the read of 3000 from 1000 ended.
    EXPECT_EQ(rig.zlib->SeekTo(-500, 1), 3500);
    EXPECT_TRUE(rig.ReadMatches(3500, 100));
}

TEST(ZlibFile, LengthAndSeeksFromTheEnd) {
    ZlibTestRig rig;
    ASSERT_TRUE(rig.ReadMatches(0, 100));
    // The stream does not state its plain size, so the length is found by inflating to the end.
    // The position must still be 100 afterwards, and the next read must continue from there.
    EXPECT_EQ(rig.zlib->Length(), 10000);
    EXPECT_EQ(rig.zlib->Position(), 100);
    EXPECT_TRUE(rig.ReadMatches(100, 50));
    EXPECT_EQ(rig.zlib->BytesLeft(), 10000 - 150);
    EXPECT_EQ(rig.zlib->SeekTo(-10, 2), 9990);
    EXPECT_TRUE(rig.ReadMatches(9990, 10));
    EXPECT_EQ(rig.zlib->SeekTo(0, 2), 10000);
    // A negative target fails without moving, while a target past the end is cut to the end, as
    // the seek to 20000 shows.
    EXPECT_EQ(rig.zlib->SeekTo(-1, 0), -1);
    EXPECT_EQ(rig.zlib->Position(), 10000);
    EXPECT_EQ(rig.zlib->SeekTo(20000, 0), 10000); // stops at the end of the data
    EXPECT_EQ(rig.zlib->SeekToStart(), 0);
    EXPECT_EQ(rig.zlib->Skip(25), 25);
    EXPECT_TRUE(rig.ReadMatches(25, 10));
    EXPECT_EQ(rig.zlib->SeekTo(9995, 0), 9995);
    // From 9995 only 5 bytes are left, and Skip returns what it really moved.
    EXPECT_EQ(rig.zlib->Skip(25), 5);
}

TEST(ZlibFile, CloseGivesUnreadInputBackToTheSource) {
    ZlibTestRig rig;
    ASSERT_TRUE(rig.ReadMatches(0, 10000));
    uint8_t end[1];
    // Having all 10000 bytes does not mean that the checksum behind them has been consumed.
    // Reading once more brings the inflater to the true end of the stream.
    EXPECT_EQ(rig.zlib->ReadBytes(end, 1), 0);
    EXPECT_TRUE(rig.zlib->Close());
    EXPECT_FALSE(rig.zlib->IsOpen());
    EXPECT_EQ(rig.zlib->ReadBytes(end, 1), -1);
    EXPECT_FALSE(rig.zlib->Close());
    // The last input block also took in the 7 trailer bytes. Closing has to hand them back,
    // leaving the source at the prefix plus the compressed size.
    EXPECT_EQ(rig.memory.Position(), int32_t(ZlibTestStream::kPrefix + rig.stream.compressedSize));
}

TEST(ZlibFile, DestroyingLeavesTheSourceAfterTheStream) {
    ZlibTestRig rig;
    ASSERT_TRUE(rig.ReadMatches(0, 10000));
    uint8_t end[1];
    rig.zlib->ReadBytes(end, 1);
    // Dropping the last reference has to do the same as Close, so the trailer can be read straight
    // from the source.
    rig.zlib = nullptr;
    char trailer[8] = {};
    EXPECT_EQ(rig.source->ReadBytes(trailer, 7), 7);
    EXPECT_STREQ(trailer, ZlibTestStream::kTrailer);
}

TEST(ZlibFile, OverAClosedSourceBehavesClosed) {
    MemoryFile closed("", nullptr, 0);
    // A closed source and no source at all must behave alike, and each call has to cope without a
    // file beneath it.
    for (File* source : {static_cast<File*>(&closed), static_cast<File*>(nullptr)}) {
        Ptr<ZlibFile> zlib = AdoptRef(new ZlibFile(source));
        EXPECT_FALSE(zlib->IsOpen());
        uint8_t byte;
        EXPECT_EQ(zlib->ReadBytes(&byte, 1), -1);
        EXPECT_EQ(zlib->Position(), -1);
        EXPECT_EQ(zlib->Length(), 0);
        EXPECT_EQ(zlib->SeekTo(0, 0), -1);
        EXPECT_EQ(zlib->Path(), nullptr);
        EXPECT_FALSE(zlib->Close());
    }
}

TEST(ZlibFile, DamagedStreamsEndTheData) {
    struct Case {
        const char* name;
        size_t cutAt;     // keep this many stream bytes (0: all)
        size_t corruptAt; // flip a byte here (0: none)
        bool error;
    };
    ZlibTestStream reference;
    // Flipping byte 1 breaks the zlib header check, which wants the first two bytes to form a
    // multiple of 31: 0x789C is 31 * 996, but 0x78C6 leaves 11. A cut stream only looks like input
    // that has run out, so it is not an error.
    for (Case c : {Case{"truncated", 3000, 0, false}, Case{"bad header", 0, 1, true},
                   Case{"bad data", 0, 2000, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(reference.file.begin() + ZlibTestStream::kPrefix,
                                   reference.file.begin() +
                                       long(ZlibTestStream::kPrefix + reference.compressedSize));
        if (c.cutAt)
            bytes.resize(c.cutAt);
        if (c.corruptAt)
            bytes[c.corruptAt] ^= 0x5A;
        MemoryFile memory("damaged", bytes.data(), int32_t(bytes.size()));
        Ptr<ZlibFile> zlib = AdoptRef(new ZlibFile(&memory));
        std::vector<uint8_t> out(20000);
        int32_t total = 0;
        // At most 20 reads of 1000 bytes, exactly what the output buffer holds, even if a damaged
        // stream inflates to more than the original.
        for (int i = 0; i < 20; ++i) {
            int32_t n = zlib->ReadBytes(out.data() + total, 1000);
            ASSERT_GE(n, 0);
            if (n == 0)
                break;
            total += n;
        }
        if (!c.error) {
            EXPECT_LT(total, 10000);
        }
        // Only the first 100 bytes are compared, because after a flipped byte the inflater can
        // deliver wrong output before it notices.
        EXPECT_EQ(memcmp(out.data(), reference.plain.data(), size_t(total) < 100 ? size_t(total) : 100), 0);
        EXPECT_EQ(zlib->LastError(), c.error ? 1 : 0);
        if (c.error) {
            // After an error the length is unknown and given as 0, and a seek to the start no
            // longer moves but returns the position reached.
            EXPECT_EQ(zlib->Length(), 0);
            EXPECT_EQ(zlib->BytesLeft(), 0);
            EXPECT_EQ(zlib->SeekTo(0, 0), total);
        } else {
            EXPECT_EQ(zlib->Length(), total);
        }
    }
}
