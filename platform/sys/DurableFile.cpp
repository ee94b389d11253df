// DurableFile over POSIX: the side-file write, sync and rename, the folder sync, and whole-file
// reads that tell a missing file from an unreadable one.
#include "platform/sys/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace Rediduduv::Platform {

namespace {

// Replaces files through a synced side file and reads files whole. WriteFileReplacing holds the
// order of the steps (open, write, sync, close, rename, folder sync) and drives them through a
// DurableFileOps, while the system class here only wraps the POSIX call behind each step. A
// failing step hands back its errno value through an out parameter, and DurableReason turns it
// into text together with the step's name. ReadWholeFile calls the system directly and does not
// pass through that interface.
class SystemDurableFileOps : public DurableFileOps {
public:
    int Open(const std::string& path, int* error) override {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            *error = errno;
        return fd;
    }
    bool Write(int handle, const void* bytes, size_t count, int* error) override {
        const char* at = static_cast<const char*>(bytes);
        // write may take fewer bytes than asked: with count 10 and a first result of 4, the next
        // round starts 4 bytes further on with 6 left. An interrupted call that wrote nothing is
        // repeated.
        while (count > 0) {
            ssize_t n = ::write(handle, at, count);
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 sets no errno, so it is reported as ENOSPC; treating it as progress
            // would loop forever.
            if (n <= 0) {
                *error = n < 0 ? errno : ENOSPC;
                return false;
            }
            at += n;
            count -= size_t(n);
        }
        return true;
    }
    bool Sync(int handle, int* error) override {
        if (::fsync(handle) == 0)
            return true;
        *error = errno;
        return false;
    }
    bool Close(int handle, int* error) override {
        if (::close(handle) == 0)
            return true;
        *error = errno;
        return false;
    }
    bool Rename(const std::string& from, const std::string& to, int* error) override {
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
        *error = errno;
        return false;
    }
    bool SyncFolder(const std::string& folder, int* error) override {
        int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            *error = errno;
            return false;
        }
        bool ok = ::fsync(fd) == 0;
        // Read before the close below, which may overwrite errno.
        if (!ok)
            *error = errno;
        ::close(fd);
        return ok;
    }
    void Remove(const std::string& path) override { ::unlink(path.c_str()); }
};

std::string DurableReason(const char* step, int error) {
    return std::string(step) + ": " + std::strerror(error);
}

} // namespace

DurableFileOps& DurableFileOps::System() {
    static SystemDurableFileOps ops;
    return ops;
}

DurableWrite WriteFileReplacing(const std::string& path, const void* bytes, size_t count, DurableFileOps& ops,
                                std::string& why) {
    const std::string side = path + ".tmp";
    int error = 0;
    int handle = ops.Open(side, &error);
    if (handle < 0) {
        why = DurableReason("open", error);
        return DurableWrite::kOpenFailed;
    }
    const char* step = nullptr;
    // Empty content skips Write but is still synced, as Open has already created the empty side
    // file. The chain stops at the first failure, so step and error belong together.
    if (count > 0 && !ops.Write(handle, bytes, count, &error))
        step = "write";
    else if (!ops.Sync(handle, &error))
        step = "sync";
    int closeError = 0;
    // Closed after a failed step too, so the handle does not leak. The separate closeError keeps
    // the code of an earlier failure from being overwritten.
    bool closed = ops.Close(handle, &closeError);
    if (!step && !closed) {
        step = "close";
        error = closeError;
    }
    // Renamed only after write, sync and close have succeeded; otherwise a crash could leave the
    // final name on content that never reached the disk.
    if (!step && !ops.Rename(side, path, &error))
        step = "rename";
    if (step) {
        why = DurableReason(step, error);
        ops.Remove(side);
        return DurableWrite::kWriteFailed;
    }
    // The rename is durable only once the folder's entry is on disk too.
    size_t slash = path.rfind('/');
    // "data/save.bin" gives "data", and a bare "save.bin" gives ".".
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (!ops.SyncFolder(folder, &error)) {
        why = DurableReason("folder sync", error);
        return DurableWrite::kWriteFailed;
    }
    return DurableWrite::kWritten;
}

WholeRead ReadWholeFile(const std::string& path, std::string& out, std::string& why) {
    out.clear();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a parent in the path is not a folder, so nothing can exist at path.
        if (errno == ENOENT || errno == ENOTDIR)
            return WholeRead::kMissing;
        why = DurableReason("stat", errno);
        return WholeRead::kUnreadable;
    }
    // Checked before open, because opening a pipe for reading could block.
    if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return WholeRead::kUnreadable;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = DurableReason("open", errno);
        return WholeRead::kUnreadable;
    }
    WholeRead result = WholeRead::kRead;
    try {
        // The size is only a hint for the allocation; the loop reads until read returns 0, so a
        // file that has grown since stat is still read to its end.
        out.reserve(size_t(info.st_size));
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = DurableReason("read", errno);
                result = WholeRead::kUnreadable;
                break;
            }
            if (n == 0)
                break;
            out.append(chunk, size_t(n));
        }
    } catch (const std::bad_alloc&) {
        why = "no memory for the whole file";
        result = WholeRead::kUnreadable;
    }
    ::close(fd);
    // Partial content from a failed read is not handed out.
    if (result != WholeRead::kRead)
        out.clear();
    return result;
}

} // namespace Rediduduv::Platform
