#include "support/VideoClip.h"

#include <cmath>

#include "support/FfmpegStreams.h"
#include "support/ZuzWriter.h"

namespace Rediduduv::VideoTest {

std::vector<uint8_t> MakeNumberedClip(std::string* error) {
    const std::vector<uint8_t> video = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i",
         "nullsrc=size=320x240:rate=30,format=yuv420p,"
         "geq=lum='if(lt(Y,16)*lt(X,128),if(bitand(N,pow(2,7-floor(X/16))),235,16),128)':cb=128:cr=128",
         "-frames:v", std::to_string(kClipFrames), "-c:v", "mpeg1video", "-g", "1", "-qscale:v", "1", "-f",
         "mpeg1video"},
        error);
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

} // namespace Rediduduv::VideoTest
