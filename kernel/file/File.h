// File: the reference-counted stream every byte the player reads from or writes to storage goes
// through (disk files, memory blocks, inflated streams). Operations fail with -1, 0 or false and
// leave an error code; none throws. A file object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"

namespace Rediduduv {

class File : public RefCountBase<File, 2> {
public:
    // Open flags of SystemFile::Open.
    enum OpenFlags : int32_t {
        Open_Read = 0x1,
        Open_Write = 0x2,
        Open_Truncate = 0x4,
        Open_Create = 0x8,
        Open_Buffered = 0x20,
    };
    enum SeekOrigin : int32_t { Seek_Set = 0, Seek_Cur = 1, Seek_End = 2 };
    // LastError codes.
    enum FileError : int32_t {
        Error_None = 0,
        Error_FileNotFound = 0x1001,
        Error_AccessDenied = 0x1002,
        Error_IOError = 0x1003,
        Error_DiskFull = 0x1004,
    };

    ~File() override = default;

    // The path or name as NUL-terminated UTF-8; null when the file has none.
    virtual const char* Path() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsWritable() = 0;
    // The 32-bit forms answer -1 when the value does not fit.
    virtual int32_t Position() = 0;
    virtual int64_t Position64() = 0;
    virtual int32_t Length() = 0;
    virtual int64_t Length64() = 0;
    virtual int32_t LastError() = 0;
    // Bytes written, or -1.
    virtual int32_t WriteBytes(const void* bytes, int32_t count) = 0;
    // Bytes read (fewer at the end of the file), or -1.
    virtual int32_t ReadBytes(void* destination, int32_t count) = 0;
    // Bytes skipped, or -1.
    virtual int32_t Skip(int32_t count) = 0;
    // Bytes between the position and the end.
    virtual int64_t BytesLeft() = 0;
    virtual bool FlushBuffers() = 0;
    // The new position, or -1.
    virtual int32_t SeekTo(int32_t offset, int32_t origin) = 0;
    virtual int64_t SeekTo64(int64_t offset, int32_t origin) = 0;
    virtual int32_t SeekToStart() { return SeekTo(0, Seek_Set); }
    virtual bool Resize(int64_t length) = 0;
    // Copies up to count bytes from source at its position; returns the bytes copied.
    virtual int32_t CopyFrom(File* source, int32_t count) = 0;
    // True when an open file was closed cleanly.
    virtual bool Close() = 0;

protected:
    // The shared copy loop: 16 KB chunks through a stack buffer into WriteBytes.
    int32_t CopyFromByChunks(File* source, int32_t count);

    static int32_t ToPosition32(int64_t value) {
        return value >= -1 && value <= INT32_MAX ? int32_t(value) : -1;
    }
};

} // namespace Rediduduv
