/*
 * Builds one test movie and caches it for the whole process: ffmpeg encodes a generated picture
 * sequence, its own decode becomes the reference, and a tone, cue points and a subtitle are packed
 * with the video. Every picture carries its frame number as black and white cells, which
 * ReadClipFrameNumber turns back into a number.
 */
#include "support/VideoClip.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "support/FfmpegStreams.h"
#include "support/ZuzWriter.h"

namespace Rediduduv::VadTest {

namespace {

constexpr uint32_t kBlack = 16, kWhite = 235;

// A failed step returns the clip as it stands, with the later fields empty.
VideoClip MakeClip(std::string* error) {
    VideoClip clip;
    const std::string size = std::to_string(VideoClip::kWidth) + "x" + std::to_string(VideoClip::kHeight);
    // Columns 0-7: bit (7 - column) of the frame number N; the rest a pattern that moves with N.
    clip.mpeg = FfmpegStream(
        {"-f", "lavfi", "-i",
         "nullsrc=size=" + size + ":rate=30,format=yuv420p,"
         "geq=lum='if(lt(X,128),16+219*mod(floor(N/pow(2,7-floor(X/16))),2),"
         "40+mod(floor(X/16)*37+floor(Y/16)*11+N*23,150))':cb=128:cr=128",
         "-frames:v", std::to_string(VideoClip::kFrames), "-c:v", "mpeg1video", "-g", "1", "-qscale:v", "1",
         "-f", "mpeg1video"},
        error);
    if (clip.mpeg.empty())
        return clip;
    const std::string input = FfmpegInputFile(clip.mpeg, "video-clip", ".m1v");
    clip.reference = FfmpegStream(
        {"-f", "mpegvideo", "-i", input, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p"},
        error);
    // A short or oversized decode is dropped whole, so the reference holds either all the pictures
    // or nothing.
    if (clip.reference.size() != VideoClip::kFrames * VideoClip::kPictureSize) {
        clip.reference.clear();
        return clip;
    }
    const uint32_t rate = VideoClip::kSampleRate;
    const uint32_t samples = VideoClip::kFrames * rate / VideoClip::kFrameRate;
    // Multiplying before dividing keeps the integer result exact to the sample. Both channels are
    // silent up to here, then carry the same sine starting at phase zero.
    const uint32_t toneStart = VideoClip::kToneFrame * rate / VideoClip::kFrameRate;
    std::vector<std::vector<int16_t>> pcm(2, std::vector<int16_t>(samples, 0));
    for (auto& channel : pcm)
        for (uint32_t i = toneStart; i < samples; ++i)
            channel[i] = int16_t(std::lround(8000.0 * std::sin(2.0 * M_PI * VideoClip::kToneHz * (i - toneStart) / rate)));
    ZuzWriter writer;
    writer.AddVideo(VideoClip::kWidth, VideoClip::kHeight, VideoClip::kFrameRate, 1, clip.mpeg);
    writer.AddZdxAudio(0, rate, pcm, rate / VideoClip::kFrameRate);
    // Cue type 0 of the file is a navigation point, 1 an event.
    writer.AddCuePoints(1000, {{"nav", 200, 0, ""}, {"evt", 600, 1, "a=1,b"}});
    writer.AddSubtitles(1, 1000);
    writer.AddSubtitle(0, 300, 200, "hello");
    clip.zuz = writer.Build();
    return clip;
}

} // namespace

const VideoClip& TestVideoClip(std::string* error) {
    static std::mutex mutex;
    static VideoClip* clip = nullptr;
    static std::string reason;
    std::lock_guard<std::mutex> hold(mutex);
    // The lock is held through the encoding, so concurrent callers wait for the one clip. A
    // failure is cached too, and later callers get the same reason.
    if (!clip)
        clip = new VideoClip(MakeClip(&reason));
    if (error)
        *error = reason;
    return *clip;
}

int32_t ReadClipFrameNumber(const uint8_t* luma, size_t pitch) {
    if (!luma)
        return -1;
    int32_t number = 0;
    // Samples cell centres, away from blurred edges. Frame 5 is 00000101, so columns 5 and 7 are
    // white; a level near neither black nor white gives -1.
    const size_t y = 7 * 16 + 8; // the middle of a row of cells
    for (size_t column = 0; column < 8; ++column) {
        const int value = luma[y * pitch + column * 16 + 8];
        int bit;
        if (std::abs(value - int(kWhite)) <= 24)
            bit = 1;
        else if (std::abs(value - int(kBlack)) <= 24)
            bit = 0;
        else
            return -1;
        number = number * 2 + bit;
    }
    // The pattern cell beside them must belong to the same frame (a cleared picture is all black).
    const int pattern = 40 + int((8 * 37 + 7 * 11 + number * 23) % 150);
    if (std::abs(int(luma[y * pitch + 8 * 16 + 8]) - pattern) > 8)
        return -1;
    return number;
}

uint32_t ClipCrc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Bitwise reflected CRC-32; the subtraction makes an all-ones mask when the low bit is
        // set, otherwise zero. Empty input gives 0.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace Rediduduv::VadTest
