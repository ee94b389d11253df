// The non-finite numbers tests compare script and text results with.
#pragma once

#include <limits>

namespace Rediduduv::Test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace Rediduduv::Test
