// The video player's state machine over writer-made movies read through the real file opener:
// header, start, pictures uploaded into a memory texture on a stepped clock, seeks, stops,
// failures, cue points; and the decode managers that keep it decoding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kernel/heap/Heap.h"
#include "kernel/thread/Thread.h"
#include "media/video/VideoDecodeManager.h"
#include "media/video/VideoPlayer.h"
#include "media/video/VideoState.h"
#include "media/video/VideoTextureImage.h"
#include "media/video/VideoTimer.h"
#include "movie/engine/container/VadMvHeader.h"
#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "rir/load/stream/FileOpener.h"
#include "support/FfmpegStreams.h"
#include "support/RecordingLog.h"
#include "support/ZuzWriter.h"
#include "tests/media/video/VideoTestFiles.h"

namespace Rediduduv {
namespace video_player_test {

using Media::VideoPlayer;

// 45 frames at 30 a second are 1.5 s, or 90 steps of the 60 Hz test clock, which several tests
// below count on.
constexpr uint32_t kWidth = 320, kHeight = 240, kFrames = 45;

// Flat 16 x 16 tiles whose values change every frame, every picture intra coded: any two sound
// decoders give the same bytes.
std::vector<uint8_t> TileStream() {
    // Luma stays within 16 to 215 and chroma within 32 to 223. The N * 23 term repeats only after
    // 200 pictures, so no two of the 45 share the same luma and a wrong picture number shows up in
    // a checksum. Chroma tiles are 8 samples wide because those planes have half the size.
    return VadTest::FfmpegStream({"-f", "lavfi", "-i",
                                  "nullsrc=size=320x240:rate=30,format=yuv420p,"
                                  "geq=lum='16+mod(floor(X/16)*37+floor(Y/16)*11+N*23,200)':"
                                  "cb='32+mod(floor(X/8)*13+N*17,192)':cr='32+mod(floor(Y/8)*29+N*5,192)'",
                                  "-frames:v", std::to_string(kFrames), "-c:v", "mpeg1video", "-g", "1",
                                  "-qscale:v", "1", "-f", "mpeg1video"});
}

// ffmpeg's decode of the stream: kFrames pictures of Y, U, V.
std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t>& stream) {
    const std::string input = VadTest::FfmpegInputFile(stream, "video-player-tiles", ".m1v");
    std::string error;
    std::vector<uint8_t> out = VadTest::FfmpegStream(
        {"-f", "mpegvideo", "-i", input, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p"},
        &error);
    // The failure is recorded without stopping the run. The empty result then fails the size check
    // in SetUp, so no test compares against missing pictures.
    if (out.empty())
        ADD_FAILURE() << error;
    return out;
}

// Bitwise CRC-32 in its reflected form. `0u - (crc & 1u)` is all ones when the low bit is set and
// zero otherwise, so the polynomial is applied without a branch. The inversions on entry and exit
// cancel out between calls, so an earlier result passed as `crc` continues the sum over the next
// block.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

using VideoTest::WriteTempZuz;

// A counter the tests set by hand. At the default 60 ticks a second one step is 1/60 s and a
// picture of the 30 Hz movies lasts two steps.
struct SteppedCounter {
    int64_t now = 0;
    int64_t frequency = 60;
    static int64_t Now(void* user) { return static_cast<SteppedCounter*>(user)->now; }
    static int64_t Frequency(void* user) { return static_cast<SteppedCounter*>(user)->frequency; }
};

// Reads the microseconds through the pointer on each call, so a test moves the clock by writing
// its own variable, which has to outlive the player's use of it.
int64_t SteppedMicroseconds(void* user) {
    return *static_cast<int64_t*>(user);
}

// The encoded stream, its reference decode and the movie file are costly and not modified, so the
// whole suite shares them. State, opener, log, clock and textures are made anew for each test.
class VideoPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The stream comes first, since both the reference decode and the movie file are made from
        // it.
        stream_ = new std::vector<uint8_t>(TileStream());
        reference_ = new std::vector<uint8_t>(ReferenceDecode(*stream_));
        VadTest::ZuzWriter writer;
        writer.AddVideo(kWidth, kHeight, 30, 1, *stream_);
        // The movie carries one cue point with parameters and one without, with types 0 and 1, so
        // the header test sees both kinds.
        writer.AddCuePoints(1000, {{"intro", 200, 0, "speed=fast,mood"}, {"half", 750, 1, ""}});
        path_ = new std::string(WriteTempZuz(writer.Build(), "video-player"));
    }
    static void TearDownTestSuite() {
        std::remove(path_->c_str());
        delete path_;
        delete stream_;
        delete reference_;
    }

    void SetUp() override {
        ASSERT_FALSE(stream_->empty()) << "ffmpeg made no stream";
        // 45 pictures of 320 * 240 * 3 / 2 = 115200 bytes, 5184000 in all. Tests index into the
        // reference by picture number without further checks, so a short decode has to stop them
        // here.
        ASSERT_EQ(reference_->size(), size_t(kFrames) * kWidth * kHeight * 3 / 2);
        ASSERT_FALSE(path_->empty());
        state = AdoptRef(new Media::VideoState(3, true));
        opener = AdoptRef(new RIr::FileOpener);
        log = AdoptRef(new Rediduduv::Test::RecordingLog);
        // The timer keeps the address of `counter`, which is declared before it in the fixture and
        // so is destroyed after it.
        timer = AdoptRef(new Media::VideoTimer(&SteppedCounter::Now, &SteppedCounter::Frequency, &counter));
    }

    // A player of its own (synchronous decoding and reading) on the stepped clock.
    Ptr<VideoPlayer> OwnPlayer() {
        Ptr<VideoPlayer> p = AdoptRef(new VideoPlayer(state->getHeap()));
        EXPECT_TRUE(p->create(nullptr, opener.Get(), log.Get()));
        // The player gets its clock here, before any open, so tests can go straight on to opening
        // a movie.
        p->play(timer.Get());
        return p;
    }

    // Updates until the state is reached (or the steps run out); the state last seen.
    static int32_t UpdateUntil(VideoPlayer* p, int32_t state, int steps = 2000) {
        // The state is tested before each update, so a state already reached costs none. The limit
        // turns a player that is stuck into a failed comparison in the caller instead of a hang.
        for (int i = 0; i < steps && p->getState() != state; ++i)
            p->update();
        return p->getState();
    }

    // One movie frame as the bridge runs it: update, ask for the picture, the render pass.
    void Frame(VideoPlayer* p, Render::ImageBase* image) {
        // The update has to come first so that the request is made for the clock's present time;
        // servicing the queues then does the texture work on this thread.
        p->update();
        p->requestFrame(image, nullptr, 0);
        textures.ServiceQueues();
    }

    // Frames until the state is reached (or the frames run out); the state last seen.
    int32_t FramesUntil(VideoPlayer* p, Render::ImageBase* image, int32_t state, int frames = 2000) {
        for (int i = 0; i < frames && p->getState() != state; ++i)
            Frame(p, image);
        return p->getState();
    }

    // Started and played until its first picture shows.
    Ptr<Media::VideoTextureImage> StartPlaying(VideoPlayer* p) {
        // The callers have all reached kHeaderKnown before this, so the movie's size and format
        // are known when the image is made. The check on the state doesn't abort, so the image is
        // returned even if playing never began, and tests that depend on it assert the state
        // again.
        Ptr<Media::VideoTextureImage> image = AdoptRef(p->createTextureImage(&textures));
        p->start();
        EXPECT_EQ(FramesUntil(p, image.Get(), VideoPlayer::kPlaying), VideoPlayer::kPlaying);
        return image;
    }

    // The texture's planes as one Y, U, V picture.
    std::vector<uint8_t> TexturePicture(Render::ImageBase* image) {
        std::vector<uint8_t> out;
        // The cast holds because the fixture's texture manager is a MemoryTextureManager, whose
        // textures keep their planes in readable memory.
        auto* texture = static_cast<Render::MemoryTexture*>(image->GetTexture(&textures));
        if (!texture)
            return out;
        const uint32_t widths[3] = {kWidth, kWidth / 2, kWidth / 2};
        const uint32_t heights[3] = {kHeight, kHeight / 2, kHeight / 2};
        for (uint32_t p = 0; p < 3; ++p) {
            const Render::ImagePlane* plane = texture->GetStoragePlane(0, p);
            if (!plane || !plane->data)
                return {};
            // Rows are copied one at a time because the pitch may exceed the width; padding bytes
            // would otherwise end up in the picture and spoil the comparison with ffmpeg's tightly
            // packed output.
            for (uint32_t y = 0; y < heights[p]; ++y)
                out.insert(out.end(), plane->data + y * plane->pitch,
                           plane->data + y * plane->pitch + widths[p]);
        }
        return out;
    }

    static std::vector<uint8_t>* stream_;
    static std::vector<uint8_t>* reference_;
    static std::string* path_;

    Ptr<Media::VideoState> state;
    Ptr<RIr::FileOpener> opener;
    Ptr<Rediduduv::Test::RecordingLog> log;
    SteppedCounter counter;
    Ptr<Media::VideoTimer> timer;
    Render::MemoryTextureManager textures;
};

std::vector<uint8_t>* VideoPlayerTest::stream_ = nullptr;
std::vector<uint8_t>* VideoPlayerTest::reference_ = nullptr;
std::string* VideoPlayerTest::path_ = nullptr;

// Follows an open on a player without threads. Information is refused until the header has been
// decoded, and open itself just enters kOpening; it is the updates that do the reading.
TEST_F(VideoPlayerTest, HeaderGivesTheMovieInformationAndItsCuePoints) {
    Ptr<VideoPlayer> p = OwnPlayer();
    EXPECT_EQ(p->getState(), VideoPlayer::kStopped);
    Media::VideoInfo before;
    EXPECT_FALSE(p->getInfo(&before));
    p->open(path_->c_str());
    EXPECT_EQ(p->getState(), VideoPlayer::kOpening);
    ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
    Media::VideoInfo info;
    ASSERT_TRUE(p->getInfo(&info));
    EXPECT_EQ(info.width, int32_t(kWidth));
    EXPECT_EQ(info.height, int32_t(kHeight));
    // The rate was written as 30 over 1 and comes back multiplied by 1000.
    EXPECT_EQ(info.frameRate, 30000u);
    EXPECT_EQ(info.totalFrames, kFrames);
    EXPECT_EQ(info.firstTrackSamplingRate, 0u);
    EXPECT_TRUE(info.audioTracks.empty());
    ASSERT_EQ(info.cuePoints.size(), 2u);
    EXPECT_EQ(info.cuePoints[0].name, "intro");
    // The type is turned round on the way: written as 0 it is reported as 1, and the second cue
    // point, written as 1, is reported as 0.
    EXPECT_EQ(info.cuePoints[0].type, 1);
    EXPECT_EQ(info.cuePoints[0].time, 200);
    // "speed=fast,mood" gives two parameters, and the second has a key although it carries no
    // value.
    ASSERT_EQ(info.cuePoints[0].parameters.size(), 2u);
    EXPECT_EQ(info.cuePoints[0].parameters[1].key, "mood");
    EXPECT_EQ(info.cuePoints[1].type, 0);
    EXPECT_EQ(p->getCurrentFrame(), 0u);
}

// Compares every picture of the movie with ffmpeg's decode, one clock step at a time, then lets
// the movie run out.
TEST_F(VideoPlayerTest, UploadsTheDuePictureEachStepWithThePlanesFfmpegDecodes) {
    Ptr<VideoPlayer> p = OwnPlayer();
    p->open(path_->c_str());
    ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
    Ptr<Media::VideoTextureImage> image = AdoptRef(p->createTextureImage(&textures));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat(), uint32_t(Render::ImageFormat_YUV420));
    p->start();
    EXPECT_EQ(p->getState(), VideoPlayer::kStarted);
    // The clock stands at 0 until the first picture shows; the first upload only clears.
    for (int i = 0; i < 500 && p->getState() != VideoPlayer::kPlaying; ++i)
        Frame(p.Get(), image.Get());
    ASSERT_EQ(p->getState(), VideoPlayer::kPlaying);
    const size_t pictureSize = size_t(kWidth) * kHeight * 3 / 2;
    std::vector<int32_t> shown;
    // 90 steps at two a picture cover pictures 0 to 44. Each is checked twice, which also shows
    // that the odd step in between leaves the texture as it was.
    for (int64_t step = 0; step < 90; ++step) {
        counter.now = step; // 1/60 s a step
        Frame(p.Get(), image.Get());
        const int32_t due = int32_t(step / 2);
        shown.push_back(p->uploadFrameInfo()->frameNumber);
        const std::vector<uint8_t> picture = TexturePicture(image.Get());
        ASSERT_EQ(picture.size(), pictureSize);
        const uint8_t* expected = reference_->data() + size_t(due) * pictureSize;
        // Offsets of Y, U and V and the end of the picture: 0, 76800, 96000 and 115200. Checking
        // each plane by itself lets a failure name the plane that differs.
        const size_t planeStarts[4] = {0, size_t(kWidth) * kHeight, size_t(kWidth) * kHeight * 5 / 4,
                                       pictureSize};
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_EQ(Crc32(picture.data() + planeStarts[plane], planeStarts[plane + 1] - planeStarts[plane]),
                      Crc32(expected + planeStarts[plane], planeStarts[plane + 1] - planeStarts[plane]))
                << "step " << step << " plane " << plane;
    }
    std::vector<int32_t> expectedShown;
    for (int32_t step = 0; step < 90; ++step)
        expectedShown.push_back(step / 2);
    EXPECT_EQ(shown, expectedShown);
    p->update();
    EXPECT_EQ(p->getCurrentFrame(), 44u);
    // Past the last picture the movie ends, at the picture it reached.
    counter.now = 200;
    // Tick 200 is 3.33 s, well past the 1.5 s of the movie. The end is reached by updates alone,
    // with no further picture requested.
    EXPECT_EQ(UpdateUntil(p.Get(), VideoPlayer::kEnded), VideoPlayer::kEnded);
    EXPECT_EQ(p->getCurrentFrame(), 44u);
    image->detach();
}

// A target at or beyond the total wraps round instead of failing: with 45 frames, 50 becomes 5, 45
// becomes 0 and 136 becomes 1.
TEST_F(VideoPlayerTest, SeeksRestartAtTheFrameReducedByTheTotal) {
    const struct {
        uint32_t seekTo;
        int32_t restartsAt;
    } cases[] = {{10, 10}, {kFrames + 5, 5}, {kFrames, 0}, {3 * kFrames + 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seekTo);
        // The counter belongs to the fixture and is shared by the cases, so each new player needs
        // it back at 0.
        counter.now = 0;
        Ptr<VideoPlayer> p = OwnPlayer();
        p->open(path_->c_str());
        ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
        Ptr<Media::VideoTextureImage> image = StartPlaying(p.Get());
        ASSERT_EQ(p->getState(), VideoPlayer::kPlaying);
        p->seek(c.seekTo);
        EXPECT_EQ(p->getState(), VideoPlayer::kRestarting);
        ASSERT_EQ(FramesUntil(p.Get(), image.Get(), VideoPlayer::kPlaying), VideoPlayer::kPlaying);
        // The first picture uploaded after the restart must already be the one sought, and the
        // reported current frame must agree with it.
        EXPECT_EQ(p->uploadFrameInfo()->frameNumber, c.restartsAt);
        EXPECT_EQ(p->getCurrentFrame(), uint32_t(c.restartsAt));
        image->detach();
    }
}

// A seek while pictures show, with the clock well past the start: the player restarts at the
// frame sought, whose picture shows as at a first start (whether or not the clock moves
// meanwhile), and shows pictures again as its clock moves on.
TEST_F(VideoPlayerTest, ASeekWhilePlayingRestartsAndPlaysOn) {
    // 20 steps reach picture 10 and the seek goes forward to 30; 40 steps reach picture 20 and it
    // goes back to 5; 60 steps reach picture 30 and it returns to the start.
    const struct {
        int64_t playedSteps;
        uint32_t seekTo;
        bool clockMovesWhileRestarting;
    } cases[] = {{20, 30, true}, {40, 5, true}, {60, 0, true}, {20, 30, false}, {40, 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.playedSteps << " " << c.seekTo << " " << c.clockMovesWhileRestarting);
        counter.now = 0;
        Ptr<VideoPlayer> p = OwnPlayer();
        p->open(path_->c_str());
        ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
        Ptr<Media::VideoTextureImage> image = StartPlaying(p.Get());
        for (int64_t step = 1; step <= c.playedSteps; ++step) {
            counter.now = step;
            Frame(p.Get(), image.Get());
        }
        ASSERT_EQ(p->getState(), VideoPlayer::kPlaying);
        p->seek(c.seekTo);
        ASSERT_EQ(p->getState(), VideoPlayer::kRestarting);
        int64_t step = c.playedSteps;
        // The clock may advance by up to 200 steps here while the player restarts. Those steps
        // must not count as played time, or the first picture shown would lie beyond the one
        // sought.
        for (int i = 0; i < 200 && p->getState() != VideoPlayer::kPlaying; ++i) {
            if (c.clockMovesWhileRestarting)
                counter.now = ++step;
            Frame(p.Get(), image.Get());
        }
        ASSERT_EQ(p->getState(), VideoPlayer::kPlaying);
        EXPECT_EQ(p->uploadFrameInfo()->frameNumber, int32_t(c.seekTo));
        // The clock moves the pictures on from there (two steps a frame).
        for (int i = 0; i < 4; ++i) {
            // Four steps are two picture periods, enough for at least one newer picture. If the
            // player still measured from its old start time, the picture could stand still or run
            // off.
            counter.now = ++step;
            Frame(p.Get(), image.Get());
        }
        EXPECT_GT(p->uploadFrameInfo()->frameNumber, int32_t(c.seekTo));
        image->detach();
    }
}

// After the end the header is already known, so the seek leads directly to kStarted, where a seek
// during playback gives kRestarting. The target wraps here too: 52 of 45 frames becomes 7.
TEST_F(VideoPlayerTest, SeekAfterTheEndStartsAtOnceWithoutAHeaderStep) {
    Ptr<VideoPlayer> p = OwnPlayer();
    p->open(path_->c_str());
    ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
    Ptr<Media::VideoTextureImage> image = StartPlaying(p.Get());
    // Tick 1000 is about 16.7 s, so the movie is over at the first look at the clock, though the
    // player may still need several frames to work through to kEnded.
    counter.now = 1000;
    ASSERT_EQ(FramesUntil(p.Get(), image.Get(), VideoPlayer::kEnded), VideoPlayer::kEnded);
    p->seek(kFrames + 7);
    EXPECT_EQ(p->getState(), VideoPlayer::kStarted);
    ASSERT_EQ(FramesUntil(p.Get(), image.Get(), VideoPlayer::kPlaying), VideoPlayer::kPlaying);
    EXPECT_EQ(p->uploadFrameInfo()->frameNumber, 7);
    image->detach();
}

// A decoder thread may step a player the moment it is listed. A seek after the end lists the
// player again; were it listed before its engine restarts, that first step finds nothing to decode
// and drops it, and the clip never plays again.
class StepOnListingManager : public Media::VideoDecodeManager {
public:
    // Listing comes first, as in the base class, and the step follows on the same thread. The
    // tightest timing between listing and decoding thus happens on every run and doesn't depend on
    // a thread being quick.
    void addPlayer(VideoPlayer* player) override {
        Media::VideoDecodeManager::addPlayer(player);
        decodeStep(player);
    }
};

TEST_F(VideoPlayerTest, SeekAfterTheEndPlaysOnWhenTheDecoderStepsAtOnce) {
    Ptr<VideoPlayer> p = OwnPlayer();
    // The manager has to be in place before the open, so that the listings made from then on go
    // through its override.
    p->setDecodeManager(AdoptRef(new StepOnListingManager).Get());
    p->open(path_->c_str());
    ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
    Ptr<Media::VideoTextureImage> image = StartPlaying(p.Get());
    counter.now = 1000;
    ASSERT_EQ(FramesUntil(p.Get(), image.Get(), VideoPlayer::kEnded), VideoPlayer::kEnded);
    // Here the player is listed again and stepped within the call. Reaching kPlaying afterwards
    // shows that the step found an engine already restarted.
    p->seek(5);
    ASSERT_EQ(FramesUntil(p.Get(), image.Get(), VideoPlayer::kPlaying), VideoPlayer::kPlaying);
    EXPECT_EQ(p->uploadFrameInfo()->frameNumber, 5);
    image->detach();
}

// A stop takes effect in two stages: the call gives kStopping, and kStopped follows after further
// frames. The position then reads 0, seek and start have no effect, and a new open brings the same
// player back.
TEST_F(VideoPlayerTest, StopWaitsForTheDecoderThenReportsStopped) {
    Ptr<VideoPlayer> p = OwnPlayer();
    p->open(path_->c_str());
    ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
    Ptr<Media::VideoTextureImage> image = StartPlaying(p.Get());
    p->stop();
    EXPECT_EQ(p->getState(), VideoPlayer::kStopping);
    EXPECT_EQ(FramesUntil(p.Get(), image.Get(), VideoPlayer::kStopped), VideoPlayer::kStopped);
    EXPECT_EQ(p->getCurrentFrame(), 0u);
    // Nothing applies any more.
    p->seek(3);
    p->start();
    EXPECT_EQ(p->getState(), VideoPlayer::kStopped);
    // The same player opens again.
    p->open(path_->c_str());
    EXPECT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
    image->detach();
}

// Without a decoder thread a stop ends through the player's own updates, with no picture asked
// for: stopped while opening, after the header and while playing.
TEST_F(VideoPlayerTest, AStopWithoutADecoderThreadEndsThroughUpdatesAlone) {
    // The three states differ in what has been set up when the stop arrives: no header yet, a
    // header but no start, and pictures already on screen.
    for (int32_t stopIn : {int32_t(VideoPlayer::kOpening), int32_t(VideoPlayer::kHeaderKnown),
                           int32_t(VideoPlayer::kPlaying)}) {
        SCOPED_TRACE(stopIn);
        counter.now = 0;
        Ptr<VideoPlayer> p = OwnPlayer();
        p->open(path_->c_str());
        // Stays null unless the case plays, which is why the detach at the end is guarded.
        Ptr<Media::VideoTextureImage> image;
        if (stopIn != VideoPlayer::kOpening) {
            ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
        }
        if (stopIn == VideoPlayer::kPlaying)
            image = StartPlaying(p.Get());
        ASSERT_EQ(p->getState(), stopIn);
        p->stop();
        EXPECT_EQ(p->getState(), VideoPlayer::kStopping);
        // Uses updates without frame requests. If stopping depended on a request to run the last
        // decode step, the player would stay in kStopping and the 200 tries would run out.
        EXPECT_EQ(UpdateUntil(p.Get(), VideoPlayer::kStopped, 200), VideoPlayer::kStopped);
        if (image)
            image->detach();
    }
}

// A pause asked for before the start is remembered but not reported until the first picture is up.
// Otherwise a movie started paused would show nothing at all.
TEST_F(VideoPlayerTest, PauseBeforeTheFirstUploadShowsTheFirstPictureThenHolds) {
    Ptr<VideoPlayer> p = OwnPlayer();
    p->open(path_->c_str());
    ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
    Ptr<Media::VideoTextureImage> image = AdoptRef(p->createTextureImage(&textures));
    p->pause(true);
    EXPECT_FALSE(p->isPaused()); // held until a picture is up
    p->start();
    for (int i = 0; i < 500 && p->getState() != VideoPlayer::kPlaying; ++i)
        Frame(p.Get(), image.Get());
    ASSERT_EQ(p->getState(), VideoPlayer::kPlaying);
    EXPECT_TRUE(p->isPaused());
    EXPECT_EQ(p->uploadFrameInfo()->frameNumber, 0);
    // 19 steps would be more than nine pictures of playing time, yet both the picture and the
    // current frame must stay at 0.
    for (int64_t step = 1; step < 20; ++step) {
        counter.now = step;
        Frame(p.Get(), image.Get());
    }
    EXPECT_EQ(p->uploadFrameInfo()->frameNumber, 0);
    EXPECT_EQ(p->getCurrentFrame(), 0u);
    p->pause(false);
    EXPECT_FALSE(p->isPaused());
    // Ten more steps span five picture periods, so a player that resumed must have left picture 0.
    for (int64_t step = 20; step < 30; ++step) {
        counter.now = step;
        Frame(p.Get(), image.Get());
    }
    EXPECT_GT(p->uploadFrameInfo()->frameNumber, 0);
    image->detach();
}

// A timeout of 0 sets no limit, so even 5 s end in the plain header failure. With 0.5 s the limit
// is 500000 microseconds, and it has to be exceeded: at exactly 500000 the missing file is still
// reported as kHeaderFailed, one microsecond more gives kFailed and the log message.
TEST_F(VideoPlayerTest, AMissingFileFailsItsHeaderOrTimesOut) {
    const struct {
        float timeout;
        int64_t waited; // microseconds before the first update
        int32_t state;
        bool logged;
    } cases[] = {
        {0.0f, 5000000, VideoPlayer::kHeaderFailed, false},
        {0.5f, 500001, VideoPlayer::kFailed, true},
        {0.5f, 500000, VideoPlayer::kHeaderFailed, false},
    };
    const std::string missing = ::testing::TempDir() + "no-such-movie.zuz";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        // A new log for each case, handed over by OwnPlayer, so that a message from the case
        // before can't be found again.
        log = AdoptRef(new Rediduduv::Test::RecordingLog);
        Ptr<VideoPlayer> p = OwnPlayer();
        int64_t micros = 1000;
        // The clock is set before the open, so that the waiting time is measured on it from the
        // start. It begins at 1000, not 0, so the elapsed time differs from the clock's plain
        // reading.
        p->setMicrosecondClock(&SteppedMicroseconds, &micros);
        p->setOpenTimeout(c.timeout);
        p->open(missing.c_str());
        micros += c.waited;
        EXPECT_EQ(UpdateUntil(p.Get(), c.state), c.state);
        bool found = false;
        for (const auto& m : log->GetMessages())
            found = found || m.text == "Decode ZUZ header timeout. Video file could be broken.\n";
        EXPECT_EQ(found, c.logged);
    }
}

TEST_F(VideoPlayerTest, AMovieOfNoFramesIgnoresSeeksAndShowsFrameZero) {
    VadTest::ZuzWriter writer;
    // The stream still holds its 45 pictures; just the count in the header is overwritten with 0.
    writer.AddVideo(kWidth, kHeight, 30, 1, *stream_).Set("total_frames", 0);
    const std::string path = WriteTempZuz(writer.Build(), "video-player-no-frames");
    Ptr<VideoPlayer> p = OwnPlayer();
    p->open(path.c_str());
    const int32_t state = UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown);
    std::remove(path.c_str());
    ASSERT_EQ(state, VideoPlayer::kHeaderKnown);
    // Seek targets are reduced by the total number of frames, and a total of 0 has no remainder,
    // so the seek must be dropped and the state left alone.
    p->seek(12);
    EXPECT_EQ(p->getState(), VideoPlayer::kHeaderKnown);
    p->setAudioTrack(0);
    EXPECT_EQ(p->getCurrentFrame(), 0u);
}

// Runs through the calls on a player whose create failed. They must be harmless without an engine:
// open still enters kOpening, and the failure is reported by the next update.
TEST_F(VideoPlayerTest, WithoutAnEngineAnOpenFailsAndNothingElseActs) {
    state.Clear(); // the engine library is down: no engine player can be made
    Ptr<VideoPlayer> p = AdoptRef(new VideoPlayer(nullptr));
    EXPECT_FALSE(p->create(nullptr, opener.Get(), log.Get()));
    EXPECT_EQ(p->engine(), nullptr);
    p->play(timer.Get());
    p->open(path_->c_str());
    EXPECT_EQ(p->getState(), VideoPlayer::kOpening);
    p->stop();
    p->seek(3);
    p->pause(true);
    // The 7s act as markers: a call that finds no engine must leave the caller's buffer unwritten.
    uint32_t buffer[3] = {7, 7, 7};
    p->getBufferInfo(buffer);
    EXPECT_EQ(buffer[1], 7u);
    p->update();
    EXPECT_EQ(p->getState(), VideoPlayer::kHeaderFailed);
    EXPECT_EQ(p->getCurrentFrame(), 0u);
}

// Polls on the test's thread until the condition holds, updating the players as the bridge
// would; false when it never does.
template <typename Condition>
bool PollUntil(Condition condition, const std::vector<VideoPlayer*>& players = {}) {
    // The players are updated before each look at the condition, so the condition sees their
    // newest state. With no players given this just waits for the threads.
    for (int i = 0; i < 60000; ++i) {
        for (VideoPlayer* p : players)
            p->update();
        if (condition())
            return true;
        ThreadSleep(1);
    }
    return false;
}

// Follows the shared threads through their life. Both players get the same reader and decoder
// objects at creation, the decoder's thread runs from the first open, a stopped player leaves its
// list, and the thread ends once the list is empty.
TEST_F(VideoPlayerTest, PlayersOfTheStateShareOneDecoderThreadThatEndsAfterTheLast) {
    Ptr<VideoPlayer> first = AdoptRef(state->createPlayer(opener.Get(), log.Get()));
    Media::VideoReaderThread* readers = state->readerThread();
    ASSERT_NE(readers, nullptr);
    Ptr<VideoPlayer> second = AdoptRef(state->createPlayer(opener.Get(), log.Get()));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(state->readerThread(), readers);
    EXPECT_EQ(readers->readerCount(), 2u);
    ASSERT_NE(first->engine(), nullptr);
    Media::VideoDecoderThread* decoder = state->currentDecoderThread();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(first->decodeManager(), decoder);
    EXPECT_EQ(second->decodeManager(), decoder);
    EXPECT_FALSE(decoder->threadRunning());
    first->play(timer.Get());
    second->play(timer.Get());
    first->open(path_->c_str());
    second->open(path_->c_str());
    EXPECT_TRUE(decoder->threadRunning());
    EXPECT_EQ(decoder->playerCount(), 2u);
    ASSERT_TRUE(PollUntil(
        [&] {
            return first->getState() == VideoPlayer::kHeaderKnown &&
                   second->getState() == VideoPlayer::kHeaderKnown;
        },
        {first.Get(), second.Get()}));
    first->start();
    second->start();
    std::vector<VadMvInputReport> stats;
    // One report for each listed player, so two while both are decoding.
    decoder->getBufferStats(&stats);
    EXPECT_EQ(stats.size(), 2u);
    // The first stops and is dropped; the second keeps decoding on the same thread.
    first->stop();
    ASSERT_TRUE(
        PollUntil([&] { return first->getState() == VideoPlayer::kStopped; }, {first.Get(), second.Get()}));
    // The first player has to be off the list by the time it reports kStopped, while the second
    // stays listed and keeps the thread running.
    EXPECT_FALSE(decoder->isListed(first.Get()));
    EXPECT_TRUE(decoder->isListed(second.Get()));
    EXPECT_TRUE(decoder->threadRunning());
    second->stop();
    ASSERT_TRUE(PollUntil([&] { return second->getState() == VideoPlayer::kStopped; }, {second.Get()}));
    // Polled, since the thread ends in its own time after the last player has gone; it need not
    // have finished when kStopped is seen.
    EXPECT_TRUE(PollUntil([&] { return !decoder->threadRunning(); }));
    EXPECT_EQ(decoder->playerCount(), 0u);
    // A new open starts a new thread.
    second->open(path_->c_str());
    EXPECT_TRUE(decoder->threadRunning());
    ASSERT_TRUE(PollUntil([&] { return second->getState() == VideoPlayer::kHeaderKnown; }, {second.Get()}));
    second.Clear(); // stops and waits for its decoding
    first.Clear();
    EXPECT_TRUE(PollUntil([&] { return !decoder->threadRunning(); }));
}

// pauseAll must keep its own pause apart from the one set on a player. After pauseAll(false), a
// plays again while b, paused by itself beforehand, stays paused.
TEST_F(VideoPlayerTest, PauseAllKeepsPlayersPausedBeforeIt) {
    Ptr<VideoPlayer> a = AdoptRef(state->createPlayer(opener.Get(), log.Get()));
    Ptr<VideoPlayer> b = AdoptRef(state->createPlayer(opener.Get(), log.Get()));
    std::vector<Ptr<Media::VideoTextureImage>> images;
    for (VideoPlayer* p : {a.Get(), b.Get()}) {
        p->play(timer.Get());
        p->open(path_->c_str());
        ASSERT_TRUE(PollUntil([&] { return p->getState() == VideoPlayer::kHeaderKnown; }, {p}));
        images.push_back(AdoptRef(p->createTextureImage(&textures)));
        p->start();
        ASSERT_TRUE(PollUntil(
            [&] {
                // The polling has already updated the player, so the condition adds the other two
                // parts of a movie frame: the request and the servicing of the queues.
                p->requestFrame(images.back().Get(), nullptr, 0);
                textures.ServiceQueues();
                return p->getState() == VideoPlayer::kPlaying;
            },
            {p}));
    }
    Media::VideoDecoderThread* decoder = state->currentDecoderThread();
    // Both have to be on the decoder's list at this point, since the calls below are made on the
    // decoder and not on the players.
    ASSERT_TRUE(decoder->isListed(a.Get()) && decoder->isListed(b.Get()));
    b->pause(true);
    decoder->pauseAll(true);
    EXPECT_TRUE(a->isPaused());
    EXPECT_TRUE(b->isPaused());
    decoder->pauseAll(false);
    EXPECT_FALSE(a->isPaused());
    EXPECT_TRUE(b->isPaused());
    for (auto& image : images)
        image->detach();
}

TEST_F(VideoPlayerTest, AMovieWithAlphaFillsAFourPlaneTextureAndAThreePlaneOneWithoutIt) {
    const std::vector<uint8_t> alpha =
        VadTest::FfmpegStream({"-f", "lavfi", "-i",
                               "nullsrc=size=320x240:rate=30,format=yuv420p,"
                               "geq=lum='16+mod(floor(X/16)*5+floor(Y/16)*41+N*3,220)':cb=128:cr=128",
                               "-frames:v", std::to_string(kFrames), "-c:v", "mpeg1video", "-g", "1",
                               "-qscale:v", "1", "-f", "mpeg1video"});
    ASSERT_FALSE(alpha.empty());
    const std::vector<uint8_t> alphaReference = ReferenceDecode(alpha);
    const size_t lumaSize = size_t(kWidth) * kHeight, pictureSize = lumaSize * 3 / 2;
    ASSERT_EQ(alphaReference.size(), kFrames * pictureSize);
    VadTest::ZuzWriter writer;
    writer.AddVideo(kWidth, kHeight, 30, 1, *stream_);
    writer.AddAlpha(kWidth, kHeight, 30, 1, 1, alpha);
    const std::string path = WriteTempZuz(writer.Build(), "video-player-alpha");
    Ptr<VideoPlayer> p = OwnPlayer();
    p->open(path.c_str());
    const int32_t header = UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown);
    // Removing the name as soon as the header is read means a failed assertion leaves no file
    // behind. On POSIX systems an open file can still be read after its name is gone, and playback
    // goes on below.
    std::remove(path.c_str());
    ASSERT_EQ(header, VideoPlayer::kHeaderKnown);
    EXPECT_TRUE(p->hasAlpha());
    Ptr<Media::VideoTextureImage> image = StartPlaying(p.Get());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat(), uint32_t(Render::ImageFormat_YUVA420));
    std::vector<uint8_t> picture = TexturePicture(image.Get());
    ASSERT_EQ(picture.size(), pictureSize);
    // TexturePicture copies the three colour planes and leaves the fourth out, so the result can
    // be compared directly with picture 0 of the colour reference.
    EXPECT_EQ(Crc32(picture.data(), pictureSize), Crc32(reference_->data(), pictureSize));
    auto* texture = static_cast<Render::MemoryTexture*>(image->GetTexture(&textures));
    ASSERT_EQ(texture->GetPlaneCount(), 4u);
    // Plane 3 is alpha, at full size like luma: 76800 bytes, compared with the first luma plane of
    // the alpha stream's own decode.
    const Render::ImagePlane* a = texture->GetStoragePlane(0, 3);
    ASSERT_TRUE(a && a->data);
    std::vector<uint8_t> alphaPlane;
    for (uint32_t y = 0; y < kHeight; ++y)
        alphaPlane.insert(alphaPlane.end(), a->data + y * a->pitch, a->data + y * a->pitch + kWidth);
    EXPECT_EQ(Crc32(alphaPlane.data(), lumaSize), Crc32(alphaReference.data(), lumaSize));

    // The next picture into three planes only: colour copied, alpha left out.
    counter.now = 2;
    p->update();
    p->requestFrame(image.Get(), nullptr, 0); // the decode step it asks for runs in the update
    p->update();
    // The filler makes bytes that are never written change the checksum, where zeros might pass
    // for picture content.
    std::vector<uint8_t> planes(pictureSize, 0xEE);
    std::vector<Render::ImagePlane> three(3);
    const uint32_t widths[3] = {kWidth, kWidth / 2, kWidth / 2},
                   heights[3] = {kHeight, kHeight / 2, kHeight / 2};
    size_t offset = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        // The planes lie end to end with the pitch equal to the width, so the buffer has the same
        // layout as one picture of the reference.
        three[i].width = widths[i];
        three[i].height = heights[i];
        three[i].pitch = widths[i];
        three[i].dataSize = size_t(widths[i]) * heights[i];
        three[i].data = planes.data() + offset;
        offset += three[i].dataSize;
    }
    Render::ImageData data;
    data.SetPlanes(Render::ImageFormat_YUV420, 1, three.data(), 3, false);
    ASSERT_TRUE(image->Decode(&data, nullptr, nullptr));
    EXPECT_EQ(p->uploadFrameInfo()->frameNumber, 1);
    // Picture 1 begins one picture size into the reference. A match shows that the missing fourth
    // plane didn't disturb the colour.
    EXPECT_EQ(Crc32(planes.data(), pictureSize), Crc32(reference_->data() + pictureSize, pictureSize));
    image->detach();
    // Once detached, the image has no player to take pictures from, and decoding must report
    // failure.
    EXPECT_FALSE(image->Decode(&data, nullptr, nullptr));
}

// Uses the heap's reference count to find leaks: it rises while a player exists and must be back
// at its old value after 100 of them.
TEST_F(VideoPlayerTest, PlayersLeaveNoHeapOfTheirOwnBehind) {
    Heap* heap = state->getHeap();
    const int32_t references = heap->GetRefCount();
    for (int i = 0; i < 100; ++i) {
        Ptr<VideoPlayer> p = AdoptRef(state->createPlayer(opener.Get(), log.Get()));
        ASSERT_TRUE(p && p->engine());
        EXPECT_GT(heap->GetRefCount(), references);
        p->play(timer.Get());
        p->open(path_->c_str());
        // Ten of the 100 players wait for their header; the others may be destroyed while the
        // threads are still opening the file, so both ways of ending are covered.
        if (i % 10 == 0) {
            ASSERT_TRUE(PollUntil([&] { return p->getState() == VideoPlayer::kHeaderKnown; }, {p.Get()}));
        }
    }
    EXPECT_EQ(heap->GetRefCount(), references);
}

// Counts skipped pictures without knowing in advance which ones are skipped: each upload that
// comes more than one period late should cost exactly one picture.
TEST_F(VideoPlayerTest, PlaybackBehindSkipsAPicturePerLateUploadUntilItCatchesUp) {
    // Pictures the decoder may drop (B pictures) between the anchors.
    const std::vector<uint8_t> stream =
        VadTest::FfmpegStream({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=30", "-frames:v", "40",
                               "-c:v", "mpeg1video", "-g", "12", "-bf", "2", "-f", "mpeg1video"});
    ASSERT_FALSE(stream.empty());
    VadTest::ZuzWriter writer;
    writer.AddVideo(176, 144, 30, 1, stream);
    const std::string path = WriteTempZuz(writer.Build(), "video-player-behind");
    Ptr<VideoPlayer> p = OwnPlayer();
    p->open(path.c_str());
    const int32_t header = UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown);
    std::remove(path.c_str());
    ASSERT_EQ(header, VideoPlayer::kHeaderKnown);
    Ptr<Media::VideoTextureImage> image = StartPlaying(p.Get());
    // Picture 0 is already up, so the list below starts with what follows it. The gap count
    // further down relies on this.
    ASSERT_EQ(p->uploadFrameInfo()->frameNumber, 0);
    // The clock jumps 2.5 periods ahead, then runs on at 1/60 s a step.
    std::vector<int32_t> shown;
    int32_t late = 0;
    // The last step, 69, makes picture 34 due, so the movie of 40 pictures doesn't run out during
    // the count.
    for (int64_t step = 5; step < 70; ++step) {
        counter.now = step;
        for (int pass = 0; pass < 3; ++pass) { // a few requests per step, so the backlog can be worked off
            const int32_t before = p->uploadFrameInfo()->frameNumber;
            Frame(p.Get(), image.Get());
            const int32_t now = p->uploadFrameInfo()->frameNumber;
            // A request that brings no new picture is passed over, so each entry in the list is
            // one upload.
            if (now == before)
                continue;
            shown.push_back(now);
            // Behind by more than one period (in sixtieths: two steps a frame).
            if (step - 2 * int64_t(now) > 2)
                ++late;
        }
    }
    // Has to stop the test when nothing was shown, because back() below needs an element.
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(late, 1);
    // Increasing, and every late upload cost exactly one picture.
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i], shown[i - 1]);
    // With no gaps the list runs 1, 2, 3 and its last entry equals its length. For 1, 3, 4 the
    // difference is 4 - 3 = 1, the one picture skipped.
    const int32_t missing = shown.back() - int32_t(shown.size());
    EXPECT_EQ(missing, late);
    image->detach();
}

// Each channel has its own text over the same time, so the text that arrives tells which channel
// was used.
TEST_F(VideoPlayerTest, SubtitlesOfTheChosenChannelComeWithTheFrameRequest) {
    VadTest::ZuzWriter writer;
    writer.AddVideo(kWidth, kHeight, 30, 1, *stream_);
    writer.AddSubtitles(2, 1000);
    writer.AddSubtitle(0, 0, 1000, "zero");
    writer.AddSubtitle(1, 0, 1000, "one");
    const std::string path = WriteTempZuz(writer.Build(), "video-player-subtitles");
    Ptr<VideoPlayer> p = OwnPlayer();
    p->open(path.c_str());
    const int32_t header = UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown);
    std::remove(path.c_str());
    ASSERT_EQ(header, VideoPlayer::kHeaderKnown);
    Media::VideoInfo info;
    ASSERT_TRUE(p->getInfo(&info));
    EXPECT_EQ(info.subtitleChannels, 2);
    // Channels from the movie's count on are refused; a negative one means none.
    const struct {
        // The order counts, since each choice starts from what the one before left: -5 comes after
        // 1 to show that a negative channel switches the subtitles off. The last choice is channel
        // 1, whose text is expected below.
        int32_t asked, kept;
    } choices[] = {{2, -1}, {7, -1}, {1, 1}, {-5, -1}, {-1, -1}, {0, 0}, {1, 1}};
    for (const auto& c : choices) {
        p->setSubtitleChannel(c.asked);
        EXPECT_EQ(p->getSubtitleChannel(), c.kept) << c.asked;
    }
    Ptr<Media::VideoTextureImage> image = StartPlaying(p.Get());
    uint8_t text[32] = {};
    for (int i = 0; i < 50 && text[0] == 0; ++i) {
        p->update();
        // The size passed is one less than the array, which was filled with zeros, so the text
        // stays terminated whatever length is written.
        p->requestFrame(image.Get(), text, sizeof text - 1);
        textures.ServiceQueues();
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "one");
    // Paused: no text is handed out.
    p->pause(true);
    uint8_t paused[32] = {};
    // The request follows the pause directly, with a fresh zeroed buffer, so any byte in it would
    // come from this call.
    p->requestFrame(image.Get(), paused, sizeof paused - 1);
    EXPECT_EQ(paused[0], 0);
    image->detach();
}

// Changing the track during playback works like a seek to the current frame: the player restarts
// and shows the same picture again. Before the start the choice is just stored and the state stays
// as it is.
TEST_F(VideoPlayerTest, AnAudioTrackChangeRestartsAtTheCurrentFrame) {
    Ptr<VideoPlayer> p = OwnPlayer();
    p->open(path_->c_str());
    ASSERT_EQ(UpdateUntil(p.Get(), VideoPlayer::kHeaderKnown), VideoPlayer::kHeaderKnown);
    // In state 2 the track is only set.
    p->setAudioTrack(1);
    EXPECT_EQ(p->getState(), VideoPlayer::kHeaderKnown);
    Ptr<Media::VideoTextureImage> image = StartPlaying(p.Get());
    for (int64_t step = 1; step <= 12; ++step) {
        counter.now = step;
        Frame(p.Get(), image.Get());
    }
    // Step 12 makes picture 6 due. Its upload comes after that step's update, so one more update
    // runs before the current frame is read.
    p->update();
    ASSERT_EQ(p->getCurrentFrame(), 6u);
    p->setAudioTrack(0);
    EXPECT_EQ(p->getState(), VideoPlayer::kRestarting);
    ASSERT_EQ(FramesUntil(p.Get(), image.Get(), VideoPlayer::kPlaying), VideoPlayer::kPlaying);
    EXPECT_EQ(p->uploadFrameInfo()->frameNumber, 6);
    EXPECT_EQ(p->getCurrentFrame(), 6u);
    image->detach();
}

// The first equals sign splits a parameter, so "a=x=y" keeps "x=y" as its value. An entry with no
// equals sign ends the list: in "a=1,b,c=3" the c is not reported. A comma at the end still adds
// one parameter with an empty key and value.
TEST(VideoPlayerCuePoints, ParametersSplitAtEqualsAndCommas) {
    const struct {
        const char* text;
        std::vector<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {"a=1", {{"a", "1"}}},
        {"a=1,b=two", {{"a", "1"}, {"b", "two"}}},
        {"a=1,b", {{"a", "1"}, {"b", ""}}},
        {"lonely", {{"lonely", ""}}},
        {"a=1,b,c=3", {{"a", "1"}, {"b", ""}}},
        {"a=x=y,b=", {{"a", "x=y"}, {"b", ""}}},
        {"k=v,=w", {{"k", "v"}, {"", "w"}}},
        {"a=1,", {{"a", "1"}, {"", ""}}},
    };
    for (const auto& c : cases) {
        // The entry holds bare pointers with sizes, so this string has to live until the
        // conversion is done.
        const std::string text = c.text;
        VadMvCuePoint entry{};
        entry.name = reinterpret_cast<const uint8_t*>("cue");
        entry.nameSize = 3;
        entry.time = 0x100000000ull + 1234; // only the low 32 bits count
        // Type 2 gives 0, as type 1 does in the header test, while type 0 gives 1 in the case
        // below.
        entry.cueType = 2;
        entry.parameter = reinterpret_cast<const uint8_t*>(text.data());
        entry.parameterSize = uint32_t(text.size());
        Media::VideoCuePoint cue;
        VideoPlayer::convertCuePoint(entry, &cue);
        EXPECT_EQ(cue.name, "cue");
        EXPECT_EQ(cue.type, 0);
        EXPECT_EQ(cue.time, 1234);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& parameter : cue.parameters)
            got.emplace_back(parameter.key, parameter.value);
        EXPECT_EQ(got, c.expected) << c.text;
    }
    // An entry of all zeros has null pointers and zero sizes. It must convert to an empty name and
    // no parameters at all, unlike the trailing comma above, which adds an empty one.
    VadMvCuePoint bare{};
    bare.cueType = 0;
    Media::VideoCuePoint cue;
    VideoPlayer::convertCuePoint(bare, &cue);
    EXPECT_EQ(cue.type, 1);
    EXPECT_TRUE(cue.name.empty());
    EXPECT_TRUE(cue.parameters.empty());
}

} // namespace video_player_test
} // namespace Rediduduv
