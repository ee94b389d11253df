// Socket: the script members over the transport, the byte order of multi-byte values, the
// connection check and the short-read rule, and the class record.
#include "as3/classes/net/Socket.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/FlashErrorClasses.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/vm/amf/AmfReader.h"
#include "as3/vm/amf/AmfWriter.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Upper bound, in bytes, for one read from the transport in the loops below. It is also the size
// of the stack buffer in SocketThunkReadBytes, so raising it grows that stack frame.
constexpr uint32_t kSocketPiece = 1024;

// The error object made by class name without arguments, left pending.
void SocketRaise(VM& vm, const NativeClassDesc& desc, int32_t number) {
    // The error classes must be loaded before the lookup below can find desc's type. If loading,
    // lookup or construction fails, this returns without setting the error, so callers must not
    // count on one being pending.
    if (!LoadFlashErrorClasses(vm))
        return;
    ClassTraits* ct = vm.FindParentClassTraits(desc.type, vm.GetSystemDomain());
    Class* k = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!k)
        return;
    AS3Value error;
    // An exception thrown by the error's own constructor stays pending and is not replaced by the
    // half-made error.
    if (!k->Construct(error, 0, nullptr) || vm.IsExceptionPending())
        return;
    vm.RestorePendingException(ErrorClass::kError, number, error);
}

// Null when the machine has no script movie, or when the movie's script root does not implement
// MovieRootServices. The socket's constructor treats both cases alike.
MovieRootServices* SocketMovieRoot(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    return movie ? dynamic_cast<MovieRootServices*>(movie->GetScriptRoot()) : nullptr;
}

} // namespace

// Data streams ----------------------------------------------------------------------------------

bool SocketDataOutput::Write(const void* buffer, uint32_t n) {
    // This only puts the bytes in the transport's send buffer; the worker sends them later. The
    // result is false when there is no transport or it refuses the bytes, and no script error is
    // raised here.
    AS3Socket* t = socket_.GetTransport();
    return t && t->QueueSend(buffer, int32_t(n));
}

// Takes what has arrived without raising anything, so a count below n is a normal result and the
// bytes taken are gone from the receive buffer. Callers compare the count with n and call FailRead
// themselves. Read and ReadUtf8 below are the raising forms, used through the AmfInput interface.
uint32_t SocketDataInput::ReadBytes(void* buffer, uint32_t n) {
    AS3Socket* t = socket_.GetTransport();
    return t ? uint32_t(t->ReadReceived(buffer, int32_t(n))) : 0;
}

bool SocketDataInput::ReadUTFBytes(RIr::ASString& out, uint32_t n) {
    // Zero length succeeds and leaves out untouched, so callers start with the empty string in it.
    if (n == 0)
        return true;
    std::string bytes;
    bytes.resize(n);
    // Reads in pieces: n = 2500 takes 1024, 1024 and then 452 bytes. A short piece ends the read
    // with false, and the pieces read before it are consumed and lost to the script.
    for (uint32_t done = 0; done < n;) {
        const uint32_t want = n - done < kSocketPiece ? n - done : kSocketPiece;
        if (ReadBytes(&bytes[done], want) != want)
            return false;
        done += want;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // The length test comes first so that p[2] is not read from a shorter text. A text of exactly
    // the three mark bytes gives skip = 3 and an empty string.
    size_t skip = n > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    const std::string text = BASanitizedUtf8(p + skip, n - skip);
    out = socket_.GetVM().GetStringManager().CreateFromChars(text.data(), text.size());
    return true;
}

// All or nothing for the caller: the result is n, or 0 after FailRead has sent "ioError" and
// raised the exception. Bytes of a short read are consumed all the same.
uint32_t SocketDataInput::Read(void* buffer, uint32_t n) {
    if (ReadBytes(buffer, n) == n)
        return n;
    socket_.FailRead("Bytes");
    return 0;
}

bool SocketDataInput::ReadUtf8(uint32_t n, RIr::ASString& out) {
    if (ReadUTFBytes(out, n))
        return true;
    socket_.FailRead("UTF Bytes");
    return false;
}

uint32_t SocketDataInput::GetBytesLeft() const {
    AS3Socket* t = socket_.GetTransport();
    return t ? t->GetBytesAvailable() : 0;
}

// The socket ------------------------------------------------------------------------------------

Socket::Socket(InstanceTraits* traits) : EventDispatcher(traits) {
    // The transport gets this socket as its owner through a plain pointer, which the destructor
    // must clear again.
    if (MovieRootServices* root = SocketMovieRoot(GetVM()))
        transport_ = root->CreateSocketTransport(this);
    // Without a movie root (no movie plays the machine) nothing delivers its events, but reads
    // and writes still have their transport.
    if (!transport_)
        transport_ = AdoptRef(new AS3Socket(this));
}

namespace {
// The sockets that hold themselves, with their machines; game thread only.
std::vector<std::pair<VM*, Socket*>> gKeptSockets;

// Erases the entry of s if there is one. A socket that holds itself no more has no entry, so
// calling this twice is harmless; both ReleaseKeepAlive and the destructor do so.
void SocketForget(Socket* s) {
    gKeptSockets.erase(std::remove_if(gKeptSockets.begin(), gKeptSockets.end(),
                                      [s](const std::pair<VM*, Socket*>& e) { return e.second == s; }),
                       gKeptSockets.end());
}
} // namespace

void Socket::KeepAliveWhileConnected() {
    // A second call changes nothing, which keeps the list at one entry per socket.
    if (keepAlive_)
        return;
    // The socket now holds a counted reference to itself, so only ReleaseKeepAlive can bring its
    // count to zero. The list entry lets ReleaseSocketKeepAlives find it at teardown when script
    // has no reference left.
    keepAlive_ = this;
    gKeptSockets.emplace_back(&GetVM(), this);
}

void Socket::ReleaseKeepAlive() {
    if (!keepAlive_)
        return;
    // The entry has to go before the reference does: clearing keepAlive_ can run the destructor,
    // after which no member may be touched.
    SocketForget(this);
    // May destroy this object: the last statement.
    keepAlive_ = nullptr;
}

void ReleaseSocketKeepAlives(VM& vm) {
    // The matching sockets are copied out first, because ReleaseKeepAlive erases from gKeptSockets
    // and would invalidate an iterator running over it. Sockets of other machines keep their
    // holds.
    std::vector<Socket*> mine;
    for (const std::pair<VM*, Socket*>& e : gKeptSockets)
        if (e.first == &vm)
            mine.push_back(e.second);
    for (Socket* s : mine)
        s->ReleaseKeepAlive();
}

Socket::~Socket() {
    // The list stores plain pointers, so no entry may outlive its socket.
    SocketForget(this);
    if (transport_) {
        // The transport is reference counted and may live on after this socket drops it. Clearing
        // the owner first keeps it from calling back into a destroyed object.
        transport_->SetOwner(nullptr);
        transport_ = nullptr;
    }
}

// What counts is the running worker, not IsLinked, which the "connected" property reports. With
// the worker ended and 5 bytes still received, a read passes and a write fails. Passing does not
// promise enough bytes, so readers still have to check the count they get.
bool Socket::CheckConnected(bool reading) {
    AS3Socket* t = transport_.Get();
    if (t && (t->IsWorkerRunning() || (reading && t->GetBytesAvailable() > 0)))
        return true;
    // The event goes first and the exception second, so listeners run before script sees the
    // IOError. Callers must return at once on false, leaving their result unset.
    DispatchIOError("AS3 Net Socket: Attempting to write to closed socket");
    SocketRaise(GetVM(), kIOErrorClassDesc, 0);
    return false;
}

// Called after a read came up short; what completes the message, as in "Failed to read Short". It
// does not put the consumed bytes back.
void Socket::FailRead(const char* what) {
    const std::string text = std::string("AS3 Net Socket: Failed to read ") + what;
    DispatchIOError(text.c_str());
    // If an exception is already pending after the event was delivered, that one stays and the
    // EOFError is not raised over it.
    if (!GetVM().IsExceptionPending())
        SocketRaise(GetVM(), kEOFErrorClassDesc, 2030);
}

void Socket::DispatchIOError(const char* text) {
    VM& vm = GetVM();
    GCPtr<AS3Object> made;
    // Without an event object there is nothing to deliver. CheckConnected and FailRead still go on
    // to their exception step.
    if (!CreateIOErrorEventObject(made, vm, text))
        return;
    if (Event* e = dynamic_cast<Event*>(made.Get())) {
        // A listener may drop the last outside reference to this socket. The hold keeps it alive
        // until delivery has returned.
        GCPtr<> hold(this);
        e->SetTarget(this);
        EventDispatcher::DeliverToTarget(this, e);
    }
}

// Null for a value that is no object, for a null object and for an object of another class. The
// cast is checked at run time, so instances of script subclasses of Socket pass as well.
Socket* Socket::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<Socket*>(static_cast<AS3Object*>(value.AsObject()));
}

namespace {

// Every thunk that needs the socket gets it here. A receiver that is no Socket raises TypeError
// 1034 and gives null, and the thunk must then return without using it.
Socket* SocketSelf(VM& vm, const AS3Value& self) {
    Socket* s = Socket::FromValue(self);
    if (!s)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return s;
}

// Bytes of a value as it lies in memory, reversed for big-endian.
template <class T> void SocketOrder(const Socket& s, uint8_t (&bytes)[sizeof(T)]) {
    // The swap turns host order into big-endian on a little-endian host, and the same swap turns
    // it back, so reads and writes share this function. The uint16_t 0x1234 lies in memory as 34
    // 12 and goes out as 12 34. One-byte types have sizeof(T) / 2 = 0 and are left alone.
    if (!s.IsLittleEndian()) {
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
}

// Shared by the fixed-size reads and by the length prefix of readUTF. On false, out is unchanged
// and the failure has been reported, so callers only return.
template <class T> bool SocketReadValue(Socket& s, T& out, const char* what) {
    if (!s.CheckConnected(true))
        return false;
    uint8_t bytes[sizeof(T)];
    SocketDataInput input(s);
    // A partial value counts as a failure: with 3 bytes left, reading an int32_t consumes all 3
    // and then raises EOFError.
    if (input.ReadBytes(bytes, sizeof(T)) != sizeof(T)) {
        s.FailRead(what);
        return false;
    }
    SocketOrder<T>(s, bytes);
    // The value is copied byte by byte, since the buffer is not aligned for T and a pointer cast
    // would break the aliasing rules.
    memcpy(&out, bytes, sizeof(T));
    return true;
}

// The connection is checked before anything is queued, and the value goes out in one append, so no
// other write can fall between its bytes.
template <class T> void SocketWriteValue(Socket& s, T value) {
    if (!s.CheckConnected(false))
        return;
    uint8_t bytes[sizeof(T)];
    memcpy(bytes, &value, sizeof(T));
    SocketOrder<T>(s, bytes);
    SocketDataOutput(s).WriteBytes(bytes, sizeof(T));
}

// T is the type on the wire, R the script number type that carries it, and What the name given to
// FailRead. The byte FF read as int8_t gives the int -1, and read as uint8_t gives the uint 255.
template <class T, class R, const char* What>
void SocketThunkRead(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    Socket* s = SocketSelf(vm, self);
    T v{};
    if (!s || !SocketReadValue(*s, v, What))
        return;
    if constexpr (std::is_same_v<R, double>)
        result.SetNumber(double(v));
    else if constexpr (std::is_same_v<R, uint32_t>)
        result.SetUInt(uint32_t(v));
    else
        result.SetInt(int32_t(v));
}
// These are named arrays because a string literal cannot be a template argument. readInt and
// readUnsignedInt share kIntName, so their failure messages are the same.
constexpr char kByteName[] = "Byte";
constexpr char kUByteName[] = "Unsigned Byte";
constexpr char kShortName[] = "Short";
constexpr char kUShortName[] = "Unsigned Short";
constexpr char kIntName[] = "Int";
constexpr char kFloatName[] = "Float";
constexpr char kDoubleName[] = "Double";

void SocketThunkReadBoolean(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    Socket* s = SocketSelf(vm, self);
    uint8_t v = 0;
    // Any byte other than zero reads as true, although writeBoolean sends only 0 or 1.
    if (s && SocketReadValue(*s, v, "Boolean"))
        result.SetBool(v != 0);
}

template <class T>
void SocketThunkWriteInt(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    int32_t v = 0;
    // The argument is converted before the connection is checked, so a failing conversion sends no
    // "ioError". The cast to T keeps the low bits: writeByte(300) sends 44, and writeShort(70000)
    // sends 4464.
    if (s && (argc == 0 || argv[0].ToInt32(v)))
        SocketWriteValue(*s, T(v));
}

// Kept apart from SocketThunkWriteInt because it converts with ToUInt32, so the value is never
// held in a signed integer.
void SocketThunkWriteUnsignedInt(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    uint32_t v = 0;
    if (s && (argc == 0 || argv[0].ToUInt32(v)))
        SocketWriteValue(*s, v);
}

void SocketThunkWriteBoolean(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (Socket* s = SocketSelf(vm, self))
        SocketWriteValue(*s, uint8_t(NativeArgs::Get(argc, argv, 0).ToBoolean() ? 1 : 0));
}

template <class T>
void SocketThunkWriteFloat(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    // NaN is the value written when no argument is given, where the integer writers use 0.
    double v = NAN;
    if (s && (argc == 0 || argv[0].ToNumber(v)))
        SocketWriteValue(*s, T(v));
}

// Text ------------------------------------------------------------------------------------------

void SocketThunkReadUTF(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    Socket* s = SocketSelf(vm, self);
    uint16_t n = 0;
    // The two-byte length follows the socket's byte order and goes through the connection check,
    // so the text read below needs no check of its own. If the text is short, the length is
    // already consumed.
    if (!s || !SocketReadValue(*s, n, "UTF"))
        return;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!SocketDataInput(*s).ReadUTFBytes(text, n)) {
        s->FailRead("UTF");
        return;
    }
    result.SetString(text);
}

void SocketThunkReadUTFBytes(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    uint32_t n = 0;
    // ReadUTFBytes does not look at the connection, so it is checked here, after the argument has
    // been converted. A length of 0 on a connected socket gives the empty string.
    if (!s || (argc > 0 && !argv[0].ToUInt32(n)) || !s->CheckConnected(true))
        return;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!SocketDataInput(*s).ReadUTFBytes(text, n)) {
        s->FailRead("UTF Bytes");
        return;
    }
    result.SetString(text);
}

// The encodings that readMultiByte and writeMultiByte know; kNone stands for an unknown name and
// makes both throw.
enum class SocketCharSet { kNone, kAscii, kUtf8, kUtf16 };

SocketCharSet SocketCharSetOf(const RIr::ASString& name) {
    static const char* const kAscii[] = {"us-ascii",  "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ascii",
                                         "cp367",     "csASCII",        "IBM367",         "ISO_646.irv:1991",
                                         "ISO646-US", "iso-ir-6us"};
    static const char* const kUtf8[] = {"utf-8", "unicode-1-1-utf-8", "unicode-2-0-utf-8", "x-unicode-2-0-utf-8"};
    static const char* const kUtf16[] = {"unicode", "utf-16"};
    // The comparison is exact, including case: "utf-8" is found, while "UTF-8" gives kNone.
    const char* s = name.ToCStr();
    for (const char* n : kAscii)
        if (strcmp(s, n) == 0)
            return SocketCharSet::kAscii;
    for (const char* n : kUtf8)
        if (strcmp(s, n) == 0)
            return SocketCharSet::kUtf8;
    for (const char* n : kUtf16)
        if (strcmp(s, n) == 0)
            return SocketCharSet::kUtf16;
    return SocketCharSet::kNone;
}

void SocketThunkReadMultiByte(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    uint32_t n = 0;
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!s || (argc > 0 && !argv[0].ToUInt32(n)) || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 1), name) ||
        !s->CheckConnected(true))
        return;
    std::string bytes;
    bytes.resize(n);
    SocketDataInput input(*s);
    // The bytes are taken before the character set is looked up, so an unknown name throws with
    // the n bytes already consumed.
    for (uint32_t done = 0; done < n;) {
        const uint32_t want = n - done < kSocketPiece ? n - done : kSocketPiece;
        if (input.ReadBytes(&bytes[done], want) != want) {
            s->FailRead("Bytes");
            return;
        }
        done += want;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    std::string out;
    switch (SocketCharSetOf(name)) {
    case SocketCharSet::kAscii:
        out = bytes;
        break;
    case SocketCharSet::kUtf8: {
        // Same byte-order mark rule as in ReadUTFBytes: the mark is dropped only when at least
        // three bytes were read.
        const size_t skip = n > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
        out = bytes.substr(skip);
        break;
    }
    case SocketCharSet::kUtf16: {
        std::u16string units;
        // Units are read low byte first whatever the socket's endian setting: AC 20 gives 0x20AC.
        // The bound i + 1 < n drops an odd last byte, so 5 bytes give at most two units, and a
        // zero unit ends the text.
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            const char16_t u = char16_t(p[i] | p[i + 1] << 8);
            if (u == 0)
                break;
            units.push_back(u);
        }
        out = StringText::ToUtf8(units.data(), units.size());
        break;
    }
    case SocketCharSet::kNone:
        vm.ThrowError(ErrorClass::kTypeError, 1508);
        return;
    }
    // Bytes that are no valid UTF-8 must not reach the string pool as they are.
    out = BASanitizedUtf8(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    NativeArgs::SetString(vm, result, out);
}

void SocketThunkWriteMultiByte(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!s || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text) ||
        !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 1), name) || !s->CheckConnected(false))
        return;
    const SocketCharSet cs = SocketCharSetOf(name);
    // The character set is settled before anything is queued, so an unknown name throws with
    // nothing sent.
    if (cs == SocketCharSet::kNone) {
        vm.ThrowError(ErrorClass::kTypeError, 1508);
        return;
    }
    // The string's own bytes are already UTF-8 and go out unconverted, without a length prefix or
    // byte-order mark.
    if (cs == SocketCharSet::kUtf8) {
        SocketDataOutput(*s).WriteBytes(text.ToCStr(), uint32_t(text.GetSize()));
        return;
    }
    const Utf16Text units = NativeArgs::ToUtf16(text);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        if (cs == SocketCharSet::kAscii) {
            // As ByteArray writes ASCII: what is not ASCII becomes '?'.
            bytes += u < 0x80 ? char(u) : '?';
        } else {
            // Low byte first, matching the UTF-16 branch of readMultiByte and likewise independent
            // of the endian property.
            bytes += char(u & 0xFF);
            bytes += char(u >> 8);
        }
    }
    // The size must fit the uint32_t count of WriteBytes. A larger text is dropped whole, as a
    // truncated count would send only part of it.
    if (bytes.size() > 0xFFFFFFFFull)
        return;
    SocketDataOutput(*s).WriteBytes(bytes.data(), uint32_t(bytes.size()));
}

void SocketThunkWriteUTF(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!s || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text) || !s->CheckConnected(false))
        return;
    // The prefix is 16 bits wide, so 65535 bytes is the most it can state. The limit counts UTF-8
    // bytes, not characters: 40000 two-byte characters are 80000 bytes and raise RangeError.
    if (text.GetSize() > 65535) {
        vm.ThrowError(ErrorClass::kRangeError, 1001);
        return;
    }
    uint8_t length[2];
    const uint16_t n = uint16_t(text.GetSize());
    // The prefix is built by hand rather than with SocketWriteValue, which would queue it alone.
    // In big-endian order the text "hi" becomes 00 02 68 69.
    memcpy(length, &n, 2);
    SocketOrder<uint16_t>(*s, length);
    // One append, so no length goes out without its text.
    std::string bytes(reinterpret_cast<const char*>(length), 2);
    bytes.append(text.ToCStr(), text.GetSize());
    SocketDataOutput(*s).WriteBytes(bytes.data(), uint32_t(bytes.size()));
}

void SocketThunkWriteUTFBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (s && NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text) && s->CheckConnected(false))
        SocketDataOutput(*s).WriteBytes(text.ToCStr(), uint32_t(text.GetSize()));
}

// Bytes and objects -----------------------------------------------------------------------------

void SocketThunkReadBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    uint32_t offset = 0, length = 0;
    if (!s || (argc > 1 && !argv[1].ToUInt32(offset)) || (argc > 2 && !argv[2].ToUInt32(length)) ||
        !s->CheckConnected(true))
        return;
    // A first argument that is no ByteArray ends the call quietly, before any byte is taken from
    // the socket.
    ByteArray* target = ByteArray::FromValue(NativeArgs::Get(argc, argv, 0));
    if (!target)
        return;
    // The offset is a position in the target, not in the received data; the writes below carry on
    // from there.
    if (!target->SetPosition(offset))
        return;
    uint8_t piece[kSocketPiece];
    SocketDataInput input(*s);
    // A length other than 0 demands exactly that many bytes. What did arrive is written to the
    // target before FailRead, so after an EOFError the target can hold part of the data.
    if (length != 0) {
        for (uint32_t done = 0; done < length;) {
            const uint32_t want = length - done < kSocketPiece ? length - done : kSocketPiece;
            const uint32_t got = input.ReadBytes(piece, want);
            if (got > 0 && !target->Write(piece, got))
                return;
            if (got != want) {
                s->FailRead("Bytes");
                return;
            }
            done += want;
        }
        return;
    }
    // Length 0 means whatever has arrived, and running out is no error here. A piece below 1024
    // bytes ends the loop: with 2048 bytes waiting, two full pieces are copied and the third read
    // returns 0.
    for (;;) {
        const uint32_t got = input.ReadBytes(piece, kSocketPiece);
        if (got > 0 && !target->Write(piece, got))
            return;
        if (got < kSocketPiece)
            return;
    }
}

void SocketThunkWriteBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    uint32_t offset = 0, length = 0;
    if (!s || (argc > 1 && !argv[1].ToUInt32(offset)) || (argc > 2 && !argv[2].ToUInt32(length)) ||
        !s->CheckConnected(false))
        return;
    ByteArray* source = ByteArray::FromValue(NativeArgs::Get(argc, argv, 0));
    if (!source)
        return;
    const uint32_t n = source->GetLength();
    // An offset past the end is moved to the end, which leaves nothing available. Then length 0
    // sends no bytes, and a greater length raises RangeError.
    if (offset > n)
        offset = n;
    const uint32_t available = n - offset;
    // Zero means the rest of the array: with 10 bytes and offset 4 it sends 6. Comparing length
    // with what is available, rather than offset + length with n, avoids a 32-bit overflow.
    if (length == 0)
        length = available;
    if (length > available) {
        vm.ThrowError(ErrorClass::kRangeError, 2006);
        return;
    }
    SocketDataOutput(*s).WriteBytes(source->GetData() + offset, length);
}

void SocketThunkReadObject(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Socket* s = SocketSelf(vm, self)) {
        // The reader pulls its bytes through SocketDataInput, whose Read and ReadUtf8 report a
        // short read themselves. The result is set only after ReadValue succeeded.
        SocketDataInput input(*s);
        AmfReader reader(vm, s, input);
        AS3Value value;
        if (reader.ReadValue(value))
            result = value;
    }
}

void SocketThunkWriteObject(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (Socket* s = SocketSelf(vm, self)) {
        // The writer's output is the transport's send buffer, so bytes it has written cannot be
        // taken back if a later part of the value fails.
        SocketDataOutput output(*s);
        AmfWriter writer(vm, s, output);
        writer.WriteValue(NativeArgs::Get(argc, argv, 0));
    }
}

// Connection and properties ---------------------------------------------------------------------

void SocketThunkConnect(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    RIr::ASString host = vm.GetStringManager().GetEmptyString();
    int32_t port = 0;
    if (!s || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), host) ||
        (argc > 1 && !argv[1].ToInt32(port)))
        return;
    // The hold is taken only once Connect has returned true, so a refused attempt leaves no socket
    // keeping itself alive.
    if (AS3Socket* t = s->GetTransport(); t && t->Connect(String(host.ToCStr()), port))
        s->KeepAliveWhileConnected();
}

void SocketThunkClose(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    Socket* s = SocketSelf(vm, self);
    if (!s)
        return;
    AS3Socket* t = s->GetTransport();
    // Closing a socket whose worker is not running raises IOError, here without the "ioError"
    // event that CheckConnected sends first.
    if (!t || !t->IsWorkerRunning()) {
        SocketRaise(vm, kIOErrorClassDesc, 0);
        return;
    }
    // The transport is closed while the hold still guarantees that the socket exists.
    t->Close();
    // The last hold may go here: nothing of the socket is used after it.
    s->ReleaseKeepAlive();
}

void SocketThunkFlush(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    // The worker sends pending bytes on its own.
    SocketSelf(vm, self);
}

void SocketThunkConnected(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // True only once the transport is linked. While the worker is still connecting this can be
    // false although CheckConnected already lets writes through.
    if (Socket* s = SocketSelf(vm, self))
        result.SetBool(s->GetTransport() && s->GetTransport()->IsLinked());
}

void SocketThunkBytesAvailable(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Socket* s = SocketSelf(vm, self))
        result.SetUInt(s->GetTransport() ? s->GetTransport()->GetBytesAvailable() : 0);
}

void SocketThunkBytesPending(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Socket* s = SocketSelf(vm, self))
        result.SetUInt(s->GetTransport() ? s->GetTransport()->GetBytesPending() : 0);
}

void SocketThunkGetEndian(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // A new socket starts with flags_ = 3: the two endian bits are 0, so this gives "bigEndian",
    // and the low three bits give object encoding 3.
    if (Socket* s = SocketSelf(vm, self))
        NativeArgs::SetString(vm, result, s->IsLittleEndian() ? "littleEndian" : "bigEndian");
}

void SocketThunkSetEndian(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!s || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text))
        return;
    // strcmp stops at the first zero byte, so the sizes 9 and 12 are compared too. Without them
    // "bigEndian" followed by a zero byte and more text would be accepted.
    if (strcmp(text.ToCStr(), "bigEndian") == 0 && text.GetSize() == 9)
        s->SetLittleEndian(false);
    else if (strcmp(text.ToCStr(), "littleEndian") == 0 && text.GetSize() == 12)
        s->SetLittleEndian(true);
    else
        vm.ThrowError(ErrorClass::kArgumentError, 1508, {"endian"});
}

void SocketThunkGetEncoding(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Socket* s = SocketSelf(vm, self))
        result.SetUInt(s->GetObjectEncoding());
}

void SocketThunkSetEncoding(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    uint32_t v = 0;
    // SetObjectEncoding keeps the low three bits and leaves the byte order, which shares flags_,
    // as it was. 3 is stored as 3, and 8 as 0.
    if (s && (argc == 0 || argv[0].ToUInt32(v)))
        s->SetObjectEncoding(v);
}

void SocketThunkGetTimeout(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Socket* s = SocketSelf(vm, self))
        result.SetUInt(s->GetTransport() ? s->GetTransport()->GetTimeout() : 0);
}

void SocketThunkSetTimeout(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Socket* s = SocketSelf(vm, self);
    uint32_t v = 0;
    // Without a transport the value is dropped, and the getter then reports 0.
    if (s && (argc == 0 || argv[0].ToUInt32(v)) && s->GetTransport())
        s->GetTransport()->SetTimeout(v);
}

void SocketThunkLocalPort(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Socket* s = SocketSelf(vm, self))
        result.SetInt(s->GetTransport() ? s->GetTransport()->GetPort() : 0);
}

void SocketThunkRemoteAddress(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Socket* s = SocketSelf(vm, self))
        NativeArgs::SetString(vm, result, s->GetTransport() ? s->GetTransport()->GetHost().ToCStr() : "");
}

void SocketThunkLocalAddress(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kLogTypeScriptWarning,
                        "The method instance::Socket::localAddressGet() is not implemented\n");
    NativeArgs::SetString(vm, result, "");
}

void SocketThunkRemotePort(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kLogTypeScriptWarning, "The method instance::Socket::remotePortGet() is not implemented\n");
    result.SetInt(0);
}

// The class -------------------------------------------------------------------------------------

class SocketTraits : public InstanceTraits {
public:
    SocketTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        // The memory comes from the traits and the socket is built in place. Its initial reference
        // passes to out without a further count; an extra one would keep the socket from being
        // freed.
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) Socket(this));
        return true;
    }
    // For script classes that extend Socket: the native part is still a Socket, while layout is
    // the subclass's own traits.
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<Socket>(layout, out);
    }
    // A host connects at once; the dispatcher's target argument is not taken.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        // Without a host, or with null or undefined, the socket is left unconnected and script
        // calls connect later. A missing or null port becomes 0.
        if (argc == 0 || argv[0].IsNullOrUndefined())
            return;
        VM& vm = GetVM();
        RIr::ASString host = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, argv[0], host))
            return;
        int32_t port = 0;
        if (argc > 1 && !argv[1].IsNullOrUndefined() && !argv[1].ToInt32(port))
            return;
        Socket* s = dynamic_cast<Socket*>(object);
        // Same rule as in SocketThunkConnect: the socket holds itself only when the connection
        // attempt has started.
        if (s && s->GetTransport() && s->GetTransport()->Connect(String(host.ToCStr()), port))
            s->KeepAliveWhileConnected();
    }
};

ClassTraits* MakeSocketClass(VM& vm, const NativeClassDesc& desc) {
    // The parent class and ByteArray, which readBytes and writeBytes work on, must be there before
    // the Socket class is made. If either is missing the result is null and no class is made.
    if (!FindEventClass(vm, "EventDispatcher"))
        return nullptr;
    GCPtr<ClassTraits> byteArray;
    // Adopt takes over the reference that the loader returned, so it is dropped again when this
    // function ends.
    byteArray.Adopt(LoadByteArrayClass(vm));
    if (!byteArray)
        return nullptr;
    return MakeNativeClassOf<NativeClass, SocketTraits>(vm, desc);
}

// Packed kind and argument range for the method table: a getter takes no argument, a setter
// exactly one, and SocketArgs gives a method's minimum and maximum.
constexpr uint32_t kSocketGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kSocketPut = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t SocketArgs(uint32_t min, uint32_t max) {
    return PackMethod(NativeMethodDesc::kMethod, min, max);
}
// One table row. Thunks with several template arguments are put in parentheses in the table,
// because the preprocessor would otherwise split them at their commas.
#define RD_S(thunk, name, packed)                                                                            \
    { thunk, nullptr, name, nullptr, packed, nullptr }

// The script-visible members. A read-write property needs two rows with the same name, one with
// kSocketGet and one with kSocketPut. The type record below takes its count from this array, so a
// new row needs no other change there.
const NativeMethodDesc kSocketMethods[] = {
    RD_S(SocketThunkConnected, "connected", kSocketGet),
    RD_S(SocketThunkBytesAvailable, "bytesAvailable", kSocketGet),
    RD_S(SocketThunkBytesPending, "bytesPending", kSocketGet),
    RD_S(SocketThunkGetEndian, "endian", kSocketGet),
    RD_S(SocketThunkSetEndian, "endian", kSocketPut),
    RD_S(SocketThunkGetEncoding, "objectEncoding", kSocketGet),
    RD_S(SocketThunkSetEncoding, "objectEncoding", kSocketPut),
    RD_S(SocketThunkGetTimeout, "timeout", kSocketGet),
    RD_S(SocketThunkSetTimeout, "timeout", kSocketPut),
    RD_S(SocketThunkLocalPort, "localPort", kSocketGet),
    RD_S(SocketThunkRemoteAddress, "remoteAddress", kSocketGet),
    RD_S(SocketThunkLocalAddress, "localAddress", kSocketGet),
    RD_S(SocketThunkRemotePort, "remotePort", kSocketGet),
    RD_S(SocketThunkConnect, "connect", SocketArgs(2, 2)),
    RD_S(SocketThunkClose, "close", SocketArgs(0, 0)),
    RD_S(SocketThunkFlush, "flush", SocketArgs(0, 0)),
    RD_S(SocketThunkReadBoolean, "readBoolean", SocketArgs(0, 0)),
    RD_S((SocketThunkRead<int8_t, int32_t, kByteName>), "readByte", SocketArgs(0, 0)),
    RD_S((SocketThunkRead<uint8_t, uint32_t, kUByteName>), "readUnsignedByte", SocketArgs(0, 0)),
    RD_S((SocketThunkRead<int16_t, int32_t, kShortName>), "readShort", SocketArgs(0, 0)),
    RD_S((SocketThunkRead<uint16_t, uint32_t, kUShortName>), "readUnsignedShort", SocketArgs(0, 0)),
    RD_S((SocketThunkRead<int32_t, int32_t, kIntName>), "readInt", SocketArgs(0, 0)),
    RD_S((SocketThunkRead<uint32_t, uint32_t, kIntName>), "readUnsignedInt", SocketArgs(0, 0)),
    RD_S((SocketThunkRead<float, double, kFloatName>), "readFloat", SocketArgs(0, 0)),
    RD_S((SocketThunkRead<double, double, kDoubleName>), "readDouble", SocketArgs(0, 0)),
    RD_S(SocketThunkReadUTF, "readUTF", SocketArgs(0, 0)),
    RD_S(SocketThunkReadUTFBytes, "readUTFBytes", SocketArgs(1, 1)),
    RD_S(SocketThunkReadMultiByte, "readMultiByte", SocketArgs(2, 2)),
    RD_S(SocketThunkReadBytes, "readBytes", SocketArgs(1, 3)),
    RD_S(SocketThunkReadObject, "readObject", SocketArgs(0, 0)),
    RD_S(SocketThunkWriteBoolean, "writeBoolean", SocketArgs(1, 1)),
    RD_S(SocketThunkWriteInt<int8_t>, "writeByte", SocketArgs(1, 1)),
    RD_S(SocketThunkWriteInt<int16_t>, "writeShort", SocketArgs(1, 1)),
    RD_S(SocketThunkWriteInt<int32_t>, "writeInt", SocketArgs(1, 1)),
    RD_S(SocketThunkWriteUnsignedInt, "writeUnsignedInt", SocketArgs(1, 1)),
    RD_S(SocketThunkWriteFloat<float>, "writeFloat", SocketArgs(1, 1)),
    RD_S(SocketThunkWriteFloat<double>, "writeDouble", SocketArgs(1, 1)),
    RD_S(SocketThunkWriteUTF, "writeUTF", SocketArgs(1, 1)),
    RD_S(SocketThunkWriteUTFBytes, "writeUTFBytes", SocketArgs(1, 1)),
    RD_S(SocketThunkWriteMultiByte, "writeMultiByte", SocketArgs(2, 2)),
    RD_S(SocketThunkWriteBytes, "writeBytes", SocketArgs(1, 3)),
    RD_S(SocketThunkWriteObject, "writeObject", SocketArgs(1, 1)),
};
#undef RD_S

const NativeTypeDesc kSocketParentName = {
    NativeTypeDesc::kFlagPresent, 0, 0, 0, 0, 0, 0, "EventDispatcher", "flash.events", nullptr,
    kToplevelNoInterfaces};
// The list ends with a null pointer, which must stay last when an interface is added.
const NativeTypeDesc* const kSocketInterfaces[] = {&kIDataInputType, &kIDataOutputType, nullptr};

// The instance size and the method count are stored as uint16_t, so both must stay below 65536.
const NativeTypeDesc kSocketType = {NativeTypeDesc::kFlagPresent,
                                    uint16_t(sizeof(Socket)),
                                    0,
                                    0,
                                    uint16_t(sizeof kSocketMethods / sizeof kSocketMethods[0]),
                                    0,
                                    0,
                                    "Socket",
                                    "flash.net",
                                    &kSocketParentName,
                                    kSocketInterfaces};

} // namespace

// Ties the type record, the function that makes the class and the method table together; the
// header declares it for use from other files.
const NativeClassDesc kSocketClassDesc = {&kSocketType, MakeSocketClass, nullptr, nullptr, kSocketMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
