// DelegatingFile: the base of file objects that forward every operation to a wrapped File.
// One thread at a time, like the file it wraps.
#pragma once

#include "kernel/file/File.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {

// Hands each File call straight to the file held in file_, so a derived class changes behaviour by
// swapping that pointer or overriding single methods. With no file held, calls answer as failures:
// null, false or -1, except BytesLeft, which gives 0, and LastError, which gives
// Error_FileNotFound. No position or error is kept here; both live in the wrapped file.
class DelegatingFile : public File {
public:
    explicit DelegatingFile(File* file = nullptr) : file_(file) {}

    File* GetWrappedFile() const { return file_; }

    const char* Path() override { return file_ ? file_->Path() : nullptr; }
    bool IsOpen() override { return file_ && file_->IsOpen(); }
    bool IsWritable() override { return file_ && file_->IsWritable(); }
    int32_t Position() override { return file_ ? file_->Position() : -1; }
    int64_t Position64() override { return file_ ? file_->Position64() : -1; }
    int32_t Length() override { return file_ ? file_->Length() : -1; }
    int64_t Length64() override { return file_ ? file_->Length64() : -1; }
    int32_t LastError() override { return file_ ? file_->LastError() : Error_FileNotFound; }
    int32_t WriteBytes(const void* bytes, int32_t count) override {
        return file_ ? file_->WriteBytes(bytes, count) : -1;
    }
    int32_t ReadBytes(void* destination, int32_t count) override {
        return file_ ? file_->ReadBytes(destination, count) : -1;
    }
    int32_t Skip(int32_t count) override { return file_ ? file_->Skip(count) : -1; }
    int64_t BytesLeft() override { return file_ ? file_->BytesLeft() : 0; }
    bool FlushBuffers() override { return file_ && file_->FlushBuffers(); }
    int32_t SeekTo(int32_t offset, int32_t origin) override {
        return file_ ? file_->SeekTo(offset, origin) : -1;
    }
    int64_t SeekTo64(int64_t offset, int32_t origin) override {
        return file_ ? file_->SeekTo64(offset, origin) : -1;
    }
    // Forwarded rather than left to the base's SeekTo(0, Seek_Set), so a wrapped file's own
    // override, such as ClosedFile's, is the one that runs.
    int32_t SeekToStart() override { return file_ ? file_->SeekToStart() : -1; }
    bool Resize(int64_t length) override { return file_ && file_->Resize(length); }
    int32_t CopyFrom(File* source, int32_t count) override {
        return file_ ? file_->CopyFrom(source, count) : -1;
    }
    bool Close() override { return file_ && file_->Close(); }

protected:
    // Holds the wrapped file for as long as it is the target; SystemFile replaces it on opening
    // and closing.
    Ptr<File> file_;
};

} // namespace Rediduduv
