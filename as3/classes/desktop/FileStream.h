// flash.filesystem.FileStream: one file named by a File, read and written on the game thread in
// either byte order; an asynchronously opened stream reports through events before each call
// returns. flash.filesystem.FileMode holds the four mode names.
#pragma once

#include <cstdint>
#include <string>

#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/system/DeclaredClass.h"
#include "kernel/file/SystemFile.h"

namespace Rediduduv {
namespace AS3 {

class AS3File;

class FileStream : public EventDispatcher {
public:
    explicit FileStream(InstanceTraits* traits);
    ~FileStream() override;

    static FileStream* FromValue(const AS3Value& v);

    // open and openAsync; false with an exception pending.
    bool Open(AS3File* file, const RIr::ASString& mode, bool asynchronous);
    void Close();
    // The read precondition: the stream is open (else "ioError" and false, no exception) and not
    // at its end (else the end-of-file error).
    bool CanRead();
    // Exactly n bytes or the end-of-file error.
    bool RawRead(void* bytes, uint32_t n);
    // All n bytes or an IOError.
    bool RawWrite(const void* bytes, uint32_t n);
    void RaiseEndOfFile();
    void RaiseIOError(const char* text);

    bool IsLittleEndian() const { return endian_ == 1; }
    void SetLittleEndian(bool little) { endian_ = little ? 1 : 0; }
    uint32_t GetPosition() const { return position_; }
    bool SetPosition(uint32_t position);
    uint32_t GetLength() const { return length_; }
    uint32_t GetBytesAvailable() const { return length_ - position_; }
    uint32_t GetObjectEncoding() const { return objectEncoding_; }
    void SetObjectEncoding(uint32_t encoding) { objectEncoding_ = encoding; }
    bool Truncate();
    bool IsOpen() { return file_.IsOpen(); }
    SystemFile& GetFile() { return file_; }

private:
    // Target-only events, only while the stream is asynchronous.
    void Notify(const char* type);
    void NotifyProgress();

    bool asynchronous_ = false;
    uint32_t objectEncoding_ = 3;
    int32_t endian_ = 0;
    uint32_t position_ = 0;
    uint32_t length_ = 0;
    SystemFile file_;
    // What the open file was opened by, for the truncation the kernel file cannot do.
    std::string kernelPath_;
};

extern const NativeClassDesc kFileStreamClassDesc;
extern const DeclaredClassRecord kFileModeClass;

} // namespace AS3
} // namespace Rediduduv
