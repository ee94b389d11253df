// MovieRoot: the variadic call form, which hands its arguments on as a list.
#include "rir/script/MovieRoot.h"

namespace Rediduduv {
namespace RIr {

bool MovieRoot::InvokeFormat(const char* path, Value* result, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool ok = InvokeArgs(path, result, format, args);
    va_end(args);
    return ok;
}

} // namespace RIr
} // namespace Rediduduv
