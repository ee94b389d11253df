// Display loads of script-3 movies: the corpus movies loadmovie, loadhttp and unloadstop play with a task
// manager in a game folder of their own (copies of the corpus movies) until they print "done",
// and their trace lines are compared with their expected.txt; movie-writer fixtures cover the
// version check, image files and the method codes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include <jpeglib.h>

#include "as3/classes/display/Loader.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/VM.h"
#include "render/image/RawImage.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/http/HttpTransfer.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "rir/sound/AudioState.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/state/ImageFileHandlerRegistryState.h"
#include "rir/state/TaskManagerState.h"
#include "support/RecordingLog.h"
#include "support/fakes/TestSoundLoader.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/script/CorpusAbcBlock.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

constexpr uint32_t kTraceType = 0x1000;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

class DisplayLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        char pattern[] = "/tmp/rd_display_loads_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (soundLoaderSet_)
            RIr::AsyncSoundLoader::SetInstance(previousSoundLoader_);
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        tasks_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        std::filesystem::remove_all(dir_);
    }
    void CopyCorpusMovie(const std::string& name) {
        std::filesystem::copy_file(std::string(RD_MOVIE_CORPUS_DIR) + "/" + name + ".swf",
                                   dir_ + "/" + name + ".swf");
    }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out << bytes;
    }
    // Plays the movie until it prints "done" (within a generous limit); its trace lines.
    std::vector<std::string> PlayUntilDone(const std::string& name, RIr::State* imageCreator = nullptr) {
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        if (imageCreator)
            loader_->SetState(RIr::kStateImageCreator, imageCreator);
        if (imageFiles_)
            loader_->SetState(RIr::kStateImageFileHandlerRegistry,
                              MakePtr<RIr::ImageFileHandlerRegistryState>(true).Get());
        if (audio_)
            loader_->SetState(RIr::kStateAudio, audio_.Get());
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
        loader_->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        tasks_ = AdoptRef(new RIr::TaskManagerState);
        loader_->SetState(RIr::kStateTaskManager, tasks_.Get());
        def_ = loader_->CreateMovie((dir_ + "/" + name + ".swf").c_str(), RIr::kLoadWaitCompletion);
        if (!def_)
            return {"not loaded"};
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(false));
        if (!movie_)
            return {"no instance"};
        auto* root = static_cast<AS3::MovieRoot*>(movie_->GetScriptRoot());
        if (root && root->GetVM())
            root->GetVM()->SetScriptFileRoots(String(dir_.c_str()), String());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<std::string> traces;
        for (int frame = 0; std::chrono::steady_clock::now() < limit; ++frame) {
            movie_->Advance(frame == 0 ? 0.0f : movie_->GetFrameTime(), 0, true);
            traces.clear();
            for (const RecordingLog::Message& m : log_->GetMessages())
                if (m.type == kTraceType)
                    for (const std::string& line : Lines(m.text))
                        traces.push_back(line);
            if (perFrame_)
                perFrame_(traces);
            if (!traces.empty() && traces.back() == "done")
                break;
            std::this_thread::yield();
        }
        return traces;
    }
    // Image files (PNG, JPEG ...) load as the host loads them.
    bool imageFiles_ = false;
    std::vector<std::string> Expected(const std::string& name) {
        return Lines(ReadFile(std::string(RD_MOVIE_EXPECTED_DIR) + "/" + name + "/expected.txt"));
    }
    // Every log line, for a failure's message.
    std::string AllLines() const {
        std::string text;
        for (const RecordingLog::Message& m : log_->GetMessages())
            text += m.text + "\n";
        return text;
    }
    bool Logged(const char* text) const {
        for (const RecordingLog::Message& m : log_->GetMessages())
            if (m.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Sounds: the test's sound loader replaces the process's one until the test ends.
    void UseSounds() {
        previousSoundLoader_ = RIr::AsyncSoundLoader::GetInstance();
        RIr::AsyncSoundLoader::SetInstance(&sounds_);
        soundLoaderSet_ = true;
        renderer_ = AdoptRef(new FileSoundRenderer);
        audio_ = MakePtr<RIr::AudioState>(renderer_.Get());
    }

    std::string dir_;
    // Runs after each frame with the trace lines so far.
    std::function<void(const std::vector<std::string>&)> perFrame_;
    TestSoundLoader sounds_;
    Ptr<FileSoundRenderer> renderer_;
    Ptr<RIr::AudioState> audio_;
    Ptr<RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::TaskManagerState> tasks_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;

private:
    std::vector<RIr::TagLoader> saved_;
    RIr::AsyncSoundLoader* previousSoundLoader_ = nullptr;
    bool soundLoaderSet_ = false;
};

TEST_F(DisplayLoadTest, LoaderLoadsASiblingMovieFromTheGameFolder) {
    CopyCorpusMovie("loadmovie");
    CopyCorpusMovie("loadchild");
    EXPECT_EQ(PlayUntilDone("loadmovie"), Expected("loadmovie")) << AllLines();
    // The path outside the folders was refused before any file was opened.
    EXPECT_TRUE(Logged("outside the game and save folders"));
}

// The child's stage listener, Timer and interval count in its statics; after unloadAndStop
// none of them runs again. Its Sound plays on until the unload, which stops it.
TEST_F(DisplayLoadTest, UnloadAndStopEndsTheChildsListenersTimersIntervalsAndSounds) {
    CopyCorpusMovie("unloadstop");
    CopyCorpusMovie("unloadchild");
    Write("good.mp3", "sound");
    UseSounds();
    bool playingBeforeUnload = false;
    perFrame_ = [&](const std::vector<std::string>& traces) {
        sounds_.RunWorker();
        sounds_.Update();
        // The frame that printed "running" is the last one before the unload.
        if (!traces.empty() && traces.back().rfind("running", 0) == 0)
            playingBeforeUnload = renderer_->channels.size() == 1 && renderer_->channels[0]->playing;
    };
    EXPECT_EQ(PlayUntilDone("unloadstop"), Expected("unloadstop")) << AllLines();
    EXPECT_TRUE(playingBeforeUnload);
    ASSERT_EQ(renderer_->channels.size(), 1u);
    EXPECT_FALSE(renderer_->channels[0]->playing);
}

// A loaded movie's classes go into a child of the loading code's domain unless the context names
// one; the loading movie's classes come first for the child.
TEST_F(DisplayLoadTest, LoadedMoviesGetADomainOfTheirOwnUnlessTheContextNamesOne) {
    CopyCorpusMovie("loaddomains");
    CopyCorpusMovie("loadchild");
    EXPECT_EQ(PlayUntilDone("loaddomains"), Expected("loaddomains")) << AllLines();
}

// Two movies define a class of one name: a domain of its own for each, a child of the first's
// domain, and the loading movie's own domain.
TEST_F(DisplayLoadTest, AClassOfOneNameInTwoDomainsStaysTwoClasses) {
    CopyCorpusMovie("loadtwins");
    CopyCorpusMovie("twina");
    CopyCorpusMovie("twinb");
    EXPECT_EQ(PlayUntilDone("loadtwins"), Expected("loadtwins")) << AllLines();
}

// The host's creator knows one protocol image: a 3 x 2 picture (headless: drawn by no one).
class ProtocolImageCreator : public RIr::ImageCreatorState {
public:
    Render::Image* LoadProtocolImage(const Render::ImageCreateParams&, const String& url) override {
        ++calls;
        if (strcmp(url.ToCStr(), "img://pic") != 0)
            return nullptr;
        return Render::RawImage::Create(Render::ImageFormat_RGBA8, {3, 2}, 0, nullptr, nullptr);
    }
    int calls = 0;
};

TEST_F(DisplayLoadTest, ProtocolImagesComeFromTheImageCreatorAndCompleteAtOnce) {
    CopyCorpusMovie("loadprotocol");
    Ptr<ProtocolImageCreator> creator = AdoptRef(new ProtocolImageCreator);
    EXPECT_EQ(PlayUntilDone("loadprotocol", creator.Get()), Expected("loadprotocol")) << AllLines();
    EXPECT_EQ(creator->calls, 3);
    EXPECT_TRUE(Logged("ImageCreator::LoadProtocolImage failed to load image \"img://none\""));
    EXPECT_TRUE(Logged("ImageCreator::LoadProtocolImage failed to load image \"imgps://none\""));
}

TEST_F(DisplayLoadTest, WithoutAnImageCreatorAProtocolImageFails) {
    CopyCorpusMovie("loadprotocol");
    const std::vector<std::string> expected = {"Error reading img://pic", "loaded false", "done"};
    EXPECT_EQ(PlayUntilDone("loadprotocol"), expected) << AllLines();
    EXPECT_TRUE(Logged("ImageCreator is not installed, failed to load image \"img://pic\""));
}

// The loading movie plays as compiled (no ".rir" twin asked for) and in the extended format (the
// twin asked for first, before the ".swf" name, for each load); the script sees the same loads.
TEST_F(DisplayLoadTest, LoaderLoadsAMovieOverHttpWithProgressAsItArrives) {
    const std::string child = ReadFile(std::string(RD_MOVIE_CORPUS_DIR) + "/loadchild.swf");
    ASSERT_FALSE(child.empty());
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended format" : "plain format");
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            if (request.target == "/child.swf") {
                response.body = child;
                response.headers.push_back({"Content-Type", "application/x-shockwave-flash"});
                // Slow enough that the file arrives over several frames.
                response.dripIntervalMs = 1;
            } else {
                response.status = 404;
            }
            return response;
        });
        ASSERT_TRUE(server.Start());
        const std::string movie = std::string(RD_MOVIE_CORPUS_DIR) + "/loadhttp.swf";
        if (extended) {
            const std::vector<uint8_t> bytes = CorpusMovieExtended(movie);
            ASSERT_FALSE(bytes.empty());
            Write("loadhttp.swf", std::string(bytes.begin(), bytes.end()));
        } else {
            Write("loadhttp.swf", ReadFile(movie));
        }
        Write("url.txt", server.Url("/child.swf") + "\n" + server.Url("/gone.swf") + "\n");
        EXPECT_EQ(PlayUntilDone("loadhttp"), Expected("loadhttp")) << AllLines();
        std::vector<std::string> targets;
        for (const LoopbackHttpServer::Request& r : server.GetRequests())
            targets.push_back(r.target);
        const std::vector<std::string> plain = {"/child.swf", "/gone.swf"};
        const std::vector<std::string> twins = {"/child.rir", "/child.swf", "/gone.rir", "/gone.swf"};
        EXPECT_EQ(targets, extended ? twins : plain);
        movie_.Clear();
        def_.Clear();
    }
}

// A PNG file of a grey picture of width x height pixels (at most 255 each) whose every byte
// differs, so that it compresses to about its own size: a chunk is its length, type, data and
// the CRC of type and data.
std::string NoisyGreyPng(uint32_t width, uint32_t height) {
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        const uint32_t n = uint32_t(data.size());
        out += std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        std::string body = std::string(type, 4) + data;
        out += body;
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
        out += std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    };
    std::string rows;
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        rows += '\0'; // no filter
        for (uint32_t x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            rows += char(seed >> 16);
        }
    }
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                 reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size())) != Z_OK)
        return {};
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    const std::string header = {0, 0, 0, char(width), 0, 0, 0, char(height), 8, 0, 0, 0, 0}; // 8-bit grey
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

// A baseline JPEG file of a grey gradient of width x height pixels, through libjpeg.
std::string GreyJpeg(uint32_t width, uint32_t height) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(width);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            row[x] = JSAMPLE((x * 255) / width);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// An image has no length of its own: its progress counts against the answer's Content-Length,
// event by event as the file arrives, not once at the end.
TEST_F(DisplayLoadTest, LoaderLoadsAnImageOverHttpWithProgressAsItArrives) {
    const std::string png = NoisyGreyPng(24, 24);
    ASSERT_GT(png.size(), 500u);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        if (request.target == "/picture.png") {
            response.body = png;
            response.headers.push_back({"Content-Type", "image/png"});
            response.dripIntervalMs = 1;
        } else {
            response.status = 404;
        }
        return response;
    });
    ASSERT_TRUE(server.Start());
    imageFiles_ = true;
    Write("loadhttpimage.swf", ReadFile(std::string(RD_MOVIE_CORPUS_DIR) + "/loadhttpimage.swf"));
    Write("url.txt", server.Url("/picture.png") + "\n" + std::to_string(png.size()) + "\n");
    EXPECT_EQ(PlayUntilDone("loadhttpimage"), Expected("loadhttpimage")) << AllLines();
}

// A loaded image's LoaderInfo gives the image's media type and size in pixels and counts the
// file's bytes, for files of each format and for loadBytes; the members only a movie has raise
// Error #2098.
TEST_F(DisplayLoadTest, ALoadedImagesInfoGivesItsTypeSizeAndBytes) {
    const std::string png = NoisyGreyPng(30, 17);
    const std::string jpeg = GreyJpeg(20, 12);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    imageFiles_ = true;
    Write("pic.png", png);
    Write("pic.jpg", jpeg);
    Write("files.txt",
          "pic.png " + std::to_string(png.size()) + "\npic.jpg " + std::to_string(jpeg.size()) + "\n");
    CopyCorpusMovie("loadimageinfo");
    EXPECT_EQ(PlayUntilDone("loadimageinfo"), Expected("loadimageinfo")) << AllLines();
}

// A server answering with a movie whose header states 3 GiB (and that sends that much): the
// load ends with the same ioError as a missing file once the body passes the transfer's limit,
// and the server was never drained of more than the limit.
TEST_F(DisplayLoadTest, ALoaderAnswerOfGigabytesEndsInIOError) {
    const std::string child = ReadFile(std::string(RD_MOVIE_CORPUS_DIR) + "/loadchild.swf");
    ASSERT_FALSE(child.empty());
    constexpr uint64_t kOffered = uint64_t(3) << 30;
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "length declared" : "length not declared");
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            if (request.target == "/child.swf") {
                response.body = child;
            } else {
                // An uncompressed movie header stating the whole 3 GiB (0xC0000000 bytes).
                response.body = std::string("FWS\x0a\x00\x00\x00\xc0", 8);
                response.streamBytes = kOffered;
                response.declareLength = declared;
            }
            return response;
        });
        ASSERT_TRUE(server.Start());
        Write("loadhttp.swf", ReadFile(std::string(RD_MOVIE_CORPUS_DIR) + "/loadhttp.swf"));
        Write("url.txt", server.Url("/child.swf") + "\n" + server.Url("/huge.swf") + "\n");
        // The child arrives at once here, so its progress count is not compared: the huge
        // answer's outcome is.
        const std::vector<std::string> traces = PlayUntilDone("loadhttp");
        const std::vector<std::string> ending = {"complete true", "ioError true", "done"};
        ASSERT_GE(traces.size(), ending.size()) << AllLines();
        EXPECT_EQ(std::vector<std::string>(traces.end() - std::ptrdiff_t(ending.size()), traces.end()),
                  ending)
            << AllLines();
        server.Stop();
        EXPECT_LT(server.GetStreamedBytes(), uint64_t(RIr::kHttpMaxBodyBytes) + (64u << 20));
        movie_.Clear();
        def_.Clear();
    }
}

TEST(LoadMethodCodes, NamesAreComparedUpperCased) {
    const struct {
        const char* name;
        int32_t code;
    } cases[] = {{"GET", 1},    {"get", 1},  {"post", 2}, {"Put", 3},
                 {"DELETE", 4}, {"HEAD", 0}, {"", 0},     {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AS3::LoadMethodCode(c.name), c.code) << (c.name ? c.name : "null");
}

} // namespace
