// The disk file over the platform's C streams: mode selection, the switch between reading and
// writing, and error codes mapped from the system's.
#include "kernel/file/CRuntimeFile.h"

namespace Rediduduv {

// Passes file operations to one platform stream and records failures in error_. The constructor
// opens the stream at once, and opened_ then gates reads, writes, seeks, flushes and closing.
// lastOperation_ holds the direction of the last transfer, so that a read after a write, or the
// reverse, repositions the stream first. Length, skip distance and remaining bytes are worked out
// from stream positions and seeks.
CRuntimeFile::CRuntimeFile(const String& path, int32_t flags, int32_t /*mode*/) : path_(path), flags_(flags) {
    opened_ = file_.Open(path_.ToCStr(), ModeForFlags(flags));
    if (opened_)
        error_ = Error_None;
    else
        TakeError();
}

CRuntimeFile::~CRuntimeFile() {
    if (opened_)
        Close();
}

const char* CRuntimeFile::ModeForFlags(int32_t flags) {
    bool read = (flags & Open_Read) != 0;
    // The first match wins: truncate, then create, then write. Open_Create with Open_Write gives
    // ab, which keeps existing content and appends, while Open_Write alone gives r+b, which needs
    // the file to exist.
    if (flags & Open_Truncate)
        return read ? "w+b" : "wb";
    if (flags & Open_Create)
        return read ? "a+b" : "ab";
    if (flags & Open_Write)
        return "r+b";
    return "rb";
}

void CRuntimeFile::TakeError() {
    switch (file_.LastError()) {
    case Platform::SysFileError::None:
        error_ = Error_None;
        break;
    case Platform::SysFileError::NotFound:
        error_ = Error_FileNotFound;
        break;
    case Platform::SysFileError::AccessDenied:
        error_ = Error_AccessDenied;
        break;
    case Platform::SysFileError::DiskFull:
        error_ = Error_DiskFull;
        break;
    default:
        error_ = Error_IOError;
        break;
    }
}

int64_t CRuntimeFile::Position64() {
    int64_t position = file_.Tell();
    if (position < 0)
        TakeError();
    return position;
}

int64_t CRuntimeFile::Length64() {
    int64_t position = Position64();
    if (position < 0)
        return -1;
    // The length is the position at the end, so the caller's position is saved first and restored
    // afterwards.
    if (!file_.Seek(0, Seek_End)) {
        TakeError();
        return -1;
    }
    int64_t length = Position64();
    if (!file_.Seek(position, Seek_Set))
        TakeError();
    return length;
}

int32_t CRuntimeFile::WriteBytes(const void* bytes, int32_t count) {
    if (!opened_ || count < 0 || (!bytes && count > 0))
        return -1;
    // A stream may change direction only after a positioning call.
    if (lastOperation_ == kOpRead)
        file_.Seek(0, Seek_Cur);
    lastOperation_ = kOpWrite;
    size_t written = file_.Write(bytes, size_t(count));
    // A short write records the error yet returns the bytes accepted, so a caller must compare the
    // result with count.
    if (written < size_t(count))
        TakeError();
    return int32_t(written);
}

int32_t CRuntimeFile::ReadBytes(void* destination, int32_t count) {
    if (!opened_ || count < 0 || (!destination && count > 0))
        return -1;
    if (lastOperation_ == kOpWrite)
        file_.Seek(0, Seek_Cur);
    lastOperation_ = kOpRead;
    size_t read = file_.Read(destination, size_t(count));
    if (file_.Failed()) {
        // Reaching the end of the file is not an error; only a failed read sets the code.
        TakeError();
        // Bytes read before the failure are still returned; here -1 means that the failed read
        // delivered nothing.
        if (read == 0 && count > 0)
            return -1;
    }
    return int32_t(read);
}

int32_t CRuntimeFile::Skip(int32_t count) {
    int64_t before = Position64();
    if (before < 0)
        return -1;
    int64_t after = SeekTo64(count, Seek_Cur);
    if (after < 0)
        return -1;
    return int32_t(after - before);
}

int64_t CRuntimeFile::BytesLeft() {
    int64_t length = Length64();
    int64_t position = length < 0 ? -1 : Position64();
    if (length < 0 || position < 0)
        return 0;
    error_ = Error_None;
    return length > position ? length - position : 0;
}

bool CRuntimeFile::FlushBuffers() {
    if (!opened_)
        return false;
    if (file_.Flush())
        return true;
    TakeError();
    return false;
}

int64_t CRuntimeFile::SeekTo64(int64_t offset, int32_t origin) {
    if (!opened_)
        return -1;
    if (origin == Seek_Set) {
        int64_t position = file_.Tell();
        // Already there, so no seek is made. lastOperation_ must then stay as it was, because a
        // change of direction still needs a positioning call.
        if (position >= 0 && position == offset)
            return position;
    }
    if (!file_.Seek(offset, origin)) {
        TakeError();
        return -1;
    }
    // The seek itself allows either direction next, so the following transfer needs no extra one.
    lastOperation_ = kOpNone;
    return Position64();
}

bool CRuntimeFile::Resize(int64_t /*length*/) {
    error_ = Error_IOError;
    return false;
}

bool CRuntimeFile::Close() {
    // A second call fails here, and the destructor tests the same flag, so an open stream is
    // closed only once.
    if (!opened_)
        return false;
    // The stream is gone even when closing reports an error (unwritten data was lost).
    opened_ = false;
    if (!file_.Close()) {
        TakeError();
        return false;
    }
    error_ = Error_None;
    return true;
}

} // namespace Rediduduv
