#include "support/VideoClip.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "support/FfmpegStreams.h"
#include "support/ZuzWriter.h"

namespace Rediduduv::VideoTest {

std::vector<uint8_t> MakeNumberedClipStream(std::string* error) {
    return VadTest::FfmpegStream(
        {"-f", "lavfi", "-i",
         "nullsrc=size=320x240:rate=30,format=yuv420p,"
         "geq=lum='if(lt(Y,16)*lt(X,128),if(bitand(N,pow(2,7-floor(X/16))),235,16),128)':cb=128:cr=128",
         "-frames:v", std::to_string(kClipFrames), "-c:v", "mpeg1video", "-g", "1", "-qscale:v", "1", "-f",
         "mpeg1video"},
        error);
}

std::vector<uint8_t> MakeNumberedClip(std::string* error) {
    const std::vector<uint8_t> video = MakeNumberedClipStream(error);
    if (video.empty())
        return {};
    const uint32_t samples = kClipFrames * kClipSampleRate / kClipRate;
    const uint32_t toneStart = kClipToneFrame * kClipSampleRate / kClipRate;
    std::vector<std::vector<int16_t>> pcm(1, std::vector<int16_t>(samples, 0));
    const double pi = std::acos(-1.0);
    for (uint32_t i = toneStart; i < samples; ++i)
        pcm[0][i] = int16_t(std::lround(8000.0 * std::sin(2.0 * pi * 1000.0 * (i - toneStart) / kClipSampleRate)));
    VadTest::ZuzWriter writer;
    writer.AddVideo(kClipWidth, kClipHeight, kClipRate, 1, video);
    writer.AddZdxAudio(0, kClipSampleRate, pcm, kClipSampleRate / kClipRate);
    // Cue type 0 of the file is a navigation point, 1 an event.
    writer.AddCuePoints(1000, {{"nav", 200, 0, ""}, {"evt", 600, 1, "a=1,b"}});
    writer.AddSubtitles(1, 1000);
    writer.AddSubtitle(0, 300, 200, "hello");
    return writer.Build();
}

namespace {

NumberedClip MakeTestNumberedClip(std::string* error) {
    NumberedClip clip;
    clip.stream = MakeNumberedClipStream(error);
    if (clip.stream.empty())
        return clip;
    const std::string input = VadTest::FfmpegInputFile(clip.stream, "numbered-clip", ".m1v");
    clip.reference = VadTest::FfmpegStream(
        {"-f", "mpegvideo", "-i", input, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p"},
        error);
    if (clip.reference.size() != kClipFrames * kClipPictureSize) {
        clip.reference.clear();
        return clip;
    }
    clip.file = MakeNumberedClip(error);
    return clip;
}

} // namespace

const NumberedClip& TestNumberedClip(std::string* error) {
    static std::mutex mutex;
    static const NumberedClip* clip = nullptr;
    static std::string reason;
    std::lock_guard<std::mutex> hold(mutex);
    if (!clip)
        clip = new NumberedClip(MakeTestNumberedClip(&reason));
    if (error)
        *error = reason;
    return *clip;
}

int32_t ReadClipFrameNumber(const uint8_t* luma, size_t pitch) {
    if (!luma)
        return -1;
    constexpr int kBlack = 16, kWhite = 235, kGrey = 128, kSlack = 24;
    const size_t y = 8; // the middle of row 0
    int32_t number = 0;
    for (size_t column = 0; column < 8; ++column) {
        const int value = luma[y * pitch + column * 16 + 8];
        if (std::abs(value - kWhite) <= kSlack)
            number = number * 2 + 1;
        else if (std::abs(value - kBlack) <= kSlack)
            number = number * 2;
        else
            return -1;
    }
    // Beside and below the number the cells are grey.
    if (std::abs(int(luma[y * pitch + 8 * 16 + 8]) - kGrey) > kSlack ||
        std::abs(int(luma[(7 * 16 + 8) * pitch + 8]) - kGrey) > kSlack)
        return -1;
    return number;
}

uint32_t ClipCrc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace Rediduduv::VideoTest
