// What the block decoders do with the next nine bits of a block: every coefficient code that lies
// wholly inside them, greedily, in one step. Generated at library initialisation from the code
// lists for the three states that differ: the first coefficient of a non-intra block (where 1s is
// run 0 level 1 and 10 never ends the block), the later coefficients of table B-14, and those of
// table B-15.
#pragma once

#include <cstdint>

namespace Rediduduv {

enum class M2vWindowKind : uint8_t {
    Codes,      // the codes below, then an escape when `escape` is set
    LongCode,   // the window begins with six 0 bits: the 17-bit table decides
};

struct alignas(16) M2vWindowAction {
    M2vWindowKind kind;
    uint8_t count;  // coefficient codes applied (0 to 3)
    uint8_t bits;   // bits consumed, the escape code's six included
    uint8_t end;    // the last code was the end of block
    uint8_t escape; // an escape follows the codes: run and level come from the next 18 bits
    uint8_t run[3];
    int8_t level[3];       // signed
    uint8_t magnitude[3];  // of each level
    uint8_t unused[2];     // zero: a whole entry is one aligned 16-byte load
};
static_assert(sizeof(M2vWindowAction) == 16);

bool operator==(const M2vWindowAction& a, const M2vWindowAction& b);

enum M2vWindowState : int32_t {
    kM2vWindowFirstB14 = 0, // a non-intra block's first coefficient
    kM2vWindowNextB14 = 1,
    kM2vWindowNextB15 = 2,
};

// The 512 actions of a state (built by M2V_BuildWindowActions, which M2V_Init runs).
const M2vWindowAction* M2V_GetWindowActions(int32_t state);
void M2V_BuildWindowActions();

} // namespace Rediduduv
