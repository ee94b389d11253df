// The byte buffer of a script socket: the kernel's File over a growable array with a read
// position. Reads only advance the position; Compact drops what was read. Not locked itself:
// the socket guards each buffer with its own lock.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/file/File.h"

namespace Rediduduv {
namespace AS3 {

class AS3SocketBuffer : public File {
public:
    AS3SocketBuffer() = default;

    const char* Path() override { return "AS3 socket buffer"; }
    bool IsOpen() override { return true; }
    bool IsWritable() override { return true; }
    int32_t Position() override { return readPosition_; }
    int64_t Position64() override { return readPosition_; }
    int32_t Length() override { return int32_t(uint32_t(data_.GetSize())); }
    int64_t Length64() override { return Length(); }
    int32_t LastError() override { return Error_None; }
    // Appends; the read position stays. 0 when memory ran out (nothing appended).
    int32_t WriteBytes(const void* bytes, int32_t count) override;
    // At most the bytes left, from the read position, which advances.
    int32_t ReadBytes(void* destination, int32_t count) override;
    int32_t Skip(int32_t count) override;
    int64_t BytesLeft() override { return int64_t(GetBytesLeft()); }
    bool FlushBuffers() override { return true; }
    // From the start only (the socket uses no other origin); clamped to the data.
    int32_t SeekTo(int32_t offset, int32_t origin) override;
    int64_t SeekTo64(int64_t offset, int32_t origin) override { return SeekTo(int32_t(offset), origin); }
    bool Resize(int64_t) override { return false; }
    int32_t CopyFrom(File*, int32_t) override { return -1; }
    bool Close() override { return false; }

    uint32_t GetBytesLeft() const { return uint32_t(data_.GetSize()) - uint32_t(readPosition_); }
    const uint8_t* GetData() const { return data_.GetData(); }
    size_t GetCapacity() const { return data_.GetCapacity(); }
    // Drops the bytes before the read position; the storage shrinks once the data falls below
    // half of it.
    void Compact();
    // Length 0, storage freed, position 0.
    void Clear();

private:
    Array<uint8_t> data_;
    int32_t readPosition_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
