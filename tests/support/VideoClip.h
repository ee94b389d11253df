// The test clip of the video tests: 2 s of 320 x 240 at 30 frames a second, intra-only MPEG-1
// made by ffmpeg from flat 16 x 16 cells whose first eight columns spell the frame number in
// binary (white 1, black 0, most significant first), the other cells a flat pattern that changes
// with every frame; a ZDX track silent before frame 30 and a 1 kHz tone from its time on; two cue
// points ("nav", navigation, at 0.2 s; "evt", an event at 0.6 s with "a=1,b"); one subtitle
// channel ("hello" from 0.3 s for 0.2 s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::VadTest {

struct VideoClip {
    static constexpr uint32_t kWidth = 320, kHeight = 240, kFrameRate = 30, kFrames = 60;
    static constexpr uint32_t kSampleRate = 48000, kToneFrame = 30;
    static constexpr double kToneHz = 1000.0;
    static constexpr size_t kPictureSize = size_t(kWidth) * kHeight * 3 / 2;

    std::vector<uint8_t> mpeg;      // the video elementary stream
    std::vector<uint8_t> reference; // ffmpeg's decode of it: kFrames pictures of Y, U, V planes
    std::vector<uint8_t> zuz;       // the whole file
};

// Made once per process; empty members (and the reason in *error) when ffmpeg fails.
const VideoClip& TestVideoClip(std::string* error = nullptr);

// The frame number the cells of a clip picture's luma plane spell; -1 when its number cells are
// not near black or white or the pattern beside them is not that frame's (no clip picture, or a
// cleared texture).
int32_t ReadClipFrameNumber(const uint8_t* luma, size_t pitch);

// CRC-32 (the zlib polynomial) of bytes.
uint32_t ClipCrc32(const uint8_t* data, size_t size);

} // namespace Rediduduv::VadTest
