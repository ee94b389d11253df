// C streams over POSIX with 64-bit offsets (fseeko/ftello), and the path resolution that lets
// Windows-style names find their files.
#include "platform/sys/SysFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace Rediduduv::Platform {

namespace {

// Finds the disk file that a given path stands for and runs C stream calls on it, keeping the
// reason when one fails. Open and StatSysFile both go through ResolveSysPath, which lists
// directories only when the exact path is absent. Failed stream calls end in Fail, which
// translates errno, so nothing that can change errno may come between the failing call and Fail.
SysFileError SysFileErrorOf(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return SysFileError::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: // a folder where a file is expected cannot be opened as one
        return SysFileError::AccessDenied;
    case ENOSPC:
        return SysFileError::DiskFull;
    default:
        return SysFileError::IoError;
    }
}

bool SysPathExists(const std::string& path) {
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &st) == 0;
}

bool SysNameEqualsNoCase(const char* a, const std::string& b) {
    size_t n = strlen(a);
    if (n != b.size())
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        // Adding 32 folds A to Z only ('A' 65 becomes 'a' 97); the bytes of multi-byte UTF-8
        // characters must match exactly.
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The entry of directory dir that matches name ignoring ASCII case; empty when none does.
std::string SysFindNoCase(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return std::string();
    std::string best;
    while (dirent* entry = readdir(d)) {
        // readdir promises no order, so the smallest name is kept to make the choice repeatable:
        // of Data and DATA, DATA wins.
        if (SysNameEqualsNoCase(entry->d_name, name) && (best.empty() || best > entry->d_name))
            best = entry->d_name;
    }
    closedir(d);
    return best;
}

} // namespace

std::string ResolveSysPath(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty() || SysPathExists(p))
        return p;

    // Walk the components; the first that neither exists nor matches ends the search.
    std::string resolved = p[0] == '/' ? "/" : "";
    size_t pos = 0;
    bool searching = true;
    while (pos < p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string::npos)
            end = p.size();
        std::string part = p.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        // Taken before the separator is added. It is empty for the first component of a relative
        // path, which SysFindNoCase reads as the current directory.
        std::string dir = resolved;
        if (!resolved.empty() && resolved.back() != '/')
            resolved += '/';
        if (searching && part != "." && part != ".." && !SysPathExists(resolved + part)) {
            std::string match = SysFindNoCase(dir, part);
            // Below a missing component there is nothing to list, so the rest is appended as
            // given. A file about to be created thus keeps its own name under directories already
            // corrected: Data/New.txt becomes data/New.txt.
            if (match.empty())
                searching = false;
            else
                part = match;
        }
        resolved += part;
    }
    if (!p.empty() && p.back() == '/' && resolved.back() != '/')
        resolved += '/';
    return resolved;
}

bool StatSysFile(const char* path, SysFileStat* out) {
    struct stat st;
    if (!out || stat(ResolveSysPath(path).c_str(), &st) != 0)
        return false;
    out->modificationTime = int64_t(st.st_mtime);
    out->accessTime = int64_t(st.st_atime);
    out->size = int64_t(st.st_size);
    return true;
}

bool SysFile::Open(const char* path, const char* mode) {
    Close();
    if (!path || !*path || !mode || strlen(mode) > 4) {
        error_ = SysFileError::NotFound;
        return false;
    }
    char cmode[8];
    // A mode of at most 4 characters plus the added letter and the terminator takes 6 of the 8
    // bytes.
    snprintf(cmode, sizeof(cmode), "%se", mode); // close-on-exec: children never inherit game files
    file_ = fopen(ResolveSysPath(path).c_str(), cmode);
    if (!file_)
        return Fail();
    // Reading may open a folder; it is refused as writing it is.
    struct stat st;
    if (fstat(fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(file_);
        file_ = nullptr;
        // Set after fclose, which may itself change errno; Fail then reports AccessDenied.
        errno = EISDIR;
        return Fail();
    }
    // An append stream may start out positioned at its end; writes in append mode still go to the
    // end after this.
    rewind(file_);
    error_ = SysFileError::None;
    return true;
}

size_t SysFile::Read(void* destination, size_t count) {
    ioFailed_ = !file_;
    if (!file_)
        return 0;
    size_t n = fread(destination, 1, count, file_);
    if (n < count && ferror(file_)) {
        ioFailed_ = true;
        Fail();
        // The stream's error flag is sticky: left set, it would make a later short read at the end
        // of the file look like a failure.
        clearerr(file_);
    }
    return n;
}

size_t SysFile::Write(const void* source, size_t count) {
    ioFailed_ = !file_;
    if (!file_)
        return 0;
    size_t n = fwrite(source, 1, count, file_);
    if (n < count) {
        ioFailed_ = true;
        Fail();
        clearerr(file_);
    }
    return n;
}

int64_t SysFile::Tell() {
    if (!file_)
        return -1;
    off_t position = ftello(file_);
    if (position < 0) {
        Fail();
        return -1;
    }
    return int64_t(position);
}

bool SysFile::Seek(int64_t offset, int origin) {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!file_ || origin < 0 || origin > 2) {
        error_ = SysFileError::IoError;
        return false;
    }
    if (fseeko(file_, off_t(offset), kWhence[origin]) != 0)
        return Fail();
    return true;
}

bool SysFile::Flush() {
    if (!file_)
        return false;
    return fflush(file_) == 0 || Fail();
}

bool SysFile::Close() {
    if (!file_)
        return true;
    // fclose writes out what is still buffered, so a full disk may show up only here. The stream
    // is gone even when this fails, hence the pointer is dropped in both cases.
    int result = fclose(file_);
    file_ = nullptr;
    if (result != 0)
        return Fail();
    error_ = SysFileError::None;
    return true;
}

bool SysFile::Fail() {
    error_ = SysFileErrorOf(errno);
    return false;
}

} // namespace Rediduduv::Platform
