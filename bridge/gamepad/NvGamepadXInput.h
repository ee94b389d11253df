// The gamepad reader over XInput-shaped pad states (the process pad source): converts a pad's
// raw state only when its packet number changes. Game thread only.
#pragma once

#include "bridge/gamepad/NvGamepad.h"
#include "platform/gamepad/PadSource.h"

namespace Rediduduv {

class NvGamepadXInput : public NvGamepad {
public:
    static constexpr int32_t kLeftDeadZone = 7849;
    static constexpr int32_t kRightDeadZone = 8689;
    static constexpr float kLeftRange = 24918.0f;
    static constexpr float kRightRange = 24078.0f;
    static constexpr int32_t kTriggerThreshold = 30;

    // source null: the process pad source.
    explicit NvGamepadXInput(Platform::PadSource* padSource = nullptr);

    bool getState(uint32_t pad, NvGamepadState& out) override;
    void padOperation(uint32_t pad) override { (void)pad; }
    uint32_t getMaxPads() override { return kPads; }
    // Bit i set when pad i answers and its packet differs from its converted state's.
    uint32_t pollChanges();

    static NvGamepadState convert(const Platform::PadState& raw);

private:
    static constexpr uint32_t kPads = 4;

    Platform::PadSource& source();

    Platform::PadSource* source_;
    NvGamepadState converted_[kPads];
    Platform::PadState raw_[kPads];
};

} // namespace Rediduduv
