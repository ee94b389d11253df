// The two pairs of block decoders the per-picture choice installs. Until their coefficient
// readers are built each one refuses the macroblock (-1), which the slice layer counts as an
// error, so a picture never shows coefficients that were not read.
#include "movie/m2v/M2vContext.h"

namespace Rediduduv {

int32_t M2V_DecodeIntraBlocksFloat(M2vContext*) {
    return -1;
}

int32_t M2V_DecodeInterBlocksFloat(M2vContext*) {
    return -1;
}

int32_t M2V_DecodeIntraBlocksInt(M2vContext*) {
    return -1;
}

int32_t M2V_DecodeInterBlocksInt(M2vContext*) {
    return -1;
}

} // namespace Rediduduv
