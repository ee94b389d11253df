// SystemFile: the file object callers create to open a path. It wraps a CRuntimeFile (behind a
// BufferedFile with Open_Buffered) while a file is open and a ClosedFile otherwise, so any
// operation may be called at any time. One thread at a time.
#pragma once

#include <cstdint>

#include "kernel/file/DelegatingFile.h"
#include "kernel/string/String.h"

namespace Rediduduv {

// Times in seconds since 1970.
struct FileStat {
    int64_t modifyTime;
    int64_t accessTime;
    int64_t fileSize;
};

class SystemFile : public DelegatingFile {
public:
    SystemFile();
    // Constructs and opens; test IsOpen for the outcome.
    SystemFile(const String& path, int32_t flags = Open_Read | Open_Buffered, int32_t mode = 0666);

    // Paths are UTF-8; '\' separates as '/' does and names that do not exist are matched ignoring
    // case. On failure the file stays closed and LastError tells why.
    bool Open(const String& path, int32_t flags = Open_Read | Open_Buffered, int32_t mode = 0666);
    // False when no file is open.
    bool Close() override;

    // Modification time, access time and size of path; false when it cannot be examined.
    static bool GetFileStat(FileStat* result, const String& path);
};

} // namespace Rediduduv
