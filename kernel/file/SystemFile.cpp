// Opening a path: a disk file, optionally buffered; a closed stand-in when none is open.
#include "kernel/file/SystemFile.h"

#include "kernel/file/BufferedFile.h"
#include "kernel/file/CRuntimeFile.h"
#include "kernel/file/ClosedFile.h"
#include "kernel/log/Log.h"
#include "platform/sys/SysFile.h"

namespace Rediduduv {

// Turns a path into a working file object by choosing what file_ points at: a shared closed file
// at first, then the opened disk file, directly or behind a buffer. Open closes whatever is open
// before it tries the new path, so a failed Open does not bring the earlier file back. The
// inherited methods forward to the current target.
SystemFile::SystemFile() : DelegatingFile(ClosedFile::GetShared()) {}

SystemFile::SystemFile(const String& path, int32_t flags, int32_t mode)
    : DelegatingFile(ClosedFile::GetShared()) {
    Open(path, flags, mode);
}

bool SystemFile::Open(const String& path, int32_t flags, int32_t mode) {
    if (file_ && file_->IsOpen())
        Close();
    Ptr<CRuntimeFile> disk = AdoptRef(new CRuntimeFile(path, flags, mode));
    if (!disk) {
        LogKernelError("SystemFile::Open: no memory for \"%s\"\n", path.ToCStr());
        file_ = ClosedFile::GetShared(Error_IOError);
        return false;
    }
    if (!disk->IsOpen()) {
        // The stand-in keeps the reason the open failed.
        file_ = ClosedFile::GetShared(disk->LastError());
        return false;
    }
    // Without a buffer object the code falls through to the bare disk file: the open still
    // succeeds, only unbuffered.
    if (flags & Open_Buffered) {
        Ptr<File> buffered = AdoptRef<File>(new BufferedFile(disk));
        if (buffered) {
            file_ = buffered;
            return true;
        }
    }
    file_ = disk;
    return true;
}

bool SystemFile::Close() {
    if (!file_ || !file_->IsOpen())
        return false;
    bool closed = file_->Close();
    file_ = ClosedFile::GetShared();
    return closed;
}

bool SystemFile::GetFileStat(FileStat* result, const String& path) {
    Platform::SysFileStat stat;
    if (!result || !Platform::StatSysFile(path.ToCStr(), &stat))
        return false;
    result->modifyTime = stat.modificationTime;
    result->accessTime = stat.accessTime;
    result->fileSize = stat.size;
    return true;
}

} // namespace Rediduduv
