// ClosedFile: what a SystemFile holds while no file is open. Every operation fails; LastError
// tells why the file is not open.
#pragma once

#include "kernel/file/File.h"

namespace Rediduduv {

class ClosedFile : public File {
public:
    explicit ClosedFile(int32_t error = Error_FileNotFound) : error_(error) {}

    // A process-wide closed file reporting error (one per error code; never destroyed).
    static ClosedFile* GetShared(int32_t error = Error_FileNotFound);

    const char* Path() override { return nullptr; }
    bool IsOpen() override { return false; }
    bool IsWritable() override { return false; }
    int32_t Position() override { return 0; }
    int64_t Position64() override { return 0; }
    int32_t Length() override { return 0; }
    int64_t Length64() override { return 0; }
    int32_t LastError() override { return error_; }
    int32_t WriteBytes(const void*, int32_t) override { return -1; }
    int32_t ReadBytes(void*, int32_t) override { return -1; }
    int32_t Skip(int32_t) override { return 0; }
    int64_t BytesLeft() override { return 0; }
    bool FlushBuffers() override { return false; }
    int32_t SeekTo(int32_t, int32_t) override { return -1; }
    int64_t SeekTo64(int64_t, int32_t) override { return -1; }
    int32_t SeekToStart() override { return -1; }
    bool Resize(int64_t) override { return false; }
    int32_t CopyFrom(File*, int32_t) override { return -1; }
    bool Close() override { return false; }

private:
    int32_t error_;
};

} // namespace Rediduduv
