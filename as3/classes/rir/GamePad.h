// rediduduv.rir.GamePad: the key codes that pad buttons carry in key events, and whether the
// player raises GamePadAnalogEvent for sticks and triggers. The host's pad input uses the same
// codes. Class side only.
#pragma once

#include <cstdint>

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace AS3 {

enum GamePadCode : uint32_t {
    kPadNone = 0,
    kPadBack = 0xFF00,
    kPadStart = 0xFF01,
    kPadA = 0xFF02,
    kPadB = 0xFF03,
    kPadX = 0xFF04,
    kPadY = 0xFF05,
    kPadR1 = 0xFF06,
    kPadL1 = 0xFF07,
    kPadR2 = 0xFF08,
    kPadL2 = 0xFF09,
    kPadUp = 0xFF0A,
    kPadDown = 0xFF0B,
    kPadRight = 0xFF0C,
    kPadLeft = 0xFF0D,
    kPadPlus = 0xFF0F,
    kPadMinus = 0xFF10,
    kPad1 = 0xFF11,
    kPad2 = 0xFF12,
    kPadH = 0xFF13,
    kPadC = 0xFF14,
    kPadZ = 0xFF15,
    kPadO = 0xFF16,
    kPadT = 0xFF17,
    kPadS = 0xFF18,
    kPadSelect = 0xFF19,
    kPadHome = 0xFF1A,
    kPadRT = 0xFF1B,
    kPadLT = 0xFF1C,
};

// What GamePad.supportsAnalogEvents answers; the host sends stick and trigger changes only
// while it holds.
inline constexpr bool kGamePadAnalogEvents = true;

extern const StaticClassRecord kGamePadClass;

} // namespace AS3
} // namespace Rediduduv
