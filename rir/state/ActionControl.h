// ActionControl: the state (type 3) whose flag word a movie copies each advance: bit 0 verbose
// script actions, bit 1 script action errors suppressed, bits 2 to 4 further script options.
#pragma once

#include <cstdint>

#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

// Any thread writes the word; movies read it once per advance.
class ActionControl : public State {
public:
    static constexpr int32_t kStateType = kStateActionControl;
    enum : uint32_t {
        kVerboseAction = 0x01,
        kActionErrorsSuppressed = 0x02,
        kOption2 = 0x04,
        kOption3 = 0x08,
        kOption4 = 0x10,
    };

    explicit ActionControl(uint32_t flags = 0) : State(kStateActionControl), flags_(flags) {}
    uint32_t GetActionFlags() const { return __atomic_load_n(&flags_, __ATOMIC_RELAXED); }
    void SetActionFlags(uint32_t flags) { __atomic_store_n(&flags_, flags, __ATOMIC_RELAXED); }

private:
    uint32_t flags_;
};

} // namespace RIr
} // namespace Rediduduv
