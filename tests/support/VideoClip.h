// The test clip of the video programs: 2 s of 320 x 240 at 30 frames a second, every frame an
// intra picture of flat 16 x 16 cells whose first row spells the frame number (cell i of row 0 is
// bit 7 - i: luma 235 for 1, 16 for 0; every other cell 128); a ZDX track, silent before frame
// 30 and a 1 kHz tone from then on; two cue points ("nav", navigation, at 0.2 s; "evt", an event
// at 0.6 s with "a=1,b"); one subtitle channel ("hello" from 0.3 s for 0.2 s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::VideoTest {

constexpr uint32_t kClipWidth = 320, kClipHeight = 240, kClipRate = 30, kClipFrames = 60;
constexpr uint32_t kClipSampleRate = 48000, kClipToneFrame = 30;
constexpr size_t kClipPictureSize = size_t(kClipWidth) * kClipHeight * 3 / 2;

// The clip's MPEG-1 video stream; empty (error filled) when ffmpeg made none.
std::vector<uint8_t> MakeNumberedClipStream(std::string* error = nullptr);
// The ZUZ file's bytes; empty (error filled) when ffmpeg made no stream.
std::vector<uint8_t> MakeNumberedClip(std::string* error = nullptr);

// The clip with what checks a player's pictures: its stream, ffmpeg's decode of it (kClipFrames
// pictures of Y, U and V planes) and the file. Made once per process; empty members (and the
// reason in *error) when ffmpeg fails.
struct NumberedClip {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> reference;
    std::vector<uint8_t> file;
};
const NumberedClip& TestNumberedClip(std::string* error = nullptr);

// The frame number the first row of a clip picture's luma plane spells; -1 when its cells are
// not near black or white, or the grey cells are not grey (no clip picture: a cleared texture is
// black all over).
int32_t ReadClipFrameNumber(const uint8_t* luma, size_t pitch);

// CRC-32 (the zlib polynomial) of bytes.
uint32_t ClipCrc32(const uint8_t* data, size_t size);

} // namespace Rediduduv::VideoTest
