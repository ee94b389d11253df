/*
 * Maps track channels to output buffers and turns a start frame into clock counts, keeping no
 * state between calls.
 */
#include "movie/engine/player/VadMvEasyAudioClock.h"

#include "movie/engine/player/VadMvFrameTiming.h"

namespace Rediduduv {

int32_t vadMvEasy_OutputChannels(int32_t trackChannels) {
    return trackChannels == 5 ? 6 : trackChannels == 7 ? 8 : trackChannels;
}

int32_t vadMvEasy_MainBufferOf(int32_t c, int32_t trackChannels, int32_t outputChannels, int32_t n) {
    if (c < 0 || c >= trackChannels)
        return -1;
    int32_t b = c;
    // With 7 channels on 8 buffers, channels 0 to 3 keep their index, channel 4 moves to buffer 5
    // and channel 6 to buffer 7.
    if (c >= kVadMvVoiceBuffer && outputChannels != trackChannels && c + 1 < n)
        b = c + 1;
    return b < n ? b : -1;
}

uint64_t vadMvEasy_SeekTimeOffset(int32_t seekFrame, int32_t frameRate1000, uint64_t unit, int32_t clock) {
    if (seekFrame <= 0 || frameRate1000 <= 0)
        return 0;
    // Frame 60 at a frameRate1000 of 30000 gives 2 seconds, so 96000 counts at a unit of 48000.
    float x = float(seekFrame) * 1000.0f / float(frameRate1000);
    if (clock == kVadMvClockAudio)
        x = (x + 0.0333667f) / 0.0333667f * 0.0333667f;
    const float counts = x * float(unit);
    // Truncated; a count beyond 64 bits cannot arise from a 32-bit frame number at sane units.
    return counts >= 18446744073709551616.0f ? UINT64_MAX : uint64_t(counts);
}

} // namespace Rediduduv
