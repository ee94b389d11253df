// The player's sound-output channel layout (a 5- or 7-channel track plays through 6 or 8 outputs,
// buffer 4 left to a centre voice) and the seek offset its playback clock adds. Pure functions:
// the PCM callbacks call the layout ones on the outputs' threads.
#pragma once

#include <cstdint>

namespace Rediduduv {

// Buffer 4 of a remapped output carries the voice track.
constexpr int32_t kVadMvVoiceBuffer = 4;

// 6 for a 5-channel track, 8 for a 7-channel one, else the track's count.
int32_t vadMvEasy_OutputChannels(int32_t trackChannels);
// The buffer of track channel c among n buffers; -1 when there is none.
int32_t vadMvEasy_MainBufferOf(int32_t c, int32_t trackChannels, int32_t outputChannels, int32_t n);
// Counts of unit to add to the playback time after starting at seekFrame: seekFrame x 1000 /
// frameRate1000 seconds in single precision, truncated; under the audio clock first
// (x + 0.0333667) / 0.0333667 x 0.0333667. 0 without a seek frame or a frame rate.
uint64_t vadMvEasy_SeekTimeOffset(int32_t seekFrame, int32_t frameRate1000, uint64_t unit, int32_t clock);

} // namespace Rediduduv
