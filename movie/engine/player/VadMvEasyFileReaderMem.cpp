/*
 * Serves reads from a memory block whose address and size are spelled out in a path, so that
 * memory can go through the same steps as a file. MakePath writes the text and Open parses it back
 * into a pointer; Read and Seek then move one position over the block. The bytes are neither
 * copied nor owned, so they must outlive the reading.
 */
#include "movie/engine/player/VadMvEasyFileReaderMem.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Rediduduv {

namespace {

// -1 for a character that is not a hexadecimal digit.
int32_t HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool ParseHex(const char* text, int32_t digits, uint64_t* value) {
    uint64_t v = 0;
    for (int32_t i = 0; i < digits; ++i) {
        const int32_t d = HexValue(text[i]);
        if (d < 0)
            return false;
        // Four bits per digit, so the 16 digits of the address fill the 64 bits exactly and
        // nothing is shifted out.
        v = v << 4 | uint64_t(d);
    }
    *value = v;
    return true;
}

} // namespace

VadMvEasyFileReaderMem* VadMvEasyFileReaderMem::Create(VadMemAllocator* allocator) {
    return new (allocator, "VadMvEasyFileReaderMem", 4) VadMvEasyFileReaderMem();
}

bool VadMvEasyFileReaderMem::MakePath(const void* block, uint32_t size, char* out, uint32_t outSize) {
    if (!out || outSize < uint32_t(kPathLength) + 1)
        return false;
    std::snprintf(out, outSize, "MFS:%016llX.%08X", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)),
                  size);
    return true;
}

void VadMvEasyFileReaderMem::Open(const char* path) {
    block_ = nullptr;
    size_ = 0;
    position_ = 0;
    uint64_t address = 0, size = 0;
    // strnlen: a longer text must not be read to its end.
    const bool valid = path && strnlen(path, kPathLength + 1) == size_t(kPathLength) &&
                       std::memcmp(path, "MFS:", 4) == 0 && path[20] == '.' && ParseHex(path + 4, 16, &address) &&
                       ParseHex(path + 21, 8, &size);
    // The block was cleared above, so after a failed open each read fails too instead of using the
    // previous block.
    if (!valid) {
        openStatus_ = kVadMvIoFailed;
        return;
    }
    block_ = reinterpret_cast<const uint8_t*>(uintptr_t(address));
    size_ = int64_t(size);
    openStatus_ = kVadMvIoDone;
    closeStatus_ = kVadMvIoIdle;
}

// Lets go of the block without freeing it; reads fail from here until the next successful Open.
void VadMvEasyFileReaderMem::Close() {
    block_ = nullptr;
    size_ = 0;
    position_ = 0;
    closeStatus_ = kVadMvIoDone;
}

void VadMvEasyFileReaderMem::Read(void* destination, int64_t size) {
    readSize_ = 0;
    if (!block_ || !destination || size < 0) {
        readStatus_ = kVadMvIoFailed;
        return;
    }
    // A seek may have left the position outside the block: nothing to read there.
    if (position_ >= 0 && position_ < size_) {
        // Cut to what is left: at position 90 of a 100-byte block, a read of 32 gives 10.
        readSize_ = size < size_ - position_ ? size : size_ - position_;
        std::memcpy(destination, block_ + position_, size_t(readSize_));
        position_ += readSize_;
    }
    // Reading at the end still counts as done, with a read size of 0.
    readStatus_ = kVadMvIoDone;
}

int64_t VadMvEasyFileReaderMem::Seek(int64_t offset, int32_t origin) {
    // An origin that is neither current nor end counts from the start of the block.
    const int64_t base = origin == kVadMvSeekCurrent ? position_ : origin == kVadMvSeekEnd ? size_ : 0;
    // A position past either end only makes reads empty; it must not overflow on the way.
    if (__builtin_add_overflow(base, offset, &position_))
        position_ = offset > 0 ? INT64_MAX : INT64_MIN;
    return position_;
}

void VadMvEasyFileReaderMem::Destroy() {
    delete this;
}

} // namespace Rediduduv
