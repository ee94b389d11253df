// Sound data records: buffer allocation, the streamed data's pieces and its locked append.
#include "rir/load/tags/sound/SoundData.h"

#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace RIr {

// Holds sound bytes either in one zeroed buffer or in a linked list of pieces that grows while a
// stream loads. In the streamed form appendBlock enters the lock, reserves room at the tail and
// returns with the lock still held, so the caller must write the bytes and then call unlock. The
// count getters and ReadBytes take the same lock and therefore wait until a reserved block is
// filled. A file record holds a name and no samples.
SoundData::SoundData(uint32_t flags, uint32_t rate, uint32_t sampleCount, uint32_t byteSize)
    : SoundDataBase(flags, rate, sampleCount) {
    if (byteSize == 0)
        return;
    data_ = static_cast<uint8_t*>(Memory::AllocAligned(byteSize, 32, kStatSound));
    if (data_) {
        memset(data_, 0, byteSize);
        size_ = byteSize;
    }
}

SoundData::~SoundData() {
    if (data_)
        Memory::Free(data_);
}

SoundDataStreamed::SoundDataStreamed(uint32_t flags, uint32_t rate)
    : SoundDataBase(flags | kSoundDataStreamed, rate, 0) {}

SoundDataStreamed::~SoundDataStreamed() {
    for (Piece* p = first_; p;) {
        // The link lies inside the block being freed, so it is fetched first.
        Piece* next = p->next;
        Memory::Free(p);
        p = next;
    }
}

uint8_t* SoundDataStreamed::appendBlock(uint32_t samples, uint32_t bytes) {
    lock_.Enter();
    // Added in 64 bits so that the 32-bit total cannot wrap; a block that would pass the limit is
    // refused like a failed allocation.
    if (uint64_t(totalBytes_) + bytes > UINT32_MAX) {
        lock_.Leave();
        return nullptr;
    }
    // A block is not split: with 100 bytes free in the tail and 200 asked for, a new piece starts
    // and the 100 stay unused. A 20000-byte block gets a piece of exactly 20000.
    if (!last_ || last_->capacity - last_->used < bytes) {
        const uint32_t capacity = bytes > kPieceSize ? bytes : kPieceSize;
        Piece* piece = static_cast<Piece*>(Memory::Alloc(sizeof(Piece) + capacity, kStatSound));
        if (!piece) {
            lock_.Leave();
            return nullptr;
        }
        piece->next = nullptr;
        piece->capacity = capacity;
        piece->used = 0;
        (last_ ? last_->next : first_) = piece;
        last_ = piece;
    }
    uint8_t* place = last_->Bytes() + last_->used;
    last_->used += bytes;
    totalBytes_ += bytes;
    sampleCount_ += samples;
    return place;
}

uint32_t SoundDataStreamed::GetSampleCount() const {
    ScopedLock hold(&lock_);
    return sampleCount_;
}

uint32_t SoundDataStreamed::GetDataSize() const {
    ScopedLock hold(&lock_);
    return totalBytes_;
}

uint32_t SoundDataStreamed::ReadBytes(uint32_t offset, void* out, uint32_t size) const {
    ScopedLock hold(&lock_);
    uint8_t* dst = static_cast<uint8_t*>(out);
    uint32_t copied = 0;
    for (Piece* p = first_; p && copied < size; p = p->next) {
        // Skips whole pieces and makes offset relative to the current one: offset 20000 with 16384
        // bytes used in the first piece becomes 3616 in the second.
        if (offset >= p->used) {
            offset -= p->used;
            continue;
        }
        uint32_t n = p->used - offset;
        if (n > size - copied)
            n = size - copied;
        memcpy(dst + copied, p->Bytes() + offset, n);
        copied += n;
        offset = 0;
    }
    return copied;
}

SoundFileData::SoundFileData(const char* fileName, uint32_t rate, uint32_t sampleCount, bool streamed)
    : SoundDataBase(streamed ? kSoundDataFileStreamed : kSoundDataFile, rate, sampleCount),
      fileName_(fileName ? fileName : "") {}

} // namespace RIr
} // namespace Rediduduv
