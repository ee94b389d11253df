// MemoryFile: a read-only File over a block of memory the caller keeps (not copied, not freed),
// named by a URL or name. Positions stay within the data. One thread at a time.
#pragma once

#include "kernel/file/File.h"
#include "kernel/string/String.h"

namespace Rediduduv {

class MemoryFile : public File {
public:
    // Open (valid) when the name is not empty, data is set and size is above 0.
    MemoryFile(const String& name, const void* data, int32_t size);

    const char* Path() override { return name_.ToCStr(); }
    bool IsOpen() override { return valid_; }
    bool IsWritable() override { return false; }
    int32_t Position() override { return position_; }
    int64_t Position64() override { return position_; }
    int32_t Length() override { return size_; }
    int64_t Length64() override { return size_; }
    int32_t LastError() override { return Error_None; }
    int32_t WriteBytes(const void*, int32_t) override { return 0; }
    int32_t ReadBytes(void* destination, int32_t count) override;
    int32_t Skip(int32_t count) override;
    int64_t BytesLeft() override { return size_ - position_; }
    bool FlushBuffers() override { return true; }
    // Origin 2 counts a positive offset back from the end (SeekTo(4, 2) on 10 bytes gives 6).
    // A target outside 0 to the size gives -1 and leaves the position; other origins only
    // answer the position.
    int32_t SeekTo(int32_t offset, int32_t origin) override { return int32_t(SeekTo64(offset, origin)); }
    int64_t SeekTo64(int64_t offset, int32_t origin) override;
    // Shortens the visible data, or lengthens it back up to the block's size; never beyond it.
    bool Resize(int64_t length) override;
    int32_t CopyFrom(File*, int32_t) override { return 0; }
    bool Close() override;

private:
    String name_;
    const uint8_t* data_;
    int32_t size_;
    int32_t dataSize_; // the size given: Resize never goes past it
    int32_t position_ = 0;
    bool valid_;
};

} // namespace Rediduduv
