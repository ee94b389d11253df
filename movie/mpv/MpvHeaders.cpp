// Sequence, group-of-pictures, picture, extension and user-data headers, read from a stream joint
// into the handle up to the first slice.
#include <algorithm>
#include <cstring>

#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvPlugin.h"
#include "movie/mpv/MpvSlicePool.h"

namespace Rediduduv {

namespace {

// Bits most significant first; past the end of the chunk every bit reads 0, so a header cut
// short never reads outside the caller's data.
struct BitReader {
    // The reader borrows these bytes and keeps no copy, so it must not outlive the chunk it was
    // built from.
    const uint8_t* data;
    int32_t size;
    // Counted in 64 bits and allowed to run beyond the data, so reading on after a cut-off header
    // stays well defined.
    int64_t bit = 0;
    // Collects n bits, 32 at most, into the low end of the result. With the cursor at bit 10, the
    // next bit comes from byte 1 after a right shift of 5.
    uint32_t Read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            const int64_t byte = bit >> 3;
            const uint32_t b = byte < size ? (data[byte] >> (7 - (bit & 7))) & 1u : 0u;
            v = (v << 1) | b;
        }
        return v;
    }
    // True as soon as the last byte has been used up, even if no read has gone past it yet.
    bool AtEnd() const { return (bit >> 3) >= size; }
    // Bytes read, rounded up, never beyond the chunk.
    uint32_t Consumed() const { return uint32_t(std::min<int64_t>((bit + 7) >> 3, size)); }
};

// Takes the whole data line as the handle's current chunk.
VadSjChunk TakeLine(MpvHandle* handle, SjObject* sj) {
    // The chunk is out of the stream until the caller gives it back, so every reader must end with
    // Finish or with ungetChunk. The chunk also stays noted in the handle as currentChunk.
    VadSjChunk c;
    sj->ops->getChunk(sj, 1, 0x7fffffff, &c);
    handle->currentChunk = MpvChunk{c.data, int32_t(c.size)};
    return c;
}

// A header's bits after its own 32-bit start code.
BitReader AfterStartCode(const VadSjChunk& c) {
    BitReader r{c.data, int32_t(c.size)};
    r.Read(32);
    return r;
}

void Finish(SjObject* sj, VadSjChunk* c, uint32_t consumed) {
    VadSjChunk head, tail;
    VadSjChunk_Split(c, std::min(consumed, c->size), &head, &tail);
    sj->ops->putChunk(sj, 0, &head);
    sj->ops->ungetChunk(sj, 1, &tail);
}

// Set 2 is taken only when asked for; any other value, such as 0 or 3, gives set 1, so the result
// can index the tables directly.
int32_t CoefficientSet(const MpvHandle* handle) {
    const int32_t set = handle->conditions[11];
    return set == 2 ? 2 : 1;
}

// Display keys start again from here, so keys are comparable only between two resets.
void ResetCounters(MpvHandle* handle) {
    handle->anchorCount = 0;
    handle->bCount = 0;
    handle->picAtr.displayOrderKey = 0;
}

void ReadSequenceHeader(MpvHandle* handle, SjObject* sj) {
    VadSjChunk c = TakeLine(handle, sj);
    BitReader r = AfterStartCode(c);
    MpvPicAtr& a = handle->picAtr;
    handle->headerLevel = 1;
    // Cleared because these two values come from tags in the user data after a sequence header;
    // values from an earlier sequence must not carry over into one without tags.
    handle->stcCode[0] = 0;
    handle->dcPrecision = 0;
    const int32_t set = CoefficientSet(handle);
    // Must be set before the matrices below, which are stored through it.
    handle->scanOrder = handle->tables->scanOrder[set];
    ++a.sequenceCount;
    ResetCounters(handle);
    a.horizontalSize = int32_t(r.Read(12));
    a.verticalSize = int32_t(r.Read(12));
    handle->aspectRatio = int32_t(r.Read(4));
    a.frameRateCode = int32_t(r.Read(4));
    handle->bitRate = int32_t(r.Read(18));
    r.Read(1); // marker
    handle->vbvBufferSize = int32_t(r.Read(10));
    handle->constrainedParameters = int32_t(r.Read(1));
    // A set flag means 64 weights follow in scan order, and scanOrder[i] gives the place of the
    // i-th one. Without it the default matrix of the chosen set is copied, so an earlier custom
    // matrix does not survive a new sequence header.
    if (r.Read(1)) {
        for (int i = 0; i < 64; ++i)
            handle->intraMatrix[handle->scanOrder[i]] = uint8_t(r.Read(8));
    } else {
        std::memcpy(handle->intraMatrix, handle->tables->defaultIntraMatrix[set], 64);
    }
    if (r.Read(1)) {
        for (int i = 0; i < 64; ++i)
            handle->nonIntraMatrix[handle->scanOrder[i]] = uint8_t(r.Read(8));
    } else {
        // With no matrix sent, every non-intra weight is 16.
        std::memset(handle->nonIntraMatrix, 16, 64);
    }
    // Rounds up to whole 16-pixel macroblocks: 1920x1080 gives 120 by 68, and a last address of
    // 120 * 68 - 1 = 8159.
    a.widthInMacroblocks = (a.horizontalSize + 15) >> 4;
    a.heightInMacroblocks = (a.verticalSize + 15) >> 4;
    handle->lastMacroblockAddress = a.widthInMacroblocks * a.heightInMacroblocks - 1;
    // Repeated in the picture attributes because MPV_GetPicAtr hands out that record alone.
    a.aspectRatio = uint8_t(handle->aspectRatio);
    a.constrainedParameters = uint8_t(handle->constrainedParameters);
    a.bitRate = handle->bitRate;
    a.vbvBufferSize = handle->vbvBufferSize;
    Finish(sj, &c, r.Consumed());
}

void ReadGopHeader(MpvHandle* handle, SjObject* sj) {
    VadSjChunk c = TakeLine(handle, sj);
    BitReader r = AfterStartCode(c);
    MpvPicAtr& a = handle->picAtr;
    // The level tells ReadUserData which header the user data belongs to, and so which sink
    // receives it.
    handle->headerLevel = 2;
    ++a.gopCount;
    ResetCounters(handle);
    // The time code and the two flags take 27 bits. With the start code that makes 59, which
    // Finish receives rounded up to 8 bytes.
    a.dropFrameFlag = int32_t(r.Read(1));
    a.timeCodeHours = int32_t(r.Read(5));
    a.timeCodeMinutes = int32_t(r.Read(6));
    r.Read(1); // marker
    a.timeCodeSeconds = int32_t(r.Read(6));
    a.timeCodePictures = int32_t(r.Read(6));
    handle->closedGop = int32_t(r.Read(1));
    handle->brokenLink = int32_t(r.Read(1));
    Finish(sj, &c, r.Consumed());
}

// For an fCode of 3, rSize is 2, f is 4 and wrapShift is 25, which leaves 5 + rSize = 7 bits of a
// 32-bit word. An fCode of 0 gives an rSize of -1; f is then set to 0, as a shift by a negative
// count is undefined.
void SetVector(MpvMotionVectorRecord* v, uint32_t fullPel, uint32_t fCode) {
    v->fullPel = int32_t(fullPel);
    v->rSize = int32_t(fCode) - 1;
    v->wrapShift = 27 - v->rSize;
    v->f = v->rSize >= 0 ? 1 << v->rSize : 0;
}

// Answers 0, -3 when the extra information runs to the end of the data, or -2 for a forbidden
// f_code of 0 (the picture cannot be decoded).
int32_t ReadPictureHeader(MpvHandle* handle, SjObject* sj) {
    VadSjChunk c = TakeLine(handle, sj);
    BitReader r = AfterStartCode(c);
    MpvPicAtr& a = handle->picAtr;
    handle->headerLevel = 3;
    a.temporalReference = int32_t(r.Read(10));
    a.pictureCodingType = int32_t(r.Read(3));
    handle->vbvDelay = int32_t(r.Read(16));
    const int32_t type = a.pictureCodingType;
    // Types 1 and 2 are anchors, and each opens a new range of 65536 keys. Any other type takes
    // the range of the anchor before the latest one, because it is shown ahead of the anchor it
    // was sent after. Sent as I, P, B, B, the keys are 65536, 131072, 65537, 65538, which sort
    // into I, B, B, P.
    if (type == 1 || type == 2) {
        ++handle->anchorCount;
        handle->bCount = 0;
        a.displayOrderKey = handle->anchorCount << 16;
    } else {
        ++handle->bCount;
        // Shifted as unsigned because anchorCount - 1 is -1 when such a picture comes before any
        // anchor; its key is then negative and sorts ahead of them all.
        a.displayOrderKey = int32_t(uint32_t(handle->anchorCount - 1) << 16) | handle->bCount;
    }
    // Only noted here, not returned at once: the rest of the header must still be read and the
    // chunk given back through Finish.
    bool forbidden = false;
    // Type 2 carries a forward vector code, type 3 a forward and then a backward one. For other
    // types both records keep their earlier values.
    if (type == 2 || type == 3) {
        const uint32_t fullPel = r.Read(1), fCode = r.Read(3);
        SetVector(&handle->forwardVector, fullPel, fCode);
        forbidden = forbidden || fCode == 0;
    }
    if (type == 3) {
        const uint32_t fullPel = r.Read(1), fCode = r.Read(3);
        SetVector(&handle->backwardVector, fullPel, fCode);
        forbidden = forbidden || fCode == 0;
    }
    // Conditions are turned into table indexes of 0 or 1, so that any non-zero setting picks the
    // same row.
    const int32_t reduced = handle->conditions[10] != 0;
    const int32_t row = handle->conditions[6] == 3 ? 0 : 1;
    const int32_t block = handle->conditions[4] != 0;
    // The type is a 3-bit field and can reach 7; values above 4 use entry 0.
    const int32_t t = type >= 0 && type <= 4 ? type : 0;
    handle->macroblockLoop = MPV_GetMacroblockLoop(type);
    handle->skippedRoutine = MPV_GetSkippedRoutine(reduced, row, t);
    handle->intraRoutine = MPV_GetRoutine(1, reduced, block, row, t);
    handle->backwardRoutine = MPV_GetRoutine(3, reduced, 0, row, t);
    handle->forwardRoutine = MPV_GetRoutine(2, reduced, 0, row, t);
    handle->bidirectionalRoutine = MPV_GetRoutine(4, reduced, 0, row, t);
    // Each picture starts with forward prediction as the last one used.
    handle->lastPredictionRoutine = handle->forwardRoutine;
    int32_t result = 0;
    // Each extra byte is announced by a 1 bit, and a 0 bit ends the list. Past the end bits read
    // 0, so the loop also stops on cut-off data.
    while (r.Read(1)) {
        r.Read(8);
        if (r.AtEnd()) {
            result = -3;
            break;
        }
    }
    Finish(sj, &c, r.Consumed());
    // A forbidden code outranks -3. MPV_DecodeHeaders gives up on -2 alone and carries on after
    // -3.
    return forbidden ? -2 : result;
}

// Steps over the four bytes of the current start code first, so that the search moves on to the
// one after it.
void SkipToNextStartCode(SjObject* sj) {
    MPV_ConsumeBytesFully(sj, 1, 4);
    MPV_SeekStartCode(sj);
}

// A decimal number as the C library reads one (white space, a sign, digits), within [p, end).
int32_t ReadNumber(const uint8_t* p, const uint8_t* end) {
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // The running value is capped at every digit, so a digit string of any length stays within
        // 64 bits and ends at 2147483647 at most. No digits at all give 0.
        v = v * 10 + (*p++ - '0');
        if (v > 0x7fffffff)
            v = 0x7fffffff;
    }
    return int32_t(negative ? -v : v);
}

void ReadUserTags(MpvHandle* handle, const uint8_t* data, int32_t n) {
    const uint8_t* end = data + n;
    // Starts behind the user data's own start code and tries every byte position. When a tag
    // occurs twice, the later one wins.
    for (int32_t p = 4; p < n; ++p) {
        // A tag counts only when its numbers lie inside the user data.
        if (p + 16 < n && std::memcmp(data + p, "IDCPREC", 7) == 0)
            handle->dcPrecision = ReadNumber(data + p + 16, end) != 0 ? 3 : 0;
        else if (p + 32 < n && std::memcmp(data + p, "STCCODE", 7) == 0)
            for (int k = 0; k < 3; ++k)
                handle->stcCode[k] = ReadNumber(data + p + 16 + 8 * k, end);
    }
}

void ReadUserData(MpvHandle* handle, SjObject* sj) {
    VadSjChunk c = TakeLine(handle, sj);
    const int32_t size = int32_t(c.size);
    // The search starts after this header's own code, which it would otherwise find again.
    const uint8_t* next = size > 4 ? MPV_SearchDelim(c.data + 4, size - 4, -1) : nullptr;
    // With no further start code, the last three bytes are left out, since they may be the
    // beginning of one that is not complete yet: 100 bytes give n = 97.
    int32_t n = next ? int32_t(next - c.data) : size - 3;
    // Keeps n at 4 or more when the start code is whole, and at the chunk size when it is shorter.
    // The lower bound never exceeds the upper one, as std::clamp requires.
    n = std::clamp(n, std::min(size, 4), size);
    const int32_t level = handle->headerLevel;
    if (level == 1)
        ReadUserTags(handle, c.data, n);
    // The level is checked before it indexes the four sinks.
    if (level >= 0 && level < 4 && handle->sinks[level].joint) {
        MpvUserDataSink& sink = handle->sinks[level];
        int32_t copied = 0;
        // A ring buffer may hand out its free space in two pieces, one up to its end and one from
        // its start, hence two rounds. Whatever still does not fit is dropped.
        for (int round = 0; round < 2 && copied < n; ++round) {
            VadSjChunk space;
            sink.joint->ops->getChunk(sink.joint, 0, n - copied, &space);
            if (!space.size)
                break;
            std::memcpy(space.data, c.data + copied, space.size);
            copied += int32_t(space.size);
            sink.joint->ops->putChunk(sink.joint, 1, &space);
        }
        // Called even when the joint had no room, so the receiver must look at what actually
        // arrived.
        if (sink.callback)
            sink.callback(sink.argument, level);
    }
    if (level == 3 && handle->userDataBuffer) {
        // The copy starts at the start code itself and is cut to the caller's buffer. A second
        // user-data block in the same picture header replaces the first.
        const int32_t count = std::min(n, handle->userDataSize);
        std::memcpy(handle->userDataBuffer, c.data, size_t(count));
        handle->userDataStored = count;
    }
    // The whole chunk goes back unread, because the skip below consumes from the stream and not
    // from this chunk.
    sj->ops->ungetChunk(sj, 1, &c);
    SkipToNextStartCode(sj);
}

void DetectStreamKind(MpvHandle* handle, SjObject* sj) {
    // The kind is settled once per handle. While it is 0, because the data did not yet show what
    // follows the sequence header, each call tries again.
    if (handle->streamKind != 0)
        return;
    VadSjChunk c;
    sj->ops->getChunk(sj, 1, 0x7fffffff, &c);
    const int32_t size = int32_t(c.size);
    if (const uint8_t* sequence = MPV_SearchDelim(c.data, size, kMpvClassSequence)) {
        const int32_t rest = size - int32_t(sequence + 4 - c.data);
        // An extension directly after the sequence header marks kind 2, which goes to the plug-in;
        // anything else is kind 1 and is read here.
        if (const uint8_t* next = rest > 0 ? MPV_SearchDelim(sequence + 4, rest, -1) : nullptr)
            handle->streamKind = MPV_GetStartCodeClass(next) == kMpvClassExtension ? 2 : 1;
    }
    // Nothing was consumed: the same bytes are read again as headers.
    sj->ops->ungetChunk(sj, 1, &c);
}

} // namespace

int32_t MPV_DecodeHeaders(MpvHandle* handle, SjObject* sj) {
    if (!MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrHeadersBadHandle));
    // Makes MPV_GetUserData report just what this call finds.
    handle->userDataStored = 0;
    // A new picture's headers mean the caller has moved on from a stop request.
    MpvSetStop(handle, 0);
    MPV_ResumeParallelSlices(static_cast<MpvSliceContext*>(handle->sliceContext));
    DetectStreamKind(handle, sj);
    if (handle->streamKind == 2)
        return MPV_DecodeHeadersByPlugin(handle, sj);
    for (;;) {
        // Each round moves to a start code, looks at its class without consuming it, and lets the
        // matching reader take the header.
        const int32_t skipped = MPV_SkipToStartCode(handle, -1, sj);
        if (skipped != 0)
            return MPV_ReportError(handle, skipped);
        const int32_t cls = MPV_PeekStartCodeClass(sj);
        // A slice ends the headers with success. Its start code stays in the stream for the slice
        // decoder.
        if (cls == 0 || (cls & kMpvClassSlice))
            return 0;
        switch (cls) {
        case kMpvClassSequenceEnd:
            return MPV_ReportError(handle, -2);
        case kMpvClassSequence:
            ReadSequenceHeader(handle, sj);
            break;
        case kMpvClassGop:
            ReadGopHeader(handle, sj);
            break;
        case kMpvClassPicture:
            if (ReadPictureHeader(handle, sj) == -2)
                return MPV_ReportError(handle, -2); // a forbidden f_code: the picture is damaged
            break;
        case kMpvClassUserData:
            ReadUserData(handle, sj);
            break;
        // Extensions carry nothing this path uses: streams that depend on them were sent to the
        // plug-in above.
        default: // extension
            SkipToNextStartCode(sj);
            break;
        }
    }
}

int32_t MPV_DecodePicAtr(MpvHandle* handle, const MpvChunk* data, int32_t* consumed) {
    SjObject* sj = SJMEM_Create(data->data, data->size);
    if (!sj)
        return -1;
    const int32_t result = MPV_DecodeHeaders(handle, sj);
    // Counted before the joint is destroyed, and filled in for failed calls too.
    if (consumed)
        *consumed = data->size - sj->ops->getNumData(sj, 1);
    sj->ops->destroy(sj);
    return result;
}

int32_t MPV_GetPicAtr(MpvHandle* handle, uint8_t out[128]) {
    if (!MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrHeadersBadHandle));
    // Works on a copy, so the reduced sizes do not leak back into the handle.
    MpvPicAtr a = handle->picAtr;
    // Reduced decoding shrinks each side to an eighth, rounded up: 1920x1080 is reported as
    // 240x135, which is 15 by 9 macroblocks.
    if (handle->conditions[10]) {
        a.horizontalSize = (a.horizontalSize + 7) / 8;
        a.verticalSize = (a.verticalSize + 7) / 8;
        a.widthInMacroblocks = (a.horizontalSize + 15) / 16;
        a.heightInMacroblocks = (a.verticalSize + 15) / 16;
    }
    std::memset(out, 0, 128);
    std::memcpy(out, &a, sizeof a);
    return 0;
}

int32_t MPV_GetBitRate(MpvHandle* handle, int32_t* value) {
    if (!MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrBitRateBadHandle));
    *value = handle->bitRate;
    return 0;
}

// The buffer size is stored in units of 2048 bytes. The rate is in units of 400 bits per second
// and the delay in ticks of 90 kHz, so rate * delay / 1800 is a count of bytes: 2500 and 9000 give
// 12500. A rate of 0x3FFFF means variable, where no occupancy can be worked out, and gives -1.
int32_t MPV_GetVbvInfo(MpvHandle* handle, int32_t* bytes, int32_t* delay, int32_t* occupancy) {
    if (!MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrVbvBadHandle));
    *bytes = handle->vbvBufferSize * 2048;
    *delay = handle->vbvDelay;
    // In 64 bits: the product of an 18-bit rate and a 16-bit delay passes 32 bits.
    *occupancy = handle->bitRate == 0x3FFFF ? -1 : int32_t(int64_t(handle->bitRate) * handle->vbvDelay / 1800);
    return 0;
}

int32_t MPV_GetGopFlags(MpvHandle* handle, int32_t* closed, int32_t* broken) {
    if (!MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrGopFlagsBadHandle));
    *closed = handle->closedGop;
    *broken = handle->brokenLink;
    return 0;
}

// Depends on dcPrecision and stcCode, so it has to run after the headers of the picture's sequence
// have been read.
void MPV_SelectPictureTables(MpvHandle* handle) {
    const int32_t slot = handle->conditions[11] == 0 ? 1 : handle->conditions[11];
    const DctRoutineSet* set = DCT_GetRoutineSet(slot);
    // With a first code of 8, or without a routine set for the slot, the handle keeps the block
    // routines it already has.
    if (handle->stcCode[0] != 8 && set) {
        handle->intraBlockRoutine = set->routines[handle->dcPrecision ? 1 : 0];
        handle->nonIntraBlockRoutine = set->routines[2];
    }
    const MpvVlcTables& t = *handle->tables;
    // The size tables must match the precision of the intra routine chosen above, so both follow
    // dcPrecision.
    handle->dcSizeLuma = handle->dcPrecision ? t.dcSizeLuma10 : t.dcSizeLuma7;
    handle->dcSizeChroma = handle->dcPrecision ? t.dcSizeChroma10 : t.dcSizeChroma7;
}

// Points into the handle, so the contents change with the next sequence header.
const uint8_t* MPV_GetIntraMatrix(MpvHandle* handle) {
    return handle->intraMatrix;
}

const uint8_t* MPV_GetNonIntraMatrix(MpvHandle* handle) {
    return handle->nonIntraMatrix;
}

} // namespace Rediduduv
