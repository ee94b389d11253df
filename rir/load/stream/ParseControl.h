// ParseControl: the state (type 16) whose flag word asks the loader for verbose parse output.
// Loads copy the flags when they attach their streams.
#pragma once

#include <cstdint>

#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

// Any thread: the flags are fixed at construction; install a new state to change them.
class ParseControl : public State {
public:
    static constexpr int32_t kStateType = kStateParseControl;

    // Flag bits.
    static constexpr uint32_t kParseVerbose = 0x1;
    static constexpr uint32_t kParseVerboseShape = 0x10;

    explicit ParseControl(uint32_t parseFlags = 0) : State(kStateParseControl), parseFlags_(parseFlags) {}
    ~ParseControl() override = default;

    uint32_t GetParseFlags() const { return parseFlags_; }
    bool IsVerboseParse() const { return (parseFlags_ & kParseVerbose) != 0; }
    bool IsVerboseParseShape() const { return (parseFlags_ & kParseVerboseShape) != 0; }

private:
    const uint32_t parseFlags_;
};

} // namespace RIr
} // namespace Rediduduv
