// SwfStream: the buffered little-endian reader of movie tag streams, over a File or a block of
// memory, with bit fields, the SWF records (RECT, MATRIX, CXFORM, colours) and a small stack of
// open tags. TagInfo describes the tag just opened. Reading past the data gives zeros.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "render/math/Color.h"

namespace Rediduduv {

class File;
class Heap;

namespace Render {
struct Matrix2x4;
struct Cxform;
struct RectF;
} // namespace Render

namespace RIr {

class ParseControl;

// The tag the tag loop opened last; positions are stream positions.
struct TagInfo {
    int32_t TagType = 0;
    int32_t TagOffset = 0;     // first byte of the header
    int32_t TagLength = 0;     // body bytes
    int32_t TagDataOffset = 0; // first body byte
};

// One stream belongs to one load (or one shape parse) and is used by one thread at a time.
// Every read is checked against the bytes present: past the end of the data reads give zeros
// and positions keep counting, so callers find the end by comparing positions.
class SwfStream {
public:
    static constexpr uint32_t kInlineBufferSize = 512;
    // A top-level tag and one tag inside a DefineSprite body.
    static constexpr int32_t kMaxOpenTags = 2;
    // Parse-control flag bits copied when the stream is attached.
    static constexpr uint32_t kParseVerbose = 0x1;
    static constexpr uint32_t kParseVerboseShape = 0x10;

    // File form: reads file from its current position. file may be null (attach it later with
    // Initialize). The file name is kept in heap (null: the global heap).
    SwfStream(File* file, Heap* heap, Log* log, ParseControl* parseControl);
    // Memory form: reads the caller's block in place (never written); positions run from 0 to
    // length. The block must outlive the stream.
    SwfStream(const void* bytes, uint32_t length, Heap* heap, Log* log, ParseControl* parseControl);
    virtual ~SwfStream();
    SwfStream(const SwfStream&) = delete;
    SwfStream& operator=(const SwfStream&) = delete;

    // Attaches file (reference taken before the old one goes) and starts afresh at the file's
    // position: empty buffer, no open tag, byte aligned.
    void Initialize(File* file, Log* log, ParseControl* parseControl);
    // Releases the file and forgets the log and the parse control.
    void DetachFile();

    File* GetFile() const { return file_.Get(); }
    const String& GetFileName() const { return fileName_; }
    Log* GetLog() const { return log_; }
    ParseControl* GetParseControl() const { return parseControl_; }
    uint32_t GetParseFlags() const { return parseFlags_; }
    bool IsVerboseParse() const { return (parseFlags_ & kParseVerbose) != 0; }
    bool IsVerboseParseShape() const { return (parseFlags_ & kParseVerboseShape) != 0; }

    // Makes n bytes (1 to kInlineBufferSize) readable; false when some of them are zeros past
    // the end of the data.
    bool FillBuffer(uint32_t n);
    bool EnsureOneByte() { return FillBuffer(1); }

    // Drops the unread bits of a partly read byte.
    void Align() { bitsLeft_ = 0; }

    uint8_t ReadU8() {
        Align();
        if (readIndex_ >= bufferSize_)
            FillBuffer(1);
        return buffer_[readIndex_++];
    }
    uint16_t ReadU16() {
        Align();
        if (bufferSize_ - readIndex_ < 2)
            FillBuffer(2);
        const uint8_t* p = buffer_ + readIndex_;
        readIndex_ += 2;
        return uint16_t(p[0] | (p[1] << 8));
    }
    uint32_t ReadU32() {
        Align();
        if (bufferSize_ - readIndex_ < 4)
            FillBuffer(4);
        const uint8_t* p = buffer_ + readIndex_;
        readIndex_ += 4;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    int8_t ReadS8() { return int8_t(ReadU8()); }
    int16_t ReadS16() { return int16_t(ReadU16()); }
    int32_t ReadS32() { return int32_t(ReadU32()); }
    float ReadFloat();
    Render::Color ReadRgb();
    Render::Color ReadRgba();
    // Seven bits per byte, low group first, at most five bytes; bits above 31 are dropped.
    uint32_t ReadEncodedU32();
    // Bit 7 of the next byte, without consuming it.
    bool PeekTopBit();
    // Copies n bytes (bulk data goes straight from the file); what the data does not hold is
    // zero-filled. Returns the bytes obtained from the data.
    int32_t ReadBytes(void* destination, int32_t n);

    // Bit fields, most significant bit first.
    bool ReadBit() { return ReadUBits(1) != 0; }
    uint32_t ReadUBits(int32_t n);
    int32_t ReadSBits(int32_t n);

    // NUL-terminated; always true.
    bool ReadString(String* out);
    // uint8 length then the bytes: false (and an empty string) for length 0.
    bool ReadLengthPrefixedString(String* out);
    // uint8 length then the bytes, as a new NUL-terminated block from heap (null: global heap);
    // null for length 0 or when the allocation fails.
    char* ReadLengthPrefixedCString(Heap* heap);

    void ReadRect(Render::RectF* out);
    void ReadMatrix(Render::Matrix2x4* out);
    void ReadCxformRgba(Render::Cxform* out);

    // Reads a tag header, fills info and pushes the tag's end; returns the code. A tag nested
    // deeper than kMaxOpenTags is reported and answered as End (code 0).
    int32_t OpenTag(TagInfo* info);
    // Reads a tag header like OpenTag and returns only the code.
    int32_t ReadTagCode();
    // Leaves the innermost open tag at its declared end; nothing when no tag is open.
    void CloseTag();
    // Forgets the innermost open tag without moving (for a reader that goes back instead).
    void DiscardTag() {
        if (openTagCount_ > 0)
            --openTagCount_;
    }
    int32_t GetOpenTagCount() const { return openTagCount_; }
    // End position of the innermost open tag; 0 when none is open.
    int32_t GetTagEndPosition() const;
    int64_t GetTagBytesLeft() const { return int64_t(GetTagEndPosition()) - GetPosition(); }

    int32_t GetPosition() const {
        int64_t position = GetPosition64();
        return position < INT32_MAX ? int32_t(position) : INT32_MAX;
    }
    void SetPosition(int32_t position);
    // Moves the file to the logical position (for readers that use the file directly); the
    // file's new position, or -1.
    int32_t SyncFilePosition();
    // The file was moved by another reader: the next SetPosition seeks even to the same place.
    void SetSeekPending() { seekPending_ = true; }

    // Set once a read was served (partly) with zeros past the end of the data.
    bool HasReadPastEnd() const { return readPastEnd_; }
    void ClearReadPastEnd() { readPastEnd_ = false; }

    void LogError(const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    void LogWarning(const char* format, ...) RD_PRINTF_FORMAT(2, 3);

private:
    int64_t GetPosition64() const { return bufferEndPos_ - int64_t(bufferSize_) + readIndex_; }
    // Puts the stream into the state that reads zeros from position on.
    void EnterZeroTail(int64_t position);
    // Refills from the zero tail (no file, or past the end of the file).
    bool FillFromZeroTail(uint32_t n);
    // The buffer is empty: the logical position follows the file (another reader may have moved it).
    void FollowFilePosition();
    int32_t ReadTagHeader(TagInfo* info);
    void LogVarg(uint32_t type, const char* format, va_list args);

    Log* log_ = nullptr;
    ParseControl* parseControl_ = nullptr;
    uint32_t parseFlags_ = 0;
    Ptr<File> file_;
    uint8_t bitBuffer_ = 0;
    uint8_t bitsLeft_ = 0;
    StringInHeap fileName_;
    int32_t openTagEnds_[kMaxOpenTags] = {};
    int32_t openTagCount_ = 0;
    uint32_t readIndex_ = 0;
    uint32_t bufferSize_ = 0;
    // 64 bits: zeros read past the data keep counting without overflow.
    int64_t bufferEndPos_ = 0;
    bool seekPending_ = false;
    // The file ran out (a read or a seek went past its end): reads give zeros until a seek lands.
    bool pastEnd_ = false;
    bool readPastEnd_ = false;
    // Where the real data ends, once known (INT64_MAX until then).
    int64_t dataEnd_ = INT64_MAX;
    const uint8_t* buffer_;
    uint32_t bufferCapacity_;
    // Memory form: the caller's block, kept so that seeks back into it work after its end.
    const uint8_t* memoryData_ = nullptr;
    uint32_t memorySize_ = 0;
    uint8_t inlineBuffer_[kInlineBufferSize];
};

} // namespace RIr
} // namespace Rediduduv
