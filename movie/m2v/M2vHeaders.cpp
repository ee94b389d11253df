// The header side of the plug-in: the header loop over a stream joint, every header and extension
// reader, user data to its sinks and the picture buffer, the picture attribute record, the skip
// to the next picture, the stop request and the picture entry's checks and set-up.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "movie/m2v/M2vContext.h"
#include "movie/m2v/M2vTables.h"
#include "movie/mpv/MpvCodeLists.h"

namespace Rediduduv {

namespace {

// Reads MPEG-2 headers bit by bit into the header parameters and derives from them what slice
// decoding needs. M2V_DecodeHeaders clears an old stop request and runs M2V_ParseHeaders, which
// hands the stream's data to the reader for the start code found and consumes as far as that
// reader got. The readers share errorCount, the class and extension expected next, and
// lastHeaderKind, by which extensions are checked and user data is routed. Headers must be parsed
// before M2V_DecodePicture, which checks the caller's planes, prepares the decoding routines from
// the parsed state and starts the slices.
constexpr int32_t kWholeLine = 0x7fffffff;
constexpr int32_t kUserDataScanLimit = 0x100000;
// Indexed by chromaFormat: four luma blocks plus two, four or eight chroma blocks for 4:2:0, 4:2:2
// and 4:4:4.
constexpr int32_t kBlocksPerMacroblock[4] = {0, 6, 8, 12};
// Indexed by intraDcPrecision together with the next table. The product of the two entries is 1024
// at each step, such as 512 times 2 for precision 2.
constexpr int32_t kIntraDcReset[4] = {128, 256, 512, 1024};
constexpr int32_t kIntraDcMult[4] = {8, 4, 2, 1};
constexpr uint8_t kRepeatCount[8] = {0, 0, 1, 1, 0, 0, 2, 4};

// Bits of one header, most significant first, from its start code up to the end of the data it
// may read. Bits past the end read as 0 and mark the header cut.
struct HeaderBits {
    const uint8_t* start;
    const uint8_t* end;
    size_t bit = 0;
    bool cut = false;

    // An end before the start is taken as empty data, which keeps the available bit count from
    // wrapping round.
    HeaderBits(const uint8_t* p, const uint8_t* e) : start(p), end(e > p ? e : p) {}

    // Takes up to 32 bits, enough for a whole start code. The position keeps moving past the end,
    // so a reader needs no checks of its own and learns of the shortage through cut.
    int32_t Read(int32_t n) {
        uint32_t v = 0;
        const size_t available = size_t(end - start) * 8;
        for (int32_t i = 0; i < n; ++i, ++bit) {
            uint32_t b = 0;
            if (bit < available)
                b = (start[bit >> 3] >> (7 - (bit & 7))) & 1u;
            else
                cut = true;
            v = (v << 1) | b;
        }
        return int32_t(v);
    }
    // The byte after the last bit read, a partly read byte counting as read; never past the end.
    const uint8_t* Position() const { return std::min(start + (bit + 7) / 8, end); }
};

// Ends a reader: a cut header counts one error.
const uint8_t* Finish(M2vContext* h, const HeaderBits& bits) {
    // One error, however many bits were missing.
    if (bits.cut)
        ++h->d.errorCount;
    return bits.Position();
}

// The readers of sequence headers, sequence ends and user data: the expected class is another
// one, or an extension is expected.
void CheckOrder(M2vContext* h, int32_t cls) {
    // 0 means nothing in particular is expected. After a sequence header, for instance, an
    // extension is due, so a second sequence header counts one error here. Reading goes on
    // regardless.
    if ((h->d.expectedClass != 0 && h->d.expectedClass != cls) || h->d.expectedExtension != 0)
        ++h->d.errorCount;
}

// Values stay in the order they are sent, which is scan order; M2V_BuildRasterQuantMatrices
// rearranges them.
void ReadMatrix(HeaderBits& bits, int32_t* matrix) {
    for (int i = 0; i < 64; ++i)
        matrix[i] = bits.Read(8);
}

// Moves a chunk's first n bytes to the consumed line and gives the rest back to the data line.
void ConsumeChunk(SjObject* sj, VadSjChunk* c, uint32_t n) {
    VadSjChunk head, tail;
    VadSjChunk_Split(c, n, &head, &tail);
    // The front part is released as consumed, and the rest goes back so that the next search
    // starts right behind the header.
    sj->ops->putChunk(sj, 0, &head);
    sj->ops->ungetChunk(sj, 1, &tail);
}

void CopyToSink(SjObject* sj, const uint8_t* bytes, int32_t length) {
    int32_t done = 0;
    // A chunk is one unbroken piece and may be shorter than asked for, so a second pass fetches
    // the remainder: 100 bytes may go as 60 and 40. What two chunks cannot hold is dropped.
    for (int pass = 0; pass < 2 && done < length; ++pass) {
        VadSjChunk c;
        sj->ops->getChunk(sj, 0, length - done, &c);
        const int32_t n = int32_t(std::min<uint32_t>(c.size, uint32_t(length - done)));
        if (n > 0)
            std::memcpy(c.data, bytes + done, size_t(n));
        done += n;
        sj->ops->putChunk(sj, 1, &c);
        if (n == 0)
            break;
    }
}

} // namespace

// Runs at each sequence header before its load flags are read, so a matrix the header does not
// carry falls back to the default instead of keeping the previous sequence's values.
void M2V_SetDefaultQuantMatrices(M2vContext* h) {
    M2vHeaderParams& hp = h->d.hp;
    const uint8_t(&zigzag)[2][64] = M2V_GetScanTables();
    for (int i = 0; i < 64; ++i) {
        // Stored in scan order: scan position i holds the value of raster position zigzag[i].
        const int32_t intra = kMpvDefaultIntraMatrix[zigzag[0][i]];
        hp.intraQuantiserMatrix[i] = hp.chromaIntraQuantiserMatrix[i] = intra;
        hp.nonIntraQuantiserMatrix[i] = hp.chromaNonIntraQuantiserMatrix[i] = 16;
    }
}

// Called again whenever one of its inputs may have changed: after the sequence header, the
// sequence extension and the picture coding extension.
void M2V_ComputePictureSizes(M2vContext* h) {
    M2vDecodeState& d = h->d;
    // The extension supplies the bits above the lower 12: value 0 with extension 1 is 4096.
    d.horizontalSize = (d.hp.horizontalSizeExtension << 12) | d.hp.horizontalSizeValue;
    d.verticalSize = (d.hp.verticalSizeExtension << 12) | d.hp.verticalSizeValue;
    d.mbWidth = (d.horizontalSize + 15) / 16;
    if (d.hp.progressiveSequence == 1)
        d.mbHeight = (d.verticalSize + 15) / 16;
    else
        d.mbHeight = (d.verticalSize + 31) / 32 * (d.hp.pictureStructure == 3 ? 2 : 1);
    d.codedWidth = d.mbWidth * 16;
    d.codedHeight = d.mbHeight * 16;
    d.codedHalfWidth = d.codedWidth / 2;
    d.codedHalfHeight = d.codedHeight / 2;
}

// Turns the matrices from scan order into raster order. It uses the zigzag table even if the
// picture uses the alternate scan, because MPEG-2 sends matrices in zigzag order.
void M2V_BuildRasterQuantMatrices(M2vContext* h) {
    M2vDecodeState& d = h->d;
    const uint8_t* zigzag = M2V_GetScanTables()[0];
    for (int i = 0; i < 64; ++i) {
        d.intraQuantMatrix[zigzag[i]] = uint8_t(d.hp.intraQuantiserMatrix[i]);
        d.nonIntraQuantMatrix[zigzag[i]] = uint8_t(d.hp.nonIntraQuantiserMatrix[i]);
        d.chromaIntraQuantMatrix[zigzag[i]] = uint8_t(d.hp.chromaIntraQuantiserMatrix[i]);
        d.chromaNonIntraQuantMatrix[zigzag[i]] = uint8_t(d.hp.chromaNonIntraQuantiserMatrix[i]);
    }
    // Scan tables built from the earlier matrices no longer hold; 0 marks them as out of date.
    h->scanTables.quantiser = 0;
}

const uint8_t* M2V_DecodeSequenceHeader(M2vContext* h, const uint8_t* p, const uint8_t* end) {
    M2vDecodeState& d = h->d;
    M2vHeaderParams& hp = d.hp;
    d.lastHeaderKind = kM2vKindSequence;
    ++d.sequenceCount;
    // Display order keys start again with each sequence.
    d.anchorCount = d.bCount = d.displayOrderKey = 0;
    // Has to come before the new expectation is set below, as it judges this header by what the
    // previous one asked for.
    CheckOrder(h, kMpvClassSequence);
    M2V_SetDefaultQuantMatrices(h);
    HeaderBits bits(p, end);
    hp.sequenceStartCode = bits.Read(32);
    hp.horizontalSizeValue = bits.Read(12);
    hp.verticalSizeValue = bits.Read(12);
    hp.aspectRatioInformation = bits.Read(4);
    hp.frameRateCode = bits.Read(4);
    hp.bitRateValue = bits.Read(18);
    hp.markerBit = bits.Read(1);
    hp.vbvBufferSizeValue = bits.Read(10);
    hp.constrainedParametersFlag = bits.Read(1);
    hp.loadIntraQuantiserMatrix = bits.Read(1);
    if (hp.loadIntraQuantiserMatrix)
        ReadMatrix(bits, hp.intraQuantiserMatrix);
    hp.loadNonIntraQuantiserMatrix = bits.Read(1);
    if (hp.loadNonIntraQuantiserMatrix)
        ReadMatrix(bits, hp.nonIntraQuantiserMatrix);
    M2V_ComputePictureSizes(h);
    M2V_BuildRasterQuantMatrices(h);
    d.errorCount += (d.horizontalSize == 0) + (d.verticalSize == 0);
    // Valid codes run from 1 to 4 for the aspect ratio and from 1 to 8 for the frame rate.
    d.errorCount += hp.aspectRatioInformation == 0 || hp.aspectRatioInformation > 4;
    d.errorCount += hp.frameRateCode == 0 || hp.frameRateCode > 8;
    // MPEG-2 requires the sequence extension right after this header. If another header follows in
    // the same parse, its reader counts an error.
    d.expectedClass = kMpvClassExtension;
    d.expectedExtension = kM2vExtSequence;
    return Finish(h, bits);
}

const uint8_t* M2V_DecodeSequenceEnd(M2vContext* h, const uint8_t* p, const uint8_t* end) {
    M2vDecodeState& d = h->d;
    d.lastHeaderKind = kM2vKindSequence;
    ++d.sequenceEndCount;
    CheckOrder(h, kMpvClassSequenceEnd);
    HeaderBits bits(p, end);
    d.hp.sequenceEndCode = bits.Read(32);
    d.expectedClass = d.expectedExtension = 0;
    return Finish(h, bits);
}

// Leaves lastHeaderKind alone, so that the data is delivered under the header it follows.
const uint8_t* M2V_DecodeUserData(M2vContext* h, const uint8_t* p, const uint8_t* end) {
    M2vDecodeState& d = h->d;
    ++d.userDataCount;
    CheckOrder(h, kMpvClassUserData);
    HeaderBits bits(p, end);
    d.hp.userDataStartCode = bits.Read(32);
    if (bits.cut)
        return Finish(h, bits);
    // The bytes up to the next start code prefix, within the data and at most 1 MiB.
    const uint8_t* body = p + 4;
    const int32_t limit = int32_t(std::min<ptrdiff_t>(end - body, kUserDataScanLimit));
    int32_t n = 0;
    // A prefix is looked for only where three bytes remain; without one, the rest of the data
    // belongs to the user data, up to the limit. For 41 42 00 00 01 B8 after the start code, n
    // stops at 2.
    while (n < limit && !(n + 2 < int32_t(end - body) && body[n] == 0 && body[n + 1] == 0 && body[n + 2] == 1))
        ++n;
    // The delivered length includes the four bytes of the start code.
    M2V_DeliverUserData(h, p, n + 4);
    return body + n;
}

void M2V_DeliverUserData(M2vContext* h, const uint8_t* bytes, int32_t length) {
    const int32_t level = h->d.lastHeaderKind;
    // After slice data (kinds 4 to 6) there is no sink: such user data goes nowhere.
    if (level < 0 || level > 3)
        return;
    const M2vUserDataSink& sink = h->sinks[level];
    // The callback runs after the copy, so the bytes that fitted are already in the joint. Without
    // a joint it is not called.
    if (sink.joint) {
        CopyToSink(sink.joint, bytes, length);
        if (sink.callback)
            sink.callback(sink.argument, level);
    }
    if (level == kM2vKindPicture && h->userDataBuffer) {
        // The marker goes before each piece of user data from a second field, so a reader of the
        // shared buffer can tell the fields apart.
        if (h->d.secondField == 1)
            M2V_AppendUserData(h, kM2vSecondFieldMarker, 8);
        M2V_AppendUserData(h, bytes, length);
    }
}

// Cuts the data to the room left: with 100 bytes of space and 96 stored, an 8-byte marker keeps
// its first 4.
void M2V_AppendUserData(M2vContext* h, const uint8_t* bytes, int32_t length) {
    // A buffer made smaller than what it already holds takes nothing more.
    const int32_t room = h->userDataSize - h->userDataStored;
    const int32_t k = std::min(length, room);
    if (k <= 0 || !h->userDataBuffer)
        return;
    std::memcpy(h->userDataBuffer + h->userDataStored, bytes, size_t(k));
    h->userDataStored += k;
}

// Sets no expectation for the next header. Order keys restart here, so keys compare only within
// one group.
const uint8_t* M2V_DecodeGopHeader(M2vContext* h, const uint8_t* p, const uint8_t* end) {
    M2vDecodeState& d = h->d;
    M2vHeaderParams& hp = d.hp;
    d.lastHeaderKind = kM2vKindGop;
    ++d.gopCount;
    d.anchorCount = d.bCount = d.displayOrderKey = 0;
    CheckOrder(h, kMpvClassGop);
    HeaderBits bits(p, end);
    hp.gopStartCode = bits.Read(32);
    hp.dropFrameFlag = bits.Read(1);
    hp.timeCodeHours = bits.Read(5);
    hp.timeCodeMinutes = bits.Read(6);
    hp.markerBit = bits.Read(1);
    hp.timeCodeSeconds = bits.Read(6);
    hp.timeCodePictures = bits.Read(6);
    hp.closedGop = bits.Read(1);
    hp.brokenLink = bits.Read(1);
    return Finish(h, bits);
}

// Besides reading the fields, this gives the picture a key that sorts decoding order into display
// order. Decoded as I, P, B, B after a GOP header, the keys are 0x10000, 0x20000, 0x10001 and
// 0x10002, which sort to I, B, B, P.
const uint8_t* M2V_DecodePictureHeader(M2vContext* h, const uint8_t* p, const uint8_t* end) {
    M2vDecodeState& d = h->d;
    M2vHeaderParams& hp = d.hp;
    d.lastHeaderKind = kM2vKindPicture;
    ++d.pictureHeaderCount;
    CheckOrder(h, kMpvClassPicture);
    HeaderBits bits(p, end);
    hp.pictureStartCode = bits.Read(32);
    hp.temporalReference = bits.Read(10);
    hp.pictureCodingType = bits.Read(3);
    hp.vbvDelay = bits.Read(16);
    const int32_t type = hp.pictureCodingType;
    // The type is counted as an error but still handled: it falls into the B branch below for its
    // order key.
    if (type == 0 || type >= 4)
        ++d.errorCount;
    if (type == 1 || type == 2) {
        ++d.anchorCount;
        d.bCount = 0;
        d.displayOrderKey = d.anchorCount << 16;
    } else {
        ++d.bCount;
        // A B picture is shown before the anchor decoded last, hence the key of the anchor before
        // that one, plus a running number.
        d.displayOrderKey = ((d.anchorCount - 1) << 16) | d.bCount;
    }
    if (type == 2 || type == 3) {
        hp.fullPelForwardVector = bits.Read(1);
        hp.forwardFCode = bits.Read(3);
    }
    if (type == 3) {
        hp.fullPelBackwardVector = bits.Read(1);
        hp.backwardFCode = bits.Read(3);
    }
    // Extra information: bounded by the data, since a cut header reads 0 and ends the loop.
    hp.extraBitPicture = bits.Read(1);
    while (hp.extraBitPicture == 1) {
        hp.extraInformationPicture = bits.Read(8);
        hp.extraBitPicture = bits.Read(1);
    }
    // The type has three bits and can reach 7; values above 4 are kept out of the array.
    if (type <= 4)
        ++d.picturesOfType[type];
    // Each picture header in MPEG-2 must be followed by its picture coding extension.
    d.expectedClass = kMpvClassExtension;
    d.expectedExtension = kM2vExtPictureCoding;
    return Finish(h, bits);
}

// The number of offsets is not in the stream but follows from how many times the picture is
// displayed: one per progressive frame shown or per field shown. An interlaced frame picture with
// repeatFirstField has 3. The picture coding extension must therefore have been read first.
void M2V_CountFrameCentreOffsets(M2vContext* h) {
    const M2vHeaderParams& hp = h->d.hp;
    int32_t n;
    if (hp.progressiveSequence == 1)
        n = hp.repeatFirstField == 1 ? (hp.topFieldFirst == 1 ? 3 : 2) : 1;
    else if (hp.pictureStructure == 1 || hp.pictureStructure == 2)
        n = 1;
    else
        n = hp.repeatFirstField == 1 ? 3 : 2;
    h->d.hp.frameCentreOffsetCount = n;
}

// Derives the decoding state that depends on the picture coding extension, so it has to run after
// all its fields are read.
void M2V_ApplyPictureCodingExtension(M2vContext* h) {
    M2vDecodeState& d = h->d;
    if (d.hp.pictureStructure == 3) {
        d.fieldPictureCount = 0;
        d.secondField = 0;
    } else {
        ++d.fieldPictureCount;
        // Field pictures since the last frame picture are taken in pairs: the first gives 0, the
        // second 1, the third 0 again. A frame picture restarts the pairing.
        d.secondField = (d.fieldPictureCount - 1) % 2;
    }
    const int32_t precision = d.hp.intraDcPrecision & 3;
    d.intraDcReset = kIntraDcReset[precision];
    d.intraDcMult = kIntraDcMult[precision];
    // The slice decoder gets its own copy of the chosen scan; the tables derived from the old one
    // are marked out of date.
    std::memcpy(d.scanTable, M2V_GetScanTables()[d.hp.alternateScan ? 1 : 0], 64);
    h->scanTables.quantiser = 0;
}

// Checks an extension twice, against what was expected and against the kind of header it follows,
// and then reads its fields. Errors do not stop the reading; M2V_ParseHeaders acts on them
// afterwards.
const uint8_t* M2V_DecodeExtension(M2vContext* h, const uint8_t* p, const uint8_t* end) {
    M2vDecodeState& d = h->d;
    M2vHeaderParams& hp = d.hp;
    ++d.extensionCount;
    HeaderBits bits(p, end);
    hp.extensionStartCode = bits.Read(32);
    const int32_t id = bits.Read(4);
    hp.extensionStartCodeIdentifier = id;
    // This test counts a single error even if both the class and the identifier differ.
    if ((d.expectedClass != 0 && d.expectedClass != kMpvClassExtension) ||
        (d.expectedExtension != 0 && d.expectedExtension != id))
        ++d.errorCount;
    switch (id) {
    case kM2vExtSequence:
    case kM2vExtSequenceDisplay:
    case kM2vExtSequenceScalable:
        // Sequence extensions belong after a sequence header; the picture ones below need a
        // picture header before them.
        d.errorCount += d.lastHeaderKind != kM2vKindSequence;
        break;
    case kM2vExtQuantMatrix:
    case kM2vExtCopyright:
    case kM2vExtPictureDisplay:
    case kM2vExtPictureCoding:
    case kM2vExtPictureSpatialScalable:
    case kM2vExtPictureTemporalScalable:
        d.errorCount += d.lastHeaderKind != kM2vKindPicture;
        break;
    default:
        ++d.errorCount; // reserved: nothing more is read
        break;
    }
    switch (id) {
    case kM2vExtSequence:
        hp.profileAndLevelIndication = bits.Read(8);
        hp.progressiveSequence = bits.Read(1);
        hp.chromaFormat = bits.Read(2);
        hp.horizontalSizeExtension = bits.Read(2);
        hp.verticalSizeExtension = bits.Read(2);
        hp.bitRateExtension = bits.Read(12);
        hp.markerBit = bits.Read(1);
        hp.vbvBufferSizeExtension = bits.Read(8);
        hp.lowDelay = bits.Read(1);
        hp.frameRateExtensionN = bits.Read(2);
        hp.frameRateExtensionD = bits.Read(5);
        // The replaced value keeps the block count and later set-up in step with 4:2:0, while the
        // error makes M2V_ParseHeaders return -2.
        if (hp.chromaFormat != 1) {
            hp.chromaFormat = 1; // only 4:2:0 is decoded
            ++d.errorCount;
        }
        d.blocksPerMacroblock = kBlocksPerMacroblock[hp.chromaFormat];
        M2V_ComputePictureSizes(h);
        // Both fields are upper bits over the sequence header's values. A bit rate extension of 1
        // over value 0 gives 262144.
        d.bitRate = (hp.bitRateExtension << 18) | hp.bitRateValue;
        d.vbvBufferSize = (hp.vbvBufferSizeExtension << 10) | hp.vbvBufferSizeValue;
        break;
    case kM2vExtSequenceDisplay:
        hp.videoFormat = bits.Read(3);
        hp.colourDescription = bits.Read(1);
        if (hp.colourDescription == 1) {
            hp.colourPrimaries = bits.Read(8);
            hp.transferCharacteristics = bits.Read(8);
            hp.matrixCoefficients = bits.Read(8);
        }
        hp.displayHorizontalSize = bits.Read(14);
        hp.markerBit = bits.Read(1);
        hp.displayVerticalSize = bits.Read(14);
        break;
    case kM2vExtQuantMatrix:
        // Assignment and test in one: the flag is stored, and a matrix whose flag is 0 keeps its
        // current values.
        if ((hp.loadIntraQuantiserMatrix = bits.Read(1)))
            ReadMatrix(bits, hp.intraQuantiserMatrix);
        if ((hp.loadNonIntraQuantiserMatrix = bits.Read(1)))
            ReadMatrix(bits, hp.nonIntraQuantiserMatrix);
        if ((hp.loadChromaIntraQuantiserMatrix = bits.Read(1)))
            ReadMatrix(bits, hp.chromaIntraQuantiserMatrix);
        if ((hp.loadChromaNonIntraQuantiserMatrix = bits.Read(1)))
            ReadMatrix(bits, hp.chromaNonIntraQuantiserMatrix);
        M2V_BuildRasterQuantMatrices(h);
        break;
    case kM2vExtCopyright:
        hp.copyrightFlag = bits.Read(1);
        hp.copyrightIdentifier = bits.Read(8);
        hp.originalOrCopy = bits.Read(1);
        hp.copyrightReservedBits = bits.Read(7);
        hp.markerBit = bits.Read(1);
        hp.copyrightNumber1 = bits.Read(20);
        hp.markerBit = bits.Read(1);
        hp.copyrightNumber2 = bits.Read(22);
        hp.markerBit = bits.Read(1);
        hp.copyrightNumber3 = bits.Read(22);
        break;
    case kM2vExtSequenceScalable:
        d.sequenceScalable = 1;
        hp.scalableMode = bits.Read(2);
        hp.layerId = bits.Read(4);
        // Modes 1 and 3, spatial and temporal scalability, are the two that carry further fields.
        if (hp.scalableMode == 1) {
            hp.lowerLayerPredictionHorizontalSize = bits.Read(14);
            hp.markerBit = bits.Read(1);
            hp.lowerLayerPredictionVerticalSize = bits.Read(14);
            hp.horizontalSubsamplingFactorM = bits.Read(5);
            hp.horizontalSubsamplingFactorN = bits.Read(5);
            hp.verticalSubsamplingFactorM = bits.Read(5);
            hp.verticalSubsamplingFactorN = bits.Read(5);
        } else if (hp.scalableMode == 3) {
            hp.pictureMuxEnable = bits.Read(1);
            if (hp.pictureMuxEnable == 1)
                hp.muxToProgressiveSequence = bits.Read(1);
            hp.pictureMuxOrder = bits.Read(3);
            hp.pictureMuxFactor = bits.Read(3);
        }
        break;
    case kM2vExtPictureDisplay:
        // Must come before the loop, which reads as many offset pairs as it finds.
        M2V_CountFrameCentreOffsets(h);
        for (int32_t i = 0; i < hp.frameCentreOffsetCount; ++i) {
            hp.frameCentreHorizontalOffset[i] = bits.Read(16);
            hp.markerBit = bits.Read(1);
            hp.frameCentreVerticalOffset[i] = bits.Read(16);
            hp.markerBit = bits.Read(1);
        }
        break;
    case kM2vExtPictureCoding:
        hp.fCode[0][0] = bits.Read(4);
        hp.fCode[0][1] = bits.Read(4);
        hp.fCode[1][0] = bits.Read(4);
        hp.fCode[1][1] = bits.Read(4);
        hp.intraDcPrecision = bits.Read(2);
        hp.pictureStructure = bits.Read(2);
        hp.topFieldFirst = bits.Read(1);
        hp.framePredFrameDct = bits.Read(1);
        hp.concealmentMotionVectors = bits.Read(1);
        hp.qScaleType = bits.Read(1);
        hp.intraVlcFormat = bits.Read(1);
        hp.alternateScan = bits.Read(1);
        hp.repeatFirstField = bits.Read(1);
        hp.chroma420Type = bits.Read(1);
        hp.progressiveFrame = bits.Read(1);
        hp.compositeDisplayFlag = bits.Read(1);
        if (hp.compositeDisplayFlag == 1) {
            hp.vAxis = bits.Read(1);
            hp.fieldSequence = bits.Read(3);
            hp.subCarrier = bits.Read(1);
            hp.burstAmplitude = bits.Read(7);
            hp.subCarrierPhase = bits.Read(8);
        }
        // pictureStructure has just been read, and the macroblock height depends on it: a field
        // picture has half the rows of a frame picture.
        M2V_ComputePictureSizes(h);
        M2V_ApplyPictureCodingExtension(h);
        // Tested after M2V_ApplyPictureCodingExtension, which sets secondField. The clearing comes
        // ahead of the picture's user data, as that follows this extension.
        if (d.secondField != 1)
            h->userDataStored = 0; // both fields of a frame gather into one buffer
        break;
    case kM2vExtPictureSpatialScalable:
        d.pictureSpatialScalable = 1;
        hp.lowerLayerTemporalReference = bits.Read(10);
        hp.markerBit = bits.Read(1);
        hp.lowerLayerHorizontalOffset = bits.Read(15);
        hp.markerBit = bits.Read(1);
        hp.lowerLayerVerticalOffset = bits.Read(15);
        hp.spatialTemporalWeightCodeTableIndex = bits.Read(2);
        hp.lowerLayerProgressiveFrame = bits.Read(1);
        hp.lowerLayerDeinterlacedFieldSelect = bits.Read(1);
        break;
    case kM2vExtPictureTemporalScalable:
        hp.referenceSelectCode = bits.Read(2);
        hp.forwardTemporalReference = bits.Read(10);
        hp.markerBit = bits.Read(1);
        hp.backwardTemporalReference = bits.Read(10);
        break;
    default:
        break;
    }
    // Any extension ends the expectation, the right one or not, so further extensions may follow
    // freely.
    d.expectedClass = d.expectedExtension = 0;
    return Finish(h, bits);
}

// The record as it stands when no header has supplied values; -1 and 0xFF stand for unknown.
// M2V_BuildPicAtr does not build on these defaults but starts from zero and writes the same fields
// itself.
void M2V_ResetPicAtr(MpvPicAtr* a) {
    *a = MpvPicAtr{};
    a->plugin15 = 3; // picture_structure
    a->plugin16 = 1; // chroma_format
    a->plugin18 = 1; // fixed 1
    a->plugin21 = a->plugin22 = -1;
    a->plugin24[0] = 1; // progressive_frame
    a->aspectRatio = 1;
    a->plugin32[0] = 0xFF; // profile_and_level_indication
    a->plugin32[2] = 0xFF; // low_delay
    a->plugin32[3] = 0xFF; // video_format
    for (uint8_t& b : a->plugin37)
        b = 0xFF; // colour_primaries, transfer_characteristics, matrix_coefficients
}

// Called only after headers parsed without error, so after a failed parse the record still
// describes the earlier picture.
void M2V_BuildPicAtr(M2vContext* h) {
    const M2vDecodeState& d = h->d;
    const M2vHeaderParams& hp = d.hp;
    MpvPicAtr& a = h->picAtr;
    a = MpvPicAtr{};
    a.horizontalSize = d.horizontalSize;
    a.verticalSize = d.verticalSize;
    a.widthInMacroblocks = d.mbWidth;
    a.heightInMacroblocks = d.mbHeight;
    a.frameRateCode = hp.frameRateCode;
    a.temporalReference = hp.temporalReference;
    a.pictureCodingType = hp.pictureCodingType;
    a.dropFrameFlag = hp.dropFrameFlag;
    a.timeCodeHours = hp.timeCodeHours;
    a.timeCodeMinutes = hp.timeCodeMinutes;
    a.timeCodeSeconds = hp.timeCodeSeconds;
    a.timeCodePictures = hp.timeCodePictures;
    a.gopCount = d.gopCount;
    a.sequenceCount = d.sequenceCount;
    a.plugin15 = hp.pictureStructure;
    a.plugin16 = hp.chromaFormat;
    a.plugin17 = 0;
    a.plugin18 = 1;
    a.bitRate = d.bitRate;
    a.vbvBufferSize = d.vbvBufferSize;
    // A 14-bit size is at most 16383 and fits the 16-bit field.
    a.plugin21 = int16_t(hp.displayHorizontalSize);
    a.plugin22 = int16_t(hp.displayVerticalSize);
    // Counts the extra fields shown. In a progressive sequence repeatFirstField with topFieldFirst
    // gives index 7 and 4 extra fields, two whole frames; without topFieldFirst it is index 6 and
    // 2. In an interlaced sequence indexes 2 and 3 give 1.
    a.plugin23 = kRepeatCount[(4 * hp.progressiveSequence + 2 * hp.repeatFirstField + hp.topFieldFirst) & 7];
    a.plugin24[0] = uint8_t(hp.progressiveFrame);
    a.plugin24[1] = uint8_t(hp.topFieldFirst);
    a.plugin24[2] = uint8_t(hp.repeatFirstField);
    a.plugin27 = uint8_t(d.secondField);
    a.aspectRatio = uint8_t(hp.aspectRatioInformation);
    a.constrainedParameters = uint8_t(hp.constrainedParametersFlag);
    a.plugin30[0] = uint8_t(hp.frameRateExtensionN);
    a.plugin30[1] = uint8_t(hp.frameRateExtensionD);
    a.plugin32[0] = uint8_t(hp.profileAndLevelIndication);
    a.plugin32[1] = uint8_t(hp.progressiveSequence);
    a.plugin32[2] = uint8_t(hp.lowDelay);
    a.plugin32[3] = uint8_t(hp.videoFormat);
    a.plugin36 = uint8_t(hp.colourDescription);
    a.plugin37[0] = uint8_t(hp.colourPrimaries);
    a.plugin37[1] = uint8_t(hp.transferCharacteristics);
    a.plugin37[2] = uint8_t(hp.matrixCoefficients);
    a.displayOrderKey = d.displayOrderKey;
}

// Reads headers until a slice, a reserved start code, the end of the start codes or an error.
// Returns -2 if errors were counted and 0 otherwise, also when no start code was found.
int32_t M2V_ParseHeaders(M2vContext* h, SjObject* sj) {
    M2vDecodeState& d = h->d;
    d.errorCount = d.recoverableCount = 0;
    // An expectation does not outlast a call: a header that ended the previous parse has no claim
    // on the first one here.
    d.expectedClass = d.expectedExtension = 0;
    for (;;) {
        const int32_t cls = MPV_SeekStartCode(sj);
        if (cls == 0)
            break;
        VadSjChunk c;
        // Asks for all the data; the readers treat the end of the chunk as the end of the data.
        sj->ops->getChunk(sj, 1, kWholeLine, &c);
        const uint8_t* p = c.data;
        const uint8_t* end = c.data + c.size;
        const uint8_t* next = nullptr;
        switch (cls) {
        case kMpvClassPicture: next = M2V_DecodePictureHeader(h, p, end); break;
        case kMpvClassGop: next = M2V_DecodeGopHeader(h, p, end); break;
        case kMpvClassExtension: next = M2V_DecodeExtension(h, p, end); break;
        case kMpvClassUserData: next = M2V_DecodeUserData(h, p, end); break;
        case kMpvClassSequence: next = M2V_DecodeSequenceHeader(h, p, end); break;
        case kMpvClassSequenceEnd: next = M2V_DecodeSequenceEnd(h, p, end); break;
        default: break;
        }
        if (!next) {
            // A slice or a reserved start code: the stream stays at it.
            sj->ops->ungetChunk(sj, 1, &c);
            break;
        }
        // A header with errors is consumed as well, so the next call starts behind it instead of
        // meeting it again.
        ConsumeChunk(sj, &c, uint32_t(next - p));
        if (d.errorCount != 0)
            break;
    }
    d.errorTotal += d.errorCount;
    d.recoverableTotal += d.recoverableCount;
    return d.errorCount != 0 ? -2 : 0;
}

int32_t M2V_DecodeHeaders(M2vContext* h, SjObject* sj) {
    // A handle that fails the check is not touched further, so the error is reported without it.
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrHeadersBadHandle));
    // A stop request ends the picture it was made for; the next picture's headers clear it.
    std::atomic_ref<int32_t>(h->stopFlag).store(0, std::memory_order_relaxed);
    const int32_t r = M2V_ParseHeaders(h, sj);
    if (r == 0)
        M2V_BuildPicAtr(h);
    return r;
}

// Leaves the stream at the next picture, GOP, sequence or sequence end code without consuming it.
// Slices, extensions and user data on the way are passed over.
int32_t M2V_SkipToPicture(M2vContext* h, SjObject* sj) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrSkipBadHandle));
    int32_t result;
    for (;;) {
        const int32_t cls = MPV_SeekStartCode(sj);
        if (cls == 0) {
            result = int32_t(kM2vErrNoPictureStart);
            break;
        }
        if (cls & (kMpvClassPicture | kMpvClassGop | kMpvClassSequence | kMpvClassSequenceEnd)) {
            result = 0;
            break;
        }
        // Stepping over the start code itself keeps the search from finding the same one for ever.
        // If fewer than four bytes can be consumed, the data has run out.
        if (MPV_ConsumeBytes(sj, 1, 4) < 4) {
            result = int32_t(kM2vErrNoPictureStart);
            break;
        }
    }
    return M2V_ReportError(h, result);
}

// The flag is written atomically so that another thread may ask while a picture decodes. It stays
// set until the next M2V_DecodeHeaders.
int32_t M2V_RequestStop(M2vContext* h) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrStopBadHandle));
    std::atomic_ref<int32_t>(h->stopFlag).store(1, std::memory_order_relaxed);
    return 0;
}

namespace {

bool PlaneOk(const uint8_t* p) {
    return p && reinterpret_cast<uintptr_t>(p) % 128 == 0;
}

// A pitch that is a multiple of 128 keeps every line as aligned as the first one, which PlaneOk
// checks.
bool PitchOk(int16_t pitch) {
    return pitch > 0 && pitch <= 0x4000 && pitch % 128 == 0;
}

} // namespace

// Decodes one picture into the caller's planes. A return of 0 says only that the arguments were
// accepted; decoding errors are reported through the counts in the frame record.
int32_t M2V_DecodePicture(M2vContext* h, SjObject* sj, MpvFrame* frame) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrPictureBadHandle));
    const MpvPlanes* out = frame ? &frame->destination : nullptr;
    // The three planes must also differ, since a shared one would be overwritten by another
    // component.
    if (!out || !PlaneOk(out->y) || !PlaneOk(out->cb) || !PlaneOk(out->cr) || out->y == out->cb ||
        out->y == out->cr || out->cb == out->cr || !PitchOk(out->lumaPitch) || !PitchOk(out->chromaPitch))
        return M2V_ReportError(h, int32_t(kM2vErrFrameRecord));
    // Decoding works on the handle's copy of the record; the results are written back to the
    // caller's at the end.
    h->frame = *frame;
    h->frame.slicesDecoded = 0;
    h->framePlanes = frame->destination;
    // The handle's counters run across pictures, so the caller is given the difference.
    const int32_t errorsBefore = h->error.errorCount, resumedBefore = h->error.resumedCount;
    h->d.dcOnly = h->conditions[10];
    h->scanTables.quantiser = 0; // the headers may have changed the scan or the matrices
    M2V_SelectPredictionRoutine(h);
    M2V_PreparePictureReconstruction(h);
    M2V_PrepareIdct(h);
    M2V_SelectBlockDecoders(h);
    // A field picture of a progressive sequence has as many field macroblock rows as the frame
    // has frame rows, twice the lines the caller's planes hold: it is counted, not decoded.
    const int32_t structure = h->d.hp.pictureStructure;
    // Without a stream no slice is decoded, yet the picture still counts in picturesDecoded.
    if (sj) {
        if (structure < 1 || structure > 3 || (structure != 3 && h->d.hp.progressiveSequence == 1))
            ++h->error.errorCount;
        else
            M2V_DecodePictureSlices(h, sj);
    }
    frame->errorIncrease = h->error.errorCount - errorsBefore;
    frame->resumedIncrease = h->error.resumedCount - resumedBefore;
    frame->slicesDecoded = h->frame.slicesDecoded;
    // Raised after the slices, because M2V_ConcealRange relies on finding 0 here during the first
    // picture.
    ++h->d.picturesDecoded;
    return 0;
}

} // namespace Rediduduv
