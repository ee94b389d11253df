// Motion-compensated prediction and reconstruction: the picture's planes and routines, every
// motion type of frame and field pictures over MPV's prediction kernels, skipped macroblocks,
// the store or add of the six blocks, and the DC-only mode of one sample per 8x8 block.
#include <algorithm>
#include <cstddef>

#include "movie/m2v/M2vContext.h"

namespace Rediduduv {

namespace {

// Frame lines of the picture's planes (twice the field macroblock rows in a field picture).
int32_t M2vFrameRows(const M2vDecodeState& d) {
    // In a field picture mbHeight counts field rows: 34 rows give 34 * 32 = 1088 frame lines, the
    // same as 68 rows of a frame picture.
    return d.hp.pictureStructure == 3 ? d.mbHeight * 16 : d.mbHeight * 32;
}

// A vector limited so that the block stays inside the coded picture; each limit applied counts
// one recoverable error. Half samples; the lower bound is tested first. The height is the coded
// one: an interlaced sequence codes whole field macroblock rows, below vertical_size rounded to
// 16, and its last row predicts from them as any other.
void ClampM2vVectors(M2vDecodeState& d, int32_t refShift, int32_t outShift, int32_t width, int32_t height,
                     int32_t x, int32_t y, int32_t* mvx, int32_t* mvy) {
    // Positions are whole samples and vectors half samples, hence the factors of 2 below. With 45
    // macroblocks, w16 is 720, and a 16-wide block at x = 704 may not move right at all: 2 * (720
    // - 16 - 704) = 0.
    const int32_t w16 = d.mbWidth * 16, v16 = M2vFrameRows(d);
    if (*mvx < -2 * x) {
        *mvx = -2 * x;
        ++d.recoverableCount;
    } else if (*mvx > 2 * (w16 - width - x)) {
        *mvx = 2 * (w16 - width - x);
        ++d.recoverableCount;
    }
    // Worked out in frame lines, then shifted into lines of the reference. For 576 lines, a 16x8
    // field block at y = 0 with both shifts 1 gets (1152 - 32) >> 1 = 560 half samples: 280 field
    // lines down, and its 8 lines end at 288, the field's height.
    const int32_t high = ((2 * v16 - ((2 * height) << outShift)) >> refShift) - 2 * y;
    if (*mvy < -2 * y) {
        *mvy = -2 * y;
        ++d.recoverableCount;
    } else if (*mvy > high) {
        *mvy = high;
        ++d.recoverableCount;
    }
}

void M2vPredictPlane(const uint8_t* ref, uint8_t* out, int32_t refPitch, int32_t outPitch, int32_t width,
                     int32_t height, int32_t x, int32_t y, int32_t mvx, int32_t mvy, int32_t mode) {
    // The shift rounds down and the low bit keeps the half: mvx = -3 starts at -2 and adds a half,
    // giving -1.5.
    const uint8_t* src = ref + ptrdiff_t(refPitch) * (y + (mvy >> 1)) + x + (mvx >> 1);
    // y counts lines of the reference, so the output start uses refPitch as well. When frame
    // prediction is split into fields, refPitch is one line and outPitch two; stepping by outPitch
    // here would put the block at twice its height.
    uint8_t* dst = out + ptrdiff_t(refPitch) * y + x;
    // Bit 0 is the vertical half, bit 1 the horizontal half, 4 selects the 16-wide kernels and 8
    // those of mode 1. mvx = 3, mvy = 2, width 16 and mode 1 give 2 + 0 + 4 + 8 = 14.
    const int32_t index = 2 * (mvx & 1) + (mvy & 1) + (width == 16 ? 4 : 0) + 8 * mode;
    kMpvPredictionKernels[index](src, dst, refPitch, outPitch, height);
}

// One sample per 8x8 block: w x h samples (0 to 2 each) at the reduced position. Source lines
// and columns clamp to the plane; the rows and columns are picked before the samples are read,
// which is all the clamping costs.
void M2vPredictPlaneDcOnly(const uint8_t* ref, uint8_t* out, int32_t refPitch, int32_t outPitch,
                           int32_t width, int32_t height, int32_t x, int32_t y, int32_t vx, int32_t vy,
                           int32_t mode, int32_t planeWidth, int32_t planeLines) {
    // Held at 0 or above because std::clamp needs its lower bound not to exceed its upper one.
    const int32_t lastColumn = std::max(planeWidth - 1, 0), lastLine = std::max(planeLines - 1, 0);
    const int32_t baseX = x + (vx >> 1), baseY = y + (vy >> 1);
    const bool halfX = vx & 1, halfY = vy & 1;
    uint8_t* row = out + ptrdiff_t(refPitch) * y + x;
    for (int32_t j = 0; j < height; ++j, row += outPitch) {
        const uint8_t* r0 = ref + ptrdiff_t(refPitch) * std::clamp(baseY + j, 0, lastLine);
        // On the last line both rows clamp to the same one, so a vertical half there returns the
        // sample itself.
        const uint8_t* r1 = ref + ptrdiff_t(refPitch) * std::clamp(baseY + j + 1, 0, lastLine);
        for (int32_t i = 0; i < width; ++i) {
            const int32_t c0 = std::clamp(baseX + i, 0, lastColumn),
                          c1 = std::clamp(baseX + i + 1, 0, lastColumn);
            int32_t p;
            if (halfX && halfY)
                p = (r0[c0] + r0[c1] + r1[c0] + r1[c1] + 2) >> 2;
            else if (halfX)
                p = (r0[c0] + r0[c1] + 1) >> 1;
            else if (halfY)
                p = (r0[c0] + r1[c0] + 1) >> 1;
            else
                p = r0[c0];
            // Mode 1 averages with the prediction already in the output, rounding up: 10 and 13
            // give 12. Mode 0 overwrites it.
            row[i] = uint8_t(mode == 1 ? (p + row[i] + 1) >> 1 : p);
        }
    }
}

// Divides by 8 to the nearest, ties away from zero, alike for both signs: 12 gives 2, -12 gives
// -2, 11 gives 1 and -11 gives -1.
int32_t M2vRoundEighth(int32_t v) {
    return v >= 0 ? (v + 4) / 8 : -((4 - v) / 8);
}

} // namespace

// Predicts one block in all three planes. A shift of 1 doubles the pitch so that rows step through
// one field, and refField or outField moves the start down one line to the other field. mode is 0
// to store and 1 to average with the output.
void M2V_PredictBlock(M2vContext* h, const MpvPlanes& ref, int32_t refField, const MpvPlanes& out,
                      int32_t outField, int32_t refShift, int32_t outShift, int32_t width, int32_t height,
                      int32_t x, int32_t y, int32_t mvx, int32_t mvy, int32_t mode) {
    M2vDecodeState& d = h->d;
    // Limits the vector before the planes are tested, so the error count does not depend on
    // whether a reference exists. The chroma vectors come from the limited one.
    ClampM2vVectors(d, refShift, outShift, width, height, x, y, &mvx, &mvy);
    if (!ref.y || !ref.cb || !ref.cr)
        return; // no reference given: the area keeps what it holds
    // The output's pitches serve the reference too; M2V_SetPicturePlanes sets both to the same
    // values.
    const int32_t lumaPitch = d.outputPlanes.lumaPitch, chromaPitch = d.outputPlanes.chromaPitch;
    const int32_t lumaRef = lumaPitch << refShift, lumaOut = lumaPitch << outShift;
    // The field offset is half of lumaOut, which equals one frame line when outShift is 1. Calls
    // that name field 1 therefore have to pass outShift 1.
    M2vPredictPlane(ref.y + (refField ? lumaOut / 2 : 0), out.y + (outField ? lumaOut / 2 : 0), lumaRef,
                    lumaOut, width, height, x, y, mvx, mvy, mode);
    const int32_t chromaRef = chromaPitch << refShift, chromaOut = chromaPitch << outShift;
    // Division truncates toward zero, as MPEG-2 asks for 4:2:0 chroma: -3 gives -1, where a shift
    // would give -2.
    const int32_t cmvx = mvx / 2, cmvy = mvy / 2;
    const ptrdiff_t refOffset = refField ? chromaOut / 2 : 0, outOffset = outField ? chromaOut / 2 : 0;
    M2vPredictPlane(ref.cb + refOffset, out.cb + outOffset, chromaRef, chromaOut, width >> 1, height >> 1,
                    x >> 1, y >> 1, cmvx, cmvy, mode);
    M2vPredictPlane(ref.cr + refOffset, out.cr + outOffset, chromaRef, chromaOut, width >> 1, height >> 1,
                    x >> 1, y >> 1, cmvx, cmvy, mode);
}

// The counterpart of M2V_PredictBlock for planes reduced to an eighth. It takes the same full-size
// positions and vectors, so M2V_PredictMacroblock can call either one through the same pointer.
void M2V_PredictBlockDcOnly(M2vContext* h, const MpvPlanes& ref, int32_t refField, const MpvPlanes& out,
                            int32_t outField, int32_t refShift, int32_t outShift, int32_t width,
                            int32_t height, int32_t x, int32_t y, int32_t mvx, int32_t mvy, int32_t mode) {
    M2vDecodeState& d = h->d;
    ClampM2vVectors(d, refShift, outShift, width, height, x, y, &mvx, &mvy);
    if (!ref.y || !ref.cb || !ref.cr)
        return;
    // Limited at full size first, then reduced; the result is again in half samples, now of the
    // reduced plane. A vector of 20, ten samples, becomes 3, one and a half reduced samples.
    const int32_t vx = M2vRoundEighth(mvx), vy = M2vRoundEighth(mvy);
    const int32_t lumaPitch = d.outputPlanes.lumaPitch, chromaPitch = d.outputPlanes.chromaPitch;
    const int32_t lumaRef = lumaPitch << refShift, lumaOut = lumaPitch << outShift;
    // Two samples per macroblock across: 45 macroblocks give 90 columns. 576 frame lines give 72
    // reduced lines, or 36 when the reference is read as a field.
    const int32_t lumaWidth = d.mbWidth * 2, lumaLines = (M2vFrameRows(d) / 8) >> refShift;
    M2vPredictPlaneDcOnly(ref.y + (refField ? lumaOut / 2 : 0), out.y + (outField ? lumaOut / 2 : 0), lumaRef,
                          lumaOut, width >> 3, height >> 3, x >> 3, y >> 3, vx, vy, mode, lumaWidth,
                          lumaLines);
    const int32_t chromaRef = chromaPitch << refShift, chromaOut = chromaPitch << outShift;
    const ptrdiff_t refOffset = refField ? chromaOut / 2 : 0, outOffset = outField ? chromaOut / 2 : 0;
    for (uint8_t* plane : {out.cb, out.cr}) {
        const uint8_t* source = plane == out.cb ? ref.cb : ref.cr;
        M2vPredictPlaneDcOnly(source + refOffset, plane + outOffset, chromaRef, chromaOut, width >> 4,
                              height >> 4, x >> 4, y >> 4, vx / 2, vy / 2, mode, lumaWidth / 2,
                              lumaLines / 2);
    }
}

// Derives the opposite-parity vectors of dual prime from the transmitted same-parity one, which
// spans two field periods. The opposite field lies one or three periods away, so the vector is
// scaled by 1/2 or 3/2, and dmvector is added. The -1 and +1 make up for the half-line offset
// between the two fields.
void M2V_DualPrimeVectors(const M2vContext* h, int32_t out[4], int32_t mvx, int32_t mvy) {
    const M2vHeaderParams& hp = h->d.hp;
    // Both helpers round halves away from zero: 3 gives 2 and -3 gives -2 here, and 5 and -5 in
    // threeHalves.
    auto half = [](int32_t v) { return (v + (v > 0 ? 1 : 0)) >> 1; };
    auto threeHalves = [](int32_t v) { return (3 * v + (v > 0 ? 1 : 0)) >> 1; };
    const int32_t dx = hp.dmvector[0], dy = hp.dmvector[1];
    if (hp.pictureStructure == 3) {
        // out[0] and out[1] serve the top field, out[2] and out[3] the bottom one. With the top
        // field first, the earlier bottom field is one period from the top field, and the earlier
        // top field three from the bottom one. For mvy = 6 and dy = 0, out[1] is 3 - 1 = 2 and
        // out[3] is 9 + 1 = 10.
        if (hp.topFieldFirst == 1) {
            out[0] = half(mvx) + dx;
            out[1] = half(mvy) + dy - 1;
            out[2] = threeHalves(mvx) + dx;
            out[3] = threeHalves(mvy) + dy + 1;
        } else {
            out[0] = threeHalves(mvx) + dx;
            out[1] = threeHalves(mvy) + dy - 1;
            out[2] = half(mvx) + dx;
            out[3] = half(mvy) + dy + 1;
        }
    } else {
        // A field picture has one opposite field to predict from, so the second vector is unused
        // and set to zero.
        out[0] = half(mvx) + dx;
        out[1] = half(mvy) + dy + (hp.pictureStructure == 1 ? -1 : 1);
        out[2] = out[3] = 0;
    }
}

// Forms the whole prediction of a macroblock at luma position x, y. The forward part goes first
// and the backward part is then averaged over it, so the two cannot change places. In a field
// picture y counts field lines.
void M2V_PredictMacroblock(M2vContext* h, int32_t x, int32_t y) {
    M2vDecodeState& d = h->d;
    const M2vHeaderParams& hp = d.hp;
    const M2vPredictRoutine predict = d.predictionRoutine;
    const MpvPlanes& out = d.outputPlanes;
    const MpvPlanes& forward = d.forwardReference;
    const MpvPlanes& second = d.secondReference;
    const int32_t type = hp.macroblockType;
    const bool frame = hp.pictureStructure == 3;
    const int32_t parity = hp.pictureStructure == 2 ? 1 : 0;
    const auto& pmv = d.pmv;
    const auto& select = hp.motionVerticalFieldSelect;
    // b is the mode for the top field's lines and c for the bottom's: 0 stores, 1 averages and 2
    // leaves them out. Weight 0 stores both, 8 gives 2 and 2 and so predicts neither.
    int32_t b = d.predictionWeight % 3, c = d.predictionWeight / 3;
    // The reference of a field prediction: the first field of this frame when the second field of
    // a P frame names the other parity, else the forward reference.
    auto fieldReference = [&](int32_t field) -> const MpvPlanes& {
        // In a P picture second is the frame being written, so its other field is the one decoded
        // just before. The same parity still comes from the forward frame.
        return hp.pictureCodingType == 2 && d.secondField == 1 && field != parity ? second : forward;
    };
    // Frame-based prediction of a frame picture, from ref with vector v and modes b and c.
    auto frameBased = [&](const MpvPlanes& ref, const int32_t* v) {
        // Equal modes allow one 16x16 call. Otherwise the two fields are written separately, while
        // the reference shift stays 0 so that the vector still counts frame lines.
        if (b < 2 && b == c) {
            predict(h, ref, 0, out, 0, 0, 0, 16, 16, x, y, v[0], v[1], b);
            return;
        }
        if (b < 2)
            predict(h, ref, 0, out, 0, 0, 1, 16, 8, x, y, v[0], v[1], b);
        if (c < 2)
            predict(h, ref, 1, out, 1, 0, 1, 16, 8, x, y, v[0], v[1], c);
    };
    // A macroblock of a P picture is predicted forward even without bit 0x20: frame-based in a
    // frame picture and field-based in a field picture, with whatever pmv holds.
    if ((type & 0x20) || hp.pictureCodingType == 2) {
        const int32_t motion = (type & 0x20) ? d.motionType : (frame ? 0 : 1);
        if (frame) {
            switch (motion) {
            case 0:
                frameBased(forward, pmv[0][0]);
                break;
            case 1:
                // pmv holds vertical vectors in frame lines, so both the position and the vector
                // are halved to count field lines: y = 32 becomes 16 and -5 becomes -3.
                if (b < 2)
                    predict(h, forward, select[0][0], out, 0, 1, 1, 16, 8, x, y >> 1, pmv[0][0][0],
                            pmv[0][0][1] >> 1, b);
                if (c < 2)
                    predict(h, forward, select[1][0], out, 1, 1, 1, 16, 8, x, y >> 1, pmv[1][0][0],
                            pmv[1][0][1] >> 1, c);
                break;
            case 2: {
                const int32_t mvx = pmv[0][0][0], mvy = pmv[0][0][1] >> 1;
                int32_t dp[4];
                M2V_DualPrimeVectors(h, dp, mvx, mvy);
                if (b < 2) {
                    // The same-parity prediction is stored first and the opposite one averaged
                    // into it. b and c decide here whether a field is predicted; they do not set
                    // the mode.
                    predict(h, forward, 0, out, 0, 1, 1, 16, 8, x, y >> 1, mvx, mvy, 0);
                    predict(h, forward, 1, out, 0, 1, 1, 16, 8, x, y >> 1, dp[0], dp[1], 1);
                }
                if (c < 2) {
                    predict(h, forward, 1, out, 1, 1, 1, 16, 8, x, y >> 1, mvx, mvy, 0);
                    predict(h, forward, 0, out, 1, 1, 1, 16, 8, x, y >> 1, dp[2], dp[3], 1);
                }
                break;
            }
            default:
                ++d.recoverableCount;
                break; // 16x8 has no place in a frame picture
            }
        } else {
            switch (motion) {
            case 1:
                if (b < 2)
                    predict(h, fieldReference(select[0][0]), select[0][0], out, 0, 1, 1, 16, 16, x, y,
                            pmv[0][0][0], pmv[0][0][1], b);
                break;
            case 3:
                if (b < 2) {
                    // Upper and lower halves have their own vector and field select, so they may
                    // read different fields.
                    predict(h, fieldReference(select[0][0]), select[0][0], out, 0, 1, 1, 16, 8, x, y,
                            pmv[0][0][0], pmv[0][0][1], b);
                    predict(h, fieldReference(select[1][0]), select[1][0], out, 0, 1, 1, 16, 8, x, y + 8,
                            pmv[1][0][0], pmv[1][0][1], b);
                }
                break;
            case 2: {
                int32_t dp[4];
                M2V_DualPrimeVectors(h, dp, pmv[0][0][0], pmv[0][0][1]);
                predict(h, forward, parity, out, 0, 1, 1, 16, 16, x, y, pmv[0][0][0], pmv[0][0][1], 0);
                // In the second field of a frame the opposite parity is that frame's first field;
                // in the first field it is in the forward reference.
                predict(h, d.secondField == 1 ? second : forward, 1 - parity, out, 0, 1, 1, 16, 16, x, y,
                        dp[0], dp[1], 1);
                break;
            }
            default:
                ++d.recoverableCount;
                break; // frame-based has no place in a field picture
            }
        }
        // With a forward prediction in place, the backward one below has to be averaged in. A
        // macroblock predicted backward alone keeps the modes from predictionWeight.
        b = 1;
        c = 1;
    }
    if (type & 0x10) {
        if (frame) {
            if (d.motionType == 0) {
                frameBased(second, pmv[0][1]);
            } else {
                // The same field split as in the forward case, with the second index of pmv and
                // select at 1 for the backward direction.
                if (b < 2)
                    predict(h, second, select[0][1], out, 0, 1, 1, 16, 8, x, y >> 1, pmv[0][1][0],
                            pmv[0][1][1] >> 1, b);
                if (c < 2)
                    predict(h, second, select[1][1], out, 1, 1, 1, 16, 8, x, y >> 1, pmv[1][1][0],
                            pmv[1][1][1] >> 1, c);
            }
        } else if (d.motionType == 1) {
            if (b < 2)
                predict(h, second, select[0][1], out, 0, 1, 1, 16, 16, x, y, pmv[0][1][0], pmv[0][1][1], b);
        } else if (d.motionType == 3) {
            if (b < 2) {
                predict(h, second, select[0][1], out, 0, 1, 1, 16, 8, x, y, pmv[0][1][0], pmv[0][1][1], b);
                predict(h, second, select[1][1], out, 0, 1, 1, 16, 8, x, y + 8, pmv[1][1][0], pmv[1][1][1],
                        b);
            }
        } else {
            ++d.recoverableCount;
        }
    }
}

// Stores (intra) or adds the coded blocks of a macroblock: the luma blocks from luma, the lower
// two lumaLower on, each row lumaStride on; the chroma blocks at chroma in rows of chromaStride.
static void PutMacroblockBlocks(M2vContext* h, uint8_t* luma, ptrdiff_t lumaLower, int32_t lumaStride,
                                ptrdiff_t chroma, int32_t chromaStride) {
    M2vDecodeState& d = h->d;
    const MpvPlanes& out = d.outputPlanes;
    // Room for six blocks and the null entry that ends the list.
    MpvBlockListEntry list[7];
    int32_t n = 0;
    for (int32_t i = 0; i < 6; ++i) {
        if (!(d.blockMask & (1 << i)))
            continue;
        // Bit 0 of i picks the right column and i >> 1 the lower pair, so block 3 starts at luma +
        // 8 + lumaLower.
        if (i < 4)
            list[n++] = {h->idctOutBlocks[i], luma + (i & 1) * 8 + (i >> 1) * lumaLower, lumaStride};
        else
            list[n++] = {h->idctOutBlocks[i], (i == 4 ? out.cb : out.cr) + chroma, chromaStride};
    }
    list[n] = {nullptr, nullptr, 0};
    if (n == 0)
        return;
    // An intra macroblock has no prediction beneath it, so its blocks replace the samples. Others
    // are added to what M2V_PredictMacroblock left there.
    if (d.hp.macroblockType & 0x04)
        MPV_StoreBlocks(list, 0);
    else
        MPV_AddBlocks(list, 1);
}

void M2V_ReconstructFrameMacroblock(M2vContext* h, int32_t x, int32_t y) {
    const MpvPlanes& out = h->d.outputPlanes;
    const int32_t lp = out.lumaPitch, cp = out.chromaPitch;
    const bool fieldDct = h->d.hp.dctType == 1;
    uint8_t* luma = out.y + ptrdiff_t(lp) * y + x;
    const ptrdiff_t chroma = ptrdiff_t(cp) * (y >> 1) + (x >> 1);
    // With a field transform, the upper two blocks hold the top field's lines and the lower two
    // the bottom's, so the lower pair starts one line down and rows are two lines apart. Chroma
    // stays in frame order in both cases.
    PutMacroblockBlocks(h, luma, fieldDct ? lp : 8 * ptrdiff_t(lp), fieldDct ? 2 * lp : lp, chroma, cp);
}

void M2V_ReconstructFieldMacroblock(M2vContext* h, int32_t x, int32_t y) {
    const MpvPlanes& out = h->d.outputPlanes;
    // Doubled pitches step over the other field's lines. Eight rows down to the lower blocks are
    // therefore 16 frame lines, and dctType plays no part.
    const int32_t lp = 2 * out.lumaPitch, cp = 2 * out.chromaPitch;
    uint8_t* luma = out.y + ptrdiff_t(lp) * y + x;
    const ptrdiff_t chroma = ptrdiff_t(cp) * (y >> 1) + (x >> 1);
    PutMacroblockBlocks(h, luma, 8 * ptrdiff_t(lp), lp, chroma, cp);
}

void M2V_ReconstructDcOnlyMacroblock(M2vContext* h, int32_t x, int32_t y) {
    M2vDecodeState& d = h->d;
    const MpvPlanes& out = d.outputPlanes;
    const int32_t step = d.hp.pictureStructure == 3 ? 1 : 2;
    const bool add = !(d.hp.macroblockType & 0x04);
    // Full-size positions become reduced ones: y = 16 gives py = 2, and chroma row 1 through py >>
    // 1.
    const int32_t px = x >> 3, py = y >> 3;
    for (int32_t i = 0; i < 6; ++i) {
        if (!(d.blockMask & (1 << i)))
            continue;
        uint8_t* sample;
        if (i < 4)
            sample = out.y + ptrdiff_t(out.lumaPitch) * step * (py + ((i >> 1) & 1)) + px + (i & 1);
        else
            sample = (i == 4 ? out.cb : out.cr) + ptrdiff_t(out.chromaPitch) * step * (py >> 1) + (px >> 1);
        // M2V_IdctDcOnly has already divided this value by 8. It may be negative as a difference,
        // so the clamp comes after the addition.
        const int32_t dc = h->idctOutBlocks[i][0];
        *sample = uint8_t(std::clamp(add ? dc + *sample : dc, 0, 255));
    }
}

// M2V_PredictMacroblock calls through this pointer, so set it once dcOnly is known and before the
// first prediction. M2V_PreparePictureReconstruction does not do it.
void M2V_SelectPredictionRoutine(M2vContext* h) {
    h->d.predictionRoutine = h->d.dcOnly ? M2V_PredictBlockDcOnly : M2V_PredictBlock;
}

// Depends on pictureStructure, so it must run again when a picture changes between frame and field
// coding.
void M2V_SelectReconstructionRoutine(M2vContext* h) {
    M2vDecodeState& d = h->d;
    if (d.dcOnly)
        d.reconstructionRoutine = M2V_ReconstructDcOnlyMacroblock;
    else if (d.hp.pictureStructure == 3)
        d.reconstructionRoutine = M2V_ReconstructFrameMacroblock;
    else
        d.reconstructionRoutine = M2V_ReconstructFieldMacroblock;
}

void M2V_SetPicturePlanes(M2vContext* h) {
    M2vDecodeState& d = h->d;
    const MpvFrame& f = h->frame;
    // One pair of pitches serves every plane: the output's.
    auto withPitches = [&f](MpvPlanes p) {
        // The prediction routines step through references with the output's pitches, so reference
        // frames must have the same line layout as the destination.
        p.lumaPitch = f.destination.lumaPitch;
        p.chromaPitch = f.destination.chromaPitch;
        return p;
    };
    d.outputPlanes = f.destination;
    // A bottom field starts one line down. The references stay at the frame's first line, because
    // the prediction calls choose their field through refField.
    if (d.hp.pictureStructure == 2) {
        d.outputPlanes.y += f.destination.lumaPitch;
        d.outputPlanes.cb += f.destination.chromaPitch;
        d.outputPlanes.cr += f.destination.chromaPitch;
    }
    d.forwardReference = withPitches(f.forward);
    // B pictures take the backward frame here. Others take the frame being written, without the
    // bottom-field offset, so that a second field can predict from the first.
    d.secondReference = withPitches(d.hp.pictureCodingType == 3 ? f.backward : f.destination);
}

// Both steps read the picture's header values, so call it after the headers are decoded and before
// the first macroblock.
void M2V_PreparePictureReconstruction(M2vContext* h) {
    M2V_SelectReconstructionRoutine(h);
    M2V_SetPicturePlanes(h);
}

void M2V_ReconstructMacroblock(M2vContext* h) {
    M2vDecodeState& d = h->d;
    // Keeps the remainder and the division below from dividing by zero.
    if (d.mbWidth == 0)
        return;
    // Addresses run along the rows: with mbWidth 45, address 46 is x = 16, y = 16.
    const int32_t x = 16 * (d.macroblockAddress % d.mbWidth), y = 16 * (d.macroblockAddress / d.mbWidth);
    if (!(d.hp.macroblockType & 0x04))
        M2V_PredictMacroblock(h, x, y);
    // With no coded blocks the prediction is the final picture. Otherwise it has to be in place by
    // now, as the blocks are added to it.
    if (d.blockMask != 0)
        d.reconstructionRoutine(h, x, y);
}

// Fills the macroblocks strictly between a and the current address: a = 10 and address 13 give 11
// and 12, and a + 1 == address gives none. It borrows the state of the current macroblock and puts
// the saved values back afterwards.
void M2V_PredictSkippedRange(M2vContext* h, int32_t a) {
    M2vDecodeState& d = h->d;
    M2vHeaderParams& hp = d.hp;
    const int32_t motionType = d.motionType, address = d.macroblockAddress, weight = d.predictionWeight;
    const int32_t type = hp.macroblockType, mask = d.blockMask;
    d.blockMask = 0;
    if (hp.pictureStructure == 3) {
        d.motionType = 0;
    } else {
        d.motionType = 1;
        // Skipped macroblocks of a field picture predict from the field of their own parity.
        hp.motionVerticalFieldSelect[0][0] = hp.motionVerticalFieldSelect[0][1] =
            hp.pictureStructure == 2 ? 1 : 0;
    }
    d.predictionWeight = hp.pictureCodingType == 1 ? 8 : 0;
    // Without clearing the intra bit, M2V_ReconstructMacroblock would skip prediction when the
    // current macroblock is intra. The direction bits stay, and B pictures use them.
    hp.macroblockType = type & ~0x04;
    for (int32_t i = a + 1; i < address; ++i) {
        d.macroblockAddress = i;
        M2V_ReconstructMacroblock(h);
    }
    // The current macroblock is still to be reconstructed, so its own motion type, address,
    // weight, type and block mask must return.
    d.motionType = motionType;
    d.macroblockAddress = address;
    d.predictionWeight = weight;
    hp.macroblockType = type;
    d.blockMask = mask;
}

} // namespace Rediduduv
