// Movie files read whole: from disk through Windows-style names, and over HTTP from a server the test starts
// on 127.0.0.1, down to the end of their tag streams.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "kernel/file/SystemFile.h"
#include "rir/state/LogState.h"
#include "rir/load/stream/HeaderStream.h"
#include "rir/load/http/HttpDataCache.h"
#include "rir/load/http/HttpDataFile.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/stream/ZlibSupport.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/writer/MovieWriter.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::LoopbackHttpServer;
using Rediduduv::Test::MovieHeaderOptions;
using Rediduduv::Test::MovieSignature;
using Rediduduv::Test::MovieWriter;
using Rediduduv::Test::RecordingLog;

namespace {

// Both the plain and the compressed movies are built from this stream, and kSampleCodes lists its
// tag codes, so a tag added or moved here has to be added or moved there as well.
MovieWriter SampleTags() {
    MovieWriter tags;
    tags.FileAttributes(Rediduduv::Test::kFileAttributeAS3)
        .SetBackgroundColor(10, 20, 30)
        .FrameLabel("start")
        .ShowFrame()
        .Metadata("<rdf/>")
        .ShowFrame()
        .End();
    return tags;
}

// The codes of SampleTags in stream order: 69 FileAttributes, 9 SetBackgroundColor, 43 FrameLabel,
// 1 ShowFrame, 77 Metadata, 1 ShowFrame, 0 End.
const std::vector<int> kSampleCodes = {69, 9, 43, 1, 77, 1, 0};

// Opens and closes every tag up to the end position or an End tag, as the tag loop does.
std::vector<int> WalkTags(HeaderStream& stream) {
    // The End code is recorded before the loop breaks, so a stream that closes properly yields a
    // trailing 0, while one that runs into endPosition first yields none. The cap of 1000 codes
    // turns a stream that stops advancing into a failed comparison instead of a hung test.
    std::vector<int> codes;
    TagInfo info;
    while (stream.GetPosition() < stream.endPosition && codes.size() < 1000) {
        int code = stream.OpenTag(&info);
        codes.push_back(code);
        stream.CloseTag();
        if (code == 0)
            break;
    }
    return codes;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(MovieFileLoad, ReadsMovieFromDiskThroughWindowsStyleName) {
    // mkdtemp writes the unique name over the six X characters, so the template has to be a
    // writable array and not a pointer to a literal.
    char dir[] = "/tmp/rd_movieload_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string folder = std::string(dir) + "/Movies";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string path = folder + "/Intro.swf";
    std::vector<uint8_t> movie = Rediduduv::Test::BuildMovieFile(MovieHeaderOptions(), SampleTags());
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(movie.data(), 1, movie.size(), out), movie.size());
    // Closing flushes the stdio buffer. Without it the movie could still be partly in memory when
    // SystemFile opens the path.
    fclose(out);

    // Content names files the Windows way: backslashes and any case.
    std::string gameName = std::string(dir) + "\\movies\\INTRO.SWF";
    // The folder was created as Movies and the file as Intro.swf, so opening \movies\INTRO.SWF
    // succeeds only if both the separators and the case of each part are resolved. The temporary
    // folder keeps its exact name.
    Ptr<SystemFile> file = AdoptRef(new SystemFile(String(gameName.c_str())));
    ASSERT_TRUE(file->IsOpen());
    RecordingLog log;
    Ptr<LogState> logState = AdoptRef(new LogState(&log));
    HeaderStream stream;
    // The third argument, which carries the zlib support in the HTTP test, is null here because
    // this movie is not compressed.
    ASSERT_TRUE(stream.ReadHeader(file, logState, nullptr, nullptr, true));
    EXPECT_EQ(stream.fileAttributes, Rediduduv::Test::kFileAttributeAS3);
    EXPECT_EQ(WalkTags(stream), kSampleCodes);
    // The final End tag is also the last thing in the file, so closing it has to leave the
    // position exactly at the end, neither short of it nor beyond.
    EXPECT_EQ(stream.GetPosition(), stream.endPosition);
    EXPECT_EQ(log.GetMessageCount(), 0u);

    // The order matters, since rmdir removes empty directories only: first the file, then its
    // folder, then the temporary root.
    unlink(path.c_str());
    rmdir(folder.c_str());
    rmdir(dir);
}

TEST(MovieFileLoad, ReadsCompressedMoviesOverHttpAndKeepsTheirBytesAfterADrop) {
    MovieHeaderOptions cws;
    cws.signature = MovieSignature::CWS;
    std::vector<uint8_t> plain = Rediduduv::Test::BuildMovieFile(cws, SampleTags());
    MovieHeaderOptions cix;
    cix.signature = MovieSignature::CIX;
    MovieWriter extended;
    // ExporterInfo comes before the sample tags, yet the codes expected for this movie are still
    // kSampleCodes. ReadHeader therefore has to consume this tag itself and leave the stream at
    // FileAttributes.
    extended.ExporterInfo(Rediduduv::Test::ExporterInfoRecord()).Append(SampleTags());
    std::vector<uint8_t> rir = Rediduduv::Test::BuildMovieFile(cix, extended);

    // The handler captures both movies by reference, so they are declared before the server and
    // outlive it. Any target other than /game.rir gets the CWS movie.
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response r;
        r.body = AsString(request.target == "/game.rir" ? rir : plain);
        return r;
    });
    ASSERT_TRUE(server.Start());
    HttpDataCache cache;
    Ptr<ZlibSupport> zlib = AdoptRef(new ZlibSupport());
    RecordingLog log;
    Ptr<LogState> logState = AdoptRef(new LogState(&log));

    struct Case {
        const char* path;
        std::vector<int> codes;
    } cases[] = {{"/game.swf", kSampleCodes}, {"/game.rir", kSampleCodes}};
    for (const Case& c : cases) {
        String url(server.Url(c.path).c_str());
        Ptr<HttpData> data = cache.FetchURLData(url);
        // Checked before use because a refused fetch returns null, as the 404 test below shows.
        ASSERT_TRUE(data);
        Ptr<File> file = AdoptRef<File>(new HttpDataFile(url, data));
        // This and the reset of file below give up the test's own references. Once the cache entry
        // is dropped as well, what the stream holds is all that keeps the bytes alive, which is
        // what the walk then proves.
        data = nullptr;
        HeaderStream stream;
        ASSERT_TRUE(stream.ReadHeader(file, logState, zlib, nullptr, true)) << c.path;
        file = nullptr;
        // Another load ends and drops the entry: this one still reads its bytes.
        cache.DropURLData(url);
        EXPECT_EQ(WalkTags(stream), c.codes) << c.path;
        // The name has to survive the drop too, and it is the full URL, not just the path part.
        EXPECT_STREQ(stream.GetFileName().ToCStr(), url.ToCStr());
    }
    EXPECT_EQ(log.GetMessageCount(), 0u);
}

TEST(MovieFileLoad, HttpErrorPageIsNotAMovie) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.status = 404;
        // The body starts with a movie signature on purpose, so looking at the bytes alone could
        // take it for a movie and the status has to decide. The hex escape ends at the angle
        // bracket, which is no hex digit.
        r.body = "FWS\x0a<html>not found</html>";
        return r;
    });
    ASSERT_TRUE(server.Start());
    HttpDataCache cache;
    EXPECT_FALSE(cache.FetchURLData(String(server.Url("/missing.swf").c_str())));
}

TEST(MovieFileLoad, MalformedMoviesEndTheirTagStreamsSafely) {
    // Two tags follow the End. The expected codes 1, 0 show that the walk stops at End and not at
    // the end of the file.
    MovieWriter endMidFile;
    endMidFile.ShowFrame().End().SetBackgroundColor(1, 1, 1).ShowFrame();
    MovieWriter extraFrames;
    extraFrames.ShowFrame().ShowFrame().ShowFrame().ShowFrame().ShowFrame().End();
    // The tag declares 100000 bytes but carries three. Closing it has to bring the position to the
    // end of the stream or beyond, so the ShowFrame written after it is never reported and the
    // codes are 1, 87.
    MovieWriter oversized;
    oversized.ShowFrame().TagWithDeclaredLength(87, 100000, {1, 2, 3}).ShowFrame();
    // Adding this length to a 32-bit position would wrap to one byte before it, and the walk could
    // read the same bytes again. The outcome has to match the oversized case.
    MovieWriter wrapping;
    wrapping.ShowFrame().TagWithDeclaredLength(87, 0xFFFFFFFF, {1, 2, 3}).ShowFrame();
    std::vector<uint8_t> whole = Rediduduv::Test::BuildMovieFile(MovieHeaderOptions(), SampleTags());

    // The header says three frames and the stream shows five. HeaderStream does not enforce the
    // count, so all five codes are expected.
    MovieHeaderOptions threeFrames;
    threeFrames.frameCount = 3;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<int> codes;
    } cases[] = {
        {"end tag mid-file", Rediduduv::Test::BuildMovieFile(MovieHeaderOptions(), endMidFile), {1, 0}},
        {"extra frames", Rediduduv::Test::BuildMovieFile(threeFrames, extraFrames), {1, 1, 1, 1, 1, 0}},
        {"oversized tag", Rediduduv::Test::BuildMovieFile(MovieHeaderOptions(), oversized), {1, 87}},
        {"wrapping tag", Rediduduv::Test::BuildMovieFile(MovieHeaderOptions(), wrapping), {1, 87}},
        // Cut inside the Metadata tag: the rest of the declared length reads as zeros (End).
        {"truncated", Rediduduv::Test::TruncateMovie(whole, whole.size() - 8), {69, 9, 43, 1, 77, 0}},
    };
    // The last case removes 8 bytes: End and the second ShowFrame take two each, and the other
    // four come off the Metadata body. Code 77 is still read, and closing it moves past the cut.
    for (const Case& c : cases) {
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response r;
            r.body = AsString(c.file);
            return r;
        });
        ASSERT_TRUE(server.Start());
        HttpDataCache cache;
        String url(server.Url("/bad.swf").c_str());
        Ptr<HttpData> data = cache.FetchURLData(url);
        ASSERT_TRUE(data) << c.name;
        Ptr<File> file = AdoptRef<File>(new HttpDataFile(url, data));
        HeaderStream stream;
        // Neither a log nor zlib support is given, so a malformed stream also has to be handled
        // when there is nowhere to report it.
        ASSERT_TRUE(stream.ReadHeader(file, nullptr, nullptr, nullptr, false)) << c.name;
        EXPECT_EQ(WalkTags(stream), c.codes) << c.name;
    }
}

// What the loader fetches is bounded and judged as it arrives: a stalled reply ends at the
// total time-out (one request), a movie's body stops at the length its header states, a body
// cut short, one that is no movie or image, or a compressed one far past its stated length is
// refused.
TEST(MovieFileLoad, LoaderFetchesAreBoundedAndChecked) {
    std::vector<uint8_t> whole = Rediduduv::Test::BuildMovieFile(MovieHeaderOptions(), SampleTags());
    std::string junk(4 << 20, 'j');
    MovieHeaderOptions cws;
    cws.signature = MovieSignature::CWS;
    std::vector<uint8_t> packed = Rediduduv::Test::BuildMovieFile(cws, SampleTags());
    // Bytes 4 to 7 of the header hold the length, lowest byte first, so writing 16 and three zeros
    // states a length of 16 while the compressed data stays as it was.
    std::vector<uint8_t> lying = packed;
    lying[4] = 16; // states 16 bytes inflated
    lying[5] = lying[6] = lying[7] = 0;
    // hang makes the server hold its reply back, and fetched says whether FetchURLData should
    // return data or null.
    struct Case {
        const char* name;
        std::string body;
        bool hang;
        bool fetched;
    } cases[] = {
        {"stalled reply", "", true, false},
        {"whole movie", AsString(whole), false, true},
        {"movie followed by endless bytes", AsString(whole) + junk, false, true},
        {"movie cut short", AsString(Rediduduv::Test::TruncateMovie(whole, whole.size() - 8)), false, false},
        {"no movie or image", "<html><body>" + junk.substr(0, 200) + "</body></html>", false, false},
        {"compressed movie", AsString(packed), false, true},
        {"compressed body far past its stated length", AsString(lying) + junk.substr(0, 100000), false,
         false},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response r;
            r.body = c.body;
            r.hang = c.hang;
            return r;
        });
        ASSERT_TRUE(server.Start());
        HttpDataCache cache;
        HttpTransferLimits limits;
        limits.stallTimeoutMs = 0;
        // Only the stalled reply is meant to meet the limit: the others end on their own, however
        // slowly a loaded machine serves them.
        limits.totalTimeoutMs = c.hang ? 500 : 60000;
        cache.SetTransferLimits(limits);
        // CheckFetchedBody is what judges the bytes. The server sends every body without setting
        // an error status, so apart from the stalled reply a refusal has to come from the content.
        Ptr<HttpData> data = cache.FetchURLData(String(server.Url("/game.swf").c_str()), &CheckFetchedBody);
        EXPECT_EQ(data != nullptr, c.fetched) << c.name;
        // One request also in the refused cases: a failed fetch must not be retried.
        EXPECT_EQ(server.GetRequestCount(), 1u) << c.name;
        if (data) {
            // The lower bound is the smaller of the body and the uncompressed movie, because a
            // packed body may be shorter than the movie it inflates to.
            EXPECT_GE(data->GetSize(), c.body.size() < whole.size() ? c.body.size() : whole.size()) << c.name;
            // The fetch may overshoot the stated length by the chunk in flight, but by less than 1
            // MiB. The case with 4 MiB of junk behind the movie would break this bound if the
            // whole body were kept.
            EXPECT_LT(data->GetSize(), whole.size() + (1u << 20)) << c.name;
        }
    }
}
