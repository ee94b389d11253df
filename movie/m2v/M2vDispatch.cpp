// A picture's slices, serially on the caller or as slice-row jobs on MPV's worker pool with a
// private context per worker, and the concealment of macroblocks no slice reached.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "movie/m2v/M2vContext.h"

namespace Rediduduv {

namespace {

// Decodes one picture's slices and fills the macroblocks they left out. M2V_DecodePictureSlices
// resets the concealment state, offers the picture to the worker pool if there is one, and runs
// its own slice loop when the pool did not handle it; both ways decode through M2V_DecodeOneSlice.
// A gap is found by comparing macroblockAddress with lastMacroblock, the highest address reached
// so far. The serial loop conceals a gap at once, while a parallel picture keeps its gaps in the
// contexts and conceals them after the join. Worker contexts are copies of the handle, lying
// behind it in the same memory at steps of kM2vContextBytes.
int32_t M2vRemaining(SjObject* sj) {
    return sj->ops->getNumData(sj, 1);
}

// The pool hands its handle pointer back untouched: these adapt the plug-in's routines to it.
M2vContext* M2vContextOf(MpvHandle* h) {
    return reinterpret_cast<M2vContext*>(h);
}
MpvHandle* M2vHandleOf(M2vContext* h) {
    return reinterpret_cast<MpvHandle*>(h);
}
int32_t PoolRowJob(MpvHandle* h, SjObject* sj, MpvSliceResult* out) {
    return M2V_SliceRowJob(M2vContextOf(h), sj, out);
}
MpvHandle* PoolCreateWorker(MpvHandle* h, int32_t i) {
    return M2vHandleOf(M2V_CreateWorkerContext(M2vContextOf(h), i));
}
void PoolStopWorker(MpvHandle* h) {
    M2V_StopWorkerContext(M2vContextOf(h));
}
void PoolConcealGap(MpvHandle* h, int32_t lastReached, int32_t nextFirst) {
    M2V_ConcealGap(M2vContextOf(h), lastReached, nextFirst);
}
// Filled by position, so the order here must follow the members of MpvParallelRoutines.
constexpr MpvParallelRoutines kM2vRowJob = {PoolRowJob, PoolCreateWorker, PoolStopWorker, PoolConcealGap};

// Indexed by conditions[12]: 0 does nothing, 1 fills, 2 tints, 3 fills and then tints.
constexpr M2vRoutine kM2vConcealment[4] = {M2V_ConcealNone, M2V_ConcealMissing, M2V_MarkMissing,
                                        M2V_ConcealAndMarkMissing};

// The routine stored in concealRoutine serves as the mode here. Filling comes before marking,
// since the fill would overwrite the tint. Both cover start up to but not including end.
void ApplyM2vConcealment(M2vContext* h, int32_t start, int32_t end) {
    if (h->concealRoutine == M2V_ConcealMissing || h->concealRoutine == M2V_ConcealAndMarkMissing)
        M2V_ConcealRange(h, start, end);
    if (h->concealRoutine == M2V_MarkMissing || h->concealRoutine == M2V_ConcealAndMarkMissing)
        M2V_MarkRange(h, start, end);
}

// The range the routine takes, concealed now, or kept while a parallel picture decodes.
void ConcealM2vGap(M2vContext* h) {
    // Taking the range also moves lastMacroblock up, so the same gap is not found twice. Address 0
    // is a valid start; only a negative value means no gap.
    const int32_t start = M2V_TakeMissingRange(h);
    if (start < 0)
        return;
    const int32_t end = h->d.macroblockAddress;
    if (h->deferConcealment) {
        if (h->gapCount < kM2vMaxGaps) {
            // The macroblock type is kept with the range because M2V_ConcealRange picks its
            // prediction by it, and the field will have changed by the time of the join.
            h->gaps[h->gapCount++] = M2vGap{start, end, h->d.hp.macroblockType};
            return;
        }
        // Out of room: the last gap grows to take this one in.
        h->gaps[kM2vMaxGaps - 1].end = end;
        return;
    }
    ApplyM2vConcealment(h, start, end);
}

// After the join: every context's gaps in address order, on the handle.
void ConcealM2vKeptGaps(M2vContext* h) {
    // Room for a full list from the handle and seven workers, so n cannot run past the array.
    M2vGap all[8 * kM2vMaxGaps];
    int32_t n = 0;
    for (int32_t i = 0; i < 8; ++i) {
        // Slot 0 is the handle itself. A slot without its bit was not set up for this picture, and
        // its gap list must not be read.
        if (i != 0 && !(h->workerSlots & (1u << i)))
            continue;
        const M2vContext* c =
            reinterpret_cast<const M2vContext*>(reinterpret_cast<const uint8_t*>(h) + size_t(i) * kM2vContextBytes);
        for (int32_t k = 0; k < c->gapCount; ++k)
            all[n++] = c->gaps[k];
    }
    // Contexts list their gaps in no common order. Spatial concealment copies from the row above,
    // so an upper gap has to be filled before a lower one reads from it.
    std::sort(all, all + n, [](const M2vGap& a, const M2vGap& b) { return a.start < b.start; });
    M2vDecodeState& d = h->d;
    const int32_t address = d.macroblockAddress, type = d.hp.macroblockType;
    for (int32_t k = 0; k < n; ++k) {
        d.hp.macroblockType = all[k].macroblockType;
        ApplyM2vConcealment(h, all[k].start, all[k].end);
    }
    d.macroblockAddress = address;
    d.hp.macroblockType = type;
}

} // namespace

void M2V_BeginPictureConcealment(M2vContext* h) {
    const int32_t mode = h->conditions[12];
    // Modes outside 0..3 conceal nothing.
    h->concealRoutine = mode >= 0 && mode < 4 ? kM2vConcealment[mode] : M2V_ConcealNone;
    // -1 stands for nothing reached yet, as 0 is a real address.
    h->d.firstMacroblock = h->d.lastMacroblock = -1;
    h->deferConcealment = 0;
    h->gapCount = 0;
    h->workerSlots = 0;
}

// Returns the last reached address if macroblocks were jumped over, otherwise -1. With
// lastMacroblock 5 and macroblockAddress 9 it returns 5, so the caller's range is 5 to 8 and takes
// in the last reached macroblock as well. Address 6 would follow directly and gives -1. Before
// anything is reached the result is also -1, so macroblocks ahead of the first reached one are not
// reported.
int32_t M2V_TakeMissingRange(M2vContext* h) {
    M2vDecodeState& d = h->d;
    if (d.firstMacroblock == -1)
        d.firstMacroblock = d.macroblockAddress;
    const int32_t result = d.lastMacroblock == -1 || d.macroblockAddress <= d.lastMacroblock + 1 ? -1 : d.lastMacroblock;
    // The mark only rises here: a repeated or lower address leaves it alone.
    if (d.lastMacroblock < d.macroblockAddress)
        d.lastMacroblock = d.macroblockAddress;
    return result;
}

// Keeps legally skipped macroblocks from passing for a gap. With address 14 the mark becomes 13,
// and the next M2V_TakeMissingRange at 14 finds nothing missing.
void M2V_MarkSkippedReached(M2vContext* h) {
    h->d.lastMacroblock = h->d.macroblockAddress - 1;
}

void M2V_ConcealNone(M2vContext*) {}

// This routine and the two after it share one body, yet must stay separate functions:
// ApplyM2vConcealment tells the modes apart by comparing their addresses.
void M2V_ConcealMissing(M2vContext* h) {
    ConcealM2vGap(h);
}

void M2V_MarkMissing(M2vContext* h) {
    ConcealM2vGap(h);
}

void M2V_ConcealAndMarkMissing(M2vContext* h) {
    ConcealM2vGap(h);
}

// Fills the range as if its macroblocks had been skipped, predicting them from a reference with
// zero vectors. The decoder state changed for this is put back before returning.
void M2V_ConcealRange(M2vContext* h, int32_t start, int32_t end) {
    M2vDecodeState& d = h->d;
    M2vHeaderParams& hp = d.hp;
    // picturesDecoded rises only at the end of M2V_DecodePicture, so it is still 0 throughout the
    // first picture. An intra picture there has nothing earlier to predict from, and neither has
    // one without a forward reference.
    if ((hp.pictureCodingType == 1 && d.picturesDecoded == 0) || !d.forwardReference.y) {
        M2V_ConcealRangeSpatial(h, start, end);
        return;
    }
    int32_t pmv[2][2][2];
    std::memcpy(pmv, d.pmv, sizeof pmv);
    const int32_t pictureType = hp.pictureCodingType, type = hp.macroblockType, address = d.macroblockAddress;
    if (pictureType == 1) {
        hp.pictureCodingType = 2;
        hp.macroblockType = 0x20;
    } else if (pictureType == 2) {
        hp.macroblockType = type | 0x20;
    } else if (!(type & 0x30)) {
        hp.macroblockType = type | 0x10;
    }
    std::memset(d.pmv, 0, sizeof d.pmv);
    // The end of the range travels in macroblockAddress and its start as the address before it:
    // range 5 to 8 passes 4 and 9.
    d.macroblockAddress = end;
    M2V_PredictSkippedRange(h, start - 1);
    d.macroblockAddress = address;
    std::memcpy(d.pmv, pmv, sizeof pmv);
    hp.pictureCodingType = pictureType;
    hp.macroblockType = type;
}

// Fills each macroblock from its surroundings: the line just above it is repeated downwards, the
// top row repeats the pixel to its left, and macroblock 0 becomes video black. Addresses must go
// upwards, because each fill may read what the one before it wrote.
void M2V_ConcealRangeSpatial(M2vContext* h, int32_t start, int32_t end) {
    M2vDecodeState& d = h->d;
    // A zero width would divide by zero below.
    if (d.dcOnly || d.mbWidth == 0)
        return;
    const MpvPlanes& out = d.outputPlanes;
    // The lines of a field picture lie two frame lines apart, so both pitches are doubled; the
    // line above is then one of the same field.
    const int32_t field = d.hp.pictureStructure == 3 ? 1 : 2;
    const ptrdiff_t lp = ptrdiff_t(out.lumaPitch) * field, cp = ptrdiff_t(out.chromaPitch) * field;
    for (int32_t a = std::max(start, 0); a < end; ++a) {
        // With mbWidth 45, address 47 is column 2 of row 1, giving x 32 and y 16; chroma uses half
        // of each.
        const int32_t x = 16 * (a % d.mbWidth), y = 16 * (a / d.mbWidth);
        uint8_t* luma = out.y + lp * y + x;
        uint8_t* cb = out.cb + cp * (y >> 1) + (x >> 1);
        uint8_t* cr = out.cr + cp * (y >> 1) + (x >> 1);
        for (int32_t j = 0; j < 16; ++j) {
            uint8_t* line = luma + lp * j;
            if (y != 0)
                std::memmove(line, luma - lp, 16);
            else
                std::memset(line, x != 0 ? line[-1] : 0x10, 16);
        }
        for (uint8_t* c : {cb, cr})
            for (int32_t j = 0; j < 8; ++j) {
                uint8_t* line = c + cp * j;
                if (y != 0)
                    std::memmove(line, c - cp, 8);
                else
                    std::memset(line, x != 0 ? line[-1] : 0x80, 8);
            }
    }
}

// Tints the range by pulling Cb halfway towards 220, leaving luma and Cr alone: 128 becomes 174,
// and 255 becomes 237, so the result fits a byte. A second pass over the same range would tint it
// further.
void M2V_MarkRange(M2vContext* h, int32_t start, int32_t end) {
    M2vDecodeState& d = h->d;
    if (d.dcOnly || d.mbWidth == 0)
        return;
    const MpvPlanes& out = d.outputPlanes;
    const ptrdiff_t cp = ptrdiff_t(out.chromaPitch) * (d.hp.pictureStructure == 3 ? 1 : 2);
    for (int32_t a = std::max(start, 0); a < end; ++a) {
        uint8_t* cb = out.cb + cp * (8 * (a / d.mbWidth)) + 8 * (a % d.mbWidth);
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t i = 0; i < 8; ++i)
                cb[cp * j + i] = uint8_t((cb[cp * j + i] + 220) >> 1);
    }
}

// The counters start at zero for each slice, so the result holds this slice's errors while the
// totals run on. The reached addresses, however, count from the last reset of the marks.
void M2V_DecodeOneSlice(M2vContext* h, SjObject* sj, MpvSliceResult* result) {
    M2vDecodeState& d = h->d;
    *result = MpvSliceResult{0, 0, 0, -1, -1, 0};
    d.errorCount = 0;
    d.recoverableCount = 0;
    M2V_DecodeSlice(h, sj);
    d.errorTotal += d.errorCount;
    d.recoverableTotal += d.recoverableCount;
    result->errors = d.errorCount;
    result->clamped = d.recoverableCount;
    result->firstReached = d.firstMacroblock;
    result->highestReached = d.lastMacroblock;
    // Complete means the last address was arrived at: 45 by 36 macroblocks are complete from 1619
    // on.
    result->complete = d.macroblockAddress >= d.mbWidth * d.mbHeight - 1 ? 1 : 0;
}

// Decodes the run of slices that share one start code value, and leaves the stream at the first
// slice with another.
int32_t M2V_SliceRowJob(M2vContext* h, SjObject* sj, MpvSliceResult* result) {
    *result = MpvSliceResult{0, 0, 0, -1, -1, 0};
    int32_t first = 0;
    if (!(MPV_SeekStartCodeValue(sj, &first) & kMpvClassSlice))
        return 0;
    // A context serves one row after another. Without this reset the distance from its previous
    // row would look like a gap; M2V_ConcealGap handles what is missing between rows.
    h->d.firstMacroblock = h->d.lastMacroblock = -1;
    MpvSliceResult local{0, 0, 0, -1, -1, 0};
    for (;;) {
        int32_t value = 0;
        if (!(MPV_SeekStartCodeValue(sj, &value) & kMpvClassSlice) || value != first)
            break;
        ++h->frame.slicesDecoded;
        const int32_t before = M2vRemaining(sj);
        M2V_DecodeOneSlice(h, sj, &local);
        if (M2vRemaining(sj) == before)
            MPV_ConsumeBytes(sj, 1, 4); // a slice refused whole is stepped over, not met again
        result->errors += local.errors;
        result->resumed += local.resumed;
        result->clamped += local.clamped;
        // With conditions[1] at 0 the first error ends the row; otherwise decoding goes on at the
        // next slice.
        if ((local.errors || local.clamped) && h->conditions[1] == 0)
            break;
        if (local.complete || M2V_IsStopRequested(h))
            break;
    }
    if (h->rowEndTypes) {
        const M2vDecodeState& d = h->d;
        // Slice positions count from 1. Above 2800 lines the extension adds 128 rows per step:
        // position 5 with extension 1 is row 132.
        const int32_t row = (d.verticalSize > 2800 ? d.sliceVerticalPosition + 128 * d.hp.sliceVerticalPositionExtension
                                                   : d.sliceVerticalPosition) -
                            1;
        h->rowEndTypes[row & 255] = uint8_t(d.hp.macroblockType);
    }
    // Assigned rather than added up, since the marks already cover all slices of this run.
    result->firstReached = local.firstReached;
    result->highestReached = local.highestReached;
    result->complete = local.complete;
    return result->complete;
}

// Builds worker i's context inside the handle's own memory, so there is nothing to free. It is a
// snapshot: what workers need from the handle has to be set before this call. Index 0 is the
// handle and is refused.
M2vContext* M2V_CreateWorkerContext(M2vContext* h, int32_t i) {
    if (i < 1 || i > 7)
        return nullptr;
    auto* copy = reinterpret_cast<M2vContext*>(reinterpret_cast<uint8_t*>(h) + size_t(i) * kM2vContextBytes);
    std::memcpy(static_cast<void*>(copy), h, sizeof *h);
    // The copied block pointers are still the handle's values, so they are set anew for the copy.
    M2V_SetBlockPointers(copy);
    // Gaps copied from the handle would otherwise be gathered twice.
    copy->gapCount = 0;
    copy->workerPool = nullptr;
    h->workerSlots |= 1u << i;
    return copy;
}

// Reaches one context only, since each copy has its own stopFlag. Null is accepted, as
// M2V_CreateWorkerContext can return it.
void M2V_StopWorkerContext(M2vContext* h) {
    if (h)
        std::atomic_ref<int32_t>(h->stopFlag).store(1, std::memory_order_relaxed);
}

// Puts the gap between two rows into the fields that concealRoutine reads. With lastReached 44 and
// nextFirst 90 the range is 44 to 89; with lastReached -1 nothing is concealed.
void M2V_ConcealGap(M2vContext* h, int32_t lastReached, int32_t nextFirst) {
    // This context may not have decoded the row before the gap, so the type comes from the table
    // its job filled in.
    if (h->rowEndTypes && lastReached >= 0 && h->d.mbWidth > 0)
        h->d.hp.macroblockType = h->rowEndTypes[(lastReached / h->d.mbWidth) & 255];
    h->d.lastMacroblock = lastReached;
    h->d.macroblockAddress = nextFirst;
    h->concealRoutine(h);
}

void M2V_DecodePictureSlices(M2vContext* h, SjObject* sj) {
    M2vDecodeState& d = h->d;
    M2V_BeginPictureConcealment(h);
    const int32_t total = d.mbWidth * d.mbHeight;
    h->frame.slicesDecoded = 0;
    if (auto* pool = static_cast<MpvSliceContext*>(h->workerPool)) {
        MPV_SetWorkerCpuMask(pool, h->conditions[13]);
        MpvParallelRequest job{M2vHandleOf(h), &kM2vRowJob, total - 1, 0, 0, 0, 0};
        // Concealing now could read lines another worker has yet to write. This flag and
        // rowEndTypes must be set before the pool runs, because worker contexts copy them.
        h->deferConcealment = 1;
        h->rowEndTypes = h->rowEndTypeTable;
        MPV_DecodeSlicesParallel(pool, sj, &job);
        h->deferConcealment = 0;
        h->rowEndTypes = nullptr;
        if (job.handled) {
            h->error.errorCount += job.errors;
            h->error.resumedCount += job.resumed;
            // Workers count slices in their own copies of frame, so the total comes from the pool.
            h->frame.slicesDecoded = uint16_t(job.startCodes);
            if (!M2V_IsStopRequested(h))
                ConcealM2vKeptGaps(h);
            return;
        }
        // The pool did not handle the picture: what it may have left is dropped before the serial
        // loop starts.
        h->gapCount = 0;
        h->workerSlots = 0;
    }
    // 0x101 is the lowest slice start code. Equal values are allowed, as a row may hold several
    // slices. Above 2800 lines the code starts over after 128 rows, so 0x101 may follow 0x180.
    int32_t largest = 0x101;
    for (;;) {
        int32_t value = 0;
        if (!(MPV_SeekStartCodeValue(sj, &value) & kMpvClassSlice)) {
            ++h->error.errorCount;
            break;
        }
        if (value >= largest) {
            largest = value;
        } else if (d.verticalSize <= 2800) {
            ++h->error.errorCount; // a slice above an earlier one ends the picture
            break;
        }
        ++h->frame.slicesDecoded;
        const int32_t before = M2vRemaining(sj);
        MpvSliceResult result;
        M2V_DecodeOneSlice(h, sj, &result);
        if (M2vRemaining(sj) == before)
            MPV_ConsumeBytes(sj, 1, 4); // a slice refused whole is stepped over, not met again
        const int32_t n = result.errors + result.clamped;
        if (n != 0) {
            h->error.errorCount += n;
            if (h->conditions[1] == 0)
                break;
            h->error.resumedCount += n;
        }
        if (result.complete)
            break;
        // A stopped picture returns at once, without concealing its remainder.
        if (M2V_IsStopRequested(h))
            return;
    }
    // One past the last address makes the gap run to the end of the picture: with 1620 macroblocks
    // and 1500 the last reached, the range is 1500 to 1619.
    if (d.macroblockAddress != total - 1) {
        d.macroblockAddress = total;
        h->concealRoutine(h);
    }
}

} // namespace Rediduduv
