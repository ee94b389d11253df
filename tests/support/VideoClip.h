// The test clip of the video programs: 2 s of 320 x 240 at 30 frames a second, every frame an
// intra picture of flat 16 x 16 cells whose first row spells the frame number (cell i of row 0 is
// bit 7 - i: luma 235 for 1, 16 for 0; every other cell 128); a ZDX track, silent before frame
// 30 and a 1 kHz tone from then on; two cue points ("nav", navigation, at 0.2 s; "evt", an event
// at 0.6 s with "a=1,b"); one subtitle channel ("hello" from 0.3 s for 0.2 s).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::VideoTest {

constexpr uint32_t kClipWidth = 320, kClipHeight = 240, kClipRate = 30, kClipFrames = 60;
constexpr uint32_t kClipSampleRate = 48000, kClipToneFrame = 30;

// The ZUZ file's bytes; empty (error filled) when ffmpeg made no stream.
std::vector<uint8_t> MakeNumberedClip(std::string* error = nullptr);

} // namespace Rediduduv::VideoTest
