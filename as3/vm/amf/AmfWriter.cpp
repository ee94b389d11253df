// The AMF3 writer: the writer's choices of marker by value kind and type code, the inline forms
// of arrays, objects (sealed members, aliases, externalizable and dynamic ones), dates, XML, byte
// arrays, vectors and dictionaries, and the member visitors.
#include "as3/vm/amf/AmfWriter.h"

#include <cstring>
#include <string>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/date/DateClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/toplevel/utils/Dictionary.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/classes/xml/XML.h"
#include "as3/classes/xml/XMLWriter.h"
#include "as3/vm/amf/AmfExternal.h"
#include "as3/vm/amf/AmfMemberVisitor.h"
#include "as3/vm/amf/AmfReader.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Encodes script values as AMF3: WriteValue bounds the nesting, WriteValueKind chooses a marker by
// value kind, and WriteObjectValue chooses the form by the object's type code. Composite forms
// start with WriteReferenceOrEnter, which writes a back reference or registers the object before
// its contents, so cycles end and indexes agree with the reader's. Strings have a table of their
// own. Member lists are found once per traits and walked by visitors for counts, names and values.
// Getters may run during a write, so data that they could change is copied or fetched again.
constexpr uint8_t kMarkerUndefined = 0x00;
constexpr uint8_t kMarkerNull = 0x01;
// The two booleans are bare markers with no payload; the reader decodes them by comparing with
// 0x03.
constexpr uint8_t kMarkerFalse = 0x02;
constexpr uint8_t kMarkerTrue = 0x03;
constexpr uint8_t kMarkerInteger = 0x04;
constexpr uint8_t kMarkerDouble = 0x05;
constexpr uint8_t kMarkerString = 0x06;
constexpr uint8_t kMarkerDate = 0x08;
constexpr uint8_t kMarkerArray = 0x09;
constexpr uint8_t kMarkerObject = 0x0A;
// XML goes out under this marker, though the reader also accepts 0x07.
constexpr uint8_t kMarkerXML = 0x0B;
constexpr uint8_t kMarkerByteArray = 0x0C;
constexpr uint8_t kMarkerVectorInt = 0x0D;
constexpr uint8_t kMarkerVectorUInt = 0x0E;
constexpr uint8_t kMarkerVectorDouble = 0x0F;
constexpr uint8_t kMarkerVectorObject = 0x10;
constexpr uint8_t kMarkerDictionary = 0x11;

// Raised for nesting that is too deep and for numbers or sizes that do not fit their header.
constexpr int32_t kWriterRangeError = 1506;
constexpr int32_t kWriterBadKindError = 1508;

} // namespace

// Null gives false. Class objects are ruled out before the type code is compared, so they are
// still written as objects. The writer leaves functions out where a name goes with the value, and
// puts undefined where a position must be kept.
bool IsFunctionObjectValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return false;
    Traits* t = static_cast<AS3Object*>(value.AsObject())->GetTraits();
    return !t->IsClassTraits() && t->GetTypeCode() == kTypeFunction;
}

// Visitors ---------------------------------------------------------------------------------------

bool AmfNameVisitor::Visit(SlotInfo& slot, int64_t) {
    // Goes out through WriteString without a marker, as the reader expects for names; a name met
    // before becomes a reference.
    const char* name = slot.GetSerializedName();
    return writer_.WriteString(writer_.GetStrings().CreateFromCString(name));
}

bool AmfValueVisitor::Visit(SlotInfo& slot, int64_t index) {
    // The value is fetched through a property reference, so an accessor can run script here, and a
    // failure in it stops the walk.
    PropRef ref;
    ref.SetSlot(&slot, index, AS3Value(object_));
    AS3Value value;
    if (!ref.GetValue(writer_.GetVM(), value, false))
        return false;
    return writer_.WriteValue(value);
}

// A function can be dropped whole, because these pairs are not counted. Index 70000 is written as
// the name "70000", which the reader turns back into an element; the longest 32-bit index has 10
// digits and fits the buffer.
bool AmfSparseVisitor::Visit(uint64_t index, const AS3Value& value) {
    if (IsFunctionObjectValue(value))
        return true;
    char text[16];
    size_t n = UInt32ToText(uint32_t(index), text, sizeof text);
    return writer_.WriteString(writer_.GetStrings().CreateFromChars(text, n)) && writer_.WriteValue(value);
}

// The header has already promised the number of dense values and their order gives the index, so a
// function is replaced by undefined rather than skipped.
bool AmfDenseVisitor::Visit(uint64_t, const AS3Value& value) {
    if (IsFunctionObjectValue(value))
        return writer_.WriteByte(kMarkerUndefined);
    return writer_.WriteValue(value);
}

// Writer -----------------------------------------------------------------------------------------

AmfWriter::AmfWriter(VM& vm, AS3Object* owner, AmfOutput& output) : vm_(vm), owner_(owner), output_(output) {}

StringManager& AmfWriter::GetStrings() const {
    return vm_.GetStringManager();
}

// Picks the shortest form that holds v, with the high bit of a byte meaning that more follow. 300
// becomes 0x82 0x2C: 300 >> 7 is 2, and the low seven bits are 0x2C. Larger numbers raise
// RangeError before a byte is written.
bool AmfWriter::WriteU29(uint32_t v) {
    uint8_t b[4];
    uint32_t n;
    if (v < 0x80) {
        b[0] = uint8_t(v);
        n = 1;
    } else if (v < 0x4000) {
        b[0] = uint8_t(v >> 7 | 0x80);
        b[1] = uint8_t(v & 0x7F);
        n = 2;
    } else if (v < 0x200000) {
        b[0] = uint8_t(v >> 14 | 0x80);
        b[1] = uint8_t((v >> 7 & 0x7F) | 0x80);
        b[2] = uint8_t(v & 0x7F);
        n = 3;
    } else if (v <= kMaxU29) {
        // The last byte carries eight bits and no flag, so the shifts are 22, 15 and 8 rather than
        // multiples of 7.
        b[0] = uint8_t(v >> 22 | 0x80);
        b[1] = uint8_t((v >> 15 & 0x7F) | 0x80);
        b[2] = uint8_t((v >> 8 & 0x7F) | 0x80);
        b[3] = uint8_t(v & 0xFF);
        n = 4;
    } else {
        vm_.ThrowError(ErrorClass::kRangeError, kWriterRangeError);
        return false;
    }
    return WriteBytes(b, n);
}

// The bit pattern goes out most significant byte first, whatever the machine's order: 1.0 is 3F F0
// and six zero bytes.
bool AmfWriter::WriteDouble(double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(bits >> (56 - 8 * i));
    return WriteBytes(b, 8);
}

bool AmfWriter::WriteInt32BE(uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return WriteBytes(b, 4);
}

// Writes no marker, so callers add one where the format wants it. The first "abc" is header 7 (3
// << 1 | 1) and three bytes; if it got index 0, the next one is the single byte 0. Empty text is
// 0x01 and takes no index, in step with the reader.
bool AmfWriter::WriteString(const RIr::ASString& given) {
    if (given.IsEmpty())
        return WriteByte(0x01);
    // References go by text: the table keys interned entries, so equal result strings share one.
    const RIr::ASString s(given.GetEntry()->Interned());
    int32_t index = strings_.Find(s.GetEntry());
    if (index >= 0)
        return WriteU29(uint32_t(index) << 1);
    // The header gives one of its 29 bits to the inline flag, so the length has one bit less.
    if (s.GetSize() > (kMaxU29 >> 1)) {
        vm_.ThrowError(ErrorClass::kRangeError, kWriterRangeError);
        return false;
    }
    if (!WriteU29(uint32_t(s.GetSize()) << 1 | 1) || !WriteBytes(s.ToCStr(), uint32_t(s.GetSize())))
        return false;
    // The table's value holds on to the string, so its address, which is the key, cannot be reused
    // for another string while the table lives.
    if (!strings_.AddString(s)) {
        vm_.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    return true;
}

bool AmfWriter::AddObjectReference(GCObject* object) {
    if (objects_.AddObject(object))
        return true;
    vm_.ThrowError(ErrorClass::kMemoryError, 1000);
    return false;
}

bool AmfWriter::WriteValue(const AS3Value& value) {
    // What the reader would refuse is refused here, before the recursion can exhaust the stack.
    if (depth_ >= AmfReader::kMaxDepth) {
        vm_.ThrowError(ErrorClass::kRangeError, kWriterRangeError);
        return false;
    }
    // The result is kept until the counter has been lowered, so a failed write leaves the depth
    // balanced.
    ++depth_;
    bool ok = WriteValueKind(value);
    --depth_;
    return ok;
}

bool AmfWriter::WriteValueKind(const AS3Value& value) {
    switch (value.GetKind()) {
    case AS3Value::kUndefined:
        return WriteByte(kMarkerUndefined);
    case AS3Value::kBoolean:
        return WriteByte(value.AsBool() ? kMarkerTrue : kMarkerFalse);
    case AS3Value::kInt: {
        int32_t i = value.AsInt();
        // The integer form holds 29 signed bits. -1 is masked to 0x1FFFFFFF, which the reader
        // extends back to -1; a value outside the range goes as a double, which holds a 32-bit
        // integer exactly.
        if (i >= -0x10000000 && i <= 0x0FFFFFFF)
            return WriteByte(kMarkerInteger) && WriteU29(uint32_t(i) & kMaxU29);
        return WriteByte(kMarkerDouble) && WriteDouble(double(i));
    }
    case AS3Value::kUInt: {
        uint32_t u = value.AsUInt();
        // The bound is half of what 29 bits could hold, because the reader treats bit 28 as a
        // sign: 0x10000000 sent as an integer would come back as -268435456.
        if (u < 0x10000000)
            return WriteByte(kMarkerInteger) && WriteU29(u);
        return WriteByte(kMarkerDouble) && WriteDouble(double(u));
    }
    case AS3Value::kNumber:
        return WriteByte(kMarkerDouble) && WriteDouble(value.AsNumber());
    case AS3Value::kString: {
        // A null string is kept apart from an empty one by the null marker.
        if (value.IsNull())
            return WriteByte(kMarkerNull);
        RIr::ASString s = vm_.GetStringManager().GetEmptyString();
        value.AsString(s);
        return WriteByte(kMarkerString) && WriteString(s);
    }
    case AS3Value::kNamespace: {
        // Its URI: a bare object marker would leave nothing a reader could parse.
        Namespace* ns = value.AsNamespace();
        if (!ns)
            return WriteByte(kMarkerNull);
        return WriteByte(kMarkerString) && WriteString(ns->GetUri());
    }
    case AS3Value::kObject: {
        auto* object = static_cast<AS3Object*>(value.AsObject());
        if (!object)
            return WriteByte(kMarkerNull);
        if (IsFunctionObjectValue(value))
            return WriteByte(kMarkerUndefined);
        return WriteObjectValue(object);
    }
    default:
        // Closures and the machine's internal kinds have no serialised form.
        vm_.ThrowError(ErrorClass::kArgumentError, kWriterBadKindError);
        return false;
    }
}

// The marker comes first in both cases. An object seen before needs only its index: index 2 is
// written as 4, and done tells the caller to stop. Otherwise the object is registered before the
// caller writes its contents, so a cycle leads back to a reference instead of endless recursion.
bool AmfWriter::WriteReferenceOrEnter(uint8_t marker, AS3Object* object, bool& done) {
    done = false;
    if (!WriteByte(marker))
        return false;
    int32_t index = FindObject(object);
    if (index >= 0) {
        done = true;
        return WriteU29(uint32_t(index) << 1);
    }
    return AddObjectReference(object);
}

bool AmfWriter::WriteObjectValue(AS3Object* object) {
    Traits* traits = object->GetTraits();
    // Class objects are settled before the type code is consulted, so none of the special forms is
    // chosen for them.
    if (traits->IsClassTraits())
        return WriteObject(object);
    switch (traits->GetTypeCode()) {
    case kTypeArray:
        return WriteArray(object);
    case kTypeByteArray:
        return WriteByteArray(object);
    case kTypeDate:
        return WriteDate(object);
    case kTypeDictionary:
        return WriteDictionary(object);
    case kTypeVectorInt:
    case kTypeVectorUInt:
    case kTypeVectorDouble:
    case kTypeVectorString:
    case kTypeVectorObject:
        return WriteVector(object, traits->GetTypeCode());
    case kTypeXML:
        return WriteXML(object);
    default:
        return WriteObject(object);
    }
}

// Writes the dense count, then the elements beyond the dense part as name and value pairs, an
// empty name to end them, and the dense values.
bool AmfWriter::WriteArray(AS3Object* object) {
    bool done;
    // After a reference done is true and the array is finished; after a failure done is false or
    // an exception is pending, and the result is false.
    if (!WriteReferenceOrEnter(kMarkerArray, object, done) || done)
        return !vm_.IsExceptionPending() && done;
    ArrayInstance* array = ArrayInstance::FromValue(AS3Value(object));
    // An inline header with zero dense values and an empty name make an empty array.
    if (!array)
        return WriteU29(1) && WriteByte(0x01);
    const ArrayElementStore& store = array->GetStore();
    uint64_t dense = store.GetDenseSize();
    if (dense > (kMaxU29 >> 1)) {
        vm_.ThrowError(ErrorClass::kRangeError, kWriterRangeError);
        return false;
    }
    if (!WriteU29(uint32_t(dense) << 1 | 1))
        return false;
    // The parts are copied out first: a getter run by a nested write may change the array.
    if (store.GetSparseCount() > 0) {
        Array<AS3Value> sparseValues;
        Array<uint64_t> sparseIndices;
        // Dense indexes are passed over by returning true, since they are written later without
        // names. A false result means a push failed.
        bool copied = store.VisitStored([&](uint64_t index, const AS3Value& value) {
            return index < dense || (sparseIndices.PushBack(index) && sparseValues.PushBack(value));
        });
        if (!copied) {
            vm_.ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        AmfSparseVisitor sparse(*this);
        for (size_t i = 0; i < sparseIndices.GetSize(); ++i) {
            if (!sparse.Visit(sparseIndices[i], sparseValues[i]))
                return false;
        }
    }
    // Needed even when there were no sparse elements: the reader looks for names until it meets an
    // empty one.
    if (!WriteByte(0x01))
        return false;
    AmfDenseVisitor denseVisitor(*this);
    for (uint64_t i = 0; i < dense; ++i) {
        AS3Value value(store.At(i));
        if (!denseVisitor.Visit(i, value))
            return false;
    }
    return true;
}

// The lists of the different traits lie one after another in sealedSlots_, and the map keeps where
// each begins. If the first class has 3 members and the second 2, their ranges are start 0 count 3
// and start 3 count 2. Only public serializable slots are taken, in slot order.
bool AmfWriter::GetSealedMembers(Traits* traits, uint32_t& start, uint32_t& count) {
    if (const SealedRange* r = sealedByTraits_.Get(traits)) {
        start = r->start;
        count = r->count;
        return true;
    }
    Namespace* publicNs = vm_.GetPublicNamespace();
    SlotTable& slots = traits->GetSlots();
    SealedRange range{uint32_t(sealedSlots_.GetSize()), 0};
    for (int64_t i = 0, end = slots.GetEnd(); i < end; ++i) {
        SlotEntry& e = slots.GetEntry(i);
        if (e.info.ns.Get() != publicNs || !e.info.IsSerializable())
            continue;
        // An overriding accessor reuses its name: the newest slot of the name stands for both.
        if (slots.FindByNamespace(e.name.GetEntry(), publicNs) != i)
            continue;
        if (!sealedSlots_.PushBack(i))
            return false;
        ++range.count;
    }
    // Recorded only when the list is complete, so a range in the map covers its whole list.
    if (!sealedByTraits_.Add(traits, range))
        return false;
    start = range.start;
    count = range.count;
    return true;
}

// The counting, name and value walks of WriteObject all come through here and share one cached
// list, so the header's count, the names and the values agree in number and order.
bool AmfWriter::WalkSealedMembers(Traits* traits, AmfSlotVisitor& visitor) {
    uint32_t start = 0, count = 0;
    if (!GetSealedMembers(traits, start, count)) {
        vm_.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    SlotTable& slots = traits->GetSlots();
    for (uint32_t i = 0; i < count; ++i) {
        // Indexed afresh each time: a visit may add the lists of other traits.
        int64_t index = sealedSlots_[start + i];
        if (!visitor.Visit(slots.GetSlotInfo(index), index))
            return false;
    }
    return true;
}

bool AmfWriter::IsExternalizable(Traits* traits) {
    if (!externalizableLooked_) {
        // Set before the lookup, so an interface that is not found is not searched for again by
        // this writer.
        externalizableLooked_ = true;
        Multiname mn = Multiname::FromPackageAndName(vm_, "flash.utils", "IExternalizable");
        if (ClassTraits* ct = vm_.GetClassTraits(mn, vm_.GetSystemDomain()))
            externalizable_ = ct->GetInstanceTraits();
    }
    return externalizable_ && !traits->IsClassTraits() && traits->Implements(externalizable_);
}

// Traits go inline for each new object, never as a traits reference. The header packs bits from
// the bottom: two for inline object and inline traits, then externalizable, dynamic and the member
// count. A dynamic object with 2 sealed members gives 2 << 4 | 0x08 | 0x03 = 0x2B.
bool AmfWriter::WriteObject(AS3Object* object) {
    bool done;
    if (!WriteReferenceOrEnter(kMarkerObject, object, done) || done)
        return !vm_.IsExceptionPending() && done;
    Traits* traits = object->GetTraits();
    bool externalizable = IsExternalizable(traits);
    bool dynamic = traits->IsDynamic();
    // The externalizable form carries no member names: readExternal reads what writeExternal
    // wrote.
    AmfCountVisitor counter;
    if (!externalizable && !WalkSealedMembers(traits, counter))
        return false;
    // Four flag bits leave 25 bits for the count.
    if (counter.count > (kMaxU29 >> 4)) {
        vm_.ThrowError(ErrorClass::kRangeError, kWriterRangeError);
        return false;
    }
    uint32_t header = 0x03 | (externalizable ? 0x04 : 0) | (dynamic ? 0x08 : 0) | counter.count << 4;
    if (!WriteU29(header))
        return false;
    RIr::ASString alias = vm_.GetStringManager().GetEmptyString();
    // A class object keeps the empty alias, so it is read back as a plain Object.
    if (!traits->IsClassTraits()) {
        if (Class* klass = traits->GetConstructor())
            alias = vm_.GetClassAlias(klass);
    }
    if (!WriteString(alias))
        return false;
    // The object writes its own body through the owner; sealed and dynamic members are not added
    // to it.
    if (externalizable)
        return CallExternalMethod(vm_, object, "writeExternal", owner_);
    AmfNameVisitor names(*this);
    AmfValueVisitor values(*this, object);
    // All names go before the first value, because the reader gathers the whole name list before
    // it constructs the object.
    if (!WalkSealedMembers(traits, names) || !WalkSealedMembers(traits, values))
        return false;
    if (dynamic) {
        DynAttrHash* dyn = object->GetDynamicTable();
        for (uint32_t pos = 0, n = dyn->GetCapacity(); pos < n; ++pos) {
            if (!dyn->IsUsed(pos))
                continue;
            RIr::ASStringEntry* name = dyn->GetKey(pos).name;
            // An empty name would be read as the end of the dynamic members, cutting off those
            // after it.
            if (!name || name->size == 0)
                continue;
            AS3Value value(dyn->GetValue(pos));
            if (IsFunctionObjectValue(value))
                continue;
            if (!WriteString(RIr::ASString(name)) || !WriteValue(value))
                return false;
            // A getter may have grown the table.
            dyn = object->GetDynamicTable();
            n = dyn->GetCapacity();
        }
        // The empty name that ends the dynamic members, needed even if none were written.
        return WriteByte(0x01);
    }
    return true;
}

bool AmfWriter::WriteDate(AS3Object* object) {
    bool done;
    if (!WriteReferenceOrEnter(kMarkerDate, object, done) || done)
        return !vm_.IsExceptionPending() && done;
    DateInstance* date = DateInstance::FromValue(AS3Value(object));
    // The header is just the inline flag, as a date has no length. Without a date instance the
    // time is NaN.
    return WriteU29(1) && WriteDouble(date ? date->time : NAN);
}

bool AmfWriter::WriteXML(AS3Object* object) {
    bool done;
    if (!WriteReferenceOrEnter(kMarkerXML, object, done) || done)
        return !vm_.IsExceptionPending() && done;
    std::string text;
    XML* xml = XML::FromValue(AS3Value(object));
    if (xml) {
        // The settings are a local copy, so turning off pretty printing affects this text alone
        // and adds no whitespace to the document.
        XMLSettings settings = XML::Settings(vm_);
        settings.prettyPrinting = false;
        XMLWriter(settings).AppendXMLString(*xml, text);
    }
    if (text.size() > (kMaxU29 >> 1)) {
        vm_.ThrowError(ErrorClass::kRangeError, kWriterRangeError);
        return false;
    }
    // The length counts bytes of text. The text bypasses the string table, as it does in the
    // reader; using WriteString here would put the two tables out of step.
    return WriteU29(uint32_t(text.size()) << 1 | 1) && WriteBytes(text.data(), uint32_t(text.size()));
}

bool AmfWriter::WriteByteArray(AS3Object* object) {
    ByteArray* bytes = ByteArray::FromValue(AS3Value(object));
    // A byte array written into itself gives the bytes it held when it was reached: they are
    // taken before the marker lands in them.
    std::string own;
    // Copied only on the first meeting: a byte array already in the table becomes a plain
    // reference and needs no contents.
    if (bytes && static_cast<AS3Object*>(bytes) == owner_ && FindObject(object) < 0)
        own.assign(reinterpret_cast<const char*>(bytes->GetData()), bytes->GetLength());
    bool done;
    if (!WriteReferenceOrEnter(kMarkerByteArray, object, done) || done)
        return !vm_.IsExceptionPending() && done;
    const uint8_t* data = bytes ? bytes->GetData() : nullptr;
    uint32_t n = bytes ? bytes->GetLength() : 0;
    // The live array has already received output by now. If 10 bytes were held and the marker was
    // appended, its length is 11, while the header and contents must describe the original 10.
    if (bytes && static_cast<AS3Object*>(bytes) == owner_) {
        data = reinterpret_cast<const uint8_t*>(own.data());
        n = uint32_t(own.size());
    }
    if (n > (kMaxU29 >> 1)) {
        vm_.ThrowError(ErrorClass::kRangeError, kWriterRangeError);
        return false;
    }
    if (!WriteU29(n << 1 | 1))
        return false;
    return n == 0 || WriteBytes(data, n);
}

// The numeric kinds have their own markers and raw elements. String and object vectors share one
// marker and are told apart by the type name that follows the fixed flag.
bool AmfWriter::WriteVector(AS3Object* object, uint32_t typeCode) {
    uint8_t marker = typeCode == kTypeVectorInt      ? kMarkerVectorInt
                     : typeCode == kTypeVectorUInt   ? kMarkerVectorUInt
                     : typeCode == kTypeVectorDouble ? kMarkerVectorDouble
                                                     : kMarkerVectorObject;
    bool done;
    if (!WriteReferenceOrEnter(marker, object, done) || done)
        return !vm_.IsExceptionPending() && done;
    VectorInstance* vec = VectorInstance::FromValue(AS3Value(object));
    uint32_t n = vec ? vec->GetLength() : 0;
    if (n > (kMaxU29 >> 1)) {
        vm_.ThrowError(ErrorClass::kRangeError, kWriterRangeError);
        return false;
    }
    if (!WriteU29(n << 1 | 1) || !WriteByte(vec && vec->IsFixed() ? 1 : 0))
        return false;
    if (!vec)
        return true;
    AS3Value element;
    switch (marker) {
    case kMarkerVectorInt:
    case kMarkerVectorUInt:
        for (uint32_t i = 0; i < n; ++i) {
            vec->GetAt(i, element);
            // The raw 32-bit word serves both integer kinds: -1 goes out as FF FF FF FF, and the
            // marker tells the reader whether it is signed.
            if (!WriteInt32BE(element.GetFirstWord().u32))
                return false;
        }
        return true;
    case kMarkerVectorDouble:
        for (uint32_t i = 0; i < n; ++i) {
            vec->GetAt(i, element);
            if (!WriteDouble(element.AsNumber()))
                return false;
        }
        return true;
    default:
        break;
    }
    if (typeCode == kTypeVectorString) {
        // This exact name makes the reader take bare strings, so the items below must go without
        // markers.
        if (!WriteString(vm_.GetStringManager().CreateFromCString("String")))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            vec->GetAt(i, element);
            RIr::ASString s = vm_.GetStringManager().GetEmptyString();
            // An element that holds no string is written as an empty one, since this form has no
            // place for null.
            if (element.IsString())
                element.AsString(s);
            if (!WriteString(s))
                return false;
        }
        return true;
    }
    // Here the type name is the element class's alias; when it is empty the reader builds a vector
    // of Object.
    RIr::ASString alias = vm_.GetStringManager().GetEmptyString();
    if (ClassTraits* elementClass = vec->GetElementClass()) {
        if (Class* klass = elementClass->GetInstanceTraits()
                               ? elementClass->GetInstanceTraits()->GetConstructor()
                               : nullptr)
            alias = vm_.GetClassAlias(klass);
    }
    if (!WriteString(alias))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        vec->GetAt(i, element);
        if (!WriteValue(element))
            return false;
    }
    return true;
}

// The form is a count, the weak-key flag and then the pairs, with keys written as full values so
// that object keys keep their identity through the reference table.
bool AmfWriter::WriteDictionary(AS3Object* object) {
    bool done;
    if (!WriteReferenceOrEnter(kMarkerDictionary, object, done) || done)
        return !vm_.IsExceptionPending() && done;
    auto* dict = static_cast<Dictionary*>(object);
    // Done before the pairs are gathered, so that the count covers live entries.
    dict->RemoveDeadKeys();
    // Pairs are taken first: writing a value may run getters that change the dictionary.
    Array<AS3Value> pairs;
    // Index 0 both starts the iteration and marks its end.
    for (uint32_t i = dict->GetNextPropertyIndex(0); i != 0; i = dict->GetNextPropertyIndex(i)) {
        AS3Value key, value;
        dict->GetNextPropertyName(key, i);
        dict->GetNextPropertyValue(value, i);
        if (!pairs.PushBack(key) || !pairs.PushBack(value)) {
            vm_.ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
    }
    // Keys and values lie alternately in one list, so 6 entries make 3 pairs.
    uint32_t count = uint32_t(pairs.GetSize() / 2);
    if (count > (kMaxU29 >> 1)) {
        vm_.ThrowError(ErrorClass::kRangeError, kWriterRangeError);
        return false;
    }
    if (!WriteU29(count << 1 | 1) || !WriteByte(dict->HasWeakKeys() ? 1 : 0))
        return false;
    // Key, value, key, value: the order in which the reader takes them.
    for (const AS3Value& v : pairs) {
        if (!WriteValue(v))
            return false;
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
