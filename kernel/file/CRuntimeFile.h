// CRuntimeFile: a file on disk through a buffered C stream, opened in its constructor, with
// 64-bit positions. Created by SystemFile::Open. One thread at a time.
#pragma once

#include "kernel/file/File.h"
#include "kernel/string/String.h"
#include "platform/sys/SysFile.h"

namespace Rediduduv {

class CRuntimeFile : public File {
public:
    // flags: File::OpenFlags; mode (permission bits) is accepted and not used. The path is UTF-8;
    // '\' separates as '/' does, and names that do not exist are looked up ignoring case.
    CRuntimeFile(const String& path, int32_t flags, int32_t mode = 0666);
    ~CRuntimeFile() override;

    // The C stream mode the open flags choose.
    static const char* ModeForFlags(int32_t flags);

    const char* Path() override { return path_.ToCStr(); }
    bool IsOpen() override { return opened_; }
    bool IsWritable() override { return opened_ && (flags_ & Open_Write); }
    int32_t Position() override { return ToPosition32(Position64()); }
    int64_t Position64() override;
    int32_t Length() override { return ToPosition32(Length64()); }
    int64_t Length64() override;
    int32_t LastError() override { return error_; }
    int32_t WriteBytes(const void* bytes, int32_t count) override;
    int32_t ReadBytes(void* destination, int32_t count) override;
    int32_t Skip(int32_t count) override;
    int64_t BytesLeft() override;
    bool FlushBuffers() override;
    int32_t SeekTo(int32_t offset, int32_t origin) override { return ToPosition32(SeekTo64(offset, origin)); }
    int64_t SeekTo64(int64_t offset, int32_t origin) override;
    // Not supported.
    bool Resize(int64_t length) override;
    int32_t CopyFrom(File* source, int32_t count) override { return CopyFromByChunks(source, count); }
    bool Close() override;

private:
    enum LastOperation : int32_t { kOpNone = 0, kOpRead = 1, kOpWrite = 2 };

    void TakeError();

    String path_;
    bool opened_ = false;
    Platform::SysFile file_;
    int32_t flags_;
    int32_t error_ = Error_None;
    int32_t lastOperation_ = kOpNone;
};

} // namespace Rediduduv
