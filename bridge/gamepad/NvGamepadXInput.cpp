// XInput-shaped pad states converted for script: dead zones, ranges and trigger threshold.
#include "bridge/gamepad/NvGamepadXInput.h"

#include <cmath>

namespace Rediduduv {

namespace {

// Turns raw pad readings into scaled stick and trigger values and keeps the last conversion of
// each pad. getState() refreshes raw_ from the source and runs convert() again only when the
// packet number differs from the one in converted_. convert() holds no state of its own and leaves
// the sticks to PadStick() and the triggers to PadTriggerValue().
void PadStick(int16_t rawX, int16_t rawY, float deadZone, float range, float& x, float& y) {
    const float fx = float(rawX), fy = float(rawY);
    const float m = std::sqrt(fx * fx + fy * fy);
    // Also catches a centred stick, whose length of 0 would be a divisor below.
    if (m <= deadZone) {
        x = 0;
        y = 0;
        return;
    }
    // Scales the length rather than each axis, which keeps the direction. On the left stick, raw
    // (20308, 0) gives (20308 - 7849) / 24918 = 0.5 and (32767, 0) gives 1.
    const float s = (m - deadZone) / range;
    x = fx / m * s;
    y = -(fy / m * s);
}

// The output starts from zero at the threshold instead of jumping: 30 gives 0, 31 gives 1/225 and
// 255 gives 225/225 = 1.
float PadTriggerValue(uint8_t raw) {
    return raw <= NvGamepadXInput::kTriggerThreshold
               ? 0.0f
               : float(int32_t(raw) - NvGamepadXInput::kTriggerThreshold) / 225.0f;
}

} // namespace

NvGamepadXInput::NvGamepadXInput(Platform::PadSource* padSource) : source_(padSource) {
    for (uint32_t pad = 0; pad < kPads; ++pad) {
        if (source().getState(pad, &raw_[pad]))
            converted_[pad] = convert(raw_[pad]);
    }
}

Platform::PadSource& NvGamepadXInput::source() {
    return source_ ? *source_ : Platform::PadSource::getInstance();
}

NvGamepadState NvGamepadXInput::convert(const Platform::PadState& raw) {
    NvGamepadState out;
    out.packet = raw.packet;
    out.buttons = raw.buttons;
    out.leftTrigger = PadTriggerValue(raw.leftTrigger);
    out.rightTrigger = PadTriggerValue(raw.rightTrigger);
    PadStick(raw.thumbLX, raw.thumbLY, float(kLeftDeadZone), kLeftRange, out.leftX, out.leftY);
    PadStick(raw.thumbRX, raw.thumbRY, float(kRightDeadZone), kRightRange, out.rightX, out.rightY);
    return out;
}

bool NvGamepadXInput::getState(uint32_t pad, NvGamepadState& out) {
    // The range test must come first, since raw_ has only kPads entries. On false, out keeps
    // whatever the caller had in it.
    if (pad >= kPads || !source().getState(pad, &raw_[pad]))
        return false;
    if (raw_[pad].packet != converted_[pad].packet)
        converted_[pad] = convert(raw_[pad]);
    out = converted_[pad];
    return true;
}

uint32_t NvGamepadXInput::pollChanges() {
    uint32_t changed = 0;
    for (uint32_t pad = 0; pad < kPads; ++pad) {
        const uint32_t before = raw_[pad].packet;
        if (source().getState(pad, &raw_[pad]) && before != converted_[pad].packet)
            changed |= 1u << pad;
    }
    return changed;
}

} // namespace Rediduduv
