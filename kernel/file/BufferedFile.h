// BufferedFile: an 8184-byte read or write buffer in front of another File. Transfers of up to
// 4096 bytes go through the buffer, larger ones straight to the wrapped file, and seeks inside
// the buffered read window cost nothing. One thread at a time.
#pragma once

#include "kernel/file/File.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {

class BufferedFile : public File {
public:
    static constexpr uint32_t kBufferSize = 8184;
    static constexpr int32_t kDirectThreshold = 4096;

    // Takes a reference on file; without a buffer (no memory) every call goes straight to it.
    explicit BufferedFile(File* file);
    ~BufferedFile() override;

    const char* Path() override { return file_ ? file_->Path() : nullptr; }
    bool IsOpen() override { return file_ && file_->IsOpen(); }
    bool IsWritable() override { return file_ && file_->IsWritable(); }
    int32_t Position() override { return ToPosition32(Position64()); }
    int64_t Position64() override;
    int32_t Length() override { return ToPosition32(Length64()); }
    int64_t Length64() override;
    int32_t LastError() override { return file_ ? file_->LastError() : Error_FileNotFound; }
    int32_t WriteBytes(const void* bytes, int32_t count) override;
    int32_t ReadBytes(void* destination, int32_t count) override;
    int32_t Skip(int32_t count) override;
    int64_t BytesLeft() override;
    bool FlushBuffers() override;
    int32_t SeekTo(int32_t offset, int32_t origin) override { return ToPosition32(SeekTo64(offset, origin)); }
    int64_t SeekTo64(int64_t offset, int32_t origin) override;
    bool Resize(int64_t length) override;
    int32_t CopyFrom(File* source, int32_t count) override { return CopyFromByChunks(source, count); }
    bool Close() override;

private:
    enum Mode : int32_t { kModeNone = 0, kModeRead = 1, kModeWrite = 2 };

    // Read mode: gives unread bytes back to the wrapped file. Write mode: writes the buffered
    // bytes out. The mode stays.
    void FlushBuffer();

    Ptr<File> file_;
    uint8_t* buffer_ = nullptr;
    int32_t mode_ = kModeNone;
    uint32_t position_ = 0; // in the buffer
    uint32_t count_ = 0;    // bytes held, read mode
    int64_t filePosition_;  // the wrapped file's position as this file last left it
};

} // namespace Rediduduv
