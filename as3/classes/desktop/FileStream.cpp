// FileStream over the kernel's buffered file. The modes open as their names say: "update" reads
// and writes without emptying the file, "write" creates and empties it, "append" writes at its
// end; a failed open stops there. Reads and writes of strings go in chunks of 1,024 bytes.
#include "as3/classes/desktop/FileStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "as3/classes/desktop/AS3File.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/events/ProgressEvent.h"
#include "as3/classes/system/DeclaredClass.h"
#include "as3/classes/system/StaticClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/string/StringText.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringBuilder.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Sizes the stack buffers in FSReadChunks and FSReadBytes, so a read of any length needs little
// stack. A read of 2,500 bytes takes three rounds: 1,024, 1,024 and 452.
constexpr uint32_t kStreamChunk = 1024;

// kNone stands for text that names no mode; Open turns it into TypeError 1508 before it looks at
// the path.
enum class FSMode { kNone, kAppend, kRead, kUpdate, kWrite };

// The match is exact and case-sensitive: "read" gives kRead, while "Read" and "reading" give
// kNone.
FSMode FSModeOf(const RIr::ASString& text) {
    const char* s = text.ToCStr();
    const size_t n = text.GetSize();
    // The lengths are compared first, so memcmp runs only over bytes that both texts have.
    const auto is = [&](const char* name) { return n == strlen(name) && memcmp(s, name, n) == 0; };
    return is("append")   ? FSMode::kAppend
           : is("read")   ? FSMode::kRead
           : is("update") ? FSMode::kUpdate
           : is("write")  ? FSMode::kWrite
                          : FSMode::kNone;
}

// Makes a new error of the named class, constructed without arguments, the pending exception.
void FSRaiseNew(VM& vm, const char* className) {
    GCPtr<AS3Object> error;
    // When the error object cannot be built, there is nothing to put in place as the exception, so
    // the function just returns.
    if (!vm.ConstructByClassName(error, className, 0, nullptr) || !error)
        return;
    AS3Value value;
    value.SetObject(error.Get());
    vm.RestorePendingException(ErrorClass::kError, 0, value);
}

} // namespace

FileStream::FileStream(InstanceTraits* traits) : EventDispatcher(traits) {}

FileStream::~FileStream() = default;

// Gives null for a non-object, a null object and an object of another class. The thunks below rely
// on this to ignore a receiver that is not a FileStream.
FileStream* FileStream::FromValue(const AS3Value& v) {
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<FileStream*>(static_cast<AS3Object*>(v.AsObject()));
}

// A synchronous stream leaves at the first test, so callers can announce a step without asking how
// the stream was opened.
void FileStream::Notify(const char* type) {
    if (!asynchronous_)
        return;
    VM& vm = GetVM();
    RIr::ASString name = vm.GetStringManager().CreateFromCString(type);
    RaiseToTargetOnly(this, name,
                      [&](GCPtr<AS3Object>& out) { return CreateEventObject(out, vm, name, false, false); });
}

void FileStream::NotifyProgress() {
    if (!asynchronous_)
        return;
    VM& vm = GetVM();
    RIr::ASString name = vm.GetStringManager().CreateFromCString("progress");
    // Taken before the event is raised, so the event carries the length found when the file was
    // opened.
    const uint32_t total = length_;
    RaiseToTargetOnly(this, name, [&](GCPtr<AS3Object>& out) {
        if (!CreateProgressEventObject(out, vm, name))
            return false;
        // bytesLoaded is 0 although the whole file is already reachable. If the created object is
        // not a ProgressEvent, it is still sent, with its counts left alone.
        if (auto* e = dynamic_cast<ProgressEvent*>(out.Get())) {
            e->bytesLoaded = 0;
            e->bytesTotal = total;
        }
        return true;
    });
}

// Sends an event and never throws. Callers that also owe the script an exception raise it
// themselves, as RaiseEndOfFile, RawWrite and Open do; CanRead does not for a closed file.
void FileStream::RaiseIOError(const char* text) {
    if (!asynchronous_)
        return;
    VM& vm = GetVM();
    RIr::ASString name = vm.GetStringManager().CreateFromCString("ioError");
    RaiseToTargetOnly(this, name,
                      [&](GCPtr<AS3Object>& out) { return CreateIOErrorEventObject(out, vm, text); });
}

// An asynchronous stream gets the "ioError" event first and the exception after it; a synchronous
// one gets the exception alone. Listeners therefore run before the EOFError is pending.
void FileStream::RaiseEndOfFile() {
    RaiseIOError("End of file.");
    FSRaiseNew(GetVM(), "flash.errors.EOFError");
}

// The event goes out only when the kernel file reports a successful close. The position, length
// and path keep their last values, which is why CanRead asks the file itself whether it is open.
void FileStream::Close() {
    if (file_.Close())
        Notify("close");
}

// The checks run in a fixed order: file, mode, then path. Each failure returns with its own
// exception, and because the old file is closed before any of them, a refused call leaves the
// stream closed.
bool FileStream::Open(AS3File* file, const RIr::ASString& modeText, bool asynchronous) {
    VM& vm = GetVM();
    // Must come before asynchronous_ is overwritten: whether the old file's closing raises "close"
    // depends on how that file was opened, not on the new call.
    Close();
    asynchronous_ = asynchronous;
    if (!file) {
        vm.ThrowError(ErrorClass::kTypeError, 1507);
        return false;
    }
    const FSMode mode = FSModeOf(modeText);
    if (mode == FSMode::kNone) {
        vm.ThrowError(ErrorClass::kTypeError, 1508);
        return false;
    }
    // The application directory is read-only; a path outside the game and save folders is
    // refused the same way.
    const std::string path = file->GetKernelPath();
    // Only "read" is allowed for a file of the application kind. An empty kernel path is refused
    // in every mode, and nothing has been created or emptied at this point.
    if ((file->GetKind() == AS3File::kApplication && mode != FSMode::kRead) || path.empty()) {
        RaiseIOError("Cannot open file.");
        vm.ThrowError(ErrorClass::kSecurityError, 1500);
        return false;
    }
    const String kernelPath(path.data(), path.size());
    bool opened = false;
    switch (mode) {
    case FSMode::kRead:
        opened = file_.Open(kernelPath, Rediduduv::File::Open_Read | Rediduduv::File::Open_Buffered);
        break;
    case FSMode::kWrite:
        // Truncation happens during this open, so the old contents are gone even if the script
        // never writes a byte.
        opened = file_.Open(kernelPath, Rediduduv::File::Open_Write | Rediduduv::File::Open_Create |
                                            Rediduduv::File::Open_Truncate | Rediduduv::File::Open_Buffered);
        break;
    case FSMode::kUpdate:
    case FSMode::kAppend: {
        // Created when missing, never emptied; the kernel's create flag alone would append every
        // write, so a missing file is made first and then opened for reading and writing.
        FileStat stat;
        // The stat serves only as a test for existence; its fields are not used.
        if (!SystemFile::GetFileStat(&stat, kernelPath)) {
            SystemFile maker;
            // A failure here is not reported on its own: the open that follows then finds no file
            // and sends the call down the common failure path.
            if (maker.Open(kernelPath, Rediduduv::File::Open_Write | Rediduduv::File::Open_Create |
                                           Rediduduv::File::Open_Truncate))
                maker.Close();
        }
        // No create or truncate flag here, so the existing bytes stay and writes can land anywhere
        // in the file.
        opened = file_.Open(kernelPath, Rediduduv::File::Open_Read | Rediduduv::File::Open_Write |
                                            Rediduduv::File::Open_Buffered);
        // Without this seek the first write would land on the start of the existing contents.
        if (opened && mode == FSMode::kAppend)
            file_.SeekTo64(0, Rediduduv::File::Seek_End);
        break;
    }
    // Already refused above; the case is listed so that the switch covers each mode.
    case FSMode::kNone:
        break;
    }
    if (!opened) {
        RaiseIOError("File doesn't exist.");
        vm.ThrowError(ErrorClass::kError, 3003);
        length_ = 0;
        return false;
    }
    // Stored only after a successful open, because Truncate may cut whatever file this path names.
    kernelPath_ = path;
    // Length and position are both held in 32 bits, so they describe files shorter than 4 GiB.
    length_ = uint32_t(file_.Length64());
    // The read position follows the kernel file, which starts at 0 (at the end for "append").
    position_ = mode == FSMode::kAppend ? length_ : 0;
    // The data can be read at once, so "progress" and "complete" follow each other before Open
    // returns, and a listener for "complete" may already read. "write" and "append" raise neither.
    if (mode == FSMode::kRead || mode == FSMode::kUpdate) {
        NotifyProgress();
        Notify("complete");
    }
    return true;
}

// Promises only that at least one byte is left, not that a whole value is. With 2 bytes left, a
// 4-byte read passes here and fails in RawRead. On a closed synchronous stream the result is false
// with no exception, and the typed readers then give their defaults.
bool FileStream::CanRead() {
    if (!file_.IsOpen()) {
        RaiseIOError("File is closed.");
        return false;
    }
    if (position_ >= length_) {
        RaiseEndOfFile();
        return false;
    }
    return true;
}

bool FileStream::RawRead(void* bytes, uint32_t n) {
    // A read of nothing succeeds without touching the file, so an empty string body can be read at
    // the very end.
    if (n == 0)
        return true;
    const int32_t got = file_.ReadBytes(bytes, int32_t(n));
    // A short read counts as failure and uses up the rest of the file. With 4 bytes asked for and
    // 2 left, position_ jumps to length_ and the end-of-file error follows; the buffer then holds
    // a partial value that callers must not use.
    if (got < 0 || uint32_t(got) < n) {
        position_ = length_;
        RaiseEndOfFile();
        return false;
    }
    position_ += n;
    return true;
}

bool FileStream::RawWrite(const void* bytes, uint32_t n) {
    if (n == 0)
        return true;
    // A closed file counts as 0 bytes written, so it reaches the same error as a write that came
    // up short. A write of 0 bytes has already succeeded above, open or not.
    const int32_t put = file_.IsOpen() ? file_.WriteBytes(bytes, int32_t(n)) : 0;
    if (put < 0 || uint32_t(put) < n) {
        // As at the end of the file, the event comes first and the exception second; a synchronous
        // stream gets only the exception.
        RaiseIOError("File operation cannot be performed.");
        FSRaiseNew(GetVM(), "flash.errors.IOError");
        return false;
    }
    length_ += n;
    return true;
}

// Accepts 0 up to length_ - 1. In a 10-byte file 9 is accepted, while 10 raises the end-of-file
// error and leaves the position where it was.
bool FileStream::SetPosition(uint32_t position) {
    if (position >= length_) {
        RaiseEndOfFile();
        return false;
    }
    // The kernel file and position_ must move together: reads take their bytes from the first,
    // while the checks for what is left use the second.
    file_.SeekTo64(int64_t(position), Rediduduv::File::Seek_Set);
    position_ = position;
    return true;
}

// Cuts the file at the current position. At position 100 of a 250-byte file, the length becomes
// 100 and the last 150 bytes are lost.
bool FileStream::Truncate() {
    if (!file_.IsOpen())
        return false;
    if (!file_.Resize(int64_t(position_))) {
        // The kernel's runtime-library file cannot resize: the written data goes out first,
        // then the file is cut by its path.
        std::error_code ec;
        // The flush has to come before the cut: bytes still in the buffer would otherwise be
        // written later and lengthen the file again.
        if (kernelPath_.empty() || !file_.FlushBuffers())
            return false;
        // The overload with an error code reports failure through ec instead of throwing a C++
        // exception.
        std::filesystem::resize_file(kernelPath_, position_, ec);
        if (ec)
            return false;
    }
    // Position and length are now equal, so bytesAvailable is 0 and the next CanRead reports the
    // end of the file.
    length_ = position_;
    return true;
}

namespace {

class FSFileStreamTraits : public EventDispatcherInstanceTraits {
public:
    FSFileStreamTraits(VM& vm, const NativeClassDesc& desc) : EventDispatcherInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // AllocInstance takes no size of its own, so the traits must hold one large enough for a
        // FileStream before it is called. A size that is already larger is kept.
        if (GetInstanceSize() < sizeof(FileStream))
            SetInstanceSize(sizeof(FileStream));
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) FileStream(this));
        return true;
    }
    // The layout comes from the derived class, but the object built is still a FileStream, so
    // FromValue accepts it and the native methods work on it.
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<FileStream>(layout, out);
    }
};

FileStream* FSSelf(const AS3Value& self) {
    return FileStream::FromValue(self);
}

void FSWarn(const char* member) {
    Log::LogMessageById(&kLogTypeScriptWarning, "The method instance::FileStream::%s() is not implemented\n",
                        member);
}

// Shared by open and openAsync, which differ only in the last argument. It sorts out the script
// values; Open makes the decisions about the file.
void FSOpenWith(VM& vm, const AS3Value& self, uint32_t argc, AS3Value* argv, bool asynchronous) {
    FileStream* s = FSSelf(self);
    if (!s)
        return;
    const AS3Value& fileArg = NativeArgs::Get(argc, argv, 0);
    AS3File* file = AS3File::FromValue(fileArg);
    // A value that is neither a File nor null is refused here, before the current file is closed.
    // So open(5, "read") throws 1034 and leaves the old file open, while open(null, "read") goes
    // on to Open, which closes it and throws 1507.
    if (!file && !fileArg.IsNullOrUndefined() && !(fileArg.IsObject() && !fileArg.AsObject())) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    RIr::ASString mode = vm.GetStringManager().GetEmptyString();
    const AS3Value& modeArg = NativeArgs::Get(argc, argv, 1);
    // A null or undefined mode skips the conversion and stays the empty string, which Open refuses
    // with 1508. A failed conversion returns before anything is closed.
    if (!modeArg.IsNullOrUndefined() && !NativeArgs::ToText(vm, modeArg, mode))
        return;
    s->Open(file, mode, asynchronous);
}

void FSOpenThunk(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FSOpenWith(vm, self, argc, argv, false);
}
void FSOpenAsyncThunk(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FSOpenWith(vm, self, argc, argv, true);
}
void FSCloseThunk(VM&, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (FileStream* s = FSSelf(self))
        s->Close();
}
void FSTruncateThunk(VM&, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (FileStream* s = FSSelf(self))
        s->Truncate();
}
void FSPositionGet(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Each 32-bit position fits a double exactly, so a script can store the value and set it again
    // later.
    if (FileStream* s = FSSelf(self))
        result.SetNumber(double(s->GetPosition()));
}
void FSPositionSet(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    double d = 0;
    // When the value cannot be converted, the position stays as it is.
    if (!s || !NativeArgs::Get(argc, argv, 0).ToNumber(d))
        return;
    // Truncated toward zero, then its low 32 bits.
    const double t = std::isfinite(d) ? std::trunc(d) : 0.0;
    // fmod runs first because casting a double outside the int64_t range is undefined. 4294967301
    // becomes 5, and -1.5 becomes -1 and then 4294967295, which SetPosition refuses in any file
    // that short. NaN and the infinities became 0 above.
    const uint32_t position = uint32_t(int64_t(std::fmod(t, 4294967296.0)));
    s->SetPosition(position);
}
void FSBytesAvailableGet(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (FileStream* s = FSSelf(self))
        result.SetUInt(s->GetBytesAvailable());
}
void FSEndianGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (FileStream* s = FSSelf(self))
        result.SetString(
            vm.GetStringManager().CreateFromCString(s->IsLittleEndian() ? "littleEndian" : "bigEndian"));
}
void FSEndianSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!s || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text))
        return;
    // Exact, case-sensitive names. Any other text throws and leaves the byte order unchanged.
    if (strcmp(text.ToCStr(), "bigEndian") == 0)
        s->SetLittleEndian(false);
    else if (strcmp(text.ToCStr(), "littleEndian") == 0)
        s->SetLittleEndian(true);
    else
        vm.ThrowError(ErrorClass::kArgumentError, 1508, {"endian"});
}
void FSObjectEncodingGet(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (FileStream* s = FSSelf(self))
        result.SetUInt(s->GetObjectEncoding());
}
void FSObjectEncodingSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    uint32_t v = 0;
    if (!s || !NativeArgs::Get(argc, argv, 0).ToUInt32(v))
        return;
    // Only 0 and 3 are accepted; any other value throws and the earlier setting stays.
    if (v != 0 && v != 3) {
        vm.ThrowError(ErrorClass::kRangeError, 1058);
        return;
    }
    s->SetObjectEncoding(v);
}
void FSReadAheadGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FSWarn("readAheadGet");
    result.SetNumber(NAN);
}
void FSReadAheadSet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    FSWarn("readAheadSet");
}
void FSReadObject(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    FSWarn("readObject");
}
void FSWriteObject(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    FSWarn("writeObject");
}

// Typed values: assembled little-endian, swapped unless the stream is little-endian.
template <class T> bool FSReadTyped(FileStream& s, T& out) {
    uint8_t bytes[sizeof(T)];
    // CanRead separates a closed stream from one at its end, and RawRead then catches a value cut
    // off by the end. On failure out is not written, so the caller's initial value stands.
    if (!s.CanRead() || !s.RawRead(bytes, sizeof(T)))
        return false;
    // On a little-endian machine, the file bytes 00 00 01 02 of a big-endian stream become 02 01
    // 00 00, which is the int 258.
    if (!s.IsLittleEndian())
        std::reverse(bytes, bytes + sizeof(T));
    // Copying the bytes avoids the alignment and aliasing trouble of casting the buffer to T.
    memcpy(&out, bytes, sizeof(T));
    return true;
}
// The mirror of FSReadTyped: on a little-endian machine, the 16-bit value 258 is 02 01 in memory
// and goes into a big-endian stream as 01 02. The open check and the errors are left to RawWrite,
// and one-byte values are the same in both orders.
template <class T> void FSWriteTyped(FileStream& s, T value) {
    uint8_t bytes[sizeof(T)];
    memcpy(bytes, &value, sizeof(T));
    if (!s.IsLittleEndian())
        std::reverse(bytes, bytes + sizeof(T));
    s.RawWrite(bytes, sizeof(T));
}

// Any non-zero byte is true. A failed read gives false, so the pending exception is what tells it
// from a stored 0.
void FSReadBoolean(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    uint8_t v = 0;
    FileStream* s = FSSelf(self);
    result.SetBool(s && FSReadTyped(*s, v) && v != 0);
}
// The signed type carries the sign into the result: the byte 0xFF reads as -1 here and as 255 in
// FSReadUnsignedByte.
void FSReadByte(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    int8_t v = 0;
    FileStream* s = FSSelf(self);
    result.SetInt(s && FSReadTyped(*s, v) ? v : 0);
}
void FSReadUnsignedByte(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    uint8_t v = 0;
    FileStream* s = FSSelf(self);
    result.SetUInt(s && FSReadTyped(*s, v) ? v : 0);
}
// In a big-endian stream the bytes FF FE read as -2 here and as 65534 in FSReadUnsignedShort.
void FSReadShort(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    int16_t v = 0;
    FileStream* s = FSSelf(self);
    result.SetInt(s && FSReadTyped(*s, v) ? v : 0);
}
void FSReadUnsignedShort(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    uint16_t v = 0;
    FileStream* s = FSSelf(self);
    result.SetUInt(s && FSReadTyped(*s, v) ? v : 0);
}
void FSReadInt(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    int32_t v = 0;
    FileStream* s = FSSelf(self);
    result.SetInt(s && FSReadTyped(*s, v) ? v : 0);
}
void FSReadUnsignedInt(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    uint32_t v = 0;
    FileStream* s = FSSelf(self);
    result.SetUInt(s && FSReadTyped(*s, v) ? v : 0);
}
// A failed read gives NaN rather than 0, unlike the integer readers. FSReadDouble does the same.
void FSReadFloat(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    float v = 0;
    FileStream* s = FSSelf(self);
    result.SetNumber(s && FSReadTyped(*s, v) ? double(v) : NAN);
}
void FSReadDouble(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    double v = 0;
    FileStream* s = FSSelf(self);
    result.SetNumber(s && FSReadTyped(*s, v) ? v : NAN);
}

// n raw bytes in chunks, appended to out; false with the end-of-file error pending.
bool FSReadChunks(FileStream& s, uint32_t n, std::string& out) {
    char buffer[kStreamChunk];
    while (n) {
        const uint32_t part = n < kStreamChunk ? n : kStreamChunk;
        // Chunks read before a failure stay in out, so callers must check the result before using
        // the text.
        if (!s.RawRead(buffer, part))
            return false;
        out.append(buffer, part);
        n -= part;
    }
    return true;
}

// readUTFBytes after its precondition: the empty string when n is more than is left; a leading
// byte-order mark counts towards n and is dropped.
bool FSReadUtfBody(FileStream& s, uint32_t n, std::string& out) {
    // Returns true with out untouched: no exception is raised and the position does not move.
    if (n > s.GetBytesAvailable())
        return true;
    // A mark needs three bytes, so shorter requests skip the test and are read as plain text.
    if (n > 2 && s.GetBytesAvailable() > 2) {
        const uint32_t saved = s.GetPosition();
        uint8_t mark[3];
        if (!s.RawRead(mark, 3))
            return false;
        if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
            // With n = 8 and a mark in front, 5 bytes of text follow and the position still
            // advances by 8 in all.
            n -= 3;
        } else {
            // The three bytes were text, so both the kernel file and position_ go back.
            // SetPosition accepts the saved place because at least three bytes lay after it.
            s.SetPosition(saved);
        }
    }
    return FSReadChunks(s, n, out);
}

// Passes the length along, so the text does not depend on a terminating zero.
void FSSetText(VM& vm, AS3Value& result, const std::string& text) {
    result.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
}

void FSReadUTFBytes(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    uint32_t n = 0;
    // Set before any check, so each early return still hands the script a string.
    result.SetString(vm.GetStringManager().GetEmptyString());
    // The argument is converted before the stream is tested, so a bad argument leaves the stream
    // alone.
    if (!s || !NativeArgs::Get(argc, argv, 0).ToUInt32(n) || !s->CanRead())
        return;
    std::string text;
    if (FSReadUtfBody(*s, n, text))
        FSSetText(vm, result, text);
}

void FSReadUTF(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FileStream* s = FSSelf(self);
    result.SetString(vm.GetStringManager().GetEmptyString());
    // The length is read without the precondition: a closed stream reports the end of file.
    uint8_t lengthBytes[2];
    if (!s || !s->RawRead(lengthBytes, 2))
        return;
    // The prefix follows the stream's byte order: the bytes 01 02 mean 258 in big-endian and 513
    // in little-endian.
    const uint32_t n = s->IsLittleEndian() ? uint32_t(lengthBytes[0] | lengthBytes[1] << 8)
                                           : uint32_t(lengthBytes[0] << 8 | lengthBytes[1]);
    if (!s->CanRead())
        return;
    std::string text;
    // If the prefix promises more bytes than are left, the result stays the empty string without
    // an exception, and only the prefix has been consumed.
    if (FSReadUtfBody(*s, n, text))
        FSSetText(vm, result, text);
}

// kNone stands for a name that is not in the tables; both callers answer it with TypeError 1508.
enum class FSCharSet { kNone, kAscii, kUtf8, kUtf16 };

// Names are compared exactly, case included: "utf-8" is found, "UTF-8" is not.
FSCharSet FSCharSetOf(const RIr::ASString& name, bool withAscii) {
    static const char* const kAscii[] = {"us-ascii",  "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ascii",
                                         "cp367",     "csASCII",        "IBM367",         "ISO_646.irv:1991",
                                         "ISO646-US", "iso-ir-6us"};
    static const char* const kUtf8[] = {"utf-8", "unicode-1-1-utf-8", "unicode-2-0-utf-8",
                                        "x-unicode-2-0-utf-8"};
    static const char* const kUtf16[] = {"unicode", "utf-16"};
    const char* s = name.ToCStr();
    if (withAscii) {
        for (const char* n : kAscii)
            if (strcmp(s, n) == 0)
                return FSCharSet::kAscii;
    }
    for (const char* n : kUtf8)
        if (strcmp(s, n) == 0)
            return FSCharSet::kUtf8;
    for (const char* n : kUtf16)
        if (strcmp(s, n) == 0)
            return FSCharSet::kUtf16;
    return FSCharSet::kNone;
}

void FSReadMultiByte(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    uint32_t n = 0;
    result.SetString(vm.GetStringManager().GetEmptyString());
    // The test for 0 comes last, so even a request for 0 bytes reports a closed stream or the end
    // of the file.
    if (!s || !NativeArgs::Get(argc, argv, 0).ToUInt32(n) || !s->CanRead() || n == 0)
        return;
    // Unlike readUTFBytes, asking for too much is an error here. It is tested before the character
    // set, so it wins when both arguments are wrong.
    if (n > s->GetBytesAvailable()) {
        s->RaiseEndOfFile();
        return;
    }
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 1), name))
        return;
    const FSCharSet cs = FSCharSetOf(name, true);
    // Decided before any byte is read, so an unknown character set leaves the position unchanged.
    if (cs == FSCharSet::kNone) {
        vm.ThrowError(ErrorClass::kTypeError, 1508);
        return;
    }
    std::string bytes;
    // Shares the body of readUTFBytes, so a leading byte-order mark is dropped here but not for
    // the other two sets.
    if (cs == FSCharSet::kUtf8) {
        if (FSReadUtfBody(*s, n, bytes))
            FSSetText(vm, result, bytes);
        return;
    }
    if (!FSReadChunks(*s, n, bytes))
        return;
    std::string out;
    if (cs == FSCharSet::kAscii) {
        // Bytes above 127 are not ASCII: the replacement character keeps the text valid UTF-8.
        for (char c : bytes)
            out += (unsigned char)c < 0x80 ? std::string(1, c) : std::string("\xEF\xBF\xBD");
    } else {
        // Little-endian units; a final odd byte is dropped.
        std::u16string units;
        units.reserve(bytes.size() / 2);
        // The byte order is fixed and ignores the stream's endian setting. The five bytes 41 00 42
        // 00 43 give "AB"; stopping at i + 1 keeps the loop from reading past the odd last byte.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        out = StringText::ToUtf8(units.data(), units.size());
    }
    FSSetText(vm, result, out);
}

void FSReadBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    uint32_t offset = 0, length = 0;
    // The offset and length are optional, so argc is tested before argv is indexed; when absent,
    // both stay 0.
    if (!s || (argc > 1 && !argv[1].ToUInt32(offset)) || (argc > 2 && !argv[2].ToUInt32(length)))
        return;
    if (!s->CanRead())
        return;
    if (length > s->GetBytesAvailable()) {
        s->RaiseEndOfFile();
        return;
    }
    // A length of 0 means everything that is left, and CanRead has made sure that this is at least
    // one byte.
    const uint32_t count = length ? length : s->GetBytesAvailable();
    ByteArray* target = ByteArray::FromValue(NativeArgs::Get(argc, argv, 0));
    if (!target) {
        vm.ThrowError(ErrorClass::kTypeError, 1507);
        return;
    }
    // Added in 64 bits because the 32-bit sum would wrap: offset 4,294,967,290 plus 10 bytes would
    // come out as 4 and pass as a small array. After this test the 32-bit sums below are exact.
    if (uint64_t(offset) + count > 0xFFFFFFFFull) {
        vm.ThrowError(ErrorClass::kRangeError, 1000);
        return;
    }
    // The array is only ever grown: a longer one keeps the bytes after the part that is
    // overwritten.
    if (target->GetLength() < offset + count && !target->SetLength(offset + count))
        return;
    // Write starts at the array's own position, so it has to be set first; each chunk then
    // continues where the last one ended.
    target->SetPosition(offset);
    uint8_t buffer[kStreamChunk];
    for (uint32_t left = count; left;) {
        const uint32_t part = left < kStreamChunk ? left : kStreamChunk;
        // A failure part way leaves the chunks already copied in the array, which has its new
        // length by then.
        if (!s->RawRead(buffer, part) || !target->Write(buffer, part))
            return;
        left -= part;
    }
}

// Stored as one byte, 1 or 0, which FSReadBoolean reads back.
void FSWriteBoolean(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (FileStream* s = FSSelf(self))
        FSWriteTyped<uint8_t>(*s, NativeArgs::Get(argc, argv, 0).ToBoolean() ? 1 : 0);
}
// Keeps the low bits of the value and refuses nothing for being out of range: writeByte(-1) stores
// FF, and writeShort(65537) stores 1. Nothing is written when the conversion fails.
template <class T> void FSWriteInteger(VM&, const AS3Value& self, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    int32_t v = 0;
    if (s && NativeArgs::Get(argc, argv, 0).ToInt32(v))
        FSWriteTyped<T>(*s, T(uint32_t(v)));
}
void FSWriteByte(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FSWriteInteger<uint8_t>(vm, self, argc, argv);
}
void FSWriteShort(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FSWriteInteger<uint16_t>(vm, self, argc, argv);
}
void FSWriteInt(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FSWriteInteger<uint32_t>(vm, self, argc, argv);
}
void FSWriteUnsignedInt(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    uint32_t v = 0;
    if (s && NativeArgs::Get(argc, argv, 0).ToUInt32(v))
        FSWriteTyped<uint32_t>(*s, v);
}
// Narrowing to float loses precision: 0.1 comes back from readFloat as the nearest
// single-precision value.
void FSWriteFloat(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    double v = 0;
    if (s && NativeArgs::Get(argc, argv, 0).ToNumber(v))
        FSWriteTyped<float>(*s, float(v));
}
void FSWriteDouble(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    double v = 0;
    if (s && NativeArgs::Get(argc, argv, 0).ToNumber(v))
        FSWriteTyped<double>(*s, v);
}
void FSWriteUTF(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!s || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text))
        return;
    // The length prefix holds 16 bits: a longer text is refused whole rather than written with
    // a wrapped length.
    if (text.GetSize() > 65535) {
        vm.ThrowError(ErrorClass::kRangeError, 1001);
        return;
    }
    // The prefix counts bytes, not characters, and follows the stream's byte order, as FSReadUTF
    // expects.
    FSWriteTyped<uint16_t>(*s, uint16_t(text.GetSize()));
    s->RawWrite(text.ToCStr(), uint32_t(text.GetSize()));
}
// Writes neither a length nor a byte-order mark, so whoever reads the text back must know its size
// in bytes.
void FSWriteUTFBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (s && NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text))
        s->RawWrite(text.ToCStr(), uint32_t(text.GetSize()));
}
void FSWriteMultiByte(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!s || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text) ||
        !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 1), name))
        return;
    const FSCharSet cs = FSCharSetOf(name, true);
    // Tested before any output, so an unknown character set leaves the file unchanged.
    if (cs == FSCharSet::kNone) {
        vm.ThrowError(ErrorClass::kTypeError, 1508);
        return;
    }
    if (cs == FSCharSet::kUtf8) {
        s->RawWrite(text.ToCStr(), uint32_t(text.GetSize()));
        return;
    }
    const Utf16Text units = StringText::FromUtf8(text.ToCStr(), text.GetSize());
    std::string bytes;
    // Two bytes per unit is exact for UTF-16 and twice what ASCII needs.
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        if (cs == FSCharSet::kAscii) {
            // As ByteArray writes them: non-ASCII units become '?'.
            bytes += u < 0x80 ? char(u) : '?';
        } else {
            // Low byte first whatever the stream's endian setting, which matches how
            // FSReadMultiByte joins the units.
            bytes += char(u & 0xFF);
            bytes += char(u >> 8);
        }
    }
    s->RawWrite(bytes.data(), uint32_t(bytes.size()));
}
void FSWriteBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    FileStream* s = FSSelf(self);
    uint32_t offset = 0, length = 0;
    if (!s || (argc > 1 && !argv[1].ToUInt32(offset)) || (argc > 2 && !argv[2].ToUInt32(length)))
        return;
    ByteArray* source = ByteArray::FromValue(NativeArgs::Get(argc, argv, 0));
    if (!source) {
        vm.ThrowError(ErrorClass::kTypeError, 1507);
        return;
    }
    // An offset past the end is pulled back to the end, so nothing is written and no error is
    // raised; the subtraction below cannot go under zero.
    offset = offset < source->GetLength() ? offset : source->GetLength();
    const uint32_t available = source->GetLength() - offset;
    // For a 10-byte array and offset 4, 6 bytes are available: length 3 writes 3, while 0 and 50
    // both write 6.
    const uint32_t count = length == 0 || length > available ? available : length;
    if (count)
        s->RawWrite(source->GetData() + offset, count);
}

// Getters take no argument and setters exactly one; the two numbers are the same limits that RD_M
// takes as lo and hi.
constexpr uint32_t kStreamGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kStreamSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
#define RD_M(fn, name, lo, hi)                                                                               \
    { fn, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kMethod, lo, hi), nullptr }

// A property has one row for its getter and one for its setter under the same name. Where the
// limits differ, as in readBytes with 1 to 3, the function must test argc before using the
// optional arguments.
const NativeMethodDesc kFileStreamInstanceMethods[] = {
    RD_M(FSOpenThunk, "open", 2, 2),
    RD_M(FSOpenAsyncThunk, "openAsync", 2, 2),
    RD_M(FSCloseThunk, "close", 0, 0),
    RD_M(FSTruncateThunk, "truncate", 0, 0),
    {FSPositionGet, nullptr, "position", nullptr, kStreamGet, nullptr},
    {FSPositionSet, nullptr, "position", nullptr, kStreamSet, nullptr},
    {FSBytesAvailableGet, nullptr, "bytesAvailable", nullptr, kStreamGet, nullptr},
    {FSEndianGet, nullptr, "endian", nullptr, kStreamGet, nullptr},
    {FSEndianSet, nullptr, "endian", nullptr, kStreamSet, nullptr},
    {FSObjectEncodingGet, nullptr, "objectEncoding", nullptr, kStreamGet, nullptr},
    {FSObjectEncodingSet, nullptr, "objectEncoding", nullptr, kStreamSet, nullptr},
    {FSReadAheadGet, nullptr, "readAhead", nullptr, kStreamGet, nullptr},
    {FSReadAheadSet, nullptr, "readAhead", nullptr, kStreamSet, nullptr},
    RD_M(FSReadObject, "readObject", 0, 0),
    RD_M(FSWriteObject, "writeObject", 1, 1),
    RD_M(FSReadBoolean, "readBoolean", 0, 0),
    RD_M(FSReadByte, "readByte", 0, 0),
    RD_M(FSReadUnsignedByte, "readUnsignedByte", 0, 0),
    RD_M(FSReadShort, "readShort", 0, 0),
    RD_M(FSReadUnsignedShort, "readUnsignedShort", 0, 0),
    RD_M(FSReadInt, "readInt", 0, 0),
    RD_M(FSReadUnsignedInt, "readUnsignedInt", 0, 0),
    RD_M(FSReadFloat, "readFloat", 0, 0),
    RD_M(FSReadDouble, "readDouble", 0, 0),
    RD_M(FSReadUTF, "readUTF", 0, 0),
    RD_M(FSReadUTFBytes, "readUTFBytes", 1, 1),
    RD_M(FSReadMultiByte, "readMultiByte", 2, 2),
    RD_M(FSReadBytes, "readBytes", 1, 3),
    RD_M(FSWriteBoolean, "writeBoolean", 1, 1),
    RD_M(FSWriteByte, "writeByte", 1, 1),
    RD_M(FSWriteShort, "writeShort", 1, 1),
    RD_M(FSWriteInt, "writeInt", 1, 1),
    RD_M(FSWriteUnsignedInt, "writeUnsignedInt", 1, 1),
    RD_M(FSWriteFloat, "writeFloat", 1, 1),
    RD_M(FSWriteDouble, "writeDouble", 1, 1),
    RD_M(FSWriteUTF, "writeUTF", 1, 1),
    RD_M(FSWriteUTFBytes, "writeUTFBytes", 1, 1),
    RD_M(FSWriteMultiByte, "writeMultiByte", 2, 2),
    RD_M(FSWriteBytes, "writeBytes", 1, 3),
};
#undef RD_M

// The method count is taken from the table, so a new row needs no change here. The instance size
// is cast to 16 bits, so FileStream must stay under 65,536 bytes.
const NativeTypeDesc kFileStreamClassType = {NativeTypeDesc::kFlagPresent,
                                             uint16_t(sizeof(FileStream)),
                                             0,
                                             0,
                                             RD_COUNT_OF(kFileStreamInstanceMethods),
                                             0,
                                             0,
                                             "FileStream",
                                             "flash.filesystem",
                                             &kDeclaredEventDispatcherParent,
                                             kToplevelNoInterfaces};

ClassTraits* FSMakeFileStreamClass(VM& vm, const NativeClassDesc& desc) {
    // The parent has to be loaded first, because the new class is built on top of it.
    LoadParentClass(vm, desc.type->parent);
    return MakeNativeClassOf<NativeClass, FSFileStreamTraits>(vm, desc);
}

// The values must stay identical to the texts that FSModeOf compares, or a script using these
// constants would get TypeError 1508.
const ClassConstant kFileModeConstantList[] = {
    StringConstant("APPEND", "append"), StringConstant("READ", "read"), StringConstant("UPDATE", "update"),
    StringConstant("WRITE", "write")};
const DeclaredClassDecl kFileModeDeclaration = {"FileMode",
                                                "flash.filesystem",
                                                0,
                                                DeclaredKind::kSlots,
                                                kFileModeConstantList,
                                                RD_COUNT_OF(kFileModeConstantList),
                                                nullptr,
                                                0,
                                                nullptr,
                                                0,
                                                nullptr,
                                                0};

} // namespace

// Ties the type record, the class maker and the method table together. The extern declaration in
// the header gives this const object external linkage, so other sources can name it.
const NativeClassDesc kFileStreamClassDesc = {
    &kFileStreamClassType, FSMakeFileStreamClass, nullptr, nullptr, kFileStreamInstanceMethods, nullptr};
const DeclaredClassRecord kFileModeClass(kFileModeDeclaration);

} // namespace AS3
} // namespace Rediduduv
