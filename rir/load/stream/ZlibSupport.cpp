// ZlibSupport: inflating files over compressed movie bodies, and the in-stream inflate with
// zlib's allocation in the heap that holds the state.
#include "rir/load/stream/ZlibSupport.h"

#include <cstring>
#include <zlib.h>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "kernel/file/ZlibFile.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace RIr {

namespace {

constexpr uint32_t kZlibSupportStatId = 2;
// The stream is read in small steps so that little has to be given back after the data ends.
constexpr int32_t kZlibSupportInputChunk = 32;

voidpf ZlibSupportAlloc(voidpf owner, uInt items, uInt size) {
    if (size != 0 && items > ~size_t(0) / size)
        return nullptr;
    return Memory::AllocNear(owner, size_t(items) * size, kZlibSupportStatId);
}

void ZlibSupportFree(voidpf, voidpf block) {
    Memory::Free(block);
}

void ZlibSupportLogError(SwfStream* stream, const char* format, int code) {
    if (Log* log = stream->GetLog())
        Log::LogError(log, format, code);
}

} // namespace

File* ZlibSupport::CreateZlibFile(File* file) {
    if (!file)
        return nullptr;
    return new (RdNear, this) ZlibFile(file);
}

bool ZlibSupport::RIr_InflateWrapper(SwfStream* stream, void* out, uint32_t size) {
    if (!stream || (!out && size > 0))
        return false;
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    zs.zalloc = &ZlibSupportAlloc;
    zs.zfree = &ZlibSupportFree;
    zs.opaque = this;
    zs.next_out = static_cast<Bytef*>(out);
    zs.avail_out = uInt(size);
    int result = inflateInit(&zs);
    if (result != Z_OK) {
        ZlibSupportLogError(stream, "RIr_InflateWrapper() inflateInit() returned %d", result);
        return false;
    }

    int32_t start = stream->GetPosition();
    uint8_t input[kZlibSupportInputChunk];
    bool ended = false;
    for (;;) {
        // Input left over from a full output buffer may still hold the stream's check bytes.
        if (zs.avail_in == 0) {
            int32_t got = stream->ReadBytes(input, kZlibSupportInputChunk);
            zs.next_in = input;
            zs.avail_in = uInt(got > 0 ? got : 0);
        }
        // Without input or output room inflate makes no progress and answers Z_BUF_ERROR, so
        // truncated data and a buffer too small both end the loop.
        result = inflate(&zs, Z_SYNC_FLUSH);
        if (result == Z_OK)
            continue;
        if (result == Z_STREAM_END) {
            ended = true;
        } else {
            ZlibSupportLogError(stream, "RIr_InflateWrapper() Inflate() returned %d", result);
        }
        break;
    }
    // Stand right after the bytes inflate consumed; reads past the data count positions too,
    // so the consumed total is the reliable measure.
    int64_t end = int64_t(start) + int64_t(zs.total_in);
    stream->SetPosition(end < INT32_MAX ? int32_t(end) : INT32_MAX);

    result = inflateEnd(&zs);
    if (result != Z_OK)
        ZlibSupportLogError(stream, "RIr_InflateWrapper() InflateEnd() return %d", result);
    return ended;
}

} // namespace RIr
} // namespace Rediduduv
