// Names of result codes for log lines.
#include "platform/gpu/GpuTypes.h"

namespace Rediduduv::Platform::Gpu {

// Maps a result code to a string literal, which callers must not free. A number outside the
// enumerators, such as -8 cast to Result, matches no case and falls through to "Unknown".
const char* ResultName(Result r) {
    switch (r) {
    case Result::Ok:
        return "Ok";
    case Result::False:
        return "False";
    case Result::Fail:
        return "Fail";
    case Result::InvalidArg:
        return "InvalidArg";
    case Result::OutOfMemory:
        return "OutOfMemory";
    case Result::NotFound:
        return "NotFound";
    case Result::MoreData:
        return "MoreData";
    case Result::InvalidCall:
        return "InvalidCall";
    case Result::Unsupported:
        return "Unsupported";
    }
    return "Unknown";
}

} // namespace Rediduduv::Platform::Gpu
