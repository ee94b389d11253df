// Number parsing that always reads '.' as the decimal point, whatever the C locale says.
#pragma once

namespace Rediduduv {

// strtod with '.' as the decimal point. end (may be null) receives the position in text just
// after the number, or text itself when nothing was parsed.
double StringToDouble(const char* text, const char** end);

} // namespace Rediduduv
