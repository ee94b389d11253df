// The main movie's file checked before start-up opens a window: each way a file can fail to hold
// a whole movie is told in words, a whole movie, plain or compressed, passes, and a header that
// states less than the file holds passes only while that length holds the first frame whole.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game/MainMovieCheck.h"
#include "support/writer/MovieWriter.h"

namespace {

using Rediduduv::Platform::CheckMainMovieFile;
using Bytes = std::vector<uint8_t>;

// "FWS", version 10, the stated length, a frame rectangle of 5-bit fields (all 0), 24 frames a
// second, one frame, then the body: 21 bytes of header and a stream-end tag.
Bytes MainMovieFws(uint32_t statedExtra = 0) {
    Bytes m = {'F', 'W', 'S', 10, 0, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 1, 0};
    m.insert(m.end(), {0, 0}); // the End tag
    const uint32_t length = uint32_t(m.size()) + statedExtra;
    for (int i = 0; i < 4; ++i)
        m[4 + i] = uint8_t(length >> (8 * i));
    return m;
}

// The same movie compressed: the 8 header bytes as they are (the signature's first letter 'C'),
// the rest deflated (level 0: stored blocks, whose bytes can be counted by hand); the stated
// length stays that of the inflated movie.
Bytes MainMovieCws(const Bytes& plain, int level = 9) {
    Bytes out(plain.begin(), plain.begin() + 8);
    out[0] = 'C';
    uLongf size = compressBound(uLong(plain.size() - 8));
    Bytes body(size);
    EXPECT_EQ(compress2(body.data(), &size, plain.data() + 8, uLong(plain.size() - 8), level), Z_OK);
    out.insert(out.end(), body.begin(), body.begin() + long(size));
    return out;
}

class MainMovieCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/main_movie_check_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        for (const std::string& f : files_)
            std::remove(f.c_str());
        rmdir(folder_.c_str());
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = folder_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        files_.push_back(path);
        return path;
    }
    std::string folder_;
    std::vector<std::string> files_;
};

TEST_F(MainMovieCheckTest, TellsWhatIsWrongWithEachKindOfBadFile) {
    const Bytes fws = MainMovieFws();
    const Bytes cws = MainMovieCws(fws);
    ASSERT_EQ(fws.size(), 23u);
    // Stored: the zlib header (2 bytes), the block's header (5), the 15 body bytes, the check sum
    // (4). Cut after 7 of the body's bytes: 8 + 7 bytes of the movie are there.
    const Bytes stored = MainMovieCws(fws, 0);
    ASSERT_EQ(stored.size(), 8u + 2 + 5 + 15 + 4);
    Bytes truncatedCws(stored.begin(), stored.begin() + 8 + 2 + 5 + 7);
    Bytes damagedCws = cws;
    damagedCws[8] = 0xFF; // not a zlib header
    Bytes lzma = fws;
    lzma[0] = 'Z';
    Bytes tiny = fws;
    tiny[4] = 12;                                      // one byte fewer than the smallest header
    Bytes shortBody = MainMovieCws(MainMovieFws(100)); // whole zlib data, 100 bytes fewer than stated
    struct Row {
        const char* name;
        Bytes bytes;
        std::string wanted;
    } rows[] = {
        {"empty.swf", {}, "the file is empty"},
        {"short.swf", {'F', 'W', 'S', 10, 9}, "the file holds 5 bytes, too few for a movie header"},
        {"text.swf",
         {'h', 'e', 'l', 'l', 'o', '\n'},
         "it is not a movie (it starts with neither FWS, CWS, RIX nor CIX)"},
        {"lzma.swf", lzma, "it is compressed with LZMA, which this host does not read"},
        {"tiny.swf", tiny,
         "its header is damaged, it states a length of 12 bytes, fewer than the header itself takes"},
        {"cut.swf", Bytes(fws.begin(), fws.begin() + 15),
         "it is truncated, the file holds 15 of the 23 bytes its header states"},
        {"cutcws.swf", truncatedCws,
         "it is truncated, its compressed data ends after 15 of the 23 bytes its header states"},
        {"damaged.swf", damagedCws,
         "its compressed data is damaged after 8 of the 23 bytes its header states"},
        {"shortbody.swf", shortBody,
         "it is truncated, its compressed data ends after 23 of the 123 bytes its header states"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string problem = CheckMainMovieFile(Write(row.name, row.bytes));
        EXPECT_EQ(problem.substr(0, row.wanted.size()), row.wanted) << problem;
    }
    EXPECT_EQ(CheckMainMovieFile(folder_ + "/missing.swf"), "there is no such file");
}

TEST_F(MainMovieCheckTest, AWholeMoviePassesPlainCompressedOrExtended) {
    const Bytes fws = MainMovieFws();
    Bytes rix = fws;
    rix[0] = 'R';
    rix[1] = 'I';
    rix[2] = 'X';
    Bytes longer = fws;
    longer.insert(longer.end(), 50, 0); // bytes past the stated length are no fault
    EXPECT_EQ(CheckMainMovieFile(Write("plain.swf", fws)), "");
    EXPECT_EQ(CheckMainMovieFile(Write("packed.swf", MainMovieCws(fws))), "");
    EXPECT_EQ(CheckMainMovieFile(Write("ext.rir", rix)), "");
    EXPECT_EQ(CheckMainMovieFile(Write("packed.rir", MainMovieCws(rix))), "");
    EXPECT_EQ(CheckMainMovieFile(Write("longer.swf", longer)), "");
    // Names are matched ignoring case where the exact one does not exist, as the loader does.
    Write("Mixed.swf", fws);
    EXPECT_EQ(CheckMainMovieFile(folder_ + "/mixed.SWF"), "");
}

// A movie of two frames, each a binary data tag of 300 bytes and a ShowFrame, whose header states
// fewer bytes than it holds. The loader reads nothing past the stated length: the stated bytes
// must hold the first frame's ShowFrame (or the End tag) before a tag that reaches past them.
TEST_F(MainMovieCheckTest, AStatedLengthShortOfTheFileMustHoldTheFirstFrame) {
    namespace T = Rediduduv::Test;
    T::MovieWriter tags;
    tags.FileAttributes(0);                     // 2 + 4 bytes
    tags.DefineBinaryData(1, Bytes(300, 0x11)); // 6 + 2 + 4 + 300 bytes
    tags.ShowFrame();                           // 2 bytes
    tags.DefineBinaryData(2, Bytes(300, 0x22));
    tags.ShowFrame().End();
    T::MovieHeaderOptions options;
    options.frameCount = 2;
    const uint32_t prefix = 8 + uint32_t(T::BuildMovieHeaderFields(options).size());
    const uint32_t data1 = prefix + 6;  // the first binary data tag
    const uint32_t show1 = data1 + 312; // the first ShowFrame
    const uint32_t frame1 = show1 + 2;  // where the first frame ends
    const uint32_t whole = frame1 + 312 + 2 + 2;
    ASSERT_EQ(prefix + tags.GetSize(), whole);
    auto inside = [](uint32_t stated, uint32_t tag, uint32_t end) {
        return "its header states a length of " + std::to_string(stated) +
               " bytes, which ends inside its first frame (the tag at byte " + std::to_string(tag) +
               " ends at byte " + std::to_string(end) + ")";
    };
    struct Row {
        uint32_t stated;
        std::string wanted;
    } rows[] = {
        {whole, ""},
        {prefix + 3, inside(prefix + 3, prefix, prefix + 6)},              // inside the first tag
        {data1 + 100, inside(data1 + 100, data1, show1)},                  // inside the first frame's data
        {show1, "its header states a length of " + std::to_string(show1) + // before the ShowFrame
                    " bytes, which ends inside its first frame (its tags end there without a "
                    "ShowFrame or End tag)"},
        {show1 + 1, inside(show1 + 1, show1, show1 + 2)}, // half of the ShowFrame's header
        {frame1, ""},                                     // the first frame whole
        {frame1 + 100, ""},                               // and part of the second
    };
    for (bool packed : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(packed ? "packed, " : "plain, ") + std::to_string(row.stated));
            options.signature = packed ? T::MovieSignature::CWS : T::MovieSignature::FWS;
            options.declaredLength = row.stated;
            const Bytes file = T::BuildMovieFile(options, tags);
            EXPECT_EQ(CheckMainMovieFile(Write(packed ? "cut.swf" : "cut_plain.swf", file)), row.wanted);
        }
    }
}

} // namespace
