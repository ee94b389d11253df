// Per picture: which inverse transform runs and which pair of block decoders reads the
// coefficients, where the block decoders put them, and the three transform routines.
#include "movie/cft/CftLibrary.h"
#include "movie/m2v/M2vContext.h"

namespace Rediduduv {

M2vIdctChoice M2V_ChooseIdct(int32_t condition10, int32_t condition11, bool sse, bool sse2) {
    if (condition10 != 0)
        return M2vIdctChoice::DcOnly;
    // The integer transform only when asked for by name and the processor has SSE2; the float
    // transform otherwise, with or without SSE.
    if (condition11 == 2 && sse2)
        return M2vIdctChoice::Sse2;
    if (condition11 != 1 && condition11 != 2 && !sse && sse2)
        return M2vIdctChoice::Sse2;
    return M2vIdctChoice::Float;
}

void M2V_SelectIdctRoutine(M2vContext* h) {
    switch (M2V_ChooseIdct(h->conditions[10], h->conditions[11], CFT_IsSseAvailable() != 0,
                           CFT_IsSse2Available() != 0)) {
    case M2vIdctChoice::DcOnly: h->idctRoutine = M2V_IdctDcOnly; break;
    case M2vIdctChoice::Sse2: h->idctRoutine = M2V_IdctSse2; break;
    case M2vIdctChoice::Float: h->idctRoutine = M2V_IdctFloat; break;
    }
}

void M2V_SetBlockPointers(M2vContext* h) {
    if (h->idctRoutine == M2V_IdctSse2) {
        for (int i = 0; i < 6; ++i)
            h->coefBlockPtrs[i] = h->intCoefBlocks[i];
        return;
    }
    for (int i = 0; i < 6; ++i)
        h->coefBlockPtrs[i] = h->idctOutBlocks[i];
    if (h->idctRoutine == M2V_IdctFloat) {
        DCT_ClearWork(&h->dctWork);
        h->dctWork.coefficients = &h->floatCoefBlocks[0][0];
        h->dctWork.outputs = h->coefBlockPtrs;
        // The integer coefficient area is free while the float transform runs.
        h->dctWork.scratch = reinterpret_cast<float*>(&h->intCoefBlocks[0][0]);
    }
}

void M2V_PrepareIdct(M2vContext* h) {
    M2V_SelectIdctRoutine(h);
    M2V_SetBlockPointers(h);
}

int32_t M2V_IsSse2IdctSelected(const M2vContext* h) {
    return h->idctRoutine == M2V_IdctSse2 ? 1 : 0;
}

int32_t M2V_IsFloatIdctSelected(const M2vContext* h) {
    return h->idctRoutine == M2V_IdctFloat ? 1 : 0;
}

void M2V_SelectBlockDecoders(M2vContext* h) {
    const bool floatPair = h->conditions[10] == 0 && !M2V_IsSse2IdctSelected(h) && M2V_IsFloatIdctSelected(h);
    h->intraBlockDecoder = floatPair ? M2V_DecodeIntraBlocksFloat : M2V_DecodeIntraBlocksInt;
    h->nonIntraBlockDecoder = floatPair ? M2V_DecodeInterBlocksFloat : M2V_DecodeInterBlocksInt;
}

M2vContext* M2V_InitHandleIdct(M2vContext* h) {
    return h;
}

void M2V_IdctDcOnly(M2vContext* h) {
    if (!h->d.dcOnly)
        return;
    for (int i = 0; i < 6; ++i) {
        if (!(h->d.blockMask & (1 << i)))
            continue;
        const int32_t v = h->idctOutBlocks[i][0];
        h->idctOutBlocks[i][0] = int16_t(v >= 0 ? (v + 4) / 8 : -((4 - v) / 8));
    }
}

void M2V_IdctSse2(M2vContext* h) {
    for (int i = 0; i < 6; ++i)
        if (h->d.blockMask & (1 << i))
            MPV_IdctBlockSse2(h->intCoefBlocks[i], h->idctOutBlocks[i], h->d.coefBlockLastIndex[i]);
}

void M2V_IdctFloat(M2vContext* h) {
    DCT_IdctMacroblock(&h->dctWork);
}

} // namespace Rediduduv
