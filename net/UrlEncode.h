// Percent-encoding of URL query values and path segments: every byte but the unreserved ones.
#pragma once

#include <string>

namespace Rediduduv {

std::string urlEncode(const std::string& text);

} // namespace Rediduduv
