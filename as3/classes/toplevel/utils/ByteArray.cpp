// ByteArray storage and operations: growth, typed values in either byte order, text, zlib, the
// byte streams, element access and the EOFError raised by name.
#include "as3/classes/toplevel/utils/ByteArray.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "as3/classes/toplevel/object/FlashErrorClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/ErrorInfo.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/thread/QuitPoll.h"

namespace Rediduduv {
namespace AS3 {

// Copies well-formed sequences and puts U+FFFD in place of each byte that starts none. With
// keepNul false the text ends before the first NUL; with it true all n bytes are read. A cut-off
// E2 82 at the end gives two replacement characters, one per byte, so the result can be longer
// than n.
std::string BASanitizedUtf8(const uint8_t* p, size_t n, bool keepNul) {
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n && (keepNul || p[i] != 0)) {
        uint8_t c = p[i];
        // The high bits of the lead byte give the sequence length: C3 >> 5 is 6, so two bytes. A
        // stray continuation byte or F8 and above gives 0, which counts as malformed.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The bound is tested before the continuation bytes are looked at, so a sequence cut off
        // by the end is never read past n.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k)
            ok = (p[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            // The mask drops the length bits of the lead: 1F, 0F or 07 for two, three or four
            // bytes. C3 A9 becomes 3 << 6 | 29 hex, which is U+00E9.
            uint32_t cp = c & (0x7F >> len);
            for (size_t k = 1; k < len; ++k)
                cp = cp << 6 | (p[i + k] & 0x3F);
            // Overlong forms and values past U+10FFFF are not text; lone surrogates are kept as
            // the string pool stores them.
            static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF;
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a good character after a broken lead survives: C3 41
            // gives U+FFFD and then "A".
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p + i), len);
        i += len;
    }
    return out;
}

namespace {

constexpr uint32_t kStatByteArray = 337;
// Lengths and positions are 32-bit, so end offsets are summed in 64 bits and compared with this
// before they are narrowed.
constexpr uint64_t kBAMaxLength = 0xFFFFFFFFull;

// UTF-16 units (big or little-endian pairs) to UTF-8, NUL units included.
std::string BAUtf16ToUtf8(const uint8_t* p, size_t units, bool bigEndian) {
    std::u16string text;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        char16_t u =
            bigEndian ? char16_t(p[2 * i] << 8 | p[2 * i + 1]) : char16_t(p[2 * i] | p[2 * i + 1] << 8);
        text.push_back(u);
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // A high surrogate joins the next unit only when that is a low one: D83D DE00 gives 10000
        // + F400 + 200 = 1F600 hex. A lone surrogate goes on to the three-byte branch below, the
        // form the string pool keeps.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | (cp >> 12 & 0x3F));
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Goes through a byte array with memcpy, so it works for float and double as well without breaking
// the aliasing rules.
template <class T> T BASwapBytes(T value) {
    uint8_t b[sizeof(T)];
    memcpy(b, &value, sizeof(T));
    std::reverse(b, b + sizeof(T));
    memcpy(&value, b, sizeof(T));
    return value;
}

} // namespace

ByteArray::ByteArray(InstanceTraits* traits) : Instance(traits) {}

ByteArray::~ByteArray() {
    Memory::Free(data_);
}

// Changes the capacity only, never length_. The fields are assigned after the allocation
// succeeded, and failure is just returned: raising an error is left to the caller. With 16 bytes
// held, a request for 17 gives 24.
bool ByteArray::Reserve(uint64_t capacity) {
    if (capacity <= capacity_)
        return true;
    // Spare room so that a run of small writes grows the block a logarithmic number of times.
    uint64_t grown = std::max<uint64_t>(capacity, capacity_ + capacity_ / 2);
    grown = std::max<uint64_t>(grown, 16);
    auto* block = static_cast<uint8_t*>(Memory::Realloc(data_, size_t(grown), kStatByteArray));
    // When the block with spare room cannot be had, the exact size asked for is tried before
    // giving up.
    if (!block && grown > capacity) {
        grown = capacity;
        block = static_cast<uint8_t*>(Memory::Realloc(data_, size_t(grown), kStatByteArray));
    }
    if (!block)
        return false;
    data_ = block;
    capacity_ = grown;
    return true;
}

// Sets the length and keeps position_ <= length_, which the subtractions and bounds elsewhere rely
// on. Cutting 10 bytes to 4 with the position at 7 moves it to 4. A cut keeps the block and its
// capacity.
bool ByteArray::SetLength(uint32_t n) {
    if (n > length_) {
        if (n > capacity_ && !GetVM().CheckScriptRequest(n))
            return false;
        if (!Reserve(n)) {
            GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        // The room past length_ may be new memory or hold bytes from before a cut; zeroing it here
        // keeps them from showing up again.
        memset(data_ + length_, 0, n - length_);
    }
    length_ = n;
    if (position_ > n)
        position_ = n;
    return true;
}

// A position past the end lengthens the array with zeros instead of failing: position 10 on 4
// bytes adds 6. If that growth fails, the position stays as it was.
bool ByteArray::SetPosition(uint32_t p) {
    if (p > length_ && !SetLength(p))
        return false;
    position_ = p;
    return true;
}

// Overwrites at the position and grows the array when the end passes length_. Growing may move the
// block, so bytes must not point into this array's own data then; WriteBytesFrom makes a copy for
// that case.
bool ByteArray::Write(const void* bytes, uint32_t n) {
    uint64_t end = uint64_t(position_) + n;
    if (end > kBAMaxLength) {
        GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    if (end > length_ && !SetLength(uint32_t(end)))
        return false;
    // An empty array may have a null data_, which memmove must not be given even for zero bytes.
    if (n)
        memmove(data_ + position_, bytes, n);
    position_ = uint32_t(end);
    return true;
}

// All or nothing: when fewer than n bytes are left, EOFError is raised, and neither the buffer nor
// the position changes.
bool ByteArray::Read(void* bytes, uint32_t n) {
    if (uint64_t(position_) + n > length_) {
        RaiseEOFError(GetVM());
        return false;
    }
    if (n)
        memcpy(bytes, data_ + position_, n);
    position_ += n;
    return true;
}

bool ByteArray::SetFromBuffer(const void* bytes, uint32_t n) {
    position_ = 0;
    bool ok = Write(bytes, n);
    position_ = 0;
    return ok;
}

bool ByteArray::ReadToBuffer(void* bytes, uint32_t n) {
    position_ = 0;
    bool ok = Read(bytes, n);
    position_ = 0;
    return ok;
}

// Gives the block back, unlike SetLength(0), which keeps it for later writes. The byte order
// setting is not touched.
void ByteArray::Clear() {
    Memory::Free(data_);
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    position_ = 0;
}

// The bytes are read in host order, taken to be little-endian, and swapped for a big-endian array:
// 00 00 01 00 then reads as 256. On failure out is left alone.
template <class T> bool ByteArray::ReadValue(T& out) {
    if (!Read(&out, sizeof(T)))
        return false;
    if (!littleEndian_ && sizeof(T) > 1)
        out = BASwapBytes(out);
    return true;
}

template <class T> bool ByteArray::WriteValue(T value) {
    if (!littleEndian_ && sizeof(T) > 1)
        value = BASwapBytes(value);
    return Write(&value, sizeof(T));
}

// The template bodies exist only in this source file, so other files can link just the types
// listed here; a new value type needs its own pair of lines.
template bool ByteArray::ReadValue(int8_t&);
template bool ByteArray::ReadValue(uint8_t&);
template bool ByteArray::ReadValue(int16_t&);
template bool ByteArray::ReadValue(uint16_t&);
template bool ByteArray::ReadValue(int32_t&);
template bool ByteArray::ReadValue(uint32_t&);
template bool ByteArray::ReadValue(float&);
template bool ByteArray::ReadValue(double&);
template bool ByteArray::WriteValue(int8_t);
template bool ByteArray::WriteValue(uint8_t);
template bool ByteArray::WriteValue(int16_t);
template bool ByteArray::WriteValue(uint16_t);
template bool ByteArray::WriteValue(int32_t);
template bool ByteArray::WriteValue(uint32_t);
template bool ByteArray::WriteValue(float);
template bool ByteArray::WriteValue(double);

// Copies from this array's position to offset in target, whose own position stays. Length 0 means
// all that is left. An offset past the target's end leaves zeros in the gap, and this array's
// position moves only once the copy is done.
bool ByteArray::ReadBytesInto(ByteArray* target, uint32_t offset, uint32_t length) {
    VM& vm = GetVM();
    if (!target) {
        vm.ThrowError(ErrorClass::kTypeError, 2007, {"bytes"});
        return false;
    }
    uint32_t available = length_ - position_;
    if (length == 0)
        length = available;
    if (length > available) {
        RaiseEOFError(vm);
        return false;
    }
    uint64_t end = uint64_t(offset) + length;
    if (end > kBAMaxLength) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // The source range is copied first: growing the target may move this array's block.
    std::vector<uint8_t> copy(data_ + position_, data_ + position_ + length);
    if (end > target->length_ && !target->SetLength(uint32_t(end)))
        return false;
    if (length)
        memcpy(target->data_ + offset, copy.data(), length);
    position_ += length;
    return true;
}

// A null source counts as success with nothing written, while ReadBytesInto raises an error for a
// null target. An offset past the end is clamped and length 0 means the rest: with 10 source
// bytes, offset 4 and length 0 write 6, while offset 12 and length 1 raise RangeError.
bool ByteArray::WriteBytesFrom(const ByteArray* source, uint32_t offset, uint32_t length) {
    if (!source)
        return true;
    offset = std::min(offset, source->length_);
    uint32_t remaining = source->length_ - offset;
    if (length == 0)
        length = remaining;
    if (length > remaining) {
        GetVM().ThrowError(ErrorClass::kRangeError, 2006);
        return false;
    }
    if (source != this)
        return Write(source->data_ + offset, length);
    std::vector<uint8_t> copy(data_ + offset, data_ + offset + length);
    return Write(copy.data(), length);
}

// A leading UTF-8 byte order mark is left out of the text but still counts towards n: EF BB BF 68
// 69 gives "hi" and moves the position by 5.
bool ByteArray::ReadUtfBytes(uint32_t n, RIr::ASString& out) {
    if (uint64_t(position_) + n > length_) {
        RaiseEOFError(GetVM());
        return false;
    }
    const uint8_t* p = data_ + position_;
    uint32_t count = n;
    if (count > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3;
        count -= 3;
    }
    std::string text = BASanitizedUtf8(p, count, true);
    out = GetVM().GetStringManager().CreateFromChars(text.data(), text.size());
    position_ += n;
    return true;
}

// Packs into a separate buffer, so a zlib failure leaves the array as it was; that failure is
// logged and returned, not thrown. On success the position ends up after the packed data, whereas
// Uncompress puts it at 0.
bool ByteArray::Compress() {
    if (length_ == 0)
        return true;
    uLongf size = compressBound(length_);
    std::vector<uint8_t> packed(size);
    // Fed a slice at a time (the output is the same as in one go), so a quit request is seen
    // while a large array is packed.
    constexpr uint32_t kSlice = 1u << 20;
    z_stream stream = {};
    int r = deflateInit(&stream, 9);
    if (r == Z_OK) {
        stream.next_out = packed.data();
        stream.avail_out = uInt(size);
        stream.next_in = data_;
        while (r == Z_OK) {
            QuitPoll::Check();
            // How much was consumed is taken from next_in, so input that deflate left over is
            // offered again. An array of 2.5 MiB goes in as 1, 1 and 0.5 MiB, the last slice with
            // Z_FINISH.
            const uint32_t taken = uint32_t(stream.next_in - data_);
            const uint32_t slice = std::min(kSlice, length_ - taken);
            stream.avail_in = slice;
            r = deflate(&stream, taken + slice == length_ ? Z_FINISH : Z_NO_FLUSH);
        }
        size = stream.total_out;
        deflateEnd(&stream);
        r = r == Z_STREAM_END ? Z_OK : r;
    }
    if (r != Z_OK || size > kBAMaxLength) {
        Log::LogError(GetDefaultLog(), "ByteArray.compress: zlib failed (%d)", r);
        return false;
    }
    length_ = 0;
    position_ = 0;
    return Write(packed.data(), uint32_t(size));
}

namespace {

// kBad covers a failed start as well as a corrupt or truncated stream. kTooLarge can only come
// from counting, since with an output block no more than the remaining room is offered.
enum class BAInflateResult { kDone, kBad, kTooLarge };

// Inflates the zlib stream in into out (room bytes). Without out the bytes are only counted,
// and more than room of them stops the count: a stream's size is known before its memory is.
BAInflateResult BAInflate(const uint8_t* in, uint32_t inSize, uint8_t* out, uint64_t room,
                          uint64_t* produced) {
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return BAInflateResult::kBad;
    uint8_t scratch[16384];
    stream.next_in = const_cast<uint8_t*>(in);
    stream.avail_in = inSize;
    uint64_t total = 0;
    int r = Z_OK;
    while (r == Z_OK) {
        QuitPoll::Check();
        uint8_t* to = out ? out + total : scratch;
        const uint64_t left = out ? room - total : sizeof scratch;
        stream.next_out = to;
        // At most 1 MiB is offered per round, which keeps the quit polls frequent and makes the
        // narrowing to uInt lossless.
        stream.avail_out = uInt(std::min<uint64_t>(left, sizeof scratch * 64));
        const uInt offered = stream.avail_out;
        r = inflate(&stream, Z_NO_FLUSH);
        total += offered - stream.avail_out;
        if (total > room) {
            inflateEnd(&stream);
            return BAInflateResult::kTooLarge;
        }
    }
    inflateEnd(&stream);
    *produced = total;
    // Input that runs out early ends the loop with an error code other than Z_STREAM_END, so a
    // truncated stream is bad even if it produced bytes.
    return r == Z_STREAM_END ? BAInflateResult::kDone : BAInflateResult::kBad;
}

} // namespace

// Inflates twice, first to count and then to fill a block of that size. The old data is freed only
// after the second pass gave exactly the counted size, so every error leaves the array unchanged.
bool ByteArray::Uncompress() {
    if (length_ == 0)
        return true;
    // The size first, counted in a scratch block; only a complete stream whose size can be had
    // replaces the data.
    VM& vm = GetVM();
    const uint64_t room = std::min(kBAMaxLength, vm.GetScriptRequestLimit());
    uint64_t size = 0;
    BAInflateResult counted = BAInflate(data_, length_, nullptr, room, &size);
    if (counted == BAInflateResult::kTooLarge) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    if (counted != BAInflateResult::kDone) {
        vm.ThrowError(ErrorClass::kError, 1509);
        return false;
    }
    // At least 16 bytes are taken, so a stream of nothing still gets a block; capacity_ below must
    // be set from the same expression.
    auto* block = static_cast<uint8_t*>(Memory::Alloc(size_t(std::max<uint64_t>(size, 16)), kStatByteArray));
    if (!block) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    uint64_t made = 0;
    if (size && (BAInflate(data_, length_, block, size, &made) != BAInflateResult::kDone || made != size)) {
        Memory::Free(block);
        vm.ThrowError(ErrorClass::kError, 1509);
        return false;
    }
    Memory::Free(data_);
    data_ = block;
    capacity_ = std::max<uint64_t>(size, 16);
    length_ = uint32_t(size);
    position_ = 0;
    return true;
}

// The byte order mark picks the decoder, and UTF-8 is the default. An odd last byte of UTF-16 is
// dropped: 5 bytes hold the mark and one unit. The length tests come first because data_ may be
// null.
RIr::ASString ByteArray::ToText() const {
    StringManager& strings = GetVM().GetStringManager();
    const uint8_t* p = data_;
    std::string text;
    if (length_ >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        text = BAUtf16ToUtf8(p + 2, (length_ - 2) / 2, true);
    } else if (length_ >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        text = BAUtf16ToUtf8(p + 2, (length_ - 2) / 2, false);
    } else {
        uint32_t skip = length_ >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
        // The whole data: a NUL byte stays in the text.
        text = BASanitizedUtf8(p + skip, length_ - skip, true);
    }
    return strings.CreateFromChars(text.data(), text.size());
}

// Element access ---------------------------------------------------------------------------------

namespace {

// An array index name: a number that is a whole uint32 value, or decimal digits without a
// leading zero up to 4294967295, in the public namespace.
bool BAIndexOf(VM& vm, const Multiname& mn, uint32_t& index) {
    // A false result sends the caller to the ordinary property lookup of Instance. The number 3.0
    // and the text "10" are indices; 1.5, -1 and "007" are not.
    if (mn.IsAnyName() || !mn.ContainsNamespace(vm.GetPublicNamespace()))
        return false;
    const AS3Value& name = mn.GetName();
    if (name.IsNumeric()) {
        double d = 0;
        name.ToNumber(d);
        // Written as a negated range so that NaN fails too. The range must be tested before the
        // cast, which is undefined for a double outside uint32.
        if (!(d >= 0 && d <= 4294967295.0) || d != double(uint32_t(d)))
            return false;
        index = uint32_t(d);
        return true;
    }
    if (!name.IsString())
        return false;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    name.AsString(text);
    const char* s = text.ToCStr();
    size_t n = text.GetSize();
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 4294967296 gets
    // through here and is refused after the loop.
    if (n == 0 || n > 10 || (n > 1 && s[0] == '0'))
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + uint64_t(s[i] - '0');
    }
    if (v > kBAMaxLength)
        return false;
    index = uint32_t(v);
    return true;
}

} // namespace

bool ByteArray::GetProperty(const Multiname& mn, AS3Value& out) {
    uint32_t index = 0;
    if (!BAIndexOf(GetVM(), mn, index))
        return Instance::GetProperty(mn, out);
    // Past the end there is no element: undefined, as for any absent property. A script that
    // grows the array by b[i] = b[i] reads first.
    if (index >= length_)
        out.SetUndefined();
    else
        out.SetUInt(data_[index]);
    return true;
}

// The value is converted before the array grows, so a failed conversion changes nothing. On 2
// bytes, b[5] = 300 sets the length to 6, zeros bytes 2 to 4 and stores 44, the low byte.
bool ByteArray::SetProperty(const Multiname& mn, const AS3Value& value) {
    uint32_t index = 0;
    if (!BAIndexOf(GetVM(), mn, index))
        return Instance::SetProperty(mn, value);
    uint32_t v = 0;
    if (!value.ToUInt32(v))
        return false;
    if (index >= length_) {
        // Index 4294967295 would need a length of 2^32, and index + 1 would wrap to 0 in 32 bits.
        if (uint64_t(index) + 1 > kBAMaxLength) {
            GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        if (!SetLength(index + 1))
            return false;
    }
    data_[index] = uint8_t(v);
    return true;
}

bool ByteArray::HasProperty(const Multiname& mn, bool withPrototypes) {
    uint32_t index = 0;
    if (!BAIndexOf(GetVM(), mn, index))
        return Instance::HasProperty(mn, withPrototypes);
    return index < length_;
}

// Streams ----------------------------------------------------------------------------------------

uint32_t ByteArray::InputStream::Read(void* buffer, uint32_t n) {
    // Gives n or 0, never a partial count; a short read has already raised EOFError in the array.
    return array_.Read(buffer, n) ? n : 0;
}

bool ByteArray::InputStream::ReadUtf8(uint32_t n, RIr::ASString& out) {
    return array_.ReadUtfBytes(n, out);
}

bool ByteArray::OutputStream::Write(const void* buffer, uint32_t n) {
    return array_.Write(buffer, n);
}

// The type code has to be checked before the static_cast, and class traits are ruled out because a
// class object is not an instance. Anything else gives null.
ByteArray* ByteArray::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* object = static_cast<AS3Object*>(value.AsObject());
    Traits* t = object->GetTraits();
    return t && !t->IsClassTraits() && t->GetTypeCode() == kTypeByteArray ? static_cast<ByteArray*>(object)
                                                                          : nullptr;
}

// Builds the error object by running the EOFError constructor and makes it the pending exception.
// Callers return false whether or not this succeeds.
void ByteArray::RaiseEOFError(VM& vm) {
    constexpr int32_t kEndOfFile = 2030;
    if (!LoadFlashErrorClasses(vm))
        return;
    ClassTraits* ct = vm.FindParentClassTraits(kEOFErrorClassDesc.type, vm.GetSystemDomain());
    Class* k = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!k)
        return;
    ErrorInfo info(kEndOfFile, vm.GetStringManager());
    AS3Value args[2] = {AS3Value(info.GetMessage()), AS3Value(kEndOfFile)};
    AS3Value error;
    // An exception the constructor left pending is kept and not replaced by the EOFError.
    if (!k->Construct(error, 2, args) || vm.IsExceptionPending())
        return;
    vm.RestorePendingException(ErrorClass::kError, kEndOfFile, error);
}

} // namespace AS3
} // namespace Rediduduv
