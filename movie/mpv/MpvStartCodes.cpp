// Start codes: the class table, searches over buffers, and moving a stream joint's read position
// from one start code to the next.
#include <algorithm>
#include <cstring>

#include "movie/mpv/MpvDecoder.h"

namespace Rediduduv {

namespace {

constexpr uint8_t ClassOf(int c) {
    return c == 0x00   ? 4
           : c == 0x01 ? 3
           : c <= 0xAF ? 1
           : c == 0xB2 ? 32
           : c == 0xB3 ? 64
           : c == 0xB5 ? 16
           : c == 0xB7 ? 128
           : c == 0xB8 ? 8
                       : 0;
}

// Also caps an unsigned chunk size before it becomes an int32_t.
constexpr int32_t kWholeLine = 0x7fffffff;

void GetLine(SjObject* sj, VadSjChunk* c) {
    sj->ops->getChunk(sj, 1, kWholeLine, c);
}

// Puts the first n bytes of c on line 0 (consumed) and gives the rest back to line 1.
void ConsumeHead(SjObject* sj, VadSjChunk* c, uint32_t n) {
    VadSjChunk head, tail;
    VadSjChunk_Split(c, n, &head, &tail);
    sj->ops->putChunk(sj, 0, &head);
    sj->ops->ungetChunk(sj, 1, &tail);
}

} // namespace

const uint8_t kMpvStartCodeClasses[256] = {
#define C4(b) ClassOf(b), ClassOf(b + 1), ClassOf(b + 2), ClassOf(b + 3)
#define C16(b) C4(b), C4(b + 4), C4(b + 8), C4(b + 12)
    C16(0x00), C16(0x10), C16(0x20), C16(0x30), C16(0x40), C16(0x50), C16(0x60), C16(0x70),
    C16(0x80), C16(0x90), C16(0xA0), C16(0xB0), C16(0xC0), C16(0xD0), C16(0xE0), C16(0xF0),
#undef C16
#undef C4
};

// Code 01 gets two bits, slice and first row, which is the 3 in the constant table.
void MPV_BuildStartCodeTable(uint8_t out[256]) {
    for (int c = 0; c < 256; ++c) {
        uint8_t v = 0;
        switch (c) {
        case 0x00: v = kMpvClassPicture; break;
        case 0x01: v = kMpvClassSlice | kMpvClassFirstSliceRow; break;
        case 0xB2: v = kMpvClassUserData; break;
        case 0xB3: v = kMpvClassSequence; break;
        case 0xB5: v = kMpvClassExtension; break;
        case 0xB7: v = kMpvClassSequenceEnd; break;
        case 0xB8: v = kMpvClassGop; break;
        default: v = c <= 0xAF ? kMpvClassSlice : 0; break;
        }
        out[c] = v;
    }
}

// Compares the literal class numbers with a table built from the named constants, so changing one
// without the other gives -1.
int32_t MPV_CheckStartCodeTable() {
    uint8_t built[256];
    MPV_BuildStartCodeTable(built);
    return std::memcmp(built, kMpvStartCodeClasses, 256) == 0 ? 0 : -1;
}

// Both parts point into the same memory. Ten bytes split at 4 give a head of 4 and a tail of 6
// from data + 4; a split at 10 or more leaves an empty tail with null data. head must not be the
// same object as in, whose size is read again after head's is cut.
void MPV_SplitChunk(const MpvChunk* in, int32_t n, MpvChunk* head, MpvChunk* tail) {
    *head = *in;
    tail->size = in->size;
    if (in->size > n)
        head->size = n;
    tail->size = in->size - head->size;
    tail->data = tail->size ? head->data + head->size : nullptr;
}

// Reads four bytes at p, which the caller must have. The answer 0 means either no prefix or a code
// without a class.
int32_t MPV_GetStartCodeClass(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 ? kMpvStartCodeClasses[p[3]] : 0;
}

const uint8_t* MPV_SearchDelim(const uint8_t* buffer, int32_t size, int32_t mask) {
    // The last three bytes in the register's upper 24 bits; three 0xFF bytes to begin with, so
    // no match can use bytes before the buffer.
    uint32_t shift = 0xFFFFFF00u;
    for (int32_t i = 0; i < size; ++i) {
        const uint8_t c = buffer[i];
        // For 00 00 01 B3 the register reads 00000100 once the third byte is in, so the match
        // falls on i = 3 and the answer is buffer + 0.
        if (shift == 0x00000100u && (kMpvStartCodeClasses[c] & mask))
            return buffer + i - 3;
        shift = (shift | c) << 8;
    }
    return nullptr;
}

const uint8_t* MPV_SearchDelimBackward(const uint8_t* end, int32_t size, int32_t mask) {
    // From the last byte towards the first, each byte entering at the top: the register then
    // holds the four bytes from the one just read, and a start code reads 00 00 01 code.
    uint32_t shift = 0xFFFFFFFFu;
    for (int32_t i = 1; i <= size; ++i) {
        shift = (shift >> 8) | (uint32_t(end[-i]) << 24);
        // Until four bytes have entered, the low bits are still the initial ones and not data.
        if (i >= 4 && (shift & 0xFFFFFF00u) == 0x00000100u && (kMpvStartCodeClasses[shift & 0xFF] & mask))
            return end - i;
    }
    return nullptr;
}

// The copy includes the four bytes of the start code, and the answer points just after the last
// byte copied. Without a match all size bytes are copied, so dst needs room for size.
const uint8_t* MPV_CopyToDelim(uint8_t* dst, const uint8_t* src, int32_t size, int32_t mask) {
    const uint8_t* found = MPV_SearchDelim(src, size, mask);
    const int32_t n = found ? int32_t(found - src) + 4 : size;
    if (n > 0)
        std::memcpy(dst, src, size_t(n));
    return src + n;
}

// Stops on the code, not after it: a second call without stepping over it finds the same one. With
// no code left, *p moves to the end and *size becomes 0.
int32_t MPV_NextStartCodeInBuffer(const uint8_t** p, int32_t* size, int32_t* position) {
    const uint8_t* found = MPV_SearchDelim(*p, *size, -1);
    const int32_t distance = found ? int32_t(found - *p) : *size;
    *p += distance;
    *size -= distance;
    *position += distance;
    return found ? MPV_GetStartCodeClass(found) : 0;
}

int32_t MPV_SeekStartCode(SjObject* sj) {
    for (;;) {
        VadSjChunk c;
        GetLine(sj, &c);
        // Too few bytes to hold a code: they go back unread, so a later call sees them together
        // with new data.
        if (c.size < 4) {
            sj->ops->ungetChunk(sj, 1, &c);
            return 0;
        }
        const uint8_t* found = MPV_SearchDelim(c.data, int32_t(std::min<uint32_t>(c.size, kWholeLine)), -1);
        if (!found) {
            // The last three bytes may begin a start code: they stay.
            ConsumeHead(sj, &c, c.size - 3);
            continue;
        }
        const int32_t cls = MPV_GetStartCodeClass(found);
        ConsumeHead(sj, &c, uint32_t(found - c.data));
        return cls;
    }
}

int32_t MPV_SeekStartCodeValue(SjObject* sj, int32_t* value) {
    const int32_t cls = MPV_SeekStartCode(sj);
    if (value) {
        *value = 0;
        if (cls) {
            VadSjChunk c;
            GetLine(sj, &c);
            *value = 0x100 + c.data[3];
            sj->ops->ungetChunk(sj, 1, &c);
        }
    }
    return cls;
}

int32_t MPV_PeekStartCodeClass(SjObject* sj) {
    VadSjChunk c;
    GetLine(sj, &c);
    const int32_t cls = c.size >= 4 ? MPV_GetStartCodeClass(c.data) : 0;
    sj->ops->ungetChunk(sj, 1, &c);
    return cls;
}

int32_t MPV_ConsumeBytes(SjObject* sj, int32_t line, int32_t n) {
    if (n <= 0)
        return 0;
    VadSjChunk c;
    sj->ops->getChunk(sj, line, n, &c);
    sj->ops->putChunk(sj, line == 1 ? 0 : 1, &c);
    return int32_t(c.size);
}

// One getChunk may give less than asked, so a second move fetches the remainder; callers take a
// total still below n as the end of the data.
int32_t MPV_ConsumeBytesFully(SjObject* sj, int32_t line, int32_t n) {
    int32_t moved = MPV_ConsumeBytes(sj, line, n);
    if (moved < n)
        moved += MPV_ConsumeBytes(sj, line, n - moved);
    return moved;
}

int32_t MPV_SkipToStartCode(MpvHandle* handle, int32_t mask, SjObject* sj) {
    const int32_t c1 = handle->conditions[1];
    // The damage is counted once, as the flag is cleared first. With condition 1 at zero the call
    // ends here without searching; otherwise it counts as resumed and the search goes on.
    if (handle->damagedFlag) {
        handle->damagedFlag = 0;
        ++handle->damagedCount;
        ++handle->error.errorCount;
        if (c1 == 0)
            return -2;
        ++handle->error.resumedCount;
    }
    const int32_t failure = c1 == 0 ? -2 : -3;
    for (;;) {
        const int32_t cls = MPV_SeekStartCode(sj);
        if (cls == 0)
            return failure;
        if (cls & mask)
            return 0;
        // Without stepping over the unwanted code the next seek would stop at it again.
        if (MPV_ConsumeBytesFully(sj, 1, 4) < 4)
            return failure;
    }
}

int32_t MPV_FindPictureStart(MpvHandle* handle, const MpvChunk* data, int32_t* offset) {
    if (!MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrFindPictureBadHandle));
    // 0xCC joins the classes picture (4), group (8), sequence (64) and sequence end (128).
    const uint8_t* found = MPV_SearchDelim(data->data, data->size, 0xCC);
    if (found) {
        *offset = int32_t(found - data->data);
        return MPV_ReportError(handle, 0);
    }
    *offset = data->size;
    return MPV_ReportError(handle, int32_t(kMpvErrNoPictureStart));
}

int32_t MPV_SkipToPictureStart(MpvHandle* handle, SjObject* sj) {
    if (!MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrFindPictureBadHandle));
    for (;;) {
        const int32_t cls = MPV_SeekStartCode(sj);
        if (cls == 0)
            break;
        if (cls & 0xCC)
            return MPV_ReportError(handle, 0);
        if (MPV_ConsumeBytesFully(sj, 1, 4) < 4)
            break;
    }
    return MPV_ReportError(handle, int32_t(kMpvErrNoPictureStart));
}

} // namespace Rediduduv
