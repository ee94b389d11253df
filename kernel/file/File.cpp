// The copy loop the disk files share.
#include "kernel/file/File.h"

namespace Rediduduv {

// Pumps bytes from source into this file's WriteBytes through one stack buffer, stopping at the
// first short read or write.
int32_t File::CopyFromByChunks(File* source, int32_t count) {
    constexpr int32_t kChunk = 16384;
    if (!source || count <= 0)
        return 0;
    uint8_t buffer[kChunk];
    int32_t total = 0;
    for (;;) {
        int32_t chunk = count <= kChunk ? count : kChunk;
        int32_t read = source->ReadBytes(buffer, chunk);
        int32_t written = 0;
        if (read > 0) {
            written = WriteBytes(buffer, read);
            if (written < 0)
                written = 0;
        }
        total += written;
        // For 40000 bytes the chunks are 16384, 16384 and 7232; the last equals what remains,
        // which ends the loop.
        if (written < chunk || written == count)
            return total;
        count -= written;
    }
}

} // namespace Rediduduv
