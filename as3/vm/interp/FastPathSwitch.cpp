// The fast-path switch, its environment variable read on first use.
#include "as3/vm/interp/FastPathSwitch.h"

#include <cstdlib>
#include <cstring>

namespace Rediduduv {
namespace AS3 {

namespace {

int gFastPaths = -1; // -1: not read yet

} // namespace

bool AreScriptFastPathsOn() {
    if (gFastPaths < 0) {
        const char* text = std::getenv("RD_SCRIPT_FAST_PATHS");
        gFastPaths = !(text && (std::strcmp(text, "off") == 0 || std::strcmp(text, "0") == 0));
    }
    return gFastPaths != 0;
}

void SetScriptFastPaths(bool on) {
    gFastPaths = on ? 1 : 0;
}

} // namespace AS3
} // namespace Rediduduv
