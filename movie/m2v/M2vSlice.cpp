// Slices and macroblocks: the slice header, then macroblock after macroblock until a start code
// follows; each macroblock's address, type, motion and transform modes, quantiser, vectors and
// coded blocks, then its block decoder, transform and reconstruction.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "movie/m2v/M2vContext.h"
#include "movie/m2v/M2vTables.h"
#include "movie/m2v/blocks/M2vBitReader.h"

namespace Rediduduv {

namespace {

// Weight value by spatial_temporal_weight_code_table_index (1 to 3) and code, and the class of
// each weight value.
constexpr int32_t kM2vWeights[4][4] = {{0, 0, 0, 0}, {6, 3, 7, 4}, {2, 1, 5, 4}, {2, 5, 7, 4}};
// Indexed by a weight value of 0 to 8, not by a code. Table index 1 with code 2 gives weight 7,
// and so class 3.
constexpr int32_t kM2vWeightClass[9] = {0, 1, 2, 1, 1, 2, 3, 3, 4};

// The chunk is refreshed when this many bytes or fewer remain in it.
constexpr int32_t kM2vRefreshBytes = 2048;

// The macroblock_address_increment escape, 0000 0001 000.
constexpr uint32_t kM2vAddressEscapeCode = 8;

// Offset from the chunk's start of the byte holding the next unread bit, and that bit's place in it.
int32_t SliceByteOffset(const M2vBitReader& r, const MpvChunk& c) {
    // The byte that bitsUsed counts from lies 8 bytes before bitReadPtr. With 13 bits used, the
    // next unread bit is in the byte after that one, at place 13 & 7 = 5.
    return int32_t(r.bitReadPtr - 8 + (r.bitsUsed >> 3) - c.data);
}

// Every chunk taken here has to go back through ReturnSliceChunk before another is taken or the
// slice ends, or its bytes reach neither line.
void TakeSliceChunk(M2vDecodeState& d, SjObject* sj) {
    VadSjChunk c{};
    sj->ops->getChunk(sj, 1, 0x7fffffff, &c);
    d.sliceChunk = MpvChunk{c.data, int32_t(c.size)};
}

// The bytes before offset go to the consumed line, the rest back to the data line.
void ReturnSliceChunk(M2vDecodeState& d, SjObject* sj, int32_t offset) {
    VadSjChunk c{const_cast<uint8_t*>(d.sliceChunk.data), uint32_t(d.sliceChunk.size)};
    VadSjChunk head{}, tail{};
    // The reader can run past the chunk's end on zero bits, so offset may exceed the size.
    // Clamping then makes the whole chunk consumed and leaves an empty tail.
    VadSjChunk_Split(&c, uint32_t(std::clamp(offset, 0, d.sliceChunk.size)), &head, &tail);
    if (head.size)
        sj->ops->putChunk(sj, 0, &head);
    if (tail.size)
        sj->ops->ungetChunk(sj, 1, &tail);
}

// The reader at bit `bit` (0 to 7) of the chunk's byte `offset`.
M2vBitReader SliceReaderAt(const MpvChunk& c, int32_t offset, int32_t bit) {
    M2vBitReader r;
    r.Start(c.data + offset, c.data + c.size);
    if (bit)
        r.Skip(bit);
    return r;
}

// Has to run after each read of quantiserScaleCode, since the derived scale stays in force until
// the next code arrives.
void SetSliceQuantiserScale(M2vDecodeState& d) {
    d.quantiserScale = uint8_t(M2V_QuantiserScale(d.hp.qScaleType, d.hp.quantiserScaleCode));
}

} // namespace

void M2V_ResetDcPredictors(M2vContext* h) {
    h->d.dcPredictor[0] = h->d.dcPredictor[1] = h->d.dcPredictor[2] = h->d.intraDcReset;
}

// The decoded vectors are zeroed along with the predictors, so prediction that follows without
// newly read vectors works from zero motion and not from an earlier macroblock's.
void M2V_ResetMotionVectorPredictors(M2vContext* h) {
    for (int r = 0; r < 2; ++r)
        for (int s = 0; s < 2; ++s)
            for (int t = 0; t < 2; ++t)
                h->d.pmv[r][s][t] = h->d.vectors[r][s][t] = 0;
}

// Turns frame_motion_type into how many vectors to read and in which form: 1 is field-based, 2
// frame-based, 3 dual prime. It reads spatialTemporalWeightClass, so the macroblock's weights have
// to be settled first.
void M2V_SetFrameMotionFormat(M2vContext* h) {
    M2vDecodeState& d = h->d;
    switch (d.hp.frameMotionType) {
    case 1:
        d.motionType = 1;
        d.mvFormat = 1;
        d.dmv = 0;
        // Field prediction in a frame picture carries one vector per field, but classes 2 to 4
        // carry a single one.
        d.motionVectorCount = d.spatialTemporalWeightClass <= 1 ? 2 : 1;
        break;
    case 2:
        d.motionType = 0;
        d.mvFormat = 0;
        d.dmv = 0;
        d.motionVectorCount = 1;
        break;
    case 3:
        d.motionType = 2;
        d.mvFormat = 1;
        d.dmv = 1;
        d.motionVectorCount = 1;
        break;
    default: break;
    }
}

// The same codes mean other things in a field picture: 2 is 16x8 prediction, with one vector for
// the upper and one for the lower half, and a single field vector is the plain case.
void M2V_SetFieldMotionFormat(M2vContext* h) {
    M2vDecodeState& d = h->d;
    switch (d.hp.fieldMotionType) {
    case 1:
        d.motionType = 1;
        d.mvFormat = 1;
        d.dmv = 0;
        d.motionVectorCount = 1;
        break;
    case 2:
        d.motionType = 3;
        d.mvFormat = 1;
        d.dmv = 0;
        d.motionVectorCount = 2;
        break;
    case 3:
        d.motionType = 2;
        d.mvFormat = 1;
        d.dmv = 1;
        d.motionVectorCount = 1;
        break;
    default: break;
    }
}

void M2V_SetMotionVectorFormat(M2vContext* h) {
    if (h->d.hp.pictureStructure == 3)
        M2V_SetFrameMotionFormat(h);
    else
        M2V_SetFieldMotionFormat(h);
}

// Rebuilds one vector component from motion code, residual and predictor, then updates the
// predictor. With fCode 3, f is 4; code -5 and residual 2 give -((5 - 1) * 4 + 2 + 1) = -19. From
// a prediction of -50 that makes -69, below -64, so 128 is added and the result is 59.
void M2V_ReconstructVectorComponent(M2vContext* h, int32_t r, int32_t s, int32_t t) {
    M2vDecodeState& d = h->d;
    const M2vHeaderParams& hp = d.hp;
    // The clamp keeps the shift between 0 and 14 whatever the header held.
    const int32_t f = 1 << (std::clamp(hp.fCode[s][t], 1, 15) - 1);
    const int32_t code = hp.motionCode[r][s][t];
    int32_t delta = code;
    if (f != 1 && code != 0) {
        delta = (std::abs(code) - 1) * f + hp.motionResidual[r][s][t] + 1;
        if (code < 0)
            delta = -delta;
    }
    // Vertical predictors are kept in frame lines, while a field vector in a frame picture counts
    // field lines. The predictor is halved for use and the result doubled for storage: predictor 7
    // becomes 3, delta 2 gives vector 5, and 10 is stored.
    const bool halve = d.mvFormat == 1 && t == 1 && hp.pictureStructure == 3;
    const int32_t prediction = halve ? d.pmv[r][s][t] >> 1 : d.pmv[r][s][t];
    int32_t v = prediction + delta;
    // The legal range is -16 * f to 16 * f - 1. A valid code's delta is at most 16 * f in size, so
    // a single wrap is enough for any prediction already in that range.
    if (v < -16 * f)
        v += 32 * f;
    if (v > 16 * f - 1)
        v -= 32 * f;
    d.vectors[r][s][t] = v;
    // Shifted as unsigned because v may be negative.
    d.pmv[r][s][t] = halve ? int32_t(uint32_t(v) << 1) : v;
}

// Turns the pattern round so that bit i stands for block i; the pattern holds block 0 in its
// highest bit, 32. Pattern 40 (101000) marks blocks 0 and 2 and gives mask 5. Intra macroblocks
// have all six blocks coded and carry no need of a pattern.
void M2V_SetCodedBlockMask(M2vContext* h) {
    M2vDecodeState& d = h->d;
    const int32_t type = d.hp.macroblockType;
    if (type & 0x04) {
        d.blockMask = 63;
        return;
    }
    d.blockMask = 0;
    if (type & 0x08)
        for (int32_t i = 0; i < 6; ++i)
            if (d.hp.codedBlockPattern & (1 << (5 - i)))
                d.blockMask |= 1 << i;
}

// Decodes one macroblock from the position held in d. Returns 0 with the position past the
// macroblock, or -1 after adding to errorCount. Bits are read strictly in syntax order, and which
// fields are present depends on those read before, so the steps can't be reordered.
int32_t M2V_DecodeMacroblock(M2vContext* h) {
    M2vDecodeState& d = h->d;
    M2vHeaderParams& hp = d.hp;
    const M2vVlcTables& tables = M2V_GetVlcTables();
    M2vBitCache r(M2vBitReader::From(d));
    // Both are saved before they change: kind tells whether this is the slice's first macroblock,
    // and a0 is the address the increment starts from.
    const int32_t kind = d.lastHeaderKind, a0 = d.macroblockAddress;
    d.lastHeaderKind = kM2vKindMacroblock;
    const int32_t pictureType = hp.pictureCodingType;
    ++d.macroblocksOfType[std::clamp(pictureType, 0, 4)];
    // While the picture size is still zero, the limit checks and the divisions by mbWidth are left
    // out.
    const bool sized = d.mbWidth != 0 && d.mbHeight != 0;
    const int32_t total = d.mbWidth * d.mbHeight;
    auto fail = [&d] {
        ++d.errorCount;
        return -1;
    };

    // Address increment.
    while (r.Peek(11) == kM2vAddressEscapeCode) {
        r.Skip(11);
        hp.macroblockEscape = int32_t(kM2vAddressEscapeCode);
        // Each escape adds 33, so two escapes and an increment of 5 advance the address by 71.
        // Checking inside the loop stops a long run of escapes at the picture's end.
        d.macroblockAddress += 33;
        if (sized && d.macroblockAddress >= total)
            return fail();
    }
    const M2vShortEntry increment = tables.addressIncrement[r.Peek(kM2vAddressIncrementBits)];
    if (increment.value == kM2vAddressInvalid || increment.value == kM2vAddressStuffing ||
        increment.value == kM2vAddressEscape)
        return fail();
    r.Skip(increment.length);
    hp.macroblockAddressIncrement = increment.value;
    d.macroblockAddress += increment.value;
    if (sized && d.macroblockAddress >= total)
        return fail();
    // A slice stays within one macroblock row. Its first macroblock is exempt, since a0 is then
    // the address just before the row, which belongs to the row above.
    if (kind != kM2vKindSlice && d.mbWidth != 0 && d.macroblockAddress / d.mbWidth != a0 / d.mbWidth)
        return fail();

    // Skipped macroblocks before this one.
    if (kind != kM2vKindSlice && d.macroblockAddress > a0 + 1) {
        // With a0 at 10 and the new address 14, macroblocks 11 to 13 were skipped. The resets come
        // before the prediction, so in a P picture the skipped ones use zero vectors; in a B
        // picture the vectors stay as the previous macroblock left them. This also has to precede
        // the reads below, which overwrite that macroblock's modes.
        M2V_ResetDcPredictors(h);
        if (pictureType == 2)
            M2V_ResetMotionVectorPredictors(h);
        M2V_PredictSkippedRange(h, a0);
        M2V_MarkSkippedReached(h);
    }
    h->concealRoutine(h);
    if (d.mbWidth != 0) {
        d.macroblockRow = d.macroblockAddress / d.mbWidth;
        d.macroblockColumn = d.macroblockAddress % d.mbWidth;
    }

    // macroblock_type.
    const M2vShortEntry* typeTable;
    int32_t typeBits;
    // SNR scalability has one type table for all picture types; spatial scalability has one for
    // each. Table and bit count are chosen together, because the peeked bits index the table
    // directly.
    if (d.sequenceScalable == 1 && hp.scalableMode == 2) {
        typeTable = tables.typeSnr;
        typeBits = kM2vTypeSnrBits;
    } else if (d.sequenceScalable == 1 && hp.scalableMode == 1 && d.pictureSpatialScalable == 1 && pictureType >= 1 &&
               pictureType <= 3) {
        typeTable = pictureType == 1 ? tables.typeSpatialI : pictureType == 2 ? tables.typeSpatialP : tables.typeSpatialB;
        typeBits = pictureType == 1 ? kM2vTypeSpatialIBits : pictureType == 2 ? kM2vTypeSpatialPBits : kM2vTypeSpatialBBits;
    } else if (pictureType >= 1 && pictureType <= 3) {
        typeTable = pictureType == 1 ? tables.typeI : pictureType == 2 ? tables.typeP : tables.typeB;
        typeBits = pictureType == 1 ? kM2vTypeIBits : pictureType == 2 ? kM2vTypePBits : kM2vTypeBBits;
    } else {
        return fail(); // no macroblock_type without a picture type of 1 to 3
    }
    const M2vShortEntry typeEntry = typeTable[r.Peek(typeBits)];
    if (typeEntry.value == kM2vTypeInvalid)
        return fail();
    r.Skip(typeEntry.length);
    // The flags used below are 0x40 new quantiser, 0x20 forward vectors, 0x10 backward vectors,
    // 0x08 coded block pattern, 0x04 intra, and 0x02 and 0x01 for the spatial weights.
    const int32_t type = uint8_t(typeEntry.value);
    hp.macroblockType = type;
    const bool intra = (type & 0x04) != 0;

    // Predictor resets.
    if (!intra)
        M2V_ResetDcPredictors(h);
    // An intra macroblock with concealment vectors keeps the predictors, because those vectors are
    // coded against them.
    if (intra && hp.concealmentMotionVectors == 0)
        M2V_ResetMotionVectorPredictors(h);
    // A P macroblock that is neither intra nor forward predicted uses a zero vector into the field
    // of its own parity, which is 1 for a bottom field (structure 2).
    if (pictureType == 2 && !(type & 0x24)) {
        M2V_ResetMotionVectorPredictors(h);
        hp.motionVerticalFieldSelect[0][0] = hp.pictureStructure == 2 ? 1 : 0;
    }
    if (!(type & 0x08))
        hp.codedBlockPattern = 0;

    // Spatial-temporal weights.
    int32_t w;
    if (type & 0x02) {
        const int32_t index = hp.spatialTemporalWeightCodeTableIndex;
        if (index >= 1 && index <= 3) {
            hp.spatialTemporalWeightCode = int32_t(r.Read(2));
            w = kM2vWeights[index][hp.spatialTemporalWeightCode];
        } else {
            // Without a weight table no code is sent and weight 4, of class 1, applies.
            w = 4;
        }
    } else {
        // Flag 0x01 without a weight code means purely spatial prediction, weight 8 and class 4;
        // with neither flag the prediction is purely temporal.
        w = (type & 0x01) ? 8 : 0;
    }
    d.predictionWeight = w;
    d.spatialTemporalWeightClass = kM2vWeightClass[w];

    // Motion and transform modes, quantiser.
    const bool frame = hp.pictureStructure == 3;
    // Defaults for when no motion type is sent: frame-based in frame pictures, one field vector in
    // field pictures.
    hp.frameMotionType = 2;
    hp.fieldMotionType = 1;
    if (type & 0x30) {
        if (!frame)
            hp.fieldMotionType = int32_t(r.Read(2));
        else if (hp.framePredFrameDct == 0)
            hp.frameMotionType = int32_t(r.Read(2));
    }
    // Sets motionVectorCount, mvFormat and dmv, which steer the vector reads below.
    M2V_SetMotionVectorFormat(h);
    // The bit is present only for a frame picture that allows field transforms, and only when the
    // macroblock may have coefficients.
    hp.dctType = frame && hp.framePredFrameDct == 0 && (type & 0x0c) ? int32_t(r.Read(1)) : 0;
    if (type & 0x40) {
        hp.quantiserScaleCode = int32_t(r.Read(5));
        SetSliceQuantiserScale(d);
    }

    // Motion vectors: a failed look-up reads on with the invalid value and fails at the end.
    int32_t failures = 0;
    // Reads one vector, horizontal component first. Each component has its motion code, then a
    // residual of fCode - 1 bits unless fCode is 1 or the code is 0, then the dual-prime
    // difference if dmv is set.
    auto vector = [&](int32_t rr, int32_t s) {
        for (int32_t t = 0; t < 2; ++t) {
            const M2vShortEntry code = tables.motionCode[r.Peek(kM2vMotionCodeBits)];
            if (code.value == kM2vValueInvalid)
                ++failures;
            else
                r.Skip(code.length);
            hp.motionCode[rr][s][t] = code.value;
            const int32_t fCode = std::clamp(hp.fCode[s][t], 1, 15);
            if (fCode != 1 && code.value != 0)
                hp.motionResidual[rr][s][t] = int32_t(r.Read(fCode - 1));
            if (d.dmv == 1) {
                const M2vShortEntry dm = tables.dmvector[r.Peek(kM2vDmvectorBits)];
                if (dm.value == kM2vValueInvalid)
                    ++failures;
                else
                    r.Skip(dm.length);
                hp.dmvector[t] = dm.value;
            }
            M2V_ReconstructVectorComponent(h, rr, s, t);
        }
    };
    auto vectors = [&](int32_t s) {
        if (d.motionVectorCount == 1) {
            // The field select bit comes only with plain field vectors; frame vectors and dual
            // prime send none.
            if (d.mvFormat == 1 && d.dmv != 1)
                hp.motionVerticalFieldSelect[0][s] = int32_t(r.Read(1));
            vector(0, s);
            // A single vector also becomes the second predictor, so a later macroblock with two
            // vectors predicts both from it.
            d.pmv[1][s][0] = d.pmv[0][s][0];
            d.pmv[1][s][1] = d.pmv[0][s][1];
        } else {
            hp.motionVerticalFieldSelect[0][s] = int32_t(r.Read(1));
            vector(0, s);
            hp.motionVerticalFieldSelect[1][s] = int32_t(r.Read(1));
            vector(1, s);
        }
    };
    // Concealment vectors are read like forward ones although the type is intra, and a marker bit
    // follows them.
    const bool concealmentVectors = intra && hp.concealmentMotionVectors == 1;
    if ((type & 0x20) || concealmentVectors)
        vectors(0);
    if (type & 0x10)
        vectors(1);
    if (concealmentVectors)
        r.Skip(1); // marker bit
    if (type & 0x08) {
        const M2vShortEntry cbp = tables.codedBlockPattern[r.Peek(kM2vCodedBlockPatternBits)];
        if (cbp.value == kM2vValueInvalid)
            ++failures;
        else
            r.Skip(cbp.length);
        hp.codedBlockPattern = cbp.value;
    }
    // Every failed look-up counts as an error of its own. The invalid values stored above are not
    // used for reconstruction, because the slice ends on -1.
    if (failures) {
        d.errorCount += failures;
        return -1;
    }

    M2V_SetCodedBlockMask(h);
    // The block decoders receive only h, so the bit position has to be in d before they run.
    r.StoreTo(d);
    d.lastHeaderKind = kM2vKindBlock;
    if (d.blockMask == 0)
        return 0;
    if ((intra ? h->intraBlockDecoder : h->nonIntraBlockDecoder)(h) != 0)
        return fail();
    return 0;
}

// Decodes one slice from the joint's data line and hands back what it didn't use. The joint is
// left untouched when another header was due.
void M2V_DecodeSlice(M2vContext* h, SjObject* sj) {
    M2vDecodeState& d = h->d;
    M2vHeaderParams& hp = d.hp;
    d.lastHeaderKind = kM2vKindSlice;
    ++d.slicesOfType[std::clamp(hp.pictureCodingType, 0, 4)];
    d.errorFlag = 0;
    if ((d.expectedClass != 0 && d.expectedClass != kMpvClassSlice) || d.expectedExtension != 0) {
        ++d.errorCount;
        return;
    }
    // Nothing is predicted across slices, so damage in one slice's predictors ends with it.
    M2V_ResetDcPredictors(h);
    M2V_ResetMotionVectorPredictors(h);
    TakeSliceChunk(d, sj);
    // The reader starts at the chunk's first byte and reads zero bits past its end, so nothing
    // outside the data is read.
    M2vBitReader r = SliceReaderAt(d.sliceChunk, 0, 0);
    d.bitEndPtr = r.bitEndPtr;
    hp.sliceStartCode = int32_t(r.Read(32));
    // The start code's last byte numbers rows only up to 175, which is 2800 lines. Taller pictures
    // add three high bits: position 5 with extension 1 is row 5 + 128 - 1 = 132.
    const bool tall = d.verticalSize > 2800;
    if (tall)
        hp.sliceVerticalPositionExtension = int32_t(r.Read(3));
    if (d.sequenceScalable == 1 && hp.scalableMode == 0)
        hp.priorityBreakpoint = int32_t(r.Read(7));
    hp.quantiserScaleCode = int32_t(r.Read(5));
    SetSliceQuantiserScale(d);
    // A 1 here is the intra slice flag; a 0 is already the closing extra_bit_slice, which is read
    // after this block. Of several extra information bytes only the last is kept.
    if (r.Peek(1)) {
        hp.intraSliceFlag = int32_t(r.Read(1));
        hp.intraSlice = int32_t(r.Read(1));
        hp.sliceReservedBits = int32_t(r.Read(7));
        while (r.Peek(1)) {
            hp.extraBitSlice = int32_t(r.Read(1));
            hp.extraInformationSlice = int32_t(r.Read(8));
        }
    }
    hp.extraBitSlice = int32_t(r.Read(1));
    d.sliceVerticalPosition = hp.sliceStartCode & 0xff;
    d.macroblockRow = tall ? d.sliceVerticalPosition + 128 * hp.sliceVerticalPositionExtension - 1
                           : d.sliceVerticalPosition - 1;
    // One before the row's first macroblock, so that an increment of 1 lands on column 0. Position
    // 3 at 45 macroblocks a row gives row 2 and address 89, and the first macroblock is then 90.
    d.macroblockAddress = d.macroblockRow * d.mbWidth - 1;
    const bool sized = d.mbWidth != 0 && d.mbHeight != 0;
    const int32_t total = d.mbWidth * d.mbHeight;
    if (sized && d.macroblockAddress >= total) {
        ++d.errorCount;
    } else {
        bool refreshed = false;
        for (;;) {
            const int32_t offset = SliceByteOffset(r, d.sliceChunk);
            if (!refreshed && d.sliceChunk.size - offset <= kM2vRefreshBytes) {
                // A joint that hands its data out in pieces may have more behind this chunk.
                const int32_t bit = r.bitsUsed & 7;
                // If the new chunk ends where the old one did, nothing more was waiting, and
                // refreshed stops the exchange from being repeated for every remaining macroblock.
                const uint8_t* end = d.sliceChunk.data + d.sliceChunk.size;
                ReturnSliceChunk(d, sj, offset);
                TakeSliceChunk(d, sj);
                // Only whole bytes are given back as consumed, so the partly read byte now comes
                // first and its used bits are skipped again.
                r = SliceReaderAt(d.sliceChunk, 0, bit);
                d.bitEndPtr = r.bitEndPtr;
                refreshed = d.sliceChunk.data + d.sliceChunk.size == end;
            }
            r.StoreTo(d);
            const int32_t result = M2V_DecodeMacroblock(h);
            if (result == 0) {
                // Without coded blocks the transform's record still names the last coded ones.
                if (d.blockMask != 0)
                    h->idctRoutine(h);
                M2V_ReconstructMacroblock(h);
            }
            // The macroblock and its block decoder moved the position in d, so the local reader is
            // stale by now.
            r = M2vBitReader::From(d);
            if (result != 0 || M2V_IsStopRequested(h))
                break;
            // A start code prefix begins with 23 zero bits, which no macroblock does. Zero bits
            // read past the chunk's end stop the loop in the same way.
            if (r.Peek(23) == 0)
                break;
        }
        // Until the picture's last macroblock has been decoded, another slice has to follow; after
        // it any header may.
        d.expectedClass = sized && d.macroblockAddress != total - 1 ? kMpvClassSlice : 0;
        d.expectedExtension = 0;
    }
    // Start codes are byte-aligned, so a partly read byte counts as consumed: offset 512 with 3
    // bits used gives back everything from byte 513.
    ReturnSliceChunk(d, sj, SliceByteOffset(r, d.sliceChunk) + ((r.bitsUsed & 7) ? 1 : 0));
    if (d.errorFlag)
        ++d.errorCount;
}

} // namespace Rediduduv
