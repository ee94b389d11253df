// HttpDataFile: a read-only file over fetched bytes that holds them, so a load keeps reading
// them even after the HTTP data cache dropped its entry.
#pragma once

#include "kernel/file/MemoryFile.h"
#include "kernel/ref/Ptr.h"
#include "rir/load/http/HttpData.h"

namespace Rediduduv {
namespace RIr {

// One thread at a time, like every file.
class HttpDataFile : public MemoryFile {
public:
    // Named by the URL; not open (IsOpen false) when data is null or empty.
    HttpDataFile(const String& url, HttpData* data);
    ~HttpDataFile() override = default;

    HttpData* GetHttpData() const { return data_.Get(); }

private:
    Ptr<HttpData> data_;
};

} // namespace RIr
} // namespace Rediduduv
