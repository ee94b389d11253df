// The arguments of beginGradientFill and lineGradientStyle read into a complex fill: fill type,
// colours, alphas, ratios, the "box" matrix, a Matrix or the six-member form, interpolation.
// Script thread only.
#pragma once

#include "as2/call/FnCall.h"

namespace Rediduduv {
namespace RIr {
class ComplexFill;
}
namespace AS2 {

// The fill's gradient of n stops and its matrix from twips to the unit gradient square. Fewer
// than five arguments, colours, alphas or ratios that are no arrays of one length n (1 to
// 65535, no holes) leave the fill without a gradient. A fifth argument that is no object
// reads as the identity.
void ReadGradientArguments(const FnCall& call, RIr::ComplexFill* fill);

} // namespace AS2
} // namespace Rediduduv
