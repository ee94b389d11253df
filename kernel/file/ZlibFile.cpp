// Inflation with zlib into the caller's buffer, the 4096-byte history ring behind short
// backward seeks, and restarts from the stream's start for longer ones.
#include "kernel/file/ZlibFile.h"

#include <cstring>
#include <new>
#include <zlib.h>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {

namespace {

// Presents a compressed stream as a seekable file of its inflated bytes. ReadBytes first serves
// what a backward seek left between position and produced from the ring, then has Inflate write
// new bytes directly into the caller's buffer and copies their tail into the ring. Seeks go
// through SeekAbsolute, which moves within the ring, restarts, or reads and discards. All of this
// shares one heap-allocated InflateState, whose absence means the file is closed; EndState is the
// one place that tears it down. The chunk size is also the ring size and must stay a power of two,
// because indexes wrap with a mask.
constexpr int32_t kZlibChunk = 4096;
constexpr uint32_t kZlibStatId = 2;
// Seeking to the end inflates at most this far, the bound of the 32-bit file operations.
constexpr int64_t kZlibEndLimit = 0x7FFFFFFF;

voidpf ZlibFileAlloc(voidpf opaque, uInt items, uInt size) {
    // Dividing avoids the overflow it tests for: with a 32-bit size_t, 65536 items of 65536 bytes
    // exceed the limit of 65535 items, while the product would wrap to 0.
    if (size != 0 && items > ~size_t(0) / size)
        return nullptr;
    return Memory::AllocNear(opaque, size_t(items) * size, kZlibStatId);
}

void ZlibFileFree(voidpf, voidpf block) {
    Memory::Free(block);
}

} // namespace

// The bytes the ring can replay are those from produced - ringFill up to produced; position is
// either inside that span or equal to produced.
struct ZlibFile::InflateState {
    Ptr<File> source;
    z_stream stream;
    // Where the compressed data begins in the source, which need not be 0; Restart returns here.
    int64_t startPosition;
    int64_t produced = 0; // bytes inflated so far
    bool streamEnded = false;
    bool error = false;
    int64_t position = 0;  // never above produced
    int32_t ringIndex = 0; // where the next inflated byte goes
    int32_t ringFill = 0;  // bytes of history held
    uint8_t ring[kZlibChunk];
    uint8_t input[kZlibChunk];
};

ZlibFile::ZlibFile(File* source) {
    if (!source || !source->IsOpen())
        return;
    void* block = Memory::AllocNear(this, sizeof(InflateState), kZlibStatId);
    if (!block) {
        LogKernelError("ZlibFile: no memory for the inflate state\n");
        return;
    }
    state_ = new (block) InflateState;
    state_->source = source;
    state_->startPosition = source->Position64();
    // zlib reads next_in, avail_in and the allocator fields during inflateInit, so they are set
    // before the call.
    memset(&state_->stream, 0, sizeof(state_->stream));
    state_->stream.zalloc = &ZlibFileAlloc;
    state_->stream.zfree = &ZlibFileFree;
    state_->stream.opaque = state_;
    // The state is kept on failure: the file counts as open, but reads give 0 bytes and LastError
    // gives 1.
    if (inflateInit(&state_->stream) != Z_OK)
        state_->error = true;
}

ZlibFile::~ZlibFile() {
    if (state_)
        EndState(false);
}

int ZlibFile::EndState(bool closeSource) {
    InflateState* s = state_;
    // The source was read in whole chunks and may stand past the stream's end. With the source at
    // 8192 and 1000 bytes unread, it goes back to 7192. This must come before the source is
    // closed.
    if (s->stream.avail_in > 0) {
        int64_t at = s->source->Position64();
        if (at >= 0)
            s->source->SeekTo64(at - int64_t(s->stream.avail_in), Seek_Set);
    }
    int result = inflateEnd(&s->stream);
    if (closeSource)
        s->source->Close();
    state_ = nullptr;
    // The state was built with placement new, so its destructor is called by hand, which lets go
    // of the source, before the block is freed.
    s->~InflateState();
    Memory::Free(s);
    return result;
}

const char* ZlibFile::Path() {
    return state_ ? state_->source->Path() : nullptr;
}

int64_t ZlibFile::StatePosition() const {
    return state_->position;
}

int32_t ZlibFile::LastError() {
    return state_ && state_->error ? 1 : 0;
}

// Returns the bytes produced, which may be fewer than count, and 0 once the stream has ended or
// failed. Bytes written before an error still count.
int64_t ZlibFile::Inflate(uint8_t* destination, uint32_t count) {
    InflateState* s = state_;
    if (s->error || s->streamEnded || count == 0)
        return 0;
    s->stream.next_out = destination;
    s->stream.avail_out = count;
    for (;;) {
        // Input left from an earlier call is used up first; next_in and avail_in carry over
        // between calls.
        if (s->stream.avail_in == 0) {
            int32_t read = s->source->ReadBytes(s->input, kZlibChunk);
            if (read <= 0)
                break; // the source ended early: the data ends here
            s->stream.next_in = s->input;
            s->stream.avail_in = uInt(read);
        }
        int result = inflate(&s->stream, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            s->streamEnded = true;
            break;
        }
        if (result != Z_OK) {
            s->error = true;
            break;
        }
        if (s->stream.avail_out == 0)
            break;
    }
    int64_t produced = int64_t(count) - s->stream.avail_out;
    s->stream.next_out = nullptr;
    s->stream.avail_out = 0;
    s->produced += produced;
    return produced;
}

void ZlibFile::RememberHistory(const uint8_t* bytes, int64_t count) {
    InflateState* s = state_;
    // A block at least as large as the ring replaces it entirely; only its last 4096 bytes matter,
    // and the oldest then sits at index 0.
    if (count >= kZlibChunk) {
        memcpy(s->ring, bytes + count - kZlibChunk, kZlibChunk);
        s->ringIndex = 0;
        s->ringFill = kZlibChunk;
        return;
    }
    int32_t n = int32_t(count);
    // Splits the copy at the ring's end. With ringIndex 4000 and 200 bytes, 96 go to the end, 104
    // to the front, and ringIndex becomes 104.
    int32_t first = n < kZlibChunk - s->ringIndex ? n : kZlibChunk - s->ringIndex;
    memcpy(s->ring + s->ringIndex, bytes, size_t(first));
    memcpy(s->ring, bytes + first, size_t(n - first));
    s->ringIndex = (s->ringIndex + n) & (kZlibChunk - 1);
    s->ringFill = s->ringFill + n < kZlibChunk ? s->ringFill + n : kZlibChunk;
}

int32_t ZlibFile::ReadBytes(void* destination, int32_t count) {
    if (!state_ || count < 0 || (!destination && count > 0))
        return -1;
    InflateState* s = state_;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int32_t served = 0;
    if (s->position < s->produced && count > 0) {
        // After a backward seek: the bytes up to produced come from the history ring.
        int64_t available = s->produced - s->position;
        int32_t take = available < count ? int32_t(available) : count;
        // Counts back from the write index; adding the ring size keeps the sum from going
        // negative. With produced 10000, position 9900 and ringIndex 50, the start is 4046, so 100
        // bytes are read as 50 from the end and 50 from the front.
        int32_t at = int32_t((s->position - s->produced + s->ringIndex + kZlibChunk) & (kZlibChunk - 1));
        int32_t first = take < kZlibChunk - at ? take : kZlibChunk - at;
        memcpy(out, s->ring + at, size_t(first));
        memcpy(out + first, s->ring, size_t(take - first));
        s->position += take;
        served = take;
        count -= take;
    }
    int64_t inflated = 0;
    // Count is still above 0 only when the ring part has been used up, so new bytes follow on
    // without a gap.
    if (count > 0) {
        inflated = Inflate(out + served, uint32_t(count));
        RememberHistory(out + served, inflated);
        s->position = s->produced;
    }
    return served + int32_t(inflated);
}

bool ZlibFile::Restart() {
    InflateState* s = state_;
    s->error = false;
    s->streamEnded = false;
    if (inflateReset(&s->stream) != Z_OK)
        s->error = true;
    // Buffered input belongs to the old source position and must be dropped, or it would be
    // inflated ahead of the bytes at startPosition.
    s->stream.next_in = nullptr;
    s->stream.avail_in = 0;
    s->stream.next_out = nullptr;
    s->stream.avail_out = 0;
    if (s->source->SeekTo64(s->startPosition, Seek_Set) != s->startPosition)
        s->error = true;
    s->produced = 0;
    s->ringIndex = 0;
    s->ringFill = 0;
    s->position = 0;
    return !s->error;
}

int64_t ZlibFile::SeekAbsolute(int64_t target) {
    InflateState* s = state_;
    if (target < s->produced) {
        // With 10000 bytes produced and a full ring, targets from 5904 up need only a new
        // position; lower ones restart.
        if (target >= s->produced - s->ringFill) {
            s->position = target;
            return target;
        }
        Restart();
    }
    // Jumps over any bytes still to be replayed, since the target lies at or beyond produced;
    // after a restart both are 0.
    s->position = s->produced;
    uint8_t discard[kZlibChunk];
    while (s->position < target) {
        int64_t want = target - s->position;
        // A read of 0 means the stream ended or failed, so the result can be less than target.
        if (ReadBytes(discard, want < kZlibChunk ? int32_t(want) : kZlibChunk) <= 0)
            break;
    }
    return s->position;
}

int64_t ZlibFile::SeekTo64(int64_t offset, int32_t origin) {
    if (!state_)
        return -1;
    InflateState* s = state_;
    if (s->error)
        return s->position;
    int64_t target;
    switch (origin) {
    case Seek_Set:
        target = offset;
        break;
    case Seek_Cur:
        target = s->position + offset;
        break;
    case Seek_End: {
        // The length is not known beforehand, so the end is found by inflating up to it.
        int64_t end = SeekAbsolute(kZlibEndLimit);
        if (offset == 0)
            return end;
        target = end + offset;
        break;
    }
    default:
        return -1;
    }
    if (target < 0)
        return -1;
    return SeekAbsolute(target);
}

int32_t ZlibFile::Skip(int32_t count) {
    if (!state_)
        return -1;
    int64_t before = state_->position;
    int64_t after = SeekTo64(count, Seek_Cur);
    return after < 0 ? -1 : int32_t(after - before);
}

int64_t ZlibFile::Length64() {
    if (!state_ || state_->error)
        return 0;
    // Once the end has been reached, the count of inflated bytes is the length and no seek is
    // needed.
    if (state_->streamEnded)
        return state_->produced;
    int64_t position = state_->position;
    int64_t end = SeekTo64(0, Seek_End);
    // Going back more than the ring holds restarts the inflation, which also clears streamEnded,
    // so the next call has to inflate to the end again.
    SeekAbsolute(position);
    return state_->error ? 0 : end;
}

int64_t ZlibFile::BytesLeft() {
    if (!state_ || state_->error)
        return 0;
    int64_t length = Length64();
    return length > state_->position ? length - state_->position : 0;
}

bool ZlibFile::Close() {
    if (!state_)
        return false;
    return EndState(true) == Z_OK;
}

} // namespace Rediduduv
