// Video tag builders for test movies: DefineVideoStream (60) and VideoFrame (61), whose frames
// the player never reads (video plays from movie files).
#pragma once

#include <cstdint>
#include <vector>

#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace Test {

namespace TagCode {
inline constexpr uint16_t DefineVideoStream = 60;
inline constexpr uint16_t VideoFrame = 61;
} // namespace TagCode

struct VideoStreamSpec {
    uint16_t id = 1;
    uint16_t frameCount = 0;
    uint16_t width = 320; // pixels
    uint16_t height = 240;
    uint8_t deblocking = 0; // two bits
    bool smoothing = false;
    uint8_t codecId = 2;
};

// DefineVideoStream: id, frame count, width, height, the flags byte (five reserved bits, two of
// deblocking, one of smoothing) and the codec id.
MovieWriter& DefineVideoStream(MovieWriter& w, const VideoStreamSpec& spec);
// VideoFrame: the stream's id, the frame number and the frame's data as given.
MovieWriter& VideoFrame(MovieWriter& w, uint16_t streamId, uint16_t frame, const std::vector<uint8_t>& data);

} // namespace Test
} // namespace Rediduduv
