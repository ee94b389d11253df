/*
 * Builds each video tag's body in a writer of its own, then adds it to the caller's writer as one
 * tag and returns the result for chaining.
 */
#include "support/writer/MovieWriterVideo.h"

namespace Rediduduv {
namespace Test {

MovieWriter& DefineVideoStream(MovieWriter& w, const VideoStreamSpec& spec) {
    MovieWriter body;
    body.U16(spec.id).U16(spec.frameCount).U16(spec.width).U16(spec.height);
    // Deblocking 1 with smoothing on gives 0b011.
    body.UBits(0, 5).UBits(spec.deblocking, 2).Bit(spec.smoothing);
    body.U8(spec.codecId);
    return w.Tag(TagCode::DefineVideoStream, body);
}

MovieWriter& VideoFrame(MovieWriter& w, uint16_t streamId, uint16_t frame, const std::vector<uint8_t>& data) {
    MovieWriter body;
    body.U16(streamId).U16(frame).Bytes(data);
    return w.Tag(TagCode::VideoFrame, body, true);
}

} // namespace Test
} // namespace Rediduduv
