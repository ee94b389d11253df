// A file reader over a block of memory named by an "MFS:" path: "MFS:", 16 upper-case hex digits
// of the address, "." and 8 hex digits of the size (29 characters). Reads complete at once. Used
// from the player's update thread only.
#pragma once

#include <cstdint>

#include "movie/engine/player/VadAllocator.h"
#include "movie/engine/player/VadMvPlayerInterfaces.h"

namespace Rediduduv {

class VadMvEasyFileReaderMem : public VadMvFileReaderInterface, public VadAllocator {
public:
    static constexpr int32_t kPathLength = 29;

    // Placed in the allocator under the name "VadMvEasyFileReaderMem"; null when that fails.
    static VadMvEasyFileReaderMem* Create(VadMemAllocator* allocator);
    // False (nothing written) when the path does not fit out.
    static bool MakePath(const void* block, uint32_t size, char* out, uint32_t outSize);

    void Open(const char* path) override;
    void Close() override;
    void Read(void* destination, int64_t size) override;
    int32_t GetOpenStatus() override { return openStatus_; }
    int32_t GetCloseStatus() override { return closeStatus_; }
    int32_t GetReadStatus() override { return readStatus_; }
    int64_t GetReadSize() override { return readSize_; }
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetFileSize() override { return size_; }
    // Ends the object through its own deleting destructor.
    virtual void Destroy();

private:
    const uint8_t* block_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
    int64_t readSize_ = 0;
    int32_t openStatus_ = kVadMvIoIdle;
    int32_t readStatus_ = kVadMvIoIdle;
    int32_t closeStatus_ = kVadMvIoIdle;
};

} // namespace Rediduduv
