// Movie file headers: the four signatures, compression with and without zlib support, the exporter
// information of extended files and the FileAttributes peek.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/file/MemoryFile.h"
#include "kernel/ref/Ptr.h"
#include "rir/state/LogState.h"
#include "rir/load/stream/HeaderStream.h"
#include "rir/load/stream/ParseControl.h"
#include "rir/load/stream/ZlibSupport.h"
#include "support/writer/MovieWriter.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::ExporterInfoRecord;
using Rediduduv::Test::MovieHeaderOptions;
using Rediduduv::Test::MovieSignature;
using Rediduduv::Test::MovieWriter;
using Rediduduv::Test::RecordingLog;

namespace {

// Holds everything one header read needs. The log only ever grows, so the tests take a new fixture
// for each file whose messages they count.
struct HeaderFixture {
    HeaderFixture() : logState(AdoptRef(new LogState(&log))), zlib(AdoptRef(new ZlibSupport())) {}

    // Reads a header from the given bytes. They are copied into data first, so they stay in place
    // while the file and the stream use them, even when the caller passed a temporary. Without
    // zlib a null is passed in its place.
    bool Read(const std::vector<uint8_t>& bytes, bool withZlib = true, ParseControl* parseControl = nullptr,
              bool verbose = false) {
        data = bytes;
        file = AdoptRef<File>(new MemoryFile(String("movie.swf"), data.data(), int32_t(data.size())));
        return stream.ReadHeader(file, logState, withZlib ? zlib.Get() : nullptr, parseControl, verbose);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : log.GetMessages())
            texts.push_back(m.text);
        return texts;
    }

    // Declared first because logState is given its address: it is built before logState and
    // destroyed after it.
    RecordingLog log;
    Ptr<LogState> logState;
    Ptr<ZlibSupport> zlib;
    std::vector<uint8_t> data;
    Ptr<File> file;
    HeaderStream stream;
};

// Uses version 0x401, the one whose record carries both the flags and the value list in the tests
// below, so every field has something to check.
ExporterInfoRecord SampleExporter() {
    ExporterInfoRecord info;
    info.version = 0x401;
    info.flags = 0x10;
    info.imageFormat = 3;
    info.prefix = "pre";
    info.swfName = "game.swf";
    info.values = {7, 9};
    return info;
}

} // namespace

TEST(HeaderStream, ReadsEverySignatureAndStopsAtTheFirstTagForTheLoop) {
    // Bit 0x1 stands for a compressed body and 0x10 for an extended file. CIX is both, hence 0x11.
    struct Case {
        MovieSignature signature;
        uint32_t flags;
    } cases[] = {{MovieSignature::FWS, 0x0},
                 {MovieSignature::CWS, 0x1},
                 {MovieSignature::RIX, 0x10},
                 {MovieSignature::CIX, 0x11}};
    for (const Case& c : cases) {
        bool extended = (c.flags & 0x10) != 0;
        MovieWriter tags;
        if (extended) {
            tags.ExporterInfo(SampleExporter());
            // Two further tags stand between the exporter information and FileAttributes in
            // extended files.
            tags.Tag(1002, MovieWriter().U16(1)).Tag(1009, MovieWriter().U16(2));
        }
        tags.FileAttributes(0x08).SetBackgroundColor(1, 2, 3).ShowFrame().End();
        MovieHeaderOptions options;
        options.signature = c.signature;
        options.version = 10;
        // A negative edge shows that the rectangle's fields are read as signed numbers.
        options.xMin = -40;
        options.xMax = 12800;
        options.yMin = 0;
        options.yMax = 9600;
        options.frameRate = 0x1800;
        options.frameCount = 3;
        std::vector<uint8_t> file = Rediduduv::Test::BuildMovieFile(options, tags);
        size_t fieldsSize = Rediduduv::Test::BuildMovieHeaderFields(options).size();
        // The declared length counts the eight fixed bytes, the header fields and the tags before
        // compression, so it is the same for a compressed file and a plain one.
        uint32_t length = uint32_t(8 + fieldsSize + tags.GetSize());

        HeaderFixture f;
        SCOPED_TRACE(int(c.signature));
        ASSERT_TRUE(f.Read(file));
        const MovieHeaderInfo& h = f.stream.header;
        EXPECT_EQ(h.headerFlags, c.flags);
        EXPECT_EQ(h.version, 10);
        EXPECT_EQ(h.fileLength, length);
        EXPECT_EQ(h.frameRect, Render::RectF(-40, 0, 12800, 9600));
        EXPECT_EQ(h.frameRate, 24.0f);
        EXPECT_EQ(h.frameCount, 3);
        // In the extended files the attributes lie behind tags 1002 and 1009. The peek has to get
        // past both and then go back, because the loop is expected to open 1002 first.
        EXPECT_EQ(f.stream.fileAttributes, 0x08);
        bool compressed = (c.flags & 0x1) != 0;
        EXPECT_EQ(f.stream.startPosition, 0);
        // The first eight bytes are never compressed and don't belong to the inflated body, so its
        // end lies eight below the declared length.
        EXPECT_EQ(f.stream.endPosition, compressed ? int32_t(length - 8) : int32_t(length));
        // Tag positions of a compressed body count from its first inflated byte.
        int32_t firstTag = int32_t(fieldsSize) + (compressed ? 0 : 8);
        if (extended) {
            EXPECT_EQ(h.exporterInfo.version, 0x401);
            EXPECT_STREQ(h.exporterInfo.GetSwfNameCStr(), "game.swf");
            // The tag loop starts right after the exporter information, at tag 1002.
            TagInfo info;
            EXPECT_EQ(f.stream.OpenTag(&info), 1002);
            EXPECT_GT(info.TagOffset, firstTag);
        } else {
            EXPECT_EQ(f.stream.GetPosition(), firstTag);
            TagInfo info;
            // The peek has read this tag already, but the position was put back, so the loop meets
            // it again.
            EXPECT_EQ(f.stream.OpenTag(&info), 69); // read again by its loader
        }
        EXPECT_TRUE(f.log.GetMessages().empty());
    }
}

TEST(HeaderStream, PeeksAtFileAttributesOnlyFromVersionNine) {
    for (uint8_t version : {8, 9}) {
        MovieWriter tags;
        tags.FileAttributes(0x19).ShowFrame();
        MovieHeaderOptions options;
        options.version = version;
        HeaderFixture f;
        ASSERT_TRUE(f.Read(Rediduduv::Test::BuildMovieFile(options, tags)));
        // The tag is in both files. In version 8 it is left alone and the flags stay 0.
        EXPECT_EQ(f.stream.fileAttributes, version >= 9 ? 0x19 : 0) << int(version);
        TagInfo info;
        EXPECT_EQ(f.stream.OpenTag(&info), 69);
    }
    // A first tag other than FileAttributes leaves the flags at 0 and is not consumed.
    MovieWriter tags;
    // The default version is high enough for the peek, but only the first tag is looked at, so the
    // 0x08 in the second one is not picked up.
    tags.SetBackgroundColor(0, 0, 0).FileAttributes(0x08);
    HeaderFixture f;
    ASSERT_TRUE(f.Read(Rediduduv::Test::BuildMovieFile(MovieHeaderOptions(), tags)));
    EXPECT_EQ(f.stream.fileAttributes, 0);
    TagInfo info;
    EXPECT_EQ(f.stream.OpenTag(&info), 9);
}

TEST(HeaderStream, RejectsUnknownSignatures) {
    // One wrong letter in any place is enough, and lower case does not count as a match.
    for (const char* start : {"XWS", "FFX", "fws", "CWX", "\0\0\0"}) {
        // Copied by length, so the case of three zero bytes gives three bytes too and not an empty
        // list.
        std::vector<uint8_t> bytes(start, start + 3);
        // A plausible version and length follow, so the signature is the only reason to refuse the
        // file.
        bytes.insert(bytes.end(), {10, 30, 0, 0, 0, 0, 0, 0});
        HeaderFixture f;
        EXPECT_FALSE(f.Read(bytes)) << start;
        ASSERT_EQ(f.Texts().size(), 1u);
        EXPECT_EQ(f.Texts()[0], "Loader read failed - file does not start with a SWF header");
        EXPECT_EQ(f.log.GetMessages()[0].type, 0x31000u);
    }
    // Without a log state the failure is silent; a missing file is just a failure.
    std::vector<uint8_t> bytes = {'A', 'B', 'C', 1, 0, 0, 0, 0};
    // Done without the fixture, which would pass a log state.
    Ptr<File> file = AdoptRef<File>(new MemoryFile(String("x"), bytes.data(), int32_t(bytes.size())));
    HeaderStream stream;
    EXPECT_FALSE(stream.ReadHeader(file, nullptr, nullptr, nullptr, false));
    EXPECT_FALSE(stream.ReadHeader(nullptr, nullptr, nullptr, nullptr, false));
}

TEST(HeaderStream, CompressedBodyNeedsZlibSupport) {
    for (MovieSignature signature : {MovieSignature::CWS, MovieSignature::CIX}) {
        MovieHeaderOptions options;
        options.signature = signature;
        MovieWriter tags;
        // The tags are in order for both signatures, so the refusal can come only from the missing
        // zlib support. It is logged once, before anything in the body is looked at.
        tags.ExporterInfo(SampleExporter()).ShowFrame();
        HeaderFixture f;
        EXPECT_FALSE(f.Read(Rediduduv::Test::BuildMovieFile(options, tags), false));
        ASSERT_EQ(f.Texts().size(), 1u);
        EXPECT_EQ(f.Texts()[0], "Loader - unable to read compressed SWF data; "
                                "RIrZlibState is not set.");
    }
}

TEST(HeaderStream, ExtendedFileNeedsExporterInfoFirst) {
    for (MovieSignature signature : {MovieSignature::RIX, MovieSignature::CIX}) {
        MovieHeaderOptions options;
        options.signature = signature;
        MovieWriter tags;
        // The exporter information is there, but second. It has to be the first tag, and for CIX
        // that is checked on the inflated body.
        tags.FileAttributes(0x08).ExporterInfo(SampleExporter()).ShowFrame();
        HeaderFixture f;
        EXPECT_FALSE(f.Read(Rediduduv::Test::BuildMovieFile(options, tags)));
        ASSERT_EQ(f.Texts().size(), 1u);
        EXPECT_EQ(f.Texts()[0], "Loader read failed - no mExporterInfo tag in RIR file header");
    }
    // With nothing after the header there is no tag to check.
    MovieHeaderOptions options;
    options.signature = MovieSignature::RIX;
    HeaderFixture f;
    EXPECT_TRUE(f.Read(Rediduduv::Test::BuildMovieFile(options, MovieWriter())));
}

TEST(HeaderStream, ReadsExporterInfoOfEveryVersion) {
    // The sample always sets flags 0x10. They are expected from version 0x10A on, and the values
    // only from 0x401; 0x400 still has none, whatever the record was given.
    struct Case {
        uint16_t version;
        std::vector<uint32_t> values;
        uint32_t expectedFlags;
        size_t expectedValues;
    } cases[] = {
        {0x109, {1, 2}, 0, 0},    // no flags, no values
        {0x10A, {1, 2}, 0x10, 0}, // flags
        {0x400, {1, 2}, 0x10, 0}, // still no values
        {0x401, {}, 0x10, 0},     // an empty value list
        {0x401, {5, 6, 7}, 0x10, 3},
    };
    for (const Case& c : cases) {
        ExporterInfoRecord record = SampleExporter();
        record.version = c.version;
        record.values = c.values;
        MovieHeaderOptions options;
        options.signature = MovieSignature::RIX;
        MovieWriter tags;
        tags.ExporterInfo(record).FileAttributes(0x08).ShowFrame();
        HeaderFixture f;
        ASSERT_TRUE(f.Read(Rediduduv::Test::BuildMovieFile(options, tags))) << c.version;
        const ExporterInfo& info = f.stream.header.exporterInfo;
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.flags, c.expectedFlags);
        EXPECT_EQ(info.imageFormat, 3);
        EXPECT_STREQ(info.GetPrefixCStr(), "pre");
        EXPECT_STREQ(info.GetSwfNameCStr(), "game.swf");
        ASSERT_EQ(info.values.GetSize(), c.expectedValues);
        for (size_t i = 0; i < c.expectedValues; ++i)
            EXPECT_EQ(info.values[i], c.values[i]);
        // Finding the attributes shows that the stream went on at the right place after a record
        // of any of these lengths.
        EXPECT_EQ(f.stream.fileAttributes, 0x08);
    }
}

TEST(HeaderStream, ExporterValueCountIsCheckedAgainstTheTag) {
    // Declares 1000 values but carries one.
    MovieWriter body;
    // The fields in order are version, flags, image format, two empty strings and the count. Only
    // 4 of the 4000 bytes that 1000 values would need are there, so the count has to be cut to 1
    // and the next tag left untouched.
    body.U16(0x401).U32(0).U16(1).LengthPrefixedString("").LengthPrefixedString("").U16(1000).U32(42);
    MovieWriter tags;
    tags.Tag(1000, body).ShowFrame();
    MovieHeaderOptions options;
    options.signature = MovieSignature::RIX;
    HeaderFixture f;
    ASSERT_TRUE(f.Read(Rediduduv::Test::BuildMovieFile(options, tags)));
    const ExporterInfo& info = f.stream.header.exporterInfo;
    ASSERT_EQ(info.values.GetSize(), 1u);
    EXPECT_EQ(info.values[0], 42u);
    EXPECT_STREQ(info.GetPrefixCStr(), "");
    TagInfo tag;
    // The loop goes on with the ShowFrame tag behind the record; no value was taken from it.
    EXPECT_EQ(f.stream.OpenTag(&tag), 1);
}

TEST(HeaderStream, ReadsFixedPointFrameRates) {
    struct Case {
        uint16_t raw;
        // The rate has 8 bits of fraction: 0x0180 is 384 / 256 = 1.5 and 0xFFFF is 65535 / 256.
        // All four fit a float exactly, so they can be compared for equality.
        float rate;
    } cases[] = {{0x1800, 24.0f}, {0x0180, 1.5f}, {0x0000, 0.0f}, {0xFFFF, 255.99609375f}};
    for (const Case& c : cases) {
        MovieHeaderOptions options;
        options.frameRate = c.raw;
        HeaderFixture f;
        ASSERT_TRUE(f.Read(Rediduduv::Test::BuildMovieFile(options, MovieWriter().ShowFrame())));
        EXPECT_EQ(f.stream.header.frameRate, c.rate);
    }
}

TEST(HeaderStream, ShortAndUnderstatedFilesStillGiveAHeader) {
    // Cut inside the frame rectangle: the rest reads as zeros.
    MovieHeaderOptions options;
    std::vector<uint8_t> whole =
        Rediduduv::Test::BuildMovieFile(options, MovieWriter().FileAttributes(8).ShowFrame());
    HeaderFixture cut;
    // Ten bytes leave the eight fixed ones and two of the rectangle. The declared length is
    // therefore still right, while the frame count, which comes later, reads as 0.
    ASSERT_TRUE(cut.Read(Rediduduv::Test::TruncateMovie(whole, 10)));
    EXPECT_EQ(cut.stream.header.frameCount, 0);
    EXPECT_EQ(cut.stream.header.fileLength, uint32_t(whole.size()));

    // A declared length below the header: the peek is skipped and the loop reads nothing.
    options.declaredLength = 4;
    HeaderFixture small;
    ASSERT_TRUE(
        small.Read(Rediduduv::Test::BuildMovieFile(options, MovieWriter().FileAttributes(8).ShowFrame())));
    EXPECT_EQ(small.stream.fileAttributes, 0);
    // The end is below the current position. Code that takes the difference as a size has to
    // expect a negative number.
    EXPECT_LT(small.stream.endPosition, small.stream.GetPosition());

    // A compressed body that is not a zlib stream reads as zeros, never out of bounds.
    std::vector<uint8_t> garbage = {'C', 'W', 'S', 10, 100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    HeaderFixture corrupt;
    // Both outcomes are accepted: the header may be refused, but if it is read, the first tag must
    // come out as 0.
    if (corrupt.Read(garbage)) {
        TagInfo info;
        EXPECT_EQ(corrupt.stream.OpenTag(&info), 0);
    }
}

TEST(HeaderStream, VerboseLinesNeedParseControlFlagAndRequest) {
    MovieHeaderOptions options;
    options.signature = MovieSignature::CWS;
    std::vector<uint8_t> file = Rediduduv::Test::BuildMovieFile(options, MovieWriter().ShowFrame());
    Ptr<ParseControl> verbose = AdoptRef(new ParseControl(0x1));
    Ptr<ParseControl> quiet = AdoptRef(new ParseControl(0x0));

    HeaderFixture on;
    ASSERT_TRUE(on.Read(file, true, verbose, true));
    auto messages = on.log.GetMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, 0x5000u);
    // The last 2 is the ShowFrame tag, which has a two-byte header and no body. The length in the
    // message is that of the uncompressed movie.
    size_t length = 8 + Rediduduv::Test::BuildMovieHeaderFields(options).size() + 2;
    EXPECT_EQ(messages[0].text, "SWF File version = 10, File length = " + std::to_string(length) + "\n");
    // This second line appears because the file is CWS.
    EXPECT_EQ(messages[1].text, "SWF file is compressed.\n");
    EXPECT_TRUE(on.stream.IsVerboseParse());

    HeaderFixture headerQuery; // a header-only query asks for no verbose output
    ASSERT_TRUE(headerQuery.Read(file, true, verbose, false));
    EXPECT_TRUE(headerQuery.log.GetMessages().empty());
    // The other half of the condition: output is asked for, but the control's flag is not set.
    HeaderFixture flagOff;
    ASSERT_TRUE(flagOff.Read(file, true, quiet, true));
    EXPECT_TRUE(flagOff.log.GetMessages().empty());
}

TEST(ExporterInfo, SetReplacesContentsAndStoresNullStringsEmpty) {
    ExporterInfo info;
    Array<uint32_t> values;
    values.PushBack(4);
    values.PushBack(5);
    // The file name comes before the prefix here; both are plain strings, so a swap would compile.
    info.Set(0x401, 2, "name.swf", "p", 0x10, &values);
    EXPECT_EQ(info.version, 0x401);
    EXPECT_EQ(info.imageFormat, 2);
    EXPECT_STREQ(info.GetSwfNameCStr(), "name.swf");
    EXPECT_STREQ(info.GetPrefixCStr(), "p");
    EXPECT_EQ(info.flags, 0x10u);
    ASSERT_EQ(info.values.GetSize(), 2u);
    EXPECT_EQ(info.values[1], 5u);
    // Set on an object already in use: the old strings and values have to go, and a null list
    // empties the values instead of leaving them.
    info.Set(0x109, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(info.GetSwfNameCStr(), "");
    EXPECT_STREQ(info.GetPrefixCStr(), "");
    EXPECT_TRUE(info.values.IsEmpty());
}
