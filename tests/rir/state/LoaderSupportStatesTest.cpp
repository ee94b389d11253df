// The loader's support states: the file opener on real files, zlib inflation (whole files and
// blocks inside a movie stream), parse-control flags, XML support forwarding, and finding them
// through a movie's state set that falls back to the loader's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "kernel/file/MemoryFile.h"
#include "kernel/ref/Ptr.h"
#include "rir/state/StateSetImpl.h"
#include "rir/script/XMLSupport.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/HeaderStream.h"
#include "rir/load/LoadStates.h"
#include "rir/load/stream/OpenLoadFile.h"
#include "rir/load/stream/ParseControl.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/stream/ZlibSupport.h"
#include "support/writer/MovieWriter.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::RecordingLog;

namespace {

// A folder under /tmp removed with everything written through it.
class TempFolder {
public:
    // mkdtemp fills in the X's in place, so the pattern must be a writable array and not a pointer
    // to a literal. When it fails, root_ stays empty and Valid() answers false.
    TempFolder() {
        char pattern[] = "/tmp/rd_loadstates_XXXXXX";
        if (mkdtemp(pattern))
            root_ = pattern;
    }
    // Paths go newest first, so a file is removed before the folder it was written into; rmdir
    // only succeeds on an empty folder. unlink fails on a folder, and that failure is what sends
    // the path on to rmdir.
    ~TempFolder() {
        for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
            if (unlink(it->c_str()) != 0)
                rmdir(it->c_str());
        }
        rmdir(root_.c_str());
    }
    // Tests assert this before they write: with an empty root, MakeFolder and Write would build
    // paths directly under "/".
    bool Valid() const { return !root_.empty(); }
    const std::string& Root() const { return root_; }
    // Only a folder this call really created is recorded for removal, but the path comes back
    // either way. The parent must exist already, as mkdir makes one level only.
    std::string MakeFolder(const std::string& name) {
        std::string path = root_ + "/" + name;
        if (mkdir(path.c_str(), 0755) == 0)
            paths_.push_back(path);
        return path;
    }
    // Returns an empty string when the file can't be opened, for instance because its folder was
    // not made first. The name may contain a folder made by MakeFolder.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = root_ + "/" + name;
        FILE* out = fopen(path.c_str(), "wb");
        if (!out)
            return std::string();
        fwrite(bytes.data(), 1, bytes.size(), out);
        fclose(out);
        paths_.push_back(path);
        return path;
    }

private:
    std::string root_;
    // Kept in order of creation, which the destructor relies on when it walks the list backwards.
    std::vector<std::string> paths_;
};

// compressBound gives the worst-case size for the buffer; compress2 then stores the real length in
// size, and the resize cuts off the unused rest. An empty input still gives a short, complete zlib
// stream.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
}

// Repeatable noise: the same seed gives the same bytes on every run. The seed wraps modulo 2^32,
// and the top byte is taken because the low bits of such a generator repeat after short periods.
// The result hardly compresses, so the compressed data stay about as long as the input.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = uint8_t(seed >> 24);
    }
    return bytes;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Reads until ReadBytes answers zero or less, so a read error ends the loop just as the end of the
// file does. Callers notice a short read by comparing the result with the expected bytes. A
// 20000-byte payload needs at least 20 rounds with this chunk size.
std::vector<uint8_t> ReadAll(File* file) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[1000];
    int32_t got;
    while ((got = file->ReadBytes(chunk, sizeof(chunk))) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// Answers every open with a closed file that reports no error.
class ClosedAnswerOpener : public FileOpener {
public:
    File* OpenFile(const char*, int32_t, int32_t) override { return new MemoryFile(String("x"), nullptr, 0); }
};

// Keeps the arguments of the last call. ParseFile answers true and ParseString false, so a test
// can see that each result is passed on and not made up by the forwarding object. The opener and
// events are kept as plain pointers, without references.
class RecordingParser : public XML::Parser {
public:
    bool ParseFile(const char* path, FileOpener* opener, XML::ParseEvents* events) override {
        lastPath = path;
        lastOpener = opener;
        lastEvents = events;
        return true;
    }
    bool ParseString(const char* data, uint32_t length, XML::ParseEvents* events) override {
        // Copies exactly length bytes, so text after the given length would show up in lastData if
        // the length were ignored.
        lastData = std::string(data, length);
        lastEvents = events;
        return false;
    }
    std::string lastPath, lastData;
    FileOpener* lastOpener = nullptr;
    XML::ParseEvents* lastEvents = nullptr;
};

} // namespace

TEST(FileOpener, OpensWindowsStyleUtf8NamesAndReportsMissingFiles) {
    TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    // The escapes are the UTF-8 form of an a with two dots. A hex escape runs on for as long as
    // hex digits follow, so a letter from a to f straight after one would need a split literal;
    // the t here ends it.
    folder.MakeFolder("D\xC3\xA4t\xC3\xA4");
    std::vector<uint8_t> content = {'h', 'e', 'l', 'l', 'o'};
    std::string path = folder.Write("D\xC3\xA4t\xC3\xA4/Movie.swf", content);
    ASSERT_FALSE(path.empty());

    Ptr<FileOpener> opener = MakePtr<FileOpener>();
    EXPECT_EQ(opener->GetStateType(), kStateFileOpener);
    RecordingLog log;
    // The second name leads to the same file but uses backslashes and an upper-case file name, so
    // both the separators and the letter case have to be resolved against the real folder.
    for (std::string name : {path, folder.Root() + "\\D\xC3\xA4t\xC3\xA4\\MOVIE.SWF"}) {
        Ptr<File> file = AdoptRef(
            opener->OpenFileEx(name.c_str(), &log, FileOpener::kReadBufferedFlags, FileOpener::kDefaultMode));
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(ReadAll(file), content) << name;
    }
    EXPECT_EQ(log.GetMessageCount(), 0u);

    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(opener->GetFileModifyTime(path.c_str()), int64_t(info.st_mtime));

    // The plain open hands back the closed file with its reason; the checked one reports.
    std::string missing = folder.Root() + "/none.swf";
    // OpenFile answers a file object even on failure, so callers have to ask IsOpen; a null check
    // alone would take this for a success.
    Ptr<File> closed = AdoptRef(opener->OpenFile(missing.c_str(), FileOpener::kReadBufferedFlags, 0666));
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->IsOpen());
    EXPECT_NE(closed->LastError(), 0);
    EXPECT_EQ(opener->GetFileModifyTime(missing.c_str()), -1);
    EXPECT_EQ(opener->GetFileModifyTime(nullptr), -1);

    // All three calls fail, but only this one is given a log. The calls without a log must stay
    // silent, which is why exactly one message is expected below.
    EXPECT_EQ(opener->OpenFileEx(missing.c_str(), &log, FileOpener::kReadBufferedFlags, 0666), nullptr);
    EXPECT_EQ(opener->OpenFileEx(missing.c_str(), nullptr, FileOpener::kReadBufferedFlags, 0666), nullptr);
    EXPECT_EQ(opener->OpenFileEx(nullptr, nullptr, FileOpener::kReadBufferedFlags, 0666), nullptr);
    auto messages = log.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kLogTypeError);
    EXPECT_EQ(messages[0].text, "Loader failed to open '" + missing + "'");
}

// The answered file is closed yet carries no error code. OpenFileEx must therefore judge by
// whether the file is open and not by its error alone, and still answer null and log the failure.
TEST(FileOpener, ClosedFileWithoutErrorIsNoSuccess) {
    Ptr<ClosedAnswerOpener> opener = MakePtr<ClosedAnswerOpener>();
    RecordingLog log;
    EXPECT_EQ(opener->OpenFileEx("a.swf", &log, FileOpener::kReadBufferedFlags, 0666), nullptr);
    ASSERT_EQ(log.GetMessageCount(), 1u);
    EXPECT_EQ(log.GetMessages()[0].text, "Loader failed to open 'a.swf'");
}

TEST(ZlibSupport, CreatesInflatingFilesInItsOwnHeap) {
    std::vector<uint8_t> payload = Pattern(20000, 7);
    for (size_t i = 0; i < payload.size(); i += 3)
        payload[i] = 'a'; // compressible, several compressed chunks long
    std::vector<uint8_t> bytes = Concat({{'C', 'W', 'S', 1}, Compress(payload)});

    // A heap of its own lets the test see where the inflating file is allocated. The inner block
    // ends before the heap is released, so that the objects living in it are destroyed first.
    Heap* child = GetGlobalHeap()->CreateHeap("ZlibSupportTest", HeapDesc{});
    ASSERT_NE(child, nullptr);
    {
        Ptr<ZlibSupport> zlib = AdoptRef(new (child) ZlibSupport());
        ASSERT_TRUE(zlib);
        EXPECT_EQ(zlib->GetStateType(), kStateZlibSupport);
        Ptr<File> source =
            AdoptRef<File>(new MemoryFile(String("m.swf"), bytes.data(), int32_t(bytes.size())));
        source->Skip(4); // inflation starts at the source's position
        Ptr<File> inflating = AdoptRef(zlib->CreateZlibFile(source));
        ASSERT_TRUE(inflating);
        // The file follows the heap of the ZlibSupport object that created it, not the global
        // heap.
        EXPECT_EQ(Memory::HeapOfAddress(inflating.Get()), child);
        ASSERT_TRUE(inflating->IsOpen());
        EXPECT_EQ(ReadAll(inflating), payload);

        EXPECT_EQ(zlib->CreateZlibFile(nullptr), nullptr);
    }
    child->Release();
}

// Compressed blocks sit in the middle of a movie stream, so input read ahead past the end of the
// zlib data has to be given back. The letters around the block show this: after the inflate, the
// next byte must be Z, however far the last read reached.
TEST(ZlibSupport, InflateWrapperLeavesTheStreamRightAfterTheCompressedData) {
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"ends inside the first 32-byte read", std::vector<uint8_t>(100, 'x')},
        {"spans many reads", Pattern(3000, 11)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Concat({{'A', 'B'}, Compress(c.payload), {'Z', 'Y', 'X'}});
        Ptr<ZlibSupport> zlib = MakePtr<ZlibSupport>();
        RecordingLog log;
        // Both stream forms: over a block of memory and over a file.
        Ptr<File> file = AdoptRef<File>(new MemoryFile(String("s"), bytes.data(), int32_t(bytes.size())));
        SwfStream memoryStream(bytes.data(), uint32_t(bytes.size()), nullptr, &log, nullptr);
        SwfStream fileStream(file, nullptr, &log, nullptr);
        for (SwfStream* stream : {&memoryStream, &fileStream}) {
            // Moves past the two leading letters, so inflation starts away from the stream's
            // beginning. The value is little-endian: A is 0x41 and B is 0x42, giving 0x4241.
            EXPECT_EQ(stream->ReadU16(), 0x4241);
            std::vector<uint8_t> out(c.payload.size() + 1, 0xEE); // one spare byte stays untouched
            // The size passed is the exact payload length, without the spare byte. For the empty
            // case it is 0, and the compressed bytes must still be consumed for the Z to come
            // next.
            ASSERT_TRUE(zlib->RIr_InflateWrapper(stream, out.data(), uint32_t(c.payload.size())));
            EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(), out.begin()));
            EXPECT_EQ(out.back(), 0xEE);
            EXPECT_EQ(stream->ReadU8(), 'Z');
            EXPECT_EQ(stream->ReadU8(), 'Y');
        }
        EXPECT_EQ(log.GetMessageCount(), 0u);
    }
}

// The numbers in the messages are zlib's own codes: -5 is Z_BUF_ERROR, where input or output space
// ran out, and -3 is Z_DATA_ERROR. The last-but-one case fails on its header, which must be a
// multiple of 31: 0x1234 is 4660, which leaves 10.
TEST(ZlibSupport, InflateWrapperReportsBadDataAndStops) {
    std::vector<uint8_t> payload = Pattern(2000, 3);
    std::vector<uint8_t> compressed = Compress(payload);
    // Half of the compressed bytes: the header is intact and inflation starts well, but the input
    // runs out before the end marker.
    std::vector<uint8_t> cut(compressed.begin(), compressed.begin() + compressed.size() / 2);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t outSize;
        const char* message;
    } cases[] = {
        {"output too small", compressed, 1000, "RIr_InflateWrapper() Inflate() returned -5"},
        {"truncated", cut, 2000, "RIr_InflateWrapper() Inflate() returned -5"},
        {"not zlib", {0x12, 0x34, 0x56, 0x78, 0x9A}, 2000, "RIr_InflateWrapper() Inflate() returned -3"},
        {"nothing", {}, 2000, "RIr_InflateWrapper() Inflate() returned -5"},
    };
    Ptr<ZlibSupport> zlib = MakePtr<ZlibSupport>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        std::vector<uint8_t> out(c.outSize);
        SwfStream stream(c.bytes.data(), uint32_t(c.bytes.size()), nullptr, &log, nullptr);
        EXPECT_FALSE(zlib->RIr_InflateWrapper(&stream, out.data(), c.outSize));
        auto messages = log.GetMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type, kLogTypeError);
        EXPECT_EQ(messages[0].text, c.message);
        // Even after a failure the position must not lie beyond the data, or later reads would
        // start outside the buffer.
        EXPECT_LE(stream.GetPosition(), int32_t(c.bytes.size()));

        // Without a log the failure is silent.
        SwfStream quiet(c.bytes.data(), uint32_t(c.bytes.size()), nullptr, nullptr, nullptr);
        EXPECT_FALSE(zlib->RIr_InflateWrapper(&quiet, out.data(), c.outSize));
    }
    EXPECT_FALSE(zlib->RIr_InflateWrapper(nullptr, nullptr, 0));
}

// Bit 0x1 alone turns on the general verbose answer and 0x10 alone the shape one. The all-ones
// case shows that other bits are kept as given and don't disturb the two. The stream must report
// the same flags as the control it was built with.
TEST(ParseControl, FlagsReadBackAndReachTheStream) {
    struct Case {
        uint32_t flags;
        bool verbose, verboseShape;
    } cases[] = {{0x0, false, false}, {0x1, true, false}, {0x10, false, true}, {0xFFFFFFFF, true, true}};
    for (const Case& c : cases) {
        Ptr<ParseControl> control = MakePtr<ParseControl>(c.flags);
        EXPECT_EQ(control->GetStateType(), kStateParseControl);
        EXPECT_EQ(control->GetParseFlags(), c.flags);
        EXPECT_EQ(control->IsVerboseParse(), c.verbose);
        EXPECT_EQ(control->IsVerboseParseShape(), c.verboseShape);
        uint8_t byte = 0;
        SwfStream stream(&byte, 1, nullptr, nullptr, control);
        EXPECT_EQ(stream.GetParseFlags(), c.flags);
        EXPECT_EQ(stream.IsVerboseParseShape(), c.verboseShape);
    }
}

TEST(XMLSupport, ForwardsBothParsesToItsParser) {
    Ptr<RecordingParser> parser = MakePtr<RecordingParser>();
    Ptr<XML::Support> support = MakePtr<XML::Support>(parser.Get());
    EXPECT_EQ(support->GetStateType(), kStateXMLSupport);
    // One reference is the test's and the other belongs to the support object, which therefore
    // keeps its parser alive.
    EXPECT_EQ(parser->GetRefCount(), 2);
    Ptr<FileOpener> opener = MakePtr<FileOpener>();
    // A made-up address that is only compared, never followed. The recording parser just stores
    // it.
    auto* events = reinterpret_cast<XML::ParseEvents*>(uintptr_t(0x40));

    EXPECT_TRUE(support->ParseFile("data/a.xml", opener, events));
    EXPECT_EQ(parser->lastPath, "data/a.xml");
    EXPECT_EQ(parser->lastOpener, opener.Get());
    EXPECT_EQ(parser->lastEvents, events);
    // Length 4 ends the text before "tail", so lastData must be "<a/>". The false result is the
    // parser's own answer, not a failure to forward.
    EXPECT_FALSE(support->ParseString("<a/>tail", 4, events));
    EXPECT_EQ(parser->lastData, "<a/>");
    support = nullptr;
    EXPECT_EQ(parser->GetRefCount(), 1);

    // Without a parser both calls answer false instead of following a null pointer.
    XML::Support empty(nullptr);
    EXPECT_FALSE(empty.ParseFile("a.xml", opener, nullptr));
    EXPECT_FALSE(empty.ParseString("<a/>", 4, nullptr));
}

TEST(LoaderSupportStates, MovieSetFallsBackToTheLoadersStatesAndLoadsOpenThroughThem) {
    TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    Rediduduv::Test::MovieHeaderOptions options;
    // A CWS movie has a zlib-compressed body, so reading it below works only if the zlib state is
    // found through the movie's set.
    options.signature = Rediduduv::Test::MovieSignature::CWS;
    Rediduduv::Test::MovieWriter tags;
    tags.SetBackgroundColor(1, 2, 3).ShowFrame().End();
    std::string path = folder.Write("Game.swf", Rediduduv::Test::BuildMovieFile(options, tags));
    ASSERT_FALSE(path.empty());

    // As the loader's constructor sets up its own set.
    RecordingLog log;
    Ptr<StateSetImpl> loader = MakePtr<StateSetImpl>();
    loader->SetLog(&log);
    Ptr<FileOpener> opener = MakePtr<FileOpener>();
    Ptr<ParseControl> loaderParse = MakePtr<ParseControl>(0);
    Ptr<ZlibSupport> zlib = MakePtr<ZlibSupport>();
    loader->SetState(kStateFileOpener, opener);
    loader->SetState(kStateParseControl, loaderParse);
    loader->SetState(kStateZlibSupport, zlib);

    // The movie's set starts without states of its own, so the look-ups that follow are answered
    // by the loader's set. XML support was installed in neither and stays null.
    Ptr<StateSetImpl> movie = MakePtr<StateSetImpl>(loader.Get());
    EXPECT_EQ(movie->GetStateAs<FileOpener>().Get(), opener.Get());
    EXPECT_EQ(movie->GetStateAs<ZlibSupport>().Get(), zlib.Get());
    EXPECT_EQ(movie->GetStateAs<ParseControl>().Get(), loaderParse.Get());
    EXPECT_FALSE(movie->GetStateAs<XML::SupportBase>());
    Ptr<ParseControl> movieParse = MakePtr<ParseControl>(ParseControl::kParseVerboseShape);
    movie->SetState(kStateParseControl, movieParse);
    EXPECT_EQ(movie->GetStateAs<ParseControl>()->GetParseFlags(), ParseControl::kParseVerboseShape);
    EXPECT_EQ(loader->GetStateAs<ParseControl>()->GetParseFlags(), 0u);

    // A load's snapshot of the movie's set opens and inflates with the loader's states.
    Ptr<LoadStates> states = MakePtr<LoadStates>(movie.Get(), nullptr, nullptr);
    EXPECT_EQ(states->GetParseControlState(), movieParse.Get());
    Ptr<File> file = OpenLoadFile(states, String(path.c_str()), 0);
    ASSERT_TRUE(file);
    HeaderStream stream;
    ASSERT_TRUE(stream.ReadHeader(file, states->GetLogState(),
                                  static_cast<ZlibSupport*>(states->GetZlibSupportState()),
                                  static_cast<ParseControl*>(states->GetParseControlState()), true));
    EXPECT_TRUE(stream.header.IsCompressed());
    TagInfo info;
    // 9 is the tag code of SetBackgroundColor, the first tag written above. Getting it proves that
    // the body was inflated and that the stream stands right at the first tag.
    EXPECT_EQ(stream.OpenTag(&info), 9);
    EXPECT_TRUE(stream.IsVerboseParseShape());
    EXPECT_EQ(log.GetMessageCount(), 0u);

    // A missing file is reported through the set's log, unless the load is quiet.
    std::string missing = folder.Root() + "/missing.swf";
    EXPECT_FALSE(OpenLoadFile(states, String(missing.c_str()), kLoadFlagQuietOpen));
    EXPECT_EQ(log.GetMessageCount(), 0u);
    EXPECT_FALSE(OpenLoadFile(states, String(missing.c_str()), 0));
    // The count is still one after both failed opens, so the quiet one wrote nothing.
    ASSERT_EQ(log.GetMessageCount(), 1u);
    EXPECT_EQ(log.GetMessages()[0].text, "Loader failed to open '" + missing + "'");
}
