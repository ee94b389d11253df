// The switch that turns every remembered answer and every fused instruction of the script machine
// off, so that each instruction takes its general operation: on unless the environment variable
// RD_SCRIPT_FAST_PATHS says "off" or "0" (read once), or the host, a tool or a test sets it.
// Code translated while it is off has no sites and no fused forms; a change holds for the code
// translated after it. Game thread only.
#pragma once

namespace Rediduduv {
namespace AS3 {

bool AreScriptFastPathsOn();
void SetScriptFastPaths(bool on);

} // namespace AS3
} // namespace Rediduduv
