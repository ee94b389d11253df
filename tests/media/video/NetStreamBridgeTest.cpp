// The stream bridge inside a movie: it opens a writer-made movie next to the movie's own file
// through the movie's video state, is advanced by the movie, and reports status codes,
// metadata, cue points and subtitles to its listener; the movie drops it when it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kernel/thread/Thread.h"
#include "media/video/NetStreamBridge.h"
#include "media/video/VideoCharacter.h"
#include "media/video/VideoState.h"
#include "media/video/VideoStreamDef.h"
#include "media/video/VideoTextureImage.h"
#include "media/video/VideoTimer.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "render/shape/ShapeDataStyles.h"
#include "render/tess/ShapePathBuilder.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/movie/MovieImpl.h"
#include "support/FfmpegStreams.h"
#include "support/ZuzWriter.h"
#include "tests/support/fakes/FakeDisplayObjectMovie.h"
#include "tests/support/fakes/FakeInteractiveMovie.h"
#include "tests/support/fakes/FakeMovieDef.h"
#include "tests/support/fakes/FakeMovieRoot.h"

namespace Rediduduv {
namespace net_stream_bridge_test {

using Media::NetStreamBridge;
using Media::VideoPlayer;

constexpr uint32_t kWidth = 320, kHeight = 240, kFrames = 45;

std::vector<uint8_t> BridgeTileStream() {
    return VadTest::FfmpegStream({"-f", "lavfi", "-i",
                                  "nullsrc=size=320x240:rate=30,format=yuv420p,"
                                  "geq=lum='16+mod(floor(X/16)*37+floor(Y/16)*11+N*23,200)':cb=128:cr=128",
                                  "-frames:v", std::to_string(kFrames), "-c:v", "mpeg1video", "-g", "1",
                                  "-qscale:v", "1", "-f", "mpeg1video"});
}

// What the listener heard, in order, as text lines.
class RecordingListener : public Media::NetStreamListener {
public:
    void onStatus(const char* code, const char* level) override {
        lines.push_back(std::string("status ") + code + " " + level);
        if (onStatusHook)
            onStatusHook(code);
    }
    void onMetaData(const Media::VideoInfo& info) override {
        lines.push_back("metadata " + std::to_string(info.width) + "x" + std::to_string(info.height) + " " +
                        std::to_string(info.frameRate) + " " + std::to_string(info.totalFrames) + " cues " +
                        std::to_string(info.cuePoints.size()));
    }
    void onCuePoint(const Media::VideoCuePoint& cue) override {
        std::string line =
            "cue " + cue.name + " " + std::to_string(cue.type) + " " + std::to_string(cue.time);
        for (const auto& p : cue.parameters)
            line += " " + p.key + "=" + p.value;
        lines.push_back(line);
    }
    void onSubtitle(const char* text) override { lines.push_back(std::string("subtitle ") + text); }

    std::vector<std::string> lines;
    std::function<void(const char*)> onStatusHook;

    bool Heard(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line)
                return true;
        return false;
    }
    size_t Count(const std::string& line) const {
        size_t n = 0;
        for (const auto& l : lines)
            n += l == line;
        return n;
    }
};

// A Video display object as the bridge sees it: it counts the bridge's requests to fetch the
// picture again.
class FakeVideo : public Rediduduv::Test::FakeDisplayObject, public Media::NetStreamVideo {
public:
    explicit FakeVideo(Rediduduv::Test::FakeDisplayObjectMovie* movie) : FakeDisplayObject(movie) {}
    void refreshImage() override { ++refreshes; }
    int refreshes = 0;
};

struct BridgeCounter {
    int64_t now = 0;
    static int64_t Now(void* user) { return static_cast<BridgeCounter*>(user)->now; }
    static int64_t Frequency(void*) { return 30; }
};

class NetStreamBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        stream_ = new std::vector<uint8_t>(BridgeTileStream());
        folder_ = new std::string(::testing::TempDir() + "net-stream-bridge-" + std::to_string(getpid()));
    }
    static void TearDownTestSuite() {
        delete stream_;
        delete folder_;
    }

    void SetUp() override {
        ASSERT_FALSE(stream_->empty()) << "ffmpeg made no stream";
        ASSERT_EQ(::mkdir(folder_->c_str(), 0700) == 0 || errno == EEXIST, true);
        def = MakePtr<Rediduduv::Test::FakeMovieDef>(30.0f, 640, 480, (*folder_ + "/movie.swf").c_str());
        movie = Rediduduv::Test::MakeFakeRootMovie(def);
        video = AdoptRef(new Media::VideoState(3, true));
        opener = AdoptRef(new RIr::FileOpener);
        movie->SetState(RIr::kStateVideo, video.Get());
        movie->SetState(RIr::kStateFileOpener, opener.Get());
        listener = MakePtr<RecordingListener>();
        bridge = MakePtr<NetStreamBridge>(listener.Get());
        timer = AdoptRef(new Media::VideoTimer(&BridgeCounter::Now, &BridgeCounter::Frequency, &counter));
        bridge->setTimer(timer.Get());
        bridge->setTextureManager(&textures);
    }
    void TearDown() override {
        if (bridge)
            bridge->close();
        bridge.Clear();
        movie.Clear();
        for (const std::string& f : written)
            std::remove(f.c_str());
        ::rmdir(folder_->c_str());
    }

    // Writes a movie into the folder of the movie's file; its name relative to that folder.
    std::string Write(VadTest::ZuzWriter& writer, const std::string& name) {
        const std::string path = *folder_ + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return std::string();
        const std::vector<uint8_t> bytes = writer.Build();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        written.push_back(path);
        return name;
    }
    // Writes bytes into the folder of the movie's file; its name relative to that folder.
    std::string WriteBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
        const std::string path = *folder_ + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return std::string();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        written.push_back(path);
        return name;
    }
    std::string Clip() {
        VadTest::ZuzWriter writer;
        writer.AddVideo(kWidth, kHeight, 30, 1, *stream_);
        writer.AddCuePoints(1000, {{"intro", 200, 1, "a=1,b"}, {"half", 750, 0, ""}});
        return Write(writer, "clip.zuz");
    }

    // One movie frame: the movie's advance (which advances the bridge), the render pass, and
    // once pictures show, one tick of the stream's clock (a slow open does not eat the time of
    // the first frames).
    void Frame() {
        movie->Advance(1.0f / 30.0f, 0, false);
        textures.ServiceQueues();
        if (bridge->player() && bridge->player()->getState() == VideoPlayer::kPlaying)
            ++counter.now;
    }
    // Frames until the condition holds; the reader and decoder threads run meanwhile.
    template <typename Condition> bool FramesUntil(Condition condition) {
        for (int i = 0; i < 20000; ++i) {
            if (condition())
                return true;
            Frame();
            ThreadSleep(1);
        }
        return condition();
    }

    static std::vector<uint8_t>* stream_;
    static std::string* folder_;

    BridgeCounter counter;
    std::vector<std::string> written;
    Ptr<Rediduduv::Test::FakeMovieDef> def;
    Ptr<RIr::MovieImpl> movie;
    Ptr<Media::VideoState> video;
    Ptr<RIr::FileOpener> opener;
    Ptr<RecordingListener> listener;
    Ptr<Media::VideoTimer> timer;
    Ptr<NetStreamBridge> bridge;
    Render::MemoryTextureManager textures;
};

std::vector<uint8_t>* NetStreamBridgeTest::stream_ = nullptr;
std::string* NetStreamBridgeTest::folder_ = nullptr;

TEST(NetStreamBridgeStatus, CodesAndLevels) {
    const struct {
        int32_t status;
        const char* code;
        const char* level;
    } cases[] = {
        {0, "NetStream.Play.Start", "status"},      {1, "NetStream.Play.Stop", "status"},
        {2, "NetStream.Seek.Notify", "status"},     {3, "NetStream.Play.StreamNotFound", "error"},
        {4, "NetStream.Seek.InvalidTime", "error"}, {5, "NetStream.Play.InternalError", "error"},
        {6, "NetStream.Unknown", "status"},         {-1, "NetStream.Unknown", "status"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(NetStreamBridge::statusCode(c.status), c.code) << c.status;
        EXPECT_STREQ(NetStreamBridge::statusLevel(c.status), c.level) << c.status;
    }
}

TEST_F(NetStreamBridgeTest, APlayedClipStartsReportsItsCuePointsStopsAndLeavesTheMovie) {
    const std::string name = Clip();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(bridge->getCurrentFrame(), 0u);
    bridge->open(name.c_str(), movie.Get());
    ASSERT_NE(bridge->player(), nullptr);
    EXPECT_EQ(movie->GetMediaObjectCount(), 1u);
    EXPECT_FLOAT_EQ(bridge->GetTimeToNextUpdate(), 1.0f / 12.0f);
    uint32_t frameAtStop = 0;
    listener->onStatusHook = [&](const char* code) {
        if (std::string(code) == "NetStream.Play.Stop")
            frameAtStop = bridge->getCurrentFrame();
    };
    ASSERT_TRUE(FramesUntil([&] { return movie->GetMediaObjectCount() == 0; }));
    // Ended with loop off: the movie let the bridge go, whose player is gone; the picture the
    // stream reached (not its first) is where it stays until it plays again.
    EXPECT_EQ(bridge->player(), nullptr);
    EXPECT_FALSE(bridge->IsActive());
    EXPECT_GT(frameAtStop, 0u);
    EXPECT_EQ(bridge->getCurrentFrame(), frameAtStop);
    const std::vector<std::string> expected = {
        "status NetStream.Play.Start status",
        "metadata 320x240 30000 45 cues 2",
        // Written cue type 0 is a navigation point (1), any other an event (0).
        "cue intro 0 200 a=1 b=",
        "cue half 1 750",
        "status NetStream.Play.Stop status",
    };
    EXPECT_EQ(listener->lines, expected);
    // 0.9 of a period at 30 frames a second.
    EXPECT_NEAR(bridge->frameInterval(), 0.03f, 1e-6f);
}

TEST_F(NetStreamBridgeTest, AttachedVideosAreHeldWeaklyOnceEachAndRefreshedWhenTheHeaderIsKnown) {
    Rediduduv::Test::FakeDisplayObjectMovie stage;
    Ptr<FakeVideo> kept = MakePtr<FakeVideo>(&stage);
    Ptr<FakeVideo> gone = MakePtr<FakeVideo>(&stage);
    Ptr<FakeVideo> late = MakePtr<FakeVideo>(&stage);
    bridge->attachVideo(kept);
    bridge->attachVideo(gone);
    bridge->attachVideo(kept); // the same stream attached twice
    EXPECT_EQ(bridge->attachedVideoCount(), 2u);
    gone.Clear();              // a weak reference does not keep it
    bridge->attachVideo(late); // takes the dead one's slot
    EXPECT_EQ(bridge->attachedVideoCount(), 2u);
    late.Clear();
    bridge->open(Clip().c_str(), movie.Get());
    ASSERT_TRUE(FramesUntil([&] { return listener->Heard("status NetStream.Play.Start status"); }));
    EXPECT_EQ(kept->refreshes, 1);
    EXPECT_TRUE(kept->GetVisible()); // flipped there and back each advance
    Frame();
    EXPECT_TRUE(kept->GetVisible());
    Ptr<RIr::DisplayObjectBase> first = bridge->detachFirstVideo();
    EXPECT_EQ(first.Get(), kept.Get());
    // The dead entry is what remains: detaching it gives null.
    EXPECT_EQ(bridge->detachFirstVideo(), nullptr);
    EXPECT_EQ(bridge->attachedVideoCount(), 0u);
    EXPECT_EQ(bridge->detachFirstVideo(), nullptr);
}

TEST_F(NetStreamBridgeTest, AVideoShowsTheStreamsPictureUntilAnotherStreamOrAClear) {
    Rediduduv::Test::FakeInteractiveMovie stage;
    Ptr<Media::VideoStreamDef> def = AdoptRef(new Media::VideoStreamDef);
    def->width = 160;
    def->height = 120;
    Ptr<Media::VideoCharacter> video = AdoptRef(new Media::VideoCharacter(nullptr, &stage, nullptr, 3, def));
    ASSERT_NE(video->GetRenderNode(), nullptr);
    video->attachProvider(bridge.Get());
    bridge->attachVideo(video.Get());
    bridge->open(Clip().c_str(), movie.Get());
    ASSERT_TRUE(FramesUntil([&] { return listener->Heard("status NetStream.Play.Start status"); }));
    ASSERT_NE(video->image(), nullptr);
    EXPECT_EQ(video->image(), bridge->getImage(nullptr, nullptr));
    EXPECT_EQ(video->settings().pictureWidth, int32_t(kWidth));
    EXPECT_EQ(video->settings().pictureHeight, int32_t(kHeight));
    // 320 x 240 pixels in 3200 x 2400 twips: 0.1 pixel a twip, smoothed.
    RIr::ShapeFillStyle style;
    ASSERT_EQ(video->shape()->GetFillStyleCount(), 1u);
    video->shape()->GetFillStyle(1, &style);
    ASSERT_TRUE(style.fill);
    EXPECT_EQ(style.fill->fillMode, Media::VideoCharacter::kFillFlagsSmoothed);
    EXPECT_FLOAT_EQ(style.fill->matrix.M[0][0], 0.1f);
    EXPECT_FLOAT_EQ(style.fill->matrix.M[1][1], 0.1f);
    // The same stream again keeps the picture; another drops it at once.
    video->attachProvider(bridge.Get());
    EXPECT_NE(video->image(), nullptr);
    Ptr<RecordingListener> otherListener = MakePtr<RecordingListener>();
    Ptr<NetStreamBridge> other = MakePtr<NetStreamBridge>(otherListener.Get());
    video->attachProvider(other.Get());
    EXPECT_EQ(video->image(), nullptr);
    EXPECT_EQ(video->shape()->GetFillStyleCount(), 0u);
    video->attachProvider(bridge.Get());
    video->refreshImage();
    EXPECT_NE(video->image(), nullptr);
    video->clear();
    EXPECT_EQ(video->image(), nullptr);
    EXPECT_EQ(video->shape()->GetFillStyleCount(), 0u);
}

TEST_F(NetStreamBridgeTest, ASeekFromTheStopHandlerPlaysTheClipAgain) {
    // A script looping by hand: its stop handler seeks to the start while the movie still
    // holds the ended stream, which stays registered and plays once more.
    int stops = 0;
    listener->onStatusHook = [&](const char* code) {
        if (std::string(code) == "NetStream.Play.Stop" && ++stops == 1)
            bridge->seek(0.0f, movie.Get());
    };
    bridge->open(Clip().c_str(), movie.Get());
    ASSERT_TRUE(FramesUntil([&] { return movie->GetMediaObjectCount() == 0; }));
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(listener->Count("status NetStream.Play.Start status"), 1u);
    EXPECT_EQ(listener->Count("status NetStream.Seek.Notify status"), 1u);
    EXPECT_EQ(listener->Count("cue half 1 750"), 2u);
    EXPECT_EQ(listener->lines.back(), "status NetStream.Play.Stop status");
}

TEST_F(NetStreamBridgeTest, AMissingFileIsReportedOnceAndTheMovieDropsTheBridge) {
    bridge->open("no-such-clip.zuz", movie.Get());
    ASSERT_TRUE(FramesUntil([&] { return movie->GetMediaObjectCount() == 0; }));
    EXPECT_EQ(listener->lines, std::vector<std::string>{"status NetStream.Play.StreamNotFound error"});
    // More advances send nothing more.
    Frame();
    bridge->Advance();
    EXPECT_EQ(listener->lines.size(), 1u);
}

// A damaged stream ends with its failure code and the movie drops the bridge: a header that is
// not a movie's is a stream not found; a stream whose header is read but which can never be
// prepared (a video stream header among its pictures, which no following movie announced) is an
// internal error once the engine finds that nothing can move.
TEST_F(NetStreamBridgeTest, ADamagedStreamEndsWithItsFailureCode) {
    struct Case {
        const char* name;
        bool strayHeader; // else the first byte of the file is changed
        std::vector<std::string> expected;
    } cases[] = {
        {"not a movie", false, {"status NetStream.Play.StreamNotFound error"}},
        {"never prepared",
         true,
         {"status NetStream.Play.Start status", "metadata 320x240 30000 45 cues 0",
          "status NetStream.Play.InternalError error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VadTest::ZuzWriter writer;
        writer.AddVideo(kWidth, kHeight, 30, 1, *stream_);
        std::vector<uint8_t> bytes = writer.Build();
        if (c.strayHeader) {
            const auto& placed = writer.placed();
            const auto header = std::find_if(placed.begin(), placed.end(), [](const auto& p) {
                return p.signature == 0x405A4656u /* "@ZFV" */ && p.dataType == 1 /* header */;
            });
            int sectionEnds = 0;
            const auto end = std::find_if(placed.begin(), placed.end(), [&](const auto& p) {
                return p.signature == VadTest::kZuzSectionEndSignature && ++sectionEnds == 2;
            });
            ASSERT_NE(header, placed.end());
            ASSERT_NE(end, placed.end());
            const std::vector<uint8_t> chunk(bytes.begin() + std::ptrdiff_t(header->offset),
                                             bytes.begin() + std::ptrdiff_t(header->offset + header->size));
            bytes.insert(bytes.begin() + std::ptrdiff_t(end->offset + end->size), chunk.begin(), chunk.end());
        } else {
            bytes[0] ^= 0x20;
        }
        listener->lines.clear();
        bridge->open(
            WriteBytes(bytes, std::string("damaged-") + (c.strayHeader ? "1" : "0") + ".zuz").c_str(),
            movie.Get());
        ASSERT_NE(bridge->player(), nullptr);
        ASSERT_TRUE(FramesUntil([&] { return movie->GetMediaObjectCount() == 0; }));
        EXPECT_EQ(listener->lines, c.expected);
        EXPECT_EQ(bridge->player(), nullptr);
    }
}

TEST_F(NetStreamBridgeTest, ASeekBeforeTheHeaderIsAppliedWhenTheHeaderArrives) {
    const std::string name = Clip();
    bridge->open(name.c_str(), movie.Get());
    bridge->seek(1.0f, movie.Get());
    uint32_t frameAtNotify = 0;
    listener->onStatusHook = [&](const char* code) {
        if (std::string(code) == "NetStream.Seek.Notify")
            frameAtNotify = bridge->getCurrentFrame();
    };
    ASSERT_TRUE(FramesUntil([&] { return movie->GetMediaObjectCount() == 0; }));
    ASSERT_GE(listener->lines.size(), 3u);
    EXPECT_EQ(listener->lines[0], "status NetStream.Play.Start status");
    EXPECT_EQ(listener->Count("status NetStream.Seek.Notify status"), 1u);
    EXPECT_EQ(listener->lines.back(), "status NetStream.Play.Stop status");
    // The first picture after the seek is frame 30 or later; the cue points before it are passed.
    EXPECT_GE(frameAtNotify, 30u);
    EXPECT_FALSE(listener->Heard("cue intro 0 200 a=1 b="));
}

TEST_F(NetStreamBridgeTest, CloseWhilePlayingSendsNothingAndTheMovieDropsTheBridge) {
    const std::string name = Clip();
    bridge->open(name.c_str(), movie.Get());
    ASSERT_TRUE(FramesUntil([&] {
        return bridge->player() && bridge->player()->getState() == VideoPlayer::kPlaying &&
               bridge->player()->getCurrentFrame() > 2;
    }));
    bridge->seek(0.5f, movie.Get());
    const size_t heard = listener->lines.size();
    bridge->close();
    EXPECT_EQ(bridge->player(), nullptr);
    EXPECT_EQ(movie->GetMediaObjectCount(), 1u);
    Frame();
    EXPECT_EQ(movie->GetMediaObjectCount(), 0u);
    EXPECT_EQ(listener->lines.size(), heard);
}

TEST_F(NetStreamBridgeTest, SubtitlesReachTheListenerOnlyWhenTheyChange) {
    VadTest::ZuzWriter writer;
    writer.AddVideo(kWidth, kHeight, 30, 1, *stream_);
    writer.AddSubtitles(1, 1000);
    writer.AddSubtitle(0, 0, 600, "first words");
    writer.AddSubtitle(0, 700, 600, "then more");
    const std::string name = Write(writer, "subtitled.zuz");
    // The channel is chosen as a script would, in its handler of the start status (before the
    // stream starts).
    int32_t chosen = -2;
    listener->onStatusHook = [&](const char* code) {
        if (std::string(code) != "NetStream.Play.Start")
            return;
        bridge->setSubtitleChannel(0);
        chosen = bridge->player()->getSubtitleChannel();
    };
    bridge->open(name.c_str(), movie.Get());
    ASSERT_TRUE(FramesUntil([&] { return movie->GetMediaObjectCount() == 0; }));
    // Each text once, in order; an empty text between and after them (the buffer changed); never
    // the same text twice in a row.
    std::vector<std::string> subtitles;
    for (const std::string& line : listener->lines)
        if (line.rfind("subtitle ", 0) == 0)
            subtitles.push_back(line);
    EXPECT_EQ(chosen, 0);
    EXPECT_GE(bridge->info().maxSubtitleSize, 11);
    EXPECT_EQ(bridge->info().subtitleChannels, 1);
    EXPECT_EQ(subtitles, (std::vector<std::string>{"subtitle first words", "subtitle ", "subtitle then more",
                                                   "subtitle "}));
    EXPECT_EQ(listener->lines.back(), "status NetStream.Play.Stop status");
}

TEST_F(NetStreamBridgeTest, AClipWithoutSubtitlesStillHasItsPicturesRequested) {
    const std::string name = Clip();
    bridge->open(name.c_str(), movie.Get());
    ASSERT_TRUE(FramesUntil([&] {
        return bridge->player() && bridge->player()->getState() == VideoPlayer::kPlaying &&
               bridge->player()->isFrameReady();
    }));
    int32_t width = 0, height = 0;
    Media::VideoTextureImage* image = bridge->getImage(&width, &height);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(width, int32_t(kWidth));
    EXPECT_EQ(height, int32_t(kHeight));
    EXPECT_EQ(bridge->info().maxSubtitleSize, 0);
}

TEST_F(NetStreamBridgeTest, ADetachedListenerHearsNothingMore) {
    const std::string name = Clip();
    bridge->open(name.c_str(), movie.Get());
    // The listener goes as soon as the stream starts: metadata and later events are not sent.
    listener->onStatusHook = [&](const char*) { bridge->detachListener(); };
    ASSERT_TRUE(FramesUntil([&] { return movie->GetMediaObjectCount() == 0; }));
    EXPECT_EQ(listener->lines, std::vector<std::string>{"status NetStream.Play.Start status"});
}

TEST_F(NetStreamBridgeTest, WithoutAVideoStateNothingOpens) {
    movie->SetState(RIr::kStateVideo, nullptr);
    bridge->open(Clip().c_str(), movie.Get());
    EXPECT_EQ(bridge->player(), nullptr);
    EXPECT_EQ(movie->GetMediaObjectCount(), 0u);
    bridge->Advance();
    EXPECT_TRUE(listener->lines.empty());
}

TEST_F(NetStreamBridgeTest, SettingsMadeBeforeAPlayerReachItAtOpen) {
    bridge->setOpenTimeout(0.0f); // no time-out: a missing file fails its header
    bridge->setLoop(true);
    bridge->open("missing.zuz", movie.Get());
    ASSERT_NE(bridge->player(), nullptr);
    EXPECT_EQ(bridge->player()->openTimeout(), 0u);
    ASSERT_TRUE(FramesUntil([&] { return movie->GetMediaObjectCount() == 0; }));
    EXPECT_TRUE(listener->Heard("status NetStream.Play.StreamNotFound error"));
}

} // namespace net_stream_bridge_test
} // namespace Rediduduv
