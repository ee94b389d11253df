// SwfStream against bytes from the movie writer: fields, bit fields, records, strings, tags,
// and reads past the end of the data over every kind of source.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernel/file/DelegatingFile.h"
#include "kernel/file/MemoryFile.h"
#include "kernel/ref/Ptr.h"
#include "kernel/file/SystemFile.h"
#include "kernel/file/ZlibFile.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"
#include "rir/load/stream/SwfStream.h"
#include "support/writer/MovieWriter.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::CxformRecord;
using Rediduduv::Test::MatrixRecord;
using Rediduduv::Test::MovieWriter;
using Rediduduv::Test::RecordingLog;

namespace {

// Counts what reaches the wrapped file, to tell buffered moves from file access.
class CountingFile : public DelegatingFile {
public:
    // Forwards reads and seeks to the wrapped file after counting them. Calls made on the wrapped
    // file directly bypass the counters, which lets a test move it unnoticed.
    explicit CountingFile(File* file) : DelegatingFile(file) {}
    int32_t ReadBytes(void* destination, int32_t count) override {
        ++reads;
        return DelegatingFile::ReadBytes(destination, count);
    }
    int64_t SeekTo64(int64_t offset, int32_t origin) override {
        ++seeks;
        return DelegatingFile::SeekTo64(offset, origin);
    }
    int32_t reads = 0;
    int32_t seeks = 0;
};

enum class SourceKind { MemoryBlock, MemoryFile, SystemFile, ZlibFile };

// Gives the text the tests pass to SCOPED_TRACE, so a failure inside a loop over the sources tells
// which kind it came from.
const char* SourceName(SourceKind kind) {
    switch (kind) {
    case SourceKind::MemoryBlock:
        return "memory block";
    case SourceKind::MemoryFile:
        return "memory file";
    case SourceKind::SystemFile:
        return "system file";
    case SourceKind::ZlibFile:
        return "zlib file";
    }
    return "";
}

// A stream over bytes in one of the source kinds; keeps what the stream reads alive.
class StreamSource {
public:
    // Builds the chain for one kind. The bytes are copied first because the memory block stream is
    // given a pointer into bytes_, so the vector must not be changed or resized afterwards. The
    // three file kinds only set file_ and share the stream construction after the switch.
    StreamSource(SourceKind kind, const std::vector<uint8_t>& bytes) : bytes_(bytes) {
        switch (kind) {
        case SourceKind::MemoryBlock:
            stream_ =
                std::make_unique<SwfStream>(bytes_.data(), uint32_t(bytes_.size()), nullptr, &log_, nullptr);
            // Returns rather than breaks: file_ is unset for a block, and the line after the
            // switch would replace this stream with one over a null file.
            return;
        case SourceKind::MemoryFile:
            file_ = AdoptRef<File>(new MemoryFile(String("bytes"), bytes_.data(), int32_t(bytes_.size())));
            break;
        case SourceKind::SystemFile: {
            // mkstemp writes the chosen name over the X characters, so this must be a writable
            // array, and path_ can be taken only after the call.
            char path[] = "/tmp/rd_swfstream_XXXXXX";
            int fd = mkstemp(path);
            // EXPECT is used since the fatal ASSERT macros return from the function and cannot be
            // used in a constructor.
            EXPECT_GE(fd, 0);
            EXPECT_EQ(write(fd, bytes_.data(), bytes_.size()), ssize_t(bytes_.size()));
            // The descriptor only serves to write the bytes; SystemFile opens the file again by
            // its name.
            close(fd);
            path_ = path;
            file_ = AdoptRef<File>(new SystemFile(String(path)));
            break;
        }
        case SourceKind::ZlibFile: {
            // compressBound gives the largest size the packed data may need. compress2 then stores
            // the real size in the same variable, and the second resize cuts the unused tail so
            // that the packed file ends where the zlib data ends.
            uLongf size = compressBound(uLong(bytes_.size()));
            packed_.resize(size);
            EXPECT_EQ(compress2(packed_.data(), &size, bytes_.data(), uLong(bytes_.size()), 6), Z_OK);
            packed_.resize(size);
            source_ =
                AdoptRef<File>(new MemoryFile(String("packed"), packed_.data(), int32_t(packed_.size())));
            file_ = AdoptRef<File>(new ZlibFile(source_));
            break;
        }
        }
        stream_ = std::make_unique<SwfStream>(file_, nullptr, &log_, nullptr);
    }
    // The body runs before the members are destroyed, so the order is set here: the stream goes
    // first, then the reference to the file it read, and only then is the temporary file removed.
    // path_ is empty for every kind but the system file.
    ~StreamSource() {
        stream_.reset();
        file_ = nullptr;
        if (!path_.empty())
            unlink(path_.c_str());
    }
    SwfStream& operator*() { return *stream_; }
    SwfStream* operator->() { return stream_.get(); }
    RecordingLog& Log() { return log_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> packed_;
    std::string path_;
    Ptr<File> source_;
    Ptr<File> file_;
    // The stream holds a pointer to this log. Members are destroyed in reverse order, so it has to
    // stay declared before stream_.
    RecordingLog log_;
    std::unique_ptr<SwfStream> stream_;
};

constexpr SourceKind kAllSources[] = {SourceKind::MemoryBlock, SourceKind::MemoryFile, SourceKind::SystemFile,
                                      SourceKind::ZlibFile};

} // namespace

// The fields take 1 + 2 + 4 + 2 + 4 + 4 + 3 + 4 = 24 bytes, and the final position must match that
// for all four sources.
TEST(SwfStream, ReadsLittleEndianFieldsFromEverySource) {
    MovieWriter w;
    w.U8(0xAB).U16(0x1234).U32(0xDEADBEEF).S16(-2).S32(-70000).Float(1.5f).Rgb(1, 2, 3).Rgba(4, 5, 6, 7);
    for (SourceKind kind : kAllSources) {
        StreamSource s(kind, w.GetBytes());
        SCOPED_TRACE(SourceName(kind));
        EXPECT_EQ(s->ReadU8(), 0xAB);
        EXPECT_EQ(s->ReadU16(), 0x1234);
        EXPECT_EQ(s->ReadU32(), 0xDEADBEEFu);
        EXPECT_EQ(s->ReadS16(), -2);
        EXPECT_EQ(s->ReadS32(), -70000);
        EXPECT_EQ(s->ReadFloat(), 1.5f);
        // An RGB record has no alpha, so the reader fills in 0xFF.
        EXPECT_EQ(s->ReadRgb().ToARGB(), 0xFF010203u);
        // Alpha is the last byte in the data but the top byte of the ARGB value: 4, 5, 6, 7
        // becomes 0x07040506.
        EXPECT_EQ(s->ReadRgba().ToARGB(), 0x07040506u);
        EXPECT_EQ(s->GetPosition(), int32_t(w.GetSize()));
        EXPECT_FALSE(s->HasReadPastEnd());
    }
}

// Each byte carries 7 bits of the value, lowest first, and its top bit says that another follows.
// The values sit on both sides of a length change: 127 fits one byte, 128 takes two (0x80 0x01),
// 16383 takes two and 16384 three. The 0x5A behind each value shows that exactly its own bytes
// were used.
TEST(SwfStream, ReadsEncodedU32UpToFiveBytes) {
    for (uint32_t value : {0u, 1u, 127u, 128u, 16383u, 16384u, 0x0FFFFFFFu, 0xFFFFFFFFu}) {
        MovieWriter w;
        w.EncodedU32(value).U8(0x5A);
        SwfStream s(w.GetBytes().data(), uint32_t(w.GetSize()), nullptr, nullptr, nullptr);
        EXPECT_EQ(s.ReadEncodedU32(), value);
        EXPECT_EQ(s.ReadU8(), 0x5A) << value;
    }
    // Five bytes that all continue: the fifth ends it, bits above 31 are dropped.
    std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x42};
    SwfStream s(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr);
    // Five bytes hold 35 bits, of which the top 3 do not fit. The position of 5 shows that the set
    // top bit of the fifth byte does not pull in the sixth.
    EXPECT_EQ(s.ReadEncodedU32(), 0xFFFFFFFFu);
    EXPECT_EQ(s.GetPosition(), 5);
    EXPECT_EQ(s.ReadU8(), 0x42);
}

// The fields are packed without gaps, 127 bits in total, so most of them start or end inside a
// byte. One wrong width or a lost bit would shift everything after it.
TEST(SwfStream, ReadsBitFieldsAsWritten) {
    struct Field {
        bool isSigned;
        int32_t value;
        // The first two fields hold the same bits, 101: unsigned they give 5, sign-extended they
        // give -3. In the same way a signed field of one set bit gives -1. The zero-width field
        // must not disturb the one behind it.
        int bits;
    } fields[] = {{false, 5, 3}, {true, -3, 3},        {false, 0x1FFFF, 17}, {true, -1, 1},
                  {false, 0, 0}, {true, -65536, 18},   {false, -1, 32},      {true, 123456, 20},
                  {false, 1, 1}, {true, INT32_MIN, 32}};
    MovieWriter w;
    for (const Field& f : fields) {
        if (f.isSigned)
            w.SBits(f.value, f.bits);
        else
            w.UBits(uint32_t(f.value), f.bits);
    }
    SwfStream s(w.GetBytes().data(), uint32_t(w.GetSize()), nullptr, nullptr, nullptr);
    for (const Field& f : fields) {
        int32_t got = f.isSigned ? s.ReadSBits(f.bits) : int32_t(s.ReadUBits(f.bits));
        EXPECT_EQ(got, f.value) << f.bits << " bits";
    }
    EXPECT_FALSE(s.HasReadPastEnd());
}

TEST(SwfStream, ZeroBitsConsumeNothingAndByteReadsRealign) {
    std::vector<uint8_t> bytes = {0xA0, 0x7E};
    SwfStream s(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr);
    EXPECT_EQ(s.ReadUBits(0), 0u);
    EXPECT_EQ(s.ReadUBits(3), 5u); // 101
    EXPECT_EQ(s.ReadU8(), 0x7E);   // the rest of 0xA0 is dropped
    std::vector<uint8_t> peek = {0x80, 0x01};
    SwfStream p(peek.data(), uint32_t(peek.size()), nullptr, nullptr, nullptr);
    // Peeking looks at the top bit of the next byte without using it up, so the U16 that follows
    // still starts with 0x80.
    EXPECT_TRUE(p.PeekTopBit());
    EXPECT_EQ(p.GetPosition(), 0);
    EXPECT_EQ(p.ReadU16(), 0x0180);
}

TEST(SwfStream, ReadsRectMatrixAndCxformRecords) {
    MovieWriter w;
    w.Rect(-20, 11000, 40, 8000);
    MatrixRecord identity;
    w.Matrix(identity);
    MatrixRecord full;
    full.hasScale = true;
    full.scaleX = 2.5;
    full.scaleY = -0.5;
    full.hasRotate = true;
    full.rotateSkew0 = 0.25;
    full.rotateSkew1 = -1.0;
    full.translateX = 200;
    full.translateY = -40;
    w.Matrix(full);
    CxformRecord none;
    w.Cxform(none, true);
    CxformRecord zeroBits;
    // Multipliers that are present but zero bits wide are each read as 0. That differs from a
    // record without multipliers, which gives 1 for each.
    zeroBits.hasMul = true;
    zeroBits.bits = 0;
    w.Cxform(zeroBits, true);
    CxformRecord both;
    both.hasMul = true;
    both.hasAdd = true;
    both.mul[0] = 128;
    both.mul[3] = -256;
    both.add[1] = 255;
    both.add[2] = -51;
    w.Cxform(both, true);

    SwfStream s(w.GetBytes().data(), uint32_t(w.GetSize()), nullptr, nullptr, nullptr);
    Render::RectF rect;
    s.ReadRect(&rect);
    // The writer takes the rectangle as x min, x max, y min, y max, while RectF takes both
    // minimums first, which is why 40 and 11000 change places.
    EXPECT_EQ(rect, Render::RectF(-20, 40, 11000, 8000));

    int32_t before = s.GetPosition();
    Render::Matrix2x4 m;
    s.ReadMatrix(&m);
    EXPECT_TRUE(m.IsIdentity());
    s.Align();
    // Two flag bits for scale and rotation plus a 5-bit translation width of 0 make up the 7 bits.
    EXPECT_EQ(s.GetPosition() - before, 1); // 7 bits, then aligned

    s.ReadMatrix(&m);
    // rotateSkew1 lands in the x row and rotateSkew0 in the y row, with the translations as the
    // fourth value of each row. Exact comparison works because all these numbers can be held
    // exactly in binary fractions.
    EXPECT_EQ(m, Render::Matrix2x4(2.5f, -1.0f, 0, 200, 0.25f, -0.5f, 0, -40));

    before = s.GetPosition();
    Render::Cxform c;
    s.ReadCxformRgba(&c);
    EXPECT_TRUE(c.IsIdentity());
    s.Align();
    // Two flags and a 4-bit width are 6 bits, so aligning moves on to the next whole byte.
    EXPECT_EQ(s.GetPosition() - before, 1);

    s.ReadCxformRgba(&c);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.M[Render::Cxform::kMul][i], 0.0f);
        EXPECT_EQ(c.M[Render::Cxform::kAdd][i], 0.0f);
    }

    s.ReadCxformRgba(&c);
    // Multipliers are stored in 256ths: 128 gives 0.5 and -256 gives -1. Added terms are divided
    // by 255 instead, so 255 gives 1 and -51 gives -0.2, which has no exact float and needs the
    // tolerant compare.
    EXPECT_EQ(c.M[Render::Cxform::kMul][0], 0.5f);
    EXPECT_EQ(c.M[Render::Cxform::kMul][1], 1.0f);
    EXPECT_EQ(c.M[Render::Cxform::kMul][3], -1.0f);
    EXPECT_FLOAT_EQ(c.M[Render::Cxform::kAdd][1], 1.0f);
    EXPECT_FLOAT_EQ(c.M[Render::Cxform::kAdd][2], -0.2f);
    // The record ends inside a byte, since 6 bits plus eight fields of equal width never fill
    // whole bytes, yet the position already stands behind that byte.
    EXPECT_EQ(s.GetPosition(), int32_t(w.GetSize()));
}

TEST(SwfStream, ReadsStringsOfEveryForm) {
    std::string longText(1500, 'x'); // spans several buffer fills of a file stream
    MovieWriter w;
    w.String("").String("hello").String(longText).U8(0).LengthPrefixedString("abc").LengthPrefixedString(
        "pq");
    for (SourceKind kind : kAllSources) {
        StreamSource s(kind, w.GetBytes());
        SCOPED_TRACE(SourceName(kind));
        // Starts non-empty so that reading the empty string shows the old text being replaced.
        String text("old");
        EXPECT_TRUE(s->ReadString(&text));
        EXPECT_TRUE(text.IsEmpty());
        EXPECT_EQ(s->GetPosition(), 1);
        EXPECT_TRUE(s->ReadString(&text));
        EXPECT_STREQ(text.ToCStr(), "hello");
        EXPECT_TRUE(s->ReadString(&text));
        EXPECT_EQ(std::string(text.ToCStr()), longText);
        int32_t before = s->GetPosition();
        // A length of 0 returns false and clears the text, but its length byte is still consumed.
        // ReadString, by contrast, returns true for an empty string.
        EXPECT_FALSE(s->ReadLengthPrefixedString(&text)); // length byte 0
        EXPECT_TRUE(text.IsEmpty());
        EXPECT_EQ(s->GetPosition(), before + 1);
        EXPECT_TRUE(s->ReadLengthPrefixedString(&text));
        EXPECT_STREQ(text.ToCStr(), "abc");
        // The returned copy belongs to the caller and is released with Memory::Free.
        char* copy = s->ReadLengthPrefixedCString(nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, "pq");
        Memory::Free(copy);
    }
}

// A missing terminator is not a failure: the text read so far is returned with true. Only
// HasReadPastEnd tells that the search for the zero ran out of data.
TEST(SwfStream, UnterminatedStringEndsAtTheEndOfTheData) {
    std::vector<uint8_t> bytes = {'a', 'b', 'c'};
    for (SourceKind kind : kAllSources) {
        StreamSource s(kind, bytes);
        SCOPED_TRACE(SourceName(kind));
        String text;
        EXPECT_TRUE(s->ReadString(&text));
        EXPECT_STREQ(text.ToCStr(), "abc");
        EXPECT_TRUE(s->HasReadPastEnd());
    }
}

// A short header is one U16 with the code above 6 bits of length, so code 9 with length 3 is 9 *
// 64 + 3 = 0x0243. A length field of 63 means that a U32 with the real length follows, giving 6
// header bytes. The tags therefore start at 0, 5 and 15, and the data ends at 121.
TEST(SwfStream, OpensShortAndLongTagsAndClosesAtTheirDeclaredEnd) {
    MovieWriter w;
    w.Tag(9, MovieWriter().Rgb(1, 2, 3));           // short
    w.Tag(77, MovieWriter().U32(0x11223344), true); // long form with a short length
    w.Tag(87, std::vector<uint8_t>(100, 0xEE));     // long by need
    for (SourceKind kind : kAllSources) {
        StreamSource s(kind, w.GetBytes());
        SCOPED_TRACE(SourceName(kind));
        TagInfo info;
        EXPECT_EQ(s->OpenTag(&info), 9);
        EXPECT_EQ(info.TagOffset, 0);
        EXPECT_EQ(info.TagLength, 3);
        EXPECT_EQ(info.TagDataOffset, 2);
        EXPECT_EQ(s->GetTagEndPosition(), 5);
        s->ReadU8(); // a loader that reads less than its tag
        s->CloseTag();
        EXPECT_EQ(s->GetPosition(), 5);

        EXPECT_EQ(s->OpenTag(&info), 77);
        EXPECT_EQ(info.TagLength, 4);
        EXPECT_EQ(info.TagDataOffset, info.TagOffset + 6);
        EXPECT_EQ(s->GetTagBytesLeft(), 4);
        EXPECT_EQ(s->ReadU32(), 0x11223344u);
        // Takes four bytes out of the header of tag 87. CloseTag has to move back to 15, or the
        // next OpenTag would read a header from the middle of that tag.
        s->ReadU32(); // a loader that reads past its tag
        s->CloseTag();

        EXPECT_EQ(s->OpenTag(&info), 87);
        EXPECT_EQ(info.TagLength, 100);
        s->CloseTag();
        EXPECT_EQ(s->GetPosition(), int32_t(w.GetSize()));
        EXPECT_EQ(s->GetOpenTagCount(), 0);
        // With no tag open the end position is reported as 0.
        EXPECT_EQ(s->GetTagEndPosition(), 0);
        s->CloseTag(); // nothing open: nothing happens
        EXPECT_EQ(s->GetPosition(), int32_t(w.GetSize()));
    }
}

// The stream keeps at most two open tags, enough for a sprite and a tag inside it. Each close goes
// to the declared end of the innermost kept tag, wherever reading stopped.
TEST(SwfStream, NestedTagsCloseInOrderAndTooDeepNestingReadsAsEnd) {
    MovieWriter inner;
    inner.Tag(26, MovieWriter().U16(7)).ShowFrame().End();
    MovieWriter deeper;
    deeper.DefineSprite(3, 1, MovieWriter().ShowFrame().End());
    MovieWriter w;
    w.DefineSprite(1, 1, inner).DefineSprite(2, 1, deeper).ShowFrame();
    RecordingLog log;
    SwfStream s(w.GetBytes().data(), uint32_t(w.GetSize()), nullptr, &log, nullptr);

    TagInfo outer;
    ASSERT_EQ(s.OpenTag(&outer), 39);
    // Skips the sprite's id and frame count; its inner tags begin after these 4 bytes.
    s.ReadU16();
    s.ReadU16();
    TagInfo child;
    EXPECT_EQ(s.OpenTag(&child), 26);
    EXPECT_EQ(s.GetOpenTagCount(), 2);
    s.CloseTag();
    EXPECT_EQ(s.GetPosition(), child.TagDataOffset + 2);
    s.CloseTag(); // leaves the sprite although its body was not read to the end
    EXPECT_EQ(s.GetPosition(), outer.TagDataOffset + outer.TagLength);

    ASSERT_EQ(s.OpenTag(&outer), 39);
    s.ReadU16();
    s.ReadU16();
    ASSERT_EQ(s.OpenTag(&child), 39);
    s.ReadU16();
    s.ReadU16();
    TagInfo third;
    // The tag here is really a ShowFrame, code 1. Returning 0 makes a loader's tag loop stop, and
    // one message is logged.
    EXPECT_EQ(s.OpenTag(&third), 0); // a third level is not kept: read as End
    EXPECT_EQ(log.GetMessageCount(), 1u);
    // One close for each of the three opens, including the one that was not kept. The position
    // must still finish at the end of the outer sprite, so that the last ShowFrame is found.
    s.CloseTag();
    s.CloseTag();
    s.CloseTag();
    EXPECT_EQ(s.GetPosition(), outer.TagDataOffset + outer.TagLength);
    EXPECT_EQ(s.OpenTag(&child), 1);
}

// Taken as signed 32-bit numbers, the first two lengths are -16 and the lowest int32, which would
// put the tag's end before its start. The third stays positive but brings the end close to the
// int32 limit: 8 + 0x7FFFFFF0 = 0x7FFFFFF8.
TEST(SwfStream, HugeAndWrappingTagLengthsNeverMoveBackwards) {
    for (uint32_t declared : {0xFFFFFFF0u, 0x80000000u, 0x7FFFFFF0u}) {
        MovieWriter w;
        w.U16(0).TagWithDeclaredLength(87, declared, {1, 2, 3, 4});
        for (SourceKind kind : kAllSources) {
            StreamSource s(kind, w.GetBytes());
            SCOPED_TRACE(SourceName(kind));
            s->ReadU16();
            TagInfo info;
            ASSERT_EQ(s->OpenTag(&info), 87);
            EXPECT_GE(info.TagLength, 0);
            // The sum is made in 64 bits so that the check itself cannot overflow.
            EXPECT_GE(int64_t(info.TagDataOffset) + info.TagLength, int64_t(info.TagDataOffset));
            EXPECT_EQ(s->ReadU32(), 0x04030201u);
            s->CloseTag();
            // The data is 12 bytes long: 2 in front, 6 of header and 4 of body. Closing must not
            // land before its end.
            EXPECT_GE(s->GetPosition(), int32_t(w.GetSize())) << declared;
            // Beyond the data every read gives zeros.
            EXPECT_EQ(s->ReadU32(), 0u);
            EXPECT_TRUE(s->HasReadPastEnd());
        }
    }
}

TEST(SwfStream, TagLongerThanTheFileReadsZerosToItsEnd) {
    MovieWriter w;
    w.TagWithDeclaredLength(87, 40, {9, 9}).ShowFrame();
    std::vector<uint8_t> bytes = w.GetBytes();
    // A ShowFrame is a bare 2-byte header, so the data now ends right after the two 9s, 38 bytes
    // short of the declared 40.
    bytes.resize(bytes.size() - 2); // the ShowFrame is cut off as well
    for (SourceKind kind : kAllSources) {
        StreamSource s(kind, bytes);
        SCOPED_TRACE(SourceName(kind));
        TagInfo info;
        ASSERT_EQ(s->OpenTag(&info), 87);
        EXPECT_EQ(s->ReadU16(), 0x0909);
        EXPECT_EQ(s->ReadU16(), 0);
        s->CloseTag(); // within the zeros read after the end (a file may stand past its end too)
        // The close keeps to the declared length although the data stopped at offset 2 of the tag,
        // so positions stay consistent with the tag header.
        EXPECT_EQ(s->GetPosition(), info.TagDataOffset + 40);
        EXPECT_EQ(s->OpenTag(&info), 0); // zeros: End
    }
}

// Sources differ in how they treat a read that only partly fits, and the two branches pin that
// down. With one byte left, a block skips to its end at 3 and takes both bytes from the zeros,
// reaching 5. A file joins 0x33 with one zero and reaches 4.
TEST(SwfStream, ReadAcrossTheEndGivesZerosAfterTheRealBytesOfAFile) {
    std::vector<uint8_t> bytes = {0x11, 0x22, 0x33};
    for (SourceKind kind : kAllSources) {
        StreamSource s(kind, bytes);
        SCOPED_TRACE(SourceName(kind));
        EXPECT_EQ(s->ReadU16(), 0x2211);
        EXPECT_FALSE(s->HasReadPastEnd());
        if (kind == SourceKind::MemoryBlock) {
            // A block gives up the byte left: the read is taken from the zeros after its end.
            EXPECT_EQ(s->ReadU16(), 0x0000);
            EXPECT_EQ(s->GetPosition(), 5);
        } else {
            EXPECT_EQ(s->ReadU16(), 0x0033); // the last byte, then a zero
            EXPECT_EQ(s->GetPosition(), 4);
        }
        EXPECT_TRUE(s->HasReadPastEnd());
        const int32_t before = s->GetPosition();
        EXPECT_EQ(s->ReadU32(), 0u);
        EXPECT_FALSE(s->FillBuffer(600)); // at most one buffer, all zeros
        // Only the ReadU32 moved the position; filling the buffer does not count as reading.
        EXPECT_EQ(s->GetPosition(), before + 4);
        // Seeking back into the data reads it again.
        s->SetPosition(1);
        // Having read past the end does not block the stream: after a valid seek it delivers real
        // bytes again.
        EXPECT_EQ(s->ReadU8(), 0x22);
    }
}

// For a block of 6 bytes the valid positions are 0 to 6. A seek outside them is ignored without
// moving, so code that must know whether it worked has to compare GetPosition afterwards.
TEST(SwfStream, SeekPastTheEndOfABlockLeavesThePositionUnchanged) {
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    SwfStream s(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr);
    s.SetPosition(2);
    s.SetPosition(7); // past the end: refused
    EXPECT_EQ(s.GetPosition(), 2);
    EXPECT_EQ(s.ReadU8(), 3);
    s.SetPosition(-1);
    EXPECT_EQ(s.GetPosition(), 3);
    s.SetPosition(6); // the end itself is a position
    EXPECT_EQ(s.GetPosition(), 6);
    EXPECT_EQ(s.ReadU8(), 0);
    EXPECT_TRUE(s.HasReadPastEnd());
}

TEST(SwfStream, ReadBytesCopiesBulkDataAndReportsWhatTheDataHeld) {
    // Multiplying by 13 makes neighbouring bytes differ, as in 0, 13, 26, so a copy that starts
    // one byte off would not compare equal. The size makes the reads go beyond what is already
    // buffered.
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13);
    for (SourceKind kind : kAllSources) {
        StreamSource s(kind, bytes);
        SCOPED_TRACE(SourceName(kind));
        EXPECT_EQ(s->ReadU8(), bytes[0]);
        std::vector<uint8_t> out(2000, 0xCC);
        EXPECT_EQ(s->ReadBytes(out.data(), 2000), 2000);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 1));
        EXPECT_EQ(s->GetPosition(), 2001);
        EXPECT_EQ(s->ReadU8(), bytes[2001]);
        // Refilled with 0xCC so that the zeros checked below must have been written by ReadBytes
        // and are not left over.
        std::fill(out.begin(), out.end(), 0xCC);
        // 1 + 2000 + 1 bytes are used, leaving 3000 - 2002 = 998. The result counts real bytes
        // only, while the remaining 502 of the request are set to zero.
        EXPECT_EQ(s->ReadBytes(out.data(), 1500), 998); // 998 bytes left
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 998, bytes.begin() + 2002));
        EXPECT_TRUE(std::all_of(out.begin() + 998, out.begin() + 1500, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(s->HasReadPastEnd());
        EXPECT_EQ(s->ReadBytes(out.data(), 10), 0);
    }
}

TEST(SwfStream, SetPositionInsideTheBufferDoesNotTouchTheFile) {
    std::vector<uint8_t> bytes(2000, 0x5A);
    bytes[1000] = 0x77;
    Ptr<File> memory = AdoptRef<File>(new MemoryFile(String("m"), bytes.data(), int32_t(bytes.size())));
    // The test keeps its own typed reference, since the counters are read while the stream uses
    // the file.
    Ptr<CountingFile> counting = AdoptRef(new CountingFile(memory));
    SwfStream s(counting, nullptr, nullptr, nullptr);
    s.ReadU32();
    // Taken after the first read has filled the buffer, so any later increase means that the file
    // was read again.
    int32_t reads = counting->reads;
    s.SetPosition(100);
    s.SetPosition(2);
    EXPECT_EQ(counting->seeks, 0);
    EXPECT_EQ(s.ReadU8(), 0x5A);
    EXPECT_EQ(counting->reads, reads);

    s.SetPosition(1000); // outside the buffer: one seek
    EXPECT_EQ(counting->seeks, 1);
    EXPECT_EQ(s.ReadU8(), 0x77);
    s.SetPosition(s.GetPosition()); // where it stands: nothing
    EXPECT_EQ(counting->seeks, 1);

    // Another reader used the file: the stream puts it back where it reads.
    EXPECT_EQ(s.SyncFilePosition(), 1001);
    EXPECT_EQ(counting->seeks, 2);
    // Moves the inner file behind the stream's back; this seek does not pass the counter.
    memory->SeekTo(10, File::Seek_Set);
    // The stream cannot notice that its file was moved. This mark makes the next SetPosition seek
    // even though the target is where the stream already stands.
    s.SetSeekPending();
    s.SetPosition(1001);
    EXPECT_EQ(counting->seeks, 3);
    EXPECT_EQ(counting->Position(), 1001);
}

TEST(SwfStream, DetachedStreamReadsWhatItBufferedThenZeros) {
    std::vector<uint8_t> bytes = {1, 2, 3, 4};
    Ptr<File> file = AdoptRef<File>(new MemoryFile(String("name.swf"), bytes.data(), int32_t(bytes.size())));
    RecordingLog log;
    SwfStream s(file, nullptr, &log, nullptr);
    EXPECT_STREQ(s.GetFileName().ToCStr(), "name.swf");
    // This read must come before the detach: it brings all four bytes into the buffer, and those
    // are all the stream has left afterwards.
    EXPECT_EQ(s.ReadU8(), 1);
    s.DetachFile();
    EXPECT_EQ(s.GetFile(), nullptr);
    EXPECT_TRUE(s.GetFileName().IsEmpty());
    EXPECT_EQ(s.ReadU8(), 2);
    EXPECT_EQ(s.ReadU16(), 0x0403);
    // With the buffer used up and no file to refill it, reads give zeros instead of failing.
    EXPECT_EQ(s.ReadU8(), 0);
    s.LogError("not logged: the log went with the file");
    EXPECT_EQ(log.GetMessageCount(), 0u);
}

TEST(SwfStream, LogsErrorsAndWarningsWithTheirTypes) {
    RecordingLog log;
    // A null pointer with size 0 is a valid empty stream, and logging works without any data
    // behind it.
    SwfStream s(nullptr, 0, nullptr, &log, nullptr);
    s.LogError("bad %d", 1);
    s.LogWarning("odd %s", "x");
    auto messages = log.GetMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, 0x31000u);
    EXPECT_EQ(messages[0].text, "bad 1");
    EXPECT_EQ(messages[1].type, 0x21000u);
    EXPECT_EQ(messages[1].text, "odd x");
    EXPECT_EQ(s.ReadU32(), 0u); // an empty memory stream reads zeros
}
