// LoadBinaryTask: the worker half of a script's binary data load: reads a URL's bytes (a file
// through the file opener, or an HTTP/file URL through the transfer) for its queue entry.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/load/queue/LoaderTask.h"

namespace Rediduduv {

class File;

namespace RIr {

class HttpData;

// Why a queued data load builds its URL (the URL builder sees it).
inline constexpr int32_t kLocationUseDataLoad = 4;

// Opens what a queued data load names: url resolved against parentPath, then opened through the
// load's file opener, or fetched whole (http://, https://, file://) into *fetched and wrapped in
// a memory file over it (*fetched must outlive the file). Null when nothing could be read; an
// empty response counts as nothing.
Ptr<File> OpenDataLoadFile(LoadStates* states, const String& url, const String& parentPath,
                           Ptr<HttpData>* fetched);

// Execute runs once on a worker; the game thread reads the results only after IsDone answered
// true (the flag is stored after every result, and read before them).
class LoadBinaryTask : public LoaderTask {
public:
    LoadBinaryTask(LoadStates* loadStates, const String& parentPath, const String& url);

    void Execute() override;

    bool IsDone() const;
    const Array<uint8_t>& GetBytes() const { return bytes_; }
    int32_t GetByteCount() const { return byteCount_; }
    bool GetSuccess() const { return success_; }
    const String& GetURL() const { return url_; }

private:
    String parentPath_;
    String url_;
    Array<uint8_t> bytes_;
    int32_t byteCount_ = 0;
    volatile int32_t done_ = 0;
    bool success_ = false;
};

} // namespace RIr
} // namespace Rediduduv
