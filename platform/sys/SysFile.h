// Files on disk for the kernel's runtime file: buffered C streams with 64-bit offsets, UTF-8
// paths in which '\' separates too, and a case-insensitive fallback for names that do not exist
// (game content names its files as a case-insensitive file system would find them).
// One thread at a time per SysFile; the path functions may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Rediduduv::Platform {

enum class SysFileError : int32_t { None = 0, NotFound, AccessDenied, IoError, DiskFull };

// The path a file name stands for here: separators turned into '/', and each component that
// does not exist replaced by an entry of its directory that matches it ignoring ASCII case (the
// first such entry in byte order). Components with no match are kept as given.
std::string ResolveSysPath(const char* path);

struct SysFileStat {
    int64_t modificationTime; // seconds since 1970
    int64_t accessTime;
    int64_t size;
};
// False when the path cannot be examined.
bool StatSysFile(const char* path, SysFileStat* out);

class SysFile {
public:
    SysFile() = default;
    ~SysFile() { Close(); }
    SysFile(const SysFile&) = delete;
    SysFile& operator=(const SysFile&) = delete;

    // mode: a C stream mode ("rb", "r+b", "wb", "w+b", "ab", "a+b"). The stream starts at 0.
    bool Open(const char* path, const char* mode);
    bool IsOpen() const { return file_ != nullptr; }
    // Short counts at the end of the file (not an error) or on failure (Failed() then tells).
    size_t Read(void* destination, size_t count);
    size_t Write(const void* source, size_t count);
    // True when the last Read or Write stopped on an error rather than the end of the file.
    bool Failed() const { return ioFailed_; }
    // -1 on failure.
    int64_t Tell();
    // origin 0 from the start, 1 from the current position, 2 from the end.
    bool Seek(int64_t offset, int origin);
    bool Flush();
    // True when the stream closed cleanly (also when none was open).
    bool Close();
    // Why the last failed call failed.
    SysFileError LastError() const { return error_; }

private:
    bool Fail();

    std::FILE* file_ = nullptr;
    SysFileError error_ = SysFileError::None;
    bool ioFailed_ = false;
};

} // namespace Rediduduv::Platform
