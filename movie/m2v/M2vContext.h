// The MPEG-2 decoder plug-in of the MPEG video decoder: its decoding context (one per handle,
// with seven worker copies behind it in the pool), the library and handle operations that fill
// MPV's plug-in table, the header readers and the per-picture routine choices. Plain functions
// over contexts; results are int32 status codes (0 success, 0xff05xxxx plug-in errors, -2 a
// header pass that counted an error). The plug-in allocates nothing: MPV hands it the work area.
#pragma once

#include <atomic>
#include <cstdint>

#include "movie/dct/DctLibrary.h"
#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvSlicePool.h"

namespace Rediduduv {

// Status codes.
enum : uint32_t {
    kM2vErrDestroyBadHandle = 0xff050201,
    kM2vErrSetCondBadHandle = 0xff050202,
    kM2vErrSetCallbackBadHandle = 0xff050203,
    kM2vErrGetErrorRecordBadHandle = 0xff050204,
    kM2vErrPictureBadHandle = 0xff050209,
    kM2vErrSkipBadHandle = 0xff05020a,
    kM2vErrHeadersBadHandle = 0xff05020c,
    kM2vErrBitRateBadHandle = 0xff05020d,
    kM2vErrGopFlagsBadHandle = 0xff05020e,
    kM2vErrVbvBadHandle = 0xff05020f,
    kM2vErrStopBadHandle = 0xff050210,
    // Ours: a condition index outside 0..15, a user-data level outside 0..3, or a null handle
    // given to an operation that does not validate its handle; nothing is written.
    kM2vErrBadArgument = 0xff050211,
    // Ours: M2V_Init with a count that is not a positive multiple of 8, or without 128 bytes of
    // work area; no handles are made.
    kM2vErrInitArguments = 0xff050212,
    kM2vErrFrameRecord = 0xff050306,
    kM2vErrNoPictureStart = 0xff030305,
};

// Size of one pool slot and the pool's alignment.
inline constexpr int32_t kM2vContextBytes = 8192;
inline constexpr int32_t kM2vAlignment = 128;

// Header kinds (the last one read).
enum : int32_t {
    kM2vKindSequence = 1,
    kM2vKindGop = 2,
    kM2vKindPicture = 3,
    kM2vKindSlice = 4,
    kM2vKindMacroblock = 5,
    kM2vKindBlock = 6,
};

// extension_start_code_identifier values.
enum : int32_t {
    kM2vExtSequence = 1,
    kM2vExtSequenceDisplay = 2,
    kM2vExtQuantMatrix = 3,
    kM2vExtCopyright = 4,
    kM2vExtSequenceScalable = 5,
    kM2vExtPictureDisplay = 7,
    kM2vExtPictureCoding = 8,
    kM2vExtPictureSpatialScalable = 9,
    kM2vExtPictureTemporalScalable = 10,
};

struct M2vContext;
using M2vRoutine = void (*)(M2vContext* h);
using M2vBlockDecoder = int32_t (*)(M2vContext* h);
// Reconstruction of the macroblock at luma position (x, y).
using M2vReconstructRoutine = void (*)(M2vContext* h, int32_t x, int32_t y);
// One block prediction: reference planes and field into output planes and field, with the line
// shifts of reference and output (0 whole lines, 1 every other line), the block's luma size and
// position, the vector in half samples and the mode (0 store, 1 average).
using M2vPredictRoutine = void (*)(M2vContext* h, const MpvPlanes& ref, int32_t refField, const MpvPlanes& out,
                                   int32_t outField, int32_t refShift, int32_t outShift, int32_t width,
                                   int32_t height, int32_t x, int32_t y, int32_t mvx, int32_t mvy, int32_t mode);

// A range of macroblocks to conceal, start to end - 1, kept while a parallel picture decodes.
struct M2vGap {
    int32_t start, end;
    int32_t macroblockType; // the directions a B picture's gap is predicted in
};
inline constexpr int32_t kM2vMaxGaps = 24;

// The syntax elements of every header, each holding its bits as an unsigned number.
struct M2vHeaderParams {
    // sequence_header
    int32_t sequenceStartCode, horizontalSizeValue, verticalSizeValue, aspectRatioInformation, frameRateCode;
    int32_t bitRateValue, markerBit, vbvBufferSizeValue, constrainedParametersFlag;
    int32_t loadIntraQuantiserMatrix, intraQuantiserMatrix[64];
    int32_t loadNonIntraQuantiserMatrix, nonIntraQuantiserMatrix[64];
    int32_t sequenceEndCode, userDataStartCode, extensionStartCode;
    int32_t frameCentreOffsetCount;
    int32_t extensionStartCodeIdentifier;
    // sequence_extension
    int32_t profileAndLevelIndication, progressiveSequence, chromaFormat, horizontalSizeExtension;
    int32_t verticalSizeExtension, bitRateExtension, vbvBufferSizeExtension, lowDelay;
    int32_t frameRateExtensionN, frameRateExtensionD;
    // sequence_display_extension
    int32_t videoFormat, colourDescription, colourPrimaries, transferCharacteristics, matrixCoefficients;
    int32_t displayHorizontalSize, displayVerticalSize;
    // sequence_scalable_extension
    int32_t scalableMode, layerId, lowerLayerPredictionHorizontalSize, lowerLayerPredictionVerticalSize;
    int32_t horizontalSubsamplingFactorM, horizontalSubsamplingFactorN, verticalSubsamplingFactorM;
    int32_t verticalSubsamplingFactorN, pictureMuxEnable, muxToProgressiveSequence, pictureMuxOrder;
    int32_t pictureMuxFactor;
    // group_of_pictures_header
    int32_t gopStartCode, dropFrameFlag, timeCodeHours, timeCodeMinutes, timeCodeSeconds, timeCodePictures;
    int32_t closedGop, brokenLink;
    // picture_header
    int32_t pictureStartCode, temporalReference, pictureCodingType, vbvDelay, fullPelForwardVector;
    int32_t forwardFCode, fullPelBackwardVector, backwardFCode, extraBitPicture, extraInformationPicture;
    // picture_coding_extension
    int32_t fCode[2][2], intraDcPrecision, pictureStructure, topFieldFirst, framePredFrameDct;
    int32_t concealmentMotionVectors, qScaleType, intraVlcFormat, alternateScan, repeatFirstField;
    int32_t chroma420Type, progressiveFrame, compositeDisplayFlag, vAxis, fieldSequence, subCarrier;
    int32_t burstAmplitude, subCarrierPhase;
    // quant_matrix_extension, chroma part
    int32_t loadChromaIntraQuantiserMatrix, chromaIntraQuantiserMatrix[64];
    int32_t loadChromaNonIntraQuantiserMatrix, chromaNonIntraQuantiserMatrix[64];
    // picture_display_extension
    int32_t frameCentreHorizontalOffset[3], frameCentreVerticalOffset[3];
    // picture_temporal_scalable_extension
    int32_t referenceSelectCode, forwardTemporalReference, backwardTemporalReference;
    // picture_spatial_scalable_extension
    int32_t lowerLayerTemporalReference, lowerLayerHorizontalOffset, lowerLayerVerticalOffset;
    int32_t spatialTemporalWeightCodeTableIndex, lowerLayerProgressiveFrame, lowerLayerDeinterlacedFieldSelect;
    // copyright_extension
    int32_t copyrightFlag, copyrightIdentifier, originalOrCopy, copyrightReservedBits;
    int32_t copyrightNumber1, copyrightNumber2, copyrightNumber3;
    // slice
    int32_t sliceStartCode, sliceVerticalPositionExtension, priorityBreakpoint, quantiserScaleCode;
    int32_t intraSliceFlag, intraSlice, sliceReservedBits, extraBitSlice, extraInformationSlice;
    // macroblock
    int32_t macroblockEscape, macroblockAddressIncrement, macroblockType, spatialTemporalWeightCode;
    int32_t frameMotionType, fieldMotionType, dctType, motionVerticalFieldSelect[2][2];
    int32_t motionCode[2][2][2], motionResidual[2][2][2], dmvector[2], codedBlockPattern;
};

// What a handle's creation clears: the header parameters, the values derived from them, the
// per-picture tables, the motion, plane, bit-reader and bookkeeping state, and the routine slots.
struct M2vDecodeState {
    M2vHeaderParams hp;
    // Derived values.
    int32_t horizontalSize, verticalSize, mbWidth, mbHeight, bitRate, vbvBufferSize;
    int32_t sliceVerticalPosition, macroblockAddress, macroblockRow, macroblockColumn;
    int32_t expectedClass, expectedExtension;
    int32_t sequenceScalable, pictureSpatialScalable;
    int32_t blocksPerMacroblock, blockMask;
    int32_t intraDcReset, dcPredictor[3], intraDcMult;
    // Per-picture byte tables.
    uint8_t scanTable[64];
    uint8_t quantiserScale;
    uint8_t intraQuantMatrix[64], nonIntraQuantMatrix[64], chromaIntraQuantMatrix[64];
    uint8_t chromaNonIntraQuantMatrix[64];
    // Macroblock motion state.
    int32_t errorFlag, spatialTemporalWeightClass, motionVectorCount, motionType, mvFormat, dmv;
    int32_t pmv[2][2][2], vectors[2][2][2];
    int32_t codedWidth, codedHeight, codedHalfWidth, codedHalfHeight;
    int32_t secondField, fieldPictureCount, predictionWeight;
    // Picture planes.
    MpvPlanes secondReference, forwardReference, outputPlanes;
    int8_t coefBlockLastIndex[6]; // the integer decoders' per-block results (0: DC only)
    // Slice bit reader.
    int32_t bitsUsed;
    uint32_t bitWord, bitNextWord;
    const uint8_t* bitReadPtr;
    const uint8_t* bitEndPtr; // the end of the picture's data: refills past it read zero bytes
    // Bookkeeping.
    int32_t lastHeaderKind, firstMacroblock, lastMacroblock;
    int32_t sequenceCount, sequenceEndCount, userDataCount, extensionCount, gopCount, pictureHeaderCount;
    int32_t picturesOfType[5], slicesOfType[5], macroblocksOfType[5], codedBlocksOfType[5];
    int32_t errorCount, recoverableCount, errorTotal, recoverableTotal;
    int32_t anchorCount, bCount, displayOrderKey;
    int32_t picturesDecoded;
    // The current slice's chunk, the picture's DC-only flag, reconstruction and prediction slots.
    MpvChunk sliceChunk;
    int32_t dcOnly;
    M2vReconstructRoutine reconstructionRoutine;
    M2vPredictRoutine predictionRoutine;
};

struct M2vUserDataSink {
    SjObject* joint;
    MpvUserDataCallback callback;
    void* argument;
};

// The block decoders' tables by scan position: each position's matrix weight times the
// quantiser, and its float-transform slot and prescale. Rebuilt by the decoders when `quantiser`
// (the quantiser plus 1) differs from the current one; 0 after the scan or matrices change.
struct M2vScanTables {
    alignas(16) int16_t weights[2][64]; // [0] non-intra, [1] intra
    alignas(16) float scale[64];
    int8_t position[64];
    int32_t quantiser;
};

struct alignas(kM2vAlignment) M2vContext {
    M2vDecodeState d;
    // Block and transform work.
    alignas(16) float floatCoefBlocks[6][64];
    alignas(16) int16_t intCoefBlocks[6][64];
    alignas(16) int16_t idctOutBlocks[6][64];
    int16_t* coefBlockPtrs[6];
    DctMacroblockRecord dctWork;
    M2vScanTables scanTables;
    // Handle fields.
    int32_t state; // 1 free, 2 in use
    MpvErrorRecord error;
    int32_t conditions[16];
    int32_t macroblockInterval;
    MpvMacroblockCallback macroblockCallback;
    void* macroblockArgument;
    MpvPicAtr picAtr;
    MpvFrame frame;       // the caller's record of the picture being decoded
    MpvPlanes framePlanes; // its output planes and pitches
    int32_t stopFlag;
    M2vRoutine idctRoutine;
    M2vBlockDecoder intraBlockDecoder, nonIntraBlockDecoder;
    M2vRoutine concealRoutine;
    M2vUserDataSink sinks[4];
    uint8_t* userDataBuffer;
    int32_t userDataSize, userDataStored;
    void* workerPool;
    // Concealment of a parallel picture: each context keeps its gaps, and the handle conceals
    // them all in address order after the join, so the result equals the serial one.
    int32_t deferConcealment;
    int32_t gapCount;
    M2vGap gaps[kM2vMaxGaps];
    uint32_t workerSlots; // worker contexts copied for the current picture (bit i: slot i)
    // The macroblock type each slice row left behind, by row: a gap between rows is predicted in
    // the directions the serial order would have left. Workers write their own rows' entries
    // of the handle's table.
    uint8_t* rowEndTypes;
    uint8_t rowEndTypeTable[256];
};
static_assert(sizeof(M2vContext) <= kM2vContextBytes, "a context fills one pool slot of 8192 bytes");
static_assert(alignof(M2vContext) == kM2vAlignment);

// The stop flag: written by whichever thread asks for a stop, read by the decoding loops.
inline bool M2V_IsStopRequested(M2vContext* h) {
    return std::atomic_ref<int32_t>(h->stopFlag).load(std::memory_order_relaxed) != 0;
}

// Registration and the engine's attachment.
void M2V_RegisterPlugin();
void vadMvPly_AttachMpeg2Decoder();
int32_t vadMvPly_IsMpeg2Attached();

// Library.
int32_t M2V_Init(int32_t count, void* work, int32_t size);
void M2V_Finish();
const char* M2V_GetVersionString();
int32_t M2V_GetHandleCount();
M2vContext* M2V_GetContext(int32_t index); // pool slot (handles are every eighth), or null

// Handles and conditions.
M2vContext* M2V_Create(void* workerPool);
int32_t M2V_Destroy(M2vContext* h);
int32_t M2V_CheckHandle(const M2vContext* h);
int32_t M2V_SetCond(M2vContext* h, int32_t index, int32_t value);
int32_t M2V_GetDefaultCond(int32_t index);
void M2V_ResetHandle(M2vContext* h);
void M2V_ResetDecodeState(M2vContext* h);

// Error record.
int32_t M2V_ReportError(M2vContext* h, int32_t code);
int32_t M2V_SetErrorCallback(M2vContext* h, MpvErrorCallback callback, void* argument);
int32_t M2V_GetErrorRecord(M2vContext* h, MpvErrorRecord* out);
void M2V_ClearLibraryErrorRecord();
const MpvErrorRecord& M2V_GetLibraryErrorRecord();
void M2V_SetLibraryErrorCallback(MpvErrorCallback callback, void* argument);

// Small operations of the table.
int32_t M2V_GetBitRate(M2vContext* h, int32_t* out);
int32_t M2V_GetGopFlags(M2vContext* h, int32_t* closedGop, int32_t* brokenLink);
int32_t M2V_GetVbvParams(M2vContext* h, int32_t* size, int32_t* delay, int32_t* third);
int32_t M2V_IsMpeg2Stream(const uint8_t* buffer, int32_t length);
int32_t M2V_SetMacroblockCallback(M2vContext* h, int32_t interval, MpvMacroblockCallback callback, void* argument);
int32_t M2V_SetUserDataSink(M2vContext* h, int32_t level, SjObject* sj, MpvUserDataCallback callback,
                            void* argument);
int32_t M2V_SetUserDataBuffer(M2vContext* h, uint8_t* buffer, int32_t size);
int32_t M2V_GetUserData(M2vContext* h, uint8_t** buffer, int32_t* stored);
int32_t M2V_GetPicAtr(M2vContext* h, uint8_t out[128]);

// Headers. Each reader takes the position of its start code's first byte and the end of the data
// it may read; bits past the end read as 0 and count one error. It returns the position after
// what it read (a partly read byte counts as read), never past the end.
int32_t M2V_DecodeHeaders(M2vContext* h, SjObject* sj);
int32_t M2V_ParseHeaders(M2vContext* h, SjObject* sj);
const uint8_t* M2V_DecodeSequenceHeader(M2vContext* h, const uint8_t* p, const uint8_t* end);
const uint8_t* M2V_DecodeSequenceEnd(M2vContext* h, const uint8_t* p, const uint8_t* end);
const uint8_t* M2V_DecodeUserData(M2vContext* h, const uint8_t* p, const uint8_t* end);
const uint8_t* M2V_DecodeGopHeader(M2vContext* h, const uint8_t* p, const uint8_t* end);
const uint8_t* M2V_DecodePictureHeader(M2vContext* h, const uint8_t* p, const uint8_t* end);
const uint8_t* M2V_DecodeExtension(M2vContext* h, const uint8_t* p, const uint8_t* end);
void M2V_CountFrameCentreOffsets(M2vContext* h);
void M2V_ApplyPictureCodingExtension(M2vContext* h);
void M2V_DeliverUserData(M2vContext* h, const uint8_t* bytes, int32_t length);
void M2V_AppendUserData(M2vContext* h, const uint8_t* bytes, int32_t length);
void M2V_SetDefaultQuantMatrices(M2vContext* h);
void M2V_ComputePictureSizes(M2vContext* h);
void M2V_BuildRasterQuantMatrices(M2vContext* h);
void M2V_BuildPicAtr(M2vContext* h);
void M2V_ResetPicAtr(MpvPicAtr* record);
int32_t M2V_SkipToPicture(M2vContext* h, SjObject* sj);
int32_t M2V_RequestStop(M2vContext* h);
int32_t M2V_DecodePicture(M2vContext* h, SjObject* sj, MpvFrame* frame);

// The 8 bytes put before a second field's user data: a user data start code and "2nd".
inline constexpr uint8_t kM2vSecondFieldMarker[8] = {0, 0, 1, 0xB2, 0x32, 0x6E, 0x64, 0};

// Transform and block-decoder choice, per picture.
enum class M2vIdctChoice { DcOnly, Sse2, Float };
// The choice for conditions 10 and 11 and the processor's SSE and SSE2.
M2vIdctChoice M2V_ChooseIdct(int32_t condition10, int32_t condition11, bool sse, bool sse2);
void M2V_SelectIdctRoutine(M2vContext* h);
void M2V_SetBlockPointers(M2vContext* h);
void M2V_PrepareIdct(M2vContext* h);
int32_t M2V_IsSse2IdctSelected(const M2vContext* h);
int32_t M2V_IsFloatIdctSelected(const M2vContext* h);
void M2V_SelectBlockDecoders(M2vContext* h);
M2vContext* M2V_InitHandleIdct(M2vContext* h);
void M2V_IdctDcOnly(M2vContext* h);
void M2V_IdctSse2(M2vContext* h);
void M2V_IdctFloat(M2vContext* h);

// Slices and macroblocks.
void M2V_DecodeSlice(M2vContext* h, SjObject* sj);
int32_t M2V_DecodeMacroblock(M2vContext* h);
void M2V_ResetDcPredictors(M2vContext* h);
void M2V_ResetMotionVectorPredictors(M2vContext* h);
void M2V_SetMotionVectorFormat(M2vContext* h);
void M2V_SetFrameMotionFormat(M2vContext* h);
void M2V_SetFieldMotionFormat(M2vContext* h);
void M2V_ReconstructVectorComponent(M2vContext* h, int32_t r, int32_t s, int32_t t);
void M2V_SetCodedBlockMask(M2vContext* h);

// Prediction and reconstruction.
void M2V_SelectPredictionRoutine(M2vContext* h);
void M2V_PreparePictureReconstruction(M2vContext* h);
void M2V_SelectReconstructionRoutine(M2vContext* h);
void M2V_SetPicturePlanes(M2vContext* h);
void M2V_ReconstructMacroblock(M2vContext* h);
void M2V_PredictMacroblock(M2vContext* h, int32_t x, int32_t y);
// Predicts macroblocks a + 1 to the current address - 1 as skipped ones.
void M2V_PredictSkippedRange(M2vContext* h, int32_t a);
void M2V_DualPrimeVectors(const M2vContext* h, int32_t out[4], int32_t mvx, int32_t mvy);
void M2V_PredictBlock(M2vContext* h, const MpvPlanes& ref, int32_t refField, const MpvPlanes& out, int32_t outField,
                      int32_t refShift, int32_t outShift, int32_t width, int32_t height, int32_t x, int32_t y,
                      int32_t mvx, int32_t mvy, int32_t mode);
void M2V_PredictBlockDcOnly(M2vContext* h, const MpvPlanes& ref, int32_t refField, const MpvPlanes& out,
                            int32_t outField, int32_t refShift, int32_t outShift, int32_t width, int32_t height,
                            int32_t x, int32_t y, int32_t mvx, int32_t mvy, int32_t mode);
void M2V_ReconstructFrameMacroblock(M2vContext* h, int32_t x, int32_t y);
void M2V_ReconstructFieldMacroblock(M2vContext* h, int32_t x, int32_t y);
void M2V_ReconstructDcOnlyMacroblock(M2vContext* h, int32_t x, int32_t y);

// Slice dispatch and concealment.
void M2V_DecodePictureSlices(M2vContext* h, SjObject* sj);
void M2V_DecodeOneSlice(M2vContext* h, SjObject* sj, MpvSliceResult* result);
int32_t M2V_SliceRowJob(M2vContext* h, SjObject* sj, MpvSliceResult* result);
M2vContext* M2V_CreateWorkerContext(M2vContext* h, int32_t i);
void M2V_StopWorkerContext(M2vContext* h);
void M2V_ConcealGap(M2vContext* h, int32_t lastReached, int32_t nextFirst);
void M2V_BeginPictureConcealment(M2vContext* h);
int32_t M2V_TakeMissingRange(M2vContext* h);
void M2V_MarkSkippedReached(M2vContext* h);
void M2V_ConcealNone(M2vContext* h);
void M2V_ConcealMissing(M2vContext* h);
void M2V_MarkMissing(M2vContext* h);
void M2V_ConcealAndMarkMissing(M2vContext* h);
// Conceal or mark macroblocks start to end - 1.
void M2V_ConcealRange(M2vContext* h, int32_t start, int32_t end);
void M2V_ConcealRangeSpatial(M2vContext* h, int32_t start, int32_t end);
void M2V_MarkRange(M2vContext* h, int32_t start, int32_t end);

// The block decoders of the two pairs.
int32_t M2V_DecodeIntraBlocksFloat(M2vContext* h);
int32_t M2V_DecodeInterBlocksFloat(M2vContext* h);
int32_t M2V_DecodeIntraBlocksInt(M2vContext* h);
int32_t M2V_DecodeInterBlocksInt(M2vContext* h);

} // namespace Rediduduv
