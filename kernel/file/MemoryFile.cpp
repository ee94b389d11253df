// Reads, skips and seeks over the caller's block, kept within the data.
#include "kernel/file/MemoryFile.h"

#include <cstring>

namespace Rediduduv {

// Serves reads out of a borrowed block by moving position_ through it. The methods keep 0 <=
// position_ <= size_ <= dataSize_, which is why the distances to either end can be computed
// without a sign check. Resize moves only size_, and Close only clears valid_.
MemoryFile::MemoryFile(const String& name, const void* data, int32_t size)
    : name_(name), data_(static_cast<const uint8_t*>(data)), size_(data && size > 0 ? size : 0),
      dataSize_(size_), valid_(!name.IsEmpty() && data && size > 0) {}

int32_t MemoryFile::ReadBytes(void* destination, int32_t count) {
    if (count <= 0 || !destination)
        return count < 0 || (!destination && count > 0) ? -1 : 0;
    int32_t left = size_ - position_;
    int32_t n = count < left ? count : left;
    if (n > 0) {
        memcpy(destination, data_ + position_, size_t(n));
        position_ += n;
    }
    return n > 0 ? n : 0;
}

int32_t MemoryFile::Skip(int32_t count) {
    // Clamps the move at both ends: at position 3 of 10, -5 moves by -3 and 20 moves by 7.
    int32_t n = count < 0 ? (count < -position_ ? -position_ : count)
                          : (count < size_ - position_ ? count : size_ - position_);
    position_ += n;
    return n;
}

int64_t MemoryFile::SeekTo64(int64_t offset, int32_t origin) {
    int64_t target;
    switch (origin) {
    case Seek_Set:
        target = offset;
        break;
    case Seek_Cur:
        target = int64_t(position_) + offset;
        break;
    case Seek_End:
        target = int64_t(size_) - offset;
        break;
    default:
        return position_;
    }
    // Tested while still 64-bit, so the narrowing below cannot lose bits.
    if (target < 0 || target > size_)
        return -1;
    position_ = int32_t(target);
    return position_;
}

bool MemoryFile::Resize(int64_t length) {
    if (length < 0 || length > dataSize_)
        return false;
    size_ = int32_t(length);
    // Shrinking below the position would otherwise make the bytes left negative.
    if (position_ > size_)
        position_ = size_;
    return true;
}

bool MemoryFile::Close() {
    bool wasOpen = valid_;
    valid_ = false;
    return wasOpen;
}

} // namespace Rediduduv
