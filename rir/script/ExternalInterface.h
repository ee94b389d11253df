// ExternalInterface: the host's handler of the synchronous calls movie script makes to the
// application (state type 6), which the movie caches at each advance.
#pragma once

#include <cstdint>

#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class MovieImpl;
class Value;

class ExternalInterface : public State {
public:
    static constexpr int32_t kStateType = kStateExternalInterface;

    ExternalInterface() : State(kStateExternalInterface) {}

    // Game thread, inside the script's call; the handler may re-enter script. method is null for
    // a call without a name. result arrives undefined: what the handler leaves there is the
    // value the script's call returns.
    virtual void HandleExternalCall(MovieImpl* movie, const char* method, const Value* args,
                                    uint32_t argCount, Value* result) = 0;
};

} // namespace RIr
} // namespace Rediduduv
