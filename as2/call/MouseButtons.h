// The native behind ASnative(800, 2): whether every button of argument 0's mask is down on the
// target movie's first mouse. Script thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS2 {

class FnCall;

void MouseButtonTest(const FnCall& call);

} // namespace AS2
} // namespace Rediduduv
