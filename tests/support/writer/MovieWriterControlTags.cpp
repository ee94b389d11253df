// Builders of the control tags the movie writer lacks.
#include "support/writer/MovieWriterControlTags.h"

namespace Rediduduv {
namespace Test {

// Appends complete control tags to the caller's writer and returns that writer for chaining. Fixed
// fields are gathered in a temporary MovieWriter whose size gives Tag the length to declare, while
// action and gradient map bytes are passed through as supplied.
MovieWriter& WriteSetTabIndex(MovieWriter& writer, uint16_t depth, uint16_t tabIndex) {
    return writer.Tag(ControlTagCode::SetTabIndex, MovieWriter().U16(depth).U16(tabIndex));
}

MovieWriter& WriteDebugId(MovieWriter& writer, const uint8_t (&id)[16]) {
    // id is a reference to an array, so sizeof yields 16; with a plain pointer parameter it would
    // yield the pointer's size.
    return writer.Tag(ControlTagCode::DebugId, MovieWriter().Bytes(id, sizeof(id)));
}

MovieWriter& WriteDefineScalingGrid(MovieWriter& writer, uint16_t id, int32_t xMin, int32_t xMax,
                                    int32_t yMin, int32_t yMax) {
    return writer.Tag(ControlTagCode::DefineScalingGrid, MovieWriter().U16(id).Rect(xMin, xMax, yMin, yMax));
}

MovieWriter& WriteDoAction(MovieWriter& writer, const std::vector<uint8_t>& actions) {
    return writer.Tag(ControlTagCode::DoAction, actions);
}

MovieWriter& WriteDoInitAction(MovieWriter& writer, uint16_t spriteId, const std::vector<uint8_t>& actions) {
    return writer.Tag(ControlTagCode::DoInitAction, MovieWriter().U16(spriteId).Bytes(actions));
}

MovieWriter& WriteDefineGradientMap(MovieWriter& writer, const std::vector<uint8_t>& body) {
    return writer.Tag(ControlTagCode::DefineGradientMap, body);
}

} // namespace Test
} // namespace Rediduduv
