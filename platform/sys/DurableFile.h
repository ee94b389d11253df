// Files that are replaced whole or not at all: the new content goes to a side file that is
// synced and renamed over the old one, and the folder is synced after, so a crash or a full
// disk leaves the old file. The file operations pass through a seam that tests replace to
// inject faults. Any thread; one write per path at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Rediduduv::Platform {

class DurableFileOps {
public:
    virtual ~DurableFileOps() = default;
    // Creates or empties path for writing: a handle, or -1 (errno-style code in *error).
    virtual int Open(const std::string& path, int* error) = 0;
    // Writes every byte; false on a short or failed write.
    virtual bool Write(int handle, const void* bytes, size_t count, int* error) = 0;
    virtual bool Sync(int handle, int* error) = 0;
    virtual bool Close(int handle, int* error) = 0;
    virtual bool Rename(const std::string& from, const std::string& to, int* error) = 0;
    virtual bool SyncFolder(const std::string& folder, int* error) = 0;
    virtual void Remove(const std::string& path) = 0;

    // The operating system's operations.
    static DurableFileOps& System();
};

enum class DurableWrite : int32_t { kWritten = 0, kOpenFailed, kWriteFailed };

// Replaces path with the bytes through path + ".tmp". On failure the side file is removed, the
// old file is left as it was, and why holds the step and the system's reason.
DurableWrite WriteFileReplacing(const std::string& path, const void* bytes, size_t count, DurableFileOps& ops,
                                std::string& why);

enum class WholeRead : int32_t { kRead = 0, kMissing, kUnreadable };

// Reads a regular file whole into out. kMissing only when nothing is at path; a folder, a file
// that cannot be opened or a read that fails is kUnreadable (why says which).
WholeRead ReadWholeFile(const std::string& path, std::string& out, std::string& why);

} // namespace Rediduduv::Platform
