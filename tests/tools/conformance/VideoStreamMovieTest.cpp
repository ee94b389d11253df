// A written movie with a placed DefineVideoStream instance named "screen", whose frame script
// plays the test clip through a NetStream attached to it, run headless for 75 frames at 30 frames
// a second: from the first frame with a picture the screen shows clip frames 0, 1, ... 59 on
// consecutive frames, then 59 stays; every uploaded plane is ffmpeg's decode of that frame; the
// clip's tone starts in the mix within 45 ms of the frame that shows frame 30.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/video/VideoCharacter.h"
#include "media/video/VideoTextureImage.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "rir/PlayerSystem.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/Sprite.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/movie/MovieImpl.h"
#include "support/VideoClip.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterTimeline.h"
#include "support/writer/MovieWriterVideo.h"
#include "tools/conformance/MoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using Rediduduv::VadTest::VideoClip;

namespace {

constexpr uint32_t kMovieFrames = 75;

// Doc (the main timeline's class) stops at frame 1 and there plays clip.zuz on a new NetStream,
// which it keeps, and attaches it to the child "screen".
std::vector<uint8_t> BuildPlacedVideoMovie() {
    AbcBuilder b;
    const uint32_t object = b.QName("", "Object"), clip = b.QName("flash.display", "MovieClip");
    const uint32_t doc = b.QName("", "Doc"), onFrame = b.QName("", "onFrame");
    const uint32_t addFrameScript = b.QName("", "addFrameScript"), stop = b.QName("", "stop");
    const uint32_t connection = b.QName("flash.net", "NetConnection"),
                   stream = b.QName("flash.net", "NetStream");
    const uint32_t connect = b.QName("", "connect"), play = b.QName("", "play");
    const uint32_t getChildByName = b.QName("", "getChildByName"), attach = b.QName("", "attachNetStream");
    const uint32_t kept = b.QName("", "stream");

    AbcMethod frameMethod = b.Method();
    frameMethod.Locals(3);
    AbcCode& f = frameMethod.Code();
    f.GetLocal0().PushScope();
    f.GetLocal0().CallPropVoid(stop, 0);
    f.FindPropStrict(connection).ConstructProp(connection, 0).SetLocal(1);
    f.GetLocal(1).PushNull().CallPropVoid(connect, 1);
    f.FindPropStrict(stream).GetLocal(1).ConstructProp(stream, 1).SetLocal(2);
    f.GetLocal0().GetLocal(2).SetProperty(kept);
    f.GetLocal(2).PushString("clip.zuz").CallPropVoid(play, 1);
    f.GetLocal0().PushString("screen").CallProperty(getChildByName, 1).GetLocal(2).CallPropVoid(attach, 1);
    f.ReturnVoid();

    AbcMethod init = b.Method();
    AbcCode& c = init.Code();
    c.GetLocal0().PushScope().GetLocal0().ConstructSuper(0);
    c.GetLocal0().PushByte(0).GetLocal0().GetProperty(onFrame).CallPropVoid(addFrameScript, 2).ReturnVoid();
    AbcClass docClass = b.Class(doc, clip, init, b.Method().WithBody());
    docClass.Instance().Method(onFrame, frameMethod);
    AbcMethod main = b.Method();
    AbcCode& m = main.Code().GetLocal0().PushScope();
    m.GetScopeObject(0).GetLex(object).PushScope().GetLex(clip).PushScope().GetLex(clip);
    m.NewClass(docClass).PopScope().PopScope().InitProperty(doc).ReturnVoid();
    b.Script(main).Traits().Class(doc, docClass);

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x40, 0x40, 0x40);
    VideoStreamSpec video;
    video.id = 1;
    video.frameCount = VideoClip::kFrames;
    video.width = VideoClip::kWidth;
    video.height = VideoClip::kHeight;
    DefineVideoStream(tags, video);
    tags.DoABC(1, "", b.Finish());
    tags.SymbolClass({{0, "Doc"}});
    PlaceSpec screen;
    screen.depth = 1;
    screen.characterId = 1;
    screen.name = "screen";
    WritePlaceObject2(tags, screen);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.xMax = int32_t(VideoClip::kWidth) * 20;
    options.yMax = int32_t(VideoClip::kHeight) * 20;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = file && std::fclose(file) == 0 && written;
    return written;
}

// The Video display object among the root's children.
Media::VideoCharacter* FindVideo(RIr::MovieImpl* movie) {
    RIr::DisplayObjContainer* root = movie->GetRootSprite();
    for (size_t i = 0; root && i < root->GetChildCount(); ++i)
        if (auto* video = dynamic_cast<Media::VideoCharacter*>(root->GetChildAt(i)))
            return video;
    return nullptr;
}

// What one frame showed: the clip frame its cells spell (-1: none) and its planes' CRC-32s.
struct Shown {
    int32_t number = -1;
    uint32_t crc[3] = {};
};

Shown ReadScreen(RIr::MovieImpl* movie) {
    Shown shown;
    Media::VideoCharacter* video = FindVideo(movie);
    Media::VideoTextureImage* image = video ? video->image() : nullptr;
    auto* texture = image ? static_cast<Render::MemoryTexture*>(image->GetTexture()) : nullptr;
    if (!texture || texture->GetPlaneCount() < 3)
        return shown;
    const uint32_t widths[3] = {VideoClip::kWidth, VideoClip::kWidth / 2, VideoClip::kWidth / 2};
    const uint32_t heights[3] = {VideoClip::kHeight, VideoClip::kHeight / 2, VideoClip::kHeight / 2};
    for (uint32_t p = 0; p < 3; ++p) {
        const Render::ImagePlane* plane = texture->GetStoragePlane(0, p);
        if (!plane || !plane->data)
            return Shown();
        std::vector<uint8_t> rows;
        for (uint32_t y = 0; y < heights[p]; ++y)
            rows.insert(rows.end(), plane->data + y * plane->pitch,
                        plane->data + y * plane->pitch + widths[p]);
        shown.crc[p] = VadTest::ClipCrc32(rows.data(), rows.size());
        if (p == 0)
            shown.number = VadTest::ReadClipFrameNumber(rows.data(), widths[0]);
    }
    return shown;
}

// Each plane of every picture from `first` on as ffmpeg decoded that clip frame.
void ExpectPlanesAsDecoded(const std::vector<Shown>& shown, size_t first, const VideoClip& clip) {
    const size_t planeStarts[4] = {0, size_t(VideoClip::kWidth) * VideoClip::kHeight,
                                   size_t(VideoClip::kWidth) * VideoClip::kHeight * 5 / 4,
                                   VideoClip::kPictureSize};
    for (size_t i = first; i < shown.size(); ++i) {
        if (shown[i].number < 0)
            continue;
        const uint8_t* reference = clip.reference.data() + size_t(shown[i].number) * VideoClip::kPictureSize;
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(shown[i].crc[p],
                      VadTest::ClipCrc32(reference + planeStarts[p], planeStarts[p + 1] - planeStarts[p]))
                << "frame " << i + 1 << " plane " << p;
    }
}

class PlacedVideoMovie : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RIr::PlayerSystemStart(nullptr);
        RIr::InstallAllTagLoaders();
    }
    static void TearDownTestSuite() { RIr::PlayerSystemStop(); }
    void SetUp() override {
        std::string error;
        clip_ = &VadTest::TestVideoClip(&error);
        ASSERT_FALSE(clip_->zuz.empty()) << "ffmpeg made no clip: " << error;
        folder_ = std::filesystem::path(::testing::TempDir()) / ("placed-video-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        ASSERT_TRUE(WriteFile(folder_ / "clip.zuz", clip_->zuz));
        ASSERT_TRUE(WriteFile(folder_ / "movie.swf", BuildPlacedVideoMovie()));
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    const VideoClip* clip_ = nullptr;
    std::filesystem::path folder_;
};

} // namespace

TEST_F(PlacedVideoMovie, ShowsEveryClipFrameAtItsFrameWithItsToneInTime) {
    Conformance::PlayRequest request;
    request.moviePath = (folder_ / "movie.swf").string();
    request.frames = kMovieFrames;
    request.keepMix = true;
    std::vector<Shown> shown;
    request.afterAdvance = [&](RIr::MovieImpl* movie, uint32_t) { shown.push_back(ReadScreen(movie)); };
    Conformance::PlayResult result;
    ASSERT_TRUE(Conformance::PlayMovie(request, &result)) << result.error;
    ASSERT_EQ(shown.size(), size_t(kMovieFrames));
    std::string log;
    for (const std::string& line : result.log)
        log += line + "\n";

    // Frames before the first picture show none; from it on 0 .. 59, then 59 stays.
    size_t first = 0;
    while (first < shown.size() && shown[first].number < 0)
        ++first;
    ASSERT_LT(first, shown.size()) << "no picture\n" << log;
    ASSERT_LE(first + VideoClip::kFrames, shown.size()) << "the first picture came at frame " << first + 1;
    std::vector<int32_t> numbers, expected;
    for (size_t i = first; i < shown.size(); ++i) {
        numbers.push_back(shown[i].number);
        expected.push_back(std::min<int32_t>(int32_t(i - first), int32_t(VideoClip::kFrames) - 1));
    }
    EXPECT_EQ(numbers, expected) << log;

    ExpectPlanesAsDecoded(shown, first, *clip_);

    // The frame that shows clip frame 30 is uploaded after its advance, when the mix holds the
    // frames before it: it begins at (frame - 1) / 30 s.
    ASSERT_EQ(result.mixRate, 48000u);
    ASSERT_GE(result.mix.size(), size_t(kMovieFrames - 1) * 1600 * 2);
    const size_t toneFrame = first + VideoClip::kToneFrame;
    size_t toneSample = 0;
    while (toneSample < result.mix.size() / 2 && std::fabs(result.mix[2 * toneSample]) < 0.05f)
        ++toneSample;
    ASSERT_LT(toneSample, result.mix.size() / 2) << "no tone in the mix\n" << log;
    const double toneMs = double(toneSample) * 1000.0 / result.mixRate;
    const double frameMs = double(toneFrame) * 1000.0 / VideoClip::kFrameRate;
    EXPECT_NEAR(toneMs, frameMs, 45.0);
}

// The corpus program video_netstream (a script-made Video) through the same run: from its first
// picture clip frames 0 ... 59 on consecutive frames, 59 until its seek to 1 s after the clip's
// end, then 30 ... 59 on consecutive frames, and 59 stays; every picture is ffmpeg's decode of its
// frame; its trace is the one it prints in the host.
TEST_F(PlacedVideoMovie, TheStreamProgramShowsItsPicturesAcrossItsSeekAndPrintsItsLines) {
    std::filesystem::copy_file(RD_MOVIE_CORPUS_DIR "/video_netstream.swf", folder_ / "video_netstream.swf");
    Conformance::PlayRequest request;
    request.moviePath = (folder_ / "video_netstream.swf").string();
    request.frames = 2 * kMovieFrames;
    std::vector<Shown> shown;
    request.afterAdvance = [&](RIr::MovieImpl* movie, uint32_t) { shown.push_back(ReadScreen(movie)); };
    Conformance::PlayResult result;
    ASSERT_TRUE(Conformance::PlayMovie(request, &result)) << result.error;

    size_t first = 0;
    while (first < shown.size() && shown[first].number < 0)
        ++first;
    ASSERT_LT(first, shown.size()) << "no picture";
    std::vector<int32_t> numbers;
    for (size_t i = first; i < shown.size(); ++i)
        numbers.push_back(shown[i].number);
    const int32_t last = int32_t(VideoClip::kFrames) - 1;
    // The seek's first picture: the first one after the first run that is not the last frame.
    size_t resumed = VideoClip::kFrames;
    while (resumed < numbers.size() && numbers[resumed] == last)
        ++resumed;
    ASSERT_LT(resumed, numbers.size()) << "no picture after the seek";
    std::vector<int32_t> expected;
    for (size_t k = 0; k < numbers.size(); ++k) {
        if (k < VideoClip::kFrames)
            expected.push_back(int32_t(k));
        else if (k < resumed)
            expected.push_back(last);
        else
            expected.push_back(std::min<int32_t>(int32_t(VideoClip::kToneFrame + (k - resumed)), last));
    }
    EXPECT_EQ(numbers, expected);

    ExpectPlanesAsDecoded(shown, first, *clip_);

    std::FILE* file = std::fopen(RD_MOVIE_EXPECTED_DIR "/video_netstream/expected.txt", "rb");
    ASSERT_NE(file, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    EXPECT_EQ(result.trace, text);
}
