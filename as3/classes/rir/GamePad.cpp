// rediduduv.rir.GamePad: the pad key codes as class constants and supportsAnalogEvents.
#include "as3/classes/rir/GamePad.h"

#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Publishes the GamePadCode values and the kGamePadAnalogEvents answer to script. The constant and
// method tables feed one declaration, which the exported class record wraps for the rest of the
// player. No state is kept: supportsAnalogEvents returns a compile-time constant, so its answer
// cannot change while a movie runs.
void GamePadSupportsAnalogEvents(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(kGamePadAnalogEvents);
}

// Every value comes from the GamePadCode enum, so script sees the numbers the C++ side uses: PAD_A
// reads as 0xFF02, which is 65282. The codes are not contiguous, as 0xFF0E is skipped between
// PAD_LEFT and PAD_PLUS. A code added to the enum stays unknown to script until it gets a row
// here.
const ClassConstant kGamePadConstants[] = {
    UIntConstant("PAD_NONE", kPadNone),   UIntConstant("PAD_BACK", kPadBack),
    UIntConstant("PAD_START", kPadStart), UIntConstant("PAD_A", kPadA),
    UIntConstant("PAD_B", kPadB),         UIntConstant("PAD_X", kPadX),
    UIntConstant("PAD_Y", kPadY),         UIntConstant("PAD_R1", kPadR1),
    UIntConstant("PAD_L1", kPadL1),       UIntConstant("PAD_R2", kPadR2),
    UIntConstant("PAD_L2", kPadL2),       UIntConstant("PAD_UP", kPadUp),
    UIntConstant("PAD_DOWN", kPadDown),   UIntConstant("PAD_RIGHT", kPadRight),
    UIntConstant("PAD_LEFT", kPadLeft),   UIntConstant("PAD_PLUS", kPadPlus),
    UIntConstant("PAD_MINUS", kPadMinus), UIntConstant("PAD_1", kPad1),
    UIntConstant("PAD_2", kPad2),         UIntConstant("PAD_H", kPadH),
    UIntConstant("PAD_C", kPadC),         UIntConstant("PAD_Z", kPadZ),
    UIntConstant("PAD_O", kPadO),         UIntConstant("PAD_T", kPadT),
    UIntConstant("PAD_S", kPadS),         UIntConstant("PAD_SELECT", kPadSelect),
    UIntConstant("PAD_HOME", kPadHome),   UIntConstant("PAD_RT", kPadRT),
    UIntConstant("PAD_LT", kPadLT),
};

const NativeMethodDesc kGamePadMethods[] = {
    {GamePadSupportsAnalogEvents, nullptr, "supportsAnalogEvents", nullptr, kStaticCall0, nullptr},
};

const StaticClassDecl kGamePadDecl = {"GamePad",
                                      "rediduduv.rir",
                                      kStaticFinal,
                                      kGamePadConstants,
                                      RD_COUNT_OF(kGamePadConstants),
                                      kGamePadMethods,
                                      RD_COUNT_OF(kGamePadMethods),
                                      nullptr,
                                      0};

} // namespace

// Stands outside the unnamed namespace so that it is the object the header declares extern.
const StaticClassRecord kGamePadClass(kGamePadDecl);

} // namespace AS3
} // namespace Rediduduv
