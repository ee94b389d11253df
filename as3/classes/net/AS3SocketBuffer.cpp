// The byte buffer of a script socket.
#include "as3/classes/net/AS3SocketBuffer.h"

#include <cstring>

namespace Rediduduv {
namespace AS3 {

// Keeps socket bytes in one growing array and hands them out from a moving read position.
// WriteBytes appends at the end, while ReadBytes and Skip advance the position by at most what is
// left. The position must stay within 0..Length, because GetBytesLeft subtracts unsigned values
// and would wrap to a huge count otherwise.
int32_t AS3SocketBuffer::WriteBytes(const void* bytes, int32_t count) {
    if (count <= 0)
        return 0;
    size_t old = data_.GetSize();
    if (old + size_t(count) > size_t(INT32_MAX) || !data_.Resize(old + size_t(count)))
        return 0;
    memcpy(data_.GetData() + old, bytes, size_t(count));
    return count;
}

int32_t AS3SocketBuffer::ReadBytes(void* destination, int32_t count) {
    // Never past the data, whatever the caller asks.
    uint32_t left = GetBytesLeft();
    uint32_t n = count <= 0 ? 0 : (uint32_t(count) < left ? uint32_t(count) : left);
    if (n > 0)
        memcpy(destination, data_.GetData() + readPosition_, n);
    readPosition_ += int32_t(n);
    return int32_t(n);
}

int32_t AS3SocketBuffer::Skip(int32_t count) {
    uint32_t left = GetBytesLeft();
    uint32_t n = count <= 0 ? 0 : (uint32_t(count) < left ? uint32_t(count) : left);
    readPosition_ += int32_t(n);
    return int32_t(n);
}

int32_t AS3SocketBuffer::SeekTo(int32_t offset, int32_t) {
    int32_t length = Length();
    readPosition_ = offset < 0 ? 0 : (offset > length ? length : offset);
    return readPosition_;
}

void AS3SocketBuffer::Compact() {
    if (readPosition_ <= 0)
        return;
    // With 10 bytes stored and position 4, the 6 unread bytes move to the front, the size becomes
    // 6 and the position 0. The move comes before the Resize, which would cut off the tail.
    size_t left = data_.GetSize() - size_t(readPosition_);
    if (left > 0)
        memmove(data_.GetData(), data_.GetData() + readPosition_, left);
    data_.Resize(left);
    readPosition_ = 0;
}

void AS3SocketBuffer::Clear() {
    data_.Clear();
    readPosition_ = 0;
}

} // namespace AS3
} // namespace Rediduduv
