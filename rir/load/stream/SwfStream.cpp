// SwfStream: buffering, the zero tail past the data, bit fields, records and the open-tag stack.
#include "rir/load/stream/SwfStream.h"

#include <cstring>

#include "kernel/container/Array.h"
#include "kernel/file/File.h"
#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"
#include "rir/load/stream/ParseControl.h"
#include "rir/load/tags/SwfRecordReaders.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Reads a movie from a file or from a block of memory through one buffer, with bit fields, records
// and nested tags on top. The position is derived from bufferEndPos_, the position just after the
// buffered bytes, less what is still unread, so code that replaces the buffer has to set both
// together. Once the data ends, dataEnd_ marks the place and refills deliver zeros, which lets the
// readers run on without checking each byte. Opening a tag pushes its end on a stack and closing
// it seeks there, however much of the body was read.
constexpr int64_t kSwfStreamMaxPosition = INT32_MAX;

int32_t SwfStreamClampPosition(int64_t position) {
    if (position < 0)
        return 0;
    return position < kSwfStreamMaxPosition ? int32_t(position) : int32_t(kSwfStreamMaxPosition);
}

// The parse-control state's flags (0 without a state).
uint32_t SwfStreamParseFlags(const ParseControl* parseControl) {
    return parseControl ? parseControl->GetParseFlags() : 0;
}

} // namespace

SwfStream::SwfStream(File* file, Heap* heap, Log* log, ParseControl* parseControl)
    : fileName_(heap), buffer_(inlineBuffer_), bufferCapacity_(kInlineBufferSize) {
    Initialize(file, log, parseControl);
}

// The block is read in place and not copied, so it has to outlive the reading. Its length is cut
// to what a 32-bit position can express. An empty or null block leaves an empty buffer, and the
// first refill gives zeros.
SwfStream::SwfStream(const void* bytes, uint32_t length, Heap* heap, Log* log, ParseControl* parseControl)
    : log_(log), parseControl_(parseControl), fileName_(heap) {
    parseFlags_ = SwfStreamParseFlags(parseControl);
    if (length > uint32_t(kSwfStreamMaxPosition))
        length = uint32_t(kSwfStreamMaxPosition);
    if (bytes && length > 0) {
        memoryData_ = static_cast<const uint8_t*>(bytes);
        memorySize_ = length;
        buffer_ = memoryData_;
        bufferCapacity_ = length;
    } else {
        buffer_ = inlineBuffer_;
        bufferCapacity_ = 0;
    }
    bufferSize_ = bufferCapacity_;
    bufferEndPos_ = bufferCapacity_;
    dataEnd_ = bufferCapacity_;
}

SwfStream::~SwfStream() = default;

// Starts over on a new file: buffer, partly read bits, open tags and end-of-data marks are
// dropped. Reading begins at the file's current position, not at 0.
void SwfStream::Initialize(File* file, Log* log, ParseControl* parseControl) {
    file_ = file; // Ptr counts the new file before it releases the old one
    log_ = log;
    parseControl_ = parseControl;
    parseFlags_ = SwfStreamParseFlags(parseControl);
    bitBuffer_ = 0;
    bitsLeft_ = 0;
    const char* path = file ? file->Path() : nullptr;
    fileName_ = path ? path : "";
    openTagEnds_[0] = openTagEnds_[1] = 0;
    openTagCount_ = 0;
    buffer_ = inlineBuffer_;
    bufferCapacity_ = kInlineBufferSize;
    memoryData_ = nullptr;
    memorySize_ = 0;
    readIndex_ = 0;
    bufferSize_ = 0;
    seekPending_ = false;
    pastEnd_ = false;
    readPastEnd_ = false;
    // The end is unknown until a read or seek runs into it; from then on the mark is only lowered,
    // until the stream is initialized again.
    dataEnd_ = INT64_MAX;
    bufferEndPos_ = 0;
    if (file) {
        int64_t position = file->Position64();
        if (position >= 0) {
            bufferEndPos_ = position;
        } else {
            // A file without a usable position is treated as empty, so the stream gives zeros from
            // position 0.
            pastEnd_ = true;
            dataEnd_ = 0;
        }
    }
}

// Bytes already in the buffer can still be read. After them, refills find no file and give zeros.
void SwfStream::DetachFile() {
    fileName_.Clear();
    file_ = nullptr;
    log_ = nullptr;
    parseControl_ = nullptr;
}

// Puts the stream at position with nothing buffered. pastEnd_ keeps FillBuffer from asking the
// file again, so the next refill comes from the zero tail.
void SwfStream::EnterZeroTail(int64_t position) {
    buffer_ = inlineBuffer_;
    bufferCapacity_ = kInlineBufferSize;
    bufferSize_ = 0;
    readIndex_ = 0;
    bufferEndPos_ = position;
    pastEnd_ = true;
}

// Takes over the file's own position as the stream's. This is right only while the buffer is
// empty, because bufferEndPos_ also fixes the position of each buffered byte.
void SwfStream::FollowFilePosition() {
    int64_t position = file_->Position64();
    if (position < 0) {
        // A file that cannot say where it is cannot be read any further.
        if (dataEnd_ > bufferEndPos_)
            dataEnd_ = bufferEndPos_;
        EnterZeroTail(bufferEndPos_);
        return;
    }
    bufferEndPos_ = position;
    seekPending_ = false;
}

// Rebuilds the inline buffer as the unread bytes followed by zeros, and tells whether n real bytes
// were left. Example with a file: at position 98 with the end at 100 and n 4, the 2 real bytes are
// kept, zeros follow, and 102 > 100 sets readPastEnd_ and returns false. A memory block in the
// same place moves on to 100 first, so the read gets 4 zeros.
bool SwfStream::FillFromZeroTail(uint32_t n) {
    // A file's unread last bytes are kept in front of the zeros, so a read that straddles the
    // end gets them. Without a file (a memory block, a detached stream) the bytes left are given
    // up: the read is taken from the zeros that follow the end.
    uint32_t from = readIndex_;
    uint32_t unread = bufferSize_ - readIndex_;
    int64_t position = GetPosition64();
    if (!file_ && position < dataEnd_) {
        const uint32_t real = dataEnd_ - position < int64_t(unread) ? uint32_t(dataEnd_ - position) : unread;
        position += real;
        from += real;
        unread -= real;
    }
    // The source may be the inline buffer itself, so the ranges can overlap.
    if (unread > 0)
        memmove(inlineBuffer_, buffer_ + from, unread);
    memset(inlineBuffer_ + unread, 0, kInlineBufferSize - unread);
    int64_t tail = position + unread;
    // Only ever lowered: on later refills the unread bytes may themselves be zeros of the tail and
    // must not move the end outward.
    if (dataEnd_ > tail)
        dataEnd_ = tail;
    buffer_ = inlineBuffer_;
    bufferCapacity_ = kInlineBufferSize;
    bufferSize_ = kInlineBufferSize;
    readIndex_ = 0;
    bufferEndPos_ = position + kInlineBufferSize;
    if (file_)
        pastEnd_ = true;
    if (position + n > dataEnd_)
        readPastEnd_ = true;
    return position + n <= dataEnd_;
}

// Makes at least n bytes readable, with n cut to the buffer's size. The result tells whether they
// are real data; on false the buffer still holds them as zeros, so callers may index it without
// looking at the result.
bool SwfStream::FillBuffer(uint32_t n) {
    if (n == 0)
        return true;
    if (n > kInlineBufferSize)
        n = kInlineBufferSize;
    if (bufferSize_ - readIndex_ >= n)
        return GetPosition64() + n <= dataEnd_; // buffered already, perhaps as zeros past the end
    if (!file_ || pastEnd_)
        return FillFromZeroTail(n);

    if (bufferSize_ == 0) {
        FollowFilePosition();
        if (pastEnd_)
            return FillFromZeroTail(n);
    }
    // Unread bytes move to the front to make room behind them. bufferEndPos_ stays as it is, since
    // the last buffered byte has not changed.
    uint32_t unread = bufferSize_ - readIndex_;
    if (unread > 0 && readIndex_ > 0)
        memmove(inlineBuffer_, inlineBuffer_ + readIndex_, unread);
    bufferSize_ = unread;
    readIndex_ = 0;

    // Asks for all the free space rather than just n, so that small reads seldom reach the file.
    uint32_t want = bufferCapacity_ - bufferSize_;
    int32_t got = file_->ReadBytes(inlineBuffer_ + bufferSize_, int32_t(want));
    if (got == int32_t(want)) {
        bufferSize_ += want;
        bufferEndPos_ += want;
        return true;
    }
    if (got > 0) {
        bufferSize_ += uint32_t(got);
        bufferEndPos_ += got;
    }
    // The file ended (a failed read counts as the end): zeros from here on.
    if (dataEnd_ > bufferEndPos_)
        dataEnd_ = bufferEndPos_;
    pastEnd_ = true;
    // A short read can still satisfy the request: with 10 bytes left in the file and n 4, the
    // result is true and the zeros start later.
    if (bufferSize_ >= n)
        return true;
    return FillFromZeroTail(n);
}

// Fills all n bytes of destination, with zeros after the end of the data, but returns the number
// of real ones. With the data ending at 100, a read of 10 from 96 stores 4 bytes and 6 zeros,
// returns 4 and leaves the stream at 106.
int32_t SwfStream::ReadBytes(void* destination, int32_t n) {
    Align();
    if (n <= 0 || !destination)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    // The start position has to be settled before it is taken below, because the result is counted
    // from it.
    if (bufferSize_ == 0 && file_ && !pastEnd_)
        FollowFilePosition();
    int64_t start = GetPosition64();
    uint32_t left = uint32_t(n);
    uint32_t buffered = bufferSize_ - readIndex_;
    uint32_t take = buffered < left ? buffered : left;
    memcpy(out, buffer_ + readIndex_, take);
    readIndex_ += take;
    out += take;
    left -= take;

    if (left > 0) {
        // The buffer is used up; the rest comes straight from the file.
        int64_t position = GetPosition64();
        if (file_ && !pastEnd_) {
            // The emptied buffer is placed at the current position before the direct read, so that
            // adding got to bufferEndPos_ keeps the position right.
            buffer_ = inlineBuffer_;
            bufferCapacity_ = kInlineBufferSize;
            readIndex_ = bufferSize_ = 0;
            bufferEndPos_ = position;
            int32_t got = file_->ReadBytes(out, int32_t(left));
            if (got > 0) {
                bufferEndPos_ += got;
                out += got;
                left -= uint32_t(got);
            }
            position = bufferEndPos_;
        }
        if (left > 0) {
            if (dataEnd_ > position)
                dataEnd_ = position;
            memset(out, 0, left);
            readPastEnd_ = true;
            // The position moves on by the missing bytes too, as if they had been read.
            EnterZeroTail(position + left);
            if (!file_)
                pastEnd_ = false;
        }
    }
    int64_t obtained = dataEnd_ - start;
    if (obtained < 0)
        return 0;
    return obtained < n ? int32_t(obtained) : n;
}

float SwfStream::ReadFloat() {
    uint32_t bits = ReadU32();
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Each channel is read in a statement of its own, because C++ does not fix the order in which
// constructor arguments are evaluated.
Render::Color SwfStream::ReadRgb() {
    uint8_t r = ReadU8();
    uint8_t g = ReadU8();
    uint8_t b = ReadU8();
    return Render::Color(r, g, b, 255);
}

Render::Color SwfStream::ReadRgba() {
    uint8_t r = ReadU8();
    uint8_t g = ReadU8();
    uint8_t b = ReadU8();
    uint8_t a = ReadU8();
    return Render::Color(r, g, b, a);
}

// Seven bits a byte, lowest group first, with the top bit set when more follow: 0x85 0x01 is 5 +
// (1 << 7) = 133. Reading stops after five bytes even if the fifth asks for more, and of that one
// only the low 4 bits fit into the result.
uint32_t SwfStream::ReadEncodedU32() {
    uint32_t result = 0;
    uint32_t shift = 0;
    uint8_t byte;
    do {
        byte = ReadU8();
        result |= uint32_t(byte & 0x7F) << shift;
        shift += 7;
    } while (shift < 32 && (byte & 0x80) != 0);
    return result;
}

bool SwfStream::PeekTopBit() {
    Align();
    int32_t position = GetPosition();
    uint8_t byte = ReadU8();
    SetPosition(position);
    return (byte & 0x80) != 0;
}

// bitBuffer_ holds the unread low bits of the byte before readIndex_, and bitsLeft_ their number.
// Starting on byte 0x78, a read of 5 returns 0x78 >> 3 = 15 and keeps 3 bits. A read of 10 then
// puts those 3 on top, shifted left by 7, and takes 7 bits from the next byte.
uint32_t SwfStream::ReadUBits(int32_t n) {
    if (n <= 0)
        return 0;
    if (n > 32)
        n = 32;
    uint32_t result = 0;
    while (n > 0) {
        if (bitsLeft_ == 0) {
            if (readIndex_ >= bufferSize_)
                EnsureOneByte();
            bitBuffer_ = buffer_[readIndex_++];
            bitsLeft_ = 8;
        } else if (n >= bitsLeft_) {
            result |= uint32_t(bitBuffer_) << (n - bitsLeft_);
            n -= bitsLeft_;
            bitsLeft_ = 0;
        } else {
            bitsLeft_ = uint8_t(bitsLeft_ - n);
            result |= uint32_t(bitBuffer_) >> bitsLeft_;
            // Clears the bits just handed out; the next read uses bitBuffer_ without a mask and
            // would otherwise return them again.
            bitBuffer_ &= uint8_t((1u << bitsLeft_) - 1);
            n = 0;
        }
    }
    return result;
}

int32_t SwfStream::ReadSBits(int32_t n) {
    uint32_t value = ReadUBits(n);
    // The top bit of the field is its sign: 5 bits of 0x1E give -2. Widths of 0 and 32 need no
    // extension, and a shift by 32 would be undefined.
    if (n > 0 && n < 32 && (value & (uint32_t(1) << (n - 1))) != 0)
        value |= ~uint32_t(0) << n;
    return int32_t(value);
}

// The stream moves past the terminating zero, also when out is null and the string is just
// skipped. The result is true on both paths, so it does not tell whether the data ended inside the
// string.
bool SwfStream::ReadString(String* out) {
    Align();
    // Usually the whole string is buffered: one search, one copy.
    const uint8_t* start = buffer_ + readIndex_;
    const void* nul = memchr(start, 0, bufferSize_ - readIndex_);
    if (nul) {
        size_t length = size_t(static_cast<const uint8_t*>(nul) - start);
        if (out)
            out->AssignBuffer(reinterpret_cast<const char*>(start), length);
        readIndex_ += uint32_t(length + 1);
        return true;
    }
    // Longer ones are collected across refills; the zeros past the data always end them.
    Array<char> collected;
    for (;;) {
        if (readIndex_ >= bufferSize_)
            EnsureOneByte();
        start = buffer_ + readIndex_;
        uint32_t available = bufferSize_ - readIndex_;
        nul = memchr(start, 0, available);
        uint32_t length = nul ? uint32_t(static_cast<const uint8_t*>(nul) - start) : available;
        if (!collected.Append(reinterpret_cast<const char*>(start), length)) {
            // No memory: the string is skipped, the stream still ends up after it.
            collected.Clear();
            if (out)
                out->Clear();
            out = nullptr;
        }
        // Without a zero the whole buffer has been taken, which makes the next round refill it.
        readIndex_ += length;
        if (nul) {
            ++readIndex_;
            break;
        }
    }
    if (out)
        out->AssignBuffer(collected.GetData(), collected.GetSize());
    return true;
}

bool SwfStream::ReadLengthPrefixedString(String* out) {
    uint32_t length = ReadU8();
    if (length == 0) {
        if (out)
            out->Clear();
        return false;
    }
    // Large enough for the longest length a single byte can state.
    char bytes[255];
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = char(ReadU8());
    if (out)
        out->AssignBuffer(bytes, length);
    return true;
}

// Null stands for an empty string as well as for a failed allocation. In the second case the bytes
// are still read, so the stream ends up after the string either way. The block is the caller's to
// free.
char* SwfStream::ReadLengthPrefixedCString(Heap* heap) {
    uint32_t length = ReadU8();
    if (length == 0)
        return nullptr;
    char* block =
        static_cast<char*>(heap ? Memory::AllocInHeap(heap, length + 1) : Memory::Alloc(length + 1));
    for (uint32_t i = 0; i < length; ++i) {
        char c = char(ReadU8());
        if (block)
            block[i] = c;
    }
    if (block)
        block[length] = 0;
    return block;
}

// The stored order is both x values, then both y values, while RectF takes the two minimums first.
// The width field has 5 bits, so a value is at most 31 bits wide; a width of 0 gives an empty
// rectangle at the origin.
void SwfStream::ReadRect(Render::RectF* out) {
    Align();
    int32_t n = int32_t(ReadUBits(5));
    int32_t xMin = ReadSBits(n);
    int32_t xMax = ReadSBits(n);
    int32_t yMin = ReadSBits(n);
    int32_t yMax = ReadSBits(n);
    if (out)
        *out = Render::RectF(float(xMin), float(yMin), float(xMax), float(yMax));
}

void SwfStream::ReadMatrix(Render::Matrix2x4* out) {
    Render::Matrix2x4 m = ReadSwfMatrix(*this);
    if (out)
        *out = m;
}

void SwfStream::ReadCxformRgba(Render::Cxform* out) {
    Render::Cxform c = ReadSwfCxform(*this, 4);
    if (out)
        *out = c;
}

// The 16-bit word holds the code above a 6-bit length: bytes 0x43 0x02 make 0x0243, which is code
// 9 with 3 bytes of body. A length field of 0x3F means that the real length follows in 32 bits.
// TagLength is cut so that the body ends within the 32-bit position range.
int32_t SwfStream::ReadTagHeader(TagInfo* info) {
    Align();
    int64_t headerPosition = GetPosition64();
    // Past the end of the data this supplies two zeros, which read as code 0 with no body. That is
    // the End tag, so a loop over a truncated file stops.
    if (bufferSize_ - readIndex_ < 2)
        FillBuffer(2);
    const uint8_t* p = buffer_ + readIndex_;
    readIndex_ += 2;
    uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    int32_t code = int32_t(v >> 6);
    uint32_t length = v & 0x3F;
    if (length == 0x3F)
        length = ReadU32();
    // The end is computed in 64 bits: a huge or wrapping length can never put the end before
    // the body, so closing the tag always moves forward.
    int64_t dataPosition = GetPosition64();
    if (dataPosition > kSwfStreamMaxPosition)
        dataPosition = kSwfStreamMaxPosition;
    int64_t end = dataPosition + int64_t(length);
    if (end > kSwfStreamMaxPosition)
        end = kSwfStreamMaxPosition;
    info->TagType = code;
    info->TagOffset = SwfStreamClampPosition(headerPosition);
    info->TagDataOffset = int32_t(dataPosition);
    info->TagLength = int32_t(end - dataPosition);
    if (openTagCount_ < kMaxOpenTags) {
        openTagEnds_[openTagCount_++] = int32_t(end);
        return code;
    }
    // Deeper nesting than the stack holds: counted, so CloseTag stays paired, and read as End
    // so the loop that opened it stops.
    ++openTagCount_;
    LogError("Loader - tag %d at offset %d is nested too deeply; read as End", code, info->TagOffset);
    info->TagType = 0;
    return 0;
}

int32_t SwfStream::OpenTag(TagInfo* info) {
    TagInfo scratch;
    return ReadTagHeader(info ? info : &scratch);
}

int32_t SwfStream::ReadTagCode() {
    TagInfo scratch;
    return ReadTagHeader(&scratch);
}

// Goes to the recorded end from wherever the reader stopped, forward over unread data or back
// after reading too far. Tags beyond the stack's depth have no recorded end, so closing one only
// lowers the count.
void SwfStream::CloseTag() {
    if (openTagCount_ <= 0)
        return;
    --openTagCount_;
    if (openTagCount_ < kMaxOpenTags)
        SetPosition(openTagEnds_[openTagCount_]);
    bitsLeft_ = 0;
}

int32_t SwfStream::GetTagEndPosition() const {
    if (openTagCount_ <= 0)
        return 0;
    // Inside a tag nested too deeply this gives the end of the innermost tag that was recorded.
    int32_t index = openTagCount_ < kMaxOpenTags ? openTagCount_ : kMaxOpenTags;
    return openTagEnds_[index - 1];
}

// Tries the cheapest way first: a target inside the buffer only changes the index, and the file is
// asked to seek for the others. Bits left of a partly read byte are dropped in each case, even
// when the position does not change.
void SwfStream::SetPosition(int32_t position) {
    bitsLeft_ = 0;
    int64_t p = position;
    int64_t start = bufferEndPos_ - int64_t(bufferSize_);
    if (start <= p && p < bufferEndPos_) {
        readIndex_ = uint32_t(p - start);
        return;
    }
    if (!file_) {
        // Seeking outside the block fails and leaves the position unchanged (a file, unlike a
        // block, may stand past its end); the block's end is a position like any other.
        if (p < 0 || p > int64_t(memorySize_))
            return;
        if (memoryData_ && p < int64_t(memorySize_)) {
            // The zero tail may have switched buffer_ to the inline buffer, so the whole block is
            // attached again.
            buffer_ = memoryData_;
            bufferCapacity_ = bufferSize_ = memorySize_;
            bufferEndPos_ = memorySize_;
            readIndex_ = uint32_t(p);
            return;
        }
        EnterZeroTail(p);
        return;
    }
    if (!seekPending_ && p == GetPosition64())
        return;
    if (p < 0)
        return;
    int64_t reached = file_->SeekTo64(p, File::Seek_Set);
    if (reached == p) {
        seekPending_ = false;
        // The file can deliver data at the new place, so refills may use it again.
        pastEnd_ = false;
        buffer_ = inlineBuffer_;
        bufferCapacity_ = kInlineBufferSize;
        bufferSize_ = readIndex_ = 0;
        bufferEndPos_ = p;
        return;
    }
    if (reached < 0) {
        // A failed seek changes nothing, unless it failed because the target lies past the end
        // of the file: then the stream stands there and reads zeros, as a truncated tag must.
        int64_t length = file_->Length64();
        if (length < 0 || p <= length)
            return;
        // Example: for a file of 100 bytes and a target of 120, the data ends at 100 and the
        // stream stands at 120, reading zeros.
        reached = length;
    }
    // The file stopped short of the target (at its end).
    if (dataEnd_ > reached)
        dataEnd_ = reached;
    seekPending_ = false;
    EnterZeroTail(p);
}

// Buffering leaves the file ahead of the stream; this moves the file back to the stream's
// position, so that it can be read directly from there. The buffer is dropped, and the next refill
// takes up whatever position the file has by then. Returns where the file stands, or -1 with the
// stream unchanged when there is no file or the seek fails.
int32_t SwfStream::SyncFilePosition() {
    if (!file_)
        return -1;
    int64_t logical = GetPosition64();
    int64_t reached = file_->SeekTo64(logical, File::Seek_Set);
    if (reached < 0)
        return -1;
    if (reached == logical) {
        buffer_ = inlineBuffer_;
        bufferCapacity_ = kInlineBufferSize;
        bufferSize_ = readIndex_ = 0;
        bufferEndPos_ = reached;
        pastEnd_ = false;
    } else {
        // The logical position lies past the end of the file: it stays, reading zeros.
        if (dataEnd_ > reached)
            dataEnd_ = reached;
        EnterZeroTail(logical);
    }
    return SwfStreamClampPosition(reached);
}

// Without a log the message is dropped before any formatting. The argument list belongs to the
// callers, which start and end it around this call.
void SwfStream::LogVarg(uint32_t type, const char* format, va_list args) {
    if (!log_)
        return;
    LogMessageId id{type};
    log_->LogMessageVarg(id, format, args);
}

void SwfStream::LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogVarg(kLogTypeError, format, args);
    va_end(args);
}

void SwfStream::LogWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogVarg(kLogTypeWarning, format, args);
    va_end(args);
}

} // namespace RIr
} // namespace Rediduduv
