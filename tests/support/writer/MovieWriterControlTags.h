// Control tags the movie writer has no builder for: SetTabIndex, DebugID, DefineScalingGrid,
// the action tags of the second script generation and the deprecated gradient map.
#pragma once

#include <cstdint>
#include <vector>

#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace Test {

namespace ControlTagCode {
inline constexpr uint16_t DoAction = 12;
inline constexpr uint16_t DoInitAction = 59;
inline constexpr uint16_t DebugId = 63;
inline constexpr uint16_t SetTabIndex = 66;
inline constexpr uint16_t DefineScalingGrid = 78;
inline constexpr uint16_t DefineGradientMap = 1004;
} // namespace ControlTagCode

MovieWriter& WriteSetTabIndex(MovieWriter& writer, uint16_t depth, uint16_t tabIndex);
MovieWriter& WriteDebugId(MovieWriter& writer, const uint8_t (&id)[16]);
// Rectangle in twips.
MovieWriter& WriteDefineScalingGrid(MovieWriter& writer, uint16_t id, int32_t xMin, int32_t xMax,
                                    int32_t yMin, int32_t yMax);
MovieWriter& WriteDoAction(MovieWriter& writer, const std::vector<uint8_t>& actions);
MovieWriter& WriteDoInitAction(MovieWriter& writer, uint16_t spriteId, const std::vector<uint8_t>& actions);
MovieWriter& WriteDefineGradientMap(MovieWriter& writer, const std::vector<uint8_t>& body);

} // namespace Test
} // namespace Rediduduv
