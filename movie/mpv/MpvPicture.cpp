// Whole pictures: the slice loop with its bit reader and concealment, the macroblock loops of I,
// P, B and D pictures, the block decoders, motion-compensated prediction and block output, and
// MPV_DecodeFrm around them. Slices are decoded on the calling thread.
#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvPlugin.h"
#include "movie/mpv/MpvSlicePool.h"

namespace Rediduduv {

namespace {

// ---- Bit reader over the handle's chunk ----

void StartReader(MpvHandle* h, const uint8_t* at) {
    // Starts the bit reader at any byte address. Words are loaded from addresses rounded down to a
    // multiple of 4, and the bits in front of the start count as already used: an address ending
    // in 2 gives a base two bytes lower and used = 16. The chunk bounds are filled in first
    // because DctLoadWord is handed the reader.
    DctBitReader& r = h->reader;
    r.start = h->currentChunk.data;
    r.end = h->currentChunk.data + h->currentChunk.size;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(at) & ~uintptr_t(3));
    r.used = int32_t(8 * (at - base));
    // The window keeps the unread bits at its top, so the bits before the start are shifted out
    // here.
    r.window = DctLoadWord(r, base) << r.used;
    if (r.used == 0)
        r.window = DctLoadWord(r, base);
    r.next = DctLoadWord(r, base + 4);
    // The pointer stays 8 bytes past the word being read, one word in window and one in next.
    // ReaderOffset and the end of MacroblockLoop subtract that 8 to get back to a position.
    r.pointer = base + 8;
}

// Looks at the next n bits without consuming them. The table lookups need this, since a code's
// length is known only from the entry found.
uint32_t Peek(const DctBitReader& r, int32_t n) {
    return DctPeekBits(r, n);
}

void Skip(DctBitReader& r, int32_t n) {
    DctSkipBits(r, n);
}

uint32_t Read(DctBitReader& r, int32_t n) {
    const uint32_t v = Peek(r, n);
    Skip(r, n);
    return v;
}

// Offset from the chunk start of the byte holding the next unread bit.
int32_t ReaderOffset(const MpvHandle* h) {
    const DctBitReader& r = h->reader;
    // Rounds down, so a partly read byte counts as unread. A caller that returns the chunk at this
    // offset has to keep the low three bits of used and skip them again after the next
    // StartReader.
    return int32_t(r.pointer - 8 + (r.used >> 3) - h->currentChunk.data);
}

void TakeChunk(MpvHandle* h, SjObject* sj) {
    VadSjChunk c;
    sj->ops->getChunk(sj, 1, 0x7fffffff, &c);
    h->currentChunk = MpvChunk{c.data, int32_t(c.size)};
}

// Gives the bytes before offset back as consumed and the rest to the data line.
void ReturnChunk(MpvHandle* h, SjObject* sj, int32_t offset) {
    VadSjChunk c{const_cast<uint8_t*>(h->currentChunk.data), uint32_t(h->currentChunk.size)};
    VadSjChunk head, tail;
    // The clamp keeps the split inside the chunk even when the reader has run past its end; the
    // whole chunk then counts as consumed.
    VadSjChunk_Split(&c, uint32_t(std::clamp(offset, 0, h->currentChunk.size)), &head, &tail);
    if (head.size)
        sj->ops->putChunk(sj, 0, &head);
    // Nothing left of the chunk: ungetting an empty piece is a parameter error to the joint.
    if (tail.size)
        sj->ops->ungetChunk(sj, 1, &tail);
}

// ---- Prediction kernels and block output ----

// Eight or sixteen bytes.
template <int Width> inline __m128i Load(const uint8_t* p) {
    // Both widths allow unaligned addresses, which motion vectors need because they can point at
    // any sample. The 8-byte form fills the low half of the register.
    if constexpr (Width == 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    else
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The counterpart of Load: writes 16 bytes, or just the low 8, so that an 8-wide block leaves its
// right-hand neighbour untouched.
template <int Width> inline void Put(uint8_t* p, __m128i v) {
    if constexpr (Width == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Byte averages round half up; the four-sample value is exact: avg(avg(a, b), avg(c, d)) less
// the one that rounding twice can add.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d) {
    // Example: a = 1, b = c = d = 0. ab is 1, cd is 0 and their average rounds up to 1, while (1 +
    // 2) >> 2 is 0. The pairs differ inside and ab and cd differ in their low bit, so odd is 1 and
    // the result is 0.
    const __m128i ab = _mm_avg_epu8(a, b), cd = _mm_avg_epu8(c, d);
    const __m128i odd = _mm_and_si128(
        _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd)),
        _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(ab, cd), odd);
}

// One prediction kernel per combination of width, half-sample offsets and averaging. HalfH reads
// one column beyond the block and HalfV one row below it. The flags are template constants, so
// each instance keeps a single path in its row loop.
template <int Width, bool HalfH, bool HalfV, bool Average>
void Kernel(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride, int32_t rows) {
    for (int32_t y = 0; y < rows; ++y) {
        __m128i p;
        if (HalfH && HalfV)
            p = Average4(Load<Width>(src), Load<Width>(src + 1), Load<Width>(src + srcStride),
                         Load<Width>(src + srcStride + 1));
        else if (HalfH)
            p = _mm_avg_epu8(Load<Width>(src), Load<Width>(src + 1));
        else if (HalfV)
            p = _mm_avg_epu8(Load<Width>(src), Load<Width>(src + srcStride));
        else
            p = Load<Width>(src);
        // The second prediction of a bidirectional macroblock is blended with the first, which
        // must already be in dst.
        if (Average)
            p = _mm_avg_epu8(p, Load<Width>(dst));
        Put<Width>(dst, p);
        src += srcStride;
        dst += dstStride;
    }
}

// The plain copies take one of their two heights: the full one, else half.
template <int Width, bool Average>
void CopyKernel(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride, int32_t rows) {
    // Any height other than Width selects the half height, so rows is a choice between two values
    // here and not a free count.
    Kernel<Width, false, false, Average>(src, dst, srcStride, dstStride, rows == Width ? Width : Width / 2);
}

} // namespace

// Indexed by PredictBlock as 8 for averaging, plus 4 for width 16, plus 2 for a horizontal half
// sample, plus 1 for a vertical one. Index 13, for example, is 8 + 4 + 1: averaged, 16 wide,
// vertical half sample. The order of the entries must match that formula.
const MpvPredictionKernel kMpvPredictionKernels[16] = {
    CopyKernel<8, false>,           Kernel<8, false, true, false>,  Kernel<8, true, false, false>,
    Kernel<8, true, true, false>,   CopyKernel<16, false>,          Kernel<16, false, true, false>,
    Kernel<16, true, false, false>, Kernel<16, true, true, false>,  CopyKernel<8, true>,
    Kernel<8, false, true, true>,   Kernel<8, true, false, true>,   Kernel<8, true, true, true>,
    CopyKernel<16, true>,           Kernel<16, false, true, true>,  Kernel<16, true, false, true>,
    Kernel<16, true, true, true>,
};

// Blocks are 16-byte aligned rows of eight int16; the bytes go out with unsigned saturation.
void MPV_StoreBlocks(const MpvBlockListEntry* list, int32_t) {
    // The list ends at an entry with a null block, and the test comes after the first entry is
    // written, so an empty list must not be passed. AddCodedBlocks returns early when no block is
    // coded for this reason.
    do {
        const __m128i* rows = reinterpret_cast<const __m128i*>(list->block);
        for (int y = 0; y < 8; ++y) {
            const __m128i v = _mm_load_si128(rows + y);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(list->dst + ptrdiff_t(y) * list->stride), _mm_packus_epi16(v, v));
        }
        ++list;
    } while (list->block);
}

// Adds signed residuals to the prediction already in the picture. Samples are widened to 16 bits
// first so that the sum can leave the byte range, and the pack then saturates it: 250 + 10 becomes
// 255 and 5 - 9 becomes 0.
void MPV_AddBlocks(const MpvBlockListEntry* list, int32_t) {
    const __m128i zero = _mm_setzero_si128();
    do {
        const __m128i* rows = reinterpret_cast<const __m128i*>(list->block);
        for (int y = 0; y < 8; ++y) {
            __m128i* d = reinterpret_cast<__m128i*>(list->dst + ptrdiff_t(y) * list->stride);
            const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(d), zero), _mm_load_si128(rows + y));
            _mm_storel_epi64(d, _mm_packus_epi16(sum, sum));
        }
        ++list;
    } while (list->block);
}

namespace {

// A vector component limited so that the 16-sample block at position stays inside size; each
// limit applied is counted.
int32_t LimitVector(MpvHandle* h, int32_t v, int32_t position, int32_t size) {
    // Vectors are in half samples and positions in whole ones, hence the factor 2. With size 320
    // and position 288 the range is -576 to 32. Both limits are even, so a limited vector needs no
    // half-sample column or row outside the picture.
    if (v < -2 * position) {
        ++h->clampedCount;
        return -2 * position;
    }
    if (v > 2 * (size - 16 - position)) {
        ++h->clampedCount;
        return 2 * (size - 16 - position);
    }
    return v;
}

void PredictBlock(const uint8_t* source, uint8_t* destination, int32_t stride, int32_t width, int32_t height,
                  int32_t x, int32_t y, int32_t h, int32_t v, int32_t average) {
    const uint8_t* src = source + ptrdiff_t(stride) * (y + (v >> 1)) + x + (h >> 1);
    uint8_t* dst = destination + ptrdiff_t(stride) * y + x;
    const int32_t index = 8 * average + (width == 16 ? 4 : 0) + 2 * (h & 1) + (v & 1);
    kMpvPredictionKernels[index](src, dst, stride, stride, height);
}

void PredictMacroblock(MpvHandle* h, const MpvPlanes& ref, const MpvMotionVectorRecord& mv, int32_t average) {
    const int32_t x = 16 * h->macroblockColumn, y = 16 * h->macroblockRow;
    const int32_t W = 16 * h->picAtr.widthInMacroblocks, H = 16 * h->picAtr.heightInMacroblocks;
    auto limit = [h](int32_t v, int32_t position, int32_t size) { return LimitVector(h, v, position, size); };
    // Limiting comes before the chroma vectors are derived, so the halved vectors keep the
    // 8-sample chroma blocks inside their planes as well.
    const int32_t hv = limit(mv.vectorH, x, W), vv = limit(mv.vectorV, y, H);
    PredictBlock(ref.y, h->output.y, h->output.lumaPitch, 16, 16, x, y, hv, vv, average);
    // Division truncates where a shift would round down: -3 becomes -1, not -2.
    const int32_t ch = hv / 2, cv = vv / 2; // toward zero
    PredictBlock(ref.cb, h->output.cb, h->output.chromaPitch, 8, 8, x / 2, y / 2, ch, cv, average);
    PredictBlock(ref.cr, h->output.cr, h->output.chromaPitch, 8, 8, x / 2, y / 2, ch, cv, average);
}

// Writes or adds the coded blocks of the current macroblock. Bits 29 to 24 of the word flag Y0,
// Y1, Y2, Y3, Cb and Cr. Mode 0 stores the samples, as intra macroblocks need; any other mode adds
// them to the prediction, which must have been written before.
int32_t AddCodedBlocks(MpvHandle* h, int32_t word, int32_t mode) {
    const int32_t p = (word >> 24) & 63;
    if (!p)
        return 0;
    // Six blocks at most, plus the null entry that ends the list.
    MpvBlockListEntry list[7];
    int n = 0;
    const int32_t x = 16 * h->macroblockColumn, y = 16 * h->macroblockRow;
    const int32_t ls = h->output.lumaPitch, cs = h->output.chromaPitch;
    uint8_t* base = h->output.y + ptrdiff_t(ls) * y + x;
    uint8_t* luma[4] = {base, base + 8, base + 8 * ptrdiff_t(ls), base + 8 * ptrdiff_t(ls) + 8};
    for (int b = 0; b < 4; ++b)
        if (p & (32 >> b))
            list[n++] = {h->samplePointers[b], luma[b], ls};
    const ptrdiff_t offset = ptrdiff_t(cs) * (y / 2) + x / 2;
    if (p & 2)
        list[n++] = {h->samplePointers[4], h->output.cb + offset, cs};
    if (p & 1)
        list[n++] = {h->samplePointers[5], h->output.cr + offset, cs};
    list[n] = {nullptr, nullptr, 0};
    if (mode == 0)
        MPV_StoreBlocks(list, mode);
    else
        MPV_AddBlocks(list, mode);
    return 0;
}

// ---- Block decoders ----

void PrepareContext(MpvHandle* h, const uint8_t* matrix) {
    // Run for every macroblock because the quantiser scale can change between them. The context
    // points at the handle's own reader and damagedFlag, so the block routines advance the same
    // bit position the macroblock loop reads from, and the loop can test the flag afterwards.
    DctBlockContext& c = h->blockContext;
    c.matrix = matrix;
    c.quantiserScale = h->quantiserScale;
    c.reader = &h->reader;
    c.scanOrder = h->scanOrder;
    c.scaleTable = h->scaleTable;
    c.pictureType = h->picAtr.pictureCodingType;
    c.damagedFlag = &h->damagedFlag;
}

// The blocks of a macroblock through the picture's block routines: all six of an intra
// macroblock (the blocks cleared first), the coded ones of another. The float set transforms
// the macroblock at once; the integer set each block as it is decoded.
template <bool Integer> void DecodeBlocks(MpvHandle* h, bool intra) {
    DctBlockContext& c = h->blockContext;
    if (intra) {
        if constexpr (Integer)
            std::memset(h->integerBlocks, 0, sizeof h->integerBlocks);
        else
            std::memset(h->coefficientBlocks, 0, sizeof h->coefficientBlocks);
    }
    PrepareContext(h, intra ? h->intraMatrix : h->nonIntraMatrix);
    const DctBlockRoutine routine = intra ? h->intraBlockRoutine : h->nonIntraBlockRoutine;
    // Shifting by 2 brings the Y0 flag from bit 29 to bit 31, and each pass then tests the top bit
    // and moves the next block up. A word of 0x21000000 decodes blocks 0 and 5, that is Y0 and Cr.
    uint32_t pattern = intra ? 0xFFFFFFFFu : uint32_t(h->codedPatternWord) << 2;
    for (int b = 0; b < 6; ++b, pattern <<= 1) {
        if (!(pattern & 0x80000000u))
            continue;
        if (intra) {
            c.dcSizeTable = b < 4 ? h->dcSizeLuma : h->dcSizeChroma;
            // Four luma blocks share predictor 0; Cb (b = 4) uses predictor 1 and Cr (b = 5)
            // predictor 2.
            c.dcPredictor = &h->dcPredictors[b < 4 ? 0 : b - 3];
        }
        if constexpr (Integer) {
            c.coefficients = h->integerBlocks[b];
            const int32_t result = routine(&c);
            // At one-eighth size just the block's mean is needed, so the DC routine replaces the
            // full inverse transform.
            if (h->conditions[10])
                MPV_IdctDcValue(h->integerBlocks[b], h->sampleBlocks[b], result);
            else
                MPV_IdctBlockSse2(h->integerBlocks[b], h->sampleBlocks[b], result);
        } else {
            c.coefficients = h->coefficientBlocks[b];
            h->transform.acFlags[b] = uint8_t(routine(&c));
        }
    }
    if constexpr (!Integer) {
        if (intra) {
            h->blockTransform(&h->transform);
        } else {
            // The transform gets the same left-aligned mask as the loop above, so it handles
            // exactly the blocks that were decoded.
            h->transform.pattern = uint32_t(h->codedPatternWord) << 2;
            h->codedBlockTransform(&h->transform);
        }
    }
}

void DecodeBlocksFloat(MpvHandle* h) {
    DecodeBlocks<false>(h, true);
}
void DecodeBlocksFloatNonIntra(MpvHandle* h) {
    DecodeBlocks<false>(h, false);
}
void DecodeBlocksInteger(MpvHandle* h) {
    DecodeBlocks<true>(h, true);
}
void DecodeBlocksIntegerNonIntra(MpvHandle* h) {
    DecodeBlocks<true>(h, false);
}

// ---- Reconstruction ----

void ReconstructIntra(MpvHandle* h) {
    // All flags are set because an intra macroblock has all six blocks, and mode 0 overwrites
    // whatever the picture held.
    AddCodedBlocks(h, int32_t(0xFF000000u), 0);
}

// The prediction goes into the output first and the residual is added on top of it. The
// coefficients must have been decoded by then; with a pattern word of 0 the prediction stands
// alone.
void ReconstructForward(MpvHandle* h) {
    PredictMacroblock(h, h->frame.forward, h->forwardVector, 0);
    AddCodedBlocks(h, h->codedPatternWord, 1);
}

void ReconstructBackward(MpvHandle* h) {
    PredictMacroblock(h, h->frame.backward, h->backwardVector, 0);
    AddCodedBlocks(h, h->codedPatternWord, 1);
}

void ReconstructBidirectional(MpvHandle* h) {
    PredictMacroblock(h, h->frame.forward, h->forwardVector, 0);
    // Average is 1 here, so the backward prediction is blended into the forward one just written.
    // The order of these two calls matters for that reason.
    PredictMacroblock(h, h->frame.backward, h->backwardVector, 1);
    AddCodedBlocks(h, h->codedPatternWord, 1);
}

// Fills the table entries that have no implementation. It counts the call and leaves the picture
// unchanged, so a table lookup yields something callable.
void Unsupported(MpvHandle*) {
    MPV_CountUnsupported();
}

int32_t UnsupportedSkipped(MpvHandle*, int32_t) {
    MPV_CountUnsupported();
    return 0;
}

// Moves the position from the macroblock just addressed to the first of the n - 1 skipped before
// it. At address 10 with n = 4 the previous one was 6, and the position becomes 7. The column can
// go negative across rows, which the loop turns into earlier rows.
void StepBack(MpvHandle* h, int32_t n) {
    h->macroblockAddress -= n - 1;
    h->macroblockColumn -= n - 1;
    while (h->macroblockColumn < 0) {
        h->macroblockColumn += h->picAtr.widthInMacroblocks;
        --h->macroblockRow;
    }
}

void StepForward(MpvHandle* h) {
    if (++h->macroblockColumn >= h->picAtr.widthInMacroblocks) {
        h->macroblockColumn = 0;
        ++h->macroblockRow;
    }
    ++h->macroblockAddress;
}

// Skipped macroblocks of a P picture: each is copied from the forward reference with a zero
// vector. Stepping forward up to the saved address puts row, column and address back on the
// current macroblock.
int32_t CopySkipped(MpvHandle* h, int32_t n) {
    const int32_t a = h->macroblockAddress;
    StepBack(h, n);
    const MpvMotionVectorRecord zero{};
    while (h->macroblockAddress < a) {
        PredictMacroblock(h, h->frame.forward, zero, 0);
        StepForward(h);
    }
    return 0;
}

// Skipped macroblocks of a B picture: each repeats the last prediction with the vectors still in
// the handle, so this must run before the current macroblock's vectors are read. Clearing the
// pattern word keeps the routine from adding residuals of an earlier macroblock.
int32_t RepeatSkipped(MpvHandle* h, int32_t n) {
    const int32_t a = h->macroblockAddress;
    StepBack(h, n);
    h->codedPatternWord = 0;
    while (h->macroblockAddress < a) {
        h->lastPredictionRoutine(h);
        StepForward(h);
    }
    return 0;
}

// ---- One-eighth size ----
// Macroblock (c, r) owns luma samples (2c..2c+1, 2r..2r+1) and chroma sample (c, r); each
// sample is its block's mean (element 0 of the sample block).

struct ReducedOffsets {
    ptrdiff_t chroma, luma;
};

ReducedOffsets OffsetsOf(const MpvHandle* h, const MpvPlanes& p) {
    // Macroblock (3, 2) has chroma offset 3 + 2 * pitch and luma offset 6 + 4 * pitch. The pitches
    // come from the planes passed in, so reference and output may differ here.
    return {h->macroblockColumn + ptrdiff_t(h->macroblockRow) * p.chromaPitch,
            2 * h->macroblockColumn + 2 * ptrdiff_t(h->macroblockRow) * p.lumaPitch};
}

// Output pointers in the order Cb, Cr, Y0, Y1, Y2, Y3.
void ReducedOutputs(MpvHandle* h, uint8_t* out[6]) {
    const MpvPlanes& o = h->output;
    const ReducedOffsets off = OffsetsOf(h, o);
    out[0] = o.cb + off.chroma;
    out[1] = o.cr + off.chroma;
    out[2] = o.y + off.luma;
    out[3] = out[2] + 1;
    out[4] = out[2] + o.lumaPitch;
    out[5] = out[4] + 1;
}

// The mean of block k in the order Cb, Cr, Y0 .. Y3.
int32_t ReducedMean(const MpvHandle* h, int k) {
    // Sample blocks are stored Y0 to Y3, Cb, Cr, so k = 0 and 1 map to blocks 4 and 5, and k = 2
    // to 5 map to blocks 0 to 3.
    return h->sampleBlocks[k < 2 ? 4 + k : k - 2][0];
}

uint8_t Clip(int32_t v) {
    return uint8_t(std::clamp(v, 0, 255));
}

void ReconstructIntraReduced(MpvHandle* h) {
    uint8_t* out[6];
    ReducedOutputs(h, out);
    const int32_t shift = h->conditions[5] ? 16 : 0; // luma level mode 4
    for (int k = 0; k < 6; ++k)
        *out[k] = Clip(ReducedMean(h, k) - (k >= 2 ? shift : 0));
}

// Converts a vector from full-size half samples to reduced half samples, to the nearest value with
// halves going away from zero: 12 gives 2, -12 gives -2 and -3 gives 0.
int32_t ReducedVector(int32_t v) {
    return v >= 0 ? (v + 4) / 8 : -((4 - v) / 8);
}

// Bit 0 of kernel selects the horizontal half sample and bit 1 the vertical one, the reverse of
// the order in kMpvPredictionKernels. Sums round half up.
uint8_t ReducedSample(const uint8_t* p, ptrdiff_t stride, int32_t kernel) {
    switch (kernel) {
    case 1:
        return uint8_t((p[0] + p[1] + 1) >> 1);
    case 2:
        return uint8_t((p[0] + p[stride] + 1) >> 1);
    case 3:
        return uint8_t((p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2);
    default:
        return p[0];
    }
}

void PredictReduced(MpvHandle* h, uint8_t prediction[6], const MpvPlanes& ref, const MpvMotionVectorRecord& mv) {
    const ReducedOffsets off = OffsetsOf(h, ref);
    const int32_t x = 16 * h->macroblockColumn, y = 16 * h->macroblockRow;
    const int32_t W = 16 * h->picAtr.widthInMacroblocks, H = 16 * h->picAtr.heightInMacroblocks;
    auto limit = [h](int32_t v, int32_t position, int32_t size) { return LimitVector(h, v, position, size); };
    // The limit is applied in full-size units before scaling, so the same picture bounds hold, and
    // limited vectors are counted as at full size.
    const int32_t dx = ReducedVector(limit(mv.vectorH, x, W)), dy = ReducedVector(limit(mv.vectorV, y, H));
    const uint8_t* s = ref.y + off.luma + (dx >> 1) + ptrdiff_t(dy >> 1) * ref.lumaPitch;
    const int32_t lumaKernel = (dy & 1) * 2 + (dx & 1);
    // Chroma is halved from the reduced luma vector, truncating toward zero, and then split into
    // whole and half parts in the same way as luma.
    const int32_t cx = dx / 2, cy = dy / 2;
    const ptrdiff_t chroma = off.chroma + (cx >> 1) + ptrdiff_t(cy >> 1) * ref.chromaPitch;
    const int32_t chromaKernel = (cy & 1) * 2 + (cx & 1);
    prediction[0] = ReducedSample(ref.cb + chroma, ref.chromaPitch, chromaKernel);
    prediction[1] = ReducedSample(ref.cr + chroma, ref.chromaPitch, chromaKernel);
    prediction[2] = ReducedSample(s, ref.lumaPitch, lumaKernel);
    prediction[3] = ReducedSample(s + 1, ref.lumaPitch, lumaKernel);
    prediction[4] = ReducedSample(s + ref.lumaPitch, ref.lumaPitch, lumaKernel);
    prediction[5] = ReducedSample(s + ref.lumaPitch + 1, ref.lumaPitch, lumaKernel);
}

// Coded flags of Cb, Cr, Y0 .. Y3 in bits 31 .. 26 of the coded-block word.
void AddReduced(MpvHandle* h, const uint8_t first[6], const uint8_t* second) {
    uint8_t* out[6];
    ReducedOutputs(h, out);
    const uint32_t word = uint32_t(h->codedPatternWord);
    for (int k = 0; k < 6; ++k) {
        // A null second pointer means a single prediction; with two, the average rounds half up.
        // An uncoded block takes the prediction as it is, because its sample block was not
        // refreshed for this macroblock.
        const int32_t pred = second ? (first[k] + second[k] + 1) >> 1 : first[k];
        *out[k] = (word >> (31 - k)) & 1 ? Clip(pred + ReducedMean(h, k)) : uint8_t(pred);
    }
}

void ReconstructForwardReduced(MpvHandle* h) {
    uint8_t p[6];
    PredictReduced(h, p, h->frame.forward, h->forwardVector);
    AddReduced(h, p, nullptr);
}

void ReconstructBackwardReduced(MpvHandle* h) {
    uint8_t p[6];
    PredictReduced(h, p, h->frame.backward, h->backwardVector);
    AddReduced(h, p, nullptr);
}

void ReconstructBidirectionalReduced(MpvHandle* h) {
    uint8_t p[6], q[6];
    PredictReduced(h, p, h->frame.forward, h->forwardVector);
    PredictReduced(h, q, h->frame.backward, h->backwardVector);
    AddReduced(h, p, q);
}

int32_t CopySkippedReduced(MpvHandle* h, int32_t n) {
    const int32_t start = h->macroblockAddress, end = h->macroblockAddress;
    StepBack(h, n);
    const MpvPlanes& src = h->frame.forward;
    const MpvPlanes& dst = h->frame.backward; // the picture being decoded
    while (h->macroblockAddress < end) {
        // One set of offsets, taken from the source pitches, addresses both pictures, so the two
        // must have equal pitches.
        const ReducedOffsets off = OffsetsOf(h, src);
        dst.cb[off.chroma] = src.cb[off.chroma];
        dst.cr[off.chroma] = src.cr[off.chroma];
        for (ptrdiff_t o : {ptrdiff_t(0), ptrdiff_t(1), ptrdiff_t(src.lumaPitch), ptrdiff_t(src.lumaPitch) + 1})
            dst.y[off.luma + o] = src.y[off.luma + o];
        StepForward(h);
    }
    return start;
}

// The reduced counterpart of RepeatSkipped, with the same rule: the vectors and the last routine
// must still be those of the preceding macroblock.
int32_t RepeatSkippedReduced(MpvHandle* h, int32_t n) {
    h->codedPatternWord = 0;
    const MpvRoutine routine = h->lastPredictionRoutine;
    const int32_t start = h->macroblockAddress, end = h->macroblockAddress;
    StepBack(h, n);
    while (h->macroblockAddress < end) {
        routine(h);
        StepForward(h);
    }
    return start;
}

// The means of a macroblock's blocks instead of the float transform: element 0 of each coded
// block rounded half away from zero (Y0 .. Cr by the mask's top bits).
void StoreBlockMeans(DctMacroblockRecord* record, uint32_t mask) {
    for (int i = 0; i < 6; ++i, mask <<= 1) {
        if (!(mask & 0x80000000u))
            continue;
        // The coefficient blocks lie one after another, 64 floats each, so 64 * i is the first
        // element of block i.
        const float v = record->coefficients[64 * i];
        const float r = v < 0.0f ? v - 0.5f : v + 0.5f;
        // The cast truncates toward zero, so the added half gives the rounding: 2.5 becomes 3 and
        // -2.5 becomes -3. The clamp comes first because converting an out-of-range float to an
        // integer is undefined.
        record->outputs[i][0] = int16_t(std::clamp(r, -32768.0f, 32767.0f));
    }
}

void StoreBlockMeansAll(DctMacroblockRecord* record) {
    StoreBlockMeans(record, 0xFFFFFFFFu);
}

void StoreBlockMeansCoded(DctMacroblockRecord* record) {
    StoreBlockMeans(record, record->pattern);
}

// ---- Concealment ----

int32_t TakeGap(MpvHandle* h) {
    // Records the current macroblock as reached and returns the start of a gap, or -1 if there is
    // none. With highestReached at 10, address 11 returns -1, while address 15 returns 10 and
    // raises the mark to 15. Before anything was reached there is nothing to measure from, so the
    // first call after a reset also returns -1.
    if (h->firstReached == -1)
        h->firstReached = h->macroblockAddress;
    const int32_t r =
        h->highestReached == -1 || h->macroblockAddress <= h->highestReached + 1 ? -1 : h->highestReached;
    if (h->highestReached < h->macroblockAddress)
        h->highestReached = h->macroblockAddress;
    return r;
}

// Calls f(x, y, row, column) for the macroblocks r .. current - 1.
template <class F> void ForGap(MpvHandle* h, int32_t r, F f) {
    // The range starts at the last macroblock reached, not the one after it, so that one is
    // processed again too. Addresses rise, which lets ConcealSpatially build on macroblocks it has
    // just filled.
    const int32_t w = h->picAtr.widthInMacroblocks;
    for (int32_t a = r; a < h->macroblockAddress && w > 0; ++a)
        f(16 * (a % w), 16 * (a / w), a / w, a % w);
}

// Fills the gap from neighbouring samples when no reference picture can help. Below the first row
// each macroblock repeats the line just above it. In the first row it extends the sample to its
// left, and the very first macroblock gets luma 0x10 and chroma 0x80, which is black. Nothing is
// done at one-eighth size, whose macroblocks are not 16 samples wide.
void ConcealSpatially(MpvHandle* h, int32_t r) {
    if (h->conditions[10])
        return;
    const MpvPlanes& o = h->output;
    ForGap(h, r, [&](int32_t x, int32_t y, int32_t row, int32_t column) {
        uint8_t* ly = o.y + ptrdiff_t(o.lumaPitch) * y + x;
        uint8_t* cb = o.cb + ptrdiff_t(o.chromaPitch) * (y / 2) + x / 2;
        uint8_t* cr = o.cr + ptrdiff_t(o.chromaPitch) * (y / 2) + x / 2;
        for (int i = 0; i < 16; ++i) {
            uint8_t* line = ly + ptrdiff_t(o.lumaPitch) * i;
            if (row)
                std::memcpy(line, ly - o.lumaPitch, 16);
            else
                std::memset(line, column ? line[-1] : 0x10, 16);
        }
        for (uint8_t* plane : {cb, cr})
            for (int i = 0; i < 8; ++i) {
                uint8_t* line = plane + ptrdiff_t(o.chromaPitch) * i;
                if (row)
                    std::memcpy(line, plane - o.chromaPitch, 8);
                else
                    std::memset(line, column ? line[-1] : 0x80, 8);
            }
    });
}

// Fills the gap by treating it as a run of skipped macroblocks. It is called while the current
// macroblock is half parsed, so the vectors, picture type, flags and position it changes are saved
// and put back afterwards.
void ConcealByPrediction(MpvHandle* h, int32_t r) {
    if (h->picAtr.pictureCodingType == 1 && h->pictureCount == 1) {
        ConcealSpatially(h, r);
        return;
    }
    const MpvMotionVectorRecord forward = h->forwardVector, backward = h->backwardVector;
    const int32_t type = h->picAtr.pictureCodingType, flags = h->macroblockFlags;
    if (type == 1) {
        h->picAtr.pictureCodingType = 2;
        h->macroblockFlags = 0x08;
    } else if (type == 2) {
        h->macroblockFlags |= 0x08;
    } else if (!(h->macroblockFlags & 0x0C)) {
        h->macroblockFlags |= 0x04;
    }
    // Zero vectors make a repeated B prediction read from the same place in its references.
    h->forwardVector.vectorH = h->forwardVector.vectorV = 0;
    h->backwardVector.vectorH = h->backwardVector.vectorV = 0;
    const int32_t current = h->macroblockAddress, row = h->macroblockRow, column = h->macroblockColumn;
    // The picture's skipped-macroblock routine: in I and P pictures a zero-vector copy.
    h->skippedRoutine(h, current - r + 1);
    h->macroblockAddress = current, h->macroblockRow = row, h->macroblockColumn = column;
    h->forwardVector = forward;
    h->backwardVector = backward;
    h->picAtr.pictureCodingType = type;
    h->macroblockFlags = flags;
}

// Tints the macroblocks of a gap by raising their Cb samples, so that concealed areas show up in
// the picture. Luma and Cr stay as they are, and nothing is done at one-eighth size.
void MarkConcealed(MpvHandle* h, int32_t r) {
    if (h->conditions[10])
        return;
    const MpvPlanes& o = h->output;
    ForGap(h, r, [&](int32_t x, int32_t y, int32_t, int32_t) {
        uint8_t* cb = o.cb + ptrdiff_t(o.chromaPitch) * (y / 2) + x / 2;
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 2; ++k) {
                uint8_t* p = cb + ptrdiff_t(o.chromaPitch) * i + 4 * k;
                uint32_t w;
                std::memcpy(&w, p, 4);
                // Adds 0x6E to half of each of four bytes at once, using a + b = 2 * (a & b) + (a
                // ^ b), where 0xDC is twice 0x6E. A neutral 128 becomes 64 + 110 = 174. The
                // largest result is 127 + 110 = 237, so no carry crosses into the next byte.
                w = (w & 0xDCDCDCDCu) + (((w >> 1) & 0x7F7F7F7Fu) ^ 0x6E6E6E6Eu);
                std::memcpy(p, &w, 4);
            }
    });
}

void ConcealNone(MpvHandle*) {}

void ConcealCopy(MpvHandle* h) {
    const int32_t r = TakeGap(h);
    if (r != -1)
        ConcealByPrediction(h, r);
}

void ConcealMark(MpvHandle* h) {
    const int32_t r = TakeGap(h);
    if (r != -1)
        MarkConcealed(h, r);
}

void ConcealCopyAndMark(MpvHandle* h) {
    const int32_t r = TakeGap(h);
    if (r != -1) {
        ConcealByPrediction(h, r);
        // Marking has to follow the prediction, which would otherwise overwrite the tinted Cb
        // samples.
        MarkConcealed(h, r);
    }
}

// Indexed by condition 12; DecodePictureSlices maps values outside 0 to 3 to entry 0.
constexpr MpvRoutine kConcealment[4] = {ConcealNone, ConcealCopy, ConcealMark, ConcealCopyAndMark};

// ---- Macroblock loops ----

// The address step: false when the slice ends.
bool AddressStep(MpvHandle* h, const uint16_t* shortPart, const uint16_t* longPart, bool iTables, int32_t* n) {
    // Reads one address increment and moves the position by it. Table entries hold the code length
    // in bits 0 to 3, the increment in bits 4 to 9 and macroblock flags from bit 10 up. Codes with
    // a larger leading value use the short table, indexed by the top bits; the rest use the long
    // table, indexed by the whole value.
    DctBitReader& r = h->reader;
    const int32_t a0 = h->macroblockAddress;
    uint32_t entry;
    for (;;) {
        if (iTables) {
            const uint32_t v = Peek(r, 12);
            entry = v >= 256 ? shortPart[v >> 6] : longPart[v];
        } else {
            const uint32_t v = Peek(r, 11);
            entry = v > 127 ? shortPart[v >> 6] : longPart[v];
        }
        Skip(r, int32_t(entry & 15));
        const int32_t increment = int32_t((entry >> 4) & 63);
        // Increment 34 is stuffing: its bits are consumed and the address stays.
        if (increment == 34)
            continue;
        // Increment 35 is the escape, worth 33 macroblocks, and another code follows. An escape
        // followed by 5 moves the address by 38.
        if (increment == 35) {
            h->macroblockAddress += 33;
            continue;
        }
        // Increment 36 marks the end of the slice, so no macroblock follows.
        if (increment == 36)
            return false;
        h->macroblockAddress += increment;
        h->macroblockFlags = int32_t(entry >> 10);
        break;
    }
    // An address beyond the picture ends the slice before row and column are touched, so nothing
    // is written outside the planes.
    if (h->macroblockAddress > h->lastMacroblockAddress)
        return false;
    *n = h->macroblockAddress - a0;
    h->macroblockColumn += *n;
    // An increment can span several rows, hence a loop; the width test keeps a zero width from
    // looping forever.
    while (h->macroblockColumn >= h->picAtr.widthInMacroblocks && h->picAtr.widthInMacroblocks > 0) {
        h->macroblockColumn -= h->picAtr.widthInMacroblocks;
        ++h->macroblockRow;
    }
    return true;
}

void ReadCodedPattern(MpvHandle* h) {
    // Flag 0x02 says that a coded pattern follows. Without it the word is 0 and the macroblock is
    // prediction alone.
    if (h->macroblockFlags & 0x02) {
        const uint16_t entry = h->tables->cbpTable[Peek(h->reader, 9)];
        Skip(h->reader, entry & 255);
        // Moves the entry's flags to the top of the word. The full-size code reads chroma flags
        // from bits 25 and 24 and the reduced code from bits 31 and 30, while both read Y0 to Y3
        // from bits 29 to 26.
        h->codedPatternWord = int32_t(uint32_t(entry & 0xFFF0u) << 16);
    } else {
        h->codedPatternWord = 0;
    }
}

bool ReadVectors(MpvHandle* h, MpvMotionVectorRecord* mv) {
    // The bitstream holds the horizontal component before the vertical one, so the two calls must
    // stay in this order.
    const int32_t a = MPV_DecodeMotionVector(h, mv, &mv->vectorH, &mv->predH);
    const int32_t b = MPV_DecodeMotionVector(h, mv, &mv->vectorV, &mv->predV);
    return a == 0 && b == 0;
}

// Decodes one slice from the bit after its header, with type as the picture type: 1 I, 2 P, 3 B, 4
// D. Each turn reads address and type, fills any gap, decodes the blocks, reconstructs, and then
// checks for stop, damage and a low chunk. It takes its own chunk and returns it before seeking
// the next start code.
int32_t MacroblockLoop(MpvHandle* h, SjObject* sj, int32_t type) {
    TakeChunk(h, sj);
    StartReader(h, h->currentChunk.data);
    // The slice header can end inside a byte, but chunks are returned in whole bytes. The bits of
    // that byte already read are skipped here.
    if (h->firstBitOffset)
        Skip(h->reader, h->firstBitOffset);
    const MpvVlcTables& t = *h->tables;
    bool first = true;
    for (;;) {
        // 23 zero bits are the beginning of a start code, which no macroblock can start with, so
        // the slice is over.
        if (Peek(h->reader, 23) == 0)
            break;
        int32_t n = 0;
        bool ok;
        switch (type) {
        case 2:
            ok = AddressStep(h, t.mbaTypePShort, t.mbaTypePLong, false, &n);
            break;
        case 3:
            ok = AddressStep(h, t.mbaTypeBShort, t.mbaTypeBLong, false, &n);
            break;
        default:
            ok = AddressStep(h, t.mbaTypeIShort, t.mbaTypeILong, true, &n);
            break;
        }
        if (!ok)
            break;
        bool end = false;
        if (type == 1) {
            // Flag 0x10 announces a new quantiser scale. It has to be read before the blocks
            // because the block context takes its copy from the handle.
            if (h->macroblockFlags & 0x10)
                h->quantiserScale = int32_t(Read(h->reader, 5));
            h->concealRoutine(h);
            h->intraBlockDecoder(h);
            h->intraRoutine(h);
        } else if (type == 4) {
            h->intraBlockDecoder(h);
            h->intraRoutine(h);
        } else {
            // For the first macroblock of a slice the increment gives its column, not a run of
            // skipped ones. Later, n = 3 means that two were skipped.
            if (!first && n > 1) {
                h->skippedRoutine(h, n);
                if (type == 2)
                    MPV_ResetMotionVector(&h->forwardVector);
                MPV_ResetDcPredictors(h);
                // The skipped macroblocks have just been filled, so they are recorded as reached;
                // otherwise the conceal routine below would take them for a gap.
                h->highestReached = h->macroblockAddress - 1;
            }
            h->concealRoutine(h);
            // Flag 0x20 says that the address entry already carried the macroblock type. Without
            // it the type code is still in the stream.
            if (!(h->macroblockFlags & 0x20)) {
                const uint16_t entry = type == 2 ? t.mbTypeP[Peek(h->reader, 5)] : t.mbTypeB[Peek(h->reader, 6)];
                h->macroblockFlags = entry >> 8;
                Skip(h->reader, entry & 255);
            }
            if (h->macroblockFlags & 0x10)
                h->quantiserScale = int32_t(Read(h->reader, 5));
            if (h->macroblockFlags & 0x08) {
                if (!ReadVectors(h, &h->forwardVector))
                    end = true;
            } else if (type == 2) {
                // In a P picture a macroblock without a forward vector uses zero and also resets
                // the predictor. B pictures keep theirs.
                MPV_ResetMotionVector(&h->forwardVector);
            }
            if (!end && type == 3 && (h->macroblockFlags & 0x04) && !ReadVectors(h, &h->backwardVector))
                end = true;
            if (!end) {
                ReadCodedPattern(h);
                if (h->macroblockFlags & 0x01) {
                    h->intraBlockDecoder(h);
                    h->intraRoutine(h);
                    // Intra macroblocks reset the vector predictors. In P pictures this has
                    // already happened above, since they come without a forward vector.
                    if (type == 3) {
                        MPV_ResetMotionVector(&h->forwardVector);
                        MPV_ResetMotionVector(&h->backwardVector);
                    }
                } else {
                    MpvRoutine predict = h->forwardRoutine;
                    if (type == 3) {
                        // The index is formed from the backward flag (0x04) as bit 0 and the
                        // forward flag (0x08) as bit 1. With neither set, the previous prediction
                        // is repeated.
                        const MpvRoutine slots[4] = {h->lastPredictionRoutine, h->backwardRoutine, h->forwardRoutine,
                                                     h->bidirectionalRoutine};
                        predict = slots[(h->macroblockFlags >> 2) & 3];
                        h->lastPredictionRoutine = predict;
                    }
                    // The residual blocks must be ready before predict runs, because it adds them
                    // itself after writing the prediction.
                    if (h->codedPatternWord)
                        h->nonIntraBlockDecoder(h);
                    predict(h);
                    MPV_ResetDcPredictors(h);
                }
            }
        }
        // The damage flag is tested after reconstruction, so the macroblock that raised it has
        // already been written. D pictures ignore the flag.
        if (end || MpvStopRequested(h) || (type != 4 && h->damagedFlag))
            break;
        // Runs the callback once per macroblockInterval macroblocks. DecodeSlice reloads the
        // countdown, so the interval starts afresh with each slice.
        if (--h->countdown < 1) {
            h->countdown = h->macroblockInterval;
            if (h->macroblockCallback)
                h->macroblockCallback(h->macroblockArgument);
        }
        // In D pictures each macroblock is followed by an end-of-macroblock bit, which must be 1
        // to go on.
        if (type == 4 && Read(h->reader, 1) == 0)
            break;
        const int32_t consumed = ReaderOffset(h);
        // With 2048 bytes or fewer left, the chunk is handed back and taken again, so that data
        // which has since arrived on the line joins it. The bit offset inside the current byte is
        // saved first, because StartReader resets used.
        if (h->currentChunk.size - consumed <= 2048) {
            const int32_t offset = h->reader.used & 7;
            ReturnChunk(h, sj, consumed);
            TakeChunk(h, sj);
            StartReader(h, h->currentChunk.data);
            if (offset)
                Skip(h->reader, offset);
        }
        first = false;
    }
    const DctBitReader& r = h->reader;
    // Rounded up here, unlike ReaderOffset: start codes are byte aligned, so the rest of a partly
    // read byte is padding. With used at 13, two bytes of the word count as consumed.
    const int32_t consumed = int32_t(r.pointer - 8 + ((r.used + 7) >> 3) - h->currentChunk.data);
    ReturnChunk(h, sj, consumed);
    return MPV_SeekStartCode(sj);
}

int32_t LoopI(MpvHandle* h, SjObject* sj) {
    return MacroblockLoop(h, sj, 1);
}
int32_t LoopP(MpvHandle* h, SjObject* sj) {
    return MacroblockLoop(h, sj, 2);
}
int32_t LoopB(MpvHandle* h, SjObject* sj) {
    return MacroblockLoop(h, sj, 3);
}
int32_t LoopD(MpvHandle* h, SjObject* sj) {
    return MacroblockLoop(h, sj, 4);
}

// ---- Slices ----

struct SliceResult {
    // Counts for one slice, as differences from the handle's running totals. firstReached and
    // highestReached are -1 while no macroblock was reached.
    int32_t errors, resumed, clamped, firstReached, highestReached, complete;
};

// Reads the slice header, hands the rest to the picture's macroblock loop and reports what
// happened. The header and the loop each take their own chunk; firstBitOffset carries the bit
// position from one to the other.
void DecodeSlice(MpvHandle* h, SjObject* sj, SliceResult* out) {
    *out = SliceResult{0, 0, 0, -1, -1, 0};
    const int32_t errors = h->error.errorCount, resumed = h->error.resumedCount;
    h->clampedCount = 0;
    h->countdown = h->macroblockInterval;
    TakeChunk(h, sj);
    StartReader(h, h->currentChunk.data);
    const uint32_t code = Read(h->reader, 32);
    const int32_t v = int32_t(code & 0xFF);
    // The position starts one before the row, so that an increment of 1 lands on its first
    // macroblock. With v = 3 and 20 macroblocks per row the address starts at 39 and the first
    // macroblock is 40, at row 2, column 0.
    h->macroblockAddress = (v - 1) * h->picAtr.widthInMacroblocks - 1;
    h->macroblockRow = v - 1;
    h->macroblockColumn = -1;
    h->quantiserScale = int32_t(Read(h->reader, 5));
    MPV_ResetMotionVector(&h->forwardVector);
    MPV_ResetMotionVector(&h->backwardVector);
    MPV_ResetDcPredictors(h);
    // Each 1 bit announces one extra byte of slice information, which is skipped; a 0 bit ends the
    // header.
    while (Read(h->reader, 1)) {
        Skip(h->reader, 8);
        if (ReaderOffset(h) + ((h->reader.used & 7) ? 1 : 0) >= h->currentChunk.size) {
            // The slice runs to the end of the data: its bytes are dropped.
            VadSjChunk all{const_cast<uint8_t*>(h->currentChunk.data), uint32_t(h->currentChunk.size)};
            sj->ops->putChunk(sj, 0, &all);
            return;
        }
    }
    h->firstBitOffset = h->reader.used & 7;
    ReturnChunk(h, sj, ReaderOffset(h));
    if (h->macroblockLoop)
        h->macroblockLoop(h, sj);
    out->complete = h->macroblockAddress >= h->lastMacroblockAddress ? 1 : 0;
    out->errors = h->error.errorCount - errors;
    out->resumed = h->error.resumedCount - resumed;
    out->clamped = h->clampedCount;
    out->firstReached = h->firstReached;
    out->highestReached = h->highestReached;
}

// ---- Parallel slice groups (the worker pool's routines) ----

int32_t DecodeSliceGroup(MpvHandle* h, SjObject* sj, MpvSliceResult* out) {
    *out = MpvSliceResult{0, 0, 0, -1, -1, 0};
    int32_t code0 = 0;
    if (!(MPV_SeekStartCodeValue(sj, &code0) & kMpvClassSlice))
        return 0;
    h->firstReached = h->highestReached = -1;
    SliceResult r{};
    for (;;) {
        DecodeSlice(h, sj, &r);
        out->errors += r.errors;
        out->resumed += r.resumed;
        out->clamped += r.clamped;
        const int32_t n = r.errors + r.clamped;
        if (n) {
            h->error.errorCount += n;
            // With condition 1 at 0 the group ends at its first error or limited vector; otherwise
            // they are counted as resumed and decoding goes on.
            if (h->conditions[1] == 0)
                break;
            h->error.resumedCount += n;
        }
        if (r.complete || MpvStopRequested(h) || MPV_SkipToStartCode(h, -1, sj) != 0)
            break;
        int32_t code = 0;
        VadSjChunk c;
        // Takes the data and puts it straight back, to look at the start code without consuming
        // it.
        sj->ops->getChunk(sj, 1, 0x7fffffff, &c);
        sj->ops->ungetChunk(sj, 1, &c);
        if (c.size < 4)
            break;
        code = 0x100 + c.data[3];
        if (code != code0)
            break;
    }
    out->firstReached = r.firstReached;
    out->highestReached = r.highestReached;
    out->complete = r.complete;
    return out->complete;
}

MpvHandle* CloneHandleForWorker(MpvHandle* h, int32_t index) {
    // The seven slots after each handle hold its worker copies; the slot size is the pool's.
    MpvHandle* copy = MPV_GetHandleSlot(h, index);
    if (!copy)
        return nullptr;
    std::memcpy(static_cast<void*>(copy), h, sizeof *h);
    // After the byte copy the block pointers still lead into the original handle. They must be
    // rebuilt, or the worker would write its samples into the original's blocks.
    MPV_PrepareHandleBuffers(copy);
    // The copy must not start parallel work of its own; without a context its slices stay on the
    // thread that runs it.
    copy->sliceContext = nullptr;
    return copy;
}

void StopHandle(MpvHandle* h) {
    if (h)
        MpvSetStop(h, 1);
}

// Conceals from highest up to the macroblock before address by placing the handle at address and
// running the usual conceal routine, which finds the gap from these two values.
void ConcealUpTo(MpvHandle* h, int32_t highest, int32_t address) {
    h->highestReached = highest;
    h->macroblockAddress = address;
    const int32_t w = std::max(h->picAtr.widthInMacroblocks, 1);
    h->macroblockRow = address / w;
    h->macroblockColumn = address % w;
    h->concealRoutine(h);
}

constexpr MpvParallelRoutines kParallelRoutines = {DecodeSliceGroup, CloneHandleForWorker, StopHandle, ConcealUpTo};

// Decodes all slices of a picture, through the worker pool when a slice context exists and accepts
// the request, else one after another. The conceal routine and the reach marks must be set before
// either path, since worker handles are copied from this one.
int32_t DecodePictureSlices(MpvHandle* h, SjObject* sj) {
    const int32_t mode = h->conditions[12];
    h->concealRoutine = kConcealment[mode >= 0 && mode < 4 ? mode : 0];
    h->firstReached = h->highestReached = -1;
    ++h->pictureCount;
    if (auto* context = static_cast<MpvSliceContext*>(h->sliceContext)) {
        MPV_SetWorkerCpuMask(context, h->conditions[13]);
        MpvParallelRequest request{h, &kParallelRoutines, h->lastMacroblockAddress, 0, 0, 0, 0};
        const int32_t result = MPV_DecodeSlicesParallel(context, sj, &request);
        // A request left unhandled falls through to the serial loop below.
        if (request.handled) {
            h->error.errorCount += request.errors;
            h->error.resumedCount += request.resumed;
            h->frame.slicesDecoded = uint16_t(request.startCodes);
            return result;
        }
    }
    // 0x101 is the lowest slice start code. A code equal to the last is accepted, as a row may
    // hold several slices, but a lower one counts as an error and ends the picture: 0x101, 0x103,
    // 0x102 stops at the third.
    int32_t highest = 0x101, clampedTotal = 0;
    h->frame.slicesDecoded = 0;
    for (;;) {
        if (MpvStopRequested(h))
            return 0;
        const int32_t r = MPV_SkipToStartCode(h, -1, sj);
        if (r != 0)
            return MPV_ReportError(h, r);
        VadSjChunk c;
        sj->ops->getChunk(sj, 1, 0x7fffffff, &c);
        sj->ops->ungetChunk(sj, 1, &c);
        if (c.size < 4 || !(MPV_GetStartCodeClass(c.data) & kMpvClassSlice))
            break;
        const int32_t code = 0x100 + c.data[3];
        if (code < highest) {
            ++h->error.errorCount;
            break;
        }
        highest = code;
        ++h->frame.slicesDecoded;
        SliceResult result;
        DecodeSlice(h, sj, &result);
        clampedTotal += result.clamped;
        if (result.complete)
            break;
    }
    if (h->macroblockAddress != h->lastMacroblockAddress) {
        ++h->error.errorCount;
        // The position is set just behind the last macroblock, so the gap found runs to the end of
        // the picture and its missing part is concealed in one call.
        h->macroblockAddress = h->lastMacroblockAddress + 1;
        h->macroblockRow = h->picAtr.heightInMacroblocks;
        h->macroblockColumn = 0;
        h->concealRoutine(h);
    }
    h->error.errorCount += clampedTotal;
    return 0;
}

// Planes must be distinct and 128-byte aligned, with pitches that are positive multiples of 128 up
// to 16384.
bool PlanesValid(const MpvPlanes& p) {
    auto aligned = [](const uint8_t* q) { return q && (reinterpret_cast<uintptr_t>(q) & 127) == 0; };
    auto pitchOk = [](int32_t pitch) { return pitch > 0 && pitch <= 16384 && pitch % 128 == 0; };
    return aligned(p.y) && aligned(p.cb) && aligned(p.cr) && p.y != p.cb && p.y != p.cr && p.cb != p.cr &&
           pitchOk(p.lumaPitch) && pitchOk(p.chromaPitch);
}

// Indexed from the left by routine kind, reduced size, block set, row and picture type 0 to 4; the
// skipped table has just reduced size, row and type.
struct RoutineTables {
    MpvSkippedRoutine skipped[2][2][5];
    MpvRoutine routines[4][2][2][2][5]; // intra, forward, backward, bidirectional
};

RoutineTables g_routines;

constexpr MpvLoopRoutine kLoops[5] = {nullptr, LoopI, LoopP, LoopB, LoopD};

} // namespace

// Fills all entries with counting stubs, then sets the implemented ones. It must run before the
// getters are used, since the table starts out as null pointers.
void MPV_InitRoutineTables() {
    RoutineTables& t = g_routines;
    for (auto& set : t.skipped)
        for (auto& row : set)
            for (MpvSkippedRoutine& r : row)
                r = UnsupportedSkipped;
    for (auto& table : t.routines)
        for (auto& set : table)
            for (auto& block : set)
                for (auto& row : block)
                    for (MpvRoutine& r : row)
                        r = Unsupported;
    // Row 0 of the full-size set (the reduced set is not built: its entries keep the stub).
    t.skipped[0][0][1] = t.skipped[0][0][2] = CopySkipped;
    t.skipped[0][0][3] = RepeatSkipped;
    for (int block = 0; block < 2; ++block)
        for (int type = 1; type <= 4; ++type)
            t.routines[0][0][block][0][type] = ReconstructIntra;
    t.routines[1][0][0][0][2] = t.routines[1][0][0][0][3] = ReconstructForward;
    t.routines[2][0][0][0][3] = ReconstructBackward;
    t.routines[3][0][0][0][3] = ReconstructBidirectional;
    // Row 0 of the one-eighth set.
    t.skipped[1][0][1] = t.skipped[1][0][2] = CopySkippedReduced;
    t.skipped[1][0][3] = RepeatSkippedReduced;
    for (int block = 0; block < 2; ++block)
        for (int type = 1; type <= 4; ++type)
            t.routines[0][1][block][0][type] = ReconstructIntraReduced;
    t.routines[1][1][0][0][2] = t.routines[1][1][0][0][3] = ReconstructForwardReduced;
    t.routines[2][1][0][0][3] = ReconstructBackwardReduced;
    t.routines[3][1][0][0][3] = ReconstructBidirectionalReduced;
}

// Tables are numbered from 1. Indices out of range give the stub, so the result can be called
// without a test once the tables are filled.
MpvRoutine MPV_GetRoutine(int32_t table, int32_t reduced, int32_t block, int32_t row, int32_t type) {
    if (table < 1 || table > 4 || type < 0 || type >= 5)
        return Unsupported;
    return g_routines.routines[table - 1][reduced ? 1 : 0][block ? 1 : 0][row ? 1 : 0][type];
}

MpvSkippedRoutine MPV_GetSkippedRoutine(int32_t reduced, int32_t row, int32_t type) {
    if (type < 0 || type >= 5)
        return UnsupportedSkipped;
    return g_routines.skipped[reduced ? 1 : 0][row ? 1 : 0][type];
}

MpvLoopRoutine MPV_GetMacroblockLoop(int32_t type) {
    // Unlike the routine getters this returns null for a type without a loop, which MPV_DecodeFrm
    // uses to refuse the picture.
    return type >= 1 && type <= 4 ? kLoops[type] : nullptr;
}

// Points the transform and block context at buffers inside this same handle, so it has to run
// again on each copied handle. The tables pointer must be set before.
void MPV_PrepareHandleBuffers(MpvHandle* h) {
    for (int b = 0; b < 6; ++b)
        h->samplePointers[b] = h->sampleBlocks[b];
    h->transform.coefficients = h->coefficientBlocks[0];
    h->transform.outputs = h->samplePointers;
    h->transform.scratch = h->transformScratch;
    // The transform receives one pointer to all six blocks, so they have to be contiguous floats
    // without padding.
    static_assert(sizeof(MpvHandle::coefficientBlocks) == 6 * 64 * sizeof(float), "six blocks");
    const MpvVlcTables& t = *h->tables;
    DctBlockContext& c = h->blockContext;
    c.coefTable8 = t.coefTable8;
    c.coefLong[0] = t.coefLong10;
    c.coefLong[1] = t.coefLong12;
    c.coefLong[2] = t.coefLong13;
    c.coefLong[3] = t.coefLong14;
    c.coefLong[4] = t.coefLong15;
    c.coefLong[5] = t.coefLong16;
    c.bitMask16 = t.bitMask16;
    h->firstReached = h->highestReached = -1;
    h->dcPredictors[0] = h->dcPredictors[1] = h->dcPredictors[2] = 1024;
}

void MPV_ResetMotionVector(MpvMotionVectorRecord* record) {
    record->predH = record->predV = record->vectorH = record->vectorV = 0;
}

void MPV_ResetDcPredictors(MpvHandle* handle) {
    // 1024 is the MPEG-1 reset value, the mid level 128 times the DC step of 8.
    handle->dcPredictors[0] = handle->dcPredictors[1] = handle->dcPredictors[2] = 1024;
}

// Decodes one vector component as a difference from its predictor. A result of -1 means an invalid
// code; vector and predictor are then unchanged and no bits are consumed.
int32_t MPV_DecodeMotionVector(MpvHandle* h, MpvMotionVectorRecord* mv, int32_t* vector, int32_t* predictor) {
    DctBitReader& r = h->reader;
    const uint32_t v11 = Peek(r, 11);
    const uint16_t entry = v11 > 127 ? h->tables->motionCodeShort[v11 >> 6] : h->tables->motionCodeLong[v11];
    const int32_t code = int8_t(entry & 0xFF);
    if (code == 127)
        return -1;
    Skip(r, entry >> 8);
    if (code == 0) {
        *vector = *predictor;
    } else {
        int32_t delta = code;
        if (mv->rSize > 0) {
            const int32_t motionR = int32_t(Read(r, mv->rSize));
            delta = code * (1 << mv->rSize);
            // Example with rSize 2 and f 4: code 3 and motionR 1 give 3 * 4 - (4 - 1 - 1) = 10,
            // and code -3 gives -10.
            const int32_t c = mv->f - 1 - motionR;
            delta = code > 0 ? delta - c : delta + c;
        }
        const int32_t shift = std::clamp(mv->wrapShift, 0, 31);
        // Shifting up and back keeps the low bits with sign extension, which wraps the sum into
        // the coded range. With a shift of 25 the range is -64 to 63, so 60 + 10 = 70 becomes -58.
        const int32_t v = int32_t(uint32_t(*predictor + delta) << shift) >> shift;
        *predictor = v;
        *vector = v;
    }
    // Whole-sample vectors are doubled into the half-sample units that prediction uses. The
    // predictor stays in coded units, so the next difference is added to the right base.
    if (mv->fullPel)
        *vector = int32_t(uint32_t(*vector) << 1);
    return 0;
}

// Checks its arguments, picks the routines for this picture, decodes the slices and reports into
// the frame record. Error and resume counts are returned as increases over this call, since the
// handle's totals keep running.
int32_t MPV_DecodeFrm(MpvHandle* h, SjObject* sj, MpvFrame* frame) {
    if (!MpvIsInUse(h))
        return MPV_ReportError(nullptr, int32_t(kMpvErrFrameBadHandle));
    if (!frame || !PlanesValid(frame->destination))
        return MPV_ReportError(h, int32_t(kMpvErrFrameRecord));
    if (h->streamKind == 2)
        return MPV_DecodeFrameByPlugin(h, sj, frame);
    // A picture type without a macroblock loop (0, 5-7) is refused before any plane is touched.
    if (!MPV_GetMacroblockLoop(h->picAtr.pictureCodingType))
        return MPV_ReportError(h, int32_t(kMpvErrPictureType));
    const int32_t errors = h->error.errorCount, resumed = h->error.resumedCount;
    h->frame = *frame;
    h->output = frame->destination;
    // The routine set of condition 11 (0 means 1; values outside 0..2 act as 0): the float set
    // with the macroblock transform, or the integer set with the block transform.
    const int32_t set = h->conditions[11] == 2 ? 2 : 1;
    const int32_t saved = h->conditions[11];
    // The normalised value is in place just while the tables are selected; the caller's setting is
    // restored right after.
    h->conditions[11] = set;
    MPV_SelectPictureTables(h);
    h->conditions[11] = saved;
    h->scanOrder = h->tables->scanOrder[set];
    if (set == 2) {
        h->intraBlockDecoder = DecodeBlocksInteger;
        h->nonIntraBlockDecoder = DecodeBlocksIntegerNonIntra;
    } else {
        h->intraBlockDecoder = DecodeBlocksFloat;
        h->nonIntraBlockDecoder = DecodeBlocksFloatNonIntra;
        // At one-eighth size the transform is replaced by routines that keep each block's mean.
        // The integer set makes the same choice per block inside DecodeBlocks.
        h->blockTransform = h->conditions[10] ? StoreBlockMeansAll : DCT_IdctMacroblockAll;
        h->codedBlockTransform = h->conditions[10] ? StoreBlockMeansCoded : DCT_IdctMacroblock;
    }
    // Set anew for each picture, so that a B macroblock without direction flags does not repeat a
    // routine left from the picture before.
    h->lastPredictionRoutine = h->forwardRoutine;
    const int32_t result = DecodePictureSlices(h, sj);
    if (frame->attributes) {
        MpvPicAtr a = h->picAtr;
        if (h->conditions[10]) {
            // Sizes round up, so a partial block still counts: 180 gives 23. The change is made in
            // a copy, leaving the handle's attributes at full size.
            a.horizontalSize = (a.horizontalSize + 7) / 8;
            a.verticalSize = (a.verticalSize + 7) / 8;
        }
        // The attribute buffer must have room for 128 bytes; whatever the record does not cover
        // reads as zero.
        std::memset(frame->attributes, 0, 128);
        std::memcpy(frame->attributes, &a, sizeof a);
    }
    frame->errorIncrease = h->error.errorCount - errors;
    frame->resumedIncrease = h->error.resumedCount - resumed;
    frame->slicesDecoded = h->frame.slicesDecoded;
    return result;
}

// Decodes a picture from plain memory by wrapping it in a temporary joint. The consumed count is
// the size less what is left on the data line, so it has to be read before the joint is destroyed.
// If no joint can be created, consumed and frame are left untouched.
int32_t MPV_DecodeFrmMem(MpvHandle* h, const MpvChunk* data, int32_t* consumed, MpvFrame* frame) {
    SjObject* sj = SJMEM_Create(data->data, data->size);
    if (!sj)
        return -1;
    const int32_t result = MPV_DecodeFrm(h, sj, frame);
    if (consumed)
        *consumed = data->size - sj->ops->getNumData(sj, 1);
    sj->ops->destroy(sj);
    return result;
}

// Sets the stop flag, which the decoding loops test between macroblocks and between slices, so a
// macroblock in progress is still finished. The plugin and the worker pool are told separately.
int32_t MPV_RequestStop(MpvHandle* h) {
    if (!MpvIsInUse(h))
        return MPV_ReportError(nullptr, int32_t(kMpvErrStopBadHandle));
    MpvSetStop(h, 1);
    if (h->streamKind == 2)
        MPV_StopPlugin(h);
    if (h->sliceContext)
        MPV_AbortParallelSlices(static_cast<MpvSliceContext*>(h->sliceContext));
    return 0;
}

} // namespace Rediduduv
