// The script side of ByteArray (flash.utils): the class with defaultObjectEncoding and
// readFile, the members of IDataInput and IDataOutput, and the two interfaces themselves.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/toplevel/object/DomainClass.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/amf/AmfReader.h"
#include "as3/vm/amf/AmfWriter.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Binds ByteArray to script. Each member thunk turns the receiver and arguments into native
// values, calls the matching ByteArray method and stores the answer in result; the method tables
// near the end pair those thunks with script names and argument rules. Failure travels as an
// exception raised on the VM, so helpers return null or false and their callers simply return. The
// default object encoding lives on the class object and is copied into an instance when it is
// made. File reads and writes go through one path check before the disk is touched.
// LoadByteArrayClass loads the interfaces before the class that lists them.
constexpr uint32_t kBAFileLengthLimit = 2147483646u;

// The class object scripts see as ByteArray. It holds the one piece of class-wide state, so a
// change to defaultObjectEncoding affects instances made afterwards and leaves existing ones as
// they are.
class ByteArrayClassObject : public NativeClass {
public:
    explicit ByteArrayClassObject(ClassTraits* traits) : NativeClass(traits) {}
    uint32_t defaultObjectEncoding = 3;
};

// Reaches the class object through the VM's ByteArray traits. Without traits or a constructor the
// answer is 3, the same value the field starts with. The cast relies on MakeByteArrayClass having
// built the class object as a ByteArrayClassObject.
uint32_t BADefaultEncodingOf(VM& vm) {
    ClassTraits* ct = vm.GetByteArrayClassTraits();
    Class* k = ct ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    return k ? static_cast<ByteArrayClassObject*>(k)->defaultObjectEncoding : 3;
}

// Makes the instances, both plain ones and those of script subclasses. Both paths must copy the
// class default encoding, because the ByteArray constructor receives only the traits and its field
// starts at 3.
class ByteArrayInstanceTraits : public InstanceTraits {
public:
    ByteArrayInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        // A failed allocation returns false without raising anything here, so a caller such as
        // BAThunkReadFile raises the MemoryError itself.
        if (!block)
            return false;
        // Placement new: the block comes from AllocInstance, so the object must not be released
        // with a plain delete.
        auto* array = ::new (block) ByteArray(this);
        array->SetObjectEncoding(BADefaultEncodingOf(GetVM()));
        // Stores the new object without adding a reference; using a counting setter here would
        // leave one reference too many.
        out.SetObjectNoAddRef(array);
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        if (!MakeNativeSubclassInstance<ByteArray>(layout, out))
            return false;
        // The cast holds because the instance was just built with ByteArray as its native type,
        // whatever script class the layout belongs to.
        static_cast<ByteArray*>(out.AsObject())->SetObjectEncoding(BADefaultEncodingOf(GetVM()));
        return true;
    }
};

ClassTraits* MakeByteArrayClass(VM& vm, const NativeClassDesc& desc) {
    ClassTraits* ct =
        MakeNativeClassOf<ByteArrayClassObject, ByteArrayInstanceTraits>(vm, desc, kTypeByteArray);
    // The traits are null when the class could not be made, and that null is passed on to the
    // loader.
    if (ct)
        ct->GetInstanceTraits()->SetFlag(Traits::kFlagInherited, true);
    return ct;
}

// The receiver check that the instance thunks start with. A null return means the coercion error
// is already raised, so the caller must stop without raising another one.
ByteArray* BA(VM& vm, const AS3Value& self) {
    ByteArray* array = ByteArray::FromValue(self);
    if (!array)
        NativeArgs::ThrowCoercionFailed(vm, self, "flash.utils.ByteArray");
    return array;
}

// Reads argument i as uint32. A left-out argument counts as success with 0, which is how readBytes
// and writeBytes get their default offset and length; false means the conversion itself failed,
// and the caller must return at once.
bool BAArgUInt(uint32_t argc, AS3Value* argv, uint32_t i, uint32_t& out) {
    out = 0;
    return i >= argc || argv[i].ToUInt32(out);
}
// The signed twin of BAArgUInt, with the same rule that a missing argument is 0.
bool BAArgInt(uint32_t argc, AS3Value* argv, uint32_t i, int32_t& out) {
    out = 0;
    return i >= argc || argv[i].ToInt32(out);
}

// Fixed-size values ------------------------------------------------------------------------------

template <class T, class R>
void BAThunkRead(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // T is the width and sign stored in the bytes, R the script type it is widened to. The byte
    // 0xFF read as int8_t gives -1, while read as uint8_t it gives 255. When fewer bytes remain
    // than T needs, ReadValue has raised EOFError and result stays as it was.
    ByteArray* a = BA(vm, self);
    T v{};
    if (!a || !a->ReadValue(v))
        return;
    if constexpr (std::is_same_v<R, double>)
        result.SetNumber(double(v));
    else if constexpr (std::is_same_v<R, uint32_t>)
        result.SetUInt(uint32_t(v));
    else
        result.SetInt(int32_t(v));
}

// Consumes one byte; any non-zero value counts as true, so 2 reads as true just like 1.
void BAThunkReadBoolean(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ByteArray* a = BA(vm, self);
    uint8_t v = 0;
    if (a && a->ReadValue(v))
        result.SetBool(v != 0);
}

// The argument is converted to int32 first and then cut to the low bits of T. writeByte(300)
// therefore stores 44 (300 - 256), and writeByte(-1) stores 0xFF; out-of-range values raise no
// error.
template <class T>
void BAThunkWriteInt(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    int32_t v = 0;
    if (a && BAArgInt(argc, argv, 0, v))
        a->WriteValue(T(v));
}

// Kept apart from BAThunkWriteInt because the argument goes through the unsigned conversion. It
// writes all four bytes in the array's byte order.
void BAThunkWriteUnsignedInt(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    uint32_t v = 0;
    if (a && BAArgUInt(argc, argv, 0, v))
        a->WriteValue(v);
}

// Writes exactly one byte, 1 or 0, so BAThunkReadBoolean gets the same truth value back.
void BAThunkWriteBoolean(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (ByteArray* a = BA(vm, self))
        a->WriteValue(uint8_t(NativeArgs::Get(argc, argv, 0).ToBoolean() ? 1 : 0));
}

template <class T>
void BAThunkWriteFloat(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    // A missing argument is written as NaN, unlike the integer writers, which fall back to 0. For
    // float the double is narrowed by the cast and may lose precision.
    double v = NAN;
    if (a && (argc == 0 || argv[0].ToNumber(v)))
        a->WriteValue(T(v));
}

// Byte runs and text -------------------------------------------------------------------------

void BAThunkReadBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    uint32_t offset = 0, length = 0;
    // Offset and length are converted before the target is looked at, so a conversion error in
    // them is reported ahead of a wrong target type.
    if (!a || !BAArgUInt(argc, argv, 1, offset) || !BAArgUInt(argc, argv, 2, length))
        return;
    const AS3Value& target = NativeArgs::Get(argc, argv, 0);
    ByteArray* t = ByteArray::FromValue(target);
    // Only a real value of another type is a coercion error here. Null, undefined and an object
    // value holding a null pointer pass on as a null target, which ReadBytesInto has to handle.
    if (!t && !target.IsNullOrUndefined() && !(target.IsObject() && !target.AsObject())) {
        NativeArgs::ThrowCoercionFailed(vm, target, "flash.utils.ByteArray");
        return;
    }
    a->ReadBytesInto(t, offset, length);
}

void BAThunkWriteBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    uint32_t offset = 0, length = 0;
    if (!a || !BAArgUInt(argc, argv, 1, offset) || !BAArgUInt(argc, argv, 2, length))
        return;
    // FromValue turns a source that is not a ByteArray into null, so WriteBytesFrom must accept a
    // null source; this thunk makes no type check of its own as BAThunkReadBytes does.
    a->WriteBytesFrom(ByteArray::FromValue(NativeArgs::Get(argc, argv, 0)), offset, length);
}

// The caller gives the byte count, which counts bytes and not characters: "é" takes 2. The result
// is set only when all n bytes were there, otherwise EOFError is already raised.
void BAThunkReadUTFBytes(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    uint32_t n = 0;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (a && BAArgUInt(argc, argv, 0, n) && a->ReadUtfBytes(n, text))
        result.SetString(text);
}

// Reads the layout BAThunkWriteUTF produces: a 16-bit byte count in the array's byte order, then
// that many bytes of text. The && chain matters, since n is meaningless until the first read has
// succeeded.
void BAThunkReadUTF(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ByteArray* a = BA(vm, self);
    uint16_t n = 0;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (a && a->ReadValue(n) && a->ReadUtfBytes(n, text))
        result.SetString(text);
}

// The text form of a write argument: TypeError 1507 for undefined and null.
bool BAWriteText(VM& vm, uint32_t argc, AS3Value* argv, RIr::ASString& out) {
    const AS3Value& v = NativeArgs::Get(argc, argv, 0);
    // An object value with a null pointer is script null too, so it has to be tested beside
    // IsNullOrUndefined; otherwise it would reach the text conversion.
    if (v.IsNullOrUndefined() || (v.IsObject() && !v.AsObject())) {
        vm.ThrowError(ErrorClass::kTypeError, 1507, {"value"});
        return false;
    }
    return NativeArgs::ToText(vm, v, out);
}

// Writes the raw UTF-8 bytes with no length in front, so the reader must know the count. GetSize
// is used in place of a search for the terminator, which keeps NUL characters inside the text.
void BAThunkWriteUTFBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (a && BAWriteText(vm, argc, argv, text))
        a->Write(text.ToCStr(), uint32_t(text.GetSize()));
}

void BAThunkWriteUTF(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!a || !BAWriteText(vm, argc, argv, text))
        return;
    // The length field has 16 bits, so 65535 bytes is the longest text that fits. The limit counts
    // UTF-8 bytes: 30000 characters of three bytes each make 90000 and are refused, with nothing
    // written.
    if (text.GetSize() > 65535) {
        vm.ThrowError(ErrorClass::kRangeError, 1001, {"flash.utils::ByteArray/writeUTF()"});
        return;
    }
    // One write, so a failure leaves no length without its text.
    std::string bytes(2, '\0');
    uint16_t n = uint16_t(text.GetSize());
    // Puts the length down by hand in the array's byte order. For "abc" a big-endian array gets 00
    // 03 61 62 63 and a little-endian one 03 00 61 62 63.
    bytes[0] = char(a->IsLittleEndian() ? n & 0xFF : n >> 8);
    bytes[1] = char(a->IsLittleEndian() ? n >> 8 : n & 0xFF);
    bytes.append(text.ToCStr(), text.GetSize());
    a->Write(bytes.data(), uint32_t(bytes.size()));
}

// The encodings that readMultiByte and writeMultiByte distinguish; kNone marks a name that none of
// the lists contain.
enum class BACharSet { kNone, kAscii, kUtf8, kUtf16 };

// Looks the name up in three alias lists by exact, case-sensitive comparison: "utf-8" is found,
// while "UTF-8" gives kNone and so an error in BACharSetArg. To support another alias, add it to
// the list of its encoding.
BACharSet BACharSetOf(const RIr::ASString& name) {
    static const char* const kAscii[] = {"us-ascii",  "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ascii",
                                         "cp367",     "csASCII",        "IBM367",         "ISO_646.irv:1991",
                                         "ISO646-US", "iso-ir-6us"};
    static const char* const kUtf8[] = {"utf-8", "unicode-1-1-utf-8", "unicode-2-0-utf-8",
                                        "x-unicode-2-0-utf-8"};
    static const char* const kUtf16[] = {"unicode", "utf-16"};
    const char* s = name.ToCStr();
    for (const char* n : kAscii)
        if (strcmp(s, n) == 0)
            return BACharSet::kAscii;
    for (const char* n : kUtf8)
        if (strcmp(s, n) == 0)
            return BACharSet::kUtf8;
    for (const char* n : kUtf16)
        if (strcmp(s, n) == 0)
            return BACharSet::kUtf16;
    return BACharSet::kNone;
}

// The character set is the second argument in both multi-byte calls. On false an exception is
// pending, either from the text conversion or the 1508 raised here; on true, out is never kNone,
// so callers need not test for it.
bool BACharSetArg(VM& vm, uint32_t argc, AS3Value* argv, BACharSet& out) {
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 1), name))
        return false;
    out = BACharSetOf(name);
    if (out == BACharSet::kNone) {
        vm.ThrowError(ErrorClass::kTypeError, 1508, {"charSet"});
        return false;
    }
    return true;
}

void BAThunkReadMultiByte(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    uint32_t n = 0;
    BACharSet cs = BACharSet::kNone;
    if (!a || !BAArgUInt(argc, argv, 0, n) || !BACharSetArg(vm, argc, argv, cs))
        return;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // UTF-8 goes through the same path as readUTFBytes, so asking for more bytes than remain
    // raises EOFError. The other encodings clamp the count instead.
    if (cs == BACharSet::kUtf8) {
        if (a->ReadUtfBytes(n, text))
            result.SetString(text);
        return;
    }
    // Takes what is left when less remains: a request for 100 bytes with 4 available reads 4.
    // After this the Read below cannot run past the end, which is why its return value is not
    // tested.
    n = std::min(n, a->GetLength() - a->GetPosition());
    std::string bytes(n, '\0');
    a->Read(bytes.data(), n);
    std::string out;
    if (cs == BACharSet::kAscii) {
        // Bytes above 127 are not ASCII: the replacement character keeps the text valid.
        for (char c : bytes)
            out += (unsigned char)c < 0x80 ? std::string(1, c) : std::string("\xEF\xBF\xBD");
    } else {
        // Units in the host's (little-endian) order; a trailing odd byte is read but unused.
        std::u16string units;
        // Testing i + 1 < n handles the empty and the odd case without subtracting from an
        // unsigned n. Five bytes give two units, from bytes 0-1 and 2-3. The casts to uint8_t stop
        // a byte such as 0xAC from being sign-extended into the upper half.
        for (uint32_t i = 0; i + 1 < n; i += 2)
            units.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        out = StringText::ToUtf8(units.data(), units.size());
    }
    NativeArgs::SetString(vm, result, out);
}

// Both arguments are converted before anything is written, so a bad character set or a failed text
// conversion leaves the data unchanged.
void BAThunkWriteMultiByte(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    BACharSet cs = BACharSet::kNone;
    if (!a || !NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text) ||
        !BACharSetArg(vm, argc, argv, cs))
        return;
    if (cs == BACharSet::kUtf8) {
        a->Write(text.ToCStr(), uint32_t(text.GetSize()));
        return;
    }
    if (cs == BACharSet::kAscii) {
        vm.ThrowError(ErrorClass::kTypeError, 1508, {"charSet"}); // the ASCII names are for reading only
        return;
    }
    // UTF-16 is written low byte first whatever the endian property says, to match
    // BAThunkReadMultiByte. U+20AC becomes AC 20. No byte-order mark and no length are added.
    Utf16Text units = NativeArgs::ToUtf16(text);
    std::string bytes;
    for (char16_t u : units) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    // The units are gathered first and go out in a single Write, so a failure to grow the data
    // cannot leave part of the text behind.
    a->Write(bytes.data(), uint32_t(bytes.size()));
}

// Properties -------------------------------------------------------------------------------------

void BAThunkBytesAvailable(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self))
        result.SetUInt(a->GetLength() - a->GetPosition());
}
void BAThunkGetLength(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self))
        result.SetUInt(a->GetLength());
}
// A longer length adds zero bytes and a shorter one cuts the data, pulling the position back if
// needed. On failure SetLength has raised the MemoryError, so its result needs no test here.
void BAThunkSetLength(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    uint32_t n = 0;
    if (a && BAArgUInt(argc, argv, 0, n))
        a->SetLength(n);
}
void BAThunkGetPosition(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self))
        result.SetUInt(a->GetPosition());
}
// A position past the end is not an error: the data grows to it, so setting 20 on a 10-byte array
// also makes its length 20.
void BAThunkSetPosition(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    uint32_t n = 0;
    if (a && BAArgUInt(argc, argv, 0, n))
        a->SetPosition(n);
}
void BAThunkGetEndian(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self))
        NativeArgs::SetString(vm, result, a->IsLittleEndian() ? "littleEndian" : "bigEndian");
}
// Accepts just the two exact strings that the getter returns. Null and undefined skip the text
// conversion, so they cannot match by being turned into a word, and end in the ArgumentError; the
// byte order then keeps its old value.
void BAThunkSetEndian(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    const AS3Value& v = NativeArgs::Get(argc, argv, 0);
    if (!a || (!v.IsNullOrUndefined() && !NativeArgs::ToText(vm, v, text)))
        return;
    if (!v.IsNullOrUndefined() && strcmp(text.ToCStr(), "bigEndian") == 0)
        a->SetLittleEndian(false);
    else if (!v.IsNullOrUndefined() && strcmp(text.ToCStr(), "littleEndian") == 0)
        a->SetLittleEndian(true);
    else
        vm.ThrowError(ErrorClass::kArgumentError, 1508, {"endian"});
}
// Shared by the instance and the class setter; name only fills in the error text. Just 0 and 3
// pass, so 1 raises RangeError 1058 and the caller leaves its stored encoding alone.
bool BAEncodingArg(VM& vm, uint32_t argc, AS3Value* argv, const char* name, uint32_t& out) {
    if (!BAArgUInt(argc, argv, 0, out))
        return false;
    if (out != 0 && out != 3) {
        vm.ThrowError(ErrorClass::kRangeError, 1058, {name, "0 or 3"});
        return false;
    }
    return true;
}
void BAThunkGetEncoding(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self))
        result.SetUInt(a->GetObjectEncoding());
}
void BAThunkSetEncoding(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    uint32_t e = 0;
    if (a && BAEncodingArg(vm, argc, argv, "objectEncoding", e))
        a->SetObjectEncoding(e);
}
// The class-side counterpart of BA: the receiver must be the ByteArray class object itself,
// compared by pointer, so an instance or another class is refused. That comparison is also what
// makes the static_cast below valid.
ByteArrayClassObject* BAClass(VM& vm, const AS3Value& self) {
    ClassTraits* ct = vm.GetByteArrayClassTraits();
    Class* k = ct ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!k || !self.IsObject() || self.AsObject() != k) {
        NativeArgs::ThrowCoercionFailed(vm, self, "flash.utils.ByteArray$");
        return nullptr;
    }
    return static_cast<ByteArrayClassObject*>(k);
}
void BAThunkGetDefaultEncoding(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ByteArrayClassObject* k = BAClass(vm, self))
        result.SetUInt(k->defaultObjectEncoding);
}
// Changes the value new instances start with; BADefaultEncodingOf reads it each time one is made.
void BAThunkSetDefaultEncoding(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArrayClassObject* k = BAClass(vm, self);
    uint32_t e = 0;
    if (k && BAEncodingArg(vm, argc, argv, "defaultObjectEncoding", e))
        k->defaultObjectEncoding = e;
}

// Whole-array operations -------------------------------------------------------------------------

void BAThunkClear(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self))
        a->Clear();
}
// The method table lets scripts pass one argument to compress and uncompress, but neither thunk
// reads it.
void BAThunkCompress(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self))
        a->Compress();
}
// The return value can be dropped: on a bad stream Uncompress has raised error 1509 and kept the
// old data.
void BAThunkUncompress(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self))
        a->Uncompress();
}
// Converts the whole data regardless of the position, which this thunk does not move.
void BAThunkToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self))
        result.SetString(a->ToText());
}
template <const char* name> void BAThunkNotImplemented(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    LogNotImplemented("flash.utils::ByteArray", name);
}
// Named arrays are needed because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char kDeflateName[] = "deflate";
constexpr char kInflateName[] = "inflate";

// readObject and writeObject: one AMF3 value with a fresh reader or writer (the object encoding
// is not consulted).
void BAThunkReadObject(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ByteArray* a = BA(vm, self)) {
        ByteArray::InputStream input(*a);
        // The reader takes its bytes through the InputStream, so it starts at the array's position
        // and moves it along. The value is built in a local and copied to result only on success,
        // so a broken encoding hands no partial value to the script.
        AmfReader reader(vm, a, input);
        AS3Value value;
        if (reader.ReadValue(value))
            result = value;
    }
}
void BAThunkWriteObject(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (ByteArray* a = BA(vm, self)) {
        // A refused value leaves no half-written encoding behind; bytes it overwrote before the
        // old end are put back.
        const uint32_t oldLength = a->GetLength(), oldPosition = a->GetPosition();
        // The number of old bytes that the encoding can overwrite. With length 10 and position 4
        // the last 6 bytes are saved; at the end of the data keep is 0 and the vector stays empty.
        const uint32_t keep = oldPosition < oldLength ? oldLength - oldPosition : 0;
        std::vector<uint8_t> overwritten(a->GetData() + oldPosition, a->GetData() + oldPosition + keep);
        bool written;
        {
            // The inner scope ends the writer and its stream before the rollback below changes the
            // array they refer to.
            ByteArray::OutputStream output(*a);
            AmfWriter writer(vm, a, output);
            written = writer.WriteValue(NativeArgs::Get(argc, argv, 0));
        }
        if (!written) {
            // The order counts: first cut off what was appended, then go back to the start of the
            // encoding, then put the saved bytes over what was written. Since that Write moves the
            // position, it is set once more at the end.
            a->SetLength(oldLength);
            a->SetPosition(oldPosition);
            if (keep > 0)
                a->Write(overwritten.data(), keep);
            a->SetPosition(oldPosition);
        }
    }
}

// The file a script names: null raises TypeError 1507; a relative path is read below the game
// folder; a path outside the game and save folders (or a URL) is refused with SecurityError
// 1500. Empty on failure.
std::string BAScriptFilePath(VM& vm, const AS3Value& value, const char* what) {
    // Null is refused before the text conversion, so it cannot turn into a file name.
    if (value.IsNullOrUndefined() || (value.IsObject() && !value.AsObject())) {
        vm.ThrowError(ErrorClass::kTypeError, 1507, {"path"});
        return {};
    }
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, value, text))
        return {};
    std::filesystem::path path(text.ToCStr());
    // A relative name is joined to the game folder before the root check, so the check sees the
    // full path. "data/a.bin" is looked up below the game folder and not below the process's
    // working directory.
    if (path.is_relative())
        path = std::filesystem::path(vm.GetGameFolder().ToCStr()) / path;
    std::string full = path.string();
    if (!IsPathWithinRoots(full.c_str(), vm.GetGameFolder(), vm.GetSaveFolder())) {
        Log::LogContentWarning(GetDefaultLog(),
                               "ByteArray.%s refused \"%s\": outside the game and save folders", what,
                               full.c_str());
        vm.ThrowError(ErrorClass::kSecurityError, 1500, {text});
        return {};
    }
    // An error while the path is resolved gives an empty string with no exception raised. The two
    // callers tell this case apart with IsExceptionPending and raise their own error.
    std::error_code ec;
    path = std::filesystem::weakly_canonical(std::filesystem::absolute(full, ec), ec);
    return ec ? std::string() : path.string();
}

void BAThunkReadFile(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    std::string path = BAScriptFilePath(vm, NativeArgs::Get(argc, argv, 0), "readFile");
    if (path.empty()) {
        RIr::ASString given = vm.GetStringManager().GetEmptyString();
        // An empty path has two causes. If an exception is already pending it must stay as it is;
        // otherwise the path could not be resolved, and error 1500 is raised with the name as the
        // script gave it.
        if (!vm.IsExceptionPending() && NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), given))
            vm.ThrowError(ErrorClass::kError, 1500, {given});
        return;
    }
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    // A size that cannot be read and a file that cannot be opened are reported alike, with the
    // resolved path in the message.
    if (ec || !in) {
        vm.ThrowError(ErrorClass::kError, 1500, {std::string_view(path)});
        return;
    }
    // The limit is 2^31 - 2 bytes, and a file of exactly that size still passes. Refusing here,
    // before the array is made, avoids filling memory with data that would be thrown away.
    if (size > kBAFileLengthLimit) {
        vm.ThrowError(ErrorClass::kRangeError, 1125,
                      {ErrorArg::Number(int64_t(size)), ErrorArg::Number(int64_t(kBAFileLengthLimit))});
        return;
    }
    AS3Value made;
    if (!vm.GetByteArrayClassTraits()->GetInstanceTraits()->MakeInstance(made)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return;
    }
    auto* a = static_cast<ByteArray*>(made.AsObject());
    char block[1024];
    // The last, short block makes read fail while gcount is still above 0, so both conditions are
    // needed. A file of 2500 bytes comes in as 1024, 1024 and 452 bytes; the next pass has gcount
    // 0 and ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        if (!a->Write(block, uint32_t(in.gcount())))
            return;
    }
    // The writes left the position at the end; scripts expect to read the file from its first
    // byte. The result is set only now, so a failed Write above returns no half-filled array.
    a->SetPosition(0);
    result = std::move(made);
}

// Writes the whole data, not just the part after the position, and leaves the position alone.
// Errors raised for the write itself are 1501, where readFile uses 1500.
void BAThunkWriteFile(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ByteArray* a = BA(vm, self);
    if (!a)
        return;
    std::string path = BAScriptFilePath(vm, NativeArgs::Get(argc, argv, 0), "writeFile");
    if (path.empty()) {
        RIr::ASString given = vm.GetStringManager().GetEmptyString();
        if (!vm.IsExceptionPending() && NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), given))
            vm.ThrowError(ErrorClass::kError, 1501, {given});
        return;
    }
    // A whole new file replaces the old one only once it is written. The side file is made
    // afresh: a link left under its name would lead the write out of the folder.
    std::string temporary = path + ".writing";
    std::error_code linkError;
    // symlink_status looks at the link itself, where status would follow it to its target. A name
    // that does not exist is not a symlink, so the usual case goes on.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(temporary, linkError))) {
        Log::LogContentWarning(GetDefaultLog(), "ByteArray.writeFile refused \"%s\": a link stands there",
                               temporary.c_str());
        vm.ThrowError(ErrorClass::kSecurityError, 1500, {std::string_view(path)});
        return;
    }
    {
        // trunc drops what an earlier, interrupted write may have left under this name. An empty
        // array skips the write call and still produces an empty file.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out && a->GetLength())
            out.write(reinterpret_cast<const char*>(a->GetData()), std::streamsize(a->GetLength()));
        // Data may still sit in the stream's buffer, so the flush has to succeed before the file
        // counts as written; a full disk may show up only here. The stream is closed before the
        // removal because Windows does not delete a file that is open this way.
        if (!out || !out.flush()) {
            out.close();
            std::remove(temporary.c_str());
            vm.ThrowError(ErrorClass::kError, 1501, {std::string_view(path)});
            return;
        }
    }
    std::error_code ec;
    // The stream went out of scope above, so the file is closed by now. The side file sits in the
    // same folder as the target, which keeps the rename within one directory. If it fails, the
    // side file is removed and error 1501 raised.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        vm.ThrowError(ErrorClass::kError, 1501, {std::string_view(path)});
    }
}

// Argument counts for property accessors: a getter takes none and a setter exactly one. BAArgs
// packs the same pair for ordinary methods, with the smallest and largest count allowed.
constexpr uint32_t kBAGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kBAPut = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t BAArgs(uint32_t min, uint32_t max) {
    return PackMethod(NativeMethodDesc::kMethod, min, max);
}

// Every argument arrives converted to its declared type; left-out offsets and lengths are 0.
const NativeArgType* const kBASigBytes[] = {nullptr, &kArgTypeByteArray, &kArgTypeUInt, &kArgTypeUInt};
// The first entry is the return type, null for void, and the rest are the parameters in order:
// here a String result from a uint and a String. A new list must follow the same order.
const NativeArgType* const kBASigReadMultiByte[] = {&kArgTypeString, &kArgTypeUInt, &kArgTypeString};
const NativeArgType* const kBASigStringOfUInt[] = {&kArgTypeString, &kArgTypeUInt};
const NativeArgType* const kBASigVoidOfString2[] = {nullptr, &kArgTypeString, &kArgTypeString};
const NativeArgType* const kBASigReadFile[] = {&kArgTypeByteArray, &kArgTypeString};

// Fills one NativeMethodDesc. The fourth field stays null for the class's own members, while RD_I
// puts the interface's namespace there.
#define RD_M(thunk, name, packed, types)                                                                     \
    { thunk, types, name, nullptr, packed, nullptr }

// Script names and their thunks. A read-write property takes two rows with the same name, one
// kBAGet and one kBAPut. The BAThunkRead rows need their extra parentheses, since the comma
// between the template arguments would otherwise split the macro argument. Rows with a null type
// list declare no argument types, so their thunks must cope with whatever value arrives.
const NativeMethodDesc kByteArrayMethods[] = {
    RD_M(BAThunkBytesAvailable, "bytesAvailable", kBAGet, kSigUInt),
    RD_M(BAThunkGetEndian, "endian", kBAGet, kSigString),
    RD_M(BAThunkSetEndian, "endian", kBAPut, kSigVoidOfString),
    RD_M(BAThunkGetLength, "length", kBAGet, kSigUInt),
    RD_M(BAThunkSetLength, "length", kBAPut, kSigVoidOfUInt),
    RD_M(BAThunkGetEncoding, "objectEncoding", kBAGet, kSigUInt),
    RD_M(BAThunkSetEncoding, "objectEncoding", kBAPut, kSigVoidOfUInt),
    RD_M(BAThunkGetPosition, "position", kBAGet, kSigUInt),
    RD_M(BAThunkSetPosition, "position", kBAPut, kSigVoidOfUInt),
    RD_M(BAThunkClear, "clear", BAArgs(0, 0), kSigVoid),
    RD_M(BAThunkCompress, "compress", BAArgs(0, 1), nullptr),
    RD_M(BAThunkUncompress, "uncompress", BAArgs(0, 1), nullptr),
    RD_M(BAThunkNotImplemented<kDeflateName>, "deflate", BAArgs(0, 0), nullptr),
    RD_M(BAThunkNotImplemented<kInflateName>, "inflate", BAArgs(0, 0), nullptr),
    RD_M(BAThunkReadBoolean, "readBoolean", BAArgs(0, 0), kSigBoolean),
    RD_M((BAThunkRead<int8_t, int32_t>), "readByte", BAArgs(0, 0), kSigInt),
    RD_M((BAThunkRead<uint8_t, uint32_t>), "readUnsignedByte", BAArgs(0, 0), kSigUInt),
    RD_M((BAThunkRead<int16_t, int32_t>), "readShort", BAArgs(0, 0), kSigInt),
    RD_M((BAThunkRead<uint16_t, uint32_t>), "readUnsignedShort", BAArgs(0, 0), kSigUInt),
    RD_M((BAThunkRead<int32_t, int32_t>), "readInt", BAArgs(0, 0), kSigInt),
    RD_M((BAThunkRead<uint32_t, uint32_t>), "readUnsignedInt", BAArgs(0, 0), kSigUInt),
    RD_M((BAThunkRead<float, double>), "readFloat", BAArgs(0, 0), kSigNumber),
    RD_M((BAThunkRead<double, double>), "readDouble", BAArgs(0, 0), kSigNumber),
    RD_M(BAThunkReadBytes, "readBytes", BAArgs(1, 3), kBASigBytes),
    RD_M(BAThunkReadMultiByte, "readMultiByte", BAArgs(2, 2), kBASigReadMultiByte),
    RD_M(BAThunkReadUTF, "readUTF", BAArgs(0, 0), kSigString),
    RD_M(BAThunkReadUTFBytes, "readUTFBytes", BAArgs(1, 1), kBASigStringOfUInt),
    RD_M(BAThunkReadObject, "readObject", BAArgs(0, 0), nullptr),
    RD_M(BAThunkWriteBoolean, "writeBoolean", BAArgs(1, 1), kSigVoidOfBoolean),
    RD_M(BAThunkWriteInt<int8_t>, "writeByte", BAArgs(1, 1), kSigVoidOfInt),
    RD_M(BAThunkWriteInt<int16_t>, "writeShort", BAArgs(1, 1), kSigVoidOfInt),
    RD_M(BAThunkWriteInt<int32_t>, "writeInt", BAArgs(1, 1), kSigVoidOfInt),
    RD_M(BAThunkWriteUnsignedInt, "writeUnsignedInt", BAArgs(1, 1), kSigVoidOfUInt),
    RD_M(BAThunkWriteFloat<float>, "writeFloat", BAArgs(1, 1), kSigVoidOfNumber),
    RD_M(BAThunkWriteFloat<double>, "writeDouble", BAArgs(1, 1), kSigVoidOfNumber),
    RD_M(BAThunkWriteBytes, "writeBytes", BAArgs(1, 3), kBASigBytes),
    RD_M(BAThunkWriteMultiByte, "writeMultiByte", BAArgs(2, 2), kBASigVoidOfString2),
    RD_M(BAThunkWriteUTF, "writeUTF", BAArgs(1, 1), kSigVoidOfString),
    RD_M(BAThunkWriteUTFBytes, "writeUTFBytes", BAArgs(1, 1), kSigVoidOfString),
    RD_M(BAThunkWriteObject, "writeObject", BAArgs(1, 1), nullptr),
    RD_M(BAThunkWriteFile, "writeFile", BAArgs(1, 1), kSigVoidOfString),
    RD_M(BAThunkToString, "toString", BAArgs(0, 0), kSigString),
};

// Members of the class object itself. The encoding accessors check their receiver with BAClass,
// while readFile ignores its receiver.
const NativeMethodDesc kByteArrayClassMethods[] = {
    RD_M(BAThunkGetDefaultEncoding, "defaultObjectEncoding", kBAGet, kSigUInt),
    RD_M(BAThunkSetDefaultEncoding, "defaultObjectEncoding", kBAPut, kSigVoidOfUInt),
    RD_M(BAThunkReadFile, "readFile", BAArgs(1, 1), kBASigReadFile),
};

// The interfaces' entries are the shared stub: their members are found on implementers.
void BAInterfaceStub(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    LogNotImplemented("flash.utils", "interface method");
}
// Like RD_M but with the shared stub as the thunk and the interface's own namespace beside the
// name.
#define RD_I(name, uri, packed, types)                                                                       \
    { BAInterfaceStub, types, name, uri, packed, nullptr }
constexpr const char kIDataInputUri[] = "flash.utils:IDataInput";
constexpr const char kIDataOutputUri[] = "flash.utils:IDataOutput";

// The argument counts and type lists repeat those in kByteArrayMethods, so a change to a signature
// has to be made in both places. Members outside the interfaces, such as length, position and
// clear, have no row here.
const NativeMethodDesc kIDataInputMethods[] = {
    RD_I("bytesAvailable", kIDataInputUri, kBAGet, kSigUInt),
    RD_I("endian", kIDataInputUri, kBAGet, kSigString),
    RD_I("endian", kIDataInputUri, kBAPut, kSigVoidOfString),
    RD_I("objectEncoding", kIDataInputUri, kBAGet, kSigUInt),
    RD_I("objectEncoding", kIDataInputUri, kBAPut, kSigVoidOfUInt),
    RD_I("readBoolean", kIDataInputUri, BAArgs(0, 0), kSigBoolean),
    RD_I("readByte", kIDataInputUri, BAArgs(0, 0), kSigInt),
    RD_I("readBytes", kIDataInputUri, BAArgs(1, 3), kBASigBytes),
    RD_I("readDouble", kIDataInputUri, BAArgs(0, 0), kSigNumber),
    RD_I("readFloat", kIDataInputUri, BAArgs(0, 0), kSigNumber),
    RD_I("readInt", kIDataInputUri, BAArgs(0, 0), kSigInt),
    RD_I("readMultiByte", kIDataInputUri, BAArgs(2, 2), kBASigReadMultiByte),
    RD_I("readObject", kIDataInputUri, BAArgs(0, 0), nullptr),
    RD_I("readShort", kIDataInputUri, BAArgs(0, 0), kSigInt),
    RD_I("readUnsignedByte", kIDataInputUri, BAArgs(0, 0), kSigUInt),
    RD_I("readUnsignedInt", kIDataInputUri, BAArgs(0, 0), kSigUInt),
    RD_I("readUnsignedShort", kIDataInputUri, BAArgs(0, 0), kSigUInt),
    RD_I("readUTF", kIDataInputUri, BAArgs(0, 0), kSigString),
    RD_I("readUTFBytes", kIDataInputUri, BAArgs(1, 1), kBASigStringOfUInt),
};
// The endian and objectEncoding properties belong to both interfaces, so they are listed here
// again under this interface's namespace.
const NativeMethodDesc kIDataOutputMethods[] = {
    RD_I("endian", kIDataOutputUri, kBAGet, kSigString),
    RD_I("endian", kIDataOutputUri, kBAPut, kSigVoidOfString),
    RD_I("objectEncoding", kIDataOutputUri, kBAGet, kSigUInt),
    RD_I("objectEncoding", kIDataOutputUri, kBAPut, kSigVoidOfUInt),
    RD_I("writeBoolean", kIDataOutputUri, BAArgs(1, 1), kSigVoidOfBoolean),
    RD_I("writeByte", kIDataOutputUri, BAArgs(1, 1), kSigVoidOfInt),
    RD_I("writeBytes", kIDataOutputUri, BAArgs(1, 3), kBASigBytes),
    RD_I("writeDouble", kIDataOutputUri, BAArgs(1, 1), kSigVoidOfNumber),
    RD_I("writeFloat", kIDataOutputUri, BAArgs(1, 1), kSigVoidOfNumber),
    RD_I("writeInt", kIDataOutputUri, BAArgs(1, 1), kSigVoidOfInt),
    RD_I("writeMultiByte", kIDataOutputUri, BAArgs(2, 2), kBASigVoidOfString2),
    RD_I("writeObject", kIDataOutputUri, BAArgs(1, 1), nullptr),
    RD_I("writeShort", kIDataOutputUri, BAArgs(1, 1), kSigVoidOfInt),
    RD_I("writeUnsignedInt", kIDataOutputUri, BAArgs(1, 1), kSigVoidOfUInt),
    RD_I("writeUTF", kIDataOutputUri, BAArgs(1, 1), kSigVoidOfString),
    RD_I("writeUTFBytes", kIDataOutputUri, BAArgs(1, 1), kSigVoidOfString),
};
#undef RD_I
#undef RD_M

// Ends with null, so a further interface goes before it. The addresses can be taken here, ahead of
// the definitions below, because the header declares both types extern.
const NativeTypeDesc* const kByteArrayInterfaces[] = {&kIDataInputType, &kIDataOutputType, nullptr};

// The method counts come from the table sizes, so a new row is picked up without a change here.
// Class methods and instance methods are counted separately, in that order.
const NativeTypeDesc kByteArrayType = {
    NativeTypeDesc::kFlagPresent,
    uint16_t(sizeof(ByteArray)),
    uint16_t(sizeof kByteArrayClassMethods / sizeof kByteArrayClassMethods[0]),
    0,
    uint16_t(sizeof kByteArrayMethods / sizeof kByteArrayMethods[0]),
    0,
    0,
    "ByteArray",
    "flash.utils",
    &kObjectClassType,
    kByteArrayInterfaces};

// Makes a plain NativeClass for either interface, with none of the ByteArray-specific class object
// or instance traits.
ClassTraits* MakeDataInterface(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

// The interface types stand outside the unnamed namespace so that they are the very objects the
// header declares; inside it they would be separate ones, private to this translation unit.
constexpr uint32_t kBAInterfaceFlags = NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagInterface;

// An interface has a null base type, no class methods and an empty interface list of its own. Its
// instance size is that of the plain Instance.
const NativeTypeDesc kIDataInputType = {kBAInterfaceFlags,
                                        uint16_t(sizeof(Instance)),
                                        0,
                                        0,
                                        uint16_t(sizeof kIDataInputMethods / sizeof kIDataInputMethods[0]),
                                        0,
                                        0,
                                        "IDataInput",
                                        "flash.utils",
                                        nullptr,
                                        kToplevelNoInterfaces};
const NativeTypeDesc kIDataOutputType = {kBAInterfaceFlags,
                                         uint16_t(sizeof(Instance)),
                                         0,
                                         0,
                                         uint16_t(sizeof kIDataOutputMethods / sizeof kIDataOutputMethods[0]),
                                         0,
                                         0,
                                         "IDataOutput",
                                         "flash.utils",
                                         nullptr,
                                         kToplevelNoInterfaces};
const NativeClassDesc kIDataInputClassDesc = {&kIDataInputType, MakeDataInterface,  nullptr,
                                              nullptr,          kIDataInputMethods, nullptr};
const NativeClassDesc kIDataOutputClassDesc = {&kIDataOutputType, MakeDataInterface,   nullptr,
                                               nullptr,           kIDataOutputMethods, nullptr};
// Joins the type, the function that makes the class, and the two method tables. The tables must be
// the ones whose sizes kByteArrayType counts: class methods in the third field, instance methods
// in the fifth.
const NativeClassDesc kByteArrayClassDesc = {&kByteArrayType, MakeByteArrayClass, kByteArrayClassMethods,
                                             nullptr,         kByteArrayMethods,  nullptr};

// The interfaces go first because kByteArrayType lists them as implemented. Any failure there
// returns null before ByteArray itself is attempted.
ClassTraits* LoadByteArrayClass(VM& vm) {
    for (const NativeClassDesc* iface : {&kIDataInputClassDesc, &kIDataOutputClassDesc}) {
        // An interface already present in the system domain is left as it is, so it is not loaded
        // a second time.
        if (vm.FindParentClassTraits(iface->type, vm.GetSystemDomain()))
            continue;
        GCPtr<ClassTraits> traits;
        // Adopt takes over the reference that LoadNativeClass returned, and the GCPtr gives it up
        // at the end of each pass. Only the ByteArray reference returned at the end is left to the
        // caller.
        traits.Adopt(vm.LoadNativeClass(*iface));
        // Traits alone do not prove success, so a pending exception counts as a failure too.
        if (!traits || vm.IsExceptionPending())
            return nullptr;
    }
    return vm.LoadNativeClass(kByteArrayClassDesc);
}

} // namespace AS3
} // namespace Rediduduv
