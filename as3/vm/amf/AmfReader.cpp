// The AMF3 reader: markers, references into the three tables, and the inline forms of arrays,
// objects (aliases, sealed, externalizable and dynamic members), dates, XML, byte arrays,
// vectors and dictionaries.
#include "as3/vm/amf/AmfReader.h"

#include <cstring>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/toplevel/date/DateClass.h"
#include "as3/classes/toplevel/utils/Dictionary.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/amf/AmfExternal.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Decodes one AMF3 value at a time: ReadValue takes a marker byte and hands the payload to the
// read method for that type, which may call ReadValue again for nested values. Lengths, counts and
// references arrive as U29 numbers whose lowest bit tells inline data (1) from a table index (0).
// Strings, objects and traits get their indexes by order of arrival, so containers are registered
// before their nested values are read, and that order has to match the writer's. A failed read
// returns false with an exception pending in the VM, and the callers unwind.
constexpr int32_t kReaderError = 1506;

// Keeps the reader's nesting depth for one composite value.
class DepthGuard {
public:
    explicit DepthGuard(uint32_t& depth) : depth_(depth) { ++depth_; }
    // Runs on each way out of ReadValue, the early return for an unknown marker included, so the
    // count cannot drift.
    ~DepthGuard() { --depth_; }

private:
    // Refers to the reader's own depth_, so nested ReadValue calls share one count.
    uint32_t& depth_;
};

} // namespace

// Keeps references and a raw pointer, so the VM, the owner and the input must stay alive while the
// reader is in use.
AmfReader::AmfReader(VM& vm, AS3Object* owner, AmfInput& input) : vm_(vm), owner_(owner), input_(input) {}

// Returns false so that callers can write "return Fail()". An exception already pending is kept,
// so the stream's own error, or an earlier memory error, is what the script sees.
bool AmfReader::Fail() {
    if (!vm_.IsExceptionPending())
        vm_.ThrowError(ErrorClass::kRangeError, kReaderError);
    return false;
}

// The product is taken in 64 bits and cannot wrap: counts come from a U29 and bytesEach is at most
// 8. A claim of 1000000 doubles with 100 bytes left compares 8000000 with 100 and fails before
// anything is allocated.
bool AmfReader::CheckCount(uint64_t count, uint32_t bytesEach) {
    if (count * bytesEach <= input_.GetBytesLeft())
        return true;
    // Reading on would run off the end: report it as the stream would.
    return Fail();
}

// The first three bytes give seven bits each, high bit meaning that another byte follows; a fourth
// byte gives all eight of its bits, for 29 in total. Bytes 0x82 0x2C read as 2 << 7 | 0x2C = 300.
// The out value is left alone on failure.
bool AmfReader::ReadU29(uint32_t& out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b;
        if (!ReadByte(b))
            return Fail();
        // The fourth byte has no continuation flag, so it shifts by 8 and its top bit is data.
        if (i == 3) {
            value = value << 8 | b;
            break;
        }
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    out = value;
    return true;
}

// Bytes come most significant first. Collecting them into an integer and copying its bits makes
// the result independent of the machine's byte order: 3F F0 and six zero bytes give 1.0.
bool AmfReader::ReadDouble(double& out) {
    uint8_t b[8];
    if (input_.Read(b, 8) != 8)
        return Fail();
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | b[i];
    memcpy(&out, &bits, 8);
    return true;
}

bool AmfReader::ReadInt32BE(uint32_t& out) {
    uint8_t b[4];
    if (input_.Read(b, 4) != 4)
        return Fail();
    out = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
}

// The length is checked before the stream is asked for text. The new string is not entered in the
// string table; ReadString does that itself, while XML text stays out of it.
bool AmfReader::ReadBytesAsString(uint32_t n, RIr::ASString& out) {
    if (!CheckCount(n, 1))
        return false;
    return input_.ReadUtf8(n, out) || Fail();
}

// An object's index is its position here, so the moment of the call matters: a container must be
// added before its nested values are read, or later references would point at the wrong object.
bool AmfReader::AddObject(GCObject* object) {
    if (objects_.PushBack(AS3Value(object)))
        return true;
    vm_.ThrowError(ErrorClass::kMemoryError, 1000);
    return false;
}

bool AmfReader::GetObject(uint32_t index, AS3Value& out) {
    if (index >= objects_.GetSize())
        return Fail();
    out = objects_[index];
    return true;
}

bool AmfReader::AddTraits(InstanceTraits* traits) {
    if (traits_.PushBack(GCPtr<>(traits)))
        return true;
    vm_.ThrowError(ErrorClass::kMemoryError, 1000);
    return false;
}

// The header's low bit chooses the form. Header 7 means three inline bytes, header 4 means the
// string at index 2. There is no marker byte: member names, aliases and string vector items call
// this directly.
bool AmfReader::ReadString(RIr::ASString& out) {
    uint32_t header = 0;
    if (!ReadU29(header))
        return false;
    if (!(header & 1)) {
        uint32_t index = header >> 1;
        // The index comes from the stream, and a string may refer only to those read before it.
        if (index >= strings_.GetSize()) {
            out = vm_.GetStringManager().GetEmptyString();
            return Fail();
        }
        strings_[index].AsString(out);
        return true;
    }
    uint32_t length = header >> 1;
    // The empty string takes no table index, just as the writer gives it none. Adding it here
    // would shift the indexes of the strings after it.
    if (length == 0) {
        out = vm_.GetStringManager().GetEmptyString();
        return true;
    }
    if (!ReadBytesAsString(length, out))
        return false;
    if (!strings_.PushBack(AS3Value(out))) {
        vm_.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    return true;
}

// With the low bit clear the rest is an object index, and the value is complete once fetched. With
// it set, the caller decodes the remaining bits itself. A bad index also leaves done true, which
// is why callers test for a pending exception as well.
bool AmfReader::ReadObjectHeader(uint32_t& header, AS3Value& target, bool& done) {
    done = false;
    if (!ReadU29(header))
        return false;
    if (header & 1)
        return true;
    done = true;
    return GetObject(header >> 1, target);
}

// The depth limit is tested before the guard counts this value, so kMaxDepth nested values are
// accepted and the next one fails. Object bodies, array elements and dictionary pairs come back
// through here, so the limit holds for mixed nesting too.
bool AmfReader::ReadValue(AS3Value& target) {
    uint8_t marker;
    if (!ReadByte(marker))
        return false;
    if (depth_ >= kMaxDepth) {
        // Nesting this deep is no save file: it would only exhaust the stack.
        return Fail();
    }
    DepthGuard guard(depth_);
    bool ok = true;
    switch (marker) {
    case 0x00:
        target.SetUndefined();
        break;
    case 0x01:
        target.SetNull();
        break;
    case 0x02:
    case 0x03:
        target.SetBool(marker == 0x03);
        break;
    case 0x04: {
        uint32_t u = 0;
        ok = ReadU29(u);
        // Shifting left by 3 puts bit 28 in the sign position, and shifting back copies it down.
        // 0x1FFFFFFF becomes -1, 0x10000000 becomes -268435456, and 0x0FFFFFFF stays 268435455.
        if (ok)
            target.SetInt(int32_t(u << 3) >> 3);
        break;
    }
    case 0x05: {
        double d;
        ok = ReadDouble(d);
        if (ok)
            target.SetNumber(d);
        break;
    }
    case 0x06: {
        RIr::ASString s = vm_.GetStringManager().GetEmptyString();
        ok = ReadString(s);
        if (ok)
            target.SetString(s);
        break;
    }
    case 0x07: // the older XML document form carries its text as 0x0B does
    case 0x0B:
        ok = ReadXML(target);
        break;
    case 0x08:
        ok = ReadDate(target);
        break;
    case 0x09:
        ok = ReadArray(target);
        break;
    case 0x0A:
        ok = ReadObject(target);
        break;
    case 0x0C:
        ok = ReadByteArray(target);
        break;
    case 0x0D:
    case 0x0E:
    case 0x0F:
        ok = ReadVector(marker, target);
        break;
    case 0x10:
        ok = ReadObjectVector(target);
        break;
    case 0x11:
        ok = ReadDictionary(target);
        break;
    default:
        // No such marker: the bytes after it cannot be placed.
        return Fail();
    }
    // The pending test also catches an exception left by a step whose own result was not checked,
    // such as setting a dynamic property.
    return ok && !vm_.IsExceptionPending();
}

// The layout is the dense count, then name and value pairs closed by an empty name, then the dense
// values.
bool AmfReader::ReadArray(AS3Value& target) {
    uint32_t header = 0;
    bool done;
    // A finished reference succeeds unless its index was bad; a header that could not be read
    // leaves done false, so that also returns false.
    if (!ReadObjectHeader(header, target, done) || done)
        return done && !vm_.IsExceptionPending();
    uint32_t dense = header >> 1;
    AS3Value value;
    ArrayInstance* array = NewArray(vm_, value);
    if (!array) {
        vm_.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // Registered while still empty, so that an element can refer back to the array that holds it.
    if (!AddObject(array))
        return false;
    target = value;
    RIr::ASString name = vm_.GetStringManager().GetEmptyString();
    for (;;) {
        if (!ReadString(name))
            return false;
        if (name.IsEmpty())
            break;
        AS3Value element;
        if (!ReadValue(element))
            return false;
        // Index names become elements, any other name a named property of the array.
        Multiname mn = Multiname::FromValue(vm_.GetPublicNamespace(), AS3Value(name));
        if (!array->SetProperty(mn, element))
            return false;
    }
    // Checked after the named part, because that part has used up bytes. A dense value takes at
    // least its marker byte.
    if (!CheckCount(dense, 1))
        return false;
    for (uint32_t i = 0; i < dense; ++i) {
        AS3Value element;
        if (!ReadValue(element))
            return false;
        if (!array->GetStore().Set(i, element)) {
            vm_.ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
    }
    return true;
}

// Looks in the system domain, so a class of the same name defined by the running program is not
// picked up. Gives null when the class is not found.
Class* AmfReader::FindClassNamed(const char* package, const char* name) {
    Multiname mn = Multiname::FromPackageAndName(vm_, package, name);
    ClassTraits* traits = vm_.GetClassTraits(mn, vm_.GetSystemDomain());
    return traits ? vm_.GetClassObject(traits) : nullptr;
}

namespace {

// Whether traits implement flash.utils.IExternalizable.
bool ImplementsExternalizable(VM& vm, Traits* traits) {
    Multiname mn = Multiname::FromPackageAndName(vm, "flash.utils", "IExternalizable");
    ClassTraits* iface = vm.GetClassTraits(mn, vm.GetSystemDomain());
    return iface && iface->GetInstanceTraits() && traits->Implements(iface->GetInstanceTraits());
}

} // namespace

// Works in three stages: find the class, flags and sealed names; construct and register the
// object; then fill it. An inline header of 0x2B means new traits, dynamic, with 2 sealed names
// (0x2B >> 4).
bool AmfReader::ReadObject(AS3Value& target) {
    uint32_t header = 0;
    bool done;
    if (!ReadObjectHeader(header, target, done) || done)
        return done && !vm_.IsExceptionPending();
    Class* klass = nullptr;
    bool externalizable = false;
    bool dynamic = false;
    Array<RIr::ASString> sealed;
    // Low bits 01 mean an inline object with known traits: header 5 names traits index 1.
    if ((header & 3) == 1) {
        // A traits reference: what it holds is derived afresh from the traits themselves.
        uint32_t index = header >> 2;
        if (index >= traits_.GetSize())
            return Fail();
        auto* traits = static_cast<InstanceTraits*>(traits_[index].Get());
        traits->MakeClass();
        klass = traits->GetConstructor();
        externalizable = ImplementsExternalizable(vm_, traits);
        dynamic = traits->IsDynamic();
        Namespace* publicNs = vm_.GetPublicNamespace();
        SlotTable& slots = traits->GetSlots();
        for (int64_t i = 0, end = slots.GetEnd(); i < end; ++i) {
            // The same tests as the writer's GetSealedMembers, in the same slot order, because the
            // values that follow carry no names and are matched by position.
            SlotEntry& e = slots.GetEntry(i);
            if (e.info.ns.Get() != publicNs || !e.info.IsSerializable() ||
                slots.FindByNamespace(e.name.GetEntry(), publicNs) != i)
                continue;
            // The property's own name: a slot's full name may carry its class path.
            if (!sealed.PushBack(e.name)) {
                vm_.ThrowError(ErrorClass::kMemoryError, 1000);
                return false;
            }
        }
    } else {
        // Low bits 11 mean inline traits: bit 2 is the externalizable flag, bit 3 the dynamic
        // flag, and the rest is the count of sealed names.
        externalizable = (header & 4) != 0;
        dynamic = (header & 8) != 0;
        uint32_t count = header >> 4;
        RIr::ASString className = vm_.GetStringManager().GetEmptyString();
        if (!ReadString(className))
            return false;
        if (!className.IsEmpty())
            klass = static_cast<Class*>(vm_.FindClassByAlias(className));
        // A missing or unregistered alias is no error: the members land on a plain Object instead.
        if (!klass)
            klass = vm_.GetObjectClass();
        // A name takes at least its header byte, so a huge count is refused before the list grows.
        if (!CheckCount(count, 1))
            return false;
        RIr::ASString name = vm_.GetStringManager().GetEmptyString();
        for (uint32_t i = 0; i < count; ++i) {
            if (!ReadString(name))
                return false;
            if (!sealed.PushBack(name)) {
                vm_.ThrowError(ErrorClass::kMemoryError, 1000);
                return false;
            }
        }
        // Added after the names and before the object's values, since objects nested in those
        // values may refer to these traits. Fail keeps a memory error that AddTraits has raised.
        if (!klass || !AddTraits(klass->GetClassTraits()->GetInstanceTraits()))
            return Fail();
    }
    if (!klass)
        return Fail();
    AS3Value made;
    // The constructor runs without arguments, so a class that requires some throws here.
    if (!vm_.Construct(AS3Value(static_cast<GCObject*>(klass)), made, 0, nullptr))
        return false;
    if (!made.IsObject() || !made.AsObject())
        return Fail();
    auto* object = static_cast<AS3Object*>(made.AsObject());
    // Must come before readExternal and the member values: a child may hold a reference to its
    // parent.
    if (!AddObject(object))
        return false;
    target = made;
    // The object reads its own body from the owner, so the loops below do not apply.
    if (externalizable)
        return CallExternalMethod(vm_, object, "readExternal", owner_);
    for (const RIr::ASString& name : sealed) {
        AS3Value value;
        if (!ReadValue(value))
            return false;
        Multiname mn = Multiname::FromValue(vm_.GetPublicNamespace(), AS3Value(name));
        mn.CheckAttributeName();
        // SetProperty can refuse without raising, and the error is then raised here so that a
        // false result carries an exception.
        if (!object->SetProperty(mn, value)) {
            if (!vm_.IsExceptionPending())
                vm_.ThrowError(ErrorClass::kReferenceError, 1056,
                               {vm_.ErrorNameText(mn), vm_.ErrorHolderText(AS3Value(object))});
            return false;
        }
    }
    // Dynamic members follow the sealed values as name and value pairs. An empty name ends them,
    // so such a property cannot be carried.
    if (dynamic) {
        RIr::ASString name = vm_.GetStringManager().GetEmptyString();
        for (;;) {
            if (!ReadString(name))
                return false;
            if (name.IsEmpty())
                break;
            AS3Value value;
            if (!ReadValue(value))
                return false;
            object->SetDynamicProperty(name, value, AS3Object::kAttributeNone);
        }
    }
    return true;
}

// Inline, the header has no length to give: eight bytes of time follow it.
bool AmfReader::ReadDate(AS3Value& target) {
    uint32_t header = 0;
    bool done;
    if (!ReadObjectHeader(header, target, done) || done)
        return done && !vm_.IsExceptionPending();
    Class* dateClass = FindClassNamed("", "Date");
    AS3Value made;
    if (!dateClass || !vm_.Construct(AS3Value(static_cast<GCObject*>(dateClass)), made, 0, nullptr))
        return Fail();
    DateInstance* date = DateInstance::FromValue(made);
    if (!date || !AddObject(date))
        return Fail();
    target = made;
    double time;
    if (!ReadDouble(time))
        return false;
    date->SetTime(time);
    return true;
}

// The text is handed to the XML constructor as its one argument. Registering after construction
// keeps the index order, because the text contains no nested values that could take an index.
bool AmfReader::ReadXML(AS3Value& target) {
    uint32_t header = 0;
    bool done;
    if (!ReadObjectHeader(header, target, done) || done)
        return done && !vm_.IsExceptionPending();
    RIr::ASString text = vm_.GetStringManager().GetEmptyString();
    uint32_t length = header >> 1;
    // With zero length nothing is read and the constructor gets an empty string.
    if (length > 0 && !ReadBytesAsString(length, text))
        return false;
    Class* xmlClass = FindClassNamed("", "XML");
    AS3Value arg(text), made;
    if (!xmlClass || !vm_.Construct(AS3Value(static_cast<GCObject*>(xmlClass)), made, 1, &arg))
        return Fail();
    if (!made.IsObject() || !made.AsObject() || !AddObject(made.AsObject()))
        return Fail();
    target = made;
    return true;
}

bool AmfReader::ReadByteArray(AS3Value& target) {
    uint32_t header = 0;
    bool done;
    if (!ReadObjectHeader(header, target, done) || done)
        return done && !vm_.IsExceptionPending();
    uint32_t length = header >> 1;
    if (!CheckCount(length, 1))
        return false;
    AS3Value made;
    if (!vm_.MakeByteArray(made)) {
        vm_.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    ByteArray* bytes = ByteArray::FromValue(made);
    if (!AddObject(bytes))
        return false;
    target = made;
    // Copied through a fixed buffer: 10000 bytes go as 4096, 4096 and 1808.
    uint8_t chunk[4096];
    for (uint32_t left = length; left > 0;) {
        uint32_t n = left < sizeof chunk ? left : uint32_t(sizeof chunk);
        if (input_.Read(chunk, n) != n)
            return Fail();
        if (!bytes->Write(chunk, n))
            return false;
        left -= n;
    }
    // Writing moved the position to the end; scripts expect to read from the start.
    return bytes->SetPosition(0);
}

// The fixed flag is set only for an inline vector, so callers must look at done before they use
// length or fixed.
bool AmfReader::ReadVectorHeader(AS3Value& target, uint32_t& length, uint8_t& fixed, bool& done) {
    uint32_t header = 0;
    if (!ReadObjectHeader(header, target, done) || done)
        return done && !vm_.IsExceptionPending();
    length = header >> 1;
    if (!ReadByte(fixed)) {
        target.SetNull();
        return Fail();
    }
    return true;
}

// Registered before the elements are read, so that they may refer to the vector. The length is set
// at once, which lets the callers fill positions 0 to length - 1 with SetAt. Callers must have
// checked length against the bytes left.
VectorInstance* AmfReader::StartVector(ClassTraits* vectorClass, uint32_t length, AS3Value& target) {
    AS3Value made;
    VectorInstance* vec = vectorClass ? NewVector(vectorClass->GetInstanceTraits(), made) : nullptr;
    if (!vec) {
        vm_.ThrowError(ErrorClass::kMemoryError, 1000);
        return nullptr;
    }
    if (!AddObject(vec) || !vec->SetLength(length))
        return nullptr;
    target = made;
    return vec;
}

// Numeric elements are raw big-endian items without markers: 4 bytes for int and uint, 8 for
// Number.
bool AmfReader::ReadVector(uint8_t marker, AS3Value& target) {
    uint32_t length = 0;
    uint8_t fixed;
    bool done;
    bool ok = ReadVectorHeader(target, length, fixed, done);
    if (!ok || done)
        return ok;
    // The element size is fixed here, so the check is exact: 100 doubles need 800 bytes.
    uint32_t bytesEach = marker == 0x0F ? 8 : 4;
    if (!CheckCount(length, bytesEach))
        return false;
    VM::BuiltinClass which = marker == 0x0D   ? VM::kClassVectorInt
                             : marker == 0x0E ? VM::kClassVectorUInt
                                              : VM::kClassVectorDouble;
    ClassTraits* classTraits = vm_.GetBuiltinClassTraits(which);
    VectorInstance* vec = StartVector(classTraits, length, target);
    if (!vec)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        AS3Value element;
        if (marker == 0x0F) {
            double d;
            if (!ReadDouble(d))
                return false;
            element.SetNumber(d);
        } else {
            uint32_t u = 0;
            if (!ReadInt32BE(u))
                return false;
            // Both integer kinds share the same four bytes and the marker decides the sign: FF FF
            // FF FF is -1 in an int vector and 4294967295 in a uint one.
            if (marker == 0x0D)
                element.SetInt(int32_t(u));
            else
                element.SetUInt(u);
        }
        if (!vec->SetAt(i, element))
            return false;
    }
    // Applied last, once the length and elements are in place.
    vec->SetFixed(fixed != 0);
    return true;
}

bool AmfReader::ReadObjectVector(AS3Value& target) {
    uint32_t length = 0;
    uint8_t fixed;
    bool done;
    bool ok = ReadVectorHeader(target, length, fixed, done);
    if (!ok || done)
        return ok;
    RIr::ASString typeName = vm_.GetStringManager().GetEmptyString();
    if (!ReadString(typeName))
        return false;
    // String vectors are told apart by this exact type name, because their items are bare strings
    // without a marker byte.
    bool strings = strcmp(typeName.ToCStr(), "String") == 0;
    GCObject* elementClass = strings ? vm_.GetStringClass() : nullptr;
    if (!elementClass && !typeName.IsEmpty())
        elementClass = vm_.FindClassByAlias(typeName);
    // An empty or unknown type name gives a vector of Object.
    if (!elementClass)
        elementClass = vm_.GetObjectClass();
    // An item takes at least one byte, a string header or a marker, and the type name has already
    // been consumed.
    if (!CheckCount(length, 1))
        return false;
    AS3Value typeArg(elementClass);
    ClassTraits* vectorClass = ApplyVectorTypeArgument(vm_, 1, &typeArg);
    if (!vectorClass)
        return Fail();
    VectorInstance* vec = StartVector(vectorClass, length, target);
    if (!vec)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        AS3Value element;
        if (strings) {
            RIr::ASString s = vm_.GetStringManager().GetEmptyString();
            if (!ReadString(s))
                return false;
            element.SetString(s);
        } else if (!ReadValue(element)) {
            return false;
        }
        // The element class decides what the vector takes (TypeError for the rest).
        if (!vec->SetAt(i, element))
            return false;
    }
    vec->SetFixed(fixed != 0);
    return true;
}

// After the count and the weak-key flag come alternating keys and values, both complete marked
// values, so a key may be an object.
bool AmfReader::ReadDictionary(AS3Value& target) {
    uint32_t header = 0;
    bool done;
    if (!ReadObjectHeader(header, target, done) || done)
        return done && !vm_.IsExceptionPending();
    uint32_t count = header >> 1;
    uint8_t weak;
    if (!ReadByte(weak))
        return Fail();
    // A pair needs at least two bytes, one marker for the key and one for the value.
    if (!CheckCount(count, 2))
        return false;
    Class* dictClass = FindClassNamed("flash.utils", "Dictionary");
    AS3Value arg(weak != 0), made;
    if (!dictClass || !vm_.Construct(AS3Value(static_cast<GCObject*>(dictClass)), made, 1, &arg))
        return Fail();
    auto* dict = static_cast<Dictionary*>(made.AsObject());
    // Registered before the pairs, since a key or value may refer to the dictionary itself.
    if (!dict || !AddObject(dict))
        return Fail();
    target = made;
    for (uint32_t i = 0; i < count; ++i) {
        AS3Value key, value;
        if (!ReadValue(key) || !ReadValue(value))
            return false;
        if (!dict->Set(key, value)) {
            if (!vm_.IsExceptionPending())
                vm_.ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
