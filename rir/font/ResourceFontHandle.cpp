// ResourceFontHandle: the order of release when the handle dies.
#include "rir/font/ResourceFontHandle.h"

namespace Rediduduv {
namespace RIr {

ResourceFontHandle::~ResourceFontHandle() {
    // The cache finds the handle through its font's name: leave it before the font goes.
    LeaveManager();
    font_.Clear();
    resource_.Clear();
}

} // namespace RIr
} // namespace Rediduduv
