// A video texture image drawn by the headless device: the planes a player uploads, drawn as the
// one image fill of a complex mesh over the whole target, give the colours of the table-driven
// converter for the same planes; a picture with alpha is blended by its straight alpha.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/video/VideoPlayer.h"
#include "media/video/VideoState.h"
#include "media/video/VideoTextureImage.h"
#include "media/video/VideoTimer.h"
#include "movie/cft/CftTableArgb.h"
#include "render/image/ImageFormat.h"
#include "render/primitives/ComplexMesh.h"
#include "render/primitives/MeshCache.h"
#include "rir/load/stream/FileOpener.h"
#include "support/FfmpegStreams.h"
#include "support/RecordingLog.h"
#include "support/ZuzWriter.h"
#include "tests/media/video/VideoTestFiles.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

namespace Rediduduv {
namespace video_texture_draw_test {

using Media::VideoPlayer;
using Render::D3D1x::Testing::D3D1xDrawFixture;

constexpr uint32_t kSide = 64; // the picture is the target's size
constexpr uint32_t kFrames = 6;

// Flat 16 x 16 tiles, the same in every picture (any due picture shows the same colours), with
// values that reach both ends of the ranges so the conversion clamps.
std::vector<uint8_t> Encode(const std::string& planes) {
    const std::string size = std::to_string(kSide) + "x" + std::to_string(kSide);
    return VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "nullsrc=size=" + size + ":rate=30,format=yuv420p," + planes, "-frames:v",
         std::to_string(kFrames), "-c:v", "mpeg1video", "-g", "1", "-qscale:v", "1", "-f", "mpeg1video"});
}

std::vector<uint8_t> ColourStream() {
    return Encode(
        "geq=lum='16+mod(floor(X/16)*59+floor(Y/16)*23,220)':"
        "cb='16+mod(floor(X/8)*71+floor(Y/8)*37,225)':cr='16+mod(floor(X/8)*29+floor(Y/8)*83,225)'");
}

std::vector<uint8_t> AlphaStream() {
    return Encode("geq=lum='mod(floor(X/16)*67+floor(Y/16)*101,256)':cb=128:cr=128");
}

// ffmpeg's decode of the stream's first picture: Y, U, V.
std::vector<uint8_t> FirstPicture(const std::vector<uint8_t>& stream, const std::string& name) {
    const std::string input = VadTest::FfmpegInputFile(stream, name, ".m1v");
    std::string error;
    std::vector<uint8_t> out = VadTest::FfmpegStream(
        {"-f", "mpegvideo", "-i", input, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p"}, &error);
    if (out.size() != size_t(kSide) * kSide * 3 / 2) {
        ADD_FAILURE() << "ffmpeg decode: " << error;
        return {};
    }
    return out;
}

// The table converter's output for the picture, as 0xRRGGBBAA with opaque alpha.
std::vector<uint32_t> TableColours(std::vector<uint8_t> picture) {
    const int32_t side = int32_t(kSide), half = side / 2;
    uint8_t* y = picture.data();
    uint8_t* cb = y + size_t(side) * side;
    uint8_t* cr = cb + size_t(half) * half;
    CftYcc420Picture source{3, {y, side, side, side}, {cb, half, half, half}, {cr, half, half, half}};
    std::vector<uint8_t> bgra(size_t(side) * side * 4);
    CftPixelPicture destination{1, {bgra.data(), side, side, side * 4}};
    CftConvParam param{};
    CFT_Ycc420plnToArgb8888UserTable(&source, &destination, &param);
    std::vector<uint32_t> out(size_t(side) * side);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* p = &bgra[i * 4];
        out[i] = uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8 | 0xFFu;
    }
    return out;
}

using VideoTest::WriteTempZuz;

struct DrawCounter {
    int64_t now = 0;
    static int64_t Now(void* user) { return static_cast<DrawCounter*>(user)->now; }
    static int64_t Frequency(void*) { return 60; }
};

// One rectangle over the whole target filled with the image, texture coordinates 0..1.
class VideoRectProvider : public Render::MeshProvider {
public:
    VideoRectProvider(Render::Image* image, Render::FillMode mode) : image_(image), mode_(mode) {}
    void AddRef() override {}
    void Release() override {}
    Render::RectF GetIdentityBounds() override { return Render::RectF(0, 0, float(kSide), float(kSide)); }
    uint32_t GetFillCount(uint32_t, uint32_t) override { return 1; }
    bool GetMeshData(Render::HAL*, Render::MeshBase*, Render::VertexOutput* output, uint32_t) override {
        Render::VertexFillRange range;
        range.VertexCount = 4;
        range.IndexCount = 6;
        range.pFormat = &Render::VertexFormat::DefaultFill;
        range.FillIndex0 = 0;
        if (!output->BeginFills(&range, 1, Render::Matrix2x4::Identity))
            return false;
        uint8_t v[4 * 12] = {};
        for (uint32_t k = 0; k < 4; ++k) {
            const int16_t xy[2] = {int16_t(k & 1 ? kSide : 0), int16_t(k & 2 ? kSide : 0)};
            std::memcpy(&v[k * 12], xy, 4);
            std::memset(&v[k * 12 + 4], 0xFF, 6); // white, full factor and edge
        }
        const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
        output->SetVertices(0, 0, v, 4);
        output->SetIndices(0, 0, quad, 6);
        output->End();
        return true;
    }
    bool GetFillData(Render::FillDescription* out, uint32_t, uint32_t, uint32_t) override {
        *out = Render::FillDescription(image_, mode_);
        out->FillType = Render::FillTexture;
        return true;
    }
    void GetFillMatrix(Render::MeshBase*, Render::Matrix2x4* out, uint32_t, uint32_t, uint32_t) override {
        *out = Render::Matrix2x4::Scaling(1.0f / float(kSide), 1.0f / float(kSide));
    }
    void OnMeshDataDropped(Render::MeshBase*) override {}

private:
    Render::Image* image_;
    Render::FillMode mode_;
};

class VideoTextureDrawTest : public D3D1xDrawFixture {
protected:
    static_assert(kSize == kSide);

    void TearDown() override {
        if (image)
            image->detach();
        image.Clear();
        player.Clear();
        D3D1xDrawFixture::TearDown();
        if (!path.empty())
            std::remove(path.c_str());
    }

    // Plays the movie until its first picture is in the device texture.
    void PlayIntoTexture(const std::vector<uint8_t>& movie) {
        path = WriteTempZuz(movie, "video-texture-draw");
        ASSERT_FALSE(path.empty());
        state = AdoptRef(new Media::VideoState(3, true));
        opener = AdoptRef(new RIr::FileOpener);
        log = AdoptRef(new Rediduduv::Test::RecordingLog);
        timer = AdoptRef(new Media::VideoTimer(&DrawCounter::Now, &DrawCounter::Frequency, &counter));
        player = AdoptRef(new VideoPlayer(state->getHeap()));
        ASSERT_TRUE(player->create(nullptr, opener.Get(), log.Get()));
        player->play(timer.Get());
        player->open(path.c_str());
        for (int i = 0; i < 2000 && player->getState() != VideoPlayer::kHeaderKnown; ++i)
            player->update();
        ASSERT_EQ(player->getState(), VideoPlayer::kHeaderKnown);
        image = AdoptRef(player->createTextureImage(hal->GetTextureManager()));
        ASSERT_TRUE(image);
        player->start();
        // Each pass as the movie and the render thread run it: update, ask for the picture, the
        // texture refill, a tick of the clock. The first refill clears, later ones copy.
        int copies = 0;
        for (int i = 0; i < 2000 && copies < 2; ++i) {
            player->update();
            player->requestFrame(image.Get(), nullptr, 0);
            hal->GetTextureManager()->ServiceQueues();
            if (player->getState() == VideoPlayer::kPlaying && player->isFrameReady())
                ++copies;
            ++counter.now;
        }
        ASSERT_EQ(copies, 2) << "no picture reached the texture";
    }

    // Draws the image over the whole target, cleared to transparent black first.
    void DrawImage(Render::FillMode mode) {
        const float clear[4] = {0, 0, 0, 0};
        immediate->ClearRenderTargetView(rtv.Get(), clear);
        VideoRectProvider provider(image.Get(), mode);
        Ptr<Render::ComplexMesh> mesh = AdoptRef(
            new Render::ComplexMesh(&provider, hal->GetPrimitiveFillManager(), Render::Matrix2x4::Identity));
        struct Entry {
            Render::MatrixHandle Handle;
            Render::ComplexMesh* pMesh;
        } entry{Handle(Render::Matrix2x4::Identity), mesh.Get()};
        Begin(0);
        ASSERT_TRUE(Render::MeshCache::GenerateComplexMesh(hal->GetMeshCache(), hal.Get(), mesh.Get(), true));
        hal->GetMeshCache()->UnlockBuffers();
        Render::HALEntryRange range{&entry, 1, sizeof(Entry)};
        hal->DrawProcessedComplexMeshes(mesh.Get(), range);
        End();
    }

    DrawCounter counter;
    std::string path;
    Ptr<Media::VideoState> state;
    Ptr<RIr::FileOpener> opener;
    Ptr<Rediduduv::Test::RecordingLog> log;
    Ptr<Media::VideoTimer> timer;
    Ptr<VideoPlayer> player;
    Ptr<Media::VideoTextureImage> image;
};

// Whether the 5 x 5 pixels about (x, y) have one colour: there bilinear chroma sampling and the
// converter's whole-sample chroma agree.
bool FlatAround(const std::vector<uint32_t>& colours, int x, int y) {
    const int side = int(kSide);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int cx = x + dx, cy = y + dy;
            if (cx < 0 || cy < 0 || cx >= side || cy >= side ||
                colours[size_t(cy) * side + cx] != colours[size_t(y) * side + x])
                return false;
        }
    return true;
}

// Channels of 0xRRGGBBAA, the largest difference.
int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 32; s += 8) {
        const int d = std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

TEST_F(VideoTextureDrawTest, ThreePlanesDrawTheConvertersColours) {
    const std::vector<uint8_t> stream = ColourStream();
    ASSERT_FALSE(stream.empty()) << "ffmpeg made no stream";
    const std::vector<uint8_t> picture = FirstPicture(stream, "video-texture-draw-colours");
    ASSERT_FALSE(picture.empty());
    const std::vector<uint32_t> expected = TableColours(picture);
    VadTest::ZuzWriter writer;
    writer.AddVideo(kSide, kSide, 30, 1, stream);
    PlayIntoTexture(writer.Build());
    ASSERT_EQ(image->GetFormat(), uint32_t(Render::ImageFormat_YUV420));

    const struct {
        const char* name;
        Render::FillMode mode;
        bool everyPixel; // point sampling: every pixel; smoothing: inside flat areas
    } cases[] = {{"point", Render::FillMode{1, 0}, true}, {"smoothed", Render::FillMode{1, 1}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawImage(c.mode);
        const std::vector<uint32_t> drawn = ReadPixels();
        ASSERT_EQ(drawn.size(), expected.size());
        int compared = 0, wrong = 0;
        for (int y = 0; y < int(kSide); ++y)
            for (int x = 0; x < int(kSide); ++x) {
                if (!c.everyPixel && !FlatAround(expected, x, y))
                    continue;
                ++compared;
                const size_t i = size_t(y) * kSide + x;
                if (Distance(drawn[i], expected[i]) > 2 && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": drawn " << drawn[i]
                                  << ", converter " << expected[i];
            }
        EXPECT_EQ(wrong, 0);
        // The flat areas are most of the picture: the comparison is not empty.
        EXPECT_GT(compared, int(kSide * kSide / 2));
    }
}

// The alpha plane is straight alpha: over transparent black the target holds the colour times
// its alpha, and the alpha itself.
TEST_F(VideoTextureDrawTest, FourPlanesBlendByTheirStraightAlpha) {
    const std::vector<uint8_t> stream = ColourStream(), alphaStream = AlphaStream();
    ASSERT_FALSE(stream.empty() || alphaStream.empty()) << "ffmpeg made no stream";
    const std::vector<uint8_t> picture = FirstPicture(stream, "video-texture-draw-colours");
    const std::vector<uint8_t> alphaPicture = FirstPicture(alphaStream, "video-texture-draw-alpha");
    ASSERT_FALSE(picture.empty() || alphaPicture.empty());
    const std::vector<uint32_t> colours = TableColours(picture);
    VadTest::ZuzWriter writer;
    writer.AddVideo(kSide, kSide, 30, 1, stream);
    writer.AddAlpha(kSide, kSide, 30, 1, 1, alphaStream);
    PlayIntoTexture(writer.Build());
    ASSERT_EQ(image->GetFormat(), uint32_t(Render::ImageFormat_YUVA420));

    DrawImage(Render::FillMode{1, 0});
    const std::vector<uint32_t> drawn = ReadPixels();
    ASSERT_EQ(drawn.size(), colours.size());
    int wrong = 0, translucent = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const uint32_t a = alphaPicture[i]; // the alpha plane is the alpha stream's luma
        translucent += a > 0 && a < 255;
        uint32_t want = a;
        for (int s = 8; s < 32; s += 8)
            want |= ((((colours[i] >> s) & 0xFF) * a + 127) / 255) << s;
        if (Distance(drawn[i], want) > 2 && wrong++ < 5)
            ADD_FAILURE() << "pixel " << i % kSide << "," << i / kSide << std::hex << ": drawn " << drawn[i]
                          << ", expected " << want;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(translucent, int(kSide * kSide / 2));
}

} // namespace video_texture_draw_test
} // namespace Rediduduv
