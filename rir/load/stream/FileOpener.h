// FileOpener: the state (type 12) through which the loader, the video layer and the script
// classes open files by path. The host may derive its own opener and replace OpenFile.
#pragma once

#include <cstdint>

#include "text/state/State.h"

namespace Rediduduv {

class File;
class Log;

namespace RIr {

// The operations of every file opener; fixes the state type.
class FileOpenerBase : public State {
public:
    static constexpr int32_t kStateType = kStateFileOpener;
    // What loaders pass: read through a buffering layer, mode 0666.
    static constexpr int32_t kReadBufferedFlags = 0x21;
    static constexpr int32_t kDefaultMode = 0666;

    FileOpenerBase() : State(kStateFileOpener) {}
    ~FileOpenerBase() override = default;

    // A new file object for path (UTF-8) opened with the File open flags and mode, with a
    // reference for the caller. It is returned even when opening failed (it then reports a last
    // error); null only when no object could be made.
    virtual File* OpenFile(const char* path, int32_t flags, int32_t mode) = 0;
    // The modification time of path in seconds since 1970, or -1 when it cannot be examined.
    virtual int64_t GetFileModifyTime(const char* path) = 0;
    // OpenFile, but only an open file without error is returned (with a reference); otherwise
    // "Loader failed to open '%s'" goes to log as an error (when log is given) and null.
    virtual File* OpenFileEx(const char* path, Log* log, int32_t flags, int32_t mode) = 0;
};

// The player's default opener: disk files through SystemFile (UTF-8 paths, '\' as separator,
// case-insensitive fallback per path component). Any thread: it keeps no state.
class FileOpener : public FileOpenerBase {
public:
    FileOpener() = default;
    ~FileOpener() override = default;

    File* OpenFile(const char* path, int32_t flags, int32_t mode) override;
    int64_t GetFileModifyTime(const char* path) override;
    File* OpenFileEx(const char* path, Log* log, int32_t flags, int32_t mode) override;
};

} // namespace RIr
} // namespace Rediduduv
