// HttpDataFile: the memory file that keeps its bytes alive.
#include "rir/load/http/HttpDataFile.h"

namespace Rediduduv {
namespace RIr {

HttpDataFile::HttpDataFile(const String& url, HttpData* data)
    : MemoryFile(url, data ? data->GetData() : nullptr, data ? int32_t(data->GetSize()) : 0), data_(data) {}

} // namespace RIr
} // namespace Rediduduv
