// FileOpener: disk files through the kernel's SystemFile, and the checked open that reports.
#include "rir/load/stream/FileOpener.h"

#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "kernel/file/SystemFile.h"

namespace Rediduduv {
namespace RIr {

File* FileOpener::OpenFile(const char* path, int32_t flags, int32_t mode) {
    return new SystemFile(String(path ? path : ""), flags, mode);
}

int64_t FileOpener::GetFileModifyTime(const char* path) {
    FileStat stat;
    if (!path || !*path || !SystemFile::GetFileStat(&stat, String(path)))
        return -1;
    return stat.modifyTime;
}

File* FileOpener::OpenFileEx(const char* path, Log* log, int32_t flags, int32_t mode) {
    Ptr<File> file = AdoptRef(OpenFile(path, flags, mode));
    // A derived opener may answer a closed file without an error code: that is no success.
    if (file && file->LastError() == File::Error_None && file->IsOpen())
        return file.Detach();
    if (log)
        Log::LogError(log, "Loader failed to open '%s'", path ? path : "");
    return nullptr;
}

} // namespace RIr
} // namespace Rediduduv
